/*
 * Helpers around a running session: clearing the global hooks, advancing the guest while keeping
 * the counters, testing a switch and writing captured MMIO entries as CSV. The counters belong to
 * the caller and accumulate from step to step, while the hooks are global and last until cleared.
 */
#include "runtime/session/session_loop.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "gba/gba_console.h"
#include "gba/gba_io.h"
#include "gba/gba_memory.h"
#include "gba/gba_ppu.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "runtime/guest/runtime_control.h"

namespace tolvane {

void reset_session_globals() {
    g_runtime_fn_entry_hook = nullptr;
    g_runtime_thumb_alu_imm_override = nullptr;
    g_runtime_bus_read_override = nullptr;
    note_direct_access_changed();
}

void guest_step(gba::GbaConsole& console, SessionCounters& c) {
    // Read before stepping, since the step itself may end the halt; its cycles are booked under
    // the state it began in.
    const bool halted = console.halted();
    const uint32_t waited = runtime_step();
    if (halted) {
        ++c.halted_steps;
        c.cycles += waited;
    }
    c.last_step_cycles = waited;
    // If 3 self passes are taken, steps grows by 4.
    c.steps += 1 + runtime_take_self_passes();
    c.frame_mirror = console.ppu().frame_count;
}

bool session_env_starts_with_zero(const tolvane::platform::SwitchValue& s) {
    // True for "0" and also "01"; false when unset or empty.
    const auto& v = s.text();
    return v && !v->empty() && (*v)[0] == '0';
}

void write_mmio_dump_if_asked(const gba::MmioCapture& capture, const tolvane::platform::SessionSettings& env) {
    const auto& path = env.mmio_dump.text();
    if (!path || path->empty()) return;
    std::FILE* f = tolvane::platform::open_regular_file(path->c_str(), "w");
    if (!f) return;
    std::fputs("idx,cycle,pc,addr,value,size\n", f);
    const uint64_t total = capture.total();
    const uint64_t oldest = capture.oldest();
    std::vector<gba::MmioCapEntry> chunk(1024);
    uint64_t at = oldest;
    while (at < total) {
        uint64_t first = 0;
        const uint64_t n = capture.query(at, chunk.size(), chunk.data(), first);
        // first is the index of the first entry returned, so rows keep their capture numbers even
        // if it is beyond at. An empty result must stop the loop, as at would not advance.
        if (n == 0) break;
        for (uint64_t i = 0; i < n; ++i) {
            const gba::MmioCapEntry& e = chunk[i];
            std::fprintf(f, "%llu,%llu,0x%08x,0x%08x,0x%x,%u\n", (unsigned long long)(first + i),
                         (unsigned long long)e.cycle, e.pc, e.address, e.value, e.size);
        }
        at = first + n;
    }
    std::fclose(f);
    // total is exclusive: "0..3" means rows 0 to 2.
    std::fprintf(stderr, "[mmio-dump] wrote %llu..%llu -> %s\n", (unsigned long long)oldest,
                 (unsigned long long)total, path->c_str());
}

} // namespace tolvane
