// The window session driven through its entry point: both loop shapes, a virtual controller
// moving the sprite, hotkeys from config.ini, pause, the menu masking keys, and the tone
// captured by SDL's disk audio driver.
#include <SDL.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime/host/touch_hub.h"
#include "runtime/session/battery_save.h"
#include "runtime/session/config_save_type.h"
#include "runtime/session/input_hooks.h"
#include "runtime/session/input_sources.h"
#include "ui/quarn_runtime_ui.h"
#include "session_window_fixture.h"

using namespace tolvane;
using namespace window_session_test;

TEST(WindowSession, WindowThatCannotOpenEndsWithExitCodeOne) {
    setenv("SDL_VIDEODRIVER", "no_such_driver", 1);
    DemoSession s("noopen");
    EXPECT_EQ(run_window_session_now(s.ctx), 1);
    EXPECT_EQ(s.counters.frames_presented, 0);
}

// Both loop shapes present the requested number of frames and leave the demo's picture in the
// frame buffer.
TEST(WindowSession, BothShapesPresentTheRequestedFrames) {
    for (const char* shape : {"1", "0"}) {
        use_dummy_drivers();
        setenv("TOLVANE_PRESENT_IN_PLACE", shape, 1);
        DemoSession s(std::string("shape") + shape);
        s.args.frames = 20;
        ASSERT_EQ(run_window_session_now(s.ctx), 0) << shape;
        EXPECT_EQ(s.ctx.present_in_place, shape[0] == '1');
        EXPECT_EQ(s.counters.frames_presented, 20) << shape;
        EXPECT_GE(s.ctx.end_frame - s.ctx.start_frame, 20u) << shape;
        ASSERT_EQ(s.ctx.frame.size(), 240u * 160 * 3);
        // Top-left tile is BG colour 1 = RGB5(6,12,22).
        EXPECT_EQ(s.ctx.frame[0], (6 << 3) | (6 >> 2)) << shape;
        EXPECT_EQ(s.ctx.frame[1], (12 << 3) | (12 >> 2)) << shape;
        EXPECT_EQ(s.ctx.frame[2], (22 << 3) | (22 >> 2)) << shape;
        unsetenv("TOLVANE_PRESENT_IN_PLACE");
    }
}

TEST(WindowSession, VirtualControllerMovesTheSprite) {
    use_dummy_drivers();
    DemoSession s("pad");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR), 0) << SDL_GetError();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr) << SDL_GetError();

    s.args.frames = 70;
    int x_before = -1, x_held = -1, y_held = -1;
    s.ctx.frame_observer = [&](HostWindow&, EventPumpContext&, uint64_t) {
        const int n = s.counters.frames_presented;
        if (n == 5) {
            x_before = s.sprite_x();
            SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_PRESSED);
        } else if (n == 35) {
            x_held = s.sprite_x();
            SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_RELEASED);
            SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_PRESSED);
        } else if (n == 55) {
            y_held = s.sprite_y();
            SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_RELEASED);
        }
    };
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    EXPECT_EQ(x_before, kSpriteStartX);
    // One pixel per frame while held; the sprite only moves right, then only down.
    EXPECT_GE(x_held - x_before, 25);
    EXPECT_LE(x_held - x_before, 31);
    EXPECT_EQ(s.sprite_x(), x_held);
    EXPECT_GE(y_held - 76, 15);
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
}

// A replayed key trace owns the keys in a window: the controller's Right, held all the while,
// never reaches the game; the trace's Down does from its frame on, in both loop shapes.
TEST(WindowSession, KeyTraceReplayHoldsTheHostKeysOff) {
    use_dummy_drivers();
    for (const bool in_place : {true, false}) {
        SCOPED_TRACE(in_place ? "present in place" : "classic loop");
        setenv("TOLVANE_PRESENT_IN_PLACE", in_place ? "1" : "0", 1);
        DemoSession s("trace_over_host");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR), 0) << SDL_GetError();
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* joy = SDL_JoystickOpen(index);
        ASSERT_NE(joy, nullptr) << SDL_GetError();
        InputSources inputs;
        inputs.trace_replay.events = {{s.m.ppu->frame_count + 10, uint16_t(0x3FF & ~0x80u)}};
        s.ctx.inputs = &inputs;
        s.keys.set_trace_replay(true);
        s.args.frames = 40;
        int x_max = -1;
        s.ctx.frame_observer = [&](HostWindow&, EventPumpContext&, uint64_t) {
            SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_PRESSED);
            x_max = std::max(x_max, s.sprite_x());
        };
        ASSERT_EQ(run_window_session_now(s.ctx), 0);
        EXPECT_EQ(x_max, kSpriteStartX) << "the host's Right moved the sprite";
        EXPECT_GE(s.sprite_y() - 76, 20) << "the trace's Down from frame 10";
        SDL_JoystickClose(joy);
        SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
    }
    unsetenv("TOLVANE_PRESENT_IN_PLACE");
}

// Hotkeys come from config.ini [KeyMap] and act on the window; F-keys report that state slots
// are not available and leave the session running.
TEST(WindowSession, ConfiguredHotkeysActOnTheWindow) {
    use_dummy_drivers();
    DemoSession s("hotkeys");
    s.write("config.ini", "[KeyMap]\nDisplayPerf = Ctrl+G\nVolumeDown = Shift+F10\nPause =\n");
    s.args.frames = 30;
    s.args.volume = 80;
    bool fps_seen = false, paused_seen = false;
    int volume_seen = -1;
    s.ctx.frame_observer = [&](HostWindow& w, EventPumpContext& pump, uint64_t) {
        const int n = s.counters.frames_presented;
        if (n == 3) {
            push_key(SDLK_g, KMOD_LCTRL);
            push_key(SDLK_F10, KMOD_LSHIFT);
            push_key(SDLK_p, KMOD_LSHIFT); // the default Pause chord, unbound by the file
            push_key(SDLK_F3, 0);
        } else if (n == 5) {
            fps_seen = w.fps_readout();
            volume_seen = w.volume();
            paused_seen = pump.paused;
        }
    };
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fps_seen);
    EXPECT_EQ(volume_seen, 70);
    EXPECT_FALSE(paused_seen);
    EXPECT_NE(err.find("load slot 3: save states are not available"), std::string::npos) << err;
    EXPECT_EQ(s.counters.frames_presented, 30);
}

// The Pause hotkey holds the guest: the pause loop keeps presenting the same frame and pumping
// events until Pause is pressed again.
TEST(WindowSession, PauseHoldsTheGuestUntilPressedAgain) {
    use_dummy_drivers();
    DemoSession s("pause");
    s.args.frames = 12;
    int paused_calls = 0;
    uint64_t paused_frame = 0;
    bool frame_moved = false;
    s.ctx.frame_observer = [&](HostWindow&, EventPumpContext& pump, uint64_t frame) {
        if (pump.paused) {
            if (paused_calls++ == 0) paused_frame = frame;
            frame_moved = frame_moved || frame != paused_frame;
            if (paused_calls == 5) push_key(SDLK_p, KMOD_LSHIFT);
            return;
        }
        if (s.counters.frames_presented == 4 && paused_calls == 0) push_key(SDLK_p, KMOD_LSHIFT);
    };
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    EXPECT_GE(paused_calls, 5);
    EXPECT_FALSE(frame_moved);
    EXPECT_EQ(s.counters.frames_presented, 12);
}

// Fast-forward from the assist pad (right trigger): only every 4th frame is presented, so the
// guest runs four frames per presented one.
TEST(WindowSession, FastForwardPresentsEveryFourthFrame) {
    use_dummy_drivers();
    DemoSession s("turbo");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR), 0);
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0);
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    s.args.frames = 40;
    uint64_t guest_at_10 = 0, guest_at_30 = 0;
    s.ctx.frame_observer = [&](HostWindow&, EventPumpContext&, uint64_t frame) {
        const int n = s.counters.frames_presented;
        if (n == 5) SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
        if (n == 10) guest_at_10 = frame;
        if (n == 30) guest_at_30 = frame;
        if (n >= 10) {
            EXPECT_EQ(frame % 4, 0u) << "presented a skipped frame";
        }
    };
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    EXPECT_EQ(guest_at_30 - guest_at_10, 80u);
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
}

// The classic loop writes the frame dumps and the frame-phase records the environment asks for,
// and a finished dump count ends the session.
TEST(WindowSession, ClassicLoopWritesFrameDumpsAndPhaseRecords) {
    use_dummy_drivers();
    DemoSession s("dumps");
    const fs::path dumps = s.dir / "frames";
    fs::create_directories(dumps);
    const fs::path csv = s.dir / "phase.csv";
    setenv("TOLVANE_PRESENT_IN_PLACE", "0", 1);
    setenv("TOLVANE_FRAMEDUMP_DIR", dumps.c_str(), 1);
    setenv("TOLVANE_FRAMEDUMP_START", "0x5", 1);
    setenv("TOLVANE_FRAMEDUMP_COUNT", "3", 1);
    setenv("TOLVANE_FRAME_PHASE", csv.c_str(), 1);
    s.args.frames = 100;
    const int rc = run_window_session_now(s.ctx);
    for (const char* v : {"TOLVANE_PRESENT_IN_PLACE", "TOLVANE_FRAMEDUMP_DIR", "TOLVANE_FRAMEDUMP_START",
                          "TOLVANE_FRAMEDUMP_COUNT", "TOLVANE_FRAME_PHASE"})
        unsetenv(v);
    ASSERT_EQ(rc, 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dumps)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"f_000005.png", "f_000006.png", "f_000007.png"}));
    EXPECT_LT(s.counters.frames_presented, 10);
    std::ifstream in(csv);
    std::string header, line;
    std::getline(in, header);
    EXPECT_EQ(header, "frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us");
    int rows = 0;
    while (std::getline(in, line)) ++rows;
    EXPECT_EQ(rows, s.counters.frames_presented);
}

// A game that opts into the resize-driven view follows the window's shape: a wider window gives
// more columns, and the frame buffer and the picture unit follow.
TEST(WindowSession, ResizeDrivenViewFollowsTheWindow) {
    use_dummy_drivers();
    unsetenv("TOLVANE_FORCE_DRAWABLE");
    DemoSession s("resize");
    s.options.resize_view_supported = true;
    s.options.max_resize_width = 480;
    s.options.max_resize_height = 160;
    s.args.resize_view = true;
    s.args.frames = 12;
    uint32_t width_before = 0;
    s.ctx.frame_observer = [&](HostWindow& w, EventPumpContext&, uint64_t) {
        if (s.counters.frames_presented == 3) {
            width_before = s.m.ppu->view_width();
            SDL_SetWindowSize(w.state()->window, 800, 320);
        }
    };
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    EXPECT_EQ(width_before, 240u);
    // (800 x 160 + 160) / 320 = 400 columns, margins 80 / 80.
    EXPECT_EQ(s.m.ppu->view_width(), 400u);
    EXPECT_EQ(s.m.ppu->margin_left(), 80u);
    EXPECT_EQ(s.ctx.frame.size(), 400u * 160 * 3);
    EXPECT_EQ(s.args.view_width, 400);
}

// The system terminating the application ends the session, and the battery is written before
// anything else happens (the demo counts its boots in SRAM).
TEST(WindowSession, TerminationWritesTheBatteryAndEnds) {
    use_dummy_drivers();
    DemoSession s("terminate");
    BatterySave battery(s.m.bus->save, true);
    const std::string save_path = attach_demo_battery(s, battery);
    s.args.frames = 200;
    s.ctx.frame_observer = [&](HostWindow&, EventPumpContext&, uint64_t) {
        if (s.counters.frames_presented == 5) {
            SDL_Event e{};
            e.type = SDL_APP_TERMINATING;
            SDL_PushEvent(&e);
        }
    };
    testing::internal::CaptureStderr();
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.counters.frames_presented, 6);
    std::ifstream in(save_path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.data(), 4), "TLVN");
    EXPECT_EQ(bytes[4], 1);
}

// The open in-game menu masks the game's keys: the held D-pad does not move the sprite.
TEST(WindowSession, OpenMenuMasksTheGameKeys) {
    use_dummy_drivers();
    DemoSession s("menu");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR), 0);
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0);
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    s.args.frames = 40;
    int x_open = -1;
    s.ctx.frame_observer = [&](HostWindow& w, EventPumpContext&, uint64_t) {
        if (s.counters.frames_presented == 5) {
            w.request_settings_menu();
            SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_PRESSED);
        } else if (s.counters.frames_presented == 20) {
            x_open = s.sprite_x();
            quarn_runtime_ui_close(w.state()->menu);
        }
    };
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    EXPECT_EQ(x_open, kSpriteStartX);
    // Closed again, the held D-pad reaches the game.
    EXPECT_LT(s.sprite_x(), kSpriteStartX - 10);
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
}

// The boot tone (440 Hz on channel 1, 30 frames) reaches the audio device at its pitch: the
// disk driver records what the device played at 65536 Hz.
TEST(WindowSession, DiskAudioCapturesTheDemoToneAtItsPitch) {
    use_dummy_drivers();
    DemoSession s("audio");
    const fs::path raw = s.dir / "capture.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    // The device consumes at its real rate, so the session runs paced.
    s.args.uncapped = false;
    s.args.frames = 75;
    int device_rate = 0;
    // The device stepper does not tick the sound unit in every build; then the test advances it by
    // one frame of cycles after each presented frame, before the session's sound pump drains it.
    uint64_t seen_total = 0;
    s.ctx.frame_observer = [&](HostWindow& w, EventPumpContext&, uint64_t) {
        device_rate = w.state()->device_rate;
        if (s.m.bus->audio.total_samples() == seen_total) s.m.bus->audio.tick(280896);
        seen_total = s.m.bus->audio.total_samples();
    };
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_GT(device_rate, 0);

    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 2u * 8192) << "nothing was played";
    std::vector<int> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8);

    // The tone is every 10 ms window in which the signal keeps changing. A slow machine may
    // leave short silent gaps in the played stream, so the duration is the sum of those
    // windows and the pitch is the median spacing of rising crossings inside them.
    const size_t window = size_t(device_rate) / 100;
    std::vector<bool> tone;
    double sum = 0;
    size_t tone_samples = 0;
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        int lo = samples[at], hi = samples[at];
        for (size_t i = at; i < at + window; ++i) lo = std::min(lo, samples[i]), hi = std::max(hi, samples[i]);
        tone.push_back(hi - lo >= 1000);
        if (tone.back()) {
            for (size_t i = at; i < at + window; ++i) sum += samples[i];
            tone_samples += window;
        }
    }
    ASSERT_GE(tone_samples, size_t(device_rate) / 5) << "no tone of 200 ms or more";
    const double mean = sum / double(tone_samples);
    std::vector<size_t> spacing;
    size_t last = 0;
    for (size_t i = 1; i < tone.size() * window; ++i) {
        if (!tone[i / window]) {
            last = 0;
            continue;
        }
        if (samples[i - 1] < mean && samples[i] >= mean) {
            if (last) spacing.push_back(i - last);
            last = i;
        }
    }
    ASSERT_GE(spacing.size(), 20u);
    std::nth_element(spacing.begin(), spacing.begin() + spacing.size() / 2, spacing.end());
    const double hz = double(device_rate) / double(spacing[spacing.size() / 2]);
    EXPECT_NEAR(hz, 440.0, 12.0);
    // At the right speed the tone lasts its 30 frames (about 0.5 s), not half or twice that.
    const double seconds = double(tone_samples) / device_rate;
    EXPECT_GT(seconds, 0.35);
    EXPECT_LT(seconds, 0.75);
}

// The window hands the game's claims to the touch hub and sets its timing: a game that handles
// long presses gets them recognised sooner.
TEST(WindowSession, TouchPolicySetsTheHubsClaimsAndTiming) {
    struct Case { uint32_t claims; bool policy; uint32_t hub_claims; uint32_t long_press_ms; };
    for (const Case& c : {Case{0x02, true, 0x02, 450}, Case{0x20, true, 0x20, 650}, Case{0x02, false, 0, 650}}) {
        use_dummy_drivers();
        DemoSession s("touch");
        s.options.touch_support = c.policy ? +[](const TouchFrame*) { return uint16_t(0x3FF); } : nullptr;
        s.options.touch_claims = c.claims;
        s.args.frames = 2;
        TouchHub hub;
        s.ctx.touch_hub = &hub;
        testing::internal::CaptureStderr();
        ASSERT_EQ(run_window_session_now(s.ctx), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(hub.claims(), c.hub_claims) << c.claims << " " << c.policy;
        EXPECT_EQ(hub.gesture_config().long_press_ms, c.long_press_ms) << c.claims << " " << c.policy;
        EXPECT_EQ(hub.gesture_config().tap_ms, 350u);
    }
}

// A save that cannot be written is shown to the player over the game and in the title, with
// the reason, until a later write succeeds.
TEST(WindowSession, SaveFailureIsShownUntilAWriteSucceeds) {
    use_dummy_drivers();
    DemoSession s("notice");
    std::ofstream(s.dir / "blocker") << "a file where the save folder should be";
    BatterySave battery(s.m.bus->save, true);
    SaveConfiguration config;
    config.type = gba::SaveType::Sram;
    config.size = default_save_size(config.type);
    std::string save_path = (s.dir / "blocker" / "demo.sav").string(), error;
    ASSERT_TRUE(battery.load(config, "", &save_path, &error)) << error;
    s.ctx.battery = &battery;
    s.args.frames = 400;
    std::string shown, title;
    int cleared_at = -1;
    s.ctx.frame_observer = [&](HostWindow& w, EventPumpContext&, uint64_t) {
        if (shown.empty() && !w.notice().empty()) {
            shown = w.notice();
            title = SDL_GetWindowTitle(w.state()->window);
            fs::remove(s.dir / "blocker"); // the player makes room; the next retry succeeds
        } else if (!shown.empty() && cleared_at < 0 && w.notice().empty()) {
            cleared_at = s.counters.frames_presented;
        }
    };
    testing::internal::CaptureStderr();
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    testing::internal::GetCapturedStderr();
    const std::string want = "The game could not be saved: could not create save directory " + (s.dir / "blocker").string();
    EXPECT_EQ(shown.rfind(want, 0), 0u) << shown;
    EXPECT_EQ(title, "demo - " + shown);
    EXPECT_GT(cleared_at, 0) << "the notice stays after the save was written";
    EXPECT_TRUE(fs::exists(save_path));
}

// A frame dump that could not be written does not count toward the dump limit, and the first
// failure is reported.
TEST(WindowSession, FailedFrameDumpsDoNotCount) {
    use_dummy_drivers();
    DemoSession s("dumpfail");
    setenv("TOLVANE_PRESENT_IN_PLACE", "0", 1);
    setenv("TOLVANE_FRAMEDUMP_DIR", (s.dir / "missing").c_str(), 1);
    setenv("TOLVANE_FRAMEDUMP_COUNT", "3", 1);
    s.args.frames = 12;
    testing::internal::CaptureStderr();
    const int rc = run_window_session_now(s.ctx);
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char* v : {"TOLVANE_PRESENT_IN_PLACE", "TOLVANE_FRAMEDUMP_DIR", "TOLVANE_FRAMEDUMP_COUNT"}) unsetenv(v);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(s.counters.frames_presented, 12) << "three failed dumps must not end the session";
    const std::string line = "[tolvane:runtime] failed to write " + (s.dir / "missing").string() + "/f_";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line)) << err;
}

// Sound queued straight to the device is dropped when the queue runs full (here: an uncapped
// session feeding a device that plays in real time); the session's health line reports it.
TEST(WindowSession, QueuedAudioDropsAreReported) {
    use_dummy_drivers();
    DemoSession s("drops");
    s.args.frames = 600;
    uint64_t seen_total = 0;
    s.ctx.frame_observer = [&](HostWindow&, EventPumpContext&, uint64_t) {
        if (s.m.bus->audio.total_samples() == seen_total) s.m.bus->audio.tick(280896);
        seen_total = s.m.bus->audio.total_samples();
    };
    testing::internal::CaptureStderr();
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const auto at = err.find("host_window: session_health (exit)");
    ASSERT_NE(at, std::string::npos) << err;
    const auto dropped = err.find("audio_dropped_ms=", at);
    ASSERT_NE(dropped, std::string::npos) << err;
    EXPECT_GT(std::stod(err.substr(dropped + 17)), 0.0) << err.substr(at, 200);
}

// Settings files that are not ordinary files are refused at once with the reason, and the
// session runs on its defaults: a pipe named config.ini never blocks the start, a folder
// named keybinds.ini is not read, and neither is replaced by the window's own rewrite.
TEST(WindowSession, SettingsFilesThatAreNotFilesAreRefused) {
    use_dummy_drivers();
    DemoSession s("settings");
    ASSERT_EQ(::mkfifo((s.dir / "config.ini").c_str(), 0600), 0);
    fs::create_directory(s.dir / "keybinds.ini");
    s.options.touch_support = +[](const TouchFrame*) { return uint16_t(0x3FF); };
    s.args.touch_emulation = true; // the touch set-up rewrites config.ini when the pad is toggled
    s.args.frames = 5;
    s.ctx.frame_observer = [&](HostWindow& w, EventPumpContext&, uint64_t) {
        if (s.counters.frames_presented == 2) w.set_touch_pad_visible(!w.touch_pad_visible());
    };
    testing::internal::CaptureStderr();
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.counters.frames_presented, 5);
    const std::string config = "host_window: cannot read " + (s.dir / "config.ini").string() +
                               ": not a regular file (its settings are not used)\n";
    EXPECT_NE(err.find(config), std::string::npos) << err;
    EXPECT_EQ(err.find(config), err.rfind(config)) << "once per file\n" << err;
    EXPECT_NE(err.find("host_window: cannot read " + (s.dir / "keybinds.ini").string() + ": is a directory"),
              std::string::npos) << err;
    EXPECT_EQ(fs::status(s.dir / "config.ini").type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_directory(s.dir / "keybinds.ini"));
}
