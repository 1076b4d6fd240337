// The window session in a real X window on a private Xvfb server: a screenshot of the window
// shows the picture scaled, letterboxed and colour-corrected, and a key bound in keybinds.ini
// moves the sprite.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "runtime/host/color_lut.h"
#include "session_window_fixture.h"

// The X server, its client libraries and the GL driver keep allocations past exit that the leak
// checker cannot attribute; this binary only runs the X session.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using namespace tolvane;
using namespace window_session_test;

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
    // The checkerboard of 32-pixel squares (clear of the boot counter in the top rows).
    EXPECT_TRUE(colour_near(px(40, 40), corrected(kind, 6, 12, 22), "tile colour 1"));
    EXPECT_TRUE(colour_near(px(8, 40), corrected(kind, 10, 20, 8), "tile colour 2"));
    EXPECT_TRUE(colour_near(px(120, 80), corrected(kind, 31, 20, 0), "sprite"));
    // Picture edges: the first and last GBA columns sit right at the bars.
    EXPECT_TRUE(colour_near(shot.at(wx + 80, wy + 1), corrected(kind, 6, 12, 22), "first column"));
    EXPECT_TRUE(colour_near(shot.at(wx + 79, wy + 1), {7, 11, 20}, "bar next to the picture"));

    EXPECT_EQ(x_before, kSpriteStartX);
    EXPECT_GE(x_held - x_before, 30);
    EXPECT_LE(x_held - x_before, 41);
}
