#pragma once
// Shared between the binding front end's units: store paths and small model helpers.
#include <string>

namespace tolvane::launcher {

struct LauncherModel;

// Bind-store files of each console (the stored bind path, or the console's default name).
const char* lb_psx_path(const LauncherModel* m);
const char* lb_n64_path(const LauncherModel* m);
const char* lb_nes_path(const LauncherModel* m);
const char* lb_genesis_path(const LauncherModel* m);
const char* lb_gb_path(const LauncherModel* m);
const char* lb_psx_pad_path(const LauncherModel* m);
const char* lb_n64_pad_path(const LauncherModel* m);
// The path whose folder holds keybinds.ini (config.ini's, else the program's folder).
std::string lb_keybinds_location(const LauncherModel* m);

bool lb_is(const LauncherModel* m, const char* profile_id);
// Players are 1-based here.
const char* lb_guid(const LauncherModel* m, int player);
bool lb_gamepad_player(const LauncherModel* m, int player);
void lb_reload_player(LauncherModel* m, int player);
void lb_snes_pad_rows(LauncherModel* m, int player);

} // namespace tolvane::launcher
