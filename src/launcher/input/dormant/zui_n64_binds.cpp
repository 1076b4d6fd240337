// Dormant: only a Nintendo 64 descriptor reaches this, and this program's is a Game Boy Advance
// one. Kept with the shared launcher, which serves the other consoles' descriptors; the tests run
// it.
#include "launcher/input/dormant/zui_n64_binds.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/launcher_ini.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

using Bind = ZuiN64Bind;

// The position is the input index for the map, kDefaults and callers, and the spelling is the one
// stored in the file, matched with case.
const char* const kInputs[ZUI_N64_INPUTS] = {"A",        "B",          "Z",         "START",      "DPAD_UP",
                                             "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT", "L",          "R",
                                             "C_UP",     "C_DOWN",     "C_LEFT",    "C_RIGHT",    "STICK_UP",
                                             "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
const char* const kDevices[ZUI_N64_DEVICES] = {"kb", "pad"};
// The index is a binding's kind. write_file turns kinds into these words and parse_line turns them
// back, so changing the order or a word changes how saved files read.
const char* const kKindText[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// An empty slot: kind 0 with code -1.
constexpr Bind kNone = {0, -1};
// Indexed by device, then input, then slot, each entry being a kind and a code. On the pad, C_UP
// is {4, 3}, axis 3 in the negative direction, which the label function calls "R-Stick Up". Z has
// both slots filled on either device.
const Bind kDefaults[ZUI_N64_DEVICES][ZUI_N64_INPUTS][ZUI_N64_SLOTS] = {
    {{{1, 27}, kNone}, {{1, 29}, kNone}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone}, {{1, 81}, kNone},
     {{1, 80}, kNone}, {{1, 79}, kNone}, {{1, 20}, kNone}, {{1, 8}, kNone}, {{1, 12}, kNone}, {{1, 14}, kNone},
     {{1, 13}, kNone}, {{1, 15}, kNone}, {{1, 26}, kNone}, {{1, 22}, kNone}, {{1, 4}, kNone}, {{1, 7}, kNone}},
    {{{2, 0}, kNone}, {{2, 1}, kNone}, {{3, 4}, {3, 5}}, {{2, 6}, kNone}, {{2, 11}, kNone}, {{2, 12}, kNone},
     {{2, 13}, kNone}, {{2, 14}, kNone}, {{2, 9}, kNone}, {{2, 10}, kNone}, {{4, 3}, kNone}, {{3, 3}, kNone},
     {{4, 2}, kNone}, {{3, 2}, kNone}, {{4, 1}, kNone}, {{3, 1}, kNone}, {{4, 0}, kNone}, {{3, 0}, kNone}}};

// write_file puts this at the top on each save, and is_header_line drops the lines equal to it
// from the old text. If a line here is reworded, files already saved keep the earlier wording as
// if it were a user's note.
const char kHeader[] =
    "# Tessary input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

void device_defaults(ZuiN64Binds* b, int d) { std::memcpy(b->map[d], kDefaults[d], sizeof b->map[d]); }

// Lines with these prefixes belong to the launcher: a save drops them and writes them anew from
// the map.
bool is_binding_line(const std::string& line) { return line.compare(0, 3, "kb.") == 0 || line.compare(0, 4, "pad.") == 0; }

bool is_header_line(const std::string& line) {
    for (const std::string& h : lini::split_lines(kHeader))
        if (line == h) return true;
    return false;
}

// Rebuilds the whole file from the header, the kept notes and the current map. Blank lines aren't
// carried over.
void write_file(const ZuiN64Binds* b) {
    std::string existing;
    if (lini::read(b->path, &existing) == lini::Read::failed) return;
    std::string out = kHeader;
    // Lines this file does not manage (the user's own notes) stay, after the header.
    for (const std::string& line : lini::split_lines(existing))
        if (!line.empty() && !is_binding_line(line) && !is_header_line(line)) out += line + "\n";
    char line[96];
    for (int d = 0; d < ZUI_N64_DEVICES; ++d)
        for (int i = 0; i < ZUI_N64_INPUTS; ++i)
            for (int s = 0; s < ZUI_N64_SLOTS; ++s) {
                const Bind& e = b->map[d][i][s];
                if (e.kind == 0) continue;
                char field[32];
                // The range check guards the lookup in kKindText, since zui_n64_binds_set stores
                // whatever kind it is given.
                if (e.kind < 0 || e.kind > 7) std::snprintf(field, sizeof field, "none");
                else std::snprintf(field, sizeof field, "%s:%d", kKindText[e.kind], e.code);
                // C_UP's pad default comes out as "pad.C_UP.0=axis-:3".
                std::snprintf(line, sizeof line, "%s.%s.%d=%s\n", kDevices[d], kInputs[i], s, field);
                out += line;
            }
    lini::write(b->path, out);
}

// A decimal number filling the whole text.
bool whole_number(const std::string& t, int* out) {
    // strtol on empty text would stop right at the terminator and pass the test below, so it is
    // turned away first.
    if (t.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 10);
    // Text left over after the digits, as in "12x", rejects the number, and *out stays untouched.
    if (*end != 0) return false;
    *out = int(v);
    return true;
}

// Checks the whole line before storing, so a line that is malformed or names something unknown
// leaves the map as it was.
void parse_line(ZuiN64Binds* b, std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '#') return;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string lhs = line.substr(0, eq), field = line.substr(eq + 1);
    // The first and last dots split the left side in three: in "kb.DPAD_UP.1" they are at 2 and
    // 10, giving "kb", "DPAD_UP" and slot 1. With a single dot both searches meet and the line is
    // skipped.
    const std::size_t d1 = lhs.find('.'), d2 = lhs.rfind('.');
    if (d1 == std::string::npos || d1 == d2) return;
    const std::string dev = lhs.substr(0, d1), input = lhs.substr(d1 + 1, d2 - d1 - 1);
    int slot = -1;
    if (!whole_number(lhs.substr(d2 + 1), &slot) || slot < 0 || slot > 1) return;
    int d = -1, in = -1;
    for (int k = 0; k < ZUI_N64_DEVICES; ++k)
        if (dev == kDevices[k]) d = k;
    for (int k = 0; k < ZUI_N64_INPUTS; ++k)
        if (input == kInputs[k]) in = k;
    if (d < 0 || in < 0) return;
    Bind v = kNone;
    if (field != "none") {
        const std::size_t colon = field.find(':');
        int code = 0;
        if (colon == std::string::npos || !whole_number(field.substr(colon + 1), &code)) return;
        const std::string kind = field.substr(0, colon);
        // Kind 0 here means no word has matched yet. The loop starts at 1, so "none" with a colon
        // and number is rejected too.
        v.kind = 0;
        for (int k = 1; k < 8; ++k)
            if (kind == kKindText[k]) v.kind = k;
        if (v.kind == 0) return;
        v.code = code;
    }
    // write_file leaves empty slots out, so a saved slot 0 alone must also undo the default of
    // slot 1. "kb.Z.0=key:225" with no slot 1 line leaves Z without its alternate 44.
    b->map[d][in][slot] = v;
    // Slot 0 comes first in a file: reading it clears slot 1.
    if (slot == 0) b->map[d][in][1] = kNone;
}

// The path is used only while the struct isn't loaded; from then on b->path names the file.
void ensure(ZuiN64Binds* b, const char* path) {
    if (!b->loaded) zui_n64_binds_init(b, path);
}

bool in_range(int device, int input, int slot) {
    return device >= 0 && device < ZUI_N64_DEVICES && input >= 0 && input < ZUI_N64_INPUTS && slot >= 0 &&
           slot < ZUI_N64_SLOTS;
}

} // namespace

extern "C" {

void zui_n64_binds_init(ZuiN64Binds* b, const char* path) {
    safe_copy(b->path, sizeof b->path, path && *path ? path : "input.cfg");
    // Defaults go in first, because parse_line changes only the inputs the file names. If the read
    // doesn't succeed they stand, and loaded is set all the same.
    for (int d = 0; d < ZUI_N64_DEVICES; ++d) device_defaults(b, d);
    std::string text;
    if (lini::read(b->path, &text) == lini::Read::ok)
        for (const std::string& piece : lini::line_pieces(text, 255)) parse_line(b, piece);
    b->loaded = 1;
}

void zui_n64_binds_get(ZuiN64Binds* b, const char* path, int device, int input, int slot, int* kind, int* code) {
    // Set before the range check, so a bad index gives the same answer as an empty slot.
    if (kind) *kind = 0;
    if (code) *code = -1;
    ensure(b, path);
    if (!in_range(device, input, slot)) return;
    if (kind) *kind = b->map[device][input][slot].kind;
    if (code) *code = b->map[device][input][slot].code;
}

void zui_n64_binds_set(ZuiN64Binds* b, const char* path, int device, int input, int slot, int kind, int code) {
    ensure(b, path);
    if (!in_range(device, input, slot)) return;
    // Replaces this slot only; another input may hold the same source.
    b->map[device][input][slot] = {kind, code};
    write_file(b);
}

void zui_n64_binds_reset_device(ZuiN64Binds* b, const char* path, int device) {
    ensure(b, path);
    if (device < 0 || device >= ZUI_N64_DEVICES) return;
    // Restores one device, though write_file then saves both.
    device_defaults(b, device);
    write_file(b);
}

void zui_n64_binds_label(int kind, int code, char* buf, std::size_t size) {
    if (!buf || size == 0) return;
    // Follows SDL's game controller button numbering, where 0 is A and 11 to 14 are the D-pad.
    static const char* const kButtons[15] = {"A",  "B",  "X",  "Y",  "Back", "Guide", "Start", "L3",
                                             "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    // SDL's axis order: the positive direction is right or down on the sticks. The triggers at 4
    // and 5 read the same in either table.
    static const char* const kPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char* const kMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    char text[64];
    switch (kind) {
    case 1: {
        // The bounds keep the cast to a real scancode. SDL returns an empty name for scancodes it
        // has no name for, so those too fall through to "Key" and the number.
        const char* n = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(code)) : nullptr;
        if (n && *n) std::snprintf(text, sizeof text, "%s", n);
        else std::snprintf(text, sizeof text, "Key %d", code);
        break;
    }
    case 2: std::snprintf(text, sizeof text, "%s", code >= 0 && code < 15 ? kButtons[code] : "Button"); break;
    case 3: std::snprintf(text, sizeof text, "%s", code >= 0 && code < 6 ? kPlus[code] : "Axis+"); break;
    case 4: std::snprintf(text, sizeof text, "%s", code >= 0 && code < 6 ? kMinus[code] : "Axis-"); break;
    case 5: std::snprintf(text, sizeof text, "Btn %d", code); break;
    case 6: std::snprintf(text, sizeof text, "Axis %d+", code); break;
    case 7: std::snprintf(text, sizeof text, "Axis %d-", code); break;
    // Kind 0 and any kind outside 1 to 7 share this text.
    default: std::snprintf(text, sizeof text, "\xE2\x80\x94"); break;
    }
    safe_copy(buf, size, text);
}

} // extern "C"

// ---- pad mapping ---------------------------------------------------------------------------
namespace {
// The same eighteen inputs in the order of kInputs, but in lower case, for the separate pad
// mapping. Each entry pairs by position with kPadDefaults, so the two lists must change together.
const char* const kPadKeys[18] = {"a",       "b",      "z",         "start",      "dpad_up",  "dpad_down",
                                  "dpad_left", "dpad_right", "l",    "r",          "c_up",     "c_down",
                                  "c_left",  "c_right", "stick_up", "stick_down", "stick_left", "stick_right"};
// A trailing sign picks one half of an axis: entry 10, "c_up", starts as "righty-", the right
// stick pushed up.
const char* const kPadDefaults[18] = {"a",       "b",       "lefttrigger+", "start",   "dpup",   "dpdown",
                                      "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                      "rightx-", "rightx+", "lefty-",       "lefty+",  "leftx-", "leftx+"};
} // namespace

extern "C" {

// The count of 18 must stay equal to the length of both tables above.
const PadBindsSpec kN64PadSpec = {
    kPadKeys, kPadDefaults, 18, 4, 15, 0,
    "; orvel input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n\n",
    nullptr, 4};

// Passes a fixed file name, so the pad mapping never shares the input.cfg that write_file
// rebuilds.
void zui_n64_pad_binds_path(const char* bind_path, char* buf, std::size_t size) {
    zui_pad_binds_sibling_path(bind_path, "input.ini", buf, size);
}
} // extern "C"

ZUI_PAD_BINDS_BIND(n64, kN64PadSpec, zui_n64_pad_binds_source)

} // namespace tolvane::launcher
