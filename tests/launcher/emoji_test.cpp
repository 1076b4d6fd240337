// Emoji sequences found in UTF-8 text, the flag sheet (cells, letters, scaling) and colour
// emoji drawn through the font.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "launcher/shell/quarn_emoji.h"
#include "utf8_text.h"

using namespace tolvane::launcher;

namespace {

TEST(EmojiScan, Sequences) {
    // Start and length in the table are bytes, not code points. Both of these take three bytes in
    // UTF-8 and the faces four, so the family is 4 + 3 + 4 + 3 + 4 = 18 bytes. The heart takes
    // three, so when it counts as text the fire after it starts at 3 + 3 = 6.
    const uint32_t ZWJ = 0x200D, VS = 0xFE0F;
    const struct {
        const char* name;
        std::string text;
        int found;
        std::size_t start, length;
    } cases[] = {
        {"family man ZWJ woman ZWJ girl", u8({0x1F468, ZWJ, 0x1F469, ZWJ, 0x1F467}), 1, 0, 18},
        {"trailing joiner stops before it", u8({0x1F468, ZWJ}), 1, 0, 4},
        {"joiner before a non-emoji", u8({0x1F468, ZWJ, 'x'}), 1, 0, 4},
        {"heart with VS16 joined to fire", u8({0x2764, VS, ZWJ, 0x1F525}), 1, 0, 13},
        {"heart without VS16 is text: fire alone", u8({0x2764, ZWJ, 0x1F525}), 1, 6, 4},
        {"black flag with tags and cancel tag", u8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F}), 1, 0, 28},
        {"tags without the cancel tag are left out", u8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065}), 1, 0, 4},
        {"two skin tones are two sequences", u8({0x1F3FB, 0x1F3FC}), 1, 0, 4},
        {"four regional indicators: the first flag", u8({0x1F1EF, 0x1F1F5, 0x1F1FA, 0x1F1F8}), 1, 0, 8},
        {"a single regional indicator", u8({'a', 0x1F1EF}), 1, 1, 4},
        {"pointing finger then tone without VS16: the tone alone", u8({0x261D, 0x1F3FB}), 1, 3, 4},
        {"pointing finger, VS16 and tone", u8({0x261D, VS, 0x1F3FB}), 1, 0, 10},
        {"thumbs up with a tone", u8({'h', 'i', 0x1F44D, 0x1F3FD}), 1, 2, 8},
        {"keycap with VS16", u8({'#', VS, 0x20E3}), 1, 0, 7},
        {"keycap without VS16", u8({'7', 0x20E3}), 1, 0, 4},
        {"digit alone is text", u8({'7', 'x'}), 0, 0, 0},
        {"copyright needs VS16", u8({0xA9, 'x', 0xA9, VS}), 1, 3, 5},
        {"watch in the presentation set", u8({0x231A}), 1, 0, 3},
        {"plain text", std::string("hello"), 0, 0, 0},
        {"malformed bytes are stepped over", std::string("\xE2\x9D") + u8({0x1F600}), 1, 2, 4},
        {"truncated emoji at the end", std::string("\xF0\x9F\x98"), 0, 0, 0},
    };
    for (const auto& c : cases) {
        // No row expects 99, so a scan that reports a find without setting its outputs fails. When
        // nothing is found the outputs are not compared.
        std::size_t start = 99, len = 99;
        EXPECT_EQ(quarn_emoji_scan(c.text.data(), c.text.size(), 0, &start, &len), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(start, c.start) << c.name;
            EXPECT_EQ(len, c.length) << c.name;
        }
    }
    const std::string two = u8({0x1F600, 'x', 0x1F601});
    std::size_t start = 0, len = 0;
    // The search begins at byte 4, the 'x'. The reported start still counts from the beginning of
    // the text: 5, not 1.
    ASSERT_EQ(quarn_emoji_scan(two.data(), two.size(), 4, &start, &len), 1);
    EXPECT_EQ(start, 5u);
    EXPECT_EQ(quarn_emoji_scan(nullptr, 4, 0, &start, &len), 0);
    EXPECT_EQ(quarn_emoji_scan(two.data(), two.size(), 0, nullptr, &len), 0);
}

// The letters follow from the distance to 0x1F1E6, which stands for 'A': 0x1F1EF is 9 further on,
// so 'J', and 0x1F1F5 is 15 further on, so 'P'. The text has to be exactly one pair; one
// indicator, three, or one followed by a face are refused.
TEST(EmojiFlags, RegionalIndicatorPairs) {
    const struct {
        std::string text;
        int ok;
        char a, b;
    } cases[] = {{u8({0x1F1EF, 0x1F1F5}), 1, 'J', 'P'}, {u8({0x1F1E6, 0x1F1FF}), 1, 'A', 'Z'},
                 {u8({0x1F1EF}), 0, 0, 0},             {u8({0x1F1EF, 0x1F1F5, 0x1F1FA}), 0, 0, 0},
                 {u8({0x1F1EF, 0x1F600}), 0, 0, 0}};
    for (const auto& c : cases) {
        // Rows that are refused expect both letters to be 0 still, so a half-read pair must not
        // leak its first letter.
        char a = 0, b = 0;
        EXPECT_EQ(quarn_emoji_flags_code(c.text.data(), c.text.size(), &a, &b), c.ok);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
    }
}

// Draws synthetic flag sheets as PNG files and holds the sheet loaded from them. Each test gets
// its own fixture object, so a sheet loaded in one is not there in the next.
class EmojiSheet : public LauncherTempDir {
protected:
    // A sheet of 26 x 26 cells of cw x ch pixels; cells listed in `drawn` are filled.
    void write_sheet(const char* name, int cw, int ch, std::vector<std::pair<char, char>> drawn,
                     const uint8_t rgba[4] = nullptr) {
        const int w = cw * 26, h = ch * 26;
        std::vector<uint8_t> px(std::size_t(w) * std::size_t(h) * 4, 0);
        static const uint8_t red[4] = {255, 0, 0, 255};
        if (!rgba) rgba = red;
        // The first letter picks the row and the second the column. With 2 x 2 cells, 'J','P' is
        // row 9 and column 15: y 18 to 19 and x 30 to 31.
        for (auto [a, b] : drawn)
            for (int y = (a - 'A') * ch; y < (a - 'A' + 1) * ch; ++y)
                for (int x = (b - 'A') * cw; x < (b - 'A' + 1) * cw; ++x)
                    std::memcpy(&px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4], rgba, 4);
        // A failed ASSERT leaves only this helper, not the test that called it. The tests
        // therefore assert on the load that follows.
        ASSERT_TRUE(stbi_write_png(name, w, h, 4, px.data(), w * 4));
    }
    QuarnFlagSheet sheet_;
};

TEST_F(EmojiSheet, LoadingAndCells) {
    write_sheet("good.png", 2, 2, {{'J', 'P'}});
    ASSERT_EQ(quarn_emoji_flags_load(&sheet_, "good.png"), 1); // 52 x 52: cells of 2 x 2
    EXPECT_EQ(quarn_emoji_flags_available(&sheet_), 1);
    const struct {
        // Lower case finds the same cell as upper case. 'P','J' is the mirrored cell and was left
        // transparent, and '[' is the character right after 'Z', just outside the range.
        char a, b;
        int has;
    } cells[] = {{'J', 'P', 1}, {'j', 'p', 1}, {'P', 'J', 0}, {'J', '1', 0}, {'[', 'P', 0}};
    for (const auto& c : cells) EXPECT_EQ(quarn_emoji_flags_has(&sheet_, c.a, c.b), c.has) << c.a << c.b;

    // Refused sheets keep the one loaded before.
    std::vector<uint8_t> odd(52 * 39 * 4, 255);
    // The width divides into 26 cells of 2 pixels, but 39 / 26 would make rows 1.5 pixels high.
    ASSERT_TRUE(stbi_write_png("odd.png", 52, 39, 4, odd.data(), 52 * 4));
    // With 13 pixels a side, a cell would get less than one whole pixel.
    std::vector<uint8_t> tiny(13 * 13 * 4, 255);
    ASSERT_TRUE(stbi_write_png("tiny.png", 13, 13, 4, tiny.data(), 13 * 4));
    for (const char* bad : {"odd.png", "tiny.png", "missing.png", ""}) EXPECT_EQ(quarn_emoji_flags_load(&sheet_, bad), 0) << bad;
    EXPECT_EQ(quarn_emoji_flags_has(&sheet_, 'J', 'P'), 1);

    // Another run's sheet is its own: loading this one gave it nothing.
    const QuarnFlagSheet other;
    EXPECT_EQ(quarn_emoji_flags_available(&other), 0);
    EXPECT_EQ(quarn_emoji_flags_has(&other, 'J', 'P'), 0);
    EXPECT_EQ(quarn_emoji_flags_has(nullptr, 'J', 'P'), 0);
}

TEST_F(EmojiSheet, ScalingAndDispatch) {
    // The three colour channels differ and the alpha is half, so a mix-up shows. If the colour
    // were left multiplied by its alpha, green would come out near 200 x 128 / 255 = 100 instead
    // of 200.
    static const uint8_t half[4] = {0, 200, 100, 128};
    write_sheet("flags.png", 48, 32, {{'U', 'S'}}, half);
    ASSERT_EQ(quarn_emoji_flags_load(&sheet_, "flags.png"), 1);
    QuarnEmojiImage img{};
    // The sheet's cells are 32 high, so at height 16 an output pixel covers 2 x 2 source pixels.
    ASSERT_EQ(quarn_emoji_flags_render(&sheet_, 'U', 'S', 16, &img), 1);
    EXPECT_EQ(img.width, 24); // 48 x 16 / 32
    EXPECT_EQ(img.height, 16);
    // The weighted average keeps the colour; the alpha is the mean coverage.
    EXPECT_EQ(img.rgba[0], 0);
    EXPECT_EQ(img.rgba[1], 200);
    EXPECT_EQ(img.rgba[2], 100);
    EXPECT_EQ(img.rgba[3], 128);
    // Freeing also resets the pointer and the width, which lets the same struct be used for the
    // next render.
    quarn_emoji_free(&img);
    EXPECT_EQ(img.rgba, nullptr);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(quarn_emoji_flags_render(&sheet_, 'U', 'K', 16, &img), 0); // an empty cell
    EXPECT_EQ(quarn_emoji_flags_render(&sheet_, 'U', 'S', 0, &img), 0);
    quarn_emoji_free(nullptr);

    // A pair on the sheet comes from the sheet; other text goes to the font.
    const std::string us = u8({0x1F1FA, 0x1F1F8});
    // At height 32 the cell keeps its own size. The width of 48 and the green of 200 show that the
    // picture came from the sheet and not from the font.
    ASSERT_EQ(quarn_emoji_render(&sheet_, us.data(), us.size(), 32, &img), 1);
    EXPECT_EQ(img.width, 48);
    EXPECT_EQ(img.rgba[1], 200);
    quarn_emoji_free(&img);
    EXPECT_EQ(quarn_emoji_render(&sheet_, us.data(), 0, 32, &img), 0);
    EXPECT_EQ(quarn_emoji_render(&sheet_, us.data(), us.size(), 32, nullptr), 0);
}

TEST(EmojiFont, ColourGlyphsThroughFreeType) {
    // The pixel checks below need this backend, so another one ends the test here.
    ASSERT_STREQ(quarn_emoji_backend_name(), "freetype") << "the colour emoji font of fonts-noto-color-emoji";
    EXPECT_EQ(quarn_emoji_backend_available(), 1);
    EXPECT_STREQ(quarn_emoji_freetype_name(), "freetype");
    const struct {
        const char* name;
        std::string text;
    } cases[] = {{"grinning face", u8({0x1F600})},
                 {"heart on fire, one glyph", u8({0x2764, 0xFE0F, 0x200D, 0x1F525})},
                 {"heart with VS16", u8({0x2764, 0xFE0F})},
                 {"flag without a sheet", u8({0x1F1EF, 0x1F1F5})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuarnEmojiImage img{};
        ASSERT_EQ(quarn_emoji_render_freetype(c.text.data(), c.text.size(), 40, &img), 1);
        EXPECT_EQ(img.height, 40);
        EXPECT_GT(img.width, 30);
        // At more than 30 pixels a glyph, a joined sequence drawn as separate glyphs would go past
        // this limit.
        EXPECT_LT(img.width, 60); // one glyph wide, not three
        // Opaque in the middle, transparent in a corner, and in colour somewhere.
        const uint8_t* mid = img.rgba + (std::size_t(img.height / 2) * std::size_t(img.width) + std::size_t(img.width / 2)) * 4;
        EXPECT_GT(mid[3], 200);
        EXPECT_EQ(img.rgba[3], 0);
        bool coloured = false;
        for (int i = 0; i < img.width * img.height; ++i) {
            const uint8_t* p = img.rgba + std::size_t(i) * 4;
            // A pixel counts as coloured when it is nearly opaque and two neighbouring channels
            // differ by more than 40. (255, 200, 60) passes with 55, while a grey such as (120,
            // 120, 120) does not.
            coloured = coloured || (p[3] > 200 && (std::abs(p[0] - p[1]) > 40 || std::abs(p[1] - p[2]) > 40));
        }
        EXPECT_TRUE(coloured);
        quarn_emoji_free(&img);
    }
    QuarnEmojiImage img{};
    EXPECT_EQ(quarn_emoji_render_freetype("A", 1, 40, &img), 0); // the font has no letters
    // The temporary string lives until the end of the full expression, so its pointer is good for
    // the whole call.
    EXPECT_EQ(quarn_emoji_render_freetype(u8({0x1F600}).c_str(), 4, 2000, &img), 0); // too large
    // The refused renders leave the image empty, so there is nothing to free.
    EXPECT_EQ(img.rgba, nullptr);
}

} // namespace
