#pragma once
// Genesis bindings: four players' keys and gamepad bindings in sections "input.p1" to
// "input.p4" of "settings.ini". A change rewrites only that player's lines in place.
#include <cstdint>

extern "C" {

enum { ZUI_GENESIS_PLAYERS = 4, ZUI_GENESIS_BUTTONS = 12 };

struct ZuiGenesisPad {
    int kind, code, direction;
};

// The bindings of one owner. All zero: not read yet.
struct ZuiGenesisBinds {
    int32_t keys[ZUI_GENESIS_PLAYERS][ZUI_GENESIS_BUTTONS];
    ZuiGenesisPad pads[ZUI_GENESIS_PLAYERS][ZUI_GENESIS_BUTTONS];
    int32_t loaded;
    char path[1024];
};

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
