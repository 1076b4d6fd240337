#pragma once
// The launcher shell: its application loop and page router (the pages come from the screen
// registry), the chrome around the pages (backdrop, header, call to action, fonts and style,
// row widgets) and the file and folder pickers. The screens draw inside it with the widgets
// below and the run's shell record.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/quarn_emoji.h"
#include "launcher/shell/launcher_platform.h"
#include "launcher/shell/launcher_shell_services.h"
#include "launcher/shell/quarn_emoji.h"
#include "ui/launcher_theme.h"

namespace tolvane::launcher {

// ---- application loop --------------------------------------------------------------------------
// Runs frames until the model asks for play (1), quit (2) or relaunch (3), or the window closes.
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* m, const LauncherTheme* th);
const char* launcher_backend_name();
void draw_ui(LauncherModel* m, const LauncherTheme* th, float width);


// ---- chrome ------------------------------------------------------------------------------------
// The path to open for a launcher asset: absolute paths as given, others under the program's folder.
std::string asset(const char* path);
void ensure_skin(LauncherShell& sh);
void draw_crt_background(LauncherShell& sh, ImVec2 pos, ImVec2 size);
bool neon_cta(LauncherShell& sh, const char* id, const char* label, ImVec2 size, bool enabled, bool play_icon);
// A button of the header's right side, 110 by 34.
bool header_button(const char* label);
void apply_scale(LauncherShell& sh, const LauncherTheme* th, float ui_scale, const char* main_font, const char* jp_font,
                 const char* symbol_font, const char* emoji_font);
void row_label(const char* label, const LauncherTheme* th);
void row_label_right(const char* label, const LauncherTheme* th, float control_width);
void state_mark(bool ok, const LauncherTheme* th);
void kv_row(const char* key, const char* value, const LauncherTheme* th, bool with_mark, bool ok);
// The two below draw in the theme given; null: the default theme.
void eyebrow_tracked(const LauncherTheme* th, const char* text);
bool begin_panel(const LauncherTheme* th, const char* name, float width, bool fill_height, bool no_scroll);
inline bool begin_panel(const LauncherTheme* th, const char* name, float width) {
    return begin_panel(th, name, width, false, false);
}
void begin_container(const char* name, ImVec2 size, int child_flags);
int elide_left(const char* text, float width, char* buffer, size_t size);
void image_fit(const LauncherTexture& texture, float box_w, float box_h);

// Rendered colour-emoji sprites, added to the font atlas as glyphs.
struct EmojiSprite {
    std::string sequence;    // the emoji's UTF-8 text
    uint32_t code_point = 0; // the private-use character standing in for it
    int32_t width = 0, height = 0;
    std::vector<unsigned char> rgba;
    bool ready = false;
    int atlas_rect = -1;
};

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

// The video panel's shader presets.
struct ShaderPresetEntry {
    std::string label;
    std::string path;
};

// The cover gallery of the current disc, rebuilt only when the disc serial changes.
struct LauncherArtworkCache {
    std::string key;
    std::vector<std::filesystem::path> paths;
    std::vector<LauncherTexture> textures;
    unsigned index = 0;
    bool modal_open = false;
};

// Per integer editor of the mods page: the value being shown and the option text it was read from.
struct LauncherIntegerEditor {
    int64_t value = 0;
    std::string source;
    bool known = false;
};

// ---- the shell's state -------------------------------------------------------------------------
// What the shell and its screens share while the launcher runs: the run's theme and images,
// the pads SDL lists, this frame's Escape, the colour-emoji sprites and the file pickers. The
// launcher run makes one beside its model and the screens reach it through the model, so two
// runs in one process share none of it.
struct LauncherShell {
    const LauncherTheme* th = nullptr;
    LauncherTexture boxart{}, pad{}, pad_analog{}, pad_digital{}, brand{}, wordmark{}, cart[5]{}, tpak{}, verdict_ok{},
        verdict_warn{}, verdict_bad{}, verdict_none{}, memcard{};
    LauncherGamepadInfo pads[8]{};
    int32_t pad_count = 0;
    // Escape went down in this frame's events, even when a pending capture took the event.
    bool escape_pressed = false;
    // A pad button went down (outside a capture) since the loop started: gamepad navigation is on.
    bool pad_nav_armed = false;
    std::vector<EmojiSprite> emoji_sprites;
    int32_t emoji_px = 0;
    size_t emoji_sprite_bytes = 0;
    bool emoji_atlas_dirty = false;
    // The emoji renderer (null: quarn_emoji_render) and the sprite index of each sequence.
    int (*emoji_render)(const char* text, std::size_t length, int32_t pixel_height, struct QuarnEmojiImage* out) = nullptr;
    std::unordered_map<std::string, int> emoji_lookup;
    // The bundled flag sheet, loaded with the images; flags it lacks come from the font.
    QuarnFlagSheet flags;
    BuiltinPicker picker;
    char pick_buf[512] = {};
    bool native_picker_failed = false;
    // The skin images behind the pages and the call to action, loaded once.
    bool skin_loaded = false;
    LauncherTexture skin_background{}, skin_cta{};
    // Pad buttons held at the footer's last focus check; whether the font fallback was reported.
    uint32_t footer_pads_held = 0;
    bool fonts_reported = false;
    LauncherArtworkCache artwork;
    std::vector<ShaderPresetEntry> shader_presets;
    // The mods page: the text options' one edit buffer and the field it belongs to while that
    // field is edited, the integer editors, and the package the removal modal asks about.
    char mod_text_edit[128] = {};
    uint32_t mod_text_editing = 0;
    std::map<uint32_t, LauncherIntegerEditor> mod_integer_editors;
    struct {
        std::string id, name, version;
    } mod_removal;
};
// The model's shell record; the model must have one.
LauncherShell& launcher_shell(const LauncherModel* m);

void ui_pick(LauncherModel* m, PickRequest request);
void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                  std::function<void(const char*)> on_done);
void ui_pick_folder(LauncherModel* m, const char* title, std::function<void(const char*)> on_done);
// The built-in browser in the shell; the model (may be null) gives the start folder.
void open_builtin_picker(LauncherShell& sh, const LauncherModel* m, PickRequest request);
void draw_builtin_rom_picker_contents(LauncherModel* m, const LauncherTheme* th, bool close_popup);
bool builtin_picker_matches(const LauncherShell& sh, const char* path);
// One listed item of the built-in browser.
struct PickerEntry {
    std::string path;
    bool folder = false;
};
// The folder's entries as the browser lists them: folders first, then names with ASCII
// letters lowered; mode 2 lists folders only, other modes the files the patterns take too.
std::vector<PickerEntry> builtin_picker_list(const LauncherShell& sh, const char* folder, int32_t mode, char* message,
                                            size_t message_size);
void builtin_picker_finish(LauncherShell& sh, const char* path);
bool launcher_directory_url(const char* folder, std::string* url, std::string* error);
std::string launcher_directory_path_url(const std::string& path);

} // namespace tolvane::launcher
