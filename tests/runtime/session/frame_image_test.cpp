// Frame image writers: the PNG must decode with an independent decoder, the BMP layout must
// be bottom-up BGR with padded rows.
#include "common/bytes.h"
#include "runtime/session/frame_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace fs = std::filesystem;

namespace {

// Byte i is i * 7 + i / 3 modulo 256, so the first pixel is 0, 7, 14 and the second 22, 29, 36.
// Blue is 14 above red modulo 256 in every pixel, so an encoder that swaps the two cannot pass.
std::vector<uint8_t> pattern(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 + i / 3);
    return px;
}

// The first byte is cast before its shift: as a promoted int, a value of 0x80 or more shifted by
// 24 would not fit.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
constexpr auto& le32 = tolvane::load_le32;

// Returns the data of the IDAT chunk (the file has exactly one).
std::vector<uint8_t> idat_of(const std::vector<uint8_t>& png) {
    // Chunks start after the 8-byte PNG signature.
    std::size_t pos = 8;
    // A chunk takes at least 12 bytes: length, type and CRC of 4 each. The length counts only the
    // data, so a 13-byte IHDR at 8 puts the next chunk at 8 + 12 + 13 = 33.
    while (pos + 12 <= png.size()) {
        uint32_t len = be32(&png[pos]);
        std::string type(png.begin() + long(pos) + 4, png.begin() + long(pos) + 8);
        if (type == "IDAT") return {png.begin() + long(pos) + 8, png.begin() + long(pos + 8 + len)};
        pos += 12 + len;
    }
    // With no IDAT found, the empty result fails the caller's size check before any byte is
    // indexed.
    return {};
}

// The process id in the name keeps test processes running at the same time out of each other's
// folder. The caller removes it.
fs::path temp_dir() {
    fs::path d = fs::temp_directory_path() / ("frame_image_test_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
}

} // namespace

TEST(FrameImage, PngDecodesToTheSamePixels) {
    struct Case { uint32_t w, h; };
    // A filter byte precedes each row, so 384x160 gives (1152 + 1) * 160 = 184480 bytes, which
    // need three stored blocks of at most 65535. 3x700 covers many short rows within one block.
    for (Case c : {Case{240, 160}, Case{1, 1}, Case{384, 160}, Case{3, 700}}) {
        auto px = pattern(c.w, c.h);
        auto png = tolvane::encode_png(px.data(), c.w, c.h);
        int w = 0, h = 0, n = 0;
        // Asking for 3 channels makes the decoder return packed RGB, the layout of px, so the two
        // buffers can be compared whole.
        uint8_t* back = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 3);
        ASSERT_NE(back, nullptr) << c.w << "x" << c.h << ": " << stbi_failure_reason();
        EXPECT_EQ(uint32_t(w), c.w);
        EXPECT_EQ(uint32_t(h), c.h);
        EXPECT_EQ(0, std::memcmp(back, px.data(), px.size())) << c.w << "x" << c.h;
        stbi_image_free(back);
    }
}

TEST(FrameImage, PngStoredBlockLayout) {
    // The sizes add up the 2-byte zlib header, 5 bytes of header per stored block, the filtered
    // rows and the 4-byte Adler-32. For 240x160 the rows are 721 * 160 = 115360 = 65535 + 49825.
    struct Case { uint32_t w, h; std::size_t idat_size; };
    // 240x160: two stored blocks; 1x1: one 4-byte block; height 0: one empty final block.
    for (Case c : {Case{240, 160, 2 + (5 + 65535) + (5 + 49825) + 4}, Case{1, 1, 2 + 5 + 4 + 4},
                   Case{5, 0, 2 + 5 + 4}}) {
        // Height 0 still gets one row of pixels, so the encoder is handed a real buffer rather
        // than the data() of an empty vector.
        auto px = pattern(c.w, std::max<uint32_t>(c.h, 1));
        auto idat = idat_of(tolvane::encode_png(px.data(), c.w, c.h));
        ASSERT_EQ(idat.size(), c.idat_size) << c.w << "x" << c.h;
        EXPECT_EQ(idat[0], 0x78);
        EXPECT_EQ(idat[1], 0x01);
        if (c.h == 0) {
            EXPECT_EQ(idat[2], 1);                         // final, stored
            EXPECT_EQ(idat[3] | idat[4] << 8, 0);          // LEN 0
            EXPECT_EQ(idat[5] | idat[6] << 8, 0xFFFF);     // NLEN
            EXPECT_EQ(be32(&idat[7]), 1u);                 // Adler-32 of nothing
        }
        if (c.w == 240) {
            EXPECT_EQ(idat[2], 0);                         // first block is not final
            EXPECT_EQ(idat[2 + 5 + 65535], 1);
        }
    }
}

TEST(FrameImage, BmpHeaderRowsAndPadding) {
    // row is the stored row length, w * 3 rounded up to a multiple of 4: 3 becomes 4, 12 stays 12
    // and 15 becomes 16.
    struct Case { uint32_t w, h, row; };
    for (Case c : {Case{1, 2, 4}, Case{4, 3, 12}, Case{5, 1, 16}, Case{240, 160, 720}}) {
        auto px = pattern(c.w, c.h);
        auto bmp = tolvane::encode_bmp(px.data(), c.w, c.h);
        ASSERT_EQ(bmp.size(), 54 + std::size_t(c.row) * c.h);
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        EXPECT_EQ(le32(&bmp[2]), bmp.size());
        EXPECT_EQ(le32(&bmp[10]), 54u);
        EXPECT_EQ(le32(&bmp[14]), 40u);
        EXPECT_EQ(le32(&bmp[18]), c.w);
        // A positive height is what marks a BMP as stored bottom-up.
        EXPECT_EQ(le32(&bmp[22]), c.h);
        EXPECT_EQ(bmp[26] | bmp[27] << 8, 1);
        EXPECT_EQ(bmp[28] | bmp[29] << 8, 24);
        EXPECT_EQ(le32(&bmp[34]), c.row * c.h);
        EXPECT_EQ(le32(&bmp[38]), 2835u);
        EXPECT_EQ(le32(&bmp[42]), 2835u);
        // Stored row r is image row h-1-r, each pixel blue, green, red, padding zero.
        for (uint32_t r = 0; r < c.h; ++r) {
            const uint8_t* row = &bmp[54 + std::size_t(r) * c.row];
            const uint8_t* src = &px[std::size_t(c.h - 1 - r) * c.w * 3];
            for (uint32_t x = 0; x < c.w; ++x) {
                ASSERT_EQ(row[x * 3 + 0], src[x * 3 + 2]);
                ASSERT_EQ(row[x * 3 + 1], src[x * 3 + 1]);
                ASSERT_EQ(row[x * 3 + 2], src[x * 3 + 0]);
            }
            for (uint32_t p = c.w * 3; p < c.row; ++p) ASSERT_EQ(row[p], 0);
        }
    }
}

TEST(FrameImage, FilesWrittenAndUnwritablePathsFail) {
    fs::path dir = temp_dir();
    auto px = pattern(8, 4);
    EXPECT_TRUE(tolvane::write_png((dir / "a.png").string(), px.data(), 8, 4));
    EXPECT_TRUE(tolvane::write_bmp((dir / "a.bmp").string(), px.data(), 8, 4));
    std::ifstream f(dir / "a.png", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> disk((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(disk, tolvane::encode_png(px.data(), 8, 4));
    EXPECT_EQ(fs::file_size(dir / "a.bmp"), tolvane::encode_bmp(px.data(), 8, 4).size());
    // The folder "missing" is never created, so neither writer can open its file.
    const std::string bad = (dir / "missing" / "x.png").string();
    EXPECT_FALSE(tolvane::write_png(bad, px.data(), 8, 4));
    EXPECT_FALSE(tolvane::write_bmp(bad, px.data(), 8, 4));
    fs::remove_all(dir);
}
