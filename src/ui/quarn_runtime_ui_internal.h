#pragma once
// What the menu's renderers and builder share with the model; not part of the C interface.
#include <cstddef>
#include <cstdint>

#include "ui/quarn_runtime_ui.h"

struct LauncherTheme;

namespace quarn_ui {

// One row of the current page: an item row, or a folder row named by folder[0..folder_len).
struct PageRow {
    const QuarnRuntimeUiItem* item = nullptr;
    const char* folder = nullptr;
    std::size_t folder_len = 0;
};

// The item's path, "Settings" for a null or empty one.
const char* item_path(const QuarnRuntimeUiItem* item);
// A path is shown nowhere when it starts or ends with "/" or holds an empty component.
bool path_valid(const char* path);
// Rows of the current page; fills *out with row `want` when it exists.
uint64_t page_rows(const QuarnRuntimeUi* ui, uint64_t want, PageRow* out);
bool page_row(const QuarnRuntimeUi* ui, uint64_t index, PageRow* out);
bool item_enabled(const QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item);
// The label of a choice value, or null when it has none.
const char* choice_label(const QuarnRuntimeUiItem* item, int32_t value);
// The words a renderer shows for an item's value where no number or label does.
struct ValueWords {
    const char* action;  // every action row
    const char* unknown; // the value cannot be read, or a choice value has no label
    const char* no_text; // an empty text item; null shows it empty
    bool gyro_factor;    // "input.gyro_sensitivity" reads as a factor, "%.2fx" of value / 100
};
extern const ValueWords kRowViewWords;
// The value text of an item row.
void row_value_text(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item, char* out, std::size_t size,
                    const ValueWords& words);
void set_status_for(QuarnRuntimeUi* ui, const char* text, uint32_t frames);
void clear_status(QuarnRuntimeUi* ui);
// Counts the status time down by a frame of the given length, carrying the fraction.
void tick_status(QuarnRuntimeUi* ui, float seconds);
void select_first_row(QuarnRuntimeUi* ui);
void clear_folders(QuarnRuntimeUi* ui);

// Metrics of the ImGui renderer for a display size, in the desktop or the touch layout.
struct MenuLayout {
    bool touch = false;
    float sm = 8, md = 16, lg = 24;
    float radius_control = 6, radius_window = 14;
    float row = 44; // row height
    float window_w = 0, window_h = 0;
    bool two_columns = false;
    float sections_width = 190;
    float font_scale = 1; // of the desktop layout's font, below 1 in a small window
};
MenuLayout menu_layout(const LauncherTheme& theme, float display_w, float display_h, bool touch);

} // namespace quarn_ui
