/*
 * Converts key codes to text and back, for display and for a file. A code is an SDL scancode, or
 * 513 to 517 for a mouse button, which lies above the scancode range, and 0 means unbound. The two
 * writers share one name lookup; the reader tries SDL's names first and then a table of aliases.
 */
#include "launcher/input/launcher_keys.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ui/launcher_ini.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {
const char* const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

const char* scancode_name(int32_t code) {
    // The range is checked before asking SDL, so mouse codes and negative values give null; an
    // unnamed scancode, for which SDL returns an empty string, does too.
    if (code <= 0 || code >= SDL_NUM_SCANCODES) return nullptr;
    const char* n = SDL_GetScancodeName(SDL_Scancode(code));
    return n && *n ? n : nullptr;
}
} // namespace

void launcher_key_label(int32_t code, char out[32]) {
    const char* n = nullptr;
    if (code >= 513 && code <= 517) n = kMouseNames[code - 513];
    else if (code != 0) n = scancode_name(code);
    safe_copy(out, 32, n ? n : "(unbound)");
}

const char* launcher_key_file_name(int32_t code, bool mouse_names) {
    // Without mouse_names a mouse code falls through to the scancode lookup and is written as
    // None.
    if (mouse_names && code >= 513 && code <= 517) return kMouseNames[code - 513];
    const char* n = scancode_name(code);
    return n ? n : "None";
}

int32_t launcher_key_from_name(const char* value, bool extended) {
    if (!value || !*value) return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(value);
    if (sc != SDL_SCANCODE_UNKNOWN) return int32_t(sc);
    // Only the first 31 characters are compared, in lower case, so LShift matches lshift and gives
    // 225.
    std::string v(value, strnlen(value, 31));
    v = lini::lower(v);
    static const struct {
        const char* name;
        int32_t code;
        bool extended;
    } kAliases[] = {
        {"enter", 40, false},  {"return", 40, false}, {"tab", 43, false},        {"space", 44, false},
        {"lshift", 225, false}, {"rshift", 229, false}, {"lctrl", 224, false},    {"rctrl", 228, false},
        {"backslash", 49, false}, {"escape", 41, false}, {"esc", 41, false},      {"backspace", 42, false},
        {"lalt", 226, true},    {"ralt", 230, true},    {"lmb", 513, true},       {"mmb", 514, true},
        {"rmb", 515, true},
    };
    // Aliases marked extended match only when the caller asks for them; otherwise lalt or lmb
    // gives 0.
    for (const auto& a : kAliases)
        if ((extended || !a.extended) && v == a.name) return a.code;
    // Reads back the names in kMouseNames: Mouse3 gives 512 + 3 = 515, the same code as rmb.
    // Mouse6 or Mouse10 fails the test and gives 0.
    if (extended && v.size() == 6 && v.compare(0, 5, "mouse") == 0 && v[5] >= '1' && v[5] <= '5')
        return 512 + (v[5] - '0');
    return 0;
}

} // namespace tolvane::launcher
