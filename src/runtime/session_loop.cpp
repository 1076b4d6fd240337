/*
 * Advances the guest one step at a time and holds small session helpers. guest_step takes one of
 * three routes: it runs the clock while the CPU is halted, interprets, or dispatches at the
 * current PC, and records the result in SessionCounters. The override pointers cleared by
 * reset_session_globals are process-wide, so they would otherwise outlast a run.
 */
#include "runtime/session_loop.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "gba/gba_bus.h"
#include "gba/gba_io.h"
#include "gba/gba_memory.h"
#include "gba/gba_ppu.h"
#include "gba/gba_ppu_hooks.h"
#include "platform/platform.h"
#include "runtime/arm_runtime.h"

namespace tolvane {

namespace {
constexpr uint32_t kFrameCycles = 280896;
}

void reset_session_globals() {
    g_rom_read16_override = nullptr;
    g_rom_read32_override = nullptr;
    gba::ws_hooks_reset_for_run();
    g_runtime_fn_entry_hook = nullptr;
    g_runtime_bus_read_override = nullptr;
}

void set_affine_filter_enabled(bool on) { g_ws_affine_filter_enabled = on ? 1 : 0; }

void guest_step(gba::GbaBus& bus, gba::GbaPpu& ppu, SessionCounters& c) {
    // Stays 0 unless the CPU is halted; the other two routes do not count cycles here.
    c.last_step_cycles = 0;
    if (bus.io.halted) {
        ++c.halted_steps;
        // One frame's worth of cycles bounds the step, so a halt that nothing ends still returns
        // to the caller.
        uint32_t budget = kFrameCycles;
        for (;;) {
            uint32_t b = std::min({ppu.cycles_until_next_event(), bus.io.cycles_until_next_timer_event(),
                                   bus.audio.cycles_until_next_sample()});
            // A distance of 0 would tick nothing and the loop would not move on.
            if (b == 0 || b == 0xFFFFFFFFu) b = 1;
            const uint32_t n = std::min(b, budget);
            runtime_tick(n);
            c.cycles += n;
            c.last_step_cycles += n;
            // Leaving at n >= budget also keeps the subtraction below from reaching zero or
            // wrapping.
            if (!bus.io.halted || n >= budget) break;
            budget -= n;
        }
    } else if (g_force_interp) {
        runtime_force_interp_step();
    } else {
        const uint32_t pc = g_cpu.R[15];
        const uint32_t thumb = (g_cpu.cpsr >> 5) & 1;
        // The hook gets the address with bit 0 cleared and the Thumb bit of the CPSR separately.
        if (g_runtime_force_interp_hook && g_runtime_force_interp_hook(pc & ~1u, thumb))
            runtime_force_interp_step();
        else
            runtime_dispatch(pc);
    }
    ++c.steps;
    c.frame_mirror = ppu.frame_count;
}

bool session_env_starts_with_zero(const char* name) {
    auto v = tolvane::platform::env_get(name);
    // Looks at the first character alone, so "01" counts too; unset or empty gives false.
    return v && !v->empty() && (*v)[0] == '0';
}

void write_mmio_dump_if_asked() {
    auto path = tolvane::platform::env_get("TOLVANE_MMIO_DUMP");
    if (!path || path->empty()) return;
    std::FILE* f = std::fopen(path->c_str(), "w");
    if (!f) return;
    std::fputs("idx,cycle,pc,addr,value,size\n", f);
    const uint64_t total = gba::gba_mmio_cap_total();
    const uint64_t oldest = gba::gba_mmio_cap_oldest();
    std::vector<gba::MmioCapEntry> chunk(1024);
    uint64_t at = oldest;
    while (at < total) {
        uint64_t first = 0;
        const uint64_t n = gba::gba_mmio_cap_query(at, chunk.size(), chunk.data(), first);
        if (n == 0) break;
        for (uint64_t i = 0; i < n; ++i) {
            const gba::MmioCapEntry& e = chunk[i];
            std::fprintf(f, "%llu,%llu,0x%08x,0x%08x,0x%x,%u\n", (unsigned long long)(first + i),
                         (unsigned long long)e.cycle, e.pc, e.address, e.value, e.size);
        }
        // Continues from the index the query reported, which may differ from the one asked for.
        at = first + n;
    }
    std::fclose(f);
    std::fprintf(stderr, "[mmio-dump] wrote %llu..%llu -> %s\n", (unsigned long long)oldest,
                 (unsigned long long)total, path->c_str());
}

} // namespace tolvane
