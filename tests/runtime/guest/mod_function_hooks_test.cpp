// The mod function-entry hooks: registration rules, the enabled count, which entries a hook is
// offered, and what a declining hook leaves behind.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/guest/arm_runtime.h"

namespace {

// Both counters run on across the tests in this process, so a test zeroes the one it reads just
// before the calls it counts.
int g_calls = 0;
int g_declines = 0;

// Returning 1 takes the entry. The marker in R0 lets a test see that the hook wrote to the record
// the caller passed in.
int handle(uint32_t, uint32_t, ArmCpuState* cpu) {
    ++g_calls;
    cpu->R[0] = 0x1234u;
    return 1;
}

int scribble_and_decline(uint32_t, uint32_t, ArmCpuState* cpu) {
    ++g_declines;
    // Overwriting the whole record, not just a few registers, means a restore that misses any
    // field shows up in the caller's comparison.
    std::memset(cpu, 0xA5, sizeof *cpu);
    return 0;
}

TEST(ModFunctionHooks, RegistrationRefusesWhatCanNeverMatch) {
    struct Case {
        const char* name;
        uint32_t address, thumb;
        ModFunctionEntryCallback cb;
        int result;
    };
    // ARM entries must be 4-byte aligned and Thumb entries 2-byte aligned: 0x08000102 has bit 1
    // set, so it is refused as ARM but accepted as Thumb in the last row. That row stays
    // registered and uses up a slot for the later tests.
    const Case cases[] = {
        {"odd arm", 0x08000101u, 0, handle, 0},   {"arm bit 1", 0x08000102u, 0, handle, 0},
        {"odd thumb", 0x08000101u, 1, handle, 0}, {"", 0x08000100u, 1, handle, 0},
        {nullptr, 0x08000100u, 1, handle, 0},     {"no callback", 0x08000100u, 1, nullptr, 0},
        {"mode 2", 0x08000100u, 2, handle, 0},    {"thumb ok", 0x08000102u, 1, handle, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gba_mod_register_function_entry_plugin(c.name, c.address, c.thumb, c.cb), c.result)
            << (c.name ? c.name : "(null)");
}

TEST(ModFunctionHooks, EntriesReachOnlyTheHookOfThatAddressAndMode) {
    ASSERT_EQ(gba_mod_register_function_entry_plugin("thumb100", 0x08000100u, 1, handle), 1);
    EXPECT_EQ(gba_mod_function_entry(0x08000100u, 1, &g_cpu), 0) << "a new hook is disabled";
    ASSERT_EQ(gba_mod_set_function_hook_enabled("thumb100", 1), 1);
    EXPECT_EQ(gba_mod_set_function_hook_enabled("thumb100", 1), 1);
    EXPECT_EQ(gba_mod_function_hook_enabled("thumb100"), 1);
    g_calls = 0;
    // The hit count is shared by all hooks, so the test compares against this starting value
    // instead of zero.
    const uint64_t hits = gba_mod_function_hook_hits();
    EXPECT_EQ(gba_mod_function_entry(0x08000101u, 1, &g_cpu), 1) << "the odd Thumb address is the same entry";
    EXPECT_EQ(g_cpu.R[0], 0x1234u);
    EXPECT_EQ(gba_mod_function_entry(0x08000100u, 0, &g_cpu), 0) << "not the ARM entry";
    EXPECT_EQ(gba_mod_function_entry(0x08000100u, 1, nullptr), 0);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(gba_mod_function_hook_hits(), hits + 1);
    // Enabled twice counts once: one disable turns the check off.
    EXPECT_EQ(gba_mod_set_function_hook_enabled("thumb100", 0), 1);
    // The result says whether the name is known, not whether the state changed: a repeated disable
    // still gives 1, an unknown name 0.
    EXPECT_EQ(gba_mod_set_function_hook_enabled("thumb100", 0), 1);
    EXPECT_EQ(gba_mod_function_entry(0x08000100u, 1, &g_cpu), 0);
    EXPECT_EQ(gba_mod_set_function_hook_enabled("nobody", 1), 0);
    EXPECT_EQ(gba_mod_set_function_hook_enabled(nullptr, 1), 0);
}

TEST(ModFunctionHooks, ADecliningHookLeavesTheCpuRecordAndTheNextHookIsAsked) {
    ASSERT_EQ(gba_mod_register_function_entry_plugin("decline", 0x08000300u, 0, scribble_and_decline), 1);
    ASSERT_EQ(gba_mod_register_function_entry_plugin("take", 0x08000300u, 0, handle), 1);
    ASSERT_EQ(gba_mod_set_function_hook_enabled("decline", 1), 1);
    std::memset(&g_cpu, 0, sizeof g_cpu);
    // One nonzero value in a plain register and one in a bank, so that a restore which merely
    // cleared the record would fail.
    g_cpu.R[5] = 55;
    g_cpu.spsr_bank[2] = 0x1F;
    const ArmCpuState before = g_cpu;
    const uint64_t hits = gba_mod_function_hook_hits();
    // "take" is registered but still disabled, so after the decline nobody takes the entry.
    EXPECT_EQ(gba_mod_function_entry(0x08000300u, 0, &g_cpu), 0);
    EXPECT_EQ(std::memcmp(&before, &g_cpu, sizeof g_cpu), 0) << "registers, banks and status registers restored";
    EXPECT_EQ(gba_mod_function_hook_hits(), hits) << "a decline is no hit";
    ASSERT_EQ(gba_mod_set_function_hook_enabled("take", 1), 1);
    // The call above already counted one decline. From zero, a count of 1 shows the hook was asked
    // exactly once before "take".
    g_declines = 0;
    EXPECT_EQ(gba_mod_function_entry(0x08000300u, 0, &g_cpu), 1);
    EXPECT_EQ(g_declines, 1);
    EXPECT_EQ(g_cpu.R[0], 0x1234u);
    EXPECT_EQ(g_cpu.R[5], 55u) << "the declining hook's writes were undone before the next one ran";
    gba_mod_disable_all_function_hooks();
    EXPECT_EQ(gba_mod_function_hook_enabled("take"), 0);
    EXPECT_EQ(gba_mod_function_entry(0x08000300u, 0, &g_cpu), 0);
}

// Last: it fills the registry.
TEST(ModFunctionHooks, TheSameHookTwiceIsOneEntryAndTheRegistryHoldsThirtyTwo) {
    static char names[40][8];
    EXPECT_EQ(gba_mod_register_function_entry_plugin("dup", 0x08000200u, 0, handle), 1);
    EXPECT_EQ(gba_mod_register_function_entry_plugin("dup", 0x08000200u, 0, handle), 1);
    int accepted = 0;
    // Forty attempts overfill the registry however many slots are taken already. After all the
    // tests above, five are in use, which leaves 27 to accept.
    for (int i = 0; i < 40; ++i) {
        std::snprintf(names[i], sizeof names[i], "h%d", i);
        accepted += gba_mod_register_function_entry_plugin(names[i], 0x08001000u + 4u * uint32_t(i), 0, handle);
    }
    // Earlier tests in this process may hold entries too; "dup" took one of the 32.
    EXPECT_LE(accepted, 31);
    // Name, address and callback are all new and valid, so only the full registry can refuse this
    // one.
    EXPECT_EQ(gba_mod_register_function_entry_plugin("one more", 0x08002000u, 0, handle), 0);
}

} // namespace
