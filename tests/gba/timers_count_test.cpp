#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "gba/gba_audio.h"
#include "gba/gba_io.h"

namespace {

using gba::GbaIo;

constexpr uint32_t kCnt(int n) { return 0x100 + 4 * uint32_t(n); }
constexpr uint32_t kCtl(int n) { return kCnt(n) + 2; }
// Cycles from an enabling write to the first counted cycle.
constexpr uint32_t kStart = GbaIo::kTimerStartDelay;

TEST(Timers, OverflowReloadAndInterrupt) {
    struct Case {
        uint16_t control;
        uint16_t reload;
        uint32_t cycles;
        uint16_t counter;
        uint16_t irq;
    };
    const Case cases[] = {
        {0x0080, 0xFFF0, 15, 0xFFFF, 0},
        {0x0080, 0xFFF0, 16, 0xFFF0, 0},
        {0x00C0, 0xFFF0, 16, 0xFFF0, 0x0008},
        {0x00C0, 0xFFF0, 17, 0xFFF1, 0x0008},
        {0x00C0, 0xFFF0, 16 * 3 + 5, 0xFFF5, 0x0008},
        {0x00C1, 0x0000, 63, 0x0000, 0},        // prescaler 64
        {0x00C1, 0x0000, 64, 0x0001, 0},
        {0x00C2, 0xFFFF, 256, 0xFFFF, 0x0008},  // prescaler 256
        {0x00C3, 0xFFFE, 1024 * 3, 0xFFFF, 0x0008},
        {0x0000, 0xFFF0, 100, 0x0000, 0},       // disabled: never counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "ctl " << c.control << " rld " << c.reload << " cyc "
                                        << std::dec << c.cycles);
        GbaIo io;
        io.write16(kCnt(0), c.reload);
        io.write16(kCtl(0), c.control);
        io.tick_timers(kStart + c.cycles);
        EXPECT_EQ(io.read16(kCnt(0)), c.counter);
        if (c.control & 0x80) {
            EXPECT_EQ(io.read8(kCnt(0)), uint8_t(c.counter));  // the store follows the counter
        }
        EXPECT_EQ(io.if_reg(), c.irq);
    }
}

// A reload written after the counter last moved must not show in its bytes: a stopped timer
// keeps its count, a running one shows its count until the next step moves it.
TEST(Timers, CounterBytesReadTheCountNotTheReload) {
    const uint16_t controls[] = {0x0080, 0x0083, 0x0000};  // running at 1 and 1024, stopped
    for (const uint16_t control : controls) {
        SCOPED_TRACE(testing::Message() << std::hex << "ctl " << control);
        GbaIo io;
        io.write16(kCnt(1), 0x1000);
        io.write16(kCtl(1), 0x0080);
        io.tick_timers(kStart + 3);
        io.write16(kCtl(1), control);
        io.tick_timers(4 * kStart);
        const uint16_t count = io.read16(kCnt(1));
        EXPECT_GE(count, 0x1003);
        EXPECT_LT(count, 0x1100);
        io.write16(kCnt(1), 0xABCD);
        io.write8(kCnt(1), 0xEF);
        EXPECT_EQ(io.read16(kCnt(1)), count);
        EXPECT_EQ(io.read8(kCnt(1)), uint8_t(count));
        EXPECT_EQ(io.read8(kCnt(1) + 1), uint8_t(count >> 8));
    }
}

TEST(Timers, PrescalerKeepsItsPhaseAcrossCalls) {
    GbaIo io;
    io.write16(kCtl(0), 0x0081);
    io.tick_timers(kStart + 63);
    EXPECT_EQ(io.read16(kCnt(0)), 0);
    EXPECT_EQ(io.timers.prescale_acc[0], 63u);
    io.tick_timers(1);
    EXPECT_EQ(io.read16(kCnt(0)), 1);
    EXPECT_EQ(io.timers.prescale_acc[0], 0u);
}

TEST(Timers, CountUpFollowsThePreviousTimer) {
    GbaIo io;
    io.write16(kCnt(0), 0xFFFE);
    io.write16(kCtl(0), 0x0080);
    io.write16(kCnt(1), 0xFFFE);
    io.write16(kCtl(1), 0x00C4);  // count-up, irq
    io.write16(kCtl(2), 0x0084);  // count-up on timer 1
    io.tick_timers(kStart + 2 * 5);  // timer 0 overflows 5 times (reload 0xFFFE: 2 ticks a lap)
    EXPECT_EQ(io.read16(kCnt(1)), 0xFFFF);  // 0xFFFE + 5 = two overflows, one tick
    EXPECT_EQ(io.read16(kCnt(2)), 2);
    EXPECT_EQ(io.if_reg(), 0x0010);
    EXPECT_EQ(io.timers.prescale_acc[1], 0u);  // count-up timers do not accumulate cycles

    GbaIo idle;
    idle.write16(kCtl(1), 0x0084);  // timer 0 disabled: never moves
    idle.tick_timers(1000000);
    EXPECT_EQ(idle.read16(kCnt(1)), 0);
    // Timer 0 ignores the count-up bit.
    idle.write16(kCtl(0), 0x0084);
    idle.tick_timers(kStart + 10);
    EXPECT_EQ(idle.read16(kCnt(0)), 10);
}

TEST(Timers, LongStepsCountEveryOverflow) {
    GbaIo io;
    io.write16(kCnt(0), 0xFFFF);
    io.write16(kCtl(0), 0x0080);  // overflows every cycle
    io.write16(kCtl(1), 0x0084);
    io.tick_timers(kStart + 100000);
    EXPECT_EQ(io.read16(kCnt(0)), 0xFFFF);
    EXPECT_EQ(io.read16(kCnt(1)), uint16_t(100000));
    EXPECT_EQ(io.read16(kCnt(2)), 0);
}

TEST(Timers, EnableEdgeReloads) {
    GbaIo io;
    io.write16(kCnt(0), 0x1000);
    io.write16(kCtl(0), 0x0080);
    io.tick_timers(kStart + 5);
    io.write16(kCtl(0), 0x0080);  // still enabled: no reload
    EXPECT_EQ(io.read16(kCnt(0)), 0x1005);
    io.write16(kCnt(0), 0x2000);  // new reload does not touch the running counter
    EXPECT_EQ(io.read16(kCnt(0)), 0x1005);
    io.write16(kCtl(0), 0x0000);
    io.write16(kCtl(0), 0x0080);
    EXPECT_EQ(io.read16(kCnt(0)), 0x2000);
}

TEST(Timers, ByteWritesActLikeHalfwords) {
    GbaIo io;
    io.write8(kCnt(0), 0xF0);
    io.write8(kCnt(0) + 1, 0xFF);
    io.tick_timers(GbaIo::kTimerReloadDelay);
    EXPECT_EQ(io.timers.reload[0], 0xFFF0);
    io.write8(kCtl(0), 0x80);  // starts the timer with the reload value
    EXPECT_EQ(io.timers.control[0], 0x0080);
    EXPECT_EQ(io.read16(kCnt(0)), 0xFFF0);
    io.tick_timers(kStart + 16);
    EXPECT_EQ(io.read16(kCnt(0)), 0xFFF0);
    io.write8(kCtl(0) + 1, 0x12);  // upper byte of the control word: stored, still running
    EXPECT_EQ(io.timers.control[0], 0x1280);
    io.tick_timers(1);
    EXPECT_EQ(io.read16(kCnt(0)), 0xFFF1);
}

// A reload write reaches the timer one cycle after the write: an overflow in that first
// cycle still reloads the old value, any later one the new. Halfword and byte writes alike.
TEST(Timers, ReloadWrittenAroundTheOverflow) {
    struct Case {
        const char* what;
        uint32_t counted;  // cycles the timer counted before the write; it overflows in its 8th
        bool byte;
        uint16_t counter;  // one cycle after the overflow
    };
    const Case cases[] = {
        {"two cycles ahead", 5, false, 0xFF01},
        {"one cycle ahead", 6, false, 0xFF01},
        {"one cycle ahead, by bytes", 6, true, 0xFF01},
        {"in the overflow cycle", 7, false, 0xFFF9},
        {"in the overflow cycle, by bytes", 7, true, 0xFFF9},
        {"after the overflow", 8, false, 0xFFF9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GbaIo io;
        io.write16(kCnt(0), 0xFFF8);
        io.write16(kCtl(0), 0x0080);
        io.tick_timers(kStart + c.counted);
        if (c.byte) {
            io.write8(kCnt(0), 0x00);
            io.write8(kCnt(0) + 1, 0xFF);
        } else {
            io.write16(kCnt(0), 0xFF00);
        }
        io.tick_timers(9 - c.counted);
        EXPECT_EQ(io.read16(kCnt(0)), c.counter);
        EXPECT_EQ(io.timers.reload[0], 0xFF00) << "the new value stays for the next overflow";
    }
}

// A state saved while a reload write had two cycles still to wait (as they once did) loads,
// and the write lands after the one cycle it has now; anything longer is refused.
TEST(Timers, SavedReloadWritesOnTheirWay) {
    struct Case {
        uint8_t wait;
        bool loads;
    };
    for (const Case c : {Case{1, true}, Case{2, true}, Case{3, false}}) {
        SCOPED_TRACE(int(c.wait));
        tolvane::debug::SnapshotWriter w;
        for (int n = 0; n < 4; ++n) w.u8(n == 0 ? c.wait : 0);
        for (int n = 0; n < 4; ++n) w.u16(n == 0 ? 0xBEEF : 0);
        GbaIo io;
        tolvane::debug::SnapshotReader r(w.bytes.data(), w.bytes.size());
        EXPECT_EQ(io.timers.read_reload_delays(r), c.loads);
        if (!c.loads) continue;
        io.tick_timers(1);
        EXPECT_EQ(io.timers.reload[0], 0xBEEF);
    }
}

// A timer counts from two cycles after its enabling write and for one cycle after its
// disabling write; a prescaler change while it runs keeps no more than the new period.
TEST(Timers, StartStopAndPrescalerChangeDelays) {
    struct Case {
        const char* what;
        uint16_t first, second;  // control writes, `between` cycles apart; 0xFFFF: none
        uint32_t between, after;
        uint16_t counter;
    };
    const Case cases[] = {
        {"one cycle after enabling", 0x0080, 0xFFFF, 1, 0, 0},
        {"two cycles after enabling", 0x0080, 0xFFFF, 2, 0, 0},
        {"three cycles after enabling", 0x0080, 0xFFFF, 3, 0, 1},
        {"disabled: one more cycle", 0x0080, 0x0000, 12, 5, 11},
        {"disabled before it started", 0x0080, 0x0000, 1, 5, 0},
        {"prescaler 1024 to 1 after 1002 cycles", 0x0083, 0x0080, 1002, 3, 3},
        {"prescaler 64 to 1024 keeps the phase", 0x0081, 0x0083, 2 + 40, 1024 - 40, 1},
        {"count-up timers start at once", 0x0084, 0xFFFF, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GbaIo io;
        io.write16(kCtl(1), c.first);
        io.tick_timers(c.between);
        if (c.second != 0xFFFF) io.write16(kCtl(1), c.second);
        io.tick_timers(c.after);
        EXPECT_EQ(io.read16(kCnt(1)), c.counter);
    }
    GbaIo io;
    io.write16(kCnt(0), 0xFFFF);
    io.write16(kCtl(0), 0x0080);
    EXPECT_EQ(io.cycles_until_next_timer_event(), kStart + 1) << "the overflow waits for the start";
    io.tick_timers(kStart);
    io.write16(kCtl(0), 0x0000);
    EXPECT_EQ(io.cycles_until_next_timer_event(), 1u) << "and may still come in the last cycle";
}

TEST(Timers, NextEventDistance) {
    struct Case {
        uint16_t control[4];
        uint16_t counter0;
        uint32_t acc0;
        uint32_t expect;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 0, 0, 0xFFFFFFFFu},
        {{0, 0x0084, 0, 0}, 0, 0, 0xFFFFFFFFu},             // count-up only
        {{0x0083, 0, 0, 0}, 0, 0, 67108864u},               // prescaler 1024 from 0
        {{0x0083, 0, 0, 0}, 0, 1000, 67108864u - 1000u},
        {{0x0080, 0, 0, 0}, 0xFFFF, 0, 1},
        {{0x0081, 0, 0, 0}, 0xFFFF, 64, 1},                  // accumulator already there
        {{0x0083, 0x0080, 0, 0}, 0, 0, 65536u},              // timer 1 at prescaler 1
    };
    for (const auto& c : cases) {
        GbaIo io;
        for (int n = 0; n < 4; ++n) io.timers.control[n] = c.control[n];
        io.timers.counter[0] = c.counter0;
        io.timers.prescale_acc[0] = c.acc0;
        EXPECT_EQ(io.cycles_until_next_timer_event(), c.expect);
    }
}

// A step short of every overflow takes a shorter path than one that reaches one: the same
// cycles cut into steps of any size must leave every counter, prescaler phase, request and
// register the same as one long step.
TEST(Timers, StepsOfAnySizeCountAlike) {
    struct Case {
        const char* what;
        uint16_t reload[4];
        uint16_t control[4];
        uint32_t cycles;
    };
    const Case cases[] = {
        {"one timer, prescaler 1", {0xF000, 0, 0, 0}, {0x00C0, 0, 0, 0}, 20000},
        {"every prescaler", {0xFF00, 0xFFC0, 0xFFF0, 0xFFFE}, {0x00C0, 0x00C1, 0x00C2, 0x00C3}, 70000},
        {"a cascade", {0xFFF0, 0xFFFE, 0, 0}, {0x0080, 0x00C4, 0x0084, 0}, 5000},
        {"timer 0 off, timer 3 alone", {0, 0, 0, 0xC000}, {0, 0, 0, 0x00C1}, 300000},
    };
    const uint32_t sizes[] = {1, 3, 7, 64, 250, 1, 1023, 1232, 2, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GbaIo whole, cut;
        for (GbaIo* io : {&whole, &cut}) {
            for (int n = 0; n < 4; ++n) io->write16(kCnt(n), c.reload[n]);
            for (int n = 0; n < 4; ++n) io->write16(kCtl(n), c.control[n]);
        }
        whole.tick_timers(c.cycles);
        for (uint32_t left = c.cycles, i = 0; left; ++i) {
            const uint32_t step = std::min(left, sizes[i % std::size(sizes)]);
            cut.tick_timers(step);
            left -= step;
        }
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(cut.timers.counter[n], whole.timers.counter[n]) << n;
            EXPECT_EQ(cut.timers.prescale_acc[n], whole.timers.prescale_acc[n]) << n;
        }
        EXPECT_EQ(cut.if_reg(), whole.if_reg());
        EXPECT_TRUE(std::equal(cut.regs + 0x100, cut.regs + 0x110, whole.regs + 0x100));
    }
    // Until a running timer takes its next tick, the register file keeps what a reload write
    // put there (saved states hold it so); reads of any width see the count.
    GbaIo io;
    io.write16(kCtl(0), 0x0083);
    io.tick_timers(kStart + 10);
    io.write16(kCnt(0), 0xBEEF);
    io.tick_timers(100);
    EXPECT_EQ(io.regs[0x100], 0xEF);
    EXPECT_EQ(io.read8(kCnt(0)), 0x00);
    EXPECT_EQ(io.read16(kCnt(0)), 0);
    io.tick_timers(1024);
    EXPECT_EQ(io.regs[0x100], 0x01);
    EXPECT_EQ(io.read8(kCnt(0)), 0x01);
}

class RecordingBus : public armv4t::Bus {
public:
    uint8_t read8(uint32_t a) override { return uint8_t(a); }
    uint16_t read16(uint32_t a) override { return uint16_t(a); }
    uint32_t read32(uint32_t a) override { return a; }
    void write8(uint32_t, uint8_t) override {}
    void write16(uint32_t a, uint16_t) override { targets.push_back(a); }
    void write32(uint32_t a, uint32_t) override { targets.push_back(a); }
    std::vector<uint32_t> targets;
};

TEST(Timers, OverflowFeedsBothFifosInOrder) {
    auto audio = std::make_unique<gba::GbaAudio>();
    RecordingBus rb;
    GbaIo io;
    io.audio = audio.get();
    io.dma.bus = &rb;
    io.write16(0x084, 0x0080);  // sound on
    io.write16(0x082, 0x3300);  // FIFO A and B to both sides, both on timer 0
    io.write32(0x0BC, 0x02000000);
    io.write32(0x0C0, 0x040000A0);
    io.write32(0x0C8, 0x02001000);
    io.write32(0x0CC, 0x040000A4);
    io.write16(0x0D2, 0xB600);
    io.write16(0x0C6, 0xB600);
    io.write16(kCnt(0), 0xFFFF);
    io.write16(kCtl(0), 0x0080);
    io.tick_timers(kStart + 1);
    ASSERT_EQ(rb.targets.size(), 8u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rb.targets[std::size_t(i)], 0x040000A0u);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(rb.targets[std::size_t(i)], 0x040000A4u);

    // Timer 1 overflows do not feed FIFOs that follow timer 0.
    io.write16(kCtl(0), 0x0000);
    io.tick_timers(GbaIo::kTimerStopDelay);  // timer 0's last cycle
    rb.targets.clear();
    io.write16(kCnt(1), 0xFFFF);
    io.write16(kCtl(1), 0x0080);
    io.tick_timers(kStart + 1);
    EXPECT_TRUE(rb.targets.empty());
}

} // namespace
