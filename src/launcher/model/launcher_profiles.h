#pragma once
// Console profiles: what is fixed per console the launcher can front (buttons, pictures,
// player cap, panels, screen models, media patterns, save kind, hotkeys). Read-only rows;
// the model keeps a pointer to the one its descriptor selects.
#include <cstdint>

#include "launcher/model/quarn_launcher_c.h"

namespace tolvane::launcher {

extern "C" {

struct LauncherModel;

struct LauncherPadButton {
    const char* name;
    uint64_t index;
};

struct LauncherPadMode {
    int32_t id;
    const char* label;
    int32_t button_count;
};

struct LauncherSystemProfile {
    const char* id; // "snes", "psx", "gbc", "gb", "nds", "vb", "n64", "genesis", "gba", "smsgg", "nes"
    const char* system_name;
    const char* media_noun;
    const LauncherPadButton* pad_buttons;
    int32_t button_count;
    const char* pad_image;
    const char* pad_analog_image;
    const char* pad_digital_image;
    int32_t player_cap;
    int32_t key_slots;
    const LauncherPadMode* pad_modes;
    int32_t pad_mode_count;
    int32_t pad_bindings;
    const int32_t* button_grid;
    int32_t grid_cols;
    int32_t grid_rows;
    int32_t has_controller_paks;
    int32_t save_kind; // 0 none, 1 battery-save file, 2 memory cards
    int32_t memcard_slots;
    uint8_t (*memcard_inspect)(LauncherModel* model, int32_t slot);
    int32_t widescreen_cells;
    int32_t media_kind; // 1 disc, 0 cartridge image
    int32_t (*media_hook)(LauncherModel* model, const char* path);
    uint32_t hotkey_mask;
    const char* const* dashboard_panels; // null-terminated panel ids
    const char* const* settings_panels;
    const char* const* controller_panels;
    const char* const* screen_kinds;
    int32_t screen_kind_count;
    const char* const* media_patterns;
    int32_t media_pattern_count;
    const char* media_filter;
    const char* const* renderer_labels; // two texts, or null
    int32_t fixed_audio_rate;
    const char* brand_image;
    const char* wordmark_image;
    int32_t copier_header;    // dumps may carry a 512-byte copier header
    uint64_t max_media_bytes; // largest medium read whole (identification, patching)
};

extern const LauncherSystemProfile kSystemProfileSnes;
extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfile_vb;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfile_smsgg;
extern const LauncherSystemProfile kSystemProfileNes;

// The row a descriptor selects (null descriptor: the SUPER NINTENDO row).
const LauncherSystemProfile* launcher_profile_for_game(const QuarnLauncherCGame* game);

} // extern "C"

} // namespace tolvane::launcher
