// The runtime's per-instruction paths: a tick that reaches no device event, a work-RAM read
// and write through the bus bridge, a dispatch that hits the RAM-template cache, and the
// interpreter's instruction rate as forced interpretation and the bridge run guest code.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gba/gba_console.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_internal.h"
#include "runtime/guest/runtime_state.h"
#include "runtime/guest/self_heal.h"

namespace {

struct Bound {
    std::unique_ptr<gba::GbaConsole> console;
    gba::GbaBus* bus;
    explicit Bound(std::vector<uint8_t> rom = {})
        : console(std::make_unique<gba::GbaConsole>(std::move(rom), gba::GbaBios{})), bus(&console->bus()) {
        tolvane::runtime_reset_state();
        tolvane::set_active_console(console.get());
        g_cpu.cpsr = 0x9F; // interrupts masked
    }
    ~Bound() { tolvane::set_active_console(nullptr); }
};

void BM_TickOneCycle(benchmark::State& state) {
    Bound b;
    for (auto _ : state) runtime_tick(1);
    state.counters["ticks/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TickOneCycle);

void BM_IwramReadWrite(benchmark::State& state) {
    Bound b;
    uint32_t addr = 0x03000000;
    for (auto _ : state) {
        bus_write_u32(addr, bus_read_u32(addr) + 1);
        addr = 0x03000000 | ((addr + 4) & 0x7FFC);
    }
    state.counters["pairs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IwramReadWrite);

uint64_t g_calls = 0;
void template_fn() { ++g_calls; }

void BM_TemplateDispatch(benchmark::State& state) {
    Bound b;
    static const uint8_t bytes[16] = {0x00, 0x20, 0x01, 0x21, 0x02, 0x22, 0x03, 0x23,
                                      0x04, 0x24, 0x05, 0x25, 0x06, 0x26, 0x70, 0x47};
    std::memcpy(b.bus->iwram + 0x100, bytes, sizeof bytes);
    static const NativeRamTemplate t = {bytes, sizeof bytes, 1, template_fn, nullptr, nullptr};
    static const NativeRamEntry e = {uint64_t(0x2000) * 2 + 1, 0, 0};
    runtime_register_native_ram_templates(&t, 1, &e, 1);
    g_cpu.cpsr = 0xBF;
    for (auto _ : state) runtime_dispatch(0x03000100);
    runtime_register_native_ram_templates(nullptr, 0, nullptr, 0);
    state.counters["dispatches/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TemplateDispatch);

} // namespace

// The interpreter as the runtime runs guest code: the prefetch queue, the decode cache, the
// guest memory functions, the wait table and the tick, over the loop of the interpreter
// benchmark (add, eor with a shifted operand, a load, a store, a multiply, subs and a taken
// branch), in IWRAM or in the cartridge (with the usual WAITCNT: 3/1 waits, prefetch on).
const uint32_t kArmLoop[] = {0xE0811002, 0xE0222181, 0xE5934000, 0xE5831004, 0xE0050291,
                             0xE2500001, 0x1AFFFFF8, 0xE3A00C01, 0xEAFFFFF6};
const uint16_t kThumbLoop[] = {0x1889, 0x404A, 0x681C, 0x6059, 0x4351, 0x3801, 0xD1F8, 0x20FF, 0xE7F6};

enum class Path { Step, Forced, Bridge };

void interpreted_loop(benchmark::State& state, bool thumb, bool rom, Path path) {
    std::vector<uint8_t> image;
    const uint8_t* code = thumb ? reinterpret_cast<const uint8_t*>(kThumbLoop) : reinterpret_cast<const uint8_t*>(kArmLoop);
    const size_t size = thumb ? sizeof kThumbLoop : sizeof kArmLoop;
    if (rom) {
        image.assign(64 * 1024, 0);
        std::memcpy(image.data(), code, size);
    }
    Bound b(image);
    if (!rom) std::memcpy(b.bus->iwram, code, size);
    if (rom) bus_write_u16(0x04000204, 0x4317);
    bus_write_u16(0x04000000, 0x0080);  // forced blank: the lines the clock passes draw nothing
    tolvane::g_dispatch.force_interp = path == Path::Forced;
    tolvane::g_dispatch.interp_batch = true;
    g_cpu.cpsr = thumb ? 0xBF : 0x9F;
    g_cpu.R[0] = 256;
    g_cpu.R[3] = 0x03004000;
    g_cpu.R[15] = rom ? 0x08000000 : 0x03000000;
    const uint64_t before = tolvane::self_heal_interpreted_insns();
    for (auto _ : state) {
        switch (path) {
        case Path::Step: for (int i = 0; i < 1000; ++i) runtime_force_interp_step(); break;
        case Path::Forced: tolvane::force_interp_run(); break;
        case Path::Bridge: runtime_bridge_interpret(g_cpu.R[15], thumb ? 1 : 0, 0, 1u << 16); break;
        }
    }
    tolvane::g_dispatch.force_interp = false;
    state.counters["insns/s"] =
        benchmark::Counter(double(tolvane::self_heal_interpreted_insns() - before), benchmark::Counter::kIsRate);
}
// One instruction per call, as a bounded session steps.
void BM_InterpretedArmLoop(benchmark::State& state) { interpreted_loop(state, false, false, Path::Step); }
void BM_InterpretedThumbLoop(benchmark::State& state) { interpreted_loop(state, true, false, Path::Step); }
BENCHMARK(BM_InterpretedArmLoop);
BENCHMARK(BM_InterpretedThumbLoop);
// Forced interpretation's run to the next point the session must see.
void BM_ForcedArmIwram(benchmark::State& state) { interpreted_loop(state, false, false, Path::Forced); }
void BM_ForcedThumbIwram(benchmark::State& state) { interpreted_loop(state, true, false, Path::Forced); }
void BM_ForcedThumbRom(benchmark::State& state) { interpreted_loop(state, true, true, Path::Forced); }
void BM_ForcedArmRom(benchmark::State& state) { interpreted_loop(state, false, true, Path::Forced); }
BENCHMARK(BM_ForcedArmIwram);
BENCHMARK(BM_ForcedThumbIwram);
BENCHMARK(BM_ForcedThumbRom);
BENCHMARK(BM_ForcedArmRom);
// The interpreter bridge, 65,536 instructions a call.
void BM_BridgeThumbRom(benchmark::State& state) { interpreted_loop(state, true, true, Path::Bridge); }
void BM_BridgeArmIwram(benchmark::State& state) { interpreted_loop(state, false, false, Path::Bridge); }
BENCHMARK(BM_BridgeThumbRom);
BENCHMARK(BM_BridgeArmIwram);
