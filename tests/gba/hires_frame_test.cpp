// High-resolution affine frame: magnified frames, per-sub-pixel affine sampling, surface cache,
// latch validity and the memory budget.
#include <gtest/gtest.h>

#include <stdexcept>

#include "gba/gba_high_resolution.h"
#include "gba/gba_ppu.h"
#include "ppu_fixture.h"

using gba::GbaHighResolutionFrame;
using gba::GbaPpu;
using ppu_test::PpuMem;
using ppu_test::rgb;

namespace {

// Accepts every line, so affine layers are sampled at sub-pixel precision over the whole frame; a
// null predicate leaves the frame merely magnified.
bool all_lines(int, int) { return true; }

uint16_t hires_px(const GbaHighResolutionFrame& f, const uint8_t* img, uint32_t x, uint32_t y) {
    // x and y count output pixels, so a row is width * scale pixels of 3 bytes. At 240 wide and
    // scale 2, pixel (1, 1) starts at byte (480 + 1) * 3 = 1443.
    return PpuMem::to555(img + (std::size_t(y) * f.width() * f.scale() + x) * 3);
}

void render_frame(GbaPpu& p, PpuMem& m, int skip_line = -1) {
    for (uint32_t l = 0; l < 160; ++l) {
        if (int(l) == skip_line) continue;
        p.render_scanline(l, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
    }
    p.mark_framebuffer_latched();
}

// Mode 2 BG2, 128x128, map cell 0 = tile 1 whose texel x has palette index x + 1.
void affine_scene(PpuMem& m, bool wrap) {
    m.dispcnt = 0x402;
    // Screen base 9 puts the map at 9 * 0x800, where cell 0 is set below; bit 13 makes the layer
    // repeat outside its 128x128 area.
    m.io16(0x0C, (9 << 8) | (wrap ? 0x2000 : 0));
    // PA in 1/256 texels: 256 moves one texel for each native pixel, so half a texel for each
    // sub-pixel at scale 2.
    m.io16(0x20, 256);
    m.tile8(64, [](int x, int) { return x + 1; });
    m.vram[9 * 0x800] = 1;
    // Texel x shows up as red x + 1, so a test can read the sampled position off the colour. Blue
    // 20 means that no layer covered the pixel.
    for (int i = 1; i <= 8; ++i) m.bg_colour(i, rgb(i, 0, 0));
    m.bg_colour(0, rgb(0, 0, 20));
}

TEST(HiresFrame, NullPredicateMagnifiesTheNormalImage) {
    PpuMem m;
    m.bg_colour(0, rgb(3, 4, 5));
    m.bg_colour(1, rgb(31, 0, 0));
    m.solid4(0x20, 1);
    m.io16(0x08, 8 << 8);
    m.map_entry(8, 1, 1, 1);
    m.dispcnt = 0x100;
    GbaPpu p;
    ASSERT_TRUE(p.set_internal_resolution(2, nullptr));
    render_frame(p, m);
    const GbaHighResolutionFrame* f = p.high_resolution_frame();
    ASSERT_TRUE(f->latched_valid());
    ASSERT_EQ(f->width() * f->scale(), 480u);
    ASSERT_EQ(f->height() * f->scale(), 320u);
    // Steps of 3 and 5 are odd, so the samples fall on both halves of the doubled native pixels.
    for (uint32_t y = 0; y < 320; y += 3)
        for (uint32_t x = 0; x < 480; x += 5)
            ASSERT_EQ(hires_px(*f, f->latched_image(), x, y), PpuMem::to555(p.latched_image() + ((y / 2) * 240 + x / 2) * 3))
                << x << "," << y;
}

TEST(HiresFrame, WhichAffineLayersAreSampled) {
    struct Case {
        const char* name;
        uint16_t dispcnt;
        uint32_t layers;
    } cases[] = {
        {"mode 1 BG2", 0x0401, 0x4}, {"mode 1 BG3 never", 0x0801, 0x0}, {"mode 2 both", 0x0C02, 0xC},
        {"mode 0 nothing", 0x0F00, 0x0}, {"forced blank", 0x0C82, 0x0},
    };
    PpuMem m;
    for (const Case& c : cases) {
        GbaHighResolutionFrame f(2);
        ASSERT_TRUE(f.configure(240, 160));
        // Bit 2 of the layer mask stands for BG2 and bit 3 for BG3. The return value must be true
        // exactly when the mask is not empty.
        const bool any = f.begin_line(10, 0, 0, c.dispcnt, m.io.data(), m.vram.data(), m.pal.data(), all_lines, false);
        EXPECT_EQ(any, c.layers != 0) << c.name;
        EXPECT_EQ(f.affine_layers(), c.layers) << c.name;
    }
}

TEST(HiresFrame, AffineLayerIsSampledPerSubPixel) {
    PpuMem m;
    affine_scene(m, false);
    // The start is 0.5, so the two sub-columns sample at 0.5 and 1.0, which are texels 0 and 1.
    m.io32(0x28, 0x80);  // half a texel right
    GbaPpu p;
    ASSERT_TRUE(p.set_internal_resolution(2, all_lines));
    render_frame(p, m);
    const GbaHighResolutionFrame* f = p.high_resolution_frame();
    ASSERT_TRUE(f->latched_valid());
    EXPECT_EQ(PpuMem::to555(p.latched_image()), rgb(1, 0, 0));  // native column 0: texel 0
    EXPECT_EQ(hires_px(*f, f->latched_image(), 0, 0), rgb(1, 0, 0));
    EXPECT_EQ(hires_px(*f, f->latched_image(), 1, 0), rgb(2, 0, 0));  // sub-column 1: texel 1
    // The second sub-row matches the first because moving down does not shift the horizontal
    // position here.
    EXPECT_EQ(hires_px(*f, f->latched_image(), 1, 1), rgb(2, 0, 0));
}

TEST(HiresFrame, EdgeWithoutWrapShowsTheLayerBelowAtSubPixelPrecision) {
    PpuMem m;
    affine_scene(m, false);
    // The reference register holds 28 bits, so -0x80 is stored as 0x0FFFFF80. Sampling starts at
    // -0.5, outside the layer, and reaches texel 0 at the second sub-column.
    m.io32(0x28, uint32_t(-0x80) & 0x0FFFFFFF);
    GbaPpu p;
    ASSERT_TRUE(p.set_internal_resolution(2, all_lines));
    render_frame(p, m);
    const GbaHighResolutionFrame* f = p.high_resolution_frame();
    EXPECT_EQ(hires_px(*f, f->latched_image(), 0, 0), rgb(0, 0, 20));
    EXPECT_EQ(hires_px(*f, f->latched_image(), 1, 0), rgb(1, 0, 0));
}

TEST(HiresFrame, PerLineWritesInterpolateSubRowsAlongTheMeasuredStep) {
    PpuMem m;
    affine_scene(m, true);
    GbaPpu p;
    ASSERT_TRUE(p.set_internal_resolution(2, all_lines));
    // The lines are drawn by hand because the reference has to be rewritten, and the write
    // announced, before each one is rendered.
    for (uint32_t l = 0; l < 160; ++l) {
        m.io32(0x28, (l * 2 * 256) & 0x0FFFFFFF);  // two texels a line, PB stays 0
        p.note_affine_reference_write(2, false);
        p.render_scanline(l, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
    }
    p.mark_framebuffer_latched();
    const GbaHighResolutionFrame* f = p.high_resolution_frame();
    // Line 1 starts at texel 2; its second sub-row is half a line further: texel 3.
    EXPECT_EQ(hires_px(*f, f->latched_image(), 0, 2), rgb(3, 0, 0));
    EXPECT_EQ(hires_px(*f, f->latched_image(), 0, 3), rgb(4, 0, 0));
    // Line 0 has no previous line and uses PB (0): both sub-rows at texel 0.
    EXPECT_EQ(hires_px(*f, f->latched_image(), 0, 1), rgb(1, 0, 0));
}

TEST(HiresFrame, SkippedLineLeavesTheLatchInvalid) {
    PpuMem m;
    affine_scene(m, false);
    GbaPpu p;
    ASSERT_TRUE(p.set_internal_resolution(3, all_lines));
    render_frame(p, m, 80);
    EXPECT_FALSE(p.high_resolution_frame()->latched_valid());
    render_frame(p, m);
    // A full frame afterwards is valid again: the earlier gap does not carry over.
    EXPECT_TRUE(p.high_resolution_frame()->latched_valid());
}

TEST(HiresFrame, MarginsAreUpscaledAndTheFrameCoversTheWholeView) {
    PpuMem m;
    affine_scene(m, false);
    GbaPpu p;
    p.set_view_margins(8, 8, 4, 4);
    ASSERT_TRUE(p.set_internal_resolution(2, all_lines));
    render_frame(p, m);
    const GbaHighResolutionFrame* f = p.high_resolution_frame();
    // 240 + 8 + 8 columns and 160 + 4 + 4 rows. Native (0, 0) then sits at output (8 * 2, 4 * 2) =
    // (16, 8).
    ASSERT_EQ(f->width(), 256u);
    ASSERT_EQ(f->height(), 168u);
    // render_frame draws just the 160 native lines, so the margin rows must not count as missing.
    EXPECT_TRUE(f->latched_valid());
    EXPECT_EQ(hires_px(*f, f->latched_image(), 16, 8), rgb(1, 0, 0));  // native (0, 0)
}

TEST(HiresSurface, OnlyCellsUsingAChangedTileAreDecodedAgain) {
    PpuMem m;
    // Offsets 64 and 128 are tiles 1 and 2, as a 256-colour tile takes 64 bytes. Cells 0 and 5
    // share tile 1 and cell 3 uses tile 2.
    m.solid8(64, 7);
    m.solid8(128, 9);
    m.vram[9 * 0x800 + 0] = 1;
    m.vram[9 * 0x800 + 5] = 1;
    m.vram[9 * 0x800 + 3] = 2;
    GbaHighResolutionFrame::Surface s;
    const uint16_t cnt = 9 << 8;
    s.update(cnt, m.vram.data());
    ASSERT_EQ(s.size, 128u);
    EXPECT_EQ(s.texels[0], 7);
    // Each cell is 8 texels wide, so index 5 * 8 is the top left texel of cell 5.
    EXPECT_EQ(s.texels[5 * 8], 7);
    EXPECT_EQ(s.texels[3 * 8], 9);
    s.texels[3 * 8] = 0xEE;  // marker: a re-decode of cell 3 would overwrite it
    m.solid8(64, 4);
    s.update(cnt, m.vram.data());
    EXPECT_EQ(s.texels[0], 4);
    EXPECT_EQ(s.texels[5 * 8], 4);
    // Tile 2 and its map entry are unchanged, so the marker must survive; if the whole surface
    // were decoded again it would read 9.
    EXPECT_EQ(s.texels[3 * 8], 0xEE);
    m.vram[9 * 0x800 + 3] = 1;  // map change: that cell is decoded
    s.update(cnt, m.vram.data());
    // Cell 3 now points to tile 1, whose texels are 4, so the marker is replaced although no tile
    // data changed.
    EXPECT_EQ(s.texels[3 * 8], 4);
}

TEST(HiresBudget, SizesOverTheBudgetAreRefused) {
    struct Case {
        uint32_t w, h, scale;
        bool fits;
    } cases[] = {{240, 160, 16, true}, {1280, 864, 12, true}, {1280, 864, 13, false}, {1280, 864, 16, false}};
    // At 1280x864, scale 12 needs about 159 million output pixels and passes, while 13 needs about
    // 187 million and is refused with a reason.
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(GbaHighResolutionFrame::fits_budget(c.w, c.h, c.scale, &why), c.fits) << c.w << "x" << c.h << "@" << c.scale;
        if (!c.fits) {
            EXPECT_NE(why.find("budget"), std::string::npos);
        }
    }
    GbaHighResolutionFrame f(16);
    std::string why;
    // Running over the budget is an ordinary refusal: configure returns false and the frame stays
    // unconfigured.
    EXPECT_FALSE(f.configure(1280, 864, &why));
    EXPECT_FALSE(f.configured());
}

TEST(HiresFrame, ConstructionAndConfigureLimits) {
    // Scales 1 and 17 lie just outside the accepted 2 to 16. Unlike a budget refusal, a scale or
    // size out of range throws.
    EXPECT_THROW(GbaHighResolutionFrame(1), std::invalid_argument);
    EXPECT_THROW(GbaHighResolutionFrame(17), std::invalid_argument);
    GbaHighResolutionFrame f(2);
    EXPECT_THROW(f.configure(239, 160), std::invalid_argument);
    EXPECT_THROW(f.configure(240, 865), std::invalid_argument);
    EXPECT_STREQ(GbaHighResolutionFrame::sampler_implementation(), "HLE (cached indexed affine surface)");
}

} // namespace

namespace {

TEST(HiresFrame, PillarboxedColumnsAreBlackInEverySubPixel) {
    PpuMem m;
    affine_scene(m, true);
    GbaPpu p;
    p.set_view_margins(8, 8, 0, 0);
    ASSERT_TRUE(p.set_internal_resolution(2, all_lines));
    p.hooks().pillarbox = 1;
    render_frame(p, m);
    const GbaHighResolutionFrame* f = p.high_resolution_frame();
    ASSERT_TRUE(f->latched_valid());
    // With 8 margin columns on each side at scale 2, output columns 0 to 15 and 496 to 511 are
    // bars. The layer wraps and the backdrop is blue, so black can only come from the pillarbox.
    for (uint32_t x : {0u, 1u, 15u, 512u - 1u}) EXPECT_EQ(hires_px(*f, f->latched_image(), x, 3), 0) << x;
    EXPECT_EQ(hires_px(*f, f->latched_image(), 16, 0), rgb(1, 0, 0));
}

TEST(HiresFrame, TextLayerInFrontKeepsItsNativePixels) {
    PpuMem m;
    affine_scene(m, true);
    m.vram[9 * 0x800 + 1] = 1;  // texels 8..15 opaque too
    m.dispcnt = 0x0501;         // mode 1: BG0 text in front of BG2 affine
    m.io16(0x08, 20 << 8);
    // Bytes 0x20 to 0x3F are tile 1 for the 16-colour text layer and end before byte 64, where the
    // affine layer's tile 1 begins, so both layers can share the tile area.
    m.solid4(0x20, 3);
    m.bg_colour(3, rgb(0, 31, 0));
    m.map_entry(20, 1, 0, 1);  // BG0 covers x 8..15 of lines 0..7 only
    m.io32(0x28, 0x80);
    GbaPpu p;
    ASSERT_TRUE(p.set_internal_resolution(2, all_lines));
    render_frame(p, m);
    const GbaHighResolutionFrame* f = p.high_resolution_frame();
    // Column 17 is the second half of native column 8, the first one BG0 covers. Both layers have
    // priority 0, so the lower number is in front.
    EXPECT_EQ(hires_px(*f, f->latched_image(), 17, 0), rgb(0, 31, 0)) << "BG0 over the sampled layer";
    EXPECT_EQ(hires_px(*f, f->latched_image(), 1, 0), rgb(2, 0, 0)) << "uncovered column still sampled";
}

} // namespace
