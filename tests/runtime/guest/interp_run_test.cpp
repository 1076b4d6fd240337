// Forced interpretation run in batches (the session's guest step running to its next frame,
// halt or yield, interrupt handlers run to their return) against one instruction a step: at
// the same points both leave the machine in the same state, register for register, byte for
// byte and cycle for cycle, through interrupts, DMA, I/O, BIOS code, halts and the cartridge's
// prefetch buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/guest/interp_core.h"
#include "runtime/guest/runtime_state.h"
#include "runtime/guest/self_heal.h"
#include "support/runtime_machine.h"

namespace {

struct Snapshot {
    ArmCpuState cpu{};
    uint64_t cycles = 0, irqs = 0, vblanks = 0, interpreted = 0;
    std::vector<uint8_t> ewram, iwram, vram, oam, palette;
    std::vector<uint16_t> io;
};

Snapshot snapshot(const runtime_test::Machine& m) {
    Snapshot s;
    s.cpu = g_cpu;
    s.cycles = g_runtime_cycles;
    s.irqs = g_runtime_irq_entries;
    s.vblanks = g_runtime_vblank_starts;
    s.interpreted = tolvane::self_heal_interpreted_insns();
    s.ewram.assign(m.bus->ewram, m.bus->ewram + gba::kEwramSize);
    s.iwram.assign(m.bus->iwram, m.bus->iwram + gba::kIwramSize);
    s.vram.assign(m.bus->vram, m.bus->vram + 0x18000);
    s.oam.assign(m.bus->oam, m.bus->oam + 0x400);
    s.palette.assign(m.bus->palette, m.bus->palette + 0x400);
    for (uint32_t a = 0; a < 0x400; a += 2) s.io.push_back(m.bus->io.load16(a));
    return s;
}

struct Case {
    const char* cartridge;
    gba::BiosHleMode bios_mode;
    uint32_t stops;  // how many times the run is compared
};

// The cartridge runs to `stop` frames (or, once it halts for good, to its halt) in the chosen
// form of forced interpretation; a snapshot at each stop.
std::vector<Snapshot> run(const Case& c, bool batched) {
    runtime_test::Machine m(c.cartridge);
    gba::bios_hle_set_mode(c.bios_mode);
    gba::bios_hle_boot_skip(0x08000000);
    tolvane::g_dispatch.force_interp = true;
    tolvane::g_dispatch.interp_batch = batched;
    std::vector<Snapshot> out;
    for (uint32_t i = 0; i < c.stops; ++i) {
        const uint64_t frame = m.ppu->frame_count + 1;
        EXPECT_TRUE(m.run_until([&] { return m.ppu->frame_count >= frame || m.bus->io.halted; }, 50000000));
        // A halted CPU waits for the next event through the session's step.
        if (m.bus->io.halted) m.step();
        out.push_back(snapshot(m));
    }
    tolvane::g_dispatch.force_interp = false;
    tolvane::g_dispatch.interp_batch = false;
    return out;
}

void expect_same(const Snapshot& a, const Snapshot& b) {
    for (int r = 0; r < 16; ++r) EXPECT_EQ(a.cpu.R[r], b.cpu.R[r]) << "r" << r;
    EXPECT_EQ(a.cpu.cpsr, b.cpu.cpsr);
    EXPECT_EQ(0, std::memcmp(&a.cpu, &b.cpu, sizeof a.cpu)) << "banked registers";
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.irqs, b.irqs);
    EXPECT_EQ(a.vblanks, b.vblanks);
    EXPECT_EQ(a.interpreted, b.interpreted);
    EXPECT_TRUE(a.ewram == b.ewram) << "EWRAM";
    EXPECT_TRUE(a.iwram == b.iwram) << "IWRAM";
    EXPECT_TRUE(a.vram == b.vram) << "VRAM";
    EXPECT_TRUE(a.oam == b.oam) << "OAM";
    EXPECT_TRUE(a.palette == b.palette) << "palette";
    EXPECT_TRUE(a.io == b.io) << "I/O registers";
}

TEST(InterpRun, BatchedForcedInterpretationMatchesSingleSteps) {
    // never_idle: ARM and Thumb from the cartridge and IWRAM, a vertical-blank handler that
    // writes I/O and starts DMA, the prefetch buffer on; through the BIOS's own code and with
    // its calls answered natively. runtime_calls: BIOS calls, interrupts and halts.
    const Case kCases[] = {
        {"never_idle", gba::kBiosHleLle, 12},
        {"never_idle", gba::kBiosHleHle, 6},
        {"runtime_calls", gba::kBiosHleHle, 6},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.cartridge) + (c.bios_mode == gba::kBiosHleLle ? " (BIOS code)" : " (native BIOS)"));
        const std::vector<Snapshot> batched = run(c, true);
        const std::vector<Snapshot> single = run(c, false);
        ASSERT_EQ(batched.size(), single.size());
        for (size_t i = 0; i < batched.size(); ++i) {
            SCOPED_TRACE("stop " + std::to_string(i));
            expect_same(batched[i], single[i]);
        }
        EXPECT_GT(batched.back().interpreted, 10000u);
    }
}

// The interpreter bridge, free-running from the cartridge's entry with no module, leaves at
// every yield (each frame here, as nothing presents in place) and where control returns to
// code it may hand over to; forced interpretation one instruction a step yields at the same
// boundaries. Wherever both stopped, the machines must agree.
TEST(InterpRun, BridgeAgreesWithSingleStepsWhereBothStop) {
    constexpr size_t kYields = 8;
    std::vector<Snapshot> bridged, single;
    {
        runtime_test::Machine m("never_idle");
        gba::bios_hle_boot_skip(0x08000000);
        while (bridged.size() < 4 * kYields && g_runtime_vblank_starts <= kYields + 1) {
            m.step();
            bridged.push_back(snapshot(m));
        }
    }
    {
        runtime_test::Machine m("never_idle");
        gba::bios_hle_boot_skip(0x08000000);
        tolvane::g_dispatch.force_interp = true;
        for (uint64_t steps = 0; single.size() < kYields && steps < 50000000; ++steps) {
            const uint64_t before = tolvane::self_heal_interpreted_insns();
            m.step();
            if (tolvane::self_heal_interpreted_insns() == before) single.push_back(snapshot(m));
        }
        tolvane::g_dispatch.force_interp = false;
    }
    ASSERT_EQ(single.size(), kYields);
    size_t at = 0;
    for (size_t i = 0; i < single.size(); ++i) {
        SCOPED_TRACE("yield " + std::to_string(i));
        while (at < bridged.size() && bridged[at].cycles < single[i].cycles) ++at;
        ASSERT_LT(at, bridged.size()) << "the bridge stopped at cycle " << single[i].cycles;
        ASSERT_EQ(bridged[at].cycles, single[i].cycles) << "the bridge stopped at cycle " << single[i].cycles;
        expect_same(bridged[at], single[i]);
    }
}

// A run finishes an MSR that writes only the flags and stops, executed and unfinished, at one
// that changes the mode: the instructions before it ran, the one after it did not.
TEST(InterpRun, RunStopsAtAChangeOfTheControlBits) {
    runtime_test::Machine m;
    m.ram_words(0x02000000, {
        0xE3A00001,  // mov r0, #1
        0xE328F4F0,  // msr cpsr_f, #0xF0000000
        0xE3A01002,  // mov r1, #2
        0xE321F013,  // msr cpsr_c, #0x13 (Supervisor)
        0xE3A02003,  // mov r2, #3
        0xEAFFFFFE,  // b .
    });
    g_cpu.R[0] = g_cpu.R[1] = g_cpu.R[2] = 0;
    g_cpu.cpsr = 0x1F;
    g_cpu.R[15] = 0x02000000;
    g_runtime_deadline = g_runtime_cycles + 100000;
    const tolvane::interp::Run r = tolvane::interp::run(m.bus, 100, tolvane::interp::kNoStop);
    EXPECT_EQ(r.finished, 3u);
    ASSERT_TRUE(r.pending);
    EXPECT_EQ(r.last.op, armv4t::IrOp::MSR);
    EXPECT_EQ(r.last.addr, 0x0200000Cu);
    EXPECT_EQ(r.last.control_before, 0x1Fu);
    EXPECT_EQ(g_cpu.cpsr, 0xF0000013u);
    EXPECT_EQ(g_cpu.R[0], 1u);
    EXPECT_EQ(g_cpu.R[1], 2u);
    EXPECT_EQ(g_cpu.R[2], 0u);
}

} // namespace
