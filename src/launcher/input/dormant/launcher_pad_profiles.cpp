// The gamepad side of the binding front end: the SNES pad mapping in config.ini with one
// remembered profile per pad, the PlayStation and Nintendo 64 pad profiles, automatic pad
// assignment and the labels of pad bindings.
// Dormant: every entry point returns at once unless the console profile is SNES, PlayStation,
// Nintendo 64 or Genesis, and this program's descriptor names the Game Boy Advance one (the
// launcher loop still calls the pad syncs each frame and before PLAY). Kept with the shared
// launcher, which serves the other consoles' descriptors; the tests run it.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/input/launcher_binds.h"
#include "launcher/input/launcher_binds_internal.h"
#include "launcher/input/launcher_input.h"
#include "launcher/input/launcher_input_sources.h"
#include "launcher/input/dormant/zui_n64_binds.h"
#include "launcher/input/dormant/zui_psx_binds.h"
#include "launcher/model/launcher_model.h"
#include "ui/launcher_ini.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// Ordered as the list in config.ini, not as the rows on screen; kSnesUiToGamepadConfig translates
// between the two.
const char* const kSnesGamepadDefaultControls[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                      "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// Indexed by screen row, giving the slot in the config list. Row 4 uses slot 6 (B by default), row
// 10 slot 5 (Start) and row 11 slot 4 (Back). Each slot appears once, so editing one row cannot
// overwrite another.
const int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// The order must follow SDL_GameControllerButton, because snes_gamepad_set_button indexes it with
// the raw button number, 0 (A) to 14 (D-pad right).
const char* const kPadControlNames[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                          "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

// The generic name "Gamepad" counts as no name, so callers look for a stored name or build one
// from the GUID.
bool usable_name(const char* n) { return n && *n && std::strcmp(n, "Gamepad") != 0; }

// The leading and trailing sets differ: a lone "\r" is not skipped at the front, but the tail loop
// removes it, so a blank CRLF line still comes out empty.
std::string strip(const std::string& s, const char* lead, const char* tail) {
    std::size_t b = s.find_first_not_of(lead);
    if (b == std::string::npos) return {};
    std::size_t e = s.size();
    while (e > b && std::strchr(tail, s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string snes_section(const char* guid) { return std::string("Controller.") + guid; }

// Players are 1-based and the model's arrays 0-based, hence the subtraction; a player of 0 would
// index before the array.
void set_name(LauncherModel* m, int player, const char* name) { safe_copy(m->pad_name[player - 1], 64, name); }

// The result points into the caller's array and lives only as long as it does. An empty GUID
// matches nothing, so a slot without a pad never picks up a device that reports no GUID.
const LauncherGamepadInfo* pad_with_guid(const LauncherGamepadInfo* pads, int count, const char* guid) {
    if (!pads || !guid || !*guid) return nullptr;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
    return nullptr;
}

// Whether a gamepad player other than skip (1-based) uses the GUID.
bool guid_taken(const LauncherModel* m, const char* guid, int skip, int upto = 8) {
    // Keyboard players are passed over even if a GUID is still recorded for them. A smaller upto
    // limits the check to the first players, as launcher_binds_prepare_psx_launch does with p - 1.
    for (int p = 1; p <= upto; ++p)
        if (p != skip && lb_gamepad_player(m, p) && std::strcmp(lb_guid(m, p), guid) == 0) return true;
    return false;
}

int clamp_dz(int v) { return std::clamp(v, 0, 100); }

} // namespace

// Keeps the last eight characters of a long GUID behind an ellipsis: "0123456789abcdef" becomes
// "Controller …89abcdef". Shorter GUIDs are shown whole, and a null or empty one gives plain
// "Controller".
std::string lb_fallback_pad_name(const char* guid) {
    std::string out;
    const std::size_t n = guid ? std::strlen(guid) : 0;
    if (n == 0) out = "Controller";
    else if (n < 8) out = std::string("Controller ") + guid;
    else out = std::string("Controller \xE2\x80\xA6") + (guid + n - 8);
    if (out.size() > 63) out.resize(63);
    return out;
}

// Fills the twelve row texts from config.ini. The player is 1-based here, while the snes_gamepad
// functions take a 0-based index.
void lb_snes_pad_rows(LauncherModel* m, int player) {
    char entries[12][48];
    snes_gamepad_read_config_order(m, player - 1, entries);
    for (int r = 0; r < 12; ++r) {
        const char* e = entries[kSnesUiToGamepadConfig[r]];
        if (*e) snes_gamepad_label(e, m->binding.pad[player - 1][r]);
        else safe_copy(m->binding.pad[player - 1][r], 32, "(unbound)");
    }
}

extern "C" {

// ---- SNES mapping --------------------------------------------------------------------------
void snes_gamepad_read_config_order(const LauncherModel* m, int player_index, char entries[12][48]) {
    // Defaults go in first, so an unreadable file, a missing line or a list that is too short
    // leaves usable controls in the slots it does not reach.
    for (int i = 0; i < 12; ++i) safe_copy(entries[i], 48, kSnesGamepadDefaultControls[i]);
    std::string text;
    if (lini::read(launcher_binds_config_path(m), &text) != lini::Read::ok) return;
    // Any index other than 1 reads the first player's line.
    const char* want = player_index == 1 ? "ControlsP2" : "Controls";
    bool inside = false;
    for (const std::string& raw : lini::split_lines(text)) {
        const std::string line = strip(raw, " \t", "\t\r ");
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            // For "[GamepadMap]" the bracket closes at 11, so ten characters are taken. Without a
            // closing bracket the rest of the line is the section name.
            inside = lps_streq_ci(line.substr(1, close == std::string::npos ? std::string::npos : close - 1).c_str(),
                                  "GamepadMap");
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inside || eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        if (!lps_streq_ci(key.c_str(), want)) continue;
        std::string value = line.substr(eq + 1);
        // An inline comment is cut off before splitting, so it cannot become part of the last
        // control name.
        value = value.substr(0, value.find('#'));
        std::size_t pos = 0;
        // Position decides the slot, so an empty item clears its slot instead of being skipped:
        // "DpadUp, , DpadLeft" leaves slot 1 unbound and slots 3 to 11 at their defaults. The <=
        // lets a trailing comma yield one last empty item; items past the twelfth are ignored.
        for (int i = 0; i < 12 && pos <= value.size(); ++i) {
            const std::size_t comma = value.find(',', pos);
            const std::string item = strip(value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos),
                                           " \t", "\t\r ");
            safe_copy(entries[i], 48, item.c_str());
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
        // The first matching line wins; later duplicates are not looked at.
        return;
    }
}

// Writes all twelve slots on one line. An unbound slot stays as an empty item between its commas,
// which keeps the later controls in their positions when the list is read back.
void snes_gamepad_write_config_order(const LauncherModel* m, int player_index, const char entries[12][48]) {
    std::string v;
    for (int i = 0; i < 12; ++i) v += (i ? ", " : "") + std::string(entries[i]);
    launcher_ini_kv_write(launcher_binds_config_path(m), "GamepadMap", player_index == 1 ? "ControlsP2" : "Controls",
                          v.c_str());
}

// Looks up one key in the section of the pad with this GUID and returns 1 only for a non-empty
// value. The output is emptied first, so a failed lookup leaves an empty string whenever there is
// a buffer to write to.
int snes_profile_get(const LauncherModel* m, const char* guid, const char* key, char* out, int size) {
    if (out && size > 0) out[0] = 0;
    if (!guid || !*guid || !key || !out || size <= 0) return 0;
    std::string text;
    if (lini::read(launcher_binds_config_path(m), &text) != lini::Read::ok) return 0;
    const std::string section = snes_section(guid);
    bool inside = false;
    for (const std::string& raw : lini::split_lines(text)) {
        const std::string line = lini::trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            inside = lps_streq_ci(line.substr(1, close == std::string::npos ? std::string::npos : close - 1).c_str(),
                                  section.c_str());
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inside || eq == std::string::npos) continue;
        if (!lps_streq_ci(lini::trim(line.substr(0, eq)).c_str(), key)) continue;
        // Unlike the GamepadMap reader, this keeps a '#' inside the value, so a pad name may
        // contain one.
        safe_copy(out, std::size_t(size), lini::trim(line.substr(eq + 1)).c_str());
        // A blank value counts as missing and still ends the search.
        // launcher_binds_delete_snes_gamepad depends on this, since it blanks keys instead of
        // removing them.
        return out[0] ? 1 : 0;
    }
    return 0;
}

// Config names match without regard to case, and both spellings of a shoulder button share a
// label: "Lb" and "L1" show as "L1". Names outside the table, such as "A", are shown as they are.
void snes_gamepad_label(const char* name, char out[32]) {
    static const struct {
        const char* name;
        const char* label;
    } kLabels[] = {{"L1", "L1"},   {"Lb", "L1"},       {"R1", "R1"},           {"Rb", "R1"},
                   {"L2", "L2"},   {"R2", "R2"},       {"L3", "L3"},           {"R3", "R3"},
                   {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"},    {"DpadUp", "D-Pad Up"},
                   {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"}};
    for (const auto& l : kLabels)
        if (lps_streq_ci(name, l.name)) {
            safe_copy(out, 32, l.label);
            return;
        }
    safe_copy(out, 32, name);
}

// Type 0 clears the row, 1 binds a button and 2 a trigger; other input returns before anything is
// written. For example, row 4 with type 1 and index 0 stores "A" in slot 6 and shows "A" on row 4.
void snes_gamepad_set_button(LauncherModel* m, int player_index, int row, int type, int index, int value) {
    if (!m || row < 0 || row > 11 || player_index < 0 || player_index > 1) return;
    const char* name = nullptr;
    if (type == 1) {
        if (index < 0 || index > 14) return;
        name = kPadControlNames[index];
    } else if (type == 2) {
        // Only SDL axes 4 and 5, the left and right triggers, have names in this format, so stick
        // movement is ignored.
        if (value < 0 || (index != 4 && index != 5)) return;
        name = index == 4 ? "L2" : "R2";
    } else if (type != 0) {
        return;
    }
    char entries[12][48];
    // The file holds the twelve controls as one value, so the whole list is read, one slot changed
    // and everything written back.
    snes_gamepad_read_config_order(m, player_index, entries);
    safe_copy(entries[kSnesUiToGamepadConfig[row]], 48, name ? name : "");
    snes_gamepad_write_config_order(m, player_index, entries);
    // The row text is updated here as well, so the screen matches the file without a reload.
    char* text = m->binding.pad[player_index][row];
    if (name) snes_gamepad_label(name, text);
    else safe_copy(text, 32, "(unbound)");
}

// Only config.ini changes, as the model is const; the row texts stay as they were until they are
// read again, for instance by lb_snes_pad_rows.
void snes_gamepad_reset_player(const LauncherModel* m, int player_index) {
    char entries[12][48];
    for (int i = 0; i < 12; ++i) safe_copy(entries[i], 48, kSnesGamepadDefaultControls[i]);
    snes_gamepad_write_config_order(m, player_index, entries);
}

// ---- SNES pad profiles ---------------------------------------------------------------------
static const char* snes_guid(const LauncherModel* m, int player) {
    if (!lb_is(m, "snes") || player < 1 || player > 2) return nullptr;
    const char* g = lb_guid(m, player);
    return *g ? g : nullptr;
}

// A profile exists if it has controls or a name. The small buffer may be too short for a whole
// control list, but only whether the value is empty matters here.
int launcher_binds_snes_profile_exists(LauncherModel* m, int player) {
    const char* guid = snes_guid(m, player);
    if (!guid) return 0;
    char buf[64];
    if (snes_profile_get(m, guid, "Controls", buf, sizeof buf)) return 1;
    return snes_profile_get(m, guid, "Name", buf, sizeof buf);
}

// The controls come from the player's current line in config.ini, not from the row texts, which
// hold display labels such as "D-Pad Up" that the file format does not use.
void launcher_binds_save_snes_gamepad(LauncherModel* m, int player) {
    const char* guid = snes_guid(m, player);
    if (!guid) return;
    char entries[12][48];
    snes_gamepad_read_config_order(m, player - 1, entries);
    std::string v;
    for (int i = 0; i < 12; ++i) v += (i ? ", " : "") + std::string(entries[i]);
    const std::string section = snes_section(guid);
    const char* cfg = launcher_binds_config_path(m);
    launcher_ini_kv_write(cfg, section.c_str(), "Controls", v.c_str());
    launcher_ini_kv_write(cfg, section.c_str(), "Deadzone", std::to_string(clamp_dz(m->settings.deadzone[player - 1])).c_str());
    // A slot without a name leaves the stored one alone; writing an empty value would erase it.
    if (m->pad_name[player - 1][0]) launcher_ini_kv_write(cfg, section.c_str(), "Name", m->pad_name[player - 1]);
}

// An empty name is refused, because a blank value would read back as no name at all.
void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name) {
    const char* guid = snes_guid(m, player);
    if (!guid || !name || !*name) return;
    const std::string section = snes_section(guid);
    launcher_ini_kv_write(launcher_binds_config_path(m), section.c_str(), "Name", name);
    launcher_ini_kv_write(launcher_binds_config_path(m), section.c_str(), "NameCustom", "1");
    set_name(m, player, name);
}

void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player) {
    const char* guid = snes_guid(m, player);
    if (!guid) return;
    const std::string section = snes_section(guid);
    const char* cfg = launcher_binds_config_path(m);
    // The keys are blanked and the section may remain, yet lookups then report no profile. The
    // player's current GamepadMap line and the name in the model are not touched.
    launcher_ini_kv_write(cfg, section.c_str(), "Controls", "");
    launcher_ini_kv_write(cfg, section.c_str(), "Name", "");
    launcher_ini_kv_write(cfg, section.c_str(), "Deadzone", "");
    launcher_ini_kv_write(cfg, section.c_str(), "NameCustom", "0");
}

// Copies the pad's remembered controls over the player's current line. A pad without stored
// controls leaves the current mapping in force, but the dead zone is always set.
void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player) {
    const char* guid = snes_guid(m, player);
    if (!guid) return;
    // Large enough for a full list: twelve names of at most 47 characters plus eleven ", "
    // separators make 586, and the terminator fits too.
    char buf[768];
    if (snes_profile_get(m, guid, "Controls", buf, sizeof buf))
        launcher_ini_kv_write(launcher_binds_config_path(m), "GamepadMap", player == 2 ? "ControlsP2" : "Controls",
                              buf);
    // Without a stored value the dead zone is 10. Stored text is forced into range, so "150" gives
    // 100 and text that is not a number gives 0.
    m->settings.deadzone[player - 1] =
        snes_profile_get(m, guid, "Deadzone", buf, sizeof buf) ? clamp_dz(std::atoi(buf)) : 10;
    if (snes_profile_get(m, guid, "Name", buf, 64)) set_name(m, player, buf);
    // Comes last so that a reload reading config.ini finds the mapping just written.
    lb_reload_player(m, player);
}

// Works in two passes: gamepad players without a GUID first get a connected pad and its profile,
// then each gamepad player with a GUID gets a name. The second pass therefore covers the slots
// filled by the first.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!lb_is(m, "snes")) return;
    for (int p = 1; p <= 2; ++p) {
        if (!lb_gamepad_player(m, p) || *lb_guid(m, p) || !pads || count <= 0) continue;
        // 3 - p is the other player: 1 gives 2 and 2 gives 1.
        const int other = 3 - p;
        // The other slot's GUID blocks a pad only while that player uses a gamepad; otherwise skip
        // is empty and excludes nothing.
        const char* skip = lb_gamepad_player(m, other) ? lb_guid(m, other) : "";
        for (int i = 0; i < count; ++i) {
            if (!pads[i].guid[0] || (*skip && std::strcmp(pads[i].guid, skip) == 0)) continue;
            // The source is set before the profile is applied, since the profile is looked up by
            // the GUID in the slot.
            launcher_model_set_source(m, p - 1, 2, pads[i].instance_id, pads[i].name, pads[i].guid);
            launcher_binds_apply_snes_pad_profile(m, p);
            break;
        }
    }
    for (int p = 1; p <= 2; ++p) {
        const char* guid = lb_guid(m, p);
        if (!lb_gamepad_player(m, p) || !*guid) continue;
        char name[64];
        // The stored name wins over the one the connected pad reports.
        if (snes_profile_get(m, guid, "Name", name, sizeof name)) {
            set_name(m, p, name);
        } else if (const LauncherGamepadInfo* pad = pad_with_guid(pads, count, guid)) {
            set_name(m, p, pad->name);
            m->pad_device[p - 1] = pad->instance_id;
        }
    }
}

// ---- PlayStation and Nintendo 64 pad profiles ----------------------------------------------
static bool pad_player(const LauncherModel* m, int player) {
    // Checks the range before reading the slot, and needs both a gamepad source and a GUID, since
    // the profiles are keyed by GUID.
    return m && player >= 1 && player <= 8 && lb_gamepad_player(m, player) && *lb_guid(m, player);
}

static std::string chosen_name(const LauncherModel* m, int player) {
    const char* n = m->pad_name[player - 1];
    return usable_name(n) ? std::string(n) : lb_fallback_pad_name(lb_guid(m, player));
}

// The custom-name flag is read from the store and passed back in, so saving does not turn an
// automatic name into a chosen one or the reverse.
void launcher_binds_save_n64_gamepad(LauncherModel* m, int player) {
    if (!lb_is(m, "n64") || !pad_player(m, player)) return;
    const std::string name = chosen_name(m, player);
    const char* guid = lb_guid(m, player);
    zui_n64_pad_binds_save_profile(&m->binds.pads, lb_n64_pad_path(m), guid, name.c_str(),
                                   zui_n64_pad_binds_name_is_custom(&m->binds.pads, lb_n64_pad_path(m), guid),
                                   clamp_dz(m->settings.deadzone[player - 1]));
    set_name(m, player, name.c_str());
    // Other slots may hold the same GUID and so share this profile, which is why all eight players
    // are reloaded.
    for (int p = 1; p <= 8; ++p) lb_reload_player(m, p);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int player) {
    if (!lb_is(m, "psx") || !pad_player(m, player)) return;
    const std::string name = chosen_name(m, player);
    const char* guid = lb_guid(m, player);
    zui_psx_pad_binds_save_profile(&m->binds.pads, lb_psx_pad_path(m), guid, name.c_str(),
                                   zui_psx_pad_binds_name_is_custom(&m->binds.pads, lb_psx_pad_path(m), guid),
                                   clamp_dz(m->settings.deadzone[player - 1]));
    set_name(m, player, name.c_str());
    lb_reload_player(m, player);
}

// Needs a GUID but not a gamepad source. The store is changed first; in the model only this
// player's name follows, even if another slot has the same pad.
static void rename_pad(LauncherModel* m, int player, const char* name, bool n64) {
    if (!m || player < 1 || player > 8 || !*lb_guid(m, player) || !name || !*name) return;
    if (n64) zui_n64_pad_binds_rename(&m->binds.pads, lb_n64_pad_path(m), lb_guid(m, player), name);
    else zui_psx_pad_binds_rename(&m->binds.pads, lb_psx_pad_path(m), lb_guid(m, player), name);
    set_name(m, player, name);
}

void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name) {
    if (lb_is(m, "n64")) rename_pad(m, player, name, true);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name) {
    if (lb_is(m, "psx")) rename_pad(m, player, name, false);
}

// Removes the stored profile and then detaches every gamepad player that used the same GUID, not
// only the one named.
static void delete_pad(LauncherModel* m, int player, bool n64) {
    if (!m || player < 1 || player > 8 || !*lb_guid(m, player)) return;
    // The GUID is copied because the loop below resets the sources of matching slots, this
    // player's own included, while later slots still have to be compared with it.
    const std::string guid = lb_guid(m, player);
    if (n64) zui_n64_pad_binds_delete(&m->binds.pads, lb_n64_pad_path(m), guid.c_str());
    else zui_psx_pad_binds_delete(&m->binds.pads, lb_psx_pad_path(m), guid.c_str());
    for (int p = 1; p <= 8; ++p)
        if (lb_gamepad_player(m, p) && guid == lb_guid(m, p)) launcher_model_set_source(m, p - 1, 1, 0, nullptr, nullptr);
    // Reloading waits until all matching slots have been reset, so no player is reloaded while a
    // deleted pad is still assigned elsewhere.
    for (int p = 1; p <= 8; ++p) lb_reload_player(m, p);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player) {
    if (lb_is(m, "n64")) delete_pad(m, player, true);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player) {
    if (lb_is(m, "psx")) delete_pad(m, player, false);
}

// The save takes the whole PlayStation binding set; the player number only selects which slot is
// reloaded afterwards.
void launcher_binds_save_psx_keyboard(LauncherModel* m, int player) {
    if (!lb_is(m, "psx") || player < 1 || player > 8) return;
    zui_psx_binds_save(&m->binds.psx, lb_psx_path(m));
    lb_reload_player(m, player);
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player_index) {
    if (!m) return;
    // Takes a 0-based index, unlike its neighbours, and clamps it: -3 acts on player 1 and 12 on
    // player 8.
    const int player = std::clamp(player_index, 0, 7) + 1;
    if (!pad_player(m, player)) return;
    const char* guid = lb_guid(m, player);
    char name[64];
    zui_psx_pad_binds_name(&m->binds.pads, lb_psx_pad_path(m), guid, name, sizeof name);
    if (usable_name(name)) set_name(m, player, name);
    m->settings.deadzone[player - 1] = zui_psx_pad_binds_deadzone(&m->binds.pads, lb_psx_pad_path(m), guid);
    lb_reload_player(m, player);
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
    if (!m) return;
    for (int p = 1; p <= 8; ++p) {
        // Only missing or generic names are filled in, so a name already shown is not replaced by
        // the stored one.
        if (!pad_player(m, p) || usable_name(m->pad_name[p - 1])) continue;
        char name[64];
        zui_psx_pad_binds_name(&m->binds.pads, lb_psx_pad_path(m), lb_guid(m, p), name, sizeof name);
        set_name(m, p, usable_name(name) ? name : lb_fallback_pad_name(lb_guid(m, p)).c_str());
    }
}

// Gives visible gamepad players without a GUID a pad, and refreshes name and device number for
// those that have one. It runs each frame, so a settled state should cause no further store
// updates.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!lb_is(m, "psx")) return;
    // A null list is treated as an empty one, so the code below can rely on count alone before
    // indexing.
    if (!pads) count = 0;
    const int visible = std::clamp(int(launcher_model_visible_player_count(m)), 0, 8);
    for (int p = 1; p <= visible; ++p) {
        if (!lb_gamepad_player(m, p)) continue;
        if (!*lb_guid(m, p)) {
            if (count > 0) {
                const LauncherGamepadInfo* pick = nullptr;
                for (int i = 0; i < count && !pick; ++i)
                    if (pads[i].guid[0] && !guid_taken(m, pads[i].guid, p)) pick = &pads[i];
                // When every pad is taken the first one is shared. With one pad and two unassigned
                // gamepad players, player 1 takes it and player 2 receives it as well.
                if (!pick) pick = &pads[0];
                launcher_model_set_source(m, p - 1, 2, pick->instance_id, pick->name, pick->guid);
            } else {
                // With nothing connected, the first remembered pad not in use fills the slot. Its
                // device number is 0, as in the disconnected case below, until a pad with that
                // GUID appears.
                const int known = zui_psx_pad_binds_known_count(&m->binds.pads, lb_psx_pad_path(m));
                for (int k = 0; k < known; ++k) {
                    char guid[40], label[64];
                    if (!zui_psx_pad_binds_known_at(&m->binds.pads, lb_psx_pad_path(m), k, guid, sizeof guid, label,
                                                    sizeof label))
                        break;
                    if (guid_taken(m, guid, p)) continue;
                    char name[64];
                    zui_psx_pad_binds_name(&m->binds.pads, lb_psx_pad_path(m), guid, name, sizeof name);
                    const std::string use = usable_name(name) ? std::string(name) : lb_fallback_pad_name(guid);
                    launcher_model_set_source(m, p - 1, 2, 0, use.c_str(), guid);
                    break;
                }
            }
            continue;
        }
        const char* guid = lb_guid(m, p);
        char stored[64];
        zui_psx_pad_binds_name(&m->binds.pads, lb_psx_pad_path(m), guid, stored, sizeof stored);
        if (const LauncherGamepadInfo* pad = pad_with_guid(pads, count, guid)) {
            // SDL gives a pad a new instance id when it is plugged in again, so the number is
            // refreshed by GUID on each call.
            m->pad_device[p - 1] = pad->instance_id;
            if (zui_psx_pad_binds_name_is_custom(&m->binds.pads, lb_psx_pad_path(m), guid)) {
                set_name(m, p, stored);
            } else if (usable_name(pad->name)) {
                // Must be compared before set_name overwrites the old name. Remembering the name
                // only on a change avoids a store update on every frame.
                const bool changed = std::strcmp(m->pad_name[p - 1], pad->name) != 0;
                set_name(m, p, pad->name);
                if (changed) zui_psx_pad_binds_remember(&m->binds.pads, lb_psx_pad_path(m), guid, pad->name, -1);
            }
        } else {
            // For a pad that is not connected, the stored name comes first, then a usable name
            // already shown, and last one built from the GUID.
            if (usable_name(stored)) set_name(m, p, stored);
            else if (!usable_name(m->pad_name[p - 1])) set_name(m, p, lb_fallback_pad_name(guid).c_str());
            m->pad_device[p - 1] = 0;
        }
    }
}

// Settles pads just before the game starts and saves a profile for every gamepad player that has a
// GUID. It goes through all eight players, not only the visible ones.
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!lb_is(m, "psx")) return;
    if (!pads) count = 0;
    for (int p = 1; p <= 8; ++p) {
        if (!lb_gamepad_player(m, p)) continue;
        if (!*lb_guid(m, p) && count > 0) {
            // Player 1 takes the first pad without a check; later players take the first one not
            // held by a lower-numbered player. There is no shared fallback as in the sync: with
            // one pad and two unassigned players, player 2 stays without one and is skipped below.
            const LauncherGamepadInfo* pick = p == 1 ? &pads[0] : nullptr;
            for (int i = 0; i < count && !pick; ++i)
                if (!guid_taken(m, pads[i].guid, p, p - 1)) pick = &pads[i];
            if (pick) launcher_model_set_source(m, p - 1, 2, pick->instance_id, pick->name, pick->guid);
        }
        // Read again here because the assignment above may have just filled the slot.
        const char* guid = lb_guid(m, p);
        if (!*guid) continue;
        const int custom = zui_psx_pad_binds_name_is_custom(&m->binds.pads, lb_psx_pad_path(m), guid);
        std::string name;
        // A custom name is taken from the store, so a different name in the model cannot replace
        // it; an automatic name comes from the model.
        if (custom) {
            char stored[64];
            zui_psx_pad_binds_name(&m->binds.pads, lb_psx_pad_path(m), guid, stored, sizeof stored);
            name = *stored ? std::string(stored) : lb_fallback_pad_name(guid);
        } else {
            name = chosen_name(m, p);
        }
        const LauncherGamepadInfo* pad = pad_with_guid(pads, count, guid);
        // The model changes only for a connected pad that reports a name, but the profile is saved
        // either way, so a disconnected pad keeps its entry too.
        if (pad && pad->name[0]) {
            set_name(m, p, name.c_str());
            m->pad_device[p - 1] = pad->instance_id;
        }
        zui_psx_pad_binds_save_profile(&m->binds.pads, lb_psx_pad_path(m), guid, name.c_str(), custom,
                                       clamp_dz(m->settings.deadzone[p - 1]));
    }
}

// The model is dereferenced without a check, here and in the two functions below, so callers must
// pass a valid one.
int launcher_binds_psx_known_count(const LauncherModel* m) {
    return zui_psx_pad_binds_known_count(&m->binds.pads, lb_psx_pad_path(m));
}

int launcher_binds_psx_known_at(const LauncherModel* m, int i, char* guid_out, int guid_size, char* name_out,
                                int name_size) {
    // Negative sizes become 0 before the conversion; cast directly, -1 would turn into a huge
    // unsigned buffer size.
    return zui_psx_pad_binds_known_at(&m->binds.pads, lb_psx_pad_path(m), i, guid_out,
                                      std::size_t(std::max(guid_size, 0)), name_out,
                                      std::size_t(std::max(name_size, 0)));
}

int launcher_binds_psx_name_is_custom(const LauncherModel* m, const char* guid) {
    return zui_psx_pad_binds_name_is_custom(&m->binds.pads, lb_psx_pad_path(m), guid);
}

// ---- Genesis labels ------------------------------------------------------------------------
void genesis_pad_label(int type, int index, int value, char out[32]) {
    if (type == 1) {
        const char* n = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(index));
        safe_copy(out, 32, n ? n : "(unbound)");
    } else if (type == 2) {
        // The sign shows the direction: axis 0 with value -1 gives "leftx-", while zero and
        // positive values give '+'. An axis unknown to SDL becomes "axis+" or "axis-".
        const char* n = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(index));
        std::snprintf(out, 32, "%s%c", n ? n : "axis", value < 0 ? '-' : '+');
    } else {
        safe_copy(out, 32, "(unbound)");
    }
}

} // extern "C"

} // namespace tolvane::launcher
