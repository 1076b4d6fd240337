#pragma once
// Game Boy bindings: eight actions with a primary and an alternate key, as flat lines
// "keyboard.<action>.<slot>=key:<code>" in "runtime_prefs.ini"; every other line is kept.
#include <cstdint>

extern "C" {

enum { ZUI_GB_ACTIONS = 8, ZUI_GB_SLOTS = 2 };

void zui_gb_binds_init(const char* path);
int32_t zui_gb_binds_get_slot(const char* path, int action, int slot);
int32_t zui_gb_binds_get(const char* path, int action);
void zui_gb_binds_set_slot(const char* path, int action, int slot, int32_t code);
void zui_gb_binds_set(const char* path, int action, int32_t code);
void zui_gb_binds_reset(const char* path);
}
