#pragma once
// The in-game menu instance the host window routes navigation to and draws. This is its
// smallest form: open/closed state, and either a plain pause panel or, when built from a
// standard configuration, one flat list of items whose values are read, changed and acted on
// through the host's callbacks. The records have the shape of the full menu component's.
#include <cstddef>
#include <cstdint>

extern "C" {

enum {
    QUARN_UI_KIND_TOGGLE = 0,
    QUARN_UI_KIND_RANGE = 1,
    QUARN_UI_KIND_CHOICE = 2,
    QUARN_UI_KIND_ACTION = 3,
};

// Input types for quarn_runtime_ui_handle_input.
enum { QUARN_UI_TOGGLE = 0, QUARN_UI_BACK = 1, QUARN_UI_UP = 2, QUARN_UI_DOWN = 3, QUARN_UI_LEFT = 4,
       QUARN_UI_RIGHT = 5, QUARN_UI_ACCEPT = 6 };

enum { QUARN_UI_LAYOUT_TOUCH = 1u }; // layout_flags

// One menu entry.
struct QuarnRuntimeUiItem {
    const char* key;         // dotted identifier, e.g. "display.fullscreen"
    const char* section;     // "Section/..."; null or empty: "Settings"
    const char* label;
    const char* description; // may be null
    int32_t kind;            // QUARN_UI_KIND_*
    int32_t min;
    int32_t max;
    int32_t step; // below 1 acts as 1
    const char* const* choices;
    uint64_t choice_count;
    const int32_t* choice_values; // null: choice i has the value min + i
};

struct QuarnRuntimeUiConfig {
    const char* title;    // null: "Settings"
    const char* subtitle; // may be null
    QuarnRuntimeUiItem* items;
    uint64_t item_count;
    void* user_data;
    int (*get_value)(void* user, const QuarnRuntimeUiItem* item, int32_t* out);
    int (*set_value)(void* user, const QuarnRuntimeUiItem* item, int32_t value);
    int (*run_action)(void* user, const QuarnRuntimeUiItem* item);
    int (*is_enabled)(void* user, const QuarnRuntimeUiItem* item); // absent: all enabled
    void (*on_changed)(void* user);
    void (*on_open_changed)(void* user, int open);
    int (*get_text)(void* user, const QuarnRuntimeUiItem* item, char* buffer, size_t size);
    int (*set_text)(void* user, const QuarnRuntimeUiItem* item, const char* text);
    const char* theme_id;
    const char* select_label;
    const char* back_label;
    uint32_t layout_flags;
    uint32_t nav_flags;
};

// Feature bits of QuarnRuntimeUiStandardConfig::features this form builds items for.
enum : uint64_t {
    QUARN_UI_FEATURE_FULLSCREEN = 1ull << 0,
    QUARN_UI_FEATURE_WINDOW_SCALE = 1ull << 1,
    QUARN_UI_FEATURE_VIEW_MODE = 1ull << 2,
    QUARN_UI_FEATURE_LINEAR_FILTER = 1ull << 5,
    QUARN_UI_FEATURE_AUDIO = 1ull << 10,
    QUARN_UI_FEATURE_VOLUME = 1ull << 11,
    QUARN_UI_FEATURE_RESUME = 1ull << 12,
    QUARN_UI_FEATURE_SAVE_STATE = 1ull << 13,
    QUARN_UI_FEATURE_LOAD_STATE = 1ull << 14,
};

enum { QUARN_UI_VIEW_NATIVE = 1u << 0, QUARN_UI_VIEW_FIXED = 1u << 1, QUARN_UI_VIEW_ADAPTIVE = 1u << 2 };

struct QuarnRuntimeUiStandardConfig {
    QuarnRuntimeUiConfig base; // copied, except items and item_count, which the builder supplies
    uint64_t features;
    uint32_t view_modes;
    const char* native_label;   // null: "Native"
    const char* fixed_label;    // null: "16:9 fixed"
    const char* adaptive_label; // null: "Adaptive"
    int32_t window_scale_max;     // 0 or less: 8
    int32_t resolution_scale_max; // 0 or less: 8
    const QuarnRuntimeUiItem* extra_items; // appended, copied by value
    uint64_t extra_count;
    int32_t state_slots; // 0 or less: 10
};

struct QuarnRuntimeUiList; // the items of a menu built from a configuration

struct QuarnRuntimeUi {
    int open;
    int editing_text;
    void (*on_open_changed)(void* user, int open);
    void* user;
    QuarnRuntimeUiList* list; // null for the plain pause panel
};

// The plain pause panel.
QuarnRuntimeUi* quarn_runtime_ui_create(void);
// The standard items selected by the feature bits, in a fixed order, then the extra items; null
// when nothing would be shown.
QuarnRuntimeUi* quarn_runtime_ui_create_standard(const QuarnRuntimeUiStandardConfig* config);
void quarn_runtime_ui_destroy(QuarnRuntimeUi* ui);
int quarn_runtime_ui_is_open(QuarnRuntimeUi* ui);
void quarn_runtime_ui_open(QuarnRuntimeUi* ui);
void quarn_runtime_ui_close(QuarnRuntimeUi* ui);
int quarn_runtime_ui_wants_text_input(QuarnRuntimeUi* ui);
int quarn_runtime_ui_handle_input(QuarnRuntimeUi* ui, int type, int pressed, int repeat);
void quarn_runtime_ui_render_imgui(QuarnRuntimeUi* ui);

// The list a standard menu shows: its items in order, the selected row, enabled state and the
// "Saved" notice after a change the host kept. 0 / null for the plain panel.
uint64_t quarn_runtime_ui_item_count(QuarnRuntimeUi* ui);
const QuarnRuntimeUiItem* quarn_runtime_ui_item(QuarnRuntimeUi* ui, uint64_t index);
uint64_t quarn_runtime_ui_selected_row(QuarnRuntimeUi* ui);
int quarn_runtime_ui_item_enabled(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item);
const char* quarn_runtime_ui_status(QuarnRuntimeUi* ui);

} // extern "C"
