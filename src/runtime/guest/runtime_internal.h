#pragma once
// State shared between the runtime's own translation units; not part of the generated-code
// interface.
#include <atomic>
#include <cstdint>

#include "armv4t/arm_ir.h"
#include "armv4t/bus.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/runtime_state.h"

namespace gba {
class GbaBus;
class GbaConsole;
} // namespace gba

namespace tolvane {
// Forced interpretation until the next point the session must see: a yield, a halt, a new
// frame, or 65,536 instructions.
void force_interp_run();
// Forced steps of an interrupt handler: at most `max` of them, run on until one that needs its
// caller to look (a transfer the handler's return may be, a yield); the steps taken, a yield
// counting as one, as runtime_force_interp_step() would have taken them one by one.
uint32_t force_interp_steps(uint32_t max);
// Tells the dispatch observer (the sound-driver shadow's tick) that guest code entered pc,
// when pc is one it watches: dispatch, the bridge and forced interpretation all report.
void observe_entry(uint32_t pc, uint32_t thumb);
} // namespace tolvane

namespace tolvane::detail {

// Fills the CPU helpers' hooks (SWI ledger pop, IRQ return, refill waits).
void install_cpu_hooks();

// The bus's halt flag (false without a bus).
bool cpu_halted();
// Tells the bus whether the BIOS may be read from the current pc, and the pipeline state.
void set_bios_readable_from_pc(uint32_t pc);
// Loads the bus's BIOS open-bus latch for a halt at pc.
void refresh_bios_latch(uint32_t pc, bool thumb);

// After an interpreted instruction at addr: when it was a call that was taken, the function
// entry hook sees the callee's address (with the CPU record holding its arguments), as a
// generated function's prologue reports its own entry.
void note_call_entry(const armv4t::Instr& in, uint32_t addr, bool thumb);

// False when runtime_has_static_entry() answers 0 for every address without looking (the
// module has no functions and no RAM-code templates): the bridge asks it at every transfer.
bool module_has_entries();

// Points generated code's in-place work-RAM accesses at the bus (null: none).
void bind_direct_memory(gba::GbaBus* bus);

// Starts the PC sampler thread once when TOLVANE_SAMPLE is set.
void sampler_start_once();

// The number of enabled mod function-entry hooks (mod_function_hooks.cpp). The interpreter
// asks gba_mod_function_entry before every instruction, so its disabled case stays this load.
inline constexpr std::atomic<int>& g_mod_hooks_enabled = g_machine.mod_hooks_enabled;
inline bool mod_hook_offered(uint32_t pc, uint32_t thumb) {
    return g_mod_hooks_enabled.load(std::memory_order_relaxed) != 0 && gba_mod_function_entry(pc, thumb, &tolvane::machine().cpu());
}
} // namespace tolvane::detail
