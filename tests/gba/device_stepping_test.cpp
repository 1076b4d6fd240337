// The console's device step gives the same machine whatever the size of the steps it is
// handed: one cycle at a time (the reference: every device sees every cycle), event by event
// as the runtime steps at its horizon, and in random chunks as register catch-ups cut it.
// Each scenario writes registers at fixed cycles; the machines are compared at every write
// and at the end, registers, counters, interrupts, stall cycles and the sound they made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gba/gba_console.h"
#include "register_program.h"

namespace {

using gba::GbaConsole;
using register_program::fnv;
using register_program::Write;

// Plays lists of timed register writes on new consoles, once for each way of cutting time into
// steps, and compares what the machines show. scenarios() supplies the programs; play() uses
// run_for to reach each write's cycle, takes a Snapshot and then applies the write, so two runs of
// a program give lists that expect_same matches index by index. The second test checks chosen
// cycles against written-down values instead of a reference run. Writes must be listed in
// ascending cycles, because the distance to the next one is an unsigned subtraction.
struct Scenario {
    const char* name;
    std::vector<Write> writes;
    uint32_t cycles;
};

// Long chunks pass many lines in one step, as the runtime steps while the CPU passes the
// HBlanks that only draw.
enum class Stepping { kEveryCycle, kByEvent, kRandomChunks, kLongChunks };

struct Snapshot {
    std::vector<uint8_t> regs;
    uint64_t hash = 0;
    uint32_t line = 0, dot = 0, remainder = 0;
    uint64_t frames = 0;
    uint32_t horizon = 0;
    uint32_t stall = 0;
    uint32_t irq_sync = 0;
    uint64_t samples = 0;
    std::vector<int16_t> sound;
    uint32_t sound_hash = 0;
    uint32_t ewram_hash = 0;
};

// Not a pure read: it drains the audio buffer, so a snapshot's sound is what was made since the
// one before, while samples is the running total. Two runs can only be compared if they are
// sampled at the same points.
Snapshot take(GbaConsole& c) {
    Snapshot s;
    gba::GbaIo& io = c.io();
    const uint8_t* regs = io.settled_regs();
    s.regs.assign(regs, regs + sizeof io.regs);
    s.hash = io.cosim_hash();
    s.line = c.ppu().line;
    s.dot = c.ppu().dot;
    s.remainder = c.ppu().cycle_remainder();
    s.frames = c.ppu().frame_count;
    s.horizon = c.cycles_to_next_event();
    s.stall = io.dma.cycles_pending;
    s.irq_sync = io.irq.sync_left();
    s.samples = c.audio().total_samples();
    std::vector<int16_t> block(4096);
    uint64_t got;
    while ((got = c.audio().drain_samples(block.data(), block.size())) != 0)
        s.sound.insert(s.sound.end(), block.begin(), block.begin() + std::ptrdiff_t(got));
    // fnv takes a byte count, and a sample has two bytes.
    s.sound_hash = fnv(reinterpret_cast<const uint8_t*>(s.sound.data()), s.sound.size() * 2);
    s.ewram_hash = fnv(c.bus().ewram, 0x4000);
    return s;
}

// A differing register byte ends this function at once, so the fields below go unreported for that
// point; with the registers equal, each differing field is reported. The caller goes on to the
// next point either way.
void expect_same(const Snapshot& a, const Snapshot& b, const std::string& where) {
    SCOPED_TRACE(where);
    for (size_t i = 0; i < a.regs.size(); ++i) ASSERT_EQ(a.regs[i], b.regs[i]) << "register byte 0x" << std::hex << i;
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.line, b.line);
    EXPECT_EQ(a.dot, b.dot);
    EXPECT_EQ(a.remainder, b.remainder);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.horizon, b.horizon);
    EXPECT_EQ(a.stall, b.stall);
    EXPECT_EQ(a.irq_sync, b.irq_sync);
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.sound_hash, b.sound_hash);
    EXPECT_EQ(a.ewram_hash, b.ewram_hash);
}

std::unique_ptr<GbaConsole> fresh_console() {
    auto c = std::make_unique<GbaConsole>(std::vector<uint8_t>{}, gba::GbaBios{});
    c->ppu().set_rasterization_enabled(false);
    // 13 is odd, so 256 neighbouring bytes all differ (5, 18, 31, ...) and a copy shifted by less
    // than that shows in the EWRAM hash, which covers these same 0x4000 bytes.
    for (uint32_t i = 0; i < 0x4000; ++i) c->bus().ewram[i] = uint8_t(i * 13 + 5);
    return c;
}

// Steps `n` CPU cycles the chosen way.
void run_for(GbaConsole& c, uint32_t n, Stepping how, std::mt19937& rng) {
    while (n) {
        uint32_t step = 1;
        // Relies on a horizon of at least 1: a step of 0 would leave n as it is and the loop would
        // not end.
        if (how == Stepping::kByEvent) step = c.cycles_to_next_event();
        // About one chunk in four may reach 6000 cycles, several lines; the others are 1 to 40,
        // short enough to stop close to either side of an event.
        if (how == Stepping::kRandomChunks) step = 1 + rng() % (rng() % 4 == 0 ? 6000u : 40u);
        if (how == Stepping::kLongChunks) step = 1 + rng() % 120000u;
        // Keeps the last step from running past the next write's cycle, and n from wrapping below
        // zero.
        step = std::min(step, n);
        c.step(step);
        n -= step;
    }
}

// Returns one snapshot before each write and one at the end, so writes.size() + 1 of them. The
// snapshot at index i shows the effects of the writes before i, not of write i itself.
std::vector<Snapshot> play(const Scenario& s, Stepping how, uint32_t seed) {
    std::mt19937 rng(seed);
    auto c = fresh_console();
    std::vector<Snapshot> out;
    uint32_t now = 0;
    for (const Write& w : s.writes) {
        // Writes at the same cycle give a distance of 0: nothing is stepped, but a snapshot still
        // falls between them, so the immediate effect of each is compared on its own.
        run_for(*c, w.at - now, how, rng);
        now = w.at;
        out.push_back(take(*c));
        register_program::apply(c->io(), w);
    }
    run_for(*c, s.cycles - now, how, rng);
    out.push_back(take(*c));
    return out;
}

// Random timer programs: prescalers, count-up, reloads near the top, interrupts, restarts,
// stops and prescaler changes on a running timer.
Scenario random_timers(uint32_t seed) {
    std::mt19937 rng(seed);
    Scenario s{"random timers", {}, 0};
    uint32_t at = 0;
    for (int i = 0; i < 60; ++i) {
        // Advances by at least 1, so no two random writes share a cycle.
        at += 1 + rng() % 3000;
        const uint32_t n = rng() % 4;
        const uint32_t kind = rng() % 3;
        if (kind == 0) {
            // Reloads from 0xFDA8 to 0xFFFF, which overflow after 600 ticks down to a single one.
            s.writes.push_back({at, 0x100 + 4 * n, uint32_t(0xFFFFu - rng() % 600), 2});
        } else {
            // Bits 0-1 are the prescaler, 0x40 the interrupt, 0x80 the enable and 4 the count-up.
            // The enable is clear in about a third of the writes, so timers are stopped as well as
            // restarted.
            const uint32_t control =
                uint32_t((rng() % 4) | (rng() % 2 ? 0x40 : 0) | (rng() % 3 ? 0x80 : 0) | (rng() % 3 == 0 ? 4 : 0));
            s.writes.push_back({at, 0x102 + 4 * n, control, 2});
        }
    }
    // Enables the four timer interrupts and the master switch at cycle 0. Going in front keeps the
    // list ascending, as the first random write comes at cycle 1 or later.
    s.writes.insert(s.writes.begin(), {{0, 0x200, 0x0078, 2}, {0, 0x208, 1, 2}});
    s.cycles = at + 200000;
    return s;
}

std::vector<Scenario> scenarios() {
    std::vector<Scenario> v;
    v.push_back({"display interrupts and vcount match",
                 {{10, 0x004, 0x5038, 2}, {300000, 0x004, 0x9F28, 2}, {300001, 0x202, 0xFFFF, 2}},
                 2 * gba::kPpuCyclesPerFrame + 777});
    // Timer 0 reloads 0xFF80, so it overflows every 128 cycles into timer 1's count-up until its
    // prescaler becomes 256 at cycle 50000: then every 128 * 256 = 32768. It is off for a single
    // cycle from 90001.
    v.push_back({"cascaded timers with interrupts",
                 {{3, 0x100, 0xFF80, 2}, {3, 0x102, 0x00C0, 2}, {5, 0x106, 0x00C4, 2}, {7, 0x104, 0xFFF0, 2},
                  {9, 0x10A, 0x00C1, 2}, {50000, 0x102, 0x00C2, 2}, {90001, 0x102, 0x0040, 2},
                  {90002, 0x102, 0x00C3, 2}, {150000, 0x10E, 0x00C4, 2}},
                 400000});
    for (uint32_t seed : {1u, 2u, 3u, 4u}) v.push_back(random_timers(seed));
    // The write at 5001 lands one cycle into the 32-bit transfer started at 5000, changing its
    // clock bit while the start bit stays set.
    v.push_back({"serial transfers",
                 {{100, 0x128, 0x4083, 2}, {5000, 0x128, 0x5081, 2}, {5001, 0x128, 0x5083, 2}, {9000, 0x128, 0x1081, 2}},
                 40000});
    // A 4-byte write to a count register carries the count in its low half and the control in its
    // high half: 0x84000200 is 0x200 words, started at once. Channel 0 repeats 16 halfwords at
    // each HBlank; channel 1 moves 32 from a fixed source at one VBlank.
    v.push_back({"immediate, HBlank and VBlank transfers",
                 {{20, 0x0D4, 0x02000000, 4}, {20, 0x0D8, 0x02002000, 4}, {20, 0x0DC, 0x84000200, 4},
                  {4000, 0x0B0, 0x02000100, 4}, {4000, 0x0B4, 0x02003000, 4}, {4000, 0x0B8, 0xE2000010, 4},
                  {4100, 0x0BC, 0x02000400, 4}, {4100, 0x0C0, 0x02003800, 4}, {4100, 0x0C4, 0xD1000020, 4},
                  {4200, 0x200, 0x0F00, 2}},
                 gba::kPpuCyclesPerFrame + 5000});
    // The VBlank lines' HBlanks and the line ends are events only while DISPSTAT or channel 3
    // asks for them: asked for and dropped between events, at a point's cycle and one short.
    constexpr uint32_t kLine = gba::kPpuCyclesPerLine, kFrame = gba::kPpuCyclesPerFrame;
    v.push_back({"HBlank requests and video capture asked for between events",
                 {{10, 0x200, 0x0002, 2},
                  {170 * kLine + 500, 0x004, 0x0010, 2},
                  {175 * kLine + 1008, 0x004, 0x0000, 2},
                  {180 * kLine + 1009, 0x004, 0x0010, 2},
                  {181 * kLine + 1008, 0x202, 0xFFFF, 2},
                  {190 * kLine + 1010, 0x004, 0x0000, 2},
                  {200 * kLine + 7, 0x0D4, 0x02000000, 4},
                  {200 * kLine + 7, 0x0D8, 0x02002000, 4},
                  {200 * kLine + 7, 0x0DC, 0xB2000008, 4},
                  {kFrame + 50 * kLine + 3, 0x0DE, 0x0000, 2},
                  {kFrame + 60 * kLine + 1231, 0x0DE, 0xB200, 2},
                  {2 * kFrame + 20 * kLine + 1231, 0x0DE, 0x0000, 2},
                  {2 * kFrame + 30 * kLine, 0x0DE, 0xB200, 2}},
                 3 * kFrame + 1000});
    // The master enable at 0x084 goes first, since the tone registers take no writes while it is
    // off. Both FIFOs follow timer 0, one sample every 1552 cycles. The two late writes to 0x088
    // change the output resolution while sound is playing.
    v.push_back({"direct sound fed by transfers, tone channels on",
                 {{0, 0x084, 0x0080, 2}, {0, 0x080, 0xFF77, 2}, {0, 0x082, 0xBB0E, 2}, {0, 0x062, 0xF780, 2},
                  {0, 0x064, 0x8000 | 1750, 2}, {0, 0x0BC, 0x02000000, 4}, {0, 0x0C0, 0x040000A0, 4},
                  {0, 0x0C6, 0xB600, 2}, {0, 0x0C8, 0x02001000, 4}, {0, 0x0CC, 0x040000A4, 4},
                  {0, 0x0D2, 0xB600, 2}, {10, 0x100, 0x10000 - 1552, 2}, {10, 0x102, 0x0080, 2},
                  {10, 0x104, 0x10000 - 700, 2}, {10, 0x106, 0x0080, 2}, {120000, 0x088, 0x4200, 2},
                  {200000, 0x088, 0xC200, 2}},
                 320000});
    // A timer's overflow every other line or so ends most steps between HBlanks.
    v.push_back({"HBlank requests taken back through the visible lines",
                 {{10, 0x004, 0x0010, 2},
                  {10, 0x100, 0x10000 - 1900, 2},
                  {10, 0x102, 0x0080, 2},
                  {40 * kLine + 100, 0x202, 0xFFFF, 2},
                  {90 * kLine + 1100, 0x202, 0xFFFF, 2},
                  {kFrame + 20 * kLine + 1009, 0x202, 0xFFFF, 2},
                  {kFrame + 150 * kLine + 5, 0x202, 0xFFFF, 2}},
                 2 * kFrame});
    // The timer would need 9000 * 64 = 576000 cycles to overflow and is stopped at 150000, so it
    // counts without ever making an event.
    v.push_back({"tone and noise channels and a counting timer over the visible lines",
                 {{0, 0x084, 0x0080, 2}, {0, 0x080, 0xFF77, 2}, {0, 0x062, 0xF780, 2}, {0, 0x064, 0x8000 | 1750, 2},
                  {0, 0x078, 0xF100, 2}, {0, 0x07C, 0x8021, 2}, {0, 0x200, 0x0008, 2}, {0, 0x208, 1, 2},
                  {10, 0x100, 0x10000 - 9000, 2}, {10, 0x102, 0x00C1, 2}, {150000, 0x102, 0x0000, 2}},
                 2 * gba::kPpuCyclesPerFrame});
    return v;
}

TEST(DeviceStepping, StepSizeDoesNotChangeTheMachine) {
    for (const Scenario& s : scenarios()) {
        SCOPED_TRACE(s.name);
        const std::vector<Snapshot> reference = play(s, Stepping::kEveryCycle, 0);
        const struct {
            Stepping how;
            uint32_t seed;
            const char* name;
        } ways[] = {{Stepping::kByEvent, 0, "by event"},
                    {Stepping::kRandomChunks, 11, "random chunks"},
                    {Stepping::kRandomChunks, 12, "other random chunks"},
                    {Stepping::kLongChunks, 13, "long chunks"}};
        for (const auto& w : ways) {
            const std::vector<Snapshot> got = play(s, w.how, w.seed);
            // Must hold before the loop indexes both lists.
            ASSERT_EQ(got.size(), reference.size());
            for (size_t i = 0; i < got.size(); ++i)
                expect_same(reference[i], got[i], std::string(w.name) + " at point " + std::to_string(i));
        }
    }
}

// What the machine shows where the lines between events hold none: VCOUNT and DISPSTAT at
// any cycle, IF's HBlank bit on the VBlank lines only while DISPSTAT asks for it, and channel
// 3's video capture on every line from 2 to 161 of the frame after the one it was enabled in.
TEST(DeviceStepping, LinesBetweenEventsShowWhatTheyHold) {
    constexpr uint32_t kLine = gba::kPpuCyclesPerLine;
    // dispstat_flags holds bit 0 (VBlank) and bit 1 (HBlank). hblank_if is IF masked with 2, so it
    // is 0 or 2, and once set it stays, as no case acknowledges it.
    struct Check {
        uint32_t at;
        uint16_t vcount, dispstat_flags, hblank_if;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
        std::vector<Check> checks;
    } cases[] = {
        {"HBlank requests asked for on a VBlank line",
         {{170 * kLine + 500, 0x004, 0x0010, 2}},
         {{170 * kLine + 1008, 170, 0x3, 0}, {170 * kLine + 1009, 170, 0x3, 2}, {171 * kLine + 1, 171, 0x1, 2}}},
        {"asked for at the point's own cycle: from the next line on",
         {{170 * kLine + 1009, 0x004, 0x0010, 2}},
         {{171 * kLine + 1006, 171, 0x1, 0}, {171 * kLine + 1008, 171, 0x3, 0}, {171 * kLine + 1009, 171, 0x3, 2}}},
        {"dropped one cycle short of the point",
         {{170 * kLine + 500, 0x004, 0x0010, 2}, {170 * kLine + 1008, 0x004, 0x0000, 2}},
         {{226 * kLine + 1231, 226, 0x3, 0}, {227 * kLine + 1100, 227, 0x2, 0}}},
        {"none asked for",
         {},
         {{160 * kLine - 1, 159, 0x2, 0}, {160 * kLine, 160, 0x1, 0}, {200 * kLine + 1007, 200, 0x3, 0},
          {227 * kLine, 227, 0x0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Stepping how : {Stepping::kByEvent, Stepping::kRandomChunks}) {
            std::mt19937 rng(5);
            auto console = fresh_console();
            uint32_t now = 0;
            size_t next_write = 0;
            for (const Check& k : c.checks) {
                // A write at the check's own cycle is applied before the check reads.
                while (next_write < c.writes.size() && c.writes[next_write].at <= k.at) {
                    const Write& w = c.writes[next_write++];
                    run_for(*console, w.at - now, how, rng);
                    now = w.at;
                    register_program::apply(console->io(), w);
                }
                run_for(*console, k.at - now, how, rng);
                now = k.at;
                gba::GbaIo& io = console->io();
                EXPECT_EQ(io.read16(0x006), k.vcount) << "at " << k.at;
                EXPECT_EQ(io.read16(0x004) & 0x3, k.dispstat_flags) << "at " << k.at;
                EXPECT_EQ(io.if_reg() & 0x2, k.hblank_if) << "at " << k.at;
            }
        }
    }
    // Enabled on line 200, the capture waits for the next frame's lines 2 to 161.
    for (const Stepping how : {Stepping::kByEvent, Stepping::kRandomChunks}) {
        std::mt19937 rng(6);
        auto console = fresh_console();
        run_for(*console, 200 * kLine, how, rng);
        register_program::apply(console->io(), {0, 0x0D4, 0x02000000, 4});
        register_program::apply(console->io(), {0, 0x0D8, 0x02002000, 4});
        register_program::apply(console->io(), {0, 0x0DC, 0xB2000008, 4});
        run_for(*console, gba::kPpuCyclesPerFrame - 200 * kLine + 2 * kLine - 1, how, rng);
        EXPECT_EQ(console->io().dma.runs[3], 0u) << "line 1 of the next frame";
        run_for(*console, 1, how, rng);
        EXPECT_EQ(console->io().dma.runs[3], 1u) << "line 2's capture, as it begins";
        run_for(*console, 170 * kLine, how, rng);
        EXPECT_EQ(console->io().dma.runs[3], 160u) << "lines 2 to 161";
        EXPECT_EQ(console->io().read16(0x0DE) & 0x8000, 0) << "channel 3 off after line 162 began";
    }
}

} // namespace
