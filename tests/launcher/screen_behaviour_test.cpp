// What the launcher's pages show and do for this game, in headless ImGui frames: the dashboard's
// headline without and with the demo cartridge, the settings page stacked or in two columns,
// the hotkeys grid, the system and save rows, and captures started from the pages' buttons.
#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <utility>
#include <cstring>

#include "fixture.h"
#include "launcher/input/launcher_input_sources.h"
#include "launcher/screens/launcher_screens.h"
#include "screen_descriptors.h"
#include "screen_harness.h"
#include "support/testdata.h"

using namespace tolvane::launcher;

namespace fs = std::filesystem;
using screen_harness::Frames;

namespace {

// The descriptor takes a list of hashes, and the fixture passes the address of this pointer as a
// list of one. It has to be an object with static lifetime, not a literal inside SetUp.
constexpr const char* kDemoSha1 = "231db9c7370c36d218c6b4e117fc819580a12917";
constexpr const char* kThisConsolesHotkeys[] = {"Fullscreen", "Pause",       "Fast-forward", "Window bigger",
                                                "Window smaller", "Volume up", "Volume down", "FPS readout"};

// Builds the event by hand, so a test can pass a key straight to the capture code without a window
// or the SDL event queue.
SDL_Event key_down(SDL_Scancode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = code;
    // Without a video subsystem SDL has no key map: the key code named after the scan code.
    e.key.keysym.sym = SDL_SCANCODE_TO_KEYCODE(code);
    return e;
}

// Drives one launcher model through drawn frames. The paths are members because the descriptor is
// built from their c_str(): they must keep their text, and stay alive, as long as game is used.
// Changes to game belong before open(), which hands it to the model.
class Pages : public LauncherTempDir {
protected:
    void SetUp() override {
        LauncherTempDir::SetUp();
        config = (dir / "config.ini").string();
        binds = (dir / "keybinds.ini").string();
        save = (dir / "game.sav").string();
        game = screen_descriptors::this_game("pages-rom.cfg", config.c_str(), binds.c_str(), save.c_str());
        game.expected_sha1 = &kDemoSha1;
        game.expected_sha1_count = 1;
    }
    // Replaces the model with a new one over the same files, much like starting the launcher
    // again. Whatever a test set on the old model is lost. The binds are loaded last, into a model
    // that is already initialised.
    void open(const char* rom = nullptr, QuarnLauncherCSettings block = {}) {
        m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), &block, &game, rom);
        m->shell = &screen_harness::shell();
        launcher_binds_load(m.get(), game.config_path, game.bind_path);
    }
    // Frames of one view until its fitted children have settled.
    ::testing::AssertionResult show(Frames& f, uint32_t view, float width, int frames = 3) {
        launcher_model_set_view(m.get(), view);
        for (int i = 0; i < frames; ++i) {
            // The first frame that fails ends the loop, and its reason becomes the assertion
            // message.
            std::string why;
            if (!f.frame(body(f, width), &why)) return ::testing::AssertionFailure() << why;
        }
        return ::testing::AssertionSuccess();
    }
    std::function<void()> body(Frames& f, float width) {
        // The model is looked up when a frame is drawn, not when the function is made, so one
        // Frames object can go on after open() has swapped the model. It holds a reference to f
        // and must not outlive it.
        return [this, &f, width] { draw_ui(m.get(), f.theme(), width); };
    }
    std::string config, binds, save;
    QuarnLauncherCGame game{};
    std::unique_ptr<LauncherModel> m;
};

} // namespace

// View 0 is the dashboard. The same Frames object serves all three models, so each check must
// follow a new show(), or it would read the log of the model before.
TEST_F(Pages, DashboardHeadlineWithoutAndWithTheDemoCartridge) {
    open();
    Frames f(1100, 880);
    ASSERT_TRUE(show(f, 0, 1100));
    EXPECT_TRUE(f.shows("No ROM loaded")) << f.log();
    EXPECT_TRUE(f.shows("(none)")) << f.log();

    // This cartridge's SHA-1 is the one the fixture lists as expected, and that match is what
    // brings up "ROM verified".
    const fs::path demo = tolvane_test::cartridge("demo");
    open(demo.c_str());
    ASSERT_TRUE(show(f, 0, 1100));
    EXPECT_TRUE(f.shows("ROM verified")) << f.log();
    EXPECT_TRUE(f.shows("demo.gba")) << f.log();

    // Another cartridge is named but not taken for the game.
    const fs::path other = dir / "other.gba";
    // The file is 4096 bytes of 0x11, so its hash cannot be the demo's. The stream is a temporary
    // that closes at the end of this statement, so the content is on disk before open() reads it.
    std::ofstream(other, std::ios::binary) << std::string(4096, '\x11');
    open(other.c_str());
    ASSERT_TRUE(show(f, 0, 1100));
    EXPECT_FALSE(f.shows("ROM verified")) << f.log();
    EXPECT_TRUE(f.shows("other.gba")) << f.log();
}

// The dashboard's header lists the buttons of the pages this game offers, in one order, each
// opens its page, and that page's "< Back" returns to the dashboard.
TEST_F(Pages, HeaderButtonsOpenTheOfferedPagesAndBackReturns) {
    const char* const kCredits = "Made by the tests.";
    const struct {
        bool assist, credits;
        std::vector<std::pair<const char*, int32_t>> buttons; // label, the view it opens
    } cases[] = {
        {false, false, {{"Settings", 1}}},
        {true, false, {{"Settings", 1}, {"Assist Tools", 5}}},
        {false, true, {{"Settings", 1}, {"Credits", 6}}},
        {true, true, {{"Settings", 1}, {"Assist Tools", 5}, {"Credits", 6}}},
    };
    for (const auto& c : cases) {
        open();
        // Set after open(), which would otherwise replace the model and lose these values. The
        // credits text is passed as a plain pointer and has to outlive the model's use of it.
        m->assist_page_offered = c.assist ? 1 : 0;
        m->credits = c.credits ? kCredits : nullptr;
        Frames f(1100, 880);
        ASSERT_TRUE(show(f, 0, 1100));
        std::size_t last = 0;
        for (const auto& b : c.buttons) {
            // The search includes the line break, so a longer text that merely begins with the
            // label is not taken for the button. The positions must not go backwards from one
            // label to the next, which fixes the order.
            const std::size_t at = f.log().find(std::string(b.first) + "\n");
            ASSERT_NE(at, std::string::npos) << b.first << "\n" << f.log();
            EXPECT_GE(at, last) << b.first << " comes after the buttons before it";
            last = at;
        }
        // The full set of labels is tried in each case, so a button that should be hidden is
        // noticed too. "Mods" is in none of the cases and must stay away throughout.
        for (const char* label : {"Settings", "Mods", "Assist Tools", "Credits"}) {
            bool listed = false;
            for (const auto& b : c.buttons) listed = listed || std::strcmp(b.first, label) == 0;
            EXPECT_EQ(f.shows(label), listed) << label << "\n" << f.log();
        }
        for (const auto& b : c.buttons) {
            ASSERT_TRUE(show(f, 0, 1100));
            std::string why;
            ASSERT_TRUE(f.click_text(b.first, body(f, 1100), &why)) << b.first << ": " << why;
            EXPECT_EQ(m->view, b.second) << b.first;
            // The click has changed the view, but the last frame was still drawn by the dashboard.
            // The new page needs frames of its own before its "< Back" can be found and clicked.
            ASSERT_TRUE(show(f, uint32_t(b.second), 1100));
            if (b.second != 1) {
                EXPECT_EQ(f.count("Settings"), 0) << "no page but the dashboard lists buttons";
            }
            ASSERT_TRUE(f.click_text("< Back", body(f, 1100), &why)) << b.first << ": " << why;
            EXPECT_EQ(m->view, 0) << "back from " << b.first;
        }
        if (c.credits) {
            ASSERT_TRUE(show(f, 6, 1100));
            EXPECT_TRUE(f.shows(kCredits)) << f.log();
        }
    }
    // A view no page claims draws the dashboard, with a way back instead of the buttons.
    open();
    Frames f(1100, 880);
    // Written straight into the model, because show() would go through launcher_model_set_view.
    // That way the drawing code itself meets the unknown number.
    m->view = 42;
    std::string why;
    ASSERT_TRUE(f.frame(body(f, 1100), &why)) << why;
    EXPECT_TRUE(f.shows("No ROM loaded")) << f.log();
    EXPECT_EQ(f.count("Settings"), 0) << f.log();
    ASSERT_TRUE(f.click_text("< Back", body(f, 1100), &why)) << why;
    EXPECT_EQ(m->view, 0);
}

// The page goes from one column to two somewhere between 600 and 1100 units of width. The cases
// stay clear of the exact point, so moving it a little does not fail the test.
TEST_F(Pages, SettingsStackWhenNarrowAndStandInTwoColumnsWhenWide) {
    open();
    const struct {
        float w, h;
        bool two_columns;
    } cases[] = {{600, 700, false}, {1100, 880, true}, {1400, 900, true}};
    for (const auto& c : cases) {
        Frames f(c.w, c.h);
        ASSERT_TRUE(show(f, 1, c.w)) << c.w;
        EXPECT_EQ(m->screens.settings_two_col, c.two_columns) << c.w;
        // ImGui builds a child window's name from its parent's name, a slash, its own name and an
        // id number. The lookup therefore uses the middle part, which does not depend on the id.
        ImGuiWindow* left = f.window("/set_l_");
        ImGuiWindow* right = f.window("/set_r_");
        ImGuiWindow* hotkeys = f.window("/hotkeys_");
        ASSERT_TRUE(left && right && hotkeys) << c.w << "\n" << f.log();
        if (c.two_columns) {
            // Side by side means the same top edge, with the second column starting beyond the
            // first one's right edge. Stacked means the same left edge and width, with the second
            // block starting below the first one's bottom.
            EXPECT_FLOAT_EQ(right->Pos.y, left->Pos.y) << c.w;
            EXPECT_GT(right->Pos.x, left->Pos.x + left->Size.x) << c.w;
        } else {
            EXPECT_FLOAT_EQ(right->Pos.x, left->Pos.x) << c.w;
            EXPECT_GT(right->Pos.y, left->Pos.y + left->Size.y) << c.w;
            EXPECT_FLOAT_EQ(right->Size.x, left->Size.x) << "full width, " << c.w;
        }
        EXPECT_GT(hotkeys->Pos.y, std::max(left->Pos.y + left->Size.y, right->Pos.y)) << "hotkeys come last, " << c.w;
    }
}

TEST_F(Pages, HotkeysGridShowsThisConsolesEightAndCapturesOne) {
    open();
    Frames f(1100, 880);
    ASSERT_TRUE(show(f, 1, 1100));
    // The count is limited to the hotkeys window, so the same word elsewhere on the page neither
    // helps nor harms.
    for (const char* name : kThisConsolesHotkeys) EXPECT_EQ(f.count(name, "/hotkeys_"), 1) << name << "\n" << f.log();
    for (const char* hidden : {"Reset", "Rewind", "Toggle renderer", "Solar level up", "Open launcher"})
        EXPECT_EQ(f.count(hidden, "/hotkeys_"), 0) << hidden;
    EXPECT_EQ(f.count("(unbound)", "/hotkeys_"), 2) << "the two window-size hotkeys have no chord";

    // Pause's button starts its capture and shows that it listens; the key pressed is written.
    std::string why;
    // The button is found by the chord it shows, which is Shift+P as long as no config file says
    // otherwise. The index 2 below is Pause's number among all hotkeys, not its place in this
    // grid, where it comes second.
    ASSERT_TRUE(f.click_text("Shift+P", body(f, 1100), &why)) << why;
    ASSERT_TRUE(m->hotkey_capture_active);
    EXPECT_EQ(m->hotkey_capture_index, 2);
    // The click is handled while a frame is being drawn, so the new label is looked for one frame
    // later.
    ASSERT_TRUE(f.frame(body(f, 1100), &why)) << why;
    EXPECT_EQ(f.count("[ press... ]"), 1) << f.log();
    const SDL_Event f5 = key_down(SDL_SCANCODE_F5);
    // A result of 1 means the capture took the key. The config file already holds "Pause = F5"
    // afterwards, with no separate save step in between.
    EXPECT_EQ(launcher_capture_route_event(m.get(), &f5, nullptr, 0), 1);
    ASSERT_TRUE(show(f, 1, 1100));
    EXPECT_EQ(f.count("[ press... ]"), 0);
    EXPECT_EQ(f.count("F5", "/hotkeys_"), 1) << f.log();
    EXPECT_NE(read_text(dir / "config.ini").find("[KeyMap]\nPause = F5\n"), std::string::npos) << read_text(dir / "config.ini");
}

TEST_F(Pages, SystemPanelAndSaveRowFollowTheFiles) {
    // Set before open(), because the model is initialised from the descriptor. The hash is what
    // tells the accepted BIOS file from any other.
    game.bios_sha1 = "cb57e706a2e98220efc532b9dfd6ea16264a173c"; // the project's BIOS
    open();
    Frames f(1100, 880);
    ASSERT_TRUE(show(f, 1, 1100));
    EXPECT_TRUE(f.shows("Retail GBA BIOS required")) << f.log();
    EXPECT_EQ(f.count("Browse"), 1);
    EXPECT_EQ(f.count("Clear"), 0) << "nothing to clear";

    const fs::path bios = dir / "gba_bios.bin";
    fs::copy_file(tolvane_test::project_bios(), bios);
    // The page is expected to follow a new path without a new model: the "required" notice goes
    // and "Clear" appears, now that there is a path to clear.
    launcher_model_request_bios_path(m.get(), bios.c_str());
    ASSERT_TRUE(show(f, 1, 1100));
    EXPECT_FALSE(f.shows("Retail GBA BIOS required")) << f.log();
    EXPECT_EQ(f.count("Clear"), 1) << f.log();

    // The dashboard's save row: no file is "no save yet"; an empty file is a save.
    ASSERT_TRUE(show(f, 0, 1100));
    EXPECT_TRUE(f.shows("no save yet")) << f.log();
    // Opening the stream for output creates the file with no bytes in it. It is the file's
    // existence that counts for the row, not its size. The model is then built again, as on a new
    // start with the save already there.
    std::ofstream(save, std::ios::binary).flush();
    open();
    ASSERT_TRUE(show(f, 0, 1100));
    EXPECT_FALSE(f.shows("no save yet")) << f.log();
}

// The scale runs from 1 to 6: a stored 0 becomes 1, 7 becomes 6 and 3 stays. The corrected number
// must also be in the settings afterwards, not just on the screen, or the bad value would be saved
// again.
TEST_F(Pages, WindowScaleOutOfRangeIsShownAndWrittenBackInRange) {
    const struct {
        int32_t stored;
        const char* shown;
        int32_t kept;
    } cases[] = {{0, "1x", 1}, {7, nullptr, 6}, {3, "3x", 3}};
    for (const auto& c : cases) {
        QuarnLauncherCSettings block{};
        block.WindowScale = c.stored;
        open(nullptr, block);
        m->settings.WindowScale = c.stored; // past the model's own start-up check
        Frames f(1100, 880);
        // A single frame is drawn, so the value has to be brought into range the first time the
        // page shows it.
        ASSERT_TRUE(show(f, 1, 1100, 1)) << c.stored;
        EXPECT_EQ(m->settings.WindowScale, c.kept) << c.stored;
        if (c.shown) {
            EXPECT_EQ(f.count(c.shown), 1) << c.stored << "\n" << f.log();
        }
    }
}

TEST_F(Pages, AutoMapAllCapturesEveryButtonInOrderAndEscapeStopsIt) {
    open();
    Frames f(1100, 880);
    ASSERT_TRUE(show(f, 2, 1100));
    std::string why;
    ASSERT_TRUE(f.click_text("Auto Map All", body(f, 1100), &why)) << why;
    ASSERT_TRUE(f.frame(body(f, 1100), &why)) << why;
    EXPECT_TRUE(f.shows("Auto Map 1/10 - press Up")) << f.log();
    EXPECT_TRUE(launcher_capture_pending(m.get()));

    static const SDL_Scancode kKeys[] = {SDL_SCANCODE_I, SDL_SCANCODE_K, SDL_SCANCODE_J, SDL_SCANCODE_L, SDL_SCANCODE_Q,
                                         SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R, SDL_SCANCODE_T, SDL_SCANCODE_Y};
    for (SDL_Scancode k : kKeys) {
        const SDL_Event e = key_down(k);
        ASSERT_EQ(launcher_capture_route_event(m.get(), &e, nullptr, 0), 1) << SDL_GetScancodeName(k);
        // The key finishes one capture, and the next one starts while the page is drawn. Without a
        // frame between two keys, the second would find no capture waiting.
        ASSERT_TRUE(f.frame(body(f, 1100), &why)) << why;
    }
    // One more frame after the tenth key lets the page notice that the run is over and show its
    // button again.
    ASSERT_TRUE(f.frame(body(f, 1100), &why)) << why;
    EXPECT_FALSE(launcher_capture_pending(m.get()));
    EXPECT_EQ(f.count("Auto Map All"), 1) << f.log();
    const std::string file = read_text(dir / "keybinds.ini");
    const std::size_t p1 = file.find("[player1]");
    ASSERT_NE(p1, std::string::npos) << file;
    // The search starts at the [player1] heading, so lines of the same form in an earlier part of
    // the file cannot satisfy it.
    for (const char* line : {"\nup      = I\n", "\ndown    = K\n", "\nleft    = J\n", "\nright   = L\n"})
        EXPECT_NE(file.find(line, p1), std::string::npos) << line << "\n" << file;

    // A second run stopped by Escape while its first capture waits.
    ASSERT_TRUE(f.click_text("Auto Map All", body(f, 1100), &why)) << why;
    ASSERT_TRUE(f.frame(body(f, 1100), &why)) << why;
    ASSERT_TRUE(launcher_capture_pending(m.get()));
    const SDL_Event esc = key_down(SDL_SCANCODE_ESCAPE);
    // Escape arrives in two ways: as an event, which ends the waiting capture, and as the shell's
    // flag, which the page sees in the next frame and which ends the whole run. With the event
    // alone, the page could go on to the next button.
    launcher_capture_route_event(m.get(), &esc, nullptr, 0);
    screen_harness::shell().escape_pressed = true;
    ASSERT_TRUE(f.frame(body(f, 1100), &why)) << why;
    // The flag stands for one key press, so it is cleared after one frame. The harness shell is
    // shared between tests, and a flag left on would reach the next one. The frame after it shows
    // that the run does not resume.
    screen_harness::shell().escape_pressed = false;
    ASSERT_TRUE(f.frame(body(f, 1100), &why)) << why;
    EXPECT_FALSE(launcher_capture_pending(m.get())) << "no further capture starts";
    EXPECT_EQ(f.count("Auto Map All"), 1) << f.log();
}

TEST_F(Pages, SourceMenuWithoutAGamepad) {
    open();
    // The model holds a pointer to this same shell, so the change takes effect although open() has
    // already run.
    screen_harness::shell().pad_count = 0;
    Frames f(1100, 880);
    ASSERT_TRUE(show(f, 2, 1100));
    std::string why;
    ASSERT_TRUE(f.click_text("None", body(f, 1100), &why)) << why; // the source combo of a player without one
    // The click opens the combo, and its items are drawn as a popup in the frame after. "None"
    // then stands on the page twice, where before the click it was there once.
    ASSERT_TRUE(f.frame(body(f, 1100), &why)) << why;
    for (const char* item : {"Keyboard", "(no gamepad connected)"}) EXPECT_EQ(f.count(item), 1) << item << "\n" << f.log();
    EXPECT_EQ(f.count("None"), 2) << "the combo's preview and its item";
}

// A step is 5, so 50 becomes 55. At 100 the plus button and at 0 the minus button must leave the
// value where it is, not carry it past the end.
TEST_F(Pages, VolumeStepsStayWithinTheRange) {
    for (int32_t start : {100, 0, 50}) {
        QuarnLauncherCSettings block{};
        block.Volume = start;
        open(nullptr, block);
        Frames f(1100, 880);
        ASSERT_TRUE(show(f, 1, 1100));
        std::string why;
        ASSERT_TRUE(f.click_text(start == 0 ? "-" : "+", body(f, 1100), &why)) << why;
        const int32_t expected = start == 50 ? 55 : start;
        EXPECT_EQ(m->settings.Volume, expected) << start;
        // The click changed the setting during the previous frame, so the percentage is checked in
        // a new one.
        ASSERT_TRUE(f.frame(body(f, 1100), &why)) << why;
        EXPECT_EQ(f.count((std::to_string(expected) + "%").c_str()), 1) << f.log();
    }
}
