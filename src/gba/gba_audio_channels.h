#pragma once
// Private to the sound unit's sources: its four tone generators, each stepped by one output
// sample, and their trigger (restart) rules.
#include <cstdint>

#include "gba/gba_audio.h"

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
int32_t step_tone(GbaAudio::ToneChannel& c, bool sweep, const SampleUnits& u);
int32_t step_wave(GbaAudio::WaveChannel& c, const uint8_t* wave_ram, const SampleUnits& u);
int32_t step_noise(GbaAudio::NoiseChannel& c, const SampleUnits& u);

void trigger_tone(GbaAudio::ToneChannel& c, bool sweep);
void trigger_wave(GbaAudio::WaveChannel& c);
void trigger_noise(GbaAudio::NoiseChannel& c);

} // namespace gba::audio_channels
