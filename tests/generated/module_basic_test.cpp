// The hand-written module of the module_basic cartridge against the reference interpreter on
// the same cartridge: registers, memory and cycles, with yields at every instruction, the
// call-return paths, a wait-state change mid-function and the host stack under tail calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>

#include "common/bytes.h"
#include "generated/module_check.h"
#include "machine_fixture.h"
#include "support/testdata.h"

tolvane::generated::ModuleTables module_basic_tables();

namespace {

using module_test::Machine;

constexpr uint32_t kMain = 0x08001000u;
constexpr uint32_t kFinish = 0x08001032u;
constexpr uint32_t kOuterCall = 0x08001088u;
constexpr uint32_t kWaitcntOps = 0x080010C8u;
constexpr uint32_t kSpinA = 0x080010DCu;
constexpr uint32_t kSpinDone = 0x080010E6u;

std::vector<uint8_t> cartridge_image() {
    auto rom = module_test::read_image(tolvane_test::cartridge("module_basic"));
    EXPECT_GE(rom.size(), 0x10FCu);
    return rom;
}

// The module names fixed addresses: the cartridge must hold the code it was written for.
TEST(ModuleBasic, CartridgeHoldsTheTranslatedInstructions) {
    const auto rom = cartridge_image();
    ASSERT_GE(rom.size(), 0x10FCu);
    struct Word {
        uint32_t addr;
        uint32_t value;
        uint32_t width;
    };
    const Word words[] = {
        {0x08001000u, 0xB510u, 2},     {0x08001006u, 0xF816u, 2},     {0x08001030u, 0xE7FFu, 2},
        {0x08001042u, 0x40B5u, 2},     {0x08001064u, 0x590Bu, 2},     {0x08001084u, 0xD1FCu, 2},
        {0x08001098u, 0x4718u, 2},     {0x0800109Cu, 0xE92D4030u, 4}, {0x080010B8u, 0xE0832594u, 4},
        {0x080010C4u, 0xE12FFF1Eu, 4}, {0x080010CEu, 0x800Au, 2},     {0x080010E4u, 0x46BFu, 2},
        {0x080010E8u, 0x0800109Cu, 4}, {0x080010F8u, 0x00000014u, 4},
    };
    for (const Word& w : words) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < w.width; ++i) v |= uint32_t(rom[(w.addr - 0x08000000u) + i]) << (8 * i);
        EXPECT_EQ(v, w.value) << std::hex << "at 0x" << w.addr;
    }
}

TEST(ModuleBasic, TablesPassTheModuleChecks) {
    std::string why;
    EXPECT_TRUE(tolvane::generated::check_module(module_basic_tables(), &why)) << why;
    // The dispatcher reads the same tables by name.
    EXPECT_EQ(module_basic_tables().dispatch, kDispatchTable);
    uint32_t off = 0;
    ASSERT_NE(gba_symbol_lookup(0x080010A4u, &off), nullptr);
    EXPECT_STREQ(gba_symbol_lookup(0x080010A4u, &off), "gf_afunc_0800109C");
    EXPECT_EQ(off, 8u);
    EXPECT_STREQ(gba_symbol_lookup(0x08001000u, &off), "gf_tfunc_08001000");
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(gba_symbol_lookup(0x02FFFFFEu, &off), nullptr) << "below the lowest symbol";
}

module_test::Snapshot native_program(uint32_t yield_at, bool* yielded = nullptr) {
    Machine m(cartridge_image());
    m.enter(kMain, true);
    g_cpu.R[14] = kFinish | 1u;
    m.run_native(kFinish, yield_at);
    if (yielded) *yielded = m.yielded();
    EXPECT_EQ(runtime_call_stack_depth(), 0u) << "every call-return entry is taken back";
    return m.snapshot();
}

module_test::Snapshot interpreted_program() {
    Machine m(cartridge_image());
    m.enter(kMain, true);
    g_cpu.R[14] = kFinish | 1u;
    m.run_interpreter(kFinish);
    return m.snapshot();
}

TEST(ModuleBasic, WholeProgramMatchesTheInterpreter) {
    const auto native = native_program(0);
    const auto interp = interpreted_program();
    EXPECT_EQ(native.cpu.R[15], kFinish);
    EXPECT_GT(native.cycles, 300u);
    module_test::expect_same_state(native, interp, "native vs interpreter");
    // mem_ops leaves its three loads in EWRAM: the misaligned word rotated by 16, the odd
    // halfword rotated by 8, the odd signed halfword as its sign-extended byte.
    const auto word = [&](uint32_t off) { return tolvane::load_le32(&native.ewram[off]); };
    EXPECT_EQ(word(0x100), 0xCDEF89ABu);
    EXPECT_EQ(word(0x104), 0xEF0000CDu);
    EXPECT_EQ(word(0x108), 0xFFFFFFCDu);
}

// The program up to waitcnt_ops under other wait-state settings, among them the cartridge
// prefetch buffer: the run-time cost terms (waits, prefetch adjustments of data accesses and
// multiplies) agree with the interpreter's.
TEST(ModuleBasic, ProgramMatchesTheInterpreterUnderOtherWaitStates) {
    struct Case {
        const char* name;
        uint16_t waitcnt;
    };
    const Case cases[] = {
        {"power-on", 0x0000},
        {"prefetch buffer on", 0x4000},
        {"fast first window with prefetch", 0x4317},
        {"slowest first window", 0x000C},
    };
    std::vector<uint64_t> cycles;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module_test::Snapshot native, interp;
        for (int engine = 0; engine < 2; ++engine) {
            Machine m(cartridge_image());
            m.bus().write16(0x04000204u, c.waitcnt);
            EXPECT_EQ(g_runtime_waits.prefetch_enabled != 0, (c.waitcnt & 0x4000) != 0);
            m.enter(kMain, true);
            g_cpu.R[14] = kFinish | 1u;
            if (engine == 0) {
                m.run_native(kWaitcntOps);
                native = m.snapshot();
            } else {
                m.run_interpreter(kWaitcntOps);
                interp = m.snapshot();
            }
        }
        EXPECT_EQ(native.cpu.R[15], kWaitcntOps);
        cycles.push_back(native.cycles);
        module_test::expect_same_state(native, interp, "native vs interpreter");
    }
    ASSERT_EQ(cycles.size(), 4u);
    EXPECT_LT(cycles[1], cycles[0]) << "the prefetch buffer saves cycles";
    EXPECT_LT(cycles[2], cycles[1]);
    EXPECT_GT(cycles[3], cycles[0]);
}

// Every instruction the program executes can be the point of a yield; resuming through its
// resume entry gives the same end state and the same clock as running straight through.
TEST(ModuleBasic, YieldAtEveryInstructionResumesToTheSameEnd) {
    const auto straight = native_program(0);
    const std::set<uint32_t> never_run = {0x08001090u, 0x08001092u}; // skipped by inner_skip's return
    const std::set<uint32_t> not_in_program = {0x03000000u, 0x03000002u, 0x03000004u, 0x03000006u, kFinish, 0x080010DCu, 0x080010DEu, 0x080010E0u,
                                               0x080010E2u, 0x080010E4u, kSpinDone};
    uint32_t tried = 0;
    for (uint32_t i = 0; i < kDispatchTableLen; ++i) {
        const uint32_t pc = kDispatchTable[i].pc;
        if (not_in_program.count(pc)) continue;
        SCOPED_TRACE(::testing::Message() << "yield at 0x" << std::hex << pc);
        bool yielded = false;
        const auto resumed = native_program(pc, &yielded);
        EXPECT_EQ(yielded, never_run.count(pc) == 0);
        module_test::expect_same_state(straight, resumed, "straight vs resumed");
        ++tried;
    }
    EXPECT_GT(tried, 90u);
}

// inner_skip returns to outer_call's caller: the BL frame of outer_call sees another R15,
// cancels its entry and returns too.
TEST(ModuleBasic, ReturnPastACallerCancelsItsEntry) {
    module_test::Snapshot native, interp;
    for (int engine = 0; engine < 2; ++engine) {
        Machine m(cartridge_image());
        m.enter(kOuterCall, true);
        g_cpu.R[14] = kSpinDone | 1u;
        const uint32_t sp = g_cpu.R[13];
        if (engine == 0) {
            m.run_native(kSpinDone);
            EXPECT_EQ(runtime_call_stack_depth(), 0u);
            EXPECT_EQ(g_cpu.R[0], 42u) << "the instruction after the cancelled call never ran";
            EXPECT_EQ(g_cpu.R[3], kSpinDone | 1u);
            EXPECT_EQ(g_cpu.R[13], sp);
            native = m.snapshot();
        } else {
            m.run_interpreter(kSpinDone);
            interp = m.snapshot();
        }
    }
    module_test::expect_same_state(native, interp, "native vs interpreter");
}

// WAITCNT changes in the middle of waitcnt_ops: the store is costed with the wait states in
// force before it, every later instruction with the new ones.
TEST(ModuleBasic, WaitStateChangeMidFunction) {
    {
        Machine m(cartridge_image());
        m.enter(kWaitcntOps, true);
        g_cpu.R[14] = kSpinDone | 1u;
        g_runtime_break_pc = 0x080010D0u; // the instruction after the store
        runtime_dispatch(g_cpu.R[15]);
        ASSERT_EQ(g_cpu.R[15], 0x080010D0u);
        EXPECT_EQ(g_runtime_waits.n16[8], 3u) << "the store took effect";
        EXPECT_EQ(g_runtime_waits.s16[8], 1u);
        // two literal loads (2 + 4 + 8 each), MOVS (1 + 2), the store with the old N wait (1 + 4 + 1)
        EXPECT_EQ(g_runtime_cycles, 14u + 14u + 3u + 6u);
        g_runtime_break_pc = 0;
        m.run_native(kSpinDone);
        // ADDS 1+1, LDRH 2+3+1, ADDS 2, MOVS 2, the restoring store 1+3+1, BX under the restored
        // power-on states 3+2+4+2
        EXPECT_EQ(g_runtime_cycles, 37u + 2u + 6u + 2u + 2u + 5u + 11u);
        EXPECT_EQ(g_cpu.R[0], 3u + 0x14u);
        EXPECT_EQ(g_runtime_waits.n16[8], 4u);
    }
    module_test::Snapshot native, interp;
    {
        Machine m(cartridge_image());
        m.enter(kWaitcntOps, true);
        g_cpu.R[14] = kSpinDone | 1u;
        m.run_native(kSpinDone);
        native = m.snapshot();
    }
    {
        Machine m(cartridge_image());
        m.enter(kWaitcntOps, true);
        g_cpu.R[14] = kSpinDone | 1u;
        m.run_interpreter(kSpinDone);
        interp = m.snapshot();
    }
    module_test::expect_same_state(native, interp, "native vs interpreter");
}

// A million rounds of spin_a -> spin_b (direct tail call) -> spin_a (jump through the
// dispatcher): the host stack stays where it was.
uintptr_t g_low = UINTPTR_MAX, g_high = 0;
uint64_t g_entries = 0;
void note_stack(uint32_t) {
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    g_low = std::min(g_low, here);
    g_high = std::max(g_high, here);
    ++g_entries;
}

TEST(ModuleBasic, TailCallsAndDispatchedBranchesKeepTheHostStackFlat) {
    Machine m(cartridge_image());
    m.enter(kSpinA, true);
    constexpr uint32_t kRounds = 1000000;
    g_cpu.R[0] = kRounds;
    g_cpu.R[2] = 0;
    g_cpu.R[7] = kSpinA;
    g_low = UINTPTR_MAX;
    g_high = 0;
    g_entries = 0;
    module_test::g_entry_observer = note_stack;
    m.run_native(kSpinDone, 0, 10000000);
    module_test::g_entry_observer = nullptr;
    EXPECT_EQ(g_cpu.R[15], kSpinDone);
    EXPECT_EQ(g_cpu.R[2], kRounds - 1);
    EXPECT_GE(g_entries, 2u * (kRounds - 1));
    EXPECT_LT(g_high - g_low, 4096u) << "host stack moved by " << (g_high - g_low) << " bytes";
}

// With tracing on: stores trace their aligned address and the value cut to the store's size,
// loads trace nothing, the counted loop's taken back-edges record one branch event each, the
// direct tail call none, and count_loop's fall-through dispatches loop_top's address.
TEST(ModuleBasic, TraceEventsOfTheSteps) {
    Machine m(cartridge_image());
    m.enter(kMain, true);
    g_cpu.R[14] = kFinish | 1u;
    runtime_trace_reset();
    g_runtime_trace_enabled = 1;
    m.run_native(kFinish);
    std::vector<RuntimeTraceEntry> events(4096);
    events.resize(runtime_trace_copy_recent(events.data(), uint32_t(events.size())));
    g_runtime_trace_enabled = 0;
    ASSERT_FALSE(events.empty());
    ASSERT_LT(events.size(), 4096u) << "the whole run fits the copy";

    struct Store {
        uint32_t pc, addr, value, size;
    };
    const Store stores[] = {
        {0x0800105Cu, 0x02000100u, 0x89ABCDEFu, 4}, // str
        {0x0800105Eu, 0x02000106u, 0x0000CDEFu, 2}, // strh
        {0x08001060u, 0x02000109u, 0x000000EFu, 1}, // strb
        {0x080010CEu, 0x04000204u, 0x00000014u, 2}, // strh to WAITCNT
    };
    for (const Store& st : stores) {
        SCOPED_TRACE(::testing::Message() << "store at 0x" << std::hex << st.pc);
        const auto it = std::find_if(events.begin(), events.end(), [&](const RuntimeTraceEntry& e) {
            return e.kind == RUNTIME_TRACE_MEM_WRITE && e.pc == st.pc;
        });
        ASSERT_NE(it, events.end());
        EXPECT_EQ(it->addr, st.addr);
        EXPECT_EQ(it->value, st.value);
        EXPECT_EQ(it->aux, st.size);
    }
    const std::set<uint32_t> loads = {0x08001064u, 0x08001068u, 0x0800106Au, 0x08001072u, 0x08001074u, 0x080010D2u};
    uint32_t back_edges = 0, tail_call_branches = 0, fall_through = 0;
    for (const RuntimeTraceEntry& e : events) {
        if (e.kind == RUNTIME_TRACE_MEM_WRITE || e.kind == RUNTIME_TRACE_MEM_READ) {
            EXPECT_EQ(loads.count(e.pc), 0u) << std::hex << e.pc;
        }
        if (e.kind == RUNTIME_TRACE_BRANCH && e.pc == 0x08001084u && e.addr == 0x08001080u) ++back_edges;
        if (e.kind == RUNTIME_TRACE_BRANCH && e.pc == 0x08001030u) ++tail_call_branches;
        if (e.kind == RUNTIME_TRACE_DISPATCH && e.pc == 0x08001080u) ++fall_through;
    }
    EXPECT_EQ(back_edges, 9u);
    EXPECT_EQ(tail_call_branches, 0u);
    EXPECT_EQ(fall_through, 1u);
}

// iw_a and iw_b, copied to IWRAM as the start-up code would: ALU steps cost 1, the branch
// between the two IWRAM functions 3 and goes through the dispatcher; the return refills from
// the cartridge.
uint32_t g_iwram_dispatches = 0;
void count_iwram_dispatch(uint32_t, uint32_t) { ++g_iwram_dispatches; }

TEST(ModuleBasic, IwramFunctionsDispatchTheirBranches) {
    module_test::Snapshot native, interp;
    for (int engine = 0; engine < 2; ++engine) {
        Machine m(cartridge_image());
        ASSERT_GE(m.rom().size(), 0x1104u);
        m.poke(0x03000000u, std::vector<uint8_t>(m.rom().begin() + 0x10FC, m.rom().begin() + 0x1104));
        m.enter(0x03000000u, true);
        g_cpu.R[0] = 10;
        g_cpu.R[14] = kSpinDone | 1u;
        if (engine == 0) {
            g_iwram_dispatches = 0;
            g_runtime_observed_pcs[0] = 0x03000004u;
            g_runtime_observed_pc_count = 1;
            g_runtime_dispatch_observer = count_iwram_dispatch;
            m.run_native(kSpinDone);
            g_runtime_dispatch_observer = nullptr;
            g_runtime_observed_pc_count = 0;
            EXPECT_EQ(g_iwram_dispatches, 1u);
            EXPECT_EQ(g_cpu.R[0], 13u);
            EXPECT_EQ(g_runtime_cycles, 1u + 3u + 1u + (3u + 4u + 2u));
            native = m.snapshot();
        } else {
            m.run_interpreter(kSpinDone);
            interp = m.snapshot();
        }
    }
    module_test::expect_same_state(native, interp, "native vs interpreter");
}

} // namespace
