#pragma once
// The on-screen GBA controller for touch screens: layout from physical millimetre sizes,
// hit tests for touch points, and drawing through a HostOverlay.
#include "runtime/host/host_overlay.h"

#include <cstdint>

namespace tolvane {

// KEYINPUT bits, active high here.
enum : uint16_t {
    kPadA = 0x001,
    kPadB = 0x002,
    kPadSelect = 0x004,
    kPadStart = 0x008,
    kPadRight = 0x010,
    kPadLeft = 0x020,
    kPadUp = 0x040,
    kPadDown = 0x080,
    kPadR = 0x100,
    kPadL = 0x200,
};

struct PadRect {
    float x = 0, y = 0, w = 0, h = 0;
};

struct PadLayout {
    float dpad_x = 0, dpad_y = 0, dpad_half = 0, dpad_arm = 0;
    float a_x = 0, a_y = 0, a_r = 0;
    float b_x = 0, b_y = 0, b_r = 0;
    PadRect l, r, select, start;
    PadRect toggle;
};

// The part of the window's state the pad reads; the window fills one from its own record.
struct TouchPadState {
    int32_t drawable_w = 0, drawable_h = 0;
    float px_per_mm = 1.0f;
    OverlayInsets insets;
    OverlayRect game;
    bool toggle_loaded = false;
    float toggle_x = 0, toggle_y = 0; // fractions of the safe area
    bool touch_controls = false;
    bool pad_visible = false;
    // Union of the held keys of the fingers that are active and on the pad.
    uint16_t pressed = 0;
};

PadLayout compute_pad_layout(const TouchPadState& state);
uint16_t pad_buttons_at(const PadLayout& layout, float x, float y, float px_per_mm);
void draw_touch_pad(const TouchPadState& state, HostOverlay& overlay);

} // namespace tolvane
