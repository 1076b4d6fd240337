/*
 * Declares two families of C calls for PlayStation input, one for keyboard keys and one for
 * gamepad mappings. Keyboard calls pick an entry by player and key, pad calls by the controller's
 * guid, so a mapping belongs to a device and not to a player. Unlike the Game Boy and Genesis
 * calls, these take no record from the caller, only the path.
 */
#pragma once
// PlayStation bindings: the keyboard map (five players, a primary and an alternate key per
// input) in the bind file, and the pad mapping (the gamepad-mapping store with the PlayStation
// inputs) in "input.ini" beside it.
#include <cstddef>
#include <cstdint>

#include "launcher/input/zui_pad_binds.h"

extern "C" {

enum { ZUI_PSX_PLAYERS = 5, ZUI_PSX_KEYS = 24 };

extern const PadBindsSpec kPsxPadSpec;

void zui_psx_binds_init(const char* path);
int32_t zui_psx_binds_get(const char* path, int player, int key);
void zui_psx_binds_set(const char* path, int player, int key, int32_t code);
// The slot picks between the primary and the alternate key; the calls without a slot name only
// player and key.
int32_t zui_psx_binds_get_slot(const char* path, int player, int key, int slot);
void zui_psx_binds_set_slot(const char* path, int player, int key, int slot, int32_t code);
void zui_psx_binds_save(const char* path);
void zui_psx_binds_reset(const char* path, int player);

void zui_psx_pad_binds_init(const char* path);
void zui_psx_pad_binds_label(const char* path, const char* guid, int key, char* buf, std::size_t size);
void zui_psx_pad_binds_set(const char* path, const char* guid, int key, int kind, int code, int direction);
void zui_psx_pad_binds_reset(const char* path, const char* guid);
void zui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void zui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone);
void zui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
void zui_psx_pad_binds_delete(const char* path, const char* guid);
int zui_psx_pad_binds_known_count(const char* path);
// Two separate buffers are filled, each with its own size, so neither size may be passed for the
// other.
int zui_psx_pad_binds_known_at(const char* path, int position, char* guid, std::size_t guid_size, char* label,
                               std::size_t label_size);
void zui_psx_pad_binds_name(const char* path, const char* guid, char* buf, std::size_t size);
int zui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int zui_psx_pad_binds_deadzone(const char* path, const char* guid);
}
