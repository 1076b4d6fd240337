// The in-game menu and the hotkeys of the real program in a window of a private X server, as a
// player uses them: what the menu changes holds at the next start, Alt+Return switches to
// fullscreen and back, a state save, a failed load or an older state loaded at start says so
// over the game, and the menu's rows answer the pointer.
#include <gtest/gtest.h>

#include <sstream>

#include "program_child.h"
#include "program_helpers.h"
#include "support/reference_image.h"
#include "support/x11_session.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace fs = std::filesystem;
using program_test::Child;
using program_test::Demo;
using program_test::read_text;
using program_test::Scratch;
using namespace x11_test;

namespace {

// The game window's rectangle (its title is the game's full title), from the X server's tree.
bool game_window(const XServer& x, int* wx, int* wy, int* ww, int* wh) {
    const auto r = tolvane::platform::spawn_process({"xwininfo", "-display", x.name(), "-root", "-tree"}, 10000, true);
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        if (line.find("(Japan)\"") == std::string::npos) continue;
        const std::size_t g = line.find(")  ");
        if (g != std::string::npos && std::sscanf(line.c_str() + g + 3, "%dx%d+%d+%d", ww, wh, wx, wy) == 4 && *ww > 100)
            return true;
    }
    return false;
}

// The game window's picture against tests/game/reference/<name>; the shot is kept for a person.
::testing::AssertionResult window_matches(const XServer& x, const Scratch& s, const char* name) {
    int wx = 0, wy = 0, ww = 0, wh = 0;
    if (!game_window(x, &wx, &wy, &ww, &wh)) return ::testing::AssertionFailure() << "no game window";
    Screenshot shot;
    std::string why;
    if (!screenshot(x.name(), s.dir / "shot.xwd", &shot, &why)) return ::testing::AssertionFailure() << why;
    const fs::path png = fs::temp_directory_path() / "tolvane-menu-shots" / name;
    fs::create_directories(png.parent_path());
    write_png(png, reference_image::crop(shot, wx, wy, ww, wh));
    return reference_image::matches_reference(png, std::string("game/reference/") + name);
}

// Keys one after another, with time for the frame loop between them.
void keys(XInput& input, std::initializer_list<unsigned long> list) {
    for (unsigned long k : list) input.tap(k);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// Waits until the program's output holds `text` at least `n` times.
bool wait_count(Child& c, const std::string& text, int n, int ms) {
    for (int i = 0; i < ms / 50; ++i) {
        const std::string out = c.output();
        int found = 0;
        for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++found;
        if (found >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Once the game window is up, the pointer rests in its corner (outside the menu's panel), so
// the window has the keyboard.
bool ready_for_keys(const XServer& x, XInput& input) {
    int wx = 0, wy = 0, ww = 0, wh = 0;
    for (int i = 0; i < 100 && !game_window(x, &wx, &wy, &ww, &wh); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    input.move(wx + 2, wy + 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return ww > 0;
}

} // namespace

// Window scale up, the linear filter on and the volume down in the menu; after a restart the
// window opens at the new scale and the menu shows the filter on and the volume at 95.
TEST(ShellMenuX11, ChangesInTheMenuHoldAcrossARestart) {
    XServer x(1280, 800);
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";
    Scratch s("menu_hold");
    Demo d(s);
    {
        Child c(s, x.name(), {"--no-launcher", d.toml.string()});
        ASSERT_TRUE(c.wait_for_output("host_window: presentation drawable=720x480", 30000)) << c.output();
        ASSERT_TRUE(ready_for_keys(x, input));
        // Open; Display: Window scale one up. Graphics: down past Integer scaling, Linear filter
        // on. Audio: down to Volume, one step down. Then close.
        keys(input, {kEscape, kReturn, kDown, kRight, kEscape});
        keys(input, {kDown, kReturn, kDown, kReturn, kEscape});
        keys(input, {kDown, kReturn, kDown, kLeft, kEscape, kEscape});
        EXPECT_TRUE(c.wait_for_output("host_window: presentation drawable=960x640", 10000)) << c.output();
        c.terminate(10000);
    }
    const std::string ini = read_text(s.settings() / "config.ini");
    // Only what the player changed is written; what the session merely ran with is not.
    EXPECT_NE(ini.find("[Launcher]\nscale = 4\nlinear_filter = 1\nvolume = 95\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("fullscreen"), std::string::npos) << ini;

    Child c(s, x.name(), {"--no-launcher", d.toml.string()});
    ASSERT_TRUE(c.wait_for_output("host_window: presentation drawable=960x640", 30000)) << c.output();
    ASSERT_TRUE(ready_for_keys(x, input));
    keys(input, {kEscape, kDown, kReturn});
    EXPECT_TRUE(window_matches(x, s, "menu-graphics-kept.png"));
    keys(input, {kEscape, kDown, kReturn});
    EXPECT_TRUE(window_matches(x, s, "menu-audio-kept.png"));
    c.terminate(10000);
}

// Alt+Return, the default fullscreen key, reaches the window while the menu is closed; a state
// save shows "State 3 saved" over the game and a load from an empty slot its reason.
TEST(ShellMenuX11, AltReturnTogglesFullscreenAndStateActionsShowTheirToast) {
    XServer x(1280, 800);
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";
    Scratch s("menu_toast");
    Demo d(s);
    Child c(s, x.name(), {"--no-launcher", d.toml.string()});
    ASSERT_TRUE(c.wait_for_output("host_window: presentation drawable=720x480", 30000)) << c.output();
    ASSERT_TRUE(ready_for_keys(x, input));
    auto chord = [&](unsigned long modifier, unsigned long key) {
        input.key(modifier, true);
        input.tap(key);
        input.key(modifier, false);
    };
    chord(kAlt, kReturn);
    EXPECT_TRUE(c.wait_for_output("host_window: fullscreen-borderless", 10000)) << c.output();
    chord(kAlt, kReturn);
    EXPECT_TRUE(c.wait_for_output("host_window: windowed", 10000)) << c.output();
    ASSERT_TRUE(wait_count(c, "presentation drawable=720x480", 2, 10000)) << c.output();
    ASSERT_TRUE(ready_for_keys(x, input));

    chord(kShiftKey, kF3);
    ASSERT_TRUE(c.wait_for_output("savestate_saved slot=3", 10000)) << c.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(window_matches(x, s, "toast-state-saved.png"));
    input.tap(kF4);
    ASSERT_TRUE(c.wait_for_output("savestate load (slot 4) failed", 10000)) << c.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(window_matches(x, s, "toast-load-failed.png"));
    c.terminate(10000);
}

// A state of the older version, without a checksum, loaded at start: the window says over the
// game that damage to it cannot be ruled out, as standard error does.
TEST(ShellMenuX11, AnOlderStateLoadedAtStartSaysSoOverTheGame) {
    XServer x(1280, 800);
    if (!x.ready()) GTEST_SKIP() << x.why();
    Scratch s("menu_older_state");
    Demo d(s);
    const fs::path state = s.dir / "older.state";
    const auto made = s.run({"--no-window", "--frames", "30", "--dump-state", state.string(), d.toml.string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    // The same sections behind the version 5 header, which ends with the section count.
    std::string bytes = read_text(state);
    ASSERT_EQ(bytes.substr(0, 5), std::string("GBAS\x06", 5));
    bytes[4] = 5;
    bytes.erase(52, 8);
    s.write("older.state", bytes);
    Child c(s, x.name(), {"--no-launcher", "--load-state", state.string(), d.toml.string()});
    ASSERT_TRUE(c.wait_for_output("host_window: presentation drawable=720x480", 30000)) << c.output();
    EXPECT_TRUE(c.wait_for_output("which carries no checksum, so damage to it cannot be ruled out", 10000)) << c.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(window_matches(x, s, "toast-older-state.png"));
    c.terminate(10000);
}

// A click on the "Resume game" row closes the menu; "Reset game" boots the game again with its
// battery save kept (the demo counts its boots there, so the counter reads 2) and says so; the
// keys bring the last row of the page into view.
TEST(ShellMenuX11, SystemRowsAnswerThePointerAndTheKeys) {
    XServer x(1280, 800);
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";
    Scratch s("menu_click");
    Demo d(s);
    // The System page names the recordings' folder: one whose name is the same in every run
    // although the scratch folder is not. /proc/self/cwd is the program's working folder, the
    // scratch folder.
    const fs::path replays = s.dir / "menu-test-replays";
    Child c(s, x.name(), {"--no-launcher", d.toml.string()}, {"TOLVANE_DIAGNOSTICS_DIR=/proc/self/cwd/menu-test-replays"});
    ASSERT_TRUE(c.wait_for_output("host_window: presentation drawable=720x480", 30000)) << c.output();
    ASSERT_TRUE(ready_for_keys(x, input));
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(game_window(x, &wx, &wy, &ww, &wh));
    // Open, down to System and in: the first row is "Resume game".
    keys(input, {kEscape, kDown, kDown, kDown, kReturn});
    EXPECT_TRUE(window_matches(x, s, "menu-system.png"));
    // The row selects on a moving pointer, then takes the click.
    input.move(wx + 360, wy + 170);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    input.click(wx + 370, wy + 165);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    input.move(wx + 2, wy + 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(window_matches(x, s, "menu-closed-by-click.png"));

    // The menu opens again on System; in, down to "Reset game", Enter.
    keys(input, {kEscape, kReturn, kDown, kDown, kDown, kReturn});
    ASSERT_TRUE(c.wait_for_output("reset frame=", 10000)) << c.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(window_matches(x, s, "toast-game-reset.png"));

    // Down to "State slot": the list scrolls to show it and its text in full. The last row
    // says the session is recorded, where and within what.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    keys(input, {kEscape, kReturn, kDown, kDown, kDown, kDown, kDown});
    EXPECT_TRUE(window_matches(x, s, "menu-state-slot.png"));
    keys(input, {kDown});
    EXPECT_TRUE(window_matches(x, s, "menu-recording.png"));
    c.terminate(10000);
    EXPECT_TRUE(fs::is_directory(replays)) << "the session recorded into the folder the page names";
}
