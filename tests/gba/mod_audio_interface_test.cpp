// The mod sound interface: clips on eight voices, the token-guarded stream and the mix into
// drained blocks at every output rate.
#include <gtest/gtest.h>

#include <vector>

#include "gba/mod_audio.h"

namespace act = tolvane::mod_audio_engine_private;

namespace {

// The mixer is process-wide state behind free functions, so a reset on both sides keeps voices,
// stream and gains of one test out of the next. Registered clips outlive the reset and there are
// 64 slots per process; the tests here take 30 in one run, which limits how many can be added.
class ModAudio : public ::testing::Test {
protected:
    void SetUp() override { gba_mod_audio_reset(); }
    void TearDown() override { gba_mod_audio_reset(); }

    // A registered, enabled clip of `n` copies of `value`.
    static uint32_t clip(int16_t value, uint32_t n = 4096) {
        std::vector<int16_t> s(n, value);
        const uint32_t id = gba_mod_audio_register_pcm_s16_mono(s.data(), n, 65536);
        EXPECT_NE(id, 0u);
        EXPECT_EQ(gba_mod_audio_set_enabled(id, 1), 1);
        return id;
    }
    // Sample i has the value i, so an output value tells which position of the clip was read.
    // Lengths above 32768 would break this, as int16_t then wraps.
    static uint32_t ramp_clip(uint32_t n) {
        std::vector<int16_t> s(n);
        for (uint32_t i = 0; i < n; ++i) s[i] = int16_t(i);
        const uint32_t id = gba_mod_audio_register_pcm_s16_mono(s.data(), n, 65536);
        EXPECT_EQ(gba_mod_audio_set_enabled(id, 1), 1);
        return id;
    }
    // Fills a block with the constant game sound and lets the mixer add to it in place. The call
    // also moves the playing voices on, so two mixes in a row hear successive parts of a clip.
    static std::vector<int16_t> mix(uint64_t n, uint32_t rate = 65536, int16_t game = 0) {
        std::vector<int16_t> s(n, game);
        gba_mod_audio_mix_at_rate(s.data(), n, rate);
        return s;
    }
};

// Shared between a test and the callback through the user pointer, so it must stay alive for as
// long as a mix may call the stream.
struct StreamProbe {
    uint32_t calls = 0;
    uint32_t wanted_total = 0;
    uint32_t answer_extra = 0;   // returned beyond what was asked
    uint32_t answer_short = 0;   // returned short of what was asked
    int16_t value = 1000;
};

uint32_t probe_cb(void* user, int16_t* buf, uint32_t wanted) {
    auto* p = static_cast<StreamProbe*>(user);
    ++p->calls;
    p->wanted_total += wanted;
    for (uint32_t i = 0; i < wanted; ++i) buf[i] = p->value;
    // Claims more than was asked without writing past `wanted` samples; this setting wins over
    // answer_short.
    if (p->answer_extra) return wanted + p->answer_extra;
    // Bottoms out at 0, since the unsigned subtraction would wrap for a small request.
    return wanted > p->answer_short ? wanted - p->answer_short : 0;
}

// Registration outside the begin and end calls returns 0, and so does one made while an earlier
// activation still holds the stream.
uint64_t open_stream(StreamProbe& p) {
    act::begin_stream_activation();
    const uint64_t t = gba_mod_audio_stream_register_s16_mono(probe_cb, &p);
    act::end_stream_activation();
    return t;
}

} // namespace

TEST_F(ModAudio, RegistrationRules) {
    const int16_t s[4] = {1, 2, 3, 4};
    EXPECT_EQ(gba_mod_audio_register_pcm_s16_mono(s, 4, 48000), 0u);
    EXPECT_EQ(gba_mod_audio_register_pcm_s16_mono(s, 0, 65536), 0u);
    EXPECT_EQ(gba_mod_audio_register_pcm_s16_mono(nullptr, 4, 65536), 0u);
    const uint32_t id = gba_mod_audio_register_pcm_s16_mono(s, 4, 65536);
    ASSERT_NE(id, 0u);
    // Disabled until enabled.
    EXPECT_EQ(gba_mod_audio_play(id, 100, 0), 0);
    EXPECT_EQ(gba_mod_audio_set_enabled(id, 1), 1);
    EXPECT_EQ(gba_mod_audio_play(id, 100, 0), 1);
    for (uint32_t bad : {0u, 65u, 1000u}) {
        EXPECT_EQ(gba_mod_audio_set_enabled(bad, 1), 0) << bad;
        EXPECT_EQ(gba_mod_audio_play(bad, 100, 0), 0) << bad;
    }
}

TEST_F(ModAudio, VoiceStealing) {
    uint32_t ids[10];
    // Clip i plays 2 to the power i, so the mixed sum shows exactly which clips sound: the first
    // eight give 1 + 2 + ... + 128 = 255.
    for (int i = 0; i < 10; ++i) ids[i] = clip(int16_t(1 << i));
    for (int i = 0; i < 8; ++i) ASSERT_EQ(gba_mod_audio_play(ids[i], 100, 1), 1);
    EXPECT_EQ(mix(1)[0], 255);
    ASSERT_EQ(gba_mod_audio_play(ids[8], 100, 1), 1);  // takes voice 0 (value 1)
    EXPECT_EQ(mix(1)[0], 255 - 1 + 256);
    ASSERT_EQ(gba_mod_audio_play(ids[9], 100, 1), 1);  // takes voice 1 (value 2)
    EXPECT_EQ(mix(1)[0], 255 - 1 - 2 + 256 + 512);
    // A stop frees a voice, which is then used before any stealing.
    gba_mod_audio_stop(ids[4]);
    // Clip 0 lost its voice to clip 8 earlier and now gets the one freed by clip 4 (value 16):
    // 1020 - 16 + 1 = 1005.
    ASSERT_EQ(gba_mod_audio_play(ids[0], 100, 1), 1);
    EXPECT_EQ(mix(1)[0], 255 - 2 - 16 + 256 + 512);
    // Disabling a clip silences its voices.
    EXPECT_EQ(gba_mod_audio_set_enabled(ids[9], 0), 1);
    EXPECT_EQ(mix(1)[0], 255 - 2 - 16 + 256);
}

// Gain is held to 0..200 percent, so 500 acts like 200 and -5 like 0. Scaled samples round toward
// zero: half of 3 gives 1 and half of -3 gives -1, where a right shift would give -2.
TEST_F(ModAudio, GainsAreClampedPercentages) {
    struct Case {
        int gain;
        int16_t value;
        int16_t want;
    } cases[] = {{100, 1000, 1000}, {500, 1000, 2000}, {200, 1000, 2000}, {-5, 1000, 0},
                 {50, 3, 1},        {50, -3, -1},      {33, 1000, 330}};
    for (const Case& c : cases) {
        gba_mod_audio_stop_all();
        const uint32_t id = clip(c.value, 16);
        ASSERT_EQ(gba_mod_audio_play(id, c.gain, 0), 1);
        EXPECT_EQ(mix(1)[0], c.want) << c.gain << " " << c.value;
    }
}

TEST_F(ModAudio, OneShotEndsAndLoopRestarts) {
    const uint32_t id = ramp_clip(5);
    ASSERT_EQ(gba_mod_audio_play(id, 100, 0), 1);
    EXPECT_EQ(mix(8), (std::vector<int16_t>{0, 1, 2, 3, 4, 0, 0, 0}));
    // The one-shot has run out, so the loop plays alone and goes from its last sample straight
    // back to its first.
    ASSERT_EQ(gba_mod_audio_play(id, 100, 1), 1);
    EXPECT_EQ(mix(8), (std::vector<int16_t>{0, 1, 2, 3, 4, 0, 1, 2}));
}

// Clips run at 65,536 Hz, so a 32,768 Hz output uses two clip samples and at 262,144 Hz one clip
// sample serves four outputs: 100 outputs read 200 and 25. The ramp turns both the read position
// and a single output into a value to compare.
TEST_F(ModAudio, RatesConsumeTheOverlayAtTheirPace) {
    struct Case {
        uint32_t rate;
        uint64_t block;
        uint32_t consumed;
        size_t probe;  // an output sample and the overlay value it must carry
        int16_t probe_value;
    } cases[] = {
        {32768, 100, 200, 10, 20},   // (20 + 21) / 2
        {65536, 100, 100, 10, 10},
        {131072, 100, 50, 11, 5},    // each value held twice
        {262144, 100, 25, 10, 2},    // ... or four times
        {44100, 100, 100, 10, 10},   // unknown rates take one overlay sample each
    };
    for (const Case& c : cases) {
        gba_mod_audio_stop_all();
        const uint32_t id = ramp_clip(4000);
        ASSERT_EQ(gba_mod_audio_play(id, 100, 0), 1);
        const auto out = mix(c.block, c.rate);
        // The next 65,536 Hz sample shows how far the clip has been read.
        EXPECT_EQ(mix(1)[0], int16_t(c.consumed)) << c.rate;
        EXPECT_EQ(out[c.probe], c.probe_value) << c.rate;
    }
}

// At 262,144 Hz a clip sample covers four outputs, and blocks of 3, 1, 6 and 2 cut through these
// groups. The position inside a group must carry over between calls; starting afresh per block
// would make the fourth output 1 instead of 0.
TEST_F(ModAudio, BlocksOfAnySizeJoinWithoutGaps) {
    const uint32_t id = ramp_clip(4000);
    ASSERT_EQ(gba_mod_audio_play(id, 100, 0), 1);
    std::vector<int16_t> joined;
    for (uint64_t n : {3u, 1u, 6u, 2u}) {
        const auto part = mix(n, 262144);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, (std::vector<int16_t>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}));

    gba_mod_audio_stop_all();
    const uint32_t id2 = ramp_clip(4000);
    ASSERT_EQ(gba_mod_audio_play(id2, 100, 0), 1);
    joined.clear();
    // Four outputs read eight samples in pairs: (0 + 1) / 2 = 0, (2 + 3) / 2 = 2, then 4 and 6.
    for (uint64_t n : {1u, 2u, 1u}) {
        const auto part = mix(n, 32768);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, (std::vector<int16_t>{0, 2, 4, 6}));
}

TEST_F(ModAudio, MixSaturatesAndNativeGainScalesTheGame) {
    const uint32_t up = clip(30000, 64);
    ASSERT_EQ(gba_mod_audio_play(up, 100, 1), 1);
    // The sum 40000 passes the 16-bit maximum and is held at 32767 instead of wrapping to -25536.
    EXPECT_EQ(mix(2, 65536, 10000)[0], 32767);
    gba_mod_audio_stop_all();
    const uint32_t down = clip(-30000, 64);
    ASSERT_EQ(gba_mod_audio_play(down, 100, 1), 1);
    EXPECT_EQ(mix(2, 65536, -10000)[0], -32768);

    StreamProbe p;
    const uint64_t t = open_stream(p);
    ASSERT_NE(t, 0u);
    gba_mod_audio_stop_all();
    // A value over 100 is refused here, unlike the clip gain, which is clamped.
    EXPECT_EQ(gba_mod_audio_stream_set_native_gain_percent(t, 101), 0);
    EXPECT_EQ(gba_mod_audio_stream_set_native_gain_percent(t, 50), 1);
    EXPECT_EQ(mix(1, 65536, 1001)[0], 500);
    EXPECT_EQ(gba_mod_audio_stream_set_native_gain_percent(t, 0), 1);
    EXPECT_EQ(mix(1, 65536, 12345)[0], 0);
    // Loading a snapshot puts the game's own gain back to full, from the 0 set above.
    gba_mod_audio_on_savestate_load();
    EXPECT_EQ(mix(1, 65536, 12345)[0], 12345);
}

TEST_F(ModAudio, SnapshotLoadStopsEveryVoice) {
    const uint32_t id = clip(700, 64);
    ASSERT_EQ(gba_mod_audio_play(id, 100, 1), 1);
    EXPECT_EQ(mix(1)[0], 700);
    gba_mod_audio_on_savestate_load();
    EXPECT_EQ(mix(4), (std::vector<int16_t>{0, 0, 0, 0}));
    // The clip itself stays registered and enabled.
    EXPECT_EQ(gba_mod_audio_play(id, 100, 1), 1);
}

TEST_F(ModAudio, StreamTokensAndActivations) {
    StreamProbe p;
    EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(probe_cb, &p), 0u);  // no activation open
    act::begin_stream_activation();
    EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(nullptr, &p), 0u);
    const uint64_t t = gba_mod_audio_stream_register_s16_mono(probe_cb, &p);
    EXPECT_GT(t, 0xFFFFu);
    EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(probe_cb, &p), t);  // same activation keeps it
    act::end_stream_activation();

    // A later activation cannot take over the stream.
    act::begin_stream_activation();
    EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(probe_cb, &p), 0u);
    act::end_stream_activation();

    // Only the right token works.
    EXPECT_EQ(gba_mod_audio_stream_set_enabled(t + 1, 1), 0);
    EXPECT_EQ(gba_mod_audio_stream_set_enabled(0, 1), 0);
    EXPECT_EQ(gba_mod_audio_stream_play(t, 100), 0);  // not enabled yet
    EXPECT_EQ(gba_mod_audio_stream_set_enabled(t, 1), 1);
    EXPECT_EQ(gba_mod_audio_stream_play(t + 1, 100), 0);
    EXPECT_EQ(gba_mod_audio_stream_play(t, 50), 1);
    EXPECT_EQ(mix(3), (std::vector<int16_t>{500, 500, 500}));
    EXPECT_EQ(gba_mod_audio_stream_stop(t), 1);
    EXPECT_EQ(mix(1)[0], 0);

    // A reset retires the token; a new registration gets a different one.
    gba_mod_audio_reset();
    EXPECT_EQ(gba_mod_audio_stream_set_enabled(t, 1), 0);
    const uint64_t t2 = open_stream(p);
    EXPECT_NE(t2, 0u);
    EXPECT_NE(t2, t);
}

// Full answers are asked for in both blocks, 4 + 2 = 6. A short one returns 3 of 4: those three
// are heard, the fourth output is 0, and the stopped stream is not asked again. An overlong one
// claims 9 of 4, and the whole block is discarded.
TEST_F(ModAudio, StreamCallbackAnswers) {
    struct Case {
        const char* what;
        uint32_t extra, short_by;
        std::vector<int16_t> first, second;
        uint32_t asked;  // samples asked of the callback over both blocks
    } cases[] = {
        {"full answers keep playing", 0, 0, {1000, 1000, 1000, 1000}, {1000, 1000}, 6},
        {"a short answer is used and stops", 0, 1, {1000, 1000, 1000, 0}, {0, 0}, 4},
        {"an overlong answer is dropped and stops", 5, 0, {0, 0, 0, 0}, {0, 0}, 4},
    };
    for (const Case& c : cases) {
        // Frees the stream for the next registration. It must come before any mix, because the
        // previous case's probe has gone out of scope and a full-answer stream is still playing.
        gba_mod_audio_reset();
        StreamProbe p;
        p.answer_extra = c.extra;
        p.answer_short = c.short_by;
        const uint64_t t = open_stream(p);
        ASSERT_NE(t, 0u) << c.what;
        ASSERT_EQ(gba_mod_audio_stream_set_enabled(t, 1), 1);
        ASSERT_EQ(gba_mod_audio_stream_play(t, 100), 1);
        EXPECT_EQ(mix(4), c.first) << c.what;
        EXPECT_EQ(mix(2), c.second) << c.what;
        EXPECT_EQ(p.wanted_total, c.asked) << c.what;
    }
}

TEST_F(ModAudio, ResetDisablesClipsButKeepsThem) {
    const uint32_t id = clip(5, 8);
    gba_mod_audio_reset();
    EXPECT_EQ(gba_mod_audio_play(id, 100, 0), 0);
    EXPECT_EQ(gba_mod_audio_set_enabled(id, 1), 1);
    EXPECT_EQ(gba_mod_audio_play(id, 100, 0), 1);
    gba_mod_audio_mix(nullptr, 10);  // harmless
    std::vector<int16_t> s(1, 0);
    gba_mod_audio_mix(s.data(), 0);
    // A zero-length mix must leave the buffer as it was.
    EXPECT_EQ(s[0], 0);
    gba_mod_audio_mix(s.data(), 1);
    EXPECT_EQ(s[0], 5);
}
