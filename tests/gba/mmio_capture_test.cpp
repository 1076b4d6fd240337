/*
 * Checks the ring in which a register unit records the writes made to it: what gets recorded,
 * which records survive a full ring, and how the on/off switch and the clock affect them. A test
 * sets the fake cycle and pc globals, writes registers, then reads the ring back by query, mostly
 * through the fixture's helper. The fixture switches its own unit's ring on and binds the fake
 * clock to it. Units that a test creates itself have no such binding and need their capture
 * switched on first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gba/gba_bus.h"
#include "gba/gba_io.h"

namespace {

// Not reset between tests, so a test that checks cycle or pc has to set both before it writes.
uint64_t g_cycles = 0;
uint32_t g_pc = 0;
uint32_t current_pc() { return g_pc; }

class MmioCapture : public ::testing::Test {
protected:
    void SetUp() override {
        io.write_capture.reset(true);
        io.set_guest_clock_sources(&g_cycles, current_pc);
    }

    // Asks for up to 16 records from index 0, then shrinks the vector to the count returned. A
    // test that makes more records than that must query the ring itself.
    static std::vector<gba::MmioCapEntry> all(const gba::GbaIo& unit) {
        std::vector<gba::MmioCapEntry> out(16);
        uint64_t first = 0;
        out.resize(unit.write_capture.query(0, out.size(), out.data(), first));
        return out;
    }
    gba::GbaIo io;
};

TEST_F(MmioCapture, OneRecordPerGuestWrite) {
    g_cycles = 1000;
    g_pc = 0x08000100;
    io.write32(0x200, 0x00010001);
    g_cycles = 1004;
    io.write16(0x208, 1);
    io.write8(0x410, 0x55);  // recorded, changes nothing
    io.write8(0x301, 0);
    io.write16(0x3FF, 1);  // out of range: not recorded
    io.write32(0x3FE, 1);
    const auto recs = all(io);
    ASSERT_EQ(recs.size(), 4u);
    struct Expect {
        uint32_t address, value, size;
        uint64_t cycle;
    };
    const Expect expect[] = {{0x04000200, 0x00010001, 4, 1000},
                             {0x04000208, 1, 2, 1004},
                             {0x04000410, 0x55, 1, 1004},
                             {0x04000301, 0, 1, 1004}};
    for (std::size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].address, expect[i].address);
        EXPECT_EQ(recs[i].value, expect[i].value);
        EXPECT_EQ(recs[i].size, expect[i].size);
        EXPECT_EQ(recs[i].cycle, expect[i].cycle);
        EXPECT_EQ(recs[i].pc, 0x08000100u);
    }
    // The recorded byte write to 0x410 folds to 0x010 under this mask, so the check shows that it
    // did not land there.
    EXPECT_EQ(io.regs[0x410 & 0x3FF], 0);
}

TEST_F(MmioCapture, BusControlWritesAreNotRecorded) {
    auto bus = std::make_unique<gba::GbaBus>();
    bus->io.write_capture.reset(true);
    bus->write32(0x04000800, 0x0E000020);  // memory control belongs to the bus
    bus->write16(0x04000204, 0xFFFF);      // recorded, plus the bus's own fix-up write
    const auto recs = all(bus->io);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].value, 0xFFFFu);
    // 0xFFFF with bits 13 and 15 cleared.
    EXPECT_EQ(recs[1].value, 0x5FFFu);
}

TEST_F(MmioCapture, RingKeepsTheNewestRecords) {
    const uint64_t n = gba::kMmioCapCapacity + 1;
    // One write more than the ring holds: record 0 is pushed out, so a query from 0 starts at
    // record 1, whose value is 1.
    for (uint64_t i = 0; i < n; ++i) io.write8(0x000, uint8_t(i));
    EXPECT_EQ(io.write_capture.total(), n);
    EXPECT_EQ(io.write_capture.oldest(), 1u);
    gba::MmioCapEntry out[4];
    uint64_t first = 99;
    EXPECT_EQ(io.write_capture.query(0, 4, out, first), 4u);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(out[0].value, 1u);
    // Four are wanted, but from here just n - 2 and n - 1 exist.
    EXPECT_EQ(io.write_capture.query(n - 2, 4, out, first), 2u);
    EXPECT_EQ(first, n - 2);
    EXPECT_EQ(out[1].value, uint8_t(n - 1));
    EXPECT_EQ(io.write_capture.query(n, 4, out, first), 0u);
    EXPECT_EQ(io.write_capture.query(0, 0, out, first), 0u);
    EXPECT_EQ(io.write_capture.query(0, 4, nullptr, first), 0u);
}

TEST_F(MmioCapture, SwitchOffRecordsNothing) {
    // SetUp switched the ring on, so it has to be turned off before the write.
    io.write_capture.reset(false);
    io.write16(0x000, 1);
    EXPECT_EQ(io.write_capture.total(), 0u);
    EXPECT_EQ(io.write_capture.oldest(), 0u);
    EXPECT_FALSE(io.write_capture.enabled());
    gba::MmioCapEntry out[1];
    uint64_t first = 0;
    EXPECT_EQ(io.write_capture.query(0, 1, out, first), 0u);
}

// Two consoles in one process: each unit's ring holds its own writes only.
TEST_F(MmioCapture, EachUnitKeepsItsOwnWrites) {
    gba::GbaIo other;
    EXPECT_FALSE(other.write_capture.enabled()) << "off until switched on";
    io.write16(0x000, 1);
    other.write_capture.reset(true);
    other.write16(0x208, 1);
    other.write16(0x208, 0);
    EXPECT_EQ(io.write_capture.total(), 1u);
    EXPECT_EQ(other.write_capture.total(), 2u);
    const auto recs = all(other);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].address, 0x04000208u);
    EXPECT_EQ(all(io)[0].address, 0x04000000u);
}

// Each unit stamps its records with the clock it was given: a unit no runtime bound reads 0.
TEST_F(MmioCapture, RecordsCarryTheUnitsOwnClock) {
    gba::GbaIo unbound;
    unbound.write_capture.reset(true);
    g_cycles = 777;
    g_pc = 0x08000400;
    io.write16(0x000, 1);
    unbound.write16(0x000, 1);
    EXPECT_EQ(all(io)[0].cycle, 777u);
    EXPECT_EQ(all(io)[0].pc, 0x08000400u);
    EXPECT_EQ(all(unbound)[0].cycle, 0u);
    EXPECT_EQ(all(unbound)[0].pc, 0u);
}

} // namespace
