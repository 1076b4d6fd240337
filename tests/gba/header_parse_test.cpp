/*
 * Builds small cartridge images in memory, spoils one part at a time and checks what the header
 * parser and the save-type scan report. The tests start from one valid image, so a changed result
 * comes from the bytes a case patched. Patches inside 0xA0 to 0xBC also make the stored checksum
 * stale, because it is computed once when the image is built. The parser's verdict is kept apart
 * from its softer findings, such as checksum, logo and save type, which can be bad or unknown in a
 * valid image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gba/gba_rom_header.h"

namespace {

// A minimal valid header: branch over the header, fixed byte, unit code 0, good checksum.
std::vector<uint8_t> valid_image(std::size_t size = 0x200) {
    // The last byte written below is 0xBD, so size must be at least 0xBE; the 191-byte image of
    // the size test still fits.
    std::vector<uint8_t> rom(size, 0);
    // The low 24 bits count words from the entry address plus 8: 0x2E * 4 + 8 = 0xC0, the first
    // byte after the header.
    const uint32_t entry = 0xEA00002E;
    std::memcpy(rom.data(), &entry, 4);
    // These 156 logo bytes all differ, so no single fill value dominates them.
    for (int i = 4; i < 0xA0; ++i) rom[i] = uint8_t(i);
    std::memcpy(&rom[0xA0], "TESTTITLE\0\0\0", 12);
    std::memcpy(&rom[0xAC], "ABCJ", 4);
    std::memcpy(&rom[0xB0], "01", 2);
    rom[0xB2] = 0x96;
    uint32_t sum = 0;
    for (int i = 0xA0; i <= 0xBC; ++i) sum += rom[i];
    // Has to come after the title, codes and fixed byte, which are all summed. Here the sum is
    // 1225; with 0x19 added it is 1250 = 0x4E2, so the stored byte is 0x100 - 0xE2 = 0x1E.
    rom[0xBD] = uint8_t(0u - sum - 0x19u);
    return rom;
}

TEST(HeaderParse, TooSmallGivesOnlyTheSizeError) {
    const auto rom = valid_image(191);
    const gba::RomHeader h = gba::parse_rom(rom.data(), rom.size());
    EXPECT_FALSE(h.valid);
    EXPECT_EQ(h.error, "rom smaller than header (need at least 0xC0 bytes)");
    // The image does hold a branch word at 0, so a zero here means parsing stopped before reading
    // any field.
    EXPECT_EQ(h.entry_word, 0u);
    EXPECT_TRUE(h.title.empty());
    // A null pointer gives the same error even when the size passed with it is large enough.
    EXPECT_EQ(gba::parse_rom(nullptr, 4096).error, h.error);
}

TEST(HeaderParse, ExactHeaderSizeIsValid) {
    const auto rom = valid_image(192);
    const gba::RomHeader h = gba::parse_rom(rom.data(), rom.size());
    EXPECT_TRUE(h.valid) << h.error;
    EXPECT_TRUE(h.error.empty());
    EXPECT_TRUE(h.checksum_ok);
    EXPECT_EQ(h.title, "TESTTITLE");
    EXPECT_EQ(h.game_code, "ABCJ");
    EXPECT_EQ(h.maker_code, "01");
    // The image ends with its header, so there is nothing behind it to scan.
    EXPECT_EQ(h.save_type, gba::SaveType::Unknown);
}

TEST(HeaderParse, EntryWordDecode) {
    struct Case {
        uint32_t word;
        bool branch;
        uint32_t target;
    };
    const Case cases[] = {
        {0xEA00002E, true, 0x080000C0},
        {0xEB000000, true, 0x08000008},   // BL
        {0xEAFFFFFE, true, 0x08000000},   // branch to itself (negative offset)
        {0x1A00002E, false, 0},           // conditional
        {0xE3A00000, false, 0},           // not a branch (MOV)
    };
    for (const auto& c : cases) {
        auto rom = valid_image();
        // The entry word lies outside the summed range, so the checksum stays right and the
        // verdict depends on the branch test alone.
        std::memcpy(rom.data(), &c.word, 4);
        const gba::RomHeader h = gba::parse_rom(rom.data(), rom.size());
        EXPECT_EQ(h.entry_is_branch, c.branch) << std::hex << c.word;
        // The offset is signed: 0xFFFFFE is -2 words, and 8 - 8 leads back to 0x08000000. A
        // rejected word leaves the target at 0.
        EXPECT_EQ(h.entry_target, c.target) << std::hex << c.word;
        EXPECT_EQ(h.valid, c.branch);
        if (!c.branch) {
            EXPECT_EQ(h.error, "entry word is not an ARM B/BL");
        }
    }
}

TEST(HeaderParse, VerdictOrderAndSoftChecks) {
    struct Case {
        int offset;
        uint8_t value;
        bool valid;
        const char* error;
        bool checksum_ok;
    };
    const Case cases[] = {
        {0xB2, 0x00, false, "fixed byte 0xB2 != 0x96", false},
        {0xB3, 0x01, false, "main unit code != 0", false},
        {0xBD, 0x00, true, "", false},  // a wrong checksum alone does not reject
    };
    for (const auto& c : cases) {
        auto rom = valid_image();
        // 0xB2 and 0xB3 are part of the sum, so changing them breaks the checksum as well, yet the
        // error names the byte. Zero at 0xBD is wrong because the right value is 0x1E.
        rom[std::size_t(c.offset)] = c.value;
        const gba::RomHeader h = gba::parse_rom(rom.data(), rom.size());
        EXPECT_EQ(h.valid, c.valid) << c.offset;
        EXPECT_EQ(h.error, c.error);
        EXPECT_EQ(h.checksum_ok, c.checksum_ok);
    }
    // Fixed byte and unit code both wrong: the first failing test wins.
    auto rom = valid_image();
    rom[0xB2] = 0;
    rom[0xB3] = 1;
    EXPECT_EQ(gba::parse_rom(rom.data(), rom.size()).error, "fixed byte 0xB2 != 0x96");
}

TEST(HeaderParse, TitleTrimsOnlyTrailingFill) {
    struct Case {
        std::string bytes;  // 12 bytes
        std::string title;
    };
    // Both zeros and spaces count as fill at the end, in any mix, but stay when a letter follows.
    // Strings with inner zeros need an explicit length, or they would be cut at the first one.
    const Case cases[] = {
        {std::string("ABC") + std::string(9, '\0'), "ABC"},
        {"A B         ", "A B"},
        {std::string("A\0B \0 ", 6) + std::string(6, '\0'), std::string("A\0B", 3)},
        {std::string(12, '\0'), ""},
        {"TWELVECHARS!", "TWELVECHARS!"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.bytes.size(), 12u);
        auto rom = valid_image();
        // Twelve letters fill the field with no terminator, so the parser has to stop by length.
        std::memcpy(&rom[0xA0], c.bytes.data(), 12);
        EXPECT_EQ(gba::parse_rom(rom.data(), rom.size()).title, c.title);
    }
}

TEST(HeaderParse, LogoPlausibility) {
    struct Case {
        int zeros;
        uint8_t fill;
        bool plausible;
    };
    // 156 logo bytes: up to 140 of one fill value still count as plausible.
    const Case cases[] = {{140, 0x00, true}, {141, 0x00, false}, {140, 0xFF, true}, {141, 0xFF, false}};
    for (const auto& c : cases) {
        auto rom = valid_image();
        // A neutral base value: after 140 or 141 patched bytes only 16 or 15 of these are left, so
        // the patched fill is the one that decides.
        for (int i = 4; i < 0xA0; ++i) rom[std::size_t(i)] = 0x55;
        for (int i = 0; i < c.zeros; ++i) rom[std::size_t(4 + i)] = c.fill;
        const gba::RomHeader h = gba::parse_rom(rom.data(), rom.size());
        EXPECT_EQ(h.logo_plausible, c.plausible) << c.zeros << " x " << int(c.fill);
        // An implausible logo is reported but does not reject the image.
        EXPECT_TRUE(h.valid);
    }
}

TEST(HeaderParse, SaveSignatureScan) {
    struct Case {
        const char* text;
        std::size_t offset;
        gba::SaveType type;
        const char* signature;
    };
    // Matches start on word boundaries, and the reported signature leaves out the version digits.
    // The offsets near 0x2000 check that the scan reaches the last bytes without needing anything
    // after the string.
    const Case cases[] = {
        {"FLASH1M_V103", 0x1000, gba::SaveType::Flash128, "FLASH1M_V"},
        {"FLASH1M_V103", 0x1002, gba::SaveType::Unknown, ""},  // not word aligned
        {"FLASH512_V131", 0x800, gba::SaveType::Flash64, "FLASH512_V"},
        {"FLASH_V126", 0x800, gba::SaveType::Flash64, "FLASH_V"},
        {"SRAM_V113", 0x404, gba::SaveType::Sram, "SRAM_V"},
        {"EEPROM_V124", 0x1FF0 - 16, gba::SaveType::Eeprom, "EEPROM_V"},
        {"EEPROM_V124", 0x1FF0, gba::SaveType::Eeprom, "EEPROM_V"},  // within the last 16 bytes
        {"SRAM_V", 0x2000 - 8, gba::SaveType::Sram, "SRAM_V"},       // two bytes before the end
        {"SRAM", 0x2000 - 4, gba::SaveType::Unknown, ""},            // "SRAM_V" cut off by the end
        {"SRAM_F_V100", 0x400, gba::SaveType::Unknown, ""},   // other libraries are not matched
    };
    for (const auto& c : cases) {
        auto rom = valid_image(0x2000);
        std::memcpy(&rom[c.offset], c.text, std::strlen(c.text));
        // Marker values: when nothing is found, both outputs must come back unchanged.
        uint32_t offset = 0xDEAD;
        std::string sig = "untouched";
        const gba::SaveType t = gba::detect_save_type(rom.data(), rom.size(), &offset, &sig);
        EXPECT_EQ(t, c.type) << c.text << " at " << c.offset;
        if (c.type != gba::SaveType::Unknown) {
            EXPECT_EQ(offset, c.offset);
            EXPECT_EQ(sig, c.signature);
            // The same image goes through the full parser, which must agree with the direct scan
            // on type, text and offset.
            const gba::RomHeader h = gba::parse_rom(rom.data(), rom.size());
            EXPECT_EQ(h.save_type, c.type);
            EXPECT_EQ(h.save_signature, c.signature);
            EXPECT_EQ(h.save_signature_offset, c.offset);
        } else {
            EXPECT_EQ(offset, 0xDEADu);
            EXPECT_EQ(sig, "untouched");
        }
    }
    // The first string in the image wins; the table order decides only at one position.
    auto rom = valid_image(0x2000);
    std::memcpy(&rom[0x400], "SRAM_V", 6);
    std::memcpy(&rom[0x800], "EEPROM_V", 8);
    // Both output pointers may be null when the caller wants just the type. SRAM_V wins because
    // 0x400 comes before 0x800.
    EXPECT_EQ(gba::detect_save_type(rom.data(), rom.size(), nullptr, nullptr), gba::SaveType::Sram);
    EXPECT_EQ(gba::detect_save_type(nullptr, 100, nullptr, nullptr), gba::SaveType::Unknown);
    EXPECT_EQ(gba::detect_save_type(rom.data(), 15, nullptr, nullptr), gba::SaveType::Unknown);
    // An image no longer than its string: the string is the whole image.
    EXPECT_EQ(gba::detect_save_type(reinterpret_cast<const uint8_t*>("SRAM_V"), 6, nullptr, nullptr),
              gba::SaveType::Sram);
    // One letter short of the signature, so there is no match.
    EXPECT_EQ(gba::detect_save_type(reinterpret_cast<const uint8_t*>("SRAM_"), 5, nullptr, nullptr),
              gba::SaveType::Unknown);
}

TEST(HeaderParse, SaveTypeNames) {
    struct Case {
        uint32_t type;
        const char* name;
    };
    const Case cases[] = {{0, "unknown"},
                          {1, "SRAM"},
                          {2, "Flash 64KB (512 Kbit)"},
                          {3, "Flash 128KB (1 Mbit)"},
                          {4, "EEPROM"},
                          {7, "?"}};
    // 7 has no save type of its own and must still give a printable name, not a null pointer.
    for (const auto& c : cases) EXPECT_STREQ(gba::save_type_name(gba::SaveType(c.type)), c.name);
}

} // namespace
