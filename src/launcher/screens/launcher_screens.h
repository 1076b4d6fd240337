#pragma once
// What the launcher's screens share with each other: colour and text shorthands, the pickers
// more than one screen runs, the pieces one screen draws inside another, and the pure layout
// helpers, which tests call without a window. Launcher main thread only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/screens/launcher_panels.h"
#include "launcher/shell/launcher_shell.h"

namespace tolvane::launcher {

// ---- shorthands ------------------------------------------------------------------------------
namespace launcher_ui {

ImVec4 v4(const LauncherThemeColor& c, float alpha = 1.0f);
ImU32 u32(const LauncherThemeColor& c, float alpha = 1.0f);
inline const char* tr(const char* text) { return launcher_i18n_text(text); }
ImTextureID tex(const LauncherTexture& t);
inline bool has_texture(const LauncherTexture& t) { return t.id != 0 && t.width > 0 && t.height > 0; }
// One line in a colour, drawn as it stands.
void text(const LauncherThemeColor& c, const char* s);
// A text in a colour, wrapped at the window's right edge.
void wrapped(const LauncherThemeColor& c, const char* s);
// Vertical space.
void space(float h);
// The next item on the same line, at a cursor x as GetCursorPosX gives it. SameLine's own offset
// counts from the start of the table column, so an x read inside a column cannot be passed to it.
inline void same_line_at(float x) {
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(x);
}
// Button colours for an accent-coloured (highlighted) button; pops with end_accent.
void begin_accent(const LauncherTheme* th);
void end_accent();
// The text after the last '/' or '\'.
const char* file_name_of(const char* path);

} // namespace launcher_ui

// ---- the screens the table lists ---------------------------------------------------------------
// The panels.
void panel_game_draw(LauncherModel* m, const LauncherTheme* th);
void panel_controller_draw(LauncherModel* m, const LauncherTheme* th);
void panel_identity_draw(LauncherModel* m, const LauncherTheme* th);
void panel_save_draw(LauncherModel* m, const LauncherTheme* th);
void panel_tpak_draw(LauncherModel* m, const LauncherTheme* th);
void panel_video_draw(LauncherModel* m, const LauncherTheme* th);
void panel_audio_draw(LauncherModel* m, const LauncherTheme* th);
void panel_input_draw(LauncherModel* m, const LauncherTheme* th);
void panel_system_draw(LauncherModel* m, const LauncherTheme* th);
void panel_solar_draw(LauncherModel* m, const LauncherTheme* th);
void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* th);
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* th);
bool avail_identity(const LauncherModel* m);
bool avail_save(const LauncherModel* m);
bool avail_tpak(const LauncherModel* m);
bool avail_input(const LauncherModel* m);
bool avail_system(const LauncherModel* m);
bool avail_solar(const LauncherModel* m);
// The pages, the footer below every page, and the dialogs drawn over every page.
void draw_dashboard(LauncherModel* m, const LauncherTheme* th, float width);
void draw_footer(LauncherModel* m, const LauncherTheme* th, float width);
// Why Play is not allowed: the first unmet condition; 2 when the text is the media headline
// and the status note (shown wrapped), else 1.
int play_unmet_reason(const LauncherModel* m, char* text, size_t size);
// What an allowed Play carries: the BIOS check's notice (a BIOS that is not the expected one
// runs with a warning). False, text empty, when there is none.
bool play_warning(const LauncherModel* m, char* text, size_t size);
void draw_settings(LauncherModel* m, const LauncherTheme* th);
void draw_controller_page(LauncherModel* m, const LauncherTheme* th);
void draw_mods_view(LauncherModel* m, const LauncherTheme* th);
void draw_assist_tools(LauncherModel* m, const LauncherTheme* th);
void draw_credits_page(LauncherModel* m, const LauncherTheme* th);
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* th);
void draw_mod_packages(LauncherModel* m, const LauncherTheme* th);
void draw_mod_features(LauncherModel* m, const LauncherTheme* th);
void draw_quick_mods(LauncherModel* m, const LauncherTheme* th);

// ---- pickers the screens share -----------------------------------------------------------------
// An open-file request for the game's medium (no completion yet); an empty title becomes
// "Select game file", the start path is the current ROM or QUARN_DISC_HINT when either is a file.
PickRequest rom_pick_request(LauncherModel* m, const char* title, const char* const* patterns, int count,
                             const char* description, bool embedded);
// The same request, completed by launcher_model_set_rom, run through ui_pick.
void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, bool embedded);
// A BIOS file picker completed by launcher_model_request_bios_path.
void request_bios_picker(LauncherModel* m, const char* title, bool embedded);

// ---- pieces drawn inside other screens ---------------------------------------------------------
void draw_save_row(LauncherModel* m, const LauncherTheme* th);
void draw_game_panel(LauncherModel* m, const LauncherTheme* th, bool fill);
void hero_boxart_centered(const LauncherTheme& th, const LauncherTexture& t, float max_h, float width);
void draw_verdict_block(LauncherModel* m, const LauncherTheme* th, float width);
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme* th);
int setup_plat_contains_ci(const char* haystack, const char* needle);
void draw_system_controls(LauncherModel* m, const LauncherTheme* th);
void draw_solar_controls(LauncherModel* m, const LauncherTheme* th);
void draw_pak_card(LauncherModel* m, const LauncherTheme* th, int port, float width);
void pak_kind_picker(LauncherModel* m, int port, float width);
void pak_body_transfer(LauncherModel* m, const LauncherTheme* th, int port);
void draw_memcard_slot(LauncherModel* m, const LauncherTheme* th, int slot);
void draw_display_controls(LauncherModel* m, const LauncherTheme* th);
void draw_audio_controls(LauncherModel* m, const LauncherTheme* th);
void draw_shader_row(LauncherModel* m, const LauncherTheme* th);
void refresh_shader_presets(LauncherShell& sh);
void draw_player_panel(LauncherModel* m, const LauncherTheme* th, int player, float width);
void draw_source_selectables(LauncherModel* m, int player);
void draw_controller_config_view(LauncherModel* m, const LauncherTheme* th);
void draw_binding_panel(LauncherModel* m, const LauncherTheme* th, int player);
bool assist_pad_column_available(const LauncherModel* m);
void draw_assist_pad_chord_hint(LauncherModel* m, const LauncherTheme* th);
void draw_assist_shortcut_panel(LauncherModel* m, const LauncherTheme* th);
// Frees the cover gallery's textures; the shell calls it when its loop ends.
void launcher_artwork_release(LauncherShell& sh);

// Panels with many rows, which the settings page lets grow instead of giving them 240 px.
bool settings_video_tall(const LauncherModel* m);
bool settings_audio_tall(const LauncherModel* m);

// Control widths of the settings rows (see the settings page).
typedef void (*SettingsCycleOp)(LauncherModel* m);
typedef const char* (*SettingsLabelOp)(const LauncherModel* m);
float settings_fit_w(const char* label, const LauncherTheme* th, float widest, bool arrow);
float settings_cycle_w(const LauncherModel* m, const char* label, const LauncherTheme* th, SettingsCycleOp cycle,
                       SettingsLabelOp text);
void settings_measure_label(const char* label, void* widest);

// ---- pure helpers ------------------------------------------------------------------------------
namespace launcher_artwork {
// Cover images in root/name (name: 1..64 of [A-Za-z0-9._-], not starting with '.'), front
// covers first, then back, disc, the rest; ties by path bytes.
std::vector<std::filesystem::path> scan(const std::filesystem::path& root, const std::string& name);
// 0 "front", 1 "back", 2 "disc", 3 anything else, by the lower-cased file name.
int rank(const std::filesystem::path& path);
} // namespace launcher_artwork

// What the game panel reserves below its art, in pixels.
struct GamePanelBudget {
    bool disc_media = false;
    bool several_discs = false;
    bool battery_save = false;
    bool password = false;
    bool bios_block = false;   // the descriptor names a BIOS and it is missing
    bool msu1_block = false;
    bool builtin_picker = false; // the desktop dialog failed or there is none
    bool message = false;      // a media message is shown
    float message_h = 0.0f;    // its height wrapped at the panel width
    float item_spacing_y = 0.0f;
    bool note = false;         // a media note is shown (counts for cartridges only)
    float note_h = 0.0f;       // its wrapped height
};
float game_panel_reserve(const GamePanelBudget& b);
// The art's height for a visible panel height; below 96 no art is drawn.
float game_panel_art_height(const GamePanelBudget& b, float visible_h, float window_padding_y);

// The text when fits(text) holds, else the longest prefix that fits with "\u2026" after it
// (found by a binary search over the byte length, stepped back to a code point boundary), or
// the ellipsis alone. The result never exceeds capacity - 1 bytes.
std::string utf8_cut_to_fit(const char* text, std::size_t capacity, const std::function<bool(const char*)>& fits);

// A shader preset's label from its path below the preset folder, extension dropped:
// "crt/royale-fast" becomes "Crt Royale Fast".
std::string shader_preset_label(const std::string& relative_without_extension);
bool shader_path_matches(const std::string& preset_path, const char* stored);
// The presets below root: .glsl and .glslp files, none under a '_' or '.' component, by label.
std::vector<ShaderPresetEntry> shader_presets_in(const std::filesystem::path& root);

// Texts of gamepad binding codes: 1..99 buttons, 100..999 axes, 1000 and above chords.
void settings_pad_label(int32_t code, char* buffer, std::size_t size);
const char* settings_pad_button_label(int32_t button);

// The stored fast-forward value for a typed or slid speed v (x), or -1 when v is not finite.
int32_t assist_ff_value(double v, int32_t scale, int32_t min, int32_t max);

// Columns of a card grid: as many cards of card_w as fit with the gap, at least 1, at most cards.
int card_grid_columns(float avail, float card_w, float gap, int cards);
// Columns of the hotkeys table.
int hotkey_columns(float avail);

} // namespace tolvane::launcher
