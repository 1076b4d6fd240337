// Guest branches through the runtime's dispatcher: the dispatch-loop cartridge's generated
// module runs loops whose every iteration ends in a register branch (ARM, Thumb, and a pair
// that exchanges instruction sets twice an iteration), one guest frame per runtime step as
// the session steps it. The loop counts its iterations in r0, so "per_branch" is the host CPU
// time per dispatched guest branch, the instructions beside it included. A direct backward
// branch, which the module compiles as a local loop, is the figure without dispatch. A branch
// to itself ("b .") counts nothing: its passes are the cycles run over the cycles of one, and
// it is measured through the dispatcher and run in place (with idle-loop elision off, which
// would skip the passes). A loop polling VCOUNT shows what an I/O read adds to a local loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "gba/gba_console.h"
#include "platform/platform.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_state.h"
#include "runtime/guest/self_heal.h"

namespace {

struct Loop {
    uint32_t pc;
    bool thumb;
    uint32_t r1, r2;
    uint32_t branches;  // dispatched branches an iteration
};

std::vector<uint8_t> cartridge() {
    std::vector<uint8_t> rom;
    std::string error;
    if (!tolvane::platform::read_file(TOLVANE_CARTRIDGE_DIR "/dispatch_loop/dispatch_loop.gba", &rom, 1u << 20, &error))
        rom.clear();
    return rom;
}

void run_loop(benchmark::State& state, const Loop& loop) {
    const std::vector<uint8_t> rom = cartridge();
    if (rom.empty()) {
        state.SkipWithError("the dispatch-loop cartridge is not built");
        return;
    }
    tolvane::runtime_reset_state();
    auto console = std::make_unique<gba::GbaConsole>(rom, gba::GbaBios{});
    tolvane::set_active_console(console.get());
    g_cpu.cpsr = 0x9Fu | (loop.thumb ? 0x20u : 0u);  // system mode, interrupts masked
    g_cpu.R[0] = 0;
    g_cpu.R[1] = loop.r1;
    g_cpu.R[2] = loop.r2;
    g_cpu.R[15] = loop.pc;
    if (!runtime_has_static_entry(loop.pc, loop.thumb ? 1 : 0)) {
        tolvane::set_active_console(nullptr);
        state.SkipWithError("the module has no function at the loop");
        return;
    }
    const uint64_t interpreted = tolvane::self_heal_interpreted_insns();
    uint64_t iterations = 0;
    for (auto _ : state) {
        const uint32_t before = g_cpu.R[0];
        tolvane::runtime_step();  // to the next vertical blank
        iterations += uint32_t(g_cpu.R[0] - before);
    }
    if (tolvane::self_heal_interpreted_insns() != interpreted) state.SkipWithError("the loop fell back to the interpreter");
    tolvane::set_active_console(nullptr);
    const double branches = double(iterations) * loop.branches;
    // Seconds a branch, shown with its prefix ("23.1ns").
    state.counters["per_branch"] = benchmark::Counter(branches, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["branches/frame"] = benchmark::Counter(branches / double(state.iterations()));
}

// "b ." at 0x08001500, through the dispatcher every pass or with its passes in place.
void run_self_branch(benchmark::State& state, bool in_place) {
    const std::vector<uint8_t> rom = cartridge();
    if (rom.empty() || tolvane::idle_elision_on()) {
        state.SkipWithError(rom.empty() ? "the dispatch-loop cartridge is not built" : "needs TOLVANE_IDLE_ELISION=0");
        return;
    }
    tolvane::runtime_reset_state();
    auto console = std::make_unique<gba::GbaConsole>(rom, gba::GbaBios{});
    tolvane::set_active_console(console.get());
    tolvane::g_dispatch.self_loops = in_place;
    g_cpu.cpsr = 0x9Fu;
    g_cpu.R[15] = 0x08001500u;
    const uint64_t start = g_runtime_cycles;
    for (auto _ : state) tolvane::runtime_step();
    const uint64_t passes_in_place = tolvane::runtime_take_self_passes();
    // The cost of a pass as the module counts it: the branch's fetch and its two refill fetches.
    const uint64_t per_pass = 3u + 2u * g_runtime_waits.s32[8] + g_runtime_waits.n32[8];
    const double passes = double(g_runtime_cycles - start) / double(per_pass);
    tolvane::g_dispatch.self_loops = false;
    tolvane::set_active_console(nullptr);
    state.counters["per_pass"] = benchmark::Counter(passes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["in_place"] = benchmark::Counter(double(passes_in_place) / passes);
}

void BM_ArmSelfBranchThroughDispatcher(benchmark::State& state) { run_self_branch(state, false); }
void BM_ArmSelfBranchInPlace(benchmark::State& state) { run_self_branch(state, true); }

void BM_DispatchArmRegisterBranch(benchmark::State& state) { run_loop(state, {0x08001000u, false, 0x08001000u, 0, 1}); }
void BM_DispatchThumbRegisterBranch(benchmark::State& state) { run_loop(state, {0x08001100u, true, 0x08001101u, 0, 1}); }
void BM_DispatchExchangeArmThumb(benchmark::State& state) {
    run_loop(state, {0x08001200u, false, 0x08001301u, 0x08001200u, 2});
}
void BM_LocalThumbBackwardBranch(benchmark::State& state) { run_loop(state, {0x08001400u, true, 0, 0, 1}); }
void BM_LocalThumbVcountPoll(benchmark::State& state) { run_loop(state, {0x08001600u, true, 0x04000006u, 0, 1}); }
BENCHMARK(BM_DispatchArmRegisterBranch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchThumbRegisterBranch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchExchangeArmThumb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalThumbBackwardBranch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalThumbVcountPoll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArmSelfBranchThroughDispatcher)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArmSelfBranchInPlace)->Unit(benchmark::kMicrosecond);

} // namespace
