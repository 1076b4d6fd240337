// The self-heal bridge: where it stops, what it leaves on the call-return stack, and the
// dispatch-miss path that leads to it.
#include <gtest/gtest.h>

#include "platform/settings.h"
#include "runtime/guest/runtime_settings.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/guest/runtime_state.h"
#include "runtime/guest/self_heal.h"
#include "support/runtime_machine.h"

namespace {

constexpr uint16_t kBxLr = 0x4770, kBxR4 = 0x4720, kNop = 0x46C0, kStrbR0R1 = 0x7008;

class Bridge : public testing::Test {
protected:
    void SetUp() override {
        m_ = std::make_unique<runtime_test::Machine>();
        gba::bios_hle_boot_skip(0x08000000);
        g_cpu.cpsr = 0x3F; // system, Thumb
    }
    void TearDown() override {
        runtime_register_native_ram_templates(nullptr, 0, nullptr, 0);
        m_.reset();
    }
    static void stack(std::initializer_list<uint32_t> entries) {
        const std::vector<uint32_t> v(entries);
        runtime_call_stack_restore(v.data(), uint32_t(v.size()));
    }
    static std::vector<uint32_t> stack_now() {
        return {runtime_call_stack_data(), runtime_call_stack_data() + runtime_call_stack_depth()};
    }
    std::unique_ptr<runtime_test::Machine> m_;
};

TEST_F(Bridge, StopsWhereAWaitingFrameResumes) {
    struct Case {
        const char* name;
        uint32_t lr;
        std::vector<uint32_t> left;
    } cases[] = {
        {"the innermost frame", 0x02000101, {0x02000200, 0x02000300}},
        {"past two frames to the outermost", 0x02000201, {}},
        {"past one frame", 0x02000301, {0x02000200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_->ram_halfwords(0x02000000, {kBxLr});
        stack({0x02000200, 0x02000300, 0x02000100});
        g_cpu.R[14] = c.lr;
        EXPECT_EQ(runtime_bridge_interpret(0x02000000, 1, 0, 0), 1);
        EXPECT_EQ(g_cpu.R[15], c.lr & ~1u);
        EXPECT_EQ(stack_now(), c.left);
    }
}

TEST_F(Bridge, InnerCallsDoNotStopIt) {
    // bl sub; bx r4 ... sub: bx lr
    m_->ram_halfwords(0x02000000, {0xF000, 0xF806, kBxR4});
    m_->ram_halfwords(0x02000010, {kBxLr});
    stack({0x02000300, 0x02000200});
    g_cpu.R[4] = 0x02000201;
    const uint64_t before = tolvane::self_heal_interpreted_insns();
    EXPECT_EQ(runtime_bridge_interpret(0x02000000, 1, 0, 0), 1);
    EXPECT_EQ(g_cpu.R[15], 0x02000200u);
    EXPECT_EQ(stack_now(), std::vector<uint32_t>{0x02000300});
    EXPECT_EQ(tolvane::self_heal_interpreted_insns() - before, 4u) << "bl is two halfwords";
}

// Inside an interrupt, entries at or below the floor are the interrupted code's: a bridge whose
// innermost entry is one of them carries on the handler (and runs on past it), while a call the
// handler's native code made above the floor returns to it at its stop, its entry taken back.
// Run on past such a return, the bridge left the entry behind on every call, the stack filled
// and its frames were unwound at whatever instruction the guest was at.
TEST_F(Bridge, InsideAnInterruptACallOfTheHandlerStopsAtItsReturn) {
    struct Case {
        const char* name;
        uint32_t floor;
        int result;
        uint32_t pc;
        std::vector<uint32_t> left;
    } cases[] = {
        {"a call above the floor", 1, 1, 0x02000100, {0x02000300}},
        {"the interrupted code's own entry", 2, 0, 0x02000100, {0x02000300, 0x02000100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_->ram_halfwords(0x02000000, {kBxLr});
        m_->ram_halfwords(0x02000100, {0xE7FE});  // b .
        stack({0x02000300, 0x02000100});
        tolvane::g_call_stack.floor = c.floor;
        tolvane::g_exceptions.irq_nest_depth = 1;
        g_cpu.R[14] = 0x02000101;
        const int result = runtime_bridge_interpret(0x02000000, 1, 0, 50);
        tolvane::g_exceptions.irq_nest_depth = 0;
        tolvane::g_call_stack.floor = 0;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(g_cpu.R[15], c.pc);
        EXPECT_EQ(stack_now(), c.left);
    }
}

// HALTCNT answers the BIOS's own code only, so the halting store runs there.
TEST_F(Bridge, HaltEndsAFreeRunningBridgeAndKeepsTheStack) {
    m_->bios_words(0x200, {uint32_t(kNop) | uint32_t(kStrbR0R1) << 16, kNop});
    stack({0x02000300, 0x02000200});
    g_cpu.R[0] = 0;
    g_cpu.R[1] = 0x04000301;
    EXPECT_EQ(runtime_bridge_interpret(0x200, 1, 0, 0), 1);
    EXPECT_TRUE(m_->bus->io.halted);
    EXPECT_EQ(g_cpu.R[15], 0x204u);
    EXPECT_EQ(stack_now(), (std::vector<uint32_t>{0x02000300, 0x02000200}));
}

TEST_F(Bridge, HaltInTheBiosLoadsTheOpenBusLatch) {
    m_->bios_words(0x100, {0xE5C10000, 0xE1A00000, 0xE1A00000}); // strb r0, [r1]; nop; nop
    g_cpu.cpsr = 0x1F;
    g_cpu.R[0] = 0;
    g_cpu.R[1] = 0x04000301;
    EXPECT_EQ(runtime_bridge_interpret(0x100, 0, 0, 0), 1);
    EXPECT_EQ(g_cpu.R[15], 0x104u);
    EXPECT_EQ(m_->bus->bios_latch, m_->bus->prefetch_word(0x104, false));
    EXPECT_TRUE(m_->bus->bios_readable);
}

uint8_t g_static_bytes[4] = {0xC0, 0x46, 0xC0, 0x46};
void static_fn() {}

TEST_F(Bridge, TopLevelStopsAtTheNextStaticEntryButNotItsOwn) {
    static NativeRamTemplate t = {g_static_bytes, 4, 1, static_fn, nullptr, nullptr};
    static NativeRamEntry e = {uint64_t(0x46C0) * 2 + 1, 0, 0};
    runtime_register_native_ram_templates(&t, 1, &e, 1);
    // 0x02000000: nop nop (a template), b 0x02000020; 0x02000020: nop nop (a template)
    m_->ram_halfwords(0x02000000, {kNop, kNop, 0xE00C});
    m_->ram_halfwords(0x02000020, {kNop, kNop});
    g_cpu.R[14] = 0;
    EXPECT_EQ(runtime_bridge_interpret(0x02000000, 1, 0, 0), 1);
    EXPECT_EQ(g_cpu.R[15], 0x02000020u);

    // A loop back to its own entry keeps going until the caller's budget runs out.
    m_->ram_halfwords(0x02000000, {kNop, kNop, 0xE7FC}); // b 0x02000000
    EXPECT_EQ(runtime_bridge_interpret(0x02000000, 1, 0, 50), 0);
}

TEST_F(Bridge, TopLevelBridgeRecordsItsEntry) {
    m_->ram_halfwords(0x02000040, {kNop, kBxLr});
    g_cpu.R[14] = 0x02000081;
    tolvane::self_heal_reset();
    EXPECT_EQ(runtime_bridge_interpret(0x02000040, 1, 0, 0), 1);
    EXPECT_EQ(g_cpu.R[15], 0x02000080u) << "stopped at the fallback stop, LR";
    const auto misses = tolvane::self_heal_sorted_misses();
    ASSERT_EQ(misses.size(), 1u);
    EXPECT_EQ(misses[0].pc, 0x02000040u);
    EXPECT_EQ(misses[0].count, 0u);
    EXPECT_TRUE(misses[0].thumb);
}

// An instruction with no ARMv4T meaning takes the undefined-instruction exception as on the
// console: UND mode, the vector at 0x04, R14 the next instruction, the old CPSR in its SPSR;
// the bridge goes on from there (the project's BIOS spins at its undefined vector).
TEST_F(Bridge, UndefinedInstructionTakesTheException) {
    struct Case {
        const char* name;
        bool thumb;
        uint32_t word;
    } cases[] = {
        {"ARM undefined space", false, 0xE7F000F0},
        {"Thumb undefined (the v5 exchange suffix)", true, 0xE800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.thumb) m_->ram_halfwords(0x02000000, {kNop, uint16_t(c.word)});
        else m_->ram_words(0x02000000, {0xE1A00000, c.word});
        const uint32_t cpsr = c.thumb ? 0x3Fu : 0x1Fu;
        g_cpu.cpsr = cpsr;
        g_cpu.R[14] = 0;
        EXPECT_EQ(runtime_bridge_interpret(0x02000000, c.thumb ? 1 : 0, 0, 20), 0) << "still running";
        const uint32_t next = 0x02000000 + (c.thumb ? 4u : 8u);
        EXPECT_EQ(g_cpu.cpsr & 0xFFu, 0x9Bu) << "UND mode, ARM, IRQs masked";
        EXPECT_EQ(g_cpu.R[14], next);
        EXPECT_EQ(g_cpu.spsr_bank[5], cpsr);
        EXPECT_LT(g_cpu.R[15], 0x4000u) << "in the BIOS's undefined-instruction handler";
    }
}

// A top-level run entered at a spin loop whose LR points at the loop itself keeps going
// instead of stopping after each iteration. The budget stays short of the first vertical
// blank (whose yield ends a free-running run) even when idle elision skips from every
// iteration to the next device event: 100 instructions, fewer than the 160 drawn lines' events.
TEST_F(Bridge, SpinAtItsEntryIsNoStop) {
    m_->ram_halfwords(0x02000000, {0xE7FE}); // b .
    g_cpu.R[14] = 0x02000001;
    EXPECT_EQ(runtime_bridge_interpret(0x02000000, 1, 0, 100), 0);
    EXPECT_EQ(g_runtime_vblank_starts, 0u);
    EXPECT_EQ(g_cpu.R[15], 0x02000000u);
}

TEST(BridgeDeathTest, FatalStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            runtime_test::reset_runtime_globals();
            runtime_bridge_interpret(0x02000000, 1, 0, 0);
        },
        "runtime_arm: bridge interpret for pc=0x02000000 with no active bus");
    EXPECT_DEATH(
        {
            setenv("TOLVANE_STRICT_STATIC", "1", 1);
            tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
            runtime_test::Machine m;
            runtime_bridge_interpret(0x02000000, 1, 0, 0);
        },
        "runtime_arm: STRICT_STATIC bridge interpreter execution for pc=0x02000000 is forbidden; use verified AOT "
        "coverage.");
    std::filesystem::remove(tolvane::platform::executable_dir() / "crash.log");
}

// The miss handler in a fresh process, so its once-per-process notice is observable.
TEST(MissDeathTest, FirstMissPersistsAndNotifiesOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            runtime_test::Machine m;
            m.ram_halfwords(0x02000000, {kBxLr});
            g_cpu.cpsr = 0x3F;
            g_cpu.R[14] = 0x02000101;
            runtime_dispatch_miss(0x02000001);
            g_cpu.cpsr = 0x1F;
            m.ram_words(0x02000000, {0xE12FFF1E});
            g_cpu.R[14] = 0x02000100;
            runtime_dispatch_miss(0x02000000);
            const auto misses = tolvane::self_heal_sorted_misses();
            const bool ok = misses.size() == 1 && misses[0].pc == 0x02000000 && !misses[0].thumb && misses[0].count == 2;
            std::fputs(ok ? "ledger ok\n" : "ledger wrong\n", stderr);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "^self_heal: NOT_STATIC; missing static coverage detected; interpreter bridge active, recording a TOML "
        "proposal. Set TOLVANE_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\nledger ok\n$");
}

TEST(MissDeathTest, TraceOnMissMatchesItsAddress) {
    struct Case {
        const char* value;
        uint32_t pc;
        bool dumps;
    } cases[] = {{"0x02000000", 0x02000000, true}, {"1", 0x02000010, true}, {"2", 0x02000000, false},
                 {"0x02000010", 0x02000000, false}};
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EXIT(
            {
                setenv("TOLVANE_TRACE_ON_DISPATCH_MISS", c.value, 1);
                tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
                runtime_test::Machine m;
                m.ram_halfwords(c.pc, {kBxLr});
                g_cpu.cpsr = 0x3F;
                g_cpu.R[14] = 0x02000101;
                runtime_dispatch_miss(c.pc);
                std::exit(0);
            },
            testing::ExitedWithCode(0),
            c.dumps ? "runtime_trace: dispatch-miss trace for pc=0x0" + std::to_string(c.pc == 0x02000000 ? 2000000 : 2000010) +
                          "\nruntime_trace: last [0-9]+ event"
                    : std::string("^self_heal[^\n]*\n$"));
    }
}

} // namespace

namespace {
uint32_t g_observed = 0;
void count_entry(uint32_t pc, uint32_t thumb) {
    if (pc == 0x02000020 && thumb) ++g_observed;
}
} // namespace

// Interpreted code never dispatches: the bridge and forced interpretation report the entry
// points the dispatch observer watches (the sound driver's tick) themselves, once per call.
TEST_F(Bridge, ReportsWatchedEntriesOncePerCall) {
    // 0x02000000: bl 0x02000020 (twice), then b .; 0x02000020: nop, bx lr
    m_->ram_halfwords(0x02000000, {0xF000, 0xF80E, 0xF000, 0xF80C, 0xE7FE});
    m_->ram_halfwords(0x02000020, {kNop, kBxLr});
    g_runtime_observed_pcs[0] = 0x02000020;
    g_runtime_observed_pc_count = 1;
    g_runtime_dispatch_observer = count_entry;
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced interpretation" : "bridge");
        g_observed = 0;
        g_cpu.cpsr = 0x3F;
        g_cpu.R[14] = 0;
        g_cpu.R[15] = 0x02000000;
        if (forced) {
            for (int i = 0; i < 12; ++i) runtime_force_interp_step();
        } else {
            EXPECT_EQ(runtime_bridge_interpret(0x02000000, 1, 0, 12), 0);
        }
        EXPECT_EQ(g_observed, 2u);
    }
    g_runtime_dispatch_observer = nullptr;
    g_runtime_observed_pc_count = 0;
}

namespace {
std::vector<uint32_t> g_entries;
uint32_t g_entry_r0 = 0;
void note_entry(uint32_t pc) {
    g_entries.push_back(pc);
    g_entry_r0 = g_cpu.R[0];
}
} // namespace

// A call the interpreter takes reports its target to the function-entry hook (with the
// arguments in place), as a translated function's prologue does; a call not taken reports none.
TEST_F(Bridge, TakenCallsReachTheFunctionEntryHook) {
    // Thumb at 0x02000000: movs r0, #7; bl 0x02000020 (twice); b .; 0x02000020: bx lr
    m_->ram_halfwords(0x02000000, {0x2007, 0xF000, 0xF80D, 0xF000, 0xF80B, 0xE7FE});
    m_->ram_halfwords(0x02000020, {kBxLr});
    // ARM at 0x02000100: mov r0, #7; cmp r0, r0; blne 0x02000200; bleq 0x02000200; b .
    m_->ram_words(0x02000100, {0xE3A00007, 0xE1500000, 0x1B00003C, 0x0B00003B, 0xEAFFFFFE});
    m_->ram_words(0x02000200, {0xE12FFF1E}); // bx lr
    g_runtime_fn_entry_hook = note_entry;
    struct Case {
        const char* name;
        bool forced;
        uint32_t entry, cpsr;
        std::vector<uint32_t> want;
    } cases[] = {
        {"bridge, two taken calls", false, 0x02000000, 0x3F, {0x02000020, 0x02000020}},
        {"forced, two taken calls", true, 0x02000000, 0x3F, {0x02000020, 0x02000020}},
        {"bridge, ARM: the call not taken is not reported", false, 0x02000100, 0x1F, {0x02000200}},
        {"forced, ARM: the call not taken is not reported", true, 0x02000100, 0x1F, {0x02000200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_entries.clear();
        g_entry_r0 = 0;
        g_cpu.cpsr = c.cpsr;
        g_cpu.R[0] = 0;
        g_cpu.R[14] = 0;
        g_cpu.R[15] = c.entry;
        if (c.forced) {
            for (int i = 0; i < 12; ++i) runtime_force_interp_step();
        } else {
            EXPECT_EQ(runtime_bridge_interpret(c.entry, c.cpsr >> 5 & 1u, 0, 12), 0);
        }
        EXPECT_EQ(g_entries, c.want);
        if (!c.want.empty()) {
            EXPECT_EQ(g_entry_r0, 7u);
        }
    }
    g_runtime_fn_entry_hook = nullptr;
}
