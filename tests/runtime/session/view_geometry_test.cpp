/*
 * Checks how the view around the native 240 x 160 picture is chosen, applied and presented.
 * Geometry comes from the start-up settings, from a drawable's size or from a menu mode; applying
 * it updates the picture unit's margins, the RGB frame buffer and, for games with touch support,
 * the touch hub. Most tests drive this through a windowless fixture whose context points at its
 * own members, while the pure calculations are compared with known answers. Hook calls are counted
 * in globals that each new fixture resets, and the environment must be prepared before the fixture
 * is built.
 */
#include "runtime/session/view_geometry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "gba/gba_console.h"
#include "gba/gba_ppu.h"
#include "runtime/host/touch_hub.h"
#include "runtime/session/config_args.h"
#include "runtime/session/run_options.h"

using namespace tolvane;

namespace {

// Globals, because the hooks are plain functions that ignore their context pointer. The two counts
// restart with each fixture; the margins below keep the values of the last install call.
int g_frame_calls = 0;
int g_install_calls = 0;
uint32_t g_install_left = 0, g_install_right = 0;
void count_frame(void*, const ExtendedViewFrameInfo*) { ++g_frame_calls; }
void count_install(void*, gba::PpuHooks*, uint32_t l, uint32_t r) {
    ++g_install_calls;
    g_install_left = l;
    g_install_right = r;
}

// The context holds raw pointers to the members beside it, so a fixture must stay where it was
// built and outlive every call that uses its context.
struct ViewFixture {
    // Declared first because the two references below are taken from it during construction.
    std::unique_ptr<gba::GbaConsole> console = std::make_unique<gba::GbaConsole>(std::vector<uint8_t>{}, gba::GbaBios{});
    gba::GbaBus& bus = console->bus();
    gba::GbaPpu& ppu = console->ppu();
    Args args;
    RunOptions options;
    std::vector<uint8_t> frame;
    ViewContext ctx;
    ViewFixture() {
        g_frame_calls = g_install_calls = 0;
        args.quiet = true;
        options.max_view_width = 480;
        options.extended_view_frame = count_frame;
        options.install_extended_view = count_install;
        ctx.args = &args;
        ctx.options = &options;
        // Settings are read once, here. A variable set after the fixture is built does not reach
        // the context.
        ctx.env = tolvane::platform::read_settings().session;
        ctx.ppu = &ppu;
        ctx.bus = &bus;
        ctx.frame = &frame;
    }
};

void clear_view_env() {
    for (const char* v : {"TOLVANE_VIEW_WIDTH", "TOLVANE_WIDESCREEN", "TOLVANE_WS_WIP", "TOLVANE_VIEW_ZOOM"}) unsetenv(v);
}

} // namespace

// Extra columns are split evenly, with an odd one going right: 384 - 240 = 144 gives 72 and 72,
// while 241 gives 0 and 1. The widescreen variable counts columns per side, so 8 yields 240 + 2 *
// 8 = 256.
TEST(ViewGeometry, StartupWidthChoice) {
    struct Case {
        const char* what;
        int requested;
        uint16_t game_max;
        const char* view_width_env;
        const char* widescreen_env;
        bool wip;
        uint32_t width, left, right;
    };
    const Case cases[] = {
        {"384 within 480", 384, 480, nullptr, nullptr, false, 384, 72, 72},
        {"1000 clamped to the game maximum", 1000, 480, nullptr, nullptr, false, 480, 120, 120},
        {"work in progress allows 1000", 1000, 480, nullptr, nullptr, true, 1000, 380, 380},
        {"game not opted in", 384, 240, nullptr, nullptr, false, 240, 0, 0},
        {"odd width puts the extra column right", 241, 480, nullptr, nullptr, false, 241, 0, 1},
        {"invalid view width falls back to widescreen", 240, 480, "200", "8", false, 256, 8, 8},
        {"view width wins over widescreen", 240, 480, "300", "100", false, 300, 30, 30},
        {"negative widescreen ignored", 240, 480, nullptr, "-3", false, 240, 0, 0},
        {"below 240 counts as 240", 100, 480, nullptr, nullptr, false, 240, 0, 0},
    };
    for (const auto& c : cases) {
        // The environment belongs to the whole process, so one case's variables would otherwise
        // leak into the next.
        clear_view_env();
        if (c.view_width_env) setenv("TOLVANE_VIEW_WIDTH", c.view_width_env, 1);
        if (c.widescreen_env) setenv("TOLVANE_WIDESCREEN", c.widescreen_env, 1);
        if (c.wip) setenv("TOLVANE_WS_WIP", "1", 1);
        ViewFixture f;
        f.args.view_width = c.requested;
        f.options.max_view_width = c.game_max;
        const ViewGeometry g = choose_startup_view(f.ctx);
        EXPECT_EQ(g.width, c.width) << c.what;
        EXPECT_EQ(g.left, c.left) << c.what;
        EXPECT_EQ(g.right, c.right) << c.what;
        EXPECT_EQ(f.ppu.view_width(), c.width) << c.what;
        // The chosen width is written back to the arguments, replacing a request that was clamped
        // or overridden.
        EXPECT_EQ(uint32_t(f.args.view_width), c.width) << c.what;
        EXPECT_EQ(f.ppu.margin_left(), c.left) << c.what;
        EXPECT_EQ(f.ppu.margin_right(), c.right) << c.what;
        // Any width above 240 counts as the wide mode, and only then is the extended view
        // installed.
        EXPECT_EQ(f.ctx.view_mode, c.width > 240 ? 1 : 0) << c.what;
        EXPECT_EQ(g_install_calls, c.width > 240 ? 1 : 0) << c.what;
        EXPECT_EQ(f.frame.size(), size_t(c.width) * 160 * 3) << c.what;
    }
    // Leaves nothing behind for later tests in the same process.
    clear_view_env();
}

// Without density the scale is the largest at which 240 x 160 still fits. For 1920 x 1080 that is
// 1080 / 160 = 6.75, and 1920 / 6.75 rounds to 284 columns. For 1080 x 1920 it is 1080 / 240 =
// 4.5, giving 427 rows, whose 267 extra ones split into 133 above and 134 below. An empty drawable
// falls back to the native view.
TEST(ViewGeometry, ResizeDrivenKnownAnswers) {
    struct Case {
        const char* what;
        int dw, dh;
        uint32_t wmax, hmax;
        bool density;
        double mm, ppm, zoom;
        ViewGeometry want;
    };
    const Case cases[] = {
        {"wide window grows columns", 1920, 1080, 480, 160, false, 0, 0, 1, {284, 22, 22, 160, 0, 0}},
        {"tall window grows rows", 1080, 1920, 480, 864, false, 0, 0, 1, {240, 0, 0, 427, 133, 134}},
        {"rows limited by the height maximum", 1080, 1920, 480, 160, false, 0, 0, 1, {240, 0, 0, 160, 0, 0}},
        {"very wide limited by the width maximum", 4000, 500, 480, 160, false, 0, 0, 1, {480, 120, 120, 160, 0, 0}},
        {"empty drawable", 0, 500, 480, 160, false, 0, 0, 1, {240, 0, 0, 160, 0, 0}},
        // D = 0.3 * 10 * 1 = 3; S = min(8, max(3, 4, 1.25)) = 4: 480 x 270.
        {"density on a large display", 1920, 1080, 480, 864, true, 0.3, 10, 1, {480, 120, 120, 270, 55, 55}},
        // D = 0.3 * 20 = 6; S = min(8, max(6, 4, 6.75)) = 6.75: 284 x 160.
        {"density keeps pixels large", 1920, 1080, 1280, 160, true, 0.3, 20, 1, {284, 22, 22, 160, 0, 0}},
    };
    for (const auto& c : cases) {
        ResizeViewInputs in;
        in.drawable_w = c.dw;
        in.drawable_h = c.dh;
        in.max_resize_width = c.wmax;
        in.max_resize_height = c.hmax;
        in.density = c.density;
        in.density_mm = c.mm;
        in.px_per_mm = c.ppm;
        in.zoom = c.zoom;
        const ViewGeometry g = resize_view_geometry(in);
        EXPECT_EQ(g.width, c.want.width) << c.what;
        EXPECT_EQ(g.left, c.want.left) << c.what;
        EXPECT_EQ(g.right, c.want.right) << c.what;
        EXPECT_EQ(g.height, c.want.height) << c.what;
        EXPECT_EQ(g.top, c.want.top) << c.what;
        EXPECT_EQ(g.bottom, c.want.bottom) << c.what;
    }
}

// Mode 1 asks for 284 columns, about 16:9 at 160 rows, and is cut to the game's maximum. A maximum
// of 0 still gives the native 240, never less.
TEST(ViewGeometry, MenuModesGiveNativeAndWideViews) {
    EXPECT_EQ(fixed_view_geometry(0, 480).width, 240u);
    const ViewGeometry wide = fixed_view_geometry(1, 480);
    EXPECT_EQ(wide.width, 284u);
    EXPECT_EQ(wide.left, 22u);
    EXPECT_EQ(wide.right, 22u);
    EXPECT_EQ(fixed_view_geometry(1, 256).width, 256u);
    EXPECT_EQ(fixed_view_geometry(1, 0).width, 240u);
}

// Without a window the picture unit takes the geometry directly; the same size twice does
// nothing the second time; going back to 240 reuses the buffer, zeroed and shrunk.
TEST(ViewGeometry, ApplyChangesOnlyOnRealChanges) {
    ViewFixture f;
    ASSERT_TRUE(apply_view_geometry(f.ctx, fixed_view_geometry(1, 480)));
    EXPECT_EQ(f.ppu.view_width(), 284u);
    EXPECT_EQ(f.ppu.margin_left(), 22u);
    EXPECT_EQ(f.frame.size(), 284u * 160 * 3);
    EXPECT_EQ(g_frame_calls, 1);
    EXPECT_EQ(g_install_calls, 1);
    EXPECT_EQ(g_install_left, 22u);

    // A marker fill: if the repeated call cleared or rebuilt the buffer, the first byte would no
    // longer be 0xAB.
    f.frame.assign(f.frame.size(), 0xAB);
    EXPECT_FALSE(apply_view_geometry(f.ctx, fixed_view_geometry(1, 480)));
    EXPECT_EQ(g_frame_calls, 1);
    EXPECT_EQ(f.frame[0], 0xAB);

    // Taken before the shrink, to show that the smaller view keeps the same allocation.
    const uint8_t* storage = f.frame.data();
    ASSERT_TRUE(apply_view_geometry(f.ctx, fixed_view_geometry(0, 480)));
    EXPECT_EQ(f.frame.size(), 240u * 160 * 3);
    EXPECT_EQ(f.frame.data(), storage);
    EXPECT_EQ(f.frame[0], 0);
    EXPECT_EQ(f.ppu.margin_left() + f.ppu.margin_right(), 0u);
    // Installed once, never again.
    ASSERT_TRUE(apply_view_geometry(f.ctx, fixed_view_geometry(1, 480)));
    EXPECT_EQ(g_install_calls, 1);
}

// Margins win over a width that disagrees with them: 10 + 240 + 10 makes 260, not 300. The second
// geometry adds up, 600 + 240 + 600 = 1440, so it is refused for its size alone, and the earlier
// view stays in force.
TEST(ViewGeometry, InconsistentOrOversizedGeometryIsRepairedOrRefused) {
    ViewFixture f;
    ViewGeometry bad;
    bad.width = 300; // margins say 240
    bad.left = 10;
    bad.right = 10;
    ASSERT_TRUE(apply_view_geometry(f.ctx, bad));
    EXPECT_EQ(f.ppu.view_width(), 260u);
    EXPECT_EQ(f.frame.size(), 260u * 160 * 3);
    ViewGeometry huge;
    huge.left = huge.right = 600;
    huge.width = 1440;
    EXPECT_FALSE(apply_view_geometry(f.ctx, huge));
    EXPECT_EQ(f.ppu.view_width(), 260u);
}

// With no window the step reports no change and keeps the request pending instead of dropping it.
TEST(ViewGeometry, PendingModeWaitsForAWindow) {
    ViewFixture f;
    f.ctx.view_mode_pending = true;
    f.ctx.view_mode = 1;
    EXPECT_FALSE(view_frame_step(f.ctx));
    EXPECT_TRUE(f.ctx.view_mode_pending);
    EXPECT_EQ(f.ppu.view_width(), 240u);
}

// The game's geometry hook can change what is applied, at start-up and on every change.
TEST(ViewGeometry, GameHookAdjustsTheProposedGeometry) {
    clear_view_env();
    ViewFixture f;
    f.options.view_geometry_hook = [](ViewGeometry* g, int, int) {
        // Keep the native area at the left edge: all extra columns on the right.
        g->right += g->left;
        // Cleared only after it was added to the right side; the reverse order would lose those 22
        // columns. The total stays 240 + 44 = 284.
        g->left = 0;
    };
    ASSERT_TRUE(apply_view_geometry(f.ctx, fixed_view_geometry(1, 480)));
    EXPECT_EQ(f.ppu.view_width(), 284u);
    EXPECT_EQ(f.ppu.margin_left(), 0u);
    EXPECT_EQ(f.ppu.margin_right(), 44u);
}

// Without a window, a game with touch support gets the headless presentation of every applied
// view: a surface four times the view, the game picture filling it at scale 4, the view's
// margins, 16 pixels per millimetre and no safe-area insets.
namespace {
// All ten key bits set means nothing is held, since a pressed GBA key reads as 0. The tests use
// the function mainly for its presence, which marks the game as supporting touch.
uint16_t no_keys(const TouchFrame*) { return 0x3FF; }
} // namespace

TEST(ViewGeometry, HeadlessTouchGeometryFollowsTheView) {
    struct Case {
        const char* what;
        ViewGeometry g;
        bool touch;
        int32_t drawable_w, drawable_h;
    };
    const Case cases[] = {
        {"284 wide", {284, 22, 22, 160, 0, 0}, true, 1136, 640},
        {"tall view", {240, 0, 0, 427, 133, 134}, true, 960, 1708},
        {"no touch support: the hub keeps its presentation", {256, 8, 8, 160, 0, 0}, false, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewFixture f;
        f.options.touch_support = c.touch ? no_keys : nullptr;
        TouchHub hub;
        f.ctx.touch = &hub;
        TouchPresentation before;
        // Values no real view would produce: a surviving 7 shows the hub was left alone, and the
        // 9s show whether old insets are cleared.
        before.drawable_w = before.drawable_h = 7;
        before.inset_left = before.inset_bottom = 9;
        hub.set_presentation(before);
        ASSERT_TRUE(apply_view_geometry(f.ctx, c.g));
        const TouchPresentation tp = hub.presentation();
        EXPECT_EQ(tp.drawable_w, c.drawable_w);
        EXPECT_EQ(tp.drawable_h, c.drawable_h);
        // Without touch support the untouched drawable size is the whole expectation; the checks
        // below describe a freshly built presentation.
        if (!c.touch) continue;
        EXPECT_EQ(tp.layout_x, 0);
        EXPECT_EQ(tp.layout_y, 0);
        EXPECT_EQ(tp.layout_w, c.drawable_w);
        EXPECT_EQ(tp.layout_h, c.drawable_h);
        EXPECT_EQ(tp.scale, 4);
        EXPECT_EQ(tp.view_w, int32_t(c.g.width));
        EXPECT_EQ(tp.view_h, int32_t(c.g.height));
        EXPECT_EQ(tp.margin_left, c.g.left);
        EXPECT_EQ(tp.margin_right, c.g.right);
        EXPECT_EQ(tp.margin_top, c.g.top);
        EXPECT_EQ(tp.margin_bottom, c.g.bottom);
        EXPECT_FLOAT_EQ(tp.px_per_mm, 16.0f);
        EXPECT_EQ(tp.inset_left + tp.inset_top + tp.inset_right + tp.inset_bottom, 0);
    }
}
