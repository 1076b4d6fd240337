#include "runtime/session/event_pump.h"

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

#include "gba/gba_console.h"
#include "gba/gba_io.h"
#include "gba/gba_ppu.h"
#include "runtime/host/host_window.h"
#include "runtime/host/touch_hub.h"
#include "runtime/session/input_arbiter.h"
#include "support/menu_testing.h"
#include "ui/quarn_runtime_ui.h"

using namespace tolvane;

namespace {

struct PumpFixture {
    std::unique_ptr<gba::GbaConsole> console = std::make_unique<gba::GbaConsole>(std::vector<uint8_t>{}, gba::GbaBios{});
    gba::GbaBus& bus = console->bus();
    gba::GbaPpu& ppu = console->ppu();
    InputArbiter keys{&bus.io};
    EventPumpContext ctx;
    std::vector<std::string> calls;
    PumpFixture() {
        ctx.bus = &bus;
        ctx.keys = &keys;
        ctx.ppu = &ppu;
        ctx.services.save_slot = [this](int s, std::string*) {
            calls.push_back("save" + std::to_string(s));
            return true;
        };
        ctx.services.load_slot = [this](int s, std::string* why) {
            calls.push_back("load" + std::to_string(s));
            *why = "no such file";
            return false;
        };
    }
    void pump(HostInput in) { handle_host_input(ctx, in); }
};

std::vector<uint8_t> state_of(uint64_t frame) { return {uint8_t(frame), uint8_t(frame >> 8)}; }

} // namespace

TEST(EventPump, RewindCapacity) {
    struct Case {
        uint32_t seconds, interval, depth, used_interval;
    };
    const Case cases[] = {{0, 15, 0, 15}, {1, 15, 5, 15}, {1, 0, 61, 1}, {2, 7, 19, 7}};
    for (const auto& c : cases) {
        uint32_t depth = 99, interval = 99;
        rewind_capacity(c.seconds, c.interval, &depth, &interval);
        EXPECT_EQ(depth, c.depth) << c.seconds << "s every " << c.interval;
        EXPECT_EQ(interval, c.used_interval) << c.seconds << "s every " << c.interval;
    }
}

// A rewind at frame 200 with points at 135..195 restores 135 (the newest at or before 140) and
// drops the newer ones; a second request finds nothing at or before 75.
TEST(EventPump, RewindRestoresTheNewestPointSixtyFramesBack) {
    PumpFixture f;
    f.ctx.rewind_depth = 5;
    f.ctx.rewind_interval = 15;
    for (uint64_t frame : {135, 150, 165, 180, 195}) f.ctx.rewind.push_back({frame, state_of(frame)});
    std::vector<uint8_t> loaded;
    f.ctx.services.load_bytes = [&](const std::vector<uint8_t>& s, std::string*) {
        loaded = s;
        return true;
    };
    f.ppu.frame_count = 200;
    HostInput in;
    in.rewind = true;
    testing::internal::CaptureStdout();
    f.pump(in);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("rewind_loaded frame=135"), std::string::npos);
    EXPECT_EQ(loaded, state_of(135));
    ASSERT_EQ(f.ctx.rewind.size(), 1u);
    EXPECT_EQ(f.ctx.rewind.back().frame, 135u);
    EXPECT_EQ(f.ctx.next_capture_frame, 215u);

    f.ppu.frame_count = 135;
    loaded.clear();
    testing::internal::CaptureStderr();
    f.pump(in);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("rewind history is not ready yet"), std::string::npos);
    EXPECT_TRUE(loaded.empty());
}

// A rewound state holds the keys of its own moment; the keys held now are applied again, also
// while a key-trace replay holds the host's keys off.
TEST(EventPump, RewindKeepsTheKeysHeldNowDuringATraceReplay) {
    PumpFixture f;
    f.ctx.rewind_depth = 5;
    f.ctx.rewind_interval = 15;
    f.ctx.rewind.push_back({100, state_of(100)});
    f.keys.set_trace_replay(true);
    ASSERT_TRUE(f.keys.offer(KeySource::trace, 0x3FE));  // the trace holds A
    f.ctx.services.load_bytes = [&](const std::vector<uint8_t>&, std::string*) {
        f.bus.io.store16(0x130, 0x3FF);  // the state's own KEYINPUT: nothing held
        return true;
    };
    f.ppu.frame_count = 200;
    HostInput in;
    in.rewind = true;
    testing::internal::CaptureStdout();
    f.pump(in);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.bus.io.load16(0x130), 0x3FEu);
}

TEST(EventPump, RewindWithoutHistoryOrGateDoesNothing) {
    PumpFixture f;
    HostInput in;
    in.rewind = true;
    testing::internal::CaptureStderr();
    f.pump(in);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not ready"), std::string::npos);

    // With assist tools offered but switched off, the request is silently refused.
    f.ctx.assist_offered = true;
    f.ctx.menu.rewind_request = true;
    testing::internal::CaptureStderr();
    f.pump(HostInput{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(f.ctx.menu.rewind_request);
}

TEST(EventPump, SlotsRunSaveBeforeLoadAndMenuRequestsUseTheSelectedSlot) {
    struct Case {
        const char* what;
        int save, load;
        bool menu_save, menu_load;
        bool assist_offered, assist_enabled;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"Shift+F2 and F3", 2, 3, false, false, false, false, {"save2", "load3"}},
        {"menu save wins over the key", 4, 0, true, false, false, false, {"save7"}},
        {"menu load", 0, 0, false, true, false, false, {"load7"}},
        {"assist gate closed", 2, 3, false, false, true, false, {}},
        {"assist gate open", 0, 5, false, false, true, true, {"load5"}},
    };
    for (const auto& c : cases) {
        PumpFixture f;
        // The menu's save and load items leave the selected slot (7) as their request.
        f.ctx.menu.save_request = c.menu_save ? 7 : 0;
        f.ctx.menu.load_request = c.menu_load ? 7 : 0;
        f.ctx.assist_offered = c.assist_offered;
        f.ctx.menu.assist_enabled = c.assist_enabled;
        HostInput in;
        in.save_slot = c.save;
        in.load_slot = c.load;
        f.pump(in);
        EXPECT_EQ(f.calls, c.want) << c.what;
        EXPECT_EQ(f.ctx.menu.save_request, 0) << c.what;
        EXPECT_EQ(f.ctx.menu.load_request, 0) << c.what;
    }
}

// A loaded slot leaves the rewind history behind (it belongs to the timeline that was left)
// and starts capturing again from the loaded frame; a failed load changes neither.
TEST(EventPump, SlotLoadStartsANewRewindHistory) {
    for (bool loads : {true, false}) {
        PumpFixture f;
        f.ctx.rewind_depth = 5;
        f.ctx.rewind_interval = 15;
        for (uint64_t frame : {135, 150}) f.ctx.rewind.push_back({frame, state_of(frame)});
        f.ctx.next_capture_frame = 165;
        f.ctx.last_presented_frame = 160;
        f.ctx.services.load_slot = [&](int, std::string*) {
            if (loads) f.ppu.frame_count = 40;
            return loads;
        };
        f.ppu.frame_count = 160;
        HostInput in;
        in.load_slot = 2;
        f.pump(in);
        EXPECT_EQ(f.ctx.rewind.size(), loads ? 0u : 2u);
        EXPECT_EQ(f.ctx.next_capture_frame, loads ? 40u : 165u);
        EXPECT_EQ(f.ctx.last_presented_frame, loads ? 39u : 160u);
    }
}

TEST(EventPump, SlotsWithoutStatesReportNotAvailable) {
    PumpFixture f;
    f.ctx.services = {};
    HostInput in;
    in.save_slot = 1;
    testing::internal::CaptureStderr();
    f.pump(in);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("save slot 1: save states are not available"), std::string::npos);
    EXPECT_FALSE(f.ctx.quit);
}

TEST(EventPump, SolarOverrideSteps) {
    PumpFixture f;
    f.ctx.has_solar = true;
    HostInput dimmer;
    dimmer.solar_dimmer = true;
    HostInput brighter;
    brighter.solar_brighter = true;
    HostInput live;
    live.solar_live = true;
    HostInput both;
    both.solar_brighter = both.solar_dimmer = true;
    testing::internal::CaptureStdout();
    f.pump(dimmer);
    EXPECT_EQ(f.bus.solar.override_level, 159);
    f.pump(dimmer);
    EXPECT_EQ(f.bus.solar.override_level, 127);
    f.pump(both); // both at once: no change
    EXPECT_EQ(f.ctx.solar_step, 7);
    f.pump(live);
    EXPECT_EQ(f.bus.solar.override_level, -1);
    f.pump(brighter);
    EXPECT_EQ(f.bus.solar.override_level, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("solar_level=9/9 brightness=159"), std::string::npos) << out;
    EXPECT_NE(out.find("solar_level=8/9 brightness=127"), std::string::npos) << out;
    EXPECT_NE(out.find("solar_override=off (no provider, sensor dark)"), std::string::npos) << out;
    EXPECT_NE(out.find("solar_level=1/9 brightness=0"), std::string::npos) << out;
}

TEST(EventPump, KeysQuitAndFastForward) {
    PumpFixture f;
    HostInput in;
    in.keys = 0x3FE; // A held
    in.turbo = true;
    f.ctx.menu.fast_forward_speed = 40;
    f.pump(in);
    EXPECT_EQ(f.bus.io.load16(0x130) & 0x3FF, 0x3FE);
    EXPECT_TRUE(f.ctx.turbo_active);
    EXPECT_EQ(f.ctx.fast_forward_multiplier, 10);
    EXPECT_FALSE(f.ctx.quit);
    EXPECT_EQ(f.ctx.pump_count, 1u);

    // The assist gate also gates fast-forward.
    f.ctx.assist_offered = true;
    f.pump(in);
    EXPECT_FALSE(f.ctx.turbo_active);

    HostInput quit;
    quit.quit = true;
    f.pump(quit);
    EXPECT_TRUE(f.ctx.quit);
    PumpFixture g;
    g.ctx.menu.quit_request = true;
    g.pump(HostInput{});
    EXPECT_TRUE(g.ctx.quit);
}

TEST(EventPump, NoWindowMeansNoPump) {
    PumpFixture f;
    run_event_pump(f.ctx);
    EXPECT_EQ(f.ctx.pump_count, 0u);
    TouchHub hub;
    HostWindow closed(hub);
    f.ctx.window = &closed;
    run_event_pump(f.ctx);
    EXPECT_EQ(f.ctx.pump_count, 0u);
}

namespace {
int64_t g_pump_clock = 0;
int64_t pump_clock() { return g_pump_clock; }
} // namespace

// What a save, a load, a reset, pause and fast-forward did shows in the menu's toast for two
// seconds: the slot's number, or the reason a load failed. A reset request goes to the reset
// service and starts a new rewind history.
TEST(EventPump, ActionsShowTheirToastForTwoSeconds) {
    PumpFixture f;
    TouchHub hub;
    HostWindow closed(hub); // the hotkeys' target; a closed window ignores them
    f.ctx.window = &closed;
    f.ctx.menu.menu = menu_testing::one_item_menu();
    f.ctx.now_ns = pump_clock;
    g_pump_clock = 1'000'000'000;
    // The toast's title, and its body after a bar when it has one.
    auto toast = [&] {
        const std::string body = f.ctx.menu.menu->toast_body;
        return std::string(f.ctx.menu.menu->toast_title) + (body.empty() ? "" : " | " + body);
    };
    bool reset_called = false;
    f.ctx.services.reset = [&](std::string*) { return reset_called = true; };
    // Slot 4 fails; slot 5 holds a state of the older version, whose load says so.
    f.ctx.services.load_slot = [](int s, std::string* why) {
        *why = s == 4 ? "no such file" : s == 5 ? "damage cannot be ruled out" : "";
        return s != 4;
    };
    struct Case {
        const char* what;
        std::function<void(HostInput&)> input;
        const char* shows;
    };
    f.ctx.services.save_slot = [](int s, std::string* why) {
        if (s == 9) *why = "disk full";
        return s != 9;
    };
    const Case cases[] = {
        {"save", [](HostInput& in) { in.save_slot = 3; }, "State 3 saved"},
        {"failed load", [](HostInput& in) { in.load_slot = 4; }, "Load failed: no such file"},
        {"load", [](HostInput& in) { in.load_slot = 2; }, "State 2 loaded"},
        {"load with a caveat", [](HostInput& in) { in.load_slot = 5; }, "State 5 loaded | damage cannot be ruled out"},
        {"a failed save and a load", [](HostInput& in) { in.save_slot = 9; in.load_slot = 2; }, "State 2 loaded"},
        {"pause", [](HostInput& in) { in.toggle_pause = true; }, "Paused"},
        {"resume", [](HostInput& in) { in.toggle_pause = true; }, "Resumed"},
        {"fast-forward", [](HostInput& in) { in.turbo = true; }, "Fast-forward"},
        {"reset", [&](HostInput&) { f.ctx.menu.reset_request = true; }, "Game reset"},
    };
    for (const Case& c : cases) {
        HostInput in;
        c.input(in);
        f.pump(in);
        EXPECT_EQ(toast(), c.shows) << c.what;
    }
    EXPECT_TRUE(reset_called);
    EXPECT_FALSE(f.ctx.menu.reset_request);
    // Held on, fast-forward says so once; the toast goes two seconds after it came.
    HostInput held;
    held.turbo = true;
    f.pump(held);
    EXPECT_EQ(toast(), "Fast-forward");
    g_pump_clock += 1'999'999'999;
    f.pump(held);
    EXPECT_EQ(toast(), "Fast-forward");
    g_pump_clock += 1;
    f.pump(held);
    EXPECT_EQ(toast(), "");
    quarn_runtime_ui_destroy(f.ctx.menu.menu);
}

// What the start-up found (another BIOS, saves moved) shows over the game one message after the
// other, each for its time; an action's toast in between does not lose the rest.
TEST(EventPump, StartupMessagesFollowOneAnother) {
    PumpFixture f;
    TouchHub hub;
    HostWindow closed(hub);
    f.ctx.window = &closed;
    f.ctx.menu.menu = menu_testing::one_item_menu();
    f.ctx.now_ns = pump_clock;
    g_pump_clock = 5'000'000'000;
    auto shown = [&] { return std::string(f.ctx.menu.menu->toast_title) + "|" + f.ctx.menu.menu->toast_body; };
    show_messages(f.ctx, {"BIOS SHA-1 mismatch", "saves kept elsewhere"}, 8'000'000'000);
    EXPECT_EQ(shown(), "Note|BIOS SHA-1 mismatch");
    HostInput none;
    g_pump_clock += 7'999'999'999;
    f.pump(none);
    EXPECT_EQ(shown(), "Note|BIOS SHA-1 mismatch");
    g_pump_clock += 1;
    f.pump(none);
    EXPECT_EQ(shown(), "Note|saves kept elsewhere");
    g_pump_clock += 8'000'000'000;
    f.pump(none);
    EXPECT_EQ(shown(), "|") << "the last one shown, nothing is left";
    show_messages(f.ctx, {"first", "second"}, 8'000'000'000);
    HostInput pause;
    pause.toggle_pause = true;
    f.pump(pause);
    EXPECT_EQ(shown(), "Paused|");
    g_pump_clock += 2'000'000'000;
    f.pump(none);
    EXPECT_EQ(shown(), "Note|second") << "the action's toast went; the rest follows";
    show_messages(f.ctx, {}, 1);
    EXPECT_EQ(shown(), "Note|second") << "no messages, nothing replaced";
    quarn_runtime_ui_destroy(f.ctx.menu.menu);
}
