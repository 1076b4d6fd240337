// The demo cartridge's tone, made by the same register writes the cartridge does and drained
// the way the run loop drains the unit: its pitch must be what the registers ask for.
#include <gtest/gtest.h>

#include <cmath>

#include "audio_fixture.h"

using gba::GbaAudio;
using namespace audio_test;

namespace {

double goertzel_power(const std::vector<int16_t>& x, double freq, double rate) {
    const double w = 2.0 * M_PI * freq / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int16_t v : x) {
        const double s = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// One emulated second of the demo's boot tone, drained in blocks of at most 2048.
std::vector<int16_t> demo_second(uint16_t soundbias, uint32_t& rate) {
    GbaAudio a;
    a.write_io16(SOUNDBIAS, soundbias);
    a.write_io16(SOUNDCNT_X, 0x80);    // sound on
    a.write_io16(SOUNDCNT_L, 0x1177);  // channel 1 left and right, full volume
    a.write_io16(SOUNDCNT_H, 0x0002);  // PSG at 100 %
    a.write_io16(SOUND1CNT_L, 0);
    a.write_io16(SOUND1CNT_H, 0xF080);  // volume 15, duty 50 %
    a.write_io16(SOUND1CNT_X, 0x8000 | 1750);
    std::vector<int16_t> out;
    std::vector<int16_t> block(2048);
    uint64_t cycles = 0;
    rate = 0;
    while (cycles < 16777216) {
        const uint32_t step = std::min<uint32_t>(a.cycles_until_next_sample(), 280896 / 4);
        a.tick(step);
        cycles += step;
        uint32_t r = 0;
        while (const uint64_t n = a.drain_sample_block(block.data(), block.size(), r)) {
            rate = r;
            out.insert(out.end(), block.begin(), block.begin() + long(n));
        }
    }
    return out;
}

} // namespace

TEST(AudioDemoTone, PitchIsWhatTheRegistersAsk) {
    const double want = 131072.0 / (2048 - 1750);  // 439.8 Hz
    for (uint16_t bias : {uint16_t(0x0200), uint16_t(0x4200)}) {
        uint32_t rate = 0;
        const auto s = demo_second(bias, rate);
        ASSERT_EQ(rate, 32768u << (bias >> 14));
        ASSERT_GE(s.size(), size_t(rate) - 64);
        // Zero crossings.
        const auto edges = rising_edges(s);
        ASSERT_GE(edges.size(), 400u);
        const double f = double(edges.size() - 1) * rate / double(edges.back() - edges.front());
        EXPECT_NEAR(f, want, 0.5) << "bias " << std::hex << bias;
        // And the energy sits at the fundamental, not an octave off.
        const double p = goertzel_power(s, want, rate);
        EXPECT_GT(p, 50 * goertzel_power(s, want * 2, rate));
        EXPECT_GT(p, 50 * goertzel_power(s, want / 2, rate));
        EXPECT_GT(p, 50 * goertzel_power(s, 466.0, rate));
        // Channel 1 at volume 15 and PSG 100 %: a square of +-15 * 600.
        int16_t hi = 0, lo = 0;
        for (int16_t v : s) {
            hi = std::max(hi, v);
            lo = std::min(lo, v);
        }
        EXPECT_EQ(hi, 9000);
        EXPECT_EQ(lo, -9000);
    }
}
