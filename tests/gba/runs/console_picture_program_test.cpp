// The picture stage of the console-behaviour cartridge through the program, headless, as a
// player runs it: the frame it dumps shows mosaic on a background and an object, and a
// background switched on mid-frame appearing a few lines later.
#include <gtest/gtest.h>

#include <memory>

#include "cartridges/console_cases/console_cases.h"
#include "game/program_helpers.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

constexpr Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kYellow{255, 255, 0};
constexpr Rgb kBlue{0, 0, 255}, kWhite{255, 255, 255};

int snap3(int v) { return v - v % 3; }

// What the picture stage draws at (x, y).
Rgb expected(int x, int y) {
    const int ox = x - PICTURE_OBJ_X, oy = y - PICTURE_OBJ_Y;
    if (ox >= 0 && ox < 8 && oy >= 0 && oy < 8) {
        // 3 x 3 object mosaic from the object's corner (which starts a block on screen too).
        return ((snap3(x) - PICTURE_OBJ_X + snap3(y) - PICTURE_OBJ_Y) & 1) ? kWhite : kBlue;
    }
    if (x < 64) return y >= PICTURE_BG1_ON_LINE + 3 ? kYellow : kBlack;
    // 3 x 3 background mosaic from the screen's corner; the block at 63-65 shows column 63,
    // where BG0 has no tile.
    if (snap3(x) < 64) return kBlack;
    return ((snap3(x) + snap3(y)) & 1) ? kGreen : kRed;
}

TEST(ConsolePictureProgram, MosaicAndLateBackgroundEnableInTheDumpedFrame) {
    program_test::Scratch s("console_picture");
    const fs::path rom = tolvane_test::cartridge("console_cases");
    const fs::path png = s.dir / "frame.png";
    // The keypad case waits 60 frames for a key nobody presses; the picture stage follows.
    auto r = s.run({"--no-window", "--frames", "120", "--rom", rom.string(), "--rom-sha1", program_test::sha1_of_file(rom),
                    "--bios", tolvane_test::project_bios().string(), "--save-path", (s.dir / "x.sav").string(),
                    "--dump-png", png.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    int w = 0, h = 0, n = 0;
    std::unique_ptr<uint8_t, void (*)(void*)> px(stbi_load(png.c_str(), &w, &h, &n, 3), stbi_image_free);
    ASSERT_TRUE(px) << "no frame dumped\n" << r.output;
    ASSERT_EQ(w, 240);
    ASSERT_EQ(h, 160);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = px.get() + (y * w + x) * 3;
            const Rgb got{p[0], p[1], p[2]}, want = expected(x, y);
            if (got == want) continue;
            if (++wrong <= 8) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(got.r) << "," << int(got.g) << ","
                              << int(got.b) << " instead of " << int(want.r) << "," << int(want.g) << "," << int(want.b);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
