#pragma once
// Game Boy bindings: eight actions with a primary and an alternate key, as flat lines
// "keyboard.<action>.<slot>=key:<code>" in "runtime_prefs.ini"; every other line is kept.
// Dormant: only a Game Boy or Game Boy Color descriptor reaches this, and this program's is a Game
// Boy Advance one. Kept with the shared launcher, which serves the other consoles' descriptors; the
// tests run it.
#include <cstdint>

#include "launcher/model/launcher_bind_records.h"

namespace tolvane::launcher {

extern "C" {

void zui_gb_binds_init(ZuiGbBinds* b, const char* path);
int32_t zui_gb_binds_get_slot(ZuiGbBinds* b, const char* path, int action, int slot);
int32_t zui_gb_binds_get(ZuiGbBinds* b, const char* path, int action);
void zui_gb_binds_set_slot(ZuiGbBinds* b, const char* path, int action, int slot, int32_t code);
void zui_gb_binds_set(ZuiGbBinds* b, const char* path, int action, int32_t code);
void zui_gb_binds_reset(ZuiGbBinds* b, const char* path);
}

} // namespace tolvane::launcher
