#pragma once
// The running machine: the guest runtime's own state, one record per concern, all held by one
// object. Generated code calls the runtime through a C interface with no context argument, so
// the machine lives at one fixed address and every read of it is a constant offset; the names
// the runtime reads its parts by are bound to it in runtime_state.h and below. The CPU record
// and the words overlays reach are the generated interface's own record (generated_interface.h).
// What stays apart says why in its own header: the interpreter core's hot records
// (interp_core.h), the host-stack marks (host_stack_guard.h), the settings record
// (runtime_settings.h) and the console listener (runtime_timing.cpp: no state, only a vtable).
//
// Constant-initialised (constinit), so it is valid before any dynamic initialiser runs: the
// generated module registers its tables from static initialisers, and so may a mod its hooks.
// Every member starts as zero, so the record takes no room in the program file.
// runtime_reset_state() (runtime_control.h) puts the per-run parts back to these values.
#include <atomic>
#include <cstdint>

#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_caches.h"
#include "runtime/guest/runtime_session.h"

namespace gba {
class GbaConsole;
} // namespace gba

namespace tolvane {

struct OverlayLoader;

// The clock's side that generated code does not read: what is counted but not yet given to
// the devices and the evidence idle-loop elision uses. The devices' next event is the
// console's schedule's (clock_event_cycle): its distance from the cycle they were stepped to.
struct GuestClock {
    uint64_t stepped_to = 0;            // the guest cycle the devices have been stepped to
    uint64_t idle_disturb_epoch = 0;    // moves on every access that may have a side effect
    uint64_t idle_quiet_steps = 0;      // device steps (each also moved the epoch) that wrote no
                                        // memory and raised no interrupt
    uint64_t vcount_spin_progress = 0;  // VCOUNT spin loops elided
    uint32_t last_mmio_read_pc = 0;     // the last I/O read, for the VCOUNT spin test
    uint32_t last_mmio_read_addr = 0;
    uint32_t last_mmio_read_width = 0;
    const char* tick_context = nullptr; // who ticks: null for generated code, "finterp" or
                                        // "bridge" (cycle probe lines)
    bool in_device_tick = false;
    uint64_t scanline_ns = 0;           // line drawing time of the consoles bound before the
    uint64_t scanline_lines = 0;        // current one (profiling only)
};

// The call-return stack that mirrors guest calls on the host stack: part of the generated
// interface, which translated code pushes and pops in place.
using CallReturnStack = RuntimeCallStack;
static_assert(kCallReturnCapacity == TOLVANE_CALL_RETURN_CAPACITY, "one capacity for the runtime and translated code");

// SWI and IRQ entry: the synchronous handler nesting, the SWI continuation ledger and the BIOS
// calls answered natively.
struct ExceptionState {
    uint32_t irq_nest_depth = 0;   // synchronous IRQ handlers running
    uint32_t irq_iret_depth = 0;   // the depth whose handler returned last
    BiosHleHook bios_hle_hook = nullptr;
    uint32_t bios_hle_mode = 0;    // gba::BiosHleMode
    RuntimeSwiContinuation swi_ledger[kSwiLedgerCapacity] = {};
    uint32_t swi_ledger_depth = 0;
};

// How dispatch runs: forced interpretation and the suspension of resumable dispatch.
struct DispatchControl {
    bool force_interp = false;   // every guest step interpreted (TOLVANE_FORCE_INTERP)
    bool interp_batch = false;   // a forced guest step runs until the next yield point, not one instruction
    bool self_loops = false;     // steps have no bound: a native branch to itself may run its passes in place
    bool suspended = false;
    uint32_t suspended_pc = 0;
    bool return_yield = false;
    // Native calls nest too deep (the call-return stack is full of entries with host frames,
    // or the host stack is near its end): every native frame returns to the nearest
    // dispatcher, which goes on with R15 as a plain jump.
    bool unwind_calls = false;
};

// The hooks dispatch asks and the entries it reports: the session's and the debugging aids'.
struct DispatchHooks {
    RuntimeDispatchObserver observer = nullptr;  // told of the observed entries
    uint32_t observed_pcs[4] = {};
    uint32_t observed_pc_count = 0;
    RuntimeForceInterpHook force_interp = nullptr;  // true: interpret this entry
    RuntimeRamDispatchHook ram_dispatch = nullptr;  // a work-RAM entry, before the templates
    RuntimeRamCodeView ram_code_view = nullptr;     // the bound bus's plain code bytes
    uint32_t break_pc = 0;                          // a debugging stop, 0 for none
    uint32_t force_interp_step_active = 0;          // inside runtime_force_interp_step
};

// The guest's events as counted for the frame loop, the reports and the debug server;
// runtime_reset_state zeroes the vertical-blank and entry counts.
struct GuestCounters {
    uint64_t vblank_starts = 0;
    uint64_t yielded_vblank_start = 0;  // the vertical blank the last frame yield was for
    uint64_t state_epoch = 0;           // moves on every state load
    uint64_t shadow_cycles = 0;         // cycles run by side runs
    uint64_t irq_entries = 0;
    uint64_t irq_max_depth = 0;
    uint64_t swi_entries = 0;           // native BIOS calls included
    uint64_t vblank_irqs_raised = 0;    // vertical blanks that raised their interrupt request
    uint64_t call_return_evictions = 0;
    uint32_t irq_from_halt = 0;         // the interrupt being taken woke the CPU from a halt
};

// What idle-loop elision skipped, for its exit line.
struct IdleCounters {
    uint64_t confirmed_sites = 0;  // batches skipped
    uint64_t skipped_iters = 0;
    uint64_t skipped_cycles = 0;
};

// The interpreter paths' switches, taken from the guest's settings (runtime_settings.h) when
// they are handed over, at runtime_reset_state, or at first use, instead of on every step or
// bridge entry.
struct GuestSwitches {
    bool loaded = false;
    bool strict_static = false;     // TOLVANE_STRICT_STATIC
    bool selfheal_verbose = false;  // TOLVANE_SELFHEAL_VERBOSE
    bool bridge_entry_fp = false;   // TOLVANE_BRIDGE_ENTRY_FP (a path)
    bool bridge_abort_fp = false;   // TOLVANE_BRIDGE_ABORT_FP (a path)
};

namespace detail {

// The small hot records first (the per-access and dispatch paths read them), then the caches,
// the run's cold record last: its exit reports run from its destructor and read the records
// before it. The CPU record is the generated interface's (generated_interface.h): translated
// code reads it at a fixed address, so the machine reaches it there.
struct GuestMachine {
    // The bound console (set_active_console, held for a run by a MachineBinding), or none.
    gba::GbaConsole* console() const { return bound; }
    ArmCpuState& cpu() const { return g_runtime_interface.cpu; }

    gba::GbaConsole* bound = nullptr;
    GuestClock clock;
    DispatchControl dispatch;
    DispatchHooks hooks;
    GuestCounters counters;
    ArmCpuRuntimeHooks cpu_hooks{};  // the CPU helpers' calls into the runtime (install_cpu_hooks)
    RuntimeArmContext* resumable = nullptr;   // the installed resumable context, or none
    OverlayLoader* overlay_loader = nullptr;  // the loader the session handed over, or none
    // The number of enabled mod function-entry hooks. The interpreter asks about a hook before
    // every instruction, so its disabled case stays this one load.
    std::atomic<int> mod_hooks_enabled{0};
    GuestSwitches switches;
    IdleCounters idle;
    ExceptionState exceptions;
    ClockSettings settings;
    IdleElision idle_elision;
    DispatchCaches dispatch_caches;
    SliceDecodes slice_decodes;
    // Made at first use, by whichever thread asks first (the debug server reads it from its
    // own), and never freed: reports are written from exit paths that run after static
    // destruction has begun.
    std::atomic<SelfHealState*> self_heal{nullptr};
    GuestSession session;
};
extern constinit GuestMachine g_machine;

} // namespace detail

// The one machine of the process.
inline detail::GuestMachine& machine() { return detail::g_machine; }

} // namespace tolvane

// The machine's hooks and counters by the names the runtime, the debug server and the tests
// use: each a fixed address in the machine, as when each was its own object.
inline constexpr ArmCpuRuntimeHooks& g_runtime_cpu_hooks = tolvane::detail::g_machine.cpu_hooks;
inline constexpr RuntimeDispatchObserver& g_runtime_dispatch_observer = tolvane::detail::g_machine.hooks.observer;
inline constexpr uint32_t (&g_runtime_observed_pcs)[4] = tolvane::detail::g_machine.hooks.observed_pcs;
inline constexpr uint32_t& g_runtime_observed_pc_count = tolvane::detail::g_machine.hooks.observed_pc_count;
inline constexpr RuntimeForceInterpHook& g_runtime_force_interp_hook = tolvane::detail::g_machine.hooks.force_interp;
inline constexpr RuntimeRamDispatchHook& g_runtime_ram_dispatch_hook = tolvane::detail::g_machine.hooks.ram_dispatch;
inline constexpr RuntimeRamCodeView& g_runtime_ram_code_view = tolvane::detail::g_machine.hooks.ram_code_view;
inline constexpr uint32_t& g_runtime_break_pc = tolvane::detail::g_machine.hooks.break_pc;
inline constexpr uint32_t& g_runtime_force_interp_step_active =
    tolvane::detail::g_machine.hooks.force_interp_step_active;
inline constexpr uint64_t& g_runtime_vblank_starts = tolvane::detail::g_machine.counters.vblank_starts;
inline constexpr uint64_t& g_runtime_yielded_vblank_start = tolvane::detail::g_machine.counters.yielded_vblank_start;
inline constexpr uint64_t& g_runtime_state_epoch = tolvane::detail::g_machine.counters.state_epoch;
inline constexpr uint64_t& g_runtime_shadow_cycles = tolvane::detail::g_machine.counters.shadow_cycles;
inline constexpr uint64_t& g_runtime_irq_entries = tolvane::detail::g_machine.counters.irq_entries;
inline constexpr uint64_t& g_runtime_irq_max_depth = tolvane::detail::g_machine.counters.irq_max_depth;
inline constexpr uint64_t& g_runtime_swi_entries = tolvane::detail::g_machine.counters.swi_entries;
inline constexpr uint64_t& g_runtime_vblank_irqs_raised = tolvane::detail::g_machine.counters.vblank_irqs_raised;
inline constexpr uint64_t& g_runtime_call_return_evictions = tolvane::detail::g_machine.counters.call_return_evictions;
inline constexpr uint32_t& g_runtime_irq_from_halt = tolvane::detail::g_machine.counters.irq_from_halt;
