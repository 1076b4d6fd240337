// The guest step of the session loop while the CPU is halted: it advances whole device
// events, at most one frame per step, and stops early when an interrupt wakes the CPU.
#include "runtime/session_loop.h"

#include <gtest/gtest.h>

#include <memory>

#include "gba/gba_bus.h"
#include "gba/gba_ppu.h"
#include "runtime/arm_runtime.h"

namespace {

struct Machine {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
    Machine() {
        bus->io.ppu = ppu.get();
        tolvane::set_active_bus(bus.get());
        tolvane::set_active_ppu(ppu.get());
        runtime_init(bus.get());
    }
    ~Machine() {
        runtime_shutdown();
        tolvane::set_active_bus(nullptr);
        tolvane::set_active_ppu(nullptr);
    }
};

} // namespace

TEST(SessionGuestStep, HaltedCpuAdvancesAtMostOneFrame) {
    Machine m;
    m.bus->io.halted = true; // nothing enabled in IE: no interrupt can wake it
    tolvane::SessionCounters c;
    tolvane::guest_step(*m.bus, *m.ppu, c);
    EXPECT_EQ(c.last_step_cycles, 280896u);
    EXPECT_EQ(c.cycles, 280896u);
    EXPECT_EQ(c.halted_steps, 1u);
    EXPECT_EQ(c.steps, 1u);
    EXPECT_TRUE(m.bus->io.halted);
    EXPECT_EQ(c.frame_mirror, m.ppu->frame_count);
    tolvane::guest_step(*m.bus, *m.ppu, c);
    EXPECT_EQ(c.cycles, 2u * 280896u);
    EXPECT_EQ(c.frame_mirror, m.ppu->frame_count);
    EXPECT_GE(m.ppu->frame_count, 1u);
}

TEST(SessionGuestStep, VblankInterruptEndsTheHaltEarly) {
    Machine m;
    m.bus->io.store16(0x004, 0x0008); // DISPSTAT: vblank interrupt on
    m.bus->io.store16(0x200, 0x0001); // IE: vblank
    m.bus->io.regs[0x208] = 1;        // IME
    m.bus->io.halted = true;
    tolvane::SessionCounters c;
    tolvane::guest_step(*m.bus, *m.ppu, c);
    EXPECT_FALSE(m.bus->io.halted);
    EXPECT_GT(c.last_step_cycles, 0u);
    EXPECT_LT(c.last_step_cycles, 280896u);
}
