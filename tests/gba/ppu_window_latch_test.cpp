// The windows' vertical flag is latched line by line: set on the line that equals the top edge,
// cleared on the one that equals the bottom edge. Driven through the console, so the edges are
// written through the I/O store in the middle of a line, as a game's code writes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gba/gba_console.h"

namespace {

using gba::GbaConsole;

constexpr uint32_t kNoWrite = 999;

// Window 0 spans every column and shows BG0 (solid red); outside it only the black backdrop.
void window_scene(GbaConsole& c, uint16_t first_edges) {
    gba::GbaBus& bus = c.bus();
    for (int i = 0; i < 32; ++i) bus.vram[0x20 + i] = 0x11;  // tile 1: colour 1 everywhere
    for (int i = 0; i < 2048; i += 2) bus.vram[0x4000 + i] = 1;  // screen block 8: tile 1
    bus.palette[2] = 0x1F;  // colour 1: red
    bus.io.write16(0x08, 8 << 8);
    bus.io.write16(0x40, 240);  // columns 0 .. 239
    bus.io.write16(0x44, first_edges);
    bus.io.write16(0x48, 0x0001);
    bus.io.write16(0x4A, 0x0000);
    bus.io.write16(0x00, 0x2100);
}

// One frame's rows as a string: '#' where the window showed, '.' where it did not.
std::string open_rows(const GbaConsole& c) {
    std::string rows;
    for (uint32_t y = 0; y < 160; ++y) rows += c.ppu().latched_image()[y * 720] ? '#' : '.';
    return rows;
}

// Rows [from, to) open.
std::string spans(std::initializer_list<std::pair<int, int>> open) {
    std::string rows(160, '.');
    for (const auto& [from, to] : open)
        for (int y = from; y < to; ++y) rows[size_t(y)] = '#';
    return rows;
}

struct LatchCase {
    const char* name;
    uint16_t first_edges;  // WIN0V from the start (top << 8 | bottom)
    uint32_t write_line;   // of the first frame looked at, at dot 100; kNoWrite for none
    uint16_t written;
    std::string first_frame, second_frame;
};

TEST(WindowVerticalLatch, OpensOnlyOnTheTopLineAndClosesOnlyOnTheBottomLine) {
    const LatchCase cases[] = {
        {"top written before its line", 200 << 8 | 201, 10, 40 << 8 | 120, spans({{40, 120}}), spans({{40, 120}})},
        {"top written after its line passed", 200 << 8 | 201, 80, 40 << 8 | 120, spans({}), spans({{40, 120}})},
        // The window stays open past the bottom line it missed, through VBlank, until the
        // next frame reaches the new bottom.
        {"bottom written after its line passed", 20 << 8 | 150, 80, 20 << 8 | 70, spans({{20, 160}}),
         spans({{0, 70}})},
        {"edges backwards: open across the frame's end", 120 << 8 | 40, kNoWrite, 0, spans({{0, 40}, {120, 160}}),
         spans({{0, 40}, {120, 160}})},
        {"bottom past the last line never closes", 30 << 8 | 250, kNoWrite, 0, spans({{0, 160}}), spans({{0, 160}})},
        {"equal edges never open", 50 << 8 | 50, kNoWrite, 0, spans({}), spans({})},
        // Lines of VBlank start too: a top that passed there before the write opens nothing.
        {"top written in VBlank after its line passed", 200 << 8 | 201, 170, 165 << 8 | 10, spans({}), spans({})},
    };
    for (const LatchCase& t : cases) {
        SCOPED_TRACE(t.name);
        GbaConsole c({}, gba::GbaBios{});
        window_scene(c, t.first_edges);
        c.step(gba::kPpuCyclesPerFrame);  // a frame with the first edges
        // Cycles from the first frame's start: the write, and the latches at VBlank.
        const uint32_t write_at = t.write_line * gba::kPpuCyclesPerLine + 400;
        const uint32_t vblank = 160 * gba::kPpuCyclesPerLine + gba::kPpuVblankIrqCycle;
        const uint32_t latch[2] = {vblank, gba::kPpuCyclesPerFrame + vblank};
        uint32_t now = 0;
        for (int frame = 0; frame < 2; ++frame) {
            if (t.write_line != kNoWrite && now <= write_at && write_at < latch[frame]) {
                c.step(write_at - now);
                now = write_at;
                ASSERT_EQ(c.ppu().vcount, t.write_line);
                c.bus().io.write16(0x44, t.written);
            }
            c.step(latch[frame] - now);
            now = latch[frame];
            EXPECT_EQ(open_rows(c), frame == 0 ? t.first_frame : t.second_frame) << "frame " << frame;
        }
    }
}

// Callers without the frame's history (a frame drawn on demand) compare the edges as a range.
TEST(WindowVerticalLatch, RenderersWithoutHistoryCompareTheEdges) {
    GbaConsole c({}, gba::GbaBios{});
    window_scene(c, 40 << 8 | 120);
    std::vector<uint8_t> frame(gba::kNativeImageBytes);
    gba::GbaBus& bus = c.bus();
    gba::PpuLineCache cache;
    for (uint32_t y = 0; y < 160; ++y)
        gba::render_scanline_internal(cache, frame.data(), y, bus.io.load16(0), bus.io.regs, bus.vram, bus.oam,
                                      bus.palette);
    std::string rows;
    for (uint32_t y = 0; y < 160; ++y) rows += frame[y * 720] ? '#' : '.';
    EXPECT_EQ(rows, spans({{40, 120}}));
}

} // namespace
