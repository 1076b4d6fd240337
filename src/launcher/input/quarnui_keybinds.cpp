/*
 * Keeps two players' keyboard maps in a record the caller owns and mirrors them in an ini file.
 * The bindings are reached through one accessor that fills in the defaults on first use, so a
 * zeroed record works at once. Init picks the file and overlays its values on the record, or
 * creates the file when it is missing. Setting or resetting a key changes memory only; saving
 * rewrites both player sections and carries over the other sections found on disk.
 */
#include "launcher/input/quarnui_keybinds.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/input/launcher_keys.h"
#include "ui/launcher_ini.h"

namespace tolvane::launcher {

namespace {

// The position here is the button index for kDefaults, the player rows and the bit table below, so
// all must keep one order. Names stay lower case because parse lowers the key before comparing,
// and the null ends the loops that walk the list.
const char* const s_buttons[QUARNUI_KEYBINDS_BUTTONS + 1] = {
    "a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right", "l2", "r2", "l3", "r3", nullptr};

const int32_t kDefaults[QUARNUI_KEYBINDS_BUTTONS] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

// A record nobody touched yet holds the default keys.
QuarnKeybinds& binds_of(QuarnKeybindsStore* k) {
    if (!k->primed) {
        for (auto& p : k->binds.player) std::memcpy(p, kDefaults, sizeof kDefaults);
        k->primed = 1;
    }
    return k->binds;
}

const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

int slot(int player) { return player == 2 ? 1 : 0; }

const char* path_or_default(const QuarnKeybindsStore* k) { return k->ini_path[0] ? k->ini_path : "keybinds.ini"; }

bool owned_section(const std::string& name) { return name == "player1" || name == "player2"; }

// Our header and both players, then whatever other sections the file already holds.
std::string file_image(QuarnKeybindsStore* k, const std::vector<std::string>& foreign) {
    std::string out = kHeader;
    char line[160];
    for (int p = 0; p < 2; ++p) {
        std::snprintf(line, sizeof line, "[%s]\n", p == 0 ? "player1" : "player2");
        out += line;
        for (int i = 0; s_buttons[i]; ++i) {
            // With false a mouse code is written as "None", in step with parse, which does not
            // accept mouse names either.
            std::snprintf(line, sizeof line, "%-7s = %s\n", s_buttons[i],
                          launcher_key_file_name(binds_of(k).player[p][i], false));
            out += line;
        }
        out += "\n";
    }
    if (!foreign.empty()) out += lini::join_lines(foreign);
    return out;
}

bool write_file(QuarnKeybindsStore* k, const char* path, const std::string& existing) {
    if (!lini::write(path, file_image(k, lini::foreign_lines(existing, owned_section, true)))) return false;
    std::printf("[Keybinds] Wrote %s\n", path);
    return true;
}

void parse(QuarnKeybindsStore* k, const std::string& text) {
    // The section carries over from line to line: 0 or 1 for a player, -1 before the first header
    // and in foreign sections, whose lines are then ignored.
    int player = -1;
    QuarnKeybinds& binds = binds_of(k);
    auto one_line = [&player, &binds](const std::string& raw) {
        const std::string line = lini::trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') return;
        if (line[0] == '[') {
            std::size_t close = line.find(']');
            // For "[player1]" close is 8, so 7 characters from position 1 give the name; without a
            // closing bracket the rest of the line counts.
            std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            player = name == "player1" ? 0 : name == "player2" ? 1 : -1;
            return;
        }
        std::size_t eq = line.find('=');
        if (player < 0 || eq == std::string::npos) return;
        const std::string key = lini::lower(lini::trim(line.substr(0, eq)));
        const std::string value = lini::trim(line.substr(eq + 1));
        // A repeated key overwrites the earlier one, an unknown value unbinds the button, and a
        // button the file leaves out keeps its key.
        for (int i = 0; s_buttons[i]; ++i)
            if (key == s_buttons[i]) binds.player[player][i] = launcher_key_from_name(value.c_str(), false);
    };
    for (const std::string& piece : lini::line_pieces(text, 255)) one_line(piece);
}

} // namespace

extern "C" {

void quarnui_keybinds_init(QuarnKeybindsStore* k, const char* path) {
    // The defaults must be in place first, since parse changes only the listed buttons and a
    // missing file is written from the record.
    binds_of(k);
    char* const ini_path = k->ini_path;
    ini_path[0] = 0;
    if (path && *path) {
        const char* sep = nullptr;
        for (const char* p = path; *p; ++p)
            if (*p == '/' || *p == '\\') sep = p;
        // The 14 is one for the separator plus 13 for the name with its terminator. For
        // "games/a.bin" the separator is at 5, so 6 bytes are kept and the result is
        // "games/keybinds.ini"; a folder too long for the limit falls back to the bare name.
        if (sep && std::size_t(sep - path) + 14 <= 511) {
            const std::size_t n = std::size_t(sep - path) + 1;
            std::memcpy(ini_path, path, n);
            std::memcpy(ini_path + n, "keybinds.ini", 13);
        }
    }
    if (!ini_path[0]) std::memcpy(ini_path, "keybinds.ini", 13);

    std::string text;
    switch (lini::read(ini_path, &text)) {
    case lini::Read::missing: write_file(k, ini_path, std::string()); return;
    case lini::Read::failed: return; // unreadable: keep the record, touch nothing
    case lini::Read::ok: break;
    }
    parse(k, text);
    std::printf("[Keybinds] Loaded %s\n", ini_path);
}

const QuarnKeybinds* quarnui_keybinds_get(QuarnKeybindsStore* k) { return &binds_of(k); }

int quarnui_keybinds_button_count(void) { return QUARNUI_KEYBINDS_BUTTONS; }

const char* quarnui_keybinds_button_name(int index) {
    return index >= 0 && index < QUARNUI_KEYBINDS_BUTTONS ? s_buttons[index] : "?";
}

int32_t quarnui_keybinds_get_button(QuarnKeybindsStore* k, int player, int index) {
    return index >= 0 && index < QUARNUI_KEYBINDS_BUTTONS ? binds_of(k).player[slot(player)][index] : 0;
}

void quarnui_keybinds_set_button(QuarnKeybindsStore* k, int player, int index, int32_t code) {
    if (index >= 0 && index < QUARNUI_KEYBINDS_BUTTONS) binds_of(k).player[slot(player)][index] = code;
}

void quarnui_keybinds_reset_player(QuarnKeybindsStore* k, int player) {
    std::memcpy(binds_of(k).player[slot(player)], kDefaults, sizeof kDefaults);
}

void quarnui_keybinds_save(QuarnKeybindsStore* k) {
    const char* path = path_or_default(k);
    std::string text;
    // Reading again keeps foreign sections changed since init. After a failed read their content
    // is unknown and a write would drop them, so the file is left alone.
    if (lini::read(path, &text) == lini::Read::failed) return;
    write_file(k, path, text);
}

uint32_t quarnui_keybinds_read_player(QuarnKeybindsStore* k, const uint8_t* keys, int player) {
    if (!keys) return 0;
    // Bit of each button in the word; -1 for the buttons the word has no room for.
    static const int kBit[QUARNUI_KEYBINDS_BUTTONS] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4, -1, -1, -1, -1};
    uint32_t mask = 0;
    const int32_t* row = binds_of(k).player[slot(player)];
    // Code 0 and mouse codes are passed over, and keys must have SDL_NUM_SCANCODES entries. With
    // "a" and "start" held, bits 3 and 8 give 0x108.
    for (int i = 0; i < QUARNUI_KEYBINDS_BUTTONS; ++i)
        if (kBit[i] >= 0 && row[i] > 0 && row[i] < SDL_NUM_SCANCODES && keys[row[i]]) mask |= 1u << kBit[i];
    return mask;
}

const char* quarnui_keybinds_path(QuarnKeybindsStore* k) { return k->ini_path; }

} // extern "C"

} // namespace tolvane::launcher
