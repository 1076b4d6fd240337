// The runtime's own cartridge through the empty generated module: every PC goes through the
// interpreter bridge, and the result matches forced interpretation register for register,
// byte for byte and cycle for cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/guest/runtime_state.h"
#include "runtime/guest/self_heal.h"
#include "support/runtime_machine.h"

namespace {

constexpr uint32_t kDone = 0x600DF00Du;

struct Outcome {
    ArmCpuState cpu;
    std::vector<uint8_t> ewram, iwram;
    uint64_t cycles;
    uint64_t vblanks;
    uint64_t irqs;
    uint64_t interpreted;
    uint32_t distinct_misses;
    std::vector<uint32_t> results;
};

Outcome run_cartridge(bool force_interp) {
    runtime_test::Machine m("runtime_calls");
    gba::bios_hle_set_mode(gba::kBiosHleHle);
    gba::bios_hle_boot_skip(0x08000000);
    tolvane::g_dispatch.force_interp = force_interp;
    const bool finished = m.run_until(
        [&] { return m.ewram32(0x02000000) == kDone && m.bus->io.halted; }, 20000000);
    EXPECT_TRUE(finished) << "pc=0x" << std::hex << g_cpu.R[15] << " cycles=" << std::dec << g_runtime_cycles;
    Outcome o;
    o.cpu = g_cpu;
    o.ewram.assign(m.bus->ewram, m.bus->ewram + gba::kEwramSize);
    o.iwram.assign(m.bus->iwram, m.bus->iwram + gba::kIwramSize);
    o.cycles = g_runtime_cycles;
    o.vblanks = g_runtime_vblank_starts;
    o.irqs = g_runtime_irq_entries;
    o.interpreted = tolvane::self_heal_interpreted_insns();
    o.distinct_misses = tolvane::self_heal_distinct_misses();
    for (uint32_t i = 0; i < 16; ++i) o.results.push_back(m.ewram32(0x02000000 + 4 * i));
    tolvane::g_dispatch.force_interp = false;
    return o;
}

uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

TEST(RuntimeCartridge, BridgeMatchesForcedInterpretation) {
    const Outcome bridged = run_cartridge(false);
    const Outcome forced = run_cartridge(true);

    EXPECT_EQ(0, std::memcmp(&bridged.cpu, &forced.cpu, sizeof(ArmCpuState)));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bridged.cpu.R[i], forced.cpu.R[i]) << "r" << i;
    EXPECT_EQ(bridged.cpu.cpsr, forced.cpu.cpsr);
    EXPECT_TRUE(bridged.ewram == forced.ewram);
    EXPECT_TRUE(bridged.iwram == forced.iwram);
    EXPECT_EQ(bridged.cycles, forced.cycles);
    EXPECT_EQ(bridged.vblanks, forced.vblanks);
    EXPECT_EQ(bridged.irqs, forced.irqs);
    EXPECT_EQ(bridged.results, forced.results);

    // Everything ran in the interpreter, and the bridge recorded the addresses it served.
    EXPECT_GT(bridged.interpreted, 10000u);
    EXPECT_GE(bridged.distinct_misses, 2u);
}

TEST(RuntimeCartridge, ResultsAreTheConsolesAnswers) {
    const Outcome o = run_cartridge(false);
    ASSERT_EQ(o.results[0], kDone);
    EXPECT_EQ(o.results[1], fib(14));
    EXPECT_EQ(o.results[5], uint32_t(-142));  // BIOS Div through the native handler
    EXPECT_EQ(o.results[6], uint32_t(-6));
    EXPECT_EQ(o.results[7], 1000u);           // Sqrt
    EXPECT_GE(o.results[8], 0xE000u);         // ArcTan2 of (100, -50): the fourth quadrant
    // CpuSet copy, CpuFastSet rounded up to 8 words, CpuSet word fill
    const uint32_t fibs[16] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597};
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t v;
        std::memcpy(&v, &o.ewram[0x100 + 4 * i], 4);
        EXPECT_EQ(v, fibs[i]) << i;
    }
    for (uint32_t i = 0; i < 10; ++i) {
        uint32_t v;
        std::memcpy(&v, &o.ewram[0x200 + 4 * i], 4);
        EXPECT_EQ(v, i < 8 ? fibs[i] : 0u) << i;
    }
    for (uint32_t i = 0; i < 5; ++i) {
        uint32_t v;
        std::memcpy(&v, &o.ewram[0x300 + 4 * i], 4);
        EXPECT_EQ(v, i < 4 ? 0xA5A5A5A5u : 0u) << i;
    }
    // Each VBlankIntrWait returned at the start of VBlank.
    for (int f = 0; f < 3; ++f) EXPECT_EQ(o.results[9 + f], 160u) << f;
    EXPECT_GE(o.results[12], 3u);  // VBlank interrupts
    EXPECT_GE(o.results[13], 5u);  // timer 0 overflows
    EXPECT_EQ(o.irqs, uint64_t(o.results[12]) + o.results[13]);
    EXPECT_EQ(o.cpu.cpsr & 0x1F, 0x1Fu);
}

} // namespace
