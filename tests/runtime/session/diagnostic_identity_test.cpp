// The recording switch in config.ini and the build identity of the BUILD line.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cinttypes>
#include <fstream>
#include <iterator>

#include "platform/platform.h"
#include "runtime/session/diagnostic_identity.h"
#include "runtime/session/replay_hash.h"
#include "scratch_folder.h"

using namespace tolvane;

namespace {

using DiagnosticIdentity = ScratchFolderTest;

TEST_F(DiagnosticIdentity, ReplayCaptureSetting) {
    const struct {
        const char* ini;
        bool default_value;
        bool want;
    } cases[] = {
        {"[Diagnostics]\nreplay_capture = 0\n", true, false},
        {"[Diagnostics]\r\n  replay_capture\t=\t0  \r\n", true, false},
        {"[Diagnostics]\nreplay_capture = off\n", false, true},
        {"[Diagnostics]\nreplay_capture =\n", false, true},
        {"[Diagnostics]\nreplay_capture = 00\n", false, true},
        {"[diagnostics]\nreplay_capture = 0\n", true, true},           // section names are exact
        {"[Diagnostics]\nReplay_Capture = 0\n", true, true},           // so are keys
        {"[Audio]\nreplay_capture = 0\n", true, true},
        {"replay_capture = 0\n[Diagnostics]\n", true, true},
        {"[Diagnostics]\nreplay_capture = 0\nreplay_capture = 1\n", false, true},
        {"[Diagnostics]\nreplay_capture = 1\n[Other]\nreplay_capture = 0\n", false, true},
        {"[ Diagnostics \nreplay_capture = 0\n", true, false},          // no ']': the name runs to the end
        {"[Diagnostics]\n; replay_capture = 0\n# replay_capture = 0\nreplay_capture\n", true, true},
        {"", false, false},
    };
    for (const auto& c : cases) {
        put(p("config.ini"), c.ini);
        EXPECT_EQ(diagnostic_replay_setting(p("config.ini"), c.default_value), c.want) << c.ini;
    }
    EXPECT_TRUE(diagnostic_replay_setting(p("missing.ini"), true));
    EXPECT_FALSE(diagnostic_replay_setting(p("missing.ini"), false));
}

// The recordings' budget in MiB from config.ini, else 512 MiB; a value out of range or not a
// whole number counts as none. (The environment, read once a process, wins over both: the
// program's own test shows it.)
TEST_F(DiagnosticIdentity, RecordingBudgetSetting) {
    const struct {
        const char* ini;
        uint64_t want_mib;
    } cases[] = {
        {"", 512},
        {"[Diagnostics]\nreplay_budget_mib = 64\n", 64},
        {"[Diagnostics]\nreplay_budget_mib = 0\n", 0}, // no bound
        {"[Diagnostics]\nreplay_budget_mib = 16\n", 16},
        {"[Diagnostics]\nreplay_budget_mib = 1048576\n", 1048576},
        {"[Diagnostics]\nreplay_budget_mib = 15\n", 512},
        {"[Diagnostics]\nreplay_budget_mib = 1048577\n", 512},
        {"[Diagnostics]\nreplay_budget_mib = 99999999999\n", 512},
        {"[Diagnostics]\nreplay_budget_mib = 64MiB\n", 512},
        {"[Diagnostics]\nreplay_budget_mib = -20\n", 512},
        {"[Diagnostics]\nreplay_budget_mib =\n", 512},
        {"[Launcher]\nreplay_budget_mib = 64\n", 512},
        {"[Diagnostics]\nreplay_budget_mib = 64\nreplay_budget_mib = 32\n", 32},
    };
    ASSERT_EQ(std::getenv("TOLVANE_DIAGNOSTICS_BUDGET_MIB"), nullptr);
    for (const auto& c : cases) {
        put(p("config.ini"), c.ini);
        EXPECT_EQ(diagnostic_recording_budget(p("config.ini"), {}), c.want_mib << 20) << c.ini;
    }
    EXPECT_EQ(diagnostic_recording_budget(p("missing.ini"), {}), 512ull << 20);
    // The switch wins over the file when it is a budget; one that is not leaves the file's.
    put(p("config.ini"), "[Diagnostics]\nreplay_budget_mib = 32\n");
    tolvane::platform::SessionSettings env;
    env.diagnostics_budget_mib.value = "64";
    EXPECT_EQ(diagnostic_recording_budget(p("config.ini"), env), 64ull << 20);
    env.diagnostics_budget_mib.value = "lots";
    EXPECT_EQ(diagnostic_recording_budget(p("config.ini"), env), 32ull << 20);
}

TEST(DiagnosticBuild, RevisionAndExecutableHash) {
    const std::string rev = diagnostic_engine_revision();
    ASSERT_GE(rev.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_TRUE(std::isxdigit(uint8_t(rev[i])) && !std::isupper(uint8_t(rev[i]))) << rev;
    EXPECT_TRUE(rev.size() == 12 || rev.substr(12) == "-dirty") << rev;

    std::ifstream self(tolvane::platform::executable_path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(self), {}};
    ASSERT_FALSE(bytes.empty());
    char want[17];
    std::snprintf(want, sizeof want, "%016" PRIx64, tolvane::debug::replay_hash(bytes.data(), bytes.size()));
    EXPECT_EQ(diagnostic_executable_hash(), want);
    EXPECT_EQ(diagnostic_executable_hash(), want) << "the same on every call";
}

} // namespace
