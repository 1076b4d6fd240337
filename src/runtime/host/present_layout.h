#pragma once
// Where the picture sits inside the window's drawable; pure, so it is tested without a window.
namespace tolvane {

struct PresentLayout {
    int x = 0, y = 0, w = 0, h = 0;
    int integer_scale = 0;
};
enum class LayoutMode { standard, custom, resize_driven };
PresentLayout compute_present_layout(LayoutMode mode, int view_w, int view_h, int drawable_w, int drawable_h,
                                     bool anchor_top, int top_inset);

} // namespace tolvane
