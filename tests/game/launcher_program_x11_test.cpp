// The real program starting on its own launcher screen in an Xvfb window: Escape ends the
// program before any session, Enter starts the session with the screen's choices, which reach
// the wide view, and the screen wears the skin made from the captures of an earlier run.
#include <gtest/gtest.h>
#include <fcntl.h>

#include "game/gelvo_launcher_model.h"
#include "program_child.h"
#include "program_helpers.h"
#include "support/reference_image.h"
#include "support/x11_session.h"

#define RGB5(r, g, b) ((uint16_t)((r) | ((g) << 5) | ((b) << 10)))
#include "cartridges/ui_screens/ui_screens.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace fs = std::filesystem;
using program_test::has_line;
using program_test::read_text;
using program_test::Child;
using program_test::Scratch;
using namespace x11_test;

namespace {

bool launcher_shown(const XServer& x, const fs::path& scratch) {
    for (int i = 0; i < 300; ++i) {
        Screenshot s;
        std::string why;
        if (screenshot(x.name(), scratch, &s, &why) && s.w == 1280 && s.h == 720) {
            const uint8_t* p = s.at(640, 710);
            if (std::abs(p[0] - 56) < 4 && std::abs(p[1] - 152) < 4 && std::abs(p[2] - 40) < 4) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

struct Demo {
    fs::path toml;
    std::string rom_sha;
    explicit Demo(const Scratch& s, const std::string& wrong_sha1 = "") {
        const fs::path rom = s.copy_in(tolvane_test::cartridge("demo"), "demo/demo.gba");
        const fs::path bios = s.copy_in(tolvane_test::project_bios(), "demo/bios.bin");
        rom_sha = program_test::sha1_of_file(rom);
        toml = s.write("demo/game.toml", "[game]\nshort_name = \"demo\"\n[bios]\npath = \"bios.bin\"\nsha1 = \"" +
                                             program_test::sha1_of_file(bios) + "\"\n[rom]\npath = \"demo.gba\"\nsha1 = \"" +
                                             (wrong_sha1.empty() ? rom_sha : wrong_sha1) +
                                             "\"\n[save]\npath = \"demo.sav\"\n");
    }
};

// Pixels inside a rectangle in one of the colours (0xRRGGBB, each channel within tolerance).
int pixels_in(const Screenshot& s, int x0, int y0, int x1, int y1, const std::vector<uint32_t>& colours, int tolerance) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (uint32_t c : colours) n += s.near(x, y, c, tolerance);
    return n;
}

// Pixels of the screen's amber warning colour (status or refusal text) inside a rectangle.
int amber_pixels(const Screenshot& s, int x0, int y0, int x1, int y1) { return pixels_in(s, x0, y0, x1, y1, {0xFFC850}, 12); }

bool take(const XServer& x, const Scratch& s, const char* png, Screenshot* shot) {
    std::string why;
    if (!screenshot(x.name(), s.dir / "shot.xwd", shot, &why)) return false;
    write_png(fs::temp_directory_path() / png, *shot);
    return true;
}

} // namespace

TEST(LauncherProgramX11, EscapeEndsTheProgramBeforeAnySession) {
    XServer x(1280, 720);
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready());
    Scratch s("launcher_escape");
    Demo d(s);
    Child c(s, x.name(), {d.toml.string()});
    ASSERT_TRUE(launcher_shown(x, s.dir / "shot.xwd")) << c.output();
    input.move(100, 700);
    input.tap(kEscape);
    EXPECT_EQ(c.wait(20000), 0) << c.output();
    EXPECT_FALSE(has_line(c.output(), "rom_loaded")) << c.output();
    EXPECT_EQ(read_text(s.settings() / "gelvo_launcher.ini"), "screen 2\ncolors 0\nwindow 0\n");
}

TEST(LauncherProgramX11, EnterStartsTheSessionWithTheChosenView) {
    XServer x(1280, 720);
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready());
    Scratch s("launcher_enter");
    Demo d(s);
    s.write("config/GelvoBimBamQuarn/gelvo_launcher.ini", "screen 3\ncolors 1\nwindow 0\n");
    Child c(s, x.name(), {d.toml.string()});
    ASSERT_TRUE(launcher_shown(x, s.dir / "shot.xwd")) << c.output();
    input.move(100, 700);
    input.tap(kReturn);
    // The session starts on the demo with the 384-wide view the screen remembered (this line
    // goes to the unbuffered stderr, so it is in the file while the session runs).
    EXPECT_TRUE(c.wait_for_output("host_window: render surface logical=384x160", 30000)) << c.output();
    c.stop();
    EXPECT_EQ(read_text(s.settings() / "gelvo_launcher.ini"), "screen 3\ncolors 1\nwindow 0\n");
}

// The status line tells what the session would do with the TOML file's cartridge: usable, in
// white; a cartridge the session would refuse, in amber, and Play then stays on the screen with
// the reason (both digests) instead of starting a session that fails.
TEST(LauncherProgramX11, TheStatusIsTrueAndARefusedCartridgeKeepsTheScreen) {
    XServer x(1280, 720);
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready());
    {
        Scratch s("launcher_status_ok");
        Demo d(s);
        Child c(s, x.name(), {d.toml.string()});
        ASSERT_TRUE(launcher_shown(x, s.dir / "shot.xwd")) << c.output();
        Screenshot shot;
        ASSERT_TRUE(take(x, s, "tolvane-own-launcher-ok.png", &shot));
        EXPECT_EQ(amber_pixels(shot, 800, 670, 1280, 712), 0) << "ROM OK    BIOS OK, in white";
        c.stop();
    }
    Scratch s("launcher_status_refused");
    const std::string zeros(40, '0');
    Demo d(s, zeros);
    Child c(s, x.name(), {d.toml.string()});
    ASSERT_TRUE(launcher_shown(x, s.dir / "shot.xwd")) << c.output();
    Screenshot shot;
    ASSERT_TRUE(take(x, s, "tolvane-own-launcher-refused.png", &shot));
    EXPECT_GT(amber_pixels(shot, 800, 670, 1280, 712), 50) << "ROM refused, in amber";
    EXPECT_EQ(amber_pixels(shot, 0, 560, 1280, 660), 0) << "no reason shown before Play";
    input.move(100, 700);
    input.tap(kReturn);
    EXPECT_TRUE(c.wait_for_output("[tolvane:runtime] ROM SHA-1 mismatch: got " + d.rom_sha + " expected " + zeros, 10000))
        << c.output();
    EXPECT_EQ(c.wait(1500), -1) << "the screen stays" << c.output();
    ASSERT_TRUE(take(x, s, "tolvane-own-launcher-refused-play.png", &shot));
    EXPECT_GT(amber_pixels(shot, 0, 560, 1280, 660), 200) << "the reason above the ground";
    EXPECT_FALSE(has_line(c.output(), "host_window: render surface"));
    input.tap(kEscape);
    EXPECT_EQ(c.wait(20000), 0) << c.output();
}

// A BIOS of the right size that is not the one the TOML file names runs with a warning, and
// the screen says so before Play: "BIOS warning" on the status line and the verdict (both
// digests) above the ground, in amber. Play starts the session, which prints the same warning.
TEST(LauncherProgramX11, AnotherBiosIsAWarningAndPlayRunsIt) {
    XServer x(1280, 720);
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready());
    Scratch s("launcher_bios_warning");
    Demo d(s);
    std::string bios = read_text(s.dir / "demo" / "bios.bin");
    bios.back() = char(bios.back() ^ 0xFF);
    s.write("demo/bios.bin", bios);
    const std::string got = program_test::sha1_of_file(s.dir / "demo" / "bios.bin");
    Child c(s, x.name(), {d.toml.string()});
    ASSERT_TRUE(launcher_shown(x, s.dir / "shot.xwd")) << c.output();
    Screenshot shot;
    ASSERT_TRUE(take(x, s, "tolvane-own-launcher-bios-warning.png", &shot));
    EXPECT_GT(amber_pixels(shot, 800, 670, 1280, 712), 50) << "ROM OK    BIOS warning, in amber";
    EXPECT_GT(amber_pixels(shot, 0, 560, 1280, 660), 200) << "the verdict above the ground";
    input.move(100, 700);
    input.tap(kReturn);
    EXPECT_TRUE(c.wait_for_output("host_window: render surface", 30000)) << c.output();
    EXPECT_TRUE(has_line(c.output(), "[tolvane:runtime] warning: GBA BIOS hash mismatch:\n  SHA-1 got " + got)) << c.output();
    c.stop();
}

namespace {

// |a - b| <= 3 on every channel.
bool close_to(const uint8_t* p, int r, int g, int b) { return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3; }

int channel8(uint16_t c, int shift) { return ((c >> shift) & 31) * 8; }

} // namespace

// A headless run of the ui_screens cartridge leaves its captures in the state folder; the next
// start draws the skin from them before its launcher screen opens, and the screen shows them:
// the file select's check pattern drifting behind everything, the captured title in the frame
// and the pause menu's button stretched into the rows.
TEST(LauncherProgramX11, TheNextStartShowsTheCapturedScreens) {
    XServer x(1280, 720);
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready());
    Scratch s("launcher_captures");
    const fs::path toml = tolvane_test::cartridge_dir() / "ui_screens" / "game.toml";
    const auto capture = s.run({"--no-window", "--frames", "230", toml.string()});
    ASSERT_EQ(capture.exit_code, 0) << capture.output;
    const fs::path captured = s.state() / "ui_capture" / program_test::sha1_of_file(toml.parent_path() / "ui_screens.gba");
    ASSERT_TRUE(fs::exists(captured / "title.tga")) << capture.output;
    const std::string title = read_text(captured / "title.tga");
    ASSERT_EQ(title.size(), 18u + 240 * 160 * 3);

    Child c(s, x.name(), {toml.string()});
    ASSERT_TRUE(launcher_shown(x, s.dir / "shot.xwd")) << c.output();
    Screenshot shot;
    std::string why;
    ASSERT_TRUE(screenshot(x.name(), s.dir / "skin.xwd", &shot, &why)) << why;
    input.move(100, 700);
    input.tap(kEscape);
    EXPECT_EQ(c.wait(20000), 0) << c.output();

    // The background above the title frame: every pixel one of the four checks (times 8).
    const uint16_t checks[4] = {UI_CHECK(0), UI_CHECK(1), UI_CHECK(2), UI_CHECK(3)};
    int off = 0;
    for (int y = 2; y < 20; y += 3)
        for (int px = 0; px < 1280; px += 7) {
            const uint8_t* p = shot.at(px, y);
            bool any = false;
            for (uint16_t ch : checks) any = any || close_to(p, channel8(ch, 0), channel8(ch, 5), channel8(ch, 10));
            off += !any;
        }
    EXPECT_EQ(off, 0) << "background pixels that are not the captured pattern's";

    // The title picture, twice its size: the middle of each colour band is the captured one.
    const gelvo::launcher::Layout l = gelvo::launcher::layout(1280, 720, 0);
    for (int band = 0; band < 4; ++band) {
        const int ty = 40 * band + 20;
        const uint8_t* t = reinterpret_cast<const uint8_t*>(title.data()) + 18 + (size_t(ty) * 240 + 120) * 3;
        const uint8_t* p = shot.at(int((l.picture.x0 + l.picture.x1) / 2), int(l.picture.y0 + ty * l.zoom));
        EXPECT_TRUE(close_to(p, t[2], t[1], t[0])) << "band " << band << ": " << int(p[0]) << "," << int(p[1]) << ","
                                                   << int(p[2]);
    }
    // The selected row is the button's fill, untinted.
    const gelvo::launcher::Rect play = gelvo::launcher::row_rect(l, gelvo::launcher::kRowPlay, 1);
    const uint8_t* p = shot.at(int(play.x1 - 60), int(play.y0 + 8));
    EXPECT_TRUE(close_to(p, channel8(UI_FILL, 0), channel8(UI_FILL, 5), channel8(UI_FILL, 10)))
        << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
}

namespace {

// Pixels of a picture in one of the four check colours of the ui_screens file select.
int check_pixels(const Screenshot& shot, int x0, int y0, int x1, int y1) {
    std::vector<uint32_t> checks;
    for (int i = 0; i < 4; ++i)
        checks.push_back(uint32_t(channel8(UI_CHECK(i), 0)) << 16 | uint32_t(channel8(UI_CHECK(i), 5)) << 8 |
                         uint32_t(channel8(UI_CHECK(i), 10)));
    return pixels_in(shot, x0, y0, x1, y1, checks, 3);
}

} // namespace

// Two cartridges run from one program folder: the ui_screens captures dress its own launchers
// and no other. The demo's screen keeps its plain sky and the shared launcher its plain
// backdrop, while the shared launcher of ui_screens shows the captured check pattern.
TEST(LauncherProgramX11, EachCartridgeSeesItsOwnSkin) {
    XServer x(1280, 720);
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready());
    Scratch s("launcher_own_skins");
    const fs::path ui = tolvane_test::cartridge_dir() / "ui_screens" / "game.toml";
    const auto capture = s.run({"--no-window", "--frames", "230", ui.string()});
    ASSERT_EQ(capture.exit_code, 0) << capture.output;
    Demo d(s);
    {
        Child c(s, x.name(), {d.toml.string()});
        ASSERT_TRUE(launcher_shown(x, s.dir / "shot.xwd")) << c.output();
        Screenshot shot;
        ASSERT_TRUE(take(x, s, "tolvane-own-launcher-demo-after-ui-screens.png", &shot));
        EXPECT_EQ(check_pixels(shot, 0, 0, 1280, 20), 0);
        EXPECT_TRUE(close_to(shot.at(640, 5), 120, 208, 232)) << "the plain sky";
        input.move(100, 700);
        input.tap(kEscape);
        EXPECT_EQ(c.wait(20000), 0) << c.output();
    }
    auto shared_launcher = [&](const fs::path& toml, const std::string& name) {
        const fs::path png = fs::temp_directory_path() / name;
        fs::remove(png);
        Child c(s, x.name(), {"--classic-launcher", toml.string()}, {"LNG_SCRIPT=wait:10;shot:" + png.string() + ";quit"});
        EXPECT_EQ(c.wait(60000), 0) << c.output();
        const reference_image::Picture p = reference_image::load_png(png);
        EXPECT_FALSE(p.rgb.empty()) << name << "\n" << c.output();
        const Screenshot shot{p.w, p.h, p.rgb};
        return p.rgb.empty() ? -1 : check_pixels(shot, 0, 0, p.w, p.h);
    };
    EXPECT_GT(shared_launcher(ui, "tolvane-shared-launcher-ui-screens.png"), 1000) << "its own captures";
    EXPECT_EQ(shared_launcher(d.toml, "tolvane-shared-launcher-demo-after-ui-screens.png"), 0) << "none of the other's";
}
