// The per-frame wide-view work over synthetic field screens: which slot and origin a background
// matches, how much on-screen change a match tolerates, which descriptors and backgrounds never
// match, live edits reaching the margins, and the edge fill with its pillarbox flags.
#include <gtest/gtest.h>

#include "view_fixture.h"

using view_test::camera;
using view_test::describe;
using view_test::Machine;
using view_test::show;
using view_test::World;

namespace {

constexpr uint32_t kTable = 0x02010000;
constexpr uint32_t kMap0 = 0x02000000, kMap1 = 0x02004000, kMap2 = 0x02008000;
constexpr uint32_t kBlock = 24;

// A field screen: world `shown` in slot 1 (slot 0 holds another), BG0 scrolled to (ox, oy),
// the camera where the game keeps it.
struct FieldScreen {
    Machine m;
    World shown{40, 30, 5};
    int64_t ox = 200, oy = 120;
    FieldScreen() {
        shown.write(m, kTable, kMap1);
        describe(m, kTable, 40, 30, kMap0, kMap1, 0);
        // Slot 0 lays the same metatiles out in another order.
        for (uint32_t i = 0; i < 40 * 30; ++i)
            Machine::put16(m.bus->ewram + (kMap0 - 0x02000000) + 2 * i, uint16_t(8 * ((i * 7 + 3) % 1200)));
        camera(m, ox, oy);
        m.io(0x00, 0x0100);  // mode 0, BG0 on
        show(m, shown, 0, kBlock, ox, oy);
    }
    void alter_cells(int count) {
        // Cells on rows 10.. of the score grid, clear of the quick-check samples.
        const uint16_t hofs = m.io(0x10), vofs = m.io(0x12);
        for (int k = 0; k < count; ++k) {
            const int c = k % 30, r = 10 + k / 30;
            m.screen_entry(kBlock, (hofs + 4 + 8 * c) >> 3, (vofs + 4 + 8 * r) >> 3, 0x7ABC);
        }
    }
};

} // namespace

TEST(FieldMap, FindsTheSlotAndOriginTheBackgroundShows) {
    struct Case {
        const char* what;
        int64_t cam_dx, cam_dy;
        uint64_t frame;
        bool matched;
    } cases[] = {
        {"camera exact, full search frame", 0, 0, 0, true},
        {"camera exact, predicted-only frame", 0, 0, 1, true},
        {"camera 16 off, full search frame", 16, -16, 4, true},
        {"camera 32 off, full search frame", -32, 32, 8, true},
        {"camera 16 off, predicted-only frame", 16, 0, 1, false},
        {"camera 48 off, full search frame", 48, 0, 0, false},
    };
    for (const Case& c : cases) {
        FieldScreen s;
        camera(s.m, s.ox + c.cam_dx, s.oy + c.cam_dy);
        s.m.frame(c.frame);
        const auto& f = s.m.view.field;
        EXPECT_EQ(f.matched, c.matched ? 1 : 0) << c.what;
        if (!c.matched) continue;
        EXPECT_EQ(f.map_of_bg[0], 1) << c.what;
        EXPECT_EQ(f.origin_x[0], s.ox) << c.what;
        EXPECT_EQ(f.origin_y[0], s.oy) << c.what;
        EXPECT_EQ(f.base_hofs[0], s.ox & 0x1FF) << c.what;
        EXPECT_EQ(f.base_vofs[0], s.oy & 0x1FF) << c.what;
        EXPECT_EQ(f.map_of_bg[1], -1);
        EXPECT_EQ(f.width, 40u);
        EXPECT_EQ(f.height, 30u);
        EXPECT_EQ(f.metatiles, s.m.bus->ewram + (kTable - 0x02000000));
        EXPECT_EQ(s.m.hooks().pillarbox, 0);
        EXPECT_EQ(s.m.hooks().pillarbox_left, 0);
        EXPECT_EQ(s.m.hooks().pillarbox_right, 0);
        // The margins now come from the map.
        uint16_t e = 0;
        ASSERT_EQ(gelvo_tilemap_provider(&s.m.view, 0, -7, 33, &e), 1);
        EXPECT_EQ(e, s.shown.at_pixel(s.ox - 7, s.oy + 33)) << c.what;
        ASSERT_EQ(gelvo_tilemap_provider(&s.m.view, 0, 250, 100, &e), 1);
        EXPECT_EQ(e, s.shown.at_pixel(s.ox + 250, s.oy + 100)) << c.what;
    }
}

TEST(FieldMap, ToleratesFivePercentOfTheScreenChanged) {
    struct Case {
        int altered;  // of the 600 scored cells
        bool matched;
    } cases[] = {{0, true}, {29, true}, {30, true}, {31, false}, {36, false}};
    for (const Case& c : cases) {
        FieldScreen s;
        s.alter_cells(c.altered);
        s.m.frame(0);
        EXPECT_EQ(s.m.view.field.map_of_bg[0], c.matched ? 1 : -1) << c.altered << " cells altered";
    }
}

TEST(FieldMap, NeedsTwelveCountedCells) {
    for (int cells : {11, 12}) {
        Machine m;
        World w(40, 30, 3);
        for (uint16_t& e : w.cells) e = 0;
        // Nonzero cells on the score grid's row 6 (a sample row), everything else empty on screen and in the map.
        for (int k = 0; k < cells; ++k) w.cell(uint32_t(13 + 2 * k), 21) = uint16_t(0x2000 + k);
        w.write(m, kTable, kMap0);
        describe(m, kTable, 40, 30, kMap0, 0, 0);
        camera(m, 100, 120);
        m.io(0x00, 0x0100);
        show(m, w, 0, kBlock, 100, 120);
        m.frame(0);
        EXPECT_EQ(m.view.field.map_of_bg[0], cells >= 12 ? 0 : -1) << cells << " counted cells";
    }
}

TEST(FieldMap, DescriptorsAndBackgroundsThatNeverMatch) {
    struct Case {
        const char* what;
        void (*tweak)(FieldScreen&);
    } cases[] = {
        {"512-wide tilemap", [](FieldScreen& s) { s.m.io(0x08, uint16_t(0x4000 | kBlock << 8)); }},
        {"512-tall tilemap", [](FieldScreen& s) { s.m.io(0x08, uint16_t(0x8000 | kBlock << 8)); }},
        {"table in IWRAM", [](FieldScreen& s) { s.m.iwram32(view_test::kDescriptor, 0x03000000); }},
        {"table ends past EWRAM", [](FieldScreen& s) { s.m.iwram32(view_test::kDescriptor, 0x02030001); }},
        {"table in ROM with no ROM", [](FieldScreen& s) { s.m.iwram32(view_test::kDescriptor, 0x08000000); }},
        {"width 14", [](FieldScreen& s) { s.m.iwram16(view_test::kDescriptor + 0x0C, 14); }},
        {"height 513", [](FieldScreen& s) { s.m.iwram16(view_test::kDescriptor + 0x0E, 513); }},
        {"slot 0 absent", [](FieldScreen& s) { s.m.iwram32(view_test::kDescriptor + 0x14, 0); }},
        {"layer ends past EWRAM", [](FieldScreen& s) { s.m.iwram32(view_test::kDescriptor + 0x14, 0x0203FFFF); }},
        {"BG mode 1", [](FieldScreen& s) { s.m.io(0x00, 0x0101); }},
        {"BG0 off", [](FieldScreen& s) { s.m.io(0x00, 0x0200); }},
    };
    for (const Case& c : cases) {
        FieldScreen s;
        c.tweak(s);
        s.m.frame(0);
        EXPECT_EQ(s.m.view.field.matched, 0) << c.what;
        EXPECT_EQ(s.m.view.field.map_of_bg[0], -1) << c.what;
    }
    // The same screen matches with none of the tweaks.
    FieldScreen s;
    s.m.frame(0);
    EXPECT_EQ(s.m.view.field.map_of_bg[0], 1);
}

TEST(FieldMap, LayersResolveInEveryAllowedRegion) {
    // The shown layer copied into IWRAM and into a ROM image still matches; the table may be in ROM.
    FieldScreen s;
    const uint32_t layer_bytes = 40 * 30 * 2;
    std::memcpy(s.m.bus->iwram + 0x1000, s.m.bus->ewram + (kMap1 - 0x02000000), layer_bytes);
    s.m.iwram32(view_test::kDescriptor + 0x18, 0x03001000);
    s.m.frame(0);
    EXPECT_EQ(s.m.view.field.map_of_bg[0], 1);
    EXPECT_EQ(s.m.view.field.maps[1], s.m.bus->iwram + 0x1000);

    std::vector<uint8_t> rom(0x20000 + layer_bytes);
    std::memcpy(rom.data(), s.m.bus->ewram + (kTable - 0x02000000), 0x10000);
    std::memcpy(rom.data() + 0x20000, s.m.bus->ewram + (kMap1 - 0x02000000), layer_bytes);
    s.m.bus->rom = rom.data();
    s.m.bus->rom_size = rom.size();
    s.m.iwram32(view_test::kDescriptor, 0x08000000);
    s.m.iwram32(view_test::kDescriptor + 0x18, 0x08020000);
    s.m.frame(1);
    EXPECT_EQ(s.m.view.field.map_of_bg[0], 1);
    EXPECT_EQ(s.m.view.field.metatiles, rom.data());
    // One byte short of the layer: that slot is absent and the match is lost.
    s.m.bus->rom_size = rom.size() - 1;
    s.m.frame(2);
    EXPECT_EQ(s.m.view.field.maps[1], nullptr);
    EXPECT_EQ(s.m.view.field.map_of_bg[0], -1);
    s.m.bus->rom = nullptr;
    s.m.bus->rom_size = 0;
}

TEST(FieldMap, LostMatchTriesOnlyTheSlotsFromThePreviousOne) {
    // Matched in slot 2 last frame: when that fails, slots 0 and 1 are not tried that frame.
    Machine m;
    World a(40, 30, 21), b(40, 30, 22);
    a.write(m, kTable, kMap0);
    describe(m, kTable, 40, 30, kMap0, 0, kMap2);
    // Slot 2 starts as a copy of slot 0's layer (same table), so the screen matches it too.
    std::memcpy(m.bus->ewram + (kMap2 - 0x02000000), m.bus->ewram + (kMap0 - 0x02000000), 40 * 30 * 2);
    camera(m, 160, 80);
    m.io(0x00, 0x0100);
    show(m, a, 0, kBlock, 160, 80);
    m.view.field.map_of_bg[0] = 2;
    m.frame(1);
    EXPECT_EQ(m.view.field.map_of_bg[0], 2);
    // Slot 2's layer changes: this frame tries slot 2 only and loses the match ...
    for (uint32_t i = 0; i < 40 * 30; ++i) Machine::put16(m.bus->ewram + (kMap2 - 0x02000000) + 2 * i, uint16_t(8 * ((i * 7) % 1200)));
    m.frame(1);
    EXPECT_EQ(m.view.field.map_of_bg[0], -1);
    // ... and the next one tries 0, 1, 2 again and finds slot 0.
    m.frame(1);
    EXPECT_EQ(m.view.field.map_of_bg[0], 0);
}

TEST(FieldMap, LiveEditShowsOnceItsCellIsInAMargin) {
    FieldScreen s;
    // The game opened a door: one cell near the screen's centre differs from the map.
    const int64_t door_x = s.ox + 104, door_y = s.oy + 72;
    const uint16_t door = 0x0777;
    auto draw_door = [&] {
        const uint16_t hofs = s.m.io(0x10), vofs = s.m.io(0x12);
        s.m.screen_entry(kBlock, uint32_t((hofs + (door_x - s.ox)) >> 3), uint32_t((vofs + (door_y - s.oy)) >> 3), door);
    };
    draw_door();
    s.m.frame(0);
    ASSERT_EQ(s.m.view.field.map_of_bg[0], 1);
    auto margin_entry_at_door = [&](int64_t origin_x) {
        uint16_t e = 0;
        EXPECT_EQ(gelvo_tilemap_provider(&s.m.view, 0, int(door_x - origin_x), int(door_y - s.oy), &e), 1);
        return e;
    };
    // The field scrolls 128 pixels on: the door's cell is now left of the native screen.
    s.ox += 128;
    camera(s.m, s.ox, s.oy);
    show(s.m, s.shown, 0, kBlock, s.ox, s.oy);
    s.m.frame(1);
    ASSERT_EQ(s.m.view.field.origin_x[0], s.ox);
    ASSERT_LT(door_x - s.ox, 0);
    EXPECT_EQ(margin_entry_at_door(s.ox), door);
    // Scrolled back with the door closed again: seen unchanged, the cell is forgotten.
    s.ox -= 128;
    camera(s.m, s.ox, s.oy);
    show(s.m, s.shown, 0, kBlock, s.ox, s.oy);
    s.m.frame(2);
    s.ox += 128;
    camera(s.m, s.ox, s.oy);
    show(s.m, s.shown, 0, kBlock, s.ox, s.oy);
    s.m.frame(3);
    EXPECT_EQ(margin_entry_at_door(s.ox), s.shown.at_pixel(door_x, door_y));
}

TEST(FieldMap, FramesThatAreNotWideClearEverything) {
    FieldScreen s;
    s.m.frame(0);
    ASSERT_EQ(s.m.view.field.matched, 1);
    s.m.view.hud.active = 1;
    s.m.view.edge.valid[0] = s.m.view.edge.valid[1] = 1;
    for (int variant = 0; variant < 3; ++variant) {
        if (variant == 0) {
            gelvo::extended_view_frame(s.m.run.get(), nullptr);
        } else if (variant == 1) {
            s.m.frame(4, 0, 0);  // 240 wide
        } else {
            auto info = s.m.frame_info(4, 22, 22);
            info.io = nullptr;
            gelvo::extended_view_frame(s.m.run.get(), &info);
        }
        EXPECT_EQ(s.m.view.field.matched, 0) << variant;
        EXPECT_EQ(s.m.view.field.map_of_bg[0], -1) << variant;
        EXPECT_EQ(s.m.view.obj_left + s.m.view.obj_right, variant == 2 ? 44u : 0u) << variant;
        EXPECT_EQ(s.m.view.view_left, variant == 2 ? 22u : 0u) << variant;
        EXPECT_EQ(s.m.view.edge.valid[0] + s.m.view.edge.valid[1], 0) << variant;
        EXPECT_EQ(s.m.view.hud.active, 0) << variant;
        EXPECT_EQ(s.m.hooks().pillarbox_left, 1) << variant;
        EXPECT_EQ(s.m.hooks().pillarbox_right, 1) << variant;
        EXPECT_EQ(s.m.hooks().pillarbox_edge_fill, 0) << variant;
    }
}

TEST(FieldMap, FrameMarginsSetTheSpriteBounds) {
    Machine m;
    m.frame(0, 120, 120);
    EXPECT_EQ(m.view.obj_left, 103u);
    EXPECT_EQ(m.view.obj_right, 104u);
    EXPECT_EQ(m.view.view_left, 120u);
    EXPECT_EQ(m.view.view_right, 120u);
    uint32_t out = 0;
    ASSERT_EQ(gelvo_thumb_imm_override(&m.view, 0x080010DA, 239, &out), 1);
    EXPECT_EQ(out, 343u);
    m.frame(1, 0, 0);
    EXPECT_EQ(gelvo_thumb_imm_override(&m.view, 0x080010DA, 239, &out), 0);
}

namespace {

// An edge-fill screen: BGs with uniform (tile 1) or striped (tile 2) tiles at their edge columns.
struct EdgeScreen {
    Machine m;
    EdgeScreen() {
        m.tile16(0, 1, 0x33);
        m.tile16(0, 2, 0x33);
        m.bus->vram[2 * 32 + 5] = 0x34;  // one pixel of one row differs
        for (int bg = 0; bg < 4; ++bg) m.io(0x08 + 2 * bg, uint16_t((8 + bg) << 8));
    }
    // Edge tiles of a BG for native lines [y0, y1) on one side.
    void edge(int bg, int side, uint16_t entry, int y0 = 0, int y1 = 160) {
        for (int y = y0; y < y1; y += 8) m.screen_entry(uint32_t(8 + bg), side == 0 ? 0 : 29, uint32_t(y >> 3), entry);
    }
};

} // namespace

TEST(EdgeFill, ModesLayersAndAllOrNothing) {
    struct Case {
        const char* what;
        uint16_t dispcnt;
        uint16_t left, right;  // edge tile entries of every enabled BG
        uint8_t valid;         // both sides
        int32_t edge_fill;
    } cases[] = {
        {"mode 0, uniform both sides", 0x0300, 0x5001, 0x6001, 1, 0},
        {"mode 0, right side striped", 0x0300, 0x5001, 0x0002, 0, 0},
        {"mode 0, left side striped", 0x0100, 0x0002, 0x0001, 0, 0},
        {"mode 0, no BG on", 0x0000, 0x0002, 0x0002, 1, 0},
        {"mode 0, forced blank", 0x0180, 0x0001, 0x0001, 0, 0},
        {"mode 1, BG0 and BG1", 0x0301, 0x0001, 0x0001, 1, 0},
        {"mode 1, BG3 on", 0x0901, 0x0001, 0x0001, 0, 0},
        {"mode 1, BG2 on", 0x0401, 0x0001, 0x0001, 0, 1},
        {"mode 1, BG2 on, forced blank", 0x0481, 0x0001, 0x0001, 0, 1},
        {"mode 2", 0x0402, 0x0001, 0x0001, 0, 1},
        {"mode 3", 0x0403, 0x0001, 0x0001, 0, 1},
    };
    for (const Case& c : cases) {
        EdgeScreen s;
        for (int bg = 0; bg < 4; ++bg) {
            s.edge(bg, 0, c.left);
            s.edge(bg, 1, c.right);
        }
        s.m.io(0x00, c.dispcnt);
        s.m.frame(0);
        EXPECT_EQ(s.m.view.edge.valid[0], c.valid) << c.what;
        EXPECT_EQ(s.m.view.edge.valid[1], c.valid) << c.what;
        EXPECT_EQ(s.m.hooks().pillarbox_edge_fill, c.edge_fill) << c.what;
        EXPECT_EQ(s.m.hooks().pillarbox_left, c.valid ? 0 : 1) << c.what;
        EXPECT_EQ(s.m.hooks().pillarbox_right, c.valid ? 0 : 1) << c.what;
        if (c.valid && (c.dispcnt & 0x100)) {
            uint16_t e = 0;
            ASSERT_EQ(gelvo_tilemap_provider(&s.m.view, 0, -3, 77, &e), 1) << c.what;
            EXPECT_EQ(e, c.left) << c.what;
            ASSERT_EQ(gelvo_tilemap_provider(&s.m.view, 0, 260, 77, &e), 1) << c.what;
            EXPECT_EQ(e, c.right) << c.what;
        }
    }
}

TEST(EdgeFill, LinesWithoutAUniformTileTakeTheCommonestEntry) {
    EdgeScreen s;
    s.edge(0, 0, 0x0002);               // striped everywhere ...
    s.edge(0, 0, 0x1001, 40, 64);       // ... uniform on lines 40..63
    s.edge(0, 0, 0x2001, 64, 80);       // ... and, less often, on lines 64..79
    uint16_t out[160] = {};
    ASSERT_TRUE(gelvo::view::find_edge_entries(*s.m.bus, s.m.bus->io.regs, 0, 0, out));
    for (int y = 0; y < 160; ++y) EXPECT_EQ(out[y], y >= 64 && y < 80 ? 0x2001 : 0x1001) << y;
    // Ties go to the earlier line.
    EdgeScreen t;
    t.edge(0, 1, 0x0002);
    t.edge(0, 1, 0x2001, 8, 16);
    t.edge(0, 1, 0x1001, 24, 32);
    ASSERT_TRUE(gelvo::view::find_edge_entries(*t.m.bus, t.m.bus->io.regs, 0, 1, out));
    EXPECT_EQ(out[0], 0x2001);
    EXPECT_EQ(out[24], 0x1001);
    // No uniform line at all.
    EdgeScreen u;
    u.edge(0, 0, 0x0002);
    EXPECT_FALSE(gelvo::view::find_edge_entries(*u.m.bus, u.m.bus->io.regs, 0, 0, out));
}

TEST(EdgeFill, EdgeColumnFollowsScrollAndTileFormat) {
    struct Case {
        const char* what;
        uint16_t cnt, hofs, entry;
        bool found;
    } cases[] = {
        {"unscrolled: column 0", 0x0800, 0, 0x0001, true},
        {"scrolled by 8: column 1, column 0 is striped", 0x0800, 8, 0x0001, true},
        {"scrolled by 13: the column under pixel 13", 0x0800, 13, 0x0001, true},
        {"256-colour data of tile 1 is not uniform", 0x0880, 0, 0x0001, false},
        {"character base 3 puts tile 600 past 64 KiB", 0x080C, 0, 600, false},
        {"character base 1 keeps tile 600 inside", 0x0804, 0, 600, true},
    };
    for (const Case& c : cases) {
        EdgeScreen s;
        s.m.io(0x08, c.cnt);
        s.m.io(0x10, c.hofs);
        for (int row = 0; row < 32; ++row) {
            s.m.screen_entry(8, 0, uint32_t(row), 0x0002);
            s.m.screen_entry(8, c.hofs >> 3, uint32_t(row), c.entry);
        }
        uint16_t out[160] = {};
        EXPECT_EQ(gelvo::view::find_edge_entries(*s.m.bus, s.m.bus->io.regs, 0, 0, out), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(out[100], c.entry) << c.what;
        }
    }
    // A 256-colour tile of one colour per row (every row different) qualifies.
    EdgeScreen s;
    s.m.io(0x08, 0x0880);
    for (int r = 0; r < 8; ++r) std::memset(s.m.bus->vram + 64 * 3 + 8 * r, 0x40 + r, 8);
    for (int row = 0; row < 32; ++row) s.m.screen_entry(8, 0, uint32_t(row), 0x0003);
    uint16_t out[160] = {};
    EXPECT_TRUE(gelvo::view::find_edge_entries(*s.m.bus, s.m.bus->io.regs, 0, 0, out));
    EXPECT_EQ(out[159], 0x0003);
}

TEST(EdgeFill, VerticalScrollTakesEachLinesTileRow) {
    // Even tile rows uniform (each with its own palette), odd rows striped; scrolled down by 4.
    EdgeScreen s;
    s.m.io(0x12, 4);
    auto entry_of_row = [](int r) { return uint16_t(((r / 2) << 12) | 1); };
    for (int r = 0; r < 32; ++r) s.m.screen_entry(8, 0, uint32_t(r), r % 2 == 0 ? entry_of_row(r) : uint16_t(0x0002));
    uint16_t out[160] = {};
    ASSERT_TRUE(gelvo::view::find_edge_entries(*s.m.bus, s.m.bus->io.regs, 0, 0, out));
    for (int y = 0; y < 160; ++y) {
        const int r = (4 + y) >> 3;
        // Striped lines take the commonest entry: row 2's, the first with eight lines.
        EXPECT_EQ(out[y], r % 2 == 0 ? entry_of_row(r) : entry_of_row(2)) << y;
    }
}
