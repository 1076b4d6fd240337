// Picture unit: timing and events, affine reference latches, margins, internal resolution and
// the "PPU0" payload.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "gba/gba_high_resolution.h"
#include "gba/gba_ppu.h"
#include "ppu_fixture.h"

using gba::GbaPpu;
using ppu_test::PpuMem;
using ppu_test::rgb;

namespace {

// Moves the unit to (line, dot) with remainder 0 by ticking a whole number of dots.
void seek(GbaPpu& p, uint32_t line, uint32_t dot) {
    uint64_t dots = uint64_t(line) * 308 + dot;
    while (dots) {
        uint32_t step = uint32_t(std::min<uint64_t>(dots, 100000));
        p.tick(step * 4);
        dots -= step;
    }
}

struct TickCase {
    const char* name;
    uint32_t line, dot, pre_cycles;  // start position and leftover cycles
    uint32_t cycles;
    uint8_t compare;  // LYC
    bool vblank, hblank, vmatch, new_frame;
    uint32_t end_line, end_dot;
};

class PpuTick : public ::testing::TestWithParam<TickCase> {};

TEST_P(PpuTick, ReportsEventsAndLands) {
    const TickCase& c = GetParam();
    GbaPpu p;
    p.set_request_points(0xFF, true, false);
    seek(p, c.line, c.dot);
    p.tick(c.pre_cycles);
    const uint64_t frames = p.frame_count;
    p.set_request_points(c.compare, true, false);
    GbaPpu::TickEvents ev = p.tick(c.cycles);
    EXPECT_EQ(ev.vblank_start, c.vblank);
    EXPECT_EQ(ev.hblank_start, c.hblank);
    EXPECT_EQ(ev.vcount_match, c.vmatch);
    EXPECT_EQ(ev.new_frame, c.new_frame);
    EXPECT_EQ(p.line, c.end_line);
    EXPECT_EQ(p.dot, c.end_dot);
    EXPECT_EQ(p.vcount, c.end_line);
    EXPECT_EQ(p.frame_count, frames + (c.new_frame ? 1 : 0));
}

// DISPSTAT's flags as the unit reports them, cycle by cycle where they change: the V-counter
// flag's line one cycle after VCOUNT, the HBlank flag from cycle 1007 to the line's end, the
// VBlank flag on lines 160-226.
TEST(PpuTiming, FlagsChangeAtTheirCycles) {
    struct Case {
        uint32_t line, cycle;
        bool vblank, hblank;
        uint32_t match_line;
    } cases[] = {
        {81, 0, false, false, 80},     {81, 1, false, false, 81},     {0, 0, false, false, 227},
        {0, 1, false, false, 0},       {81, 1006, false, false, 81},  {81, 1007, false, true, 81},
        {81, 1231, false, true, 81},   {159, 1231, false, true, 159}, {160, 0, true, false, 159},
        {226, 1231, true, true, 226},  {227, 0, false, false, 226},   {227, 1231, false, true, 227},
    };
    for (const Case& c : cases) {
        GbaPpu p;
        seek(p, c.line, c.cycle / 4);
        p.tick(c.cycle % 4);
        EXPECT_EQ(p.vblank_flag(), c.vblank) << c.line << "/" << c.cycle;
        EXPECT_EQ(p.hblank_flag(), c.hblank) << c.line << "/" << c.cycle;
        EXPECT_EQ(p.match_flag_line(), c.match_line) << c.line << "/" << c.cycle;
    }
}

// Each request point of a line, counted from the cycle VCOUNT takes its number: VBlank at 2 on
// line 160, VCount at 3 on the compare line, HBlank at 1009 on every line.
const TickCase kTickCases[] = {
    {"whole line from 0", 0, 0, 0, 1232, 0xFF, false, true, false, false, 1, 0},
    {"whole line reaches line 1 short of its VCount point", 0, 0, 0, 1232, 1, false, true, false, false, 1, 0},
    {"a line and three cycles match compare 1", 0, 0, 0, 1235, 1, false, true, true, false, 1, 0},
    {"a line and three cycles pass line 0's own point for compare 0", 0, 0, 0, 1235, 0, false, true, true, false, 1, 0},
    {"a line and three cycles do not match compare 2", 0, 0, 0, 1235, 2, false, true, false, false, 1, 0},
    {"from line 0's fourth cycle, compare 0 waits for the next frame", 0, 0, 3, 1232, 0, false, true, false, false, 1, 0},
    {"line 160's first cycle is short of vblank", 159, 307, 0, 5, 0xFF, false, false, false, false, 160, 0},
    {"line 160's second cycle starts vblank", 159, 307, 0, 6, 0xFF, true, false, false, false, 160, 0},
    {"last dot of 227 wraps the frame", 227, 307, 0, 4, 0, false, false, false, true, 0, 0},
    {"line 0's VCount point two cycles on", 227, 307, 0, 6, 0, false, false, false, true, 0, 0},
    {"line 0's VCount point three cycles on", 227, 307, 0, 7, 0, false, false, true, true, 0, 0},
    {"three cycles change nothing", 10, 5, 0, 3, 0xFF, false, false, false, false, 10, 5},
    {"a fourth cycle after three advances a dot", 10, 5, 3, 1, 0xFF, false, false, false, false, 10, 6},
    {"cycle 1008 is short of hblank", 3, 251, 0, 4, 0xFF, false, false, false, false, 3, 252},
    {"hblank at cycle 1009", 3, 252, 0, 1, 0xFF, false, true, false, false, 3, 252},
    {"vblank and hblank of line 160 in one step", 159, 307, 0, 1014, 0xFF, true, true, false, false, 160, 252},
};

INSTANTIATE_TEST_SUITE_P(Timing, PpuTick, ::testing::ValuesIn(kTickCases));

TEST(PpuTiming, CyclesUntilNextEvent) {
    struct Case {
        uint32_t line, dot, remainder;
        uint8_t compare;
        bool vblank_hblanks, line_ends;
        uint32_t expected;
    } cases[] = {
        // Every point asked for.
        {5, 0, 0, 0xFF, true, true, 1009}, {5, 0, 1, 0xFF, true, true, 1008}, {5, 252, 0, 0xFF, true, true, 1},
        {5, 252, 1, 0xFF, true, true, 223}, {5, 252, 2, 0xFF, true, true, 222}, {5, 307, 0, 0xFF, true, true, 4},
        {5, 307, 3, 0xFF, true, true, 1}, {160, 0, 0, 0xFF, true, true, 2}, {160, 0, 1, 0xFF, true, true, 1},
        {160, 0, 2, 0xFF, true, true, 1007}, {5, 0, 0, 5, true, true, 3}, {5, 0, 2, 5, true, true, 1},
        {5, 0, 3, 5, true, true, 1006}, {160, 0, 2, 160, true, true, 1},
        // Without line ends: the next line's first point.
        {5, 252, 1, 0xFF, true, false, 1232}, {5, 307, 0, 0xFF, true, false, 1013}, {5, 307, 0, 6, true, false, 7},
        {159, 252, 1, 0xFF, false, false, 225}, {200, 307, 0, 0xFF, true, false, 1013},
        // The VBlank lines without their HBlanks: the compare line's point, else the frame's end.
        {160, 0, 2, 0xFF, false, false, 67 * 1232 + 1230}, {160, 0, 2, 200, false, false, 40 * 1232 + 1},
        {160, 0, 2, 100, false, false, 67 * 1232 + 1230}, {227, 0, 0, 227, false, false, 3},
        {226, 300, 0, 0xFF, false, false, 1232 + 32}, {160, 0, 2, 0xFF, false, true, 1230},
    };
    for (const Case& c : cases) {
        GbaPpu p;
        p.set_request_points(0xFF, true, false);
        seek(p, c.line, c.dot);
        p.tick(c.remainder);
        p.set_request_points(c.compare, c.vblank_hblanks, c.line_ends);
        EXPECT_EQ(p.cycles_until_next_event(), c.expected)
            << "line " << c.line << " dot " << c.dot << " rem " << c.remainder << " compare " << int(c.compare) << " "
            << c.vblank_hblanks << c.line_ends;
    }
}

// Stepped from event to event over a frame, the unit stops only at the points asked for:
// every visible line's HBlank, line 160's VBlank point, the compare line's VCount point and the
// frame's end always; the VBlank lines' HBlanks and every line's end only when asked.
TEST(PpuTiming, StepperStopsAtTheRequestedPointsOverAFrame) {
    struct Case {
        uint32_t compare;
        bool vblank_hblanks, line_ends;
        int steps, hblanks, matches;
    } cases[] = {
        {100, true, false, 231, 228, 1},  {100, false, false, 163, 160, 1}, {200, false, false, 163, 160, 1},
        {0xFF, false, false, 162, 160, 0}, {100, true, true, 458, 228, 1},  {227, false, true, 390, 160, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.compare << " " << c.vblank_hblanks << " " << c.line_ends);
        GbaPpu p;
        p.set_request_points(c.compare, c.vblank_hblanks, c.line_ends);
        int hblanks = 0, vblanks = 0, matches = 0, frames = 0, steps = 0;
        uint64_t cycles = 0;
        while (cycles < 280896) {
            const uint32_t step = p.cycles_until_next_event();
            const GbaPpu::TickEvents ev = p.tick(step);
            cycles += step;
            ++steps;
            hblanks += ev.hblank_start;
            vblanks += ev.vblank_start;
            matches += ev.vcount_match;
            frames += ev.new_frame;
            ASSERT_LE(ev.hblank_start + ev.vblank_start + ev.vcount_match + ev.new_frame, 1) << "two events in one step";
            const uint32_t at = ev.vblank_start ? 2 : ev.vcount_match ? 3 : ev.hblank_start ? 1009 : p.line_cycle();
            ASSERT_EQ(p.line_cycle(), at) << "an event away from its cycle";
            ASSERT_EQ(p.vcount, p.line);
        }
        EXPECT_EQ(cycles, 280896u);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(hblanks, c.hblanks);
        EXPECT_EQ(vblanks, 1);
        EXPECT_EQ(matches, c.matches);
        EXPECT_EQ(frames, 1);
        EXPECT_EQ(p.line, 0u);
        EXPECT_EQ(p.dot, 0u);
    }
}

// The unit jumps from event to event; what it reports must agree, for any split of the cycles
// (steps that cross several lines or a whole frame too, and passes short of the next event),
// with the event points counted on the console's own clock: HBlank at cycle 1009 of every
// visible line (of every line while asked for), VBlank at cycle 2 of line 160, the
// VCount point at cycle 3 of the compare line, and the start of each frame.
TEST(PpuTiming, AnySplitOfCyclesMatchesTheEventPoints) {
    constexpr uint64_t kLine = 1232, kFrame = kLine * 228;
    // Points k * period + first (k >= 0) at or before cycle t.
    auto points_through = [](uint64_t t, uint64_t first, uint64_t period) {
        return t >= first ? (t - first) / period + 1 : 0;
    };
    auto passes = [&](uint64_t from, uint64_t to, uint64_t first, uint64_t period) {
        return points_through(to, first, period) > points_through(from, first, period);
    };
    // A visible line's HBlank at or before cycle t, or any line's while they are asked for.
    auto hblank_passes = [&](uint64_t from, uint64_t to, bool all) {
        if (all) return passes(from, to, 1009, kLine);
        for (uint64_t l = from / kLine; l <= to / kLine; ++l) {
            const uint64_t at = l * kLine + 1009;
            if (l % 228 < 160 && at > from && at <= to) return true;
        }
        return false;
    };
    std::mt19937 rng(29);
    GbaPpu p;
    uint64_t t = 0;
    const uint32_t sizes[] = {1, 2, 3, 4, 7, 1008, 1009, 1232, 1233, 280896, 300000};
    for (int i = 0; i < 200000; ++i) {
        uint32_t cycles = rng() % 4 == 0 ? sizes[rng() % 11] : rng() % 1400;
        const uint8_t compare = rng() % 8 == 0 ? 0xFF : uint8_t(rng() % 228);
        const bool all_hblanks = rng() % 2, line_ends = rng() % 4 == 0;
        p.set_request_points(compare, all_hblanks, line_ends);
        // Half the steps end at the unit's own next event, as the console steps it, or short
        // of it, which moves only the counters.
        if (rng() % 2) {
            const uint32_t next = p.cycles_until_next_event();
            if (rng() % 2) {
                cycles = next;
            } else {
                cycles = next > 1 ? 1 + rng() % (next - 1) : 0;
                p.pass(cycles);
                t += cycles;
                ASSERT_EQ(p.line, (t / kLine) % 228) << "pass " << i;
                ASSERT_EQ(p.line_cycle(), t % kLine) << "pass " << i;
                ASSERT_EQ(p.vcount, p.line) << "pass " << i;
                ASSERT_EQ(p.cycles_until_next_event(), next - cycles) << "pass " << i;
                continue;
            }
        }
        const GbaPpu::TickEvents got = p.tick(cycles);
        const uint64_t from = t;
        t += cycles;
        ASSERT_EQ(got.hblank_start, hblank_passes(from, t, all_hblanks)) << "step " << i << " of " << cycles;
        ASSERT_EQ(got.vblank_start, passes(from, t, 160 * kLine + 2, kFrame)) << "step " << i << " of " << cycles;
        ASSERT_EQ(got.vcount_match, compare < 228 && passes(from, t, compare * kLine + 3, kFrame))
            << "step " << i << " of " << cycles;
        ASSERT_EQ(got.new_frame, passes(from, t, kFrame, kFrame)) << "step " << i << " of " << cycles;
        ASSERT_EQ(p.line, (t / kLine) % 228) << "step " << i;
        ASSERT_EQ(p.line_cycle(), t % kLine) << "step " << i;
        ASSERT_EQ(p.vcount, p.line) << "step " << i;
        ASSERT_EQ(p.frame_count, t / kFrame) << "step " << i;
    }
}

// A background switched on in DISPCNT shows from three lines after the line of the write,
// VBlank lines counting too; one switched off is gone at once.
TEST(PpuTiming, BackgroundSwitchedOnShowsThreeLinesLater) {
    struct Case {
        uint32_t write_line;
        uint16_t from, to;
        uint32_t first_line;  // first rendered line to look at (0: the next frame's)
        uint32_t first_shown; // of first_line .. first_line + 5; 99 for none
    };
    const Case cases[] = {
        {10, 0x0000, 0x0100, 10, 13},  {10, 0x0100, 0x0000, 10, 99}, {0, 0x0080, 0x0180, 0, 3},
        {200, 0x0000, 0x0100, 0, 0},   {226, 0x0000, 0x0100, 0, 1},  {10, 0x0100, 0x0100, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "write at " << c.write_line << " " << std::hex << c.from << " -> " << c.to);
        PpuMem m;
        m.bg_colour(1, rgb(31, 0, 0));
        m.solid4(0x20, 1);
        m.io16(0x08, 8 << 8);
        m.fill_map(8, 1);
        GbaPpu p;
        seek(p, c.write_line, 10);
        p.note_dispcnt_write(c.from, c.to);
        if (c.first_line < c.write_line) seek(p, 228 - c.write_line, 0);  // into the next frame
        else seek(p, c.first_line - c.write_line, 0);
        uint32_t shown = 99;
        for (uint32_t line = c.first_line; line < c.first_line + 6; ++line) {
            const uint16_t dispcnt = uint16_t(c.to & ~0x0080);
            p.render_scanline(line, dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
            if (shown == 99 && PpuMem::to555(p.working_image() + line * 720) == rgb(31, 0, 0)) shown = line;
            seek(p, 1, 0);
        }
        EXPECT_EQ(shown, c.first_shown);
    }
}

// BG0 red over the screen and a yellow 64x64 object over its left corner.
void red_bg_and_yellow_object(PpuMem& m) {
    m.bg_colour(1, rgb(31, 0, 0));
    m.solid4(0x20, 1);
    m.io16(0x08, (8 << 8) | 1);  // behind the object
    m.fill_map(8, 1);
    m.obj_colour(1, rgb(31, 31, 0));
    for (uint32_t t = 0; t < 256; ++t) m.solid4(0x10000 + t * 32, 1);
    m.obj(0, 0, 0xC000, 0);  // 64x64 at (0, 0), 2D mapping: tiles 0.. across every row of 32
}

// Objects switched on show from two lines after the line of the write, and so does the
// picture when forced blank is left (white till then); switching either off acts at once.
// Column 0 shows which: yellow the object, red the background, white forced blank.
TEST(PpuTiming, ObjectsAndTheEndOfForcedBlankShowTwoLinesLater) {
    const uint16_t kYellow = rgb(31, 31, 0), kRed = rgb(31, 0, 0), kWhite = 0x7FFF;
    struct Case {
        const char* name;
        uint32_t write_line;
        uint16_t from, to;
        uint32_t first_line;  // first rendered line to look at (below write_line: the next frame's)
        uint16_t colour;      // looked for from first_line on
        uint32_t first_shown; // of first_line .. first_line + 5; 99 for none
    };
    const Case cases[] = {
        {"objects on mid-frame", 10, 0x0100, 0x1100, 10, kYellow, 12},
        {"objects on at the last line", 227, 0x0100, 0x1100, 0, kYellow, 1},
        {"objects on in VBlank", 200, 0x0100, 0x1100, 0, kYellow, 0},
        {"objects off at once", 10, 0x1100, 0x0100, 10, kRed, 10},
        {"objects already on", 10, 0x1100, 0x1100, 10, kYellow, 10},
        {"blank left mid-frame", 10, 0x1180, 0x1100, 10, kYellow, 12},
        {"blank left keeps white till then", 10, 0x1180, 0x1100, 10, kWhite, 10},
        {"blank left at line 0", 0, 0x0180, 0x0100, 0, kRed, 2},
        {"blank entered at once", 10, 0x1100, 0x1180, 10, kWhite, 10},
        {"blank left and objects on together", 10, 0x0180, 0x1100, 10, kYellow, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PpuMem m;
        red_bg_and_yellow_object(m);
        GbaPpu p;
        seek(p, c.write_line, 10);
        p.note_dispcnt_write(c.from, c.to);
        if (c.first_line < c.write_line) seek(p, 228 - c.write_line, 0);  // into the next frame
        else seek(p, c.first_line - c.write_line, 0);
        uint32_t shown = 99;
        for (uint32_t line = c.first_line; line < c.first_line + 6; ++line) {
            p.render_scanline(line, c.to, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
            if (shown == 99 && PpuMem::to555(p.working_image() + line * 720) == c.colour) shown = line;
            seek(p, 1, 0);
        }
        EXPECT_EQ(shown, c.first_shown);
    }
}

// Renders line 50 .. 53 of a mode-2 BG2 whose map holds tile n at cell n (so texel x / 8 tells
// which reference point the line used) and returns the map cell seen at column 0.
class AffineLatch : public ::testing::Test {
protected:
    void SetUp() override {
        m.dispcnt = 0x402;
        m.io16(0x0C, (9 << 8) | 0x4000 | 0x2000);  // 256x256, wrapping
        for (int cell = 0; cell < 32; ++cell) m.vram[9 * 0x800 + cell] = uint8_t(cell);
        for (int t = 0; t < 32; ++t) m.solid8(t * 64, t + 1);
        for (int i = 1; i <= 32; ++i) m.bg_colour(i, uint16_t(i));
        m.io16(0x20, 256);  // PD stays 0: every line samples map row 0
    }
    int cell_at_column0(uint32_t line) {
        p.render_scanline(line, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
        return int(PpuMem::to555(p.working_image() + line * 720)) - 1;
    }
    PpuMem m;
    GbaPpu p;
};

TEST_F(AffineLatch, MidFrameWriteReloadsThenStepsByPb) {
    m.io16(0x22, 8 * 256);  // PB: one map cell per line
    for (uint32_t l = 0; l <= 50; ++l) cell_at_column0(l);
    m.io32(0x28, 3 * 8 * 256);
    p.note_affine_reference_write(2, false);
    EXPECT_EQ(cell_at_column0(51), 3);
    EXPECT_EQ(cell_at_column0(52), 4);
    EXPECT_EQ(cell_at_column0(53), 5);
}

TEST_F(AffineLatch, WithoutWriteRegisterChangesAreIgnoredAndPbOnlyStepsLaterLines) {
    m.io16(0x22, 8 * 256);
    for (uint32_t l = 0; l <= 2; ++l) cell_at_column0(l);  // lines 0..2: cells 0,1,2
    m.io32(0x28, 20 * 8 * 256);  // no note: the internal point keeps running
    m.io16(0x22, 2 * 8 * 256);
    EXPECT_EQ(cell_at_column0(3), 3);
    EXPECT_EQ(cell_at_column0(4), 5);
}

TEST_F(AffineLatch, TextModeLinesKeepThePointsRunning) {
    m.io16(0x22, 8 * 256);
    cell_at_column0(0);
    // Mode 0 draws BG2 as text, from the registers, while the internal point still steps.
    for (uint32_t l = 1; l < 10; ++l)
        p.render_scanline(l, 0x0400, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
    EXPECT_EQ(cell_at_column0(10), 10);
}

// Text-mode lines step the points by each line's own PB, a reload among them included: the
// next affine line starts where they left them.
TEST_F(AffineLatch, TextModeLinesStepByEachLinesPb) {
    struct Case {
        const char* name;
        uint32_t change_line;  // the text-mode line from which PB is `later_pb` cells
        uint16_t later_pb;
        int reload_cell;  // written into BG2X (noted) just before change_line; -1: none
        int expected;     // cell at line 10
    };
    const Case cases[] = {
        {"PB unchanged", 5, 1, -1, 10},
        {"PB doubled at line 5", 5, 2, -1, 15},
        {"PB cleared at line 9", 9, 0, -1, 9},
        {"point reloaded at line 5", 5, 1, 20, 25},
        {"point reloaded and PB doubled at line 3", 3, 2, 4, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.reset();
        m.io16(0x22, 8 * 256);
        m.io32(0x28, 0);
        cell_at_column0(0);
        for (uint32_t l = 1; l < 10; ++l) {
            if (l == c.change_line) {
                m.io16(0x22, uint16_t(c.later_pb * 8 * 256));
                if (c.reload_cell >= 0) {
                    m.io32(0x28, uint32_t(c.reload_cell) * 8 * 256);
                    p.note_affine_reference_write(2, false);
                }
            }
            p.render_scanline(l, 0x0400, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
        }
        EXPECT_EQ(cell_at_column0(10), c.expected);
    }
}

TEST_F(AffineLatch, LineZeroReloadsFromTheRegister) {
    m.io16(0x22, 8 * 256);
    for (uint32_t l = 0; l < 10; ++l) cell_at_column0(l);
    m.io32(0x28, 7 * 8 * 256);
    EXPECT_EQ(cell_at_column0(0), 7);
}

TEST(PpuMargins, ClampAndKeepLatchWhenUnchanged) {
    GbaPpu p;
    p.set_view_margins(600, 0, 400, 0);
    EXPECT_EQ(p.margin_left(), 520u);
    EXPECT_EQ(p.margin_top(), 352u);
    EXPECT_EQ(p.view_width(), 760u);
    p.mark_framebuffer_latched();
    p.set_view_margins(520, 0, 352, 0);
    EXPECT_TRUE(p.framebuffer_latched);
    p.set_view_margins(8, 8, 0, 0);
    EXPECT_FALSE(p.framebuffer_latched);
}

TEST(PpuResolution, ScaleLimitsAndPredicateReplacement) {
    GbaPpu p;
    EXPECT_THROW(p.set_internal_resolution(0, nullptr), std::invalid_argument);
    EXPECT_THROW(p.set_internal_resolution(17, nullptr), std::invalid_argument);
    EXPECT_EQ(p.internal_resolution(), 1u);
    auto pred_a = +[](int, int) { return true; };
    auto pred_b = +[](int, int) { return false; };
    ASSERT_TRUE(p.set_internal_resolution(4, pred_a));
    const gba::GbaHighResolutionFrame* f = p.high_resolution_frame();
    ASSERT_TRUE(p.set_internal_resolution(4, pred_b));
    EXPECT_EQ(p.high_resolution_frame(), f);
    ASSERT_TRUE(p.set_internal_resolution(1, nullptr));
    EXPECT_EQ(p.high_resolution_frame(), nullptr);
}

TEST(PpuResolution, RefusesAFrameOverTheMemoryBudget) {
    GbaPpu p;
    p.set_view_margins(520, 520, 352, 352);
    std::string why;
    EXPECT_FALSE(p.set_internal_resolution(16, nullptr, &why));
    EXPECT_NE(why.find("budget"), std::string::npos) << why;
    EXPECT_EQ(p.internal_resolution(), 1u);
    EXPECT_TRUE(p.set_internal_resolution(2, nullptr));
}

TEST(PpuResolution, GrowingMarginsPastTheBudgetDropsTheFrame) {
    GbaPpu p;
    ASSERT_TRUE(p.set_internal_resolution(13, nullptr));
    p.set_view_margins(520, 520, 352, 352);
    EXPECT_EQ(p.internal_resolution(), 1u);
}

// Two units in one process: hooks set on one leave the other's picture alone.
TEST(PpuHooks, EachUnitDrawsWithItsOwnHooks) {
    PpuMem m;
    m.bg_colour(1, rgb(31, 0, 0));
    m.solid4(0x20, 1);
    m.io16(0x08, 8 << 8);
    m.fill_map(8, 1);
    m.dispcnt = 0x100;
    GbaPpu boxed, open;
    for (GbaPpu* p : {&boxed, &open}) p->set_view_margins(8, 8, 0, 0);
    boxed.hooks().pillarbox = 1;
    for (GbaPpu* p : {&boxed, &open}) {
        p->render_scanline(0, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
        p->mark_framebuffer_latched();
    }
    EXPECT_EQ(PpuMem::to555(boxed.latched_image()), 0) << "margin blanked";
    EXPECT_EQ(PpuMem::to555(open.latched_image()), rgb(31, 0, 0)) << "margin drawn";
    EXPECT_EQ(PpuMem::to555(boxed.latched_image() + 8 * 3), rgb(31, 0, 0));
    EXPECT_EQ(open.hooks().pillarbox, 0);
}

// Renders a full frame of a gradient backdrop-free BG so the latched image has content.
void run_frame(GbaPpu& p, PpuMem& m) {
    for (uint32_t l = 0; l < 160; ++l) {
        m.bg_colour(0, rgb(l % 32, (l / 32) % 32, 7));
        p.render_scanline(l, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
    }
    p.mark_framebuffer_latched();
}

TEST(PpuSnapshot, RoundTripRestoresCountersAndImage) {
    PpuMem m;
    GbaPpu a;
    run_frame(a, m);
    seek(a, 77, 123);
    a.tick(2);
    tolvane::debug::SnapshotWriter w;
    a.serialize(w);
    ASSERT_EQ(w.bytes.size(), gba::kPpuSnapshotBytes);

    GbaPpu b;
    tolvane::debug::SnapshotReader r(w.bytes.data(), w.bytes.size());
    b.deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(b.line, a.line);
    EXPECT_EQ(b.dot, 123u);
    EXPECT_EQ(b.cycle_remainder(), 2u);
    EXPECT_EQ(b.vcount, a.vcount);
    EXPECT_EQ(b.frame_count, a.frame_count);
    EXPECT_TRUE(b.framebuffer_latched);
    EXPECT_EQ(0, std::memcmp(b.latched_image(), a.latched_image(), gba::kNativeImageBytes));
    EXPECT_EQ(0, std::memcmp(b.working_image(), a.latched_image(), gba::kNativeImageBytes));
}

// A state is taken once the events of its cycle have been handled. One written before the
// events were staggered (no cycle after the picture) handled the VBlank and VCount requests
// with the line's start and the HBlank point at cycle 1006: loaded between there and where
// they lie now, it does not see them again; the line after sees all of its own.
TEST(PpuSnapshot, OlderPayloadKeepsTheEventsItHandled) {
    struct Case {
        const char* name;
        bool older;
        uint32_t line, dot, rem;
        uint8_t compare;
        bool vblank, hblank, vmatch;  // over the next 1011 cycles
    } cases[] = {
        {"older at line 160's start", true, 160, 0, 0, 0xFF, false, true, false},
        {"newer at line 160's start", false, 160, 0, 0, 0xFF, true, true, false},
        {"older at line 160's second cycle", true, 160, 0, 1, 0xFF, false, true, false},
        {"older at the compare line's start", true, 50, 0, 0, 50, false, true, false},
        {"newer at the compare line's start", false, 50, 0, 0, 50, false, true, true},
        {"older after its HBlank at 1006", true, 50, 251, 3, 0xFF, false, false, false},
        {"newer at 1007", false, 50, 251, 3, 0xFF, false, true, false},
        {"older before its HBlank at 1006", true, 50, 251, 1, 0xFF, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GbaPpu a;
        a.set_request_points(0xFF, true, false);
        seek(a, c.line, c.dot);
        a.tick(c.rem);
        tolvane::debug::SnapshotWriter w;
        a.serialize(w);
        const std::size_t n = c.older ? gba::kPpuOlderSnapshotBytes : w.bytes.size();
        GbaPpu b;
        b.set_request_points(c.compare, true, false);
        tolvane::debug::SnapshotReader r(w.bytes.data(), n);
        b.deserialize(r);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(b.line_cycle(), a.line_cycle());
        GbaPpu::TickEvents ev;
        for (uint32_t left = 1011; left > 0;) {
            const uint32_t step = std::min(left, b.cycles_until_next_event());
            const GbaPpu::TickEvents e = b.tick(step);
            ev.vblank_start |= e.vblank_start;
            ev.hblank_start |= e.hblank_start;
            ev.vcount_match |= e.vcount_match;
            left -= step;
        }
        EXPECT_EQ(ev.vblank_start, c.vblank);
        EXPECT_EQ(ev.hblank_start, c.hblank);
        EXPECT_EQ(ev.vcount_match, c.vmatch);
        // The next line's events all come.
        b.tick(1232 - b.line_cycle());
        b.set_request_points(uint8_t(b.line), true, false);
        const GbaPpu::TickEvents next = b.tick(1009);
        EXPECT_TRUE(next.hblank_start);
        EXPECT_TRUE(next.vcount_match);
    }
}

TEST(PpuSnapshot, WithMarginsSavesTheNativeAreaAndLoadsUnlatched) {
    PpuMem m;
    GbaPpu a;
    a.set_view_margins(40, 0, 8, 0);
    run_frame(a, m);
    tolvane::debug::SnapshotWriter w;
    a.serialize(w);
    ASSERT_EQ(w.bytes.size(), gba::kPpuSnapshotBytes);
    const uint8_t* img = w.bytes.data() + 23;
    const std::size_t stride = 280 * 3;
    for (uint32_t y = 0; y < 160; y += 37)
        EXPECT_EQ(0, std::memcmp(img + y * 720, a.latched_image() + (8 + y) * stride + 40 * 3, 720)) << y;

    GbaPpu b;
    b.hooks().authored_margin_layers = 0;
    b.hooks().pillarbox = 0;
    b.hooks().pillarbox_left = 1;
    b.set_view_margins(40, 0, 8, 0);
    tolvane::debug::SnapshotReader r(w.bytes.data(), w.bytes.size());
    b.deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(b.framebuffer_latched);
    EXPECT_EQ(b.hooks().pillarbox, 1);
    EXPECT_EQ(b.hooks().pillarbox_left, 0);
    EXPECT_EQ(0, std::memcmp(b.working_image() + (8 + 100) * stride + 40 * 3, img + 100 * 720, 720));
}

TEST(PpuSnapshot, ShortPayloadKeepsCountersAndBlanksTheImage) {
    PpuMem m;
    GbaPpu a;
    run_frame(a, m);
    seek(a, 12, 34);
    tolvane::debug::SnapshotWriter w;
    a.serialize(w);
    GbaPpu b;
    run_frame(b, m);  // something non-black to be overwritten
    tolvane::debug::SnapshotReader r(w.bytes.data(), 23);
    b.deserialize(r);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(b.line, 12u);
    EXPECT_EQ(b.dot, 34u);
    EXPECT_TRUE(b.framebuffer_latched);
    for (std::size_t i = 0; i < gba::kNativeImageBytes; ++i) ASSERT_EQ(b.latched_image()[i], 0) << i;
}

TEST(PpuSnapshot, OutOfRangeCountersAreRefused) {
    struct Case {
        const char* name;
        uint32_t line, dot, rem;
        uint16_t vcount;
    } cases[] = {{"line 228", 228, 0, 0, 0}, {"dot 308", 0, 308, 0, 0}, {"remainder 4", 0, 0, 4, 0},
                 {"vcount 300", 0, 0, 0, 300}, {"huge line", 0xFFFFFFFF, 0, 0, 0}};
    for (const Case& c : cases) {
        tolvane::debug::SnapshotWriter w;
        w.u32(c.line);
        w.u32(c.dot);
        w.u32(c.rem);
        w.u16(c.vcount);
        w.u64(9);
        w.flag(true);
        std::vector<uint8_t> img(gba::kNativeImageBytes, 0x40);
        w.raw(img.data(), img.size());
        GbaPpu p;
        tolvane::debug::SnapshotReader r(w.bytes.data(), w.bytes.size());
        p.deserialize(r);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_LT(p.line, 228u) << c.name;
        EXPECT_LT(p.dot, 308u) << c.name;
        EXPECT_LT(p.cycle_remainder(), 4u) << c.name;
        EXPECT_LT(p.vcount, 228u) << c.name;
        // The unit keeps running sanely afterwards.
        EXPECT_GE(p.cycles_until_next_event(), 1u) << c.name;
        p.tick(280896);
        EXPECT_LT(p.line, 228u) << c.name;
    }
}

TEST(PpuSnapshot, RandomAndTruncatedPayloadsNeverOverrun) {
    std::mt19937 rng(12345);
    GbaPpu p;
    p.set_view_margins(16, 16, 4, 4);
    for (int round = 0; round < 200; ++round) {
        std::size_t n = rng() % (gba::kPpuSnapshotBytes + 64);
        if (round % 4 == 0) n = rng() % 40;
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes) b = uint8_t(rng());
        tolvane::debug::SnapshotReader r(bytes.data(), bytes.size());
        p.deserialize(r);
        ASSERT_LT(p.line, 228u);
        ASSERT_LT(p.dot, 308u);
        ASSERT_LT(p.cycle_remainder(), 4u);
        if (n < gba::kPpuOlderSnapshotBytes) {
            ASSERT_FALSE(r.ok);
        }
        p.set_request_points(uint8_t(rng()), true, false);
        p.tick(5000);
    }
}

// The loader's check before it applies anything: it must agree with what deserialize accepts,
// on a real payload, its prefixes, and payloads with counters changed at random.
TEST(PpuSnapshot, AcceptsPayloadAgreesWithDeserialize) {
    PpuMem m;
    GbaPpu a;
    run_frame(a, m);
    seek(a, 100, 200);
    tolvane::debug::SnapshotWriter w;
    a.serialize(w);
    std::mt19937 rng(777);
    std::vector<std::vector<uint8_t>> payloads{w.bytes};
    for (std::size_t cut : {std::size_t(0), std::size_t(13), std::size_t(23), gba::kPpuOlderSnapshotBytes,
                            w.bytes.size() - 1})
        payloads.emplace_back(w.bytes.begin(), w.bytes.begin() + long(cut));
    for (uint16_t through : {uint16_t(1231), uint16_t(1232), uint16_t(0xFFFF)}) {
        std::vector<uint8_t> b = w.bytes;
        b[b.size() - 2] = uint8_t(through);
        b[b.size() - 1] = uint8_t(through >> 8);
        payloads.push_back(b);
    }
    for (int i = 0; i < 60; ++i) {
        std::vector<uint8_t> b = w.bytes;
        b[rng() % 14] = uint8_t(rng());
        payloads.push_back(b);
    }
    int accepted = 0;
    for (const auto& b : payloads) {
        const bool accepts = GbaPpu::accepts_payload(tolvane::debug::SnapshotReader(b.data(), b.size()));
        GbaPpu p;
        tolvane::debug::SnapshotReader r(b.data(), b.size());
        p.deserialize(r);
        ASSERT_EQ(accepts, r.ok) << "payload of " << b.size() << " bytes";
        accepted += accepts;
    }
    EXPECT_GE(accepted, 1);
    EXPECT_LT(accepted, int(payloads.size()));
}

// A state taken between a DISPCNT write and its showing carries the wait: the loaded unit draws
// the next lines as the saved one does. A payload that ends at the picture (the older form, and
// the form with nothing pending) waits for nothing, and a wait longer than its delay is refused.
TEST(PpuSnapshot, PendingEnablesCarryOverInTheState) {
    struct Case {
        const char* name;
        uint16_t from, to;
        std::size_t wait_byte;  // offset of its wait from the payload's end
        uint8_t wait;           // lines still to wait at the state, one line after the write
    };
    const Case cases[] = {{"background on", 0x1000, 0x1100, 6, 2},
                          {"objects on", 0x0100, 0x1100, 2, 1},
                          {"forced blank left", 0x1180, 0x1100, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PpuMem m;
        red_bg_and_yellow_object(m);
        GbaPpu a;
        seek(a, 10, 10);
        a.note_dispcnt_write(c.from, c.to);
        seek(a, 1, 0);
        tolvane::debug::SnapshotWriter w;
        a.serialize(w);
        ASSERT_EQ(w.bytes.size(), gba::kPpuSnapshotBytes + gba::kPpuSnapshotEnableBytes);
        EXPECT_EQ(w.bytes[w.bytes.size() - c.wait_byte], c.wait);

        GbaPpu b, older;
        tolvane::debug::SnapshotReader r(w.bytes.data(), w.bytes.size());
        b.deserialize(r);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.at_end());
        const std::size_t older_size = gba::kPpuSnapshotBytes;
        ASSERT_TRUE(GbaPpu::accepts_payload(tolvane::debug::SnapshotReader(w.bytes.data(), older_size)));
        tolvane::debug::SnapshotReader ro(w.bytes.data(), older_size);
        older.deserialize(ro);
        EXPECT_TRUE(ro.ok);
        auto row = [&](GbaPpu& p, uint32_t line) {
            p.render_scanline(line, c.to, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
            return std::vector<uint8_t>(p.working_image() + line * 720, p.working_image() + line * 720 + 720);
        };
        for (uint32_t line = 11; line < 15; ++line) {
            const auto want = row(a, line), got = row(b, line), old = row(older, line);
            EXPECT_EQ(got, want) << "line " << line;
            // The older form shows everything the state's DISPCNT holds at once.
            if (line < 11u + c.wait) EXPECT_NE(old, want) << "line " << line;
            else EXPECT_EQ(old, want) << "line " << line;
            seek(a, 1, 0);
            seek(b, 1, 0);
            seek(older, 1, 0);
        }
        tolvane::debug::SnapshotWriter after;
        a.serialize(after);
        EXPECT_EQ(after.bytes.size(), gba::kPpuSnapshotBytes) << "nothing pending once shown";

        std::vector<uint8_t> too_long = w.bytes;
        too_long[too_long.size() - c.wait_byte] = 4;
        EXPECT_FALSE(GbaPpu::accepts_payload(tolvane::debug::SnapshotReader(too_long.data(), too_long.size())));
        GbaPpu refused;
        tolvane::debug::SnapshotReader rr(too_long.data(), too_long.size());
        refused.deserialize(rr);
        EXPECT_FALSE(rr.ok);
    }
}

TEST(PpuFrame, LatchCopiesTheWorkingImageAndRenderMatches) {
    PpuMem m;
    m.bg_colour(0, rgb(3, 6, 9));
    m.bg_colour(1, rgb(31, 0, 0));
    m.solid4(0x20, 1);
    m.io16(0x08, 8 << 8);
    m.map_entry(8, 2, 3, 1);
    m.dispcnt = 0x100;
    GbaPpu p;
    EXPECT_FALSE(p.framebuffer_latched);
    for (uint32_t l = 0; l < 160; ++l)
        p.render_scanline(l, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
    p.mark_framebuffer_latched();
    EXPECT_TRUE(p.framebuffer_latched);
    std::vector<uint8_t> whole(gba::kNativeImageBytes);
    p.render(whole.data(), m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
    EXPECT_EQ(0, std::memcmp(whole.data(), p.latched_image(), whole.size()));
    EXPECT_EQ(PpuMem::to555(p.latched_image() + (3 * 8 * 240 + 2 * 8) * 3), rgb(31, 0, 0));
}

TEST(PpuFrame, MarginsDrawMarginRowsDuringLineZero) {
    PpuMem m;
    m.bg_colour(0, rgb(3, 6, 9));
    GbaPpu p;
    p.set_view_margins(8, 8, 2, 2);
    std::vector<uint8_t> before(p.working_image(), p.working_image() + p.view_bytes());
    p.render_scanline(0, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
    const uint32_t w = p.view_width();
    // Margin rows (no provider): black; row of line 0 (view row 2): backdrop in the native area.
    for (uint32_t row : {0u, 1u, 162u, 163u})
        for (uint32_t c = 0; c < w; ++c) ASSERT_EQ(PpuMem::to555(p.working_image() + (row * w + c) * 3), 0) << row;
    EXPECT_EQ(PpuMem::to555(p.working_image() + (2 * w + 8) * 3), rgb(3, 6, 9));
    EXPECT_EQ(PpuMem::to555(p.working_image() + (2 * w + 0) * 3), rgb(3, 6, 9));  // margins continue
    EXPECT_EQ(0, std::memcmp(p.working_image() + 3 * w * 3, before.data() + 3 * w * 3, w * 3));  // line 1 untouched
}

TEST(PpuFrame, ResetWhitensAndClearsCounters) {
    GbaPpu p;
    seek(p, 100, 9);
    p.mark_framebuffer_latched();
    p.reset();
    EXPECT_EQ(p.line, 0u);
    EXPECT_EQ(p.dot, 0u);
    EXPECT_EQ(p.frame_count, 0u);
    EXPECT_FALSE(p.framebuffer_latched);
    EXPECT_EQ(p.latched_image()[0], 0xFF);
}

} // namespace

namespace {

struct CountingObserver : gba::ScanlineObserver {
    int lines = 0, latches = 0;
    uint32_t last_line = 999;
    void on_scanline(const GbaPpu&, uint32_t l, uint16_t, const uint8_t*, const uint8_t*, const uint8_t*,
                     const uint8_t*) override {
        ++lines;
        last_line = l;
    }
    void on_frame_latched() override { ++latches; }
};

TEST(PpuFrame, ObserverSeesLinesAndLatches) {
    PpuMem m;
    GbaPpu p;
    CountingObserver obs;
    p.set_scanline_observer(&obs);
    run_frame(p, m);
    EXPECT_EQ(obs.lines, 160);
    EXPECT_EQ(obs.last_line, 159u);
    EXPECT_EQ(obs.latches, 1);
    p.set_scanline_observer(nullptr);
}

TEST(PpuFrame, RasterizationOffBlanksButKeepsTheReferenceLatches) {
    PpuMem m;
    m.bg_colour(0, rgb(9, 9, 9));
    m.dispcnt = 0x402;
    m.io16(0x22, 8 * 256);  // PB
    GbaPpu off;
    off.set_rasterization_enabled(false);
    GbaPpu on;
    for (uint32_t l = 0; l < 20; ++l) {
        off.render_scanline(l, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
        on.render_scanline(l, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
    }
    off.mark_framebuffer_latched();
    EXPECT_EQ(off.latched_image()[0], 0);
    EXPECT_EQ(off.working_image()[19 * 720], 0);
    // Both units latched the same internal point: turning drawing back on renders line 20 alike.
    off.set_rasterization_enabled(true);
    m.vram[9 * 0x800] = 0;
    off.render_scanline(20, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
    on.render_scanline(20, m.dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.pal.data());
    EXPECT_EQ(0, std::memcmp(off.working_image() + 20 * 720, on.working_image() + 20 * 720, 720));
}

} // namespace
