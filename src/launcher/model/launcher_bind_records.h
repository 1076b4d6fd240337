#pragma once
// The binding records of one launcher model: each console's bind store, the files the
// descriptor named at load and the rows the binding pages show. Plain data, zero-filled with
// the model, which means nothing read yet; a store reads its file on first use, so two models
// never see each other's bindings. The operations on them are in launcher/input.
#include <cstdint>

namespace tolvane::launcher {

extern "C" {

// ---- Game Boy ----
enum { ZUI_GB_ACTIONS = 8, ZUI_GB_SLOTS = 2 };

// The key map of one owner. All zero: not read yet.
struct ZuiGbBinds {
    int32_t keys[ZUI_GB_ACTIONS][ZUI_GB_SLOTS];
    int32_t loaded;
};

// ---- Genesis ----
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

// ---- NES ----
enum { ZUI_NES_PLAYERS = 4, ZUI_NES_KEYS = 8, ZUI_NES_CAMERA = 12 };

// The bindings of one owner. All zero: not read yet.
struct ZuiNesBinds {
    int32_t keys[ZUI_NES_PLAYERS][ZUI_NES_KEYS];
    int32_t camera[ZUI_NES_CAMERA];
    uint8_t seen[ZUI_NES_CAMERA]; // camera keys the file named
    uint8_t mouse, crosshair;
    uint8_t loaded;
    char path[1024];
};

// ---- the gamepad-mapping store ----
struct PadBindsSpec {
    const char* const* keys;     // pad input names, lower case
    const char* const* defaults; // default source per key, null for none
    int32_t count;               // keys; at most 24 are used, negative disables them
    int32_t cardinal_count;      // direction keys in the repair range
    int32_t default_deadzone;    // 0..100
    int32_t key_width;           // column width of keys; <= 0: longest key, at least 11
    const char* seed;            // top of a file that has no other content
    const char* const* probe;    // null-terminated line prefixes that mark a current file, or null
    int32_t first_cardinal;      // first direction key; negative counts as 0
};

enum { ZUI_PAD_MAX_STORES = 4, ZUI_PAD_MAX_PROFILES = 16, ZUI_PAD_MAX_KEYS = 24 };

typedef char ZuiPadValue[48];

struct ZuiPadProfile {
    char guid[40];
    char name[64];
    int32_t custom;
    int32_t deadzone;
    ZuiPadValue values[ZUI_PAD_MAX_KEYS];
    int32_t in_use;
};

struct ZuiPadStore {
    const PadBindsSpec* spec;
    ZuiPadValue defaults[ZUI_PAD_MAX_KEYS];
    ZuiPadProfile profiles[ZUI_PAD_MAX_PROFILES];
    int32_t loaded;
    char path[1024];
};

// The stores of one owner, one per pad layout in use. All zero: none read yet.
struct ZuiPadBinds {
    ZuiPadStore stores[ZUI_PAD_MAX_STORES];
};

// ---- PlayStation ----
enum { ZUI_PSX_PLAYERS = 5, ZUI_PSX_KEYS = 24 };

struct ZuiPsxSlots {
    int32_t primary, alternate;
};

// The keyboard map of one owner. All zero: not read yet.
struct ZuiPsxBinds {
    ZuiPsxSlots keys[ZUI_PSX_PLAYERS][ZUI_PSX_KEYS];
    int32_t loaded;
    char path[1024];
};

// ---- Nintendo 64 ----
enum { ZUI_N64_DEVICES = 2, ZUI_N64_INPUTS = 18, ZUI_N64_SLOTS = 2 };

struct ZuiN64Bind {
    int kind, code;
};

// The key map of one owner. All zero: not read yet.
struct ZuiN64Binds {
    ZuiN64Bind map[ZUI_N64_DEVICES][ZUI_N64_INPUTS][ZUI_N64_SLOTS];
    int32_t loaded;
    char path[1024];
};

// ---- the keyboard map file ----
enum { QUARNUI_KEYBINDS_BUTTONS = 16 };

struct QuarnKeybinds {
    int32_t player[2][QUARNUI_KEYBINDS_BUTTONS]; // SDL scancodes, 0 unbound
};

// The map and the file it came from. All zero: the default keys, no file chosen yet.
struct QuarnKeybindsStore {
    QuarnKeybinds binds;
    char ini_path[512];
    uint8_t primed; // binds holds the defaults or what was read since
};

// ---- the rows the binding pages show, as texts of 32 bytes ----
struct LauncherBindRows {
    int32_t count; // rows of each player's tables
    char key[8][24][32];
    char alt[8][24][32];
    char pad[8][24][32];
    char camera[12][32];
    char hotkey[18][32];
    char assist[9][2][32]; // the two-text rows at the end: key and pad label
};

// ---- the stores of one model ----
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

} // namespace tolvane::launcher
