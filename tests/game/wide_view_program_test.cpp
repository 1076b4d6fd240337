// The wide view through the real program: a headless run of the demo at 284 columns fills each
// margin line with the uniform tile at that line's native edge (the demo's checkerboard is made
// of one-colour tiles), not with the picture the background would wrap around to.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <array>

#include "program_helpers.h"

using program_test::Scratch;
namespace fs = std::filesystem;

TEST(WideViewProgram, DemoMarginsRepeatTheEdgeTiles) {
    Scratch s("wide_view");
    const fs::path rom = s.copy_in(tolvane_test::cartridge("demo"), "demo/demo.gba");
    const fs::path bios = s.copy_in(tolvane_test::project_bios(), "demo/bios.bin");
    const fs::path toml = s.write("demo/game.toml", "[game]\nshort_name = \"demo\"\n[bios]\npath = \"bios.bin\"\nsha1 = \"" +
                                                        program_test::sha1_of_file(bios) + "\"\n[rom]\npath = \"demo.gba\"\nsha1 = \"" +
                                                        program_test::sha1_of_file(rom) + "\"\n");
    const fs::path png = s.dir / "wide.png";
    const auto r = s.run({"--no-window", "--frames", "30", "--view-width", "284", "--dump-png", png.string(), toml.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    int w = 0, h = 0, n = 0;
    uint8_t* px = stbi_load(png.string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, 284);
    ASSERT_EQ(h, 160);
    auto at = [&](int x, int y) { return std::array<int, 3>{px[(y * w + x) * 3], px[(y * w + x) * 3 + 1], px[(y * w + x) * 3 + 2]}; };
    int mismatches = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 22; ++x) {
            mismatches += at(x, y) != at(22, y);
            mismatches += at(262 + x, y) != at(261, y);
        }
    EXPECT_EQ(mismatches, 0);
    // The background itself would show its last column (native 224..255) left of the screen.
    EXPECT_NE(at(10, 40), at(22 + 230, 40));
    stbi_image_free(px);
}
