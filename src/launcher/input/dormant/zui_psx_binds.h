#pragma once
// PlayStation bindings: the keyboard map (five players, a primary and an alternate key per
// input) in the bind file, and the pad mapping (the gamepad-mapping store with the PlayStation
// inputs) in "input.ini" beside it.
// Dormant: only a PlayStation descriptor reaches this, and this program's is a Game Boy Advance
// one. Kept with the shared launcher, which serves the other consoles' descriptors; the tests run
// it.
#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_bind_records.h"

#include "launcher/input/dormant/zui_pad_binds.h"

namespace tolvane::launcher {

extern "C" {

extern const PadBindsSpec kPsxPadSpec;

void zui_psx_binds_init(ZuiPsxBinds* b, const char* path);
int32_t zui_psx_binds_get(ZuiPsxBinds* b, const char* path, int player, int key);
void zui_psx_binds_set(ZuiPsxBinds* b, const char* path, int player, int key, int32_t code);
int32_t zui_psx_binds_get_slot(ZuiPsxBinds* b, const char* path, int player, int key, int slot);
void zui_psx_binds_set_slot(ZuiPsxBinds* b, const char* path, int player, int key, int slot, int32_t code);
void zui_psx_binds_save(ZuiPsxBinds* b, const char* path);
void zui_psx_binds_reset(ZuiPsxBinds* b, const char* path, int player);

void zui_psx_pad_binds_init(ZuiPadBinds* b, const char* path);
void zui_psx_pad_binds_label(ZuiPadBinds* b, const char* path, const char* guid, int key, char* buf, std::size_t size);
void zui_psx_pad_binds_set(ZuiPadBinds* b, const char* path, const char* guid, int key, int kind, int code,
                           int direction);
void zui_psx_pad_binds_reset(ZuiPadBinds* b, const char* path, const char* guid);
void zui_psx_pad_binds_remember(ZuiPadBinds* b, const char* path, const char* guid, const char* name, int deadzone);
void zui_psx_pad_binds_save_profile(ZuiPadBinds* b, const char* path, const char* guid, const char* name, int custom,
                                    int deadzone);
void zui_psx_pad_binds_rename(ZuiPadBinds* b, const char* path, const char* guid, const char* name);
void zui_psx_pad_binds_delete(ZuiPadBinds* b, const char* path, const char* guid);
int zui_psx_pad_binds_known_count(ZuiPadBinds* b, const char* path);
int zui_psx_pad_binds_known_at(ZuiPadBinds* b, const char* path, int position, char* guid, std::size_t guid_size,
                               char* label, std::size_t label_size);
void zui_psx_pad_binds_name(ZuiPadBinds* b, const char* path, const char* guid, char* buf, std::size_t size);
int zui_psx_pad_binds_name_is_custom(ZuiPadBinds* b, const char* path, const char* guid);
int zui_psx_pad_binds_deadzone(ZuiPadBinds* b, const char* path, const char* guid);
}

} // namespace tolvane::launcher
