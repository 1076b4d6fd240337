#pragma once
// The binding front end: the one place through which the launcher reads and changes input
// bindings. It opens the bind store of the model's console profile, turns its contents into
// the model's 32-byte row texts and writes every change to the store at once. Players are
// numbered from 1 here (the launcher_model_ capture operations number them from 0).
#include <cstdint>
#include <string>

namespace tolvane::launcher {

struct LauncherModel;
struct LauncherGamepadInfo;

enum { LAUNCHER_HOTKEY_COUNT = 18 };

// config.ini section KeyMap: key names and default chords, in hotkey order.
extern const char* const kHotkeyKey[LAUNCHER_HOTKEY_COUNT];
extern const char* const kHotkeyDef[LAUNCHER_HOTKEY_COUNT];

extern "C" {

// ---- loading and rows ----
// Keeps both paths (the caller keeps the texts alive), opens the profile's store and fills
// the key, pad, camera and hotkey rows.
void launcher_binds_load(LauncherModel* m, const char* config_path, const char* bind_path);
void launcher_binds_refresh(LauncherModel* m);
void launcher_binds_set_button(LauncherModel* m, int player, int row, int32_t code);
void launcher_binds_set_button_slot(LauncherModel* m, int player, int row, int slot, int32_t code);
void launcher_binds_set_field(LauncherModel* m, int player, int row, int slot, int kind, int32_t value);
void launcher_binds_set_pad_button(LauncherModel* m, int player, int row, int type, int index, int value);
void launcher_binds_reset_player(LauncherModel* m, int player);
void launcher_binds_refresh_camera(LauncherModel* m);
void launcher_binds_set_camera(LauncherModel* m, int action, int32_t code);
void launcher_binds_reset_camera(LauncherModel* m);
void launcher_binds_set_zapper(LauncherModel* m, int mouse, int crosshair);

// ---- hotkeys ----
void launcher_binds_set_hotkey(LauncherModel* m, int index, int32_t keycode, int32_t modifiers);

// ---- pad profiles ----
void snes_gamepad_read_config_order(const LauncherModel* m, int player_index, char entries[12][48]);
void snes_gamepad_write_config_order(const LauncherModel* m, int player_index, const char entries[12][48]);
int snes_profile_get(const LauncherModel* m, const char* guid, const char* key, char* out, int size);
void snes_gamepad_label(const char* name, char out[32]);
void snes_gamepad_set_button(LauncherModel* m, int player_index, int row, int type, int index, int value);
void snes_gamepad_reset_player(const LauncherModel* m, int player_index);
int launcher_binds_snes_profile_exists(LauncherModel* m, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherGamepadInfo* pads, int count);
void launcher_binds_save_n64_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player);
void launcher_binds_save_psx_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player);
void launcher_binds_save_psx_keyboard(LauncherModel* m, int player);
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player_index);
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m);
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, int count);
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, int count);
int launcher_binds_psx_known_count(const LauncherModel* m);
int launcher_binds_psx_known_at(const LauncherModel* m, int i, char* guid_out, int guid_size, char* name_out,
                                int name_size);
int launcher_binds_psx_name_is_custom(const LauncherModel* m, const char* guid);
void genesis_pad_label(int type, int index, int value, char out[32]);

} // extern "C"

// The config.ini path stored by launcher_binds_load, or "config.ini".
const char* launcher_binds_config_path(const LauncherModel* m);
// The bind-file path stored by launcher_binds_load, or fallback when none was given.
const char* launcher_binds_bind_path(const LauncherModel* m, const char* fallback);
// A chord text ("Ctrl+Alt+Shift+" prefixes and SDL's key name), empty for no key or no name.
std::string launcher_hotkey_chord(int32_t keycode, int32_t modifiers);
// Fills the hotkey rows: the defaults, then config.ini's KeyMap.
void lb_load_hotkeys(LauncherModel* m);
// "Controller …" plus the GUID's last 8 characters (or the whole short GUID), "Controller"
// for an empty one; cut to 63 characters.
std::string lb_fallback_pad_name(const char* guid);

} // namespace tolvane::launcher
