// The window session driven through its entry point with the window_demo cartridge (checkered
// picture, a sprite on the D-pad, a boot tone): the picture in a real X window, keys and a
// virtual controller moving the sprite, hotkeys from config.ini, and the tone captured by SDL's
// disk audio driver.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "runtime/color_lut.h"
#include "runtime/config_args.h"
#include "runtime/event_pump.h"
#include "runtime/host_window.h"
#include "runtime/host_window_state.h"
#include "runtime/run_options.h"
#include "runtime/session_loop.h"
#include "runtime/session_window.h"
#include "runtime_machine.h"

namespace fs = std::filesystem;
using namespace tolvane;

namespace {

constexpr int kSpriteStartX = 116;

struct DemoSession {
    runtime_test::Machine m{"window_demo"};
    Args args;
    RunOptions options;
    SessionCounters counters;
    WindowSessionContext ctx;
    fs::path dir;

    explicit DemoSession(const std::string& tag) {
        gba::bios_hle_set_mode(gba::kBiosHleHle);
        runtime_init(m.bus.get()); // bound as the session binds it
        gba::bios_hle_boot_skip(0x08000000);
        dir = fs::temp_directory_path() / ("tolvane_winsession_" + tag + "_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        args.window = true;
        args.quiet = true;
        args.uncapped = true;
        args.scale = 2;
        options.title = "demo";
        ctx.args = &args;
        ctx.options = &options;
        ctx.bus = m.bus.get();
        ctx.ppu = m.ppu.get();
        ctx.counters = &counters;
        ctx.program_dir = dir.string();
    }
    ~DemoSession() {
        runtime_set_frame_present_hook({});
        fs::remove_all(dir);
        SDL_Quit();
    }
    int sprite_x() const { return int(m.bus->oam[2] | (m.bus->oam[3] & 1) << 8); }
    int sprite_y() const { return int(m.bus->oam[0]); }
    void write(const char* name, const std::string& text) { std::ofstream(dir / name) << text; }
};

void use_dummy_drivers() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TOLVANE_AUDIO_DIRECT", "1", 1);
    unsetenv("TOLVANE_SCREEN");
    unsetenv("TOLVANE_PRESENT_IN_PLACE");
}

void push_key(SDL_Keycode sym, uint16_t mods) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mods;
    SDL_PushEvent(&e);
}

} // namespace

TEST(WindowSession, WindowThatCannotOpenEndsWithExitCodeOne) {
    setenv("SDL_VIDEODRIVER", "no_such_driver", 1);
    DemoSession s("noopen");
    EXPECT_EQ(run_window_session(s.ctx), 1);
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
        ASSERT_EQ(run_window_session(s.ctx), 0) << shape;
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
    ASSERT_EQ(run_window_session(s.ctx), 0);
    EXPECT_EQ(x_before, kSpriteStartX);
    // One pixel per frame while held; the sprite only moves right, then only down.
    EXPECT_GE(x_held - x_before, 25);
    EXPECT_LE(x_held - x_before, 31);
    EXPECT_EQ(s.sprite_x(), x_held);
    EXPECT_GE(y_held - 76, 15);
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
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
    ASSERT_EQ(run_window_session(s.ctx), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fps_seen);
    EXPECT_EQ(volume_seen, 70);
    EXPECT_FALSE(paused_seen);
    EXPECT_NE(err.find("load slot 3: save states are not available"), std::string::npos) << err;
    EXPECT_EQ(s.counters.frames_presented, 30);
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
    s.ctx.frame_observer = [&](HostWindow&, EventPumpContext&, uint64_t) {
        if (s.counters.frames_presented == 5) {
            host_request_settings_menu();
            SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_PRESSED);
        } else if (s.counters.frames_presented == 8) {
            x_open = s.sprite_x();
        }
    };
    ASSERT_EQ(run_window_session(s.ctx), 0);
    EXPECT_EQ(x_open, kSpriteStartX);
    EXPECT_EQ(s.sprite_x(), kSpriteStartX);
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
    s.ctx.frame_observer = [&](HostWindow& w, EventPumpContext&, uint64_t) { device_rate = w.state()->device_rate; };
    ASSERT_EQ(run_window_session(s.ctx), 0);
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_GT(device_rate, 0);

    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 2u * 8192) << "nothing was played";
    std::vector<int> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8);

    // The longest stretch where the signal keeps changing within every 10 ms: the tone.
    const size_t window = size_t(device_rate) / 100;
    size_t best_begin = 0, best_len = 0, begin = 0;
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        int lo = samples[at], hi = samples[at];
        for (size_t i = at; i < at + window; ++i) lo = std::min(lo, samples[i]), hi = std::max(hi, samples[i]);
        if (hi - lo < 1000) {
            begin = at + window;
            continue;
        }
        if (at + window - begin > best_len) best_len = at + window - begin, best_begin = begin;
    }
    ASSERT_GE(best_len, size_t(device_rate) / 5) << "no tone of 200 ms or more";
    double mean = 0;
    for (size_t i = best_begin; i < best_begin + best_len; ++i) mean += samples[i];
    mean /= double(best_len);
    int rising = 0;
    for (size_t i = best_begin + 1; i < best_begin + best_len; ++i)
        rising += samples[i - 1] < mean && samples[i] >= mean;
    const double hz = rising * double(device_rate) / double(best_len);
    EXPECT_NEAR(hz, 440.0, 12.0);
    // At the right speed the tone lasts its 30 frames (about 0.5 s), not half or twice that.
    const double seconds = double(best_len) / device_rate;
    EXPECT_GT(seconds, 0.35);
    EXPECT_LT(seconds, 0.75);
}
