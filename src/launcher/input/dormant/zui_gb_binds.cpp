// Dormant: only a Game Boy or Game Boy Color descriptor reaches this, and this program's is a Game
// Boy Advance one. Kept with the shared launcher, which serves the other consoles' descriptors; the
// tests run it.
#include "launcher/input/dormant/zui_gb_binds.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/launcher_ini.h"

namespace tolvane::launcher {

namespace {

// The position in this list is the action index used by the key table, kDefaults and callers. The
// names are also part of the saved line, so renaming one orphans the lines already in a prefs
// file.
const char* const kActions[ZUI_GB_ACTIONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Rows follow kActions; the first column is the primary key, the second the alternate. 0 means
// unbound, as in start's alternate, and no other code appears twice.
const int32_t kDefaults[ZUI_GB_ACTIONS][ZUI_GB_SLOTS] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                                         {29, 13}, {27, 14}, {40, 0}, {42, 229}};

std::string key_of(int a, int s) { return "keyboard." + std::string(kActions[a]) + "." + std::to_string(s); }

// Each duplicated code stays with one holder: one that differs from its own default, then a
// primary, then the lower action.
void resolve_duplicates(ZuiGbBinds* b) {
    // The first visit to a code settles it for the whole table. If the file gives b key 29, a.0
    // still holds 29 as its default while b.0 differs from its default 27, so b.0 keeps it and a.0
    // becomes 0.
    for (int a = 0; a < ZUI_GB_ACTIONS; ++a)
        for (int s = 0; s < ZUI_GB_SLOTS; ++s) {
            // Taken by value, since the clearing loop below may zero this very slot.
            const int32_t code = b->keys[a][s];
            if (code == 0) continue;
            int ka = -1, ks = -1;
            auto better = [&](int x, int y) {
                // Must come first: with no holder yet, ks and ka are -1 and can't index the table.
                if (ka < 0) return true;
                const bool mine = b->keys[x][y] != kDefaults[x][y], theirs = b->keys[ka][ks] != kDefaults[ka][ks];
                if (mine != theirs) return mine;
                if (y != ks) return y < ks;
                return x < ka;
            };
            for (int x = 0; x < ZUI_GB_ACTIONS; ++x)
                for (int y = 0; y < ZUI_GB_SLOTS; ++y)
                    if (b->keys[x][y] == code && better(x, y)) ka = x, ks = y;
            for (int x = 0; x < ZUI_GB_ACTIONS; ++x)
                for (int y = 0; y < ZUI_GB_SLOTS; ++y)
                    if (b->keys[x][y] == code && (x != ka || y != ks)) b->keys[x][y] = 0;
        }
}

void parse(ZuiGbBinds* b, const std::string& text) {
    for (const std::string& piece : lini::line_pieces(text, 255)) {
        // On a blank piece the search gives npos, which substr would throw on; the min turns it
        // into an empty line.
        std::string line = piece.substr(std::min(piece.size(), piece.find_first_not_of(" \t")));
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && std::strchr(" \t\r\n", key.back())) key.pop_back();
        const std::string value = lini::trim(line.substr(eq + 1));
        for (int a = 0; a < ZUI_GB_ACTIONS; ++a)
            for (int s = 0; s < ZUI_GB_SLOTS; ++s) {
                if (key != key_of(a, s)) continue;
                // Slots the file doesn't name, or names with some other value, keep what they had.
                // "key:" without a number reads as 0, which is unbound.
                if (value.compare(0, 4, "key:") == 0) b->keys[a][s] = std::atoi(value.c_str() + 4);
                else if (value == "none") b->keys[a][s] = 0;
            }
    }
}

void write_prefs(const ZuiGbBinds* b, const char* path) {
    if (!path) return;
    std::string text;
    // Going on after a failed read would rewrite the file with only the bindings and lose its
    // other lines.
    if (lini::read(path, &text) == lini::Read::failed) return;
    std::vector<std::string> lines = lini::split_lines(text);
    for (int a = 0; a < ZUI_GB_ACTIONS; ++a)
        for (int s = 0; s < ZUI_GB_SLOTS; ++s) {
            const std::string key = key_of(a, s);
            // An unbound slot is written as "none" and not left out; otherwise the next load would
            // bring its default back.
            const std::string entry = key + "=" + (b->keys[a][s] ? "key:" + std::to_string(b->keys[a][s]) : "none");
            bool done = false;
            for (auto& l : lines)
                if (!done && lini::assigns(l, key, false)) l = entry, done = true;
            if (!done) lines.push_back(entry);
        }
    lini::write(path, lini::join_lines(lines));
}

void defaults(ZuiGbBinds* b) { std::memcpy(b->keys, kDefaults, sizeof b->keys); }

// Loads on first use, so the caller must hand over a struct whose loaded is 0. After that the file
// isn't read again unless init is called directly.
void ensure(ZuiGbBinds* b, const char* path) {
    if (!b->loaded) zui_gb_binds_init(b, path);
}

} // namespace

extern "C" {

void zui_gb_binds_init(ZuiGbBinds* b, const char* path) {
    defaults(b);
    std::string text;
    if (path && lini::read(path, &text) == lini::Read::ok) parse(b, text);
    // Has to follow the parse, because a key from the file can collide with a default the file
    // didn't mention. The outcome stays in memory; nothing is written here.
    resolve_duplicates(b);
    b->loaded = 1;
}

int32_t zui_gb_binds_get_slot(ZuiGbBinds* b, const char* path, int action, int slot) {
    ensure(b, path);
    return action >= 0 && action < ZUI_GB_ACTIONS && slot >= 0 && slot < ZUI_GB_SLOTS ? b->keys[action][slot] : 0;
}

int32_t zui_gb_binds_get(ZuiGbBinds* b, const char* path, int action) {
    return zui_gb_binds_get_slot(b, path, action, 0);
}

void zui_gb_binds_set_slot(ZuiGbBinds* b, const char* path, int action, int slot, int32_t code) {
    ensure(b, path);
    if (action < 0 || action >= ZUI_GB_ACTIONS || slot < 0 || slot >= ZUI_GB_SLOTS || code >= 512) return;
    // Takes the code from whichever slot holds it, so one key never serves two slots. This runs
    // before the assignment, which it would otherwise undo: giving a.0 code 27 leaves b.0 at 0.
    if (code != 0)
        for (auto& row : b->keys)
            for (auto& k : row)
                if (k == code) k = 0;
    b->keys[action][slot] = code;
    write_prefs(b, path);
}

void zui_gb_binds_set(ZuiGbBinds* b, const char* path, int action, int32_t code) {
    zui_gb_binds_set_slot(b, path, action, 0, code);
}

void zui_gb_binds_reset(ZuiGbBinds* b, const char* path) {
    ensure(b, path);
    defaults(b);
    write_prefs(b, path);
}

} // extern "C"

} // namespace tolvane::launcher
