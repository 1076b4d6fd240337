/*
 * Lays out, hit-tests and draws the on-screen controller. compute_pad_layout turns millimetre
 * sizes into a PadLayout in drawable pixels, and draw_touch_pad builds its picture from that same
 * function. pad_buttons_at takes such a layout and a point and returns key bits, so the caller
 * must pass a layout made from the current state for touches to match the drawing. Nothing is kept
 * between calls.
 */
#include "runtime/host/touch_pad.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

constexpr OverlayColor kPanel = 0x961C100C;
constexpr OverlayColor kOutline = 0xD2FCF4F0;
constexpr OverlayColor kPressed = 0xE64AD6FF;
constexpr OverlayColor kLabel = 0xEBFFFFFF;
constexpr OverlayColor kAColor = 0xBE4034C4;
constexpr OverlayColor kBColor = 0xBEC87828;

// Grows the rectangle by `grow` on all four sides, edges included.
bool in_grown(const PadRect& r, float x, float y, float grow) {
    return x >= r.x - grow && x <= r.x + r.w + grow && y >= r.y - grow && y <= r.y + r.h + grow;
}

// Keeps v inside [lo, hi]; when the range is empty the centre of it wins.
float clamp_range(float v, float lo, float hi) {
    // std::clamp requires lo <= hi, so the empty range has to be handled first.
    if (lo > hi) return (lo + hi) * 0.5f;
    return std::clamp(v, lo, hi);
}

} // namespace

// Works inside the safe area left by the insets, with p as pixels per millimetre and at least 1.
// Only portrait shrinks the controls; in landscape s stays 1.
PadLayout compute_pad_layout(const TouchPadState& st) {
    float p = std::max(1.0f, std::isnan(st.px_per_mm) ? 1.0f : st.px_per_mm);
    float left = float(st.insets.left), top = float(st.insets.top);
    float right = float(st.drawable_w - st.insets.right), bottom = float(st.drawable_h - st.insets.bottom);
    float game_bottom = float(st.game.y + st.game.h);
    bool portrait = st.drawable_h > st.drawable_w;

    float s = 1.0f;
    if (portrait) {
        // A safe width of 400 px at 8 px/mm is 50 mm, giving 50 / 63.95 = 0.78.
        s = std::clamp((right - left) / p / 63.95f, 0.65f, 1.0f);
        float free_mm = (bottom - game_bottom) / p;
        // 40 mm below the picture limits s to 0.8. The 32.5 mm threshold matches the smallest
        // scale, as 32.5 / 50 = 0.65; with less room the height is ignored and the pad overlaps
        // the picture.
        if (free_mm >= 32.5f) s = std::min(s, free_mm / 50.0f);
    }
    const float m = 4 * s * p;
    const float half = 11.5f * s * p, arm = 9 * s * p, r = 6.5f * s * p;
    const float small_w = 11 * s * p, small_h = 4.5f * s * p;
    const float shoulder_w = 18 * s * p, shoulder_h = 7.5f * s * p;

    PadLayout L;
    L.dpad_half = half;
    L.dpad_arm = arm;
    L.a_r = L.b_r = r;
    L.l.w = L.r.w = shoulder_w;
    L.l.h = L.r.h = shoulder_h;
    L.select.w = L.start.w = small_w;
    L.select.h = L.start.h = small_h;

    if (!portrait) {
        float K = right - m;
        float fr = std::max(0.0f, right - float(st.game.x + st.game.w));
        // Half the width of the A/B pair in millimetres: 1.15 * 6.5 + 6.5 = 13.975. At 10 px/mm
        // the strip beside the picture must be at least 2 * (139.75 + 40) = 359.5 px for the pair
        // to be centred in it; otherwise the pair sits against the right margin.
        float column = 13.975f * p;
        if (fr >= 2 * (column + m))
            K = right - fr / 2;
        else
            K = K - column;
        float fl = std::max(0.0f, float(st.game.x) - left);
        // The same choice for the d-pad: centred in the left strip if that holds it with both
        // margins, otherwise against the left margin.
        L.dpad_x = fl >= 2 * (m + half) ? left + fl / 2 : left + m + half;
        L.dpad_y = bottom - m - half - 6 * p;
        // The centres lie 2.3r apart across and 1.8r down, about 2.92r in all. That exceeds twice
        // the 1.3r hit radius in pad_buttons_at, so one point cannot press both A and B; the
        // portrait branch keeps the same spacing.
        L.a_x = K + 1.15f * r;
        L.a_y = L.dpad_y - 0.9f * r;
        L.b_x = K - 1.15f * r;
        L.b_y = L.dpad_y + 0.9f * r;
        L.l.x = left + m;
        L.l.y = top + m;
        L.r.x = right - m - shoulder_w;
        L.r.y = top + m;
        L.select.y = L.start.y = bottom - m - small_h;
    } else {
        // The shoulders start right below the picture, or higher when less than 50 * s mm remains
        // under it.
        float shoulder_top = std::min(game_bottom, bottom - 50 * s * p);
        L.l.x = left + m;
        L.l.y = shoulder_top;
        L.r.x = right - m - shoulder_w;
        L.r.y = shoulder_top;
        L.select.y = L.start.y = bottom - 0.75f * m - small_h;
        float Y = (shoulder_top + shoulder_h + L.select.y) / 2;
        L.dpad_x = left + m + half;
        L.dpad_y = Y;
        L.a_x = right - m - r;
        L.a_y = Y - 0.9f * r;
        L.b_x = right - m - r - 2.3f * r;
        L.b_y = Y + 0.9f * r;
    }
    float mid = (left + right) / 2;
    // The 6 mm gap between the two does not shrink with s, so their enlarged hit areas stay apart.
    L.select.x = mid - 3 * p - small_w;
    L.start.x = mid + 3 * p;

    float tw = 8 * p, th = 0.72f * 8 * p;
    float cx, cy;
    // The stored fractions give the toggle's centre within the safe area. The default is 3 mm from
    // the right and bottom edges, 4 and 2.88 mm being half of its size.
    if (st.toggle_loaded) {
        cx = left + (right - left) * st.toggle_x;
        cy = top + (bottom - top) * st.toggle_y;
    } else {
        cx = right - 3 * p - 4 * p;
        cy = bottom - 3 * p - 2.88f * p;
    }
    // Keeps the whole toggle inside the safe area, or centres it when the area is too small.
    cx = clamp_range(cx, left + tw / 2, right - tw / 2);
    cy = clamp_range(cy, top + th / 2, bottom - th / 2);
    L.toggle = {cx - tw / 2, cy - th / 2, tw, th};
    return L;
}

// Returns the keys under one point, or 0. It does not look at the toggle or at whether the pad is
// shown; the caller has to.
uint16_t pad_buttons_at(const PadLayout& L, float x, float y, float px_per_mm) {
    uint16_t keys = 0;
    float dx = x - L.dpad_x, dy = y - L.dpad_y;
    float reach = 1.35f * L.dpad_half;
    if (std::fabs(dx) <= reach && std::fabs(dy) <= reach) {
        float d = 0.18f * L.dpad_half;
        // The longer axis wins and a tie goes to vertical, so one point never gives a diagonal.
        // With dpad_half 115 the dead zone is 20.7: dx 50, dy -30 gives right, while dx 10, dy 15
        // gives nothing. y grows downwards, so a negative dy is up.
        if (std::fabs(dx) > std::fabs(dy)) {
            if (dx > d) keys |= kPadRight;
            else if (dx < -d) keys |= kPadLeft;
        } else {
            if (dy < -d) keys |= kPadUp;
            else if (dy > d) keys |= kPadDown;
        }
    }
    auto within = [&](float cx, float cy, float r) {
        float ex = x - cx, ey = y - cy;
        return std::sqrt(ex * ex + ey * ey) <= 1.3f * r;
    };
    if (within(L.a_x, L.a_y, L.a_r)) keys |= kPadA;
    if (within(L.b_x, L.b_y, L.b_r)) keys |= kPadB;
    // Adds 2 mm around the small and shoulder buttons, using px_per_mm as passed, without the
    // lower bound of 1 applied in the layout.
    float grow = 2 * px_per_mm;
    if (in_grown(L.select, x, y, grow)) keys |= kPadSelect;
    if (in_grown(L.start, x, y, grow)) keys |= kPadStart;
    if (in_grown(L.r, x, y, grow)) keys |= kPadR;
    if (in_grown(L.l, x, y, grow)) keys |= kPadL;
    return keys;
}

namespace {

void draw_button(HostOverlay& o, const PadRect& r, float rounding, bool pressed, const char* label, float p,
                 float outline) {
    const OverlaySpace D = kOverlayDrawableSpace;
    o.fill_rect(r.x, r.y, r.w, r.h, rounding, pressed ? kPressed : kPanel, D);
    o.stroke_rect(r.x, r.y, r.w, r.h, rounding, outline, kOutline, D);
    if (o.text_supported()) {
        // The height limit keeps labels inside flat buttons: at 10 px/mm a 45 px high SELECT gets
        // min(34, 27.9) = 27.9 px.
        float size = std::min(3.4f * p, 0.62f * r.h);
        o.text(r.x + r.w / 2, r.y + (r.h - size) / 2, size, kLabel, label, kOverlayAlignCenter, D);
    }
}

} // namespace

void draw_touch_pad(const TouchPadState& st, HostOverlay& o) {
    if (!st.touch_controls || !st.pad_visible) return;
    const uint16_t pressed = st.pressed;
    const PadLayout L = compute_pad_layout(st);
    // Must use the same lower bound as compute_pad_layout, or outlines and labels would be scaled
    // differently from the buttons.
    const float p = std::max(1.0f, std::isnan(st.px_per_mm) ? 1.0f : st.px_per_mm);
    const float outline = std::max(2.0f, 0.45f * p);
    const OverlaySpace D = kOverlayDrawableSpace;

    const float cx = L.dpad_x, cy = L.dpad_y, h = L.dpad_half, a = L.dpad_arm;
    const float round = 0.2f * a;
    o.fill_rect(cx - a / 2, cy - h, a, 2 * h, round, kPanel, D);
    o.fill_rect(cx - h, cy - a / 2, 2 * h, a, round, kPanel, D);
    // Reaches from the tip of an arm to the centre square, so the centre does not light up. The
    // outlines are drawn after the highlights to stay visible on top.
    const float arm_len = h - a / 2;
    if (pressed & kPadUp) o.fill_rect(cx - a / 2, cy - h, a, arm_len, round, kPressed, D);
    if (pressed & kPadDown) o.fill_rect(cx - a / 2, cy + a / 2, a, arm_len, round, kPressed, D);
    if (pressed & kPadLeft) o.fill_rect(cx - h, cy - a / 2, arm_len, a, round, kPressed, D);
    if (pressed & kPadRight) o.fill_rect(cx + a / 2, cy - a / 2, arm_len, a, round, kPressed, D);
    o.stroke_rect(cx - a / 2, cy - h, a, 2 * h, round, outline, kOutline, D);
    o.stroke_rect(cx - h, cy - a / 2, 2 * h, a, round, outline, kOutline, D);

    struct Round { float x, y, r; uint16_t bit; OverlayColor color; const char* label; };
    const Round rounds[2] = {{L.a_x, L.a_y, L.a_r, kPadA, kAColor, "A"}, {L.b_x, L.b_y, L.b_r, kPadB, kBColor, "B"}};
    for (const Round& b : rounds) {
        o.fill_circle(b.x, b.y, b.r, (pressed & b.bit) ? kPressed : b.color, D);
        o.stroke_circle(b.x, b.y, b.r, outline, kOutline, D);
        // Half of the 5.2 mm text size is taken off y to centre the letter in the circle.
        if (o.text_supported()) o.text(b.x, b.y - 2.6f * p, 5.2f * p, kLabel, b.label, kOverlayAlignCenter, D);
    }

    draw_button(o, L.l, 2 * p, pressed & kPadL, "L", p, outline);
    draw_button(o, L.r, 2 * p, pressed & kPadR, "R", p, outline);
    // Rounding by half the height gives SELECT and START fully round ends.
    draw_button(o, L.select, L.select.h / 2, pressed & kPadSelect, "SELECT", p, outline);
    draw_button(o, L.start, L.start.h / 2, pressed & kPadStart, "START", p, outline);
}

} // namespace tolvane
