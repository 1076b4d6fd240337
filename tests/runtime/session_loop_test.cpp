// The guest step of the session loop while the CPU is halted: it advances whole device
// events, at most one frame per step.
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
