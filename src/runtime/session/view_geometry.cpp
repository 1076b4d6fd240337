/*
 * Works out the view's size and margins from the start-up settings, the menu's mode or the
 * window's drawable, and hands them to the parts that draw. choose_startup_view runs first and
 * sets the picture unit directly, as no window is open yet. After that view_frame_step picks a
 * geometry once per host frame and apply_view_geometry puts it in force. ViewContext carries the
 * mode flags between these calls, and the picture unit's margins are the record of the view in
 * force.
 */
#include "runtime/session/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gba/gba_bus.h"
#include "gba/gba_ppu.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/guest_machine.h"
#include "runtime/host/host_window.h"
#include "runtime/host/touch_hub.h"
#include "runtime/session/config_args.h"
#include "runtime/session/input_hooks.h"
#include "runtime/session/run_options.h"

namespace tolvane {

namespace {

uint32_t clamp_u32(uint32_t v, uint32_t lo, uint32_t hi) { return std::min(std::max(v, lo), hi); }

// The width must be at least 240, or the unsigned subtraction wraps. An odd spare column goes to
// the right: 285 gives left 22 and right 23.
ViewGeometry centred_width(uint32_t width) {
    ViewGeometry g;
    g.width = width;
    g.left = width / 2 - 120;
    g.right = width - 240 - g.left;
    return g;
}

bool window_open(const ViewContext& ctx) { return ctx.window && ctx.window->is_open(); }

void call_geometry_hook(const ViewContext& ctx, ViewGeometry& g, int dw, int dh) {
    if (ctx.options && ctx.options->view_geometry_hook) ctx.options->view_geometry_hook(&g, dw, dh);
}

// Runs after the margins are set, because it reads them back from the picture unit. The flag is
// set at the first view with a margin, even when the game supplies no installer, so later changes
// of size do not install again.
void install_extended_view_once(ViewContext& ctx) {
    gba::GbaPpu& p = *ctx.ppu;
    if (ctx.extended_view_installed) return;
    if (p.margin_left() == 0 && p.margin_right() == 0 && p.margin_top() == 0 && p.margin_bottom() == 0) return;
    if (ctx.options && ctx.options->install_extended_view)
        ctx.options->install_extended_view(ctx.options->game_context, &p.hooks(), p.margin_left(), p.margin_right());
    ctx.extended_view_installed = true;
}

} // namespace

void largest_view(const RunOptions& o, const platform::SessionSettings& env, uint32_t* width, uint32_t* height) {
    *width = env.ws_wip.on() ? 1280u : clamp_u32(o.max_view_width, 240, 1280);
    *height = 160;
    // A resize-driven view can widen the bound but not narrow it, and it alone lets the height
    // exceed 160.
    if (o.resize_view_supported) {
        *width = std::max(*width, clamp_u32(o.max_resize_width, 240, 1280));
        *height = clamp_u32(o.max_resize_height, 160, 864);
    }
}

ViewGeometry fixed_view_geometry(int mode, uint32_t max_view_width) {
    const uint32_t m = clamp_u32(max_view_width, 240, 1280);
    // The fixed wide view stops at 284 columns even for a game that allows more: a maximum of 320
    // gives 284, a maximum of 260 gives 260.
    const uint32_t d = mode == 1 ? clamp_u32(max_view_width, 240, 284) : 240;
    return centred_width(std::min(m, d));
}

ViewGeometry resize_view_geometry(const ResizeViewInputs& in) {
    const uint32_t wmax = clamp_u32(in.max_resize_width, 240, 1280);
    const uint32_t hmax = clamp_u32(in.max_resize_height, 160, 864);
    const int dw = in.drawable_w, dh = in.drawable_h;
    // An empty drawable, such as that of a minimised window, keeps this native size and avoids a
    // division by zero below.
    uint32_t width = 240, height = 160;
    if (dw > 0 && dh > 0) {
        if (!in.density) {
            // The height is held at 160 and the width follows the drawable's shape, rounded to
            // nearest: 1920x1080 gives (307200 + 540) / 1080 = 284.
            const int64_t w = (int64_t(dw) * 160 + dh / 2) / dh;
            width = uint32_t(std::clamp<int64_t>(w, 240, wmax));
            // A drawable too narrow for 240 columns keeps that width and grows in height instead:
            // 1080x1920 gives (460800 + 540) / 1080 = 427 rows, if the maximum allows it.
            if (width == 240) {
                const int64_t h = (int64_t(dh) * 240 + dw / 2) / dw;
                height = uint32_t(std::clamp<int64_t>(h, 160, hmax));
            }
        } else {
            // Drawable pixels per view pixel. The lower bounds keep the product above zero when a
            // setting or the window reports 0.
            const double d = std::max(in.density_mm, 0.05) * std::max(in.px_per_mm, 0.25) * std::max(in.zoom, 0.25);
            // The inner maximum enlarges the scale until the view fits the game's limits; the
            // outer minimum comes last, so 240x160 still fits the drawable. For 1920x1080 with d =
            // 3 and limits 1280x864 that is min(6.75, max(3, 1.5, 1.25)) = 3, a view of 640x360.
            const double s = std::min(std::min(dw / 240.0, dh / 160.0), std::max({d, dw / double(wmax), dh / double(hmax)}));
            width = uint32_t(std::clamp(std::floor(dw / s + 0.5), 240.0, double(wmax)));
            height = uint32_t(std::clamp(std::floor(dh / s + 0.5), 160.0, double(hmax)));
        }
    }
    ViewGeometry g;
    g.width = width;
    g.height = height;
    g.left = (width - 240) / 2;
    g.right = width - 240 - g.left;
    g.top = (height - 160) / 2;
    g.bottom = height - 160 - g.top;
    return g;
}

ViewGeometry choose_startup_view(ViewContext& ctx) {
    Args& a = *ctx.args;
    const RunOptions& o = *ctx.options;
    if (auto z = ctx.env.view_zoom.text(); z && !z->empty()) {
        char* end = nullptr;
        const double v = std::strtod(z->c_str(), &end);
        // The whole text must be a number from 0.25 to 4; otherwise the zoom from the arguments
        // stays.
        if (end && *end == 0 && v >= 0.25 && v <= 4.0) a.view_zoom = float(v);
    }
    ctx.density_active = a.view_density || o.view_density_default == 1;

    ctx.resize_active = false;
    if (a.resize_view) {
        const bool possible = o.resize_view_supported && o.max_resize_width > 240;
        if (possible) ctx.resize_active = a.window;
        if (!a.quiet) {
            std::fprintf(stderr, "[tolvane:runtime] resize-driven request: capability=%s window=%s max=%u enabled=%s\n",
                         o.resize_view_supported ? "yes" : "no", a.window ? "yes" : "no", unsigned(o.max_resize_width),
                         ctx.resize_active ? "yes" : "no");
            if (!possible)
                std::fputs("[tolvane:runtime] resize-driven view requested, but this game has not opted in; rendering "
                           "faithful/fixed view\n",
                           stderr);
            else if (!a.window)
                std::fputs("[tolvane:runtime] resize-driven view requires a host window; rendering the configured fixed "
                           "view\n",
                           stderr);
        }
    }

    int64_t requested = a.view_width;
    // In fullscreen the resize-driven view starts at native width and takes its real size from the
    // drawable later. The environment settings below can still replace this width.
    if (ctx.resize_active && a.fullscreen != 0) requested = 240;
    bool width_env = false;
    if (auto w = ctx.env.view_width.text()) {
        int v = 0;
        if (parse_int(*w, &v) && v >= 240) {
            requested = v;
            width_env = true;
        } else if (!a.quiet) {
            std::fprintf(stderr, "[tolvane:runtime] ignoring invalid TOLVANE_VIEW_WIDTH='%s' (expected >= 240)\n", w->c_str());
        }
    }
    // A rejected view width leaves width_env false, so the widescreen setting still gets its turn.
    if (!width_env) {
        if (auto ws = ctx.env.widescreen.text()) {
            int n = 0;
            // The setting counts extra columns per side: 40 gives 240 + 80 = 320. The upper limit
            // keeps the result at 2147483646, which still fits the int used in the messages.
            if (parse_int(*ws, &n) && n >= 0 && n <= 1073741703) requested = 240 + 2 * int64_t(n);
        }
    }
    int64_t w = std::max<int64_t>(requested, 240);
    if (ctx.env.ws_wip.on()) w = std::min<int64_t>(w, 1280);
    else w = std::min<int64_t>(w, clamp_u32(o.max_view_width, 240, 1280));
    ViewGeometry g = centred_width(uint32_t(w));
    if (!a.quiet) {
        if (w == 240 && requested > 240 && o.max_view_width <= 240)
            std::fprintf(stderr, "[tolvane:runtime] extended view requested at %dx160, but this game has not opted in; "
                                 "rendering faithful 240x160\n",
                         int(requested));
        else if (w < requested)
            std::fprintf(stderr, "[tolvane:runtime] requested view %dx160 exceeds this game's validated maximum; clamping "
                                 "to %ux160\n",
                         int(requested), unsigned(w));
    }
    // The game may change the geometry before it is used. The zeros stand for a drawable that does
    // not exist yet.
    call_geometry_hook(ctx, g, 0, 0);

    gba::GbaPpu& p = *ctx.ppu;
    p.set_view_margins(g.left, g.right, g.top, g.bottom);
    // From here on the width is read back from the picture unit, so the arguments, the mode, the
    // buffer and the result share the values it holds.
    a.view_width = int32_t(p.view_width());
    ctx.view_mode = ctx.resize_active ? 2 : (p.view_width() > 240 ? 1 : 0);
    install_extended_view_once(ctx);
    if (ctx.extended_view_installed && !a.quiet)
        std::fprintf(stderr, "[tolvane:runtime] extended view ON: requested=%dx160 effective=%ux%u margins=%u/%u; %s\n",
                     int(requested), p.view_width(), p.view_height(), p.margin_left(), p.margin_right(),
                     "set --view-width 240 for the faithful view");
    if (ctx.frame) ctx.frame->assign(p.view_bytes(), 0);
    ViewGeometry out;
    out.width = p.view_width();
    out.height = p.view_height();
    out.left = p.margin_left();
    out.right = p.margin_right();
    out.top = p.margin_top();
    out.bottom = p.margin_bottom();
    return out;
}

// The geometry is a copy, so what the hook or the correction below changes does not reach the
// caller's variable.
bool apply_view_geometry(ViewContext& ctx, ViewGeometry g) {
    call_geometry_hook(ctx, g, 0, 0);
    gba::GbaPpu& p = *ctx.ppu;
    // A geometry whose margins do not add up would put the native area outside the view.
    if (g.left + 240 + g.right != g.width || g.top + 160 + g.bottom != g.height) {
        // The margins win over the stated size: left 40 and right 30 give 310 columns, whatever
        // width was asked for.
        g.width = 240 + g.left + g.right;
        g.height = 160 + g.top + g.bottom;
    }
    if (g.width > 1280 || g.height > 864) return false;
    // Only the sizes are compared. This ends most frames of an unchanged view before the window or
    // the buffer is touched.
    if (g.width == p.view_width() && g.height == p.view_height()) return false;
    if (window_open(ctx)) {
        // The window goes first because it can fail; the picture unit and the frame buffer then
        // keep the old view.
        if (!ctx.window->set_surface_size(int(g.width), int(g.height))) return false;
        p.set_view_margins(g.left, g.right, g.top, g.bottom);
        ctx.window->set_view_margins(p.margin_left(), p.margin_right(), p.margin_top(), p.margin_bottom());
    } else {
        p.set_view_margins(g.left, g.right, g.top, g.bottom);
        if (ctx.touch && ctx.options && ctx.options->touch_support) publish_headless_touch_geometry(*ctx.touch, p);
    }
    if (ctx.args) ctx.args->view_width = int32_t(p.view_width());
    install_extended_view_once(ctx);
    if (ctx.options && ctx.options->extended_view_frame) {
        ExtendedViewFrameInfo info;
        info.frame = p.frame_count;
        info.view_width = p.view_width();
        info.left = p.margin_left();
        info.right = p.margin_right();
        info.view_height = p.view_height();
        info.top = p.margin_top();
        info.bottom = p.margin_bottom();
        info.io = ctx.bus ? ctx.bus->io.settled_regs() : nullptr;
        info.io_size = 1024;
        info.state_epoch = g_runtime_state_epoch;
        info.hooks = &p.hooks();
        ctx.options->extended_view_frame(ctx.options->game_context, &info);
    }
    if (ctx.frame) ctx.frame->assign(p.view_bytes(), 0);
    return true;
}

bool view_frame_step(ViewContext& ctx) {
    const RunOptions* o = ctx.options;
    const uint16_t max_view = o ? o->max_view_width : 240;
    if (ctx.view_mode_pending) {
        // The request stays pending until a window is open.
        if (!window_open(ctx)) return false;
        ctx.view_mode_pending = false;
        ctx.resize_active = ctx.view_mode == 2;
        ctx.window->set_resize_driven_view(ctx.resize_active);
        if (!ctx.resize_active && ctx.view_mode == 1 && ctx.wide_width > 240)
            return apply_view_geometry(ctx, centred_width(std::min<uint32_t>(ctx.wide_width, 1280)));
        // Mode 2 does not return here but falls through, so its geometry is worked out in this
        // same frame.
        if (!ctx.resize_active) return apply_view_geometry(ctx, fixed_view_geometry(ctx.view_mode, max_view));
    }
    if (!window_open(ctx)) return false;
    bool flags[2] = {false, false}; // native, anchor_top
    if (o && o->resize_view_policy) o->resize_view_policy(flags);
    // The anchor is refreshed before the test for the resize-driven view, so it applies to fixed
    // views too.
    ctx.window->set_presentation_anchor_top(flags[1]);
    if (!ctx.resize_active) return false;
    int dw = 0, dh = 0;
    if (!ctx.window->drawable_size(&dw, &dh)) return false;
    ViewGeometry g;
    // When the game asks for the native picture, g keeps its defaults of 240x160 without margins.
    if (!flags[0]) {
        ResizeViewInputs in;
        in.drawable_w = dw;
        in.drawable_h = dh;
        in.max_resize_width = o ? o->max_resize_width : 0;
        in.max_resize_height = o ? o->max_resize_height : 0;
        in.density = ctx.density_active;
        in.density_mm = o ? o->view_density_mm : 0;
        in.px_per_mm = ctx.window->px_per_mm();
        in.zoom = ctx.args ? ctx.args->view_zoom : 1.0;
        g = resize_view_geometry(in);
        call_geometry_hook(ctx, g, dw, dh);
    }
    const bool changed = apply_view_geometry(ctx, g);
    if (changed && !(ctx.args && ctx.args->quiet))
        std::fprintf(stderr, "[tolvane:runtime] resize-driven view: drawable=%dx%d logical=%ux%u margins=%u/%u\n", dw, dh,
                     g.width, g.height, g.left, g.right);
    return changed;
}

} // namespace tolvane
