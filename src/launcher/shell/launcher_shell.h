#pragma once
// The launcher shell: its application loop and page router, the chrome around the pages
// (backdrop, call to action, footer, dashboard, fonts and style, row widgets) and the file
// and folder pickers. The screens draw inside it with the widgets and globals below.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_platform.h"
#include "launcher/shell/launcher_shell_services.h"
#include "ui/launcher_theme.h"

// ---- panel registry ----------------------------------------------------------------------------
struct LauncherPanel {
    const char* name;
    uint32_t page;   // 0 dashboard, 1 settings page, 2 controller configuration page
    uint32_t column; // 0 left, 1 right, 2 full width below
    bool (*available)(const LauncherModel* m); // null: always available
    void (*draw)(LauncherModel* m, const LauncherTheme* th);
};
extern const LauncherPanel kPanelRegistry[];
const LauncherPanel* launcher_panels_all();
const LauncherPanel* launcher_panel_find(const char* name);
int launcher_panel_available(const LauncherPanel* row, const LauncherModel* m);
// The registry row when the name is in the null-terminated list and its test passes.
const LauncherPanel* find_composed(const char* const* list, const char* name, const LauncherModel* m);

// ---- application loop --------------------------------------------------------------------------
// Runs frames until the model asks for play (1), quit (2) or relaunch (3), or the window closes.
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* m, const LauncherTheme* th);
const char* launcher_backend_name();
void draw_ui(LauncherModel* m, const LauncherTheme* th, float width);

// Shell state shared with the screens while the loop runs.
extern const LauncherTheme* g_th;
extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5], g_tpak,
    g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
extern LauncherGamepadInfo g_pads[8];
extern int32_t g_pad_count;
// Escape went down in this frame's events, even when a pending capture took the event.
extern bool g_escape_pressed;

// ---- chrome ------------------------------------------------------------------------------------
// The path to open for a launcher asset: absolute paths as given, others under the program's folder.
std::string asset(const char* path);
void ensure_skin();
void draw_crt_background(ImVec2 pos, ImVec2 size);
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool play_icon);
void draw_footer(LauncherModel* m, const LauncherTheme* th, float width);
// Why Play is not allowed: the first unmet condition; 2 when the text is the media headline
// and the status note (shown wrapped), else 1.
int play_unmet_reason(const LauncherModel* m, char* text, size_t size);
void draw_dashboard(LauncherModel* m, const LauncherTheme* th, float width);
void apply_scale(const LauncherTheme* th, float ui_scale, const char* main_font, const char* jp_font,
                 const char* symbol_font, const char* emoji_font);
void row_label(const char* label, const LauncherTheme* th);
void row_label_right(const char* label, const LauncherTheme* th, float control_width);
void state_mark(bool ok, const LauncherTheme* th);
void kv_row(const char* key, const char* value, const LauncherTheme* th, bool with_mark, bool ok);
void eyebrow_tracked(const char* text);
bool begin_panel(const char* name, float width, bool fill_height, bool no_scroll);
inline bool begin_panel(const char* name, float width) { return begin_panel(name, width, false, false); }
void begin_container(const char* name, ImVec2 size, int child_flags);
int elide_left(const char* text, float width, char* buffer, size_t size);
void image_fit(const LauncherTexture& texture, float box_w, float box_h);

extern float g_game_visible_h;
extern bool g_game_fill_h;
extern bool g_save_fill_h;

// Rendered colour-emoji sprites, added to the font atlas as glyphs.
struct EmojiSprite {
    std::string sequence;    // the emoji's UTF-8 text
    uint32_t code_point = 0; // the private-use character standing in for it
    int32_t width = 0, height = 0;
    std::vector<unsigned char> rgba;
    bool ready = false;
    int atlas_rect = -1;
};
extern std::vector<EmojiSprite> g_emoji_sprites;
extern int32_t g_emoji_px;
extern size_t g_emoji_sprite_bytes;
extern bool g_emoji_atlas_dirty;

// ---- file and folder picking -------------------------------------------------------------------
struct PickRequest {
    int32_t mode = 0; // 0 open a file, 1 save to a file, 2 choose a folder
    std::string title;
    std::vector<std::string> patterns; // e.g. "*.gba"; empty: every file
    std::string description;
    std::string start_path;
    bool in_setup_wizard = false;
    std::function<void(const char*)> on_done; // the chosen path, or null when cancelled
};

struct BuiltinPicker {
    bool open = false;
    bool in_setup_wizard = false;
    bool focus_name = false;
    int32_t mode = 0;
    char title[96] = "Select file";
    char folder[1024] = {};
    char name[1024] = {};
    char message[256] = {};
    bool overwrite_armed = false;
    std::vector<std::string> patterns;
    std::string description;
    std::function<void(const char*)> on_done;
};
extern BuiltinPicker g_picker;
extern char g_pick_buf[512];
extern bool g_native_picker_failed;

void ui_pick(LauncherModel* m, PickRequest request);
void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                  std::function<void(const char*)> on_done);
void ui_pick_folder(LauncherModel* m, const char* title, std::function<void(const char*)> on_done);
void open_builtin_picker(LauncherModel* m, PickRequest request);
void draw_builtin_rom_picker_contents(LauncherModel* m, const LauncherTheme* th, bool close_popup);
bool builtin_picker_matches(const char* path);
// One listed item of the built-in browser.
struct PickerEntry {
    std::string path;
    bool folder = false;
};
// The folder's entries as the browser lists them: folders first, then names with ASCII
// letters lowered; mode 2 lists folders only, other modes the files the patterns take too.
std::vector<PickerEntry> builtin_picker_list(const char* folder, int32_t mode, char* message, size_t message_size);
void builtin_picker_finish(const char* path);
bool launcher_directory_url(const char* folder, std::string* url, std::string* error);
std::string launcher_directory_path_url(const std::string& path);
