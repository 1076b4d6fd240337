// The deadline translated code tests follows the devices' schedule: an I/O write through the
// guest bus that moves a device's next event moves the deadline with it, and the clock reaches
// the event at exactly that cycle, not a cycle before.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "gba/gba_console.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/runtime_state.h"
#include "support/runtime_machine.h"

namespace {

struct Case {
    const char* name;
    std::function<void()> write;            // through the guest bus, as translated code writes
    std::function<bool(gba::GbaIo&)> came;  // what the event leaves behind
};

TEST(DeviceDeadline, FollowsAWriteAndIsReachedAtItsCycle) {
    const Case cases[] = {
        {"timer overflow",
         [] {
             bus_write_u16(0x04000100, 0xFFF0);
             bus_write_u16(0x04000102, 0x00C0);  // on, interrupt at overflow
         },
         [](gba::GbaIo& io) { return (io.if_reg() & 0x0008) != 0; }},
        {"serial transfer end",
         [] { bus_write_u16(0x04000128, 0x4083); },  // 8-bit, 2 MHz, interrupt at the end
         [](gba::GbaIo& io) { return (io.if_reg() & 0x0080) != 0; }},
        {"transfer start after its delay",
         [] {
             bus_write_u32(0x040000D4, 0x02000000);
             bus_write_u32(0x040000D8, 0x02001000);
             bus_write_u32(0x040000DC, 0xC0000004);  // on, immediate, interrupt at the end
         },
         [](gba::GbaIo& io) { return (io.if_reg() & 0x0800) != 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime_test::Machine m;
        g_cpu.cpsr = 0x9F;  // interrupts masked: requests stay in IF
        gba::GbaIo& io = m.console->io();
        runtime_tick(100);
        const uint64_t line_deadline = g_runtime_deadline;
        ASSERT_GT(line_deadline, g_runtime_cycles);
        c.write();
        const uint64_t deadline = g_runtime_deadline;
        ASSERT_LT(deadline, line_deadline) << "the write's event is nearer than the line's";
        ASSERT_GT(deadline, g_runtime_cycles);
        EXPECT_EQ(deadline, tolvane::g_clock.stepped_to + m.console->cycles_to_next_event());
        runtime_tick(uint32_t(deadline - g_runtime_cycles - 1));
        runtime_mmio_catch_up();  // the devices brought up to the clock, as an I/O read would
        EXPECT_FALSE(c.came(io)) << "a cycle before its deadline";
        runtime_tick(1);
        EXPECT_TRUE(c.came(io)) << "at its deadline";
        EXPECT_GT(g_runtime_deadline, deadline);
    }
}

// A timer's interrupt stops the CPU once, where its request reaches it: the overflow before
// it is met by a register read, and the request is seen at that stop, not a cycle before.
TEST(DeviceDeadline, TimerInterruptStopsWhereItsRequestIsSeen) {
    runtime_test::Machine m;
    g_cpu.cpsr = 0x9F;  // interrupts masked: the request stays in IF
    gba::GbaIo& io = m.console->io();
    runtime_tick(100);
    bus_write_u16(0x04000200, 0x0008);
    bus_write_u16(0x04000100, 0xFFF0);
    bus_write_u16(0x04000102, 0x00C0);  // on, interrupt at overflow
    const uint64_t overflow = g_runtime_cycles + gba::Timers::kStartDelay + 0x10;
    ASSERT_EQ(g_runtime_deadline, overflow + gba::GbaIo::kIrqSyncCycles);
    runtime_tick(uint32_t(overflow - g_runtime_cycles));
    runtime_mmio_catch_up();
    EXPECT_NE(io.if_reg() & 0x0008, 0) << "the overflow came";
    runtime_tick(gba::GbaIo::kIrqSyncCycles - 1);
    runtime_mmio_catch_up();
    EXPECT_FALSE(io.irq_requested()) << "a cycle before the stop";
    runtime_tick(1);
    EXPECT_TRUE(io.irq_requested()) << "at the stop";
}

// The CPU passes the visible lines' HBlanks that only draw, but stops at every event again
// while an interrupt waits for it to let it in.
TEST(DeviceDeadline, PassesHBlanksThatOnlyDrawWhileNothingWaits) {
    runtime_test::Machine m;
    g_cpu.cpsr = 0x9F;  // interrupts masked: a request waits
    const gba::GbaConsole& c = *m.console;
    auto stop = [] { return g_runtime_deadline - tolvane::g_clock.stepped_to; };
    runtime_tick(100);
    EXPECT_EQ(stop(), c.cycles_to_next_stop());
    EXPECT_GT(c.cycles_to_next_stop(), c.cycles_to_next_event());
    bus_write_u16(0x04000200, 0x0001);
    bus_write_u16(0x04000208, 0x0001);
    m.console->io().request_irq(0x0001);
    runtime_tick(gba::GbaIo::kIrqSyncCycles + 1);
    ASSERT_TRUE(m.console->io().irq_pending());
    EXPECT_EQ(stop(), c.cycles_to_next_event());
    bus_write_u16(0x04000202, 0x0001);  // acknowledged
    EXPECT_EQ(stop(), c.cycles_to_next_stop());
    runtime_tick(uint32_t(g_runtime_deadline - g_runtime_cycles));
    EXPECT_EQ(c.ppu().vcount, 160u) << "stopped at line 160's VBlank request point";
}

} // namespace
