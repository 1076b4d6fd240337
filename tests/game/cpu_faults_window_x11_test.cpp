// Guests stuck outside user and system mode in a real window: the program still answers
// SIGTERM, whatever mode the guest is in (within a second on an idle machine; the bound below
// leaves room for a loaded one).
#include <gtest/gtest.h>

#include "program_child.h"
#include "support/x11_session.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using program_test::Child;
using program_test::has_line;
using program_test::Scratch;

TEST(CpuFaultsWindowX11, QuitsPromptlyInEveryMode) {
    x11_test::XServer x;
    if (!x.ready()) GTEST_SKIP() << "Xvfb is not available";
    for (const char* g : {"stuck_irq", "stuck_svc", "undefined", "bios_huffman"}) {
        SCOPED_TRACE(g);
        Scratch s(std::string("cpu_window_") + g);
        const auto toml = tolvane_test::cartridge(std::string("fault_") + g).parent_path() / "game.toml";
        Child c(s, x.name(), {"--no-launcher", "--state-dir", s.dir.string(), toml.string()});
        ASSERT_TRUE(c.wait_for_output("present-in-place ON", 30000)) << c.output();
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the guest is stuck by now
        EXPECT_EQ(c.terminate(3000), 128 + SIGTERM) << c.output();
    }
}
