#pragma once
// The sound unit's four tone generators: their state, their step by one output sample and
// their trigger (restart) rules.
#include <cstdint>

namespace gba {

struct ToneChannel {
    uint8_t playing = 0;
    uint8_t duty = 0;
    uint8_t length = 0;
    uint8_t length_enable = 0;
    uint8_t env_initial = 0;
    uint8_t env_increase = 0;
    uint8_t env_step = 0;
    uint8_t volume = 0;
    uint16_t frequency = 0;
    uint32_t phase = 0;
    uint8_t duty_step = 0;
    uint32_t env_counter = 0;
    uint32_t length_counter = 0;
    uint8_t sweep_shift = 0;     // channel 1 only
    uint8_t sweep_decrease = 0;
    uint8_t sweep_time = 0;
    uint32_t sweep_counter = 0;
};

struct WaveChannel {
    uint8_t playing = 0;
    uint8_t dac = 0;
    uint8_t two_bank = 0;
    uint8_t bank = 0;
    uint16_t length = 0;
    uint8_t length_enable = 0;
    uint8_t volume_code = 0;
    uint8_t force75 = 0;
    uint16_t frequency = 0;
    uint32_t phase = 0;
    uint8_t position = 0;
    uint32_t length_counter = 0;
};

struct NoiseChannel {
    uint8_t playing = 0;
    uint8_t length = 0;
    uint8_t length_enable = 0;
    uint8_t env_initial = 0;
    uint8_t env_increase = 0;
    uint8_t env_step = 0;
    uint8_t volume = 0;
    uint8_t divisor = 0;
    uint8_t seven_bit = 0;
    uint8_t shift = 0;
    uint16_t lfsr = 0;
    uint32_t phase = 0;
    uint32_t env_counter = 0;
    uint32_t length_counter = 0;
};

} // namespace gba

namespace gba::audio_channels {

// What one output sample is worth at a rate: its cycles and the envelope, length and sweep
// clocks counted in output samples.
struct SampleUnits {
    uint32_t cycles = 0;
    uint32_t envelope = 0;
    uint32_t length = 0;
    uint32_t sweep = 0;
};
SampleUnits units_for(uint32_t cycles_per_sample);

// One output sample of a channel (signed, volume units); a silent or stopped channel gives 0.
int32_t step_tone(ToneChannel& c, bool sweep, const SampleUnits& u);
int32_t step_wave(WaveChannel& c, const uint8_t* wave_ram, const SampleUnits& u);
int32_t step_noise(NoiseChannel& c, const SampleUnits& u);

void trigger_tone(ToneChannel& c, bool sweep);
void trigger_wave(WaveChannel& c);
void trigger_noise(NoiseChannel& c);

} // namespace gba::audio_channels
