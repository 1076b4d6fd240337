// In a console the timers count only at their events and where they are seen: every reader
// of the counters, and every write that changes how they count, must find them as a unit
// that counts each cycle (GbaIo alone, which keeps no clock) finds them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "gba/gba_console.h"

namespace {

using gba::GbaConsole;
using gba::GbaIo;

constexpr uint32_t kCnt(int n) { return 0x100 + 4 * uint32_t(n); }
constexpr uint32_t kCtl(int n) { return kCnt(n) + 2; }

std::unique_ptr<GbaConsole> bare_console() {
    return std::make_unique<GbaConsole>(std::vector<uint8_t>{}, gba::GbaBios{});
}

// The same writes and steps to a console and to the unit alone.
struct Pair {
    std::unique_ptr<GbaConsole> console = bare_console();
    GbaIo alone;
    void write16(uint32_t o, uint16_t v) {
        console->io().write16(o, v);
        alone.write16(o, v);
    }
    void write8(uint32_t o, uint8_t v) {
        console->io().write8(o, v);
        alone.write8(o, v);
    }
    void step(uint32_t cycles) {
        console->step(cycles);
        alone.tick_timers(cycles);
    }
};

// Timer 0 overflows every 0x300 cycles, timer 1 counts its overflows, timers 2 and 3 run at
// 64 and 1024; every counter has moved since its last event.
void start_all(Pair& p) {
    p.write16(kCnt(0), 0xFD00);
    p.write16(kCnt(1), 0xFFF0);
    p.write16(kCnt(2), 0x1234);
    p.write16(kCnt(3), 0x8000);
    p.write16(kCtl(1), 0x0084);
    p.write16(kCtl(2), 0x0081);
    p.write16(kCtl(3), 0x0083);
    p.write16(kCtl(0), 0x0080);
    p.step(5000);
    p.step(37);
}

struct Seen {
    uint16_t counter[4];
    uint8_t bytes[16];  // the register file's timer block
};

Seen seen_by_unit_alone(GbaIo& io) {
    Seen s;
    for (int n = 0; n < 4; ++n) s.counter[n] = io.read16(kCnt(n));
    std::memcpy(s.bytes, io.regs + 0x100, sizeof s.bytes);
    return s;
}

void expect_seen(const Seen& got, const Seen& want) {
    for (int n = 0; n < 4; ++n) EXPECT_EQ(got.counter[n], want.counter[n]) << "timer " << n;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got.bytes[i], want.bytes[i]) << "register byte 0x" << std::hex << 0x100 + i;
}

TEST(TimersSeen, EveryReaderFindsTheCount) {
    struct Case {
        const char* reader;
        std::function<Seen(GbaConsole&)> read;
    };
    auto settled_bytes = [](GbaIo& io, Seen& s) { std::memcpy(s.bytes, io.settled_regs() + 0x100, sizeof s.bytes); };
    const Case cases[] = {
        {"halfword reads",
         [&](GbaConsole& c) {
             Seen s;
             for (int n = 0; n < 4; ++n) s.counter[n] = c.io().read16(kCnt(n));
             settled_bytes(c.io(), s);
             return s;
         }},
        {"byte reads",
         [&](GbaConsole& c) {
             Seen s;
             for (int n = 0; n < 4; ++n)
                 s.counter[n] = uint16_t(c.io().read8(kCnt(n)) | (c.io().read8(kCnt(n) + 1) << 8));
             settled_bytes(c.io(), s);
             return s;
         }},
        {"word reads",
         [&](GbaConsole& c) {
             Seen s;
             for (int n = 0; n < 4; ++n) s.counter[n] = uint16_t(c.io().read32(kCnt(n)));
             settled_bytes(c.io(), s);
             return s;
         }},
        {"bus reads",
         [&](GbaConsole& c) {
             Seen s;
             for (int n = 0; n < 4; ++n) s.counter[n] = c.bus().read16(0x04000000 + kCnt(n));
             settled_bytes(c.io(), s);
             return s;
         }},
        {"register file for the diagnostics",
         [&](GbaConsole& c) {
             Seen s;
             const uint8_t* regs = c.io().settled_regs();
             for (int n = 0; n < 4; ++n) s.counter[n] = uint16_t(regs[kCnt(n)] | (regs[kCnt(n) + 1] << 8));
             std::memcpy(s.bytes, regs + 0x100, sizeof s.bytes);
             return s;
         }},
        {"save state",
         [&](GbaConsole& c) {
             tolvane::debug::SnapshotWriter w;
             c.io().serialize(w);
             tolvane::debug::SnapshotReader r(w.bytes.data(), w.bytes.size());
             GbaIo loaded;
             loaded.deserialize(r);
             EXPECT_TRUE(r.ok);
             return seen_by_unit_alone(loaded);
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reader);
        Pair p;
        start_all(p);
        // The console's plain steps leave the counts owed.
        ASSERT_NE(p.console->io().timers.counter[2], p.alone.timers.counter[2]);
        const Seen want = seen_by_unit_alone(p.alone);
        expect_seen(k.read(*p.console), want);
    }
}

// A transfer reads the counter as it stands when the unit is read: timer 3 at 1024 cycles a
// tick moves nowhere near the transfer.
TEST(TimersSeen, TransferReadsTheCount) {
    auto c = bare_console();
    GbaIo& io = c->io();
    io.write16(kCnt(3), 0x8000);
    io.write16(kCtl(3), 0x0083);
    c->step(GbaIo::kTimerStartDelay + 1024 * 40 + 100);
    ASSERT_NE(io.timers.counter[3], 0x8000 + 40) << "the count is owed";
    io.write32(0x0D4, 0x04000000 + kCnt(3));
    io.write32(0x0D8, 0x02000000);
    io.write32(0x0DC, 0x80000001);  // one halfword, now
    c->step(200);
    uint16_t copied;
    std::memcpy(&copied, c->bus().ewram, sizeof copied);
    EXPECT_EQ(copied, 0x8000 + 40);
    EXPECT_EQ(io.read16(kCnt(3)), 0x8000 + 40);
}

// Writes that change a timer's course count what is owed under the old one first.
TEST(TimersSeen, CourseChangesCountWhatIsOwedFirst) {
    struct Case {
        const char* change;
        void (*write)(Pair& p);
    };
    const Case cases[] = {
        {"faster prescaler", [](Pair& p) { p.write16(kCtl(2), 0x0080); }},
        {"slower prescaler", [](Pair& p) { p.write16(kCtl(2), 0x0083); }},
        {"prescaler by a byte write", [](Pair& p) { p.write8(kCtl(3), 0x80); }},
        {"stopped", [](Pair& p) { p.write16(kCtl(3), 0x0003); }},
        {"count-up dropped", [](Pair& p) { p.write16(kCtl(1), 0x0080); }},
        {"reload written", [](Pair& p) { p.write16(kCnt(0), 0xFFF0); }},
        {"reload byte written", [](Pair& p) { p.write8(kCnt(2) + 1, 0xFF); }},
        {"restarted", [](Pair& p) {
             p.write16(kCtl(2), 0x0001);
             p.step(7);
             p.write16(kCtl(2), 0x0081);
         }},
    };
    const uint32_t after[] = {0, 1, 2, 3, 700, 70000};
    for (const auto& k : cases) {
        for (const uint32_t cycles : after) {
            SCOPED_TRACE(testing::Message() << k.change << ", read " << cycles << " cycles on");
            Pair p;
            start_all(p);
            k.write(p);
            p.step(cycles);
            Seen got;
            for (int n = 0; n < 4; ++n) got.counter[n] = p.console->io().read16(kCnt(n));
            std::memcpy(got.bytes, p.console->io().settled_regs() + 0x100, sizeof got.bytes);
            expect_seen(got, seen_by_unit_alone(p.alone));
            EXPECT_EQ(p.console->io().if_reg(), p.alone.if_reg());
        }
    }
}

// A state saved mid-count and loaded into a console whose clock stands elsewhere counts on
// from where it was saved.
TEST(TimersSeen, StateLoadedMidCountCountsOn) {
    Pair p;
    start_all(p);
    tolvane::debug::SnapshotWriter w;
    p.console->io().serialize(w);
    auto other = bare_console();
    other->step(123457);
    tolvane::debug::SnapshotReader r(w.bytes.data(), w.bytes.size());
    other->io().deserialize(r);
    ASSERT_TRUE(r.ok);
    const uint32_t steps[] = {1, 90, 0x300, 4000, 100000};
    for (const uint32_t cycles : steps) {
        SCOPED_TRACE(cycles);
        other->step(cycles);
        p.alone.tick_timers(cycles);
        EXPECT_EQ(other->io().cycles_until_next_timer_event(), p.alone.cycles_until_next_timer_event());
        const Seen want = seen_by_unit_alone(p.alone);
        for (int n = 0; n < 4; ++n) EXPECT_EQ(other->io().read16(kCnt(n)), want.counter[n]) << "timer " << n;
    }
}

} // namespace
