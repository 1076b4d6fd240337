/*
 * Checks the on-screen pad in three stages that start from one TouchPadState: compute_pad_layout
 * turns drawable size, pixel density, picture rectangle and insets into control positions,
 * pad_buttons_at maps a point on such a layout to key bits, and draw_touch_pad paints the pad on
 * an overlay. Expected pixels are millimetre sizes times px_per_mm, times a size factor in
 * portrait. The layout tests pin absolute numbers, while the drawing tests recompute the layout
 * from the state they drew and compare shapes with it. The last test paints through SDL's software
 * renderer to check the blended bytes.
 */
#include "runtime/host/touch_pad.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;

namespace {

// The picture spans x 240 to 1680 of a 1920 px drawable, which leaves a 240 px band on both sides.
// At 3.78 px/mm that is about 63 mm, ample for the 23 mm cross. Both flags are on because
// draw_touch_pad emits nothing when either is off.
TouchPadState landscape_state() {
    TouchPadState s;
    s.drawable_w = 1920;
    s.drawable_h = 1080;
    s.px_per_mm = 3.78f;
    s.game = {240, 0, 1440, 1080, 1};
    s.touch_controls = true;
    s.pad_visible = true;
    return s;
}

// The picture fills the width from the top edge down, so 2000 - game_h is the room left below it.
// With the default p of 10 px/mm, a game_h of 1600 leaves 400 px, or 40 mm.
TouchPadState portrait_state(int width_px, int game_h, float p = 10.0f) {
    TouchPadState s;
    s.drawable_w = width_px;
    s.drawable_h = 2000;
    s.px_per_mm = p;
    s.game = {0, 0, width_px, game_h, 0};
    s.touch_controls = true;
    s.pad_visible = true;
    return s;
}

void expect_rect(const PadRect& r, float x, float y, float w, float h, const char* what) {
    EXPECT_NEAR(r.x, x, 0.01f) << what;
    EXPECT_NEAR(r.y, y, 0.01f) << what;
    EXPECT_NEAR(r.w, w, 0.01f) << what;
    EXPECT_NEAR(r.h, h, 0.01f) << what;
}

TEST(TouchPadLayout, LandscapeWithFreeBandsBesideThePicture) {
    PadLayout L = compute_pad_layout(landscape_state());
    // Size factor 1: margin 4 mm = 15.12 px, button radius 6.5 mm = 24.57 px.
    EXPECT_NEAR(L.a_r, 24.57f, 0.01f);
    EXPECT_NEAR(L.b_r, 24.57f, 0.01f);
    // The cross reaches 11.5 mm from its centre (11.5 * 3.78 = 43.47) and its arms are 9 mm wide
    // (34.02).
    EXPECT_NEAR(L.dpad_half, 43.47f, 0.01f);
    EXPECT_NEAR(L.dpad_arm, 34.02f, 0.01f);
    EXPECT_NEAR(L.dpad_x, 120.0f, 0.01f); // centred in the 240 px band on the left
    EXPECT_NEAR(L.dpad_y, 998.73f, 0.01f);
    // The A/B column sits at the centre of the right band (x 1800).
    EXPECT_NEAR(L.a_x, 1828.2555f, 0.01f);
    // A and B lie on a diagonal around the column centre, 1.15 radii sideways (28.26 px) and 0.9
    // radii up or down (22.11 px), with A on the upper right. Their mean height is the cross's
    // dpad_y: (976.617 + 1020.843) / 2 = 998.73.
    EXPECT_NEAR(L.a_y, 976.617f, 0.01f);
    EXPECT_NEAR(L.b_x, 1771.7445f, 0.01f);
    EXPECT_NEAR(L.b_y, 1020.843f, 0.01f);
    // Shoulders are 18 x 7.5 mm and sit one margin in from their corner, so R starts at 1920 -
    // 15.12 - 68.04 = 1836.84.
    expect_rect(L.l, 15.12f, 15.12f, 68.04f, 28.35f, "L");
    expect_rect(L.r, 1836.84f, 15.12f, 68.04f, 28.35f, "R");
    expect_rect(L.select, 907.08f, 1047.87f, 41.58f, 17.01f, "SELECT");
    expect_rect(L.start, 971.34f, 1047.87f, 41.58f, 17.01f, "START");
    // While no toggle position is loaded, the toggle rests 3 mm from the right and bottom edges:
    // 1920 - 11.34 - 30.24 = 1878.42.
    expect_rect(L.toggle, 1878.42f, 1046.8872f, 30.24f, 21.7728f, "toggle");
}

TEST(TouchPadLayout, LandscapeWithoutFreeBands) {
    TouchPadState s = landscape_state();
    s.game = {0, 0, 1920, 1080, 0};
    PadLayout L = compute_pad_layout(s);
    // With no band to centre in, the controls move over the picture and line up with the margin.
    // The cross centre is 15.12 + 43.47 = 58.59, and A's right edge ends at 1880.31 + 24.57 =
    // 1904.88, which is 1920 - 15.12.
    EXPECT_NEAR(L.dpad_x, 58.59f, 0.01f);
    EXPECT_NEAR(L.a_x, 1852.0545f + 1.15f * 24.57f, 0.01f);
}

TEST(TouchPadLayout, PortraitSizeFactor) {
    struct Case {
        int width_px; // at 10 px/mm
        int game_h;   // picture height from the top of a 2000 px drawable
        float factor;
    };
    // Two limits compete: width in mm / 63.95 and free height in mm / 50, with the result held
    // between 0.65 and 1. The 1700 rows show that the height limit is dropped when little room is
    // left: 30 mm would give 0.6, yet the 700 px row expects 1.0 and the 500 px row its width
    // value. At 40 mm the height limit applies.
    const std::vector<Case> cases = {
        {400, 1700, 0.65f},          // 40 mm wide, 30 mm free below: the lower limit
        {500, 1700, 50 / 63.95f},    // about 0.78
        {700, 1700, 1.0f},
        {700, 1600, 0.8f},           // 40 mm free below caps it at 40 / 50
        {500, 1550, 50 / 63.95f},    // 45 mm free: the width still decides
        {1000, 200, 1.0f},
    };
    for (const Case& c : cases) {
        PadLayout L = compute_pad_layout(portrait_state(c.width_px, c.game_h));
        // The factor is read back from the button radius, which is 65 px at full size, so 0.8
        // shows up as 52 px.
        EXPECT_NEAR(L.a_r / (6.5f * 10), c.factor, 1e-4f) << c.width_px << " " << c.game_h;
    }
}

TEST(TouchPadLayout, PortraitPositions) {
    PadLayout L = compute_pad_layout(portrait_state(700, 1600)); // factor 0.8
    // The shoulders hang from the picture's lower edge, y 1600. Their sizes carry the factor: 18
    // mm * 10 * 0.8 = 144 px wide, with a margin of 32 px.
    expect_rect(L.l, 32, 1600, 144, 60, "L");
    expect_rect(L.r, 524, 1600, 144, 60, "R");
    expect_rect(L.select, 232, 1940, 88, 36, "SELECT");
    expect_rect(L.start, 380, 1940, 88, 36, "START");
    EXPECT_NEAR(L.dpad_x, 124, 0.01f);
    // The cross is centred between the shoulders' bottom (1660) and the top of SELECT (1940).
    EXPECT_NEAR(L.dpad_y, 1800, 0.01f);
    EXPECT_NEAR(L.a_x, 616, 0.01f);
    EXPECT_NEAR(L.a_y, 1753.2f, 0.01f);
    EXPECT_NEAR(L.b_x, 496.4f, 0.01f);
    EXPECT_NEAR(L.b_y, 1846.8f, 0.01f);
    // A picture reaching far down pushes the shoulders no lower than 50 mm above the bottom.
    L = compute_pad_layout(portrait_state(700, 1900));
    // Just 10 mm are free below this picture, so the pad overlaps it: the shoulders stay at y 1500
    // instead of following the picture's edge to 1900.
    EXPECT_NEAR(L.l.y, 2000 - 500, 0.01f);
}

TEST(TouchPadLayout, InsetsAndLoadedToggle) {
    TouchPadState s = landscape_state();
    // The order is left, top, right, bottom, so the usable area runs from x 10 to 1890 and from y
    // 20 to 1040.
    s.insets = {10, 20, 30, 40};
    s.toggle_loaded = true;
    // Loaded coordinates are fractions of the usable area. Values outside 0 to 1 must not push the
    // toggle out: it stops with its whole rectangle inside, here in the top right corner.
    s.toggle_x = 1.5f;
    s.toggle_y = -0.2f;
    PadLayout L = compute_pad_layout(s);
    expect_rect(L.toggle, 1890 - 30.24f, 20, 30.24f, 21.7728f, "clamped toggle");
    EXPECT_NEAR(L.l.x, 10 + 15.12f, 0.01f);
    EXPECT_NEAR(L.l.y, 20 + 15.12f, 0.01f);
    EXPECT_NEAR(L.select.y, 1040 - 15.12f - 17.01f, 0.01f);
    // Half of the usable area puts the toggle's centre at (10 + 1890) / 2 = 950 and (20 + 1040) /
    // 2 = 530, not at the middle of the drawable.
    s.toggle_x = 0.5f;
    s.toggle_y = 0.5f;
    L = compute_pad_layout(s);
    EXPECT_NEAR(L.toggle.x + L.toggle.w / 2, 950, 0.01f);
    EXPECT_NEAR(L.toggle.y + L.toggle.h / 2, 530, 0.01f);
}

TEST(TouchPadHitTest, PointsInMillimetres) {
    TouchPadState s = landscape_state();
    s.px_per_mm = 10;
    s.drawable_w = 2000;
    s.drawable_h = 1000;
    s.game = {250, 0, 1500, 1000, 0};
    const PadLayout L = compute_pad_layout(s);
    const float p = 10, h = L.dpad_half;
    struct Case {
        const char* what;
        float x, y;
        uint16_t keys;
    };
    // Neighbouring rows bracket a limit: the cross reaches somewhere between 1.3 and 1.36
    // half-lengths, a round button between 1.29 and 1.31 radii, a rectangle between 1.5 and 2.5 mm
    // beyond its edge. The L corner row shows that this slack is applied per axis: 1.9 mm both
    // ways is 2.69 mm diagonally and still hits. On the cross the larger offset picks the
    // direction, and a tie goes to the vertical one.
    const std::vector<Case> cases = {
        {"dpad centre is the dead zone", L.dpad_x, L.dpad_y, 0},
        {"inside the dead zone", L.dpad_x + 0.17f * h, L.dpad_y, 0},
        {"1.3 half-lengths right", L.dpad_x + 1.3f * h, L.dpad_y, kPadRight},
        {"beyond the reach", L.dpad_x + 1.36f * h, L.dpad_y, 0},
        {"left", L.dpad_x - 0.5f * h, L.dpad_y + 0.1f * h, kPadLeft},
        {"up", L.dpad_x + 0.1f * h, L.dpad_y - 0.5f * h, kPadUp},
        {"equal offsets down-right press Down only", L.dpad_x + 0.5f * h, L.dpad_y + 0.5f * h, kPadDown},
        {"A centre", L.a_x, L.a_y, kPadA},
        {"B at 1.29 radii", L.b_x + 1.29f * L.b_r, L.b_y, kPadB},
        {"B at 1.31 radii", L.b_x - 1.31f * L.b_r, L.b_y, 0},
        {"START 1.5 mm outside", L.start.x + L.start.w + 1.5f * p, L.start.y, kPadStart},
        {"START 2.5 mm outside", L.start.x + L.start.w + 2.5f * p, L.start.y, 0},
        {"SELECT", L.select.x + 1, L.select.y + 1, kPadSelect},
        {"L corner", L.l.x - 1.9f * p, L.l.y - 1.9f * p, kPadL},
        {"R", L.r.x + L.r.w / 2, L.r.y + L.r.h / 2, kPadR},
        {"empty middle", 1000, 400, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(pad_buttons_at(L, c.x, c.y, p), c.keys) << c.what;
}

// The result is a union of the controls hit, not the first match. At (110, 100) the point is 10 px
// from both centres, within 1.3 * 10 = 13. At (100, 100) B is 20 px away and drops out, while
// START's rectangle covers the point.
TEST(TouchPadHitTest, OverlappingControlsPressTogether) {
    PadLayout L; // everything else collapsed far away
    L.dpad_x = L.dpad_y = -1000;
    L.l = L.r = L.select = L.start = {-1000, -1000, 1, 1};
    L.a_x = 100, L.a_y = 100, L.a_r = 10;
    L.b_x = 120, L.b_y = 100, L.b_r = 10;
    EXPECT_EQ(pad_buttons_at(L, 110, 100, 1), kPadA | kPadB);
    L.start = {95, 95, 10, 10};
    EXPECT_EQ(pad_buttons_at(L, 100, 100, 1), kPadA | kPadStart);
}

// Records what the pad asks of an overlay.
struct Call {
    std::string op;
    // The meaning of these slots depends on op: a line keeps its end point in w and h, a circle
    // its radius in w, a polyline its point count in x. The extra slot holds the thickness or, for
    // fill_rect, the corner radius.
    float x, y, w, h, extra;
    OverlayColor color;
    OverlaySpace space;
    std::string text;
};

// Stores drawing requests in the order they arrive, so a test can check sequence as well as
// geometry. The constructor flag is what text_supported() reports, which lets a test run the pad
// with or without labels.
class RecordingOverlay : public OverlayBase {
public:
    explicit RecordingOverlay(bool text) : OverlayBase(OverlayFrame{}, 0), text_(text) {}
    std::vector<Call> calls;

    void line(float x1, float y1, float x2, float y2, float t, OverlayColor c, OverlaySpace s) override {
        calls.push_back({"line", x1, y1, x2, y2, t, c, s, ""});
    }
    void polyline(const OverlayPoint*, uint64_t n, float t, OverlayColor c, OverlaySpace s) override {
        calls.push_back({"polyline", float(n), 0, 0, 0, t, c, s, ""});
    }
    void fill_rect(float x, float y, float w, float h, float r, OverlayColor c, OverlaySpace s) override {
        calls.push_back({"fill_rect", x, y, w, h, r, c, s, ""});
    }
    void stroke_rect(float x, float y, float w, float h, float r, float t, OverlayColor c, OverlaySpace s) override {
        // Radius and thickness share one float: a radius of 7.56 and a thickness of 2 are stored
        // as 7562.
        calls.push_back({"stroke_rect", x, y, w, h, r * 1000 + t, c, s, ""});
    }
    void fill_circle(float x, float y, float r, OverlayColor c, OverlaySpace s) override {
        calls.push_back({"fill_circle", x, y, r, 0, 0, c, s, ""});
    }
    void stroke_circle(float x, float y, float r, float t, OverlayColor c, OverlaySpace s) override {
        calls.push_back({"stroke_circle", x, y, r, 0, t, c, s, ""});
    }
    void arc(float x, float y, float r, float t, float, float, OverlayColor c, OverlaySpace s) override {
        calls.push_back({"arc", x, y, r, 0, t, c, s, ""});
    }
    bool text_supported() const override { return text_; }
    void text(float x, float y, float size, OverlayColor c, const char* t, OverlayAlign a, OverlaySpace s) override {
        calls.push_back({"text", x, y, size, float(a), 0, c, s, t}); // w = size, h = alignment
    }
    float text_width(const char*, float, OverlaySpace) const override { return 0; }

private:
    bool text_;
};

// Colours are packed as alpha, blue, green, red from the top byte down. In kA, 0xBE is the alpha
// (190) and the low byte 0xC4 is red, which the renderer test below confirms.
constexpr OverlayColor kPanel = 0x961C100C, kOutline = 0xD2FCF4F0, kPressed = 0xE64AD6FF, kLabel = 0xEBFFFFFF,
                       kA = 0xBE4034C4, kB = 0xBEC87828;

TEST(TouchPadDrawing, NothingWhenHiddenOrOff) {
    // Variant 0 clears pad_visible and variant 1 clears touch_controls, so either flag alone must
    // suppress the drawing.
    for (int variant = 0; variant < 2; ++variant) {
        TouchPadState s = landscape_state();
        (variant ? s.touch_controls : s.pad_visible) = false;
        RecordingOverlay o(true);
        draw_touch_pad(s, o);
        EXPECT_TRUE(o.calls.empty());
    }
}

TEST(TouchPadDrawing, ShapesColoursAndOrderWithoutText) {
    TouchPadState s = landscape_state();
    RecordingOverlay o(false);
    draw_touch_pad(s, o);
    const PadLayout L = compute_pad_layout(s);
    struct Expect {
        const char* op;
        OverlayColor color;
    };
    // Both bars of the cross are filled before either is outlined, otherwise the second fill would
    // paint over the first outline. The pairs that follow are A, B, L, R, SELECT and START, which
    // gives the fixed indices used below: 4 is A's fill, 8 is L's and 12 is SELECT's.
    const std::vector<Expect> order = {
        {"fill_rect", kPanel},     {"fill_rect", kPanel},     {"stroke_rect", kOutline}, {"stroke_rect", kOutline},
        {"fill_circle", kA},       {"stroke_circle", kOutline}, {"fill_circle", kB},     {"stroke_circle", kOutline},
        {"fill_rect", kPanel},     {"stroke_rect", kOutline}, {"fill_rect", kPanel},     {"stroke_rect", kOutline},
        {"fill_rect", kPanel},     {"stroke_rect", kOutline}, {"fill_rect", kPanel},     {"stroke_rect", kOutline},
    };
    // Has to stop the test on a mismatch, because the loop and the checks after it index calls
    // directly.
    ASSERT_EQ(o.calls.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(o.calls[i].op, order[i].op) << i;
        EXPECT_EQ(o.calls[i].color, order[i].color) << i;
        EXPECT_EQ(o.calls[i].space, kOverlayDrawableSpace) << i;
    }
    // Vertical bar of the cross, rounded by a fifth of the arm width.
    const Call& bar = o.calls[0];
    EXPECT_NEAR(bar.x, L.dpad_x - L.dpad_arm / 2, 0.01f);
    EXPECT_NEAR(bar.y, L.dpad_y - L.dpad_half, 0.01f);
    EXPECT_NEAR(bar.w, L.dpad_arm, 0.01f);
    EXPECT_NEAR(bar.h, 2 * L.dpad_half, 0.01f);
    EXPECT_NEAR(bar.extra, 0.2f * L.dpad_arm, 0.01f);
    // Outlines are 2 px at 3.78 px/mm; L is rounded by 2 mm, SELECT by half its height.
    EXPECT_NEAR(o.calls[5].extra, 2.0f, 1e-4f);
    EXPECT_NEAR(o.calls[8].extra, 2 * 3.78f, 1e-4f);
    EXPECT_NEAR(o.calls[9].extra, 2 * 3.78f * 1000 + 2.0f, 0.01f);
    EXPECT_NEAR(o.calls[12].extra, L.select.h / 2, 1e-4f);
    EXPECT_NEAR(o.calls[12].x, L.select.x, 1e-4f);
}

TEST(TouchPadDrawing, PressedButtonsAndLabels) {
    TouchPadState s = portrait_state(700, 1600); // 10 px/mm: outline 4.5 px
    s.pressed = kPadUp | kPadRight | kPadA | kPadStart;
    RecordingOverlay o(true);
    draw_touch_pad(s, o);
    const PadLayout L = compute_pad_layout(s);
    // The pointers refer into o.calls, so nothing may be drawn on o after this point.
    std::vector<const Call*> pressed, labels;
    for (const Call& c : o.calls) {
        if (c.color == kPressed) pressed.push_back(&c);
        if (c.op == "text") labels.push_back(&c);
    }
    ASSERT_EQ(pressed.size(), 4u);
    const float cx = L.dpad_x, cy = L.dpad_y, h = L.dpad_half, a = L.dpad_arm;
    EXPECT_NEAR(pressed[0]->x, cx - a / 2, 0.01f); // Up arm
    EXPECT_NEAR(pressed[0]->y, cy - h, 0.01f);
    // The highlight of an arm ends where the centre square begins: with h = 92 and a = 72 it is 92
    // - 36 = 56 px long.
    EXPECT_NEAR(pressed[0]->h, h - a / 2, 0.01f);
    EXPECT_NEAR(pressed[1]->x, cx + a / 2, 0.01f); // Right arm
    EXPECT_NEAR(pressed[1]->w, h - a / 2, 0.01f);
    EXPECT_EQ(pressed[2]->op, "fill_circle"); // A
    EXPECT_NEAR(pressed[2]->x, L.a_x, 0.01f);
    EXPECT_NEAR(pressed[3]->x, L.start.x, 0.01f); // START
    for (const Call& c : o.calls)
        if (c.op == "stroke_circle") {
            // The outline is 0.45 mm here. The same share at 3.78 px/mm would be 1.7 px, where the
            // test above expects 2 px, so thin outlines are held at that minimum.
            EXPECT_NEAR(c.extra, 4.5f, 1e-4f);
        }

    const std::vector<std::string> names = {"A", "B", "L", "R", "SELECT", "START"};
    ASSERT_EQ(labels.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(labels[i]->text, names[i]);
        EXPECT_EQ(labels[i]->color, kLabel);
        EXPECT_EQ(labels[i]->h, float(kOverlayAlignCenter));
    }
    EXPECT_NEAR(labels[0]->x, L.a_x, 0.01f);
    // The y of a text is its top edge, so centring takes off half of the 52 px size.
    EXPECT_NEAR(labels[0]->y, L.a_y - 26, 0.01f);
    EXPECT_NEAR(labels[0]->w, 52, 0.01f); // 5.2 mm
    EXPECT_NEAR(labels[1]->x, L.b_x, 0.01f);
    // Button labels: min(3.4 mm, 0.62 x height), centred vertically.
    float size_l = std::min(34.0f, 0.62f * L.l.h);
    EXPECT_NEAR(labels[2]->x, L.l.x + L.l.w / 2, 0.01f);
    EXPECT_NEAR(labels[2]->y, L.l.y + (L.l.h - size_l) / 2, 0.01f);
    EXPECT_NEAR(labels[2]->w, size_l, 0.01f);
    // Both sides of the minimum are covered: L is 60 px high, 0.62 * 60 = 37.2, so 34 applies;
    // SELECT is 36 px high and gets 22.32.
    float size_sel = std::min(34.0f, 0.62f * L.select.h);
    EXPECT_NEAR(labels[4]->y, L.select.y + (L.select.h - size_sel) / 2, 0.01f);
}

TEST(TouchPadDrawing, PaintsOnTheSdlRenderer) {
    TouchPadState s = landscape_state();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(r, nullptr) << SDL_GetError();
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    OverlayFrame f;
    f.drawable_w = 1920;
    f.drawable_h = 1080;
    SdlOverlay o(f, 0, r);
    draw_touch_pad(s, o);
    // SDL may queue render commands, so the surface is read after the present has flushed them.
    SDL_RenderPresent(r);
    const PadLayout L = compute_pad_layout(s);
    auto px = [&](float x, float y) {
        return static_cast<const uint8_t*>(surface->pixels) + int(y) * surface->pitch + int(x) * 4;
    };
    // A's colour (alpha 190) over black.
    const uint8_t* a = px(L.a_x, L.a_y);
    // Over black, blending leaves colour * alpha / 255: 196 * 190 / 255 = 146. The tolerance of 2
    // allows for the renderer's rounding. RGBA32 stores red first in memory whatever the byte
    // order of the machine.
    EXPECT_NEAR(a[0], 0xC4 * 190 / 255, 2);
    EXPECT_NEAR(a[1], 0x34 * 190 / 255, 2);
    EXPECT_NEAR(a[2], 0x40 * 190 / 255, 2);
    const uint8_t* gap = px(960, 500);
    EXPECT_EQ(gap[0] | gap[1] | gap[2], 0);
    // The renderer draws into the surface, so it has to go first.
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surface);
}

} // namespace
