#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "bus_fixture.h"
#include "gba/gba_io.h"
#include "switches_fixture.h"

namespace {

using bus_test::BusFixture;

// Reads return their own address; writes are logged. Costs stay at the base's default.
class RecordingBus : public armv4t::Bus {
public:
    struct Write {
        uint32_t address;
        uint32_t value;
        int width;
    };
    uint8_t read8(uint32_t a) override { return uint8_t(a); }
    uint16_t read16(uint32_t a) override { return uint16_t(a); }
    uint32_t read32(uint32_t a) override { return a; }
    void write8(uint32_t a, uint8_t v) override { writes.push_back({a, v, 1}); }
    void write16(uint32_t a, uint16_t v) override { writes.push_back({a, v, 2}); }
    void write32(uint32_t a, uint32_t v) override { writes.push_back({a, v, 4}); }
    std::vector<Write> writes;
};

// What a stepping owner does once a channel is triggered: waits out the start delay and runs
// the transfer to its end.
void settle(gba::GbaIo& io) {
    io.tick_dma(gba::GbaIo::kDmaStartDelay);
    while (io.dma_busy()) io.run_dma(0xFFFFFFFFu);
}

void timed(gba::GbaIo& io, int mode) {
    io.trigger_timed_dma(mode);
    settle(io);
}

constexpr uint32_t kSad(int n) { return 0x0B0 + 12 * uint32_t(n); }
constexpr uint32_t kDad(int n) { return kSad(n) + 4; }
constexpr uint32_t kCntL(int n) { return kSad(n) + 8; }
constexpr uint32_t kCntH(int n) { return kSad(n) + 10; }

TEST(DmaTransfer, AddressControlOfImmediateRuns) {
    struct Case {
        uint16_t src_ctrl, dst_ctrl;
        int32_t src_step, dst_step;
    };
    const Case cases[] = {
        {0, 0, 2, 2}, {1, 0, -2, 2}, {2, 0, 0, 2}, {3, 0, 2, 2},
        {0, 1, 2, -2}, {0, 2, 2, 0}, {0, 3, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "src " << c.src_ctrl << " dst " << c.dst_ctrl);
        RecordingBus rb;
        gba::GbaIo io;
        io.dma.bus = &rb;
        io.write32(kSad(3), 0x02000100);
        io.write32(kDad(3), 0x03000100);
        io.write16(kCntL(3), 4);
        io.write16(kCntH(3), uint16_t(0x8000 | (c.src_ctrl << 7) | (c.dst_ctrl << 5)));
        settle(io);
        ASSERT_EQ(rb.writes.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(rb.writes[i].width, 2);
            EXPECT_EQ(rb.writes[i].address, uint32_t(0x03000100 + c.dst_step * i));
            EXPECT_EQ(rb.writes[i].value, uint32_t(0x0100 + c.src_step * i));
        }
        EXPECT_EQ(io.read16(kCntH(3)) & 0x8000, 0);  // no repeat: disabled afterwards
        EXPECT_EQ(io.dma.runs[3], 1u);
        EXPECT_EQ(io.dma.words[3], 4u);
        EXPECT_EQ(io.dma.cycles_pending, 2u * 4u + 2u);
    }
}

TEST(DmaTransfer, UnitCountsAndAddressWidthsPerChannel) {
    struct Case {
        int channel;
        uint16_t cnt_l;
        uint32_t sad, dad;
        uint32_t units;
        uint32_t first_src, first_dst;  // of the first unit
        uint32_t latched_src;           // internal source after enabling
    };
    const Case cases[] = {
        {0, 0, 0x02000000, 0x03000000, 0x4000, 0x02000000, 0x03000000, 0x02000000},
        {3, 0, 0x02000000, 0x03000000, 0x10000, 0x02000000, 0x03000000, 0x02000000},
        {0, 0xC005, 0x02000000, 0x03000000, 5, 0x02000000, 0x03000000, 0x02000000},  // 14-bit count
        {2, 0xC005, 0x02000000, 0x03000000, 5, 0x02000000, 0x03000000, 0x02000000},
        {3, 0xC005, 0x02000000, 0x03000000, 0xC005, 0x02000000, 0x03000000, 0x02000000},
        {0, 1, 0x0A000010, 0x0B000020, 1, 0x02000010, 0x03000020, 0x02000010},  // 27-bit addresses
        {1, 1, 0x0A000010, 0x0F000020, 1, 0x0A000010, 0x07000020, 0x0A000010},
        {3, 1, 0xFA000010, 0x0D000020, 1, 0x0A000010, 0x0D000020, 0x0A000010},  // 28-bit both
        {3, 1, 0x02000013, 0x03000021, 1, 0x02000012, 0x03000020, 0x02000013},  // unit-aligned moves
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ch" << c.channel << " cnt " << std::hex << c.cnt_l);
        RecordingBus rb;
        gba::GbaIo io;
        io.dma.bus = &rb;
        io.write32(kSad(c.channel), c.sad);
        io.write32(kDad(c.channel), c.dad);
        io.write16(kCntL(c.channel), c.cnt_l);
        io.write16(kCntH(c.channel), 0x8000);
        settle(io);
        ASSERT_EQ(rb.writes.size(), c.units);
        EXPECT_EQ(rb.writes[0].address, c.first_dst);
        EXPECT_EQ(rb.writes[0].value, c.first_src & 0xFFFF);
        EXPECT_EQ(io.dma.next_source[c.channel], c.latched_src);
        EXPECT_EQ(io.dma.cycles_pending, 2u * c.units + 2u);
    }
}

TEST(DmaTransfer, ByteWritesToControlActLikeHalfwords) {
    RecordingBus rb;
    gba::GbaIo io;
    io.dma.bus = &rb;
    io.write32(kSad(0), 0x02000000);
    io.write32(kDad(0), 0x03000000);
    io.write16(kCntL(0), 3);
    io.write8(kCntH(0), 0x00);  // low byte: nothing yet
    settle(io);
    EXPECT_TRUE(rb.writes.empty());
    io.write8(kCntH(0) + 1, 0x84);  // enable, 32-bit units
    settle(io);
    ASSERT_EQ(rb.writes.size(), 3u);
    EXPECT_EQ(rb.writes[0].width, 4);
    EXPECT_EQ(io.read16(kCntH(0)), 0x0400);
}

TEST(DmaTransfer, ImmediateRepeatStaysEnabledAndRaisesIrq) {
    RecordingBus rb;
    gba::GbaIo io;
    io.dma.bus = &rb;
    io.write32(kSad(1), 0x02000000);
    io.write32(kDad(1), 0x03000000);
    io.write16(kCntL(1), 2);
    io.write16(kCntH(1), 0xC200);  // enable, irq, repeat
    settle(io);
    EXPECT_EQ(rb.writes.size(), 2u);
    EXPECT_EQ(io.read16(kCntH(1)), 0xC200);
    EXPECT_EQ(io.if_reg(), 0x0200);
    EXPECT_EQ(io.dma.next_source[1], 0x02000000u);  // immediate runs leave the internal addresses
}

TEST(DmaTransfer, TimedRunsContinueFromWhereTheyStopped) {
    struct Case {
        uint16_t src_ctrl, dst_ctrl;
        uint32_t dad;
        uint32_t second_src, second_dst;  // first unit of the second run
    };
    const Case cases[] = {
        {0, 0, 0x03000000, 0x02000108, 0x03000008},
        {3, 0, 0x03000000, 0x02000100, 0x03000008},  // source control 3 is fixed in timed runs
        {0, 3, 0x03000000, 0x02000108, 0x03000000},  // destination reloads from DAD on repeat
        {2, 1, 0x03000010, 0x02000100, 0x03000008},
        {1, 2, 0x03000010, 0x020000F8, 0x03000010},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "src " << c.src_ctrl << " dst " << c.dst_ctrl);
        RecordingBus rb;
        gba::GbaIo io;
        io.dma.bus = &rb;
        io.write32(kSad(0), 0x02000100);
        io.write32(kDad(0), c.dad);
        io.write16(kCntL(0), 2);
        io.write16(kCntH(0), uint16_t(0xA600 | (c.src_ctrl << 7) | (c.dst_ctrl << 5)));  // HBlank, 32-bit, repeat
        EXPECT_TRUE(rb.writes.empty());
        timed(io, 1);  // VBlank: not this channel
        EXPECT_TRUE(rb.writes.empty());
        timed(io, 2);
        timed(io, 2);
        ASSERT_EQ(rb.writes.size(), 4u);
        EXPECT_EQ(rb.writes[2].value, c.second_src);
        EXPECT_EQ(rb.writes[2].address, c.second_dst);
        EXPECT_EQ(io.read16(kCntH(0)) & 0x8000, 0x8000);
        EXPECT_EQ(io.dma.runs[0], 2u);
        EXPECT_EQ(io.dma.cycles_pending, 2u * (2u * 2u + 2u));
    }
}

TEST(DmaTransfer, TimedRunWithoutRepeatDisables) {
    RecordingBus rb;
    gba::GbaIo io;
    io.dma.bus = &rb;
    io.write32(kSad(2), 0x02000000);
    io.write32(kDad(2), 0x03000000);
    io.write16(kCntL(2), 1);
    io.write16(kCntH(2), 0x9000);  // VBlank, no repeat
    timed(io, 1);
    timed(io, 1);
    EXPECT_EQ(rb.writes.size(), 1u);
    EXPECT_EQ(io.dma.next_dest[2], 0x03000002u);
}

TEST(DmaTransfer, ReenablingDoesNotRelatch) {
    RecordingBus rb;
    gba::GbaIo io;
    io.dma.bus = &rb;
    io.write32(kSad(0), 0x02000000);
    io.write32(kDad(0), 0x03000000);
    io.write16(kCntL(0), 1);
    io.write16(kCntH(0), 0xA200);
    timed(io, 2);
    io.write32(kSad(0), 0x02001000);
    io.write16(kCntH(0), 0xA200);  // already enabled: the internal source stays
    timed(io, 2);
    ASSERT_EQ(rb.writes.size(), 2u);
    EXPECT_EQ(rb.writes[1].value, 0x0002u);
    io.write16(kCntH(0), 0x2200);
    io.write16(kCntH(0), 0xA200);  // off then on: latched anew
    timed(io, 2);
    EXPECT_EQ(rb.writes[2].value, 0x1000u);
}

TEST(DmaTransfer, SoundFifoRequests) {
    RecordingBus rb;
    gba::GbaIo io;
    io.dma.bus = &rb;
    io.write32(kSad(1), 0x02000000);
    io.write32(kDad(1), 0x040000A0);
    io.write16(kCntL(1), 0);
    io.write16(kCntH(1), 0xB600);  // enable, FIFO timing, 32-bit, repeat
    EXPECT_TRUE(rb.writes.empty());
    io.run_sound_fifo_dma(1);
    io.run_sound_fifo_dma(1);
    ASSERT_EQ(rb.writes.size(), 8u);
    for (const auto& w : rb.writes) EXPECT_EQ(w.address, 0x040000A0u);
    EXPECT_EQ(rb.writes[4].value, 0x02000010u);
    EXPECT_EQ(io.dma.words[1], 8u);
    EXPECT_EQ(io.read16(kCntH(1)) & 0x8000, 0x8000);
    EXPECT_EQ(io.dma.cycles_pending, 2u * (2u * 4u + 2u));

    // 16-bit units, another timing, other channels: not a FIFO request.
    rb.writes.clear();
    io.write16(kCntH(1), 0x3600);
    io.write16(kCntH(1), 0xB200);
    io.run_sound_fifo_dma(1);
    io.run_sound_fifo_dma(0);
    io.run_sound_fifo_dma(3);
    io.write32(kSad(3), 0x02000000);
    io.write16(kCntH(3), 0xB400);  // channel 3 with timing 3 is armed but never runs
    timed(io, 1);
    timed(io, 2);
    io.run_sound_fifo_dma(3);
    EXPECT_TRUE(rb.writes.empty());
}

TEST(DmaTransfer, WatchedDestinationIsTraced) {
    auto bus = std::make_unique<gba::GbaBus>();
    bus->apply_switches(switches_test::switches_from({{"TOLVANE_DMA_WATCH_ADDR", "0x03000004"}}));
    testing::internal::CaptureStderr();
    bus->ewram[4] = 0x5A;
    bus->io.write32(0x0D4, 0x02000000);
    bus->io.write32(0x0D8, 0x03000000);
    bus->io.write16(0x0DC, 4);
    bus->write16(0x040000DE, 0x8000);  // immediate, halfwords
    settle(bus->io);
    bus->io.write32(0x0BC, 0x02000000);
    bus->io.write32(0x0C0, 0x03000000);
    bus->io.write16(0x0C4, 2);
    bus->write16(0x040000C6, 0x9400);  // VBlank, words
    timed(bus->io, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[dma-watch] ch=3 dad=0x03000000 (hit 0x03000004) src=0x02000004 val=0x0000005A size=2 "
              "word=2/4 cnt_h=0x8000\n"
              "[dma-watch:timed] mode=1 ch=1 dad=0x03000004 src=0x02000004 val=0x0000005A size=4 word=1/2 "
              "cnt_h=0x9400\n");
}

// An immediate transfer starts kDmaStartDelay cycles after its enabling write, can be called
// off until then, spends its lead-in before the first unit and gives way to a higher-priority
// channel between runs; its end (and interrupt) comes with the call after its last unit.
TEST(DmaTransfer, StartDelayCancelPriorityAndEnd) {
    RecordingBus rb;
    gba::GbaIo io;
    io.dma.bus = &rb;
    auto arm = [&](int n, uint32_t sad, uint32_t dad, uint16_t count) {
        io.write32(kSad(n), sad);
        io.write32(kDad(n), dad);
        io.write16(kCntL(n), count);
    };
    arm(3, 0x02000000, 0x03000000, 8);
    io.write16(kCntH(3), 0xC000);  // immediate, interrupt at the end
    EXPECT_EQ(io.cycles_until_dma_start(), 2u) << "the write cycle's end, then a cycle to see the enable";
    EXPECT_FALSE(io.dma_busy());
    io.tick_dma(1);
    EXPECT_FALSE(io.dma_busy());
    io.tick_dma(1);
    ASSERT_TRUE(io.dma_busy());
    EXPECT_EQ(io.run_dma(5), gba::GbaIo::kDmaLeadIn) << "the lead-in, before any unit";
    EXPECT_TRUE(rb.writes.empty());
    EXPECT_EQ(io.run_dma(3), 2u) << "first unit: 1 + 1; the second would pass the budget";
    EXPECT_EQ(rb.writes.size(), 1u);

    arm(0, 0x02100000, 0x03100000, 2);
    io.write16(kCntH(0), 0x8000);
    io.tick_dma(gba::GbaIo::kDmaStartDelay);
    EXPECT_EQ(io.run_dma(100), gba::GbaIo::kDmaLeadIn) << "channel 0's lead-in";
    EXPECT_EQ(io.run_dma(100), 2u + 2u) << "channel 0 first, both its units";
    EXPECT_EQ(rb.writes[1].address, 0x03100000u);
    EXPECT_EQ(rb.writes[2].address, 0x03100002u);
    EXPECT_EQ(io.run_dma(100), 0u) << "channel 0's end";
    EXPECT_EQ(io.run_dma(100), 7u * 2u) << "channel 3 goes on";
    EXPECT_EQ(rb.writes.back().address, 0x0300000Eu);
    EXPECT_EQ(io.if_reg(), 0) << "the end waits for the owner to spend the last unit";
    EXPECT_EQ(io.run_dma(100), 0u);
    EXPECT_EQ(io.if_reg(), 0x0800);
    EXPECT_FALSE(io.dma_busy());
    EXPECT_EQ(io.dma.cycles_pending, 4u + 6u + 14u);

    // A timed trigger takes the bus at once.
    arm(1, 0x02000000, 0x03000000, 1);
    io.write16(kCntH(1), 0x9000);  // VBlank
    EXPECT_FALSE(io.dma_busy());
    io.trigger_timed_dma(1);
    EXPECT_TRUE(io.dma_busy());
    EXPECT_EQ(io.run_dma(100), gba::GbaIo::kDmaLeadIn);
    EXPECT_EQ(io.run_dma(100), 2u);
    EXPECT_EQ(io.run_dma(100), 0u);
    EXPECT_FALSE(io.dma_busy());

    rb.writes.clear();
    arm(2, 0x02000000, 0x03000000, 1);
    io.write16(kCntH(2), 0x8000);
    io.write16(kCntH(2), 0x0000);  // called off before it started
    io.tick_dma(gba::GbaIo::kDmaStartDelay);
    EXPECT_FALSE(io.dma_busy());
    EXPECT_TRUE(rb.writes.empty());

    arm(1, 0x04000104, 0x03000000, 3);  // reads I/O: one unit at a time
    io.write16(kCntH(1), 0x8100);
    io.tick_dma(gba::GbaIo::kDmaStartDelay);
    EXPECT_EQ(io.run_dma(1000), gba::GbaIo::kDmaLeadIn);
    EXPECT_EQ(io.run_dma(1000), 2u);
    EXPECT_EQ(io.run_dma(1000), 2u);
    EXPECT_EQ(rb.writes.size(), 2u);
}

// Words aimed at DAD, CNT and past them: the second clears the channel's enable and the
// transfer ends there, without its interrupt.
TEST_F(BusFixture, DmaThatClearsItsOwnEnableStops) {
    const uint32_t words[4] = {0x03000000u, 0x00000004u, 0xCAFEF00Du, 0x12345678u};
    std::memcpy(bus->ewram, words, sizeof words);
    bus->io.write32(0x0D4, 0x02000000);
    bus->io.write32(0x0D8, 0x040000D8);
    bus->io.write16(0x0DC, 4);
    bus->write16(0x040000DE, 0xC400);  // words, interrupt at the end
    settle(bus->io);
    EXPECT_EQ(bus->read32(0x040000E0), 0u);
    EXPECT_EQ(bus->read16(0x040000DE), 0);
    EXPECT_EQ(bus->io.if_reg(), 0);
    EXPECT_EQ(bus->io.dma.runs[3], 1u);
}

TEST_F(BusFixture, DmaThroughTheConsoleBus) {
    for (int i = 0; i < 8; ++i) bus->ewram[i] = uint8_t(0x10 + i);
    bus->io.write32(0x0B0 + 36, 0x02000000);
    bus->io.write32(0x0B4 + 36, 0x03000000);
    bus->io.write16(0x0B8 + 36, 4);
    bus->write16(0x040000DE, 0x8000);
    settle(bus->io);
    EXPECT_EQ(bus->read32(0x03000000), 0x13121110u);
    EXPECT_EQ(bus->read32(0x03000004), 0x17161514u);
    // EWRAM N 3 + IWRAM N 1 + 2, then 3 x (EWRAM S 3 + IWRAM S 1).
    EXPECT_EQ(bus->io.dma.cycles_pending, 18u);
    EXPECT_EQ(bus->io.dma_transfer_cost(0x08000000, 0x03000000, true, 2), (8u + 1u + 2u) + (6u + 1u));
    EXPECT_EQ(bus->io.dma_transfer_cost(0x08000000, 0x03000000, true, 0), 0u);
    EXPECT_STREQ(gba::dma_ram_implementation(), "LLE (per-unit DMA bus service)");
}

TEST_F(BusFixture, EepromRequestLengthComesFromDma3) {
    bus->save.configure_eeprom(8192);
    bus->ewram[0] = 1;
    bus->io.write32(0x0D4, 0x02000000);
    bus->io.write32(0x0D8, 0x0D000000);
    bus->io.write16(0x0DC, 9);
    testing::internal::CaptureStderr();
    bus->write16(0x040000DE, 0x8000);
    settle(bus->io);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bus->save.eeprom_size, 512u);
    EXPECT_NE(err.find("4 Kbit (9-bit request, 512 bytes)"), std::string::npos) << err;

    // Through another bus the request is not taken as the EEPROM's.
    RecordingBus rb;
    bus->save.configure_eeprom(8192);
    bus->io.dma.bus = &rb;
    bus->write16(0x040000DE, 0x8000);
    settle(bus->io);
    EXPECT_EQ(bus->save.eeprom_size, 8192u);
    EXPECT_EQ(rb.writes.size(), 9u);
}

} // namespace

namespace {

void dma3(gba::GbaBus& bus, uint32_t sad, uint32_t dad, uint16_t count, uint16_t cnt_h) {
    bus.io.write32(0x0D4, sad);
    bus.io.write32(0x0D8, dad);
    bus.io.write16(0x0DC, count);
    bus.io.dma.cycles_pending = 0;
    bus.write16(0x040000DE, cnt_h);
    settle(bus.io);
}

} // namespace

// A unit that starts a 128 KiB cartridge block pays the non-sequential wait (wait state 0 at
// power-on: a word 8 cycles, sequential 6). A cartridge source counts up whatever its
// control: a decrementing one never crosses downwards.
TEST_F(BusFixture, DmaUnitsAcrossA128KiBBlockAreNonSequential) {
    struct Case {
        uint32_t sad;
        uint16_t cnt_h;
        uint32_t cycles;
    } cases[] = {
        {0x0801FFF0, 0x8400, (8 + 1 + 2) + 7 * (6 + 1) + 2},  // incrementing, crosses at 0x08020000
        {0x0801FFC0, 0x8400, (8 + 1 + 2) + 7 * (6 + 1)},      // inside one block
        {0x0802000C, 0x8480, (8 + 1 + 2) + 7 * (6 + 1)},      // "decrementing": counts up inside the block
        {0x0801FFF0, 0x8480, (8 + 1 + 2) + 7 * (6 + 1) + 2},  // "decrementing": counts up across 0x08020000
        {0x0801FFF0, 0x8500, (8 + 1 + 2) + 7 * (6 + 1) + 2},  // "fixed" likewise
        // The end of the wait state 0 mirror: on into wait state 1 (10 cycles a word either way).
        {0x09FFFFF0, 0x8400, (8 + 1 + 2) + 3 * (6 + 1) + 4 * (10 + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.sad);
        dma3(*bus, c.sad, 0x03001000, 8, c.cnt_h);
        EXPECT_EQ(bus->io.dma.cycles_pending, c.cycles);
    }
}

// A channel reading the BIOS (or the unused space above it) gets what it moved last itself,
// whatever another channel moved since; halfword units take the matching half.
TEST_F(BusFixture, DmaFromTheBiosReadsTheChannelsOwnLastUnit) {
    bus->write32(0x03000000, 0xCAFEF00D);
    bus->write32(0x03000004, 0x12345678);
    dma3(*bus, 0x03000000, 0x03000100, 1, 0x8400);
    bus->io.write32(0x0B0, 0x03000004);
    bus->io.write32(0x0B4, 0x03000104);
    bus->io.write16(0x0B8, 1);
    bus->write16(0x040000BA, 0x8400);
    settle(bus->io);
    dma3(*bus, 0x00000100, 0x03000108, 1, 0x8400);
    EXPECT_EQ(bus->read32(0x03000108), 0xCAFEF00Du);
    dma3(*bus, 0x01000000, 0x0300010C, 1, 0x8400);
    EXPECT_EQ(bus->read32(0x0300010C), 0xCAFEF00Du) << "the unused region above the BIOS too";
    dma3(*bus, 0x03000006, 0x03000110, 1, 0x8000);  // halfword 0x1234
    dma3(*bus, 0x00000102, 0x03000112, 1, 0x8000);
    EXPECT_EQ(bus->read16(0x03000112), 0x1234u);
}

namespace {
uint32_t g_test_pc = 0;
uint32_t test_pc() { return g_test_pc; }
} // namespace

// Once the transfers stop, the CPU's next cartridge fetch is non-sequential: wait state 0's
// 4 + 1 instead of 2 + 1 at power-on. Code elsewhere, in wait state 2 (whose sequential wait
// is the longer at power-on) or a halted CPU pays nothing more.
TEST_F(BusFixture, CartridgeFetchAfterADmaIsNonSequential) {
    struct Case {
        uint32_t pc;
        bool halted;
        uint32_t extra;
    } cases[] = {{0x08000100, false, 2}, {0x0C000100, false, 0}, {0x03000100, false, 0}, {0x02000100, false, 0},
                 {0x08000100, true, 0}};
    bus->io.set_guest_clock_sources(nullptr, test_pc);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pc << " halted " << c.halted);
        g_test_pc = c.pc;
        bus->io.halted = c.halted;
        dma3(*bus, 0x03000000, 0x03000100, 2, 0x8000);
        EXPECT_EQ(bus->io.dma.cycles_pending, (1u + 1u + 2u) + (1u + 1u) + c.extra);
    }
    bus->io.halted = false;
}

// A halfword unit from the BIOS takes the half of the channel's last word that its
// destination's lane takes: the destination's bit 1 chooses, not the source's.
TEST_F(BusFixture, DmaFromTheBiosTakesTheHalfOfTheDestinationsLane) {
    struct Case {
        uint32_t sad, dad;
        uint16_t want;
    } cases[] = {
        {0x00000100, 0x03000200, 0xC0DE},
        {0x00000100, 0x03000202, 0xDEAD},  // the "odd" lane of a source in the even one
        {0x00000102, 0x03000200, 0xC0DE},
        {0x00000102, 0x03000202, 0xDEAD},
    };
    bus->write32(0x03000000, 0xDEADC0DE);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.sad << " to " << c.dad);
        dma3(*bus, 0x03000000, 0x03000100, 1, 0x8400);  // the channel's last word
        dma3(*bus, c.sad, c.dad, 1, 0x8000);
        EXPECT_EQ(bus->read16(c.dad), c.want);
    }
}

// The cartridge counts its own address between the addresses it is given: a source there
// reads on upwards whatever its control; elsewhere the control holds.
TEST_F(BusFixture, DmaFromTheCartridgeCountsUp) {
    struct Case {
        uint32_t sad;
        uint16_t cnt_h;
        int32_t step;  // between the words read
    } cases[] = {
        {0x08000100, 0x8400, 4}, {0x08000100, 0x8480, 4}, {0x08000100, 0x8500, 4},
        {0x02000100, 0x8480, -4}, {0x02000100, 0x8500, 0},
    };
    for (uint32_t i = 0; i < 0x200; i += 4) bus->write32(0x02000000 + i, 0x5000 + i);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.sad << " cnt " << c.cnt_h);
        dma3(*bus, c.sad, 0x03000100, 3, c.cnt_h);
        for (int i = 0; i < 3; ++i) {
            const uint32_t at = c.sad + uint32_t(c.step * i);
            const uint32_t want = at >= 0x08000000 ? rom_word(at - 0x08000000) : 0x5000 + (at - 0x02000000);
            EXPECT_EQ(bus->read32(0x03000100 + 4 * uint32_t(i)), want) << "word " << i;
        }
    }
}

// A channel's first cartridge unit is sequential when it continues the cartridge's counter:
// the address after the last cartridge access, a CPU read from code elsewhere or a
// transfer's, whatever else was read between. Code in the cartridge moves the counter with
// its fetches: its reads do not count, nor does a counter it ran past before the trigger.
// Wait state 0 at power-on: a word 8 or 6 cycles, a halfword 5 or 3; four units to IWRAM.
TEST_F(BusFixture, FirstCartridgeUnitContinuesTheCartridgesCounter) {
    constexpr uint32_t kIwramCode = 0x03000000, kRomCode = 0x08000200;
    struct Case {
        const char* what;
        uint32_t before;  // the cartridge access before it: a CPU read, or a transfer's last unit
        bool by_dma;
        uint32_t read_pc, pc;  // the code that read, the code running at the trigger
        uint32_t sad;
        bool word;
        uint32_t cycles;
    } cases[] = {
        {"continues a CPU read", 0x08000100, false, kIwramCode, kIwramCode, 0x08000104, true, 2 + 7 + 3 * 7},
        {"code in the cartridge since", 0x08000100, false, kIwramCode, kRomCode, 0x08000104, true, 2 + 9 + 3 * 7 + 2},
        {"a read by code in the cartridge", 0x08000100, false, kRomCode, kIwramCode, 0x08000104, true, 2 + 9 + 3 * 7},
        {"another address", 0x08000100, false, kIwramCode, kIwramCode, 0x08000108, true, 2 + 9 + 3 * 7},
        {"a block's start", 0x0801FFFC, false, kIwramCode, kIwramCode, 0x08020000, true, 2 + 9 + 3 * 7},
        {"halfwords", 0x08000100, false, kIwramCode, kIwramCode, 0x08000102, false, 2 + 4 + 3 * 4},
        {"continues a transfer", 0x08000100, true, kIwramCode, kIwramCode, 0x08000104, true, 2 + 7 + 3 * 7},
    };
    bus->io.set_guest_clock_sources(nullptr, test_pc);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus->io.dma.cart_next = 0;
        g_test_pc = c.read_pc;
        bus->open_bus_pc = c.read_pc;
        if (c.by_dma) dma3(*bus, c.before, 0x03000200, 1, c.word ? 0x8400 : 0x8000);
        else if (c.word) bus->read32(c.before);
        else bus->read16(c.before);
        bus->read32(0x03000010);  // an access elsewhere leaves the counter
        g_test_pc = c.pc;
        dma3(*bus, c.sad, 0x03000100, 4, c.word ? 0x8400 : 0x8000);
        EXPECT_EQ(bus->io.dma.cycles_pending, c.cycles);
        if (c.word) EXPECT_EQ(bus->read32(0x03000100), rom_word(c.sad - 0x08000000));
        else EXPECT_EQ(bus->read16(0x03000100), rom_word(c.sad - 0x08000002) >> 16);
    }
    g_test_pc = 0;
    bus->open_bus_pc = 0;
}

// A channel of higher priority that reads the cartridge elsewhere between two units of a
// lower one moves the counter away: the lower channel's next unit is non-sequential.
TEST_F(BusFixture, TransferBetweenCartridgeUnitsBreaksTheRun) {
    bus->io.write32(0x0D4, 0x08000100);
    bus->io.write32(0x0D8, 0x03000100);
    bus->io.write16(0x0DC, 4);
    bus->io.dma.cycles_pending = 0;
    bus->write16(0x040000DE, 0x8400);
    bus->io.tick_dma(gba::GbaIo::kDmaStartDelay);
    EXPECT_EQ(bus->io.run_dma(100), gba::GbaIo::kDmaLeadIn);
    EXPECT_EQ(bus->io.run_dma(9), 9u) << "channel 3's first unit alone";
    bus->io.write32(0x0C8, 0x08000400);  // channel 2: one word from elsewhere in the cartridge
    bus->io.write32(0x0CC, 0x03000200);
    bus->io.write16(0x0D0, 1);
    bus->write16(0x040000D2, 0x8400);
    settle(bus->io);
    // Channel 2: lead-in and a non-sequential unit; channel 3 then starts over with one.
    EXPECT_EQ(bus->io.dma.cycles_pending, (2u + 9u) + (2u + 9u) + (9u + 2u * 7u));
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(bus->read32(0x03000100 + 4 * i), rom_word(0x100 + 4 * i));
    EXPECT_EQ(bus->read32(0x03000200), rom_word(0x400));
}

// Channel 3's video capture runs from the frame after the one it was enabled in when that
// was during lines 0-161, and stays enabled through that frame's line 162; enabled in
// VBlank, it runs with the coming frame. Each run ends at line 162 with the channel off.
TEST_F(BusFixture, VideoCaptureStartsWithTheFrameAfterItsEnable) {
    constexpr uint32_t kLine = 1232, kFrame = 228 * kLine;
    struct Case {
        uint32_t line;  // enabled 100 cycles into it
        uint64_t runs_this_frame, runs_next_frame;
    } cases[] = {{0, 0, 160}, {1, 0, 160}, {100, 0, 160}, {170, 0, 160}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line);
        auto console_here = std::make_unique<gba::GbaConsole>(bus_test::make_rom(kRomSize), bus_test::fake_bios());
        gba::GbaBus& b = console_here->bus();
        b.io.write32(0x0D4, 0x03000000);
        b.io.write32(0x0D8, 0x03000100);
        b.io.write16(0x0DC, 1);
        console_here->step(c.line * kLine + 100);
        b.write16(0x040000DE, 0xB200);  // enable, video capture, repeat
        console_here->step(kFrame - (c.line * kLine + 100));  // to the next frame's line 0
        EXPECT_EQ(b.io.dma.runs[3], c.runs_this_frame);
        EXPECT_EQ(b.read16(0x040000DE) & 0x8000, 0x8000) << "enabled for the next frame";
        console_here->step(kFrame);
        EXPECT_EQ(b.io.dma.runs[3] - c.runs_this_frame, c.runs_next_frame);
        EXPECT_EQ(b.read16(0x040000DE) & 0x8000, 0) << "off after its frame's capture";
    }
}

namespace {

// The console bus seen through another bus: the same memory and costs, but a transfer
// through it takes the unit-by-unit path.
class ForwardingBus final : public armv4t::Bus {
public:
    explicit ForwardingBus(gba::GbaBus& to) : to_(to) {}
    uint8_t read8(uint32_t a) override { return to_.read8(a); }
    uint16_t read16(uint32_t a) override { return to_.read16(a); }
    uint32_t read32(uint32_t a) override { return to_.read32(a); }
    void write8(uint32_t a, uint8_t v) override { to_.write8(a, v); }
    void write16(uint32_t a, uint16_t v) override { to_.write16(a, v); }
    void write32(uint32_t a, uint32_t v) override { to_.write32(a, v); }
    int access_cycles(uint32_t a, uint8_t size, bool seq) const override { return to_.access_cycles(a, size, seq); }
    int code_wait(uint32_t a, bool thumb, bool seq) const override { return to_.code_wait(a, thumb, seq); }

private:
    gba::GbaBus& to_;
};

struct WorkRamRun {
    std::vector<uint32_t> returns;  // what each run_dma call took
    std::vector<uint8_t> ewram, iwram;
    uint32_t bios_read_back = 0;    // the channel's latch, as a BIOS source reads it
};

WorkRamRun run_work_ram_transfer(gba::GbaBus& bus, armv4t::Bus* through, uint32_t sad, uint32_t dad, uint16_t count,
                                 uint16_t cnt_h, uint32_t budget) {
    for (uint32_t i = 0; i < gba::kEwramSize; ++i) bus.ewram[i] = uint8_t(i * 7 + (i >> 8));
    for (uint32_t i = 0; i < gba::kIwramSize; ++i) bus.iwram[i] = uint8_t(i * 5 + (i >> 8) + 1);
    bus.io.dma.bus = through;
    bus.io.write32(0x0D4, sad);
    bus.io.write32(0x0D8, dad);
    bus.io.write16(0x0DC, count);
    bus.io.dma.cycles_pending = 0;
    bus.write16(0x040000DE, cnt_h);
    WorkRamRun out;
    bus.io.tick_dma(gba::GbaIo::kDmaStartDelay);
    while (bus.io.dma_busy()) out.returns.push_back(bus.io.run_dma(budget));
    out.ewram.assign(bus.ewram, bus.ewram + gba::kEwramSize);
    out.iwram.assign(bus.iwram, bus.iwram + gba::kIwramSize);
    bus.io.write32(0x0D4, 0x00000100);
    bus.io.write32(0x0D8, 0x03007F00);
    bus.io.write16(0x0DC, 1);
    bus.write16(0x040000DE, 0x8400);
    settle(bus.io);
    out.bios_read_back = bus.read32(0x03007F00);
    bus.io.dma.bus = &bus;
    return out;
}

} // namespace

// Work RAM to work RAM runs are copied in place past their first unit: each shape must move
// the same bytes, in the same order (overlaps), at the same cycles per call and leave the
// same latch as the unit-by-unit path through the bus.
TEST_F(BusFixture, WorkRamRunsMatchTheUnitByUnitPath) {
    struct Case {
        const char* what;
        uint32_t sad, dad;
        uint16_t count, cnt_h;
        uint32_t budget;
    } cases[] = {
        {"words up, EWRAM to IWRAM", 0x02000100, 0x03000200, 64, 0x8400, 0xFFFFFFFFu},
        {"halfwords up, IWRAM to EWRAM", 0x03000102, 0x02000302, 63, 0x8000, 0xFFFFFFFFu},
        {"words cut by a small budget", 0x02000100, 0x03000200, 40, 0x8400, 13},
        {"halfwords cut by a small budget", 0x03000100, 0x03000400, 40, 0x8000, 5},
        {"words down, both", 0x020001FC, 0x030003FC, 32, 0x84A0, 0xFFFFFFFFu},
        {"fixed source: a fill", 0x03000010, 0x02001000, 50, 0x8500, 0xFFFFFFFFu},
        {"fixed destination", 0x02000010, 0x03001000, 50, 0x8440, 0xFFFFFFFFu},
        {"overlapping forward copy", 0x02000100, 0x02000108, 40, 0x8400, 0xFFFFFFFFu},
        {"overlapping copy down", 0x03000108, 0x03000100, 40, 0x8400, 0xFFFFFFFFu},
        {"halfwords up to the IWRAM mirror's end and on", 0x03007FF0, 0x02000000, 24, 0x8000, 0xFFFFFFFFu},
        {"words up, a budget of several units", 0x02000100, 0x03000200, 64, 0x8400, 100},
        {"across a 128 KiB EWRAM block", 0x0201FFE0, 0x03000000, 24, 0x8400, 30},
        {"past the end of the EWRAM mirror", 0x0203FFF0, 0x03000800, 16, 0x8400, 0xFFFFFFFFu},
        {"past the end of the IWRAM mirror", 0x02000000, 0x03007FF8, 8, 0x8400, 0xFFFFFFFFu},
        {"from work RAM into video memory", 0x02000000, 0x06000000, 8, 0x8400, 0xFFFFFFFFu},
    };
    ForwardingBus forwarding(*bus);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WorkRamRun in_place = run_work_ram_transfer(*bus, bus, c.sad, c.dad, c.count, c.cnt_h, c.budget);
        const WorkRamRun by_unit = run_work_ram_transfer(*bus, &forwarding, c.sad, c.dad, c.count, c.cnt_h, c.budget);
        EXPECT_EQ(in_place.returns, by_unit.returns);
        EXPECT_TRUE(in_place.ewram == by_unit.ewram);
        EXPECT_TRUE(in_place.iwram == by_unit.iwram);
        EXPECT_EQ(in_place.bios_read_back, by_unit.bios_read_back);
    }
}

// A line's HBlank transfer of one word into a picture register: through the console bus its
// stall, unit and end may come in one step of the devices, through another bus (and with an
// interrupt asked for) each comes on its own. Every way spends the same cycles at the same
// points: a timer counting device cycles, the CPU's stall, the register and the channel's
// next source agree after every line, the HBlank interrupt's request point included, and the
// I/O unit's write capture holds the same writes.
TEST_F(BusFixture, HBlankUnitIntoAPictureRegisterKeepsItsCycles) {
    struct Way {
        const char* what;
        bool forwarded;
        uint16_t irq;  // CNT_H bit 14
        uint32_t dad;
        uint16_t dispstat;  // HBlank interrupt asked for
    };
    const Way ways[] = {
        {"through the console bus", false, 0, 0x04000028, 0},
        {"through another bus", true, 0, 0x04000028, 0},
        {"with its interrupt", false, 0x4000, 0x04000028, 0},
        {"with the HBlank interrupt", false, 0, 0x04000028, 0x0010},
        {"into BG0HOFS, halfword", false, 0, 0x04000010, 0},
        {"into BG0HOFS through another bus", true, 0, 0x04000010, 0},
        {"into WIN0V, halfword", false, 0, 0x04000044, 0},
        {"into WIN0V through another bus", true, 0, 0x04000044, 0},
    };
    // timer, stall, register, next source, line, dot; writes captured, the last one's address,
    // value and size
    using Seen = std::array<uint64_t, 10>;
    constexpr uint32_t kLine = 1232;
    std::map<uint32_t, std::vector<Seen>> first;  // by destination: the first way's
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        auto console_here = std::make_unique<gba::GbaConsole>(bus_test::make_rom(kRomSize), bus_test::fake_bios());
        gba::GbaBus& b = console_here->bus();
        ForwardingBus forwarding(b);
        if (w.forwarded) b.io.dma.bus = &forwarding;
        for (uint32_t i = 0; i < 0x400; ++i) b.ewram[i] = uint8_t(i * 29 + 3);
        b.io.write16(0x004, w.dispstat);
        b.io.write16(0x102, 0x0080);  // timer 0 on, every cycle
        b.io.write32(0x0B0, 0x02000000);
        b.io.write32(0x0B4, w.dad);
        b.io.write16(0x0B8, 1);
        const bool word = w.dad == 0x04000028;
        // HBlank, repeat, destination fixed, source up.
        b.io.write16(0x0BA, uint16_t(0xA240 | (word ? 0x0400 : 0) | w.irq));
        b.io.write_capture.reset(true);  // the units' writes alone
        std::vector<Seen> seen;
        for (uint32_t line = 0; line < 6; ++line) {
            console_here->step(line == 0 ? 1000 : kLine);
            const uint32_t offset = w.dad - 0x04000000u;
            const uint32_t reg = word ? b.io.load32(offset) : b.io.load16(offset);
            gba::MmioCapEntry last{};
            uint64_t at = 0;
            if (b.io.write_capture.total()) b.io.write_capture.query(b.io.write_capture.total() - 1, 1, &last, at);
            seen.push_back({b.io.load16(0x100), b.io.dma.cycles_pending, reg, b.io.dma.next_source[0],
                            console_here->ppu().line, console_here->ppu().dot, b.io.write_capture.total(),
                            last.address, last.value, last.size});
        }
        EXPECT_EQ(b.io.dma.runs[0], 6u);
        const std::vector<Seen>& want = first.emplace(w.dad, seen).first->second;
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], want[i]) << "line " << i;
    }
}

// A repeating channel sets up the same run each time; its costs follow every change of what
// they come from between two triggers: EWRAM's wait states, the unit count and width, the
// destination's region.
TEST_F(BusFixture, RepeatedTriggersCostWhatTheirSetupCostsNow) {
    struct Step {
        const char* what;
        uint32_t memctl, dad;
        uint16_t count, cnt_h;
    };
    const Step steps[] = {
        {"EWRAM at 2 waits", 0x0D000020, 0x03000000, 1, 0xA640},
        {"again", 0x0D000020, 0x03000000, 1, 0xA640},
        {"EWRAM at 1 wait", 0x0E000020, 0x03000000, 1, 0xA640},
        {"EWRAM at 2 waits again", 0x0D000020, 0x03000000, 1, 0xA640},
        {"three units", 0x0D000020, 0x03000000, 3, 0xA640},
        {"halfwords", 0x0D000020, 0x03000000, 3, 0xA240},
        {"into EWRAM", 0x0D000020, 0x02001000, 3, 0xA240},
        {"into EWRAM at 1 wait", 0x0E000020, 0x02001000, 3, 0xA240},
    };
    gba::GbaIo& io = bus->io;
    io.write32(kSad(1), 0x02000000);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        bus->write32(0x04000800, s.memctl);
        io.write16(kCntH(1), 0);
        io.write32(kDad(1), s.dad);
        io.write16(kCntL(1), s.count);
        io.write16(kCntH(1), s.cnt_h);  // HBlank, repeat, destination fixed
        const uint32_t source = io.dma.next_source[1];
        const uint32_t before = io.dma.cycles_pending;
        timed(io, 2);
        EXPECT_EQ(io.dma.cycles_pending - before, io.dma_transfer_cost(source, s.dad, (s.cnt_h & 0x0400) != 0, s.count));
    }
}
