// Whole-program frames of the public picture test ROMs, compared with pictures worked out by
// hand from what each ROM writes (palette, tiles, map), not with frames of another program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/sha1.h"
#include "platform/platform.h"
#include "support/testdata.h"

namespace fs = std::filesystem;

namespace {

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};

uint32_t le(const std::vector<uint8_t>& b, std::size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(b[at + i]) << (8 * i);
    return v;
}

// 24-bit uncompressed BMP, bottom-up, rows padded to 4 bytes.
bool read_bmp(const fs::path& path, Image* img, std::string* why) {
    std::vector<uint8_t> b;
    if (!tolvane::platform::read_file(path, &b, 16u << 20, why)) return false;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || le(b, 28, 2) != 24 || le(b, 30, 4) != 0) {
        *why = "not a 24-bit BMP";
        return false;
    }
    img->width = le(b, 18, 4);
    img->height = le(b, 22, 4);
    const uint32_t offset = le(b, 10, 4), row = (img->width * 3 + 3) & ~3u;
    if (img->width == 0 || img->width > 4096 || img->height == 0 || img->height > 4096 ||
        offset + std::size_t(row) * img->height > b.size()) {
        *why = "BMP size fields out of range";
        return false;
    }
    img->rgb.resize(std::size_t(img->width) * img->height * 3);
    for (uint32_t y = 0; y < img->height; ++y) {
        const uint8_t* src = &b[offset + std::size_t(img->height - 1 - y) * row];
        for (uint32_t x = 0; x < img->width; ++x) {
            uint8_t* d = &img->rgb[(std::size_t(y) * img->width + x) * 3];
            d[0] = src[x * 3 + 2];
            d[1] = src[x * 3 + 1];
            d[2] = src[x * 3 + 0];
        }
    }
    return true;
}

uint8_t expand(uint32_t c) { return uint8_t((c << 3) | (c >> 2)); }

struct RomCase {
    const char* name;
    const char* rom;
    std::function<uint16_t(uint32_t x, uint32_t y)> expected;  // BGR555 of each pixel
};

void PrintTo(const RomCase& c, std::ostream* os) { *os << c.name; }

class RomFrame : public ::testing::TestWithParam<RomCase> {};

TEST_P(RomFrame, MatchesTheHandWorkedPicture) {
    const RomCase& c = GetParam();
    const fs::path rom = tolvane_test::testdata_file(c.rom);
    const fs::path bios = tolvane_test::testdata_file("bios/replacement-bios.bin");
    std::vector<uint8_t> bytes;
    std::string why;
    ASSERT_TRUE(tolvane::platform::read_file(rom, &bytes, 1u << 20, &why)) << why;
    const fs::path dir = fs::temp_directory_path() / ("ppu_rom_" + std::to_string(tolvane::platform::current_process_id()));
    fs::create_directories(dir);
    const fs::path bmp = dir / (std::string(c.name) + ".bmp");
    // The reference interpreter keeps this a test of the picture unit alone.
    tolvane::platform::env_set("TOLVANE_FORCE_INTERP", "1", true);
    tolvane::platform::SpawnResult r = tolvane::platform::spawn_process(
        {tolvane_test::program_path().string(), "--no-window", "--frames", "10", "--bios", bios.string(), "--rom",
         rom.string(), "--rom-sha1", gba::sha1(bytes.data(), bytes.size()).hex(), "--save", (dir / "x.sav").string(),
         "--dump-bmp", bmp.string()},
        120000, true, dir);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    Image img;
    ASSERT_TRUE(read_bmp(bmp, &img, &why)) << why;
    ASSERT_EQ(img.width, 240u);
    ASSERT_EQ(img.height, 160u);
    int wrong = 0;
    for (uint32_t y = 0; y < 160; ++y)
        for (uint32_t x = 0; x < 240; ++x) {
            const uint16_t e = c.expected(x, y);
            const uint8_t* p = img.at(x, y);
            if (p[0] != expand(e & 31) || p[1] != expand((e >> 5) & 31) || p[2] != expand((e >> 10) & 31)) {
                if (wrong++ < 5) ADD_FAILURE() << c.name << " pixel " << x << "," << y;
            }
        }
    EXPECT_EQ(wrong, 0);
    fs::remove_all(dir);
}

const RomCase kRoms[] = {
    // Mode 0, BG0 with 8-pixel tiles: even map columns hold an empty tile (backdrop 0x560B),
    // odd ones a tile of colour 1 (0x6290).
    {"stripes", "gba-tests/ppu/stripes.gba", [](uint32_t x, uint32_t) -> uint16_t { return (x >> 3) & 1 ? 0x6290 : 0x560B; }},
    // Mode 0, BG0: map column pair j uses tile j whose every texel is colour j = blue 2j.
    {"shades", "gba-tests/ppu/shades.gba", [](uint32_t x, uint32_t) -> uint16_t { return uint16_t((2 * (x >> 4)) << 10); }},
};

INSTANTIATE_TEST_SUITE_P(PublicRoms, RomFrame, ::testing::ValuesIn(kRoms));

} // namespace
