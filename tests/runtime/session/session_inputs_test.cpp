// The game's own input sources, through a whole session (run_game) over the session's probe
// cartridge, which keeps the keys it saw and the light sensor's count in its battery save: the
// touch policy (the hub's claims, its events drained each frame, the keys it synthesises), the
// demo player and the light level the game provides.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gba/sha1.h"
#include "runtime/host/touch_hub.h"
#include "runtime/session/input_hooks.h"
#include "runtime/session/run_options.h"
#include "probe_files.h"
#include "support/testdata.h"

namespace fs = std::filesystem;

namespace {

using probe_test::slurp;

struct ProbeRun : probe_test::ProbeFiles {
    fs::path save;
    ProbeRun() : ProbeFiles("session_inputs") {
        save = dir / "probe.sav";
    }
    // A headless session of `frames` frames; the battery save holds what the cartridge saw.
    int run(const tolvane::RunOptions& options, int frames) {
        std::vector<std::string> args = {(dir / "prog").string(), "--no-window", "--frames", std::to_string(frames),
                                         "--bios", bios.string(), "--rom", rom.string(), "--rom-sha1", sha,
                                         "--save", save.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::setenv("TOLVANE_SAVE_TYPE", "sram", 1);
        const int rc = tolvane::run_game(int(args.size()), argv.data(), options);
        ::unsetenv("TOLVANE_SAVE_TYPE");
        return rc;
    }
    uint16_t saved16(std::size_t at) const {
        const std::string image = slurp(save);
        return image.size() < at + 2 ? 0xFFFF : uint16_t(uint8_t(image[at]) | uint8_t(image[at + 1]) << 8);
    }
};

// What the game's touch callback saw, across frames.
struct Seen {
    int calls = 0;
    uint64_t events = 0;
    uint64_t last_frame = 0;
    int32_t layout_w = 0;
    float px_per_mm = 0;
};
Seen g_seen;

// Presses A from the third frame on and counts what the hub handed over.
uint16_t press_a_from_frame_three(const tolvane::TouchFrame* f) {
    ++g_seen.calls;
    g_seen.events += f->event_count;
    g_seen.last_frame = f->frame;
    g_seen.layout_w = f->layout_w;
    g_seen.px_per_mm = f->px_per_mm;
    return f->frame >= 3 ? uint16_t(0x3FF & ~1u) : uint16_t(0x3FF);
}

uint8_t bright() { return 200; }

} // namespace

// With a touch policy the hub takes the game's claims, the headless geometry is published, the
// hub is drained once per frame (a finger queued before the run reaches the game) and the keys
// the game's callback returns are pressed for the cartridge.
TEST(SessionInputs, TouchPolicyDrainsTheHubAndPressesItsKeys) {
    ProbeRun run;
    tolvane::TouchHub& hub = tolvane::TouchHub::instance();
    hub.reset_for_tests();
    tolvane::TouchEvent down;
    down.phase = tolvane::TouchPhase::down;
    down.vx = 10;
    down.vy = 10;
    down.in_view = true;
    hub.submit(down);
    g_seen = Seen{};
    tolvane::RunOptions options{};
    options.rom_sha1 = run.sha.c_str();
    options.touch_support = press_a_from_frame_three;
    options.touch_claims = 0x22;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(run.run(options, 8), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("touch_policy=ENABLED claims=0x22\n"), std::string::npos) << out;
    EXPECT_EQ(hub.claims(), 0x22u);
    EXPECT_GE(g_seen.calls, 7);
    EXPECT_EQ(g_seen.events, 1u) << "the queued finger, handed over once";
    EXPECT_EQ(g_seen.layout_w, 960) << "a surface four times the view";
    EXPECT_FLOAT_EQ(g_seen.px_per_mm, 16.0f);
    EXPECT_EQ(run.saved16(8) & 1, 1) << "the cartridge saw A pressed";
    hub.reset_for_tests();
}

// Without a policy no key is synthesised and the hub keeps no claims.
TEST(SessionInputs, NoTouchPolicyNoTouchKeys) {
    ProbeRun run;
    tolvane::TouchHub::instance().reset_for_tests();
    tolvane::RunOptions options{};
    options.rom_sha1 = run.sha.c_str();
    ASSERT_EQ(run.run(options, 4), 0);
    EXPECT_EQ(run.saved16(8), 0);
    EXPECT_EQ(tolvane::TouchHub::instance().claims(), 0u);
}

// The game's demo player presses its keys for the cartridge in a headless run; a program
// without one says so and presses nothing.
uint16_t demo_presses_a(const char* selection, const char* strategy, uint64_t frame) {
    if (std::string(selection) != "probe" || std::string(strategy) != "") return 0x3FF;
    return frame >= 3 ? uint16_t(0x3FF & ~1u) : uint16_t(0x3FF);
}

TEST(SessionInputs, TheGamesDemoPlayerPressesItsKeys) {
    const struct {
        bool player;
        bool a_seen;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        ProbeRun run;
        tolvane::TouchHub::instance().reset_for_tests();
        tolvane::RunOptions options{};
        options.rom_sha1 = run.sha.c_str();
        options.demo_keys = c.player ? demo_presses_a : nullptr;
        ::setenv("TOLVANE_DEMO_INPUT", "probe", 1);
        ::testing::internal::CaptureStderr();
        const int rc = run.run(options, 8);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ::unsetenv("TOLVANE_DEMO_INPUT");
        ASSERT_EQ(rc, 0) << err;
        EXPECT_EQ((run.saved16(8) & 1) == 1, c.a_seen) << "player " << c.player;
        EXPECT_EQ(err.find("[tolvane:runtime] TOLVANE_DEMO_INPUT ignored: this program has no demo player\n") !=
                      std::string::npos,
                  !c.player)
            << err;
    }
}

// The light sensor reads the game's light level (brighter: fewer clock pulses until the flag
// flips), and darkness without one.
TEST(SessionInputs, LightSensorReadsTheGamesLevel) {
    struct Case {
        const char* name;
        uint8_t (*provider)();
        uint16_t count;
    };
    for (const Case& c : {Case{"game provider", bright, 255 - 200}, Case{"no provider", nullptr, 255}}) {
        ProbeRun run;
        tolvane::RunOptions options{};
        options.rom_sha1 = run.sha.c_str();
        options.solar_supported = true;
        options.solar_provider = c.provider;
        ASSERT_EQ(run.run(options, 4), 0) << c.name;
        EXPECT_EQ(run.saved16(12), c.count) << c.name;
    }
}
