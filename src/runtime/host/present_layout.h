#pragma once
// Where the picture sits inside the window's drawable; pure, so it is tested without a window.
namespace tolvane {

struct PresentLayout {
    int x = 0, y = 0, w = 0, h = 0;
    int integer_scale = 0;
};
// standard: the largest picture of the view's shape; integer: the largest whole multiple of the
// view, centred; custom: whole multiples of the aspect unit; resize_driven: the view follows
// the window.
enum class LayoutMode { standard, integer, custom, resize_driven };
PresentLayout compute_present_layout(LayoutMode mode, int view_w, int view_h, int drawable_w, int drawable_h,
                                     bool anchor_top, int top_inset);

} // namespace tolvane
