// Input pump and input configuration of the host window.
#include "common/window_hotkeys.h"
#include "platform/platform.h"
#include "runtime/host/host_window.h"
#include "runtime/host/host_window_state.h"
#include "runtime/host/touch_hub.h"
#include "runtime/host/touch_pad.h"
#include "ui/imgui_compat.h"
#include "ui/quarn_runtime_ui.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace tolvane {

namespace {

// Settings files are a few kilobytes; anything near this is not one.
constexpr uint64_t kMaxSettingsFile = 1 << 20;

// host_default_hotkeys and the KeyMap reader use one index for both st.hotkeys and kWindowHotkeys,
// so the two counts must agree.
static_assert(kHotkeyCount == kWindowHotkeyCount, "one row per hotkey the window serves");
// The position in this table is the bit number in HostInput::keys, the index into key_scancodes
// and the index into kPadButtons. "right" is entry 4 in both tables and so clears bit 4 in
// held_keys; reordering one table alone would mix up the buttons.
const char* const kBindKeys[10] = {"a", "b", "select", "start", "right", "left", "up", "down", "r", "l"};
const SDL_GameControllerButton kPadButtons[10] = {
    SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,         SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_UP,    SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER};

// The casts to unsigned char are needed because std::tolower is undefined for negative values,
// which a plain char can hold for bytes above 127.
bool iequal(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

// SDL's own key names are tried first, then the short aliases: "lshift" is no SDL name and gives
// 225, the left Shift scancode. An empty or unknown name gives 0, which held_keys treats as
// unbound.
uint32_t scancode_for(const std::string& value) {
    if (value.empty()) return 0;
    SDL_Scancode sc = SDL_GetScancodeFromName(value.c_str());
    if (sc != SDL_SCANCODE_UNKNOWN) return uint32_t(sc);
    static const struct { const char* name; uint32_t code; } kAliases[] = {
        {"enter", 40}, {"return", 40}, {"tab", 43}, {"space", 44}, {"lshift", 225}, {"rshift", 229}, {"lctrl", 224},
        {"rctrl", 228}, {"lalt", 226}, {"ralt", 230}, {"backslash", 49}, {"escape", 41}, {"esc", 41}, {"backspace", 42},
    };
    std::string l = lower(value);
    for (const auto& a : kAliases)
        if (l == a.name) return a.code;
    return 0;
}

// The masks are SDL's left and right bits for Ctrl, Alt and Shift. Either side will do: a wanted
// 0x00C0 matches a held 0x0040. Each group must agree both ways, so an extra Shift spoils a plain
// key, while Caps Lock and Num Lock are ignored.
bool mods_match(uint16_t want, uint16_t have) {
    auto group = [](uint16_t m, uint16_t g) { return (m & g) != 0; };
    return group(want, 0x00C0) == group(have, 0x00C0) && group(want, 0x0300) == group(have, 0x0300) &&
           group(want, 0x0003) == group(have, 0x0003);
}

// Codes 1 to 21 are SDL button numbers plus one, which leaves 0 free for "none". Codes 100 to 111
// are axis directions, even for negative and odd for positive: 103 is axis 1 pushed past 15999.
// Other codes, or no controller, read as not held.
bool assist_pad_down(SDL_GameController* gc, uint32_t code) {
    if (!gc) return false;
    if (code >= 1 && code <= 21) return SDL_GameControllerGetButton(gc, SDL_GameControllerButton(code - 1)) != 0;
    if (code >= 100 && code <= 111) {
        int axis = int(code - 100) / 2;
        int v = SDL_GameControllerGetAxis(gc, SDL_GameControllerAxis(axis));
        return (code & 1) ? v > 15999 : v < -15999;
    }
    return false;
}

// Opens the menu and takes the present touches away from the game. The fingers still down are
// counted before their records are cleared, because swallowed_after_menu_touch needs that number
// to know when the last one has lifted. With no finger down, the 250 ms mouse pause starts at
// once. Clearing the records also releases the pad keys they held.
void open_menu_from_touch(HostWindowState& st) {
    if (!st.menu || quarn_runtime_ui_is_open(st.menu)) return;
    int active = 0;
    for (const auto& p : st.pad_touches) active += p.active ? 1 : 0;
    quarn_runtime_ui_open(st.menu);
    st.menu_touch_fingers = active;
    st.mouse_suppress_until = active == 0 ? SDL_GetTicks() + 250 : 0;
    if (st.imgui_ready) {
        ImGui::SetCurrentContext(st.imgui);
        imgui_compat::clear_mouse_input();
    }
    st.touch->cancel_all(st.touch->clock_ms());
    for (auto& p : st.pad_touches) p = PadTouch{};
}

// Grows the rectangle by the same margin on all four sides, edges included, so a near miss by a
// fingertip still counts.
bool inside_grown(const PadRect& r, float grow, float x, float y) {
    return x >= r.x - grow && x <= r.x + r.w + grow && y >= r.y - grow && y <= r.y + r.h + grow;
}

void forward_pointer(HostWindowState& st, const SDL_TouchFingerEvent& f, TouchPhase phase, float x, float y) {
    TouchEvent ev;
    ev.t_ms = st.touch->clock_ms();
    // The mask keeps the low 31 bits, so the id stays non-negative as an int32_t.
    ev.pointer = int32_t(uint64_t(f.fingerId) & 0x7FFFFFFFu);
    ev.phase = phase;
    // SDL gives touch events that it makes from the mouse the id SDL_MOUSE_TOUCHID.
    ev.source = f.touchId == SDL_MOUSE_TOUCHID ? TouchSource::mouse : TouchSource::finger;
    ev.dx = x;
    ev.dy = y;
    ev.in_view = host_drawable_to_view(st, x, y, &ev.vx, &ev.vy);
    st.touch->submit(ev);
}

// Finger down, motion and up: the pad toggle, the pad buttons, or a pointer for the hub.
void handle_finger(HostWindow& win, HostWindowState& st, uint32_t type, const SDL_TouchFingerEvent& f) {
    // SDL reports finger positions as fractions of the window, so they are scaled to drawable
    // pixels, the unit of the pad layout.
    const float x = f.x * float(st.last_drawable_w), y = f.y * float(st.last_drawable_h);
    // While the menu is open a lifted finger still gives its record back; otherwise the slot would
    // stay in use after the menu closes.
    if (st.menu && quarn_runtime_ui_is_open(st.menu)) {
        if (type == SDL_FINGERUP)
            for (auto& p : st.pad_touches)
                if (p.active && p.finger == int64_t(f.fingerId)) p = PadTouch{};
        return;
    }
    const PadLayout layout = compute_pad_layout(host_pad_state(st));
    const float mm = st.touch_px_per_mm;
    const float grow = 2.0f * mm;
    PadTouch* rec = nullptr;
    for (auto& p : st.pad_touches)
        if (p.active && p.finger == int64_t(f.fingerId)) rec = &p;
    if (type == SDL_FINGERDOWN) {
        if (!rec) {
            for (auto& p : st.pad_touches)
                if (!p.active) {
                    rec = &p;
                    break;
                }
            if (!rec) return; // all ten in use
            *rec = PadTouch{};
            rec->active = true;
            rec->finger = int64_t(f.fingerId);
        }
        rec->cur_x = rec->start_x = x;
        rec->cur_y = rec->start_y = y;
        // What a finger does is settled when it goes down and kept until it lifts: the toggle is
        // tested first, then the pad buttons, and what hits neither goes to the hub. A finger that
        // began in the game therefore does not press a pad button by sliding over it.
        const bool toggle_allowed = st.game_touch_policy && (st.touch_controls || st.mouse_emulation);
        uint16_t keys = 0;
        if (toggle_allowed && inside_grown(layout.toggle, grow, x, y)) {
            rec->on_toggle = true;
            // The distance from the finger to the toggle's centre is kept so that the toggle does
            // not jump when dragged. With the centre at 100 and the finger at 92 the offset is 8,
            // and a finger moved to 150 puts the centre at 158.
            rec->toggle_off_x = layout.toggle.x + layout.toggle.w * 0.5f - x;
            rec->toggle_off_y = layout.toggle.y + layout.toggle.h * 0.5f - y;
        } else if (st.pad_visible && st.touch_controls && (keys = pad_buttons_at(layout, x, y, mm)) != 0) {
            rec->on_pad = true;
            rec->held_keys = keys;
        } else {
            rec->forwarded = true;
            forward_pointer(st, f, TouchPhase::down, x, y);
        }
        return;
    }
    if (!rec) return;
    const bool up = type == SDL_FINGERUP;
    rec->cur_x = x;
    rec->cur_y = y;
    if (rec->on_pad) {
        // The buttons are looked up again at each move, so a thumb can slide from one button to
        // another, or off them all, without lifting.
        rec->held_keys = pad_buttons_at(layout, x, y, mm);
    } else if (rec->forwarded) {
        forward_pointer(st, f, up ? TouchPhase::up : TouchPhase::move, x, y);
    } else if (rec->on_toggle) {
        const float ddx = x - rec->start_x, ddy = y - rec->start_y;
        // Past 2.5 mm the touch becomes a drag and stays one, even if the finger comes back, so
        // letting go after a drag does not also flip the pad. Both sides are squared to save a
        // square root.
        if (!rec->dragging_toggle && ddx * ddx + ddy * ddy > (2.5f * mm) * (2.5f * mm)) rec->dragging_toggle = true;
        if (up && !rec->dragging_toggle && inside_grown(layout.toggle, grow, x, y)) {
            *rec = PadTouch{};
            win.set_touch_pad_visible(!st.pad_visible);
            return;
        }
        if (rec->dragging_toggle) {
            // The position is stored as a fraction of the area inside the insets, so it holds for
            // other window sizes. With a width of 2000 and insets of 100 on each side, a centre at
            // 1000 becomes (1000 - 100) / 1800 = 0.5. The lower bound of 1 prevents a division by
            // zero.
            const float aw = std::max(1.0f, float(st.last_drawable_w - st.inset_l - st.inset_r));
            const float ah = std::max(1.0f, float(st.last_drawable_h - st.inset_t - st.inset_b));
            st.toggle_x = std::clamp((x + rec->toggle_off_x - float(st.inset_l)) / aw, 0.0f, 1.0f);
            st.toggle_y = std::clamp((y + rec->toggle_off_y - float(st.inset_t)) / ah, 0.0f, 1.0f);
            st.toggle_pos_saved = true;
            // The configuration is written once, when the finger lifts, and not at each step of
            // the drag.
            if (up) host_save_touch_config(st);
        }
    }
    // Gives the slot back whatever the finger was doing; without this the records would run out
    // and new fingers would be ignored.
    if (up) *rec = PadTouch{};
}

// Lets a mouse stand in for multi-finger taps: middle is three fingers, and the right button, the
// other one game_event lets through, is two. Mouse positions are in window units, so in a window
// 800 wide with a 1600 pixel drawable, x = 100 becomes 200. A tap does not move, so its start and
// end are the same point.
void submit_mouse_gesture(HostWindowState& st, const SDL_MouseButtonEvent& b) {
    Gesture g;
    g.kind = b.button == SDL_BUTTON_MIDDLE ? GestureKind::three_finger_tap : GestureKind::two_finger_tap;
    g.fingers = b.button == SDL_BUTTON_MIDDLE ? 3 : 2;
    g.source = TouchSource::mouse;
    g.t_ms = st.touch->clock_ms();
    int ww = 0, wh = 0;
    SDL_GetWindowSize(st.window, &ww, &wh);
    g.dx = ww > 0 ? float(b.x) * float(st.last_drawable_w) / float(ww) : 0.0f;
    g.dy = wh > 0 ? float(b.y) * float(st.last_drawable_h) / float(wh) : 0.0f;
    g.start_dx = g.dx;
    g.start_dy = g.dy;
    g.start_in_view = host_drawable_to_view(st, g.dx, g.dy, &g.x, &g.y);
    g.start_x = g.x;
    g.start_y = g.y;
    st.touch->submit_gesture(g);
}

// The gesture carries no position, since it comes from a key. keyboard_event sends it for the
// system's back key, and for Backspace under mouse emulation.
void submit_back_gesture(TouchHub& hub) {
    Gesture g;
    g.kind = GestureKind::back;
    g.fingers = 1;
    g.source = TouchSource::finger;
    g.t_ms = hub.clock_ms();
    hub.submit_gesture(g);
}

// ---- the event pump's handlers ---------------------------------------------------------

// Fingers that opened the menu must not click inside it: their events, and mouse events for
// a moment after the last one lifts, are swallowed.
bool swallowed_after_menu_touch(HostWindowState& st, const SDL_Event& e) {
    const uint32_t now = SDL_GetTicks();
    // Subtracting first and testing the sign keeps this right when the 32-bit tick count wraps:
    // 250 ms after 0xFFFFFFF0 is 234, and the difference is still 250. A mouse_suppress_until of 0
    // means that no pause is running.
    if (st.menu_touch_fingers <= 0 && !(st.mouse_suppress_until && int32_t(st.mouse_suppress_until - now) > 0))
        return false;
    if (e.type == SDL_FINGERDOWN) {
        // A finger that joins in is counted too, so the pause starts after the last of them has
        // lifted.
        st.menu_touch_fingers++;
        return true;
    }
    if (e.type == SDL_FINGERUP) {
        if (--st.menu_touch_fingers <= 0) {
            st.menu_touch_fingers = 0;
            st.mouse_suppress_until = now + 250;
        }
        return true;
    }
    // Keys and controller buttons are let through, so the menu can be driven by them at once.
    return e.type == SDL_FINGERMOTION || e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN ||
           e.type == SDL_MOUSEBUTTONUP;
}

// Gives -1 for a key without a menu action; menu_event still takes such a key while the menu is
// open but passes nothing on.
int menu_code_for_key(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_SPACE: return QUARN_UI_ACCEPT;
    case SDL_SCANCODE_ESCAPE: case SDL_SCANCODE_AC_BACK: return QUARN_UI_BACK;
    case SDL_SCANCODE_UP: return QUARN_UI_UP;
    case SDL_SCANCODE_DOWN: return QUARN_UI_DOWN;
    case SDL_SCANCODE_LEFT: return QUARN_UI_LEFT;
    case SDL_SCANCODE_RIGHT: return QUARN_UI_RIGHT;
    default: return -1;
    }
}

// The controller's counterpart of menu_code_for_key, with the same -1. Guide has no entry because
// menu_event deals with it before asking here.
int menu_code_for_button(uint8_t button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return QUARN_UI_ACCEPT;
    case SDL_CONTROLLER_BUTTON_B: return QUARN_UI_BACK;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return QUARN_UI_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return QUARN_UI_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return QUARN_UI_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return QUARN_UI_RIGHT;
    default: return -1;
    }
}

// The in-game menu's share of the events: Escape and Guide open it, its navigation keys and
// buttons drive it, and while it is open it takes every key and button. While it is closed the
// other keys go on to the hotkeys (Alt+Return is fullscreen). True when the event is the menu's.
bool menu_event(HostWindowState& st, const SDL_Event& e) {
    const bool open = quarn_runtime_ui_is_open(st.menu) != 0;
    // This runs before keyboard_event, where Escape quits. With a menu present, Escape either
    // opens it or goes to it as "back", so quitting by that key is left to a window without a
    // menu.
    if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE && !open) {
        quarn_runtime_ui_open(st.menu);
        return true;
    }
    if (quarn_runtime_ui_wants_text_input(st.menu)) return true;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        const SDL_Scancode sc = e.key.keysym.scancode;
        // The system's back key is not claimed while the menu is closed; it goes on to
        // keyboard_event and becomes a back gesture for the game.
        if (!(sc == SDL_SCANCODE_AC_BACK && !open)) {
            const int code = menu_code_for_key(sc);
            // Releases are passed on as well as presses, and repeats are marked, so the menu can
            // tell a held key from a new press.
            if (open && code >= 0)
                quarn_runtime_ui_handle_input(st.menu, code, e.type == SDL_KEYDOWN, e.type == SDL_KEYDOWN && e.key.repeat);
            if (open) return true;
        }
    }
    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) {
        if (e.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE) {
            if (e.type == SDL_CONTROLLERBUTTONDOWN) {
                if (open) quarn_runtime_ui_close(st.menu);
                else quarn_runtime_ui_open(st.menu);
            }
            // The release of Guide is taken along with the press, so neither half reaches the
            // game.
            return true;
        }
        const int code = menu_code_for_button(e.cbutton.button);
        if (open && code >= 0) quarn_runtime_ui_handle_input(st.menu, code, e.type == SDL_CONTROLLERBUTTONDOWN, 0);
        if (open) return true;
    }
    return false;
}

// Quit, termination, the close button and going to the background.
void lifecycle_event(HostWindowState& st, const SDL_Event& e, HostInput& in) {
    switch (e.type) {
    case SDL_QUIT: in.quit = true; break;
    case SDL_APP_TERMINATING:
        in.terminating = true;
        in.quit = true;
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) in.quit = true;
        break;
    // game_event sends just the quit, terminating, window and background types here, so what is
    // left are the two background events. The flag turns the pair into a single report. Another
    // type routed here without its own case would be taken for going to the background.
    default:  // will or did enter the background
        if (!st.background_reported) {
            st.background_reported = true;
            in.entered_background = true;
        }
        break;
    }
}

// A game controller plugged in or pulled out: the first one found is used.
void gamepad_device_event(HostWindowState& st, const SDL_ControllerDeviceEvent& d, uint32_t type) {
    // In an added event SDL's which is a device index, and in a removed event it is an instance
    // id. That is why it is opened directly here but compared with controller_id below.
    if (type == SDL_CONTROLLERDEVICEADDED) {
        if (!st.controller && SDL_IsGameController(d.which)) host_open_game_controller(st, d.which);
        return;
    }
    if (!st.controller || d.which != st.controller_id) return;
    if (st.controller_gyro) SDL_GameControllerSetSensorEnabled(st.controller, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(st.controller);
    // The state is cleared before looking for another controller, so if none opens, held_keys and
    // motion_input see that there is none and do not touch the closed handle.
    st.controller = nullptr;
    st.controller_id = -1;
    st.controller_gyro = false;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i) && host_open_game_controller(st, i)) break;
}

// A key going down: the back gesture, Escape, the state slots and the hotkeys.
void keyboard_event(HostWindowState& st, const SDL_KeyboardEvent& key, HostInput& in) {
    // Auto-repeat is dropped because the actions below are single steps: a held key would
    // otherwise toggle pause or save again and again.
    if (key.repeat) return;
    const SDL_Keycode k = key.keysym.sym;
    if (k == SDLK_AC_BACK || (k == SDLK_BACKSPACE && st.mouse_emulation)) {
        submit_back_gesture(*st.touch);
        return;
    }
    if (k == SDLK_ESCAPE) {
        in.quit = true;
        return;
    }
    // F1 to F9 give slots 1 to 9, so F3 loads slot 3 and Shift+F3 saves it. The return comes
    // before the hotkey search, so a hotkey bound to one of these keys has no effect here.
    if (k >= SDLK_F1 && k <= SDLK_F9) {
        const int slot = int(k - SDLK_F1) + 1;
        if (key.keysym.mod & KMOD_SHIFT) in.save_slot = slot;
        else in.load_slot = slot;
        return;
    }
    // The search does not stop at the first match, so two actions bound to the same chord both
    // happen. A keycode of 0 is an unbound row.
    for (int i = 0; i < kHotkeyCount; ++i) {
        const Hotkey& h = st.hotkeys[i];
        if (!h.keycode || h.keycode != uint32_t(k) || !mods_match(h.mods, uint16_t(key.keysym.mod))) continue;
        switch (i) {
        case kHkFullscreen: in.toggle_fullscreen = true; break;
        case kHkPause: in.toggle_pause = true; break;
        case kHkWindowBigger: in.window_bigger = true; break;
        case kHkWindowSmaller: in.window_smaller = true; break;
        case kHkVolumeUp: in.volume_up = true; break;
        case kHkVolumeDown: in.volume_down = true; break;
        case kHkDisplayPerf: in.display_perf = true; break;
        case kHkSolarBrighter: in.solar_brighter = true; break;
        case kHkSolarDimmer: in.solar_dimmer = true; break;
        case kHkSolarLive: in.solar_live = true; break;
        // Turbo ends up here on purpose of its kind: it acts while held, so assist_input reads it
        // from the key state instead.
        default: break;
        }
    }
}

// One event that is not the menu's.
void game_event(HostWindow& win, HostWindowState& st, const SDL_Event& e, bool touch_any, HostInput& in) {
    switch (e.type) {
    case SDL_QUIT:
    case SDL_APP_TERMINATING:
    case SDL_WINDOWEVENT:
    case SDL_APP_WILLENTERBACKGROUND:
    case SDL_APP_DIDENTERBACKGROUND: lifecycle_event(st, e, in); break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED: gamepad_device_event(st, e.cdevice, e.type); break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
        if (touch_any) handle_finger(win, st, e.type, e.tfinger);
        break;
    case SDL_MOUSEBUTTONDOWN:
        // SDL also makes mouse events from touches, marked SDL_TOUCH_MOUSEID. They are skipped
        // because the finger itself has already been handled as a finger event.
        if (st.mouse_emulation && e.button.which != SDL_TOUCH_MOUSEID &&
            (e.button.button == SDL_BUTTON_MIDDLE || e.button.button == SDL_BUTTON_RIGHT))
            submit_mouse_gesture(st, e.button);
        break;
    case SDL_KEYDOWN: keyboard_event(st, e.key, in); break;
    default: break;
    }
}

// The console keys held now: keyboard, game controller and on-screen pad; none while the
// menu is open.
uint16_t held_keys(const HostWindowState& st, const Uint8* ks) {
    // A set bit means released, so 0x3FF is nothing held, and the sources are combined by clearing
    // bits. With "a" (bit 0) and "start" (bit 3) down the result is 0x3F6. The pad's held_keys has
    // the opposite sense and is inverted below.
    uint16_t keys = 0x3FF;
    for (int i = 0; i < 10; ++i)
        if (st.key_scancodes[i] && st.key_scancodes[i] < SDL_NUM_SCANCODES && ks[st.key_scancodes[i]])
            keys &= uint16_t(~(1u << i));
    if (st.controller && SDL_GameControllerGetAttached(st.controller))
        for (int i = 0; i < 10; ++i)
            if (SDL_GameControllerGetButton(st.controller, kPadButtons[i])) keys &= uint16_t(~(1u << i));
    if (st.touch_controls)
        for (const auto& p : st.pad_touches)
            if (p.active && p.on_pad) keys &= uint16_t(~p.held_keys);
    // This comes last so that the open menu overrides all three sources.
    if (st.menu && quarn_runtime_ui_is_open(st.menu)) keys = 0x3FF;
    return keys;
}

// Mouse drag and the gyro sensors (device first, then the game controller's).
void motion_input(HostWindowState& st, HostInput& in) {
    int mdx = 0, mdy = 0;
    // The call returns the motion since the previous call and resets it, so it is made on each
    // pump even when the result is not used. Otherwise the first drag would start with a jump of
    // old motion.
    const Uint32 buttons = SDL_GetRelativeMouseState(&mdx, &mdy);
    if (!st.touch_controls && !st.game_touch_policy && !st.mouse_emulation && (buttons & SDL_BUTTON_LMASK)) {
        in.mouse_dx = mdx;
        in.mouse_dx_valid = true;
    }
    float data[3];
    if (st.device_gyro && SDL_SensorGetData(st.device_gyro, data, 3) == 0) {
        // Rates under 0.025 rad/s count as rest, so that sensor noise does not turn the game; the
        // controller's limit below is 0.035.
        in.gyro_z = std::fabs(data[2]) >= 0.025f ? data[2] : 0.0f;
        if (in.gyro_z != 0.0f && !st.device_gyro_reported) {
            st.device_gyro_reported = true;
            std::fprintf(stderr, "host_window: device gyro input active z=%.3f rad/s\n", double(in.gyro_z));
        }
    }
    // A successful controller reading replaces the device's, even when it is 0 after its own
    // limit.
    if (st.controller && st.controller_gyro && SDL_GameControllerGetSensorData(st.controller, SDL_SENSOR_GYRO, data, 3) == 0)
        in.gyro_z = std::fabs(data[2]) >= 0.035f ? data[2] : 0.0f;
}

// Fast-forward held, and rewind repeating every 500 ms while held.
void assist_input(HostWindowState& st, const Uint8* ks, HostInput& in) {
    // The hotkey is stored as a keycode but the key state is indexed by scancode, hence the
    // conversion. Its modifiers must match for as long as it is held, whereas assist_fast_key
    // ignores them. The range 1 to 511 keeps a number from the settings file inside SDL's
    // 512-entry array.
    const Hotkey& turbo = st.hotkeys[kHkTurbo];
    const SDL_Scancode turbo_sc = turbo.keycode ? SDL_GetScancodeFromKey(SDL_Keycode(turbo.keycode)) : SDL_SCANCODE_UNKNOWN;
    in.turbo = (turbo_sc != SDL_SCANCODE_UNKNOWN && ks[turbo_sc] && mods_match(turbo.mods, uint16_t(SDL_GetModState()))) ||
               (st.assist_fast_key >= 1 && st.assist_fast_key <= 511 && ks[st.assist_fast_key]) ||
               assist_pad_down(st.controller, st.assist_fast_pad);

    const bool rewind_down = (st.assist_rewind_key >= 1 && st.assist_rewind_key <= 511 && ks[st.assist_rewind_key]) ||
                             assist_pad_down(st.controller, st.assist_rewind_pad);
    // Letting go clears the timer, so the next press rewinds at once.
    if (!rewind_down) {
        st.rewind_held = false;
        st.rewind_next_ms = 0;
        return;
    }
    const uint32_t now = SDL_GetTicks();
    // A press at 1000 ms fires at once and sets the next time to 1500. If the next pump comes at
    // 1510 it fires then and the following one is due at 2010. The signed difference copes with
    // the tick count wrapping.
    if (!st.rewind_held || int32_t(now - st.rewind_next_ms) >= 0) {
        in.rewind = true;
        st.rewind_next_ms = now + 500;
    }
    st.rewind_held = true;
}

} // namespace

// True means the text can be used, and that includes a missing file, which gives empty text. False
// means something is there that could not be read within the size limit, and the text is then
// empty as well.
bool host_read_settings_text(HostWindowState& st, const std::string& path, std::string* text) {
    std::vector<uint8_t> bytes;
    std::string why;
    const auto read = platform::read_regular_file_bounded(path, &bytes, kMaxSettingsFile, nullptr, &why);
    if (read == platform::ReadStatus::ok) {
        text->assign(bytes.begin(), bytes.end());
        return true;
    }
    text->clear();
    // A missing file is the usual case and says nothing; anything else there (a folder, a
    // pipe, a file that cannot be read) is said once per file, and its settings are not used.
    std::error_code ec;
    // symlink_status does not follow links, so a link to a file that is gone counts as present and
    // is reported rather than passed over as missing.
    const bool missing = fs::symlink_status(path, ec).type() == fs::file_type::not_found;
    if (!missing && st.unreadable_settings.insert(path).second)
        std::fprintf(stderr, "host_window: cannot read %s: %s (its settings are not used)\n", path.c_str(), why.c_str());
    return missing;
}

// Calls fn for each key in the named section, in file order, so with callbacks that simply assign,
// the last of several equal keys wins. A section that appears twice is read both times. The
// callback is a plain function pointer, so a lambda passed here cannot capture and gets its state
// through ctx.
void host_read_ini_section(HostWindowState& st, const std::string& path, const char* section,
                           void (*fn)(void* ctx, const std::string& key, const std::string& value), void* ctx) {
    std::string text;
    if (!host_read_settings_text(st, path, &text)) return;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.size() > 511) line.resize(511);
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        line.erase(0, b);
        while (!line.empty() && std::strchr(" \t\r\n", line.back())) line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t e = line.find(']');
            // Without a closing bracket the rest of the line is taken as the name. For "[KeyMap]"
            // the bracket is at 7, and the 6 characters from position 1 are "KeyMap".
            std::string name = line.substr(1, e == std::string::npos ? std::string::npos : e - 1);
            inside = iequal(name, section);
            continue;
        }
        if (!inside) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        std::string value = line.substr(eq + 1);
        size_t vb = value.find_first_not_of(" \t");
        value = vb == std::string::npos ? std::string() : value.substr(vb);
        // A # ends the value wherever it stands, so "3 # fast" gives "3" and a value cannot
        // contain that character. A semicolon starts a comment only at the beginning of a line.
        size_t hash = value.find('#');
        if (hash != std::string::npos) value.resize(hash);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        fn(ctx, key, value);
    }
}

// Prefixes are taken off in whatever order they come, but their case must match. "Ctrl+Shift+F"
// gives the mask 0x00C3 and the key f. Both sides of each modifier are set, as mods_match expects.
// Empty text or an unknown key gives a default Hotkey, even when the prefixes were good.
Hotkey parse_hotkey(const char* text) {
    Hotkey h;
    if (!text || !*text) return h;
    std::string s = text;
    uint16_t mask = 0;
    for (;;) {
        if (s.rfind("Ctrl+", 0) == 0) { mask |= 0x00C0; s.erase(0, 5); }
        else if (s.rfind("Alt+", 0) == 0) { mask |= 0x0300; s.erase(0, 4); }
        else if (s.rfind("Shift+", 0) == 0) { mask |= 0x0003; s.erase(0, 6); }
        else break;
    }
    SDL_Keycode k = SDL_GetKeyFromName(s.c_str());
    if (k == SDLK_UNKNOWN) return Hotkey{};
    h.keycode = uint32_t(k);
    h.mods = mask;
    return h;
}

// This fills the whole table, so it has to run before load_input_config, whose KeyMap entries
// replace single rows.
void host_default_hotkeys(HostWindowState& st) {
    for (int i = 0; i < kHotkeyCount; ++i) st.hotkeys[i] = parse_hotkey(kWindowHotkeys[i].chord);
}

void HostWindow::load_input_config(const char* dir, bool assist_default, int fast_forward_default,
                                   const char* keybinds_path) {
    if (!open_ || !dir) return;
    HostWindowState& st = *st_;
    // The caller's defaults are stored first and the files read afterwards, so a setting absent
    // from the files keeps its default. The multiplier is held between 2 and 10 from either
    // source.
    st.assist_tools = assist_default;
    st.fast_forward = std::clamp(fast_forward_default, 2, 10);
    std::string base = std::string(dir) + "/";
    const std::string keybinds = keybinds_path && *keybinds_path ? std::string(keybinds_path) : base + "keybinds.ini";
    // A name that scancode_for does not know stores 0, so a misspelt key unbinds the button
    // instead of keeping the earlier binding.
    host_read_ini_section(st, keybinds, "player1", [](void* ctx, const std::string& key, const std::string& value) {
        auto& s = *static_cast<HostWindowState*>(ctx);
        for (int i = 0; i < 10; ++i)
            if (iequal(key, kBindKeys[i])) s.key_scancodes[i] = scancode_for(value);
    }, &st);
    host_read_ini_section(st, base + "config.ini", "KeyMap", [](void* ctx, const std::string& key, const std::string& value) {
        auto& s = *static_cast<HostWindowState*>(ctx);
        for (int i = 0; i < kHotkeyCount; ++i)
            if (iequal(key, kWindowHotkeys[i].name)) s.hotkeys[i] = parse_hotkey(value.c_str());
    }, &st);
    host_read_ini_section(st, base + "config.ini", "Launcher", [](void* ctx, const std::string& key, const std::string& value) {
        auto& s = *static_cast<HostWindowState*>(ctx);
        // Text that is not a number reads as 0, which turns assist_tools off and gives a
        // multiplier of 2. Negative key or pad codes become very large when cast, and the range
        // checks in assist_input and assist_pad_down then reject them.
        long v = std::strtol(value.c_str(), nullptr, 10);
        if (iequal(key, "assist_tools")) s.assist_tools = v != 0;
        else if (iequal(key, "assist_fast_forward_multiplier")) s.fast_forward = int32_t(std::clamp<long>(v, 2, 10));
        else if (iequal(key, "assist_rewind_key")) s.assist_rewind_key = uint32_t(v);
        else if (iequal(key, "assist_fast_key")) s.assist_fast_key = uint32_t(v);
        else if (iequal(key, "assist_rewind_pad")) s.assist_rewind_pad = uint32_t(v);
        else if (iequal(key, "assist_fast_pad")) s.assist_fast_pad = uint32_t(v);
    }, &st);
}

// Collects one frame of input. The result starts fresh on each call, so one-time actions such as a
// save slot are seen by the caller once, while the held keys are read anew at the end.
HostInput HostWindow::pump() {
    HostInput in;
    if (!open_) {
        in.quit = true;
        return in;
    }
    HostWindowState& st = *st_;
    const bool touch_any = st.touch_controls || st.game_touch_policy || st.mouse_emulation;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // The order matters: swallowed events must not reach ImGui, or the finger that opened the
        // menu would click in it. ImGui then sees the remaining events, including those the menu
        // goes on to take.
        if (swallowed_after_menu_touch(st, e)) continue;
        if (st.imgui_ready) {
            ImGui::SetCurrentContext(st.imgui);
            imgui_compat::platform_process_event(&e);
        }
        if (st.menu && menu_event(st, e)) continue;
        game_event(*this, st, e, touch_any, in);
    }
    if (touch_any) {
        TouchHub& hub = touch_;
        // The hub is moved on to the present even when no event came in, so gestures that depend
        // on time can complete while a finger rests.
        hub.advance(hub.clock_ms());
        if (!hub.take_host_actions().empty()) open_menu_from_touch(st);
    }
    // The request is read and cleared in one step, so one made in the meantime is not lost and one
    // request opens the menu once.
    if (settings_menu_requested_.exchange(false)) open_menu_from_touch(st);

    // The key state is read after the event loop, which is what updates it, and after the menu may
    // have opened, so held_keys already reports nothing held in that same pump.
    const Uint8* ks = SDL_GetKeyboardState(nullptr);
    in.keys = held_keys(st, ks);
    motion_input(st, in);
    assist_input(st, ks, in);
    // The system asked the program to end (SIGTERM): the desktop's termination notice.
    if (platform::termination_requested() && !st.termination_reported) {
        st.termination_reported = true;
        in.terminating = true;
        in.quit = true;
    }
    // The window is gone (destroyed from outside, or the display went away): as a termination,
    // the save and the suspend state are written before the session quits.
    if (platform::x11_window_lost() && !st.window_lost_reported) {
        st.window_lost_reported = true;
        std::fputs("host_window: the window was lost (destroyed from outside or display gone); saving and quitting\n",
                   stderr);
        in.terminating = true;
        in.quit = true;
    }
    return in;
}

} // namespace tolvane
