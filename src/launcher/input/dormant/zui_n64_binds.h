#pragma once
// Nintendo 64 bindings: one key map shared by all players in "input.cfg" (a keyboard device
// and a pad device, two slots per input) and the pad mapping (the gamepad-mapping store with
// the Nintendo 64 inputs) in "input.ini" beside the bind file.
// Dormant: only a Nintendo 64 descriptor reaches this, and this program's is a Game Boy Advance
// one. Kept with the shared launcher, which serves the other consoles' descriptors; the tests run
// it.
#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_bind_records.h"

#include "launcher/input/dormant/zui_pad_binds.h"

namespace tolvane::launcher {

extern "C" {

extern const PadBindsSpec kN64PadSpec;

void zui_n64_binds_init(ZuiN64Binds* b, const char* path);
void zui_n64_binds_get(ZuiN64Binds* b, const char* path, int device, int input, int slot, int* kind, int* code);
void zui_n64_binds_set(ZuiN64Binds* b, const char* path, int device, int input, int slot, int kind, int code);
void zui_n64_binds_reset_device(ZuiN64Binds* b, const char* path, int device);
void zui_n64_binds_label(int kind, int code, char* buf, std::size_t size);

void zui_n64_pad_binds_path(const char* bind_path, char* buf, std::size_t size);
void zui_n64_pad_binds_init(ZuiPadBinds* b, const char* path);
void zui_n64_pad_binds_source(ZuiPadBinds* b, const char* path, const char* guid, int key, char* buf, std::size_t size);
void zui_n64_pad_binds_set(ZuiPadBinds* b, const char* path, const char* guid, int key, int kind, int code,
                           int direction);
void zui_n64_pad_binds_reset(ZuiPadBinds* b, const char* path, const char* guid);
void zui_n64_pad_binds_remember(ZuiPadBinds* b, const char* path, const char* guid, const char* name, int deadzone);
void zui_n64_pad_binds_save_profile(ZuiPadBinds* b, const char* path, const char* guid, const char* name, int custom,
                                    int deadzone);
void zui_n64_pad_binds_rename(ZuiPadBinds* b, const char* path, const char* guid, const char* name);
void zui_n64_pad_binds_delete(ZuiPadBinds* b, const char* path, const char* guid);
int zui_n64_pad_binds_known_count(ZuiPadBinds* b, const char* path);
int zui_n64_pad_binds_known_at(ZuiPadBinds* b, const char* path, int position, char* guid, std::size_t guid_size,
                               char* label, std::size_t label_size);
void zui_n64_pad_binds_name(ZuiPadBinds* b, const char* path, const char* guid, char* buf, std::size_t size);
int zui_n64_pad_binds_name_is_custom(ZuiPadBinds* b, const char* path, const char* guid);
int zui_n64_pad_binds_deadzone(ZuiPadBinds* b, const char* path, const char* guid);
}

} // namespace tolvane::launcher
