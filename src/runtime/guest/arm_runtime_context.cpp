// The execution-context API: the runtime's guest-side state captured into one record and
// restored from it after checks, and the suspension flags of resumable dispatch. Nothing in
// this program installs a context; the API is kept for schedulers that run several machines.
#include <stdexcept>

#include "runtime/guest/interp_core.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_internal.h"
#include "runtime/guest/runtime_session.h"
#include "runtime/guest/self_heal.h"

namespace tolvane {
namespace {
// The resumable context's interrupted handlers, held by the run's record.
std::vector<RuntimeIrqContinuation>& irq_continuations() { return detail::g_session.contexts.irq_continuations; }
} // namespace

namespace detail {
void push_irq_continuation(const RuntimeIrqContinuation& c) { irq_continuations().push_back(c); }

bool pop_irq_continuation(RuntimeIrqContinuation* out) {
    if (irq_continuations().empty()) return false;
    *out = irq_continuations().back();
    irq_continuations().pop_back();
    return true;
}

bool context_filter_stops(uint32_t pc, uint32_t thumb) {
    return g_resumable && g_resumable->dispatch_filter && g_resumable->dispatch_filter(pc, thumb);
}

bool context_admits_ram(uint32_t pc, uint32_t thumb) {
    if (!g_resumable) return true;
    if (g_resumable->ram_admit && !g_resumable->ram_admit(pc, thumb)) return false;
    if (g_resumable->ram_notify) g_resumable->ram_notify(pc, thumb);
    return true;
}
} // namespace detail

void runtime_capture_arm_context(RuntimeArmContext& ctx) {
    ctx.cpu = tolvane::machine().cpu();
    ctx.call_entries.assign(runtime_call_stack_data(), runtime_call_stack_data() + runtime_call_stack_depth());
    ctx.floor = runtime_call_stack_floor();
    ctx.irq_nest_depth = g_exceptions.irq_nest_depth;
    ctx.irq_iret_depth = g_exceptions.irq_iret_depth;
    ctx.resume_pc = g_runtime_resume_pc;
    ctx.irq_from_halt = g_runtime_irq_from_halt;
    ctx.irq_entries = g_runtime_irq_entries;
    ctx.alu_imm_override = g_runtime_thumb_alu_imm_override;
    ctx.bus_read_override = g_runtime_bus_read_override;
    ctx.ram_dispatch_hook = g_runtime_ram_dispatch_hook;
    ctx.force_interp_hook = g_runtime_force_interp_hook;
    ctx.fn_entry_hook = g_runtime_fn_entry_hook;
    ctx.bios_hle_hook = g_exceptions.bios_hle_hook;
    ctx.irq_continuations = irq_continuations();
    runtime_capture_swi_context(ctx.swi_ledger);
}

void runtime_restore_arm_context(const RuntimeArmContext& ctx) {
    if (ctx.swi_ledger.size() > kSwiLedgerCapacity) throw std::invalid_argument("invalid SWI continuation depth");
    const size_t entries = ctx.call_entries.size();
    if (entries > kCallReturnCapacity || entries < ctx.floor || ctx.irq_nest_depth != ctx.irq_continuations.size())
        throw std::invalid_argument("invalid runtime execution context");
    for (const RuntimeIrqContinuation& c : ctx.irq_continuations)
        if (c.call_depth < c.floor || c.call_depth > entries) throw std::invalid_argument("invalid IRQ continuation");

    tolvane::machine().cpu() = ctx.cpu;
    runtime_call_stack_restore(ctx.call_entries.data(), uint32_t(entries));
    g_call_stack.floor = ctx.floor;
    g_exceptions.irq_nest_depth = ctx.irq_nest_depth;
    g_exceptions.irq_iret_depth = ctx.irq_iret_depth;
    g_runtime_resume_pc = ctx.resume_pc;
    g_runtime_irq_from_halt = ctx.irq_from_halt;
    g_runtime_irq_entries = ctx.irq_entries;
    g_runtime_thumb_alu_imm_override = ctx.alu_imm_override;
    g_runtime_bus_read_override = ctx.bus_read_override;
    note_direct_access_changed();
    g_runtime_ram_dispatch_hook = ctx.ram_dispatch_hook;
    g_runtime_force_interp_hook = ctx.force_interp_hook;
    g_runtime_fn_entry_hook = ctx.fn_entry_hook;
    g_exceptions.bios_hle_hook = ctx.bios_hle_hook;
    irq_continuations() = ctx.irq_continuations;
    runtime_restore_swi_context(ctx.swi_ledger);
}

void runtime_reset_state() {
    tolvane::machine().cpu() = ArmCpuState{};
    runtime_init(nullptr);
    g_call_stack.overflows = 0;
    runtime_trace_reset();
    // The clock and its evidence start over; the line-drawing profile spans the process.
    const GuestClock before = g_clock;
    g_clock = GuestClock{};
    g_clock.scanline_ns = before.scanline_ns;
    g_clock.scanline_lines = before.scanline_lines;
    g_runtime_cycles = 0;
    g_runtime_vblank_starts = 0;
    g_runtime_yielded_vblank_start = 0;
    // The BIOS mode and its hook are the session's choice, kept across a reset.
    g_exceptions.irq_nest_depth = 0;
    g_exceptions.irq_iret_depth = 0;
    g_runtime_irq_entries = 0;
    g_runtime_swi_entries = 0;
    g_runtime_vblank_irqs_raised = 0;
    g_runtime_irq_from_halt = 0;
    g_runtime_resume_pc = 0;
    g_runtime_self_loops = 0;
    g_runtime_self_passes = 0;
    g_runtime_break_pc = 0;
    g_dispatch = DispatchControl{};
    g_runtime_force_interp_hook = nullptr;
    g_runtime_fn_entry_hook = nullptr;
    g_runtime_ram_dispatch_hook = nullptr;
    g_runtime_bus_read_override = nullptr;
    note_direct_access_changed();
    g_runtime_dispatch_observer = nullptr;
    g_runtime_observed_pc_count = 0;
    detail::g_session.contexts = detail::ExecutionContexts{};
    // A new run announces its own first bridged miss and takes its own RAM captures.
    detail::g_session.miss_once = detail::MissOnce{};
    // The hang watchdog's dump is once per run, not once per process.
    detail::g_session.hang = detail::HangWatch{};
    detail::g_resumable = nullptr;
    runtime_session_execution(false);
    runtime_set_frame_present_hook({});
    runtime_set_host_service_hook({});
    runtime_set_frame_start_hook({});
    runtime_set_vblank_input_hook({});
    idle_reset_sites();
    self_heal_reset();
    reload_guest_switches();
    interp::flush_pipeline();
}

void runtime_set_resumable_context(RuntimeArmContext* ctx) {
    detail::g_resumable = ctx;
    g_dispatch.suspended = false;
    g_dispatch.return_yield = false;
    // A resumable context makes every instruction boundary a stop: the deadline says so now,
    // not only from the next device event on.
    refresh_deadline();
}

bool runtime_has_resumable_context() { return detail::g_resumable != nullptr; }

void runtime_set_return_yield(bool on) {
    g_dispatch.return_yield = on;
    g_dispatch.suspended = false;
}

int runtime_suspend_dispatch() {
    if (!g_dispatch.return_yield) throw RuntimeDispatchYield{tolvane::machine().cpu().R[15]};
    g_dispatch.suspended = true;
    g_dispatch.suspended_pc = tolvane::machine().cpu().R[15];
    return 1;
}

bool runtime_dispatch_suspended() {
    if (g_dispatch.suspended) tolvane::machine().cpu().R[15] = g_dispatch.suspended_pc;
    return g_dispatch.suspended;
}

} // namespace tolvane
