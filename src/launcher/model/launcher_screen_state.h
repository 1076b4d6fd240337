#pragma once
// What the launcher's pages remember from one frame to the next: open dialogs and their text
// buffers, the times a note shows until, tab and layout choices. Plain data inside the model
// record, zero-filled with it (launcher_model_init sets the few fields that start elsewhere),
// so a page's state belongs to the one model a run keeps.
#include <cstdint>

namespace tolvane::launcher {

extern "C" {

struct LauncherRenameDialog {
    bool open;
    char name[64];
};

struct LauncherScreenState {
    // Controller configuration: the binding panel's automatic mapping (-1: none running), the
    // times the "saved" notes show until, the rename dialogs and the player tab.
    int32_t automap_player, automap_i;
    double profile_saved_until, kb_profile_saved_until, n64_saved_until;
    LauncherRenameDialog rename, snes_rename, n64_rename;
    int32_t player_tab;
    // Netplay pages. The waits are -1 while nothing is waited for; lobby_last_frame is the
    // ImGui frame the lobby dialog was last drawn in.
    bool network_settings_loaded;
    char host_create_status[160];
    double quiet_signin_since, waiting_since;
    bool lobby_settings_synced, lobby_rom_dismissed;
    double swap_decline_until;
    int32_t lobby_last_frame;
    // The clock those times are read on (seconds); null: ImGui's. Tests set one to skip a wait.
    double (*clock)();
    // Settings page and small panels.
    bool settings_two_col;
    bool pw_editing, zip_editing, cc_editing;
    char pw_buf[128], zip_buf[16], cc_buf[8];
    // Dashboard layout: the game panel's height and which panels fill their column.
    float game_visible_h;
    bool game_fill_h, save_fill_h;
};

// Texts the model's label operations hand out: valid until the same operation runs again on the
// same model. The operations read the model as const, so the record is a mutable member.
struct LauncherLabelTexts {
    char ws_cells[16], window_size[32], supersampling[24], interp_fps[24], rewind_depth[16], rewind_interval[16];
    char deadzone_pct[8], vsync_forced_off_by[128], scale[8], freq[16], account[64];
};

} // extern "C"

} // namespace tolvane::launcher
