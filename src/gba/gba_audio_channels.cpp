// The sound unit's four tone generators: the square channels (the first with sweep), the
// wave channel and the noise channel, each stepped one output sample at a time.
#include "gba/gba_audio_channels.h"

namespace gba::audio_channels {
namespace {

// Rows go by duty code and columns by duty_step: a 1 plays as +volume and a 0 as -volume, so the
// wave is high for 1, 2, 4 or 6 of its 8 steps.
constexpr uint8_t kDutyPatterns[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};
constexpr uint32_t kNoiseDiv[8] = {8, 16, 32, 48, 64, 80, 96, 112};
// Wave volume as numerator / denominator, by volume code; force 75 % overrides.
constexpr int32_t kWaveNum[4] = {0, 1, 1, 1};
constexpr int32_t kWaveDen[4] = {1, 1, 2, 4};

// Shared by both tone channels and the noise channel: one output sample of envelope.
void envelope_step(uint8_t step, uint8_t increase, uint8_t& volume, uint32_t& counter, uint32_t limit_unit) {
    // Step 0 holds the volume; without this return the limit would be 0 and the volume would move
    // on every sample.
    if (step == 0) return;
    if (++counter >= limit_unit * step) {
        counter = 0;
        if (increase) {
            if (volume <= 14) ++volume;
        } else if (volume > 0) {
            --volume;
        }
    }
}

// One output sample of the length counter; true when it stopped the channel.
template <typename T>
bool length_step(uint8_t enabled, T& length, uint32_t& counter, uint32_t limit) {
    if (!enabled) return false;
    if (++counter >= limit) {
        counter = 0;
        // Only the change from 1 to 0 reports a stop. A length already at 0 never does, which is
        // why the triggers reload a zero length.
        if (length > 0) {
            --length;
            if (length == 0) return true;
        }
    }
    return false;
}

} // namespace

// Turns 1/64, 1/256 and 1/128 second into counts of output samples, so the steppers keep time at
// any rate. At 512 cycles per sample there are 32,768 samples a second, giving envelope 512,
// length 128 and sweep 256. The argument must not be 0, as it divides.
SampleUnits units_for(uint32_t cycles_per_sample) {
    SampleUnits u;
    u.cycles = cycles_per_sample;
    const uint32_t per_second = 16777216u / cycles_per_sample;
    u.envelope = per_second >> 6;
    u.length = per_second >> 8;
    u.sweep = per_second >> 7;
    return u;
}

int32_t step_tone(ToneChannel& c, bool sweep, const SampleUnits& u) {
    if (!c.playing) return 0;
    uint32_t period = 16u * (2048u - c.frequency);
    // A frequency of 2048 would give period 0, and the loop below would never end.
    if (period == 0) period = 16;
    c.phase += u.cycles;
    // One sample can span several duty steps (32 at 512 cycles and period 16). The remainder stays
    // in phase, so the pitch does not drift.
    while (c.phase >= period) {
        c.phase -= period;
        c.duty_step = uint8_t((c.duty_step + 1) & 7);
    }
    envelope_step(c.env_step, c.env_increase, c.volume, c.env_counter, u.envelope);
    bool stopped = length_step(c.length_enable, c.length, c.length_counter, u.length);
    if (stopped) c.playing = 0;
    if (sweep && c.sweep_time != 0) {
        if (++c.sweep_counter >= u.sweep * c.sweep_time) {
            c.sweep_counter = 0;
            // With shift 2, a rising sweep from 1024 goes to 1280, 1600 and 2000; the next step
            // would reach 2500, past 2047, so the channel stops with its frequency unchanged.
            const uint32_t delta = c.frequency >> c.sweep_shift;
            if (c.sweep_decrease) {
                if (c.frequency >= delta) c.frequency = uint16_t(c.frequency - delta);
            } else if (c.frequency + delta > 2047) {
                c.playing = 0;
                stopped = true;
            } else {
                c.frequency = uint16_t(c.frequency + delta);
            }
        }
    }
    if (stopped || !c.playing) return 0;
    return kDutyPatterns[c.duty & 3][c.duty_step & 7] ? int32_t(c.volume) : -int32_t(c.volume);
}

int32_t step_wave(WaveChannel& c, const uint8_t* wave_ram, const SampleUnits& u) {
    if (!c.playing || !c.dac) return 0;
    uint32_t period = 8u * (2048u - c.frequency);
    if (period == 0) period = 8;
    c.phase += u.cycles;
    const uint32_t span = c.two_bank ? 64 : 32;
    while (c.phase >= period) {
        c.phase -= period;
        c.position = uint8_t((c.position + 1) % span);
    }
    if (length_step(c.length_enable, c.length, c.length_counter, u.length)) {
        c.playing = 0;
        return 0;
    }
    // Each byte holds two samples, high nibble first. The mask wraps the index within the 32
    // bytes: in two-bank mode starting from bank 1, position 32 gives i = 64 and reads byte 0, so
    // play runs on into bank 0.
    const uint32_t i = c.bank * 32u + c.position;
    const uint8_t byte = wave_ram[(i >> 1) & 31];
    const int32_t nibble = (i & 1) ? (byte & 0xF) : (byte >> 4);
    const int32_t num = c.force75 ? 3 : kWaveNum[c.volume_code & 3];
    const int32_t den = c.force75 ? 4 : kWaveDen[c.volume_code & 3];
    // Centres the nibble: 0 to 15 becomes -15 to 15 in odd steps. Division truncates toward zero,
    // so both signs scale alike: at 75 %, 15 gives 11 and -15 gives -11.
    return (2 * nibble - 15) * num / den;
}

int32_t step_noise(NoiseChannel& c, const SampleUnits& u) {
    if (!c.playing) return 0;
    // The largest case, 112 << 15 << 2, is 14,680,064 and fits in 32 bits.
    uint32_t period = (kNoiseDiv[c.divisor & 7] << (c.shift & 15)) << 2;
    if (period == 0) period = 4;
    c.phase += u.cycles;
    while (c.phase >= period) {
        c.phase -= period;
        // The XOR of the two lowest bits re-enters at bit 14, and in seven-bit mode replaces bit 6
        // too, which shortens the repeat. A register of 0 would stay 0, so trigger_noise seeds it
        // with ones.
        const uint16_t bit = (c.lfsr ^ (c.lfsr >> 1)) & 1;
        if (c.seven_bit) {
            c.lfsr = uint16_t((((c.lfsr >> 1) | (bit << 14)) & ~0x40u) | (bit << 6));
        } else {
            c.lfsr = uint16_t((c.lfsr >> 1) | (bit << 14));
        }
    }
    envelope_step(c.env_step, c.env_increase, c.volume, c.env_counter, u.envelope);
    if (length_step(c.length_enable, c.length, c.length_counter, u.length)) {
        c.playing = 0;
        return 0;
    }
    return (c.lfsr & 1) ? -int32_t(c.volume) : int32_t(c.volume);
}

void trigger_tone(ToneChannel& c, bool sweep) {
    c.playing = 1;
    // A length still left over is kept; only an expired one is refilled, to 64 units of 1/256
    // second, a quarter second.
    if (c.length == 0) c.length = 64;
    c.phase = 0;
    c.duty_step = 0;
    c.volume = c.env_initial;
    c.env_counter = 0;
    c.length_counter = 0;
    if (sweep) c.sweep_counter = 0;
    // A start at volume 0 is kept only if the envelope can raise it. This must come after playing
    // is set above.
    if (c.env_initial == 0 && !c.env_increase) c.playing = 0;
}

void trigger_wave(WaveChannel& c) {
    // The trigger is refused while dac is off, and step_wave tests dac again on each sample, so
    // clearing it later mutes the channel without losing its position.
    if (!c.dac) {
        c.playing = 0;
        return;
    }
    c.playing = 1;
    if (c.length == 0) c.length = 256;
    c.position = 0;
    c.phase = 0;
    c.length_counter = 0;
}

void trigger_noise(NoiseChannel& c) {
    c.playing = 1;
    if (c.length == 0) c.length = 64;
    c.phase = 0;
    c.volume = c.env_initial;
    c.env_counter = 0;
    c.length_counter = 0;
    // Bit 0 starts set, so output begins at -volume until shifting brings a 0 down.
    c.lfsr = 0x7FFF;
    if (c.env_initial == 0 && !c.env_increase) c.playing = 0;
}

} // namespace gba::audio_channels
