// The wide view's install step and its four hooks over hand-set view state: the sprite-margin
// clamp, the compare sites' immediates, the object X wrap point, the HUD relocation on BG2 and
// the margin tilemap entries from edge fill or from the field map.
#include <gtest/gtest.h>

#include "runtime/session/game_access.h"
#include "view_fixture.h"

using view_test::Machine;

namespace {

// The clamp as a plain loop: one column off the larger side, the left side on a tie.
std::pair<uint32_t, uint32_t> clamp_by_steps(uint32_t l, uint32_t r) {
    while (int64_t(l) + int64_t(r) > 207) {
        if (l < r) --r;
        else --l;
    }
    return {l, r};
}

} // namespace

TEST(ExtendedViewInstall, SpriteMarginClamp) {
    struct Case {
        uint32_t l, r, want_l, want_r;
    } cases[] = {{120, 120, 103, 104}, {72, 72, 72, 72}, {0, 0, 0, 0},     {207, 0, 207, 0},   {208, 0, 207, 0},
                 {0, 208, 0, 207},     {200, 10, 197, 10}, {10, 200, 10, 197}, {130, 120, 103, 104}, {520, 520, 103, 104}};
    for (const Case& c : cases) {
        uint32_t l = c.l, r = c.r;
        gelvo::view::clamp_sprite_margins(&l, &r);
        EXPECT_EQ(l, c.want_l) << c.l << "," << c.r;
        EXPECT_EQ(r, c.want_r) << c.l << "," << c.r;
    }
    for (uint32_t l = 0; l <= 300; l += 3)
        for (uint32_t r = 0; r <= 300; r += 7) {
            uint32_t a = l, b = r;
            gelvo::view::clamp_sprite_margins(&a, &b);
            ASSERT_EQ(std::make_pair(a, b), clamp_by_steps(l, r)) << l << "," << r;
        }
}

TEST(ExtendedViewInstall, PutsTheProvidersAndTheOverrideInPlace) {
    Machine m;
    g_runtime_thumb_alu_imm_override = nullptr;
    m.view.field.map_of_bg[1] = 2;
    m.view.field.matched = 1;
    gelvo::install_extended_view(m.run.get(), &m.hooks(), 44, 44);
    EXPECT_EQ(m.hooks().tilemap_provider.fn, &gelvo_tilemap_provider);
    EXPECT_EQ(m.hooks().bg_x_provider.fn, &gelvo_bg_x_provider);
    EXPECT_EQ(m.hooks().obj_attr_x_provider.fn, &gelvo_obj_attr_x_provider);
    for (void* ctx : {m.hooks().tilemap_provider.ctx, m.hooks().bg_x_provider.ctx, m.hooks().obj_attr_x_provider.ctx})
        EXPECT_EQ(ctx, &m.view);
    EXPECT_EQ(m.hooks().bg_x_provider_layers, 4u);
    EXPECT_EQ(m.hooks().authored_margin_layers, 1);
    EXPECT_EQ(m.hooks().window_clamp_margins, 1);
    EXPECT_EQ(m.hooks().pillarbox, 1);
    // The generated code's override answers from this run's view.
    ASSERT_NE(g_runtime_thumb_alu_imm_override, nullptr);
    uint32_t out = 0;
    EXPECT_EQ(g_runtime_thumb_alu_imm_override(0x080010DA, 239, &out), 1);
    EXPECT_EQ(out, 239u + 44u);
    // Any earlier match is forgotten.
    EXPECT_EQ(m.view.field.matched, 0);
    EXPECT_EQ(m.view.field.map_of_bg[1], -1);
    g_runtime_thumb_alu_imm_override = nullptr;
}

TEST(ExtendedViewHooks, CompareSitesAnswerWithTheSpriteMargins) {
    Machine m;
    gelvo::install_extended_view(m.run.get(), &m.hooks(), 120, 120);  // clamps to 103 / 104
    struct Site {
        uint32_t pc, imm;
    } sites[] = {{0x080010D6, 0},   {0x080010DA, 239}, {0x0800127C, 0},   {0x08001282, 239}, {0x080012A4, 0},
                 {0x080012AA, 239}, {0x080016FC, 0},   {0x08001702, 239}, {0x0800171E, 0},   {0x08001724, 239}};
    for (const Site& s : sites) {
        uint32_t out = 0xDEADBEEF;
        ASSERT_EQ(gelvo_thumb_imm_override(&m.view, s.pc, s.imm, &out), 1) << std::hex << s.pc;
        EXPECT_EQ(out, s.imm == 0 ? uint32_t(-103) : 343u) << std::hex << s.pc;
        // The other bound's immediate, or any other, is not this site's.
        out = 7;
        EXPECT_EQ(gelvo_thumb_imm_override(&m.view, s.pc, s.imm == 0 ? 239 : 0, &out), 0);
        EXPECT_EQ(gelvo_thumb_imm_override(&m.view, s.pc, 5, &out), 0);
        EXPECT_EQ(out, 7u);
    }
    uint32_t out = 7;
    EXPECT_EQ(gelvo_thumb_imm_override(&m.view, 0x080010D8, 0, &out), 0);
    EXPECT_EQ(gelvo_thumb_imm_override(&m.view, 0x080010D6 | 1, 0, &out), 0);

    gelvo::install_extended_view(m.run.get(), &m.hooks(), 0, 0);
    for (const Site& s : sites) EXPECT_EQ(gelvo_thumb_imm_override(&m.view, s.pc, s.imm, &out), 0);
    EXPECT_EQ(out, 7u);
    int x = 0;
    EXPECT_EQ(gelvo_obj_attr_x_provider(&m.view, 0, 0, 100, 0, &x), 0);
}

TEST(ExtendedViewHooks, ObjectXWrapsOnlyPastTheRightMargin) {
    Machine m;
    gelvo::install_extended_view(m.run.get(), &m.hooks(), 72, 72);
    struct Case {
        uint16_t attr1;
        int want;
    } cases[] = {{300, 300}, {311, 311}, {312, 312 - 512}, {400, -112}, {0, 0}, {239, 239},
                 {511, -1},  {0xFE00 | 300, 300}};
    for (const Case& c : cases) {
        int x = 12345;
        ASSERT_EQ(gelvo_obj_attr_x_provider(&m.view, 3, 0xFFFF, c.attr1, 0xFFFF, &x), 1);
        EXPECT_EQ(x, c.want) << c.attr1;
    }
}

TEST(ExtendedViewHooks, TwoRunsKeepTheirOwnViews) {
    // Each run's providers read its own view: a second run's install leaves the first one's alone.
    Machine a, b;
    gelvo::install_extended_view(a.run.get(), &a.hooks(), 72, 72);
    gelvo::install_extended_view(b.run.get(), &b.hooks(), 0, 0);
    int x = 0;
    EXPECT_EQ(a.hooks().obj_attr_x_provider(3, 0, 400, 0, &x), 1);
    EXPECT_EQ(x, -112);
    EXPECT_EQ(b.hooks().obj_attr_x_provider(3, 0, 400, 0, &x), 0);
    a.view.edge.valid[0] = 1;
    a.view.edge.entries[0][1][20] = 0x1234;
    uint16_t e = 0;
    EXPECT_EQ(a.hooks().tilemap_provider(1, -5, 20, &e), 1);
    EXPECT_EQ(e, 0x1234);
    EXPECT_EQ(b.hooks().tilemap_provider(1, -5, 20, &e), 0);
    tolvane::set_compare_site_override(nullptr, nullptr);
}

TEST(ExtendedViewHooks, HudColumnsMoveToTheOuterEdges) {
    Machine m;
    m.view.hud.active = 1;
    m.view.view_left = 22;
    m.view.view_right = 22;
    m.view.hud.left_width[5] = 40;
    m.view.hud.right_width[9] = 24;
    struct Case {
        int bg, wide_x, line, ret, x;  // x checked only when ret is 1
    } cases[] = {
        {2, 0, 5, 1, 0},    {2, 17, 5, 1, 17},  {2, 39, 5, 1, 39},   {2, 40, 5, -1, 0},  {2, 61, 5, -1, 0},
        {2, 62, 5, 0, 0},   {2, 150, 5, 0, 0},  {3, 10, 5, 0, 0},    {2, 10, 170, 0, 0}, {2, 10, -1, 0, 0},
        // Right span of 24: the rightmost 24 wide columns show authored 216..239.
        {2, 260, 9, 1, 216}, {2, 283, 9, 1, 239}, {2, 238, 9, -1, 0}, {2, 259, 9, -1, 0}, {2, 237, 9, 0, 0},
        {2, 284, 9, 0, 0},
    };
    for (const Case& c : cases) {
        int x = -77;
        EXPECT_EQ(gelvo_bg_x_provider(&m.view, c.bg, c.wide_x, c.line, &x), c.ret) << c.bg << " " << c.wide_x << " " << c.line;
        if (c.ret == 1) {
            EXPECT_EQ(x, c.x) << c.wide_x;
        }
    }
    m.view.hud.active = 0;
    int x = 0;
    EXPECT_EQ(gelvo_bg_x_provider(&m.view, 2, 5, 5, &x), 0);
}

TEST(ExtendedViewHooks, EdgeEntriesFillWholeMarginLines) {
    Machine m;
    m.view.edge.valid[0] = 1;
    m.view.edge.entries[0][1][20] = 0x1234;
    m.view.edge.entries[1][1][20] = 0x5678;
    struct Case {
        int bg, x, y, ret;
        uint16_t entry;
    } cases[] = {{1, -5, 20, 1, 0x1234}, {1, -44, 20, 1, 0x1234}, {1, -5, 160, 0, 0}, {1, -5, -1, 0, 0},
                 {1, 250, 20, 0, 0},     {4, -5, 20, 0, 0},       {-1, -5, 20, 0, 0}};
    for (const Case& c : cases) {
        uint16_t e = 0xAAAA;
        EXPECT_EQ(gelvo_tilemap_provider(&m.view, c.bg, c.x, c.y, &e), c.ret) << c.bg << " " << c.x << " " << c.y;
        if (c.ret == 1) {
            EXPECT_EQ(e, c.entry);
        }
    }
    m.view.edge.valid[1] = 1;
    uint16_t e = 0;
    EXPECT_EQ(gelvo_tilemap_provider(&m.view, 1, 250, 20, &e), 1);
    EXPECT_EQ(e, 0x5678);
}

TEST(ExtendedViewHooks, FieldMapEntriesClampSidewaysFollowScrollAndLiveEdits) {
    Machine m;
    view_test::World w(20, 12, 7);
    w.write(m, 0x02010000, 0x02000000);
    gelvo::view::FieldMatch& f = m.view.field;
    f.matched = 1;
    f.metatiles = m.bus->ewram + 0x10000;
    f.maps[1] = m.bus->ewram;
    f.width = 20;
    f.height = 12;
    f.map_of_bg[0] = 1;
    f.origin_x[0] = 0;
    f.origin_y[0] = 40;
    f.base_hofs[0] = 0;
    f.base_vofs[0] = 40;
    m.io(0x12, 40);
    m.view.live.cells[1].assign(size_t(20) * 12 * 4, 0);
    // The cell under px = 8, py = 48 is edited; px = -8 reads that column yet skips the edit.
    m.view.live.cells[1][size_t(48 >> 3) * 40 + 1] = int32_t(0x80000000u | 0x0BCD);

    auto entry = [&](int x, int y) {
        uint16_t e = 0;
        return gelvo_tilemap_provider(&m.view, 0, x, y, &e) == 1 ? int(e) : -1;
    };
    EXPECT_EQ(entry(-8, 8), w.at_pixel(8, 48));       // clamped into metatile column 0, right half
    EXPECT_EQ(entry(8, 8), 0x0BCD);                   // inside the map the edit shows
    EXPECT_EQ(entry(-1, 0), w.at_pixel(15, 40));
    EXPECT_EQ(entry(330, 8), w.at_pixel(320 - 16 + (330 & 15), 48));  // last column repeats
    EXPECT_EQ(entry(-3, -41), -1);                    // no vertical clamp
    EXPECT_EQ(entry(-3, 192 - 40), -1);
    EXPECT_EQ(entry(-3, 191 - 40), w.at_pixel(13, 191));

    // Scroll since the match moves the lookup; a step across 511 -> 0 is one pixel, not -511.
    // Scrolled 16 to the right, the edited cell stands in the left margin and shows there.
    m.io(0x10, 16);
    EXPECT_EQ(entry(-8, 8), 0x0BCD);
    EXPECT_EQ(entry(-24, 8), w.at_pixel(8, 48));
    f.base_hofs[0] = 511;
    f.origin_x[0] = 100;
    m.io(0x10, 0);
    EXPECT_EQ(entry(-5, 8), w.at_pixel(96, 48));
    m.io(0x10, 510);
    EXPECT_EQ(entry(-5, 8), w.at_pixel(94, 48));

    // A BG without a slot, and a slot without its layer, are transparent.
    EXPECT_EQ(gelvo_tilemap_provider(&m.view, 2, -5, 8, nullptr), 0);
    f.map_of_bg[2] = 0;
    uint16_t e = 0;
    EXPECT_EQ(gelvo_tilemap_provider(&m.view, 2, -5, 8, &e), 0);
}

TEST(ExtendedViewHooks, MetatileOffsetPastTheTableIsTransparent) {
    Machine m;
    gelvo::view::FieldMatch& f = m.view.field;
    f.matched = 1;
    f.metatiles = m.bus->ewram + 0x30000;  // the last 64 KiB of EWRAM
    f.maps[0] = m.bus->ewram;
    f.width = 15;
    f.height = 10;
    f.map_of_bg[0] = 0;
    std::memset(m.bus->ewram + 0x30000, 0x11, 0x10000);
    // Map values near the end of the table: 0xFFF8 fits whole, 0xFFFA only in part, 0xFFFF not.
    Machine::put16(m.bus->ewram + 0, 0xFFF8);
    Machine::put16(m.bus->ewram + 2, 0xFFFA);
    Machine::put16(m.bus->ewram + 4, 0xFFFF);
    struct Case {
        int x, y, ret;
    } cases[] = {{-16, 0, 1}, {8 - 16, 8, 1}, {16, 0, 1}, {16 + 8, 0, 1}, {16, 8, 1}, {16 + 8, 8, 0},
                 {32, 0, 0},  {40, 8, 0}};
    for (const Case& c : cases) {
        uint16_t e = 0;
        EXPECT_EQ(gelvo_tilemap_provider(&m.view, 0, c.x, c.y, &e), c.ret) << c.x << "," << c.y;
        if (c.ret == 1) {
            EXPECT_EQ(e, 0x1111);
        }
    }
}
