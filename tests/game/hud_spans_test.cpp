// HUD panels on BG2: which blocks of occupied cells count as panels against a native edge, the
// per-line widths they give, and the detection inside the frame work on a matched field.
#include <gtest/gtest.h>

#include <string>

#include "view_fixture.h"

using gelvo::view::HudSpans;
using view_test::Machine;

namespace {

constexpr uint32_t kHudBlock = 28;

struct Block {
    int c0, c1, r0, r1;  // inclusive cell ranges on the native 30 x 20 grid
};

struct Span {
    int y0, y1;  // lines [y0, y1)
    int width;
};

// Occupied cells at native positions (unscrolled unless the case scrolls), tile 5.
void draw(Machine& m, const std::vector<Block>& blocks, uint16_t hofs, uint16_t vofs) {
    m.io(0x0C, uint16_t(kHudBlock << 8));
    m.io(0x18, hofs);
    m.io(0x1A, vofs);
    for (const Block& b : blocks)
        for (int r = b.r0; r <= b.r1; ++r)
            for (int c = b.c0; c <= b.c1; ++c)
                m.screen_entry(kHudBlock, uint32_t((hofs + 8 * c) >> 3), uint32_t((vofs + 8 * r) >> 3), 0x3005);
}

std::string check_widths(const int16_t* widths, const std::vector<Span>& spans) {
    for (int y = 0; y < 160; ++y) {
        int want = 0;
        for (const Span& s : spans)
            if (y >= s.y0 && y < s.y1) want = s.width;
        if (widths[y] != want)
            return "line " + std::to_string(y) + ": " + std::to_string(widths[y]) + " want " + std::to_string(want);
    }
    return {};
}

} // namespace

TEST(HudSpans, PanelsAgainstTheNativeEdges) {
    struct Case {
        const char* what;
        std::vector<Block> blocks;
        uint16_t hofs, vofs;
        bool active;
        std::vector<Span> left, right;
    } cases[] = {
        {"empty BG2", {}, 0, 0, false, {}, {}},
        {"10 cells wide at the left, rows 2..5", {{0, 9, 2, 5}}, 0, 0, true, {{16, 48, 80}}, {}},
        {"11 cells wide at the left is no panel", {{0, 10, 2, 5}}, 0, 0, false, {}, {}},
        {"two right panels", {{25, 29, 0, 1}, {27, 29, 3, 4}}, 0, 0, true, {}, {{0, 16, 40}, {24, 40, 24}}},
        {"touching neither edge", {{5, 9, 4, 8}}, 0, 0, false, {}, {}},
        // A column at the left edge, and an L that reaches the edge lower down and shares rows 4..6.
        {"two left panels sharing rows take the wider", {{0, 0, 2, 6}, {0, 5, 8, 8}, {5, 5, 4, 7}}, 0, 0, true,
         {{16, 32, 8}, {32, 72, 48}}, {}},
        {"both edges", {{0, 2, 10, 11}, {28, 29, 18, 19}}, 0, 0, true, {{80, 96, 24}}, {{144, 160, 16}}},
        {"a 30-wide bar", {{0, 29, 0, 1}}, 0, 0, false, {}, {}},
        {"scrolled panel keeps its screen place", {{0, 4, 6, 9}}, 300, 437, true, {{48, 80, 40}}, {}},
    };
    for (const Case& c : cases) {
        Machine m;
        draw(m, c.blocks, c.hofs, c.vofs);
        HudSpans spans;
        gelvo::view::detect_hud_spans(*m.bus, m.bus->io.regs, &spans);
        EXPECT_EQ(spans.active, c.active ? 1 : 0) << c.what;
        EXPECT_EQ(check_widths(spans.left_width, c.left), "") << c.what << " (left)";
        EXPECT_EQ(check_widths(spans.right_width, c.right), "") << c.what << " (right)";
    }
}

TEST(HudSpans, DiagonalCellsAreSeparatePanels) {
    // A staircase touching the left edge only at its first cell: joined it would be 12 wide
    // and no panel; apart, the first cell is a 1-cell panel and the rest touch no edge.
    Machine m;
    std::vector<Block> stair;
    for (int i = 0; i < 12; ++i) stair.push_back({i, i, i, i});
    draw(m, stair, 0, 0);
    HudSpans spans;
    gelvo::view::detect_hud_spans(*m.bus, m.bus->io.regs, &spans);
    EXPECT_EQ(spans.active, 1);
    EXPECT_EQ(check_widths(spans.left_width, {{0, 8, 8}}), "");
    EXPECT_EQ(check_widths(spans.right_width, {}), "");
}

TEST(HudSpans, OnlyTileNumberCountsAndFarEntriesReadEmpty) {
    Machine m;
    m.io(0x0C, uint16_t(kHudBlock << 8));
    // Palette and flip bits without a tile number leave the cell empty.
    for (int r = 0; r < 4; ++r) m.screen_entry(kHudBlock, 0, uint32_t(r), 0xFC00);
    HudSpans spans;
    gelvo::view::detect_hud_spans(*m.bus, m.bus->io.regs, &spans);
    EXPECT_EQ(spans.active, 0);
    // A screen base of 31 with a 512-tall map puts the lower half past 64 KiB: read as empty.
    Machine n;
    n.io(0x0C, uint16_t(0x8000 | 31 << 8));
    n.io(0x1A, 256);
    std::memset(n.bus->vram + 0x10000, 0xFF, 0x8000);
    HudSpans far;
    gelvo::view::detect_hud_spans(*n.bus, n.bus->io.regs, &far);
    EXPECT_EQ(far.active, 0);
}

TEST(HudSpans, FrameWorkDetectsThemOnAMatchedFieldWithBg2On) {
    Machine m;
    view_test::World w(40, 30, 9);
    w.write(m, 0x02010000, 0x02000000);
    view_test::describe(m, 0x02010000, 40, 30, 0x02000000, 0, 0);
    view_test::camera(m, 64, 48);
    view_test::show(m, w, 0, 24, 64, 48);
    draw(m, {{0, 3, 0, 2}}, 0, 0);
    for (uint16_t dispcnt : {0x0100, 0x0500}) {
        m.io(0x00, dispcnt);
        m.frame(0);
        ASSERT_EQ(m.view.field.matched, 1);
        EXPECT_EQ(m.view.hud.active, dispcnt & 0x400 ? 1 : 0) << std::hex << dispcnt;
        EXPECT_EQ(m.view.hud.left_width[10], dispcnt & 0x400 ? 32 : 0);
    }
    int x = 0;
    EXPECT_EQ(gelvo_bg_x_provider(&m.view, 2, 5, 10, &x), 1);
    EXPECT_EQ(x, 5);
    // Without a match the spans are cleared.
    view_test::describe(m, 0x02010000, 14, 30, 0x02000000, 0, 0);
    m.frame(1);
    EXPECT_EQ(m.view.hud.active, 0);
}
