// The real program starting on its own launcher screen in an Xvfb window: Escape ends the
// program before any session, Enter starts the session with the screen's choices, which reach
// the wide view.
#include <gtest/gtest.h>
#include <fcntl.h>

#include "program_child.h"
#include "program_helpers.h"
#include "support/x11_session.h"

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
    explicit Demo(const Scratch& s) {
        const fs::path rom = s.copy_in(tolvane_test::cartridge("demo"), "demo/demo.gba");
        const fs::path bios = s.copy_in(tolvane_test::project_bios(), "demo/bios.bin");
        toml = s.write("demo/game.toml", "[game]\nshort_name = \"demo\"\n[bios]\npath = \"bios.bin\"\nsha1 = \"" +
                                             program_test::sha1_of_file(bios) + "\"\n[rom]\npath = \"demo.gba\"\nsha1 = \"" +
                                             program_test::sha1_of_file(rom) + "\"\n[save]\npath = \"demo.sav\"\n");
    }
};

} // namespace

TEST(LauncherProgramX11, EscapeEndsTheProgramBeforeAnySession) {
    XServer x(1280, 720);
    if (!x.ready()) GTEST_SKIP() << "Xvfb is not available";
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
    if (!x.ready()) GTEST_SKIP() << "Xvfb is not available";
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
