// The host-stack guard: its marks, and a runaway host recursion (a SWI vector that issues the
// SWI again, each level one more dispatch on the host stack) stopped with its message before
// the thread's stack overflows.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>

#include "runtime/guest/host_stack_guard.h"
#include "support/runtime_machine.h"

namespace {

// An address n bytes below this call's frame. The frame address, not a local's: an optimiser
// may return null for the address of a local that leaves its function.
__attribute__((noinline)) const void* below_here(uintptr_t n) {
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - n);
}

TEST(HostStackGuard, MarksFollowTheArmedSize) {
    tolvane::host_stack_guard_arm_current(0);
    EXPECT_FALSE(tolvane::host_stack_critically_low(below_here(64 << 20))) << "off: nothing is low";
    EXPECT_FALSE(tolvane::mobile_stack_over_budget(below_here(64 << 20)));

    tolvane::host_stack_guard_arm_current(2u << 20);
    EXPECT_FALSE(tolvane::host_stack_critically_low(below_here(0)));
    EXPECT_FALSE(tolvane::mobile_stack_over_budget(below_here(0)));
    // Well inside the armed 2 MiB, then past the budget mark, then past both.
    EXPECT_FALSE(tolvane::mobile_stack_over_budget(below_here(1 << 20)));
    EXPECT_TRUE(tolvane::mobile_stack_over_budget(below_here((2u << 20) - (256 << 10))));
    EXPECT_FALSE(tolvane::host_stack_critically_low(below_here((2u << 20) - (256 << 10))));
    EXPECT_TRUE(tolvane::host_stack_critically_low(below_here((2u << 20) - (64 << 10))));
    EXPECT_TRUE(tolvane::mobile_stack_over_budget(below_here((2u << 20) - (64 << 10))));

    // Too small to keep its reserves: the guard stays off rather than stopping at once.
    tolvane::host_stack_guard_arm_current(128u << 10);
    EXPECT_FALSE(tolvane::host_stack_critically_low(below_here(100 << 10)));
    tolvane::host_stack_guard_arm_current(0);
}

int g_entry_argc = 0;
int entry(int argc, char**) {
    g_entry_argc = argc;
    // Armed for the call's stack size while the entry runs.
    return tolvane::mobile_stack_over_budget(below_here(3u << 20)) ? 7 : 1;
}

TEST(HostStackGuard, MobileRunCallsTheEntryOnThisStack) {
    char arg0[] = "prog";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(tolvane::mobile_run_with_stack(entry, 1, argv, 2u << 20), 7);
    EXPECT_EQ(g_entry_argc, 1);
    EXPECT_FALSE(tolvane::mobile_stack_over_budget(below_here(3u << 20))) << "off again";
}

constexpr size_t kThreadStack = 2u << 20;

void* recurse_forever(void*) {
    tolvane::host_stack_guard_arm_current(kThreadStack);
    runtime_test::Machine m;
    gba::bios_hle_set_mode(gba::kBiosHleLle);
    // The SWI vector issues the SWI again: every level is one more runtime_swi, dispatch and
    // bridge on the host stack, and none ever returns.
    m.bios_words(0x08, {0xEF0000FFu});
    m.ram_words(0x02000000u, {0xEF0000FFu});
    g_cpu.cpsr = 0x1Fu;
    g_cpu.R[13] = 0x03007F00u;
    g_cpu.r13_bank[3] = 0x03007FE0u;
    g_cpu.R[15] = 0x02000000u;
    for (int i = 0; i < 1000; ++i) m.step();
    std::fprintf(stderr, "the recursion ended by itself\n");
    return nullptr;
}

void run_on_small_stack() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kThreadStack);
    pthread_t t;
    if (pthread_create(&t, &attr, recurse_forever, nullptr) != 0) std::abort();
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    std::exit(0);
}

TEST(HostStackGuardDeathTest, RunawayRecursionStopsWithTheGuardsMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(run_on_small_stack(), "host stack exhausted at pc=0x00000008 .*runaway host recursion");
}

} // namespace
