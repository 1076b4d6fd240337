// The wide view through the real program: a headless run of the demo at 284 columns fills each
// margin line with the uniform tile at that line's native edge (the demo's checkerboard is made
// of one-colour tiles), not with the picture the background would wrap around to; a field
// screen shows its map in the margins and its HUD at the view's edges.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <array>
#include <map>
#include <set>
#include <vector>

#include "cartridges/field_view/field_view.h"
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

namespace {

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    std::array<int, 3> at(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

Picture load_png(const fs::path& png) {
    Picture p;
    int n = 0;
    uint8_t* px = stbi_load(png.string().c_str(), &p.w, &p.h, &n, 3);
    if (px) p.rgb.assign(px, px + size_t(p.w) * p.h * 3);
    stbi_image_free(px);
    return p;
}

// The tile the field map holds at map pixel (x, y).
int field_tile(int x, int y) {
    const int m = FIELD_METATILE(x >> 4, y >> 4);
    return FIELD_QUARTER_TILE(m, ((x >> 3) & 1) + 2 * ((y >> 3) & 1));
}

bool in_left_hud(int y) { return y >= 8 * HUD_LEFT_ROW0 && y < 8 * (HUD_LEFT_ROW0 + HUD_LEFT_ROWS); }
bool in_right_hud(int y) { return y >= 8 * HUD_RIGHT_ROW0 && y < 8 * (HUD_RIGHT_ROW0 + HUD_RIGHT_ROWS); }

} // namespace

// The field_view cartridge lays out its field map, camera and HUD the way the game does. At
// 284 columns the game layer matches BG0 to the map, so each margin shows the map beyond the
// native edge (not the edge tile repeated), and the HUD panels move out to the view's edges,
// their native place showing the field behind them.
TEST(WideViewProgram, FieldMapFillsTheMarginsAndTheHudMovesToTheEdges) {
    Scratch s("field_view");
    const fs::path toml = tolvane_test::cartridge_dir() / "field_view" / "game.toml";
    const fs::path narrow_png = s.dir / "narrow.png", wide_png = s.dir / "wide.png";
    const auto narrow = s.run({"--no-window", "--frames", "10", "--dump-png", narrow_png.string(), toml.string()}, {},
                              {"GELVO_WS_DEBUG=1"});
    ASSERT_EQ(narrow.exit_code, 0) << narrow.output;
    const auto wide = s.run({"--no-window", "--frames", "10", "--view-width", "284", "--dump-png", wide_png.string(),
                             toml.string()},
                            {}, {"GELVO_WS_DEBUG=1"});
    ASSERT_EQ(wide.exit_code, 0) << wide.output;
    EXPECT_TRUE(program_test::has_line(wide.output, "gelvo_ws f=10 field=1 map[bg0..3]=0,-1,-1,-1 edge=0/0\n")) << wide.output;
    EXPECT_FALSE(program_test::has_line(narrow.output, "field=1")) << "a native view matches nothing";

    const Picture n = load_png(narrow_png), w = load_png(wide_png);
    ASSERT_EQ(n.w, 240);
    ASSERT_EQ(w.w, 284);
    ASSERT_EQ(w.h, 160);
    // The colour of each map tile, from the native picture outside the HUD; eight apart.
    std::map<int, std::array<int, 3>> colour;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x) {
            if ((in_left_hud(y) && x < 8 * HUD_LEFT_COLS) || (in_right_hud(y) && x >= 8 * HUD_RIGHT_COL0)) continue;
            const int t = field_tile(FIELD_CAM_X + x, FIELD_CAM_Y + y);
            if (!colour.count(t)) colour[t] = n.at(x, y);
            ASSERT_EQ(colour[t], n.at(x, y)) << "tile " << t << " at " << x << "," << y;
        }
    ASSERT_EQ(colour.size(), 8u);
    std::set<std::array<int, 3>> distinct;
    for (const auto& [t, c] : colour) distinct.insert(c);
    ASSERT_EQ(distinct.size(), 8u);

    const int left = 22, right_hud = 8 * (30 - HUD_RIGHT_COL0), left_hud = 8 * HUD_LEFT_COLS;
    int wrong = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 284; ++x) {
            const int nx = x - left;
            std::array<int, 3> want = colour[field_tile(FIELD_CAM_X + nx, FIELD_CAM_Y + y)];
            if (in_left_hud(y) && x < left_hud) want = n.at(x, y);                          // the panel at the left edge
            if (in_right_hud(y) && x >= 284 - right_hud) want = n.at(240 - (284 - x), y);  // and at the right edge
            if (w.at(x, y) != want && ++wrong < 5)
                ADD_FAILURE() << "wide pixel " << x << "," << y << " is not what the map and the HUD put there";
        }
    EXPECT_EQ(wrong, 0);
}
