// The program's --help through the real executable: the usage lines, then one line for every
// option the command line takes, so a player never has to read the source to find one.
#include <gtest/gtest.h>

#include <sstream>

#include "common/cli_value_flags.h"
#include "program_helpers.h"

using program_test::Scratch;

TEST(HelpText, EveryOptionHasALineOfItsOwn) {
    Scratch s("help");
    auto r = s.run({"--help"});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output.rfind("GelvoBimBamQuarn [--bios <path>] [--rom <path>] [game.toml]\n", 0), 0u) << r.output;
    std::vector<std::string> options(tolvane::kCliValueFlags.begin(), tolvane::kCliValueFlags.end());
    for (const char* o : {"--resize-view", "--no-resize-view", "--touch-emulation", "--view-density", "--fullscreen",
                          "--fullscreen=", "--quiet", "--bios-hle", "--no-bios-hle", "--bios-hle-keep-intro",
                          "--bios-skip-intro", "--no-bios-skip-intro", "--uncapped", "--window", "--no-window",
                          "--no-launcher", "--classic-launcher", "--launcher", "--help"})
        options.emplace_back(o);
    for (const std::string& o : options) {
        int lines = 0;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);) {
            // "  --name <value>  text" or "  -h, --help  text": the option is the line's first word.
            std::istringstream words(line);
            std::string first, second;
            words >> first >> second;
            if (first == "-h,") first = second;
            if (first == o || (o.back() == '=' && first.rfind(o, 0) == 0 && first != o)) ++lines;
        }
        EXPECT_EQ(lines, 1) << o << " in:\n" << r.output;
    }
}
