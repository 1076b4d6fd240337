// Function discovery over a large image: the public test cartridges and the project's own,
// repeated up to the image size, with a seed at each copy's entry. Reports the functions found,
// the heap the finder holds afterwards and the process's peak resident size. Run with
// --benchmark_filter=Finder; the sizes show that the walk is linear in the code it visits.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "recompiler/function_finder.h"

namespace {

constexpr uint32_t kBase = 0x08000000;

std::vector<uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Corpus {
    std::vector<std::vector<uint8_t>> roms;
};

const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus out;
        const std::filesystem::path data = TOLVANE_TESTDATA_DIR "/gba-tests";
        for (const char* f : {"arm/arm.gba", "thumb/thumb.gba", "memory/memory.gba", "nes/nes.gba", "bios/bios.gba",
                              "ppu/hello.gba", "ppu/shades.gba", "ppu/stripes.gba", "save/none.gba", "save/sram.gba",
                              "save/flash64.gba", "save/flash128.gba", "unsafe/unsafe.gba"})
            out.roms.push_back(read_file(data / f));
        const std::filesystem::path carts = TOLVANE_CARTRIDGE_DIR;
        for (const char* name : {"demo", "runtime_calls", "module_basic"})
            out.roms.push_back(read_file(carts / name / (std::string(name) + ".gba")));
        for (const auto& r : out.roms)
            if (r.size() < 0xC0) std::fprintf(stderr, "finder_bench: a cartridge is missing\n");
        return out;
    }();
    return c;
}

// The cartridges one after another, each at a word boundary, until the image is full.
std::vector<uint8_t> build_image(size_t size, std::vector<uint32_t>* entries) {
    std::vector<uint8_t> image;
    image.reserve(size);
    const Corpus& c = corpus();
    for (size_t i = 0;; ++i) {
        const std::vector<uint8_t>& rom = c.roms[i % c.roms.size()];
        if (image.size() + rom.size() > size) break;
        entries->push_back(kBase + uint32_t(image.size()));
        image.insert(image.end(), rom.begin(), rom.end());
        image.resize((image.size() + 3) & ~size_t(3), 0);
    }
    image.resize(size, 0);
    return image;
}

// Heap chunks plus the large blocks malloc maps on their own.
size_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

double peak_rss_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

void find_functions(benchmark::State& state, bool window) {
    const size_t size = size_t(state.range(0)) << 20;
    std::vector<uint32_t> entries;
    const std::vector<uint8_t> image = build_image(size, &entries);
    size_t functions = 0, held = 0;
    uint64_t visited = 0;
    for (auto _ : state) {
        const size_t before = held == 0 ? heap_in_use() : 0;
        tolvane::FunctionFinder f(image.data(), image.size(), kBase);
        if (window) f.set_code_window(kBase, kBase + uint32_t(image.size()));
        for (uint32_t e : entries) f.add_seed({e, tolvane::CpuMode::ARM, "", 0, false, false});
        f.run(UINT64_MAX);
        functions = f.functions.size();
        if (held == 0) held = heap_in_use() - before;  // the first pass, on a fresh heap
        visited = 0;
        for (const auto& fn : f.functions) visited += fn.walk_end - fn.start;
        benchmark::DoNotOptimize(f.functions.data());
    }
    state.SetComplexityN(int64_t(visited));
    state.counters["image_MiB"] = double(size >> 20);
    state.counters["functions"] = double(functions);
    state.counters["walked_KiB"] = double(visited) / 1024.0;
    state.counters["held_MiB"] = double(held) / (1024.0 * 1024.0);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void BM_FinderNoWindow(benchmark::State& state) { find_functions(state, false); }
void BM_FinderWindow(benchmark::State& state) { find_functions(state, true); }

BENCHMARK(BM_FinderNoWindow)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_FinderWindow)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
