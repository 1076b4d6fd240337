// The device event schedule: posting and taking back an entry, reaching the nearest one and
// posting its device's next (what each device event costs the schedule), and a whole frame of
// device stepping as the guest clock drives it: a tick per instruction, the devices stepped at
// each event, with the picture unit's drawing off. Reports entries per second, and for the
// frame the frames per second and the times a frame left guest code for an event.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gba/gba_console.h"
#include "gba/gba_schedule.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_state.h"

namespace {

using gba::DeviceEvent;
using gba::EventSchedule;

constexpr DeviceEvent kKinds[] = {DeviceEvent::kInterrupt, DeviceEvent::kDmaStart, DeviceEvent::kSound,
                                  DeviceEvent::kTimers,    DeviceEvent::kSerial,   DeviceEvent::kLine};

// A fixed spread of kinds and distances, so every run posts the same entries.
struct Draws {
    std::array<DeviceEvent, 256> kind{};
    std::array<uint32_t, 256> distance{};
    Draws() {
        uint32_t x = 0x9E3779B9u;
        for (size_t i = 0; i < kind.size(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            kind[i] = kKinds[x % 6];
            distance[i] = 1 + (x >> 8) % 1232;
        }
    }
};

// An entry posted and taken back, among the other kinds' standing entries.
void BM_SchedulePostCancel(benchmark::State& state) {
    const Draws d;
    EventSchedule s;
    for (DeviceEvent k : kKinds) s.post_in(k, 600);
    size_t i = 0;
    for (auto _ : state) {
        s.post_in(d.kind[i], d.distance[i]);
        s.cancel(d.kind[i]);
        s.post_in(d.kind[i], 600);
        benchmark::DoNotOptimize(s.next());
        i = (i + 1) & 255;
    }
    state.counters["posts/s"] = benchmark::Counter(double(state.iterations()) * 3, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SchedulePostCancel);

// The nearest entry reached and its device's next posted, with every kind standing: what the
// console does at each event.
void BM_SchedulePop(benchmark::State& state) {
    const Draws d;
    EventSchedule s;
    for (size_t k = 0; k < 6; ++k) s.post_in(kKinds[k], d.distance[k]);
    size_t i = 6;
    for (auto _ : state) {
        s.advance(s.cycles_to_next());
        while (s.next() <= s.now()) {
            s.post_in(s.next_kind(), d.distance[i]);
            i = (i + 1) & 255;
        }
        benchmark::DoNotOptimize(s.now());
    }
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SchedulePop);

enum Load { kIdle = 0, kTimers = 1, kSound = 2 };

// A console bound to the runtime, with the devices of one load running.
struct Bound {
    std::unique_ptr<gba::GbaConsole> console;
    explicit Bound(int load) : console(std::make_unique<gba::GbaConsole>(std::vector<uint8_t>{}, gba::GbaBios{})) {
        tolvane::runtime_reset_state();
        tolvane::set_active_console(console.get());
        g_cpu.cpsr = 0x9F;  // interrupts masked: the requests stay in IF
        console->ppu().set_rasterization_enabled(false);
        gba::GbaIo& io = console->io();
        io.write16(0x004, 0x0038);  // VBlank, HBlank and VCOUNT interrupts
        if (load == kTimers) {
            io.write16(0x100, 0xFF00);  // timer 0: an overflow every 256 cycles, with interrupt
            io.write16(0x102, 0x00C0);
            io.write16(0x106, 0x0084);  // timer 1 counts timer 0's overflows
            io.write16(0x10A, 0x0081);  // timer 2 at 1/64
        }
        if (load == kSound) {
            io.write16(0x084, 0x0080);                    // sound on
            io.write16(0x082, 0x0B0E);                    // FIFO A on both sides, timer 0, full volume
            io.write32(0x0BC, 0x02000000);                // DMA 1 from EWRAM
            io.write32(0x0C0, 0x040000A0);                // to FIFO A
            io.write16(0x0C6, 0xB600);                    // enabled, sound timing, repeat, words
            io.write16(0x100, uint16_t(0x10000 - 1552));  // about 10.8 kHz
            io.write16(0x102, 0x0080);
        }
        tolvane::refresh_deadline();
    }
    ~Bound() { tolvane::set_active_console(nullptr); }
};

// Guest instructions of 4 cycles each for one frame, counted and tested against the deadline
// as translated code does: only those that reach it leave for the runtime.
void BM_FrameThroughTheClock(benchmark::State& state) {
    Bound b(int(state.range(0)));
    const gba::GbaPpu& ppu = b.console->ppu();
    uint64_t frames = 0, events = 0;
    for (auto _ : state) {
        const uint64_t frame = ppu.frame_count;
        while (ppu.frame_count == frame) {
            g_runtime_cycles += 4;
            if (g_runtime_cycles >= g_runtime_deadline) [[unlikely]] {
                ++events;
                runtime_event();
            }
        }
        ++frames;
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["events_per_frame"] = double(events) / double(frames);
}
BENCHMARK(BM_FrameThroughTheClock)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace
