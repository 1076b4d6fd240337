// The settings a player meets in three places, in the real program under a private X server:
// the game's own launcher screen, the shared launcher and the in-game menu. A choice made in
// any of them is what the other two show after a restart and what the next start uses; a sound
// device that is missing now does not become the stored choice; the hotkeys the launcher lists
// are the ones the game answers.
#include <gtest/gtest.h>

#include <sstream>

#include "game/gelvo_launcher_model.h"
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

constexpr unsigned long kKeypadMinus = 0xFFAD;

struct Rect {
    int x, y, w, h;
};

// A top-level window's rectangle, found by a text of its title in the X server's tree.
bool window_titled(const XServer& x, const std::string& title, Rect* r) {
    const auto out = tolvane::platform::spawn_process({"xwininfo", "-display", x.name(), "-root", "-tree"}, 10000, true);
    std::istringstream in(out.output);
    for (std::string line; std::getline(in, line);) {
        if (line.find(title) == std::string::npos) continue;
        const std::size_t g = line.find(")  ");
        if (g != std::string::npos && std::sscanf(line.c_str() + g + 3, "%dx%d+%d+%d", &r->w, &r->h, &r->x, &r->y) == 4 &&
            r->w > 100)
            return true;
    }
    return false;
}

bool wait_for_window(const XServer& x, const std::string& title, Rect* r) {
    for (int i = 0; i < 300; ++i) {
        if (window_titled(x, title, r)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A part of the screen against tests/game/reference/<name>; the shot is kept for a person.
::testing::AssertionResult part_matches(const XServer& x, const Scratch& s, Rect r, const char* name) {
    Screenshot shot;
    std::string why;
    if (!screenshot(x.name(), s.dir / "shot.xwd", &shot, &why)) return ::testing::AssertionFailure() << why;
    const fs::path png = fs::temp_directory_path() / "tolvane-settings-shots" / name;
    fs::create_directories(png.parent_path());
    write_png(png, reference_image::crop(shot, r.x, r.y, r.w, r.h));
    return reference_image::matches_reference(png, std::string("game/reference/") + name);
}

void keys(XInput& input, std::initializer_list<unsigned long> list) {
    for (unsigned long k : list) input.tap(k);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The game's launcher screen is up once its ground strip is drawn; the pointer then rests on
// the footer, clear of every row.
bool game_launcher_up(const XServer& x, XInput& input, const Scratch& s) {
    for (int i = 0; i < 300; ++i) {
        Screenshot shot;
        std::string why;
        if (screenshot(x.name(), s.dir / "wait.xwd", &shot, &why) && shot.w == 1280 && shot.near(640, 710, 0x389828, 4)) {
            input.move(100, 700);
            std::this_thread::sleep_for(std::chrono::milliseconds(800)); // the highlight settles
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The launcher screen's row i (not the selected one, which slides) in the 1280 x 720 window.
Rect launcher_row(int row) {
    const gelvo::launcher::Layout l = gelvo::launcher::layout(1280, 720, 0);
    const gelvo::launcher::Rect r = gelvo::launcher::row_rect(l, row, 0.0f);
    return {int(r.x0) + 1, int(r.y0) + 1, int(r.x1 - r.x0) - 2, int(r.y1 - r.y0) - 2};
}

// The game window is up and has the keyboard: the pointer rests in its corner.
bool game_window_up(const XServer& x, XInput& input, Rect* r) {
    if (!wait_for_window(x, "(Japan)\"", r)) return false;
    input.move(r->x + 2, r->y + 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return true;
}

// The [Launcher] value of a key in config.ini text, "" without one.
std::string launcher_value(const std::string& ini, const std::string& key) {
    std::istringstream in(ini);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') inside = line == "[Launcher]";
        if (inside && line.rfind(key + " = ", 0) == 0) return line.substr(key.size() + 3);
    }
    return {};
}

} // namespace

// The view width and the colours chosen on the game's launcher screen, then the view changed in
// the in-game menu: the shared launcher, the menu and the launcher screen each show what was
// chosen last, and each start runs with it.
TEST(WindowSettingsX11, AChoiceInAnyPlaceIsWhatTheOthersShowAndTheNextStartUses) {
    XServer x(1280, 720);
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";
    Scratch s("settings_agree");
    Demo d(s);
    const fs::path ini = s.settings() / "config.ini";
    {
        // The launcher screen: Screen from 16:9 down to Native, Colors to GBA SP, then Quit.
        Child c(s, x.name(), {d.toml.string()});
        ASSERT_TRUE(game_launcher_up(x, input, s)) << c.output();
        keys(input, {kDown, kLeft, kLeft, kDown, kRight, kEscape});
        ASSERT_EQ(c.wait(15000), 0) << c.output();
    }
    EXPECT_EQ(launcher_value(read_text(ini), "aspect_index"), "0") << read_text(ini);
    EXPECT_EQ(launcher_value(read_text(ini), "screen"), "backlit") << read_text(ini);
    {
        // The shared launcher shows both on its video page.
        const fs::path shot = s.dir / "shared-1.png";
        Child c(s, x.name(), {"--classic-launcher", d.toml.string()},
                {"LNG_SCRIPT=wait:20;view:settings;wait:20;shot:" + shot.string() + ";quit"});
        ASSERT_EQ(c.wait(60000), 0) << c.output();
        EXPECT_TRUE(reference_image::matches_reference(shot, "game/reference/shared-video-native-sp.png", 60));
    }
    {
        // A start without a launcher runs the native view; its menu shows it and changes it to 16:9.
        Child c(s, x.name(), {"--no-launcher", d.toml.string()});
        ASSERT_TRUE(c.wait_for_output("host_window: render surface logical=240x160", 30000)) << c.output();
        Rect w{};
        ASSERT_TRUE(game_window_up(x, input, &w));
        keys(input, {kEscape, kReturn});
        EXPECT_TRUE(part_matches(x, s, w, "menu-display-native.png"));
        keys(input, {kDown, kDown, kRight, kEscape, kEscape});
        EXPECT_TRUE(c.wait_for_output("host_window: render surface logical=284x160", 10000)) << c.output();
        c.terminate(10000);
    }
    EXPECT_EQ(launcher_value(read_text(ini), "aspect_index"), "2") << read_text(ini);
    {
        // The launcher screen shows 16:9 and GBA SP, and Play runs them.
        Child c(s, x.name(), {d.toml.string()});
        ASSERT_TRUE(game_launcher_up(x, input, s)) << c.output();
        EXPECT_TRUE(part_matches(x, s, launcher_row(gelvo::launcher::kRowScreen), "launcher-row-screen-16-9.png"));
        EXPECT_TRUE(part_matches(x, s, launcher_row(gelvo::launcher::kRowColors), "launcher-row-colors-sp.png"));
        input.tap(kReturn);
        EXPECT_TRUE(c.wait_for_output("host_window: render surface logical=284x160", 30000)) << c.output();
        c.terminate(10000);
    }
    {
        const fs::path shot = s.dir / "shared-2.png";
        Child c(s, x.name(), {"--classic-launcher", d.toml.string()},
                {"LNG_SCRIPT=wait:20;view:settings;wait:20;shot:" + shot.string() + ";quit"});
        ASSERT_EQ(c.wait(60000), 0) << c.output();
        EXPECT_TRUE(reference_image::matches_reference(shot, "game/reference/shared-video-16-9-sp.png", 60));
    }
}

// Without a sound device the menu's Audio row is greyed out, and a change of another setting
// leaves the stored sound choice as the player made it.
TEST(WindowSettingsX11, AMissingSoundDeviceLeavesTheStoredChoice) {
    XServer x(1280, 800);
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";
    Scratch s("settings_no_sound");
    Demo d(s);
    s.write("config/GelvoBimBamQuarn/config.ini", "[Menu]\naudio = 1\n");
    Child c(s, x.name(), {"--no-launcher", d.toml.string()}, {"SDL_AUDIODRIVER=no-such-driver"});
    Rect w{};
    ASSERT_TRUE(c.wait_for_output("host_window: presentation drawable=720x480", 30000)) << c.output();
    ASSERT_TRUE(game_window_up(x, input, &w));
    // Graphics: the linear filter on. Audio: its first row shows the missing device.
    keys(input, {kEscape, kDown, kReturn, kDown, kReturn, kEscape, kDown, kReturn});
    EXPECT_TRUE(part_matches(x, s, w, "menu-audio-no-device.png"));
    keys(input, {kReturn, kEscape, kEscape});
    c.terminate(10000);
    const std::string text = read_text(s.settings() / "config.ini");
    EXPECT_EQ(launcher_value(text, "linear_filter"), "1") << text;
    EXPECT_NE(text.find("[Menu]\naudio = 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("audio = 0"), std::string::npos) << text;
}

// Keypad minus, the Volume down the launcher lists, turns the game's volume down: 100, twice
// down by 10, then the menu's Volume one step up, stores 85.
TEST(WindowSettingsX11, TheHotkeysTheLauncherListsWorkInTheGame) {
    XServer x(1280, 800);
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";
    Scratch s("settings_hotkeys");
    Demo d(s);
    Child c(s, x.name(), {"--no-launcher", d.toml.string()});
    Rect w{};
    ASSERT_TRUE(c.wait_for_output("host_window: presentation drawable=720x480", 30000)) << c.output();
    ASSERT_TRUE(game_window_up(x, input, &w));
    keys(input, {kKeypadMinus, kKeypadMinus});
    keys(input, {kEscape, kDown, kDown, kReturn, kDown, kRight, kEscape, kEscape});
    c.terminate(10000);
    const std::string text = read_text(s.settings() / "config.ini");
    EXPECT_EQ(launcher_value(text, "volume"), "85") << text;
}
