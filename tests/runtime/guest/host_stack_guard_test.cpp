// The host-stack guard: its marks, guest calls that never return unwound so the guest runs on,
// and a host recursion that ignores the unwind stopped with its message before the thread's
// stack overflows.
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

// Runs body on a thread of a small stack with the guard armed for it, as the session arms
// its own thread, and ends the process with 0 when body comes back.
void run_on_small_stack(void (*body)()) {
    static void (*g_body)() = nullptr;
    g_body = body;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kThreadStack);
    pthread_t t;
    auto entry = [](void*) -> void* {
        tolvane::host_stack_guard_arm_current(kThreadStack);
        g_body();
        return nullptr;
    };
    if (pthread_create(&t, &attr, entry, nullptr) != 0) std::abort();
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    std::exit(0);
}

// Steps for about `frames` frames of guest time; past them the present hook asks to quit, which
// ends runs that never return to the step loop.
void run_frames(runtime_test::Machine& m, uint64_t frames) {
    const uint64_t first = g_runtime_cycles;
    const auto spent = [first, frames] { return g_runtime_cycles - first >= frames * gba::kPpuCyclesPerFrame; };
    tolvane::runtime_set_frame_present_hook(spent);
    for (int i = 0; i < 100000 && !spent() && !tolvane::runtime_quit_requested(); ++i) m.step();
    tolvane::runtime_set_frame_present_hook(nullptr);
}

// The SWI vector issues the SWI again: every level is one more runtime_swi, dispatch and
// bridge on the host stack, and none returns. On the console that is a loop, so the guest
// must run on, the host frames unwound each time the stack gets deep.
void swi_vector_reissues_the_swi() {
    runtime_test::Machine m;
    gba::bios_hle_set_mode(gba::kBiosHleLle);
    m.bios_words(0x08, {0xEF0000FFu});
    m.ram_words(0x02000000u, {0xEF0000FFu});
    g_cpu.cpsr = 0x1Fu;
    g_cpu.R[13] = 0x03007F00u;
    g_cpu.r13_bank[3] = 0x03007FE0u;
    g_cpu.R[15] = 0x02000000u;
    run_frames(m, 2);
    if (g_runtime_swi_entries < 20000) std::abort();
    if ((g_cpu.cpsr & 0x1Fu) != 0x13u || (g_cpu.R[15] & ~1u) > 0x0Cu) std::abort();
}

// Interpreted code whose interrupt handler is itself: its Halt, VBlankIntrWait and IntrWait
// calls run the BIOS's code, whose waits take the interrupt whose handler calls them again.
void interrupt_handler_calls_that_never_return() {
    runtime_test::Machine m;
    gba::bios_hle_set_mode(gba::kBiosHleHle);
    m.ram_words(0x03000000u, {0xE59F0034u, 0xE1D010B2u, 0xE3510000u, 0x11C010B2u, 0x112FFFDFu, 0xE3A01901u,
                              0x00FFFE00u, 0, 0, 0, 0, 0, 0xFF000000u, 0xFFFFFFFFu, 0xE1402FFFu, 0xEF020000u,
                              0xEF050000u, 0xE3A00001u, 0xE3A01001u, 0xEF040000u, 0xEAFFFFFEu, 0x04000200u});
    runtime_init(m.bus);
    tolvane::g_dispatch.force_interp = true;
    gba::bios_hle_boot_skip(0x03000000u);
    bus_write_u32(0x03007FFC, 0x03000000u);
    bus_write_u16(0x04000004, 0x0018);
    bus_write_u16(0x04000102, 0x00C0);
    bus_write_u16(0x04000200, 0x000B);
    bus_write_u16(0x04000208, 1);
    run_frames(m, 4);
    if (g_runtime_swi_entries < 1000) std::abort();
}

TEST(HostStackGuardDeathTest, CallsThatNeverReturnUnwindAndTheGuestRunsOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        void (*body)();
    } cases[] = {{"swi vector", swi_vector_reissues_the_swi},
                 {"interrupt handler", interrupt_handler_calls_that_never_return}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(run_on_small_stack(c.body), testing::ExitedWithCode(0), "");
    }
}

// Host frames that never look at the unwind request still stop at the critical mark, with
// the message, before the stack overflows.
volatile uint32_t g_deepest = 1u << 30;  // never reached; keeps the recursion finite to the compiler
__attribute__((noinline)) void recurse_without_unwinding(uint32_t depth) {
    volatile char pad[512];
    pad[0] = char(depth);
    tolvane::detail::check_host_stack(0x08000000u + depth);
    if (depth < g_deepest) recurse_without_unwinding(depth + 1);
    pad[1] = pad[0];
}

TEST(HostStackGuardDeathTest, RunawayRecursionStopsWithTheGuardsMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(run_on_small_stack([] { recurse_without_unwinding(0); }),
                 "host stack exhausted at pc=0x080.*runaway host recursion");
}

} // namespace
