// The game's side runs: each keeps the CPU and the guest clock it found and puts back exactly
// those, also when another side run opens and closes inside it.
#include <gtest/gtest.h>

#include <cstdint>

#include "armv4t/arm_cpu_state.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/session/game_access.h"
#include "support/runtime_machine.h"

namespace {

using tolvane::SideRun;

TEST(SideRun, EachPutsBackWhatItFound) {
    {
        SideRun run;
        EXPECT_EQ(run.begin(), nullptr) << "no session bound";
    }
    runtime_test::Machine m("demo");
    g_cpu.R[4] = 0x1234;
    g_runtime_cycles = 1000;
    g_runtime_deadline = 5000;
    SideRun outer, inner;
    ASSERT_EQ(outer.begin(), m.bus);
    EXPECT_EQ(g_runtime_deadline, UINT64_MAX) << "no device event falls due in a side run";
    g_cpu.R[4] = 7;
    g_runtime_cycles = 2000;
    ASSERT_EQ(inner.begin(), m.bus);
    g_cpu.R[4] = 9;
    g_runtime_cycles = 3000;
    inner.end();
    EXPECT_EQ(g_cpu.R[4], 7u);
    EXPECT_EQ(g_runtime_cycles, 2000u);
    outer.end();
    EXPECT_EQ(g_cpu.R[4], 0x1234u);
    EXPECT_EQ(g_runtime_cycles, 1000u);
    EXPECT_EQ(g_runtime_deadline, 5000u);
}

} // namespace
