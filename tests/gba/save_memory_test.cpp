/*
 * Checks the cartridge save device in its three kinds, battery RAM, Flash and EEPROM, each
 * switched on by its own configure call on one shared object. Small helpers build the traffic a
 * game would send, byte writes for Flash commands and single bits for EEPROM requests, and the
 * tests then look at the arrays, the command state, dirty and change_count. Battery images go in
 * through the load calls and come out through the bytes calls. Snapshot payloads are used for
 * restoring and for comparing whole devices, and damaged ones are made by cutting or patching a
 * good one.
 */
#include "gba/gba_save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using gba::GbaSave;
using tolvane::debug::SnapshotReader;
using tolvane::debug::SnapshotWriter;

namespace {

struct Write {
    uint32_t offset;
    uint8_t value;
};

// Sends the writes in order. The command state lives in the device between calls, so a sequence
// can be split over several runs.
void run(GbaSave& s, const std::vector<Write>& seq) {
    for (const Write& w : seq) s.flash_write(w.offset, w.value);
}

// The two writes that must come before a command. command() adds the command byte at 0x5555, and
// an erase needs the pair a second time after 0x80.
const std::vector<Write> kUnlock = {{0x5555, 0xAA}, {0x2AAA, 0x55}};

std::vector<Write> command(uint8_t cmd) {
    auto seq = kUnlock;
    seq.push_back({0x5555, cmd});
    return seq;
}

// Sends the request bits of an EEPROM request, first bit first.
void send_bits(GbaSave& s, const std::vector<int>& bits) {
    for (int b : bits) s.eeprom_write_bit(uint16_t(b));
}

// Highest bit first; the loop tests i before lowering it, so it ends after bit 0 without an
// unsigned wrap. Block 5 in 6 bits gives 0,0,0,1,0,1.
std::vector<int> address_bits(uint32_t addr, uint32_t width) {
    std::vector<int> out;
    for (uint32_t i = width; i-- > 0;) out.push_back(int((addr >> i) & 1));
    return out;
}

// Two ones, the block address and a closing 0: 9 bits for a 6-bit address, 17 for a 14-bit one.
std::vector<int> read_request(uint32_t block, uint32_t width) {
    std::vector<int> bits = {1, 1};
    for (int b : address_bits(block, width)) bits.push_back(b);
    bits.push_back(0);
    return bits;
}

// One and zero, the address, 64 data bits with the top bit of each byte first, then the stop bit:
// 73 bits for a 6-bit address, 81 for a 14-bit one. The stop bit is a parameter because the device
// takes the request with either value.
std::vector<int> write_request(uint32_t block, uint32_t width, const uint8_t (&data)[8], int stop) {
    std::vector<int> bits = {1, 0};
    for (int b : address_bits(block, width)) bits.push_back(b);
    for (uint8_t byte : data)
        for (int i = 7; i >= 0; --i) bits.push_back((byte >> i) & 1);
    bits.push_back(stop);
    return bits;
}

// An answer is 68 bits: four zeros, then the 64 of the block. Reading uses it up, so a second call
// does not return the same bits.
std::vector<int> read_answer(GbaSave& s) {
    std::vector<int> out;
    for (int i = 0; i < 68; ++i) out.push_back(s.eeprom_read_bit());
    return out;
}

std::vector<int> answer_for(const uint8_t* bytes) {
    std::vector<int> out(4, 0);
    for (int k = 0; k < 8; ++k)
        for (int i = 7; i >= 0; --i) out.push_back((bytes[k] >> i) & 1);
    return out;
}

// change_count is not in the payload, so equal payloads, and same_state() with them, say nothing
// about it.
std::vector<uint8_t> payload_of(const GbaSave& s) {
    SnapshotWriter w;
    s.serialize(w);
    return w.bytes;
}

// Low byte first, as the payload stores its numbers. Nothing checks the range: at + 3 has to lie
// inside the vector.
void put_u32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void put_u64(std::vector<uint8_t>& b, std::size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Offsets inside a "SAV0" payload that holds no pending EEPROM bits.
constexpr std::size_t kEepromSizeAt = 2;
constexpr std::size_t kAddrBitsAt = 10;
constexpr std::size_t kMaskAt = 14;
// The EEPROM array is stored at its full 8192 bytes whatever the part's size, so the fields after
// it keep their places for a 512-byte part. Pending request bits would move the later offsets,
// which is why these hold just for a payload without them.
constexpr std::size_t kBitCountAt = 18 + 8192;
constexpr std::size_t kReadPendingAt = kBitCountAt + 4;
constexpr std::size_t kReadOffsetAt = kReadPendingAt + 1;
constexpr std::size_t kReadIndexAt = kReadOffsetAt + 4;
// Comes to 8223. A payload that ends exactly here is accepted and restores the EEPROM alone.
constexpr std::size_t kEepromGroupEnd = kReadIndexAt + 4;
constexpr std::size_t kFlashSizeAt = kEepromGroupEnd + 1;
constexpr std::size_t kFlashBanksAt = kFlashSizeAt + 8;
constexpr std::size_t kFlashStateAt = kFlashBanksAt + 6;
constexpr std::size_t kFlashBankAt = kFlashBanksAt + 8;
// The Flash bytes follow this 4-byte length, so for a 128 KiB part the group ends at kFlashLenAt +
// 4 + 131072.
constexpr std::size_t kFlashLenAt = kFlashBankAt + 1;

// A device with every kind on and recognisable contents, so a partial restore shows.
GbaSave full_device() {
    GbaSave s;
    s.configure_eeprom(512);
    s.configure_flash(131072);
    s.configure_sram(32768);
    // The arrays are filled directly, not through the write calls, so dirty and change_count stay
    // as they were.
    for (int i = 0; i < 512; ++i) s.eeprom[i] = uint8_t(i * 7);
    for (std::size_t i = 0; i < s.flash.size(); ++i) s.flash[i] = uint8_t(i * 13 + 1);
    for (std::size_t i = 0; i < s.sram.size(); ++i) s.sram[i] = uint8_t(i * 3 + 2);
    return s;
}

bool same_state(const GbaSave& a, const GbaSave& b) { return payload_of(a) == payload_of(b); }

// Whatever a restore produced, the device must keep answering inside its arrays.
void exercise(GbaSave& s) {
    // The last offset lies far outside the largest array, 131072 bytes, so an access without
    // wrapping would run past the end.
    for (uint32_t off : {0u, 1u, 0x5555u, 0xFFFFu, 0x1FFFFu, 0xFFFFFFu}) {
        (void)s.sram_read(off);
        s.sram_write(off, 0x11);
        (void)s.flash_read(off);
    }
    run(s, command(0xA0));
    s.flash_write(0xFFFF, 0x00);
    run(s, command(0x80));
    run(s, kUnlock);
    s.flash_write(0xF000, 0x30);
    // 200 bits are more than two of the longest requests (81 bits), so a restored half-finished
    // stream has to complete or be dropped on the way. The 200 reads likewise run past a 68-bit
    // answer.
    for (int i = 0; i < 200; ++i) s.eeprom_write_bit(uint16_t(i % 3 == 0));
    for (int i = 0; i < 200; ++i) (void)s.eeprom_read_bit();
    (void)s.eeprom_bytes();
    (void)s.flash_bytes();
    (void)s.sram_bytes();
}

} // namespace

// ---- SRAM ---------------------------------------------------------------------------------

TEST(SaveSram, ConfigureChoosesSize) {
    // Only an exact 65536 gives the large size; 65535 and 100000 fall back to 32768.
    const struct {
        uint64_t asked, size;
    } cases[] = {{0, 32768}, {100000, 32768}, {32768, 32768}, {65536, 65536}, {65535, 32768}};
    for (const auto& c : cases) {
        GbaSave s;
        s.sram_write(0, 1); // before configuring: dropped
        s.configure_sram(c.asked);
        EXPECT_TRUE(s.sram_enabled);
        EXPECT_EQ(s.sram_size, c.size) << c.asked;
        ASSERT_EQ(s.sram.size(), c.size);
        EXPECT_EQ(s.sram_read(0), 0xFF);
        EXPECT_EQ(s.sram_read(uint32_t(c.size - 1)), 0xFF);
        EXPECT_FALSE(s.dirty);
    }
}

TEST(SaveSram, MirrorsThroughTheSaveRegion) {
    GbaSave s;
    s.configure_sram(32768);
    // 32773 is 32768 + 5, so it wraps to byte 5 in the small part, and 0x01FF8005 has the same low
    // 15 bits. In the 64 KiB part 32773 is a byte of its own, and the wrap comes at 65536.
    s.sram_write(32773, 0x42);
    EXPECT_EQ(s.sram[5], 0x42);
    for (uint32_t mirror : {5u, 32768u + 5, 65536u + 5, 0x01FF8005u}) EXPECT_EQ(s.sram_read(mirror), 0x42) << mirror;

    GbaSave big;
    big.configure_sram(65536);
    big.sram_write(32773, 0x42);
    EXPECT_EQ(big.sram_read(5), 0xFF);
    EXPECT_EQ(big.sram_read(65536 + 32773), 0x42);
}

TEST(SaveSram, OnlyRealChangesMarkDirty) {
    GbaSave s;
    s.configure_sram(32768);
    s.sram_write(10, 0xFF); // already stored
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.change_count, 0u);
    s.sram_write(10, 0x00);
    s.sram_write(10, 0x00);
    s.sram_write(11, 0x01);
    EXPECT_TRUE(s.dirty);
    // Offset 10 went from 0xFF to 0 and offset 11 from 0xFF to 1; the repeated 0 is not counted.
    EXPECT_EQ(s.change_count, 2u);
}

TEST(SaveSram, OffKindReadsFFAndDropsWrites) {
    GbaSave s;
    EXPECT_EQ(s.sram_read(0), 0xFF);
    s.sram_write(0, 0);
    EXPECT_EQ(s.change_count, 0u);
    EXPECT_TRUE(s.sram_bytes().empty());
    EXPECT_TRUE(s.flash_bytes().empty());
    EXPECT_TRUE(s.eeprom_bytes().empty());
    EXPECT_EQ(s.flash_read(0), 0xFF);
    EXPECT_EQ(s.eeprom_read_bit(), 1);
}

// ---- battery images -----------------------------------------------------------------------

TEST(SaveImages, LoadsRejectWhatTheyCannotHold) {
    const std::vector<uint8_t> big(200000, 0x12);
    const uint8_t small[3] = {1, 2, 3};
    enum Kind { sram, eeprom, flash };
    auto load = [](GbaSave& s, Kind k, const uint8_t* d, uint64_t n) {
        return k == sram ? s.load_sram_bytes(d, n) : k == eeprom ? s.load_eeprom_bytes(d, n) : s.load_flash_bytes(d, n);
    };
    auto image = [](const GbaSave& s, Kind k) {
        return k == sram ? s.sram_bytes() : k == eeprom ? s.eeprom_bytes() : s.flash_bytes();
    };
    const struct {
        Kind kind;
        uint64_t size;
    } kinds[] = {{sram, 32768}, {eeprom, 512}, {eeprom, 8192}, {flash, 65536}, {flash, 131072}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(testing::Message() << int(k.kind) << "/" << k.size);
        GbaSave off;
        EXPECT_FALSE(load(off, k.kind, small, 3));

        GbaSave s;
        if (k.kind == sram) s.configure_sram(k.size);
        if (k.kind == eeprom) s.configure_eeprom(k.size);
        if (k.kind == flash) s.configure_flash(k.size);
        ASSERT_TRUE(load(s, k.kind, small, 3));
        // A null pointer with a length, and one byte more than the part holds, are both refused.
        // The image read next still begins with 1 and has 3 at index 2, so the refusals left it
        // alone.
        EXPECT_FALSE(load(s, k.kind, nullptr, 5));
        EXPECT_FALSE(load(s, k.kind, big.data(), k.size + 1));
        auto img = image(s, k.kind);
        ASSERT_EQ(img.size(), k.size);
        EXPECT_EQ(img[0], 1);
        EXPECT_EQ(img[2], 3);
        EXPECT_EQ(img[3], 0xFF); // the rest of a short file reads as erased
        EXPECT_EQ(img[k.size - 1], 0xFF);
        EXPECT_TRUE(load(s, k.kind, big.data(), k.size));
        EXPECT_EQ(image(s, k.kind).back(), 0x12);
        // Null is fine with length 0: an empty image is accepted and leaves the part erased.
        EXPECT_TRUE(load(s, k.kind, nullptr, 0));
        EXPECT_EQ(image(s, k.kind), std::vector<uint8_t>(k.size, 0xFF));
        EXPECT_FALSE(s.dirty);
    }
}

TEST(SaveImages, FlashLoadLeavesCommandModes) {
    GbaSave s;
    s.configure_flash(131072);
    // Puts the chip in identification mode, selects bank 1 without leaving that mode, then stops
    // halfway through a command, so the load has three things to undo. The last read gives 0x33
    // only with bank 0 selected and the mode off.
    run(s, command(0x90));
    run(s, command(0xB0));
    s.flash_write(0, 1);
    run(s, kUnlock);
    ASSERT_TRUE(s.flash_id_mode);
    ASSERT_EQ(s.flash_bank, 1);
    const uint8_t img[1] = {0x33};
    ASSERT_TRUE(s.load_flash_bytes(img, 1));
    EXPECT_FALSE(s.flash_id_mode);
    EXPECT_EQ(s.flash_state, 0);
    EXPECT_EQ(s.flash_bank, 0);
    EXPECT_EQ(s.flash_read(0), 0x33);
}

// ---- Flash --------------------------------------------------------------------------------

TEST(SaveFlash, ConfigureChoosesPart) {
    // Only an exact 65536 gives the one-bank part; 0 and 100 give 128 KiB in two banks. The device
    // id has to go with the size, since a game can tell the part by it.
    const struct {
        uint64_t asked, size;
        uint32_t banks;
        uint8_t device;
    } cases[] = {{131072, 131072, 2, 0x09}, {0, 131072, 2, 0x09}, {100, 131072, 2, 0x09}, {65536, 65536, 1, 0x1C}};
    for (const auto& c : cases) {
        GbaSave s;
        s.configure_flash(c.asked);
        EXPECT_EQ(s.flash_size, c.size) << c.asked;
        EXPECT_EQ(s.flash.size(), c.size);
        EXPECT_EQ(s.flash_banks, c.banks);
        EXPECT_EQ(s.flash_device_id, c.device);
        EXPECT_EQ(s.flash_maker_id, 0xC2);
    }
}

TEST(SaveFlash, CommandSequencesReachTheirStates) {
    // State 0 waits for a command, 1 and 2 follow the two unlock writes, 3 follows 0x80, 5 is an
    // erase unlocked again and waiting for its confirming write, 6 waits for the byte to program
    // and 7 for the bank number. Addresses count by their low 16 bits, so 0x15555 acts as 0x5555.
    // A wrong step drops the sequence to 0. Identification is a flag beside the state, ended by
    // 0xF0.
    const struct {
        const char* name;
        std::vector<Write> seq;
        uint8_t state;
        bool id_mode;
    } cases[] = {
        {"first unlock", {{0x5555, 0xAA}}, 1, false},
        {"unlock in a mirror", {{0x15555, 0xAA}, {0xE2AAA, 0x55}}, 2, false},
        {"wrong first address", {{0x5554, 0xAA}}, 0, false},
        {"wrong second value", {{0x5555, 0xAA}, {0x2AAA, 0x54}}, 0, false},
        {"command at wrong address", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5556, 0x90}}, 0, false},
        {"unknown command", command(0x77), 0, false},
        {"identify", command(0x90), 0, true},
        {"erase prefix", command(0x80), 3, false},
        {"program", command(0xA0), 6, false},
        {"bank select", command(0xB0), 7, false},
        {"erase unlock", [] { auto s = command(0x80); s.push_back({0x5555, 0xAA}); s.push_back({0x2AAA, 0x55}); return s; }(), 5, false},
        {"erase unlock broken", [] { auto s = command(0x80); s.push_back({0x5555, 0xAB}); return s; }(), 0, false},
        {"reset inside erase", [] { auto s = command(0x80); s.push_back({0x1234, 0xF0}); return s; }(), 0, false},
        {"reset ends identify", [] { auto s = command(0x90); s.push_back({0x7777, 0xF0}); return s; }(), 0, false},
        {"identify survives other writes", [] { auto s = command(0x90); s.push_back({0x0000, 0x12}); return s; }(), 0, true},
    };
    for (const auto& c : cases) {
        GbaSave s;
        s.configure_flash(131072);
        run(s, c.seq);
        EXPECT_EQ(s.flash_state, c.state) << c.name;
        EXPECT_EQ(s.flash_id_mode, c.id_mode) << c.name;
        EXPECT_FALSE(s.dirty) << c.name;
    }
}

TEST(SaveFlash, IdentificationModeReadsIds) {
    for (uint64_t size : {65536ull, 131072ull}) {
        GbaSave s;
        s.configure_flash(size);
        // Differs from the maker id, so the reads at 0 tell the id from the stored byte.
        s.flash[0] = 0x00;
        run(s, command(0x90));
        EXPECT_EQ(s.flash_read(0), 0xC2);
        EXPECT_EQ(s.flash_read(1), size == 65536 ? 0x1C : 0x09);
        EXPECT_EQ(s.flash_read(2), 0xFF);
        EXPECT_EQ(s.flash_read(0x10000), 0xC2); // ids repeat in every mirror
        s.flash_write(0x4321, 0xF0);
        EXPECT_FALSE(s.flash_id_mode);
        EXPECT_EQ(s.flash_read(0), 0x00);
    }
}

TEST(SaveFlash, BankSelect) {
    // The bank follows the low bit of the value: 3 selects 1 and 2 selects 0. With a single bank
    // it stays 0.
    const struct {
        uint64_t size;
        uint8_t value, bank;
    } cases[] = {{131072, 1, 1}, {131072, 3, 1}, {131072, 2, 0}, {65536, 1, 0}};
    for (const auto& c : cases) {
        GbaSave s;
        s.configure_flash(c.size);
        s.flash[0] = 0xA0;
        if (c.size > 65536) s.flash[65536] = 0xA1;
        run(s, command(0xB0));
        s.flash_write(0x0000, c.value);
        EXPECT_EQ(s.flash_bank, c.bank) << c.size << " " << int(c.value);
        EXPECT_EQ(s.flash_state, 0);
        EXPECT_EQ(s.flash_read(0), c.bank ? 0xA1 : 0xA0);
    }
}

TEST(SaveFlash, ProgramStoresTheByteAsWritten) {
    GbaSave s;
    s.configure_flash(131072);
    s.flash[0x10] = 0x0F;
    // Bank 1 adds 0x10000 to the low 16 bits of the offset: 0x7FF20 becomes 0xFF20 and lands at
    // 0x1FF20. In the third row, 0x3C over 0xF0 would leave 0x30 if programming could only clear
    // bits.
    const struct {
        uint8_t bank;
        uint32_t offset;
        uint8_t value;
        std::size_t at;
        bool changes;
    } cases[] = {
        {0, 0x10, 0xF0, 0x10, true},             // 0xF0 right after the program command is data
        {0, 0x10, 0xF0, 0x10, false},            // same byte again: no change
        {0, 0x10, 0x3C, 0x10, true},             // not ANDed with the old byte
        {1, 0x20, 0x5A, 0x10020, true},          // bank 1
        {1, 0x7FF20, 0x77, 0x10000 + 0xFF20, true}, // any mirror of the 64 KiB window
    };
    uint64_t changes = 0;
    for (const auto& c : cases) {
        run(s, command(0xB0));
        s.flash_write(0, c.bank);
        run(s, command(0xA0));
        // Cleared for each case so that the check sees this write alone; change_count runs on, and
        // changes adds up what it should be.
        s.dirty = false;
        s.flash_write(c.offset, c.value);
        changes += c.changes;
        EXPECT_EQ(s.flash[c.at], c.value) << std::hex << c.offset;
        EXPECT_EQ(s.dirty, c.changes) << std::hex << c.offset;
        EXPECT_EQ(s.change_count, changes);
        EXPECT_EQ(s.flash_state, 0);
    }
    // After one programmed byte the chip is back to commands: a plain write changes nothing.
    s.flash_write(0x30, 0x00);
    // Bank 1 is still selected, so a stray write to 0x30 would land at 0x10030.
    EXPECT_EQ(s.flash[0x10030], 0xFF);
}

TEST(SaveFlash, SectorEraseClearsOneSectorOfTheSelectedBank) {
    GbaSave s;
    s.configure_flash(131072);
    std::fill(s.flash.begin(), s.flash.end(), 0x00);
    run(s, command(0xB0));
    s.flash_write(0, 1);
    run(s, command(0x80));
    run(s, kUnlock);
    // 0x1234 picks the 4 KiB sector 0x1000 to 0x1FFF, and bank 1 moves it to 0x11000. The whole
    // erase then counts as one change, not one per byte.
    s.flash_write(0x1234, 0x30);
    for (std::size_t i = 0; i < s.flash.size(); ++i) {
        const bool erased = i >= 0x11000 && i <= 0x11FFF;
        ASSERT_EQ(s.flash[i], erased ? 0xFF : 0x00) << std::hex << i;
    }
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.change_count, 1u);

    // An erase of a blank sector still counts as a change.
    run(s, command(0x80));
    run(s, kUnlock);
    s.flash_write(0x1000, 0x30);
    EXPECT_EQ(s.change_count, 2u);
}

TEST(SaveFlash, ChipEraseClearsEveryBankAndAlwaysCounts) {
    for (uint64_t size : {65536ull, 131072ull}) {
        GbaSave s;
        s.configure_flash(size);
        std::fill(s.flash.begin(), s.flash.end(), 0x00);
        run(s, command(0x80));
        run(s, kUnlock);
        // The confirming 0x10 has to go to 0x5555 or a mirror of it, so 0x15555 works further down
        // and 0x5556 does not. Both banks of the large part are cleared, although bank 0 is the
        // one selected.
        s.flash_write(0x5555, 0x10);
        EXPECT_EQ(s.flash, std::vector<uint8_t>(size, 0xFF));
        EXPECT_EQ(s.change_count, 1u);
        run(s, command(0x80));
        run(s, kUnlock);
        s.flash_write(0x15555, 0x10);
        EXPECT_EQ(s.change_count, 2u);
        EXPECT_TRUE(s.dirty);
        // 0x10 at another address is no chip erase.
        s.flash[7] = 0;
        run(s, command(0x80));
        run(s, kUnlock);
        s.flash_write(0x5556, 0x10);
        EXPECT_EQ(s.flash[7], 0);
        EXPECT_EQ(s.flash_state, 0);
    }
}

TEST(SaveFlash, OffKindIgnoresCommands) {
    GbaSave s;
    run(s, command(0x90));
    EXPECT_EQ(s.flash_state, 0);
    EXPECT_FALSE(s.flash_id_mode);
    EXPECT_EQ(s.flash_read(0), 0xFF);
}

// ---- EEPROM -------------------------------------------------------------------------------

TEST(SaveEeprom, ConfigureChoosesPart) {
    // 0 and sizes above 8192 give the large part. The mask is the number of 8-byte blocks less
    // one: 256 / 8 - 1 = 31. The address on the wire keeps 6 bits for that part, though 5 would
    // reach its 32 blocks.
    const struct {
        uint64_t asked, size;
        uint32_t bits, mask;
    } cases[] = {{0, 8192, 14, 1023}, {9000, 8192, 14, 1023}, {8192, 8192, 14, 1023}, {512, 512, 6, 63}, {256, 256, 6, 31}};
    for (const auto& c : cases) {
        GbaSave s;
        s.configure_eeprom(c.asked);
        EXPECT_EQ(s.eeprom_size, c.size) << c.asked;
        EXPECT_EQ(s.eeprom_addr_bits, c.bits) << c.asked;
        EXPECT_EQ(s.eeprom_block_mask, c.mask) << c.asked;
        EXPECT_EQ(s.eeprom_bytes(), std::vector<uint8_t>(c.size, 0xFF));
    }
}

TEST(SaveEeprom, ReadRequestAnswersFourZerosThenTheBlock) {
    GbaSave s;
    s.configure_eeprom(512);
    for (int i = 0; i < 512; ++i) s.eeprom[i] = uint8_t(i ^ 0xA5);
    // 1,1 asks for a read, 000010 is block 2 and the 0 ends the request; block 2 starts at byte 2
    // * 8 = 16.
    send_bits(s, {1, 1, 0, 0, 0, 0, 1, 0, 0});
    ASSERT_TRUE(s.eeprom_read_pending);
    EXPECT_EQ(s.eeprom_read_offset, 16u);
    EXPECT_EQ(read_answer(s), answer_for(&s.eeprom[16]));
    EXPECT_FALSE(s.eeprom_read_pending);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.eeprom_read_bit(), 1);
}

TEST(SaveEeprom, WriteRequestStoresTheBlock) {
    const uint8_t data[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    // at is the masked block times 8: 0x3FFF & 1023 is 1023, and 1023 * 8 = 8184.
    const struct {
        uint64_t size;
        uint32_t width, block;
        int stop;
        uint32_t at;
    } cases[] = {
        {8192, 14, 1023, 0, 8184},
        {8192, 14, 1023, 1, 8184},
        {8192, 14, 0x3FFF, 1, 8184}, // high address bits are masked off
        {512, 6, 5, 0, 40},
        {512, 6, 63, 1, 504},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " block " << c.block << " stop " << c.stop);
        GbaSave s;
        s.configure_eeprom(c.size);
        const auto bits = write_request(c.block, c.width, data, c.stop);
        ASSERT_EQ(bits.size(), c.width + 67);
        send_bits(s, std::vector<int>(bits.begin(), bits.end() - 1));
        EXPECT_EQ(s.eeprom[c.at], 0xFF); // nothing until the stop bit
        s.eeprom_write_bit(uint16_t(c.stop));
        EXPECT_EQ(0, std::memcmp(&s.eeprom[c.at], data, 8));
        EXPECT_TRUE(s.dirty);
        // Changes are counted per byte, and all eight differ from 0xFF.
        EXPECT_EQ(s.change_count, 8u);
        EXPECT_EQ(s.eeprom_bit_count, 0u);
        // Read it back through the same wire.
        send_bits(s, read_request(c.block, c.width));
        EXPECT_EQ(read_answer(s), answer_for(data));
        // Writing the same block again changes nothing.
        send_bits(s, bits);
        EXPECT_EQ(s.change_count, 8u);
    }
}

TEST(SaveEeprom, StreamStartingWithZeroIsDiscarded) {
    GbaSave s;
    s.configure_eeprom(512);
    send_bits(s, read_request(2, 6));
    ASSERT_TRUE(s.eeprom_read_pending);
    (void)s.eeprom_read_bit();
    // A request starts with 1. After a leading 0 the device waits for the second bit, and 0,1 then
    // empties the stream and cancels the answer that was half read.
    send_bits(s, {0});
    EXPECT_TRUE(s.eeprom_read_pending); // one bit says nothing yet
    send_bits(s, {1});
    EXPECT_FALSE(s.eeprom_read_pending);
    EXPECT_EQ(s.eeprom_bit_count, 0u);
    EXPECT_EQ(s.eeprom_read_bit(), 1);
    // The next request starts cleanly.
    s.eeprom[3 * 8] = 0x80;
    send_bits(s, read_request(3, 6));
    const auto ans = read_answer(s);
    EXPECT_EQ(ans[4], 1);
    EXPECT_EQ(ans[5], 0);
}

TEST(SaveEeprom, SizeTakenFromDmaLengths) {
    // The length of a request gives away the address width: 9 or 73 bits mean 6, 17 or 81 mean 14.
    // 8 matches no request and 68 is the length of an answer, so neither changes the part. A
    // length that fits the configured part changes nothing and prints nothing.
    const struct {
        uint64_t configured;
        uint32_t units;
        bool changes;
        uint64_t size;
        const char* line;
    } cases[] = {
        {8192, 9, true, 512, "(9-bit request, 512 bytes)"},
        {8192, 73, true, 512, "(73-bit request, 512 bytes)"},
        {512, 9, false, 512, nullptr},
        {512, 17, true, 8192, "64 Kbit (17-bit request, 8192 bytes)"},
        {512, 81, true, 8192, "(81-bit request, 8192 bytes)"},
        {8192, 81, false, 8192, nullptr},
        {8192, 8, false, 8192, nullptr},
        {8192, 68, false, 8192, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.configured << " / " << c.units);
        GbaSave s;
        s.configure_eeprom(c.configured);
        // Clears the whole array, also the bytes past a 512-byte part, so that bytes set to 0xFF
        // by the size change stand out.
        std::fill(s.eeprom.begin(), s.eeprom.end(), 0x00);
        s.eeprom_write_bit(1); // a request in flight is dropped by a change
        testing::internal::CaptureStderr();
        EXPECT_EQ(s.eeprom_observe_request_length(c.units), c.changes);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.eeprom_size, c.size);
        EXPECT_EQ(s.eeprom_addr_bits, c.size == 512 ? 6u : 14u);
        EXPECT_EQ(s.eeprom_block_mask, c.size == 512 ? 63u : 1023u);
        if (c.line) {
            EXPECT_EQ(err.rfind("[tolvane:save] EEPROM part taken from the game's requests: ", 0), 0u) << err;
            EXPECT_NE(err.find(c.line), std::string::npos) << err;
            EXPECT_NE(err.find(c.size == 512 ? "4 Kbit" : "64 Kbit"), std::string::npos);
            EXPECT_EQ(s.eeprom_bit_count, 0u);
        } else {
            EXPECT_TRUE(err.empty()) << err;
        }
        // Bytes that left the part read as erased; kept bytes stay.
        if (c.changes && c.size == 512) {
            EXPECT_EQ(s.eeprom[511], 0x00);
            EXPECT_EQ(s.eeprom[512], 0xFF);
            EXPECT_EQ(s.eeprom[8191], 0xFF);
        }
        if (c.changes && c.size == 8192) {
            // Growing erases the bytes that join the part, from 512 on, instead of showing the
            // zeros the array held there.
            EXPECT_EQ(s.eeprom[511], 0x00);
            EXPECT_EQ(s.eeprom[512], 0xFF);
        }
    }
    GbaSave off;
    EXPECT_FALSE(off.eeprom_observe_request_length(9));
}

TEST(SaveEeprom, OffKindIgnoresTheWire) {
    GbaSave s;
    send_bits(s, read_request(0, 6));
    EXPECT_EQ(s.eeprom_bit_count, 0u);
    EXPECT_EQ(s.eeprom_read_bit(), 1);
}

// ---- snapshots ----------------------------------------------------------------------------

TEST(SaveSnapshot, RoundTripRestoresEveryGroup) {
    GbaSave a = full_device();
    run(a, command(0xB0));
    a.flash_write(0, 1);
    run(a, kUnlock); // mid-command
    // The first four of the nine bits of a read request. The five sent to b after the restore
    // finish it: the address is 0,1,0,0,0,0, block 16, which starts at byte 128.
    send_bits(a, {1, 1, 0, 1});
    a.sram_write(9, 0x99);
    const auto bytes = payload_of(a);

    GbaSave b;
    SnapshotReader r(bytes.data(), bytes.size());
    b.deserialize(r);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.at_end());
    EXPECT_TRUE(same_state(a, b));
    EXPECT_EQ(b.flash_bank, 1);
    EXPECT_EQ(b.flash_state, 2);
    EXPECT_EQ(b.eeprom_bit_count, 4u);
    EXPECT_TRUE(b.dirty);
    EXPECT_EQ(b.change_count, 0u); // never carried in snapshots
    // The restored request completes as it would have.
    send_bits(b, {0, 0, 0, 0, 0});
    EXPECT_TRUE(b.eeprom_read_pending);
    EXPECT_EQ(b.eeprom_read_offset, 0b010000u * 8);
}

TEST(SaveSnapshot, ShorterPayloadsKeepTheGroupsTheyLack) {
    const GbaSave src = full_device();
    const auto bytes = payload_of(src);
    // The last group puts 13 bytes ahead of its data: one byte, an 8-byte size and a 4-byte
    // length.
    const std::size_t after_flash = kFlashLenAt + 4 + 131072;
    ASSERT_EQ(bytes.size(), after_flash + 13 + 32768);

    const struct {
        std::size_t length;
        bool flash_from_payload, sram_from_payload;
    } cases[] = {{kEepromGroupEnd, false, false}, {after_flash, true, false}};
    for (const auto& c : cases) {
        GbaSave dst;
        // Sizes other than the payload's, so a kept group cannot be mistaken for a restored one.
        dst.configure_flash(65536);
        dst.configure_sram(65536);
        const auto flash_before = dst.flash;
        const auto sram_before = dst.sram;
        SnapshotReader r(bytes.data(), c.length);
        dst.deserialize(r);
        ASSERT_TRUE(r.ok) << c.length;
        EXPECT_EQ(dst.eeprom_size, 512u);
        EXPECT_EQ(dst.eeprom[5], src.eeprom[5]);
        EXPECT_EQ(dst.flash == src.flash, c.flash_from_payload);
        EXPECT_EQ(dst.flash == flash_before, !c.flash_from_payload);
        EXPECT_EQ(dst.flash_size, c.flash_from_payload ? 131072u : 65536u);
        EXPECT_EQ(dst.sram == sram_before, !c.sram_from_payload);
        EXPECT_EQ(dst.sram_size, 65536u);
    }
}

TEST(SaveSnapshot, TruncatedPayloadChangesNothing) {
    const auto bytes = payload_of(full_device());
    const std::size_t after_flash = kFlashLenAt + 4 + 131072;
    GbaSave dst;
    dst.configure_eeprom(8192);
    dst.eeprom[0] = 0x5A;
    const auto before = payload_of(dst);
    // Every cut except the three accepted forms fails and leaves the device alone.
    std::vector<std::size_t> cuts;
    // Dense around the headers and the group ends, where a cut falls inside or between fields,
    // then every 997 bytes across the data.
    for (std::size_t n = 0; n < 64; ++n) cuts.push_back(n);
    for (std::size_t n = kEepromGroupEnd - 16; n < kEepromGroupEnd + 40; ++n) cuts.push_back(n);
    for (std::size_t n = after_flash - 8; n < after_flash + 20; ++n) cuts.push_back(n);
    for (std::size_t n = 8000; n < bytes.size(); n += 997) cuts.push_back(n);
    cuts.push_back(bytes.size() - 1);
    for (std::size_t n : cuts) {
        if (n == kEepromGroupEnd || n == after_flash) continue;
        SnapshotReader r(bytes.data(), n);
        dst.deserialize(r);
        EXPECT_FALSE(r.ok) << n;
        ASSERT_EQ(payload_of(dst), before) << "cut at " << n;
    }
}

TEST(SaveSnapshot, OutOfRangeFieldsAreRejected) {
    // Some values are one step past a limit: size 8193 of 8192, read index 68 in a 68-bit answer,
    // state 8 after 7. The huge ones would overflow or ask for absurd amounts of memory if used
    // before being checked. In the row about the array, size and bank count agree with each other
    // but not with the 131072 bytes that follow.
    const struct {
        const char* name;
        void (*patch)(std::vector<uint8_t>&);
    } cases[] = {
        {"eeprom size above the part", [](auto& b) { put_u64(b, kEepromSizeAt, 8193); }},
        {"eeprom size enormous", [](auto& b) { put_u64(b, kEepromSizeAt, ~0ull); }},
        {"eeprom enabled with size 0", [](auto& b) { put_u64(b, kEepromSizeAt, 0); }},
        {"address width", [](auto& b) { put_u32(b, kAddrBitsAt, 15); }},
        {"block mask", [](auto& b) { put_u32(b, kMaskAt, 0xFFFFFFFF); }},
        {"bit count huge", [](auto& b) { put_u32(b, kBitCountAt, 0xFFFFFFF0u); }},
        {"read offset", [](auto& b) { put_u32(b, kReadOffsetAt, 8192); }},
        {"read index", [](auto& b) { put_u32(b, kReadIndexAt, 68); }},
        {"flash size odd", [](auto& b) { put_u64(b, kFlashSizeAt, 100); }},
        {"flash size not its array", [](auto& b) { put_u64(b, kFlashSizeAt, 65536); put_u32(b, kFlashBanksAt, 1); }},
        {"flash banks", [](auto& b) { put_u32(b, kFlashBanksAt, 4); }},
        {"flash bank", [](auto& b) { b[kFlashBankAt] = 2; }},
        {"flash state", [](auto& b) { b[kFlashStateAt] = 8; }},
        {"flash length huge", [](auto& b) { put_u32(b, kFlashLenAt, 0xFFFFFFFFu); }},
        {"sram size", [](auto& b) { put_u64(b, kFlashLenAt + 4 + 131072 + 1, 1000); }},
        {"sram length", [](auto& b) { put_u32(b, kFlashLenAt + 4 + 131072 + 9, 0x7FFFFFFF); }},
    };
    const auto good = payload_of(full_device());
    for (const auto& c : cases) {
        auto bytes = good;
        c.patch(bytes);
        GbaSave dst = full_device();
        // The payload has 0 here, so a restore that failed after writing the EEPROM would show.
        dst.eeprom[0] = 0x77;
        const auto before = payload_of(dst);
        SnapshotReader r(bytes.data(), bytes.size());
        dst.deserialize(r);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(payload_of(dst), before) << c.name;
    }
}

TEST(SaveSnapshot, ImpossibleBitStreamsAreRejected) {
    // Bit lists that the wire could never leave behind: non-binary entries, or a request
    // that would already have completed (which would otherwise grow without end).
    const struct {
        const char* name;
        std::vector<uint8_t> bits;
    } cases[] = {
        {"entry 2", {1, 2}},
        {"dropped code", {0, 1, 1}},
        {"complete read", {1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"complete write", [] { std::vector<uint8_t> b(73, 0); b[0] = 1; return b; }()},
    };
    // The part's size decides what is complete: with 512 bytes a read ends at 9 bits and a write
    // at 73, so those two streams would already have been acted on.
    GbaSave base;
    base.configure_eeprom(512);
    for (const auto& c : cases) {
        // The bits go straight into the fields, since the wire calls would complete or drop such a
        // stream. Serializing the probe then gives a payload whose bit list is its one fault.
        GbaSave probe = base;
        probe.eeprom_bit_count = uint32_t(c.bits.size());
        std::copy(c.bits.begin(), c.bits.end(), probe.eeprom_bits.begin());
        const auto bytes = payload_of(probe);
        GbaSave dst = base;
        SnapshotReader r(bytes.data(), bytes.size());
        dst.deserialize(r);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(dst.eeprom_bit_count, 0u) << c.name;
    }
}

TEST(SaveSnapshot, RandomisedPayloadsNeverBreakTheDevice) {
    // The fixed seed gives the same sequence of numbers on each run, so a failing iteration can be
    // repeated.
    std::mt19937 rng(20240607);
    const auto good = payload_of(full_device());
    GbaSave eeprom_only;
    eeprom_only.configure_eeprom(8192);
    send_bits(eeprom_only, {1, 0, 1, 1, 0, 1});
    const auto small = payload_of(eeprom_only);
    for (int iter = 0; iter < 600; ++iter) {
        // The payload goes by iter % 3 and the damage by iter % 4, so each of the twelve pairs of
        // remainders comes up 50 times in 600 rounds.
        std::vector<uint8_t> bytes = (iter % 3 == 0) ? small : good;
        const int mode = iter % 4;
        if (mode == 0) { // flip some bytes near the headers
            for (int k = 0; k < 4; ++k) {
                const std::size_t hot[] = {0, 1, kEepromSizeAt, kAddrBitsAt, kMaskAt, kBitCountAt, kReadPendingAt,
                                           kReadOffsetAt, kReadIndexAt};
                // Adding 0 to 3 reaches each byte of a 4-byte field. The 9 is the number of
                // entries in hot and has to follow it.
                const std::size_t at = hot[rng() % 9] + rng() % 4;
                if (at < bytes.size()) bytes[at] = uint8_t(rng());
            }
        } else if (mode == 1) { // random truncation
            bytes.resize(rng() % (bytes.size() + 1));
        } else if (mode == 2) { // random bytes anywhere, in the later groups too
            for (int k = 0; k < 8; ++k) bytes[rng() % bytes.size()] = uint8_t(rng());
            // Gives a bank of 0 to 3, of which a two-bank part has 0 and 1, so accepted and
            // refused values both turn up.
            if (bytes.size() > kFlashLenAt + 4) bytes[kFlashBankAt] = uint8_t(rng() % 4);
        } else { // pure noise
            bytes.resize(rng() % 300);
            for (auto& b : bytes) b = uint8_t(rng());
        }
        GbaSave dst = full_device();
        const auto before = payload_of(dst);
        SnapshotReader r(bytes.data(), bytes.size());
        dst.deserialize(r);
        // A damaged payload may still be valid. A refusal must change nothing, and an acceptance
        // must leave sizes and bank that fit the arrays, which exercise() then puts to use.
        if (!r.ok) {
            ASSERT_EQ(payload_of(dst), before) << iter;
        }
        ASSERT_LE(dst.eeprom_size, GbaSave::kEepromCapacity);
        ASSERT_LT(dst.flash_bank, dst.flash_banks);
        ASSERT_EQ(dst.flash.size(), dst.flash_size);
        ASSERT_EQ(dst.sram.size(), dst.sram_size);
        exercise(dst);
    }
}

// ---- battery-file bookkeeping -------------------------------------------------------------

TEST(SaveBattery, StateLoadOfAnOlderImageAsksForABackup) {
    GbaSave s;
    s.configure_sram(32768);
    s.sram_write(0, 1);
    const auto older = payload_of(s); // dirty, holds 1
    s.mark_flushed();
    EXPECT_FALSE(s.dirty);
    s.sram_write(0, 2);
    s.mark_flushed(); // the battery file now holds 2
    const auto same = payload_of(s);

    const struct {
        const char* name;
        const std::vector<uint8_t>* payload;
        bool backup, dirty;
    } cases[] = {{"older image", &older, true, true}, {"image the file holds", &same, false, false}};
    for (const auto& c : cases) {
        // The copy keeps the flushed digest of the file holding 2. Restoring the image with 1
        // gives another digest, so a backup is asked for before the next flush; the matching image
        // asks for none.
        GbaSave d = s;
        SnapshotReader r(c.payload->data(), c.payload->size());
        d.deserialize(r);
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_EQ(d.backup_before_flush, c.backup) << c.name;
        EXPECT_EQ(d.dirty, c.dirty) << c.name; // the saved flag comes back as it was
        d.mark_flushed();
        EXPECT_FALSE(d.backup_before_flush);
        EXPECT_EQ(d.flushed_digest, d.battery_digest());
    }
}

TEST(SaveBattery, DigestFollowsTheActiveImage) {
    GbaSave s;
    s.configure_eeprom(512);
    const uint64_t blank = s.battery_digest();
    EXPECT_EQ(s.flushed_digest, blank);
    s.eeprom[600] = 0; // outside the part: not in the battery image
    EXPECT_EQ(s.battery_digest(), blank);
    s.eeprom[0] = 0;
    EXPECT_NE(s.battery_digest(), blank);
    const uint8_t img[2] = {0, 0};
    ASSERT_TRUE(s.load_eeprom_bytes(img, 2));
    // The loaded bytes are what the battery file holds, so loading moves the flushed digest along
    // with them and asks for no backup.
    EXPECT_EQ(s.flushed_digest, s.battery_digest());
    EXPECT_FALSE(s.backup_before_flush);
}
