// A long test (label "long"): a guest that never halts plays for five minutes in a window and
// then quits cleanly; the bridge's instruction budget never ends the session.
#include <gtest/gtest.h>

#include "program_child.h"
#include "support/x11_session.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using program_test::Child;
using program_test::has_line;
using program_test::Scratch;

TEST(CpuFaultsLongX11, NeverHaltingGuestPlaysFiveMinutes) {
    x11_test::XServer x;
    if (!x.ready()) GTEST_SKIP() << x.why();
    Scratch s("cpu_window_spin");
    const auto toml = tolvane_test::cartridge("fault_spin_forever").parent_path() / "game.toml";
    Child c(s, x.name(), {"--no-launcher", "--state-dir", s.dir.string(), toml.string()});
    ASSERT_TRUE(c.wait_for_output("present-in-place ON", 30000)) << c.output();
    EXPECT_EQ(c.wait(300000), -1) << "the session ended by itself\n" << c.output();
    EXPECT_EQ(c.terminate(1000), 128 + SIGTERM) << c.output();
    EXPECT_FALSE(has_line(c.output(), "exceeded")) << c.output();
}
