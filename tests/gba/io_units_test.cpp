#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "gba/gba_io.h"

namespace {

using gba::GbaIo;
using tolvane::debug::SnapshotReader;
using tolvane::debug::SnapshotWriter;

struct QuietBus final : armv4t::Bus {
    uint8_t read8(uint32_t a) override { return uint8_t(a); }
    uint16_t read16(uint32_t a) override { return uint16_t(a); }
    uint32_t read32(uint32_t a) override { return a; }
    void write8(uint32_t, uint8_t) override {}
    void write16(uint32_t, uint16_t) override {}
    void write32(uint32_t, uint32_t) override {}
};

// Every unit with something in flight: a finished transfer's latch and internal addresses,
// the same channel waiting out its start delay again (a finished run's leftovers are not
// state: a load drops them), timers starting, stopping and taking a reload, a request inside
// the synchroniser and IME on its way.
void make_busy(GbaIo& io, QuietBus& bus) {
    io.dma.bus = &bus;
    io.write32(0x0D4, 0x02000000);
    io.write32(0x0D8, 0x03000000);
    io.write16(0x0DC, 4);
    io.write16(0x0DE, 0x8400);  // channel 3 immediate, words
    io.tick_dma(GbaIo::kDmaStartDelay);
    while (io.dma_busy()) io.run_dma(100);
    io.write32(0x0D4, 0x02000100);
    io.write32(0x0D8, 0x03000100);
    io.write16(0x0DC, 3);
    io.write16(0x0DE, 0xC000);  // and waiting again
    io.write16(0x102, 0x0081);  // timer 0 running at 1/64
    io.tick_timers(200);
    io.write16(0x10A, 0x0080);  // timer 2 starting
    io.write16(0x102, 0x0000);  // timer 0 stopping
    io.write16(0x10C, 0x4321);  // a reload on its way
    io.write16(0x200, 0x0009);
    io.write16(0x208, 1);
    io.request_irq(0x0008);
    io.tick_irq_sync(1);
}

// One part of the I/O section as the unit that owns it writes and reads it.
struct Part {
    const char* name;
    std::function<void(const GbaIo&, SnapshotWriter&)> write;
    std::function<bool(GbaIo&, SnapshotReader&)> read;  // true: the unit accepts the bytes
    // A byte (offset, value) no state of the unit can hold; -1: the part checks nothing.
    int bad_at;
    uint8_t bad_value;
};

const std::vector<Part>& parts() {
    static const std::vector<Part> all = {
        {"interrupt line", [](const GbaIo& io, SnapshotWriter& w) { io.irq.write_line(w); },
         [](GbaIo& io, SnapshotReader& r) { return io.irq.read_line(r); }, 1, 4},
        {"IME synchroniser", [](const GbaIo& io, SnapshotWriter& w) { io.irq.write_ime(w); },
         [](GbaIo& io, SnapshotReader& r) { return io.irq.read_ime(r); }, 2, 1},
        {"timer counters", [](const GbaIo& io, SnapshotWriter& w) { io.timers.write_counters(w); },
         [](GbaIo& io, SnapshotReader& r) { return io.timers.read_counters(r); }, 25, 4},
        {"timer delays", [](const GbaIo& io, SnapshotWriter& w) { io.timers.write_delays(w); },
         [](GbaIo& io, SnapshotReader& r) { return io.timers.read_delays(r); }, 0, 3},
        {"timer reloads", [](const GbaIo& io, SnapshotWriter& w) { io.timers.write_reload_delays(w); },
         [](GbaIo& io, SnapshotReader& r) { return io.timers.read_reload_delays(r); }, 0, 3},
        {"DMA totals", [](const GbaIo& io, SnapshotWriter& w) { io.dma.write_totals(w); },
         [](GbaIo& io, SnapshotReader& r) {
             io.dma.read_totals(r);
             return true;
         },
         -1, 0},
        {"DMA internal addresses", [](const GbaIo& io, SnapshotWriter& w) { io.dma.write_next_addresses(w); },
         [](GbaIo& io, SnapshotReader& r) {
             io.dma.read_next_addresses(r);
             return true;
         },
         -1, 0},
        {"DMA runs", [](const GbaIo& io, SnapshotWriter& w) { io.dma.write_runs(w); },
         [](GbaIo& io, SnapshotReader& r) { return io.dma.read_runs(r); }, 0, 0x10},
        {"DMA latches", [](const GbaIo& io, SnapshotWriter& w) { io.dma.write_latches(w); },
         [](GbaIo& io, SnapshotReader& r) {
             io.dma.read_latches(r);
             return true;
         },
         -1, 0},
    };
    return all;
}

// Each unit reads back what it wrote, byte for byte, and refuses a value outside its limits.
TEST(IoUnits, EachPartRoundTripsAndChecksItsLimits) {
    QuietBus bus;
    GbaIo busy;
    make_busy(busy, bus);
    for (const Part& p : parts()) {
        SCOPED_TRACE(p.name);
        SnapshotWriter first;
        p.write(busy, first);
        ASSERT_FALSE(first.bytes.empty());
        GbaIo fresh;
        SnapshotReader r(first.bytes.data(), first.bytes.size());
        EXPECT_TRUE(p.read(fresh, r));
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.at_end());
        SnapshotWriter again;
        p.write(fresh, again);
        EXPECT_EQ(again.bytes, first.bytes);
        if (p.bad_at < 0) continue;
        std::vector<uint8_t> bad = first.bytes;
        bad.at(size_t(p.bad_at)) = p.bad_value;
        GbaIo other;
        SnapshotReader rb(bad.data(), bad.size());
        EXPECT_FALSE(p.read(other, rb));
    }
}

// A loaded section writes the bytes it was loaded from, whatever was in flight, and the two
// units go on alike.
TEST(IoUnits, ALoadedSectionWritesTheSameBytes) {
    QuietBus bus_a, bus_b;
    GbaIo a;
    make_busy(a, bus_a);
    SnapshotWriter w;
    a.serialize(w);
    GbaIo b;
    b.dma.bus = &bus_b;
    SnapshotReader r(w.bytes.data(), w.bytes.size());
    b.deserialize(r);
    ASSERT_TRUE(r.ok);
    SnapshotWriter again;
    b.serialize(again);
    EXPECT_EQ(again.bytes, w.bytes);
    for (GbaIo* io : {&a, &b}) {
        io->tick_irq_sync(GbaIo::kIrqSyncCycles);
        io->tick_timers(5000);
        io->tick_dma(GbaIo::kDmaStartDelay);
        while (io->dma_busy()) io->run_dma(100);
    }
    SnapshotWriter after_a, after_b;
    a.serialize(after_a);
    b.serialize(after_b);
    EXPECT_EQ(after_a.bytes, after_b.bytes);
}

// The console skips the counters' ticks while they are at rest: never while a tick would
// change one of them, else a timer, a start delay or a request stalls unseen. A timer that
// counts the overflows of one standing still counts as busy.
TEST(IoUnits, CountersAtRestOnlyWhenATickChangesNothing) {
    QuietBus bus;
    const struct {
        const char* name;
        std::function<void(GbaIo&)> setup;
        bool at_rest;
        bool tick_changes = !at_rest;
    } cases[] = {
        {"powered on", [](GbaIo&) {}, true},
        {"a timer running", [](GbaIo& io) { io.write16(0x102, 0x0080); }, false},
        {"a slow timer between its ticks", [](GbaIo& io) {
             io.write16(0x102, 0x0083);
             io.tick_timers(10);
         }, false},
        {"a timer counting up only", [](GbaIo& io) { io.write16(0x106, 0x0084); }, false, false},
        {"a timer in its stop delay", [](GbaIo& io) {
             io.write16(0x102, 0x0080);
             io.tick_timers(10);
             io.write16(0x102, 0x0000);
         }, false},
        {"a timer stopped for good", [](GbaIo& io) {
             io.write16(0x102, 0x0080);
             io.tick_timers(10);
             io.write16(0x102, 0x0000);
             io.tick_timers(10);
         }, true},
        {"a reload write on its way to a stopped timer", [](GbaIo& io) { io.write16(0x104, 0x1234); }, false},
        {"a request in the synchroniser", [](GbaIo& io) {
             io.write16(0x200, 0x0001);
             io.request_irq(0x0001);
         }, false},
        {"a request the CPU sees", [](GbaIo& io) {
             io.write16(0x200, 0x0001);
             io.request_irq(0x0001);
             io.tick_irq_sync(GbaIo::kIrqSyncCycles);
         }, true},
        {"IME on its way", [](GbaIo& io) { io.write16(0x208, 1); }, false},
        {"a transfer in its start delay", [&bus](GbaIo& io) {
             io.dma.bus = &bus;
             io.write32(0x0D4, 0x02000000);
             io.write32(0x0D8, 0x03000000);
             io.write16(0x0DC, 4);
             io.write16(0x0DE, 0x8400);
         }, false},
        {"a serial transfer of its own", [](GbaIo& io) { io.write16(0x128, 0x0083); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GbaIo io;
        c.setup(io);
        EXPECT_EQ(io.counters_at_rest(0), c.at_rest);
        SnapshotWriter before;
        io.serialize(before);
        const uint32_t serial_left = io.sio.cycles_left;
        io.tick_irq_sync(1);
        io.tick_dma(1);
        io.tick_timers(1);
        io.tick_sio(1);
        SnapshotWriter after;
        io.serialize(after);
        const bool changed = after.bytes != before.bytes || io.sio.cycles_left != serial_left;
        EXPECT_EQ(changed, c.tick_changes);
    }
}

} // namespace
