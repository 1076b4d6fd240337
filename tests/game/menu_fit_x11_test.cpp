// The in-game menu of the real program as a player meets it in a small window and with the
// pointer resting over it: at window scale 2 the menu and a long toast fit the window with no
// text cut, and a key acts on the row the keys selected, which stays drawn as selected.
#include <gtest/gtest.h>

#include <fstream>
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

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The game window's rectangle (its title is the game's full title), from the X server's tree.
bool game_window(const XServer& x, Rect* r) {
    const auto out = tolvane::platform::spawn_process({"xwininfo", "-display", x.name(), "-root", "-tree"}, 10000, true);
    std::istringstream in(out.output);
    for (std::string line; std::getline(in, line);) {
        if (line.find("(Japan)\"") == std::string::npos) continue;
        const std::size_t g = line.find(")  ");
        if (g != std::string::npos && std::sscanf(line.c_str() + g + 3, "%dx%d+%d+%d", &r->w, &r->h, &r->x, &r->y) == 4 &&
            r->w > 100)
            return true;
    }
    return false;
}

// The game window's picture against tests/game/reference/<name>; the shot is kept for a person.
::testing::AssertionResult window_matches(const XServer& x, const Scratch& s, const char* name) {
    Rect r;
    if (!game_window(x, &r)) return ::testing::AssertionFailure() << "no game window";
    Screenshot shot;
    std::string why;
    if (!screenshot(x.name(), s.dir / "shot.xwd", &shot, &why)) return ::testing::AssertionFailure() << why;
    const fs::path png = fs::temp_directory_path() / "tolvane-menu-shots" / name;
    fs::create_directories(png.parent_path());
    write_png(png, reference_image::crop(shot, r.x, r.y, r.w, r.h));
    return reference_image::matches_reference(png, std::string("game/reference/") + name);
}

void keys(XInput& input, std::initializer_list<unsigned long> list) {
    for (unsigned long k : list) input.tap(k);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Once the game window is up, the pointer rests in its corner, so the window has the keyboard.
bool ready_for_keys(const XServer& x, XInput& input, Rect* r) {
    for (int i = 0; i < 100 && !game_window(x, r); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    input.move(r->x + 2, r->y + 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return r->w > 0;
}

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

// A 480 x 320 window: the menu's first page and the Display page show their rows and the whole
// subtitle, and the toast of a load from a damaged state file wraps inside the window.
TEST(MenuFitX11, TheMenuAndALongToastFitAScaleTwoWindow) {
    XServer x(1280, 800);
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";
    Scratch s("menu_fit");
    Demo d(s);
    const fs::path states = s.dir / "states";
    Child c(s, x.name(), {"--no-launcher", "--scale", "2", "--state-dir", states.string(), d.toml.string()});
    ASSERT_TRUE(c.wait_for_output("host_window: presentation drawable=480x320", 30000)) << c.output();
    Rect w;
    ASSERT_TRUE(ready_for_keys(x, input, &w));
    keys(input, {kEscape});
    EXPECT_TRUE(window_matches(x, s, "menu-scale2-sections.png"));
    keys(input, {kReturn});
    EXPECT_TRUE(window_matches(x, s, "menu-scale2-display.png"));
    keys(input, {kEscape, kEscape});

    // A state in slot 4, damaged in its middle: the load fails with a long reason.
    input.key(kShiftKey, true);
    input.tap(kF4);
    input.key(kShiftKey, false);
    ASSERT_TRUE(c.wait_for_output("savestate_saved slot=4", 10000)) << c.output();
    fs::path slot;
    for (const auto& e : fs::recursive_directory_iterator(states))
        if (e.is_regular_file() && (slot.empty() || fs::file_size(e.path()) > fs::file_size(slot))) slot = e.path();
    ASSERT_FALSE(slot.empty());
    {
        std::fstream f(slot, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(fs::file_size(slot) / 2));
        f.put('\x5A');
        f.seekp(std::streamoff(fs::file_size(slot) / 2 + 1));
        f.put('\xA5');
    }
    input.tap(kF4);
    ASSERT_TRUE(c.wait_for_output("savestate load (slot 4) failed", 10000)) << c.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(window_matches(x, s, "toast-scale2-damaged.png"));
    c.terminate(10000);
}

// With the pointer resting on the Graphics page's first row (Integer scaling), Down selects the
// next row (Linear filter), which is drawn selected while the row under the pointer is not, and
// Enter switches that row: the linear filter goes on, integer scaling stays off.
TEST(MenuFitX11, AKeyActsOnTheRowTheKeysSelectedUnderARestingPointer) {
    XServer x(1280, 800);
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";
    Scratch s("menu_keys_lead");
    Demo d(s);
    Child c(s, x.name(), {"--no-launcher", d.toml.string()});
    ASSERT_TRUE(c.wait_for_output("host_window: presentation drawable=720x480", 30000)) << c.output();
    Rect w;
    ASSERT_TRUE(ready_for_keys(x, input, &w));
    keys(input, {kEscape, kDown, kReturn});
    // Onto the first row, then at rest there.
    input.move(w.x + 350, w.y + 172);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    input.move(w.x + 360, w.y + 170);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    keys(input, {kDown});
    EXPECT_TRUE(window_matches(x, s, "menu-keys-under-pointer.png"));
    keys(input, {kReturn});
    input.move(w.x + 2, w.y + 2);
    keys(input, {kEscape, kEscape});
    c.terminate(10000);
    const std::string ini = read_text(s.settings() / "config.ini");
    EXPECT_EQ(launcher_value(ini, "linear_filter"), "1") << ini;
    EXPECT_EQ(ini.find("integer_scale = 1"), std::string::npos) << ini;
}
