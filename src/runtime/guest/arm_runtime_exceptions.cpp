// Synchronous SWI and IRQ entry: the SWI continuation ledger and the IRQ nesting counters
// that let an interrupt handler run to its return inside one host call.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "armv4t/interpreter.h"
#include "platform/platform.h"
#include "runtime/guest/runtime_settings.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/bios_hle.h"
#include "runtime/guest/runtime_internal.h"
#include "runtime/guest/runtime_session.h"

namespace {

constexpr uint32_t kIrqStepLimit = 4000000;
// The entry's four fetches at one cycle each: two where the interrupted code runs (their
// wait states added apart), then the BIOS vector's N and S.
constexpr uint32_t kIrqEntryCycles = 4;

uint32_t wait_entry(const uint8_t* table, uint32_t addr) { return addr > 0x0FFFFFFFu ? 0u : table[addr >> 24]; }

uint32_t svc_return(uint32_t pc) {
    if (tolvane::g_exceptions.swi_ledger_depth == 0) return pc;
    const tolvane::RuntimeSwiContinuation c = tolvane::g_exceptions.swi_ledger[--tolvane::g_exceptions.swi_ledger_depth];
    if ((pc & ~1u) == (c.return_pc & ~1u)) return pc;
    std::fprintf(stderr,
                 "runtime_arm: SWI-return ledger override: SVC return wants pc=0x%08X but the SWI at 0x%08X recorded "
                 "continuation 0x%08X \xE2\x80\x94 keeping the recorded continuation\n",
                 pc, c.swi_address, c.return_pc);
    return c.return_pc & ~1u;
}

void irq_return() {
    // A resumable context's handler ran as ordinary guest code: its return takes back what
    // the entry put aside and hands the interrupted pc (now R15) to the host's next dispatch.
    tolvane::RuntimeIrqContinuation c;
    if (tolvane::detail::g_resumable && tolvane::detail::pop_irq_continuation(&c)) {
        --tolvane::g_exceptions.irq_nest_depth;
        tolvane::machine().cpu().R[0] = c.r0;
        tolvane::machine().cpu().R[1] = c.r1;
        tolvane::machine().cpu().R[2] = c.r2;
        tolvane::machine().cpu().R[3] = c.r3;
        tolvane::machine().cpu().R[12] = c.r12;
        tolvane::g_exceptions.irq_iret_depth = c.iret_depth;
        tolvane::g_call_stack.depth = c.call_depth <= tolvane::g_call_stack.depth ? c.call_depth : tolvane::g_call_stack.depth;
        if (tolvane::g_call_stack.hostless > tolvane::g_call_stack.depth) tolvane::g_call_stack.hostless = tolvane::g_call_stack.depth;
        tolvane::g_call_stack.floor = c.floor <= tolvane::g_call_stack.depth ? c.floor : tolvane::g_call_stack.depth;
        tolvane::runtime_suspend_dispatch();
        return;
    }
    tolvane::g_exceptions.irq_iret_depth = tolvane::g_exceptions.irq_nest_depth;
}

uint32_t refill_waits(uint32_t region, uint32_t thumb) {
    region &= 15u;
    return thumb ? uint32_t(g_runtime_waits.n16[region]) + g_runtime_waits.s16[region]
                 : uint32_t(g_runtime_waits.n32[region]) + g_runtime_waits.s32[region];
}

int abort_irq_depth() {
    tolvane::detail::IrqDepthStop& stop = tolvane::detail::g_session.irq_depth_stop;
    if (!stop.read) [[unlikely]] {
        const auto v = tolvane::runtime_settings().abort_on_irq_depth.text();
        stop.depth = v ? std::atoi(v->c_str()) : 0;
        stop.read = true;
    }
    return stop.depth;
}

void swap_into(uint32_t old_mode, uint32_t new_mode, bool load_r14) {
    const uint32_t ob = arm_mode_bank(old_mode), nb = arm_mode_bank(new_mode);
    if (ob == nb) return;
    tolvane::machine().cpu().r13_bank[ob] = tolvane::machine().cpu().R[13];
    tolvane::machine().cpu().r14_bank[ob] = tolvane::machine().cpu().R[14];
    const bool old_fiq = (old_mode & 0x1Fu) == 0x11, new_fiq = (new_mode & 0x1Fu) == 0x11;
    if (old_fiq != new_fiq) {
        uint32_t* save = old_fiq ? tolvane::machine().cpu().fiq_r8_r12 : tolvane::machine().cpu().usr_r8_r12;
        const uint32_t* load = new_fiq ? tolvane::machine().cpu().fiq_r8_r12 : tolvane::machine().cpu().usr_r8_r12;
        for (int i = 0; i < 5; ++i) save[i] = tolvane::machine().cpu().R[8 + i];
        for (int i = 0; i < 5; ++i) tolvane::machine().cpu().R[8 + i] = load[i];
    }
    tolvane::machine().cpu().R[13] = tolvane::machine().cpu().r13_bank[nb];
    if (load_r14) tolvane::machine().cpu().R[14] = tolvane::machine().cpu().r14_bank[nb];
}

// Steps of a synchronous handler, at most `budget`: interpreted, or one through dispatch. The
// steps taken.
uint32_t run_handler_steps(bool first, uint32_t budget) {
    // The handler's native frames unwound to this loop.
    tolvane::g_dispatch.unwind_calls = false;
    const uint32_t pc = first ? 0x18u : (tolvane::machine().cpu().R[15] & ~1u);
    const uint32_t thumb = first ? 0u : (tolvane::machine().cpu().cpsr >> 5) & 1u;
    if (tolvane::g_dispatch.force_interp) return tolvane::force_interp_steps(budget);
    if (g_runtime_force_interp_hook && g_runtime_force_interp_hook(pc, thumb)) {
        runtime_force_interp_step();
        return 1;
    }
    runtime_dispatch(tolvane::machine().cpu().R[15] & ~1u);
    return 1;
}

} // namespace

namespace tolvane::detail {
void install_cpu_hooks() {
    g_runtime_cpu_hooks.svc_return = svc_return;
    g_runtime_cpu_hooks.irq_return = irq_return;
    g_runtime_cpu_hooks.refill_waits = refill_waits;
    g_runtime_cpu_hooks.cpsr_written = refresh_deadline;
}

namespace {
// The helpers work before runtime_init too (tests, tools).
[[maybe_unused]] const bool g_hooks_installed = (install_cpu_hooks(), true);
} // namespace
} // namespace tolvane::detail

extern "C" {

void runtime_swi(uint32_t comment) {
    const uint32_t pc = tolvane::machine().cpu().R[15];
    const uint32_t old = tolvane::machine().cpu().cpsr;
    const bool thumb = (old >> 5) & 1u;
    ++g_runtime_swi_entries;
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_SWI, pc, comment, old, 0);
    const uint32_t iwflags = bus_read_u32(0x03007FF8);
    runtime_swi_log_record(comment, pc, tolvane::machine().cpu().R[0], tolvane::machine().cpu().R[1], tolvane::machine().cpu().R[2], tolvane::machine().cpu().R[14], iwflags);

    const uint32_t swi_addr = thumb ? pc - 2 : pc - 4;
    const uint32_t number = thumb ? (comment & 0xFFu) : ((comment >> 16) & 0xFFu);
    const uint32_t s = wait_entry(thumb ? g_runtime_waits.s16 : g_runtime_waits.s32, swi_addr);

    if (tolvane::g_exceptions.bios_hle_hook && tolvane::g_exceptions.bios_hle_hook(number)) {
        // The call's own time is charged; around it the SWI's fetch and the return's
        // refill where the caller runs (its wait states beyond the BIOS's one cycle each),
        // and the BIOS's dispatcher, which reads the number's byte from the caller's code.
        const uint32_t refill = wait_entry(thumb ? g_runtime_waits.n16 : g_runtime_waits.n32, pc) + s;
        runtime_tick(s + refill + gba::bios_hle_dispatcher_cycles(runtime_mem_cycles(pc - 2, 1, 0)));
        // A call may halt the CPU or change what is pending.
        tolvane::refresh_deadline();
        return;
    }

    const uint32_t new_cpsr = (old & ~0xFFu) | (old & 0x40u) | 0x93u;
    if (arm_mode_bank(old & 0x1Fu) != 3) swap_into(old & 0x1Fu, 0x13, false);
    tolvane::machine().cpu().cpsr = new_cpsr;
    tolvane::machine().cpu().spsr_bank[3] = old;
    tolvane::machine().cpu().R[14] = pc;
    tolvane::machine().cpu().R[15] = 0x00000008u;
    tolvane::refresh_deadline();
    runtime_tick(s + 3);

    if (tolvane::g_exceptions.swi_ledger_depth == tolvane::kSwiLedgerCapacity) {
        for (uint32_t i = 1; i < tolvane::kSwiLedgerCapacity; ++i) tolvane::g_exceptions.swi_ledger[i - 1] = tolvane::g_exceptions.swi_ledger[i];
        --tolvane::g_exceptions.swi_ledger_depth;
    }
    tolvane::g_exceptions.swi_ledger[tolvane::g_exceptions.swi_ledger_depth++] = {pc, swi_addr};

    runtime_dispatch(0x00000008u);
}

void runtime_swi_tail(void) { runtime_swi(g_runtime_tail_arg); }

void runtime_irq(uint32_t return_pc) {
    const uint32_t depth = ++tolvane::g_exceptions.irq_nest_depth;
    ++g_runtime_irq_entries;
    if (depth > g_runtime_irq_max_depth) g_runtime_irq_max_depth = depth;

    const int gate = abort_irq_depth();
    if (gate > 0 && depth >= uint32_t(gate)) {
        std::fprintf(stderr, "runtime_irq: nesting depth %u reached (entries=%llu) ret=0x%08X cpsr=0x%08X\n", depth,
                     static_cast<unsigned long long>(g_runtime_irq_entries), return_pc, tolvane::machine().cpu().cpsr);
        runtime_trace_dump_recent(160);
        std::abort();
    }

    uint32_t saved[5] = {tolvane::machine().cpu().R[0], tolvane::machine().cpu().R[1], tolvane::machine().cpu().R[2], tolvane::machine().cpu().R[3], tolvane::machine().cpu().R[12]};

    const uint32_t src = bus_read_u16(0x04000200) & bus_read_u16(0x04000202);
    const uint32_t old = tolvane::machine().cpu().cpsr;
    if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_IRQ, return_pc, src, old, depth);
    runtime_irq_log_record(src, return_pc, old);

    const uint32_t old_mode = old & 0x1Fu;
    if (arm_mode_bank(old_mode) != 2) swap_into(old_mode, 0x12, false);
    tolvane::machine().cpu().cpsr = (old & ~0xFFu) | (old & 0x40u) | 0x92u;
    tolvane::machine().cpu().spsr_bank[2] = old;
    tolvane::machine().cpu().R[14] = return_pc + 4;
    tolvane::machine().cpu().R[15] = 0x00000018u;
    tolvane::refresh_deadline();
    // Entry fetches twice more where the interrupted code runs, the first non-sequential,
    // then refills the pipeline at the BIOS vector.
    const bool thumb = (old & 0x20u) != 0;
    runtime_tick(kIrqEntryCycles + wait_entry(thumb ? g_runtime_waits.n16 : g_runtime_waits.n32, return_pc) +
                 wait_entry(thumb ? g_runtime_waits.s16 : g_runtime_waits.s32, return_pc));

    const uint32_t saved_iret = tolvane::g_exceptions.irq_iret_depth;
    const uint32_t saved_floor = tolvane::g_call_stack.floor;
    tolvane::g_exceptions.irq_iret_depth = 0;
    tolvane::g_call_stack.floor = tolvane::g_call_stack.depth;

    // A resumable context does not run the handler inside this call: the host resumes at the
    // vector, and the handler's return pops what is needed to go back.
    if (tolvane::detail::g_resumable) {
        tolvane::detail::push_irq_continuation(
            {saved[0], saved[1], saved[2], saved[3], saved[4], saved_floor, tolvane::g_call_stack.depth, saved_iret});
        tolvane::runtime_suspend_dispatch();
        return;
    }

    uint32_t steps = 0;
    do {
        steps += run_handler_steps(steps == 0, kIrqStepLimit - steps);
    } while (tolvane::g_exceptions.irq_iret_depth != depth && steps < kIrqStepLimit && !tolvane::runtime_quit_requested());
    if (tolvane::g_exceptions.irq_iret_depth != depth && steps >= kIrqStepLimit && !tolvane::runtime_quit_requested()) {
        std::fprintf(stderr,
                     "runtime_irq: handler at depth %u did not iret after %u dispatches (R15=0x%08X, cpsr=0x%08X) "
                     "\xE2\x80\x94 abandoning\n",
                     depth, kIrqStepLimit, tolvane::machine().cpu().R[15], tolvane::machine().cpu().cpsr);
        runtime_trace_dump_recent(160);
    }

    --tolvane::g_exceptions.irq_nest_depth;
    tolvane::machine().cpu().R[0] = saved[0];
    tolvane::machine().cpu().R[1] = saved[1];
    tolvane::machine().cpu().R[2] = saved[2];
    tolvane::machine().cpu().R[3] = saved[3];
    tolvane::machine().cpu().R[12] = saved[4];
    tolvane::g_exceptions.irq_iret_depth = saved_iret;
    tolvane::g_call_stack.floor = saved_floor <= tolvane::g_call_stack.depth ? saved_floor : tolvane::g_call_stack.depth;
    tolvane::refresh_deadline();
}

void runtime_init(void*) {
    tolvane::detail::install_cpu_hooks();
    tolvane::g_exceptions.swi_ledger_depth = 0;
    tolvane::g_call_stack.depth = 0;
    tolvane::g_call_stack.hostless = 0;
    tolvane::g_call_stack.floor = 0;
}

void runtime_shutdown(void) {
    tolvane::g_exceptions.swi_ledger_depth = 0;
    tolvane::g_call_stack.depth = 0;
    tolvane::g_call_stack.hostless = 0;
    tolvane::g_call_stack.floor = 0;
}

} // extern "C"

namespace tolvane {

void runtime_capture_swi_context(std::vector<RuntimeSwiContinuation>& out) {
    out.assign(tolvane::g_exceptions.swi_ledger, tolvane::g_exceptions.swi_ledger + tolvane::g_exceptions.swi_ledger_depth);
}

void runtime_restore_swi_context(const std::vector<RuntimeSwiContinuation>& in) {
    if (in.size() > kSwiLedgerCapacity) throw std::invalid_argument("invalid SWI continuation depth");
    for (size_t i = 0; i < in.size(); ++i) tolvane::g_exceptions.swi_ledger[i] = in[i];
    tolvane::g_exceptions.swi_ledger_depth = static_cast<uint32_t>(in.size());
}

} // namespace tolvane
