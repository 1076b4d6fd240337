// One generated module, linked into this test in place of the empty module: its tables pass
// the module checks, and its cartridge runs to the same registers, memory, I/O registers and
// cycle count through the module as through the reference interpreter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "generated/module_check.h"
#include "runtime/guest/runtime_state.h"
#include "runtime/guest/self_heal.h"
#include "support/runtime_machine.h"

tolvane::generated::ModuleTables generated_module_tables();

namespace {

TEST(GeneratedModule, TablesPassTheModuleChecks) {
    const tolvane::generated::ModuleTables t = generated_module_tables();
    std::string why;
    EXPECT_TRUE(tolvane::generated::check_module(t, &why)) << why;
    EXPECT_EQ(t.dispatch, kDispatchTable) << "the dispatcher reads the same table by name";
    ASSERT_GT(t.dispatch_len, 0u);
    ASSERT_EQ(t.symbol_count, [&] {
        uint32_t starts = 0;
        for (uint32_t i = 0; i < t.dispatch_len; ++i) starts += t.dispatch[i].resume ? 0 : 1;
        return starts;
    }());
    // The symbol map was registered before main: the runtime names the first function.
    uint32_t off = 1;
    const char* name = gba_symbol_lookup(t.symbols[0].addr, &off);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, t.symbols[0].name);
    EXPECT_EQ(off, 0u);
}

struct Outcome {
    ArmCpuState cpu;
    std::vector<uint8_t> ewram, iwram, io;
    uint64_t cycles = 0, vblanks = 0, irqs = 0, interpreted = 0, idle_skipped = 0, self_passes = 0;
};

Outcome run_frames(bool force_interp, uint64_t frames) {
    runtime_test::Machine m;
    std::vector<uint8_t> rom;
    std::string error;
    EXPECT_TRUE(tolvane::platform::read_file(MODULE_ROM, &rom, 64u << 20, &error)) << error;
    // The machine's empty cartridge gives way to the module's.
    tolvane::set_active_console(nullptr);
    m.console = std::make_unique<gba::GbaConsole>(rom, runtime_test::project_bios());
    m.bus = &m.console->bus();
    m.ppu = &m.console->ppu();
    tolvane::set_active_console(m.console.get());
    gba::bios_hle_set_mode(gba::kBiosHleHle);
    gba::bios_hle_boot_skip(0x08000000);
    tolvane::g_dispatch.force_interp = force_interp;
    // Steps as a session without a step bound takes them: branches to themselves run in place.
    tolvane::g_dispatch.self_loops = true;
    tolvane::runtime_take_self_passes();
    const uint64_t skipped_before = tolvane::g_idle.skipped_cycles;
    // Both engines leave guest code at the start of a vertical blank, so that is where they stop.
    const bool done = m.run_until([&] { return g_runtime_vblank_starts >= frames; }, 200000000);
    tolvane::g_dispatch.force_interp = false;
    tolvane::g_dispatch.self_loops = false;
    EXPECT_TRUE(done) << "pc=0x" << std::hex << g_cpu.R[15];
    Outcome o;
    o.cpu = g_cpu;
    o.ewram.assign(m.bus->ewram, m.bus->ewram + gba::kEwramSize);
    o.iwram.assign(m.bus->iwram, m.bus->iwram + gba::kIwramSize);
    o.io.assign(m.bus->io.regs, m.bus->io.regs + sizeof m.bus->io.regs);
    o.cycles = g_runtime_cycles;
    o.vblanks = g_runtime_vblank_starts;
    o.irqs = g_runtime_irq_entries;
    o.interpreted = tolvane::self_heal_interpreted_insns();
    o.idle_skipped = tolvane::g_idle.skipped_cycles - skipped_before;
    o.self_passes = tolvane::runtime_take_self_passes();
    return o;
}

TEST(GeneratedModule, RunsToTheInterpretersStateCycleForCycle) {
    const Outcome native = run_frames(false, 60);
    const Outcome forced = run_frames(true, 60);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(native.cpu.R[i], forced.cpu.R[i]) << "r" << i;
    EXPECT_EQ(native.cpu.cpsr, forced.cpu.cpsr);
    EXPECT_EQ(0, std::memcmp(&native.cpu, &forced.cpu, sizeof(ArmCpuState))) << "the banked registers";
    EXPECT_EQ(native.cycles, forced.cycles);
    EXPECT_EQ(native.vblanks, forced.vblanks);
    EXPECT_EQ(native.irqs, forced.irqs);
    EXPECT_TRUE(native.ewram == forced.ewram) << "EWRAM differs";
    EXPECT_TRUE(native.iwram == forced.iwram) << "IWRAM differs";
    EXPECT_TRUE(native.io == forced.io) << "I/O registers differ";
    EXPECT_LT(native.interpreted, forced.interpreted) << "the module ran part of the cartridge";
#if MODULE_ENDS_IN_SELF_LOOP
    if (tolvane::idle_elision_on()) {
        // The cartridge ends in a branch to itself: both engines skipped those cycles
        // (interpreted loops are elided too), and yet every count above came out the same.
        EXPECT_GT(native.idle_skipped, 0u);
        EXPECT_GT(forced.idle_skipped, 0u);
        EXPECT_EQ(native.self_passes, 0u) << "the dispatcher's idle test sees every pass";
    } else {
        // Without elision the module runs the passes in place, each device event, interrupt
        // and frame still met where the interpreter meets it.
        EXPECT_GT(native.self_passes, 0u);
    }
    EXPECT_EQ(forced.self_passes, 0u);
#endif
}

#if MODULE_HAS_BIOS
// The module carries the project BIOS's code: dispatch takes it with that BIOS only.
TEST(GeneratedModule, BiosFunctionsServeOnlyTheBiosTheyCameFrom) {
    struct Case {
        std::filesystem::path bios;
        uint32_t expected;
    };
    const Case cases[] = {{tolvane_test::project_bios(), 1u},
                          {tolvane_test::testdata_file("bios/replacement-bios.bin"), 0u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bios.string());
        gba::GbaBios bios;
        std::string error;
        ASSERT_TRUE(bios.load_from_file(c.bios.string(), "", &error)) << error;
        tolvane::runtime_reset_state();
        gba::GbaConsole console(std::vector<uint8_t>(0x200, 0), bios);
        tolvane::set_active_console(&console);
        EXPECT_EQ(runtime_has_static_entry(0x00000018u, 0), c.expected) << "the IRQ vector";
        EXPECT_EQ(runtime_has_static_entry(0x08000000u, 0), 1u) << "the cartridge's table is used either way";
        tolvane::set_active_console(nullptr);
    }
}
#endif

} // namespace
