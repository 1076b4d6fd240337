// The launcher screen's model without a window: the remembered choices file, keys and pad
// buttons moving the choice, the arguments a Play hands on, and where the screen's parts go.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <SDL.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "game/gelvo_launcher_model.h"

namespace fs = std::filesystem;
using namespace gelvo::launcher;

namespace {

// Packs the three choices into one string such as 2/0/1, so a single comparison covers them all
// and a failed check prints the whole state. Colors can be -1 for a mode the Colors row does not
// list.
std::string choices_text(const Choices& c) {
    return std::to_string(c.screen) + "/" + std::to_string(c.colors) + "/" + std::to_string(c.window);
}

} // namespace

// The text is read as pairs of a word and a number, with spaces, tabs and line ends all alike.
// Out-of-range numbers are clamped (screen 9 gives 3, colors -1 gives 0), and an unknown word with
// a number is passed over. A value that is no number, or too large for one, ends the reading:
// after "screen abc" the line "colors 1" is lost, while pairs read before the bad one stay. The
// same goes for "# comment", so the file has no comment syntax.
TEST(LauncherModel, ReadingTheChoicesFile) {
    struct Case {
        const char* text;
        const char* want;  // screen/colors/window
    } cases[] = {
        {"", "2/0/0"},
        {"screen 9\ncolors -1\nwindow 5\n", "3/0/1"},
        {"screen abc\ncolors 1\n", "2/0/0"},
        {"screen 1\ncolors 2 window\n", "1/2/0"},
        {"  colors   1\tscreen\n\n0 window 1", "0/1/1"},
        {"window 1\nwindow 0\n", "2/0/1"},
        {"window 1\nwindow -4\n", "2/0/0"},
        {"volume 7\nscreen 1\n", "1/0/0"},
        {"screen 3\nscreen 0\n", "0/0/0"},
        {"screen 1\n# comment\ncolors 2\n", "1/0/0"},
        {"screen 99999999999\ncolors 2\n", "2/0/0"},
    };
    for (const Case& c : cases) EXPECT_EQ(choices_text(parse_ini(c.text)), c.want) << c.text;
}

TEST(LauncherModel, ChoicesFileRoundTripAndMissingFile) {
    // The process id keeps test programs running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("gelvo_launcher_model_" + std::to_string(::getpid()));
    // A folder left by an earlier run with the same process id would make the missing-file check
    // below read an old file.
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_EQ(choices_text(read_ini(dir / "gelvo_launcher.ini")), "2/0/0");
    const Choices c{3, 1, 1};
    write_ini(dir / "gelvo_launcher.ini", c);
    std::ifstream in(dir / "gelvo_launcher.ini", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Compares the exact bytes, so order, spacing and the final line end are part of the format
    // and not just what read_ini accepts.
    EXPECT_EQ(text, "screen 3\ncolors 1\nwindow 1\n");
    EXPECT_EQ(choices_text(read_ini(dir / "gelvo_launcher.ini")), "3/1/1");
    // A folder that cannot take the file: skipped without a word.
    write_ini(dir / "missing" / "gelvo_launcher.ini", c);
    // write_ini does not create the parent folder; a failed write leaves nothing behind and the
    // caller is not told.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // A pipe under the name is no choices file (and reading it does not wait for a writer).
    ASSERT_EQ(::mkfifo((dir / "pipe.ini").c_str(), 0600), 0);
    EXPECT_EQ(choices_text(read_ini(dir / "pipe.ini")), "2/0/0");
    fs::remove_all(dir);
}

// Ties the indexes to the program's options: screen 0 to 3 means widths 240, 256, 284 and 384, and
// colors 0 to 2 means raw, backlit and frontlit. Width and screen are handed on even for the
// default choices, while window 0 adds no option at all.
TEST(LauncherModel, PlayArguments) {
    struct Case {
        Choices c;
        std::vector<std::string> want;
    } cases[] = {
        {{}, {"--view-width", "284", "--screen", "raw"}},
        {{0, 1, 0}, {"--view-width", "240", "--screen", "backlit"}},
        {{1, 2, 1}, {"--view-width", "256", "--screen", "frontlit", "--fullscreen"}},
        {{3, 0, 1}, {"--view-width", "384", "--screen", "raw", "--fullscreen"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"prog", "--config", "x.toml"};
        append_arguments(args, c.c);
        // Starts from the same three arguments, so the check also fails if append_arguments
        // changes, drops or reorders what was already in the list.
        std::vector<std::string> want{"prog", "--config", "x.toml"};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(args, want) << choices_text(c.c);
    }
}

// Scancodes name a key's position and not its letter, so X and Z stay in place on other keyboard
// layouts. The keyboard's X accepts, but the pad button called X does nothing. Keys and buttons
// without a meaning must give Action::none and not fall into a neighbouring action.
TEST(LauncherModel, KeysAndPadButtons) {
    struct Key {
        int scancode;
        Action a;
    } keys[] = {{SDL_SCANCODE_UP, Action::up},          {SDL_SCANCODE_DOWN, Action::down},
                {SDL_SCANCODE_LEFT, Action::left},      {SDL_SCANCODE_RIGHT, Action::right},
                {SDL_SCANCODE_RETURN, Action::accept},  {SDL_SCANCODE_KP_ENTER, Action::accept},
                {SDL_SCANCODE_SPACE, Action::accept},   {SDL_SCANCODE_X, Action::accept},
                {SDL_SCANCODE_ESCAPE, Action::quit},    {SDL_SCANCODE_Z, Action::quit},
                {SDL_SCANCODE_A, Action::none},         {SDL_SCANCODE_BACKSPACE, Action::none}};
    for (const Key& k : keys) EXPECT_EQ(action_for_key(k.scancode), k.a) << k.scancode;
    struct Button {
        int button;
        Action a;
    } buttons[] = {{SDL_CONTROLLER_BUTTON_A, Action::accept},         {SDL_CONTROLLER_BUTTON_START, Action::accept},
                   {SDL_CONTROLLER_BUTTON_B, Action::quit},           {SDL_CONTROLLER_BUTTON_DPAD_UP, Action::up},
                   {SDL_CONTROLLER_BUTTON_DPAD_DOWN, Action::down},   {SDL_CONTROLLER_BUTTON_DPAD_LEFT, Action::left},
                   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Action::right}, {SDL_CONTROLLER_BUTTON_X, Action::none},
                   {SDL_CONTROLLER_BUTTON_Y, Action::none},           {SDL_CONTROLLER_BUTTON_BACK, Action::none}};
    for (const Button& b : buttons) EXPECT_EQ(action_for_button(b.button), b.a) << b.button;
}

// Rows run from Play at 0 through Screen, Colors and Window to Quit at 4, and moving past either
// end wraps round. Values wrap as well: on Colors, left, left, right goes 0, 2, 1, 2. The result
// is -1 while nothing is decided, 0 for Play and 1 for Quit.
TEST(LauncherModel, InputMovesTheChoice) {
    struct Case {
        const char* what;
        int row;
        Choices start;
        std::vector<Action> input;
        int want_row;
        const char* want_choices;
        int want_result;
    } cases[] = {
        {"up on Play selects Quit", 0, {}, {Action::up}, 4, "2/0/0", -1},
        {"down on Quit selects Play", 4, {}, {Action::down}, 0, "2/0/0", -1},
        {"accept on Window toggles it", 3, {}, {Action::accept}, 3, "2/0/1", -1},
        {"left on Screen from 0 gives 3", 1, {0, 0, 0}, {Action::left}, 1, "3/0/0", -1},
        {"right on Screen from 3 gives 0", 1, {3, 0, 0}, {Action::right}, 1, "0/0/0", -1},
        {"left and right on Colors", 2, {}, {Action::left, Action::left, Action::right}, 2, "2/2/0", -1},
        {"accept on Colors steps forward", 2, {2, 2, 0}, {Action::accept}, 2, "2/0/0", -1},
        {"left on Window toggles too", 3, {2, 0, 1}, {Action::left}, 3, "2/0/0", -1},
        {"left and right ignored on Play", 0, {}, {Action::left, Action::right}, 0, "2/0/0", -1},
        {"left and right ignored on Quit", 4, {}, {Action::left, Action::right}, 4, "2/0/0", -1},
        {"accept on Play plays", 0, {}, {Action::accept}, 0, "2/0/0", 0},
        {"accept on Quit quits", 4, {}, {Action::accept}, 4, "2/0/0", 1},
        {"escape on any row quits", 2, {}, {Action::quit}, 2, "2/0/0", 1},
        {"input after the choice still changes it", 0, {}, {Action::accept, Action::down, Action::right}, 1, "3/0/0", 0},
    };
    for (const Case& c : cases) {
        Model m;
        m.row = c.row;
        m.choices = c.start;
        // apply does not stop once a result is set. In the last case accept sets 0, down moves to
        // Screen and right turns 2 into 3, with the result still 0, so later input in the same
        // batch can alter the choices that Play hands on.
        for (Action a : c.input) apply(m, a);
        EXPECT_EQ(m.row, c.want_row) << c.what;
        EXPECT_EQ(choices_text(m.choices), c.want_choices) << c.what;
        EXPECT_EQ(m.result, c.want_result) << c.what;
    }
}

TEST(LauncherModel, ClicksAndAutoplay) {
    Model m;
    // These calls name the row themselves and do not go by m.row, which stays on Play here. Screen
    // goes from its default 2 to 3 and back, and Colors steps back from 0 round to 2.
    accept_row(m, kRowScreen);
    EXPECT_EQ(m.choices.screen, 3);
    previous_choice(m, kRowScreen);
    previous_choice(m, kRowColors);
    EXPECT_EQ(choices_text(m.choices), "2/2/0");
    accept_row(m, kRowQuit);
    EXPECT_EQ(m.result, 1);

    Model a;
    // Autoplay counts calls of begin_frame and not time: 60 calls leave the result open and the
    // 61st plays.
    for (int frame = 1; frame <= 60; ++frame) {
        begin_frame(a, true);
        ASSERT_EQ(a.result, -1) << frame;
    }
    begin_frame(a, true);
    EXPECT_EQ(a.result, 0);
    Model b;
    // Without autoplay, no number of frames may decide for the player; 200 is well past the
    // autoplay count.
    for (int frame = 1; frame <= 200; ++frame) begin_frame(b, false);
    EXPECT_EQ(b.result, -1);
}

// A Play the session would refuse stays on the screen with the reason; Quit still quits. The
// status words follow the file: missing, there but refused, or usable.
TEST(LauncherModel, PlayIsHeldBackWhenTheSessionWouldRefuse) {
    Model m;
    m.problem = "ROM SHA-1 mismatch: got aa expected bb";
    apply(m, Action::accept);
    // The result is checked only after end_frame_input, which has to leave a held-back Play at -1
    // with the reason copied to refusal. A caller that acted on the result before this step could
    // start a session that is bound to be refused.
    end_frame_input(m);
    EXPECT_EQ(m.result, -1);
    EXPECT_EQ(m.refusal, m.problem);
    // The problem is still set here, so this shows that it holds back Play alone.
    apply(m, Action::quit);
    end_frame_input(m);
    EXPECT_EQ(m.result, 1);
    Model fine;
    apply(fine, Action::accept);
    end_frame_input(fine);
    EXPECT_EQ(fine.result, 0);
    EXPECT_EQ(fine.refusal, "");

    const fs::path dir = fs::temp_directory_path() / ("gelvo_media_state_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // One byte is enough, since media_state goes by whether the file is there and by the reasons
    // passed in, not by the contents. The stream is a temporary, so the file is closed before the
    // next line looks for it.
    std::ofstream(dir / "rom.gba") << "x";
    EXPECT_EQ(media_state((dir / "rom.gba").string(), ""), MediaState::ok);
    EXPECT_EQ(media_state((dir / "rom.gba").string(), "ROM SHA-1 mismatch"), MediaState::refused);
    // A file that is not there counts as missing even when a reason is given.
    EXPECT_EQ(media_state((dir / "none.gba").string(), "open failed"), MediaState::missing);
    // A BIOS the session runs although it is not the expected one.
    EXPECT_EQ(media_state((dir / "rom.gba").string(), "", "BIOS SHA-1 mismatch"), MediaState::warned);
    // With both a reason to refuse and a warning, the refusal wins.
    EXPECT_EQ(media_state((dir / "rom.gba").string(), "size mismatch", "BIOS SHA-1 mismatch"), MediaState::refused);
    EXPECT_EQ(media_state("", ""), MediaState::missing);
    fs::remove_all(dir);
}

TEST(LauncherModel, TextsAndHighlight) {
    const Choices c{0, 1, 1};
    EXPECT_EQ(value_text(c, kRowScreen), "<  Native  240  >");
    EXPECT_EQ(value_text(c, kRowColors), "<  GBA SP  >");
    EXPECT_EQ(value_text(c, kRowWindow), "<  Fullscreen  >");
    EXPECT_EQ(value_text(Choices{}, kRowScreen), "<  16:9  284  >");
    EXPECT_EQ(value_text(Choices{3, 2, 0}, kRowColors), "<  Original GBA  >");
    EXPECT_EQ(value_text(c, kRowPlay), "");
    EXPECT_EQ(value_text(c, kRowQuit), "");
    EXPECT_EQ(status_text(MediaState::ok, MediaState::ok), "ROM OK    BIOS OK");
    EXPECT_EQ(status_text(MediaState::missing, MediaState::ok), "ROM missing    BIOS OK");
    EXPECT_EQ(status_text(MediaState::refused, MediaState::missing), "ROM refused    BIOS missing");
    EXPECT_EQ(status_text(MediaState::ok, MediaState::warned), "ROM OK    BIOS warning");

    // A fresh model has every highlight at 0, Play's included, and animate moves each by 14 a
    // second towards 1 for the selected row and 0 for the others. One frame of 1/60 s gives about
    // 0.233, so a full slide takes about 71 ms.
    Model m;
    m.row = 2;
    animate(m, 1.0f / 60);
    EXPECT_NEAR(m.anim[2], 14.0f / 60, 1e-5);
    EXPECT_EQ(m.anim[0], 0.0f);
    animate(m, 1.0f);  // a long frame lands at once
    EXPECT_EQ(m.anim[2], 1.0f);
    m.row = 0;
    // Half a second would be a step of 7, so both rows must stop at their ends: the old one at 0,
    // the new one at 1.
    animate(m, 0.5f);
    EXPECT_EQ(m.anim[2], 0.0f);
    EXPECT_EQ(m.anim[0], 1.0f);
}

TEST(LauncherModel, LayoutOfTheScreen) {
    // At 1280 by 720 the scale is 1, which lets the numbers below be read as plain pixels. Zoom 2
    // makes the 240 by 160 picture 480 by 320.
    const Layout l = layout(1280, 720, 0);
    EXPECT_FLOAT_EQ(l.s, 1.0f);
    EXPECT_FLOAT_EQ(l.ground, 664.0f);
    EXPECT_FLOAT_EQ(l.zoom, 2.0f);
    EXPECT_FLOAT_EQ(l.border, 3.0f);
    EXPECT_FLOAT_EQ(l.picture.x0, 76.8f);
    EXPECT_FLOAT_EQ(l.picture.y0, 0.42f * (664 - 320));
    EXPECT_FLOAT_EQ(l.picture.x1 - l.picture.x0, 480.0f);
    EXPECT_FLOAT_EQ(l.picture.y1 - l.picture.y0, 320.0f);
    EXPECT_FLOAT_EQ(l.menu_left, 76.8f + 76.8f + 480 + 9);
    EXPECT_FLOAT_EQ(l.menu_width, 560.0f);
    EXPECT_FLOAT_EQ(l.row_height, 68.0f);
    EXPECT_FLOAT_EQ(l.first_row_top, 130.0f);
    // Rows are 84 apart, 68 of height and a gap of 16, so row 1 starts at 130 + 84 = 214. The
    // half-lit highlight shifts the row right by 11.
    const Rect r = row_rect(l, 1, 0.5f);
    EXPECT_FLOAT_EQ(r.x0, l.menu_left + 11);
    EXPECT_FLOAT_EQ(r.y0, 130 + 84);
    EXPECT_FLOAT_EQ(r.y1 - r.y0, 68);
    EXPECT_TRUE(r.contains(r.x0, r.y0));
    // The right and bottom edges lie outside, so rectangles that touch never both claim a point.
    EXPECT_FALSE(r.contains(r.x1, r.y0));
    EXPECT_FALSE(r.contains(r.x0, r.y1));
    // The picture bobs by at most 6 s pixels.
    EXPECT_NEAR(layout(1280, 720, 0.98175f).picture.y0 - l.picture.y0, 6.0f, 1e-3);

    const Layout small = layout(640, 360, 0);
    EXPECT_FLOAT_EQ(small.s, 0.5f);
    EXPECT_FLOAT_EQ(small.zoom, 1.0f);
    // Half of 3 would be 1.5; the border comes out as a whole 2 pixels.
    EXPECT_FLOAT_EQ(small.border, 2.0f);
    // A narrow window caps the menu at the right margin.
    const Layout narrow = layout(1000, 720, 0);
    EXPECT_FLOAT_EQ(narrow.menu_width, 1000 - narrow.menu_left - 50);
}

// The choices the three places share come from config.ini's [Launcher] over the screen's own
// file, read as the shared launcher reads them; a colour mode the Colors row does not list is
// kept and handed on as it is, and writing them back leaves every other line of config.ini.
TEST(LauncherModel, SharedSettingsAreReadAndKeptInConfigIni) {
    // Only keys under [Launcher] count, and a line starting with a semicolon is skipped. Unlike
    // parse_ini, which clamps screen 9 to 3, an aspect_index of 9 falls to 0, and an unknown
    // screen word falls to raw. "1x" is read as 1. Fullscreen 2 shows as window 1 but is handed on
    // as --fullscreen=2, so the choices must remember more than the rows can show.
    struct Case {
        const char* config;
        const char* want; // screen/colors/window
        std::vector<std::string> args;
    } cases[] = {
        {"", "2/0/0", {"--view-width", "284", "--screen", "raw"}},
        {"[Launcher]\naspect_index = 0\nscreen = backlit\n", "0/1/0", {"--view-width", "240", "--screen", "backlit"}},
        {"[Launcher]\naspect_index = 3\nscreen = unlit\nfullscreen = 2\n", "3/-1/1",
         {"--view-width", "384", "--screen", "unlit", "--fullscreen=2"}},
        {"[Launcher]\naspect_index = 9\nscreen = odd\nfullscreen = 1\n", "0/0/1",
         {"--view-width", "240", "--screen", "raw", "--fullscreen"}},
        {"[Other]\naspect_index = 1\n[Launcher]\n; aspect_index = 3\naspect_index = 1x\n", "1/0/0",
         {"--view-width", "256", "--screen", "raw"}},
        {"aspect_index = 3\n[Launcher]\nfullscreen = 0\n", "2/0/0", {"--view-width", "284", "--screen", "raw"}},
    };
    for (const Case& c : cases) {
        Choices ch; // gelvo_launcher.ini said nothing
        apply_shared_settings(c.config, ch);
        EXPECT_EQ(choices_text(ch), c.want) << c.config;
        std::vector<std::string> args;
        append_arguments(args, ch);
        EXPECT_EQ(args, c.args) << c.config;
    }

    const fs::path dir = fs::temp_directory_path() / ("gelvo_launcher_shared_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string ini = (dir / "config.ini").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read back.
    std::ofstream(ini) << "[KeyMap]\nPause = F5\n[Launcher]\nscale = 4\nscreen = unlit\n";
    Choices ch;
    std::ifstream first(ini);
    apply_shared_settings(std::string(std::istreambuf_iterator<char>(first), {}), ch);
    ch.screen = 1; // the Screen row moved; Colors untouched keeps the unlisted mode
    ch.window = 1;
    ASSERT_TRUE(store_shared_settings(ini, ch));
    std::ifstream in(ini);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("[KeyMap]\nPause = F5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("scale = 4\n"), std::string::npos) << text;
    // Colors is -1 here, so the word can only come from what apply_shared_settings kept.
    EXPECT_NE(text.find("screen = unlit\n"), std::string::npos) << text;
    // The file had no aspect_index or fullscreen line, so storing has to add missing keys as well
    // as replace present ones.
    EXPECT_NE(text.find("aspect_index = 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("fullscreen = 1\n"), std::string::npos) << text;
    // The screen's own file has no word for the unlisted mode: it keeps the first choice.
    EXPECT_EQ(ini_text(ch), "screen 1\ncolors 0\nwindow 1\n");
    EXPECT_FALSE(store_shared_settings((dir / "no" / "such" / "config.ini").string(), ch));
    fs::remove_all(dir);
}

// The screen draws while something moves or an event asked, at most once a refresh, and once
// the motion has come to rest it waits for events alone; a long rest does not make the ambient
// motion jump when it starts again.
TEST(LauncherModel, PicturesOnlyWhileSomethingChanges) {
    Model m;
    // Puts the highlight at rest on the selected row, so that only events and the ambient motion
    // can ask for a picture.
    for (int i = 0; i < kRowCount; ++i) m.anim[i] = i == m.row ? 1.0f : 0.0f;
    Pacing p;
    p.frame_ms = frame_ms_for_rate(60);
    // 1000 / 60 is cut to 16 whole milliseconds. A rate of 0 is treated like 60, and the extremes
    // are bounded: 1000 would give 1 but yields 4, and 10 would give 100 but yields 33.
    EXPECT_EQ(p.frame_ms, 16u);
    EXPECT_EQ(frame_ms_for_rate(0), 16u);
    EXPECT_EQ(frame_ms_for_rate(1000), 4u);
    EXPECT_EQ(frame_ms_for_rate(10), 33u);

    uint64_t now = 1000;
    note_event(p, now);
    ASSERT_TRUE(picture_due(p, m, now, false));
    picture_drawn(p, m, now, false);
    EXPECT_FALSE(picture_due(p, m, now + 5, false)) << "at most one picture a refresh";
    // 5 of the 16 ms have passed since the last picture, which leaves 11.
    EXPECT_EQ(wait_ms(p, m, now + 5, false), 11);
    EXPECT_TRUE(picture_due(p, m, now + 16, false)) << "the ambient motion plays after an event";
    picture_drawn(p, m, now + 16, false);
    EXPECT_EQ(p.motion_ms, 16u);

    now += Pacing::kLivelyMs + 100;
    EXPECT_FALSE(picture_due(p, m, now, false)) << "at rest";
    // -1 means no time limit: nothing but an event ends the wait.
    EXPECT_EQ(wait_ms(p, m, now, false), -1);
    // Autoplay counts frames, so a screen at rest that stopped drawing would never reach its Play.
    EXPECT_TRUE(picture_due(p, m, now, true)) << "autoplay keeps drawing";

    // A key moves the highlight: pictures until it has slid into place, even past the motion.
    m.row = 2;
    EXPECT_FALSE(highlight_settled(m));
    EXPECT_TRUE(moving(p, m, now, false));
    note_event(p, now);
    picture_drawn(p, m, now, false);
    // 16 from before plus the capped 100; the real gap, kLivelyMs + 84, would make the motion
    // jump.
    EXPECT_EQ(p.motion_ms, 116u) << "the gap since the last picture counts for at most 100 ms";
    for (int i = 0; i < kRowCount; ++i) m.anim[i] = i == m.row ? 1.0f : 0.0f;
    EXPECT_TRUE(highlight_settled(m));
}
