// Arming the driver shadow inside the sound unit, and the shadow taking over the direct-sound
// mix once its self-check accepts it.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "audio_fixture.h"

using gba::GbaAudio;
using gba::Mp2kSig;
using namespace audio_test;

namespace {

struct Memory {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000, 0);
    std::vector<uint8_t> ewram = std::vector<uint8_t>(0x40000, 0);
    std::vector<uint8_t> iwram = std::vector<uint8_t>(0x8000, 0);
    void configure(GbaAudio& a, const std::vector<Mp2kSig>& sites, bool default_on,
                   std::optional<bool> forced = std::nullopt) {
        a.configure_shadow(sites, rom.data(), rom.size(), ewram.data(), ewram.size(), iwram.data(), iwram.size(),
                           default_on, forced);
    }
};

const std::vector<Mp2kSig> kSites = {{0x1000, 0x03000101}, {0x2000, 0x02000400}};

class ShadowEnv : public ::testing::Test {};

} // namespace

TEST_F(ShadowEnv, ArmingFollowsSwitchDefaultAndSites) {
    struct Case {
        std::optional<bool> forced;  // the switch; unset: the configuration decides
        bool default_on;
        bool with_sites;
        bool armed;
    } cases[] = {
        {std::nullopt, true, true, true}, {std::nullopt, false, true, false}, {std::nullopt, true, false, false},
        {false, true, true, false},       {true, false, true, true},          {true, true, false, false},
    };
    for (const Case& c : cases) {
        const char* label = !c.forced ? "(unset)" : *c.forced ? "on" : "off";
        GbaAudio a;
        Memory m;
        testing::internal::CaptureStderr();
        m.configure(a, c.with_sites ? kSites : std::vector<Mp2kSig>{}, c.default_on, c.forced);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(a.shadow_armed(), c.armed) << label;
        // Asked for and not found: the line says why (only the pool pass is available).
        const bool asked = c.forced.value_or(c.default_on);
        EXPECT_EQ(err, c.armed ? "[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix "
                                 "on divergence)\n"
                       : asked ? "[audio] MP2K shadow mixer not armed: no sound driver literal pool found (the "
                                 "code-shape pass is not available in this build)\n"
                               : "")
            << label;
    }
}

TEST_F(ShadowEnv, PlayerToggleAndHookAddresses) {
    GbaAudio a;
    Memory m;
    uint32_t pcs[4] = {};
    EXPECT_EQ(a.shadow_hook_pcs(pcs, 4), 0u);
    m.configure(a, kSites, false);
    ASSERT_EQ(a.shadow_hook_pcs(pcs, 4), 2u);
    EXPECT_EQ(pcs[0], 0x03000100u);
    EXPECT_EQ(pcs[1], 0x02000400u);
    EXPECT_EQ(a.shadow_hook_pcs(pcs, 1), 1u);

    testing::internal::CaptureStderr();
    a.set_shadow_enabled(false);  // already off: nothing
    a.set_shadow_enabled(true);
    a.set_shadow_enabled(true);
    a.set_shadow_enabled(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[audio] MP2K shadow mixer ARMED by the player\n[audio] MP2K shadow mixer off by the player\n");

    GbaAudio none;
    m.configure(none, {}, false);
    none.set_shadow_enabled(true);
    EXPECT_FALSE(none.shadow_armed());
}

TEST_F(ShadowEnv, ArmedShadowOnlyRunsAt65536Hz) {
    GbaAudio a;
    Memory m;
    m.configure(a, kSites, true);
    settle(a);
    a.tick(4096);
    a.shadow_driver_tick(0x03000100, true);
    EXPECT_EQ(a.shadow_rendered_total(), 0u);
    EXPECT_EQ(a.shadow().driver_ticks, 0u);
    a.write_io16(SOUNDBIAS, 0x4200);
    settle(a);
    a.tick(4096);
    a.shadow_driver_tick(0x03000100, true);
    EXPECT_GT(a.shadow_rendered_total(), 16u);
    EXPECT_EQ(a.shadow().driver_ticks, 1u);
    EXPECT_EQ(a.shadow().hooks[0], 0x03000101u);
    EXPECT_EQ(a.shadow().stale_ticks, 1u);  // no driver state in this memory
}

namespace {

// A driver playing one looping wave of constant level on channel 0, with the hardware FIFOs
// fed the same level, as the real driver's PCM buffer would be.
struct DriverScene {
    Memory m;
    GbaAudio a;
    static constexpr uint32_t kInfo = 0x03001000;
    static constexpr size_t kWave = 0x100;

    static void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    }
    void set_wave_level(int8_t level) {
        for (size_t i = 0; i < 256; ++i) m.rom[kWave + 16 + i] = uint8_t(level);
    }
    DriverScene() {
        auto& iw = m.iwram;
        put32(iw, 0x7FF0, kInfo);
        const size_t p = kInfo & 0x7FFF;
        put32(iw, p, 0x68736D54);
        iw[p + 6] = 1;
        iw[p + 7] = 15;
        iw[p + 11] = 1;
        put32(iw, p + 16, 224);
        put32(iw, p + 20, 13379);
        const size_t c = p + 80;
        iw[c] = 0x80;       // start
        iw[c + 2] = 255;
        iw[c + 3] = 255;
        iw[c + 4] = 255;    // attack
        iw[c + 6] = 255;    // sustain
        iw[c + 9] = 255;
        put32(iw, c + 32, 0x10000);
        put32(iw, c + 36, 0x08000000 + kWave);
        m.rom[kWave + 3] = 0x40;  // looping
        put32(m.rom, kWave + 12, 256);
        set_wave_level(64);

        testing::internal::CaptureStderr();
        m.configure(a, {{0x1000, 0x03000101}}, true);
        testing::internal::GetCapturedStderr();
        a.write_io16(SOUNDCNT_X, 0x80);
        a.write_io16(SOUNDCNT_L, 0x0077);
        a.write_io16(SOUNDCNT_H, 0x3302);  // A and B both sides, timer 0
        a.write_io16(SOUNDBIAS, 0x4200);
        settle(a);
    }
    // n events of 4 slots, one FIFO sample per slot, a driver tick every 274 events. While
    // `swell` is on the music alternates between two levels every 1024 events, in the FIFOs
    // and (unless `wave_follows` is off) in the driver's wave alike.
    void run(int events) {
        for (int e = 0; e < events; ++e, ++event_no) {
            const int8_t level = swell && ((event_no / 1024) & 1) ? 24 : 64;
            if (wave_follows) set_wave_level(level);
            const uint32_t word = uint8_t(level) * 0x01010101u;
            for (int s = 0; s < 4; ++s) {
                while (a.fifo_needs_dma(0)) a.write_io32(FIFO_A, word);
                while (a.fifo_needs_dma(1)) a.write_io32(FIFO_B, word);
                a.timer_overflow(0);
                a.tick(256);
            }
            if (event_no % 274 == 0) {
                a.shadow_driver_tick(0x03000100, true);
                m.iwram[(kInfo & 0x7FFF) + 80] = 0x01;  // the note goes on sustaining
            }
        }
        std::vector<int16_t> sink(16384);
        a.drain_samples(sink.data(), sink.size());
    }
    bool swell = true;
    bool wave_follows = true;
    int16_t last_mixed() {
        GbaAudio::CapSample c;
        uint64_t first = 0;
        a.query_capture(a.total_samples() - 1, 1, &c, first);
        return c.mixed;
    }
    long event_no = 0;
};

} // namespace

TEST_F(ShadowEnv, MatchingShadowGoesLiveAndReplacesTheFifoMix) {
    DriverScene d;
    d.run(100);
    const int16_t hardware = d.last_mixed();
    EXPECT_EQ(hardware, 4 * 64 * 2 * 24);
    EXPECT_EQ(d.a.shadow_live_samples(), 0u);

    d.run(16384 + 100);  // a little over one second at 65,536 Hz
    ASSERT_EQ(d.a.shadow().verifier.live, 1)
        << "C " << d.a.shadow().verifier.last_correlation << " R " << d.a.shadow().verifier.last_ratio;
    EXPECT_GT(d.a.shadow_live_samples(), 0u);

    // Steady music: the shadow's mix lands where the hardware's would.
    d.swell = false;
    d.run(300);
    EXPECT_NEAR(d.last_mixed(), hardware, hardware / 50);

    // The shadow reads the driver's wave itself: halving it halves the output at once,
    // although the FIFOs still play the old level.
    d.wave_follows = false;
    d.set_wave_level(32);
    d.run(64);
    EXPECT_NEAR(d.last_mixed(), hardware / 2, hardware / 50);

    testing::internal::CaptureStderr();
    d.a.log_shadow_summary("exit");
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.rfind("[audio] MP2K shadow (exit): live ", 0), 0u) << line;
    EXPECT_NE(line.find(" s, driver ticks "), std::string::npos) << line;
    EXPECT_NE(line.find("reverts 0, unsupported waves 0\n"), std::string::npos) << line;
}

TEST_F(ShadowEnv, DivergingShadowRevertsToTheHardwareMix) {
    DriverScene d;
    d.run(16384 + 100);
    ASSERT_EQ(d.a.shadow().verifier.live, 1);
    // The driver's wave falls silent in memory while the FIFOs keep playing.
    d.wave_follows = false;
    d.set_wave_level(0);
    testing::internal::CaptureStderr();
    d.run(4 * 16384);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.a.shadow().verifier.live, 0);
    EXPECT_EQ(d.a.shadow().verifier.reverts, 1u);
    EXPECT_EQ(err.rfind("[audio] MP2K shadow DEGRADED: shadow/canon correlation ", 0), 0u) << err;
    d.swell = false;
    d.run(300);
    EXPECT_EQ(d.last_mixed(), 4 * 64 * 2 * 24);
}

TEST_F(ShadowEnv, SampleEventsEndStepsOnlyWhileTheShadowRenders) {
    // The shadow renders at 65,536 Hz only; it reads guest memory, so its events must end the
    // device steps. Asking for it (the comparison switch) does the same without a shadow.
    struct Case {
        bool armed;
        uint16_t soundbias;
        bool asked;
        bool deadline;
    } cases[] = {
        {false, 0x4200, false, false}, {true, 0x4200, false, true}, {true, 0x0200, false, false},
        {true, 0xC200, false, false},  {false, 0x0200, true, true}, {true, 0x8200, true, true},
    };
    for (const Case& c : cases) {
        GbaAudio a;
        Memory m;
        testing::internal::CaptureStderr();
        m.configure(a, c.armed ? kSites : std::vector<Mp2kSig>{}, true);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(a.shadow_armed(), c.armed);
        a.write_io16(SOUNDBIAS, c.soundbias);
        a.set_events_end_steps(c.asked);
        a.tick(300);
        EXPECT_EQ(a.cycles_until_deadline(), c.deadline ? a.cycles_until_next_sample() : GbaAudio::kNoDeadline)
            << std::hex << c.soundbias << " armed " << c.armed << " asked " << c.asked;
    }
}
