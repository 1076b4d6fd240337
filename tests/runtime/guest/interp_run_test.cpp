// Forced interpretation run in batches (the session's guest step running to its next frame,
// halt or yield, interrupt handlers run to their return) against one instruction a step: at
// the same points both leave the machine in the same state, register for register, byte for
// byte and cycle for cycle, through interrupts, DMA, I/O, BIOS code, halts and the cartridge's
// prefetch buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gba/gba_memory.h"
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
    uint32_t start = 0;  // where the ARM code starts in system mode (0: the cartridge's entry)
};

// The cartridge runs to `stop` frames (or, once it halts for good, to its halt) in the chosen
// form of forced interpretation; a snapshot at each stop.
std::vector<Snapshot> run(const Case& c, bool batched) {
    runtime_test::Machine m(c.cartridge);
    gba::bios_hle_set_mode(c.bios_mode);
    gba::bios_hle_boot_skip(0x08000000);
    if (c.start) {
        g_cpu.R[15] = c.start;
        g_cpu.cpsr = 0x1Fu;
    }
    tolvane::g_dispatch.force_interp = true;
    tolvane::g_dispatch.interp_batch = batched;
    std::vector<Snapshot> out;
    for (uint32_t i = 0; i < c.stops; ++i) {
        const uint64_t frame = m.ppu->frame_count + 1;
        EXPECT_TRUE(m.run_until([&] { return m.ppu->frame_count >= frame || m.bus->io.halted; }, 50000000));
        EXPECT_EQ(tolvane::active_console(), m.console.get()) << "the machine's record was overwritten";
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
        // Falling through the top of the address space wraps R15 to 0: a batched run must not
        // take the wrapped address for one still inside its stretch of unchecked fall-throughs
        // (it then decoded into slots past the end of its table, over the machine's record).
        {"never_idle", gba::kBiosHleHle, 4, 0xFFFFFFF0u},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.cartridge) + (c.bios_mode == gba::kBiosHleLle ? " (BIOS code)" : " (native BIOS)") +
                     (c.start ? " from the top of the address space" : ""));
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

// Sees every write and consumes none: the bus goes on as without it.
struct PassingObserver final : gba::BusWriteObserver {
    bool on_bus_write(uint8_t, uint32_t, uint32_t, uint8_t, uint32_t, uint32_t) override { return false; }
};
int passing_read(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }

struct BlockCase {
    const char* name;
    int base_reg;
    uint32_t base;               // the base register's value
    std::vector<uint32_t> code;  // at 0x02001000
    uint32_t insns;              // run before the compare, the last executed but not finished
};

// What a run of `c` leaves: registers, both work RAMs and the cycles.
Snapshot run_block(const BlockCase& c, bool through_bus) {
    runtime_test::Machine m;
    PassingObserver observer;
    uint32_t a = 0x02001000;
    for (uint32_t w : c.code) {
        m.bus->write32(a, w);
        a += 4;
    }
    for (uint32_t i = 0; i < 16; ++i) m.bus->write32(c.base + 4 * i - 32, 0xA0000000u + i);
    for (int r = 0; r < 15; ++r) g_cpu.R[r] = 0x100u * uint32_t(r) + 7;
    g_cpu.R[c.base_reg] = c.base;
    g_cpu.cpsr = 0x1F;
    g_cpu.R[15] = 0x02001000;
    if (through_bus) {
        m.bus->write_observer = &observer;
        g_runtime_bus_read_override = &passing_read;
    }
    g_runtime_deadline = g_runtime_cycles + 100000;
    const tolvane::interp::Run r = tolvane::interp::run(m.bus, c.insns, tolvane::interp::kNoStop);
    m.bus->write_observer = nullptr;
    g_runtime_bus_read_override = nullptr;
    Snapshot s = snapshot(m);
    // A load of R15 is a transfer the run leaves unfinished: its cycles count all the same.
    EXPECT_EQ(r.finished + (r.pending ? 1 : 0), c.insns);
    if (r.pending) s.cycles += r.last.cycles;
    return s;
}

// Block transfers whose words stay in one work RAM are read and written in place and timed
// at once; through the bus functions, word by word, they must come out the same: values,
// writebacks, mirror wrap-around and cycles.
TEST(InterpRun, BlockTransfersInWorkRamMatchTheBusFunctions) {
    const BlockCase kCases[] = {
        {"store, wrapping at the IWRAM mirror's end", 0, 0x03007FF8, {0xE8A0001E}, 1},  // stmia r0!, {r1-r4}
        {"load, wrapping at the IWRAM mirror's end", 0, 0x03007FF8, {0xE8B0001E}, 1},   // ldmia r0!, {r1-r4}
        {"push and pop in EWRAM", 13, 0x02030000, {0xE92D40F0, 0xE8BD000F}, 2},        // push {r4-r7, lr}; pop {r0-r3}
        {"base in the list of a load", 0, 0x03001000, {0xE8B00003}, 1},                 // ldmia r0!, {r0, r1}
        {"base not lowest in the list of a store", 1, 0x03001000, {0xE8A10003}, 1},     // stmia r1!, {r0, r1}
        {"descending store across the EWRAM mirror's end", 0, 0x02040004, {0xE920000E}, 1},  // stmdb r0!, {r1-r3}
        {"loads of registers, then of R15", 0, 0x03002000, {0xE8900006, 0xE8908000}, 2},  // ldmia r0, {r1, r2}; ldmia r0, {pc}
        {"a block running from EWRAM into IWRAM", 0, 0x02FFFFF8, {0xE890001E}, 1},      // ldmia r0, {r1-r4}
    };
    for (const BlockCase& c : kCases) {
        SCOPED_TRACE(c.name);
        expect_same(run_block(c, false), run_block(c, true));
    }
}

// What the duties of a loop's branches heard and did: every branch they were handed (where,
// after how many finished instructions), and, at the branch numbered `patch_at`, a new opcode
// for the loop's first instruction, at `stop_at` the end of the run.
struct LoopDuties {
    bool thumb = false;
    uint32_t patch_at = 0, stop_at = 0;
    gba::GbaBus* bus = nullptr;
    std::vector<std::pair<uint32_t, uint64_t>> heard;

    tolvane::interp::Onward hear(uint32_t addr, uint64_t finished) {
        heard.emplace_back(addr, finished);
        if (heard.size() == patch_at) {
            if (thumb) bus->write16(0x02000000, 0x3002);  // adds r0, #2
            else bus->write32(0x02000000, 0xE2900002);     // adds r0, r0, #2
        }
        return heard.size() == stop_at ? tolvane::interp::Onward::Stop : tolvane::interp::Onward::Go;
    }
    static tolvane::interp::Onward at_branch(const tolvane::interp::Executed& ex, uint64_t finished, bool, void* ctx) {
        return static_cast<LoopDuties*>(ctx)->hear(ex.addr, finished);
    }
};

struct LoopCase {
    const char* name;
    bool thumb;
    uint32_t patch_at, stop_at;
};

struct LoopEnd {
    ArmCpuState cpu{};
    uint64_t cycles = 0, finished = 0;
    std::vector<std::pair<uint32_t, uint64_t>> heard;
};

// A counting loop in EWRAM (add, compare, branch back), `max` instructions of it, through a run
// with duties or one instruction at a time with the same duties after each branch.
LoopEnd run_loop(const LoopCase& c, bool in_runs, uint64_t max) {
    runtime_test::Machine m;
    if (c.thumb)
        m.ram_halfwords(0x02000000, {0x3001, 0x4288, 0xD1FC, 0xE7FE});  // adds r0, #1; cmp r0, r1; bne 0; b .
    else
        m.ram_words(0x02000000, {0xE2900001, 0xE1500001, 0x1AFFFFFC, 0xEAFFFFFE});
    g_cpu.R[0] = 0;
    g_cpu.R[1] = 40;
    g_cpu.cpsr = 0x1Fu | (c.thumb ? 0x20u : 0u);
    g_cpu.R[15] = 0x02000000;
    tolvane::interp::flush_pipeline();
    g_runtime_deadline = g_runtime_cycles + 1000000;
    const uint64_t start = g_runtime_cycles;
    LoopDuties duties{c.thumb, c.patch_at, c.stop_at, m.bus, {}};
    LoopEnd end;
    if (in_runs) {
        while (end.finished < max) {
            const tolvane::interp::Run r = tolvane::interp::run(m.bus, max - end.finished, tolvane::interp::kNoStop,
                                                                {&LoopDuties::at_branch, &duties});
            end.finished += r.finished;
            EXPECT_FALSE(r.pending);
            if (r.transfer != tolvane::interp::Onward::Go) break;
        }
    } else {
        while (end.finished < max) {
            const tolvane::interp::Executed ex = tolvane::interp::execute(m.bus);
            tolvane::interp::finish(ex, "test");
            ++end.finished;
            if (ex.result == armv4t::StepResult::Branch &&
                duties.hear(ex.addr, end.finished) != tolvane::interp::Onward::Go)
                break;
        }
    }
    end.cpu = g_cpu;
    end.cycles = g_runtime_cycles - start;
    end.heard = duties.heard;
    return end;
}

// A run hands each branch to its duties and goes on at the target without leaving its loop
// where nothing at the target needs a boundary's checks: it must hear the same branches after
// the same counts, and end in the same state after the same cycles, as one instruction a step.
// Opcodes the duties rewrite at the target run as rewritten; duties that end the run end it there.
TEST(InterpRun, LoopBranchesGoToTheDutiesAsSingleSteps) {
    const LoopCase kCases[] = {
        {"thumb, every branch goes on", true, 0, 0},
        {"arm, every branch goes on", false, 0, 0},
        {"thumb, the loop's first opcode rewritten by the duties", true, 3, 0},
        {"arm, the loop's first opcode rewritten by the duties", false, 3, 0},
        {"thumb, the duties end the run at a branch", true, 0, 5},
        {"arm, the duties end the run at a branch", false, 0, 5},
    };
    for (const LoopCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const LoopEnd runs = run_loop(c, true, 100);
        const LoopEnd single = run_loop(c, false, 100);
        EXPECT_EQ(0, std::memcmp(&runs.cpu, &single.cpu, sizeof runs.cpu)) << "r0 " << runs.cpu.R[0] << " vs "
                                                                            << single.cpu.R[0];
        EXPECT_EQ(runs.cycles, single.cycles);
        EXPECT_EQ(runs.finished, single.finished);
        EXPECT_TRUE(runs.heard == single.heard) << runs.heard.size() << " vs " << single.heard.size() << " branches";
        EXPECT_EQ(runs.heard.size(), c.stop_at ? c.stop_at : 33u);
    }
}

} // namespace
