#pragma once
// Real windows for the display tests: a private Xvfb server, synthetic keys and pointer motion
// through XTest, and screenshots of the whole screen read back from xwd.
#include <dlfcn.h>
#include <stb_image_write.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace x11_test {

// A private X server; not ready (and why() says why) when Xvfb is missing or does not start.
// The tests never fall back to the caller's display.
class XServer {
public:
    // Xvfb picks a free display itself and names it on a pipe (-displayfd): choosing one here
    // raced with the other display tests starting at the same moment, and the loser ran on a
    // server that went away when the winner's test ended. -noreset: the server otherwise resets
    // when its last client leaves, and a window opened in that moment finds no display.
    explicit XServer(int width = 800, int height = 600) {
        if (tolvane::platform::find_program("Xvfb").empty()) {
            why_ = "Xvfb is not installed: no display of the test's own";
            return;
        }
        why_ = "Xvfb did not start: no display of the test's own";
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return;
        }
        // Xvfb writes the number once it accepts connections; end of file means it failed.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return;
        display_ = std::stoi(number);
        ready_ = true;
        why_.clear();
    }
    ~XServer() { stop(); }
    // Ends the server now (its clients lose their connection).
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool ready() const { return ready_; }
    // Why the server is not ready; empty when it is.
    const std::string& why() const { return why_; }
    std::string name() const {
        std::string out = ":";
        out += std::to_string(display_);
        return out;
    }

private:
    int display_ = -1;
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string why_;
};

// Synthetic key presses, pointer motion and clicks through the XTest extension, loaded at run
// time.
class XInput {
public:
    explicit XInput(const std::string& display) {
        x11_ = dlopen("libX11.so.6", RTLD_NOW);
        xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
        if (!x11_ || !xtst_) return;
        open_ = reinterpret_cast<void* (*)(const char*)>(dlsym(x11_, "XOpenDisplay"));
        close_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XCloseDisplay"));
        sync_ = reinterpret_cast<int (*)(void*, int)>(dlsym(x11_, "XSync"));
        keycode_ = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(dlsym(x11_, "XKeysymToKeycode"));
        key_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst_, "XTestFakeKeyEvent"));
        motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(dlsym(xtst_, "XTestFakeMotionEvent"));
        button_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst_, "XTestFakeButtonEvent"));
        if (open_ && close_ && sync_ && keycode_ && key_ && motion_ && button_) dpy_ = open_(display.c_str());
    }
    ~XInput() {
        if (dpy_) close_(dpy_);
        if (xtst_) dlclose(xtst_);
        if (x11_) dlclose(x11_);
    }
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;
    bool ready() const { return dpy_ != nullptr; }
    void key(unsigned long keysym, bool down) {
        key_(dpy_, keycode_(dpy_, keysym), down ? 1 : 0, 0);
        sync_(dpy_, 0);
    }
    // A press and release, apart long enough for a frame loop to see both.
    void tap(unsigned long keysym) {
        key(keysym, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        key(keysym, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    void move(int x, int y) {
        motion_(dpy_, 0, x, y, 0);
        sync_(dpy_, 0);
    }
    // The left button at a screen position, after moving there.
    void click(int x, int y) {
        const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); };
        move(x - 1, y);
        pause();
        move(x, y);
        pause();
        button_(dpy_, 1, 1, 0);
        sync_(dpy_, 0);
        pause();
        button_(dpy_, 1, 0, 0);
        sync_(dpy_, 0);
        pause();
    }
    // Letters, digits and the few punctuation keys a file name needs.
    void type(const std::string& text) {
        constexpr unsigned long kShift = 0xFFE1;
        for (char c : text) {
            unsigned long sym = 0;
            bool shift = false;
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '/' || c == '-') sym = (unsigned char)c;
            else if (c >= 'A' && c <= 'Z') sym = (unsigned char)(c - 'A' + 'a'), shift = true;
            else if (c == '_') sym = '-', shift = true;
            else continue;
            if (shift) key(kShift, true);
            tap(sym);
            if (shift) key(kShift, false);
        }
    }

private:
    void* x11_ = nullptr;
    void* xtst_ = nullptr;
    void* dpy_ = nullptr;
    void* (*open_)(const char*) = nullptr;
    int (*close_)(void*) = nullptr;
    int (*sync_)(void*, int) = nullptr;
    unsigned char (*keycode_)(void*, unsigned long) = nullptr;
    int (*key_)(void*, unsigned, int, unsigned long) = nullptr;
    int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
    int (*button_)(void*, unsigned, int, unsigned long) = nullptr;
};

// Destroys the top-level windows whose title contains a text, as another client (a crashed
// window manager, "xdotool windowclose") does; the number destroyed.
inline int destroy_windows_titled(const std::string& display, const std::string& title) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (!x11) return 0;
    auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
    auto root_of = reinterpret_cast<unsigned long (*)(void*)>(dlsym(x11, "XDefaultRootWindow"));
    auto tree = reinterpret_cast<int (*)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**,
                                         unsigned*)>(dlsym(x11, "XQueryTree"));
    // XGetWMName gives the name in whatever encoding it was set (XFetchName only Latin-1).
    struct TextProperty {
        unsigned char* value;
        unsigned long encoding;
        int format;
        unsigned long nitems;
    };
    auto fetch = reinterpret_cast<int (*)(void*, unsigned long, TextProperty*)>(dlsym(x11, "XGetWMName"));
    auto destroy = reinterpret_cast<int (*)(void*, unsigned long)>(dlsym(x11, "XDestroyWindow"));
    auto release = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFree"));
    auto sync = reinterpret_cast<int (*)(void*, int)>(dlsym(x11, "XSync"));
    int destroyed = 0;
    void* dpy = open && close && root_of && tree && fetch && destroy && release && sync ? open(display.c_str()) : nullptr;
    if (dpy) {
        unsigned long root = 0, parent = 0, *kids = nullptr;
        unsigned count = 0;
        if (tree(dpy, root_of(dpy), &root, &parent, &kids, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                TextProperty name{};
                if (fetch(dpy, kids[i], &name) && name.value &&
                    std::string(reinterpret_cast<const char*>(name.value), name.nitems).find(title) != std::string::npos) {
                    destroy(dpy, kids[i]);
                    ++destroyed;
                }
                if (name.value) release(name.value);
            }
            if (kids) release(kids);
        }
        sync(dpy, 0);
        close(dpy);
    }
    dlclose(x11);
    return destroyed;
}

// X keysyms used by the tests.
constexpr unsigned long kReturn = 0xFF0D, kEscape = 0xFF1B, kUp = 0xFF52, kDown = 0xFF54, kLeft = 0xFF51,
                        kRight = 0xFF53, kTab = 0xFF09, kAlt = 0xFFE9, kShiftKey = 0xFFE1, kF3 = 0xFFC0,
                        kF4 = 0xFFC1;

struct Screenshot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3]; }
    // The pixel is within tolerance of the colour (0xRRGGBB) on every channel.
    bool near(int x, int y, uint32_t rrggbb, int tolerance = 0) const {
        const uint8_t* p = at(x, y);
        const int want[3] = {int(rrggbb >> 16 & 0xFF), int(rrggbb >> 8 & 0xFF), int(rrggbb & 0xFF)};
        for (int i = 0; i < 3; ++i)
            if (p[i] - want[i] > tolerance || want[i] - p[i] > tolerance) return false;
        return true;
    }
};

inline uint32_t be32(const std::vector<char>& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}

// Reads the TrueColor images (24 or 32 bits a pixel) xwd writes for a 24-bit screen.
inline bool read_xwd(const std::filesystem::path& path, Screenshot* out, std::string* why) {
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
    auto shift = [](uint32_t m) {
        int s = 0;
        while (m && !(m & 1)) m >>= 1, ++s;
        return s;
    };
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

// The whole screen of `display` through xwd; false with a reason when it cannot be taken.
inline bool screenshot(const std::string& display, const std::filesystem::path& scratch, Screenshot* out,
                       std::string* why) {
    const auto r = tolvane::platform::spawn_process(
        {"xwd", "-root", "-silent", "-display", display, "-out", scratch.string()}, 20000, true);
    if (!r.started || r.exit_code != 0) return *why = "xwd failed: " + r.output, false;
    return read_xwd(scratch, out, why);
}

// A window's UTF-8 name (_NET_WM_NAME) through xprop; "" when it has none.
inline std::string window_utf8_name(const std::string& display, const std::string& window_id) {
    const auto r = tolvane::platform::spawn_process({"xprop", "-display", display, "-id", window_id, "_NET_WM_NAME"},
                                                    10000, true);
    const std::size_t q = r.output.find('"');
    if (!r.started || q == std::string::npos) return {};
    const std::size_t e = r.output.rfind('"');
    return e > q ? r.output.substr(q + 1, e - q - 1) : std::string();
}

// Writes the picture as a PNG, for a person to look at.
inline bool write_png(const std::filesystem::path& path, const Screenshot& shot) {
    return stbi_write_png(path.string().c_str(), shot.w, shot.h, 3, shot.rgb.data(), shot.w * 3) != 0;
}

} // namespace x11_test
