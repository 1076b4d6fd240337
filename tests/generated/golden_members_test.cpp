// The documented members of the game module, written in the module form over a fixture image
// holding their instruction bytes: gf_tfunc_0800018A (prologue, resume points, a BL whose
// target comes from R14), gf_start_vector (one instruction, a direct tail call) and the
// masked template ram_aot_82.
#include <gtest/gtest.h>

#include <vector>

#include "fixture_image.h"
#include "generated/generated_form.h"
#include "machine_fixture.h"

namespace {

using module_test::Machine;

std::vector<uint32_t> g_entered;
void record_entry(uint32_t pc) { g_entered.push_back(pc); }

uint32_t g_observed_hits = 0;
void count_dispatch(uint32_t, uint32_t) { ++g_observed_hits; }

struct Watch {
    Watch() {
        g_entered.clear();
        module_test::g_entry_observer = record_entry;
    }
    ~Watch() { module_test::g_entry_observer = nullptr; }
};

TEST(GoldenMembers, FixtureModulePassesTheModuleChecks) {
    std::string why;
    EXPECT_TRUE(tolvane::generated::check_module(fixture_module_tables(), &why)) << why;
}

// ldr 2+4+8, movs 1+2, adds 1+2, BL first half 1+2, second half 3+2 plus the refill of region
// 8 (4+2), the callee's BX LR 3+2+4+2, then the zero-cycle closing tick of the BL.
constexpr uint64_t kMemberCycles = 14 + 3 + 3 + 3 + 11 + 11;

TEST(GoldenMembers, Member0800018AMatchesTheInterpreter) {
    module_test::Snapshot native, interp;
    {
        Machine m(module_test::fixture_rom());
        m.enter(0x0800018Au, true);
        Watch w;
        m.run_native(0x08000194u);
        EXPECT_EQ(g_entered, (std::vector<uint32_t>{0x0800018Au, 0x0800013Cu, 0x08000194u}));
        EXPECT_EQ(g_cpu.R[4], module_test::kFixtureLiteral);
        EXPECT_EQ(g_cpu.R[1], module_test::kFixtureLiteral);
        EXPECT_EQ(g_cpu.R[0], 7u);
        EXPECT_EQ(g_cpu.R[14], 0x08000195u);
        EXPECT_EQ(g_runtime_cycles, kMemberCycles);
        EXPECT_EQ(runtime_call_stack_depth(), 0u);
        native = m.snapshot();
    }
    {
        Machine m(module_test::fixture_rom());
        m.enter(0x0800018Au, true);
        m.run_interpreter(0x08000194u);
        interp = m.snapshot();
    }
    module_test::expect_same_state(native, interp, "native vs interpreter");
}

// The prologue: a resume point skips the entry hook and starts at its step; an address that
// is no resume point of the function starts it from the top with the hook.
TEST(GoldenMembers, PrologueResumeCases) {
    struct Case {
        const char* name;
        uint32_t resume;
        bool hook;
        uint32_t r0_after;   // r0 preset to 0xAAAA: untouched unless movs r0, #7 ran
        uint32_t r1_after;   // r4 preset to 0x5555 unless the load ran
        uint64_t cycles;
    };
    const Case cases[] = {
        {"normal entry", 0, true, 7, module_test::kFixtureLiteral, kMemberCycles},
        {"resume at adds", 0x0800018Eu, false, 0xAAAA, 0x5555, 3 + 3 + 11 + 11},
        {"resume between the BL halves", 0x08000192u, false, 0xAAAA, 0xBBBB, 11 + 11},
        {"resume point of no function here", 0x08000300u, true, 7, module_test::kFixtureLiteral, kMemberCycles},
        {"the function's own start", 0x0800018Au, true, 7, module_test::kFixtureLiteral, kMemberCycles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(module_test::fixture_rom());
        m.enter(0x0800018Au, true);
        g_cpu.R[0] = 0xAAAA;
        g_cpu.R[1] = 0xBBBB;
        g_cpu.R[4] = 0x5555;
        g_cpu.R[14] = 0x07FFF194u; // what the first BL half leaves
        Watch w;
        module_test::g_stop_pc = 0x08000194u;
        g_runtime_resume_pc = c.resume;
        gf_tfunc_0800018A();
        EXPECT_EQ(g_runtime_resume_pc, 0u) << "the prologue consumes the resume address";
        EXPECT_EQ(g_cpu.R[15], 0x08000194u);
        ASSERT_FALSE(g_entered.empty());
        EXPECT_EQ(g_entered.front() == 0x0800018Au, c.hook);
        EXPECT_EQ(g_cpu.R[0], c.r0_after);
        EXPECT_EQ(g_cpu.R[1], c.r1_after);
        EXPECT_EQ(g_cpu.R[14], 0x08000195u) << "the BL target came from R14";
        EXPECT_EQ(g_runtime_cycles, c.cycles);
    }
}

// A yield at the first instruction leaves R15 at the start with nothing done; the next
// dispatch enters normally and calls the hook again.
TEST(GoldenMembers, YieldAtTheFirstInstructionReentersNormally) {
    Machine m(module_test::fixture_rom());
    m.enter(0x0800018Au, true);
    Watch w;
    g_runtime_break_pc = 0x0800018Au;
    tolvane::refresh_deadline();
    runtime_dispatch(g_cpu.R[15]);
    EXPECT_EQ(g_cpu.R[15], 0x0800018Au);
    EXPECT_EQ(g_runtime_cycles, 0u);
    EXPECT_EQ(g_cpu.R[4], 0u);
    g_runtime_break_pc = 0;
    m.run_native(0x08000194u);
    EXPECT_EQ(g_entered, (std::vector<uint32_t>{0x0800018Au, 0x0800018Au, 0x0800013Cu, 0x08000194u}));
    EXPECT_EQ(g_runtime_cycles, kMemberCycles);
}

// A yield inside the callee: the BL frame cancels its entry and returns; dispatching the
// yielded address resumes in the callee, whose return then finds no waiting frame.
TEST(GoldenMembers, YieldInsideTheCalleeCancelsTheCall) {
    Machine m(module_test::fixture_rom());
    m.enter(0x0800018Au, true);
    g_runtime_break_pc = 0x0800013Cu;
    tolvane::refresh_deadline();
    runtime_dispatch(g_cpu.R[15]);
    EXPECT_EQ(g_cpu.R[15], 0x0800013Cu);
    EXPECT_EQ(runtime_call_stack_depth(), 0u) << "the BL's entry was cancelled";
    g_runtime_break_pc = 0;
    m.run_native(0x08000194u);
    EXPECT_EQ(g_cpu.R[15], 0x08000194u);
    EXPECT_EQ(g_runtime_cycles, kMemberCycles);
}

TEST(GoldenMembers, StartVectorRunsOneInstructionAndTailCalls) {
    Machine m(module_test::fixture_rom());
    m.enter(0x08000000u, false);
    g_observed_hits = 0;
    g_runtime_observed_pcs[0] = 0x080000C0u;
    g_runtime_observed_pc_count = 1;
    g_runtime_dispatch_observer = count_dispatch;
    Watch w;
    m.run_native(0x080000C0u);
    g_runtime_dispatch_observer = nullptr;
    g_runtime_observed_pc_count = 0;
    EXPECT_EQ(g_entered, (std::vector<uint32_t>{0x08000000u, 0x080000C0u}));
    EXPECT_EQ(g_observed_hits, 0u) << "0x080000C0 is reached without a dispatch";
    EXPECT_EQ(g_runtime_cycles, 7u + 2u * 5u + 3u);
    // ARM 0x08000004 has no entry at all.
    EXPECT_EQ(runtime_has_static_entry(0x08000004u, 0), 0u);
    EXPECT_EQ(runtime_has_static_entry(0x08000000u, 0), 1u);
    EXPECT_EQ(runtime_has_static_entry(0x08000000u, 1), 0u);
}

// ram_aot_82 found with ADD r0, r3, #0x10 (an immediate the template does not hold), in
// IWRAM and in EWRAM, entered at its start and at its open instruction.
TEST(GoldenMembers, Template82TakesTheLiveImmediate) {
    const auto code = module_test::arm_words({0xE0832190u, 0xE2830010u, 0xE12FFF1Eu});
    struct Case {
        const char* name;
        uint32_t base;
        uint32_t entry_offset;
        uint32_t own_waits; // the template's fetch terms: n32 + s32 + s32 of its region
    };
    const Case cases[] = {
        {"IWRAM", 0x03004000u, 0, 0},
        {"EWRAM", 0x02010000u, 0, 15},
        {"IWRAM at the open instruction", 0x03004000u, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module_test::Snapshot native, interp;
        for (int engine = 0; engine < 2; ++engine) {
            Machine m(module_test::fixture_rom());
            m.poke(c.base, code);
            module_test::fresh_template_lookups();
            m.enter(c.base + c.entry_offset, false);
            g_cpu.R[0] = 0x10000;
            g_cpu.R[1] = 0x30000;
            g_cpu.R[3] = 0x7;
            g_cpu.R[14] = 0x08000194u | 1u;
            if (engine == 0) {
                Watch w;
                m.run_native(0x08000194u);
                const bool from_start = c.entry_offset == 0;
                EXPECT_EQ(g_entered.front(), from_start ? c.base : 0x08000194u);
                EXPECT_EQ(g_cpu.R[0], from_start ? 3u + 0x10u : 7u + 0x10u);
                if (from_start) {
                    const uint64_t m_cycles = runtime_mul_cycles(0x30000, 0, 1);
                    EXPECT_EQ(g_runtime_cycles, 1 + m_cycles + 1 + 3 + 4 + 2 + c.own_waits);
                }
                native = m.snapshot();
            } else {
                m.run_interpreter(0x08000194u);
                interp = m.snapshot();
            }
        }
        module_test::expect_same_state(native, interp, "native vs interpreter");
    }
}

// A configured compare site asks the override hook on every execution: a nonzero answer makes
// the written value the operand, with the full 32-bit flag rules; a zero answer keeps the
// encoded immediate even when the hook wrote a value.
uint32_t g_hook_site = 0, g_hook_imm = 0, g_hook_value = 0;
int g_hook_answer = 0;
int override_hook(uint32_t site, uint32_t imm, uint32_t* out) {
    g_hook_site = site;
    g_hook_imm = imm;
    *out = g_hook_value;
    return g_hook_answer;
}

TEST(GoldenMembers, CompareOverrideSite) {
    struct Case {
        const char* name;
        bool hook;
        int answer;
        uint32_t value;
        uint32_t r0;
        uint32_t nzcv; // expected flags, bits 31..28 of CPSR
    };
    const Case cases[] = {
        {"no hook: compare with 0", false, 0, 0, 0, 0x6},
        {"hook answers 0: the encoded 0 even though it wrote", true, 0, 0xFFFFFFF0u, 0, 0x6},
        {"hook answers 1 with 0xFFFFFFF0: C and Z clear", true, 1, 0xFFFFFFF0u, 0, 0x0},
        {"hook answers 1 with 239, r0 = 239", true, 1, 239, 239, 0x6},
        {"hook answers 1 with 5, r0 = 3", true, 1, 5, 3, 0x8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(module_test::fixture_rom());
        m.enter(0x08000300u, true);
        g_cpu.R[0] = c.r0;
        g_cpu.R[14] = 0x08000194u | 1u;
        g_hook_site = g_hook_imm = 0xDEAD;
        g_hook_answer = c.answer;
        g_hook_value = c.value;
        g_runtime_thumb_alu_imm_override = c.hook ? override_hook : nullptr;
        m.run_native(0x08000194u);
        g_runtime_thumb_alu_imm_override = nullptr;
        EXPECT_EQ(g_cpu.cpsr >> 28, c.nzcv);
        if (c.hook) {
            EXPECT_EQ(g_hook_site, 0x08000300u);
            EXPECT_EQ(g_hook_imm, 0u);
        }
    }
}

// System instructions entered in IRQ mode: MRS of CPSR and SPSR, an STM^ that stores the
// user-mode r13/r14, an LDM^ that loads them, MSR CPSR_fc to system mode with its bank swap,
// and an MSR of the SPSR in system mode that changes nothing; the function goes on each time.
TEST(GoldenMembers, SystemInstructionsFromIrqMode) {
    module_test::Snapshot native, interp;
    for (int engine = 0; engine < 2; ++engine) {
        Machine m(module_test::fixture_rom());
        m.enter(0x08000340u, false);
        g_cpu.cpsr = 0x92u;             // IRQ mode, IRQs masked, ARM
        g_cpu.R[13] = 0x03007FA0u;      // IRQ stack, visible
        g_cpu.R[14] = 0x08001235u;
        g_cpu.r13_bank[2] = 0x03007FA0u;
        g_cpu.r14_bank[2] = 0x08001235u;
        g_cpu.r13_bank[0] = 0x03007F00u; // user and system
        g_cpu.r14_bank[0] = 0x0800AAAAu;
        g_cpu.spsr_bank[2] = 0x6000003Fu;
        g_cpu.R[2] = 0x03000208u;
        g_cpu.R[3] = 0x03000300u;
        m.poke(0x03000300u, module_test::arm_words({0x03007E00u, 0x08000BBBu}));
        if (engine == 0) {
            m.run_native(0x08000364u);
            EXPECT_EQ(g_cpu.R[0], 0x92u);
            EXPECT_EQ(g_cpu.R[1], 0x6000003Fu);
            EXPECT_EQ(m.bus().iwram[0x200], 0x00u);
            EXPECT_EQ(m.bus().iwram[0x201], 0x7Fu) << "the user r13 was stored, not the IRQ one";
            EXPECT_EQ(m.bus().iwram[0x204], 0xAAu);
            EXPECT_EQ(g_cpu.cpsr & 0x1Fu, 0x1Fu);
            EXPECT_EQ(g_cpu.R[13], 0x03007E00u) << "LDM^ loaded the user bank";
            EXPECT_EQ(g_cpu.R[5], 0x03007E00u);
            EXPECT_EQ(g_cpu.R[14], 0x08000BBBu);
            EXPECT_EQ(g_cpu.r13_bank[2], 0x03007FA0u) << "the IRQ bank was kept";
            EXPECT_EQ(g_cpu.spsr_bank[2], 0x6000003Fu);
            EXPECT_EQ(g_cpu.spsr_bank[0], 0u) << "MSR SPSR in system mode has no effect";
            native = m.snapshot();
        } else {
            m.run_interpreter(0x08000364u);
            interp = m.snapshot();
        }
    }
    module_test::expect_same_state(native, interp, "native vs interpreter");
}

// SUBS pc, lr, #4: in IRQ mode an exception return after the tick, leaving the host function
// without a dispatch; in system mode an ordinary flag-setting jump through the dispatcher.
TEST(GoldenMembers, ExceptionReturnForm) {
    struct Case {
        const char* name;
        uint32_t cpsr;
        bool returns_without_dispatch;
    };
    const Case cases[] = {
        {"IRQ mode", 0x92u, true},
        {"system mode", 0x1Fu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto setup = [&](Machine& m) {
            m.enter(0x08000380u, false);
            g_cpu.cpsr = c.cpsr;
            g_cpu.R[14] = 0x08000368u;
            g_cpu.spsr_bank[2] = 0x2000001Fu; // back to system mode, ARM, C set
        };
        module_test::Snapshot native, interp;
        {
            Machine m(module_test::fixture_rom());
            setup(m);
            Watch w;
            module_test::g_stop_pc = 0x08000364u;
            gf_afunc_08000380();
            EXPECT_EQ(g_cpu.R[15], 0x08000364u);
            EXPECT_EQ(g_cpu.cpsr & 0x1Fu, 0x1Fu);
            const std::vector<uint32_t> expected_entries =
                c.returns_without_dispatch ? std::vector<uint32_t>{0x08000380u}
                                           : std::vector<uint32_t>{0x08000380u, 0x08000364u};
            EXPECT_EQ(g_entered, expected_entries);
            // 1 + s32 + 2 for the write to PC, and the refill of region 8 in ARM state
            EXPECT_EQ(g_runtime_cycles, 3u + 5u + 7u + 5u);
            native = m.snapshot();
        }
        {
            Machine m(module_test::fixture_rom());
            setup(m);
            m.run_interpreter(0x08000364u);
            interp = m.snapshot();
        }
        module_test::expect_same_state(native, interp, "native vs interpreter");
    }
}

// The refill of a returning BX follows the new state and the target's region; a target at or
// above 0x10000000 adds none. A waiting call-return entry makes the function return at once.
TEST(GoldenMembers, BxRefillByStateAndRegion) {
    struct Case {
        const char* name;
        uint32_t lr;
        uint64_t cycles;
        uint32_t thumb;
    };
    const Case cases[] = {
        {"Thumb target in EWRAM", 0x02000001u, 3 + 2 + 2 + 2, 1},
        {"ARM target in EWRAM", 0x02000000u, 3 + 2 + 5 + 5, 0},
        {"ARM target in IWRAM", 0x03000000u, 3 + 2, 0},
        {"Thumb target in the cartridge", 0x08000195u, 3 + 2 + 4 + 2, 1},
        {"target above the address space", 0x10000001u, 3 + 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(module_test::fixture_rom());
        m.enter(0x0800013Cu, true);
        g_cpu.R[14] = c.lr;
        runtime_call_push_return(c.lr & ~1u);
        gf_tfunc_0800013C();
        EXPECT_EQ(g_cpu.R[15], c.lr & ~1u);
        EXPECT_EQ((g_cpu.cpsr >> 5) & 1u, c.thumb);
        EXPECT_EQ(g_runtime_cycles, c.cycles);
        EXPECT_EQ(runtime_call_stack_depth(), 0u);
    }
}

} // namespace
