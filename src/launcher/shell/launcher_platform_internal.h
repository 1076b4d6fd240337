#pragma once
// The window-fitting arithmetic of the launcher platform layer, apart from SDL so it can be
// checked against the display sizes it is meant for.

namespace tolvane::launcher {

namespace launcher_platform {

struct Size {
    int w = 0, h = 0;
};

// The initial window size for a requested logical size on a usable display area.
Size fit_requested_size(int width, int height, int usable_w, int usable_h);

struct Placement {
    int x = 0, y = 0, w = 0, h = 0;
    bool maximise = false;
};
// Final size and position: the wanted size when it fits the room left by borders and margin,
// else capped to it and maximised; centred with its borders in the usable area.
Placement place_window(int want_w, int want_h, int room_w, int room_h, int usable_x, int usable_y, int usable_w,
                       int usable_h, int top, int left, int bottom, int right);

// LNG_FORCE_SCALE when it holds a number above 1 and at most 4.
bool forced_scale(float* scale);
// LNG_FORCE_USABLE_BOUNDS when it reads "<w>x<h>" with both above 0.
bool forced_usable_bounds(int* w, int* h);

// Pixels within tolerance of the top-left pixel's colour (largest channel difference, alpha
// ignored) become transparent; the top-left pixel always does.
void apply_colour_key(unsigned char* rgba, int width, int height, int tolerance);

} // namespace launcher_platform

} // namespace tolvane::launcher
