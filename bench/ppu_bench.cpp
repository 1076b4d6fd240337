// Full-frame rendering speed of the picture unit in each display mode, in the extended view and
// with the high-resolution frame, and a whole console frame (timing, line drawing, events).
// BM_BusyFrame (every layer of the mode, 64 objects, two windows, alpha blending on every line),
// BM_PlainFrame, BM_BareFrame and BM_TurnedFrame (one turned affine layer alone) draw through
// the line buffers, BM_LayerStackFrame through the per-pixel stack.
// Reports frames per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gba/gba_console.h"
#include "gba/gba_high_resolution.h"
#include "gba/gba_ppu.h"
#include "gba/ppu_layers.h"

namespace {

struct Scene {
    std::vector<uint8_t> io = std::vector<uint8_t>(0x400, 0);
    std::vector<uint8_t> vram = std::vector<uint8_t>(0x18000, 0);
    std::vector<uint8_t> oam = std::vector<uint8_t>(0x400, 0);
    std::vector<uint8_t> pal = std::vector<uint8_t>(0x400, 0);
    uint16_t dispcnt = 0;

    void put16(std::vector<uint8_t>& m, uint32_t off, uint32_t v) {
        m[off] = uint8_t(v);
        m[off + 1] = uint8_t(v >> 8);
    }

    // Busy content: every layer the mode has, 64 objects (some affine, some semi-transparent),
    // two windows and alpha blending on every line.
    explicit Scene(uint32_t mode) {
        uint32_t seed = 0x1234567;
        auto rnd = [&seed]() {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        for (uint32_t i = 0; i < 0x18000; ++i) vram[i] = uint8_t(rnd());
        for (uint32_t i = 0; i < 512; ++i) put16(pal, i * 2, rnd() & 0x7FFF);
        // Text maps in screen blocks 28..31 with small tile numbers, affine maps in 24/26.
        for (uint32_t i = 0; i < 4 * 1024; ++i) put16(vram, 28 * 0x800 + i * 2, (rnd() & 0xF3FF) % 0x8000);
        for (int n = 0; n < 4; ++n) put16(io, 0x08 + 2 * n, uint32_t(n) | ((28 + n) << 8) | (n == 2 ? 0x2000 : 0));
        for (int n = 0; n < 4; ++n) put16(io, 0x10 + 4 * n, uint32_t(n * 37));
        for (uint32_t base : {0x20u, 0x30u}) {
            put16(io, base, 200);       // PA
            put16(io, base + 2, 40);    // PB
            put16(io, base + 4, 0xFFD8);// PC
            put16(io, base + 6, 200);   // PD
        }
        for (int n = 0; n < 128; ++n) {
            const bool on = n < 64;
            const uint32_t a0 = on ? (uint32_t(rnd() % 160) | ((n % 8 == 0) ? 0x100 : 0) | ((n % 5 == 0) ? 0x400 : 0)) : 0x200;
            const uint32_t a1 = uint32_t(rnd() % 240) | (uint32_t(n % 3) << 14);
            const uint32_t a2 = (512 + uint32_t(rnd() % 256)) | (uint32_t(n & 3) << 10);
            put16(oam, n * 8, a0);
            put16(oam, n * 8 + 2, a1);
            put16(oam, n * 8 + 4, a2);
        }
        for (int g = 0; g < 32; ++g) {
            put16(oam, g * 32 + 6, 256);
            put16(oam, g * 32 + 30, 256);
        }
        // Window 0 a box in the middle, window 1 the right half of every line, and effects
        // everywhere: inside window 1 without BG1, outside both without BG2.
        put16(io, 0x40, (30 << 8) | 200);
        put16(io, 0x42, (120 << 8) | 240);
        put16(io, 0x44, (20 << 8) | 140);
        put16(io, 0x46, (0 << 8) | 160);
        put16(io, 0x48, 0x3D3F);
        put16(io, 0x4A, 0x3B);
        // Alpha blend with BG0, BG1 and objects as first targets and every layer as second.
        put16(io, 0x50, 0x3F53);
        put16(io, 0x52, 0x0A06);
        const uint16_t layers[] = {0x0F00, 0x0700, 0x0C00, 0x0400, 0x0400, 0x0400};
        dispcnt = uint16_t(mode | layers[mode] | 0x1000 | 0x2000 | 0x4000 | 0x40);
    }

    // The same layers without windows, colour effects or semi-transparent objects: what most
    // lines of a game look like.
    Scene& plain() {
        put16(io, 0x50, 0);
        for (int n = 0; n < 128; ++n) put16(oam, n * 8, uint32_t(oam[n * 8] | (oam[n * 8 + 1] << 8)) & ~0x0C00u);
        dispcnt = uint16_t(dispcnt & ~0xE000);
        return *this;
    }

    // One background and nothing else, what the public test cartridges show (a mode 4 or
    // mode 3 picture, or one text layer): the plain scene without objects or its other layers.
    Scene& bare() {
        plain();
        const uint16_t layer = (dispcnt & 7) == 0 || (dispcnt & 7) == 1 ? 0x0100 : 0x0400;
        dispcnt = uint16_t((dispcnt & 0x00FF) | layer);
        for (uint32_t base : {0x20u, 0x30u}) {  // pictures drawn as they are
            put16(io, base, 256);
            put16(io, base + 2, 0);
            put16(io, base + 4, 0);
            put16(io, base + 6, 256);
        }
        return *this;
    }
};

void render_frames(benchmark::State& state, gba::GbaPpu& ppu, const Scene& s) {
    int64_t frames = 0;
    for (auto _ : state) {
        for (uint32_t l = 0; l < 160; ++l)
            ppu.render_scanline(l, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
        ppu.mark_framebuffer_latched();
        benchmark::DoNotOptimize(ppu.latched_image()[0]);
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_BusyFrame(benchmark::State& state) {
    Scene s(uint32_t(state.range(0)));
    gba::GbaPpu ppu;
    render_frames(state, ppu, s);
}
BENCHMARK(BM_BusyFrame)->DenseRange(0, 5)->ArgName("mode");

// The busy frame composed with narrower vectors than the processor has: the baseline x86-64
// ones, what a processor without AVX2 runs, or AVX2 where it has AVX-512 too.
void busy_frame_narrower(benchmark::State& state, bool avx2) {
    Scene s(uint32_t(state.range(0)));
    gba::GbaPpu ppu;
    ppu.allow_wide_vectors(avx2);
    ppu.allow_widest_vectors(false);
    render_frames(state, ppu, s);
}

void BM_BusyFrameBaselineVectors(benchmark::State& state) { busy_frame_narrower(state, false); }
BENCHMARK(BM_BusyFrameBaselineVectors)->DenseRange(0, 5)->ArgName("mode");

void BM_BusyFrameAvx2(benchmark::State& state) { busy_frame_narrower(state, true); }
BENCHMARK(BM_BusyFrameAvx2)->DenseRange(0, 5)->ArgName("mode");

// The per-pixel layer stack the native rows take under foreign presentation hooks, on the same
// scenes: what the line buffers are measured against.
void BM_LayerStackFrame(benchmark::State& state) {
    Scene s(uint32_t(state.range(0)));
    if (state.range(1)) s.plain();
    std::vector<uint8_t> image(gba::kNativeImageBytes);
    int64_t frames = 0;
    for (auto _ : state) {
        for (uint32_t l = 0; l < 160; ++l)
            gba::render_scanline_stack(image.data(), l, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
        benchmark::DoNotOptimize(image[0]);
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayerStackFrame)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->ArgNames({"mode", "plain"});

void BM_ExtendedViewFrame(benchmark::State& state) {
    Scene s(uint32_t(state.range(0)));
    gba::GbaPpu ppu;
    ppu.set_view_margins(72, 72, 0, 0);  // 384-pixel view
    render_frames(state, ppu, s);
}
BENCHMARK(BM_ExtendedViewFrame)->DenseRange(0, 5)->ArgName("mode");

void BM_PlainFrame(benchmark::State& state) {
    Scene s(uint32_t(state.range(0)));
    s.plain();
    gba::GbaPpu ppu;
    render_frames(state, ppu, s);
}
BENCHMARK(BM_PlainFrame)->DenseRange(0, 5)->ArgName("mode");

void BM_BareFrame(benchmark::State& state) {
    Scene s(uint32_t(state.range(0)));
    s.bare();
    gba::GbaPpu ppu;
    render_frames(state, ppu, s);
}
BENCHMARK(BM_BareFrame)->DenseRange(0, 5)->ArgName("mode");

// One turned and scaled tiled background alone in mode 2, BG2 wrapping or BG3 not, with the
// widest vectors or AVX2 only: the affine row with little around it.
void BM_TurnedFrame(benchmark::State& state) {
    Scene s(2);
    s.plain();
    s.dispcnt = uint16_t((s.dispcnt & 0x00FF) | (state.range(0) == 2 ? 0x0400 : 0x0800));
    gba::GbaPpu ppu;
    ppu.allow_widest_vectors(state.range(1) == 0);
    render_frames(state, ppu, s);
}
BENCHMARK(BM_TurnedFrame)->ArgsProduct({{2, 3}, {0, 1}})->ArgNames({"layer", "avx2"});

// One frame of the console as the runtime steps it: dots, lines, HBlank and VBlank events and
// every visible line drawn from the console's own memories.
void load_scene(gba::GbaConsole& console, const Scene& s) {
    gba::GbaBus& bus = console.bus();
    std::memcpy(bus.vram, s.vram.data(), s.vram.size());
    std::memcpy(bus.oam, s.oam.data(), s.oam.size());
    std::memcpy(bus.palette, s.pal.data(), s.pal.size());
    for (uint32_t o = 0x08; o < 0x56; o += 2) bus.io.write16(o, uint16_t(s.io[o] | (s.io[o + 1] << 8)));
    bus.io.write16(0, s.dispcnt);
}

void BM_ConsoleFrame(benchmark::State& state) {
    Scene s(uint32_t(state.range(0)));
    if (state.range(1)) s.plain();
    gba::GbaConsole console({}, gba::GbaBios{});
    load_scene(console, s);
    int64_t frames = 0;
    for (auto _ : state) {
        console.step(gba::kPpuCyclesPerFrame);
        benchmark::DoNotOptimize(console.ppu().latched_image()[0]);
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConsoleFrame)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->ArgNames({"mode", "plain"});

// The busy frame through the console with `writes` palette colours changed in the visible part
// of every visible line, spread evenly over it (0: the same steps without writes): what a game
// that streams video memory through the display pays for the lines drawn in parts.
// The entries written are those from `first` on, in turn.
void midline_frames(benchmark::State& state, uint32_t first, uint32_t entries) {
    Scene s(uint32_t(state.range(0)));
    gba::GbaConsole console({}, gba::GbaBios{});
    load_scene(console, s);
    gba::GbaBus& bus = console.bus();
    const uint32_t writes = uint32_t(state.range(1));
    const uint32_t gap = writes ? 900 / writes : 900;
    int64_t frames = 0;
    for (auto _ : state) {
        for (uint32_t line = 0; line < gba::kPpuLinesPerFrame; ++line) {
            uint32_t used = 60;
            console.step(used);
            for (uint32_t w = 0; line < gba::kScreenHeight && w < writes; ++w, used += gap) {
                console.step(gap);
                const uint32_t at = first + 2 * (w % entries);
                bus.write16(at, uint16_t(bus.read16(at) ^ 1u));
            }
            console.step(gba::kPpuCyclesPerLine - used);
        }
        benchmark::DoNotOptimize(console.ppu().latched_image()[0]);
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// Background colours: every write can show, and each splits its line.
void BM_MidlineFrame(benchmark::State& state) { midline_frames(state, 0x05000000u, 256); }
BENCHMARK(BM_MidlineFrame)->ArgsProduct({{0, 2, 4}, {0, 1, 4, 64}})->ArgNames({"mode", "writes"});

// Object palette banks 8-15, which no object of the scenes uses: no write splits a line.
void BM_MidlineFrameUnseen(benchmark::State& state) { midline_frames(state, 0x05000300u, 128); }
BENCHMARK(BM_MidlineFrameUnseen)->ArgsProduct({{0, 2, 4}, {1, 4, 64}})->ArgNames({"mode", "writes"});

bool every_line(int, int) { return true; }

void BM_HighResolutionFrame(benchmark::State& state) {
    Scene s(2);
    gba::GbaPpu ppu;
    if (!ppu.set_internal_resolution(uint32_t(state.range(0)), every_line)) {
        state.SkipWithError("high-resolution frame refused");
        return;
    }
    render_frames(state, ppu, s);
}
BENCHMARK(BM_HighResolutionFrame)->Arg(2)->Arg(4)->ArgName("scale");

} // namespace
