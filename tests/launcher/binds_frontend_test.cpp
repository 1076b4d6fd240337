// The binding front end: the GBA rows in keybinds.ini, the hotkeys in config.ini KeyMap, the
// SNES pad mapping and profiles, and the dispatch to every console's store.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "binds_files.h"
#include "fixture.h"
#include "launcher/input/launcher_binds.h"
#include "launcher/input/launcher_input_sources.h"
#include "launcher/input/quarnui_keybinds.h"
#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_model.h"
#include "platform/platform.h"

using namespace tolvane::launcher;

using namespace binds_test;

namespace {

// Loads bindings into a launcher model, changes them through the launcher_binds calls, and
// compares what the model's rows show with the text left in the settings files. The order is
// model_for, then launcher_binds_load, then the changes, because loading tells the model which
// files are its own. Players count from 1 in the launcher_binds calls, but from 0 in the model's
// arrays and in the snes_gamepad calls. Most file names are relative, so they land in the working
// folder that the fixture gives each test.
class BindsFrontEnd : public LauncherTempDir {};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(BindsFrontEnd, GbaRowsComeFromKeybindsIni) {
    auto m = model_for("GAME BOY ADVANCE");
    launcher_binds_load(m.get(), "config.ini", nullptr);
    // No keybinds.ini is put in place first, so these are the defaults, in display order; both
    // players start with the same ten.
    const char* expected[10] = {"Up", "Down", "Left", "Right", "X", "Z", "C", "V", "Return", "Right Shift"};
    for (int r = 0; r < 10; ++r) {
        EXPECT_STREQ(m->binding.key[0][r], expected[r]) << r;
        EXPECT_STREQ(m->binding.key[1][r], expected[r]) << r;
    }
    // Loading fills indexes 0 to 9 and leaves the next one empty, whereas a player the GBA does
    // not have gets rows that say "(unbound)".
    EXPECT_STREQ(m->binding.key[0][10], ""); // as the model started
    EXPECT_STREQ(m->binding.key[2][0], "(unbound)");
    EXPECT_TRUE(std::filesystem::exists("keybinds.ini")); // beside config.ini

    // The last argument is a scancode, 44 being Space, and row 4 is the one stored as "a".
    launcher_binds_set_button(m.get(), 1, 4, 44);
    EXPECT_STREQ(m->binding.key[0][4], "Space");
    EXPECT_TRUE(has(get("keybinds.ini"), "[player1]\na       = Space\n"));

    // The whole file is kept for comparison, so that a write by one of the next four calls shows
    // up wherever it lands.
    const std::string before = get("keybinds.ini");
    launcher_binds_set_button(m.get(), 1, 10, 44); // the GBA has ten rows
    launcher_binds_set_button(m.get(), 3, 0, 44);  // and two players
    launcher_binds_reset_player(m.get(), 3);
    launcher_binds_set_pad_button(m.get(), 1, 0, 1, 0, 0); // binds no gamepad
    EXPECT_EQ(get("keybinds.ini"), before);
    EXPECT_STREQ(m->binding.key[2][0], "(unbound)");
    EXPECT_STREQ(m->binding.pad[0][0], "(unbound)");
    // The path of config.ini was given at load, but key changes alone do not create that file.
    EXPECT_FALSE(std::filesystem::exists("config.ini"));

    // The key argument is not limited to keyboard scancodes: 514 is shown as a mouse button, and 0
    // further down clears the row.
    launcher_binds_set_button(m.get(), 2, 0, 514);
    EXPECT_STREQ(m->binding.key[1][0], "Mouse2");
    launcher_binds_set_button(m.get(), 2, 1, 0);
    EXPECT_STREQ(m->binding.key[1][1], "(unbound)");
    launcher_binds_reset_player(m.get(), 2);
    for (int r = 0; r < 10; ++r) EXPECT_STREQ(m->binding.key[1][r], expected[r]);
    // The file section also holds x and y, which have no GBA row: row 6 shows C, not the S stored
    // for x.
    EXPECT_TRUE(has(get("keybinds.ini"), "[player2]\na       = X\nb       = Z\nx       = S\ny       = A\n"));
    EXPECT_TRUE(has(get("keybinds.ini"), "[player1]\na       = Space\n")); // player 1 kept its change
}

TEST_F(BindsFrontEnd, KeybindsIniFollowsConfigIni) {
    std::filesystem::create_directory("game");
    auto m = model_for("GAME BOY ADVANCE");
    // The folder comes from the config path, so game/config.ini leads to game/keybinds.ini; the
    // third argument is filled in to show that it does not redirect the GBA's bindings.
    launcher_binds_load(m.get(), "game/config.ini", "ignored-by-this-profile.ini");
    EXPECT_TRUE(std::filesystem::exists("game/keybinds.ini"));
    EXPECT_FALSE(std::filesystem::exists("keybinds.ini"));
}

// A descriptor without config.ini keeps keybinds.ini in the program's folder: the one the
// launcher was given for its files, never the folder the executable happens to lie in.
TEST_F(BindsFrontEnd, KeybindsIniWithoutConfigIniGoesToTheProgramFolder) {
    const std::filesystem::path program = dir / "program";
    std::filesystem::create_directory(program);
    // The descriptor receives a bare pointer into this string, so the string must outlive the
    // models made in the loop.
    const std::string program_dir = program.string();
    const std::filesystem::path beside_exe = tolvane::platform::executable_dir() / "keybinds.ini";
    // A keybinds.ini may already lie beside the test executable, so the test notes its presence
    // and content and requires both unchanged instead of requiring that there is none.
    const bool was_there = std::filesystem::exists(beside_exe);
    const std::string before = was_there ? get(beside_exe.string()) : std::string();
    // A null path and an empty one both count as having no config.ini.
    for (const char* config : {static_cast<const char*>(nullptr), ""}) {
        // Otherwise the file saved in the first pass would satisfy the check in the second.
        std::filesystem::remove(program / "keybinds.ini");
        auto m = model_for("GAME BOY ADVANCE", [&](QuarnLauncherCGame& g) { g.program_dir = program_dir.c_str(); });
        launcher_binds_load(m.get(), config, nullptr);
        launcher_binds_set_button(m.get(), 1, 4, 44);
        EXPECT_TRUE(has(get((program / "keybinds.ini").string()), "[player1]\na       = Space\n"));
        EXPECT_FALSE(std::filesystem::exists("keybinds.ini")) << "not in the working folder";
        EXPECT_EQ(std::filesystem::exists(beside_exe), was_there);
        if (was_there) {
            EXPECT_EQ(get(beside_exe.string()), before) << "left as it was beside the executable";
        }
    }
}

TEST_F(BindsFrontEnd, HotkeyRowsLoadFromKeyMap) {
    // Only lines under [keymap] count, whatever the case of the section and key names: F1 stands
    // before any section, and F2 and F4 stand under others. An empty value, one that is only a
    // comment, None and (UNBOUND) all unbind a hotkey.
    put("config.ini",
        "Turbo = F1\n[Launcher]\nReset = F2\n[keymap]\n  turbo = tab  \nPause = # x\nReset = None\nRewind=\n"
        "PauseDimmed = (UNBOUND)\nOpenLauncher = Ctrl+Alt+Shift+A very long name indeed\nDisplayPerf\n# Fullscreen = F3\n"
        "[Other]\nVolumeUp = F4\n");
    auto m = model_for("GAME BOY ADVANCE");
    launcher_binds_load(m.get(), "config.ini", nullptr);
    // Row 4 shows "tab" as spelled in the file. Rows 7 and 9 keep their defaults, since VolumeUp
    // is set in another section and DisplayPerf has no equals sign. Row 16 is cut to 31
    // characters: 15 for "Ctrl+Alt+Shift+" and 16 for "A very long name".
    const struct {
        int index;
        const char* row;
    } cases[] = {
        {0, "Alt+Return"}, {1, "(unbound)"}, {2, "(unbound)"}, {3, "(unbound)"}, {4, "tab"},
        {5, ""},           {7, "Keypad +"},  {9, "F"},         {14, "(unbound)"},
        {16, "Ctrl+Alt+Shift+A very long name"}, {17, "F9"},
    };
    for (const auto& c : cases) EXPECT_STREQ(m->binding.hotkey[c.index], c.row) << c.index;
}

TEST_F(BindsFrontEnd, HotkeyChords) {
    put("config.ini", "[KeyMap]\n# Turbo = Tab\n\n[Audio]\nVolume = 5\n");
    auto m = model_for("GAME BOY ADVANCE");
    launcher_binds_load(m.get(), "config.ini", nullptr);
    // The order of these rows matters, because the text compared at the end lists new lines in the
    // order they were added. Left and right modifiers give the same name, and Ctrl or Alt comes
    // before Shift. A key of 0, or one SDL has no name for, drops its modifiers too and is saved
    // as None.
    const struct {
        const char* name;
        int index;
        int32_t key;
        uint16_t mods;
        const char* row;
        const char* line;
    } cases[] = {
        {"left ctrl and left shift", 2, SDLK_p, KMOD_LCTRL | KMOD_LSHIFT, "Ctrl+Shift+P", "Pause = Ctrl+Shift+P"},
        {"fixed order", 1, SDLK_DELETE, KMOD_RSHIFT | KMOD_LALT, "Alt+Shift+Delete", "Reset = Alt+Shift+Delete"},
        {"other modifiers ignored", 9, SDLK_F5, KMOD_GUI | KMOD_NUM | KMOD_CAPS, "F5", "DisplayPerf = F5"},
        {"right ctrl counts", 16, SDLK_l, KMOD_RCTRL, "Ctrl+L", "OpenLauncher = Ctrl+L"},
        {"keypad names", 7, SDLK_KP_PLUS, 0, "Keypad +", "VolumeUp = Keypad +"},
        {"modifiers without a key", 0, 0, KMOD_CTRL, "(unbound)", "Fullscreen = None"},
        {"a key without a name", 4, int32_t(SDLK_SCANCODE_MASK | 500), KMOD_CTRL, "(unbound)", "Turbo = None"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launcher_binds_set_hotkey(m.get(), c.index, c.key, c.mods);
        EXPECT_STREQ(m->binding.hotkey[c.index], c.row);
        // The line break is part of the search, so a longer value that merely begins with the
        // expected one does not match.
        EXPECT_TRUE(has(get("config.ini"), std::string(c.line) + "\n"));
    }
    launcher_binds_set_hotkey(m.get(), 18, SDLK_a, 0); // no such hotkey
    const std::string text = get("config.ini");
    // The commented line came alive; new lines follow the section's last line, before its blank.
    EXPECT_EQ(text, "[KeyMap]\nTurbo = None\nPause = Ctrl+Shift+P\nReset = Alt+Shift+Delete\nDisplayPerf = F5\n"
                    "OpenLauncher = Ctrl+L\nVolumeUp = Keypad +\nFullscreen = None\n\n[Audio]\nVolume = 5\n");
    EXPECT_FALSE(has(text, "Alt+Return")); // defaults are never written
    EXPECT_FALSE(has(text, "= A\n"));
}

TEST_F(BindsFrontEnd, SnesPadMappingAndProfiles) {
    // The first list is shorter than the mapping and ends in a comment; the second opens with an
    // empty item, which is a different case from a missing one.
    put("config.ini", "[GamepadMap]\nControls = DpadDown, DpadUp,  Back # note\nControlsP2 = ,X\n");
    auto m = model_for("SUPER NINTENDO");
    const char* guid = "03000000aaaaaaaabbbbbbbbcccccccc";
    // The GUID given here names the profile's section in config.ini, and "Pad One" is the name
    // saved in it.
    launcher_model_set_source(m.get(), 0, 2, 7, "Pad One", guid);
    launcher_binds_load(m.get(), "config.ini", nullptr);

    char e[12][48];
    snes_gamepad_read_config_order(m.get(), 0, e);
    EXPECT_STREQ(e[0], "DpadDown");
    EXPECT_STREQ(e[2], "Back");
    EXPECT_STREQ(e[3], "DpadRight"); // beyond the three items: defaults
    snes_gamepad_read_config_order(m.get(), 1, e);
    // An item that is present but empty stays empty and shows as unbound; it is not replaced by
    // the default as a missing one is.
    EXPECT_STREQ(e[0], "");
    EXPECT_STREQ(e[1], "X");
    EXPECT_STREQ(m->binding.pad[0][0], "D-Pad Down");
    EXPECT_STREQ(m->binding.pad[1][0], "(unbound)");
    EXPECT_STREQ(m->binding.pad[0][10], "Start"); // display row start is mapping entry 5

    // Display rows and mapping entries are ordered differently: row 4 changes entry 6, just as row
    // 8 changes entry 10 in the saved profile below.
    launcher_binds_set_pad_button(m.get(), 1, 4, 1, 1, 0); // row a to controller button B
    snes_gamepad_read_config_order(m.get(), 0, e);
    EXPECT_STREQ(e[6], "B");
    EXPECT_STREQ(m->binding.pad[0][4], "B");
    // Type 2 is an axis, and a trigger counts only in its positive direction, so the row keeps its
    // default L1 until the same call comes with 1.
    launcher_binds_set_pad_button(m.get(), 1, 8, 2, 4, -1); // negative trigger: ignored
    EXPECT_STREQ(m->binding.pad[0][8], "L1");
    launcher_binds_set_pad_button(m.get(), 1, 8, 2, 4, 1);
    EXPECT_STREQ(m->binding.pad[0][8], "L2");
    launcher_binds_set_pad_button(m.get(), 1, 9, 1, 10, 0);
    EXPECT_STREQ(m->binding.pad[0][9], "R1");
    // Type 0 names no control; this row was unbound at load and remains so.
    launcher_binds_set_pad_button(m.get(), 2, 0, 0, 0, 0);
    EXPECT_STREQ(m->binding.pad[1][0], "(unbound)");

    // Changing rows does not make a profile by itself; one exists only after the explicit save.
    EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 0);
    // Deliberately above what a profile stores: 140 is written as 100.
    m->settings.deadzone[0] = 140;
    launcher_binds_save_snes_gamepad(m.get(), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 1);
    // The saved list is the full mapping of twelve. Back appears twice, once from the third item
    // of the config and once as the default of entry 4, so duplicates are kept. Entry 10 is L2
    // after the trigger was bound.
    EXPECT_TRUE(has(get("config.ini"), "[Controller." + std::string(guid) + "]\nControls = DpadDown, DpadUp, Back, "
                                                                            "DpadRight, Back, Start, B, A, Y, X, L2, Rb\n"
                                                                            "Deadzone = 100\nName = Pad One\n"));
    launcher_binds_rename_snes_gamepad(m.get(), 1, "Mine");
    EXPECT_STREQ(m->pad_name[0], "Mine");
    launcher_binds_delete_snes_gamepad(m.get(), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 0);
    // Deleting blanks the values but leaves the keys in the file, so the presence of these lines
    // does not mean that a profile exists.
    EXPECT_TRUE(has(get("config.ini"), "Controls = \nDeadzone = \nName = \nNameCustom = 0\n"));
    // Set to a value other than 10, so that the fallback can be told apart from a dead zone left
    // untouched.
    m->settings.deadzone[0] = 55;
    launcher_binds_apply_snes_pad_profile(m.get(), 1);
    EXPECT_EQ(m->settings.deadzone[0], 10); // no dead zone in the profile

    snes_gamepad_reset_player(m.get(), 0);
    snes_gamepad_read_config_order(m.get(), 0, e);
    EXPECT_STREQ(e[0], "DpadUp");
    EXPECT_STREQ(e[11], "Rb");
}

TEST(PadNames, FallbackAndLabels) {
    // A short GUID is shown whole and a long one as an ellipsis with its last eight characters.
    // The expected literal is split in two because a hex escape takes in every hex digit after it,
    // and "10010000" would become part of \xA6.
    const struct {
        const char* guid;
        std::string name;
    } names[] = {{"", "Controller"},
                 {"abcde", "Controller abcde"},
                 {"030000005e0400008e02000010010000", "Controller \xE2\x80\xA6" "10010000"}};
    for (const auto& n : names) EXPECT_EQ(lb_fallback_pad_name(n.guid), n.name);
    // Names are matched without regard to case, and one that is not known, such as Custom, comes
    // back unchanged.
    const struct {
        const char* name;
        const char* label;
    } labels[] = {{"lb", "L1"}, {"RB", "R1"}, {"l2", "L2"}, {"r3", "R3"}, {"dpadleft", "D-Pad Left"}, {"Start", "Start"},
                  {"Custom", "Custom"}};
    for (const auto& l : labels) {
        char out[32];
        snes_gamepad_label(l.name, out);
        EXPECT_STREQ(out, l.label) << l.name;
    }
    // For an axis the sign follows the value, with 0 counting as plus. An unknown button is
    // unbound, but an unknown axis still gets the general name "axis" with its sign.
    const struct {
        int type, index, value;
        const char* label;
    } genesis[] = {{1, 0, 0, "a"}, {1, 99, 0, "(unbound)"}, {2, 1, -1, "lefty-"}, {2, 5, 1, "righttrigger+"},
                   {2, 9, 0, "axis+"}, {0, 3, 0, "(unbound)"}};
    for (const auto& g : genesis) {
        char out[32];
        genesis_pad_label(g.type, g.index, g.value, out);
        EXPECT_STREQ(out, g.label);
    }
}

TEST_F(BindsFrontEnd, EachConsoleReachesItsOwnStore) {
    const struct {
        const char* system;
        const char* dir;
        const char* bind_file; // null: the console's default name in the folder
        const char* file_written;
        const char* part;
        int rows; // rows of player 1 shown
    } cases[] = {
        {"PLAYSTATION", "psx", "psx/keybinds.ini", "psx/keybinds.ini", "[player1]\nup        = Space\n", 24},
        {"NINTENDO 64", "n64", "n64/input.cfg", "n64/input.cfg", "kb.A.0=key:44\n", 18},
        {"NINTENDO ENTERTAINMENT SYSTEM", "nes", "nes/keybinds.ini", "nes/keybinds.ini", "[player1]\na = Space\n", 8},
        {"SEGA GENESIS", "gen", "gen/settings.ini", "gen/settings.ini", "[input.p1]\nkey.Up = 44\n", 12},
        {"GAME BOY", "gb", "gb/runtime_prefs.ini", "gb/runtime_prefs.ini", "keyboard.a.0=key:44\n", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        // Each console gets its own folder, since the PlayStation and NES rows both write a file
        // called keybinds.ini.
        std::filesystem::create_directory(c.dir);
        auto m = model_for(c.system);
        launcher_binds_load(m.get(), (std::string(c.dir) + "/config.ini").c_str(), c.bind_file);
        // Picks the row that the expected text is about: row 4 is "a" on the NES and Game Boy, row
        // 0 is up on the PlayStation and Genesis. On the N64 the A button is row 0, which the two
        // uses below put in place of this value.
        const int row = std::string(c.dir) == "n64" || std::string(c.dir) == "nes" || std::string(c.dir) == "gb" ? 4 : 0;
        launcher_binds_set_button(m.get(), 1, std::string(c.dir) == "n64" ? 0 : row, 44);
        EXPECT_TRUE(has(get(c.file_written), c.part)) << get(c.file_written);
        EXPECT_STREQ(m->binding.key[0][std::string(c.dir) == "n64" ? 0 : row], "Space");
        for (int r = 0; r < c.rows; ++r) EXPECT_STRNE(m->binding.key[0][r], "") << r;
        // The row just past the console's last one must still be empty, as the model started; for
        // the console with 24 rows this is not looked at.
        if (c.rows < 24) {
            EXPECT_STREQ(m->binding.key[0][c.rows], "");
        }
        // Saving must not leave a temporary file beside config.ini.
        EXPECT_FALSE(std::filesystem::exists(std::string(c.dir) + "/config.ini.tmp"));
    }
}

// Two models in one process: each keeps the files it was loaded with and its own bindings, so
// a change in one neither goes to the other's file nor shows in its rows.
TEST_F(BindsFrontEnd, TwoModelsKeepTheirOwnStores) {
    const struct {
        const char* system;
        const char* file; // in each model's folder
    } cases[] = {
        {"GAME BOY ADVANCE", "keybinds.ini"},  {"PLAYSTATION", "keybinds.ini"},
        {"NINTENDO 64", "input.cfg"},          {"NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini"},
        {"SEGA GENESIS", "settings.ini"},      {"GAME BOY", "runtime_prefs.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        const std::filesystem::path a = dir / c.system / "a", b = dir / c.system / "b";
        std::filesystem::create_directories(a);
        std::filesystem::create_directories(b);
        // The model keeps the paths it is given, as it keeps the descriptor's.
        const std::string paths[4] = {(a / "config.ini").string(), (a / c.file).string(), (b / "config.ini").string(),
                                      (b / c.file).string()};
        // Both models are alive at once and both are loaded before the first is changed, so a
        // store shared between them would send the change to the folder loaded last.
        auto one = model_for(c.system), two = model_for(c.system);
        launcher_binds_load(one.get(), paths[0].c_str(), paths[1].c_str());
        launcher_binds_load(two.get(), paths[2].c_str(), paths[3].c_str());
        // Read after loading, because loading may itself create the file; one that is still
        // missing reads as empty text.
        const std::string mine = get(a / c.file), theirs = get(b / c.file);
        // A copy of the text, since the model's own row may be rewritten by the refresh below.
        const std::string shown = two->binding.key[0][0];
        launcher_binds_set_button(one.get(), 1, 0, 44);
        EXPECT_STREQ(one->binding.key[0][0], "Space");
        EXPECT_NE(get(a / c.file), mine);
        EXPECT_EQ(get(b / c.file), theirs);
        // Rows left over from the load would match even if the store behind them had changed, so
        // they are refreshed before the comparison.
        launcher_binds_refresh(two.get());
        EXPECT_EQ(two->binding.key[0][0], shown);
    }
}

TEST_F(BindsFrontEnd, NesCameraAndLightGun) {
    auto m = model_for("NINTENDO ENTERTAINMENT SYSTEM");
    launcher_binds_load(m.get(), "config.ini", nullptr);
    EXPECT_EQ(m->zapper_mouse, 1);
    EXPECT_STREQ(m->binding.camera[0], "Keypad 8");
    // Camera rows have a setter and a reset of their own, apart from the players' buttons; row 11
    // goes from its default Keypad 0 to Space and back.
    launcher_binds_set_camera(m.get(), 11, 44);
    EXPECT_STREQ(m->binding.camera[11], "Space");
    launcher_binds_set_camera(m.get(), 12, 44);
    launcher_binds_reset_camera(m.get());
    EXPECT_STREQ(m->binding.camera[11], "Keypad 0");
    // The mouse is on after loading, and a first value of 0 turns it off; the choice is saved in
    // keybinds.ini, the same file as the NES keys.
    launcher_binds_set_zapper(m.get(), 0, 1);
    EXPECT_TRUE(has(get("keybinds.ini"), "mouse = false\n"));
}

} // namespace
