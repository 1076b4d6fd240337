// Dormant: only a NES descriptor reaches this, and this program's is a Game Boy Advance one. Kept
// with the shared launcher, which serves the other consoles' descriptors; the tests run it.
#include "launcher/input/dormant/zui_nes_binds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/input/launcher_keys.h"
#include "ui/launcher_ini.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// The position in this table is the key index used in kDefaults, in b->keys and in the public get
// and set calls, so the three must stay in the same order. The names are lower case because parse
// lowers a key before comparing it.
const char* const kKeys[ZUI_NES_KEYS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Rows are players and columns follow kKeys: player 1's start is 40 and player 2's a is 14.
const int32_t kDefaults[2][ZUI_NES_KEYS] = {{82, 81, 80, 79, 29, 27, 40, 49}, {26, 22, 4, 7, 14, 15, 49, 229}};
// Same rule as kKeys: the position is the action index into kCameraDefaults, b->camera and
// b->seen, so look_up is 0 and toggle is 11.
const char* const kActions[ZUI_NES_CAMERA] = {"look_up",   "look_down", "look_left",      "look_right",
                                              "roll_left", "roll_right", "zoom_in",       "zoom_out",
                                              "sprite_smaller", "sprite_larger", "reset", "toggle"};
const int32_t kCameraDefaults[ZUI_NES_CAMERA] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

// kDefaults has rows for the first two players only, so the p < 2 test also keeps the read inside
// the table. Later players start with every key at 0.
void player_defaults(ZuiNesBinds* b, int p) {
    for (int k = 0; k < ZUI_NES_KEYS; ++k) b->keys[p][k] = p < 2 ? kDefaults[p][k] : 0;
}

const char* name_of(int32_t code) { return launcher_key_file_name(code, false); }

// Players count from 0 in memory and from 1 in the file: index 0 is "player1". Reading and writing
// both build the name here, so they can't drift apart.
std::string player_section(int p) { return "player" + std::to_string(p + 1); }

// Writes to b->path, so init must have run first.
void write_key(const ZuiNesBinds* b, int p, int k) {
    launcher_ini_kv_write(b->path, player_section(p).c_str(), kKeys[k], name_of(b->keys[p][k]));
}

void write_camera(const ZuiNesBinds* b, int a) {
    launcher_ini_kv_write(b->path, "camera", kActions[a], name_of(b->camera[a]));
}

// Builds the text for a missing file from the defaults init has just set. Only players 1 and 2 get
// a section here; a key of a later player reaches the file through write_key when it is set or
// reset.
std::string new_file(const ZuiNesBinds* b) {
    std::string out =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
    // Affects the layout only, since parse finds keys by name. It must still hold each index once,
    // or a key would be left out of the new file.
    static const int kOrder[ZUI_NES_KEYS] = {4, 5, 7, 6, 0, 1, 2, 3}; // a b select start up down left right
    for (int p = 0; p < 2; ++p) {
        out += "[" + player_section(p) + "]\n";
        for (int k : kOrder) out += std::string(kKeys[k]) + " = " + name_of(b->keys[p][k]) + "\n";
        out += "\n";
    }
    out += "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    out += std::string("mouse = ") + (b->mouse ? "true" : "false") + "\n";
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    out += std::string("crosshair = ") + (b->crosshair ? "true" : "false") + "\n\n";
    out += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    // With all the camera keys written, the next load finds each of them seen and adds nothing.
    for (int a = 0; a < ZUI_NES_CAMERA; ++a) out += std::string(kActions[a]) + " = " + name_of(b->camera[a]) + "\n";
    out += "\n";
    out += "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
    // The gamepad sections are fixed text with no field behind them in the record, and parse skips
    // them.
    for (int n = 1; n <= 2; ++n)
        out += "[gamepad" + std::to_string(n) +
               "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
               "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    return out;
}

// Lays the file over the values already in b, so the defaults must be in place first. A key the
// file lacks keeps its default, and of two equal keys the later one wins.
void parse(ZuiNesBinds* b, const std::string& text) {
    enum { none, player, zapper, camera } mode = none;
    int p = 0;
    for (const std::string& piece : lini::line_pieces(text, 255)) {
        const std::string line = lini::trim(piece);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            // For "[player2]" the bracket closes at 8, so seven characters from 1 give "player2".
            // Without a closing bracket the rest of the line is the name. Section names are
            // matched with their case, unlike keys.
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            // Cleared before the name is tested, so that keys under an unknown section are dropped
            // and don't land in the section before it.
            mode = none;
            for (int k = 0; k < ZUI_NES_PLAYERS; ++k)
                if (name == player_section(k)) mode = player, p = k;
            if (name == "zapper") mode = zapper;
            if (name == "camera") mode = camera;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lini::lower(lini::trim(line.substr(0, eq)));
        const std::string value = lini::trim(line.substr(eq + 1));
        if (mode == player) {
            for (int k = 0; k < ZUI_NES_KEYS; ++k)
                if (key == kKeys[k]) b->keys[p][k] = launcher_key_from_name(value.c_str(), false);
        } else if (mode == zapper) {
            // Anything but these three words turns the switch off, an empty value included.
            const std::string v = lini::lower(value.substr(0, 15));
            const bool on = v == "true" || v == "1" || v == "yes";
            if (key == "mouse") b->mouse = on;
            else if (key == "crosshair") b->crosshair = on;
        } else if (mode == camera) {
            for (int a = 0; a < ZUI_NES_CAMERA; ++a)
                if (key == kActions[a]) {
                    b->camera[a] = launcher_key_from_name(value.c_str(), false);
                    // Marks that the file has the key, whatever its value, so init doesn't write
                    // over it.
                    b->seen[a] = 1;
                }
        }
    }
}

// The path counts only for the call that loads. Once b is loaded, another path is ignored until
// init runs again.
void ensure(ZuiNesBinds* b, const char* path) {
    if (!b->loaded) zui_nes_binds_init(b, path);
}

} // namespace

extern "C" {

// Sets every default, then lets the file override them. Calling it again drops what is in memory
// and reads the file afresh.
void zui_nes_binds_init(ZuiNesBinds* b, const char* path) {
    safe_copy(b->path, sizeof b->path, path && *path ? path : "keybinds.ini");
    for (int p = 0; p < ZUI_NES_PLAYERS; ++p) player_defaults(b, p);
    b->mouse = b->crosshair = 1;
    std::memcpy(b->camera, kCameraDefaults, sizeof b->camera);
    std::memset(b->seen, 0, sizeof b->seen);
    std::string text;
    switch (lini::read(b->path, &text)) {
    case lini::Read::ok:
        parse(b, text);
        // An older file gains the camera keys it lacks.
        for (int a = 0; a < ZUI_NES_CAMERA; ++a)
            if (!b->seen[a]) write_camera(b, a);
        break;
    // Only a file known to be missing is created whole. After a failed read the defaults serve in
    // memory and nothing is written here, so a file that exists but couldn't be read isn't
    // replaced.
    case lini::Read::missing: lini::write(b->path, new_file(b)); break;
    case lini::Read::failed: break;
    }
    // Set after a failed read too, so later calls don't try the file again.
    b->loaded = 1;
}

// An index out of range gives 0, the same value an unset key of player 3 has.
int32_t zui_nes_binds_get(ZuiNesBinds* b, const char* path, int player, int key) {
    ensure(b, path);
    return player >= 0 && player < ZUI_NES_PLAYERS && key >= 0 && key < ZUI_NES_KEYS ? b->keys[player][key] : 0;
}

void zui_nes_binds_set(ZuiNesBinds* b, const char* path, int player, int key, int32_t code) {
    ensure(b, path);
    if (player < 0 || player >= ZUI_NES_PLAYERS || key < 0 || key >= ZUI_NES_KEYS) return;
    b->keys[player][key] = code;
    write_key(b, player, key);
}

// For a player past the second this sets every key to 0. Each key is written on its own, which
// leaves the rest of the file alone.
void zui_nes_binds_reset(ZuiNesBinds* b, const char* path, int player) {
    ensure(b, path);
    if (player < 0 || player >= ZUI_NES_PLAYERS) return;
    player_defaults(b, player);
    for (int k = 0; k < ZUI_NES_KEYS; ++k) write_key(b, player, k);
}

void zui_nes_zapper_get(ZuiNesBinds* b, const char* path, int* mouse, int* crosshair) {
    ensure(b, path);
    if (mouse) *mouse = b->mouse;
    if (crosshair) *crosshair = b->crosshair;
}

// Doesn't load first: a given path wins, then the loaded one, then the default name. If b isn't
// loaded yet, the call that loads it later sets both switches to 1 and then takes them from the
// file.
void zui_nes_zapper_set(ZuiNesBinds* b, const char* path, int mouse, int crosshair) {
    const char* file = path && *path ? path : b->path[0] ? b->path : "keybinds.ini";
    // Any nonzero input is stored as 1, so zapper_get hands back 0 or 1.
    b->mouse = mouse != 0;
    b->crosshair = crosshair != 0;
    launcher_ini_kv_write(file, "zapper", "mouse", b->mouse ? "true" : "false");
    launcher_ini_kv_write(file, "zapper", "crosshair", b->crosshair ? "true" : "false");
}

int32_t zui_nes_camera_bind_get(ZuiNesBinds* b, const char* path, int action) {
    ensure(b, path);
    return action >= 0 && action < ZUI_NES_CAMERA ? b->camera[action] : 0;
}

void zui_nes_camera_bind_set(ZuiNesBinds* b, const char* path, int action, int32_t code) {
    ensure(b, path);
    if (action < 0 || action >= ZUI_NES_CAMERA) return;
    b->camera[action] = code;
    write_camera(b, action);
}

// The whole table is restored before the writes, because write_camera takes its value from
// b->camera.
void zui_nes_camera_bind_reset(ZuiNesBinds* b, const char* path) {
    ensure(b, path);
    std::memcpy(b->camera, kCameraDefaults, sizeof b->camera);
    for (int a = 0; a < ZUI_NES_CAMERA; ++a) write_camera(b, a);
}

} // extern "C"

} // namespace tolvane::launcher
