// The sound unit's PSG channels and mixer, checked against the console's documented
// behaviour through register writes only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "audio_fixture.h"

using gba::GbaAudio;
using namespace audio_test;

TEST(AudioEvents, ResetCompletesAnEventOnTheFirstCycle) {
    GbaAudio a;
    EXPECT_EQ(a.cycles_until_next_sample(), 1u);
    a.tick(1);
    EXPECT_EQ(a.cycles_until_next_sample(), 1023u);
    int16_t buf[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t rate = 0;
    ASSERT_EQ(a.drain_sample_block(buf, 8, rate), 2u);
    EXPECT_EQ(rate, 32768u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 0);
}

TEST(AudioEvents, SoundbiasResolutionSetsSamplesPerEventAndRate) {
    struct Case {
        uint16_t bias;
        uint32_t per_event;
        uint32_t rate;
    } cases[] = {
        {0x0200, 2, 32768}, {0x4200, 4, 65536}, {0x8200, 8, 131072}, {0xC200, 16, 262144}, {0xC000, 16, 262144},
    };
    for (const Case& c : cases) {
        GbaAudio a;
        a.write_io16(SOUNDBIAS, c.bias);
        settle(a);
        EXPECT_EQ(a.samples_per_event(), c.per_event) << std::hex << c.bias;
        a.tick(1024);
        int16_t buf[64];
        uint32_t rate = 0;
        EXPECT_EQ(a.drain_sample_block(buf, 64, rate), c.per_event) << std::hex << c.bias;
        EXPECT_EQ(rate, c.rate) << std::hex << c.bias;
    }
}

TEST(AudioEvents, ResolutionChangeMidEventKeepsEarlierSlotsAtTheOldRate) {
    GbaAudio a;
    settle(a);
    a.tick(600);  // slot 0 of the 512-cycle resolution is due
    a.write_io16(SOUNDBIAS, 0x4200);  // now 256 cycles per sample, 4 per event
    a.tick(424);
    int16_t buf[16];
    uint32_t rate = 0;
    EXPECT_EQ(a.drain_sample_block(buf, 16, rate), 1u);
    EXPECT_EQ(rate, 32768u);
    EXPECT_EQ(a.drain_sample_block(buf, 16, rate), 3u);
    EXPECT_EQ(rate, 65536u);

    // Going the other way, slots made beyond the new count are not pushed.
    GbaAudio b;
    b.write_io16(SOUNDBIAS, 0xC200);
    settle(b);
    b.tick(640);  // 10 of 16 slots due
    b.write_io16(SOUNDBIAS, 0x0200);
    b.tick(384);
    EXPECT_EQ(b.drain_samples(buf, 16), 2u);
}

TEST(AudioTone, SquareWavePeriodIs128TimesTheFrequencyDistance) {
    // One duty step lasts 16 * (2048 - f) cycles, one wave 8 steps.
    struct Case {
        uint16_t bias;
        uint16_t freq;
    } cases[] = {{0xC200, 1750}, {0xC200, 2000}, {0xC200, 1024}, {0x0200, 1024}, {0x0200, 1750}, {0x4200, 0}};
    for (const Case& c : cases) {
        GbaAudio a;
        psg_on(a, c.bias);
        a.write_io16(SOUND2CNT_L, 0xF080);  // volume 15, duty 50 %
        a.write_io16(SOUND2CNT_H, uint16_t(0x8000 | c.freq));
        const double cps = a.cycles_per_sample();
        const auto caps = run_samples(a, 40000);
        const auto edges = rising_edges(channel(caps, 2));
        ASSERT_GE(edges.size(), 3u) << c.freq;
        const double measured = double(edges.back() - edges.front()) / double(edges.size() - 1) * cps;
        const double expected = 128.0 * (2048 - c.freq);
        EXPECT_NEAR(measured, expected, cps) << "freq " << c.freq << " bias " << std::hex << c.bias;
    }
}

TEST(AudioTone, DutyShapes) {
    // f = 2044: one duty step per 64-cycle sample, so 8 samples show one whole wave.
    struct Case {
        uint8_t duty;
        int high;
    } cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 6}};
    for (const Case& c : cases) {
        GbaAudio a;
        psg_on(a, 0xC200);
        a.write_io16(SOUND1CNT_H, uint16_t(0xF000 | (c.duty << 6)));
        a.write_io16(SOUND1CNT_X, 0x8000 | 2044);
        const auto v = channel(run_samples(a, 64), 1);
        for (int start = 0; start < 64; start += 8) {
            int high = 0, transitions = 0;
            for (int k = 0; k < 8; ++k) {
                EXPECT_EQ(std::abs(v[start + k]), 15);
                high += v[start + k] > 0;
                transitions += (v[start + k] > 0) != (v[start + (k + 1) % 8] > 0);
            }
            EXPECT_EQ(high, c.high) << "duty " << int(c.duty);
            EXPECT_EQ(transitions, 2) << "duty " << int(c.duty) << ": the high part is one run";
        }
    }
}

TEST(AudioSequencer, LengthCountsAt256Hz) {
    for (uint8_t reg : {uint8_t(63), uint8_t(60), uint8_t(32), uint8_t(0)}) {
        GbaAudio a;
        psg_on(a);
        a.write_io16(SOUND2CNT_L, uint16_t(0xF080 | reg));
        a.write_io16(SOUND2CNT_H, 0xC000 | 1750);  // length enabled, trigger
        const uint64_t steps = 64 - reg;
        const uint64_t stop = steps * 32768 / 256;  // samples at 32,768 Hz
        const auto v = channel(run_samples(a, stop + 4), 2);
        EXPECT_NE(v[stop - 2], 0) << int(reg);
        EXPECT_EQ(v[stop - 1], 0) << int(reg);
        EXPECT_EQ(a.core().ch2.playing, 0) << int(reg);
    }
}

TEST(AudioSequencer, EnvelopeStepsAt64Hz) {
    for (uint8_t step : {uint8_t(1), uint8_t(3), uint8_t(7)}) {
        GbaAudio a;
        psg_on(a);
        a.write_io16(SOUND2CNT_L, uint16_t(0xF080 | (step << 8)));  // 15, decrease
        a.write_io16(SOUND2CNT_H, 0x8000 | 1750);
        const uint64_t at = uint64_t(step) * 32768 / 64;
        const auto v = channel(run_samples(a, 2 * at + 2), 2);
        EXPECT_EQ(std::abs(v[at - 2]), 15) << int(step);
        EXPECT_EQ(std::abs(v[at - 1]), 14) << int(step);
        EXPECT_EQ(std::abs(v[2 * at - 1]), 13) << int(step);
    }
    // Increasing from 0 plays and stops at 15.
    GbaAudio a;
    psg_on(a);
    a.write_io16(SOUND2CNT_L, 0x0980);  // initial 0, increase, step 1
    a.write_io16(SOUND2CNT_H, 0x8000 | 1750);
    EXPECT_EQ(a.core().ch2.playing, 1);
    const auto v = channel(run_samples(a, 512 * 20), 2);
    EXPECT_EQ(std::abs(v[512 * 5 - 1]), 5);
    EXPECT_EQ(std::abs(v.back()), 15);
}

TEST(AudioSequencer, SweepStepsAt128Hz) {
    struct Case {
        uint8_t time, shift, decrease;
        uint16_t freq, next;
    } cases[] = {{1, 1, 0, 1000, 1500}, {3, 2, 0, 1024, 1280}, {2, 3, 1, 1600, 1400}, {7, 7, 1, 256, 254}};
    for (const Case& c : cases) {
        GbaAudio a;
        psg_on(a);
        a.write_io16(SOUND1CNT_L, uint16_t(c.shift | (c.decrease << 3) | (c.time << 4)));
        a.write_io16(SOUND1CNT_H, 0xF080);
        a.write_io16(SOUND1CNT_X, uint16_t(0x8000 | c.freq));
        const uint64_t at = uint64_t(c.time) * 32768 / 128;
        run_samples(a, at - 2);
        EXPECT_EQ(a.core().ch1.frequency, c.freq);
        run_samples(a, 2);
        EXPECT_EQ(a.core().ch1.frequency, c.next);
    }
}

TEST(AudioSequencer, SweepPastTheTopStopsChannel1) {
    GbaAudio a;
    psg_on(a);
    a.write_io16(SOUND1CNT_L, 0x0011);  // time 1, shift 1, increase
    a.write_io16(SOUND1CNT_H, 0xF080);
    a.write_io16(SOUND1CNT_X, 0x8000 | 1400);  // 1400 + 700 > 2047
    const auto v = channel(run_samples(a, 260), 1);
    EXPECT_NE(v[254], 0);
    EXPECT_EQ(v[255], 0);
    EXPECT_EQ(a.core().ch1.playing, 0);
}

TEST(AudioTone, TriggerAndMasterEnable) {
    GbaAudio a;
    psg_on(a);
    // Initial volume 0 with decrease: the trigger leaves the channel off.
    a.write_io16(SOUND1CNT_H, 0x0080);
    a.write_io16(SOUND1CNT_X, 0x8000 | 1750);
    EXPECT_EQ(a.core().ch1.playing, 0);
    a.write_io16(SOUND1CNT_H, 0xF080);
    a.write_io16(SOUND1CNT_X, 0x8000 | 1750);
    a.write_io16(SOUND2CNT_L, 0xF080);
    a.write_io16(SOUND2CNT_H, 0x8000 | 1750);
    EXPECT_EQ(a.core().ch1.playing, 1);
    // Master off stops every channel; on again restarts none.
    a.write_io16(SOUNDCNT_X, 0x00);
    a.write_io16(SOUNDCNT_X, 0x80);
    EXPECT_EQ(a.core().ch1.playing, 0);
    EXPECT_EQ(a.core().ch2.playing, 0);
    const auto v = channel(run_samples(a, 16), 0);
    for (int16_t s : v) EXPECT_EQ(s, 0);
}

// Switched off within an event, the unit keeps the slots it mixed before the write and plays
// silence for the rest, its capture records empty, at the rate the event started with.
TEST(AudioTone, MasterOffWithinAnEventKeepsTheSlotsMixedBefore) {
    struct Case {
        uint16_t bias;
        uint32_t off_at;  // cycles into the event
        uint32_t mixed;   // slots due by then
        uint32_t per_event;
    } cases[] = {
        {0x0200, 0, 0, 2},
        {0x0200, 600, 1, 2},
        {0xC200, 640, 10, 16},
        {0xC200, 1023, 15, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.off_at);
        GbaAudio on, off;
        for (GbaAudio* a : {&on, &off}) {
            psg_on(*a, c.bias);
            a->write_io16(SOUND1CNT_H, 0xF080);  // volume 15, duty 50 %
            a->write_io16(SOUND1CNT_X, 0x8000 | 2000);
            settle(*a);
            a->tick(c.off_at);
        }
        off.write_io16(SOUNDCNT_X, 0x00);
        const uint64_t first = off.total_samples();
        for (GbaAudio* a : {&on, &off}) a->tick(a->cycles_until_next_sample());
        int16_t ref[16], got[16];
        uint32_t ref_rate = 0, got_rate = 0;
        ASSERT_EQ(on.drain_sample_block(ref, 16, ref_rate), c.per_event);
        ASSERT_EQ(off.drain_sample_block(got, 16, got_rate), c.per_event);
        EXPECT_EQ(got_rate, ref_rate);
        uint32_t sounding = 0;
        for (uint32_t k = 0; k < c.per_event; ++k) {
            if (k < c.mixed) {
                EXPECT_EQ(got[k], ref[k]) << k;
                sounding += ref[k] != 0;
            } else {
                EXPECT_EQ(got[k], 0) << k;
            }
        }
        EXPECT_EQ(sounding, c.mixed) << "the tone sounds in every slot mixed before";
        GbaAudio::CapSample caps[16];
        uint64_t at = 0;
        ASSERT_EQ(off.query_capture(first, c.per_event, caps, at), c.per_event);
        for (uint32_t k = c.mixed; k < c.per_event; ++k) {
            EXPECT_EQ(caps[k].mixed, 0) << k;
            EXPECT_EQ(caps[k].ch1, 0) << k;
        }
        // Events wholly off are silence too.
        for (int16_t s : channel(run_samples(off, 2 * c.per_event), 0)) EXPECT_EQ(s, 0);
    }
}

namespace {
// Wave channel at f = 2040: one wave position per 64-cycle sample.
void wave_setup(GbaAudio& a, const uint8_t bank0[16], const uint8_t bank1[16]) {
    psg_on(a, 0xC200);
    a.write_io16(SOUND3CNT_L, 0x40);  // bank 1 selected: the CPU writes bank 0
    for (int i = 0; i < 16; ++i) a.write_io8(WAVE_RAM + i, bank0[i]);
    a.write_io16(SOUND3CNT_L, 0x00);  // bank 0 selected: the CPU writes bank 1
    for (int i = 0; i < 16; ++i) a.write_io8(WAVE_RAM + i, bank1[i]);
    a.write_io16(SOUND3CNT_H, 0x2000);  // volume 100 %
}
} // namespace

TEST(AudioWave, WritesLandInTheBankThatIsNotPlaying) {
    uint8_t hi[16], lo[16];
    for (int i = 0; i < 16; ++i) {
        hi[i] = 0xFF;
        lo[i] = 0x00;
    }
    GbaAudio a;
    wave_setup(a, hi, lo);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(a.core().wave_ram[i], 0xFF);
        EXPECT_EQ(a.core().wave_ram[16 + i], 0x00);
    }
    struct Case {
        uint8_t cnt_l;
        int plus, minus;  // samples at +15 and -15 out of 64
    } cases[] = {{0x80, 64, 0}, {0xC0, 0, 64}, {0xA0, 32, 32}, {0xE0, 32, 32}};
    for (const Case& c : cases) {
        GbaAudio b;
        wave_setup(b, hi, lo);
        b.write_io16(SOUND3CNT_L, c.cnt_l);
        b.write_io16(SOUND3CNT_X, 0x8000 | 2040);
        const auto v = channel(run_samples(b, 64), 3);
        int plus = 0, minus = 0;
        for (int16_t s : v) {
            plus += s == 15;
            minus += s == -15;
        }
        EXPECT_EQ(plus, c.plus) << std::hex << int(c.cnt_l);
        EXPECT_EQ(minus, c.minus) << std::hex << int(c.cnt_l);
    }
}

TEST(AudioWave, NibbleOrderAndVolume) {
    uint8_t ramp[16], zero[16] = {};
    for (int i = 0; i < 16; ++i) ramp[i] = uint8_t(((2 * i) & 15) << 4 | ((2 * i + 1) & 15));
    struct Case {
        uint16_t cnt_h;
        int num, den;
    } cases[] = {{0x0000, 0, 1}, {0x2000, 1, 1}, {0x4000, 1, 2}, {0x6000, 1, 4}, {0x8000, 3, 4}, {0xE000, 3, 4}};
    for (const Case& c : cases) {
        GbaAudio a;
        wave_setup(a, ramp, zero);
        a.write_io16(SOUND3CNT_H, c.cnt_h);
        a.write_io16(SOUND3CNT_L, 0x80);
        a.write_io16(SOUND3CNT_X, 0x8000 | 2040);
        const auto v = channel(run_samples(a, 32), 3);
        // Position advances before the first output, so sample k plays nibble k + 1.
        for (int k = 0; k < 32; ++k) {
            const int nibble = (k + 1) % 16;
            EXPECT_EQ(v[k], (2 * nibble - 15) * c.num / c.den) << "cnt_h " << std::hex << c.cnt_h << " k " << k;
        }
    }
}

TEST(AudioWave, DacOffStopsTheChannel) {
    uint8_t hi[16], lo[16] = {};
    for (uint8_t& x : hi) x = 0xFF;
    GbaAudio a;
    wave_setup(a, hi, lo);
    a.write_io16(SOUND3CNT_L, 0x80);
    a.write_io16(SOUND3CNT_X, 0x8000 | 2040);
    EXPECT_EQ(a.core().ch3.playing, 1);
    a.write_io16(SOUND3CNT_L, 0x00);
    EXPECT_EQ(a.core().ch3.playing, 0);
    a.write_io16(SOUND3CNT_X, 0x8000 | 2040);  // a trigger with the DAC off does nothing
    EXPECT_EQ(a.core().ch3.playing, 0);
}

TEST(AudioNoise, LfsrRepeatsAfter32767Or127Steps) {
    // r = 0, s = 0: one LFSR step per 32 cycles, two per 64-cycle sample.
    struct Case {
        uint16_t cnt_h;
        size_t period;  // in samples (the step counts are odd, so samples repeat as steps do)
    } cases[] = {{0x8000, 32767}, {0x8008, 127}};
    for (const Case& c : cases) {
        GbaAudio a;
        psg_on(a, 0xC200);
        a.write_io16(SOUND4CNT_L, 0xF000);
        a.write_io16(SOUND4CNT_H, c.cnt_h);
        const auto v = channel(run_samples(a, 2 * c.period + 200), 4);
        size_t mismatches = 0, plus = 0;
        for (size_t i = 0; i + c.period < v.size(); ++i) mismatches += v[i] != v[i + c.period];
        for (size_t i = 0; i < c.period; ++i) plus += v[i] > 0;
        EXPECT_EQ(mismatches, 0u) << c.period;
        // A maximal sequence holds one more 1 than 0 bits: output +vol for a 0 bit.
        const size_t steps = c.period;  // samples sample every other step of an odd-length cycle
        EXPECT_EQ(plus, (steps - 1) / 2) << c.period;
        for (size_t i = 0; i < 200; ++i) EXPECT_TRUE(v[i] == 15 || v[i] == -15);
        EXPECT_LE(a.core().ch4.lfsr, 0x7FFF);
        // No shorter repeat of the 15-bit sequence at the 7-bit period.
        if (c.period == 32767) {
            size_t short_mismatch = 0;
            for (size_t i = 0; i < 1000; ++i) short_mismatch += v[i] != v[i + 127];
            EXPECT_GT(short_mismatch, 0u);
        }
    }
}

TEST(AudioNoise, DivisorAndShiftSetTheClock) {
    // period (cycles) = divisor_table[r] << s << 2; count LFSR steps over one event.
    struct Case {
        uint8_t r, s;
        uint32_t period;
    } cases[] = {{0, 0, 32}, {1, 0, 64}, {3, 2, 768}, {7, 3, 3584}};
    for (const Case& c : cases) {
        GbaAudio a;
        psg_on(a, 0xC200);
        a.write_io16(SOUND4CNT_L, 0xF000);
        a.write_io16(SOUND4CNT_H, uint16_t(0x8000 | c.r | (c.s << 4)));
        const uint32_t cycles = c.period * 64;
        run_samples(a, cycles / 64);
        // Stepping the same LFSR by hand the expected number of times.
        uint16_t lfsr = 0x7FFF;
        for (uint32_t i = 0; i < cycles / c.period; ++i) {
            const uint16_t bit = (lfsr ^ (lfsr >> 1)) & 1;
            lfsr = uint16_t((lfsr >> 1) | (bit << 14));
        }
        EXPECT_EQ(a.core().ch4.lfsr, lfsr) << int(c.r) << "," << int(c.s);
    }
}

TEST(AudioMix, WeightsOfRoutingRatioAndFullVolume) {
    // FIFO A and B hold one sample of 64 each; channel 2 sits at +15 for the first samples
    // (duty 50 % starts high, and f = 0 is the slowest pitch). The PSG level is
    // ((sum * (left + right master volume)) / 14) / ratio divisor, truncating.
    struct Case {
        const char* what;
        uint16_t cnt_l;  // routing and master volumes
        uint16_t cnt_h;
        int psg;         // PSG level
        int fifo_units;  // FIFO contribution in units of one half-volume side
    } cases[] = {
        {"psg one side, ratio 100%", 0x2077, 0x0002, 15, 0},
        {"psg both sides counts once", 0x2277, 0x0002, 15, 0},
        {"psg ratio 50%", 0x2277, 0x0001, 7, 0},
        {"psg ratio 25%", 0x2277, 0x0000, 3, 0},
        {"psg ratio 3 silences", 0x2277, 0x0003, 0, 0},
        {"master volumes 3 + 3", 0x2233, 0x0002, 6, 0},
        {"psg not routed", 0x0077, 0x0002, 0, 0},
        {"fifo A one side", 0x0077, 0x0200, 0, 1},
        {"fifo A both sides counts twice", 0x0077, 0x0300, 0, 2},
        {"fifo A full volume", 0x0077, 0x0204, 0, 2},
        {"fifo A and B", 0x0077, 0x2200, 0, 2},
        {"fifo B both sides full volume", 0x0077, 0x3008, 0, 4},
        {"fifo survives psg ratio 3", 0x2277, 0x0203, 0, 1},
        {"psg and fifo add", 0x2277, 0x0202, 15, 1},
    };
    for (const Case& c : cases) {
        GbaAudio a;
        a.write_io16(SOUNDCNT_X, 0x80);
        a.write_io16(SOUNDCNT_L, c.cnt_l);
        a.write_io16(SOUNDCNT_H, c.cnt_h);
        settle(a);
        a.write_io32(FIFO_A, 0x40404040);
        a.write_io32(FIFO_B, 0x40404040);
        a.timer_overflow(0);  // both FIFOs follow timer 0 here
        a.write_io16(SOUND2CNT_L, 0xF080);
        a.write_io16(SOUND2CNT_H, 0x8000 | 0);
        const auto caps = run_samples(a, 2);
        const int expected = c.psg * 600 + c.fifo_units * (64 * 2 * 24);
        EXPECT_EQ(caps[0].mixed, expected) << c.what;
        EXPECT_EQ(caps[1].mixed, expected) << c.what;
    }
}

TEST(AudioMix, ClampsToSixteenBits) {
    GbaAudio a;
    a.write_io16(SOUNDCNT_X, 0x80);
    a.write_io16(SOUNDCNT_L, 0x0077);
    a.write_io16(SOUNDCNT_H, 0x330C);  // A and B both sides, full volume
    settle(a);
    a.write_io32(FIFO_A, 0x7F7F7F7F);
    a.write_io32(FIFO_B, 0x7F7F7F7F);
    a.timer_overflow(0);
    EXPECT_EQ(run_samples(a, 1)[0].mixed, 32767);
    a.write_io32(FIFO_A, 0x80808080);
    a.write_io32(FIFO_B, 0x80808080);
    a.timer_overflow(0);
    a.timer_overflow(0);
    a.timer_overflow(0);
    a.timer_overflow(0);
    a.timer_overflow(0);
    EXPECT_EQ(run_samples(a, 1)[0].mixed, -32767);
}

TEST(AudioMix, PsgLowPassOfTheShadowPath) {
    // 8 kHz second-order low-pass at the unit's rate: DC and low tones pass, high ones fade.
    struct Case {
        double freq;
        double min_gain, max_gain;
    } cases[] = {{0, 1.0, 1.0}, {500, 0.98, 1.02}, {8000, 0.65, 0.76}, {20000, 0.0, 0.2}};
    for (const Case& c : cases) {
        GbaAudio a;
        a.write_io16(SOUNDBIAS, 0x4200);
        const double rate = 65536;
        double peak = 0;
        for (int i = 0; i < 8192; ++i) {
            const double x = c.freq == 0 ? 10000.0 : 10000.0 * std::sin(2 * M_PI * c.freq * i / rate);
            const int32_t y = a.psg_low_pass(int16_t(std::lround(x)));
            if (i > 4096) peak = std::max(peak, std::fabs(double(y)));
        }
        EXPECT_GE(peak / 10000.0, c.min_gain) << c.freq;
        EXPECT_LE(peak / 10000.0, c.max_gain) << c.freq;
    }
}
