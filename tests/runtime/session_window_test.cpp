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

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "launcher/runtime_ui.h"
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
    // The dummy driver's window never has focus, and SDL drops pad presses of unfocused apps.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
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
    ASSERT_EQ(run_window_session(s.ctx), 0);
    EXPECT_GE(paused_calls, 5);
    EXPECT_FALSE(frame_moved);
    EXPECT_EQ(s.counters.frames_presented, 12);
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
            host_request_settings_menu();
            SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_PRESSED);
        } else if (s.counters.frames_presented == 20) {
            x_open = s.sprite_x();
            quarn_runtime_ui_close(w.state()->menu);
        }
    };
    ASSERT_EQ(run_window_session(s.ctx), 0);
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

namespace {

// A private X server for the tests that need a real window; nothing when Xvfb is missing.
class XServer {
public:
    XServer() {
        if (platform::find_program("Xvfb").empty()) return;
        for (int n = 40 + getpid() % 400; n < 1000; n += 7) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            display_ = n;
            break;
        }
        if (display_ < 0) return;
        const std::string name = ":" + std::to_string(display_);
        pid_ = fork();
        if (pid_ == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", (char*)nullptr);
            _exit(127);
        }
        const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display_);
        for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ready_ = fs::exists(socket);
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    std::string name() const { return ":" + std::to_string(display_); }

private:
    int display_ = -1;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Synthetic key presses and pointer motion through the XTest extension, loaded at run time.
class XInput {
public:
    explicit XInput(const std::string& display) {
        x11_ = dlopen("libX11.so.6", RTLD_NOW);
        xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
        if (!x11_ || !xtst_) return;
        open_ = reinterpret_cast<void* (*)(const char*)>(dlsym(x11_, "XOpenDisplay"));
        close_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XCloseDisplay"));
        flush_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XFlush"));
        sync_ = reinterpret_cast<int (*)(void*, int)>(dlsym(x11_, "XSync"));
        keycode_ = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(dlsym(x11_, "XKeysymToKeycode"));
        key_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst_, "XTestFakeKeyEvent"));
        motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(dlsym(xtst_, "XTestFakeMotionEvent"));
        if (open_ && close_ && flush_ && sync_ && keycode_ && key_ && motion_) dpy_ = open_(display.c_str());
    }
    ~XInput() {
        if (dpy_) close_(dpy_);
        if (xtst_) dlclose(xtst_);
        if (x11_) dlclose(x11_);
    }
    bool ready() const { return dpy_ != nullptr; }
    void key(unsigned long keysym, bool down) {
        key_(dpy_, keycode_(dpy_, keysym), down ? 1 : 0, 0);
        sync_(dpy_, 0);
    }
    void move(int x, int y) {
        motion_(dpy_, 0, x, y, 0);
        sync_(dpy_, 0);
    }

private:
    void* x11_ = nullptr;
    void* xtst_ = nullptr;
    void* dpy_ = nullptr;
    void* (*open_)(const char*) = nullptr;
    int (*close_)(void*) = nullptr;
    int (*flush_)(void*) = nullptr;
    int (*sync_)(void*, int) = nullptr;
    unsigned char (*keycode_)(void*, unsigned long) = nullptr;
    int (*key_)(void*, unsigned, int, unsigned long) = nullptr;
    int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
};

struct Screenshot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3]; }
};

uint32_t be32(const std::vector<char>& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}

// Reads the TrueColor images (24 or 32 bits a pixel) xwd writes for a 24-bit screen.
bool read_xwd(const fs::path& path, Screenshot* out, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 100) return *why = "short file", false;
    const uint32_t header = be32(b, 0), width = be32(b, 16), height = be32(b, 20), byte_order = be32(b, 28);
    const uint32_t bpp = be32(b, 44), line = be32(b, 48), rmask = be32(b, 56), gmask = be32(b, 60), bmask = be32(b, 64);
    const uint32_t ncolors = be32(b, 76);
    if (bpp != 32 && bpp != 24) return *why = "bits per pixel " + std::to_string(bpp), false;
    const size_t bytes = bpp / 8;
    const size_t data = size_t(header) + size_t(ncolors) * 12;
    if (b.size() < data + size_t(line) * height) return *why = "truncated", false;
    auto shift = [](uint32_t m) { int s = 0; while (m && !(m & 1)) m >>= 1, ++s; return s; };
    out->w = int(width);
    out->h = int(height);
    out->rgb.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const size_t p = data + size_t(y) * line + size_t(x) * bytes;
            uint32_t v = 0;
            for (size_t i = 0; i < bytes; ++i)
                v |= uint32_t(uint8_t(b[p + i])) << (byte_order == 0 ? 8 * i : 8 * (bytes - 1 - i));
            uint8_t* d = &out->rgb[(size_t(y) * width + x) * 3];
            d[0] = uint8_t((v & rmask) >> shift(rmask));
            d[1] = uint8_t((v & gmask) >> shift(gmask));
            d[2] = uint8_t((v & bmask) >> shift(bmask));
        }
    return true;
}

std::array<uint8_t, 3> corrected(runtime::ScreenKind kind, int r5, int g5, int b5) {
    const runtime::ColorLut lut(runtime::ColorSettings{kind, -1.0, 0}, runtime::UploadPixelOrder::rgb24);
    const uint8_t in[3] = {uint8_t(r5 << 3 | r5 >> 2), uint8_t(g5 << 3 | g5 >> 2), uint8_t(b5 << 3 | b5 >> 2)};
    std::array<uint8_t, 3> out{};
    lut.map_rgb888(in, out.data(), 1, 1);
    return out;
}

::testing::AssertionResult colour_near(const uint8_t* got, std::array<uint8_t, 3> want, const char* what) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(got[i]) - int(want[i])) > 2)
            return ::testing::AssertionFailure() << what << ": got " << int(got[0]) << "," << int(got[1]) << ","
                                                 << int(got[2]) << " want " << int(want[0]) << "," << int(want[1])
                                                 << "," << int(want[2]);
    return ::testing::AssertionSuccess();
}

} // namespace

// In a real X window: the picture scaled 2x, letterboxed after a resize with the frame clear
// colour in the bars, colour-corrected for the chosen screen kind; a key bound in keybinds.ini
// moves the sprite.
TEST(WindowSessionX11, ScreenshotShowsTheCorrectedPictureAndKeysMoveTheSprite) {
    XServer x;
    if (!x.ready()) GTEST_SKIP() << "Xvfb is not available";
    setenv("DISPLAY", x.name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TOLVANE_AUDIO_DIRECT", "1", 1);
    unsetenv("TOLVANE_SCREEN");
    unsetenv("TOLVANE_PRESENT_IN_PLACE");
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";

    DemoSession s("x11");
    s.write("keybinds.ini", "[player1]\nright = D\n");
    s.args.screen = "backlit";
    s.args.frames = 110;
    const fs::path shot_path = s.dir / "shot.xwd";
    Screenshot shot;
    std::string shot_error = "no screenshot taken";
    int wx = 0, wy = 0, x_before = -1, x_held = -1;
    s.ctx.frame_observer = [&](HostWindow& w, EventPumpContext&, uint64_t) {
        const int n = s.counters.frames_presented;
        SDL_Window* win = w.state()->window;
        if (n == 2) SDL_SetWindowSize(win, 640, 320);
        if (n == 30) {
            SDL_GetWindowPosition(win, &wx, &wy);
            const auto r = platform::spawn_process({"xwd", "-root", "-silent", "-display", x.name(), "-out", shot_path.string()},
                                                   20000, true);
            if (!r.started || r.exit_code != 0) shot_error = "xwd failed: " + r.output;
            else if (read_xwd(shot_path, &shot, &shot_error)) shot_error.clear();
            input.move(wx + 320, wy + 160);
            SDL_RaiseWindow(win);
        }
        if (n == 40) {
            x_before = s.sprite_x();
            input.key(0x64 /* d */, true);
        }
        if (n == 80) {
            x_held = s.sprite_x();
            input.key(0x64, false);
        }
    };
    ASSERT_EQ(run_window_session(s.ctx), 0);
    ASSERT_TRUE(shot_error.empty()) << shot_error;
    ASSERT_GE(shot.w, wx + 640);
    ASSERT_GE(shot.h, wy + 320);

    const auto kind = runtime::ScreenKind::backlit;
    auto px = [&](int gx, int gy) { return shot.at(wx + 80 + 2 * gx + 1, wy + 2 * gy + 1); };
    // Bars left and right of the 480 x 320 picture carry the clear colour.
    EXPECT_TRUE(colour_near(shot.at(wx + 40, wy + 160), {7, 11, 20}, "left bar"));
    EXPECT_TRUE(colour_near(shot.at(wx + 600, wy + 160), {7, 11, 20}, "right bar"));
    EXPECT_TRUE(colour_near(px(8, 8), corrected(kind, 6, 12, 22), "tile colour 1"));
    EXPECT_TRUE(colour_near(px(40, 8), corrected(kind, 10, 20, 8), "tile colour 2"));
    EXPECT_TRUE(colour_near(px(120, 80), corrected(kind, 31, 20, 0), "sprite"));
    // Picture edges: the first and last GBA columns sit right at the bars.
    EXPECT_TRUE(colour_near(shot.at(wx + 80, wy + 1), corrected(kind, 6, 12, 22), "first column"));
    EXPECT_TRUE(colour_near(shot.at(wx + 79, wy + 1), {7, 11, 20}, "bar next to the picture"));

    EXPECT_EQ(x_before, kSpriteStartX);
    EXPECT_GE(x_held - x_before, 30);
    EXPECT_LE(x_held - x_before, 41);
}
