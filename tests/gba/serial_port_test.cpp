/*
 * Checks the serial port unit inside GbaIo through its registers, first with no link device and
 * then with one attached. Without a device, a write to the control register at 0x128 can start a
 * timed transfer that tick_sio counts down. With a device, serial register accesses and ticks are
 * passed on to it. FakeLink records those calls for comparison, and the last test checks that the
 * pointers between unit and device are cleared whichever side is destroyed first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "gba/gba_io.h"
#include "gba/gba_serial_device.h"

namespace {

using gba::GbaIo;

TEST(SerialPort, PartnerlessTransfersCompleteWithAllOnes) {
    struct Case {
        uint16_t control;
        uint32_t cycles;
        uint16_t after;
        uint16_t irq;
    };
    // Bit 7 is the busy flag, so each after value is control minus 0x80. Duration is bits times
    // cycles per bit: 8 x 64 = 512 at 256 KHz, 32 x 8 = 256 at 2 MHz.
    const Case cases[] = {
        {0x4081, 512, 0x4001, 0x80},  // 8-bit, 256 KHz, irq
        {0x0083, 64, 0x0003, 0},      // 8-bit, 2 MHz
        {0x1081, 2048, 0x1001, 0},    // 32-bit, 256 KHz
        {0x1083, 256, 0x1003, 0},     // 32-bit, 2 MHz
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.control);
        GbaIo io;
        io.write16(0x128, c.control);
        EXPECT_TRUE(io.sio.active);
        EXPECT_EQ(io.cycles_until_next_sio_event(), c.cycles);
        // Stopping one cycle short shows that the transfer does not finish early.
        io.tick_sio(c.cycles - 1);
        EXPECT_EQ(io.read16(0x128), c.control);  // still busy
        EXPECT_EQ(io.cycles_until_next_sio_event(), 1u);
        io.tick_sio(1);
        EXPECT_EQ(io.read16(0x128), c.after);
        EXPECT_EQ(io.read32(0x120), 0xFFFFFFFFu);
        EXPECT_EQ(io.if_reg(), c.irq);
        EXPECT_FALSE(io.sio.active);
        EXPECT_EQ(io.cycles_until_next_sio_event(), 0xFFFFFFFFu);
    }
}

TEST(SerialPort, StartsOnlyOnTheBusyEdgeWithInternalClock) {
    GbaIo io;
    io.write16(0x128, 0x0080);  // external clock: pending forever
    EXPECT_FALSE(io.sio.active);
    io.tick_sio(100000);
    EXPECT_EQ(io.read16(0x128), 0x0080);

    GbaIo busy;
    busy.write16(0x128, 0x0081);
    busy.tick_sio(100);
    busy.write16(0x128, 0x0081);  // busy already set: no restart
    // 512 - 100 = 412; a restart would have put the count back to 512.
    EXPECT_EQ(busy.sio.cycles_left, 412u);
    busy.write8(0x128, 0x81);  // byte writes are only stored
    EXPECT_EQ(busy.sio.cycles_left, 412u);

    GbaIo byte;
    byte.write8(0x128, 0x81);
    EXPECT_FALSE(byte.sio.active);
}

class FakeLink : public gba::GbaSerialDevice {
public:
    // The reply carries the requested offset, so a test can tell which halfword was read. The byte
    // read at 0x135 expects 0xA1, the high half of 0xA134.
    uint16_t read16(uint32_t offset) override { return uint16_t(0xA000 | offset); }
    void write16(uint32_t offset, uint16_t value, uint16_t mask) override {
        writes.push_back({offset, value, mask});
    }
    void tick(uint32_t cycles) override { ticked += cycles; }
    uint32_t cycles_until_next_event() override { return 77; }
    void connection_changed() override { ++changes; }
    struct W {
        uint32_t offset;
        uint16_t value, mask;
    };
    std::vector<W> writes;
    uint64_t ticked = 0;
    int changes = 0;
};

TEST(SerialPort, LinkDeviceOwnsTheSerialRegisters) {
    GbaIo io;
    FakeLink link;
    io.write16(0x128, 0x0081);
    io.set_serial_device(&link);
    EXPECT_EQ(link.owner, &io);
    EXPECT_EQ(link.changes, 1);
    EXPECT_FALSE(io.sio.active);  // attaching cancels a partner-less transfer

    EXPECT_EQ(io.read16(0x12A), 0xA12A);
    EXPECT_EQ(io.read8(0x135), 0xA1);
    EXPECT_EQ(io.read32(0x120), 0xA122A120u);
    io.write8(0x129, 0x40);
    io.write16(0x134, 0x8000);
    io.write32(0x120, 0x11112222);
    // The word write is split into 0x120 and then 0x122, which makes four calls from three writes.
    // The byte at 0x129 arrives as the high half of 0x128, and mask 0xFF00 marks the half that was
    // written.
    ASSERT_EQ(link.writes.size(), 4u);
    EXPECT_EQ(link.writes[0].offset, 0x128u);
    EXPECT_EQ(link.writes[0].value, 0x4000);
    EXPECT_EQ(link.writes[0].mask, 0xFF00);
    EXPECT_EQ(link.writes[1].mask, 0xFFFF);
    EXPECT_EQ(link.writes[3].offset, 0x122u);
    EXPECT_EQ(io.read16(0x130), 0x03FF);  // other registers stay with the unit

    io.tick_sio(5);
    EXPECT_EQ(link.ticked, 5u);
    EXPECT_EQ(io.cycles_until_next_sio_event(), 77u);
    link.request_irq();
    EXPECT_EQ(io.if_reg(), 0x80);

    io.set_serial_device(&link);  // same device: nothing
    EXPECT_EQ(link.changes, 1);
    GbaIo other;
    EXPECT_THROW(other.set_serial_device(&link), std::logic_error);
    try {
        other.set_serial_device(&link);
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "serial device already belongs to a GBA");
    }
    io.set_serial_device(nullptr);
    EXPECT_EQ(link.owner, nullptr);
    // One attach and one detach were announced; the refused attaches to the other unit added
    // nothing.
    EXPECT_EQ(link.changes, 2);
    EXPECT_EQ(io.sio.device, nullptr);
}

TEST(SerialPort, DestroyingEitherSideUnlinks) {
    auto io = std::make_unique<GbaIo>();
    {
        FakeLink link;
        io->set_serial_device(&link);
    }
    EXPECT_EQ(io->sio.device, nullptr);
    auto link = std::make_unique<FakeLink>();
    io->set_serial_device(link.get());
    // The link outlives its unit here, so its owner must be cleared or the request below would
    // follow a dangling pointer.
    io.reset();
    EXPECT_EQ(link->owner, nullptr);
    link->request_irq();  // no owner: nothing to reach
}

} // namespace
