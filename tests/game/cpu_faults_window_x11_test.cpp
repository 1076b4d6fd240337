// Guests stuck outside user and system mode in a real window: the program still answers
// SIGTERM, whatever mode the guest is in (within a second on an idle machine; the bound below
// leaves room for a loaded one).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "program_child.h"
#include "support/x11_session.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using program_test::Child;
using program_test::has_line;
using program_test::Scratch;

TEST(CpuFaultsWindowX11, QuitsPromptlyInEveryMode) {
    x11_test::XServer x;
    if (!x.ready()) GTEST_SKIP() << x.why();
    // All four play side by side, so the wait until they are stuck is paid once.
    const char* const guests[] = {"stuck_irq", "stuck_svc", "undefined", "bios_huffman"};
    std::vector<std::unique_ptr<Scratch>> scratch;
    std::vector<std::unique_ptr<Child>> children;
    for (const char* g : guests) {
        scratch.push_back(std::make_unique<Scratch>(std::string("cpu_window_") + g));
        const Scratch& s = *scratch.back();
        const auto toml = tolvane_test::cartridge(std::string("fault_") + g).parent_path() / "game.toml";
        children.push_back(std::make_unique<Child>(s, x.name(), std::vector<std::string>{
            "--no-launcher", "--state-dir", s.dir.string(), toml.string()}));
    }
    for (std::size_t i = 0; i < children.size(); ++i)
        ASSERT_TRUE(children[i]->wait_for_output("present-in-place ON", 30000)) << guests[i] << "\n" << children[i]->output();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // every guest is stuck by now
    for (std::size_t i = 0; i < children.size(); ++i)
        EXPECT_EQ(children[i]->terminate(3000), 128 + SIGTERM) << guests[i] << "\n" << children[i]->output();
}
