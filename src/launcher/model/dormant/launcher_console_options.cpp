// Options that only other consoles' profiles and descriptors have: the PlayStation's memory
// cards and multitap, the Nintendo 64's transfer paks, the SNES's MSU-1 audio, the NES's light
// gun, the solar sensor of the cartridges that carry one, and the room size the netplay pages
// offer.
// Dormant: this program's descriptor names the Game Boy Advance profile, which has none of the
// consoles' options, has no solar sensor and supplies no netplay table. Kept with the shared
// launcher, which serves the other consoles' descriptors; the tests run it.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/text.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"
#include "launcher/model/dormant/quarnui_memcard.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }
bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }
// Accepts a null model, unlike is_psx, which dereferences m and relies on its callers to test it
// first.
bool memcards_offered(const LauncherModel* m) { return m && m->profile && m->profile->save_kind == 2; }
bool slot_ok(int32_t slot) { return slot == 0 || slot == 1; }
// The upper bound is the model's current number of pak ports, so a port can be valid for one model
// and refused for another.
bool port_ok(const LauncherModel* m, int32_t port) { return m && port >= 0 && port < launcher_model_pak_ports(m); }

// Fills the cached block mask and the formatted flag of a slot. Every early return leaves the
// slot's fields untouched, so callers clear memcard_inspected first; otherwise the previous card's
// contents would be shown for the new path.
void inspect_memcard(LauncherModel* m, int32_t slot) {
    const char* path = m->settings.memcard_path[slot];
    if (!m->memcard_inspect || lm_empty(path)) return;
    QuarnLauncherCMemcardInfo info = {};
    if (!m->memcard_inspect(path, &info)) return;
    uint16_t mask = 0;
    // Bit b stands for block b: a card with blocks 0 and 3 in use gives 0x0009.
    for (int b = 0; b < 15; ++b)
        if (info.block_used[b]) mask = uint16_t(mask | (1u << b));
    m->memcard_blocks[slot] = mask;
    m->memcard_formatted[slot] = info.formatted ? 1 : 0;
    m->memcard_inspected[slot] = 1;
}

// Copies text with leading and trailing blanks and tabs removed.
void set_trimmed(char* dst, std::size_t size, const char* text) {
    const std::string t = text ? tolvane::trim(text, " \t") : std::string();
    // One byte is kept for the terminator. size must not be 0, since size - 1 would wrap; the
    // callers pass the sizeof of a settings array. Null text stores an empty string.
    const std::size_t n = std::min<std::size_t>(t.size(), size - 1);
    std::memcpy(dst, t.data(), n);
    dst[n] = '\0';
}

} // namespace

extern "C" {

// Both 0 (never chosen) and 1 count as on; a negative value is off.
int launcher_model_memcard_enabled(const LauncherModel* m, int32_t slot) {
    if (!m || !slot_ok(slot)) return 0;
    return m->settings.memcard_enabled[slot] >= 0 ? 1 : 0;
}

// Returns a bit mask, not a count. The order of the tests matters: a card that was read wins, then
// a new or unreadable card reports 0, then the profile's own inspector is tried, and last come
// fixed masks.
uint16_t launcher_model_memcard_blocks_used(LauncherModel* m, int32_t slot) {
    if (!memcards_offered(m) || !slot_ok(slot)) return 0;
    if (m->memcard_inspected[slot]) return m->memcard_blocks[slot];
    // When the model has an inspector but the slot is not marked inspected, reading failed or no
    // card is set, so the result is empty and the fixed masks below are not reached.
    if (m->memcard_new[slot] || m->memcard_inspect) return 0;
    if (m->profile->memcard_inspect && m->profile->memcard_inspect(m, slot)) return m->memcard_blocks[slot];
    // As masks, 37 sets bits 0, 2 and 5, and 9 sets bits 0 and 3.
    return slot == 0 ? 37 : 9;
}

void launcher_model_set_memcard_path(LauncherModel* m, int32_t slot, const char* path) {
    if (!memcards_offered(m) || !slot_ok(slot)) return;
    safe_copy(m->settings.memcard_path[slot], 512, path);
    // The flags are cleared before the inspection because inspect_memcard sets them on success and
    // leaves them alone on failure.
    m->memcard_new[slot] = 0;
    m->memcard_formatted[slot] = 0;
    m->memcard_inspected[slot] = 0;
    inspect_memcard(m, slot);
}

// A blank card is written first; a card that cannot be written leaves the slot as it was.
void launcher_model_new_memcard(LauncherModel* m, int32_t slot, const char* path) {
    if (!memcards_offered(m) || !slot_ok(slot) || lm_empty(path)) return;
    // Formatting returns 0 on success. It runs before any field changes, which is what keeps the
    // old card in place on failure.
    if (quarnui_memcard_format_file(path) != 0) return;
    safe_copy(m->settings.memcard_path[slot], 512, path);
    m->memcard_new[slot] = 0;
    m->memcard_formatted[slot] = 0;
    m->memcard_inspected[slot] = 0;
    inspect_memcard(m, slot);
    // Set after the inspection, so that if the blank card could not be read back the slot still
    // reports no used blocks.
    m->memcard_new[slot] = 1;
}

// Off is kept as -1 so that it survives the next start; on (and never chosen) is 1.
void launcher_model_toggle_memcard(LauncherModel* m, int32_t slot) {
    if (!memcards_offered(m) || !slot_ok(slot)) return;
    // A slot never chosen (0) goes to -1 on the first toggle, then alternates between 1 and -1.
    int32_t& v = m->settings.memcard_enabled[slot];
    v = v >= 0 ? -1 : 1;
}

int launcher_model_multitap_available(const LauncherModel* m) {
    return (m && is_psx(m) && m->players > 2) ? 1 : 0;
}

int launcher_model_multitap_enabled(const LauncherModel* m) {
    return (launcher_model_multitap_available(m) && m->settings.multitap) ? 1 : 0;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
    if (!m || !is_psx(m) || m->players < 3) return;
    m->settings.multitap = m->settings.multitap ? 0 : 1;
    // config_player is zero-based and must stay below the number of players that can be
    // configured. With 5 players and config_player at 4, turning the multitap off makes the limit
    // 2 and moves the selection to 1.
    int32_t limit = m->settings.multitap ? std::min(m->players, 8) : 2;
    if (m->config_player >= limit) m->config_player = limit - 1;
}

// The result follows the model's player count, with 8 as the ceiling: 1 gives 2, 4 gives 4 and 12
// gives 8. A null model gives 2.
int32_t launcher_model_netplay_room_max_players(const LauncherModel* m, int flag) {
    (void)flag;
    if (!m) return 2;
    // The service's own room-size answer is asked by the netplay pages.
    return m->players == 1 ? 2 : std::min(m->players, 8);
}

int launcher_model_multitap_analog_available(const LauncherModel* m) {
    if (!m || !is_psx(m) || m->players <= 2) return 0;
    // A fixed pad mode of 2 rules the option out unless each player has a pad mode of their own.
    if (!m->per_player_pad_modes && m->fixed_pad_mode == 2) return 0;
    return 1;
}

int launcher_model_multitap_analog_enabled(const LauncherModel* m) {
    return (launcher_model_multitap_analog_available(m) && m->settings.multitap_analog) ? 1 : 0;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
    if (launcher_model_multitap_analog_available(m) && m->players >= 3)
        m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

// Rebuilds the cached details of one port from its stored ROM and save paths. The old details are
// wiped first, so a port without a ROM or an inspector ends up empty and not inspected.
void lm_inspect_tpak(LauncherModel* m, int32_t port) {
    if (!m || port < 0 || port > 3) return;
    std::memset(m->tpak_info[port], 0, sizeof m->tpak_info[port]);
    m->tpak_inspected[port] = 0;
    const char* rom = m->settings.tpak_rom[port];
    if (!m->tpak_inspect || lm_empty(rom)) return;
    const char* save = m->settings.tpak_save[port];
    // An unset save is passed as null, not as an empty path. On failure the buffer is wiped again,
    // because the callback may have written part of it.
    if (m->tpak_inspect(rom, lm_empty(save) ? nullptr : save, m->tpak_info[port]))
        m->tpak_inspected[port] = 1;
    else
        std::memset(m->tpak_info[port], 0, sizeof m->tpak_info[port]);
}

void launcher_model_set_tpak_rom(LauncherModel* m, int32_t port, const char* path) {
    if (!port_ok(m, port)) return;
    safe_copy(m->settings.tpak_rom[port], 512, path);
    // Choosing a ROM switches the pak on even if the player had turned it off; an empty path
    // leaves the state as it was.
    if (!lm_empty(path)) m->settings.tpak_state[port] = 1;
    lm_inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int32_t port, const char* path) {
    if (!port_ok(m, port)) return;
    safe_copy(m->settings.tpak_save[port], 512, path);
    // The inspector reads the ROM and the save together, so a new save needs a fresh inspection
    // too.
    lm_inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int32_t port) {
    if (!port_ok(m, port)) return;
    m->settings.tpak_rom[port][0] = '\0';
    m->settings.tpak_save[port][0] = '\0';
    // Back to 0, not -1, so the port again follows whether a ROM is set.
    m->settings.tpak_state[port] = 0;
    lm_inspect_tpak(m, port);
}

// The state has three values: positive is on, negative is off, and 0 means on exactly when a ROM
// path is stored.
int launcher_model_tpak_enabled(const LauncherModel* m, int32_t port) {
    if (!port_ok(m, port)) return 0;
    int32_t st = m->settings.tpak_state[port];
    if (st > 0) return 1;
    if (st < 0) return 0;
    return m->settings.tpak_rom[port][0] ? 1 : 0;
}

void launcher_model_toggle_tpak(LauncherModel* m, int32_t port) {
    if (!port_ok(m, port)) return;
    // Toggles what the player sees, then stores it explicitly: state 0 with a ROM reads as on and
    // becomes -1, state 0 without one becomes 1.
    m->settings.tpak_state[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m && m->msu1_offered) m->settings.Msu1Enabled = m->settings.Msu1Enabled ? 0 : 1;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir) {
    // Unlike the toggle, the folder is stored even when MSU-1 is not offered.
    if (m) safe_copy(m->settings.Msu1Dir, sizeof m->settings.Msu1Dir, dir);
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    if (!m || !m->light_gun_offered) return;
    m->zapper_mouse = m->zapper_mouse ? 0 : 1;
    // The live flag is 0 or 1, while the saved one is 1 or -1, so a saved off differs from 0. It
    // is written only when the bindings are kept in the settings.
    if (m->binds_in_settings) m->settings.zapper_mouse = m->zapper_mouse ? 1 : -1;
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    if (!m || !m->light_gun_offered) return;
    m->zapper_crosshair = m->zapper_crosshair ? 0 : 1;
    if (m->binds_in_settings) m->settings.zapper_crosshair = m->zapper_crosshair ? 1 : -1;
}

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
    if (m && m->solar_present) set_trimmed(m->settings.solar_zip, sizeof m->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
    if (m && m->solar_present) set_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel* m, int32_t source) {
    // Any nonzero source is stored as 1.
    if (m && m->solar_present) m->settings.solar_source = source == 0 ? 0 : 1;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int32_t level) {
    // Out-of-range steps are pulled to the nearest end: 12 becomes 8 and -1 becomes 0.
    if (m && m->solar_present) m->settings.solar_manual_step = clampi(level, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int32_t irradiance) {
    // Held within 300 to 1200, so 100 is stored as 300.
    if (m && m->solar_present) m->settings.solar_full_sun = clampi(irradiance, 300, 1200);
}

} // extern "C"

} // namespace tolvane::launcher
