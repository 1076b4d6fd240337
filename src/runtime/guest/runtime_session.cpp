// Session execution: the guest runs in slices that end at a cycle deadline, with the devices
// stepped by the host between slices.
#include "runtime/guest/runtime_session.h"

#include "gba/gba_console.h"
#include "runtime/guest/runtime_internal.h"

namespace tolvane {
namespace detail {

constinit GuestMachine g_machine;

uint32_t session_should_yield() {
    if (g_dispatch.suspended) return 1;
    gba::GbaConsole* console = machine().console();
    // A synchronous handler runs to its return: its loop cannot resume a suspended slice.
    const bool in_sync_handler = g_exceptions.irq_nest_depth != 0 && !g_resumable;
    if (console && !in_sync_handler) {
        if (console->halted()) g_session.slice_ended = true;
        if (g_session.slice_active && g_runtime_cycles >= g_session.deadline &&
            multiplayer_slice_safe(console->bus(), tolvane::machine().cpu()))
            g_session.slice_ended = true;
    }
    if (g_session.slice_ended && !in_sync_handler) {
        g_session.slice_active = false;
        return uint32_t(runtime_suspend_dispatch());
    }
    if (console && console->io().irq_pending() && (tolvane::machine().cpu().cpsr & 0x80u) == 0) {
        g_runtime_irq_from_halt = g_session.woke_from_halt ? 1u : 0u;
        g_session.woke_from_halt = false;
        runtime_irq(tolvane::machine().cpu().R[15]);
        if (g_dispatch.suspended) return 1;
    }
    g_session.instruction_started = true;
    return 0;
}

} // namespace detail

void runtime_session_execution(bool on) {
    const bool was_on = detail::g_session.on;
    // Only the slice state: the rest of the record lasts the run.
    static_cast<detail::SessionExecution&>(detail::g_session) = detail::SessionExecution{};
    detail::g_session.on = on;
    // The ordinary clock steps the devices lazily up to their next event: the host stepped
    // them to the clock.
    if (was_on && !on && machine().console()) g_clock.stepped_to = g_runtime_cycles;
    refresh_deadline();
}

bool runtime_session_execution_active() { return detail::g_session.on; }

void runtime_session_begin_slice(uint64_t deadline) {
    detail::g_session.slice_active = true;
    detail::g_session.slice_ended = false;
    detail::g_session.deadline = deadline;
}

void runtime_session_begin_instruction() {
    detail::g_session.slice_ended = false;
    detail::g_session.instruction_started = false;
}

void runtime_session_ram_dispatch_boundary(uint32_t pc) {
    if (detail::g_session.on && detail::g_session.instruction_started) {
        tolvane::machine().cpu().R[15] = pc;
        throw RuntimeDispatchYield{pc};
    }
    detail::g_session.slice_ended = true;
}

void runtime_session_tick_devices(uint32_t n) {
    gba::GbaConsole* console = machine().console();
    if (!console || n == 0) return;
    tick_devices(n);
    gba::GbaIo& io = console->io();
    if (const uint32_t steal = io.dma.cycles_pending) {
        io.dma.cycles_pending = 0;
        g_runtime_cycles += steal;
        tick_devices(steal);
    }
    if (io.halted && io.irq_pending() && (tolvane::machine().cpu().cpsr & 0x80u) == 0) {
        io.halted = false;
        detail::g_session.woke_from_halt = true;
        g_runtime_cycles += 7;
        tick_devices(7);
    }
}

} // namespace tolvane
