// The switch record: one row per variable, the accessors' reading of a value, and when a value
// is taken from the environment (a "start" switch at a reload or through env_set, a "live" one
// at every read).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/switches.h"

namespace sw = tolvane::platform::sw;
using tolvane::platform::Switch;
using tolvane::platform::SwitchRead;

TEST(Switches, EveryRowIsNamedOnceAndFoundByItsName) {
    std::set<std::string> names;
    for (const auto& row : tolvane::platform::switch_table()) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_STRNE(row.fallback, "");
        EXPECT_STRNE(row.meaning, "");
        const auto found = tolvane::platform::switch_named(row.name);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(&found->info(), &row);
    }
    EXPECT_FALSE(tolvane::platform::switch_named("TOLVANE_NO_SUCH_SWITCH").has_value());
}

TEST(Switches, AValueReadsAsFlagAndNumberTheWayTheProgramAlwaysHas) {
    const Switch s = sw::lng_smoke_frames;  // live: the value below is what it reads
    ASSERT_EQ(s.info().read, SwitchRead::live);
    const struct {
        const char* value;  // null: unset
        bool set, on;
        std::optional<long long> number;
    } cases[] = {
        {nullptr, false, false, std::nullopt}, {"", true, false, std::nullopt}, {"0", true, false, 0},
        {"01", true, false, 1},                {"1", true, true, 1},            {"yes", true, true, std::nullopt},
        {"0x10", true, false, 16},             {"12a", true, true, std::nullopt}, {"-3", true, true, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) ::setenv(s.name(), c.value, 1);
        else ::unsetenv(s.name());
        EXPECT_EQ(s.is_set(), c.set);
        EXPECT_EQ(s.on(), c.on);
        EXPECT_EQ(s.number(), c.number);
        EXPECT_EQ(s.text(), c.value ? std::optional<std::string>(c.value) : std::nullopt);
    }
    ::unsetenv(s.name());
}

TEST(Switches, AStartSwitchKeepsItsValueUntilAReloadOrTheProcessSetsIt) {
    const Switch s = sw::gelvo_ws_time;
    ASSERT_EQ(s.info().read, SwitchRead::start);
    ::setenv(s.name(), "first", 1);
    tolvane::platform::reload_switches();
    EXPECT_EQ(s.text(), "first");
    ::setenv(s.name(), "second", 1);  // behind the record's back
    EXPECT_EQ(s.text(), "first");
    tolvane::platform::reload_switches();
    EXPECT_EQ(s.text(), "second");
    tolvane::platform::env_set(s.name(), "third", true);
    EXPECT_STREQ(s.raw(), "third");
    ::unsetenv(s.name());
    tolvane::platform::reload_switches();
    EXPECT_FALSE(s.is_set());
}
