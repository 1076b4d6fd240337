#pragma once
// The binding stores of one launcher model: the files the descriptor named at load and each
// console's store. Plain data, zero-filled with the model, which means nothing read yet; a
// store reads its file on first use, so two models never see each other's bindings.
#include "launcher/input/quarnui_keybinds.h"
#include "launcher/input/zui_gb_binds.h"
#include "launcher/input/zui_genesis_binds.h"
#include "launcher/input/zui_n64_binds.h"
#include "launcher/input/zui_nes_binds.h"
#include "launcher/input/zui_pad_binds.h"
#include "launcher/input/zui_psx_binds.h"

extern "C" {

struct LauncherBindStores {
    const char* config_path;   // null or empty: "config.ini"
    const char* keybinds_path; // null or empty: each console's own file name
    char psx_pad_path[1024];   // the pad-mapping files beside the bind file
    char n64_pad_path[1024];
    ZuiPsxBinds psx;
    ZuiN64Binds n64;
    ZuiNesBinds nes;
    ZuiGenesisBinds genesis;
    ZuiGbBinds gb;
    ZuiPadBinds pads; // the PlayStation and Nintendo 64 pad mappings
    QuarnKeybindsStore keys;
};

} // extern "C"
