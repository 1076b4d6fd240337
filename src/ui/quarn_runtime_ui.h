#pragma once
// The in-game menu: a renderer-independent model of settings items grouped into sections and
// folders by a slash-separated path, with navigation, value editing through the host's
// callbacks, a status line with two-press confirmation, a text field, a toast and the backdrop
// values renderers use. It owns no setting: every read and write goes through the callbacks.
// Plain functions over plain records; every operation tolerates a null menu.
#include <cstddef>
#include <cstdint>

extern "C" {

enum {
    QUARN_UI_KIND_TOGGLE = 0,
    QUARN_UI_KIND_RANGE = 1,
    QUARN_UI_KIND_CHOICE = 2,
    QUARN_UI_KIND_ACTION = 3,
    QUARN_UI_KIND_TEXT = 4,
};

// Input types for quarn_runtime_ui_handle_input.
enum {
    QUARN_UI_TOGGLE = 0,
    QUARN_UI_BACK = 1,
    QUARN_UI_UP = 2,
    QUARN_UI_DOWN = 3,
    QUARN_UI_LEFT = 4,
    QUARN_UI_RIGHT = 5,
    QUARN_UI_ACCEPT = 6,
};

enum { QUARN_UI_LAYOUT_TOUCH = 1u };      // layout_flags
enum { QUARN_UI_NAV_SKIP_DISABLED = 1u }; // nav_flags

// One menu entry. The caller's array is used in place and must outlive the menu.
struct QuarnRuntimeUiItem {
    const char* key;         // dotted identifier, e.g. "display.fullscreen"
    const char* section;     // "Section/Folder/..."; null or empty: "Settings"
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
    uint64_t item_count; // 0 refuses creation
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
    const char* select_label; // null: "Select"
    const char* back_label;   // null: "Back"
    uint32_t layout_flags;
    uint32_t nav_flags;
};

struct QuarnRuntimeUi {
    QuarnRuntimeUiConfig config;
    char** sections; // distinct section names in order of first appearance
    uint64_t section_count;
    uint64_t section; // current section
    uint64_t row;     // selected row of the current page
    uint32_t open;
    uint32_t in_section; // 0 the section list has focus, 1 a section page
    char folder_path[192];
    uint64_t folder_depth; // at most 8
    uint64_t folder_rows[8];
    uint32_t status_frames; // 60ths of a second left; 0 = no status
    float status_carry;
    char status_text[48];
    void* owned_items;         // arrays owned by the standard builder, or null
    void* owned_choice_labels;
    void* owned_choice_values;
    const char** confirm_texts; // one per item, or null; non-null entry = needs a second press
    const QuarnRuntimeUiItem* confirm_item;
    uint32_t text_editing;
    char edit_text[128];
    float dim;     // backdrop darkness 0..1
    float opacity; // panel opacity 0..1
    char toast_title[96];
    char toast_body[320];
    // The selection the ImGui renderer drew last (drawn_once: it drew at all), so it brings the
    // selected row into view only when the selection moves.
    uint64_t drawn_section, drawn_row, drawn_depth;
    uint32_t drawn_in_section, drawn_once;
    // A key or button moved the selection since the pointer last moved: a resting pointer then
    // neither highlights nor selects the row under it.
    uint32_t keys_lead;
};

// What the row view fills for a renderer.
struct QuarnRuntimeUiViewRow {
    const QuarnRuntimeUiItem* item; // null for sections and folders
    char label[96];
    char value[96];
    int32_t enabled;
};

QuarnRuntimeUi* quarn_runtime_ui_create(const QuarnRuntimeUiConfig* config);
void quarn_runtime_ui_destroy(QuarnRuntimeUi* ui);
int quarn_runtime_ui_is_open(QuarnRuntimeUi* ui);
void quarn_runtime_ui_open(QuarnRuntimeUi* ui);
void quarn_runtime_ui_close(QuarnRuntimeUi* ui);
int quarn_runtime_ui_handle_input(QuarnRuntimeUi* ui, uint32_t type, int pressed, int repeat);
void quarn_runtime_ui_enter_section(QuarnRuntimeUi* ui, uint64_t index);
int quarn_runtime_ui_open_section(QuarnRuntimeUi* ui, const char* name);
void quarn_runtime_ui_leave_section(QuarnRuntimeUi* ui);
int quarn_runtime_ui_enter_folder(QuarnRuntimeUi* ui, uint64_t row);
int quarn_runtime_ui_leave_folder(QuarnRuntimeUi* ui);
void quarn_runtime_ui_page_title(QuarnRuntimeUi* ui, char* out, size_t size);
uint64_t quarn_runtime_ui_page_entry_count(QuarnRuntimeUi* ui);
const QuarnRuntimeUiItem* quarn_runtime_ui_page_entry(QuarnRuntimeUi* ui, uint64_t row, char* name, size_t size);
uint64_t quarn_runtime_ui_section_item_count(QuarnRuntimeUi* ui, uint64_t section);
const QuarnRuntimeUiItem* quarn_runtime_ui_section_item(QuarnRuntimeUi* ui, uint64_t section, uint64_t n);
int quarn_runtime_ui_item_enabled(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item);
int quarn_runtime_ui_current_value(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item, int32_t* out);
void quarn_runtime_ui_adjust_current(QuarnRuntimeUi* ui, int delta, int accept, int repeat);
void quarn_runtime_ui_current_text(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item, char* buffer, size_t size);
int quarn_runtime_ui_commit_text(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item, const char* text);
int quarn_runtime_ui_wants_text_input(QuarnRuntimeUi* ui);
void quarn_runtime_ui_set_status(QuarnRuntimeUi* ui, const char* text);
int quarn_runtime_ui_confirm(QuarnRuntimeUi* ui, const QuarnRuntimeUiItem* item, const char* prompt);
void quarn_runtime_ui_set_toast(QuarnRuntimeUi* ui, const char* title, const char* body);
int quarn_runtime_ui_toast_visible(QuarnRuntimeUi* ui);
void quarn_runtime_ui_set_backdrop(QuarnRuntimeUi* ui, float dim, float opacity);
uint64_t quarn_runtime_ui_view_row_count(QuarnRuntimeUi* ui);
uint64_t quarn_runtime_ui_view_selected_row(QuarnRuntimeUi* ui);
int quarn_runtime_ui_view_row(QuarnRuntimeUi* ui, uint64_t index, QuarnRuntimeUiViewRow* out);
void quarn_runtime_ui_render_argb8888(QuarnRuntimeUi* ui, uint32_t* pixels, int width, int height, int stride);

// Draws the menu with Dear ImGui inside the host's current ImGui frame.
void quarn_runtime_ui_render_imgui(QuarnRuntimeUi* ui);

// ---- the standard menu ---------------------------------------------------------------------

// Feature bits of QuarnRuntimeUiStandardConfig::features; only bits 0-21 define items.
enum : uint64_t {
    QUARN_UI_FEATURE_FULLSCREEN = 1ull << 0,
    QUARN_UI_FEATURE_WINDOW_SCALE = 1ull << 1,
    QUARN_UI_FEATURE_VIEW_MODE = 1ull << 2,
    QUARN_UI_FEATURE_WIDESCREEN_HUD = 1ull << 3,
    QUARN_UI_FEATURE_INTEGER_SCALE = 1ull << 4,
    QUARN_UI_FEATURE_LINEAR_FILTER = 1ull << 5,
    QUARN_UI_FEATURE_TEXTURE_FILTER = 1ull << 6,
    QUARN_UI_FEATURE_RESOLUTION_SCALE = 1ull << 7,
    QUARN_UI_FEATURE_COLOR_CORRECTION = 1ull << 8,
    QUARN_UI_FEATURE_LCD_GHOSTING = 1ull << 9,
    QUARN_UI_FEATURE_AUDIO = 1ull << 10,
    QUARN_UI_FEATURE_VOLUME = 1ull << 11,
    QUARN_UI_FEATURE_RESUME = 1ull << 12,
    QUARN_UI_FEATURE_SAVE_STATE = 1ull << 13,
    QUARN_UI_FEATURE_LOAD_STATE = 1ull << 14,
    QUARN_UI_FEATURE_RESET = 1ull << 15,
    QUARN_UI_FEATURE_FMV_FILTER = 1ull << 16,
    QUARN_UI_FEATURE_RETURN_TO_LAUNCHER = 1ull << 17,
    QUARN_UI_FEATURE_QUIT = 1ull << 18,
    QUARN_UI_FEATURE_MENU_BACKDROP = 1ull << 19, // two rows: dimming and opacity
    QUARN_UI_FEATURE_PAUSE_IN_MENU = 1ull << 20,
    QUARN_UI_FEATURE_STATE_SLOT = 1ull << 21,
};

// view_modes: the native view is always offered; its bit only says so.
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

QuarnRuntimeUi* quarn_runtime_ui_create_standard(const QuarnRuntimeUiStandardConfig* config);

} // extern "C"
