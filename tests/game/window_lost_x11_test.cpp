// A window session whose window goes away from outside: another client destroys it (a crashed
// window manager, "xdotool windowclose"), or the display server ends. Either is a quit with the
// save, the suspend state and the replay written, never Xlib's exit from inside a frame.
#include <gtest/gtest.h>

#include "program_child.h"
#include "support/x11_session.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using program_test::Child;
using program_test::has_line;
using program_test::Scratch;
namespace fs = std::filesystem;

TEST(WindowLostX11, ALostWindowIsAQuitWithTheSaveTheSuspendStateAndTheReplay) {
    for (const char* how : {"window destroyed", "display server ended"}) {
        SCOPED_TRACE(how);
        x11_test::XServer x;
        if (!x.ready()) GTEST_SKIP() << x.why();
        Scratch s(std::string("window_lost_") + how[0]);
        const fs::path rom = s.copy_in(tolvane_test::cartridge("demo"), "demo/demo.gba");
        const fs::path bios = s.copy_in(tolvane_test::project_bios(), "demo/bios.bin");
        const fs::path toml = s.write("demo/game.toml", "[bios]\npath = \"bios.bin\"\nsha1 = \"" +
                                                            program_test::sha1_of_file(bios) + "\"\n[rom]\npath = \"demo.gba\"\nsha1 = \"" +
                                                            program_test::sha1_of_file(rom) +
                                                            "\"\n[save]\npath = \"demo.sav\"\ntype = \"sram\"\n[state]\nsuspend = true\n");
        ::setenv("TOLVANE_DIAGNOSTICS", "1", 1);
        Child c(s, x.name(), {"--no-launcher", "--window", toml.string()});
        ::unsetenv("TOLVANE_DIAGNOSTICS");
        ASSERT_TRUE(c.wait_for_output("[tolvane:diagnostics] recording ", 30000)) << c.output();
        // The demo writes its boot counter at once; the battery file appears a second later.
        for (int i = 0; i < 300 && !fs::exists(s.dir / "demo" / "demo.sav"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (how[0] == 'w') ASSERT_EQ(x11_test::destroy_windows_titled(x.name(), "Gelvo"), 1);
        else x.stop();
        ASSERT_EQ(c.wait(30000), 0) << c.output();
        const std::string o = c.output();
        EXPECT_TRUE(has_line(o, "host_window: the window was lost")) << o;
        const fs::path state = s.dir / "demo" / "demo.suspend.state";
        EXPECT_TRUE(has_line(o, "[tolvane:runtime] terminating: save=flushed suspend_state=" + state.string() + "\n")) << o;
        EXPECT_TRUE(fs::exists(state));
        EXPECT_TRUE(fs::exists(s.dir / "demo" / "demo.sav"));
        EXPECT_TRUE(has_line(o, "[tolvane:diagnostics] replay saved: ")) << o;
        EXPECT_FALSE(has_line(o, "terminate called")) << o;
    }
}
