// Idle-loop elision: a waiting loop is skipped in batches that stop short of the next device
// event; a loop with a side effect, or one that changed anything, never is.
#include <gtest/gtest.h>

#include "platform/settings.h"
#include "runtime/guest/runtime_settings.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_state.h"
#include "support/runtime_machine.h"

namespace {

constexpr uint32_t kLoop = 0x08000400;

// Puts the devices' next event `budget` cycles ahead of the clock: they count as stepped to
// where their next one (a fresh console's first HBlank) lies that far ahead. Nothing here
// ticks, so the devices never move.
void set_budget(int64_t budget) {
    tolvane::g_clock.stepped_to = g_runtime_cycles + uint64_t(budget) - tolvane::active_console()->cycles_to_next_event();
}

class IdleElision : public testing::Test {
protected:
    void SetUp() override {
        machine_.reset();
        machine_ = std::make_unique<runtime_test::Machine>();
        g_cpu.cpsr = 0x1F;
        g_cpu.R[0] = 0x03000010;
        g_runtime_cycles = 1000;
        set_budget(100000);
    }
    void TearDown() override { machine_.reset(); }
    std::unique_ptr<runtime_test::Machine> machine_;

    // One iteration of `period` cycles whose body runs `body`, then the back-edge.
    uint64_t iterate(uint32_t period, const std::function<void()>& body = {}) {
        if (body) body();
        g_runtime_cycles += period;
        const uint64_t before = g_runtime_cycles;
        runtime_idle_backedge(kLoop);
        return g_runtime_cycles - before;
    }
};

TEST_F(IdleElision, PollingLoopSkipsOnItsThirdVisit) {
    const uint64_t skipped_before = tolvane::g_idle.skipped_iters;
    EXPECT_EQ(iterate(12), 0u) << "first visit: snapshot";
    EXPECT_EQ(iterate(12), 0u) << "second visit: period measured";
    set_budget(10000 + 12);
    const uint64_t pending_before = tolvane::clock_pending() + 12;
    EXPECT_EQ(iterate(12), 9996u);
    EXPECT_EQ(tolvane::clock_budget(), 4);
    EXPECT_EQ(tolvane::clock_pending(), pending_before + 9996);
    EXPECT_EQ(tolvane::g_idle.skipped_iters - skipped_before, 833u);
    EXPECT_EQ(tolvane::idle_site_count(), 1u);
}

// The CPU passes the HBlanks that only draw: a visit past one brings the devices up first, so
// the loop goes on being skipped, each batch short of the devices' next event.
TEST_F(IdleElision, BatchesGoOnPastTheHBlanksTheCpuPasses) {
    tolvane::g_clock.stepped_to = g_runtime_cycles;  // the devices at the clock
    const uint64_t start = g_runtime_cycles;
    for (int i = 0; i < 40; ++i) {
        if (iterate(12) > 0) {
            ASSERT_GT(tolvane::clock_budget(), 0) << "visit " << i;
        }
    }
    EXPECT_GT(g_runtime_cycles - start, 3u * 1232u) << "skipped on past the first HBlanks";
    EXPECT_GE(machine_->ppu->vcount, 3u);
}

// A loop that did work on many visits is compared only now and then; once it comes back in one
// state it is skipped within about two strides of visits, by a whole number of its periods.
TEST_F(IdleElision, LoopThatWorkedFirstSkipsOnceItWaits) {
    for (int i = 0; i < 100; ++i) ASSERT_EQ(iterate(12, [] { g_cpu.R[2] += 1; }), 0u);
    int visits = 0;
    uint64_t skipped = 0;
    while (skipped == 0 && visits < 64) {
        skipped = iterate(12);
        ++visits;
    }
    EXPECT_GT(skipped, 0u);
    EXPECT_LE(visits, 40);
    EXPECT_EQ(skipped % 12, 0u);
    EXPECT_GT(tolvane::clock_budget(), 0);
}

TEST_F(IdleElision, WhatPreventsASkip) {
    struct Case {
        const char* name;
        std::function<void()> body;
    } cases[] = {
        {"a memory write", [] { bus_write_u32(0x03000010, 1); }},
        {"a register change", [] { g_cpu.R[2] += 1; }},
        {"a flag change", [] { g_cpu.cpsr ^= 0x40000000u; }},
        {"a prefetch head change", [] { g_runtime_waits.prefetch_head += 2; }},
        {"a device step", [] { ++tolvane::g_clock.idle_disturb_epoch; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        uint64_t skipped = 0;
        for (int i = 0; i < 6; ++i) skipped += iterate(12, c.body);
        EXPECT_EQ(skipped, 0u);
    }
}

// What the loop reads, and one iteration's bodies: the loop's own load, and the same load with
// an event after it in the same iteration.
uint32_t g_memory, g_vcount;
void poll() { g_cpu.R[1] = g_memory; }
void vpoll() {
    g_cpu.R[1] = g_vcount;
    tolvane::g_clock.last_mmio_read_pc = kLoop;
    tolvane::g_clock.last_mmio_read_addr = 0x04000006;
    tolvane::g_clock.last_mmio_read_width = 2;
    ++tolvane::g_clock.idle_disturb_epoch;
}
void device_step() { ++tolvane::g_clock.idle_disturb_epoch; }
void quiet_device_step() {
    ++tolvane::g_clock.idle_disturb_epoch;
    ++tolvane::g_clock.idle_quiet_steps;
}
void poll_then_step() { poll(), device_step(); }
void poll_then_quiet_step() { poll(), quiet_device_step(); }
void poll_then_quiet_step_and_io() { poll(), quiet_device_step(), device_step(); }
void poll_then_irq_sets_flag() {
    poll();
    tolvane::g_clock.idle_disturb_epoch += 3;  // the device step, then the handler's I/O and its store
    g_memory = 1;
}
void poll_then_timer_irq_elsewhere() {
    poll();
    tolvane::g_clock.idle_disturb_epoch += 4;  // the handler acknowledges and counts in other memory
}
void poll_then_dma() {
    poll();
    device_step();
    g_memory = 0x55AA55AAu;
}
void vpoll_then_new_line() { vpoll(), device_step(), ++g_vcount; }
void vpoll_then_step() { vpoll(), device_step(); }
void vpoll_then_quiet_step() { vpoll(), quiet_device_step(); }

// After a device event the loop state is compared again: an iteration that comes back to the
// same state skips once nothing it read can have changed, and never while a register it
// loaded from memory or VCOUNT still differs.
TEST_F(IdleElision, AfterAnEvent) {
    struct Visit {
        uint32_t period;
        void (*body)();
    };
    struct Case {
        const char* name;
        std::vector<Visit> visits;
        const char* skips;  // per visit: 's' skipped, '-' ran
    } cases[] = {
        {"a device step", {{12, poll}, {12, poll}, {12, poll_then_step}, {12, poll}}, "---s"},
        {"a quiet device step", {{12, poll}, {12, poll}, {12, poll_then_quiet_step}, {12, poll}}, "--ss"},
        {"a quiet device step and an I/O access", {{12, poll}, {12, poll}, {12, poll_then_quiet_step_and_io}, {12, poll}},
         "---s"},
        {"a quiet device step before the period was known", {{12, poll}, {12, poll_then_quiet_step}, {12, poll}}, "--s"},
        {"an interrupt handler setting the polled flag",
         {{12, poll}, {12, poll}, {12, poll_then_irq_sets_flag}, {12, poll}, {12, poll}, {12, poll}}, "-----s"},
        {"a timer interrupt that leaves the loop's memory alone",
         {{12, poll}, {12, poll}, {40, poll_then_timer_irq_elsewhere}, {12, poll}}, "---s"},
        {"DMA rewriting the polled memory", {{12, poll}, {12, poll}, {12, poll_then_dma}, {12, poll}, {12, poll}, {12, poll}},
         "-----s"},
        {"a VCOUNT poll across a line change",
         {{20, vpoll}, {20, vpoll}, {20, vpoll_then_new_line}, {20, vpoll}, {20, vpoll}, {20, vpoll}}, "-----s"},
        {"a VCOUNT poll across an event on the same line", {{20, vpoll}, {20, vpoll}, {20, vpoll_then_step}, {20, vpoll}},
         "---s"},
        {"a VCOUNT poll across a quiet step", {{20, vpoll}, {20, vpoll}, {20, vpoll_then_quiet_step}, {20, vpoll}}, "---s"},
        {"a period that changed at the event", {{12, poll}, {12, poll}, {12, poll_then_step}, {14, poll}, {14, poll}},
         "----s"},
        {"two events in a row", {{12, poll}, {12, poll}, {12, poll_then_step}, {12, poll_then_step}, {12, poll}}, "----s"},
        {"an event before the period was known", {{12, poll}, {12, poll_then_step}, {12, poll}, {12, poll}}, "---s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        g_memory = 0;
        g_vcount = 100;
        std::string got;
        for (const Visit& v : c.visits) {
            set_budget(10000 + v.period);
            got += iterate(v.period, v.body) > 0 ? 's' : '-';
        }
        EXPECT_EQ(got, c.skips);
    }
}

TEST_F(IdleElision, PeriodAtOrAboveTheBudgetWaits) {
    iterate(12);
    iterate(12);
    set_budget(12 + 12);
    EXPECT_EQ(iterate(12), 0u) << "period 12 is not below budget 12";
    set_budget(1000);
    EXPECT_EQ(iterate(12), 12u * ((1000 - 12 - 1) / 12)) << "the period was kept";
}

TEST_F(IdleElision, VcountSpinAllowsTheReadsOwnEpochStep) {
    struct Case {
        const char* name;
        uint32_t addr, width;
        int epoch_step;
        bool skips;
    } cases[] = {
        {"16-bit VCOUNT read", 0x04000006, 2, 1, true},
        // DISPSTAT's flags change between device events: no VCOUNT spin.
        {"32-bit DISPSTAT+VCOUNT read", 0x04000004, 4, 1, false},
        {"8-bit VCOUNT read", 0x04000006, 1, 1, true},
        {"another register", 0x04000008, 2, 1, false},
        {"VCOUNT with a device step too", 0x04000006, 2, 2, false},
        {"VCOUNT without side effects", 0x04000006, 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const uint64_t progress = tolvane::g_clock.vcount_spin_progress;
        auto body = [&] {
            tolvane::g_clock.last_mmio_read_pc = kLoop;
            tolvane::g_clock.last_mmio_read_addr = c.addr;
            tolvane::g_clock.last_mmio_read_width = c.width;
            tolvane::g_clock.idle_disturb_epoch += uint64_t(c.epoch_step);
        };
        uint64_t skipped = 0;
        for (int i = 0; i < 4; ++i) skipped += iterate(20, body);
        EXPECT_EQ(skipped > 0, c.skips);
        if (c.skips && c.epoch_step == 1) {
            EXPECT_GT(tolvane::g_clock.vcount_spin_progress, progress);
        }
    }
}

TEST_F(IdleElision, TimingRestoreForgetsEverySite) {
    iterate(12);
    iterate(12);
    tolvane::RuntimeTimingContext ctx;
    tolvane::runtime_capture_timing_context(ctx);
    const uint64_t epoch = g_runtime_state_epoch;
    tolvane::runtime_restore_timing_context(ctx);
    EXPECT_EQ(g_runtime_state_epoch, epoch + 1);
    EXPECT_EQ(tolvane::idle_site_count(), 0u);
    EXPECT_EQ(iterate(12), 0u) << "first visit after a load only snapshots";
    EXPECT_EQ(iterate(12), 0u);
    EXPECT_GT(iterate(12), 0u);
}

TEST(IdleElisionDeathTest, SwitchedOffDoesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("TOLVANE_IDLE_ELISION", "0", 1);
            tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
            runtime_test::Machine machine;
            set_budget(100000);
            for (int i = 0; i < 5; ++i) {
                g_runtime_cycles += 12;
                runtime_idle_backedge(kLoop);
            }
            std::exit(tolvane::idle_site_count() == 0 && tolvane::g_idle.skipped_cycles == 0 ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

} // namespace
