// The program's --help through the real executable: the usage lines, then one line for every
// option the command line takes, so a player never has to read the source to find one.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "common/cli_value_flags.h"
#include "platform/switches.h"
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
                          "--no-launcher", "--classic-launcher", "--launcher", "--help", "--help-env"})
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

// --help-env: one line for every switch of the table, its name first, then its default and
// its meaning; nothing else is listed as a switch.
TEST(HelpText, EnvironmentListsEverySwitchWithItsDefault) {
    Scratch s("help-env");
    auto r = s.run({"--help-env"});
    ASSERT_EQ(r.exit_code, 0);
    std::map<std::string, std::string> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (line.rfind("  ", 0) == 0) {
            EXPECT_TRUE(lines.emplace(first, line).second) << "twice: " << first;
        }
    }
    const auto table = tolvane::platform::switch_table();
    EXPECT_EQ(lines.size(), table.size()) << r.output;
    for (const auto& sw : table) {
        SCOPED_TRACE(sw.name);
        const auto it = lines.find(sw.name);
        ASSERT_NE(it, lines.end());
        const std::string& line = it->second;
        const size_t dflt = line.find(sw.fallback, 2 + std::string(sw.name).size());
        ASSERT_NE(dflt, std::string::npos) << line;
        EXPECT_NE(line.find(sw.meaning, dflt + std::string(sw.fallback).size()), std::string::npos) << line;
    }
}

// The exit codes are stated where a script writer looks: 1 for every start-up or session
// failure, 2 to 4 for a replay playback alone.
TEST(HelpText, StatesTheExitCodes) {
    Scratch s("help-codes");
    auto r = s.run({"--help"});
    ASSERT_EQ(r.exit_code, 0);
    for (const char* line : {"Exit codes:\n", "  0  the run ended normally",
                             "  1  a start-up failure (configuration, BIOS, ROM, save, window) or a failed run\n",
                             "  2  --replay-diagnostic: the playback did not start\n",
                             "  3  --replay-diagnostic: the playback diverged\n",
                             "  4  --replay-diagnostic: the playback stopped before its end\n"})
        EXPECT_TRUE(program_test::has_line(r.output, line)) << line << "\nin:\n" << r.output;
}
