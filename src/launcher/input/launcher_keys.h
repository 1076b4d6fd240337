#pragma once
// Names of binding key codes: a code is 0 (unbound), an SDL2 scancode, or 513..517 for mouse
// buttons 1..5. Shared by the binding front end and every keyboard bind store.
#include <cstddef>
#include <cstdint>

namespace tolvane::launcher {

// The row text of a key: "(unbound)", "Mouse1".."Mouse5" or SDL's scancode name, cut to 31.
void launcher_key_label(int32_t code, char out[32]);
// The text a store writes for a code: SDL's scancode name, or "None" for 0 and codes SDL
// cannot name; with mouse_names, 513..517 are written "Mouse1".."Mouse5".
const char* launcher_key_file_name(int32_t code, bool mouse_names);
// A code from a file value: empty is 0; then SDL's scancode lookup; then the aliases
// (enter, return, tab, space, lshift, rshift, lctrl, rctrl, backslash, escape, esc, backspace).
// extended adds lalt, ralt, none, mouse1..mouse5, lmb, mmb and rmb. Anything else is 0.
int32_t launcher_key_from_name(const char* value, bool extended);

} // namespace tolvane::launcher
