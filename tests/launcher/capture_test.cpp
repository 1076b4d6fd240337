// Input sources and the binding capture: the model operations, and input events routed to a
// pending capture, from constructed SDL events and from SDL virtual controllers.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include <vector>

#include "binds_files.h"
#include "fixture.h"
#include "launcher/input/launcher_binds.h"
#include "launcher/input/launcher_input.h"
#include "launcher/input/launcher_input_sources.h"
#include "launcher/input/quarnui_keybinds.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"
#include "virtual_pads.h"

using namespace tolvane::launcher;

using namespace binds_test;

namespace {

// Builds the event from zero, so fields not set here have a known value. Scancode and keycode are
// given separately, which lets a test vary one and hold the other; mod is the modifier state at
// the time of the press.
SDL_Event key(SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event mouse(int button) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = uint8_t(button);
    return e;
}

// The first argument is the joystick's instance id, as SDL puts it into controller events, not a
// device index.
SDL_Event pad_button(SDL_JoystickID which, int button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = which;
    e.cbutton.button = uint8_t(button);
    return e;
}

// Takes the value as an int and narrows it to SDL's 16-bit axis range, so callers must stay within
// -32768 to 32767.
SDL_Event pad_axis(SDL_JoystickID which, int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = uint8_t(axis);
    e.caxis.value = int16_t(value);
    return e;
}

class Capture : public LauncherTempDir {
protected:
    // Routes one event without any list of connected pads. The result is 1 when a pending capture
    // took or swallowed the event and 0 when it is left for the screens.
    int route(LauncherModel* m, const SDL_Event& e) { return launcher_capture_route_event(m, &e, nullptr, 0); }
};

// ---- input sources -------------------------------------------------------------------------
TEST_F(Capture, InputSourceOperations) {
    // The lambda changes the game descriptor from which the model is made; here it withdraws the
    // gyro, so the gyro setter further down has something to refuse.
    auto m = model_for("GAME BOY ADVANCE", [](QuarnLauncherCGame& g) { g.gyro_offered = 0; });
    // Source 2 is a gamepad. Device 3 is kept as it is and gives pad number 4, one higher; the
    // missing name is replaced by a generic one, so the row on screen is not blank.
    launcher_model_set_source(m.get(), 0, 2, 3, nullptr, "abc");
    EXPECT_EQ(m->settings.source[0], 2);
    EXPECT_EQ(m->pad_device[0], 3);
    EXPECT_EQ(m->settings.pad_number[0], 4);
    EXPECT_STREQ(m->pad_name[0], "Gamepad");
    EXPECT_STREQ(m->settings.pad_guid[0], "abc");
    // Everything is out of range at once: player 9 lands on the last slot, 7, source 7 is cut to
    // 2, and the GUID of 43 characters is cut to 39, which leaves room for the ending zero in 40
    // bytes.
    launcher_model_set_source(m.get(), 9, 7, 1, "Name", "0123456789012345678901234567890123456789xyz");
    EXPECT_EQ(m->settings.source[7], 2); // player clamped, source capped
    EXPECT_EQ(std::strlen(m->settings.pad_guid[7]), 39u);
    // Switching to the keyboard, source 1, drops device and GUID even though the call passes some,
    // so no old pad stays tied to the player.
    launcher_model_set_source(m.get(), 0, 1, 3, "x", "y");
    EXPECT_EQ(m->pad_device[0], 0);
    EXPECT_STREQ(m->settings.pad_guid[0], "");
    launcher_model_set_source(m.get(), 7, -1, 0, nullptr, nullptr);
    EXPECT_EQ(m->settings.source[7], 0);
    EXPECT_STREQ(m->pad_name[7], "");

    m->settings.source[1] = 0;
    const int cycle[] = {1, 2, 0};
    // Starts from source 0 and goes through all three values back to 0.
    for (int want : cycle) EXPECT_EQ(launcher_model_cycle_player_src(m.get(), 1), want);

    const struct {
        int value, stored;
    } dz[] = {{150, 100}, {-5, 0}, {42, 42}};
    for (const auto& d : dz) {
        launcher_model_set_deadzone(m.get(), 0, d.value);
        EXPECT_EQ(m->settings.deadzone[0], d.stored);
    }
    // The loop above left the dead zone at 42; 42 + 70 = 112 is capped at 100, so the delta form
    // obeys the same limits as the setter.
    EXPECT_EQ(launcher_model_deadzone_delta(m.get(), 0, 70), 0);
    EXPECT_EQ(m->settings.deadzone[0], 100);

    const struct {
        float value, stored;
    } sens[] = {{2.0f, 0.5f}, {0.001f, 0.01f}, {0.2f, 0.2f}};
    // The stored sensitivity stays within 0.01 and 0.5, so 2.0 ends at the upper limit and 0.001
    // at the lower one, while 0.2 passes unchanged.
    for (const auto& s : sens) {
        launcher_model_set_mouse_sensitivity(m.get(), s.value);
        EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, s.stored);
    }
    m->settings.gyro_sensitivity = 1.0f;
    launcher_model_set_gyro_sensitivity(m.get(), 10.0f); // not offered here
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 1.0f);
    // Offers the gyro on the finished model. The same call that was ignored before now takes
    // effect, and 10 is cut to 4.
    m->gyro_offered = 1;
    launcher_model_set_gyro_sensitivity(m.get(), 10.0f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 4.0f);
    // Negative bindings collapse to -1, so the rest of the code has a single value for no binding.
    launcher_model_set_mouse_bind(m.get(), 2, -9);
    EXPECT_EQ(m->settings.mouse_bind[2], -1);
    launcher_model_toggle_mouse_invert_x(m.get());
    launcher_model_toggle_mouse_invert_x(m.get());
    EXPECT_EQ(m->settings.mouse_invert_x, 0);

    m->settings.SkipLauncher = 1;
    launcher_model_request_skip_toggle(m.get()); // on: off at once, no question
    EXPECT_EQ(m->settings.SkipLauncher, 0);
    EXPECT_EQ(m->skip_confirm_pending, 0);
    launcher_model_request_skip_toggle(m.get()); // off: only asks
    EXPECT_EQ(m->settings.SkipLauncher, 0);
    EXPECT_EQ(m->skip_confirm_pending, 1);
    // Cancelling withdraws only the question; the setting stays off. Turning the skip on takes a
    // request followed by a confirm, as the last lines of the test do.
    launcher_model_skip_cancel(m.get());
    EXPECT_EQ(m->skip_confirm_pending, 0);
    launcher_model_request_skip_toggle(m.get());
    launcher_model_skip_confirm(m.get());
    EXPECT_EQ(m->settings.SkipLauncher, 1);
}

// The two consoles treat an unknown mode differently: the first keeps the mode it had, the second
// falls back to 2. Button counts follow the mode, so 0 gives 8 rows and 1 gives 12 on the first
// console.
TEST_F(Capture, PadModesAndButtonCounts) {
    auto gen = model_for("SEGA GENESIS", [](QuarnLauncherCGame& g) {
        g.pad_modes_offered = 1;
        g.per_player_pad_modes = 1;
    });
    launcher_model_set_pad_mode(gen.get(), 0, 0);
    EXPECT_EQ(launcher_model_active_button_count(gen.get(), 0), 8);
    launcher_model_set_pad_mode(gen.get(), 0, 5); // not a mode of the table
    EXPECT_EQ(gen->settings.pad_mode[0], 0);
    launcher_model_set_pad_mode(gen.get(), 0, 1);
    EXPECT_EQ(launcher_model_active_button_count(gen.get(), 0), 12);

    auto snes = model_for("SUPER NINTENDO", [](QuarnLauncherCGame& g) {
        g.pad_modes_offered = 1;
        g.per_player_pad_modes = 1;
    });
    launcher_model_set_source(snes.get(), 0, 1, 0, nullptr, nullptr);
    EXPECT_EQ(snes->settings.pad_mode[0], 2); // keyboard players are D-Pad
    launcher_model_set_pad_mode(snes.get(), 0, 1);
    EXPECT_EQ(snes->settings.pad_mode[0], 2);
    // Going from keyboard to gamepad sets mode 1 by itself, although the model held 2 until now
    // and the attempt to choose 1 was refused.
    launcher_model_set_source(snes.get(), 0, 2, 1, "p", "g");
    EXPECT_EQ(snes->settings.pad_mode[0], 1);
    launcher_model_set_pad_mode(snes.get(), 0, 9);
    EXPECT_EQ(snes->settings.pad_mode[0], 2);
    EXPECT_EQ(launcher_model_active_button_count(snes.get(), 0), 12);
    // A zeroed model without any console still answers 12, so callers have a usable row count
    // before a game is set.
    LauncherModel bare{};
    EXPECT_EQ(launcher_model_active_button_count(&bare, 0), 12);
}

// ---- capture state ----------------------------------------------------------------------------
TEST_F(Capture, StartingCaptures) {
    auto m = model_for("GAME BOY ADVANCE");
    EXPECT_EQ(launcher_model_begin_capture(m.get(), 9), 1);
    EXPECT_EQ(m->capture_row, 9);
    EXPECT_EQ(m->capture_mouse_ok, 1);
    launcher_model_cancel_capture(m.get());
    // A refused row returns the console's button count instead of 1 and starts nothing. Valid rows
    // run from 0 to count - 1, so 9 is the last one here.
    EXPECT_EQ(launcher_model_begin_capture(m.get(), 10), 10); // the GBA has ten buttons
    EXPECT_EQ(m->capture_active, 0);
    LauncherModel bare{};
    EXPECT_EQ(launcher_model_begin_capture(&bare, 11), 1);
    EXPECT_EQ(launcher_model_begin_capture(&bare, 12), 12);
    EXPECT_EQ(launcher_model_begin_pad_capture(&bare, 40), 12); // a running capture switches to pad
    EXPECT_EQ(bare.capture_pad, 1);
    // The pad request for row 40 was out of range, so the capture kept its row 11 and changed only
    // its kind, from key to pad.
    EXPECT_EQ(bare.capture_row, 11);

    launcher_model_begin_capture_slot(m.get(), 2, 1);
    EXPECT_EQ(m->capture_alt_slot, 1);
    // Key, hotkey and camera captures exclude one another: starting one clears the flag of the one
    // before. If two were pending, a single key press would have two takers.
    launcher_model_begin_hk_capture(m.get(), 17);
    EXPECT_EQ(m->capture_active, 0);
    EXPECT_EQ(m->hotkey_capture_active, 1);
    launcher_model_begin_hk_capture(m.get(), 18);
    // 17 is the last hotkey index. The request for 18 is ignored and leaves the running capture on
    // 17 instead of ending it.
    EXPECT_EQ(m->hotkey_capture_index, 17);
    launcher_model_begin_camera_capture(m.get(), 11);
    EXPECT_EQ(m->hotkey_capture_active, 0);
    EXPECT_EQ(m->camera_capture_active, 1);
    launcher_model_begin_capture(m.get(), 0);
    EXPECT_EQ(m->camera_capture_active, 0);
}

TEST_F(Capture, GbaKeyCaptureWritesKeybindsIni) {
    auto m = model_for("GAME BOY ADVANCE");
    launcher_binds_load(m.get(), "config.ini", nullptr);
    EXPECT_EQ(route(m.get(), key(SDL_SCANCODE_SPACE, SDLK_SPACE)), 0); // nothing pending: for the screens
    launcher_model_begin_capture(m.get(), 4);
    EXPECT_EQ(route(m.get(), mouse(1)), 1); // one key slot: the mouse is swallowed, not bound
    // The mouse button counts as handled, so it cannot also click something on the screen, but the
    // capture goes on waiting for a key.
    EXPECT_EQ(m->capture_active, 1);
    EXPECT_EQ(route(m.get(), key(SDL_SCANCODE_SPACE, SDLK_SPACE)), 1);
    EXPECT_EQ(m->capture_active, 0);
    EXPECT_STREQ(m->binding.key[0][4], "Space");
    // The file is written as soon as the key is taken, with no separate save step. The test
    // compares the padded key names as well, so a change to the column layout shows up here.
    EXPECT_NE(get("keybinds.ini").find("[player1]\na       = Space\n"), std::string::npos);

    launcher_model_begin_capture(m.get(), 5);
    // Backspace clears a binding rather than binding itself. The model shows this as (unbound),
    // while the file says None.
    route(m.get(), key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
    EXPECT_EQ(m->capture_active, 0);
    EXPECT_STREQ(m->binding.key[0][5], "(unbound)");
    EXPECT_NE(get("keybinds.ini").find("\nb       = None\n"), std::string::npos);

    // Starts three captures in a row on purpose: the last one replaces the camera capture, so one
    // Escape must leave nothing pending. Row 6 then still has the key it was loaded with.
    launcher_model_begin_capture(m.get(), 6);
    launcher_model_begin_camera_capture(m.get(), 0);
    launcher_model_begin_capture(m.get(), 6);
    route(m.get(), key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_EQ(launcher_capture_pending(m.get()), 0);
    EXPECT_STREQ(m->binding.key[0][6], "C");
}

TEST_F(Capture, HotkeyCapture) {
    auto m = model_for("GAME BOY ADVANCE");
    launcher_binds_load(m.get(), "config.ini", nullptr);
    launcher_model_begin_hk_capture(m.get(), 2);
    route(m.get(), key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT)); // a modifier alone waits
    EXPECT_EQ(m->hotkey_capture_active, 1);
    // Neither loading the bindings nor a modifier pressed alone may create the file; it appears
    // with the first finished hotkey.
    EXPECT_FALSE(std::filesystem::exists("config.ini"));
    route(m.get(), key(SDL_SCANCODE_P, SDLK_p, KMOD_LSHIFT));
    EXPECT_EQ(m->hotkey_capture_active, 0);
    EXPECT_STREQ(m->binding.hotkey[2], "Shift+P");
    // Only the changed hotkey is written, not the whole table of defaults. The second binding is
    // added below it and the first stays.
    EXPECT_EQ(get("config.ini"), "[KeyMap]\nPause = Shift+P\n");

    launcher_model_begin_hk_capture(m.get(), 4);
    route(m.get(), key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
    EXPECT_STREQ(m->binding.hotkey[4], "(unbound)");
    EXPECT_EQ(get("config.ini"), "[KeyMap]\nPause = Shift+P\nTurbo = None\n");

    launcher_model_begin_hk_capture(m.get(), 0);
    route(m.get(), key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_EQ(m->hotkey_capture_active, 0);
    EXPECT_STREQ(m->binding.hotkey[0], "Alt+Return");
    // Escape must not touch the file either, so it is compared once more in full and not just the
    // hotkey in the model.
    EXPECT_EQ(get("config.ini"), "[KeyMap]\nPause = Shift+P\nTurbo = None\n");
}

TEST_F(Capture, MapAllIgnoresRepeatsAndEndsAfterTheLastRow) {
    auto m = model_for("PLAYSTATION");
    launcher_binds_load(m.get(), "keybinds.ini", "keybinds.ini");
    launcher_model_begin_map_all(m.get());
    ASSERT_EQ(m->capture_active, 1);
    // The order in which map-all visits the rows. It is not the order of the row numbers: after
    // the four directions it jumps to 16 and ends with 13. Each of the 24 rows appears once.
    const int order[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
    route(m.get(), key(SDL_SCANCODE_A, SDLK_a));
    EXPECT_EQ(m->capture_row, order[1]);
    route(m.get(), key(SDL_SCANCODE_A, SDLK_a, 0, true)); // a held key does not fill the next row
    EXPECT_EQ(m->capture_row, order[1]);
    // The repeated A left row 1 at its loaded key; without the repeat check a key held a moment
    // too long would fill several rows in a row.
    EXPECT_STREQ(m->binding.key[0][1], "Down");
    for (int step = 1; step < 24; ++step) {
        EXPECT_EQ(m->capture_row, order[step]);
        // Scancodes for letters are consecutive, so step 1 presses B and step 23 presses X. The
        // keycode stays at a all the time, and the final check for X shows that the name comes
        // from the scancode.
        route(m.get(), key(SDL_Scancode(SDL_SCANCODE_A + step), SDLK_a));
    }
    EXPECT_EQ(m->map_all_active, 0);
    EXPECT_EQ(m->capture_active, 0);
    EXPECT_STREQ(m->binding.key[0][13], "X"); // the last row, step 23
    // Two key slots: a mouse button binds, into the alternate slot when asked.
    launcher_model_begin_capture_slot(m.get(), 6, 1);
    route(m.get(), mouse(3));
    EXPECT_STREQ(m->binding.alt[0][6], "Mouse3");
}

// With binds_in_settings the captures end up in the settings block and not in keybinds.ini. The
// test then covers the assist rows, which have their own storage and their own rules for pad
// buttons.
TEST_F(Capture, SettingsBlockAndAssistCaptures) {
    // Static, so the lambda can use the array without capturing it and the pointers stay valid for
    // as long as the model may read them.
    static const char* const rows[] = {"Rewind", "Fast"};
    auto m = model_for("SUPER NINTENDO", [](QuarnLauncherCGame& g) {
        g.binds_in_settings = 1;
        g.assist_rows = rows;
        g.assist_row_count = 2;
        g.assist_pad_button = 1;
    });
    // The player being configured picks the first index of bind_keys and bind_pads, which is why
    // the results are expected under 1.
    m->config_player = 1;
    launcher_model_begin_capture(m.get(), 3);
    route(m.get(), key(SDL_SCANCODE_J, SDLK_j));
    EXPECT_EQ(m->settings.bind_keys[1][3], SDL_SCANCODE_J);
    EXPECT_FALSE(std::filesystem::exists("keybinds.ini")); // nothing went to a file
    launcher_model_begin_pad_capture(m.get(), 2);
    route(m.get(), pad_axis(5, 1, -25000));
    // An axis is stored as 100 plus twice its number, plus 1 for the positive direction: axis 1
    // negative gives 100 + 2 + 0 = 102, and axis 3 positive below gives 100 + 6 + 1 = 107.
    EXPECT_EQ(m->settings.bind_pads[1][2], 102);
    launcher_model_begin_pad_capture(m.get(), 2);
    // The threshold is 20000 and counts as reached at exactly that value. At 19999 the capture
    // stays open, so a slight drift of the stick binds nothing.
    route(m.get(), pad_axis(5, 1, 19999)); // below the threshold
    route(m.get(), pad_axis(5, 3, 20000));
    EXPECT_EQ(m->settings.bind_pads[1][2], 107);

    // The two assist rows store the same button differently: button 3 becomes 1008 in row 0 but 4
    // in row 1. Row 1 keeps the button number plus one, so button 0 is stored as 1 and not as 0.
    const struct {
        int row, button;
        int32_t stored;
    } assist[] = {{0, 3, 1008}, {1, 3, 4}, {1, 0, 1}};
    for (const auto& a : assist) {
        launcher_model_begin_assist_capture(m.get(), a.row, 1);
        route(m.get(), pad_button(5, a.button));
        EXPECT_EQ(m->settings.assist_pads[a.row], a.stored) << a.row << " " << a.button;
    }
    // Button 32 is out of range for row 0 and yields 0 instead of a stored code.
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 0, 32), 0);
    launcher_model_begin_assist_capture(m.get(), 1, 1);
    route(m.get(), pad_button(5, SDL_CONTROLLER_BUTTON_BACK)); // Back alone stays free
    EXPECT_EQ(m->capture_active, 1);
    launcher_model_cancel_capture(m.get());
    // The last argument chooses the device: 1 in the calls above waits for the pad, 0 here waits
    // for a key, which is stored as a plain scancode.
    launcher_model_begin_assist_capture(m.get(), 0, 0);
    route(m.get(), key(SDL_SCANCODE_K, SDLK_k));
    EXPECT_EQ(m->settings.assist_keys[0], SDL_SCANCODE_K);
    launcher_model_begin_assist_capture(m.get(), 2, 0); // no third assist row
    EXPECT_EQ(m->capture_active, 0);
}

// ---- pads -------------------------------------------------------------------------------------
class PadCapture : public SdlPads {
protected:
    // SDL has to be up before a test attaches pads. The working folder moves to a temporary one
    // because the bindings are read and written by relative file names.
    void SetUp() override {
        SdlPads::SetUp();
        old_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() / ("tolvane-capture-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        // Order matters: the pads are closed while SDL is still running, and the test leaves its
        // folder before removing it, since a folder in use as the working folder cannot be removed
        // on every system.
        launcher_input_shutdown(&open_);
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
        SdlPads::TearDown();
    }
    // Opens and lists the connected pads, at most 8, the size of pads_. Anything printed to stderr
    // meanwhile is captured and dropped. The count is only returned; a test has to store it in
    // count_ itself, because press and move pass that on.
    int poll() {
        testing::internal::CaptureStderr();
        const int n = launcher_input_poll(&open_, pads_, 8, 0);
        testing::internal::GetCapturedStderr();
        return n;
    }
    // Presses (or moves) on the virtual pad and routes the SDL events it produced.
    void press(LauncherModel* m, SDL_JoystickID id, int b) {
        // Only the events of the press are routed. The release is made afterwards and its events
        // are fetched and thrown away, so the next press starts from a pad at rest and an empty
        // queue.
        button(id, b, true);
        for (const SDL_Event& e : events()) launcher_capture_route_event(m, &e, pads_, count_);
        button(id, b, false);
        events();
    }
    void move(LauncherModel* m, SDL_JoystickID id, int a, int16_t v) {
        axis(id, a, v);
        for (const SDL_Event& e : events()) launcher_capture_route_event(m, &e, pads_, count_);
        // Rest is not the same for every axis: 0 is the middle of a stick, but axes from 4 up are
        // triggers, which rest at the bottom of the range. A trigger left at 0 would look half
        // pulled.
        axis(id, a, a >= 4 ? -32768 : 0);
        events();
    }
    LauncherOpenPads open_{};
    LauncherGamepadInfo pads_[8];
    int count_ = 0;

private:
    std::filesystem::path old_, dir_;
};

// Which pad inputs a row accepts depends on the row: directions, faces, sticks and the rest each
// have a filter. A refused input must leave both the binding and the pending capture as they were.
TEST_F(PadCapture, PlayStationRowsFilterPadInputs) {
    const SDL_JoystickID mine = attach(1), other = attach(2);
    count_ = poll();
    ASSERT_EQ(count_, 2);
    auto m = model_for("PLAYSTATION");
    m->open_pads = &open_;
    launcher_binds_load(m.get(), "keybinds.ini", "keybinds.ini");
    launcher_model_set_source(m.get(), 0, 2, 0, pads_[0].name, pads_[0].guid); // device 0: found by GUID
    // The player is tied to a pad by GUID, so the case with the other player's pad means something
    // only if the two virtual pads differ in it.
    ASSERT_STRNE(pads_[0].guid, pads_[1].guid);
    // Throws away the events from attaching the pads, so the first case sees only its own input.
    events();
    // index is a button number or an axis number, depending on use_axis, and value is used for
    // axes only.
    const struct {
        const char* name;
        int row;
        bool use_axis;
        int index;
        int16_t value;
        bool other_pad;
        const char* label; // null: not accepted
    } cases[] = {
        {"d-pad row takes its direction", 2, false, 13, 0, false, "dpleft"},
        {"d-pad row refuses another direction", 0, false, 12, 0, false, nullptr},
        {"d-pad row refuses a face button", 1, false, 0, 0, false, nullptr},
        {"face row refuses a direction", 4, false, 11, 0, false, nullptr},
        {"face row takes a face button", 4, false, 3, 0, false, "y"},
        {"another player's pad is not ours", 5, false, 1, 0, true, nullptr},
        {"stick row takes any axis", 16, true, 1, -30000, false, "lefty-"},
        {"stick row: too small a move", 17, true, 1, 15000, false, nullptr},
        {"trigger axes on other rows", 9, true, 4, 32767, false, "lefttrigger+"},
        {"other axes on other rows refused", 8, true, 0, 30000, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied as a string, because the capture may overwrite the binding's own buffer before it
        // is compared.
        const std::string before = m->binding.pad[0][c.row];
        launcher_model_begin_pad_capture(m.get(), c.row);
        const SDL_JoystickID id = c.other_pad ? other : mine;
        if (c.use_axis) move(m.get(), id, c.index, c.value);
        else press(m.get(), id, c.index);
        if (c.label) {
            EXPECT_EQ(m->capture_active, 0);
            EXPECT_STREQ(m->binding.pad[0][c.row], c.label);
        } else {
            EXPECT_EQ(m->capture_active, 1);
            EXPECT_EQ(m->binding.pad[0][c.row], before);
            // A refused input leaves the capture waiting, so it is cancelled here; otherwise the
            // next case would start on top of it.
            launcher_model_cancel_capture(m.get());
        }
    }
    // A held d-pad direction is taken by the per-frame poll as well.
    launcher_model_begin_pad_capture(m.get(), 3);
    button(mine, 14, true);
    // The press is not routed as an event here, so the binding can come only from the pad's state
    // as the frame call reads it.
    launcher_capture_frame(m.get(), pads_, count_);
    button(mine, 14, false);
    EXPECT_EQ(m->capture_active, 0);
    EXPECT_STREQ(m->binding.pad[0][3], "dpright");
    // Pad bindings are filed under the pad's GUID, so two pads can have different mappings.
    EXPECT_NE(get("input.ini").find("[mapping." + std::string(pads_[0].guid) + "]"), std::string::npos);
}

// After each row map-all refuses pad input until everything is released. Without that, one long
// press or an overlapping second button would fill the next row by accident.
TEST_F(PadCapture, MapAllWaitsForThePadToRest) {
    const SDL_JoystickID id = attach(1);
    count_ = poll();
    auto m = model_for("PLAYSTATION");
    m->open_pads = &open_;
    launcher_binds_load(m.get(), "keybinds.ini", "keybinds.ini");
    launcher_model_set_source(m.get(), 0, 2, 0, pads_[0].name, pads_[0].guid);
    events();
    // The player's source is a gamepad, so map-all starts as a pad capture without being asked for
    // one.
    launcher_model_begin_map_all(m.get());
    ASSERT_EQ(m->capture_pad, 1);
    button(id, 11, true); // up, held
    for (const SDL_Event& e : events()) launcher_capture_route_event(m.get(), &e, pads_, count_);
    EXPECT_EQ(m->capture_row, 1);
    EXPECT_EQ(m->map_all_wait_rest, 1);
    button(id, 12, true); // down while up is still held: refused until at rest
    for (const SDL_Event& e : events()) launcher_capture_route_event(m.get(), &e, pads_, count_);
    // The frame call reads held buttons as well, so it too must respect the wait: with both
    // directions down it may neither bind row 1 nor end the wait.
    launcher_capture_frame(m.get(), pads_, count_);
    EXPECT_EQ(m->capture_row, 1);
    EXPECT_EQ(m->map_all_wait_rest, 1);
    button(id, 11, false);
    button(id, 12, false);
    // Drops the release events without routing them, so that the frame call alone has to notice
    // that the pad is at rest and clear the flag.
    events();
    launcher_capture_frame(m.get(), pads_, count_);
    EXPECT_EQ(m->map_all_wait_rest, 0);
    press(m.get(), id, 12);
    EXPECT_EQ(m->capture_row, 2);
    EXPECT_STREQ(m->binding.pad[0][0], "dpup");
    EXPECT_STREQ(m->binding.pad[0][1], "dpdown");
}

// Follows a pad through its life: assigned to a player without one, remembered at launch, renamed,
// unplugged and deleted. The steps build on one another, so their order cannot be changed.
TEST_F(PadCapture, PlayStationPadsAreAssignedAndRemembered) {
    attach(1);
    attach(2);
    count_ = poll();
    auto m = model_for("PLAYSTATION");
    launcher_binds_load(m.get(), "keybinds.ini", "keybinds.ini");
    m->settings.source[0] = m->settings.source[1] = 2;
    launcher_binds_sync_psx_pad_sources(m.get(), pads_, count_);
    EXPECT_STREQ(m->settings.pad_guid[0], pads_[0].guid);
    EXPECT_STREQ(m->settings.pad_guid[1], pads_[1].guid); // the first pad was taken
    EXPECT_EQ(m->pad_device[1], pads_[1].instance_id);
    // Preparing the launch is what puts the connected pads on the list of known ones, which the
    // queries below read.
    launcher_binds_prepare_psx_launch(m.get(), pads_, count_);
    EXPECT_EQ(launcher_binds_psx_known_count(m.get()), 2);
    char guid[40], name[64];
    ASSERT_EQ(launcher_binds_psx_known_at(m.get(), 0, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(name, "Test Pad");
    // Rename and delete count pads from 1, while psx_known_at counts from 0, so 1 here is the pad
    // just read at index 0, and 2 in the delete call below is the second pad.
    launcher_binds_rename_psx_gamepad(m.get(), 1, "Left hand");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(m.get(), pads_[0].guid), 1);

    // Unplugged: the player keeps the pad by GUID, with its stored name and no device.
    std::string kept = pads_[0].guid;
    // A null list with count 0 stands for no connected pads. The player's GUID must survive this,
    // so the pad is recognised when it is plugged in again.
    launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
    EXPECT_EQ(m->settings.pad_guid[0], kept);
    EXPECT_STREQ(m->pad_name[0], "Left hand");
    EXPECT_EQ(m->pad_device[0], 0);
    // A player who lost the pad picks a remembered one nobody else uses.
    launcher_binds_delete_psx_gamepad(m.get(), 2);
    // Deleting the pad that player 2 used also moves that player back to the keyboard, source 1,
    // so nobody is left pointing at a forgotten pad.
    EXPECT_EQ(m->settings.source[1], 1);
    m->settings.source[1] = 2;
    launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
    EXPECT_STREQ(m->settings.pad_guid[1], ""); // the only remembered pad is player 1's
}

TEST_F(PadCapture, SnesPlayersGetConnectedPads) {
    attach(1);
    attach(2);
    count_ = poll();
    auto m = model_for("SUPER NINTENDO");
    launcher_binds_load(m.get(), "config.ini", nullptr);
    m->settings.source[0] = m->settings.source[1] = 2;
    // Both players ask for a gamepad but have no GUID yet, so each gets the next free pad in the
    // order of the list, together with its name.
    launcher_binds_hydrate_snes_pad_names(m.get(), pads_, count_);
    EXPECT_STREQ(m->settings.pad_guid[0], pads_[0].guid);
    EXPECT_STREQ(m->settings.pad_guid[1], pads_[1].guid);
    EXPECT_STREQ(m->pad_name[1], "Test Pad");
    EXPECT_EQ(m->settings.deadzone[0], 10); // no profile yet
}

} // namespace
