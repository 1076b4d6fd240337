// The X11 display of a window: Xlib's default handlers end the process on the first protocol
// error or a lost connection (exit from inside a frame, with threads still running), so a
// window destroyed from outside took the player's unsaved progress with it. While a window is
// watched, errors are recorded instead and the session quits the ordinary way. Xlib is reached
// through the library SDL has already loaded; nothing here links it.
#include <dlfcn.h>

#include <atomic>

#include "platform/platform.h"

namespace tolvane::platform {
namespace {

// Xlib's error record, as its header lays it out.
struct XErrorRecord {
    int type;
    void* display;
    unsigned long resourceid;
    unsigned long serial;
    unsigned char error_code;
    unsigned char request_code;
    unsigned char minor_code;
};

constexpr unsigned char kBadWindow = 3;
constexpr unsigned char kBadDrawable = 9;

using ErrorHandler = int (*)(void*, XErrorRecord*);
using IoErrorHandler = int (*)(void*);
using IoExitHandler = void (*)(void*, void*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
using SetIoExitHandler = void (*)(void*, IoExitHandler, void*);

// Process-wide by nature: Xlib keeps one error handler for the whole process.
struct DisplayWatch {
    std::atomic<unsigned long> window{0};
    std::atomic<bool> lost{false};
    std::atomic<bool> connection_lost{false};
};
DisplayWatch g_display;

int on_x_error(void*, XErrorRecord* e) {
    // The window itself is gone: every later call on it fails the same way.
    if (e && (e->error_code == kBadWindow || e->error_code == kBadDrawable) && e->resourceid == g_display.window.load())
        g_display.lost.store(true);
    return 0;
}

// Called once the connection is lost: the first reports it, the second replaces Xlib's exit.
// Returning leaves the display inert, so the session can still write what it keeps and quit.
int on_x_io_error(void*) {
    g_display.connection_lost.store(true);
    g_display.lost.store(true);
    return 0;
}
void on_x_connection_lost(void*, void*) {
    g_display.connection_lost.store(true);
    g_display.lost.store(true);
}

void* xlib_symbol(const char* name) {
    // Only a library already in the process (SDL loads it for its X11 driver); it stays loaded
    // for the process's life, so the handle is looked up once per process.
    static void* const lib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    return lib ? ::dlsym(lib, name) : nullptr;
}

} // namespace

bool watch_x11_window(void* display, unsigned long window) {
    auto set_error = reinterpret_cast<SetErrorHandler>(xlib_symbol("XSetErrorHandler"));
    if (!display || !set_error) return false;
    g_display.window.store(window);
    g_display.lost.store(false);
    g_display.connection_lost.store(false);
    set_error(on_x_error);
    // Older Xlib has no exit handler; a lost connection then still ends the process.
    auto set_io_error = reinterpret_cast<SetIoErrorHandler>(xlib_symbol("XSetIOErrorHandler"));
    auto set_io_exit = reinterpret_cast<SetIoExitHandler>(xlib_symbol("XSetIOErrorExitHandler"));
    if (set_io_error && set_io_exit) {
        set_io_error(on_x_io_error);
        set_io_exit(display, on_x_connection_lost, nullptr);
    }
    return true;
}

bool x11_window_lost() { return g_display.lost.load(); }
bool x11_connection_lost() { return g_display.connection_lost.load(); }

} // namespace tolvane::platform
