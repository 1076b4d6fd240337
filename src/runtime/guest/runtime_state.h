#pragma once
// The runtime's own state that is not part of the generated-code interface, one record per
// concern. Each record is constant-initialised (constinit), so it is valid before any dynamic
// initialiser runs: the generated module registers its tables from static initialisers.
// runtime_reset_state() (arm_runtime.h) puts all of them back to these values.
#include <cstdint>

#include "runtime/guest/arm_runtime.h"

namespace tolvane {

// The clock's side that generated code does not read: what is counted but not yet given to
// the devices, the distance to the next device event and the evidence idle-loop elision uses.
struct GuestClock {
    uint64_t stepped_to = 0;            // the guest cycle the devices have been stepped to
    uint64_t event_at = 0;              // the guest cycle of the nearest device event: the devices
                                        // are stepped once g_runtime_cycles reaches it
    uint64_t idle_disturb_epoch = 0;    // moves on every access that may have a side effect
    uint64_t idle_quiet_steps = 0;      // device steps (each also moved the epoch) that wrote no
                                        // memory and raised no interrupt
    uint64_t vcount_spin_progress = 0;  // VCOUNT spin loops elided
    uint32_t last_mmio_read_pc = 0;     // the last I/O read, for the VCOUNT spin test
    uint32_t last_mmio_read_addr = 0;
    uint32_t last_mmio_read_width = 0;
    const char* tick_context = "gen";   // who ticks: "gen", "finterp" or "bridge" (cycle probe lines)
    bool in_device_tick = false;
    uint64_t scanline_ns = 0;           // line drawing time of the consoles bound before the
    uint64_t scanline_lines = 0;        // current one (profiling only)
};
extern constinit GuestClock g_clock;

// Counted, not yet stepped into the devices.
inline uint64_t clock_pending() { return g_runtime_cycles - g_clock.stepped_to; }
// Cycles before the nearest device event; <= 0: step them.
inline int64_t clock_budget() { return int64_t(g_clock.event_at - g_runtime_cycles); }
inline void clock_set_budget(int64_t budget) { g_clock.event_at = g_runtime_cycles + uint64_t(budget); }

// The call-return stack that mirrors guest calls on the host stack.
struct CallReturnStack {
    uint32_t entries[kCallReturnCapacity] = {};
    uint32_t depth = 0;
    uint32_t floor = 0;     // entries below belong to an interrupted context
    uint32_t hostless = 0;  // entries at or above have no host frame behind them
    uint64_t overflows = 0; // times it was full and its host frames were given up
};
extern constinit CallReturnStack g_call_stack;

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
extern constinit ExceptionState g_exceptions;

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

// Asks for that unwinding, at the next instruction boundary.
void request_call_unwind();
extern constinit DispatchControl g_dispatch;

// What idle-loop elision skipped, for its exit line.
struct IdleCounters {
    uint64_t confirmed_sites = 0;  // batches skipped
    uint64_t skipped_iters = 0;
    uint64_t skipped_cycles = 0;
};
extern constinit IdleCounters g_idle;

// The interpreter paths' switches, read from the environment once per session (at
// runtime_reset_state, or at first use) instead of on every step or bridge entry.
struct GuestSwitches {
    bool loaded = false;
    bool strict_static = false;     // TOLVANE_STRICT_STATIC
    bool selfheal_verbose = false;  // TOLVANE_SELFHEAL_VERBOSE
    bool bridge_entry_fp = false;   // TOLVANE_BRIDGE_ENTRY_FP (a path)
    bool bridge_abort_fp = false;   // TOLVANE_BRIDGE_ABORT_FP (a path)
};
extern constinit GuestSwitches g_switches;
// Reads them again (session start).
void reload_guest_switches();
inline const GuestSwitches& guest_switches() {
    if (!g_switches.loaded) reload_guest_switches();
    return g_switches;
}

// Whether runtime_should_yield could answer anything but "go on" now: a frame boundary to
// present, a halt, a quit request or a debugging stop. Cheap enough to ask per instruction.
bool yield_check_due();

// Sets g_runtime_deadline from what is due: 0 when the guest must stop at the next instruction
// boundary, else the next device event. Called wherever that may have changed.
void refresh_deadline();

} // namespace tolvane
