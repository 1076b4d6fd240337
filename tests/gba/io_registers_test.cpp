#include <gtest/gtest.h>

#include <memory>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gba/gba_console.h"
#include "gba/gba_io.h"
#include "gba/gba_ppu.h"

namespace {

using gba::GbaIo;

TEST(IoRegisters, ResetState) {
    GbaIo io;
    EXPECT_EQ(io.read16(0x130), 0x03FF);
    EXPECT_EQ(io.read16(0x088), 0x0200);
    EXPECT_EQ(io.read16(0x000), 0);
    EXPECT_EQ(io.read16(0x006), 0);  // no picture unit
    EXPECT_FALSE(io.halted);
    EXPECT_FALSE(io.irq_pending());
}

TEST(IoRegisters, KeypadMergesBothSources) {
    GbaIo io;
    struct Step {
        int source;  // 0 physical, 1 synthesized, 2 guest write
        uint16_t bits;
        uint16_t keyinput;
    };
    const Step steps[] = {
        {0, 0x3FE, 0x3FE}, {1, 0x3F7, 0x3F6}, {2, 0x0000, 0x3F6},
        {0, 0xFFFF, 0x3F7}, {1, 0x3FF, 0x3FF},
    };
    for (const auto& s : steps) {
        if (s.source == 0) io.set_keyinput(s.bits);
        if (s.source == 1) io.set_synthesized_keyinput(s.bits);
        if (s.source == 2) {
            io.write16(0x130, s.bits);
            io.write8(0x131, 0);
        }
        EXPECT_EQ(io.read16(0x130), s.keyinput);
    }
    EXPECT_EQ(io.keys_physical, 0x3FF);
}

TEST(IoRegisters, InterruptAcknowledgeAndPending) {
    GbaIo io;
    io.request_irq(0x0009);
    io.write16(0x202, 0x0001);
    EXPECT_EQ(io.if_reg(), 0x0008);
    io.write8(0x202, 0x08);
    EXPECT_EQ(io.if_reg(), 0);
    io.request_irq(0x0100);
    io.write8(0x203, 0x01);
    EXPECT_EQ(io.if_reg(), 0);

    io.write16(0x200, 0x0001);
    io.request_irq(0x0001);
    io.tick_irq_sync(GbaIo::kIrqSyncCycles);
    EXPECT_TRUE(io.irq_requested());
    EXPECT_FALSE(io.irq_pending());  // IME off
    io.write16(0x208, 1);
    EXPECT_FALSE(io.irq_pending()) << "IME comes through the synchroniser too";
    EXPECT_EQ(io.cycles_until_irq_sync(), GbaIo::kIrqSyncCycles);
    io.tick_irq_sync(GbaIo::kIrqSyncCycles - 1);
    EXPECT_FALSE(io.irq_pending());
    io.tick_irq_sync(1);
    EXPECT_TRUE(io.irq_pending());
    // Cleared, it still lets the request through for the synchroniser's cycles; set again
    // within them, nothing ever changes.
    io.write8(0x208, 0);
    io.tick_irq_sync(GbaIo::kIrqSyncCycles - 1);
    EXPECT_TRUE(io.irq_pending());
    io.tick_irq_sync(1);
    EXPECT_FALSE(io.irq_pending());
    io.write32(0x208, 1);
    io.tick_irq_sync(GbaIo::kIrqSyncCycles);
    io.write16(0x208, 0);
    io.write16(0x208, 1);
    io.tick_irq_sync(GbaIo::kIrqSyncCycles);
    EXPECT_TRUE(io.irq_pending());
    io.write16(0x200, 0x0002);
    EXPECT_FALSE(io.irq_pending());
    io.write32(0x200, 0x00000001u);  // IE = 1, IF acknowledge 0 leaves IF alone
    EXPECT_FALSE(io.irq_pending()) << "a request comes through the synchroniser first";
    io.tick_irq_sync(GbaIo::kIrqSyncCycles);
    EXPECT_TRUE(io.irq_pending());
    EXPECT_EQ(io.ie(), 1);
    EXPECT_EQ(io.ime(), 1);
}

// IE & IF turning non-zero reaches the CPU kIrqSyncCycles later; a request taken back before
// that (IE or IF cleared) is never seen, and a request already seen is not delayed again.
TEST(IoRegisters, RequestsPassTheSynchroniser) {
    struct Case {
        const char* what;
        uint32_t first_ticks;          // cycles after the request
        uint16_t ie_write, if_ack;     // then written (IE, then IF acknowledge); 0xFFFF: no write
        bool ie_again;                 // then IE = 1 once more
        uint32_t later_ticks;
        bool seen;
    };
    const Case cases[] = {
        {"after the synchroniser", 3, 0xFFFF, 0xFFFF, false, 0, true},
        {"one cycle short", 2, 0xFFFF, 0xFFFF, false, 0, false},
        {"IE cleared within it", 2, 0x0000, 0xFFFF, false, 5, false},
        {"IF acknowledged within it", 1, 0xFFFF, 0x0001, false, 5, false},
        {"IE cleared and set again within it: a new request", 1, 0x0000, 0xFFFF, true, 2, false},
        {"another source enabled once seen", 3, 0x0003, 0xFFFF, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GbaIo io;
        io.write16(0x208, 1);
        io.write16(0x200, 0x0001);
        io.request_irq(0x0003);
        io.tick_irq_sync(c.first_ticks);
        if (c.ie_write != 0xFFFF) io.write16(0x200, c.ie_write);
        if (c.if_ack != 0xFFFF) io.write16(0x202, c.if_ack);
        if (c.ie_again) io.write16(0x200, 0x0001);
        io.tick_irq_sync(c.later_ticks);
        EXPECT_EQ(io.irq_pending(), c.seen);
    }
    GbaIo io;
    io.write16(0x200, 0x0001);
    io.request_irq(0x0001);
    EXPECT_EQ(io.cycles_until_irq_sync(), GbaIo::kIrqSyncCycles);
    io.tick_irq_sync(GbaIo::kIrqSyncCycles);
    EXPECT_EQ(io.cycles_until_irq_sync(), 0xFFFFFFFFu);
}

// A halt cannot start while a request the CPU sees stands; KEYCNT asks for the keypad
// interrupt when any (or, with bit 15, all) of its keys are pressed.
TEST(IoRegisters, HaltWritesAndKeypadInterrupt) {
    GbaIo io;
    io.write16(0x200, 0x0001);
    io.request_irq(0x0001);
    io.write8(0x301, 0);
    EXPECT_TRUE(io.halted) << "still inside the synchroniser";
    io.halted = false;
    io.tick_irq_sync(GbaIo::kIrqSyncCycles);
    io.write8(0x301, 0);
    EXPECT_FALSE(io.halted);

    struct Case {
        uint16_t keycnt;
        uint16_t keys;  // KEYINPUT, active low
        bool requested;
    };
    const Case cases[] = {
        {0x4003, 0x3FE, true},  {0x4003, 0x3FD, true},  {0x4003, 0x3FF, false},
        {0xC003, 0x3FE, false}, {0xC003, 0x3FC, true},  {0x0003, 0x3FC, false},  // no interrupt enable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.keycnt << " " << c.keys);
        for (bool keys_first : {true, false}) {
            GbaIo k;
            if (keys_first) k.set_keyinput(c.keys);
            k.write16(0x132, c.keycnt);
            if (!keys_first) k.set_synthesized_keyinput(c.keys);
            EXPECT_EQ((k.if_reg() & 0x1000) != 0, c.requested);
            EXPECT_EQ(k.if_reg() & ~0x1000, 0);
        }
    }
}

TEST(IoRegisters, HaltAndPostFlag) {
    struct Case {
        int width;
        uint32_t offset;
        uint32_t value;
        bool halts;
        uint8_t postflg;
    };
    // A halfword or word store over both registers writes each byte: the HALTCNT byte halts.
    const Case cases[] = {
        {1, 0x301, 0x00, true, 0},      {1, 0x301, 0x80, true, 0},  {2, 0x300, 0x8001, true, 1},
        {2, 0x300, 0x0001, true, 1},    {2, 0x300, 0x0000, true, 0}, {4, 0x300, 0x00000001, true, 1},
        {1, 0x300, 0xFF, false, 1},     {2, 0x302, 0x0001, false, 0},
    };
    for (const auto& c : cases) {
        GbaIo io;
        if (c.width == 1) io.write8(c.offset, uint8_t(c.value));
        if (c.width == 2) io.write16(c.offset, uint16_t(c.value));
        if (c.width == 4) io.write32(c.offset, c.value);
        EXPECT_EQ(io.halted, c.halts) << std::hex << c.offset << " " << c.value;
        EXPECT_EQ(io.read8(0x300), c.postflg);
    }
}

TEST(IoRegisters, StoredValuesAndMasks) {
    GbaIo io;
    io.write16(0x082, 0xFFFF);
    EXPECT_EQ(io.read16(0x082), 0x77FF);
    io.write32(0x080, 0xFFFF1234u);
    EXPECT_EQ(io.read16(0x080), 0x1234);
    EXPECT_EQ(io.read16(0x082), 0x77FF);
    io.write16(0x004, 0xFFFF);
    EXPECT_EQ(io.dispstat() & 7, 0);  // status bits are not writable
    EXPECT_EQ(io.dispstat(), 0xFFF8);
    io.write16(0x006, 0x55);
    EXPECT_EQ(io.regs[6], 0);
    io.write32(0x010, 0xAABBCCDD);
    EXPECT_EQ(io.read32(0x010), 0xAABBCCDDu);
    io.write8(0x3FF, 0x12);
    EXPECT_EQ(io.read8(0x3FF), 0x12);
}

TEST(IoRegisters, OutOfRangeIsCountedAndZero) {
    GbaIo io;
    struct Case {
        int width;
        bool write;
        uint32_t offset;
        bool counted;
    };
    const Case cases[] = {
        {2, false, 0x3FF, true}, {4, false, 0x3FD, true}, {4, false, 0x3FC, false},
        {1, false, 0x400, true}, {1, false, 0x3FF, false}, {2, true, 0x3FF, true},
        {4, true, 0x3FE, true},  {1, true, 0x10000, true}, {1, true, 0x410, false},
        {2, false, 0xFFFFFE, true},
    };
    for (const auto& c : cases) {
        const uint64_t before = io.io_unhandled;
        uint32_t got = 0;
        if (c.write) {
            if (c.width == 1) io.write8(c.offset, 0xFF);
            if (c.width == 2) io.write16(c.offset, 0xFFFF);
            if (c.width == 4) io.write32(c.offset, 0xFFFFFFFF);
        } else {
            got = c.width == 1 ? io.read8(c.offset) : c.width == 2 ? io.read16(c.offset) : io.read32(c.offset);
            if (c.counted) {
                EXPECT_EQ(got, 0u);
            }
        }
        EXPECT_EQ(io.io_unhandled - before, c.counted ? 1u : 0u) << std::hex << c.offset << " w" << c.width;
    }
    EXPECT_EQ(io.regs[0x3FE], 0);  // the refused word write touched nothing
}

TEST(IoRegisters, LiveStatusFromThePictureUnit) {
    auto console = std::make_unique<gba::GbaConsole>(std::vector<uint8_t>{}, gba::GbaBios{});
    gba::GbaPpu* ppu = &console->ppu();
    GbaIo& io = console->io();
    struct Case {
        uint32_t line, dot;
        uint16_t vcount;
        uint8_t lyc;
        uint16_t status;  // bits 0-2
    };
    // The V-counter flag compares with the line before during a line's first cycle; the
    // VBlank flag is clear again on line 227.
    const Case cases[] = {
        {200, 10, 200, 200, 0x5}, {0, 0, 0, 1, 0x0},     {10, 252, 10, 1, 0x2},   {159, 251, 159, 159, 0x4},
        {160, 300, 160, 0, 0x3},  {226, 300, 226, 0, 0x3}, {227, 0, 227, 0, 0x0}, {0, 0, 0, 227, 0x4},
        {81, 0, 81, 80, 0x4},     {81, 1, 81, 80, 0x0},  {81, 1, 81, 81, 0x4},
    };
    io.write16(0x004, 0x0038);
    for (const auto& c : cases) {
        ppu->line = c.line;
        ppu->dot = c.dot;
        ppu->vcount = c.vcount;
        io.write8(0x005, c.lyc);
        const uint16_t expect = uint16_t(0x0038 | (c.lyc << 8) | c.status);
        EXPECT_EQ(io.read16(0x004), expect) << c.line << "/" << c.dot;
        EXPECT_EQ(io.read8(0x004), uint8_t(expect));
        EXPECT_EQ(io.read16(0x006), c.vcount);
        EXPECT_EQ(io.read32(0x004), expect | (uint32_t(c.vcount) << 16));
    }
}

TEST(IoRegisters, FingerprintAndDump) {
    GbaIo a, b;
    EXPECT_EQ(a.cosim_hash(), b.cosim_hash());
    b.write16(0x208, 1);
    EXPECT_NE(a.cosim_hash(), b.cosim_hash());
    GbaIo c;
    c.timers.prescale_acc[2] = 1;
    EXPECT_NE(a.cosim_hash(), c.cosim_hash());

    char buf[512];
    const int n = b.cosim_dump(buf, sizeof buf);
    EXPECT_EQ(n, int(std::strlen(buf)));
    EXPECT_EQ(std::string(buf).rfind("ie 0000 if 0000 ime 1 dispstat 0000 waitcnt 0000 halted 0 t0_cnt 0000", 0), 0u);
    EXPECT_EQ(buf[n - 1], '\n');
    char small[16];
    const int m = b.cosim_dump(small, sizeof small);
    EXPECT_EQ(std::strlen(small), 15u);  // truncated, always terminated
    EXPECT_GT(m, 15);
    EXPECT_EQ(b.cosim_dump(nullptr, 0), m);
}

TEST(IoRegisters, SnapshotRoundTrip) {
    GbaIo a;
    a.write16(0x200, 0x1234);
    a.halted = true;
    a.io_unhandled = 5;
    a.dma.runs[3] = 7;
    a.dma.words[1] = 9;
    a.timers.reload[2] = 0x1111;
    a.timers.counter[3] = 0x2222;
    a.timers.control[0] = 0x00C1;
    a.timers.prescale_acc[1] = 63;
    a.dma.next_source[2] = 0x08001000;
    a.dma.next_dest[0] = 0x03000000;
    tolvane::debug::SnapshotWriter w;
    a.serialize(w);
    ASSERT_EQ(w.bytes.size(), GbaIo::kPayloadSize + GbaIo::kInFlightSize);
    GbaIo b;
    tolvane::debug::SnapshotReader r(w.bytes.data(), w.bytes.size());
    b.deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(a.cosim_hash(), b.cosim_hash());
    EXPECT_EQ(b.io_unhandled, 5u);
    EXPECT_EQ(b.dma.runs[3], 7u);
    EXPECT_EQ(b.dma.words[1], 9u);
}

// A bus whose reads answer their address and which logs the address of each 16- and 32-bit write.
struct WriteLogBus final : armv4t::Bus {
    uint8_t read8(uint32_t a) override { return uint8_t(a); }
    uint16_t read16(uint32_t a) override { return uint16_t(a); }
    uint32_t read32(uint32_t a) override { return a; }
    void write8(uint32_t, uint8_t) override {}
    void write16(uint32_t a, uint16_t) override { writes.push_back(a); }
    void write32(uint32_t a, uint32_t) override { writes.push_back(a); }
    std::vector<uint32_t> writes;
};

// What is in flight at a snapshot (a transfer waiting out its start delay, a timer about to
// start, a request inside the synchroniser) goes on after loading it; a state written before
// these were saved loads with nothing in flight.
TEST(IoRegisters, SnapshotKeepsWhatIsInFlight) {
    WriteLogBus ba, bb;
    GbaIo a;
    a.dma.bus = &ba;
    a.write32(0x0D4, 0x02000000);
    a.write32(0x0D8, 0x03000000);
    a.write16(0x0DC, 3);
    a.write16(0x0DE, 0xC000);  // immediate, interrupt at the end
    a.write16(0x10A, 0x0080);  // timer 2 starting
    a.write16(0x200, 0x0001);
    a.request_irq(0x0001);
    a.tick_irq_sync(1);
    tolvane::debug::SnapshotWriter w;
    a.serialize(w);
    for (int older : {0, 1}) {
        SCOPED_TRACE(older ? "older state" : "this state");
        GbaIo b;
        b.dma.bus = &bb;
        bb.writes.clear();
        tolvane::debug::SnapshotReader r(w.bytes.data(), older ? GbaIo::kPayloadSize : w.bytes.size());
        b.deserialize(r);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.at_end());
        EXPECT_EQ(b.cycles_until_irq_sync(), older ? 0xFFFFFFFFu : 2u);
        b.tick_irq_sync(2);
        EXPECT_TRUE(b.irq_requested());
        b.tick_timers(3);
        EXPECT_EQ(b.read16(0x108), older ? 3 : 1);
        b.tick_dma(GbaIo::kDmaStartDelay);
        while (b.dma_busy()) b.run_dma(100);
        EXPECT_EQ(bb.writes.size(), older ? 0u : 3u);
        EXPECT_EQ(b.if_reg() & 0x0800, older ? 0 : 0x0800);
    }
}

// A state saved while a trigger still had some of its start delay to wait out (states of
// the one-cycle delay hold 1) loads and starts after what was left; a longer wait than
// today's is refused.
TEST(IoRegisters, SnapshotWithTheOlderDmaStartDelayLoads) {
    WriteLogBus ba;
    GbaIo a;
    a.dma.bus = &ba;
    a.write32(0x0D4, 0x02000000);
    a.write32(0x0D8, 0x03000000);
    a.write16(0x0DC, 2);
    a.write16(0x0DE, 0x8000);  // immediate: waiting out its start delay
    tolvane::debug::SnapshotWriter w;
    a.serialize(w);
    // Channel 3's start delay: after the synchroniser, the timers and the transfer flags
    // (28 bytes), three runs of 44 bytes, and its own run's mode, control and nine words.
    const size_t at = GbaIo::kPayloadSize + 28 + 3 * 44 + 3 + 9 * 4;
    ASSERT_EQ(w.bytes.at(at), GbaIo::kDmaStartDelay) << "the in-flight layout moved";
    for (uint8_t left : {uint8_t(1), uint8_t(2), uint8_t(3)}) {
        SCOPED_TRACE(int(left));
        std::vector<uint8_t> bytes = w.bytes;
        bytes[at] = left;
        WriteLogBus bb;
        GbaIo b;
        b.dma.bus = &bb;
        tolvane::debug::SnapshotReader r(bytes.data(), bytes.size());
        b.deserialize(r);
        if (left > GbaIo::kDmaStartDelay) {
            EXPECT_FALSE(r.ok);
            continue;
        }
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(b.cycles_until_dma_start(), left);
        b.tick_dma(left);
        while (b.dma_busy()) b.run_dma(100);
        EXPECT_EQ(bb.writes.size(), 2u);
    }
}

// IME on its way through the synchroniser, a timer reload not yet taken and the DMA read
// latches go on after a load; a state whose in-flight part predates them loads without them.
TEST(IoRegisters, SnapshotKeepsTheSynchronisedImeReloadsAndLatches) {
    struct Bus final : armv4t::Bus {
        uint8_t read8(uint32_t) override { return 0; }
        uint16_t read16(uint32_t a) override { return uint16_t(a >> 8); }
        uint32_t read32(uint32_t a) override { return a ^ 0x5A5A5A5Au; }
        void write8(uint32_t, uint8_t) override {}
        void write16(uint32_t, uint16_t) override {}
        void write32(uint32_t, uint32_t v) override { last = v; }
        uint32_t last = 0;
    };
    Bus ba, bb;
    GbaIo a;
    a.dma.bus = &ba;
    a.write32(0x0D4, 0x02000000);
    a.write32(0x0D8, 0x03000000);
    a.write16(0x0DC, 1);
    a.write16(0x0DE, 0x8400);
    a.tick_dma(GbaIo::kDmaStartDelay);
    while (a.dma_busy()) a.run_dma(100);
    a.write16(0x200, 0x0001);
    a.write16(0x208, 1);
    a.request_irq(0x0001);
    a.tick_irq_sync(GbaIo::kIrqSyncCycles);
    ASSERT_TRUE(a.irq_pending());
    a.write16(0x208, 0);  // cleared: still seen for the synchroniser's cycles
    a.write16(0x100, 0x1234);
    tolvane::debug::SnapshotWriter w;
    a.serialize(w);
    for (uint32_t size : {uint32_t(w.bytes.size()), GbaIo::kPayloadSize + GbaIo::kInFlightSizeOlder}) {
        const bool older = size < w.bytes.size();
        SCOPED_TRACE(older ? "older state" : "this state");
        GbaIo b;
        b.dma.bus = &bb;
        tolvane::debug::SnapshotReader r(w.bytes.data(), size);
        b.deserialize(r);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(b.irq_pending(), !older);
        b.tick_irq_sync(GbaIo::kIrqSyncCycles);
        EXPECT_FALSE(b.irq_pending());
        b.tick_timers(GbaIo::kTimerReloadDelay);
        EXPECT_EQ(b.timers.reload[0], older ? 0 : 0x1234);
        b.write32(0x0D4, 0x00000100);  // the BIOS: the channel's last word
        b.write32(0x0D8, 0x03000000);
        b.write16(0x0DC, 1);
        b.write16(0x0DE, 0x8400);
        b.tick_dma(GbaIo::kDmaStartDelay);
        while (b.dma_busy()) b.run_dma(100);
        EXPECT_EQ(bb.last, older ? 0u : (0x02000000u ^ 0x5A5A5A5Au));
    }
}

// The cartridge's counter and a video capture waiting for the next frame go on after a
// load; a state saved before they were loads with neither.
TEST(IoRegisters, SnapshotKeepsTheCartridgeCounterAndTheCapturesWait) {
    WriteLogBus ba, bb;
    GbaIo a;
    a.dma.bus = &ba;
    a.dma.note_cartridge_access(0x08000100, 4);
    a.write32(0x0D4, 0x03000000);
    a.write32(0x0D8, 0x03000100);
    a.write16(0x0DC, 1);
    a.write16(0x0DE, 0xB200);  // video capture, enabled during line 0 (no picture unit)
    tolvane::debug::SnapshotWriter w;
    a.serialize(w);
    ASSERT_EQ(w.bytes.size(), GbaIo::kPayloadSize + GbaIo::kInFlightSize);
    for (uint32_t size : {uint32_t(w.bytes.size()), GbaIo::kPayloadSize + GbaIo::kInFlightSizeLatches}) {
        const bool older = size < w.bytes.size();
        SCOPED_TRACE(older ? "older state" : "this state");
        GbaIo b;
        b.dma.bus = &bb;
        tolvane::debug::SnapshotReader r(w.bytes.data(), size);
        b.deserialize(r);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.at_end());
        EXPECT_EQ(b.dma.cart_next, older ? 0u : 0x08000104u);
        b.trigger_timed_dma(3);
        EXPECT_EQ(b.dma_busy(), older) << "a waiting capture skips this frame's lines";
    }
}

TEST(IoRegisters, HostilePayloadsChangeNothing) {
    GbaIo good;
    good.write16(0x200, 0x3FFF);
    tolvane::debug::SnapshotWriter w;
    good.serialize(w);
    std::mt19937 rng(7);
    for (int iter = 0; iter < 2000; ++iter) {
        std::vector<uint8_t> bytes;
        if (iter % 2 == 0) {
            bytes.assign(w.bytes.begin(), w.bytes.begin() + long(rng() % w.bytes.size()));
        } else {
            bytes.resize(GbaIo::kPayloadSize + (iter % 4 == 1 ? GbaIo::kInFlightSize : rng() % 4));
            for (auto& b : bytes) b = uint8_t(rng());
            if (iter % 8 == 1) {  // the registers of a good state, nonsense in flight
                std::copy(w.bytes.begin(), w.bytes.begin() + GbaIo::kPayloadSize, bytes.begin());
            }
        }
        GbaIo io;
        const uint64_t before = io.cosim_hash();
        tolvane::debug::SnapshotReader r(bytes.data(), bytes.size());
        io.deserialize(r);
        EXPECT_LE(r.cur, r.end);
        if (!r.ok) {
            EXPECT_EQ(io.cosim_hash(), before);
        }
        for (uint32_t acc : io.timers.prescale_acc) EXPECT_LT(acc, 1024u);
        // Whatever loaded, the unit keeps working.
        io.tick_timers(100000);
        (void)io.cycles_until_next_timer_event();
        io.tick_dma(gba::GbaIo::kDmaStartDelay);
        for (int i = 0; i < 100 && io.dma_busy(); ++i) io.run_dma(1000);
        EXPECT_FALSE(io.dma_busy());
    }
}

} // namespace
