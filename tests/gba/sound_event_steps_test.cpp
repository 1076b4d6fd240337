// Sound sample events run inside device steps instead of ending them: two consoles play the
// same register program, one with every sample event ending a step (as the sound-driver
// shadow needs) and one without, stepped the way the runtime does (to its horizon, a few
// cycles past it, or short at a register access). At every write and every frame they must
// hold the same sound (ring samples with their rates, capture records, the FIFO trace, the
// unit's saved state) and the same devices, and each console's kept horizon must be the one
// its devices give when asked afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gba/gba_console.h"
#include "gba/snapshot_codec.h"
#include "register_program.h"

namespace {

using gba::GbaAudio;
using gba::GbaConsole;
using register_program::fnv;
using register_program::Write;

struct Program {
    std::string name;
    std::vector<Write> writes;
    std::vector<std::pair<uint32_t, uint16_t>> ewram;  // halfwords a transfer reads
    uint32_t frames;
};

struct Point {
    std::vector<uint8_t> audio, io, ppu;
    std::vector<int16_t> sound;
    std::vector<uint32_t> rates;  // one per drained block
    std::vector<int16_t> capture;
    std::vector<uint32_t> trace;
    uint64_t samples = 0;
    uint32_t stall = 0, irq_sync = 0, ewram_hash = 0;
};

template <class T>
std::vector<uint8_t> state_of(T& unit) {
    tolvane::debug::SnapshotWriter w;
    unit.serialize(w);
    return w.bytes;
}

// Everything the sound made since the last point, and every device's state.
Point take(GbaConsole& c, uint64_t& captured) {
    Point p;
    GbaAudio& a = c.audio();
    p.audio = state_of(a);
    p.io = state_of(c.io());
    p.ppu = state_of(c.ppu());
    p.samples = a.total_samples();
    std::vector<int16_t> block(4096);
    uint32_t rate = 0;
    while (const uint64_t got = a.drain_sample_block(block.data(), block.size(), rate)) {
        p.sound.insert(p.sound.end(), block.begin(), block.begin() + std::ptrdiff_t(got));
        p.rates.push_back(rate);
    }
    std::vector<GbaAudio::CapSample> records(p.samples - captured);
    uint64_t first = 0;
    records.resize(a.query_capture(captured, records.size(), records.data(), first));
    for (const GbaAudio::CapSample& r : records)
        p.capture.insert(p.capture.end(), {r.mixed, r.ch1, r.ch2, r.ch3, r.ch4, r.fifo_a, r.fifo_b});
    captured = p.samples;
    for (uint32_t i = 0; i < a.debug_trace_count(); ++i) {
        const GbaAudio::FifoTraceEntry e = a.debug_trace_entry(i);
        p.trace.insert(p.trace.end(), {uint32_t(e.base), e.fifo, e.until, e.start, e.slots, e.count, e.remaining,
                                       uint32_t(e.sample)});
    }
    p.stall = c.io().dma.cycles_pending;
    p.irq_sync = c.io().irq.sync_left();
    p.ewram_hash = fnv(c.bus().ewram, 0x4000);
    return p;
}

// The first index where two records differ, -1 when they are the same (sizes included).
template <class T>
long first_difference(const std::vector<T>& a, const std::vector<T>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return long(i);
    return a.size() == b.size() ? -1 : long(n);
}

void expect_same(const Point& a, const Point& b, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(first_difference(a.sound, b.sound), -1) << "ring samples";
    EXPECT_EQ(a.rates, b.rates);
    EXPECT_EQ(first_difference(a.capture, b.capture), -1) << "capture records";
    EXPECT_EQ(first_difference(a.trace, b.trace), -1) << "FIFO trace";
    EXPECT_EQ(first_difference(a.audio, b.audio), -1) << "sound unit state";
    EXPECT_EQ(first_difference(a.io, b.io), -1) << "I/O unit state";
    EXPECT_EQ(first_difference(a.ppu, b.ppu), -1) << "picture unit state";
    EXPECT_EQ(a.stall, b.stall);
    EXPECT_EQ(a.irq_sync, b.irq_sync);
    EXPECT_EQ(a.ewram_hash, b.ewram_hash);
}

// The distance to the next event that must end a step, asked of every device afresh.
uint32_t fresh_horizon(GbaConsole& c) {
    gba::GbaIo& io = c.bus().io;
    const uint32_t h = std::min({c.ppu().cycles_until_next_event(), c.bus().audio.cycles_until_deadline(),
                                 io.cycles_until_next_timer_event(), io.cycles_until_next_sio_event(),
                                 io.cycles_until_irq_sync(), io.cycles_until_dma_start()});
    return h == 0 ? 1 : h;
}

struct Played {
    std::vector<Point> points;
    uint64_t steps = 0;
    uint64_t stale_horizons = 0;  // steps after which the kept horizon was not the fresh one
};

class Player {
public:
    Player(const Program& p, bool events_end_steps, uint32_t seed) : rng_(seed) {
        c_ = std::make_unique<GbaConsole>(std::vector<uint8_t>{}, gba::GbaBios{});
        c_->ppu().set_rasterization_enabled(false);
        c_->audio().set_events_end_steps(events_end_steps);
        c_->audio().set_fifo_trace(true);
        for (uint32_t i = 0; i < 0x4000; ++i) c_->bus().ewram[i] = uint8_t(i * 29 + 7);
        for (const auto& [offset, value] : p.ewram) {
            c_->bus().ewram[offset] = uint8_t(value);
            c_->bus().ewram[offset + 1] = uint8_t(value >> 8);
        }
    }

    Played play(const Program& p) {
        Played r;
        uint32_t now = 0;
        uint32_t frame_end = gba::kPpuCyclesPerFrame;
        const uint32_t end = p.frames * gba::kPpuCyclesPerFrame;
        size_t next = 0;
        while (now < end || next < p.writes.size()) {
            const uint32_t write_at = next < p.writes.size() ? p.writes[next].at : 0xFFFFFFFFu;
            const uint32_t until = std::min(write_at, frame_end);
            run_for(until - now, r);
            now = until;
            if (now == write_at) {
                // Like a CPU write: the devices were caught up to it first.
                r.points.push_back(take(*c_, captured_));
                register_program::apply(c_->io(), p.writes[next++]);
            }
            if (now == frame_end) {
                r.points.push_back(take(*c_, captured_));
                frame_end += gba::kPpuCyclesPerFrame;
            }
        }
        return r;
    }

private:
    // The runtime's steps: at its horizon, a few cycles past it (the last instruction), or
    // short of it (an I/O access catches the devices up).
    void run_for(uint32_t n, Played& r) {
        while (n) {
            uint32_t step = c_->cycles_to_next_event();
            const uint32_t how = rng_() % 4;
            if (how == 1) step += rng_() % 7;
            if (how == 2) step = 1 + rng_() % step;
            step = std::min(step, n);
            c_->step(step);
            n -= step;
            ++r.steps;
            if (c_->cycles_to_next_event() != fresh_horizon(*c_)) ++r.stale_horizons;
        }
    }

    std::mt19937 rng_;
    std::unique_ptr<GbaConsole> c_;
    uint64_t captured_ = 0;
};

constexpr uint32_t kFrame = gba::kPpuCyclesPerFrame;

// Tone channels 1 and 2, the wave channel and noise, all routed to both sides.
std::vector<Write> psg_on(uint32_t at) {
    return {{at, 0x084, 0x0080, 2},        {at, 0x080, 0xFF77, 2},     {at, 0x082, 0x0002, 2},
            {at, 0x060, 0x0017, 2},        {at, 0x062, 0xA7B0, 2},     {at, 0x064, 0x8000 | 1800, 2},
            {at + 3, 0x068, 0x61C0, 2},    {at + 3, 0x06C, 0xC000 | 1500, 2},
            {at + 5, 0x070, 0x0040, 2},    {at + 5, 0x090, 0x01234567, 4}, {at + 5, 0x094, 0x89ABCDEF, 4},
            {at + 6, 0x070, 0x0080, 2},    {at + 6, 0x072, 0x2000, 2}, {at + 6, 0x074, 0x8000 | 1900, 2},
            {at + 9, 0x078, 0xA120, 2},    {at + 9, 0x07C, 0x8000 | 0x43, 2}};
}

// Both FIFOs refilled by transfers 1 and 2, played by timers 0 and 1 at two rates.
std::vector<Write> fifos_on(uint32_t at) {
    return {{at, 0x084, 0x0080, 2},          {at, 0x082, 0xBB0E, 2},          {at, 0x0BC, 0x02000000, 4},
            {at, 0x0C0, 0x040000A0, 4},      {at, 0x0C6, 0xB600, 2},          {at, 0x0C8, 0x02001000, 4},
            {at, 0x0CC, 0x040000A4, 4},      {at, 0x0D2, 0xB600, 2},          {at + 10, 0x100, 0x10000 - 1552, 2},
            {at + 10, 0x102, 0x0080, 2},     {at + 17, 0x104, 0x10000 - 700, 2}, {at + 17, 0x106, 0x0080, 2}};
}

std::vector<Write> joined(std::vector<std::vector<Write>> parts) {
    std::vector<Write> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    std::stable_sort(all.begin(), all.end(), [](const Write& a, const Write& b) { return a.at < b.at; });
    return all;
}

// Random writes to the sound registers, a timer or two, and words pushed into the FIFOs.
Program random_program(uint32_t seed) {
    static const uint32_t kRegisters[] = {0x060, 0x062, 0x064, 0x068, 0x06C, 0x070, 0x072, 0x074, 0x078,
                                          0x07C, 0x080, 0x082, 0x084, 0x088, 0x090, 0x096, 0x09C};
    std::mt19937 rng(seed);
    Program p{"random sound program " + std::to_string(seed), {}, {}, 3};
    p.writes = {{0, 0x084, 0x0080, 2}, {0, 0x080, 0xFF77, 2}, {1, 0x100, 0xFF00, 2}, {1, 0x102, 0x0080, 2}};
    uint32_t at = 2;
    while (at < 3 * kFrame - 20000) {
        at += 1 + rng() % 9000;
        const uint32_t kind = rng() % 8;
        if (kind == 0) {
            p.writes.push_back({at, rng() % 2 ? 0x0A0u : 0x0A4u, uint32_t(rng()), 4});
        } else if (kind == 1) {
            p.writes.push_back({at, 0x088, uint32_t(0x0200 | (rng() % 4) << 14), 2});
        } else if (kind == 2) {
            p.writes.push_back({at, 0x104, uint32_t(0x10000 - 64 - rng() % 2000), 2});
            p.writes.push_back({at, 0x106, rng() % 3 ? 0x0080u : 0x0000u, 2});
        } else {
            const uint32_t reg = kRegisters[rng() % (sizeof kRegisters / sizeof kRegisters[0])];
            uint32_t value = rng() & 0xFFFF;
            if (reg == 0x084) value = rng() % 4 ? 0x0080 : 0x0000;  // mostly on, sometimes off
            p.writes.push_back({at, reg, value, 2});
        }
    }
    return p;
}

std::vector<Program> programs() {
    std::vector<Program> v;
    v.push_back({"sound off, timers playing the FIFOs",
                 {{5, 0x100, 0x10000 - 900, 2}, {5, 0x102, 0x0080, 2}, {9, 0x104, 0xFF00, 2}, {9, 0x106, 0x0081, 2}},
                 {},
                 3});
    v.push_back({"switched on and off by the CPU, on and between sample events",
                 joined({psg_on(100 * 1024),
                         {{150 * 1024 + 1, 0x084, 0x0000, 2},
                          {150 * 1024 + 700, 0x084, 0x0080, 2},
                          {150 * 1024 + 701, 0x064, 0x8000 | 1200, 2},
                          {400 * 1024, 0x080, 0x1177, 2},
                          {500 * 1024 - 1, 0x082, 0x0001, 2},
                          {600 * 1024 + 512, 0x084, 0x0000, 2}}}),
                 {},
                 3});
    // Transfer 3 turns the sound on and routes it; transfer 0 rewrites channel 1's envelope
    // at every HBlank; transfer 3 turns it off in the second frame. A timer runs and the
    // display interrupts are on, so the picture unit's events move the I/O unit's schedule.
    v.push_back({"switched on by transfers, an HBlank transfer rewriting a channel",
                 {{0, 0x060, 0x0000, 2},
                  {0, 0x064, 0x8000 | 1700, 2},
                  {0, 0x004, 0x0018, 2},
                  {0, 0x200, 0x0003, 2},
                  {0, 0x10C, 0x8000, 2},
                  {0, 0x10E, 0x00C1, 2},
                  {20000, 0x0D4, 0x02000100, 4},
                  {20000, 0x0D8, 0x04000084, 4},
                  {20000, 0x0DC, 0x80000001, 4},
                  {20500, 0x0D4, 0x02000104, 4},
                  {20500, 0x0D8, 0x04000080, 4},
                  {20500, 0x0DC, 0x84000001, 4},
                  {20600, 0x064, 0x8000 | 1700, 2},
                  {30000, 0x0B0, 0x02000200, 4},
                  {30000, 0x0B4, 0x04000062, 4},
                  {30000, 0x0B8, 0xA2400000 | 1, 4},
                  {kFrame + 12345, 0x0D4, 0x02000108, 4},
                  {kFrame + 12345, 0x0D8, 0x04000084, 4},
                  {kFrame + 12345, 0x0DC, 0x80000001, 4}},
                 {{0x100, 0x0080}, {0x104, 0x1177}, {0x106, 0x0002}, {0x108, 0x0000}},
                 3});
    // The rate changes at odd cycles by the CPU and at every VBlank by transfer 1.
    v.push_back({"SOUNDBIAS changes by the CPU and by a VBlank transfer",
                 joined({psg_on(10),
                         {{3000, 0x088, 0x4200, 2},
                          {70001, 0x088, 0xC200, 2},
                          {120033, 0x088, 0x8200, 2},
                          {150000, 0x0BC, 0x02000300, 4},
                          {150000, 0x0C0, 0x04000088, 4},
                          {150000, 0x0C6, 0xB240, 2},
                          {150000, 0x0C4, 0x0001, 2}}}),
                 {{0x300, 0x0200}, {0x302, 0xC200}, {0x304, 0x4200}, {0x306, 0x8200}, {0x308, 0x0200}},
                 5});
    v.push_back({"direct sound from timers and FIFO transfers, tone channels on",
                 joined({fifos_on(40), psg_on(2000),
                         {{120000, 0x088, 0x4200, 2}, {200000, 0x088, 0xC200, 2}, {300007, 0x102, 0x0081, 2}}}),
                 {},
                 3});
    for (uint32_t seed : {1u, 2u, 3u}) v.push_back(random_program(seed));
    return v;
}

TEST(SoundEventSteps, EventsInsideStepsMakeTheSameMachine) {
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        for (uint32_t seed : {7u, 8u}) {
            const Played cut = Player(p, true, seed).play(p);
            const Played inside = Player(p, false, seed + 100).play(p);
            EXPECT_EQ(cut.stale_horizons, 0u);
            EXPECT_EQ(inside.stale_horizons, 0u);
            ASSERT_EQ(cut.points.size(), inside.points.size());
            for (size_t i = 0; i < cut.points.size(); ++i)
                expect_same(cut.points[i], inside.points[i], "point " + std::to_string(i) + " seed " + std::to_string(seed));
            EXPECT_LT(inside.steps, cut.steps) << "sample events still ended steps";
        }
    }
}

} // namespace
