// The project's own BIOS and demo cartridge are built from source with valid shapes.
#include "common/bytes.h"
#include "support/testdata.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<uint8_t> load(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t word(const std::vector<uint8_t>& b, size_t at) {
    return tolvane::load_le32(b.data() + at);
}

} // namespace

TEST(Kit, BiosIsSixteenKibWithBranchVectors) {
    auto bios = load(tolvane_test::project_bios());
    ASSERT_EQ(bios.size(), 16384u);
    for (size_t v = 0; v < 0x20; v += 4) EXPECT_EQ(word(bios, v) >> 24, 0xEAu) << "vector " << v;
}

TEST(Kit, DemoCartridgeHasAValidHeader) {
    auto rom = load(tolvane_test::cartridge("demo"));
    ASSERT_GE(rom.size(), 0xC0u);
    EXPECT_EQ(rom.size() % 4, 0u);
    EXPECT_EQ(word(rom, 0) >> 24, 0xEAu);
    EXPECT_EQ(rom[0xB2], 0x96);
    uint8_t sum = 0;
    for (int i = 0xA0; i <= 0xBC; ++i) sum = uint8_t(sum - rom[i]);
    EXPECT_EQ(uint8_t(sum - 0x19), rom[0xBD]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rom[0xAC]), 4), "TDMO");
    std::string body(rom.begin(), rom.end());
    EXPECT_NE(body.find("SRAM_V"), std::string::npos);
}

TEST(Kit, DemoTomlNamesTheImageAndItsDigest) {
    std::ifstream in(tolvane_test::cartridge_dir() / "demo" / "game.toml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[rom]"), std::string::npos);
    EXPECT_NE(text.find("path = \"demo.gba\""), std::string::npos);
    EXPECT_NE(text.find("sha1 = \""), std::string::npos);
    EXPECT_NE(text.find("type = \"sram\""), std::string::npos);
}
