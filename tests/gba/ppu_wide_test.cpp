// Extended-view renderer and object pass: margins, providers, windows, pillarbox, edge fill,
// foreign presentation hooks.
#include <gtest/gtest.h>

#include "ppu_fixture.h"

using ppu_test::PpuMem;
using ppu_test::rgb;

namespace {

// The backdrop is deliberately neither black nor a layer colour. A margin that shows the backdrop
// therefore reads differently from one that is blanked, which reads 0, and many expectations below
// depend on that difference.
const uint16_t kBackdrop = rgb(1, 2, 3);
const uint16_t kRed = rgb(31, 0, 0), kGreen = rgb(0, 31, 0);
const uint16_t kYellow = rgb(31, 31, 0), kCyan = rgb(0, 31, 31);

// 288-pixel view: 24 columns of margin on each side.
constexpr uint32_t kW = 288, kLeft = 24, kTop = 8, kH = 176;

// Fixture with one small scene shared by the tests. Background tile 1 is solid red and tile 2
// solid green, object tile 1 is yellow and tile 2 cyan, and BG0's whole map holds tile 1. A test
// switches layers on through dispcnt and changes hooks or registers between calls to px(), which
// renders again each time, so every expectation sees the current state. raw() does not render; it
// reads the rows the last px() left behind.
class Wide : public ::testing::Test {
protected:
    void SetUp() override {
        reset_hooks();
        m.bg_colour(0, kBackdrop);
        m.bg_colour(1, kRed);
        m.bg_colour(2, kGreen);
        m.obj_colour(1, kYellow);
        m.obj_colour(2, kCyan);
        m.solid4(0x20, 1);
        m.solid4(0x40, 2);
        m.solid4(0x10020, 1);
        m.solid4(0x10040, 2);
        // BG0CNT with screen block 8, which starts at 0x4000, and character block 0. The map
        // filled on the next line therefore lies clear of the tiles at 0x20 and 0x40.
        m.io16(0x08, 8 << 8);
        m.fill_map(8, 1);
    }
    void TearDown() override { reset_hooks(); }
    void reset_hooks() { m.hooks = gba::PpuHooks{}; }
    // BGR555 of view column c on console line `line`.
    uint16_t px(int line, int c, uint32_t w = kW, uint32_t left = kLeft) {
        rows = m.wide(line, w, left, kTop, kH);
        // Row 0 of the output is console line -kTop, so the line is shifted before indexing. Line
        // -3, column 100 is row 5, at byte (5 * 288 + 100) * 3 = 4620. The sum is made in int
        // because line may be negative, and it must not go below -kTop.
        return PpuMem::to555(rows.data() + (std::size_t(line + int(kTop)) * w + c) * 3);
    }
    // Raw bytes of a column (to tell blanked black from a black colour).
    const uint8_t* raw(int line, int c) { return rows.data() + (std::size_t(line + int(kTop)) * kW + c) * 3; }
    // Turns on drawing of the rows above and below the screen for BG0. Answer 2 keeps the pixel of
    // the hardware tilemap, so the margins go on showing the scene's own map.
    void margins_authored() {
        m.hooks.tilemap_provider = {+[](void*, int, int, int, uint16_t*) { return 2; }, nullptr};
        m.hooks.authored_margin_layers = 1;
    }
    PpuMem m;
    std::vector<uint8_t> rows;
};

// Rows outside the 160 console lines are drawn only with a provider, an authored layer and no
// pillarbox together; otherwise they are black, not backdrop. Forced blank (0x80 in DISPCNT) turns
// such a row white only under the same conditions, as the last case shows: without a provider it
// stays 0.
TEST_F(Wide, MarginRowNeedsProviderAuthoredAndNoPillarbox) {
    struct Case {
        bool provider, authored, pillarbox, forced_blank;
        uint16_t expected;
    } cases[] = {
        {false, true, false, false, 0},      {true, false, false, false, 0},
        {true, true, true, false, 0},        {true, true, false, false, kRed},
        {true, true, false, true, 0x7FFF},   {false, false, false, true, 0},
    };
    for (const Case& c : cases) {
        reset_hooks();
        m.hooks.tilemap_provider = c.provider ? WsTilemapProvider{+[](void*, int, int, int, uint16_t*) { return 2; }, nullptr}
                                               : nullptr;
        m.hooks.authored_margin_layers = c.authored;
        m.hooks.pillarbox = c.pillarbox;
        m.dispcnt = c.forced_blank ? 0x180 : 0x100;
        // One column from the left margin, one from the native area and one from the right margin,
        // since the rule holds for the row's full width.
        for (int col : {0, 100, int(kW) - 1})
            EXPECT_EQ(px(-3, col), c.expected) << c.provider << c.authored << c.pillarbox << c.forced_blank << " col " << col;
    }
}

TEST_F(Wide, NativeViewLeftMovesTheNativeArea) {
    m.dispcnt = 0x1000;
    m.obj(0, 0, 0, 1);
    // The hook overrides the left position of 8 that px() passes. With 8 the object would cover
    // columns 8..15; with the clamped 16 its first column is 16 and column 15 shows the backdrop.
    m.hooks.native_view_left = 100;  // clamped to W - 240 = 16
    EXPECT_EQ(px(0, 16, 256, 8), kYellow);
    EXPECT_EQ(px(0, 15, 256, 8), kBackdrop);
}

TEST_F(Wide, WithoutProviderTheTilemapWrapsIntoTheMargins) {
    m.dispcnt = 0x100;
    m.fill_map(8, 2);
    for (int row = 0; row < 32; ++row) m.map_entry(8, 31, row, 1);  // map x 248..255 red
    EXPECT_EQ(px(0, 16), kRed);   // screen x -8 -> map x 248
    EXPECT_EQ(px(0, 24), kGreen); // screen x 0
    // Screen x 248 lies past the native 240 columns but still within the 256-pixel map, so it
    // reads map column 31 directly. Wrapping on this side starts only at x 256.
    EXPECT_EQ(px(0, 24 + 248), kRed);
}

TEST_F(Wide, WithoutProviderMarginColumnsTakeWinout) {
    m.dispcnt = 0x2100;
    m.io16(0x40, 240);
    m.io16(0x44, 160);
    m.io16(0x48, 0x01);
    m.io16(0x4A, 0x00);
    EXPECT_EQ(px(0, 30), kRed);
    EXPECT_EQ(px(0, 10), kBackdrop);
    m.io16(0x4A, 0x01);
    EXPECT_EQ(px(0, 10), kRed);
}

// A tilemap provider that answers with tile 2 (green) for every margin pixel.
int provide_green(void*, int, int, int, uint16_t* e) {
    *e = 2;
    return 1;
}

// With a provider the margins do not take WINOUT. When one mask holds across the whole native
// line, they take that mask, so changing WININ alone switches the margin between green and
// backdrop.
TEST_F(Wide, ProviderMarginsFollowTheUniformNativeMask) {
    m.hooks.tilemap_provider = {provide_green, nullptr};
    m.dispcnt = 0x100;
    EXPECT_EQ(px(0, 5), kGreen);  // no window: 0x3F
    m.dispcnt = 0x2100;           // window over the whole native line allowing BG0
    m.io16(0x40, 240);
    m.io16(0x44, 160);
    m.io16(0x48, 0x01);
    EXPECT_EQ(px(0, 5), kGreen);
    m.io16(0x48, 0x00);  // uniform, but BG0 not allowed
    EXPECT_EQ(px(0, 5), kBackdrop);
}

// WININ is 0x01 for x 0..99 and WINOUT is 0x03 for the rest. Both allow BG0, yet the margins go
// blank, because what counts is that the masks differ, not whether the layer is allowed on both
// sides.
TEST_F(Wide, ProviderMarginsBlankWhenTheNativeMaskIsNotUniform) {
    m.hooks.tilemap_provider = {provide_green, nullptr};
    m.dispcnt = 0x2100;
    m.io16(0x40, 100);  // x 0..99
    m.io16(0x44, 160);
    m.io16(0x48, 0x01);
    m.io16(0x4A, 0x03);
    // Called only to render the line; raw() reads the rows it fills.
    px(0, 5);
    const uint8_t* b = raw(0, 5);
    // The three bytes are tested directly because a conversion to five bits per channel could turn
    // a very dark colour into 0 as well.
    EXPECT_EQ(b[0] | b[1] | b[2], 0);
    EXPECT_EQ(PpuMem::to555(raw(0, kW - 1)), 0);
    EXPECT_EQ(PpuMem::to555(raw(0, 30)), kRed);
}

// The native mask is not uniform here either, which would blank the margins without the clamp
// hook. With it, each margin takes the mask of the native column next to it, so the two sides can
// differ.
TEST_F(Wide, ClampedMarginsUseTheEdgeColumnsMask) {
    m.hooks.tilemap_provider = {provide_green, nullptr};
    m.hooks.window_clamp_margins = 1;
    m.dispcnt = 0x2100;
    m.io16(0x40, 10);  // x 0..9
    m.io16(0x44, 160);
    m.io16(0x48, 0x01);
    m.io16(0x4A, 0x00);
    EXPECT_EQ(px(0, 3), kGreen);          // left margin: mask of x 0 (WININ)
    EXPECT_EQ(px(0, kW - 3), kBackdrop);  // right margin: mask of x 239 (WINOUT)
}

// Answer 1 uses the entry the provider stored, 2 keeps the hardware map's pixel, and 0 or an
// unknown value such as 7 leaves the layer transparent. The callback stores tile 2 whatever it
// answers, so red under answer 2 shows that the stored entry is ignored then.
TEST_F(Wide, ProviderAnswersKeepHardwareOrClear) {
    struct Case {
        int answer;
        uint16_t expected;
    } cases[] = {{1, kGreen}, {2, kRed}, {0, kBackdrop}, {7, kBackdrop}};
    for (const Case& c : cases) {
        int answer = c.answer;
        // The unary plus turns the lambda into a plain function pointer, which allows no captures,
        // so the answer travels through the context pointer. It points at a local of the loop
        // body, which has to outlive the px() calls of this case.
        m.hooks.tilemap_provider = {+[](void* ctx, int, int, int, uint16_t* e) {
                                        *e = 2;
                                        return *static_cast<int*>(ctx);
                                    },
                                    &answer};
        m.dispcnt = 0x100;
        EXPECT_EQ(px(0, 5), c.expected) << c.answer;
        EXPECT_EQ(px(0, 30), kRed) << "native column unaffected";
    }
}

// The provider receives a view column counted from the left end of the view, not a screen x. The
// native area is therefore columns 24..263. Answer -1 draws nothing in that column and 0 leaves it
// where it was.
TEST_F(Wide, XProviderSkippingMarginsDrawsOnlyTheNativeColumns) {
    m.hooks.bg_x_provider = {
        +[](void*, int, int column, int, int*) { return (column < int(kLeft) || column >= int(kLeft) + 240) ? -1 : 0; },
        nullptr};
    m.hooks.bg_x_provider_layers = 1;
    m.dispcnt = 0x100;
    EXPECT_EQ(px(0, 23), kBackdrop);
    EXPECT_EQ(px(0, 24), kRed);
    EXPECT_EQ(px(0, 263), kRed);
    EXPECT_EQ(px(0, 264), kBackdrop);
}

TEST_F(Wide, XProviderMovedPixelNeedsTheTargetColumnsWindow) {
    m.hooks.bg_x_provider = {+[](void*, int, int column, int, int* x) {
                                 if (column >= int(kLeft)) return 0;
                                 *x = 100;
                                 return 1;
                             },
                             nullptr};
    m.dispcnt = 0x2100;
    // Window 0 covers x 90..109, so the target x 100 lies inside it while column 5 itself (x -19)
    // lies outside. WINOUT allows BG0 throughout, so the switch from backdrop to red can only come
    // from WININ, the mask at the target.
    m.io16(0x40, (90 << 8) | 110);
    m.io16(0x44, 160);
    m.io16(0x4A, 0x01);
    m.io16(0x48, 0x00);
    EXPECT_EQ(px(0, 5), kBackdrop);
    m.io16(0x48, 0x01);
    EXPECT_EQ(px(0, 5), kRed);
}

// With objects alone the pillarbox hook has no effect and the margins keep the backdrop. Once BG0
// is on they turn black. pillarbox_left blanks one side only, and the right margin goes on showing
// the wrapped tilemap.
TEST_F(Wide, PillarboxBlanksOnlyWhenABackgroundIsEnabled) {
    m.hooks.pillarbox = 1;
    m.dispcnt = 0x1000;  // objects only
    EXPECT_EQ(px(0, 5), kBackdrop);
    m.dispcnt = 0x100;
    EXPECT_EQ(px(0, 5), 0);
    EXPECT_EQ(px(0, kW - 1), 0);
    EXPECT_EQ(px(0, 30), kRed);
    m.hooks.pillarbox = 0;
    m.hooks.pillarbox_left = 1;
    EXPECT_EQ(px(0, 5), 0);
    EXPECT_EQ(px(0, kW - 1), kRed);
}

TEST_F(Wide, UiPixelIsOnTopUnblendedButBlankedInPillarbox) {
    // The callback gets a screen x, so -10 is a margin pixel, and 50 falls on the object at x
    // 48..55. It sets bit 15 in the colour, and the expected picture carries only the 15 colour
    // bits.
    m.hooks.ui_pixel_provider = +[](int x, int, uint16_t* c) {
        if (x != -10 && x != 50) return 0;
        *c = 0x8000 | rgb(4, 5, 6);
        return 1;
    };
    m.dispcnt = 0x1100;
    m.obj(0, 0, 48, 1);
    // 0xBF selects all six layers as first targets with the brighten effect, and a BLDY of 16
    // takes them to full white. Column 51 shows that white, while the UI pixel beside it keeps its
    // own colour.
    m.io16(0x50, 0xBF);  // brighten everything
    m.io16(0x54, 16);
    EXPECT_EQ(px(0, kLeft + 50), rgb(4, 5, 6));
    EXPECT_EQ(px(0, kLeft + 51), 0x7FFF);
    EXPECT_EQ(px(0, kLeft - 10), rgb(4, 5, 6));
    m.hooks.pillarbox = 1;
    EXPECT_EQ(px(0, kLeft - 10), 0);
}

// Scene with a different colour at each native edge: map column 0 uses palette bank 1 (entry 16 +
// 1 = 17) and column 29, x 232..239, uses bank 2 (entry 2 * 16 + 1 = 33). The map between and
// beyond them is green.
class EdgeFill : public Wide {
protected:
    void SetUp() override {
        // Has to run first: it resets the hooks and fills the map with tile 1, which would undo
        // the edge tiles and the edge fill set below.
        Wide::SetUp();
        m.bg_colour(17, rgb(10, 20, 30));
        m.bg_colour(33, rgb(25, 26, 27));
        m.fill_map(8, 2);
        m.map_entry(8, 0, 0, 1 | (1 << 12));
        m.map_entry(8, 29, 0, 1 | (2 << 12));
        m.dispcnt = 0x100;
        m.hooks.pillarbox_edge_fill = 1;
    }
};

TEST_F(EdgeFill, UniformEdgesFillBothMargins) {
    m.hooks.pillarbox = 1;
    EXPECT_EQ(px(0, 0), rgb(10, 20, 30));
    EXPECT_EQ(px(0, 23), rgb(10, 20, 30));
    EXPECT_EQ(px(0, kW - 1), rgb(25, 26, 27));
}

TEST_F(EdgeFill, OneDifferingPixelLeavesBothMarginsBlack) {
    m.hooks.pillarbox = 1;
    // Tile 3 differs from a solid tile in one pixel of its top row. Placed in map column 29, it
    // puts that pixel at x 235, inside the edge strip and not on the outermost column. The left
    // edge is still uniform, yet its margin stays black too.
    m.tile4(0x60, [](int x, int y) { return x == 3 && y == 0 ? 2 : 1; });
    m.map_entry(8, 29, 0, 3 | (2 << 12));
    EXPECT_EQ(px(0, 0), 0);
    EXPECT_EQ(px(0, kW - 1), 0);
}

TEST_F(EdgeFill, OneSidedPillarboxDoesNotFill) {
    m.hooks.pillarbox_left = 1;
    EXPECT_EQ(px(0, 0), 0);
    EXPECT_EQ(px(0, kLeft + 240 + 10), kGreen);  // tilemap continues on the right
}

TEST_F(Wide, AffineBackgroundKeepsScreenPositionInTheMargin) {
    PpuMem a;
    a.bg_colour(0, kBackdrop);
    a.bg_colour(2, kGreen);
    a.bg_colour(3, rgb(0, 0, 31));
    a.solid8(64, 2);
    a.solid8(192, 3);
    std::memset(&a.vram[9 * 0x800], 3, 256);
    a.vram[9 * 0x800 + 11] = 1;  // texels 88..95 of row 0
    a.io16(0x20, 256);
    a.dispcnt = 0x402;
    // The map is 16 by 16 tiles, 128 pixels wide, and 40 margin columns put column 0 at texel -40.
    // With wrapping that is texel 88, in the green tile 11; without it the point is off the map
    // and shows the backdrop. Column 40 is texel 0 and is blue either way.
    for (bool wrap : {false, true}) {
        a.io16(0x0C, (9 << 8) | (wrap ? 0x2000 : 0));
        std::vector<uint8_t> out = a.wide(0, 280, 40, 0, 160);
        EXPECT_EQ(PpuMem::to555(out.data()), wrap ? kGreen : kBackdrop) << wrap;
        EXPECT_EQ(PpuMem::to555(out.data() + 40 * 3), rgb(0, 0, 31)) << wrap;
    }
}

TEST_F(Wide, AffineFilterMixesOpaqueNeighboursOnly) {
    PpuMem a;
    a.bg_colour(1, rgb(16, 16, 16));
    a.bg_colour(2, rgb(0, 0, 0));
    a.tile8(64, [](int x, int) { return x < 4 ? 1 : 2; });
    a.tile8(128, [](int x, int) { return x < 4 ? 1 : 0; });
    a.io16(0x20, 256);
    a.io16(0x26, 256);
    a.dispcnt = 0x402;
    a.io16(0x0C, 9 << 8);
    a.vram[9 * 0x800] = 1;
    a.vram[9 * 0x800 + 1] = 2;
    // Pixel 3 now samples at 3.5, halfway between grey 16 and black 0, which gives 8. Pixel 11
    // samples at 11.5, where texel 12 is transparent, so it stays at 16 and is not darkened. Black
    // in the first tile is an opaque colour, which keeps the two cases apart.
    a.io32(0x28, 0x80);  // half a texel right
    a.hooks.affine_filter_enabled = 1;
    a.hooks.affine_filter_provider = +[](int, int) { return 1; };
    std::vector<uint8_t> out = a.wide(0, 240, 0, 0, 160);
    EXPECT_EQ(PpuMem::to555(out.data() + 3 * 3), rgb(8, 8, 8));     // texel 3 mixed with texel 4
    EXPECT_EQ(PpuMem::to555(out.data() + 11 * 3), rgb(16, 16, 16)); // texel 11: right neighbour transparent
}

// Object X has nine bits, so 500 means -12 and the 16-pixel object covers x -12..3, columns
// 12..27. X 230 with 32 pixels covers x 230..261, and column 269 is x 245. Clipping cuts the
// pixels outside 0..239 but keeps the rest of the object.
TEST_F(Wide, ObjectPlacementAcrossTheMargins) {
    struct Case {
        const char* name;
        uint32_t a1;
        bool clip;
        int column;
        uint16_t expected;
    } cases[] = {
        {"X 500 lands in the left margin", 500 | (1 << 14), false, 12, kYellow},
        {"X 500 clipped to the native area", 500 | (1 << 14), true, 12, kBackdrop},
        {"X 500 clipped keeps the native columns", 500 | (1 << 14), true, 24, kYellow},
        {"X 230 runs into the right margin", 230 | (2 << 14), false, 24 + 245, kYellow},
        {"X 230 clipped at 240", 230 | (2 << 14), true, 24 + 245, kBackdrop},
    };
    m.dispcnt = 0x1040;
    // DISPCNT bit 6 selects one-dimensional object mapping, in which a 32 by 32 object reads 16
    // consecutive tiles, so all of them are made solid.
    for (int t = 0; t < 16; ++t) m.solid4(0x10000 + t * 32, 1);
    for (const Case& c : cases) {
        m.obj(0, 0, c.a1, 0);
        m.hooks.obj_native_clip = c.clip;
        EXPECT_EQ(px(0, c.column), c.expected) << c.name;
    }
}

TEST_F(Wide, MarginRowObjectsNeedAProviderY) {
    margins_authored();
    m.dispcnt = 0x1000;
    m.obj(0, 0, 0, 1);
    m.obj(1, 0, 8, 2);
    EXPECT_EQ(px(-4, kLeft), kBackdrop);
    // Object 0 is given Y -8 and so covers lines -8..-1, which include line -4. Object 1 gets
    // answer 0 and stays off the margin row although it stands right beside it.
    m.hooks.obj_attr_y_provider = {+[](void*, int obj, uint16_t, uint16_t, uint16_t, int* y) {
                                       if (obj != 0) return 0;
                                       *y = -8;
                                       return 1;
                                   },
                                   nullptr};
    EXPECT_EQ(px(-4, kLeft), kYellow);
    EXPECT_EQ(px(-4, kLeft + 8), kBackdrop);
}

// X 508 means -4, so the object straddles the left border and column kLeft - 2 is in the margin,
// where WINOUT allows nothing. The regular object is cut there, but the affine one is drawn once
// margins are authored.
TEST_F(Wide, AuthoredMarginsLetAffineObjectsIgnoreTheWindow) {
    margins_authored();
    m.dispcnt = 0x3040;
    m.io16(0x40, 240);
    m.io16(0x44, 160);
    m.io16(0x48, 0x3F);
    m.io16(0x4A, 0x00);  // margins: nothing allowed
    m.obj_matrix(0, 256, 0, 0, 256);
    m.obj(0, 0, 508, 1);  // regular, x -4..3
    EXPECT_EQ(px(0, kLeft - 2), kBackdrop) << "regular object needs the margin mask";
    EXPECT_EQ(px(0, kLeft + 2), kYellow);
    m.obj(0, 0x100, 508, 1);  // affine, same place
    EXPECT_EQ(px(0, kLeft - 2), kYellow) << "affine object drawn whatever the mask";
}

TEST_F(Wide, SemiTransparentAffineObjectEffectsInTheMargins) {
    margins_authored();
    m.dispcnt = 0x3140;  // BG0, objects, window 0
    m.io16(0x40, 240);
    m.io16(0x44, 160);
    m.io16(0x48, 0x3F);
    m.io16(0x4A, 0x11);  // margins: BG0 and objects, no effects
    m.io16(0x50, 0x0100);
    m.io16(0x52, 8 | (8 << 8));
    m.obj_matrix(0, 256, 0, 0, 256);
    m.obj(0, 0x0500, 508, 1);  // semi-transparent affine at x -4..3
    m.obj(1, 0x0500, 236, 1);  // semi-transparent affine at x 236..243
    // Yellow and red at 8/16 each give red (248 + 248) / 16 = 31 and green 248 / 16 = 15, rounded
    // down. WINOUT lacks the effects bit, so the left margin blends in spite of the mask while the
    // right one shows plain yellow.
    const uint16_t blended = rgb(31, 15, 0);
    EXPECT_EQ(px(0, kLeft - 2), blended) << "left margin forces effects";
    EXPECT_EQ(px(0, kLeft + 242), kYellow) << "right margin follows the mask";
}

struct MarginRow {
    static inline WsObjMarginPixel pixels[8];
    static inline int first_x = 0, count = 0, calls = 0;
    static const WsObjMarginPixel* provide(int, int* fx, int* n) {
        ++calls;
        *fx = first_x;
        *n = count;
        return pixels;
    }
};

// A row starting at x -10 with 8 pixels covers -10..-3. The count of 1281 is announced over an
// array of 8, so such a row has to be refused from its numbers before its pixels are read.
TEST_F(Wide, MarginProviderRowValidation) {
    m.dispcnt = 0x1000;
    for (auto& p : MarginRow::pixels) p = WsObjMarginPixel{int16_t(kCyan), 0, 0, 0};
    m.hooks.obj_margin_provider = MarginRow::provide;
    struct Case {
        int first_x, count;
        uint16_t expected;
    } cases[] = {{-10, 8, kCyan}, {-10, 0, kBackdrop}, {-10, 1281, kBackdrop}, {-1281, 8, kBackdrop}};
    for (const Case& c : cases) {
        MarginRow::first_x = c.first_x;
        MarginRow::count = c.count;
        EXPECT_EQ(px(0, kLeft - 10), c.expected) << c.first_x << " " << c.count;
    }
    MarginRow::count = 8;
    MarginRow::first_x = -10;
    MarginRow::calls = 0;
    // Under the pillarbox the provider is not even asked, which the call counter checks.
    m.hooks.pillarbox = 1;
    px(0, 0);
    EXPECT_EQ(MarginRow::calls, 0);
}

// The provider's entry has priority 1 and order 5, and order is compared with object indices. At
// equal priority object 4 comes before it and object 6 after it, so the same pixel shows yellow
// first and cyan once object 4 is disabled.
TEST_F(Wide, MarginProviderEntriesSortByPriorityAndOrder) {
    m.dispcnt = 0x1000;
    m.hooks.obj_margin_provider = MarginRow::provide;
    MarginRow::first_x = -10;
    MarginRow::count = 1;
    MarginRow::pixels[0] = WsObjMarginPixel{int16_t(kCyan), 1, 5, 0};
    m.obj(4, 0, 502, 1 | (1 << 10));  // priority 1, index 4, covers x -10..-3
    EXPECT_EQ(px(0, kLeft - 10), kYellow);
    m.obj(4, 0x0200, 0, 0);
    m.obj(6, 0, 502, 1 | (1 << 10));
    EXPECT_EQ(px(0, kLeft - 10), kCyan);
}

// An entry at native x 100 is ignored on a console line, where object memory supplies the objects,
// but used on line -2. The margins must be authored for that row to be drawn at all.
TEST_F(Wide, MarginProviderNativeEntriesOnlyOnMarginRows) {
    m.dispcnt = 0x1000;
    margins_authored();
    m.hooks.obj_margin_provider = MarginRow::provide;
    MarginRow::first_x = 100;
    MarginRow::count = 1;
    MarginRow::pixels[0] = WsObjMarginPixel{int16_t(kCyan), 0, 0, 0};
    EXPECT_EQ(px(0, kLeft + 100), kBackdrop);
    EXPECT_EQ(px(-2, kLeft + 100), kCyan);
}

TEST(ForeignPresentation, ScreenOverlayMixesOrIsIgnored) {
    PpuMem m;
    m.bg_colour(0, 0);
    static uint16_t colours[64];
    static uint8_t alpha[64];
    for (auto& c : colours) c = 0x7FFF;
    struct Case {
        const char* name;
        uint16_t width, reserved;
        uint8_t a;
        uint16_t expected;
    } cases[] = {{"alpha 16 replaces", 4, 0, 16, 0x7FFF},
                 {"alpha 8 is the rounded average", 4, 0, 8, rgb(16, 15, 16)},
                 {"alpha 0 leaves the screen", 4, 0, 0, 0},
                 {"width 65 is ignored", 65, 0, 16, 0},
                 {"reserved field set is ignored", 4, 1, 16, 0}};
    for (const Case& c : cases) {
        for (auto& a : alpha) a = c.a;
        gba::GbaForeignScreenOverlay o{1, colours, alpha, 10, 5, c.width, 1, 64, c.reserved, 0};
        m.hooks.foreign_screen_overlay = &o;
        EXPECT_EQ(m.native_px(5, 11), c.expected) << c.name;
        EXPECT_EQ(m.native_px(6, 11), 0) << c.name << ": only its own rows";
    }
    m.hooks.clear_foreign();
}

// A record that passes validation, used as the base for the tests below. The focus box spans x
// 100..140 and y 60..100, and moving its centre to (60, 40) shifts an object by (-60, -40).
gba::GbaForeignObjFocusTransform focus_record() {
    gba::GbaForeignObjFocusTransform t{};
    t.version = 9;
    t.focus_x = 120;
    t.focus_y = 80;
    t.target_x = 60;
    t.target_y = 40;
    t.half_width = 20;
    t.half_height = 20;
    return t;
}

// Status 0 is kept, 1 moved and 2 hidden; a hidden object keeps its coordinates. Scaling works
// about the focus centre: 60 + (110 - 120) * 192 / 256 = 52.5 becomes 52. The 16-pixel object at
// (95, 85) has its centre (103, 93) in the box but its left corners outside, so flag 0x02 rejects
// it.
TEST(ForeignPresentation, ObjectFocusMovesScalesAndHides) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint16_t scale;
        uint32_t tile;
        int32_t x, y, w, h;
        int32_t status, out_x, out_y, out_scale;
    } cases[] = {
        {"moved unscaled", 0, 0, 0, 110, 70, 8, 8, 1, 50, 30, 256},
        {"moved and scaled", 0x04, 192, 5, 110, 70, 8, 8, 1, 52, 32, 192},
        {"outside the focus kept", 0, 0, 0, 10, 10, 8, 8, 0, 10, 10, 256},
        {"corner rule rejects centre-only", 0x02, 0, 0, 95, 85, 16, 16, 0, 95, 85, 256},
        {"centre inside counts without bit 1", 0, 0, 0, 95, 85, 16, 16, 1, 35, 45, 256},
        {"unselected hidden with bit 4", 0x14, 0, 900, 110, 70, 8, 8, 2, 110, 70, 256},
        {"unselected large hidden with bit 3", 0x0C, 0, 900, 110, 70, 32, 8, 2, 110, 70, 256},
        {"unselected small kept with bit 3", 0x0C, 0, 900, 110, 70, 16, 8, 0, 110, 70, 256},
    };
    for (const Case& c : cases) {
        gba::GbaForeignObjFocusTransform t = focus_record();
        t.flags = c.flags;
        t.scale = c.scale;
        // With tile selection on, tiles 0..15 are selected, so tile 5 is moved and tile 900 counts
        // as unselected.
        if (c.flags & 0x04) {
            t.tile_start = 0;
            t.tile_count = 16;
        }
        // The function rewrites the position through these pointers, so every case works on its
        // own copies.
        int32_t x = c.x, y = c.y;
        gba::ForeignObjFocusResult r = gba::apply_foreign_obj_focus(&t, &x, &y, c.w, c.h, c.tile, true, 3);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(x, c.out_x) << c.name;
        EXPECT_EQ(y, c.out_y) << c.name;
        EXPECT_EQ(r.scale, c.out_scale) << c.name;
    }
}

// Each case starts from the valid record and edits only what its rule concerns. For example, tiles
// 1000 + 30 = 1030 run past 1024.
TEST(ForeignPresentation, FocusRecordRules) {
    struct Case {
        const char* name;
        void (*edit)(gba::GbaForeignObjFocusTransform&);
        bool valid;
    } cases[] = {
        {"plain record", [](gba::GbaForeignObjFocusTransform&) {}, true},
        {"wrong version", [](gba::GbaForeignObjFocusTransform& t) { t.version = 8; }, false},
        {"flags above 63", [](gba::GbaForeignObjFocusTransform& t) { t.flags = 64; }, false},
        {"keep masks need tile selection", [](gba::GbaForeignObjFocusTransform& t) { t.flags = 0x20; }, false},
        {"tile range past 1024",
         [](gba::GbaForeignObjFocusTransform& t) {
             t.flags = 0x04;
             t.tile_start = 1000;
             t.tile_count = 30;
         },
         false},
        {"scale below 128",
         [](gba::GbaForeignObjFocusTransform& t) {
             t.flags = 0x04;
             t.tile_count = 1;
             t.scale = 100;
         },
         false},
        {"source rectangle without background mask",
         [](gba::GbaForeignObjFocusTransform& t) {
             t.source_present = 1;
             t.source_width = t.source_height = 1;
             t.dest_width = t.dest_height = 1;
         },
         false},
        {"stray destination without source", [](gba::GbaForeignObjFocusTransform& t) { t.dest_x = 3; }, false},
        {"half width above 240", [](gba::GbaForeignObjFocusTransform& t) { t.half_width = 241; }, false},
    };
    for (const Case& c : cases) {
        gba::GbaForeignObjFocusTransform t = focus_record();
        c.edit(t);
        EXPECT_EQ(gba::valid_foreign_obj_focus(&t), c.valid) << c.name;
    }
    EXPECT_FALSE(gba::valid_foreign_obj_focus(nullptr));
}

} // namespace

namespace {

TEST_F(Wide, XyProviderMapsMarginPixelsToOtherScreenPoints) {
    m.dispcnt = 0x100;
    m.fill_map(8, 2);
    m.map_entry(8, 0, 1, 1);  // map tile (0, 1): screen x 0..7, lines 8..15 red
    // Static so that the lambda can read it without a capture; the hook takes a plain function
    // pointer.
    static int target_y;
    m.hooks.bg_xy_provider = +[](int, int x, int line, int* xo, int* yo) {
        if (x >= 0) return 0;
        *xo = 3;
        *yo = line + target_y;
        return 1;
    };
    m.hooks.bg_xy_provider_layers = 1;
    target_y = 8;
    EXPECT_EQ(px(0, 5), kRed) << "drawn from (3, 8)";
    EXPECT_EQ(px(0, 30), kGreen) << "native pixels unmapped";
    // A mapped point on another line inside no window, with the object window enabled, is skipped.
    m.dispcnt = 0xA100;
    m.io16(0x40, 240);
    m.io16(0x44, (0 << 8) | 4);  // window 0 covers lines 0..3
    m.io16(0x48, 0x01);
    // Both halves of WINOUT allow BG0, so the backdrop expected next comes from the skipped target
    // point, not from a mask that forbids the layer.
    m.io16(0x4A, 0x0101);
    EXPECT_EQ(px(0, 5), kBackdrop);
    target_y = 2;  // inside window 0 on line 2: allowed
    EXPECT_EQ(px(0, 5), kGreen);
}

TEST_F(Wide, ForeignBackgroundReplacesTheBackgroundsOfNativeRows) {
    static uint16_t picture[240 * 160];
    for (auto& c : picture) c = kCyan;
    m.dispcnt = 0x1100;
    m.obj(0, 0, 20, 1);
    m.hooks.foreign_background = picture;
    EXPECT_EQ(m.native_px(0, 5), kCyan);
    EXPECT_EQ(m.native_px(0, 21), kYellow) << "objects stay in front";
    m.hooks.clear_foreign();
    EXPECT_EQ(m.native_px(0, 5), kRed);
}

// The object at (110, 70) is inside the focus box and moves by (-60, -40) to (50, 30), in the
// native and the wide picture alike. Its tile 1 is outside the later selection of tile 100, so it
// then shows at neither place.
TEST_F(Wide, ForeignObjectFocusMovesObjectsInBothRenderers) {
    gba::GbaForeignObjFocusTransform t{};
    t.version = 9;
    t.focus_x = 120;
    t.focus_y = 80;
    t.target_x = 60;
    t.target_y = 40;
    t.half_width = 20;
    t.half_height = 20;
    m.hooks.foreign_obj_focus = &t;
    m.dispcnt = 0x1000;
    m.obj(0, 70, 110, 1);
    EXPECT_EQ(m.native_px(30, 50), kYellow);
    EXPECT_EQ(m.native_px(70, 110), kBackdrop);
    EXPECT_EQ(px(30, kLeft + 50), kYellow);
    t.flags = 0x14;  // tile selection without a match, hide unselected at the focus
    t.tile_count = 1;
    t.tile_start = 100;
    EXPECT_EQ(m.native_px(30, 50), kBackdrop);
    EXPECT_EQ(m.native_px(70, 110), kBackdrop);
    m.hooks.clear_foreign();
}

} // namespace
