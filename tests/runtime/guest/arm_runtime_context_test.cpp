// The execution-context record: capture and restore round trip, the checks that refuse a
// bad record before anything changes, the suspension flags of resumable dispatch, and what a
// reset starts over and what it keeps.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_session.h"
#include "runtime/guest/runtime_state.h"

namespace {

// Exercises the runtime's global execution state by setting registers, call entries and SWI
// continuations, then capturing, restoring, suspending or resetting them. The fixture gives its
// tests a started runtime, a zeroed processor and no resumable context, and resets the runtime
// afterwards, because the state lives in globals that one test could leak into the next. Records
// travel through a RuntimeArmContext that a test captures, may alter, and hands back to restore.
// The reset test stands outside the fixture, so it saves and puts back the two settings that a
// reset keeps.
class Context : public testing::Test {
protected:
    void SetUp() override {
        runtime_init(nullptr);
        g_cpu = ArmCpuState{};
        tolvane::runtime_set_resumable_context(nullptr);
    }
    void TearDown() override { tolvane::runtime_reset_state(); }
};

TEST_F(Context, CaptureAndRestoreRoundTrip) {
    g_cpu.R[3] = 0x33;
    g_cpu.cpsr = 0x3F;
    runtime_call_push_return(0x100);
    runtime_call_push_return(0x200);
    // Restoring a one-entry ledger gives the capture below a pending SWI continuation to record
    // without running a SWI.
    tolvane::runtime_restore_swi_context({{0x08000010, 0x0800000C}});
    tolvane::RuntimeArmContext ctx;
    tolvane::runtime_capture_arm_context(ctx);
    EXPECT_EQ(ctx.call_entries, (std::vector<uint32_t>{0x100, 0x200}));
    ASSERT_EQ(ctx.swi_ledger.size(), 1u);

    // The live state is cleared between capture and restore, so the values checked afterwards come
    // from the record and not from leftovers.
    runtime_init(nullptr);
    g_cpu = ArmCpuState{};
    tolvane::runtime_restore_arm_context(ctx);
    EXPECT_EQ(g_cpu.R[3], 0x33u);
    EXPECT_EQ(g_cpu.cpsr, 0x3Fu);
    EXPECT_EQ(runtime_call_stack_depth(), 2u);
    // 0x200 was pushed last, so it is the entry a return has to match. The depth is checked before
    // this query.
    EXPECT_EQ(runtime_call_should_return(0x200), 1u);
    std::vector<tolvane::RuntimeSwiContinuation> ledger;
    tolvane::runtime_capture_swi_context(ledger);
    EXPECT_EQ(ledger.size(), 1u);
}

TEST_F(Context, RestoreRefusesBadRecords) {
    struct Case {
        const char* name;
        // The lambdas in the table capture nothing, which lets them convert to a plain function
        // pointer. Each one breaks a single rule in an otherwise valid record.
        void (*spoil)(tolvane::RuntimeArmContext&);
        const char* message;
    } cases[] = {
        {"ledger too deep", [](tolvane::RuntimeArmContext& c) { c.swi_ledger.resize(65); }, "invalid SWI continuation depth"},
        {"too many call entries", [](tolvane::RuntimeArmContext& c) { c.call_entries.resize(1025); },
         "invalid runtime execution context"},
        {"floor above the entries", [](tolvane::RuntimeArmContext& c) { c.floor = 3; }, "invalid runtime execution context"},
        {"IRQ depth without continuations", [](tolvane::RuntimeArmContext& c) { c.irq_nest_depth = 1; },
         "invalid runtime execution context"},
        {"continuation below its floor",
         [](tolvane::RuntimeArmContext& c) {
             // One continuation for a depth of 1 satisfies the count rule, so the refusal comes
             // from the continuation's own check: its seventh value, 1, lies below its sixth, 2.
             c.irq_nest_depth = 1;
             c.irq_continuations.push_back({0, 0, 0, 0, 0, 2, 1, 0});
         },
         "invalid IRQ continuation"},
        {"continuation above the entries",
         [](tolvane::RuntimeArmContext& c) {
             // Here the sixth value is 0, so the floor rule holds, but the seventh, 3, exceeds the
             // two call entries pushed by the loop.
             c.irq_nest_depth = 1;
             c.irq_continuations.push_back({0, 0, 0, 0, 0, 0, 3, 0});
         },
         "invalid IRQ continuation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime_init(nullptr);
        runtime_call_push_return(0x100);
        runtime_call_push_return(0x200);
        g_cpu.R[0] = 7;
        tolvane::RuntimeArmContext ctx;
        tolvane::runtime_capture_arm_context(ctx);
        // The record says 99 while the live register holds 7. A restore that copied registers
        // before finishing its checks would leave 99 behind and fail the comparison below.
        ctx.cpu.R[0] = 99;
        c.spoil(ctx);
        // A try block is used instead of EXPECT_THROW because the message is compared too; it
        // tells which check refused the record.
        try {
            tolvane::runtime_restore_arm_context(ctx);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(g_cpu.R[0], 7u) << "nothing changed";
        EXPECT_EQ(runtime_call_stack_depth(), 2u);
    }
}

TEST_F(Context, SuspensionStopsDispatchAtTheSuspendedPc) {
    g_cpu.R[15] = 0x08000100;
    // With return yield off, suspending leaves by exception and does not set the suspended flag.
    EXPECT_THROW(tolvane::runtime_suspend_dispatch(), tolvane::RuntimeDispatchYield);
    EXPECT_FALSE(tolvane::runtime_dispatch_suspended());
    // With return yield on, the same call returns 1 instead of throwing, and the PC at that
    // moment, 0x08000100, becomes the address to hold.
    tolvane::runtime_set_return_yield(true);
    EXPECT_EQ(tolvane::runtime_suspend_dispatch(), 1);
    // The PC is moved away on purpose, so that the next dispatch has to put 0x08000100 back for
    // the check to pass.
    g_cpu.R[15] = 0x08000200;
    runtime_dispatch(0x08000300); // nothing runs
    EXPECT_EQ(g_cpu.R[15], 0x08000100u);
    // The same is tried through a cancelled return: the PC goes back to the suspended address
    // although the cancelled entry matches the one just pushed.
    g_cpu.R[15] = 0x0;
    runtime_call_push_return(0x400);
    runtime_call_cancel_return(0x400);
    EXPECT_EQ(g_cpu.R[15], 0x08000100u);
    EXPECT_EQ(runtime_call_stack_depth(), 1u) << "a suspended cancel pops nothing";
    EXPECT_TRUE(tolvane::runtime_dispatch_suspended());
    // Turning return yield off also ends the suspension; no separate call clears the flag.
    tolvane::runtime_set_return_yield(false);
    EXPECT_FALSE(tolvane::runtime_dispatch_suspended());
}

TEST_F(Context, ResumableContextRefusesInterpretation) {
    tolvane::RuntimeArmContext ctx;
    tolvane::runtime_set_resumable_context(&ctx);
    EXPECT_TRUE(tolvane::runtime_has_resumable_context());
    g_cpu.cpsr = 0x3F;
    try {
        // Bit 0 of the address is set, yet the message prints 08000100: the address is reported
        // without it. The Thumb label agrees with the T bit, bit 5, in the cpsr value 0x3F.
        runtime_dispatch(0x08000101);
        ADD_FAILURE() << "dispatched";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "multiplayer native dispatch entry is missing: 08000100 (Thumb)");
    }
    // A hook that asks for interpretation at whatever address it is given still ends in the logic
    // error while a resumable context is installed.
    g_runtime_force_interp_hook = [](uint32_t, uint32_t) { return true; };
    EXPECT_THROW(runtime_dispatch(0x08000100), std::logic_error);
    // The hook is a global, so it is cleared here. EXPECT_THROW does not end the test on failure,
    // so this line is reached either way.
    g_runtime_force_interp_hook = nullptr;
}

// A second run in one process gets the per-run notices and dumps again; the line-drawing
// profile and the session's BIOS choice span runs.
TEST(Reset, StartsThePerRunPartsOverAndKeepsTheProcessParts) {
    struct Part {
        const char* name;
        void (*set)();
        bool (*is_set)();
        // The value is_set must return after the reset: true for a part that survives, false for
        // one that starts over.
        bool kept;
    };
    const Part parts[] = {
        {"hang dump", [] { tolvane::detail::g_session.hang.dumped = true; },
         [] { return tolvane::detail::g_session.hang.dumped; }, false},
        {"miss notice", [] { tolvane::detail::g_session.miss_once.notice_logged = true; },
         [] { return tolvane::detail::g_session.miss_once.notice_logged; }, false},
        {"call-stack overflows", [] { tolvane::g_call_stack.overflows = 3; },
         [] { return tolvane::g_call_stack.overflows != 0; }, false},
        {"forced interpretation", [] { tolvane::g_dispatch.force_interp = true; },
         [] { return tolvane::g_dispatch.force_interp; }, false},
        {"clock evidence", [] { tolvane::g_clock.idle_disturb_epoch = 9; },
         [] { return tolvane::g_clock.idle_disturb_epoch != 0; }, false},
        {"line-drawing profile", [] { tolvane::g_clock.scanline_lines = 7; },
         [] { return tolvane::g_clock.scanline_lines == 7; }, true},
        {"BIOS mode", [] { tolvane::g_exceptions.bios_hle_mode = 2; },
         [] { return tolvane::g_exceptions.bios_hle_mode == 2; }, true},
    };
    // These two survive the reset, so without saving them the test values 7 and 2 would remain for
    // whatever runs next in the process.
    const uint64_t lines = tolvane::g_clock.scanline_lines;
    const uint32_t bios_mode = tolvane::g_exceptions.bios_hle_mode;
    // The parts are all set before a single reset, so one call has to sort the kept from the
    // cleared.
    for (const Part& p : parts) p.set();
    tolvane::runtime_reset_state();
    for (const Part& p : parts) EXPECT_EQ(p.is_set(), p.kept) << p.name;
    tolvane::g_clock.scanline_lines = lines;
    tolvane::g_exceptions.bios_hle_mode = bios_mode;
}

} // namespace
