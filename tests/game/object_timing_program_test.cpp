// The object-timing cartridge through the program, headless, in the default mode and in forced
// interpretation: objects switched on mid-frame appear two lines after the write, the picture
// comes back two lines after forced blank is left, and an object with mosaic that starts inside
// a block shows nothing of itself until the screen's next block. The dumped frame shows it; the
// dumped state holds the lines the cartridge's writes landed on.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cartridges/object_timing/object_timing.h"
#include "program_helpers.h"
#include "state_words.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;
using program_test::Scratch;

struct Mode {
    const char* name;
    std::vector<std::string> env;
};
const Mode kModes[] = {{"default", {}}, {"forced interpretation", {"TOLVANE_FORCE_INTERP=1"}}};

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kYellow{255, 255, 0};
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kCyan{0, 255, 255};

// What the cartridge's frame shows at (x, y).
Rgb expected(int x, int y) {
    if (y < OBJT_OBJ_LINE + 2) return kBlack;
    if (y >= OBJT_BLANK_LINE && y < OBJT_PICTURE_LINE + 2) return kWhite;
    if (x < 64) return kYellow;
    const int ox = x - OBJT_MOSAIC_X, oy = y - OBJT_MOSAIC_Y;
    if (ox < 0 || ox >= 8 || oy < 0 || oy >= 8) return kBlack;
    // The block holding the object's first column and line starts before it.
    const int first_block_x = OBJT_MOSAIC_SIZE - OBJT_MOSAIC_X % OBJT_MOSAIC_SIZE;
    const int first_block_y = OBJT_MOSAIC_SIZE - OBJT_MOSAIC_Y % OBJT_MOSAIC_SIZE;
    if (ox < first_block_x || oy < first_block_y) return kBlack;
    const int tx = ox - (x % OBJT_MOSAIC_SIZE), ty = oy - (y % OBJT_MOSAIC_SIZE);
    if (ty < 4) return tx < 4 ? kRed : kGreen;
    return tx < 4 ? kBlue : kCyan;
}

// The cartridge's EWRAM words from a state the program dumped.
std::vector<uint32_t> result_words(const fs::path& state, const fs::path& rom) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(tolvane::platform::read_file(state, &bytes, 64u << 20));
    return program_test::ewram_words_of_state("object_timing", bytes, program_test::sha1_of_file(rom), OBJT_RESULT_BASE, OBJT_SLOT_COUNT);
}

TEST(ObjectTimingProgram, LateEnablesAndObjectMosaicInTheDumpedFrame) {
    const fs::path toml = tolvane_test::cartridge("object_timing").parent_path() / "game.toml";
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        Scratch s("object_timing");
        const fs::path png = s.dir / "frame.png", state = s.dir / "end.state";
        const auto r = s.run({"--no-window", "--frames", "10", "--dump-png", png.string(), "--dump-state", state.string(),
                              "--save-path", (s.dir / "o.sav").string(), "--state-dir", s.dir.string(), toml.string()},
                             {}, mode.env);
        ASSERT_EQ(r.exit_code, 0) << r.output;

        const std::vector<uint32_t> w = result_words(state, tolvane_test::cartridge("object_timing"));
        ASSERT_EQ(w.size(), size_t(OBJT_SLOT_COUNT));
        ASSERT_EQ(w[OBJT_SLOT_MAGIC], OBJT_MAGIC);
        EXPECT_GE(w[OBJT_SLOT_FRAMES], 5u);
        // Each write lands inside the visible part of its line, before that line is drawn.
        EXPECT_EQ(w[OBJT_SLOT_OBJ_LINE], uint32_t(OBJT_OBJ_LINE));
        EXPECT_EQ(w[OBJT_SLOT_BLANK_LINE], uint32_t(OBJT_BLANK_LINE));
        EXPECT_EQ(w[OBJT_SLOT_PICTURE_LINE], uint32_t(OBJT_PICTURE_LINE));

        int width = 0, height = 0, n = 0;
        std::unique_ptr<uint8_t, void (*)(void*)> px(stbi_load(png.c_str(), &width, &height, &n, 3), stbi_image_free);
        ASSERT_TRUE(px) << "no frame dumped\n" << r.output;
        ASSERT_EQ(width, 240);
        ASSERT_EQ(height, 160);
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = px.get() + (y * width + x) * 3;
                const Rgb got{p[0], p[1], p[2]}, want = expected(x, y);
                if (got == want) continue;
                if (++wrong <= 8)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(got.r) << "," << int(got.g) << ","
                                  << int(got.b) << " instead of " << int(want.r) << "," << int(want.g) << ","
                                  << int(want.b);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
