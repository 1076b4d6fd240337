// Dormant: only a Genesis descriptor reaches this, and this program's is a Game Boy Advance one.
// Kept with the shared launcher, which serves the other consoles' descriptors; the tests run it.
#include "launcher/input/dormant/zui_genesis_binds.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/launcher_ini.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

using Pad = ZuiGenesisPad;

// Index order is shared with both default tables and with callers' button numbers. The spelling,
// including case, is what follows "key." and "pad." in the file.
const char* const kButtons[ZUI_GENESIS_BUTTONS] = {"Up", "Down", "Left", "Right", "A", "B",
                                                   "C",  "Start", "X",   "Y",     "Z", "Mode"};
// Only the first two players have keyboard defaults; player_defaults gives the others 0, so it
// must not index this table past row 1.
const int32_t kKeyDefaults[2][ZUI_GENESIS_BUTTONS] = {{82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
                                                      {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56}};
// Button codes for pad bindings of kind 1, the same for all players.
const int kPadDefaults[ZUI_GENESIS_BUTTONS] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

void player_defaults(ZuiGenesisBinds* g, int p) {
    for (int b = 0; b < ZUI_GENESIS_BUTTONS; ++b) {
        g->keys[p][b] = p < 2 ? kKeyDefaults[p][b] : 0;
        g->pads[p][b] = {1, kPadDefaults[b], 0};
    }
}

// Both searches give npos on a blank string, so that case returns early with an empty result.
std::string strip_blanks(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string strip_end(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

// Text that is neither form, "none" included, gives kind 0.
Pad parse_pad(const std::string& v) {
    Pad p{0, 0, 0};
    if (v.compare(0, 7, "button:") == 0) p = {1, std::atoi(v.c_str() + 7), 0};
    else if (v.compare(0, 5, "axis:") == 0) {
        const std::size_t last = v.rfind(':');
        // Index 4 is the colon of "axis:" itself, so finding it last means no direction was given
        // and +1 is used. "axis:2:-" has its last colon at 6 and a '-' at 7, giving code 2 and
        // direction -1; "axis:2" gives code 2 and +1.
        p = {2, std::atoi(v.c_str() + 5), last != 4 && last + 1 < v.size() && v[last + 1] == '-' ? -1 : 1};
    }
    return p;
}

// Overlays the file on the defaults already in place. The current section is carried from line to
// line in player, and -1 means a section, or the top of the file, whose lines are skipped.
void parse(ZuiGenesisBinds* g, const std::string& text) {
    int player = -1;
    for (const std::string& piece : lini::line_pieces(text, 511)) {
        std::string line = strip_end(piece);
        line.erase(0, std::min(line.size(), line.find_first_not_of(" \t")));
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string::npos) continue;
            // Text after the bracket is ignored, but the name must match exactly: "[input.p2]"
            // selects player index 1.
            const std::string name = line.substr(1, close - 1);
            // Cleared before the search, so that an unrelated section doesn't feed its lines to
            // the player read before it.
            player = -1;
            for (int p = 0; p < ZUI_GENESIS_PLAYERS; ++p)
                if (name == "input.p" + std::to_string(p + 1)) player = p;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (player < 0 || eq == std::string::npos) continue;
        const std::string key = strip_blanks(line.substr(0, eq)), value = strip_blanks(line.substr(eq + 1));
        for (int b = 0; b < ZUI_GENESIS_BUTTONS; ++b) {
            if (key == std::string("key.") + kButtons[b]) g->keys[player][b] = std::atoi(value.c_str());
            else if (key == std::string("pad.") + kButtons[b]) g->pads[player][b] = parse_pad(value);
        }
    }
}

// Counterpart of parse_pad: what it writes reads back as the same binding. Kind 2, code 2,
// direction -1 becomes "axis:2:-".
std::string pad_text(const Pad& p) {
    char t[32];
    if (p.kind == 1) std::snprintf(t, sizeof t, "button:%d", p.code);
    else if (p.kind == 2) std::snprintf(t, sizeof t, "axis:%d:%c", p.code, p.direction < 0 ? '-' : '+');
    else std::snprintf(t, sizeof t, "none");
    return t;
}

// Replaces the player's 24 lines where they are and adds missing ones to the section.
void write_player(const ZuiGenesisBinds* g, int p) {
    std::string text;
    // A failed read stops the save, since writing then would drop the other players' sections and
    // everything else in the file.
    if (lini::read(g->path, &text) == lini::Read::failed) return;
    std::vector<std::string> lines;
    // Whole lines: a long line of someone else's must come back as it was.
    for (const std::string& l : lini::split_lines(text)) lines.push_back(strip_end(l));
    // Pairs of the name to look for and the full line to put there, keys first and then pads.
    std::vector<std::pair<std::string, std::string>> mine;
    for (int b = 0; b < ZUI_GENESIS_BUTTONS; ++b)
        mine.push_back({std::string("key.") + kButtons[b],
                        std::string("key.") + kButtons[b] + " = " + std::to_string(g->keys[p][b])});
    for (int b = 0; b < ZUI_GENESIS_BUTTONS; ++b)
        mine.push_back(
            {std::string("pad.") + kButtons[b], std::string("pad.") + kButtons[b] + " = " + pad_text(g->pads[p][b])});

    const std::string header = "[input.p" + std::to_string(p + 1) + "]";
    std::size_t head = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t b = lines[i].find_first_not_of(" \t");
        // A prefix match, so a header followed by other text still counts, as it does in parse.
        // The closing bracket in header keeps "p1" from matching a longer number.
        if (b != std::string::npos && lines[i].compare(b, header.size(), header) == 0) {
            head = i;
            break;
        }
    }
    if (head == lines.size()) {
        // Sets the new section off with one blank line, unless the file is empty or already ends
        // in one.
        if (!lines.empty() && !lines.back().empty()) lines.push_back("");
        lines.push_back(header);
        for (const auto& m : mine) lines.push_back(m.second);
    } else {
        // The section runs from the line after its header up to the next line whose first
        // non-blank character is '[', or to the end of the file.
        std::size_t end = head + 1;
        auto is_header = [&](std::size_t i) {
            const std::size_t b = lines[i].find_first_not_of(" \t");
            return b != std::string::npos && lines[i][b] == '[';
        };
        while (end < lines.size() && !is_header(end)) ++end;
        for (const auto& m : mine) {
            bool done = false;
            // The search stays inside the section because the other players' sections use the same
            // names.
            for (std::size_t i = head + 1; i < end && !done; ++i)
                if (lini::assigns(lines[i], m.first, false)) lines[i] = m.second, done = true;
            if (done) continue;
            std::size_t at = head + 1;
            // Finds the spot after the last non-blank line, so an added line goes above the blank
            // lines before the next section. With the header at 0, text on 1 to 3, a blank 4 and
            // the next header at 5, it goes in at 4.
            for (std::size_t i = head + 1; i < end; ++i)
                if (lines[i].find_first_not_of(" \t") != std::string::npos) at = i + 1;
            lines.insert(lines.begin() + std::ptrdiff_t(at), m.second);
            // The insertion pushed the next header down by one. Without this step the following
            // scan would miss the section's last line, and added lines could land in the wrong
            // order.
            ++end;
        }
    }
    lini::write(g->path, lini::join_lines(lines));
}

// The path counts only on the first call; later reads and saves go by the copy in g->path.
void ensure(ZuiGenesisBinds* g, const char* path) {
    if (!g->loaded) zui_genesis_binds_init(g, path);
}

bool in_range(int p, int b) { return p >= 0 && p < ZUI_GENESIS_PLAYERS && b >= 0 && b < ZUI_GENESIS_BUTTONS; }

} // namespace

extern "C" {

void zui_genesis_binds_init(ZuiGenesisBinds* g, const char* path) {
    // A null or empty path falls back to a fixed name. It is stored because write_player takes its
    // target from the struct and not from its caller.
    safe_copy(g->path, sizeof g->path, path && *path ? path : "settings.ini");
    for (int p = 0; p < ZUI_GENESIS_PLAYERS; ++p) player_defaults(g, p);
    std::string text;
    if (lini::read(g->path, &text) == lini::Read::ok) parse(g, text);
    g->loaded = 1;
}

int32_t zui_genesis_binds_get_key(ZuiGenesisBinds* g, const char* path, int player, int button) {
    ensure(g, path);
    return in_range(player, button) ? g->keys[player][button] : 0;
}

int zui_genesis_binds_get_pad(ZuiGenesisBinds* g, const char* path, int player, int button, int* kind, int* code,
                              int* direction) {
    ensure(g, path);
    // A player or button out of range reads as an unbound pad, so the outputs are still set. Each
    // output pointer may be null.
    const Pad p = in_range(player, button) ? g->pads[player][button] : Pad{0, 0, 0};
    if (kind) *kind = p.kind;
    if (code) *code = p.code;
    if (direction) *direction = p.direction;
    return p.direction;
}

void zui_genesis_binds_set_key(ZuiGenesisBinds* g, const char* path, int player, int button, int32_t code) {
    ensure(g, path);
    if (!in_range(player, button)) return;
    // No other button is cleared, so one key may serve several buttons or players.
    g->keys[player][button] = code;
    write_player(g, player);
}

void zui_genesis_binds_set_pad(ZuiGenesisBinds* g, const char* path, int player, int button, int kind, int code,
                               int direction) {
    ensure(g, path);
    if (!in_range(player, button)) return;
    // Brings the direction into the form parse_pad yields, so memory and file agree: an axis has
    // -1 or +1, with 0 taken as +1, and other kinds have 0.
    g->pads[player][button] = {kind, code, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
    write_player(g, player);
}

void zui_genesis_binds_reset(ZuiGenesisBinds* g, const char* path, int player) {
    ensure(g, path);
    if (player < 0 || player >= ZUI_GENESIS_PLAYERS) return;
    // Restores both keys and pad bindings of this one player; the others stay as they are.
    player_defaults(g, player);
    write_player(g, player);
}

} // extern "C"

} // namespace tolvane::launcher
