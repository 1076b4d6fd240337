/*
 * Declares the calls and records through which the launcher shell reaches its services and
 * screens. LauncherModel is the state they share: binding and capture calls take it to change it,
 * and the screens draw from it with a read-only theme. A gamepad poll fills LauncherGamepadInfo
 * records, which some binding calls then take as input. The services have C linkage while the
 * screens at the end have C++ linkage, and definitions must match.
 */
#pragma once
// What the launcher shell calls of the launcher's input, binding, picker, scripting and emoji
// services and of its screens. Those parts are written apart from the shell; until they are
// in, shell_stubs.cpp answers for them (see there), and their own headers replace the
// declarations here one block at a time.
#include <cstddef>
#include <cstdint>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"

extern "C" {

// ---- gamepad input ---------------------------------------------------------------------------
struct LauncherGamepadInfo {
    // Identifies the pad for launcher_input_gamepad_at_rest and
    // launcher_input_gamepad_button_mask, which take this id and not a position in the polled
    // array.
    int32_t instance_id;
    char name[64];
    // SDL's text form of a GUID is 32 hex digits plus a terminator, 33 bytes, so it fits whole.
    char guid[40];
    uint32_t has_gyro;
    float gyro_rate;
};
// max counts records, not bytes: an array of eight pads passes 8.
int32_t launcher_input_poll(LauncherGamepadInfo* pads, int32_t max, int32_t motion);
void launcher_input_shutdown(void);
int launcher_input_gamepad_at_rest(int32_t instance_id);
uint32_t launcher_input_gamepad_button_mask(int32_t instance_id);

// ---- bindings and captures -------------------------------------------------------------------
void launcher_binds_load(LauncherModel* m, const char* config_path, const char* bind_path);
void launcher_binds_set_button(LauncherModel* m, int32_t player, int32_t row, int32_t code);
void launcher_binds_set_button_slot(LauncherModel* m, int32_t player, int32_t row, int32_t slot, int32_t code);
// A hotkey is a keycode with modifiers, where a button binding is a single code. SDL numbers
// keycodes and scancodes differently, so the two must not be swapped.
void launcher_binds_set_hotkey(LauncherModel* m, int32_t index, int32_t keycode, int32_t modifiers);
void launcher_binds_set_pad_button(LauncherModel* m, int32_t player, int32_t row, int32_t type, int32_t index,
                                   int32_t value);
void launcher_binds_set_camera(LauncherModel* m, int32_t action, int32_t code);
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, int32_t count);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherGamepadInfo* pads, int32_t count);
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, int32_t count);
void launcher_model_request_skip_toggle(LauncherModel* m);
void launcher_model_skip_confirm(LauncherModel* m);
void launcher_model_skip_cancel(LauncherModel* m);
// No player or row is passed, so the target of the capture has to come from the model; a code
// means nothing without a capture under way.
void launcher_model_set_captured_key(LauncherModel* m, int32_t code);
void launcher_model_set_captured_pad(LauncherModel* m, int32_t code);
void launcher_model_cancel_capture(LauncherModel* m);
void launcher_model_cancel_hk_capture(LauncherModel* m);
void launcher_model_cancel_camera_capture(LauncherModel* m);
void launcher_model_map_all_advance(LauncherModel* m);

// ---- small services --------------------------------------------------------------------------
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);
const char* launcher_i18n_text(const char* text);
int launcher_native_file_picker_available(void);
// patterns is an array of count strings; out is the caller's buffer and size its room in bytes.
int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* out, size_t size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* out, size_t size);
int launcher_try_pick_folder_in(const char* title, const char* start_folder, char* out, size_t size);
int launcher_file_picker_selftest(void);
void launcher_debug_init(void);
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* m);
bool launcher_debug_step_pending(LauncherPlatform* platform);
void quarn_moderation_load(const char* folder);

// Colour emoji: one rendered sequence as RGBA pixels.
struct QuarnEmojiImage {
    int32_t width;
    int32_t height;
    // There is no stride field, so rows must be taken as packed: 32 by 32 pixels at four bytes
    // each are 4096 bytes.
    unsigned char* rgba;
};
int quarn_emoji_flags_load(const char* path);
int quarn_emoji_flags_available(void);
// length counts bytes, not characters or pictures. A flag is two regional indicator code points of
// four bytes each in UTF-8, so one image can need a length of 8.
int quarn_emoji_render(const char* utf8, size_t length, int32_t pixel_height, QuarnEmojiImage* out);
// Counterpart of quarn_emoji_render: it takes the whole record, so callers need not know how the
// pixels were allocated.
void quarn_emoji_free(QuarnEmojiImage* image);
const char* quarn_emoji_backend_name(void);

} // extern "C"

// ---- the screens -------------------------------------------------------------------------------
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
// The avail_ checks take a const model, unlike the draw calls, so they can be asked without
// changing the launcher's state.
bool avail_identity(const LauncherModel* m);
bool avail_save(const LauncherModel* m);
bool avail_tpak(const LauncherModel* m);
bool avail_input(const LauncherModel* m);
bool avail_system(const LauncherModel* m);
bool avail_solar(const LauncherModel* m);
void draw_settings(LauncherModel* m, const LauncherTheme* th);
void draw_assist_tools(LauncherModel* m, const LauncherTheme* th);
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* th);
void draw_mod_packages(LauncherModel* m, const LauncherTheme* th);
void draw_mod_features(LauncherModel* m, const LauncherTheme* th);
void draw_netplay(LauncherModel* m, const LauncherTheme* th);
void draw_lobby(LauncherModel* m, const LauncherTheme* th);
void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* th);
int mod_commit_launch(LauncherModel* m);
void emoji_display(const char* text, char* buffer, size_t size);
