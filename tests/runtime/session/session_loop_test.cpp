// The guest step of the session loop while the CPU is halted: it advances whole device
// events, at most one frame per step.
#include "runtime/session/session_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gba/gba_console.h"
#include "runtime/guest/runtime_control.h"

namespace {

struct Machine {
    std::unique_ptr<gba::GbaConsole> console = std::make_unique<gba::GbaConsole>(std::vector<uint8_t>{}, gba::GbaBios{});
    gba::GbaBus* bus = &console->bus();
    gba::GbaPpu* ppu = &console->ppu();
    Machine() {
        tolvane::set_active_console(console.get());
        runtime_init(bus);
    }
    ~Machine() {
        runtime_shutdown();
        tolvane::set_active_console(nullptr);
    }
};

} // namespace

TEST(SessionGuestStep, HaltedCpuAdvancesAtMostOneFrame) {
    Machine m;
    m.bus->io.halted = true; // nothing enabled in IE: no interrupt can wake it
    tolvane::SessionCounters c;
    tolvane::guest_step(*m.console, c);
    EXPECT_EQ(c.last_step_cycles, 280896u);
    EXPECT_EQ(c.cycles, 280896u);
    EXPECT_EQ(c.halted_steps, 1u);
    EXPECT_EQ(c.steps, 1u);
    EXPECT_TRUE(m.bus->io.halted);
    EXPECT_EQ(c.frame_mirror, m.ppu->frame_count);
    tolvane::guest_step(*m.console, c);
    EXPECT_EQ(c.cycles, 2u * 280896u);
    EXPECT_EQ(c.frame_mirror, m.ppu->frame_count);
    EXPECT_GE(m.ppu->frame_count, 1u);
}
