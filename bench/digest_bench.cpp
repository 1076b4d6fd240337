// Digest speed over a cartridge-sized buffer (bytes per second): SHA-1 and CRC-32 as the
// start-up takes them, each through the CPU's instructions where it has them and through the
// portable code, and both in the one pass the start-up makes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/crc32.h"
#include "common/image_digests.h"
#include "common/sha1.h"

namespace {

const std::vector<uint8_t>& image() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> v(8u << 20);
        uint32_t x = 0x9E3779B9u;
        for (auto& b : v) {
            x = x * 1664525u + 1013904223u;
            b = uint8_t(x >> 24);
        }
        return v;
    }();
    return bytes;
}

void finish(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image().size()));
}

void BM_Sha1(benchmark::State& state) {
    state.SetLabel(gba::sha1_implementation());
    for (auto _ : state) benchmark::DoNotOptimize(gba::sha1(image().data(), image().size()));
    finish(state);
}
BENCHMARK(BM_Sha1)->Unit(benchmark::kMillisecond);

void BM_Sha1Portable(benchmark::State& state) {
    for (auto _ : state) {
        uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
        gba::sha1_detail::portable_blocks(h, image().data(), image().size() / 64);
        benchmark::DoNotOptimize(h);
    }
    finish(state);
}
BENCHMARK(BM_Sha1Portable)->Unit(benchmark::kMillisecond);

void BM_Crc32(benchmark::State& state) {
    state.SetLabel(tolvane::crc32_detail::native_update() ? "carry-less multiply" : "tables");
    for (auto _ : state) benchmark::DoNotOptimize(tolvane::crc32(image().data(), image().size()));
    finish(state);
}
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);

void BM_Crc32Tables(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(tolvane::crc32_detail::table_update(0xFFFFFFFFu, image().data(), image().size()));
    finish(state);
}
BENCHMARK(BM_Crc32Tables)->Unit(benchmark::kMillisecond);

void BM_ImageDigests(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tolvane::image_digests(image().data(), image().size()));
    finish(state);
}
BENCHMARK(BM_ImageDigests)->Unit(benchmark::kMillisecond);

} // namespace
