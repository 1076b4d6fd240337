/*
 * Keeps controller mappings in memory and in step with an INI file, for several consoles through
 * one ZuiPadBinds. The spec picks the store and the path picks the file; the first call with a new
 * pair loads it, and later calls work from memory. Each operation that changes a profile then
 * writes the whole file again, while sections the store doesn't own are carried over. The macro at
 * the end fixes the spec, so that a console's callers pass only the record and the path. Nothing
 * here locks, so calls on the same record must not overlap.
 */
#pragma once
// The gamepad-mapping store: for one console, which SDL game-controller input drives each of
// its pad inputs, as a default mapping and as an override per remembered controller (by SDL
// joystick GUID, with a display name and a dead zone). One INI file, normally "input.ini"
// beside the console's bind file, which the console's own runtime also reads.
// Dormant: only a PlayStation or Nintendo 64 descriptor reaches this, and this program's is a Game
// Boy Advance one. Kept with the shared launcher, which serves the other consoles' descriptors; the
// tests run it.
#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_bind_records.h"

namespace tolvane::launcher {

extern "C" {

// Optional before the other calls, which load on demand. Use it to take up changes that something
// else has made to the file.
void zui_pad_binds_init(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path);
// For a controller that has just been seen: it creates the profile if needed and refreshes name
// and dead zone without undoing a name the user chose. A malformed GUID or a full table leaves
// everything as it was, and the caller isn't told.
void zui_pad_binds_remember(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid,
                            const char* name, int deadzone);
// For settings made on purpose: the custom mark is set to exactly what is passed, 0 included, and
// a negative dead zone means the spec's default.
void zui_pad_binds_save_profile(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid,
                                const char* name, int custom, int deadzone);
// Creates the profile if the controller isn't known yet. An empty name does nothing, so it can't
// be used to clear one.
void zui_pad_binds_rename(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid,
                          const char* name);
// An unknown GUID changes nothing and writes nothing. The profiles after the deleted one move down
// a position in known_at, so a list built earlier is stale.
void zui_pad_binds_delete(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid);
// An empty or unknown GUID shows the default mapping, so this works before any controller is
// remembered. The text is the stored SDL name, such as "dpup" or "leftx+".
void zui_pad_binds_label(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid, int key,
                         char* buf, std::size_t size);
// kind 1 controller button (code = SDL button), 2 axis (code = SDL axis, direction's sign).
void zui_pad_binds_set(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid, int key, int kind,
                       int code, int direction);
// Creates a profile for a controller that has none, so a reset also makes it known and counted.
void zui_pad_binds_reset(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid);
// The upper bound for known_at: positions run from 0 to this count less one. It is 0 when no store
// can be had.
int zui_pad_binds_known_count(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path);
// Returns 1 with both buffers filled, or 0 with both left untouched, so test the result before
// reading them. The order is that of the slots, and a new controller takes the first free one,
// which needn't be the last position.
int zui_pad_binds_known_at(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, int position, char* guid,
                           std::size_t guid_size, char* label, std::size_t label_size);
// Gives the stored name as it is, or an empty string for an unknown or unnamed controller.
// known_at is the one that makes up a label.
void zui_pad_binds_name(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid, char* buf,
                        std::size_t size);
// 1 only for a known profile with the mark set; an unknown controller gives 0, the same as one
// with an automatic name.
int zui_pad_binds_name_is_custom(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid);
// For an unknown controller this is the spec's default, so the caller needn't test whether a
// profile exists. Without a spec it is 0.
int zui_pad_binds_deadzone(ZuiPadBinds* b, const PadBindsSpec* spec, const char* path, const char* guid);
// The folder part of bind_path (through its last '/' or '\') followed by file_name.
void zui_pad_binds_sibling_path(const char* bind_path, const char* file_name, char* buf, std::size_t size);
}

// The thirteen store operations bound to one console's pad layout, named
// zui_<console>_pad_binds_<op> (the label operation is named by label_name).
#define ZUI_PAD_BINDS_BIND(console, spec, label_name)                                                                  \
    extern "C" {                                                                                                       \
    void zui_##console##_pad_binds_init(ZuiPadBinds* b, const char* path) { zui_pad_binds_init(b, &spec, path); }      \
    void label_name(ZuiPadBinds* b, const char* path, const char* guid, int key, char* buf, std::size_t size) {        \
        zui_pad_binds_label(b, &spec, path, guid, key, buf, size);                                                     \
    }                                                                                                                  \
    void zui_##console##_pad_binds_set(ZuiPadBinds* b, const char* path, const char* guid, int key, int kind,          \
                                       int code, int dir) {                                                            \
        zui_pad_binds_set(b, &spec, path, guid, key, kind, code, dir);                                                 \
    }                                                                                                                  \
    void zui_##console##_pad_binds_reset(ZuiPadBinds* b, const char* path, const char* guid) {                         \
        zui_pad_binds_reset(b, &spec, path, guid);                                                                     \
    }                                                                                                                  \
    void zui_##console##_pad_binds_remember(ZuiPadBinds* b, const char* path, const char* guid, const char* name,      \
                                            int dz) {                                                                  \
        zui_pad_binds_remember(b, &spec, path, guid, name, dz);                                                        \
    }                                                                                                                  \
    void zui_##console##_pad_binds_save_profile(ZuiPadBinds* b, const char* path, const char* guid, const char* name,  \
                                                int custom, int dz) {                                                  \
        zui_pad_binds_save_profile(b, &spec, path, guid, name, custom, dz);                                            \
    }                                                                                                                  \
    void zui_##console##_pad_binds_rename(ZuiPadBinds* b, const char* path, const char* guid, const char* name) {      \
        zui_pad_binds_rename(b, &spec, path, guid, name);                                                              \
    }                                                                                                                  \
    void zui_##console##_pad_binds_delete(ZuiPadBinds* b, const char* path, const char* guid) {                        \
        zui_pad_binds_delete(b, &spec, path, guid);                                                                    \
    }                                                                                                                  \
    int zui_##console##_pad_binds_known_count(ZuiPadBinds* b, const char* path) {                                      \
        return zui_pad_binds_known_count(b, &spec, path);                                                              \
    }                                                                                                                  \
    int zui_##console##_pad_binds_known_at(ZuiPadBinds* b, const char* path, int pos, char* guid, std::size_t gs,      \
                                           char* label, std::size_t ls) {                                              \
        return zui_pad_binds_known_at(b, &spec, path, pos, guid, gs, label, ls);                                       \
    }                                                                                                                  \
    void zui_##console##_pad_binds_name(ZuiPadBinds* b, const char* path, const char* guid, char* buf,                 \
                                        std::size_t size) {                                                            \
        zui_pad_binds_name(b, &spec, path, guid, buf, size);                                                           \
    }                                                                                                                  \
    int zui_##console##_pad_binds_name_is_custom(ZuiPadBinds* b, const char* path, const char* guid) {                 \
        return zui_pad_binds_name_is_custom(b, &spec, path, guid);                                                     \
    }                                                                                                                  \
    int zui_##console##_pad_binds_deadzone(ZuiPadBinds* b, const char* path, const char* guid) {                       \
        return zui_pad_binds_deadzone(b, &spec, path, guid);                                                           \
    }                                                                                                                  \
    }

} // namespace tolvane::launcher
