// The interpreter offers the mod function-entry hooks every instruction it is about to run,
// in forced interpretation and in the bridge alike: a function entered by falling through from
// the one before it is offered to its hook as one reached by a branch is. (The registry is the
// process's, so this file has an executable of its own.)
#include <gtest/gtest.h>

#include <vector>

#include "support/runtime_machine.h"

namespace {

// Thumb in EWRAM: first: movs r0, #1; second (its fall-through): adds r0, #2; adds r0, #4;
// then b . at 0x02000006.
constexpr uint32_t kFirst = 0x02000000u, kSecond = 0x02000002u, kSpin = 0x02000006u;

std::vector<uint32_t> g_offered;
bool g_take_over = false;

int second_entry(uint32_t address, uint32_t thumb, ArmCpuState* cpu) {
    g_offered.push_back(address | thumb);
    if (!g_take_over) return 0;
    cpu->R[0] = 99;  // the mod's own body, which returns to the spin
    cpu->R[15] = kSpin;
    return 1;
}

struct Program {
    runtime_test::Machine m;
    Program() {
        gba::bios_hle_boot_skip(kFirst);
        m.ram_halfwords(kFirst, {0x2001, 0x3002, 0x3004, 0xE7FE});
        g_cpu.R[15] = kFirst;
        g_cpu.cpsr |= 0x20u;
        g_offered.clear();
    }
};

class InterpModHooks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(gba_mod_register_function_entry_plugin("second", kSecond, 1, second_entry), 1);
        ASSERT_EQ(gba_mod_set_function_hook_enabled("second", 1), 1);
    }
    void TearDown() override { g_take_over = false; }
};

TEST_F(InterpModHooks, ForcedInterpretationOffersTheFallThroughEntry) {
    Program p;
    for (int i = 0; i < 3; ++i) runtime_force_interp_step();
    EXPECT_EQ(g_offered, std::vector<uint32_t>{kSecond | 1u});
    EXPECT_EQ(g_cpu.R[0], 7u) << "a declining hook leaves the function to run";

    Program q;
    g_take_over = true;
    for (int i = 0; i < 3; ++i) runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[0], 99u) << "the hook ran the function: neither add did";
    EXPECT_EQ(g_cpu.R[15], kSpin);
}

// The session's batched forced step runs many instructions a call: each is offered all the
// same.
TEST_F(InterpModHooks, BatchedForcedInterpretationOffersTheFallThroughEntry) {
    for (bool take_over : {false, true}) {
        Program p;
        g_take_over = take_over;
        tolvane::g_dispatch.force_interp = true;
        tolvane::g_dispatch.interp_batch = true;
        tolvane::runtime_step();
        tolvane::g_dispatch.force_interp = false;
        tolvane::g_dispatch.interp_batch = false;
        EXPECT_EQ(g_offered, std::vector<uint32_t>{kSecond | 1u});
        EXPECT_EQ(g_cpu.R[0], take_over ? 99u : 7u);
        EXPECT_EQ(g_cpu.R[15], kSpin);
    }
}

TEST_F(InterpModHooks, TheBridgeOffersTheFallThroughEntry) {
    Program p;
    runtime_bridge_interpret(kFirst, 1, kSpin, 0);
    EXPECT_EQ(g_offered, std::vector<uint32_t>{kSecond | 1u});
    EXPECT_EQ(g_cpu.R[0], 7u);
    EXPECT_EQ(g_cpu.R[15], kSpin);

    Program q;
    g_take_over = true;
    runtime_bridge_interpret(kFirst, 1, kSpin, 0);
    EXPECT_EQ(g_cpu.R[0], 99u);
    EXPECT_EQ(g_cpu.R[15], kSpin);
}

} // namespace
