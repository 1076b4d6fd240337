// The launcher's choices as the command-line options the session reads last.
#include <string>
#include <vector>

#include "common/run_options.h"
#include "launcher/boot/game_launcher_boot.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace seam {

namespace {

// Option and value go in as two separate arguments, so a value with spaces needs no quoting.
void append(std::vector<std::string>& args, const char* option, std::string value) {
    args.emplace_back(option);
    args.push_back(std::move(value));
}

} // namespace

// The common options come first, then one of three view cases, the first that applies: a resizable
// view, the aspect table, or plain widescreen. The early returns keep their options from mixing.
void seam_append_setting_args(std::vector<std::string>& args, const SeamConfig& c, const tolvane::RunOptions& o) {
    append(args, "--scale", launcher_text::decimal(c.scale));
    append(args, "--volume", launcher_text::decimal(c.volume));
    append(args, "--linear-filter", c.linear_filter ? "1" : "0");
    if (o.sharp_filter_offered) append(args, "--sharp-filter", c.sharp_filter ? "1" : "0");
    if (o.affine_filter_offered) append(args, "--affine-filter", c.affine_filter ? "1" : "0");
    append(args, "--screen", kScreenTokens[c.screen >= 0 && c.screen <= 4 ? c.screen : 0]);
    // Sent as one argument with an equals sign, and left out when windowed.
    if (c.fullscreen != 0) args.push_back("--fullscreen=" + launcher_text::decimal(c.fullscreen));
    if (o.gyro_supported) append(args, "--gyro-sensitivity", launcher_text::fixed6(c.gyro_sensitivity));

    const bool table = o.aspect_count > 0 && o.aspect_widths;
    // An index outside the table falls back to its first entry: with 3 widths, index 7 gives
    // aspect_widths[0]. Without a table the width is 0.
    const int width = !table ? 0
                      : c.aspect_index >= 0 && c.aspect_index < o.aspect_count ? o.aspect_widths[c.aspect_index]
                                                                               : o.aspect_widths[0];
    const bool resize_possible =
        c.adaptive_view != 0 && o.resize_view_offered && o.resize_view_supported && o.max_resize_width > 240;
    if (resize_possible) {
        args.emplace_back("--resize-view");
        // In either fullscreen mode no starting width is sent along with --resize-view.
        if (c.fullscreen != 0) return;
        if (table) {
            if (width >= 240) append(args, "--view-width", launcher_text::decimal(width));
        } else if (c.widescreen != 0 && o.launcher_max_view_width > 240) {
            append(args, "--view-width", launcher_text::decimal(o.launcher_max_view_width));
        }
        return;
    }
    if (table) {
        // A table width below 240 adds no view option at all.
        if (width >= 240) {
            append(args, "--view-width", launcher_text::decimal(width));
            args.emplace_back("--no-resize-view");
        }
        return;
    }
    if (c.widescreen == 0) return;
    // Widescreen without a table prefers the resizable view; the fixed maximum width is used only
    // when resizing is not possible.
    if (o.resize_view_supported && o.max_resize_width > 240) args.emplace_back("--resize-view");
    else if (o.launcher_max_view_width > 240) append(args, "--view-width", launcher_text::decimal(o.launcher_max_view_width));
}

} // namespace seam

} // namespace tolvane::launcher
