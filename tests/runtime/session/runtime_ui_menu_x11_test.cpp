// The in-game menu in a real X window on a private Xvfb server: Escape opens it over the running
// demo; its save and load items reach the session's state-slot operations (save states are not
// built yet, so the slot operations here are a fake that records the calls); arrows and Enter
// change settings that reach the window, the game gets no keys while it is open, and a
// screenshot shows its panel over the dimmed picture.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "runtime/host/host_window_state.h"
#include "session_window_fixture.h"
#include "support/x11_session.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using namespace tolvane;
using namespace window_session_test;
using namespace x11_test;

namespace {

// Where an item stands: its section's index and its row on that section's page.
bool place_of(QuarnRuntimeUi* ui, const char* key, uint64_t* section, uint64_t* row) {
    for (uint64_t s = 0; s < ui->section_count; ++s) {
        QuarnRuntimeUi probe = *ui; // page rows of section s, without moving the real menu
        probe.section = s;
        probe.folder_path[0] = '\0';
        for (uint64_t r = 0; r < quarn_runtime_ui_page_entry_count(&probe); ++r) {
            const QuarnRuntimeUiItem* it = quarn_runtime_ui_page_entry(&probe, r, nullptr, 0);
            if (it && std::strcmp(it->key, key) == 0) {
                *section = s;
                *row = r;
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST(RuntimeUiMenuX11, EscapeOpensTheMenuAndItsItemsDriveTheStateSlots) {
    XServer x;
    if (!x.ready()) GTEST_SKIP() << x.why();
    use_x11_drivers(x.name());
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";

    DemoSession s("menu_x11");
    s.args.frames = 6000;
    std::vector<std::string> slot_calls;
    const char* const steps[] = {"system.save_state", "system.load_state"};
    int step = 0;
    bool opened_by_escape = false, waiting_open = false;
    uint64_t escape_at = 0;
    int frames_after = 0;
    auto tap = [&](unsigned long keysym) {
        input.key(keysym, true);
        input.key(keysym, false);
    };
    s.ctx.frame_observer = [&](HostWindow& w, EventPumpContext& pump, uint64_t) {
        const uint64_t n = s.counters.frames_presented;
        QuarnRuntimeUi* menu = w.state()->menu;
        if (n == 1) {
            pump.services.save_slot = [&](int slot, std::string*) {
                slot_calls.push_back("save " + std::to_string(slot));
                return true;
            };
            pump.services.load_slot = [&](int slot, std::string*) {
                slot_calls.push_back("load " + std::to_string(slot));
                return false;
            };
            int wx = 0, wy = 0;
            SDL_GetWindowPosition(w.state()->window, &wx, &wy);
            input.move(wx + 100, wy + 100);
            SDL_RaiseWindow(w.state()->window);
            return;
        }
        if (n < 20) return;
        if (step >= 2) {
            if (slot_calls.size() >= 2 || ++frames_after > 300) pump.quit = true;
            return;
        }
        const bool open = quarn_runtime_ui_is_open(menu) != 0;
        if (!open) {
            // Escape once, then wait for the menu (a few frames) before trying again.
            if (size_t(step) == slot_calls.size() && (!waiting_open || n - escape_at > 30)) {
                tap(kEscape);
                waiting_open = true;
                escape_at = n;
            }
            return;
        }
        if (waiting_open) {
            waiting_open = false;
            if (step == 0) opened_by_escape = true;
        }
        // Down through the sections to the item's, Return into it, down to the item, Return.
        uint64_t section = 0, row = 0;
        if (!place_of(menu, steps[step], &section, &row)) {
            pump.quit = true;
            return;
        }
        if (!menu->in_section) {
            tap(menu->section != section ? kDown : kReturn);
        } else if (menu->row != row) {
            tap(kDown);
        } else {
            tap(kReturn);
            ++step;
        }
    };
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    EXPECT_TRUE(opened_by_escape);
    EXPECT_EQ(slot_calls, (std::vector<std::string>{"save 1", "load 1"}));
}

TEST(RuntimeUiMenuX11, ArrowsAndEnterChangeSettingsThatTakeEffect) {
    XServer x;
    if (!x.ready()) GTEST_SKIP() << x.why();
    use_x11_drivers(x.name());
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";

    DemoSession s("menu_x11");
    s.write("keybinds.ini", "[player1]\nright = D\n");
    s.args.frames = 260;
    const fs::path png = fs::temp_directory_path() / "tolvane-ingame-menu.png";
    Screenshot shot;
    std::string shot_error = "no screenshot taken";
    int wx = 0, wy = 0, ww = 0, wh = 0;
    bool opened = false, closed_again = false;
    int volume_before = -1, volume_after = -1, filter_after = -1, sprite_frozen = -1, sprite_start = -1;
    // Each step runs on one frame; the window needs a few frames between key presses.
    s.ctx.frame_observer = [&](HostWindow& w, EventPumpContext&, uint64_t) {
        QuarnRuntimeUi* menu = w.state()->menu;
        const int n = s.counters.frames_presented;
        if (n == 20) {
            SDL_GetWindowPosition(w.state()->window, &wx, &wy);
            SDL_GetWindowSize(w.state()->window, &ww, &wh);
            input.move(wx + ww / 2, wy + wh / 2);
            SDL_RaiseWindow(w.state()->window);
            volume_before = w.volume();
        }
        if (n == 30) input.tap(kEscape);
        if (n == 40) opened = quarn_runtime_ui_is_open(menu) != 0;
        // Display, Graphics, Audio, System: two down to Audio, in, down to Volume, left.
        if (n == 50) input.tap(kDown);
        if (n == 60) input.tap(kDown);
        if (n == 70) input.tap(kReturn);
        if (n == 80) input.tap(kDown);
        if (n == 90) input.tap(kLeft);
        if (n == 100) volume_after = w.volume();
        // Back to the sections, up to Graphics, in, down past Integer scaling, Enter flips the
        // linear filter.
        if (n == 110) input.tap(kEscape);
        if (n == 120) input.tap(kUp);
        if (n == 130) input.tap(kReturn);
        if (n == 137) input.tap(kDown);
        if (n == 144) input.tap(kReturn);
        if (n == 150) filter_after = w.linear_filter() ? 1 : 0;
        // The game's Right key (D here) held while the menu is open does not reach the game.
        if (n == 155) {
            sprite_start = s.sprite_x();
            input.key('d', true);
        }
        if (n == 185) {
            sprite_frozen = s.sprite_x();
            input.key('d', false);
        }
        if (n == 190) {
            const std::string scratch = (s.dir / "shot.xwd").string();
            if (screenshot(x.name(), scratch, &shot, &shot_error)) shot_error.clear();
            write_png(png, shot);
        }
        if (n == 200) input.tap(kEscape);
        if (n == 210) input.tap(kEscape);
        if (n == 220) closed_again = quarn_runtime_ui_is_open(menu) == 0;
    };
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    EXPECT_TRUE(opened);
    EXPECT_EQ(volume_before, 100);
    EXPECT_EQ(volume_after, 95) << "Left on Volume steps it down by 5";
    EXPECT_EQ(filter_after, 1) << "Enter on Linear filter turns it on";
    EXPECT_EQ(sprite_frozen, sprite_start) << "the game saw no key while the menu was open";
    EXPECT_TRUE(closed_again);

    ASSERT_TRUE(shot_error.empty()) << shot_error;
    std::cout << "menu screenshot: " << png << "\n";
    // The menu (the Game Boy Advance theme's window and panel colours, nearly opaque) covers
    // the middle of the game window; the game's corner is only dimmed.
    auto near = [](const uint8_t* p, int r, int g, int b) {
        return std::abs(p[0] - r) <= 6 && std::abs(p[1] - g) <= 6 && std::abs(p[2] - b) <= 6;
    };
    int panel = 0, samples = 0;
    for (int yy = wy + wh / 3; yy < wy + 2 * wh / 3; yy += 7)
        for (int xx = wx + ww / 3; xx < wx + 2 * ww / 3; xx += 7, ++samples)
            panel += near(shot.at(xx, yy), 0x0C, 0x0B, 0x17) || near(shot.at(xx, yy), 0x18, 0x16, 0x2A);
    EXPECT_GT(panel, samples / 3) << "the menu's panel is drawn over the game";
    const uint8_t* corner = shot.at(wx + 3, wy + 3);
    EXPECT_FALSE(near(corner, 0x0C, 0x0B, 0x17) || near(corner, 0x18, 0x16, 0x2A)) << "outside the panel the game shows through";
}
