// Start-ups of a run that wants a window, through the real program on a private X server: each
// failure ends with exit code 1 and its one line before any game window opens, and with no
// dialog program on the machine the reason shows in SDL's own message box, which the player
// closes; a BIOS that runs with a warning says so first over the game.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "program_child.h"
#include "support/reference_image.h"
#include "support/x11_session.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace fs = std::filesystem;
using program_test::Child;
using program_test::Demo;
using program_test::has_line;
using program_test::Scratch;
using namespace x11_test;

TEST(StartupWindowX11, EachFailureEndsWithOneAndItsLineBeforeAnyWindow) {
    XServer x;
    if (!x.ready()) GTEST_SKIP() << x.why();
    Scratch s("startup_window");
    Demo d(s);
    const std::string none = (s.dir / "none.bin").string();
    const fs::path short_bios = s.write("short.bin", std::string(100, 'b'));
    const std::string zeros(40, '0');
    fs::create_directories(s.dir / "folder");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"missing BIOS", {"--bios", none},
         "[tolvane:runtime] BIOS resolution failed: open failed: " + none + ": No such file or directory\n"},
        {"BIOS of the wrong size", {"--bios", short_bios.string()},
         "[tolvane:runtime] BIOS resolution failed: GBA BIOS size mismatch: got 100 bytes, expected 16384 bytes.\n"},
        {"cartridge is a folder", {"--rom", (s.dir / "folder").string()},
         "[tolvane:runtime] ROM resolution failed: cannot use " + (s.dir / "folder").string() + ": is a directory\n"},
        {"SHA-1 mismatch", {"--rom-sha1", zeros},
         "[tolvane:runtime] ROM SHA-1 mismatch: got " + d.rom_sha + " expected " + zeros + "\n"},
        {"bad option value", {"--scale", "0"}, "[tolvane:runtime] invalid --scale value\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--no-launcher", "--window", d.toml.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Child child(s, x.name(), args);
        EXPECT_EQ(child.wait(30000), 1) << c.what << "\n" << child.output();
        EXPECT_TRUE(has_line(child.output(), c.line)) << c.what << "\nwant: " << c.line << "got:\n" << child.output();
        EXPECT_FALSE(has_line(child.output(), "host_window:")) << c.what << ": no window\n" << child.output();
    }
}

namespace {

// SDL's message box draws in these colours on X11: its background and its text.
constexpr uint32_t kBoxBackground = 0x383635, kBoxText = 0xD1CFCD;

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, text = 0;
    bool found() const { return x1 > x0 + 40 && y1 > y0 + 20; }
};

Box find_box(const Screenshot& shot) {
    Box b;
    for (int y = 0; y < shot.h; ++y)
        for (int x = 0; x < shot.w; ++x) {
            if (shot.near(x, y, kBoxBackground, 2)) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
            b.text += shot.near(x, y, kBoxText, 2);
        }
    return b;
}

} // namespace

// No zenity or kdialog (an empty PATH) and dialogs allowed: the reason of a missing BIOS shows
// in a message box before the program ends; Return closes it and the exit code is 1.
TEST(StartupWindowX11, WithoutADialogProgramTheReasonShowsInAMessageBox) {
    XServer x;
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready());
    Scratch s("startup_box");
    Demo d(s);
    fs::create_directories(s.dir / "empty-bin");
    const std::string none = (s.dir / "none.bin").string();
    Child c(s, x.name(), {"--no-launcher", "--window", "--bios", none, d.toml.string()},
            {"TOLVANE_NO_DIALOG", "PATH=" + (s.dir / "empty-bin").string()});
    ASSERT_TRUE(c.wait_for_output("[tolvane:runtime] BIOS resolution failed: open failed: " + none, 30000)) << c.output();
    Screenshot shot;
    Box box;
    std::string why;
    for (int i = 0; i < 100 && !box.found(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (screenshot(x.name(), s.dir / "shot.xwd", &shot, &why)) box = find_box(shot);
    }
    write_png(fs::temp_directory_path() / "tolvane-startup-message-box.png", shot);
    ASSERT_TRUE(box.found()) << "no message box on the screen\n" << c.output();
    EXPECT_GT(box.text, 200) << "the reason is written in the box";
    EXPECT_EQ(c.wait(500), -1) << "the program waits for the player";
    input.move((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
    input.tap(kReturn);
    EXPECT_EQ(c.wait(10000), 1) << c.output();
    EXPECT_FALSE(has_line(c.output(), "host_window:")) << c.output();
}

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

} // namespace

// The project's BIOS with its last byte changed (the right size, another SHA-1): the game runs,
// the warning is on standard error, and the window's first message over the game gives the
// same verdict with both digests.
TEST(StartupWindowX11, AnotherBiosIsTheFirstMessageOverTheGame) {
    XServer x(1280, 800);
    if (!x.ready()) GTEST_SKIP() << x.why();
    Scratch s("startup_bios_warning");
    Demo d(s);
    std::string bios = program_test::read_text(d.bios);
    bios.back() = char(bios.back() ^ 0xFF);
    s.write("demo/bios.bin", bios);
    const std::string got = program_test::sha1_of_file(d.bios);
    Child c(s, x.name(), {"--no-launcher", d.toml.string()});
    ASSERT_TRUE(c.wait_for_output("host_window: presentation drawable=720x480", 30000)) << c.output();
    EXPECT_TRUE(has_line(c.output(), "[tolvane:runtime] warning: GBA BIOS hash mismatch:\n  SHA-1 got " + got +
                                         "\n        expected " + d.bios_sha))
        << c.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(game_window(x, &wx, &wy, &ww, &wh));
    const fs::path png = fs::temp_directory_path() / "tolvane-menu-shots" / "bios-warning-first-message.png";
    fs::create_directories(png.parent_path());
    const std::string kReference = "game/reference/bios-warning-first-message.png";
    // The message comes with one of the first presented frames; a slow machine (or a sanitizer
    // build) may take longer than one wait to draw it, so the window is looked at a few times.
    bool shown = false;
    for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Screenshot shot;
        std::string why;
        ASSERT_TRUE(screenshot(x.name(), s.dir / "shot.xwd", &shot, &why)) << why;
        write_png(png, reference_image::crop(shot, wx, wy, ww, wh));
        shown = static_cast<bool>(reference_image::matches_reference(png, kReference));
    }
    EXPECT_TRUE(reference_image::matches_reference(png, kReference));
    c.terminate(10000);
}

// Rescued saves newer than the save a window run loads are named on standard error and over the
// game: the pale message panel covers the top of the picture, which the demo leaves in its
// blue and green checks otherwise.
TEST(StartupWindowX11, RescuedSavesAreNamedOverTheGame) {
    XServer x(1280, 800);
    if (!x.ready()) GTEST_SKIP() << x.why();
    Scratch s("startup_rescued");
    Demo d(s);
    ASSERT_EQ(s.run({"--no-window", "--frames", "30", d.toml.string()}).exit_code, 0);
    const fs::path save = d.toml.parent_path() / "demo.sav";
    ASSERT_TRUE(fs::exists(save));
    const fs::path rescued = s.write("state/GelvoBimBamQuarn/rescued-saves/demo.20990101-000000.sav", "x");
    fs::last_write_time(rescued, fs::last_write_time(save) + std::chrono::hours(1));
    auto panel_pixels = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--no-launcher", d.toml.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        Child c(s, x.name(), args);
        EXPECT_TRUE(c.wait_for_output("host_window: presentation drawable=720x480", 30000)) << c.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        int wx = 0, wy = 0, ww = 0, wh = 0, n = 0;
        Screenshot shot;
        std::string why;
        if (game_window(x, &wx, &wy, &ww, &wh) && screenshot(x.name(), s.dir / "shot.xwd", &shot, &why))
            for (int y = wy; y < wy + 130; ++y)
                for (int px = wx; px < wx + ww; ++px) {
                    const uint8_t* p = shot.at(px, y);
                    n += p[0] > 200 && p[1] > 200 && p[2] > 130 && p[2] < 200;
                }
        const std::string out = c.output();
        c.terminate(10000);
        return std::make_pair(n, out);
    };
    const auto [named, out] = panel_pixels({});
    EXPECT_TRUE(has_line(out, "[tolvane:runtime] rescued saves newer than " + save.string() +
                                  " (copy one over it to go on from there): " + rescued.string() + "\n"))
        << out;
    EXPECT_GT(named, 20000) << "the message over the game";
    fs::last_write_time(rescued, fs::last_write_time(save) - std::chrono::hours(1));
    const auto [none, quiet] = panel_pixels({});
    EXPECT_FALSE(has_line(quiet, "rescued saves")) << quiet;
    EXPECT_LT(none, 1000) << "no message over the game";
}
