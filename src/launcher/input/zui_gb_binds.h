#pragma once
// Game Boy bindings: eight actions with a primary and an alternate key, as flat lines
// "keyboard.<action>.<slot>=key:<code>" in "runtime_prefs.ini"; every other line is kept.
#include <cstdint>

extern "C" {

enum { ZUI_GB_ACTIONS = 8, ZUI_GB_SLOTS = 2 };

// The key map of one owner. All zero: not read yet.
struct ZuiGbBinds {
    int32_t keys[ZUI_GB_ACTIONS][ZUI_GB_SLOTS];
    int32_t loaded;
};

void zui_gb_binds_init(ZuiGbBinds* b, const char* path);
int32_t zui_gb_binds_get_slot(ZuiGbBinds* b, const char* path, int action, int slot);
int32_t zui_gb_binds_get(ZuiGbBinds* b, const char* path, int action);
void zui_gb_binds_set_slot(ZuiGbBinds* b, const char* path, int action, int slot, int32_t code);
void zui_gb_binds_set(ZuiGbBinds* b, const char* path, int action, int32_t code);
void zui_gb_binds_reset(ZuiGbBinds* b, const char* path);
}
