// The driver shadow: driver state in guest memory in, voices and samples out.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gba/mp2k_shadow.h"

using gba::MemView;
using gba::Mp2kShadow;

namespace {

// Stands in for the console's memory. The tests act as the sound driver by editing bytes in iwram
// between calls to frame_hook. The constructor leaves a state that the shadow accepts, with every
// channel off, so a test only sets what it needs.
struct Guest {
    static constexpr uint32_t kInfo = 0x03001000;
    static constexpr uint32_t kWave = 0x08000100;
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000, 0);
    std::vector<uint8_t> ewram = std::vector<uint8_t>(0x40000, 0);
    std::vector<uint8_t> iwram = std::vector<uint8_t>(0x8000, 0);

    Guest() {
        put32(iwram, 0x7FF0, kInfo);
        // The shadow follows the driver only while this word holds this value; the stale tick test
        // lowers it by one to make a tick be ignored.
        put32(iwram, info(), 0x68736D54);
        iwram[info() + 6] = 4;     // channels
        iwram[info() + 7] = 15;    // master volume
        iwram[info() + 11] = 2;    // DMA period
        put32(iwram, info() + 16, 224);
        put32(iwram, info() + 20, 13379);
        wave(kWave, std::vector<int8_t>(64, 64), 0, false);
    }
    static void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    }
    static size_t info() { return kInfo & 0x7FFF; }
    // Channel records are 64 bytes each and follow an 80-byte header, so channel 1 starts at
    // 0x1000 + 80 + 64 = 4240 in iwram.
    size_t chan(int c) const { return info() + 80 + 64 * size_t(c); }
    // Lays out a 16-byte header followed by the samples. The mask turns a cartridge address into
    // an index, so 0x08000100 becomes 0x100. Nothing checks bounds, so header and samples must fit
    // in the 64 KB rom vector.
    void wave(uint32_t addr, const std::vector<int8_t>& samples, uint32_t loop_start, bool looping) {
        const size_t w = addr & 0x1FFFFFF;
        rom[w + 2] = 0;
        rom[w + 3] = looping ? 0x40 : 0x00;
        put32(rom, w + 8, loop_start);
        put32(rom, w + 12, uint32_t(samples.size()));
        for (size_t i = 0; i < samples.size(); ++i) rom[w + 16 + i] = uint8_t(samples[i]);
    }
    // A sample channel with full side volumes and pitch step 1.0.
    void channel(int c, uint8_t status, uint8_t type = 0, uint32_t wave_addr = kWave) {
        const size_t p = chan(c);
        iwram[p] = status;
        iwram[p + 1] = type;
        iwram[p + 2] = 255;
        iwram[p + 3] = 255;
        iwram[p + 4] = 255;  // attack
        put32(iwram, p + 32, 0x10000);
        put32(iwram, p + 36, wave_addr);
    }
    // The view holds raw pointers into the vectors, so it must not outlive this Guest. Being
    // const, it hands out read-only data: status bytes change only when a test writes them.
    MemView view() const {
        MemView v;
        v.rom = rom.data();
        v.rom_size = rom.size();
        v.ewram = ewram.data();
        v.ewram_size = ewram.size();
        v.iwram = iwram.data();
        v.iwram_size = iwram.size();
        return v;
    }
};

// The second number of the pair is the hook address, and the tests pass the same value to
// frame_hook.
Mp2kShadow armed_shadow() {
    Mp2kShadow s;
    s.init({{0x100, 0x03000101}});
    return s;
}

// Feeds silence as the hardware samples and returns the right output after the last of the n
// samples, not a sum or a peak.
float render_right(Mp2kShadow& s, const MemView& v, int n) {
    float l = 0, r = 0;
    std::string msg;
    for (int i = 0; i < n; ++i) s.render(v, 0, 0, l, r, msg);
    return r;
}

// Expected gain for an envelope level with master volume 15 (used as 16 / 16) and side volume 255.
// For env 150: 150 * 255 >> 8 = 149, giving 149 / 256. The integer shifts matter, because they
// drop the same fractions as the code under test.
float gain_of(uint32_t env) { return float(((16 * env) >> 4) * 255 >> 8) / 256.0f; }

} // namespace

TEST(ShadowRender, StartFlagPlaysTheNote) {
    Guest g;
    g.channel(0, 0x80);
    g.iwram[g.chan(0) + 2] = 200;  // right
    g.iwram[g.chan(0) + 3] = 100;  // left
    g.iwram[g.chan(0) + 5] = 200;  // decay
    g.iwram[g.chan(0) + 6] = 100;  // sustain
    Mp2kShadow s = armed_shadow();
    s.frame_hook(g.view(), 0, 0x03000101);
    const Mp2kShadow::Voice& v = s.voices[0];
    ASSERT_EQ(v.active, 1);
    EXPECT_EQ(v.data, Guest::kWave + 16);
    EXPECT_EQ(v.size, 64u);
    EXPECT_EQ(v.looping, 0);
    EXPECT_DOUBLE_EQ(v.step, 1.0);
    // Attack 255: at full level now, heading for max(decay-scaled, sustain).
    EXPECT_FLOAT_EQ(v.cur_r, float(255 * 200 >> 8) / 256.0f);
    EXPECT_FLOAT_EQ(v.cur_l, float(255 * 100 >> 8) / 256.0f);
    // The next level is max(255 * 200 >> 8, 100) = 199, and the right volume then gives 199 * 200
    // >> 8 = 155, so the target is 155 / 256.
    EXPECT_FLOAT_EQ(v.tgt_r, float(199 * 200 >> 8) / 256.0f);
    EXPECT_EQ(s.state_valid, 1);
    EXPECT_EQ(s.dma_period, 2);
    EXPECT_DOUBLE_EQ(s.pcm_ratio, 65536.0 / 13379.0);
    // Sound comes out at the wave's level once the gains have settled.
    const float r = render_right(s, g.view(), 60);
    EXPECT_GT(r, 0.0f);
    // Wave value 64 is half of full scale and the mix is scaled by a quarter, so a gain below one
    // must stay under 0.125.
    EXPECT_LT(r, 0.5f * 0.25f);
}

// Each case sets a channel's state by hand and runs one tick: now is the level after that tick,
// next the level one tick later, which becomes the gain target. Attack adds: 50 + 100 = 150, then
// 250. Decay and release multiply: 200 * 128 >> 8 = 100, then 50. Attack is capped at 255, and
// decay does not go below sustain.
TEST(ShadowRender, EnvelopeStates) {
    struct Case {
        const char* what;
        uint8_t status;
        uint8_t attack, decay, sustain, release, env, echo_vol, echo_len;
        int now, next;  // -1: the channel stops
    } cases[] = {
        {"attack climbing", 0x03, 100, 0, 0, 0, 50, 0, 0, 150, 250},
        {"attack reaching the top", 0x03, 200, 128, 90, 0, 100, 0, 0, 255, 127},
        {"decaying towards sustain", 0x02, 0, 128, 50, 0, 200, 0, 0, 100, 50},
        {"decay at sustain", 0x02, 0, 128, 80, 0, 100, 0, 0, 80, 80},
        {"decay to zero sustain with echo", 0x02, 0, 128, 0, 0, 0, 30, 0, 30, 30},
        {"decay to zero sustain without echo", 0x02, 0, 128, 0, 0, 0, 0, 0, -1, -1},
        {"releasing", 0x40, 0, 0, 0, 128, 200, 30, 0, 100, 50},
        {"release at the echo level", 0x40, 0, 0, 0, 128, 20, 30, 0, 30, 30},
        {"release with nothing left", 0x40, 0, 0, 0, 128, 0, 0, 0, -1, -1},
        {"echo running", 0x04, 0, 0, 0, 0, 70, 0, 5, 70, 70},
        {"echo finished", 0x04, 0, 0, 0, 0, 70, 0, 1, -1, -1},
        {"sustaining", 0x01, 0, 0, 0, 0, 77, 0, 0, 77, 77},
        {"start and stop together", 0xC0, 0, 0, 0, 0, 77, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        Guest g;
        g.channel(1, 0x80);
        Mp2kShadow s = armed_shadow();
        // The voice needs a real note-on first, since a channel first seen without its start flag
        // gets a voice with no wave. Overwriting the status afterwards keeps the second tick from
        // starting the note again.
        s.frame_hook(g.view(), 0, 0x03000101);  // note on first
        ASSERT_EQ(s.voices[1].active, 1);
        const size_t p = g.chan(1);
        g.iwram[p] = c.status;
        g.iwram[p + 4] = c.attack;
        g.iwram[p + 5] = c.decay;
        g.iwram[p + 6] = c.sustain;
        g.iwram[p + 7] = c.release;
        g.iwram[p + 9] = c.env;
        g.iwram[p + 12] = c.echo_vol;
        g.iwram[p + 13] = c.echo_len;
        s.frame_hook(g.view(), 2000, 0x03000101);
        const Mp2kShadow::Voice& v = s.voices[1];
        // A stopped channel drops its gains to zero but is marked releasing, so the sound already
        // playing can fade instead of being cut.
        if (c.now < 0) {
            EXPECT_EQ(v.releasing, 1) << c.what;
            EXPECT_EQ(v.cur_r, 0.0f) << c.what;
            EXPECT_EQ(v.tgt_l, 0.0f) << c.what;
            continue;
        }
        EXPECT_EQ(v.releasing, 0) << c.what;
        EXPECT_FLOAT_EQ(v.cur_r, gain_of(uint32_t(c.now))) << c.what;
        EXPECT_FLOAT_EQ(v.cur_l, gain_of(uint32_t(c.now))) << c.what;
        EXPECT_FLOAT_EQ(v.tgt_r, gain_of(uint32_t(c.next))) << c.what;
    }
}

TEST(ShadowRender, ReleaseFadesOutInAboutTwoHundredSamples) {
    Guest g;
    std::vector<int8_t> loud(256, 100);
    g.wave(Guest::kWave, loud, 0, true);
    g.channel(0, 0x80);
    g.iwram[g.chan(0) + 6] = 255;  // sustain at the top: the note holds its level
    Mp2kShadow s = armed_shadow();
    s.frame_hook(g.view(), 0, 0x03000101);
    // Sample 100 is 0.78 of full scale; times a gain of 254 / 256 and the mix factor of 0.25 that
    // is about 0.19. The wave has to loop, because 2000 samples are far more than its 256.
    EXPECT_GT(render_right(s, g.view(), 2000), 0.15f);
    g.iwram[g.chan(0)] = 0;  // the driver stops the channel
    s.frame_hook(g.view(), 2000, 0x03000101);
    ASSERT_EQ(s.voices[0].releasing, 1);
    int n = 0;
    // The limit on n keeps the test from hanging if the voice never ends.
    while (s.voices[0].active && n < 2000) {
        render_right(s, g.view(), 1);
        ++n;
    }
    EXPECT_GT(n, 150);
    EXPECT_LT(n, 260);
    EXPECT_EQ(s.voices[0].releasing, 0);
}

TEST(ShadowRender, StaleAndUnsupportedTicks) {
    Guest g;
    g.channel(0, 0x80);
    g.channel(2, 0x80, 0x10);  // reversed sample
    Mp2kShadow s = armed_shadow();
    s.frame_hook(g.view(), 0, 0x03000101);
    EXPECT_EQ(s.unsupported_waves, 1u);
    EXPECT_EQ(s.voices[2].active, 0);
    s.frame_hook(g.view(), 0, 0x03000101);
    // The start flag is still set on channel 2, so the same unsupported note is counted again on
    // the second tick.
    EXPECT_EQ(s.unsupported_waves, 2u);

    // Not inside its main routine: nothing changes.
    Guest::put32(g.iwram, Guest::info(), 0x68736D53);
    // This stop would release voice 0 on a normal tick. The stale tick must leave the voice as it
    // was, though it still counts in driver_ticks.
    g.iwram[g.chan(0)] = 0;
    s.frame_hook(g.view(), 5000, 0x03000101);
    EXPECT_EQ(s.stale_ticks, 1u);
    EXPECT_EQ(s.voices[0].active, 1);
    EXPECT_EQ(s.voices[0].releasing, 0);
    EXPECT_EQ(s.driver_ticks, 3u);

    // A pointer out of RAM, or no PCM rate, is stale too.
    Guest::put32(g.iwram, Guest::info(), 0x68736D54);
    Guest::put32(g.iwram, Guest::info() + 20, 0);
    s.frame_hook(g.view(), 6000, 0x03000101);
    Guest::put32(g.iwram, 0x7FF0, 0x08000000);
    s.frame_hook(g.view(), 7000, 0x03000101);
    EXPECT_EQ(s.stale_ticks, 3u);
}

TEST(ShadowRender, TickSpacing) {
    Guest g;
    Mp2kShadow s = armed_shadow();
    s.init({{0x100, 0x03000101}, {0x200, 0x03000200}});
    EXPECT_EQ(s.hooks[1], 0x03000200u);
    s.frame_hook(g.view(), 1000, 0x03000200);
    EXPECT_EQ(s.site_count, 1);
    EXPECT_EQ(s.hooks[0], 0x03000200u);  // the site seen running is kept
    EXPECT_EQ(s.samples_per_tick, 1000u);
    // Only 10 samples after the last tick, so this call is not taken as a new one and both the
    // count and the spacing stay put.
    s.frame_hook(g.view(), 1010, 0x03000200);
    EXPECT_EQ(s.count_at_last_tick, 1000u);
    EXPECT_EQ(s.samples_per_tick, 1000u);
    s.frame_hook(g.view(), 1200, 0x03000200);
    // The spacing is held between 256 and 8192: a gap of 200 is raised to 256, and the next one of
    // 100000 is lowered to 8192.
    EXPECT_EQ(s.samples_per_tick, 256u);
    s.frame_hook(g.view(), 101200, 0x03000200);
    EXPECT_EQ(s.samples_per_tick, 8192u);
    EXPECT_EQ(s.count_at_last_tick, 101200u);
}

TEST(ShadowRender, EndOfWaveAndLooping) {
    struct Case {
        const char* what;
        bool looping;
        uint32_t loop_start;
    } cases[] = {{"one-shot", false, 0}, {"loop from 4", true, 4}, {"loop start at the end", true, 8}};
    const std::vector<int8_t> ramp = {0, 16, 32, 48, 64, 80, 96, 112};
    for (const Case& c : cases) {
        Guest g;
        g.wave(Guest::kWave, ramp, c.loop_start, c.looping);
        g.channel(0, 0x80);
        Mp2kShadow s = armed_shadow();
        s.frame_hook(g.view(), 0, 0x03000101);
        Mp2kShadow::Voice& v = s.voices[0];
        std::vector<float> out;
        // sample_voice advances the voice by one step per call and returns the wave on a scale of
        // one, before gain and mixing. Multiplying by 128 gives back the stored sample values.
        for (int i = 0; i < 20; ++i) out.push_back(s.sample_voice(v, g.view()) * 128.0f);
        for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(out[i], float(ramp[i])) << c.what << " " << i;
        if (!c.looping || c.loop_start >= 8) {
            for (int i = 8; i < 20; ++i) EXPECT_EQ(out[i], 0.0f) << c.what << " " << i;
        } else {
            // The loop covers samples 4 to 7, so output 8 is ramp[4] = 64, output 11 is ramp[7] =
            // 112 and output 12 is 64 again.
            for (int i = 8; i < 20; ++i) EXPECT_FLOAT_EQ(out[i], float(ramp[4 + (i - 8) % 4])) << c.what << " " << i;
        }
        EXPECT_EQ(v.active, 1) << c.what;  // silence alone does not end the voice
    }
}

TEST(ShadowRender, CompressedBlocks) {
    Guest g;
    // 64 samples in 33 bytes: start value, then one delta nibble per sample.
    std::vector<uint8_t> block(33, 0);
    block[0] = 10;
    block[1] = 0x01;  // sample 1: +1
    // The high nibble comes first. In the byte before, the high nibble belongs to no delta,
    // because sample 0 is the start value itself.
    block[2] = 0x28;  // sample 2: +4, sample 3: -64
    block[3] = 0xF0;  // sample 4: -1
    const uint32_t wave = 0x08000200;
    const size_t w = wave & 0x1FFFFFF;
    Guest::put32(g.rom, w + 12, 64);
    for (size_t i = 0; i < block.size(); ++i) g.rom[w + 16 + i] = block[i];
    g.channel(0, 0x80, 0x20, wave);
    Mp2kShadow s = armed_shadow();
    s.frame_hook(g.view(), 0, 0x03000101);
    Mp2kShadow::Voice& v = s.voices[0];
    ASSERT_EQ(v.compressed, 1);
    // Running sums of the deltas: 10, 10 + 1, 11 + 4, 15 - 64, -49 - 1, then a zero delta. fetch
    // returns them in sample units, not scaled to one.
    const float want[] = {10, 11, 15, -49, -50, -50};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(s.fetch(v, g.view(), i), want[i]) << i;
    EXPECT_EQ(v.cached_block, 0);

    // A block whose bytes run off the image reads as silence.
    Mp2kShadow::Voice far;
    far.compressed = 1;
    // Only 16 bytes remain from here to the end of the 64 KB image, fewer than the 33 a block
    // needs. The block is not cached either, so cached_block stays at -1.
    far.data = 0x0800FFF0;
    far.size = 64;
    EXPECT_EQ(s.fetch(far, g.view(), 3), 0.0f);
    EXPECT_EQ(far.cached_block, -1);
}

TEST(ShadowRender, NoteOnRejectsBadWaves) {
    struct Case {
        const char* what;
        uint32_t wave;
        uint32_t size, loop;
        bool ok;
    } cases[] = {
        {"good", 0x08000300, 32, 0, true},
        {"empty", 0x08000300, 0, 0, false},
        {"loop past the end", 0x08000300, 32, 33, false},
        {"too big", 0x08000300, 0x1000001, 0, false},
        {"data past the image", 0x0800FFE0, 64, 0, false},
        {"header in BIOS space", 0x00000100, 32, 0, false},
        {"wave in EWRAM", 0x02000100, 32, 0, true},
    };
    for (const Case& c : cases) {
        Guest g;
        std::vector<uint8_t>& mem = (c.wave >> 24) == 2 ? g.ewram : g.rom;
        const size_t off = (c.wave >> 24) == 2 ? (c.wave & 0x3FFFF) : (c.wave & 0x1FFFFFF);
        // BIOS addresses have no buffer in Guest, so that case writes no header and must be
        // refused by its address alone.
        if ((c.wave >> 24) >= 2) {
            Guest::put32(mem, off + 8, c.loop);
            Guest::put32(mem, off + 12, c.size);
        }
        Mp2kShadow s;
        Mp2kShadow::Voice v;
        EXPECT_EQ(s.note_on(v, g.view(), 0, 5, c.wave), c.ok) << c.what;
    }
    // Start mode 1 begins where the driver's count says.
    Guest g;
    Mp2kShadow s;
    s.start_mode = 1;
    Mp2kShadow::Voice v;
    ASSERT_TRUE(s.note_on(v, g.view(), 0, 10, Guest::kWave));
    EXPECT_DOUBLE_EQ(v.position, 10.0);
    ASSERT_TRUE(s.note_on(v, g.view(), 0, 1000, Guest::kWave));
    // The count is capped at the wave's 64 samples, so a count that is too large starts at the end
    // and not beyond it.
    EXPECT_DOUBLE_EQ(v.position, 64.0);
}

TEST(ShadowRender, NoteSoundingBeforeArmingStaysSilent) {
    Guest g;
    g.channel(0, 0x03);  // attack state, no start flag seen
    g.iwram[g.chan(0) + 9] = 200;
    Mp2kShadow s = armed_shadow();
    s.frame_hook(g.view(), 0, 0x03000101);
    EXPECT_EQ(s.voices[0].active, 1);
    // The voice is tracked but has no wave: the note's position is unknown, so it stays silent
    // until a start flag is seen.
    EXPECT_EQ(s.voices[0].size, 0u);
    EXPECT_EQ(render_right(s, g.view(), 100), 0.0f);
}

TEST(ShadowRender, ReverbRingEchoesTheModel) {
    Guest g;
    g.channel(0, 0x80);
    Mp2kShadow s = armed_shadow();
    s.frame_hook(g.view(), 0, 0x03000101);
    render_right(s, g.view(), 10);
    // Written every sample even with reverb 0.
    EXPECT_NE(s.reverb_ring[2 * 9], 0.0f);
    EXPECT_EQ(s.reverb_head, 10u);
    EXPECT_EQ(s.reverb_ring[2 * 10], 0.0f);

    // With reverb on, silence plays back what was modelled DMA period * 1097 samples ago.
    Mp2kShadow t = armed_shadow();
    t.reverb = 64;
    t.dma_period = 1;
    for (uint32_t i = 0; i < Mp2kShadow::kReverbLen * 2; ++i) t.reverb_ring[i] = 0.0f;
    t.reverb_ring[2 * 5] = 0.5f;
    t.reverb_ring[2 * 5 + 1] = 0.25f;
    // With a DMA period of 1 the delay is 1097 samples, so this head makes render read slot 5, the
    // only one that is not zero.
    t.reverb_head = 5 + 1097;
    float l = 0, r = 0;
    std::string msg;
    t.render(g.view(), 0, 0, l, r, msg);
    // Both sides of the old sample are added, 0.5 + 0.25, and the same echo goes to left and
    // right: 0.75 * 64 / 512 * 0.25 is about 0.023.
    EXPECT_FLOAT_EQ(r, 0.75f * 64.0f / 512.0f * 0.25f);
    EXPECT_FLOAT_EQ(l, r);
}

TEST(ShadowRender, TwoLowCorrelationWindowsFlipTheStartMode) {
    // The model holds a steady level while the hardware swells around the same level: the
    // levels agree but the shapes do not, which hints at notes started mid-sample.
    Guest g;
    g.wave(Guest::kWave, std::vector<int8_t>(64, 64), 0, true);
    g.channel(0, 0x80);
    g.iwram[g.chan(0) + 6] = 255;
    Mp2kShadow s = armed_shadow();
    s.frame_hook(g.view(), 0, 0x03000101);
    float l = 0, r = 0;
    std::string msg;
    for (int second = 0; second < 2; ++second) {
        // Checked at the start of both windows: a single window of low correlation must not be
        // enough to flip the mode.
        EXPECT_EQ(s.start_mode, 0);
        for (int i = 0; i < 65536; ++i) {
            // The level changes every 4096 samples, so a window of 65536 has eight stretches at 40
            // and eight at 88. Their mean is 64, the model's wave value.
            const int8_t hw = int8_t(((i / 4096) & 1) ? 88 : 40);
            s.render(g.view(), hw, hw, l, r, msg);
        }
        EXPECT_EQ(s.verifier.low_correlation, 1) << second;
    }
    EXPECT_EQ(s.start_mode, 1);
    // Low correlation with matching levels is not counted as a mismatch; it only changes where
    // later notes start.
    EXPECT_EQ(s.mismatches, 0u);
    EXPECT_EQ(s.verifier.live, 0);
}
