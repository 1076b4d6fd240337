// Writes within the visible part of a line: the columns the picture unit has put out keep what
// they showed, the rest of the line and the lines after show the write. Through the console
// and its bus, as the CPU's writes arrive; the state taken mid-line carries the part drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gba/gba_console.h"

namespace {

using gba::GbaConsole;

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00, kBlack = 0, kWhite = 0x7FFF;
constexpr uint32_t kLine = 20;  // the line written during; its neighbours show one state each

std::unique_ptr<GbaConsole> bare_console() {
    return std::make_unique<GbaConsole>(std::vector<uint8_t>{}, gba::GbaBios{});
}

void fill16(uint8_t* p, std::size_t bytes, uint16_t v) {
    for (std::size_t i = 0; i < bytes; i += 2) {
        p[i] = uint8_t(v);
        p[i + 1] = uint8_t(v >> 8);
    }
}

uint16_t to555(const uint8_t* p) { return uint16_t((p[0] >> 3) | ((p[1] >> 3) << 5) | ((p[2] >> 3) << 10)); }

// BG2 drawn one to one.
void unscaled(GbaConsole& c) {
    c.bus().write16(0x04000020, 0x0100);  // PA
    c.bus().write16(0x04000026, 0x0100);  // PD
}
// Mode 3, every pixel red.
void mode3_red(GbaConsole& c) {
    fill16(c.bus().vram, 240 * 160 * 2, kRed);
    unscaled(c);
    c.bus().write16(0x04000000, 0x0403);
}
// Mode 4, every pixel colour 1, red.
void mode4_red(GbaConsole& c) {
    std::fill_n(c.bus().vram, 240 * 160, uint8_t(1));
    c.bus().write16(0x05000002, kRed);
    unscaled(c);
    c.bus().write16(0x04000000, 0x0404);
}
// Mode 2, BG2 a wrapping 128-pixel map: texel columns 0-63 red, 64-127 blue, one to one.
void mode2_bands(GbaConsole& c) {
    std::fill_n(c.bus().vram, 64, uint8_t(1));        // tile 0: colour 1
    std::fill_n(c.bus().vram + 64, 64, uint8_t(2));   // tile 1: colour 2
    for (int ty = 0; ty < 16; ++ty)
        for (int tx = 0; tx < 16; ++tx) c.bus().vram[0x800 + ty * 16 + tx] = uint8_t(tx < 8 ? 0 : 1);
    c.bus().write16(0x05000002, kRed);
    c.bus().write16(0x05000004, kBlue);
    c.bus().write16(0x0400000C, 0x2100);  // screen block 1, wrapping, 128x128
    unscaled(c);
    c.bus().write16(0x04000000, 0x0402);
}
// Mode 0 with objects: one green 64x64 object at columns 100-163 across the line.
void one_object(GbaConsole& c) {
    std::fill_n(c.bus().vram + 0x10000, 64 * 32, uint8_t(0x11));
    c.bus().write16(0x05000202, kGreen);
    for (uint32_t n = 0; n < 128; ++n) c.bus().write16(0x07000000 + n * 8, 0x0200);
    c.bus().write16(0x07000000, kLine - 8);
    c.bus().write16(0x07000002, 0xC000 | 100);
    c.bus().write16(0x07000004, 0);
    c.bus().write16(0x04000000, 0x1040);
}

// The same object affine, parameter group 0 one to one.
void one_affine_object(GbaConsole& c) {
    one_object(c);
    c.bus().write16(0x07000000, 0x0100 | (kLine - 8));
    c.bus().write16(0x07000006, 0x0100);  // PA
    c.bus().write16(0x0700001E, 0x0100);  // PD
}
// Mode 0, BG0 alone, every map entry tile 512 of char block 3: tiles past 0x10000, red.
void background_past_object_start(GbaConsole& c) {
    fill16(c.bus().vram + 0xF800, 0x800, 0x0200);
    std::fill_n(c.bus().vram + 0x10000, 32, uint8_t(0x11));
    c.bus().write16(0x05000002, kRed);
    c.bus().write16(0x05000004, kBlue);
    c.bus().write16(0x04000008, 0x1F0C);
    c.bus().write16(0x04000000, 0x0100);
}

uint16_t red(int) { return kRed; }
uint16_t blue(int) { return kBlue; }
uint16_t white(int) { return kWhite; }
uint16_t bands(int x) { return (x & 127) < 64 ? kRed : kBlue; }
uint16_t bands_moved(int x) { return bands(x + 64); }
uint16_t object_shown(int x) { return x >= 100 && x < 164 ? kGreen : kBlack; }
uint16_t nothing(int) { return kBlack; }
uint16_t object_blue(int x) { return x >= 100 && x < 164 ? kBlue : kBlack; }
uint16_t object_halved(int x) { return x >= 116 && x < 148 ? kGreen : kBlack; }  // PA 2: texels 0-63 over 32 columns

// The rows from kLine down, one halfword at a time.
void mode3_rows_blue(GbaConsole& c) {
    for (uint32_t i = kLine * 240; i < 160 * 240; ++i) c.bus().write16(0x06000000 + i * 2, kBlue);
}
void palette_blue(GbaConsole& c) { c.bus().write16(0x05000002, kBlue); }
void palette_byte_blue(GbaConsole& c) { c.bus().write8(0x05000003, 0x7C); }  // both halves: 0x7C7C
uint16_t byte_blue(int) { return 0x7C7C & 0x7FFF; }
// The page mode 4 does not show, drawn into.
void hidden_page_written(GbaConsole& c) {
    for (uint32_t i = 0; i < 240 * 160; i += 2) c.bus().write16(0x0600A000 + i, 0x0202);
}
void palette_same(GbaConsole& c) { c.bus().write16(0x05000002, kRed); }
void bg2x_moved(GbaConsole& c) { c.bus().write32(0x04000028, 64u << 8); }
void object_hidden(GbaConsole& c) { c.bus().write16(0x07000000, 0x0200); }
void forced_blank(GbaConsole& c) { c.bus().write16(0x04000000, 0x0483); }
void object_palette_blue(GbaConsole& c) { c.bus().write16(0x05000202, kBlue); }
void unused_bank_blue(GbaConsole& c) { c.bus().write16(0x05000222, kBlue); }
void object_tiles_cleared(GbaConsole& c) {
    for (uint32_t i = 0; i < 64 * 32; i += 4) c.bus().write32(0x06010000 + i, 0);
}
void unread_object_tiles(GbaConsole& c) {
    for (uint32_t i = 0; i < 64; i += 4) c.bus().write32(0x06014000 + i, 0x11111111);
}
void hidden_entry_changed(GbaConsole& c) { c.bus().write16(0x07000008, 0x0280); }
// Entry 1 shown as an 8x8 object on lines 100-107.
void entry_shown_lower(GbaConsole& c) { c.bus().write16(0x07000008, 100); }
void first_pa_doubled(GbaConsole& c) { c.bus().write16(0x07000006, 0x0200); }
void second_group_pa_doubled(GbaConsole& c) { c.bus().write16(0x07000026, 0x0200); }
void tile_512_blue(GbaConsole& c) {
    for (uint32_t i = 0; i < 32; i += 2) c.bus().write16(0x06010000 + i, 0x2222);
}
void hidden_layer_scrolled(GbaConsole& c) { c.bus().write16(0x04000010, 64); }  // BG0HOFS
void window_edges_moved(GbaConsole& c) { c.bus().write16(0x04000040, 0x1020); }  // WIN0H, no window on
void window_on(GbaConsole& c) { c.bus().write16(0x04000000, 0x2404); }          // WIN0 over nothing: BG2 out
void background_map_written(GbaConsole& c) { c.bus().write16(0x06000000, 0x1234); }

struct Case {
    const char* name;
    void (*setup)(GbaConsole&);
    void (*write)(GbaConsole&);
    uint32_t cycle;               // of line kLine, where the write lands
    uint16_t (*before)(int x);    // the picture before the write
    uint16_t (*after)(int x);     // and after it
    uint32_t split;               // the column from which line kLine shows the write
    bool drawn_ahead;             // whether the unit drew part of the line at the write
};

// Pixel x is put out from cycle 46 + 4x on.
const Case kCases[] = {
    {"mode 3 rows written in VRAM", mode3_red, mode3_rows_blue, 526, red, blue, 120, true},
    {"mode 4 palette", mode4_red, palette_blue, 526, red, blue, 120, true},
    {"mode 4 palette byte", mode4_red, palette_byte_blue, 846, red, byte_blue, 200, true},
    {"mode 2 BG2X reloads its reference", mode2_bands, bg2x_moved, 526, bands, bands_moved, 120, true},
    {"object hidden in OAM", one_object, object_hidden, 566, object_shown, nothing, 130, true},
    {"forced blank entered in DISPCNT", mode3_red, forced_blank, 526, red, white, 120, true},
    {"before the first pixel", mode4_red, palette_blue, 40, red, blue, 0, false},
    {"after the HBlank point", mode4_red, palette_blue, 1100, red, blue, 240, false},
    {"the same value again", mode4_red, palette_same, 526, red, red, 0, false},
    {"the hidden mode 4 page", mode4_red, hidden_page_written, 526, red, red, 0, false},
    // Objects: a write splits the line only when an object the line shows reads what it
    // changes in the columns put out since the line's last part.
    {"the palette bank of an object of the line", one_object, object_palette_blue, 566, object_shown, object_blue, 130, true},
    {"a palette bank no object uses", one_object, unused_bank_blue, 566, object_shown, object_shown, 0, false},
    {"the tiles of an object of the line", one_object, object_tiles_cleared, 566, object_shown, nothing, 130, true},
    {"object tiles no object reads", one_object, unread_object_tiles, 566, object_shown, object_shown, 0, false},
    {"a hidden entry stays hidden", one_object, hidden_entry_changed, 566, object_shown, object_shown, 0, false},
    {"an entry shown on other lines", one_object, entry_shown_lower, 566, object_shown, object_shown, 0, false},
    {"an object right of the columns put out", one_object, object_hidden, 246, object_shown, nothing, 0, false},
    {"the affine group of an object of the line", one_affine_object, first_pa_doubled, 566, object_shown, object_halved, 130, true},
    {"an affine group no object uses", one_affine_object, second_group_pa_doubled, 566, object_shown, object_shown, 0, false},
    // Backgrounds: what the displayed layers can read, and nothing in mode 3's palette.
    {"background tiles past 0x10000, objects off", background_past_object_start, tile_512_blue, 526, red, blue, 120, true},
    {"the map of a background not displayed", one_object, background_map_written, 566, object_shown, object_shown, 0, false},
    {"a palette entry mode 3 does not use", mode3_red, palette_blue, 526, red, red, 0, false},
    // Registers: a layer's only while it is displayed, the windows' only while one is on.
    {"the scroll of a layer not displayed", mode4_red, hidden_layer_scrolled, 526, red, red, 0, false},
    {"window edges with no window on", mode4_red, window_edges_moved, 526, red, red, 0, false},
    {"a window switched on", mode4_red, window_on, 526, red, nothing, 120, true},
};

std::vector<uint16_t> row_of(const GbaConsole& c, uint32_t y) {
    const gba::GbaPpu& p = c.ppu();
    const uint8_t* img = p.latched_image();
    std::vector<uint16_t> out;
    const std::size_t stride = std::size_t(p.view_width()) * 3;
    for (uint32_t x = 0; x < p.view_width(); ++x) out.push_back(to555(img + (y + p.margin_top()) * stride + x * 3));
    return out;
}

// Runs a case's frame: the write at its cycle of kLine, then on to the frame's latch.
std::unique_ptr<GbaConsole> run_case(const Case& c, uint32_t margin = 0) {
    auto console = bare_console();
    console->ppu().set_view_margins(margin, margin, 0, 0);
    c.setup(*console);
    console->step(kLine * gba::kPpuCyclesPerLine + c.cycle);
    c.write(*console);
    EXPECT_EQ(console->ppu().split_column(), c.drawn_ahead ? c.split : 0u);
    console->step((gba::kPpuVblankLine - kLine) * gba::kPpuCyclesPerLine + 8);
    return console;
}

TEST(PpuMidline, WritesShowFromTheColumnBeingDrawn) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.drawn_ahead) {
            ASSERT_EQ(gba::ppu_column_at(c.cycle), c.split);
        }
        auto console = run_case(c);
        ASSERT_TRUE(console->ppu().framebuffer_latched);
        const auto above = row_of(*console, kLine - 1), row = row_of(*console, kLine), below = row_of(*console, kLine + 1);
        int wrong = 0;
        for (int x = 0; x < 240; ++x) {
            const uint16_t want = x < int(c.split) ? c.before(x) : c.after(x);
            if (row[x] != want && ++wrong <= 4) ADD_FAILURE() << "line " << kLine << " x " << x << ": " << row[x] << " not " << want;
            if (above[x] != c.before(x) && ++wrong <= 4) ADD_FAILURE() << "line above x " << x << ": " << above[x];
            if (below[x] != c.after(x) && ++wrong <= 4) ADD_FAILURE() << "line below x " << x << ": " << below[x];
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The view's side margins go with the columns next to them: the left one with the part before
// the write, the right one with the part after.
TEST(PpuMidline, MarginsGoWithTheirSide) {
    constexpr uint32_t kMargin = 16;
    for (const Case& c : kCases) {
        if (!c.drawn_ahead) continue;
        SCOPED_TRACE(c.name);
        auto console = run_case(c, kMargin);
        ASSERT_EQ(console->ppu().view_width(), 240 + 2 * kMargin);
        const auto above = row_of(*console, kLine - 1), row = row_of(*console, kLine), below = row_of(*console, kLine + 1);
        for (uint32_t x = 0; x < kMargin; ++x) EXPECT_EQ(row[x], above[x]) << "left margin x " << x;
        for (uint32_t x = kMargin + 240; x < row.size(); ++x) EXPECT_EQ(row[x], below[x]) << "right margin x " << x;
        for (uint32_t x = 0; x < 240; ++x) {
            const uint16_t want = x < c.split ? c.before(int(x)) : c.after(int(x));
            if (row[kMargin + x] != want) {
                ADD_FAILURE() << "x " << x << ": " << row[kMargin + x] << " not " << want;
                break;
            }
        }
    }
}

// A state taken after a write mid-line holds the columns drawn before it: loaded, the line
// comes out as it would have. The older form, without them, draws the line whole.
TEST(PpuMidline, StateTakenMidLineKeepsThePartDrawn) {
    const Case& c = kCases[1];  // mode 4 palette at column 120
    auto console = bare_console();
    c.setup(*console);
    console->step(kLine * gba::kPpuCyclesPerLine + c.cycle);
    c.write(*console);
    ASSERT_EQ(console->ppu().split_column(), c.split);
    tolvane::debug::SnapshotWriter w;
    console->ppu().serialize(w);
    ASSERT_GT(w.bytes.size(), gba::kPpuSnapshotBytes + gba::kPpuSnapshotEnableBytes);
    ASSERT_TRUE(gba::GbaPpu::accepts_payload(tolvane::debug::SnapshotReader(w.bytes.data(), w.bytes.size())));

    struct Load {
        const char* name;
        std::size_t bytes;
        uint32_t split;  // where line kLine changes after the load
    };
    const Load loads[] = {{"with the part drawn", w.bytes.size(), c.split}, {"older form", gba::kPpuSnapshotBytes, 0}};
    for (const Load& l : loads) {
        SCOPED_TRACE(l.name);
        auto loaded = bare_console();
        c.setup(*loaded);
        c.write(*loaded);  // the memory as the state holds it
        tolvane::debug::SnapshotReader r(w.bytes.data(), l.bytes);
        loaded->ppu().deserialize(r);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(loaded->ppu().split_column(), l.split);
        loaded->step((gba::kPpuVblankLine - kLine) * gba::kPpuCyclesPerLine + 8);
        ASSERT_TRUE(loaded->ppu().framebuffer_latched);
        const auto row = row_of(*loaded, kLine);
        for (uint32_t x = 0; x < 240; ++x) {
            const uint16_t want = x < l.split ? kRed : kBlue;
            if (row[x] != want) {
                ADD_FAILURE() << "x " << x << ": " << row[x] << " not " << want;
                break;
            }
        }
    }

    // A part longer than the columns the state's cycle has passed is refused.
    std::vector<uint8_t> bad = w.bytes;
    bad[gba::kPpuSnapshotBytes + gba::kPpuSnapshotEnableBytes] = 200;
    EXPECT_FALSE(gba::GbaPpu::accepts_payload(tolvane::debug::SnapshotReader(bad.data(), bad.size())));
    gba::GbaPpu refused;
    tolvane::debug::SnapshotReader rr(bad.data(), bad.size());
    refused.deserialize(rr);
    EXPECT_FALSE(rr.ok);
    EXPECT_EQ(refused.split_column(), 0u);
}

// Columns drawn ahead already hold what they showed: a later write that changes only those
// columns (an object wholly left of them) draws no further part, while one in the columns put
// out since does.
TEST(PpuMidline, ColumnsDrawnAheadNeedNoSecondPart) {
    auto console = bare_console();
    one_object(*console);
    console->bus().write16(0x07000002, 0xC000);  // the object at columns 0-63
    console->step(kLine * gba::kPpuCyclesPerLine + 566);
    console->bus().write16(0x05000000, kBlue);  // the backdrop, from column 130
    ASSERT_EQ(console->ppu().split_column(), 130u);
    console->step(846 - 566);
    console->bus().write16(0x07000000, 0x0200);  // the object hidden, at column 200
    EXPECT_EQ(console->ppu().split_column(), 130u);
    console->bus().write16(0x07000000, kLine - 8);  // and shown again
    console->bus().write16(0x07000002, 0xC000 | 150);  // at columns 150-213: put out since 130
    EXPECT_EQ(console->ppu().split_column(), 200u);
}

// What the picture reads changes on an earlier line, after writes there found the bytes read by
// nothing: the same bytes written on line kLine split it all the same.
TEST(PpuMidline, WritesAfterWhatIsReadChangedOnAnEarlierLine) {
    struct Change {
        const char* name;
        void (*setup)(GbaConsole&);
        void (*change)(GbaConsole&);
        void (*write)(GbaConsole&, uint16_t value);
    };
    const Change changes[] = {
        {"an object's tiles moved onto them", one_object, [](GbaConsole& c) { c.bus().write16(0x07000004, 512); },
         [](GbaConsole& c, uint16_t v) { c.bus().write16(0x06014000, v); }},
        {"an object's palette bank moved onto them", one_object, [](GbaConsole& c) { c.bus().write16(0x07000004, 0x1000); },
         [](GbaConsole& c, uint16_t v) { c.bus().write16(0x05000222, v); }},
        {"objects switched on over them",
         [](GbaConsole& c) {
             one_object(c);
             c.bus().write16(0x04000000, 0x0040);
         },
         [](GbaConsole& c) { c.bus().write16(0x04000000, 0x1040); },
         [](GbaConsole& c, uint16_t v) { c.bus().write16(0x06010000, v); }},
        {"a background's map moved onto them", background_past_object_start,
         [](GbaConsole& c) { c.bus().write16(0x04000008, 0x1E0C); },
         [](GbaConsole& c, uint16_t v) { c.bus().write16(0x0600F080, uint16_t(0x0200 | (v & 1))); }},
    };
    constexpr uint32_t kEarlier = 10;
    for (const Change& ch : changes) {
        SCOPED_TRACE(ch.name);
        auto console = bare_console();
        ch.setup(*console);
        console->step(kEarlier * gba::kPpuCyclesPerLine + 566);
        for (uint16_t v = 1; v <= 3; ++v) ch.write(*console, v);
        ASSERT_EQ(console->ppu().vcount, kEarlier);
        ch.change(*console);
        console->step((kLine - kEarlier) * gba::kPpuCyclesPerLine);
        ch.write(*console, 4);
        EXPECT_EQ(console->ppu().split_column(), 130u);
    }
}

// Palette and object memory stored into after line kLine was drawn, in its HBlank, by every kind
// of store the console takes: the lines after show the new bytes. The renderer's caches trust
// their copies while the stores' counts stand, so a store that landed uncounted would leave the
// lines after with what the caches held.
struct Store {
    const char* name;
    bool palette_only;  // object memory ignores byte stores
    void (*store)(GbaConsole& c, uint32_t address, uint16_t value);
};

uint32_t with_neighbour(GbaConsole& c, uint32_t address, uint16_t value) {
    const uint32_t word = c.bus().read32(address & ~3u);
    return address & 2 ? (word & 0xFFFFu) | uint32_t(value) << 16 : (word & 0xFFFF0000u) | value;
}

void dma_store(GbaConsole& c, uint32_t address, uint16_t value) {
    c.bus().write16(0x02000000, value);
    c.bus().write32(0x040000D4, 0x02000000);
    c.bus().write32(0x040000D8, address);
    c.bus().write16(0x040000DC, 1);
    c.bus().write16(0x040000DE, 0x8000);  // immediate, one halfword
    c.step(40);
}

void state_loaded(GbaConsole& c, uint32_t address, uint16_t value) {
    tolvane::debug::SnapshotWriter w;
    c.bus().serialize(w);
    const std::size_t at = gba::kEwramSize + gba::kIwramSize +
                           ((address >> 24) == 7 ? gba::kPaletteSize + gba::kVramSize : 0) + (address & 0x3FF);
    w.bytes[at] = uint8_t(value);
    w.bytes[at + 1] = uint8_t(value >> 8);
    tolvane::debug::SnapshotReader r(w.bytes.data(), w.bytes.size());
    c.bus().deserialize(r);
    ASSERT_TRUE(r.ok);
}

const Store kStores[] = {
    {"a halfword store", false, [](GbaConsole& c, uint32_t a, uint16_t v) { c.bus().write16(a, v); }},
    {"a word store", false, [](GbaConsole& c, uint32_t a, uint16_t v) { c.bus().write32(a & ~3u, with_neighbour(c, a, v)); }},
    {"a byte store", true, [](GbaConsole& c, uint32_t a, uint16_t v) { c.bus().write8(a, uint8_t(v)); }},
    {"an in-place halfword store", false, [](GbaConsole& c, uint32_t a, uint16_t v) { c.bus().store_video<2>(a, v); }},
    {"an in-place word store", false,
     [](GbaConsole& c, uint32_t a, uint16_t v) { c.bus().store_video<4>(a & ~3u, with_neighbour(c, a, v)); }},
    {"an in-place byte store", true, [](GbaConsole& c, uint32_t a, uint16_t v) { c.bus().store_video<1>(a, v); }},
    {"a store found to show", false, [](GbaConsole& c, uint32_t a, uint16_t v) { c.bus().write_video_may_show<2>(a, v); }},
    {"a DMA transfer", false, dma_store},
    {"a loaded state", false, state_loaded},
    {"bytes set in place and noted", false,
     [](GbaConsole& c, uint32_t a, uint16_t v) {
         uint8_t* p = ((a >> 24) == 7 ? c.bus().oam : c.bus().palette) + (a & 0x3FF);
         p[0] = uint8_t(v);
         p[1] = uint8_t(v >> 8);
         c.bus().note_memories_set();
     }},
};

// The rows from `first` to the object's last line as a unit with no history draws them from
// the console's memories now.
std::vector<uint16_t> rows_drawn_afresh(const GbaConsole& c, uint32_t first, uint32_t last) {
    gba::GbaPpu fresh;
    std::vector<uint8_t> image(fresh.view_bytes());
    const gba::GbaBus& b = c.bus();
    fresh.render(image.data(), b.io.load16(0), b.io.regs, b.vram, b.oam, b.palette);
    std::vector<uint16_t> out;
    for (uint32_t y = first; y <= last; ++y)
        for (uint32_t x = 0; x < 240; ++x) out.push_back(to555(image.data() + (y * 240 + x) * 3));
    return out;
}

std::vector<uint16_t> rows_latched(const GbaConsole& c, uint32_t first, uint32_t last) {
    std::vector<uint16_t> out;
    for (uint32_t y = first; y <= last; ++y) {
        const auto row = row_of(c, y);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

TEST(PpuMidline, EveryStoreIntoPaletteAndObjectMemoryShowsOnTheLinesAfter) {
    constexpr uint32_t kLater = kLine + 10, kLastObjectLine = kLine - 8 + 63;
    struct Target {
        const char* name;
        uint32_t address;
        uint16_t value;
        // Run once kLater is drawn; null where the store shows at once.
        void (*then)(GbaConsole&);
    };
    const Target targets[] = {
        // A bank no object reads (no line shows the store), until the object takes it.
        {"a colour of an unused object bank", 0x05000222, 0x7C1F,
         [](GbaConsole& c) { c.bus().write16(0x07000004, 0x1000); }},
        {"the object's palette bank", 0x07000004, 0x1000, nullptr},
    };
    for (const bool wide : {true, false}) {
        for (const Target& t : targets) {
            for (const Store& s : kStores) {
                if (s.palette_only && (t.address >> 24) == 7) continue;
                SCOPED_TRACE(testing::Message() << t.name << ", " << s.name << (wide ? "" : ", baseline vectors"));
                auto console = bare_console();
                console->ppu().allow_wide_vectors(wide);
                one_object(*console);
                console->bus().write16(0x05000222, kBlue);  // bank 1: what the object turns to
                console->step(kLine * gba::kPpuCyclesPerLine + 1100);
                const uint32_t first = (t.then ? kLater : kLine) + 1;
                const auto before = rows_drawn_afresh(*console, first, kLastObjectLine);
                s.store(*console, t.address, t.value);
                ASSERT_EQ(console->ppu().vcount, kLine);
                console->step(gba::kPpuCyclesPerLine * (kLater - kLine));
                if (t.then) t.then(*console);
                const auto after = rows_drawn_afresh(*console, first, kLastObjectLine);
                ASSERT_NE(before, after) << "the store changes what the lines show";
                console->step((gba::kPpuVblankLine - kLater) * gba::kPpuCyclesPerLine);
                ASSERT_TRUE(console->ppu().framebuffer_latched);
                EXPECT_TRUE(rows_latched(*console, first, kLastObjectLine) == after);
            }
        }
    }
}

// Writes every four columns across most of a line: each shows from its own column, however
// many the line takes.
TEST(PpuMidline, EveryWriteOfALineShowsFromItsColumn) {
    constexpr uint32_t kWrites = 50;
    auto console = bare_console();
    mode4_red(*console);
    console->step(kLine * gba::kPpuCyclesPerLine + gba::kPpuFirstPixelCycle);
    for (uint32_t n = 0; n < kWrites; ++n) {
        console->step(4 * gba::kPpuCyclesPerDot);  // four columns on
        console->bus().write16(0x05000002, uint16_t(n & 1 ? kRed : kBlue));
    }
    EXPECT_EQ(console->ppu().split_column(), 4u * kWrites);
    console->step((gba::kPpuVblankLine - kLine) * gba::kPpuCyclesPerLine);
    const auto row = row_of(*console, kLine);
    for (uint32_t x = 0; x < 240; ++x) {
        // Columns 4n..4n+3 show what stood before write n; from the last write on, its colour.
        const uint32_t block = x / 4, n = std::min(block, kWrites) - 1;
        const uint16_t want = block == 0 || n & 1 ? kRed : kBlue;
        ASSERT_EQ(row[x], want) << "column " << x;
    }
}

} // namespace
