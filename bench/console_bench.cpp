// Device stepping speed: one emulated frame of the console with the picture unit's drawing
// off, stepped the two ways the runtime does it (event by event, and in the small steps of
// the register catch-ups), idle, with timers counting and with direct sound fed by DMA.
// Reports frames per second of device work alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gba/gba_console.h"

namespace {

enum Load { kIdle = 0, kTimers = 1, kSound = 2 };

std::unique_ptr<gba::GbaConsole> console_with(int load) {
    auto c = std::make_unique<gba::GbaConsole>(std::vector<uint8_t>{}, gba::GbaBios{});
    c->ppu().set_rasterization_enabled(false);
    gba::GbaIo& io = c->io();
    io.write16(0x004, 0x0018);  // VBlank and HBlank interrupts
    if (load == kTimers) {
        io.write16(0x100, 0xFF00);  // timer 0: an overflow every 256 cycles, with interrupt
        io.write16(0x102, 0x00C0);
        io.write16(0x106, 0x0084);  // timer 1 counts timer 0's overflows
        io.write16(0x10A, 0x0081);  // timer 2 at 1/64
    }
    if (load == kSound) {
        io.write16(0x084, 0x0080);              // sound on
        io.write16(0x082, 0x0B0E);              // FIFO A on both sides, timer 0, full volume
        io.write32(0x0BC, 0x02000000);          // DMA 1 from EWRAM
        io.write32(0x0C0, 0x040000A0);          // to FIFO A
        io.write16(0x0C6, 0xB600);              // enabled, sound timing, repeat, words
        io.write16(0x100, uint16_t(0x10000 - 1552));  // about 10.8 kHz
        io.write16(0x102, 0x0080);
        for (uint32_t i = 0; i < 0x1000; ++i) c->bus().ewram[i] = uint8_t(i * 7);
    }
    return c;
}

void BM_FrameByEvents(benchmark::State& state) {
    auto c = console_with(int(state.range(0)));
    uint64_t events = 0;
    for (auto _ : state) {
        const uint64_t frame = c->ppu().frame_count;
        while (c->ppu().frame_count == frame) {
            c->step(c->cycles_to_next_event());
            ++events;
        }
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["events_per_frame"] = double(events) / double(state.iterations());
}
BENCHMARK(BM_FrameByEvents)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Steps of a few cycles each, asking for the next event after each as the runtime does after
// a register access.
void BM_FrameBySmallSteps(benchmark::State& state) {
    auto c = console_with(int(state.range(0)));
    for (auto _ : state) {
        const uint64_t frame = c->ppu().frame_count;
        uint32_t horizon = 0;
        while (c->ppu().frame_count == frame) {
            c->step(4);
            horizon += c->cycles_to_next_event();
        }
        benchmark::DoNotOptimize(horizon);
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameBySmallSteps)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace
