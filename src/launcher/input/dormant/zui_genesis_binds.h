#pragma once
// Genesis bindings: four players' keys and gamepad bindings in sections "input.p1" to
// "input.p4" of "settings.ini". A change rewrites only that player's lines in place.
// Dormant: only a Genesis descriptor reaches this, and this program's is a Game Boy Advance one.
// Kept with the shared launcher, which serves the other consoles' descriptors; the tests run it.
#include <cstdint>

#include "launcher/model/launcher_bind_records.h"

namespace tolvane::launcher {

extern "C" {

void zui_genesis_binds_init(ZuiGenesisBinds* g, const char* path);
int32_t zui_genesis_binds_get_key(ZuiGenesisBinds* g, const char* path, int player, int button);
// kind 0 none, 1 controller button, 2 controller axis (direction -1 or +1).
int zui_genesis_binds_get_pad(ZuiGenesisBinds* g, const char* path, int player, int button, int* kind, int* code,
                              int* direction);
void zui_genesis_binds_set_key(ZuiGenesisBinds* g, const char* path, int player, int button, int32_t code);
void zui_genesis_binds_set_pad(ZuiGenesisBinds* g, const char* path, int player, int button, int kind, int code,
                               int direction);
void zui_genesis_binds_reset(ZuiGenesisBinds* g, const char* path, int player);
}

} // namespace tolvane::launcher
