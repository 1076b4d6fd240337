/*
 * Checks coordinate mapping, geometry queries and the shapes that SdlOverlay draws. The geometry
 * tests pass a null renderer, since they only ask questions. The drawing tests let an SDL software
 * renderer paint into a Canvas, wrap that renderer in an SdlOverlay with a made-up frame, issue
 * shapes, and then probe or count the pixels that are no longer black. SDL may queue render
 * commands, so each drawing test calls SDL_RenderPresent before it reads the surface.
 */
#include "runtime/host/host_overlay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace tolvane;

namespace {

// An SDL software renderer drawing into a 32-bit surface whose bytes are R, G, B, A.
struct Canvas {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    explicit Canvas(int w = 200, int h = 200) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        // A failed surface leaves the renderer null as well, so one check of the renderer covers
        // both steps.
        renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
        if (renderer) {
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
            // Opaque black is the background that lit() counts as unlit.
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
        }
    }
    ~Canvas() {
        // The renderer draws into the surface's memory, so it has to go before the surface is
        // freed.
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
    const uint8_t* px(int x, int y) const {
        // The pitch is in bytes and may be larger than four times the width, so rows are stepped
        // by pitch and columns by 4. There is no bounds check: x and y must lie inside the
        // surface.
        return static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
    }
    // Alpha is left out, because the cleared background already has alpha 255.
    bool lit(int x, int y) const {
        const uint8_t* p = px(x, y);
        return p[0] || p[1] || p[2];
    }
    int lit_count() const {
        int n = 0;
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x) n += lit(x, y);
        return n;
    }
    int lit_rows_in_column(int x) const {
        int n = 0;
        for (int y = 0; y < surface->h; ++y) n += lit(x, y);
        return n;
    }
};

// The drawable is fixed at 200 by 200, the default Canvas size. The scale factors follow from the
// arguments: a 120x80 game rectangle over a 40x40 view gives 120/40 = 3 across and 80/40 = 2 down.
OverlayFrame frame(int gx, int gy, int gw, int gh, int vw, int vh) {
    OverlayFrame f;
    f.drawable_w = 200;
    f.drawable_h = 200;
    f.game = {gx, gy, gw, gh, 0};
    f.view_w = vw;
    f.view_h = vh;
    f.px_per_mm = 4.0f;
    return f;
}

constexpr OverlayColor kRed = 0xFF0000FF;
constexpr OverlaySpace kView = kOverlayViewSpace;
constexpr OverlaySpace kDrawable = kOverlayDrawableSpace;

// Points use a separate factor for each axis: view point (20,10) lands at 10 + 20*3 = 70 and 20 +
// 10*2 = 40. A game rectangle or view with a zero or negative side maps to (0,0), without even the
// rectangle's offset.
TEST(HostOverlay, MapsViewPointsOntoTheGameRectangle) {
    struct Case {
        OverlayFrame f;
        float x, y;
        OverlaySpace space;
        float ex, ey;
    };
    const std::vector<Case> cases = {
        {frame(10, 20, 120, 80, 40, 40), 0, 0, kView, 10, 20},
        {frame(10, 20, 120, 80, 40, 40), 40, 40, kView, 130, 100},
        {frame(10, 20, 120, 80, 40, 40), 20, 10, kView, 70, 40},
        {frame(10, 20, 120, 80, 40, 40), 20, 10, kDrawable, 20, 10},
        {frame(10, 20, 120, 80, 40, 40), 20, 10, OverlaySpace(7), 70, 40}, // unknown spaces are view space
        {frame(10, 20, 0, 80, 40, 40), 40, 40, kView, 0, 0},
        {frame(10, 20, 120, 80, 0, 40), 40, 40, kView, 0, 0},
        {frame(10, 20, 120, -1, 40, 40), 0, 0, kView, 0, 0},
    };
    for (const Case& c : cases) {
        SdlOverlay o(c.f, 0, nullptr); // geometry only, nothing is drawn
        // Starting at -1 shows that the (0,0) results were really written.
        float x = -1, y = -1;
        o.to_drawable(c.x, c.y, c.space, &x, &y);
        EXPECT_FLOAT_EQ(x, c.ex) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(y, c.ey) << c.x << "," << c.y;
        o.to_drawable(c.x, c.y, c.space, nullptr, &y); // a null output is skipped
    }
}

TEST(HostOverlay, GeometryQueries) {
    OverlayFrame f = frame(1, 2, 3, 4, 5, 6);
    f.game.scale = 2;
    f.insets = {-3, 4, 5, -6};
    SdlOverlay o(f, 1234, nullptr);
    EXPECT_EQ(o.drawable_width(), 200);
    EXPECT_EQ(o.game_rect().scale, 2);
    EXPECT_EQ(o.view_height(), 6);
    EXPECT_EQ(o.host_ms(), 1234u);
    EXPECT_EQ(o.drawable_px_per_mm(), 4.0f);
    OverlayInsets i = o.safe_insets();
    EXPECT_EQ(i.left, 0); // never negative
    EXPECT_EQ(i.top, 4);
    EXPECT_EQ(i.right, 5);
    EXPECT_EQ(i.bottom, 0);
}

// Small radii are held at a minimum and large ones at a maximum. A quarter turn at radius 100
// gives 100*0.25 = 25 segments, at radius 10 it is raised to 8, and a full turn at radius 1000
// stops at 96. A NaN radius must also end at 8, and 50.9 is cut to 50 rather than rounded.
TEST(SdlOverlay, SegmentCounts) {
    struct Case {
        int got, expected;
    };
    const std::vector<Case> cases = {
        {SdlOverlay::fill_circle_segments(5), 12},    {SdlOverlay::fill_circle_segments(20), 16},
        {SdlOverlay::fill_circle_segments(100), 64},  {SdlOverlay::stroke_circle_segments(4), 8},
        {SdlOverlay::stroke_circle_segments(50.9f), 50}, {SdlOverlay::stroke_circle_segments(200), 96},
        {SdlOverlay::arc_segments(100, 0, 0.25f), 25}, {SdlOverlay::arc_segments(10, 0, 0.25f), 8},
        {SdlOverlay::arc_segments(1000, 0, 1), 96},   {SdlOverlay::arc_segments(NAN, 0, 1), 8},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

// Both lengths use the factor 3, so 10x10 becomes 30x30 = 900 pixels; a height scaled by 2 would
// give 600. The lit pixel at (10,20) also shows that the corner stays square although 4 is passed
// as the radius.
TEST(SdlOverlay, ViewRectangleScalesByTheHorizontalFactor) {
    Canvas c;
    ASSERT_NE(c.renderer, nullptr) << SDL_GetError();
    SdlOverlay o(frame(10, 20, 120, 80, 40, 40), 0, c.renderer); // 3 across, 2 down
    o.fill_rect(0, 0, 10, 10, 4, kRed, kView);
    SDL_RenderPresent(c.renderer);
    EXPECT_EQ(c.lit_count(), 900);
    EXPECT_TRUE(c.lit(10, 20));
    EXPECT_TRUE(c.lit(39, 49));
    EXPECT_FALSE(c.lit(40, 20));
    EXPECT_FALSE(c.lit(10, 50));
}

TEST(SdlOverlay, ColoursArePackedRedLow) {
    struct Case {
        OverlayColor color;
        uint8_t r, g, b;
    };
    // The last case is half-transparent white over black: 255*128/255 = 128 per channel. The
    // tolerance of 1 below leaves room for blend rounding.
    const std::vector<Case> cases = {
        {0xFF0000FF, 255, 0, 0}, {0xFF00FF00, 0, 255, 0}, {0xFFFF0000, 0, 0, 255}, {0x80FFFFFF, 128, 128, 128},
    };
    for (const Case& k : cases) {
        // A new canvas per case keeps the translucent colour from blending with the one before it.
        Canvas c(20, 20);
        SdlOverlay o(frame(0, 0, 20, 20, 20, 20), 0, c.renderer);
        o.fill_rect(0, 0, 20, 20, 0, k.color, kDrawable);
        SDL_RenderPresent(c.renderer);
        const uint8_t* p = c.px(5, 5);
        EXPECT_NEAR(p[0], k.r, 1) << std::hex << k.color;
        EXPECT_NEAR(p[1], k.g, 1) << std::hex << k.color;
        EXPECT_NEAR(p[2], k.b, 1) << std::hex << k.color;
    }
}

// A thickness of 0.2 is raised to one pixel. The line runs along x = 10.5, the centre of column
// 10, so a single column may be lit, and from y = 10 to 100 it covers about 90 rows.
TEST(SdlOverlay, ThinLinesDrawOnePixelWide) {
    Canvas c;
    SdlOverlay o(frame(0, 0, 200, 200, 200, 200), 0, c.renderer);
    o.line(10.5f, 10, 10.5f, 100, 0.2f, kRed, kDrawable);
    SDL_RenderPresent(c.renderer);
    int columns = 0;
    for (int x = 0; x < 200; ++x) columns += c.lit_rows_in_column(x) > 0;
    EXPECT_EQ(columns, 1);
    EXPECT_NEAR(c.lit_rows_in_column(10), 90, 1);
}

// The expected area is 60*10 = 600 pixels. Round or extended caps would reach up to 5 pixels past
// x = 20 and x = 80, which the probes at 17 and 83 rule out.
TEST(SdlOverlay, ThickSegmentsHaveSquareEndsWithoutCaps) {
    Canvas c;
    SdlOverlay o(frame(0, 0, 200, 200, 200, 200), 0, c.renderer);
    o.line(20, 100, 80, 100, 10, kRed, kDrawable);
    o.line(150, 150, 150, 150, 10, kRed, kDrawable); // zero length draws nothing
    SDL_RenderPresent(c.renderer);
    EXPECT_NEAR(c.lit_count(), 600, 12);
    EXPECT_TRUE(c.lit(21, 96));
    EXPECT_TRUE(c.lit(78, 103));
    EXPECT_FALSE(c.lit(17, 100));
    EXPECT_FALSE(c.lit(83, 100));
    EXPECT_FALSE(c.lit(50, 107));
    EXPECT_FALSE(c.lit(150, 150));
}

// With a game width of 0 both ends would map to (0,0), so the line has to be dropped instead of
// leaving a mark at the origin.
TEST(SdlOverlay, ViewLineNeedsAGameRectangle) {
    Canvas c;
    SdlOverlay o(frame(0, 0, 0, 200, 200, 200), 0, c.renderer);
    o.line(0, 0, 100, 100, 5, kRed, kView);
    SDL_RenderPresent(c.renderer);
    EXPECT_EQ(c.lit_count(), 0);
}

TEST(SdlOverlay, PolylineJointsAreRoundedAtInteriorPoints) {
    const OverlayPoint square[4] = {{20, 20}, {80, 20}, {80, 80}, {20, 80}};
    struct Case {
        uint64_t count;
        bool outer_corner_at_second; // the disc at (80,20) reaches (85,15)
        bool outer_corner_at_third;  // the disc at (80,80) reaches (85,85)
    };
    // Thickness 20 gives discs of radius 10. (85,15) is about 7.1 from the corner (80,20), so the
    // disc covers it, while neither adjoining segment does. Two points have no interior point and
    // get no disc, three get one, four get two.
    const std::vector<Case> cases = {{2, false, false}, {3, true, false}, {4, true, true}};
    for (const Case& k : cases) {
        Canvas c;
        SdlOverlay o(frame(0, 0, 200, 200, 200, 200), 0, c.renderer);
        o.polyline(square, k.count, 20, kRed, kDrawable);
        SDL_RenderPresent(c.renderer);
        EXPECT_TRUE(c.lit(50, 20)) << k.count;
        EXPECT_EQ(c.lit(85, 15), k.outer_corner_at_second) << k.count;
        EXPECT_EQ(c.lit(85, 85), k.outer_corner_at_third) << k.count;
        EXPECT_FALSE(c.lit(14, 20)) << k.count; // no cap at the first point
    }
    // One point makes no segment and a null array has nothing to read, so both calls must leave
    // the canvas black.
    Canvas c;
    SdlOverlay o(frame(0, 0, 200, 200, 200, 200), 0, c.renderer);
    o.polyline(square, 1, 20, kRed, kDrawable);
    o.polyline(nullptr, 4, 20, kRed, kDrawable);
    SDL_RenderPresent(c.renderer);
    EXPECT_EQ(c.lit_count(), 0);
}

// The probes keep a margin from the ideal edge, since circles are drawn as polygons: 18 from the
// centre is inside radius 20 and 23 is outside. The ring of radius 30 and thickness 4 spans about
// 28 to 32.
TEST(SdlOverlay, RoundShapes) {
    Canvas c;
    SdlOverlay o(frame(0, 0, 200, 200, 200, 200), 0, c.renderer);
    o.fill_circle(50, 50, 20, kRed, kDrawable);
    o.stroke_circle(150, 50, 30, 4, kRed, kDrawable);
    SDL_RenderPresent(c.renderer);
    EXPECT_TRUE(c.lit(50, 50));
    EXPECT_TRUE(c.lit(50, 32));
    EXPECT_FALSE(c.lit(50, 27));
    EXPECT_TRUE(c.lit(150, 20));  // top of the ring
    EXPECT_TRUE(c.lit(179, 50));  // right
    EXPECT_FALSE(c.lit(150, 50)); // hollow
}

// Angles are in turns, with 0 at the top and 0.25 at the right. (135,65) is about 49.5 from the
// centre, so it lies inside the 48 to 52 band.
TEST(SdlOverlay, ArcRunsClockwiseFromTheTop) {
    Canvas c;
    SdlOverlay o(frame(0, 0, 200, 200, 200, 200), 0, c.renderer);
    o.arc(100, 100, 50, 4, 0.0f, 0.25f, kRed, kDrawable);
    SDL_RenderPresent(c.renderer);
    EXPECT_TRUE(c.lit(101, 50));  // top
    EXPECT_TRUE(c.lit(135, 65));  // upper right
    EXPECT_TRUE(c.lit(149, 95));  // just above the right-hand end
    EXPECT_FALSE(c.lit(65, 65));  // upper left
    EXPECT_FALSE(c.lit(100, 150)); // bottom
    EXPECT_FALSE(c.lit(50, 100));  // left
}

TEST(SdlOverlay, StrokedRectangleAndText) {
    Canvas c;
    SdlOverlay o(frame(0, 0, 200, 200, 200, 200), 0, c.renderer);
    // The half-pixel origin centres the one-pixel edges on row 40 and column 40, with the far
    // edges on column 140 and row 100. Rows 39 and 41 must therefore stay dark.
    o.stroke_rect(40.5f, 40.5f, 100, 60, 8, 0.1f, kRed, kDrawable); // 1 px wide at least
    o.text(10, 10, 12, kRed, "HELLO", kOverlayAlignLeft, kDrawable);
    SDL_RenderPresent(c.renderer);
    EXPECT_FALSE(o.text_supported());
    EXPECT_EQ(o.text_width("HELLO", 12, kDrawable), 0.0f);
    EXPECT_TRUE(c.lit(90, 40));
    EXPECT_FALSE(c.lit(90, 39));
    EXPECT_FALSE(c.lit(90, 41));
    EXPECT_TRUE(c.lit(140, 70));
    EXPECT_TRUE(c.lit(90, 100));
    EXPECT_TRUE(c.lit(40, 70));
    EXPECT_FALSE(c.lit(90, 70));
    EXPECT_FALSE(c.lit(12, 14)); // no text from the SDL overlay
}

} // namespace
