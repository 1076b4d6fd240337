// The launcher's eighteen hotkeys: chord texts in config.ini section KeyMap, which the game's
// host window reads at start-up.
#include <SDL.h>

#include <cstring>
#include <string>

#include "common/window_hotkeys.h"
#include "launcher/input/launcher_binds.h"
#include "launcher/model/launcher_model.h"
#include "ui/launcher_ini.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

// Fills the model's hotkey rows from defaults and config.ini, and writes changed chords back.
// Loading sets each row to its default first and lets matching file lines replace it, so an absent
// file or key leaves the default standing. A new chord is built from an SDL key code and
// modifiers, saved, then shown. One index links the two tables and the model's rows, so their
// orders must change together.
const char* const kHotkeyKey[LAUNCHER_HOTKEY_COUNT] = {
    "Fullscreen",  "Reset",         "Pause",         "PauseDimmed", "Turbo",       "WindowBigger",
    "WindowSmaller", "VolumeUp",    "VolumeDown",    "DisplayPerf", "ToggleRenderer", "SolarBrighter",
    "SolarDimmer", "SolarLive",     "Rewind",        "SaveStateMenu", "OpenLauncher", "TurboToggle"};

// An empty text means no default chord. An entry here is used only if kWindowHotkeys has no hotkey
// of the same name.
const char* const kHotkeyDef[LAUNCHER_HOTKEY_COUNT] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "", "", "Keypad +", "Keypad -",
    "F",          "R",      "",        "",  "",    "F8", "F7", "Ctrl+L", "F9"};

namespace {

void set_row(LauncherModel* m, int index, const char* text) { safe_copy(m->binding.hotkey[index], 32, text); }

// The game window's own default for the hotkeys it serves, the launcher's for the rest.
const char* default_chord(int index) {
    for (const tolvane::WindowHotkey& h : tolvane::kWindowHotkeys)
        if (std::strcmp(h.name, kHotkeyKey[index]) == 0) return h.chord;
    return kHotkeyDef[index];
}

bool unbound_word(const std::string& v) {
    return v.empty() || lps_streq_ci(v.c_str(), "None") || lps_streq_ci(v.c_str(), "(unbound)");
}

} // namespace

void lb_load_hotkeys(LauncherModel* m) {
    if (!m) return;
    for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; ++i) set_row(m, i, default_chord(i));
    std::string text;
    if (lini::read(launcher_binds_config_path(m), &text) != lini::Read::ok) return;
    // Lines ahead of the first section header are ignored.
    bool inside = false;
    for (std::string line : lini::split_lines(text)) {
        std::size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        line.erase(0, b);
        while (!line.empty() && std::strchr("\t\r ", line.back())) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            std::size_t close = line.find(']');
            // For "[KeyMap]" the bracket is at 7, giving the six characters from 1. Without a
            // closing bracket the rest of the line is the name. Any other section ends the reading
            // of keys.
            inside = lps_streq_ci(line.substr(1, close == std::string::npos ? std::string::npos : close - 1).c_str(), "KeyMap");
            continue;
        }
        std::size_t eq = line.find('=');
        if (!inside || eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        std::string value = line.substr(eq + 1);
        // A value of blanks only gives npos, which min turns into the full length, leaving an
        // empty text.
        value.erase(0, std::min(value.size(), value.find_first_not_of(" \t")));
        // Drops a trailing remark: "Ctrl+R # again" becomes "Ctrl+R" once the blanks are trimmed.
        value = value.substr(0, value.find('#'));
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        // A repeated key overwrites the row, so the last line wins.
        for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; ++i)
            if (lps_streq_ci(key.c_str(), kHotkeyKey[i])) set_row(m, i, unbound_word(value) ? "(unbound)" : value.c_str());
    }
}

std::string launcher_hotkey_chord(int32_t keycode, int32_t modifiers) {
    if (keycode == 0) return {};
    std::string chord;
    // Each mask covers the left and right key. The prefix order is fixed, so Shift and Ctrl with R
    // give "Ctrl+Shift+R".
    if (modifiers & KMOD_CTRL) chord += "Ctrl+";
    if (modifiers & KMOD_ALT) chord += "Alt+";
    if (modifiers & KMOD_SHIFT) chord += "Shift+";
    const char* name = SDL_GetKeyName(SDL_Keycode(keycode));
    // A key without a name discards the prefixes too, so modifiers alone never form a chord.
    if (!name || !*name) return {};
    chord += name;
    if (chord.size() > 63) chord.resize(63);
    return chord;
}

void launcher_binds_set_hotkey(LauncherModel* m, int index, int32_t keycode, int32_t modifiers) {
    if (index < 0 || index >= LAUNCHER_HOTKEY_COUNT) return;
    const std::string chord = launcher_hotkey_chord(keycode, modifiers);
    // An empty chord is saved as "None", which loading shows as "(unbound)", the same text the row
    // gets below.
    launcher_ini_kv_write(launcher_binds_config_path(m), "KeyMap", kHotkeyKey[index],
                          chord.empty() ? "None" : chord.c_str());
    if (m) set_row(m, index, chord.empty() ? "(unbound)" : chord.c_str());
}

} // namespace tolvane::launcher
