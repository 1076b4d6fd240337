// The binding front end: picks the bind store of the model's console profile, fills the
// model's row texts from it and writes every change through it.
#include "launcher/input/launcher_binds.h"

#include <SDL.h>

#include <cstring>
#include <string>

#include "launcher/input/launcher_binds_internal.h"
#include "launcher/input/launcher_keys.h"
#include "launcher/input/quarnui_keybinds.h"
#include "launcher/input/dormant/zui_gb_binds.h"
#include "launcher/input/dormant/zui_genesis_binds.h"
#include "launcher/input/dormant/zui_n64_binds.h"
#include "launcher/input/dormant/zui_nes_binds.h"
#include "launcher/input/dormant/zui_psx_binds.h"
#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"
#include "platform/platform.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// Display rows of the keyboard map's profiles, as indexes of its sixteen buttons.
const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
// Each entry is the store's button index for that row. The SNES list uses all of indexes 0 to 11
// (row 6 is button 2), while the ten-row list above skips 2 and 3, so its row 6 is button 4.
// Reordering a list changes which stored key a row reads and writes.
const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};

// Both ends are included, so in(row, 0, 7) accepts eight rows.
bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Players are 1-based in this file while the model's row arrays start at 0, hence the player - 1.
void key_row(LauncherModel* m, int player, int row, int32_t code) {
    launcher_key_label(code, m->binding.key[player - 1][row]);
}

void alt_row(LauncherModel* m, int player, int row, int32_t code) {
    launcher_key_label(code, m->binding.alt[player - 1][row]);
}

// Any profile other than "gba" gets the twelve-row list. Callers must bound their row by *len
// before indexing, because the two arrays differ in length.
const int* kb_map(const LauncherModel* m, int* len) {
    if (lb_is(m, "gba")) {
        *len = 10;
        return kGbaKbIndex;
    }
    *len = 12;
    return kKbIndexSnes;
}

// The Nintendo 64 store is asked for device 0, slot 0 and takes no player number. The keyboard map
// is therefore shared, and every player's rows show the same keys.
void n64_key_row(LauncherModel* m, int player, int row) {
    int kind = 0, value = -1;
    zui_n64_binds_get(&m->binds.n64, lb_n64_path(m), 0, row, 0, &kind, &value);
    zui_n64_binds_label(kind, value, m->binding.key[player - 1][row], 32);
}

// Pad bindings here are kept by player number, unlike the PlayStation and Nintendo 64 ones, which
// are looked up by the pad's GUID.
void genesis_pad_row(LauncherModel* m, int player, int row) {
    int kind = 0, code = 0, dir = 0;
    zui_genesis_binds_get_pad(&m->binds.genesis, lb_genesis_path(m), player - 1, row, &kind, &code, &dir);
    genesis_pad_label(kind, code, dir, m->binding.pad[player - 1][row]);
}

// Slot 0 is the primary key and slot 1 the alternate. The pad text comes from a different store
// and is looked up by the player's pad GUID, so two players with the same GUID read the same
// mapping.
void psx_rows(LauncherModel* m, int player) {
    for (int r = 0; r < 24; ++r) {
        key_row(m, player, r, zui_psx_binds_get_slot(&m->binds.psx, lb_psx_path(m), player - 1, r, 0));
        alt_row(m, player, r, zui_psx_binds_get_slot(&m->binds.psx, lb_psx_path(m), player - 1, r, 1));
        zui_psx_pad_binds_label(&m->binds.pads, m->binds.psx_pad_path, lb_guid(m, player), r,
                                m->binding.pad[player - 1][r], 32);
    }
}

// Runs over all eight player numbers whatever the profile; lb_reload_player returns early for
// numbers that a smaller profile leaves out.
void reload_all(LauncherModel* m) {
    for (int p = 1; p <= 8; ++p) lb_reload_player(m, p);
}

} // namespace

// ---- paths and profile ---------------------------------------------------------------------
const char* launcher_binds_config_path(const LauncherModel* m) {
    const char* path = m->binds.config_path;
    return path && *path ? path : "config.ini";
}

const char* launcher_binds_bind_path(const LauncherModel* m, const char* fallback) {
    const char* path = m->binds.keybinds_path;
    return path && *path ? path : fallback;
}

const char* lb_psx_path(const LauncherModel* m) { return launcher_binds_bind_path(m, "keybinds.ini"); }
const char* lb_n64_path(const LauncherModel* m) { return launcher_binds_bind_path(m, "input.cfg"); }
const char* lb_nes_path(const LauncherModel* m) { return launcher_binds_bind_path(m, "keybinds.ini"); }
const char* lb_genesis_path(const LauncherModel* m) { return launcher_binds_bind_path(m, "settings.ini"); }
const char* lb_gb_path(const LauncherModel* m) { return launcher_binds_bind_path(m, "runtime_prefs.ini"); }
// Unlike the paths above, the pad paths have no fallback. launcher_binds_load fills only the one
// its profile needs, and the others keep the empty text of a zero-filled model.
const char* lb_psx_pad_path(const LauncherModel* m) { return m->binds.psx_pad_path; }
const char* lb_n64_pad_path(const LauncherModel* m) { return m->binds.n64_pad_path; }

std::string lb_keybinds_location(const LauncherModel* m) {
    // One keybinds.ini for the launcher and the game: beside config.ini, in the program's
    // folder when the descriptor names no config.ini.
    // The program's folder as the other files beside the program find it, so a scratch folder
    // given for them holds this one too.
    const char* config = m->binds.config_path;
    if (config && *config) return config;
    const std::string dir = lm_exe_dir(m);
    // An unknown program folder gives an empty text, not a bare "config.ini".
    return dir.empty() ? std::string() : (std::filesystem::path(dir) / "config.ini").string();
}

// A null model, profile or id matches nothing. A function that starts by returning on !lb_is(...)
// has thereby rejected a null model too.
bool lb_is(const LauncherModel* m, const char* id) {
    return m && m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

const char* lb_guid(const LauncherModel* m, int player) { return m->settings.pad_guid[player - 1]; }

// Source value 2 is the one that counts as a gamepad.
bool lb_gamepad_player(const LauncherModel* m, int player) { return m->settings.source[player - 1] == 2; }

// Rebuilds one player's row texts from the store, never from the value just edited, so the rows
// show what the store now holds. Player numbers outside 1 to 8 are ignored.
void lb_reload_player(LauncherModel* m, int player) {
    if (!m || !in(player, 1, 8)) return;
    if (lb_is(m, "psx")) {
        psx_rows(m, player);
    } else if (lb_is(m, "nes")) {
        // With the bindings kept in the settings, the NES store is not opened at load, so it must
        // not be read here; the rows stay as they are.
        if (m->binds_in_settings) return;
        for (int r = 0; r < 8; ++r)
            key_row(m, player, r, zui_nes_binds_get(&m->binds.nes, lb_nes_path(m), player - 1, r));
    } else if (lb_is(m, "genesis")) {
        for (int r = 0; r < 12; ++r) {
            key_row(m, player, r, zui_genesis_binds_get_key(&m->binds.genesis, lb_genesis_path(m), player - 1, r));
            genesis_pad_row(m, player, r);
        }
    } else if (lb_is(m, "gb") || lb_is(m, "gbc")) {
        // The Game Boy store takes no player number, so only player 1 has rows.
        if (player != 1) return;
        for (int r = 0; r < 8; ++r) {
            key_row(m, 1, r, zui_gb_binds_get_slot(&m->binds.gb, lb_gb_path(m), r, 0));
            alt_row(m, 1, r, zui_gb_binds_get_slot(&m->binds.gb, lb_gb_path(m), r, 1));
        }
    } else if (lb_is(m, "n64")) {
        for (int r = 0; r < 18; ++r) {
            n64_key_row(m, player, r);
            zui_n64_pad_binds_source(&m->binds.pads, m->binds.n64_pad_path, lb_guid(m, player), r,
                                     m->binding.pad[player - 1][r], 32);
        }
    } else {
        // The keyboard map serves two players; this also ends the calls reload_all makes for
        // players 3 to 8.
        if (player > 2) return;
        int len = 0;
        const int* map = kb_map(m, &len);
        for (int r = 0; r < len; ++r)
            key_row(m, player, r, quarnui_keybinds_get_button(&m->binds.keys, player, map[r]));
        if (lb_is(m, "snes")) lb_snes_pad_rows(m, player);
    }
}

extern "C" {

// Order matters here. The paths are stored first because the lb_ path helpers read them, then the
// profile's store is opened, and only then are the rows filled from it. The two path pointers are
// kept, not copied.
void launcher_binds_load(LauncherModel* m, const char* config_path, const char* bind_path) {
    if (!m) return;
    m->binds.config_path = config_path;
    m->binds.keybinds_path = bind_path;
    if (lb_is(m, "psx")) {
        zui_psx_binds_init(&m->binds.psx, lb_psx_path(m));
        // The pad path has to be in the model before the pad store is opened, and it is read again
        // by each later pad call. The size passed is that of the model's own buffer.
        zui_pad_binds_sibling_path(lb_psx_path(m), "input.ini", m->binds.psx_pad_path, sizeof m->binds.psx_pad_path);
        zui_psx_pad_binds_init(&m->binds.pads, m->binds.psx_pad_path);
        launcher_binds_hydrate_psx_pad_names(m);
    } else if (lb_is(m, "n64")) {
        zui_n64_binds_init(&m->binds.n64, lb_n64_path(m));
        zui_n64_pad_binds_path(lb_n64_path(m), m->binds.n64_pad_path, sizeof m->binds.n64_pad_path);
        zui_n64_pad_binds_init(&m->binds.pads, m->binds.n64_pad_path);
    } else if (lb_is(m, "nes")) {
        if (m->binds_in_settings) {
            // In the settings a negative number means off; zero and above mean on.
            m->zapper_mouse = m->settings.zapper_mouse >= 0;
            m->zapper_crosshair = m->settings.zapper_crosshair >= 0;
        } else {
            zui_nes_binds_init(&m->binds.nes, lb_nes_path(m));
            // Both flags start as on, then are reduced to 0 or 1 when they go into the model.
            int mouse = 1, cross = 1;
            zui_nes_zapper_get(&m->binds.nes, lb_nes_path(m), &mouse, &cross);
            m->zapper_mouse = uint8_t(mouse != 0);
            m->zapper_crosshair = uint8_t(cross != 0);
        }
    } else if (lb_is(m, "genesis")) {
        zui_genesis_binds_init(&m->binds.genesis, lb_genesis_path(m));
    } else if (lb_is(m, "gb") || lb_is(m, "gbc")) {
        zui_gb_binds_init(&m->binds.gb, lb_gb_path(m));
    } else {
        // The keyboard map serves every profile id not named above, "gba" and "snes" among them.
        quarnui_keybinds_init(&m->binds.keys, lb_keybinds_location(m).c_str());
    }
    reload_all(m);
    // Does nothing unless this is an NES profile with its own bind store. The hotkeys that follow
    // are loaded for every profile, since they come from config.ini.
    launcher_binds_refresh_camera(m);
    lb_load_hotkeys(m);
}

void launcher_binds_refresh(LauncherModel* m) { reload_all(m); }

// Binds a primary key. Each branch checks player and row against its console's limits, writes the
// store, then reads the binding back for the row text. Out-of-range requests are dropped without a
// message.
void launcher_binds_set_button(LauncherModel* m, int player, int row, int32_t code) {
    if (!m || !m->profile) return;
    if (lb_is(m, "n64")) {
        if (!in(player, 1, 8) || !in(row, 0, 17)) return;
        // Writes device 0, slot 0 with kind 1, the keyboard kind. As the map is shared by all
        // players, every player's rows are then rebuilt.
        zui_n64_binds_set(&m->binds.n64, lb_n64_path(m), 0, row, 0, 1, code);
        reload_all(m);
    } else if (lb_is(m, "psx") || lb_is(m, "gb") || lb_is(m, "gbc")) {
        // These consoles have two keys per input, so this call means slot 0; the range checks are
        // made in the slot function.
        launcher_binds_set_button_slot(m, player, row, 0, code);
    } else if (lb_is(m, "nes")) {
        if (!in(player, 1, 8) || !in(row, 0, 7)) return;
        zui_nes_binds_set(&m->binds.nes, lb_nes_path(m), player - 1, row, code);
        key_row(m, player, row, zui_nes_binds_get(&m->binds.nes, lb_nes_path(m), player - 1, row));
    } else if (lb_is(m, "genesis")) {
        if (!in(player, 1, 2) || !in(row, 0, 11)) return;
        zui_genesis_binds_set_key(&m->binds.genesis, lb_genesis_path(m), player - 1, row, code);
        key_row(m, player, row, zui_genesis_binds_get_key(&m->binds.genesis, lb_genesis_path(m), player - 1, row));
    } else {
        int len = 0;
        const int* map = kb_map(m, &len);
        // This check must come before map[row]: with ten rows, row 10 would read past the array.
        if (!in(player, 1, 2) || !in(row, 0, len - 1)) return;
        quarnui_keybinds_set_button(&m->binds.keys, player, map[row], code);
        // The set call above takes no file path, so the change is written to the file by this
        // separate save.
        quarnui_keybinds_save(&m->binds.keys);
        key_row(m, player, row, quarnui_keybinds_get_button(&m->binds.keys, player, map[row]));
    }
}

// Only the Game Boy and PlayStation profiles have a second key per input; for any other profile
// the call does nothing.
void launcher_binds_set_button_slot(LauncherModel* m, int player, int row, int slot, int32_t code) {
    if (!m) return;
    if (lb_is(m, "gb") || lb_is(m, "gbc")) {
        if (player != 1 || !in(row, 0, 7)) return;
        zui_gb_binds_set_slot(&m->binds.gb, lb_gb_path(m), row, slot, code);
        lb_reload_player(m, 1);
    } else if (lb_is(m, "psx")) {
        if (!in(player, 1, 8) || !in(row, 0, 23)) return;
        zui_psx_binds_set_slot(&m->binds.psx, lb_psx_path(m), player - 1, row, slot, code);
        // All 24 rows are read again, not just the edited one, so a change the store makes to
        // another row shows as well. Pad texts are left alone because the key map does not affect
        // them.
        for (int r = 0; r < 24; ++r) {
            key_row(m, player, r, zui_psx_binds_get_slot(&m->binds.psx, lb_psx_path(m), player - 1, r, 0));
            alt_row(m, player, r, zui_psx_binds_get_slot(&m->binds.psx, lb_psx_path(m), player - 1, r, 1));
        }
    }
}

void launcher_binds_set_field(LauncherModel* m, int player, int row, int slot, int kind, int32_t value) {
    if (!lb_is(m, "n64") || !in(player, 1, 8) || !in(row, 0, 17)) return;
    // Kind 1 belongs to the keyboard, device 0, whatever the player uses. Other kinds go to device
    // 1 for a gamepad player: with source 2, kind 3 goes to device 1 but kind 1 still to device 0.
    const int device = kind == 1 ? 0 : (lb_gamepad_player(m, player) ? 1 : 0);
    zui_n64_binds_set(&m->binds.n64, lb_n64_path(m), device, row, slot, kind, value);
    reload_all(m);
}

void launcher_binds_set_pad_button(LauncherModel* m, int player, int row, int type, int index, int value) {
    if (!m || !in(player, 1, 8)) return;
    const char* guid = lb_guid(m, player);
    const char* name = m->pad_name[player - 1];
    if (lb_is(m, "psx")) {
        // The mapping is filed under the pad's GUID, so without one there is nothing to store it
        // under.
        if (!in(row, 0, 23) || !*guid) return;
        zui_psx_pad_binds_set(&m->binds.pads, m->binds.psx_pad_path, guid, row, type, index, value);
        zui_psx_pad_binds_remember(&m->binds.pads, m->binds.psx_pad_path, guid, name, -1);
        zui_psx_pad_binds_label(&m->binds.pads, m->binds.psx_pad_path, guid, row, m->binding.pad[player - 1][row],
                                32);
    } else if (lb_is(m, "n64")) {
        if (!in(row, 0, 17) || !*guid) return;
        zui_n64_pad_binds_set(&m->binds.pads, m->binds.n64_pad_path, guid, row, type, index, value);
        zui_n64_pad_binds_remember(&m->binds.pads, m->binds.n64_pad_path, guid, name, -1);
        // The Nintendo 64 binding is written twice: by GUID in the pad store above, and translated
        // for the bind file below. Type 1 with index 5 becomes kind 2, code 5; type 2 with index 1
        // and value -1 becomes kind 4, code 1, and with value 1 kind 3, code 1. Other types leave
        // kind 0, code -1.
        int kind = 0, code = -1;
        if (type == 1) kind = 2, code = index;
        else if (type == 2) kind = value < 0 ? 4 : 3, code = index;
        // Device 1 has neither player nor GUID, so it holds the latest edit made on any pad for
        // this row.
        zui_n64_binds_set(&m->binds.n64, lb_n64_path(m), 1, row, 0, kind, code);
        zui_n64_pad_binds_source(&m->binds.pads, m->binds.n64_pad_path, guid, row, m->binding.pad[player - 1][row],
                                 32);
    } else if (lb_is(m, "snes")) {
        if (player > 2) return;
        // The SNES pad functions number players from 0.
        snes_gamepad_set_button(m, player - 1, row, type, index, value);
    } else if (lb_is(m, "genesis")) {
        if (player > 2 || !in(row, 0, 11)) return;
        zui_genesis_binds_set_pad(&m->binds.genesis, lb_genesis_path(m), player - 1, row, type, index, value);
        genesis_pad_row(m, player, row);
    }
}

// Restores one player's bindings in the store, then rebuilds the rows. What is reset depends on
// the profile and, where pads have their own store, on the player's pad.
void launcher_binds_reset_player(LauncherModel* m, int player) {
    if (!in(player, 1, 8)) return;
    if (lb_is(m, "n64")) {
        // A gamepad player with a known GUID resets both copies of the pad mapping, the one under
        // the GUID and device 1. Otherwise only the keyboard, device 0, is reset. Either device is
        // shared, so all players are reloaded.
        if (lb_gamepad_player(m, player) && *lb_guid(m, player)) {
            zui_n64_pad_binds_reset(&m->binds.pads, m->binds.n64_pad_path, lb_guid(m, player));
            zui_n64_binds_reset_device(&m->binds.n64, lb_n64_path(m), 1);
        } else {
            zui_n64_binds_reset_device(&m->binds.n64, lb_n64_path(m), 0);
        }
        reload_all(m);
        return;
    }
    if (lb_is(m, "psx")) {
        // The GUID alone decides: a player who has one gets only the pad mapping reset and keeps
        // the keyboard map.
        if (*lb_guid(m, player)) zui_psx_pad_binds_reset(&m->binds.pads, m->binds.psx_pad_path, lb_guid(m, player));
        else zui_psx_binds_reset(&m->binds.psx, lb_psx_path(m), player - 1);
    } else if (lb_is(m, "nes")) {
        zui_nes_binds_reset(&m->binds.nes, lb_nes_path(m), player - 1);
    } else if (lb_is(m, "genesis")) {
        if (player > 2) return;
        zui_genesis_binds_reset(&m->binds.genesis, lb_genesis_path(m), player - 1);
    } else if (lb_is(m, "gb") || lb_is(m, "gbc")) {
        if (player != 1) return;
        zui_gb_binds_reset(&m->binds.gb, lb_gb_path(m));
    } else {
        if (player > 2) return;
        quarnui_keybinds_reset_player(&m->binds.keys, player);
        quarnui_keybinds_save(&m->binds.keys);
        // SNES pad bindings live outside the keyboard map, so they need their own reset; "gba"
        // stops at the keys.
        if (lb_is(m, "snes")) snes_gamepad_reset_player(m, player - 1);
    }
    lb_reload_player(m, player);
}

// The twelve camera rows belong to the model, not to a player, which is why lb_reload_player does
// not fill them.
void launcher_binds_refresh_camera(LauncherModel* m) {
    if (!lb_is(m, "nes") || m->binds_in_settings) return;
    for (int a = 0; a < 12; ++a)
        launcher_key_label(zui_nes_camera_bind_get(&m->binds.nes, lb_nes_path(m), a), m->binding.camera[a]);
}

void launcher_binds_set_camera(LauncherModel* m, int action, int32_t code) {
    if (!lb_is(m, "nes") || m->binds_in_settings || !in(action, 0, 11)) return;
    zui_nes_camera_bind_set(&m->binds.nes, lb_nes_path(m), action, code);
    // The label is taken from the store after the write, so it shows the key actually kept.
    launcher_key_label(zui_nes_camera_bind_get(&m->binds.nes, lb_nes_path(m), action), m->binding.camera[action]);
}

void launcher_binds_reset_camera(LauncherModel* m) {
    if (!lb_is(m, "nes") || m->binds_in_settings) return;
    zui_nes_camera_bind_reset(&m->binds.nes, lb_nes_path(m));
    launcher_binds_refresh_camera(m);
}

// Writes to the NES store only; the model's own zapper_mouse and zapper_crosshair are not changed
// here.
void launcher_binds_set_zapper(LauncherModel* m, int mouse, int crosshair) {
    zui_nes_zapper_set(&m->binds.nes, lb_nes_path(m), mouse, crosshair);
}

} // extern "C"

} // namespace tolvane::launcher
