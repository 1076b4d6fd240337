/*
 * Drives the GBA bus with 8, 16 and 32-bit accesses and compares results with the backing arrays,
 * the cartridge image and the counters the bus keeps. An address is first classified into a region
 * and reduced to an offset, and the tests then follow it into memory, registers, cartridge, BIOS
 * or the open-bus value. Many tests are tables of rows run on one bus, so registers and memory set
 * by one row are still there for the next. Accesses that nothing answers show up in
 * unmapped_count. The last part covers wait tables shared between buses and the snapshot payload,
 * including shortened and random ones.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bus_fixture.h"
#include "switches_fixture.h"

namespace {

using bus_test::BusFixture;
using gba::Region;

// Checks the two decoding steps apart from any bus. VRAM is the odd one: it repeats every 128 KiB,
// and the top 32 KiB of that window fold back by 0x8000, so 0x0603FFFE becomes 0x1FFFE and then
// 0x17FFE. I/O and save offsets are not reduced to their repeat size here: 0x04010800 stays
// 0x10800 and 0x0F00FFFF stays 0x100FFFF.
TEST(BusDecode, ClassifyResolveAndNames) {
    struct Case {
        uint32_t address;
        Region region;
        uint32_t offset;
        const char* name;
    };
    const Case cases[] = {
        {0x00000000, Region::BIOS, 0, "BIOS"},
        {0x00003FFF, Region::BIOS, 0x3FFF, "BIOS"},
        {0x00004000, Region::OPENBUS, 0, "OPENBUS"},
        {0x01000000, Region::OPENBUS, 0, "OPENBUS"},
        {0x02000000, Region::EWRAM, 0, "EWRAM"},
        {0x02FC1234, Region::EWRAM, 0x1234, "EWRAM"},
        {0x03FF8010, Region::IWRAM, 0x10, "IWRAM"},
        {0x04000130, Region::IO, 0x130, "IO"},
        {0x04010800, Region::IO, 0x10800, "IO"},
        {0x05000402, Region::PAL, 0x2, "PAL"},
        {0x06000000, Region::VRAM, 0, "VRAM"},
        {0x06017FFF, Region::VRAM, 0x17FFF, "VRAM"},
        {0x06018000, Region::VRAM, 0x10000, "VRAM"},
        {0x0603FFFE, Region::VRAM, 0x17FFE, "VRAM"},
        {0x07000400, Region::OAM, 0, "OAM"},
        {0x08000000, Region::ROM, 0, "ROM"},
        {0x0A000010, Region::ROM, 0x10, "ROM"},
        {0x0DFFFFFF, Region::ROM, 0x1FFFFFF, "ROM"},
        {0x0E000000, Region::SAVE, 0, "SAVE"},
        {0x0F00FFFF, Region::SAVE, 0x100FFFF, "SAVE"},
        {0x10000000, Region::OPENBUS, 0, "OPENBUS"},
        {0xFFFFFFFF, Region::OPENBUS, 0, "OPENBUS"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gba::classify(c.address), c.region) << std::hex << c.address;
        EXPECT_EQ(gba::resolve_offset(c.address, c.region), c.offset) << std::hex << c.address;
        EXPECT_STREQ(gba::region_name(c.region), c.name);
    }
    EXPECT_STREQ(gba::region_name(Region::UNKNOWN), "UNKNOWN");
    EXPECT_EQ(gba::resolve_offset(0x1234, Region::UNKNOWN), 0u);
    // A number outside the enumerators still yields a printable string, so a log line can use the
    // result directly.
    EXPECT_STREQ(gba::region_name(Region(42)), "??");
}

// Each row writes through one address, reads through another that must reach the same cell, and
// then looks into the array itself. The last two rows use the same pair of VRAM addresses in both
// directions.
TEST_F(BusFixture, MemoriesAndMirrors) {
    struct Case {
        uint32_t write_at;
        uint32_t read_at;
        uint8_t* memory;
        uint32_t offset;
    };
    const Case cases[] = {
        {0x02000000, 0x02040000, bus->ewram, 0},
        {0x02000010, 0x02FC0010, bus->ewram, 0x10},
        {0x0203FFFC, 0x0207FFFC, bus->ewram, 0x3FFFC},
        {0x03000000, 0x03008000, bus->iwram, 0},
        {0x03007FFC, 0x03FFFFFC, bus->iwram, 0x7FFC},
        {0x05000000, 0x05000400, bus->palette, 0},
        {0x050003FC, 0x05FFFFFC, bus->palette, 0x3FC},
        {0x07000000, 0x07FFFC00, bus->oam, 0},
        {0x06000000, 0x06020000, bus->vram, 0},
        {0x06010000, 0x06018000, bus->vram, 0x10000},  // object tiles seen twice
        {0x06017FFC, 0x0601FFFC, bus->vram, 0x17FFC},
        {0x0601FFFC, 0x06017FFC, bus->vram, 0x17FFC},
    };
    uint32_t value = 0x11223344;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.write_at << " -> " << c.read_at);
        // A new value per row keeps data left by an earlier row at the same offset from passing as
        // a fresh write.
        value += 0x01010101;
        bus->write32(c.write_at, value);
        EXPECT_EQ(bus->read32(c.read_at), value);
        EXPECT_EQ(bus->read16(c.read_at + 2), uint16_t(value >> 16));
        EXPECT_EQ(bus->read8(c.read_at + 1), uint8_t(value >> 8));
        uint32_t stored;
        // The copy takes the bytes in host order, so this comparison expects a little-endian host,
        // matching the guest's layout.
        std::memcpy(&stored, c.memory + c.offset, 4);
        EXPECT_EQ(stored, value);
        // Now the other way round: the write goes through the mirror and is read back at the first
        // address.
        bus->write16(c.read_at, 0xBEEF);
        EXPECT_EQ(bus->read16(c.write_at), 0xBEEF);
    }
    EXPECT_EQ(bus->unmapped_count, 0u);
}

// In the bitmap modes the 16 KiB above object VRAM answers nothing (its mirror would reach
// the bitmap); the 16 KiB after it still mirrors the upper object tiles.
TEST_F(BusFixture, BitmapModesCutTheLowerMirrorOfObjectVram) {
    // A reaches value of 0 can stand for "lands nowhere" because no row targets VRAM offset 0.
    struct Case {
        uint16_t mode;
        uint32_t address;  // written 0xBEEF with each width, then read back
        uint16_t read_back;
        uint32_t reaches;  // VRAM offset the write lands at, or 0 for none
    };
    const Case cases[] = {
        {3, 0x06018000, 0, 0},       {4, 0x0601BFFE, 0, 0},       {5, 0x06038000, 0, 0},
        {3, 0x0601C000, 0xBEEF, 0x14000}, {5, 0x0601FFFE, 0xBEEF, 0x17FFE},
        {0, 0x06018000, 0xBEEF, 0x10000}, {2, 0x0601BFFE, 0xBEEF, 0x13FFE},
    };
    for (const auto& c : cases) {
        for (int width : {2, 4}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.address << " mode " << c.mode << " width " << width);
            // Neither 0xBE nor 0xEF equals the fill 0x11, so every byte a write touches can be
            // told from the background.
            std::memset(bus->vram, 0x11, gba::kVramSize);
            // Has to come before the access under test, since the display mode decides whether the
            // mirror answers. The mode of the previous row is still in the register at this point.
            bus->write16(0x04000000, c.mode);
            if (width == 2) {
                bus->write16(c.address, 0xBEEF);
            } else {
                // Both halves carry 0xBEEF, so aligning down does not change what the halfword at
                // the row's address reads: 0x0601BFFE is written through 0x0601BFFC and its upper
                // half is checked.
                bus->write32(c.address & ~3u, 0xBEEFBEEF);
            }
            EXPECT_EQ(bus->read16(c.address), c.read_back);
            EXPECT_EQ(bus->read8(c.address), uint8_t(c.read_back));
            if (width == 4) {
                // Multiplying by 0x00010001 puts the halfword in both halves, giving 0xBEEFBEEF
                // for a live mirror and 0 for a cut one.
                EXPECT_EQ(bus->read32(c.address & ~3u), c.read_back * 0x00010001u);
            }
            std::vector<uint8_t> changed;
            // Scans all of VRAM, so a write landing in the wrong place is caught too. Each changed
            // byte is recorded as 1 if it lies in the expected aligned word: for 0x17FFE that is
            // 0x17FFC to 0x17FFF.
            for (uint32_t i = 0; i < gba::kVramSize; ++i)
                if (bus->vram[i] != 0x11) changed.push_back(uint8_t(i >= (c.reaches & ~3u) && i < (c.reaches & ~3u) + 4));
            EXPECT_EQ(changed.size(), c.reaches ? uint32_t(width) : 0u);
            for (uint8_t inside : changed) EXPECT_TRUE(inside);
        }
    }
    EXPECT_EQ(bus->unmapped_count, 0u);
}

// Callers always align; a stray unaligned access is served from the aligned location and
// never reaches past a memory's end.
TEST_F(BusFixture, MisalignedAccessesStayInsideTheArrays) {
    bus->write32(0x0203FFFC, 0xA1B2C3D4);
    // Address 0x0203FFFF is aligned down to 0x0203FFFE, which holds the upper half of the word.
    // The word read below aligns to 0x0203FFFC and returns its value without rotating it.
    EXPECT_EQ(bus->read16(0x0203FFFF), 0xA1B2);
    EXPECT_EQ(bus->read32(0x0203FFFF), 0xA1B2C3D4u);
    bus->write32(0x03007FFF, 0x01020304);
    EXPECT_EQ(bus->read32(0x03007FFC), 0x01020304u);
    // Alignment and mirroring combine: 0x0601FFFF goes down to 0x0601FFFE, and that folds back by
    // 0x8000 to 0x06017FFE.
    bus->write16(0x0601FFFF, 0x5566);
    EXPECT_EQ(bus->read16(0x06017FFE), 0x5566);
    bus->write32(0x070003FE, 0x778899AA);
    EXPECT_EQ(bus->read32(0x070003FC), 0x778899AAu);
    EXPECT_EQ(bus->read32(0x050003FF), bus->read32(0x050003FC));
}

// A byte write has three possible outcomes: work RAM changes one byte, palette and background VRAM
// store the byte in both halves of the halfword, and object VRAM and OAM drop it. The background
// area ends at 0x10000 in tile modes and at 0x14000 in bitmap modes, which is why 0x06013FFE
// appears with both results.
TEST_F(BusFixture, ByteWritesFollowEachMemorysWidth) {
    struct Case {
        uint16_t dispcnt;
        uint32_t address;
        uint16_t expect_halfword;  // at address & ~1 after writing 0xAB, starting from 0x1234
    };
    const Case cases[] = {
        {0, 0x02000001, 0xAB34},  // work RAM takes bytes
        {0, 0x03000000, 0x12AB},
        {0, 0x05000001, 0xABAB},  // palette: the byte on both halves
        {0, 0x05000000, 0xABAB},
        {0, 0x06000001, 0xABAB},  // background VRAM in a tile mode
        {0, 0x0600FFFE, 0xABAB},
        {0, 0x06010000, 0x1234},  // object VRAM ignores bytes
        {0, 0x06013FFE, 0x1234},
        {3, 0x06013FFE, 0xABAB},  // bitmap modes extend the background area
        {4, 0x06014000, 0x1234},
        {0, 0x06018000, 0x1234},  // mirror of object VRAM
        {0, 0x07000000, 0x1234},  // OAM ignores bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " mode " << c.dispcnt);
        // The mode must be in place before the byte write, as it moves the border between
        // background and object VRAM.
        bus->write16(0x04000000, c.dispcnt);
        // Halfword writes are accepted in all the memories listed, so this gives each row the same
        // starting value. Writing 0xAB to an odd work RAM address then gives 0xAB34, to an even
        // one 0x12AB.
        bus->write16(c.address & ~1u, 0x1234);
        bus->write8(c.address, 0xAB);
        EXPECT_EQ(bus->read16(c.address & ~1u), c.expect_halfword);
    }
}

// The top byte of this register sets the EWRAM waits as 15 minus its low nibble: 0xD gives 2 waits
// and 0xE gives 1. A 32-bit access is made of two 16-bit ones, so with 1 wait it has (1 + 1) * 2 -
// 1 = 3 waits.
TEST_F(BusFixture, MemoryControlRegister) {
    EXPECT_EQ(bus->read32(0x04000800), 0x0D000020u);
    EXPECT_EQ(bus->read8(0x04000802), 0x00);
    EXPECT_EQ(bus->read8(0x04000803), 0x0D);
    EXPECT_EQ(bus->read16(0x04010802), 0x0D00);  // repeats every 64 KiB

    bus->write16(0x04000800, 0x1234);  // low half: no wait change
    EXPECT_EQ(bus->waits->n16[2], 2);
    EXPECT_EQ(bus->memctl, 0x0D001234u);
    bus->write16(0x04000802, 0x0E00);
    EXPECT_EQ(bus->memctl, 0x0E001234u);
    EXPECT_EQ(bus->waits->n16[2], 1);
    EXPECT_EQ(bus->waits->n32[2], 3);
    // One byte written through a 64 KiB repeat is enough to change the waits, here back to 2.
    bus->write8(0x04010803, 0x0D);
    EXPECT_EQ(bus->waits->n16[2], 2);
    // The register still stores the value, as the read below shows, so register and wait table may
    // disagree after such a write.
    bus->write32(0x04000800, 0x0F000020);  // nibble 15 keeps the previous waits
    EXPECT_EQ(bus->waits->n16[2], 2);
    EXPECT_EQ(bus->read32(0x04000800), 0x0F000020u);
    EXPECT_EQ(bus->io.io_unhandled, 0u);
}

// The rows depend on their order, because a byte write merges into what the register already
// holds: 0x4317 becomes 0x4017 after the upper byte is set to 0x40, then 0x4014 after the lower
// one is set to 0x14. Bits 13 and 15 are dropped, so 0xFFFF is stored as 0x5FFF and 0xA000 as 0.
// Bit 14 is the prefetch switch.
TEST_F(BusFixture, WaitcntWritesRebuildTheTable) {
    struct Case {
        int width;
        uint32_t address;
        uint32_t value;
        uint16_t stored;
        uint32_t prefetch;
    };
    const Case cases[] = {
        {2, 0x04000204, 0xFFFF, 0x5FFF, 1},
        {4, 0x04000204, 0x00004317, 0x4317, 1},
        {1, 0x04000205, 0x40, 0x4017, 1},
        {1, 0x04000204, 0x14, 0x4014, 1},
        {2, 0x04000204, 0xA000, 0x0000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value);
        if (c.width == 1) bus->write8(c.address, uint8_t(c.value));
        if (c.width == 2) bus->write16(c.address, uint16_t(c.value));
        if (c.width == 4) bus->write32(c.address, c.value);
        EXPECT_EQ(bus->read16(0x04000204), c.stored);
        EXPECT_EQ(bus->waits->prefetch_enabled, c.prefetch);
        // The expected table is built from reset with the stored value alone, so leftovers from
        // earlier rows would show as a difference. The comparison starts at index 8, the first
        // cartridge region, since WAITCNT does not govern the entries for internal memory.
        RuntimeWaitTable expect;
        gba::waits_reset(expect);
        gba::waits_apply_waitcnt(expect, c.stored);
        EXPECT_EQ(std::memcmp(bus->waits->n16 + 8, expect.n16 + 8, 8), 0);
        EXPECT_EQ(std::memcmp(bus->waits->s32 + 8, expect.s32 + 8, 8), 0);
    }
    // The last row left WAITCNT at 0, which means 4 waits for a first cartridge access, plus the
    // access cycle itself.
    EXPECT_EQ(bus->access_cycles(0x08000000, 2, false), 5);
}

TEST_F(BusFixture, SoundRegistersReachTheSoundUnit) {
    // One word write covers two registers: the lower half goes to 0x80 and the upper half to 0x82,
    // where bits 11 and 15 read back as 0.
    bus->write32(0x04000080, 0xFFFF1234u);
    EXPECT_EQ(bus->read16(0x04000080), 0x1234);
    EXPECT_EQ(bus->read16(0x04000082), 0x77FF);  // FIFO reset bits act once
    bus->write16(0x04000084, 0x0080);
    // An empty queue asks for data. The writes that follow go to 0x040000A0, which feeds the first
    // queue, so the second one must still be asking afterwards.
    EXPECT_TRUE(bus->audio.fifo_needs_dma(0));
    for (int i = 0; i < 4; ++i) bus->write32(0x040000A0, 0x01020304u);
    EXPECT_FALSE(bus->audio.fifo_needs_dma(0));  // four words queued
    EXPECT_TRUE(bus->audio.fifo_needs_dma(1));
    EXPECT_EQ(bus->read16(0x04000088), 0x0200);
}

TEST_F(BusFixture, CartridgeReadsAndEmptyBusPattern) {
    EXPECT_EQ(bus->read32(0x08000100), rom_word(0x100));
    EXPECT_EQ(bus->read16(0x08000102), uint16_t(rom_word(0x102)));
    EXPECT_EQ(bus->read8(0x08000103), rom[0x103]);
    EXPECT_EQ(bus->read32(0x0A000100), rom_word(0x100));  // wait-state 1 mirror
    EXPECT_EQ(bus->read32(0x0C000100), rom_word(0x100));  // wait-state 2 mirror
    // The last word of the 1 MiB image: 0x100000 - 4 = 0xFFFFC. The next address already shows the
    // empty-bus pattern.
    EXPECT_EQ(bus->read32(0x080FFFFC), rom_word(0xFFFFC));

    // The halfword value is truncated to 16 bits, and wider or narrower reads are put together
    // from it. For 0x09000200 the offset 0x1000200 halves to 0x800100, leaving 0x0100, so its
    // bytes read 0x00 and 0x01. A word at 0x081FFFFC joins 0xFFFE and 0xFFFF into 0xFFFFFFFE.
    struct Case {
        uint32_t address;
        int width;
        uint32_t value;
    };
    // Beyond the image the bus shows its own address lines: halfword = (offset >> 1).
    const Case cases[] = {
        {0x09000000, 2, 0x0000},     {0x09000000, 4, 0x00010000}, {0x09000002, 2, 0x0001},
        {0x08100000, 2, 0x0000},     {0x08100004, 4, 0x00030002}, {0x09000201, 1, 0x01},
        {0x09000200, 1, 0x00},       {0x081FFFFE, 2, 0xFFFF},     {0x081FFFFC, 4, 0xFFFFFFFE},
        {0x09FFFFFE, 2, 0xFFFF},
    };
    for (const auto& c : cases) {
        uint32_t got = c.width == 1 ? bus->read8(c.address) : c.width == 2 ? bus->read16(c.address)
                                                                             : bus->read32(c.address);
        EXPECT_EQ(got, c.value) << std::hex << c.address << " w" << c.width;
    }
    EXPECT_EQ(bus->unmapped_count, 0u);
    // Without an image even offset 2 takes the pattern path, giving 2 >> 1 = 1 where the cartridge
    // data was before.
    bus->rom = nullptr;
    EXPECT_EQ(bus->read16(0x08000002), 0x0001);  // no cartridge at all
}

// Kept at namespace scope because the hooks are plain function pointers and have no context
// argument to carry a counter.
int g_override_calls = 0;
// The hook gets the address and the halfword the cartridge holds. Returning 0 keeps that halfword;
// returning 1 makes the bus use what was stored in repl. Calls are counted in both cases.
int replace16(uint32_t address, uint16_t value, uint16_t* repl) {
    ++g_override_calls;
    if (address != 0x08000010) return 0;
    *repl = uint16_t(value ^ 0xFFFF);
    return 1;
}
int replace32(uint32_t address, uint32_t, uint32_t* repl) {
    ++g_override_calls;
    if (address != 0x08000020) return 0;
    *repl = 0xCAFEF00D;
    return 1;
}

// Counting calls shows which reads are offered to the hooks: two halfword reads and one word read
// make 3. The word read is offered once, as a word, and not again as two halfwords.
TEST_F(BusFixture, RomReadOverridesSeeCartridgeHalfwordsAndWords) {
    bus->rom_read16_override = replace16;
    bus->rom_read32_override = replace32;
    g_override_calls = 0;
    EXPECT_EQ(bus->read16(0x08000010), uint16_t(~rom_word(0x10)));
    EXPECT_EQ(bus->read16(0x08000012), uint16_t(rom_word(0x12)));
    EXPECT_EQ(bus->read32(0x08000020), 0xCAFEF00Du);
    EXPECT_EQ(bus->read8(0x08000010), rom[0x10]);  // bytes are not offered
    EXPECT_EQ(g_override_calls, 3);
    bus->read16(0x09000000);  // empty-bus pattern is not offered either
    EXPECT_EQ(g_override_calls, 3);
    bus->rom_read16_override = nullptr;
    bus->rom_read32_override = nullptr;
}

// While the BIOS is readable, reads return its data and last_bios_word follows them. Once it is
// protected, bios_latch answers instead, whatever address inside the BIOS is read.
TEST_F(BusFixture, BiosProtectionAndLatch) {
    bus->bios_readable = true;
    EXPECT_EQ(bus->read32(0x100), bios->read32(0x100));
    EXPECT_EQ(bus->last_bios_word, bios->read32(0x100));
    EXPECT_EQ(bus->read8(0x101), bios->read8(0x101));
    bus->bios_readable = false;
    bus->bios_latch = 0xE129F000;
    struct Case {
        uint32_t address;
        int width;
        uint32_t value;
    };
    // The low address bits still choose the part of the latch. 0xE129F000 lies in memory as 00 F0
    // 29 E1, so address 3 gives 0xE1 and the halfword at 2 gives 0xE129. At 0x3FFC both low bits
    // are 0, so the lower half comes back.
    const Case cases[] = {{0x0000, 4, 0xE129F000}, {0x0003, 1, 0xE1}, {0x0000, 1, 0x00}, {0x0001, 1, 0xF0},
                          {0x0002, 2, 0xE129},     {0x3FFC, 2, 0xF000}};
    for (const auto& c : cases) {
        uint32_t got = c.width == 1 ? bus->read8(c.address) : c.width == 2 ? bus->read16(c.address)
                                                                             : bus->read32(c.address);
        EXPECT_EQ(got, c.value) << std::hex << c.address;
    }
    EXPECT_EQ(bus->last_bios_word, bios->read32(0x100));  // protected reads do not update it
    bus->bios_readable = true;
    // bios_readable was just set to true, so the latch value below is due to the null pointer
    // alone.
    bus->bios = nullptr;  // a missing BIOS behaves as protected
    EXPECT_EQ(bus->read32(0), 0xE129F000u);
    bus->write32(0x10, 0x12345678);  // writes are ignored silently
    EXPECT_EQ(bus->unmapped_count, 0u);
}

// A read that nothing answers returns what the processor fetched last. That is the word at pc + 8
// in ARM state and the halfword at pc + 4 in Thumb state, taken from where the code runs and not
// from the address being read.
TEST_F(BusFixture, OpenBusFollowsThePrefetch) {
    struct Case {
        uint32_t pc;
        bool thumb;
        uint32_t address;
        int width;
        uint32_t value;
    };
    const uint32_t arm_rom = rom_word(0x208);
    // In Thumb state the fetched halfword fills both halves of the bus, hence the multiplication
    // by 0x10001.
    const uint32_t thumb_rom = (rom_word(0x204) & 0xFFFF) * 0x10001u;
    const uint32_t arm_bios = bios->read32(0x108);
    const Case cases[] = {
        {0x08000200, false, 0x10000000, 4, arm_rom},
        {0x08000200, false, 0x10000001, 1, (arm_rom >> 8) & 0xFF},
        {0x08000200, false, 0x10000002, 2, arm_rom >> 16},
        {0x08000200, true, 0x00004000, 4, thumb_rom},
        {0x00000100, false, 0x01000000, 4, arm_bios},
        {0x03000000, false, 0x10000000, 4, 0},  // code in RAM: nothing on the bus
        {0x02000000, true, 0xF0000000, 2, 0},
    };
    for (const auto& c : cases) {
        // Both fields have to be set before the read, because the bus works out the prefetch
        // address from them.
        bus->open_bus_pc = c.pc;
        bus->open_bus_thumb = c.thumb;
        const uint64_t before = bus->unmapped_count;
        uint32_t got = c.width == 1 ? bus->read8(c.address) : c.width == 2 ? bus->read16(c.address)
                                                                             : bus->read32(c.address);
        EXPECT_EQ(got, c.value) << std::hex << c.pc << " " << c.address;
        // One access counts once whatever its width, so a word read is not booked as two
        // halfwords.
        EXPECT_EQ(bus->unmapped_count, before + 1);
    }
    EXPECT_EQ(bus->prefetch_word(0x07FFFFF8, false), rom_word(0));  // last ARM pc before the cartridge
    // 0x07FFFFF4 + 8 is 0x07FFFFFC, still one word below the cartridge, so there is nothing to
    // fetch.
    EXPECT_EQ(bus->prefetch_word(0x07FFFFF4, false), 0u);
    EXPECT_EQ(bus->prefetch_word(0x3FF8, false), 0u);  // pc + 8 is past the BIOS
    // 0x3FF4 + 8 is 0x3FFC, the last word of the BIOS and thus the highest one a prefetch can
    // return.
    EXPECT_EQ(bus->prefetch_word(0x3FF4, false), bios->read32(0x3FFC));
}

// The save chip is 8 bits wide, so a wider read shows one byte repeated. With no save type
// configured the same reads give all ones and each access is counted as unmapped.
TEST_F(BusFixture, SaveAreaRepeatsItsByte) {
    bus->read8(0x0E000000);
    EXPECT_EQ(bus->unmapped_count, 1u);  // nothing configured: the bus floats high
    EXPECT_EQ(bus->read16(0x0E000000), 0xFFFFu);
    bus->write8(0x0E000000, 1);
    EXPECT_EQ(bus->unmapped_count, 3u);

    bus->save.configure_sram(32768);
    bus->write8(0x0E000001, 0x5A);
    EXPECT_EQ(bus->read8(0x0E000001), 0x5A);
    // The address is not aligned first: the byte at the odd address 1 is repeated. Aligning down
    // would return the byte at 0 instead.
    EXPECT_EQ(bus->read16(0x0E000001), 0x5A5A);
    EXPECT_EQ(bus->read32(0x0E000001), 0x5A5A5A5Au);
    bus->write16(0x0E000002, 0x1234);  // only the low byte reaches the chip
    EXPECT_EQ(bus->read8(0x0E000002), 0x34);
    EXPECT_EQ(bus->unmapped_count, 3u);
}

// Each write to the 0x0D area hands over one bit, whether it is 8 or 16 bits wide, and any address
// in that area will do: 0x0DFFFF00 and 0x0D000000 feed the same serial stream.
TEST_F(BusFixture, EepromWindowTakesSerialBits) {
    bus->save.configure_eeprom(8192);
    bus->write8(0x0DFFFF00, 1);
    EXPECT_EQ(bus->save.eeprom_bit_count, 1u);
    bus->write16(0x0D000000, 1);
    EXPECT_EQ(bus->save.eeprom_bit_count, 2u);
    EXPECT_EQ(bus->read16(0x0D000000), bus->save.eeprom_read_bit());
    EXPECT_EQ(bus->read32(0x0C000000), rom_word(0));  // only the 0x0D area belongs to it
    EXPECT_EQ(bus->unmapped_count, 0u);
}

// A device that drives pin 0 high.
class PinDevice : public gba::GpioDevice {
public:
    bool gpio_active() const override { return true; }
    void gpio_write(uint8_t pins) override { last = pins; }
    // A result of -1 means the device does not drive that pin, so the bus keeps the written level
    // for it.
    int gpio_drive(uint8_t pin) const override { return pin == 0 ? 1 : -1; }
    // Starts at -1, a value no uint8_t can give, so a missing gpio_write call cannot look like a
    // write of 0.
    int last = -1;
};

// Three halfword registers lie over the cartridge: data at 0xC4, pin directions at 0xC6 and read
// enable at 0xC8. Cartridge data stays visible until a device is attached and read enable is set,
// which is why the same address is read three times here.
TEST_F(BusFixture, GpioPortOverlaysTheCartridge) {
    const uint32_t plain = bus->read16(0x080000C4);
    EXPECT_EQ(plain, uint16_t(rom_word(0xC4)));  // no device: cartridge data
    PinDevice dev;
    bus->gpio.attach(&dev);
    EXPECT_EQ(bus->read16(0x080000C4), plain);  // reads need read_enable
    bus->write16(0x080000C8, 1);
    bus->write16(0x080000C6, 0x0E);  // pin 0 is an input
    // 0x0B is binary 1011. Pins 1 to 3 are outputs and read back as 101, while pin 0 is an input
    // and reads the 1 that the device drives, so the result is 0x0B again.
    bus->write8(0x080000C4, 0x0B);
    EXPECT_EQ(dev.last, 0x0B);
    EXPECT_EQ(bus->read8(0x080000C4), 0x0B);  // pins 1-3 as written, pin 0 from the device
    EXPECT_EQ(bus->read16(0x080000C6), 0x000E);
    // A word read joins the direction register in the upper half with the data register in the
    // lower half.
    EXPECT_EQ(bus->read32(0x080000C4), 0x000E000Bu);
    EXPECT_EQ(bus->read8(0x080000C9), 0);
    EXPECT_EQ(bus->read16(0x080000CA), uint16_t(rom_word(0xCA)));
    EXPECT_EQ(bus->read32(0x080000C8), rom_word(0xC8));  // a word at 0xC8 is not a port access
    EXPECT_EQ(bus->unmapped_count, 0u);
}

// Not every ignored access counts as unmapped. Writes to the BIOS and reads past the cartridge
// image are expected and stay uncounted, while a write to cartridge address 0x08000000, accesses
// outside the map and the unconfigured save area are counted.
TEST_F(BusFixture, UnmappedAccountingAndLogLine) {
    struct Case {
        uint32_t address;
        bool write;
        bool counted;
    };
    const Case cases[] = {
        {0x06018000, false, false}, {0x06018000, true, false}, {0x00001000, true, false},
        {0x09000000, false, false}, {0x08000000, true, true},  {0x10000000, false, true},
        {0x10000000, true, true},   {0x01000000, true, true},  {0x0E000000, false, true},
    };
    for (const auto& c : cases) {
        // The count is compared as a difference, since earlier rows have already raised it.
        const uint64_t before = bus->unmapped_count;
        if (c.write) {
            bus->write32(c.address, 7);
        } else {
            bus->read32(c.address);
        }
        EXPECT_EQ(bus->unmapped_count - before, c.counted ? 1u : 0u) << std::hex << c.address << " " << c.write;
    }
    bus->apply_switches(switches_test::switches_from({{"TOLVANE_LOG_UNMAPPED", ""}}));  // merely set is enough
    testing::internal::CaptureStderr();
    bus->write16(0x10000004, 0xBEEF);
    const std::string err = testing::internal::GetCapturedStderr();
    // Default switches turn logging off again; the same write below must then print nothing.
    bus->apply_switches({});
    EXPECT_EQ(err, "[gba:bus] UNMAPPED W2 @ 0x10000004 = 0xbeef\n");
    testing::internal::CaptureStderr();
    bus->write16(0x10000004, 0xBEEF);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A view is a pointer to a run of guest code. If the bytes lie together it points straight into
// the memory, and if the run wraps round the end of a RAM mirror it points to a copy. Null means
// no view can be given, so callers have to check for it.
TEST_F(BusFixture, NativeCodeViews) {
    bus->ewram[0x3FFF0] = 0x11;
    bus->ewram[0] = 0x22;
    const uint8_t* v = bus->native_code_view(0x02000100, 16);
    EXPECT_EQ(v, bus->ewram + 0x100);
    EXPECT_EQ(bus->native_code_view(0x02040100, 16), bus->ewram + 0x100);  // mirror
    EXPECT_EQ(bus->native_code_view(0x03007FF0, 16), bus->iwram + 0x7FF0);
    const uint8_t* wrap = bus->native_code_view(0x0203FFF0, 32);
    ASSERT_NE(wrap, nullptr);
    EXPECT_NE(wrap, bus->ewram + 0x3FFF0);
    EXPECT_EQ(wrap[0], 0x11);
    EXPECT_EQ(wrap[16], 0x22);  // wrapped to offset 0
    // A run that needs copying has a length limit: 32 bytes from this address are served above, 65
    // are not.
    EXPECT_EQ(bus->native_code_view(0x0203FFF0, 65), nullptr);
    EXPECT_EQ(bus->native_code_view(0x02FFFFF0, 32), nullptr);  // crosses the region's end
    EXPECT_EQ(bus->native_code_view(0x02000000, 0), nullptr);
    EXPECT_EQ(bus->native_code_view(0x08000000, 4), nullptr);   // no page mapper
    EXPECT_EQ(bus->native_code_view(0x06000000, 4), nullptr);
    EXPECT_EQ(bus->native_code_view(0x00000000, 4), nullptr);
}

// A copied view belongs to its bus: another bus's copy does not overwrite it.
TEST(BusCodeViews, CopiesAreKeptPerBus) {
    auto a = std::make_unique<gba::GbaBus>();
    auto b = std::make_unique<gba::GbaBus>();
    a->ewram[0x3FFF0] = 0x11;
    b->ewram[0x3FFF0] = 0x33;
    const uint8_t* from_a = a->native_code_view(0x0203FFF0, 32);
    const uint8_t* from_b = b->native_code_view(0x0203FFF0, 32);
    ASSERT_NE(from_a, nullptr);
    ASSERT_NE(from_b, nullptr);
    // Both pointers are read after both calls have been made, so a buffer shared by the two buses
    // would show 0x33 here.
    EXPECT_EQ(from_a[0], 0x11);
    EXPECT_EQ(from_b[0], 0x33);
}

// An image of 48 MiB does not fit the 32 MiB cartridge window, so a mapper places 0x200-byte pages
// of it into the first 8 KiB. Reads, code views and prefetch must all go through the same page
// table.
TEST(BusLargeCartridge, MapperWindowViewsAndRegisters) {
    std::vector<uint8_t> image = bus_test::make_rom(48ull << 20);
    // Offset 0xAC is the first character of the header's game code. It has to be set here, as the
    // next line moves the image into the console.
    image[0xAC] = 'M';
    auto console = std::make_unique<gba::GbaConsole>(std::move(image), gba::GbaBios{});
    gba::GbaBus* bus = &console->bus();
    const std::vector<uint8_t>& rom = console->rom();
    ASSERT_TRUE(bus->mapper.enabled);
    // Power-on: the second 4 KiB show image bytes 0x200 on.
    EXPECT_EQ(bus->read8(0x08001000), rom[0x200]);
    EXPECT_EQ(bus->read8(0x08002000), rom[0x2000]);  // outside the window: plain offset
    // Describes one mapping: window offset 0, image offset 0x2800000 and a size field of 1. The
    // command register at 0x08800100 is written last, when the other three already hold their
    // values.
    bus->write32(0x08800108, 0);
    bus->write32(0x08800104, 0x2800000);  // beyond the 32 MiB window
    bus->write32(0x0880010C, 1);
    bus->write32(0x08800100, 1);
    EXPECT_EQ(bus->read8(0x08000010), rom[0x2800010]);
    bus->write8(0x08800100, 1);  // byte writes to the registers do not reach them
    // The count of 1 belongs to the byte write, which also shows that the four word writes above
    // were accepted as register accesses.
    EXPECT_EQ(bus->unmapped_count, 1u);
    EXPECT_EQ(bus->mapper.map_count, 1u);

    EXPECT_EQ(bus->native_code_view(0x08000010, 16), rom.data() + 0x2800010);
    // Page 0 -> 0x2800000, page 1 -> 0x200: a run over the seam is copied.
    const uint8_t* seam = bus->native_code_view(0x080001F8, 16);
    ASSERT_NE(seam, nullptr);
    // The run starts 8 bytes before the end of page 0, so bytes 0 to 7 come from 0x28001F8 on and
    // bytes 8 to 15 from page 1 at 0x200.
    EXPECT_EQ(seam[0], rom[0x28001F8]);
    EXPECT_EQ(seam[8], rom[0x200]);
    EXPECT_EQ(bus->native_code_view(0x080001F8, 65), nullptr);
    // Pages 8-15 are contiguous at power-on (0x200..0x1000): a direct pointer.
    EXPECT_EQ(bus->native_code_view(0x080011F8, 16), rom.data() + 0x3F8);
    EXPECT_EQ(bus->native_code_view(0x08002000, 4), nullptr);  // beyond the mapped 8 KiB
    // pc + 8 is 0x08000010, which the mapper turns into 0x2800010. Using the plain offset would
    // fetch the wrong instruction word.
    EXPECT_EQ(bus->prefetch_word(0x08000008, false), uint32_t(rom[0x2800010]) | (uint32_t(rom[0x2800011]) << 8) |
                                                          (uint32_t(rom[0x2800012]) << 16) |
                                                          (uint32_t(rom[0x2800013]) << 24));
}

// The direct copy handles work RAM to work RAM and reports false for anything else. Both ranges
// must be non-empty, stay within one mirror of their memory and not overlap: 64 bytes from
// 0x03000000 to 0x03000020 collide, to 0x03000040 they just touch.
TEST_F(BusFixture, RamCopyChecksEveryRange) {
    for (int i = 0; i < 64; ++i) bus->iwram[i] = uint8_t(i + 1);
    struct Case {
        uint32_t source, destination, length;
        bool ok;
    };
    const Case cases[] = {
        {0x03000000, 0x02000000, 64, true},
        {0x03008000, 0x02040100, 16, true},   // mirrors are masked
        {0x03000000, 0x03000020, 64, false},  // overlap
        {0x03000000, 0x02000000, 0, false},
        {0x03007FF0, 0x02000000, 32, false},  // runs past the end of IWRAM
        {0x03000000, 0x0203FFF0, 32, false},
        {0x08000000, 0x02000000, 4, false},
        {0x03000000, 0x06000000, 4, false},
        {0x03000000, 0x03000040, 64, true},   // adjacent is fine
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bus->dma_copy_ram(c.source, c.destination, c.length), c.ok)
            << std::hex << c.source << " " << c.destination << " " << c.length;
    }
    EXPECT_EQ(bus->ewram[0], 1);
    // The mirrored row landed here: 0x02040100 reduces to EWRAM offset 0x100 and 0x03008000 to
    // IWRAM offset 0.
    EXPECT_EQ(bus->ewram[0x100], 1);
    // The fill stopped at offset 0x3F, so a 1 at 0x40 can only come from the adjacent copy.
    EXPECT_EQ(bus->iwram[0x40], 1);
}

// Records the last write it is told about and counts calls. The value of consume is returned to
// the bus, and true means the write must not reach memory or registers.
class CountingObserver : public gba::BusWriteObserver {
public:
    bool on_bus_write(uint8_t region, uint32_t offset, uint32_t address, uint8_t size, uint32_t old_value,
                      uint32_t new_value) override {
        last_region = region;
        last_offset = offset;
        last_address = address;
        last_size = size;
        last_old = old_value;
        last_new = new_value;
        ++writes;
        return consume;
    }
    void on_bus_read(uint32_t) override { ++reads; }
    bool consume = false;
    int writes = 0, reads = 0;
    // Region starts at 0xFF because 0 is a real region number, the one reported for EWRAM.
    uint8_t last_region = 0xFF, last_size = 0;
    uint32_t last_offset = 0, last_address = 0, last_old = 0, last_new = 0;
};

// The observer gets the write before it takes effect, with the offset already reduced from the
// mirror: 0x02040010 is reported as offset 0x10.
TEST_F(BusFixture, WriteObserverSeesAndMayConsume) {
    CountingObserver obs;
    bus->write_observer = &obs;
    bus->write32(0x02040010, 0x01020304);
    EXPECT_EQ(obs.last_region, 0);
    EXPECT_EQ(obs.last_offset, 0x10u);
    EXPECT_EQ(obs.last_old, 0u);
    bus->write16(0x02000010, 0xAAAA);
    // The old value has the width of the new write, so it is the lower half of the word 0x01020304
    // stored before.
    EXPECT_EQ(obs.last_old, 0x0304u);
    EXPECT_EQ(obs.last_size, 2);
    obs.consume = true;
    bus->write8(0x03000000, 9);
    EXPECT_EQ(obs.last_region, 1);
    EXPECT_EQ(bus->iwram[0], 0);
    bus->write16(0x04000000, 0x0403);
    EXPECT_EQ(obs.last_region, 5);
    EXPECT_EQ(obs.last_old, 0u);
    EXPECT_EQ(bus->read16(0x04000000), 0);  // consumed
    EXPECT_EQ(obs.reads, 1);
    // These ranges would be fine without an observer. The direct copy is refused while one is
    // attached, as it would move data without reporting the writes.
    EXPECT_FALSE(bus->dma_copy_ram(0x03000000, 0x02000000, 4));
    // The observer is a local object, so the bus must let go of the pointer before it is
    // destroyed.
    bus->write_observer = nullptr;
}

// A bus normally uses its own_waits. Binding copies its current table into an outside one, makes
// that the active table and records the bus as the owner. One owner exists at a time, so binding a
// second bus sends the first back to its own table.
TEST(BusWaitTable, BindingMovesTheActiveTable) {
    auto a = std::make_unique<gba::GbaBus>();
    auto b = std::make_unique<gba::GbaBus>();
    // Declared after the buses but used by both; the bus still bound at the end is destroyed
    // first, while this table exists.
    RuntimeWaitTable global;
    gba::waits_reset(global);
    a->write16(0x04000204, 0x4317);
    a->bind_wait_table(&global);
    EXPECT_EQ(gba::GbaBus::wait_table_owner(), a.get());
    EXPECT_EQ(a->waits, &global);
    EXPECT_EQ(global.n16[8], 3);
    EXPECT_EQ(global.prefetch_enabled, 1u);
    a->write16(0x04000204, 0x0000);  // writes now land in the global table
    EXPECT_EQ(global.n16[8], 4);
    a->write16(0x04000204, 0x0004);
    // The generation the global table reached goes on past a bind that copies another bus's
    // table in (that table's count is lower), so code that read it before sees the change.
    const uint32_t seen = global.generation;

    b->bind_wait_table(&global);  // a is displaced and keeps what it had
    EXPECT_EQ(global.generation, seen + 1u);
    EXPECT_EQ(gba::GbaBus::wait_table_owner(), b.get());
    EXPECT_EQ(a->waits, &a->own_waits);
    // The value 3 comes from the write of 0x0004 made while a was bound, so the table was copied
    // back when b took over.
    EXPECT_EQ(a->own_waits.n16[8], 3);
    EXPECT_EQ(global.n16[8], 4);  // b's own power-on values
    // Binding to null releases the table: there is no owner and b works on its own copy again.
    b->bind_wait_table(nullptr);
    EXPECT_EQ(gba::GbaBus::wait_table_owner(), nullptr);
    EXPECT_EQ(b->waits, &b->own_waits);

    a->bind_wait_table(&global);
    a.reset();  // destruction gives up ownership
    EXPECT_EQ(gba::GbaBus::wait_table_owner(), nullptr);
}

TEST_F(BusFixture, RefreshRederivesFromRegisters) {
    // store16 changes the stored register without the effects of a bus write, so the wait table is
    // out of date until the refresh.
    bus->io.store16(0x204, 0x4014);
    bus->waits->n16[2] = 1;  // EWRAM 1 wait (memory-control nibble 0xE)
    // Set to a wrong value on purpose. The refresh must rebuild it from the single wait in n16[2],
    // giving (1 + 1) * 2 - 1 = 3.
    bus->waits->n32[2] = 0;
    bus->refresh_waitstates();
    EXPECT_EQ(bus->waits->n16[8], 3);
    EXPECT_EQ(bus->waits->prefetch_enabled, 1u);
    EXPECT_EQ(bus->waits->n32[2], 3);
}

// ---- BUS0 payload ------------------------------------------------------------------------------

TEST_F(BusFixture, SnapshotRoundTrip) {
    // A different value goes into each memory, so sections restored in the wrong order would be
    // noticed.
    bus->ewram[5] = 1;
    bus->iwram[6] = 2;
    bus->palette[7] = 3;
    bus->vram[0x17FFF] = 4;
    bus->oam[9] = 5;
    bus->last_bios_word = 0x12345678;
    bus->bios_readable = false;
    bus->unmapped_count = 77;
    bus->write16(0x04000802, 0x0E00);
    bus->waits->prefetch_head = 0x08000444;
    tolvane::debug::SnapshotWriter w;
    bus->serialize(w);

    auto other = std::make_unique<gba::GbaBus>();
    other->io.store16(0x204, 0x4317);  // the I/O unit's WAITCNT is restored before refresh
    tolvane::debug::SnapshotReader r(w.bytes.data(), w.bytes.size());
    other->deserialize(r);
    EXPECT_TRUE(r.ok);
    // Reading must use up exactly what was written, otherwise the parts of the payload have
    // drifted apart.
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(other->ewram[5], 1);
    EXPECT_EQ(other->vram[0x17FFF], 4);
    EXPECT_EQ(other->oam[9], 5);
    EXPECT_EQ(other->last_bios_word, 0x12345678u);
    EXPECT_FALSE(other->bios_readable);
    EXPECT_EQ(other->unmapped_count, 77u);
    EXPECT_EQ(other->memctl, 0x0E000020u);
    EXPECT_EQ(other->waits->n16[2], 1);
    EXPECT_EQ(other->waits->n32[2], 3);
    // The 3 waits follow from the 0x4317 stored in the other bus's I/O registers, as the source
    // bus never had its WAITCNT written.
    EXPECT_EQ(other->waits->n16[8], 3);
    EXPECT_EQ(other->waits->prefetch_head, 0x08000444u);
}

TEST_F(BusFixture, OlderShortPayloadLoadsWithPowerOnControl) {
    tolvane::debug::SnapshotWriter w;
    bus->serialize(w);
    // The five memories in payload order, then 4 bytes for last_bios_word, 1 for bios_readable and
    // 8 for unmapped_count, 395277 bytes together. Newer fields follow after these, so cutting
    // here leaves a valid older form.
    constexpr std::size_t kOldest = 0x40000 + 0x8000 + 0x400 + 0x18000 + 0x400 + 4 + 1 + 8;
    w.bytes.resize(kOldest);

    auto other = std::make_unique<gba::GbaBus>();
    // Moves the control register away from its power-on value, so that the checks below prove the
    // load puts it back.
    other->write32(0x04000800, 0x0E000020);
    other->io.store16(0x204, 0x0004);
    other->mapper.map_count = 9;  // must survive: the payload has no mapper part
    tolvane::debug::SnapshotReader r(w.bytes.data(), w.bytes.size());
    other->deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(other->memctl, 0x0D000020u);
    EXPECT_EQ(other->waits->n16[2], 2);
    EXPECT_EQ(other->waits->n16[8], 3);
    EXPECT_EQ(other->mapper.map_count, 9u);

    w.bytes.resize(kOldest - 1);
    auto third = std::make_unique<gba::GbaBus>();
    third->ewram[0] = 0x99;
    tolvane::debug::SnapshotReader r2(w.bytes.data(), w.bytes.size());
    third->deserialize(r2);
    EXPECT_FALSE(r2.ok);
    // The payload holds 0 at this place, so a surviving 0x99 shows that the length is checked
    // before anything is copied.
    EXPECT_EQ(third->ewram[0], 0x99);  // too short for any form: untouched
}

// Random tails and truncations of a real payload: flagged, never out of bounds, and the
// wait table always stays one that the registers could produce.
TEST_F(BusFixture, HostilePayloadsAreFlaggedNotFatal) {
    tolvane::debug::SnapshotWriter w;
    bus->serialize(w);
    constexpr std::size_t kFixed = 0x40000 + 0x8000 + 0x400 + 0x18000 + 0x400 + 4 + 1 + 8;
    const std::size_t full = w.bytes.size();
    // A fixed seed repeats the same 400 payloads on each run, so a failure can be reproduced.
    std::mt19937 rng(99);
    // One bus takes all payloads in turn, so whatever a bad one leaves behind is still there when
    // the next is loaded.
    auto victim = std::make_unique<gba::GbaBus>();
    for (int iter = 0; iter < 400; ++iter) {
        std::vector<uint8_t> bytes = w.bytes;
        const int mode = iter % 4;
        if (mode == 0) {
            // The + 1 lets the length reach the full size, so an uncut payload can also turn up.
            bytes.resize(kFixed + rng() % (full - kFixed + 1));
        } else if (mode == 1) {
            for (std::size_t i = kFixed; i < bytes.size(); ++i) bytes[i] = uint8_t(rng());
        } else if (mode == 2) {
            bytes.resize(kFixed + rng() % 300);
            for (std::size_t i = kFixed; i < bytes.size(); ++i) bytes[i] = uint8_t(rng());
        } else {
            // Mostly lengths below the oldest form, down to an empty payload, plus a few just
            // above it.
            bytes.resize(rng() % (kFixed + 10));
        }
        tolvane::debug::SnapshotReader r(bytes.data(), bytes.size());
        victim->deserialize(r);
        EXPECT_LE(r.cur, r.end);
        // One wait is the least because nibble 15, which would mean 0, is refused; nibble 0 gives
        // the most, 15.
        EXPECT_GE(victim->waits->n16[2], 1);
        EXPECT_LE(victim->waits->n16[2], 15);
        EXPECT_LE(victim->mapper.source, 0x3FFFFFFu);
        EXPECT_FALSE(victim->mapper.enabled);  // this bus has no large image
        // A short payload may load as an older form. One of full length that was accepted has to
        // be consumed to its last byte.
        if (r.ok && bytes.size() == full) {
            EXPECT_TRUE(r.at_end());
        }
    }
}

} // namespace
