#pragma once
// NES bindings: four players' keys, the light-gun switches and twelve 3D-camera keys in the
// bind file ("keybinds.ini"). A new file gets the whole layout; later changes set single keys,
// so whatever else the file holds (the gamepad part the runtime reads) survives.
// Dormant: only a NES descriptor reaches this, and this program's is a Game Boy Advance one. Kept
// with the shared launcher, which serves the other consoles' descriptors; the tests run it.
#include <cstdint>

#include "launcher/model/launcher_bind_records.h"

namespace tolvane::launcher {

extern "C" {

void zui_nes_binds_init(ZuiNesBinds* b, const char* path);
int32_t zui_nes_binds_get(ZuiNesBinds* b, const char* path, int player, int key);
void zui_nes_binds_set(ZuiNesBinds* b, const char* path, int player, int key, int32_t code);
void zui_nes_binds_reset(ZuiNesBinds* b, const char* path, int player);
void zui_nes_zapper_get(ZuiNesBinds* b, const char* path, int* mouse, int* crosshair);
void zui_nes_zapper_set(ZuiNesBinds* b, const char* path, int mouse, int crosshair);
int32_t zui_nes_camera_bind_get(ZuiNesBinds* b, const char* path, int action);
void zui_nes_camera_bind_set(ZuiNesBinds* b, const char* path, int action, int32_t code);
void zui_nes_camera_bind_reset(ZuiNesBinds* b, const char* path);
}

} // namespace tolvane::launcher
