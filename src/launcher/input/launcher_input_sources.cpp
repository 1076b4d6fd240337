/*
 * Edits the input part of the launcher model and runs its binding captures. A begin call marks one
 * capture as pending in the model; the event router or the once-a-frame check then turns input
 * into a code, stores it in the settings block or the console's bind store, and ends the capture
 * or moves Map All to its next row. The capture flags in the model are the only state the steps
 * share, so starting one kind of capture has to switch off the others. Pad captures also read live
 * button state through the model's open_pads.
 */
#include "launcher/input/launcher_input_sources.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "launcher/input/launcher_binds.h"
#include "launcher/input/launcher_input.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// Out-of-range players are pulled to the nearest valid one, so 9 acts on player 7 and the
// per-player arrays are not overrun.
int clamp_player(int p) { return std::clamp(p, 0, 7); }

bool profile_is(const LauncherModel* m, const char* id) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

bool pad_modes(const LauncherModel* m) { return m->pad_modes_offered && m->per_player_pad_modes; }

// A profile with its own mode table decides which mode ids exist; without one, the code falls back
// to the fixed modes 1 and 2.
bool mode_table(const LauncherModel* m) { return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0; }

// The ceiling of 24 matches the row count of the bind_keys and bind_pads arrays; 12 applies while
// no profile is selected.
int row_limit(const LauncherModel* m) { return m->profile ? std::clamp(int(m->profile->button_count), 0, 24) : 12; }

void clear_pad(LauncherModel* m, int p) {
    m->pad_device[p] = 0;
    m->settings.pad_number[p] = 0;
    m->pad_name[p][0] = 0;
    m->settings.pad_guid[p][0] = 0;
}

// Without a mode table the mode follows the source: keyboard (1) forces mode 2 and gamepad (2)
// forces mode 1. Source 0 leaves the mode as it was.
void pad_mode_rule(LauncherModel* m, int p) {
    if (!pad_modes(m) || mode_table(m)) return;
    if (m->settings.source[p] == 1) m->settings.pad_mode[p] = 2;
    else if (m->settings.source[p] == 2) m->settings.pad_mode[p] = 1;
}

// Besides recording the row, this clears the assist, hotkey and camera flags, because key_down
// tests hotkey and camera first and a leftover flag would take the key meant for this row.
void start_row_capture(LauncherModel* m, int row, int slot, bool pad) {
    m->capture_active = 1;
    m->capture_row = row;
    m->capture_alt_slot = slot == 1 ? 1 : 0;
    m->capture_mouse_ok = 1;
    m->capture_pad = pad ? 1 : 0;
    m->assist_capture = 0;
    m->hotkey_capture_active = 0;
    m->camera_capture_active = 0;
}

// Source 2 alone is not enough: a pad without a stored GUID does not count, and Map All then
// captures keys instead.
bool pad_player(const LauncherModel* m, int p) { return m->settings.source[p] == 2 && m->settings.pad_guid[p][0]; }

// The capture's row of the assist codes, or of the selected player's settings-block codes.
void store_captured(LauncherModel* m, int32_t code, int32_t assist[8], int32_t rows[8][24]) {
    // The row is checked against the array it will index. A row outside it drops the code
    // silently, while the caller still finishes the capture.
    const int row = m->capture_row;
    if (m->assist_capture) {
        if (row >= 0 && row < m->assist_row_count && row < 8) assist[row] = code;
        return;
    }
    const int p = clamp_player(m->config_player);
    if (row >= 0 && row < launcher_model_active_button_count(m, p)) rows[p][row] = code;
}

} // namespace

extern "C" {

// ---- input sources ---------------------------------------------------------------------------
void launcher_model_set_source(LauncherModel* m, int player, int source, int32_t device, const char* name,
                               const char* guid) {
    if (!m) return;
    const int p = clamp_player(player);
    // A negative source means none and also forgets the pad; values above 2 are treated as 2.
    if (source < 0) {
        m->settings.source[p] = 0;
        clear_pad(m, p);
    } else {
        m->settings.source[p] = std::min(source, 2);
        if (m->settings.source[p] == 2) {
            m->pad_device[p] = device;
            // The stored number is one higher than the device so that 0 can mean no pad: device 3
            // is kept as number 4.
            m->settings.pad_number[p] = device + 1;
            safe_copy(m->pad_name[p], 64, name ? name : "Gamepad");
            safe_copy(m->settings.pad_guid[p], 40, guid ? guid : "");
        } else {
            clear_pad(m, p);
        }
    }
    // The rule reads the source written above, so it has to run last.
    pad_mode_rule(m, p);
}

int launcher_model_cycle_player_src(LauncherModel* m, int player) {
    if (!m) return 0;
    const int p = clamp_player(player);
    // Steps through 0, 1, 2 and back to 0. The pad's device, name and GUID are not touched, so
    // coming round to 2 finds the same pad again.
    m->settings.source[p] = (m->settings.source[p] + 1) % 3;
    pad_mode_rule(m, p);
    return m->settings.source[p];
}

void launcher_model_set_pad_mode(LauncherModel* m, int player, int32_t mode) {
    if (!m || !pad_modes(m)) return;
    // Pad modes are set for players 0 and 1 only, a narrower range than the 0 to 7 used for
    // sources.
    const int p = std::clamp(player, 0, 1);
    if (mode_table(m)) {
        // An id that the table does not list leaves the current mode unchanged.
        for (int i = 0; i < m->profile->pad_mode_count; ++i)
            if (m->profile->pad_modes[i].id == mode) m->settings.pad_mode[p] = mode;
    } else if (m->settings.source[p] == 1) {
        // A keyboard player can only have mode 2, in line with pad_mode_rule; other requests are
        // ignored.
        if (mode == 2) m->settings.pad_mode[p] = 2;
    } else {
        m->settings.pad_mode[p] = std::clamp(mode, 1, 2);
    }
}

// The profile's count is the starting point, and the first table entry matching the player's mode
// replaces it. A mode not in the table keeps the profile's count.
int launcher_model_active_button_count(const LauncherModel* m, int player) {
    if (!m || !m->profile) return 12;
    const int p = std::clamp(player, 0, 1);
    int count = m->profile->button_count;
    if (mode_table(m))
        for (int i = 0; i < m->profile->pad_mode_count; ++i)
            if (m->profile->pad_modes[i].id == m->settings.pad_mode[p]) {
                count = m->profile->pad_modes[i].button_count;
                break;
            }
    return std::clamp(count, 0, 24);
}

int launcher_model_deadzone_delta(LauncherModel* m, int player, int delta) {
    if (m) {
        int& dz = m->settings.deadzone[clamp_player(player)];
        // The sum is clamped to 0..100, so 95 with a delta of 10 stops at 100.
        dz = std::clamp(dz + delta, 0, 100);
    }
    return 0;
}

void launcher_model_set_deadzone(LauncherModel* m, int player, int value) {
    if (m) m->settings.deadzone[clamp_player(player)] = std::clamp(value, 0, 100);
}

void launcher_model_set_mouse_source(LauncherModel* m, int on) {
    if (!m || !m->mouse_offered) return;
    // Player 0 goes to the keyboard source whether the mouse is being switched on or off; only
    // mouse_enabled depends on the argument.
    m->settings.source[0] = 1;
    clear_pad(m, 0);
    if (pad_modes(m) && !mode_table(m)) m->settings.pad_mode[0] = 2;
    m->settings.mouse_enabled = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value) {
    if (m) m->settings.mouse_sensitivity = std::clamp(value, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
    if (m) m->settings.mouse_invert_x = m->settings.mouse_invert_x ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
    if (m) m->settings.mouse_invert_y = m->settings.mouse_invert_y ? 0 : 1;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int index, int32_t code) {
    // Negative codes are all stored as -1, so there is a single value below zero to test for.
    if (m && index >= 0 && index <= 2) m->settings.mouse_bind[index] = code < 0 ? -1 : code;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value) {
    if (m && m->gyro_offered) m->settings.gyro_sensitivity = std::clamp(value, 0.25f, 4.0f);
}

void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (!m) return;
    // Switching the option off takes effect at once; switching it on only raises the pending flag,
    // and the setting changes when launcher_model_skip_confirm is called.
    if (m->settings.SkipLauncher) m->settings.SkipLauncher = 0;
    else m->skip_confirm_pending = 1;
}

void launcher_model_skip_confirm(LauncherModel* m) {
    if (!m) return;
    m->settings.SkipLauncher = 1;
    m->skip_confirm_pending = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
    if (m) m->skip_confirm_pending = 0;
}

// ---- capture -------------------------------------------------------------------------------
int launcher_model_begin_capture_slot(LauncherModel* m, int row, int slot) {
    if (!m) return 0;
    const int limit = row_limit(m);
    // A row outside the range starts nothing and returns the limit itself, for example 12 when
    // there is no profile.
    if (row < 0 || row >= limit) return limit;
    start_row_capture(m, row, slot, false);
    return 1;
}

int launcher_model_begin_capture(LauncherModel* m, int row) { return launcher_model_begin_capture_slot(m, row, 0); }

int launcher_model_begin_pad_capture(LauncherModel* m, int row) {
    if (!m) return 0;
    const int limit = row_limit(m);
    if (row < 0 || row >= limit) {
        // With a capture already running, a row out of range turns that capture over to pad input
        // and keeps its row.
        if (m->capture_active) m->capture_pad = 1;
        return limit;
    }
    start_row_capture(m, row, 0, true);
    return 1;
}

// Works for the psx profile only. The first capture is row 0, the first entry of
// kPsxGamepadBindOrder, and whether pads or keys are captured depends on the selected player's
// source.
void launcher_model_begin_map_all(LauncherModel* m) {
    if (!m || !profile_is(m, "psx")) return;
    m->map_all_active = 1;
    m->map_all_wait_rest = 0;
    m->map_all_step = 0;
    const int p = clamp_player(m->config_player);
    if (pad_player(m, p)) launcher_model_begin_pad_capture(m, 0);
    else if (row_limit(m) > 0) launcher_model_begin_capture(m, 0);
}

void launcher_model_map_all_advance(LauncherModel* m) {
    if (!m) return;
    // Steps run from 0 to 23. Advancing past the last one clears the whole run, so finish handles
    // later captures as single ones again.
    if (++m->map_all_step > 23) {
        m->map_all_wait_rest = 0;
        m->map_all_step = 0;
        m->capture_active = 0;
        m->capture_pad = 0;
        m->map_all_active = 0;
        return;
    }
    // The step is a position in the capture order and not a row: step 4 captures row 16, and step
    // 8 captures row 6.
    const int row = kPsxGamepadBindOrder[m->map_all_step];
    if (row >= row_limit(m)) return;
    if (pad_player(m, clamp_player(m->config_player))) {
        // One held button must not fill the next row too.
        m->map_all_wait_rest = 1;
        launcher_model_begin_pad_capture(m, row);
    } else {
        launcher_model_begin_capture(m, row);
    }
}

void launcher_model_begin_assist_capture(LauncherModel* m, int row, int pad) {
    if (!m || row < 0 || row >= m->assist_row_count) return;
    m->capture_active = 1;
    // This flag sends the captured code to the assist arrays through to_settings and
    // store_captured, whatever the profile.
    m->assist_capture = 1;
    m->capture_row = row;
    m->capture_pad = pad ? 1 : 0;
    m->capture_alt_slot = 0;
    m->hotkey_capture_active = 0;
}

void launcher_model_set_captured_key(LauncherModel* m, int32_t code) {
    // Keys are dropped while a pad is awaited, and the pad version below does the reverse, so a
    // code cannot land in the wrong table.
    if (m && m->capture_active && !m->capture_pad) store_captured(m, code, m->settings.assist_keys, m->settings.bind_keys);
}

void launcher_model_set_captured_pad(LauncherModel* m, int32_t code) {
    if (m && m->capture_active && m->capture_pad) store_captured(m, code, m->settings.assist_pads, m->settings.bind_pads);
}

int32_t launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int row, int button) {
    // Buttons from 32 up would shift past the end of the mask, so they give 0, the code for no
    // binding.
    if (!m || button < 0 || button >= 32) return 0;
    // The assist pad button's row uses the same 1000 + mask form as a chord: button 9 gives 1000 +
    // 512 = 1512 here, and 10 on other rows.
    if (row == m->assist_pad_button) return int32_t(1000u + (1u << button));
    return button + 1;
}

void launcher_model_reset_player_bindings(LauncherModel* m, int player) {
    // Defaults are copied only when bindings live in the settings block and a set of defaults has
    // been loaded; otherwise nothing changes.
    if (!m || !m->binds_in_settings || !m->defaults_held) return;
    const int p = clamp_player(player);
    std::memcpy(m->settings.bind_keys[p], m->defaults.bind_keys[p], sizeof m->settings.bind_keys[p]);
    std::memcpy(m->settings.bind_pads[p], m->defaults.bind_pads[p], sizeof m->settings.bind_pads[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
    if (!m) return;
    std::memcpy(m->settings.assist_keys, m->assist_default_keys, sizeof m->settings.assist_keys);
    std::memcpy(m->settings.assist_pads, m->assist_default_pads, sizeof m->settings.assist_pads);
}

// Ends row, assist and Map All captures together; hotkey and camera captures have their own
// cancel. It is also the normal end of a single capture, through finish.
void launcher_model_cancel_capture(LauncherModel* m) {
    if (!m) return;
    m->capture_active = 0;
    m->capture_pad = 0;
    m->assist_capture = 0;
    m->map_all_active = 0;
    m->map_all_wait_rest = 0;
    m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int index) {
    if (!m || index < 0 || index >= LAUNCHER_HOTKEY_COUNT) return;
    // The row and camera captures are dropped first so that the next key goes to the hotkey alone.
    m->capture_active = 0;
    m->camera_capture_active = 0;
    m->hotkey_capture_active = 1;
    m->hotkey_capture_index = index;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
    if (m) m->hotkey_capture_active = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int action) {
    if (!m || action < 0 || action > 11) return;
    m->capture_active = 0;
    m->capture_pad = 0;
    m->hotkey_capture_active = 0;
    m->camera_capture_active = 1;
    m->camera_capture_action = action;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
    if (m) m->camera_capture_active = 0;
}

} // extern "C"

// ---- routing ---------------------------------------------------------------------------------
namespace {

// Assist rows, and bindings kept in the settings block (except on the PlayStation), are stored
// in the model; everything else goes to the console's bind store.
bool to_settings(const LauncherModel* m) { return m->assist_capture || (m->binds_in_settings && !profile_is(m, "psx")); }

void finish(LauncherModel* m) {
    // During Map All the next row starts here, so the code for the current row must be stored
    // before finish is called.
    if (m->map_all_active) launcher_model_map_all_advance(m);
    else launcher_model_cancel_capture(m);
}

int key_slots(const LauncherModel* m) { return m->profile ? m->profile->key_slots : 1; }

void store_key(LauncherModel* m, int32_t code) {
    // The bind store counts players from 1, the model from 0.
    const int player = clamp_player(m->config_player) + 1;
    const int row = m->capture_row;
    if (to_settings(m)) launcher_model_set_captured_key(m, code);
    else if (key_slots(m) >= 2) {
        // For n64 a key is stored as type 1 with its code, and code 0 is turned into type 0 with
        // -1, which clears the slot.
        if (profile_is(m, "n64")) launcher_binds_set_field(m, player, row, m->capture_alt_slot, code ? 1 : 0, code ? code : -1);
        else launcher_binds_set_button_slot(m, player, row, m->capture_alt_slot, code);
    } else if (profile_is(m, "n64") && code == 0) {
        launcher_binds_set_field(m, player, row, 0, 0, -1);
    } else {
        launcher_binds_set_button(m, player, row, code);
    }
}

// type 0 clears, 1 button, 2 axis with the sign of value.
void store_pad(LauncherModel* m, int type, int index, int value) {
    const int player = clamp_player(m->config_player) + 1;
    if (to_settings(m)) {
        int32_t code = 0;
        // Buttons are shifted up by one because 0 means cleared. Axes start at 100 with two codes
        // each, so axis 1 negative is 102 and axis 4 positive is 109.
        if (type == 1) code = index + 1;
        else if (type == 2) code = 100 + 2 * index + (value > 0 ? 1 : 0);
        launcher_model_set_captured_pad(m, code);
    } else {
        launcher_binds_set_pad_button(m, player, m->capture_row, type, index, value);
    }
}

// The instance id of the player's pad, or -1 when any pad will do; -2 when none is accepted.
int32_t player_pad(const LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    const int p = clamp_player(m->config_player);
    // A device of 0 means none is recorded, so a pad whose instance id is 0 is found through its
    // GUID below. If two pads share the GUID, the first in the list wins.
    if (m->pad_device[p] != 0) return m->pad_device[p];
    if (pad_player(m, p) && pads)
        for (int i = 0; i < count; ++i)
            if (std::strcmp(pads[i].guid, m->settings.pad_guid[p]) == 0) return pads[i].instance_id;
    // With no pad identified, n64 accepts none, while other profiles take input from whichever pad
    // sends it.
    return profile_is(m, "n64") ? -2 : -1;
}

// The PlayStation's bind-store rows: d-pad rows take only their own direction, stick rows any
// axis, the rest only the triggers.
bool psx_accepts(const LauncherModel* m, bool axis, int index) {
    if (!profile_is(m, "psx") || to_settings(m)) return true;
    const int row = m->capture_row;
    // Axes 4 and 5, the triggers, pass on every row; the other axes pass only on rows 16 to 23.
    if (axis) return (row >= 16 && row <= 23) || index == 4 || index == 5;
    // Rows 0 to 3 pair with SDL's d-pad buttons 11 to 14, so row 2 takes only button 13. The
    // remaining rows refuse those four buttons.
    if (row >= 0 && row <= 3) return index == 11 + row;
    return index < 11 || index > 14;
}

void pad_button(LauncherModel* m, const LauncherGamepadInfo* pads, int count, int32_t which, int button) {
    const int32_t want = player_pad(m, pads, count);
    // Input is also ignored while Map All waits for the pad to come to rest, or the button just
    // captured could fill the next row.
    if (want == -2 || (want >= 0 && which != want) || m->map_all_wait_rest) return;
    if (!psx_accepts(m, false, button)) return;
    if (m->assist_capture) {
        // The pressed button is added by hand because the mask is 0 for a pad that is not open.
        const uint32_t mask = launcher_input_gamepad_button_mask(m->open_pads, which) | (button < 32 ? 1u << button : 0u);
        // Clearing the lowest set bit leaves something only when two or more buttons are held.
        // Back (4) held while A (0) is pressed gives 16 + 1 = 17, stored as 1017.
        if ((mask & (mask - 1)) != 0) {
            launcher_model_set_captured_pad(m, int32_t(1000u + mask)); // a chord of held buttons
        } else {
            // Returning before finish keeps the capture pending, so Back can be held as the start
            // of a chord. Another button pressed alone ends the capture at once.
            if (button == SDL_CONTROLLER_BUTTON_BACK) return; // Back alone stays free
            launcher_model_set_captured_pad(m, launcher_model_assist_pad_button_capture_binding(m, m->capture_row, button));
        }
    } else {
        store_pad(m, 1, button, 0);
    }
    finish(m);
}

void pad_axis(LauncherModel* m, const LauncherGamepadInfo* pads, int count, int32_t which, int axis, int value) {
    // Weaker movement is ignored so that a resting or drifting stick does not bind itself; -20000
    // and 20000 already count.
    if (value > -20000 && value < 20000) return;
    const int32_t want = player_pad(m, pads, count);
    if (want == -2 || (want >= 0 && which != want) || m->map_all_wait_rest) return;
    if (!psx_accepts(m, true, axis)) return;
    // Only the direction is kept, not how far the axis moved.
    store_pad(m, 2, axis, value < 0 ? -1 : 1);
    finish(m);
}

void key_down(LauncherModel* m, const SDL_KeyboardEvent& k) {
    const SDL_Scancode sc = k.keysym.scancode;
    // Escape cancels every kind of capture, so it cannot itself be bound through this path.
    if (sc == SDL_SCANCODE_ESCAPE) {
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (sc == SDL_SCANCODE_BACKSPACE && !k.repeat) {
        if (m->hotkey_capture_active) {
            launcher_binds_set_hotkey(m, m->hotkey_capture_index, 0, 0);
            launcher_model_cancel_hk_capture(m);
        } else if (m->camera_capture_active) {
            launcher_binds_set_camera(m, m->camera_capture_action, 0);
            launcher_model_cancel_camera_capture(m);
        } else if (m->capture_active) {
            // Code or type 0 clears the binding. In Map All this also moves on, so Backspace
            // leaves a row empty and goes to the next.
            if (m->capture_pad) store_pad(m, 0, 0, 0);
            else store_key(m, 0);
            finish(m);
        }
        return;
    }
    if (m->hotkey_capture_active) {
        // Returning without storing lets the user hold Ctrl, Shift, Alt or GUI first; the
        // modifiers arrive in keysym.mod with the key that follows.
        if (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) return; // a modifier alone
        launcher_binds_set_hotkey(m, m->hotkey_capture_index, k.keysym.sym, k.keysym.mod);
        launcher_model_cancel_hk_capture(m);
    } else if (m->camera_capture_active) {
        // Camera bindings keep the scancode, the physical key, whereas hotkeys above keep the
        // keycode and its modifiers.
        launcher_binds_set_camera(m, m->camera_capture_action, sc);
        launcher_model_cancel_camera_capture(m);
    } else if (m->capture_active && !m->capture_pad) {
        // A key held down sends repeats, which would otherwise fill row after row.
        if (m->map_all_active && k.repeat) return;
        store_key(m, sc);
        finish(m);
    }
}

} // namespace

extern "C" {

int launcher_capture_pending(const LauncherModel* m) {
    return m && (m->capture_active || m->hotkey_capture_active || m->camera_capture_active);
}

int launcher_capture_route_event(LauncherModel* m, const SDL_Event* e, const LauncherGamepadInfo* pads, int count) {
    if (!e || !launcher_capture_pending(m)) return 0;
    // A zero count keeps the GUID search from reading a null list.
    if (!pads) count = 0;
    switch (e->type) {
    case SDL_KEYDOWN: key_down(m, e->key); return 1;
    // Releases are swallowed too, so letting go of a captured input does not act on the screens
    // behind.
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONUP:
    case SDL_CONTROLLERBUTTONUP: return 1;
    case SDL_MOUSEBUTTONDOWN:
        // Mouse buttons count only for key captures in profiles with at least two key slots.
        // Buttons 1 to 5 become codes 513 to 517, the range launcher_key_label shows as Mouse1 to
        // Mouse5.
        if (m->capture_active && !m->capture_pad && m->capture_mouse_ok && key_slots(m) >= 2 &&
            e->button.button >= 1 && e->button.button <= 5) {
            launcher_binds_set_button_slot(m, clamp_player(m->config_player) + 1, m->capture_row, m->capture_alt_slot,
                                           512 + e->button.button);
            finish(m);
        }
        return 1;
    case SDL_CONTROLLERBUTTONDOWN:
        if (m->capture_active && m->capture_pad) pad_button(m, pads, count, e->cbutton.which, e->cbutton.button);
        return 1;
    case SDL_CONTROLLERAXISMOTION:
        if (m->capture_active && m->capture_pad) pad_axis(m, pads, count, e->caxis.which, e->caxis.axis, e->caxis.value);
        return 1;
    default: return 0;
    }
}

void launcher_capture_frame(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!m || !m->capture_active || !m->capture_pad) return;
    if (!pads) count = 0;
    const int32_t want = player_pad(m, pads, count);
    if (want == -2) return;
    // The pads to look at: the player's, or every connected one when any will do.
    for (int i = 0; i < (want >= 0 ? 1 : count); ++i) {
        const int32_t id = want >= 0 ? want : pads[i].instance_id;
        if (m->map_all_wait_rest) {
            // A pad that is no longer open reports rest, so unplugging it does not stall Map All.
            // Capturing resumes on a later event or frame because of the return below.
            if (launcher_input_gamepad_at_rest(m->open_pads, id)) m->map_all_wait_rest = 0;
            return;
        }
        const int row = m->capture_row;
        // Polling catches a direction that was already held when the row began, for which no new
        // button event arrives. Row 1 tests bit 12.
        if (profile_is(m, "psx") && !to_settings(m) && row >= 0 && row <= 3 &&
            (launcher_input_gamepad_button_mask(m->open_pads, id) & (1u << (11 + row)))) {
            store_pad(m, 1, 11 + row, 0);
            finish(m);
            return;
        }
    }
}

} // extern "C"

} // namespace tolvane::launcher
