// Sequential 16- and 32-bit accesses through the console bus, one run per memory region.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gba/gba_console.h"

namespace {

// Each benchmark argument is an index into the region table, which supplies the address range to
// walk and whether writes to it are measured. Every run builds its own console, then makes batches
// of 256 accesses at rising offsets that wrap at the region's size. The width and direction are
// template parameters, so the timed loop holds no test for them.
struct RegionSpan {
    const char* name;
    uint32_t base;
    uint32_t size;  // bytes walked before wrapping
    bool writable;
};

// Sizes must be multiples of 4 to keep the wrapped offsets aligned for both widths. The rom span
// equals the image patterned_rom() builds, 1 << 20 bytes.
constexpr RegionSpan kRegions[] = {
    {"bios", 0x00000000, 0x4000, false}, {"ewram", 0x02000000, 0x40000, true},
    {"iwram", 0x03000000, 0x8000, true}, {"io", 0x04000000, 0x40, true},
    {"palette", 0x05000000, 0x400, true}, {"vram", 0x06000000, 0x18000, true},
    {"oam", 0x07000000, 0x400, true},    {"rom", 0x08000000, 0x100000, false},
};

std::vector<uint8_t> patterned_rom() {
    std::vector<uint8_t> rom(1u << 20);
    for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 7);
    return rom;
}

gba::GbaBios blank_bios() {
    gba::GbaBios bios;
    bios.loaded = true;
    return bios;
}

// Member order matters: bus is initialised from console, so console must be declared first.
struct Machine {
    std::unique_ptr<gba::GbaConsole> console = std::make_unique<gba::GbaConsole>(patterned_rom(), blank_bios());
    gba::GbaBus* bus = &console->bus();
};

template <int Width, bool Write>
void BM_BusSequential(benchmark::State& state) {
    const RegionSpan& r = kRegions[state.range(0)];
    if (Write && !r.writable) {
        state.SkipWithError("read-only region");
        return;
    }
    Machine m;
    armv4t::Bus& bus = *m.bus;  // through the interface, as the interpreter calls it
    uint32_t offset = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 256; ++i) {
            const uint32_t a = r.base + offset;
            if constexpr (Write) {
                if constexpr (Width == 2) {
                    bus.write16(a, uint16_t(i));
                } else {
                    bus.write32(a, uint32_t(i));
                }
            } else {
                if constexpr (Width == 2) {
                    sum += bus.read16(a);
                } else {
                    sum += bus.read32(a);
                }
            }
            // The offset carries on across batches: in io, a 32-bit access at 0x3C is followed by
            // one at 0.
            offset = (offset + Width) % r.size;
        }
    }
    // Using the sum keeps the compiler from discarding the reads.
    benchmark::DoNotOptimize(sum);
    // The 256 must match the inner loop's count, or the rate per access is wrong.
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
    state.SetLabel(r.name);
}

void regions(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < int(sizeof kRegions / sizeof kRegions[0]); ++i) b->Arg(i);
}

void writable_regions(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < int(sizeof kRegions / sizeof kRegions[0]); ++i) {
        // Keeps indices 1 to 6, leaving out bios and rom, which the benchmark would only skip with
        // an error.
        if (kRegions[i].writable) b->Arg(i);
    }
}

BENCHMARK_TEMPLATE(BM_BusSequential, 2, false)->Name("read16")->Apply(regions);
BENCHMARK_TEMPLATE(BM_BusSequential, 4, false)->Name("read32")->Apply(regions);
BENCHMARK_TEMPLATE(BM_BusSequential, 2, true)->Name("write16")->Apply(writable_regions);
BENCHMARK_TEMPLATE(BM_BusSequential, 4, true)->Name("write32")->Apply(writable_regions);

} // namespace
