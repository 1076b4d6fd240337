// The launcher window: SDL2 with an OpenGL 3.3 core context, fitted to the display's usable
// area and measured in logical units, plus the scale metrics the ImGui shell follows.
#include <SDL.h>
#include "launcher/model/launcher_settings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/shell/launcher_platform.h"
#include "launcher/shell/launcher_platform_internal.h"

namespace tolvane::launcher {

namespace {

// Process-wide by nature: set through the C entry before a run, with no run to name, and SDL
// itself is one per process.
bool s_quit_sdl = true;

// An unset variable and an empty one both come back as null, so callers need one test.
const char* env(const tolvane::platform::SwitchValue& s) {
    const char* v = s.raw();
    return v && *v ? v : nullptr;
}

} // namespace

namespace launcher_platform {

// The whole value must parse: trailing blanks are dropped first, then "1.5" gives 1.5 while
// "1.5x", "1.0" and "5" are refused. out is written only on success.
bool forced_scale(float* out) {
    const char* v = env(tolvane::launcher_settings().lng_force_scale);
    if (!v) return false;
    const char* end = v + std::strlen(v);
    while (end > v && (end[-1] == ' ' || end[-1] == '\t')) --end;
    double d = 0;
    const auto r = std::from_chars(v, end, d);
    // The range test is negated as a whole so that a NaN, which fails every comparison, is refused
    // too.
    if (r.ec != std::errc() || r.ptr != end || !(d > 1.0 && d <= 4.0)) return false;
    *out = float(d);
    return true;
}

bool forced_usable_bounds(int* w, int* h) {
    const char* v = env(tolvane::launcher_settings().lng_force_usable_bounds);
    int a = 0, b = 0;
    if (!v || std::sscanf(v, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return false;
    *w = a;
    *h = b;
    return true;
}

// Keeps 64 units of the usable area free on each axis and shrinks in proportion when either side
// is too long. 1100x880 on 1280x720 has 1216x656 available; height is the tighter side, so h is
// 656 and w is 1100 * 656 / 880 = 820.
Size fit_requested_size(int width, int height, int usable_w, int usable_h) {
    const int64_t avail_w = usable_w - 64, avail_h = usable_h - 64;
    // With no room left after the margin the request is returned unchanged, which also keeps
    // negative lengths out of the scaling below.
    if (avail_w < 1 || avail_h < 1 || (width <= avail_w && height <= avail_h)) return {width, height};
    // s = min(avail_w / width, avail_h / height), applied in exact integer arithmetic so the
    // side that sets s comes out at its available length.
    int64_t w, h;
    if (avail_w * height <= avail_h * width) {
        w = avail_w;
        h = int64_t(height) * avail_w / width;
    } else {
        h = avail_h;
        w = int64_t(width) * avail_h / height;
    }
    // The minimums of 820 and 600 apply only where the display has that much room, and they give
    // up the proportions: 1000x800 on 1024x600 scales to 670x536 and ends as 820x536.
    if (w < 820 && avail_w > 819) w = 820;
    else if (w > avail_w) w = avail_w;
    if (h < 600 && avail_h >= 600) h = 600;
    else if (h > avail_h) h = avail_h;
    return {w > 0 ? int(w) : width, h > 0 ? int(h) : height};
}

} // namespace launcher_platform

using namespace launcher_platform;

extern "C" {

// Read only when an open fails or a window closes, so it can still be changed while a window is
// up.
void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

// Works out the scale from the window's present size and display, so it has to run again after
// either changes. A null record or one without a window is left alone.
void launcher_platform_refresh_metrics(LauncherPlatform* p) {
    if (!p || !p->window) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GL_GetDrawableSize(p->window, &p->drawable_width, &p->drawable_height);
    const float ratio = w >= 1 && p->drawable_width >= 1 ? float(p->drawable_width) / float(w) : 1.0f;
    float scale = ratio;
    // A drawable no larger than the window means the system does no scaling of its own, so the
    // display's DPI decides: 144 gives 1.5. The ratio is the lower limit, so a 72 DPI display does
    // not shrink the interface.
    if (ratio <= 1.001f) {
        float hdpi = 0.0f;
        if (SDL_GetDisplayDPI(SDL_GetWindowDisplayIndex(p->window), nullptr, &hdpi, nullptr) == 0 && hdpi > 0.0f)
            scale = std::max(hdpi / 96.0f, ratio);
    }
    float forced = 0.0f;
    const bool is_forced = forced_scale(&forced);
    if (is_forced) scale = forced;
    p->ui_scale = scale;
    p->framebuffer_scale = 1.0f;
    p->logical_width = w;
    p->logical_height = h;
    // Where window units are pixels, the logical size is the drawable divided by the scale: 1650
    // pixels at 1.5 give 1100, and framebuffer_scale becomes 1.5. With a 1100 unit window on a
    // 2200 pixel drawable the logical width stays 1100 and framebuffer_scale 1, unless a scale is
    // forced.
    if (w > 0 && scale > 1.0f && (w == p->drawable_width || is_forced)) {
        p->logical_width = int(float(p->drawable_width) / scale);
        p->logical_height = int(float(p->drawable_height) / scale);
    }
    if (p->logical_width >= 1) p->framebuffer_scale = float(w) / float(p->logical_width);
}

int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
    if (!p) return 0;
    *p = LauncherPlatform{};
    launcher_boot_timing_mark("zui:platform_open:begin");
    SDL_SetMainReady();
    // Hints that shape video and controller start-up must be set before SDL_Init.
    SDL_SetHintWithPriority("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2", SDL_HINT_NORMAL);
    SDL_SetHintWithPriority("SDL_WINDOWS_DPI_SCALING", "0", SDL_HINT_NORMAL);
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1");
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    std::fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", unsigned(v.major), unsigned(v.minor),
                 unsigned(v.patch), SDL_GetRevision());
    // SDL reads these attributes when it creates the window and the context, so they come before
    // both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    const bool requested = width > 0 && height > 0;
    int w = requested ? width : SDL_WINDOWPOS_UNDEFINED, h = requested ? height : SDL_WINDOWPOS_UNDEFINED;
    if (requested) {
        int uw = 0, uh = 0;
        SDL_Rect r{};
        // No window exists yet, so display 0 stands in for the one it will open on; the placement
        // further down asks for the window's real display.
        if (forced_usable_bounds(&uw, &uh) ||
            (SDL_GetDisplayUsableBounds(0, &r) == 0 && r.w >= 1 && r.h >= 1 && (uw = r.w, uh = r.h, true))) {
            const Size s = fit_requested_size(width, height, uw, uh);
            w = s.w;
            h = s.h;
        }
        float f = 0.0f;
        // A forced scale replaces the fitted size with the request times the scale, 1100 to 2200
        // at 2.0; the placement below then caps it to the display.
        if (forced_scale(&f)) {
            w = int(width * f);
            h = int(height * f);
        }
    } else {
        w = 0;
        h = 0;
    }

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // Hiding takes both switches, and here a variable that is set but empty counts as set.
    const bool hidden = tolvane::launcher_settings().lng_script.raw() && tolvane::launcher_settings().lng_test_hidden.raw();
    if (hidden) flags |= SDL_WINDOW_HIDDEN;
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 w > 0 ? w : 1100, h > 0 ? h : 880, flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        if (s_quit_sdl) SDL_Quit();
        return 0;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        // Clearing the pointer leaves the record all zero again, so a later close does not destroy
        // the window twice.
        p->window = nullptr;
        if (s_quit_sdl) SDL_Quit();
        return 0;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    // The swap interval belongs to the current context, so this follows SDL_GL_MakeCurrent.
    SDL_GL_SetSwapInterval(1);
    if (!hidden) SDL_RaiseWindow(p->window);
    launcher_platform_refresh_metrics(p);

    // Second sizing pass: the scale, the display and the borders are known only once the window
    // exists. The logical request is turned into window units here, so 1100x880 at 1.5 becomes
    // 1650x1320.
    if (requested) {
        const float f = p->framebuffer_scale > 0.0f ? p->framebuffer_scale : 1.0f;
        const int want_w = int(width * f), want_h = int(height * f);
        int ux = 0, uy = 0, uw = 0, uh = 0;
        SDL_Rect r{};
        // Forced bounds carry no origin, so the area then starts at 0,0.
        bool usable = forced_usable_bounds(&uw, &uh);
        if (!usable && SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(p->window), &r) == 0) {
            ux = r.x;
            uy = r.y;
            uw = r.w;
            uh = r.h;
            usable = true;
        }
        if (!usable) {
            if (f != 1.0f) {
                SDL_SetWindowSize(p->window, want_w, want_h);
                SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
                launcher_platform_refresh_metrics(p);
            }
        } else {
            int top = 0, left = 0, bottom = 0, right = 0;
            SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
            const int margin = 2 * int(16.0f * f);
            const int room_w = uw - left - right - margin, room_h = uh - top - bottom - margin;
            const Placement pl = place_window(want_w, want_h, room_w, room_h, ux, uy, uw, uh, top, left, bottom, right);
            // Size and position are set before maximising, so that the capped rectangle is what
            // the window can be restored to.
            SDL_SetWindowSize(p->window, pl.w, pl.h);
            SDL_SetWindowPosition(p->window, pl.x, pl.y);
            if (pl.maximise) SDL_MaximizeWindow(p->window);
            launcher_platform_refresh_metrics(p);
        }
    }
    launcher_boot_timing_mark("zui:platform_open:window+gl_ready");
    return 1;
}

void launcher_platform_present(LauncherPlatform* p) {
    if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform* p) {
    if (!p) return;
    // The context goes before the window it was made for.
    if (p->gl_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(p->gl_context));
    if (p->window) SDL_DestroyWindow(p->window);
    p->gl_context = nullptr;
    p->window = nullptr;
    // Keeps the 3.3 core request from carrying over to another window when SDL stays running.
    SDL_GL_ResetAttributes();
    // SDL_Quit ends every subsystem for the whole process, whoever started it.
    if (s_quit_sdl) SDL_Quit();
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
    if (!p || !p->window || !path || !*path) return;
    int w = 0, h = 0;
    unsigned char* px = launcher_image_load_rgba(path, &w, &h);
    if (!px) return;
    // The surface borrows px instead of copying it, so the pixels are freed only after the
    // surface. The masks name red as the lowest byte, which matches RGBA bytes on a little-endian
    // machine.
    SDL_Surface* s = SDL_CreateRGBSurfaceFrom(px, w, h, 32, w * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    if (s) {
        SDL_SetWindowIcon(p->window, s);
        SDL_FreeSurface(s);
    }
    launcher_image_free(px);
}

} // extern "C"

namespace launcher_platform {

Placement place_window(int want_w, int want_h, int room_w, int room_h, int ux, int uy, int uw, int uh, int top,
                       int left, int bottom, int right) {
    Placement pl;
    const bool fits = want_w <= room_w && want_h <= room_h;
    // If borders and margin use up the whole area, the wanted size is kept as it is, without
    // maximising.
    if (room_w < 1 || room_h < 1 || fits) {
        pl.w = want_w;
        pl.h = want_h;
    } else {
        // Each side is capped by itself, so proportions may change: 1650x1320 in a room of
        // 2496x1314 becomes 1650x1314, maximised.
        pl.w = std::min(want_w, room_w);
        pl.h = std::min(want_h, room_h);
        pl.maximise = true;
    }
    // The window with its borders is centred in the usable area, never past its top-left edge.
    pl.x = std::max(ux + (uw - (pl.w + left + right)) / 2 + left, ux + left);
    // The lower limit matters when the window is taller than the area: centring would give a
    // negative offset and push the title bar off the top.
    pl.y = std::max(uy + (uh - (pl.h + top + bottom)) / 2 + top, uy + top);
    return pl;
}

} // namespace launcher_platform

} // namespace tolvane::launcher
