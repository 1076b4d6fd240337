// The game's own input sources, through a whole session (run_game) over the session's probe
// cartridge, which keeps the keys it saw and the light sensor's count in its battery save: the
// touch policy (the keys it synthesises; the hub's claims and its events drained each frame,
// also on their own), the demo player and the light level the game provides.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/sha1.h"
#include "gba/gba_bios.h"
#include "gba/gba_console.h"
#include "runtime/guest/runtime_control.h"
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

// With a touch policy the headless geometry is published, the game's callback runs every frame
// over the run's own hub (which starts empty) and the keys it returns are pressed for the
// cartridge.
TEST(SessionInputs, TouchPolicyRunsEveryFrameAndPressesItsKeys) {
    ProbeRun run;
    g_seen = Seen{};
    tolvane::RunOptions options{};
    options.rom_sha1 = run.sha.c_str();
    options.touch_support = press_a_from_frame_three;
    options.touch_claims = 0x22;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(run.run(options, 8), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("touch_policy=ENABLED claims=0x22\n"), std::string::npos) << out;
    EXPECT_GE(g_seen.calls, 7);
    EXPECT_EQ(g_seen.events, 0u) << "nothing reached this run's hub";
    EXPECT_EQ(g_seen.layout_w, 960) << "a surface four times the view";
    EXPECT_FLOAT_EQ(g_seen.px_per_mm, 16.0f);
    EXPECT_EQ(run.saved16(8) & 1, 1) << "the cartridge saw A pressed";
}

// Without a policy no key is synthesised.
TEST(SessionInputs, NoTouchPolicyNoTouchKeys) {
    ProbeRun run;
    tolvane::RunOptions options{};
    options.rom_sha1 = run.sha.c_str();
    ASSERT_EQ(run.run(options, 4), 0);
    EXPECT_EQ(run.saved16(8), 0);
}

// The touch policy on the session's hub: it takes the game's claims and the headless geometry,
// and each frame drains it, handing a queued finger to the game once. Without a policy the hub
// keeps no claims and the game is never called.
TEST(SessionInputs, TouchPolicyDrainsTheSessionsHub) {
    const struct {
        tolvane::TouchPolicy policy;
        uint32_t claims;
        int calls;
        uint64_t events;
        int32_t layout_w;
    } cases[] = {{press_a_from_frame_three, 0x22, 2, 1, 960}, {nullptr, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        gba::GbaConsole console(std::vector<uint8_t>{}, gba::GbaBios{});
        tolvane::TouchHub hub;
        tolvane::RunOptions options{};
        options.touch_support = c.policy;
        options.touch_claims = 0x22;
        tolvane::TouchHookState state;
        state.hub = &hub;
        state.options = &options;
        state.console = &console;
        tolvane::install_touch_policy(state, true);
        tolvane::runtime_set_vblank_input_hook({});
        EXPECT_EQ(hub.claims(), c.claims);
        tolvane::TouchEvent down;
        down.phase = tolvane::TouchPhase::down;
        down.in_view = true;
        hub.submit(down);
        g_seen = Seen{};
        tolvane::run_touch_frame(state);
        tolvane::run_touch_frame(state);
        EXPECT_EQ(g_seen.calls, c.calls);
        EXPECT_EQ(g_seen.events, c.events) << "the queued finger, handed over once";
        EXPECT_EQ(g_seen.layout_w, c.layout_w);
    }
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
