#pragma once
// The session's control of the guest runtime: binding the machine, the host hooks, stepping,
// resets, and saving and restoring the runtime's own state. C++ only; generated code reaches
// the runtime through arm_runtime.h alone.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/guest/arm_runtime.h"

namespace gba {
class GbaBus;
class GbaConsole;
class GbaPpu;
} // namespace gba

namespace tolvane {

struct RuntimeTimingContext {
    uint64_t cycles = 0;
    uint64_t vblank_starts = 0;
    uint64_t yielded_vblank_start = 0;
    uint64_t pending_cycles = 0;
    // Cycles to the devices' next event: captured for the record, never restored (it follows
    // from the devices' own state and the pending cycles).
    int64_t event_budget = 0;
};

struct RuntimeSwiContinuation {
    uint32_t return_pc = 0;
    uint32_t swi_address = 0;
};
constexpr uint32_t kSwiLedgerCapacity = 64;

// Translated code keeps the work-RAM pointers and the read override's answer in locals and
// reads them again after a runtime call only when the wait table's generation moved: whoever
// changes either moves it.
inline void note_direct_access_changed() { ++g_runtime_waits.generation; }

// Binding of the machine: one console at a time (null unbinds). The bus and picture unit are
// the bound console's.
void set_active_console(gba::GbaConsole* console);
gba::GbaConsole* active_console();
gba::GbaBus* active_bus();
gba::GbaPpu* active_ppu();

// A run's hold on the machine: its console bound from bind() until release() or the end of the
// binding, on every way out, so the machine never points at a freed console.
class MachineBinding {
public:
    MachineBinding() = default;
    MachineBinding(const MachineBinding&) = delete;
    MachineBinding& operator=(const MachineBinding&) = delete;
    ~MachineBinding() { release(); }

    void bind(gba::GbaConsole& console) {
        set_active_console(&console);
        bound_ = true;
    }
    void release() {
        if (!bound_) return;
        bound_ = false;
        set_active_console(nullptr);
    }

private:
    bool bound_ = false;
};

// Host hooks.
void runtime_set_frame_present_hook(std::function<bool()> hook);
void runtime_set_host_service_hook(std::function<void()> hook);
void runtime_set_frame_start_hook(std::function<void()> hook);
void runtime_set_vblank_input_hook(std::function<void()> hook);
void runtime_request_present_unwind();
// Inside the frame-present hook: whether this point may unwind the host stack (user or system
// mode outside every handler). Elsewhere (a long BIOS call, a stuck handler) the hook is still
// called once per frame, but only a quit leaves guest code.
bool runtime_present_point_safe();
void runtime_mark_present_stack_base();
// The frame-present hook asked to quit.
bool runtime_quit_requested();

// Steps the bound console's devices by n cycles (timers, serial, sound, picture; DMA and
// interrupts).
void tick_devices(uint32_t n);
// Cycles left before the bound machine's next device event (at least 1).
uint32_t runtime_next_event_cycles();
// One guest step: a halted CPU only advances the hardware to its next events (at most one
// frame; the cycles waited are returned); otherwise the interpreter (forced interpretation)
// or the dispatcher runs from R15 and 0 is returned.
uint32_t runtime_step();
// The passes of native branches to themselves run in place since the last call: the
// dispatcher steps they stand for (the session counts them as its steps).
uint64_t runtime_take_self_passes();

// Puts the runtime's guest-side state back to a fresh start: the CPU record (all zero), the
// clock and its event budget, the call-return stack, IRQ and SWI state, traces, idle-loop
// sites, the hooks and the self-heal ledger. The bound console, the BIOS mode and the idle
// and profile totals of the exit report stay.
void runtime_reset_state();

// Sets the guest cycle counter, keeping the cycles pending for the devices and the distance
// to the next device event (the counter restarts from 0 after a state load).
void runtime_set_cycles(uint64_t cycles);

void runtime_capture_timing_context(RuntimeTimingContext& ctx);
void runtime_restore_timing_values(const RuntimeTimingContext& ctx);
void runtime_restore_timing_context(const RuntimeTimingContext& ctx);

void runtime_capture_swi_context(std::vector<RuntimeSwiContinuation>& out);
// Throws std::invalid_argument("invalid SWI continuation depth") above 64 entries.
void runtime_restore_swi_context(const std::vector<RuntimeSwiContinuation>& in);

void sync_bios_access();
inline bool should_trace_unmapped_read(uint32_t addr) { return addr > 0x0DFFFFFFu; }
void trace_unmapped_read(uint32_t addr, uint32_t value, uint32_t width);

// Whether idle-loop elision is on (TOLVANE_IDLE_ELISION is not 0).
bool idle_elision_on();
// Forgets all idle-loop sites (state loads).
void idle_reset_sites();
size_t idle_site_count();
// The exit line of idle-loop elision (printed when cycles were skipped).
void idle_print_report();

// Whether the instruction at the CPU's R15 may end a multiplayer execution slice (nothing in
// this build runs the slice scheduler).
bool multiplayer_slice_safe(const gba::GbaBus& bus, const ArmCpuState& cpu);

// Starts the PC sampler (when TOLVANE_SAMPLE is set) and stops it at exit.
void runtime_sampler_stop();
// Writes the hang dump (once per run).
void runtime_write_hang_dump();

// ---- execution-context API (for hosts that run the guest in resumable slices) ----------------

// Thrown to leave guest code when dispatch must suspend and no return-yield is allowed.
struct RuntimeDispatchYield {
    uint32_t pc = 0;
};

// The state an interrupted synchronous handler needs to resume (32 bytes).
struct RuntimeIrqContinuation {
    uint32_t r0 = 0, r1 = 0, r2 = 0, r3 = 0, r12 = 0;
    uint32_t floor = 0;
    uint32_t call_depth = 0;
    uint32_t iret_depth = 0;
};
static_assert(sizeof(RuntimeIrqContinuation) == 32, "IRQ continuations are 32-byte records");

struct RuntimeArmContext {
    ArmCpuState cpu{};
    std::vector<uint32_t> call_entries;
    uint32_t floor = 0;
    uint32_t irq_nest_depth = 0;
    uint32_t irq_iret_depth = 0;
    uint32_t resume_pc = 0;
    uint32_t irq_from_halt = 0;
    uint64_t irq_entries = 0;
    RuntimeThumbAluImmOverrideFn alu_imm_override = nullptr;
    RuntimeBusReadOverride bus_read_override = nullptr;
    RuntimeRamDispatchHook ram_dispatch_hook = nullptr;
    RuntimeForceInterpHook force_interp_hook = nullptr;
    RuntimeFnEntryHook fn_entry_hook = nullptr;
    BiosHleHook bios_hle_hook = nullptr;
    std::vector<RuntimeIrqContinuation> irq_continuations;
    std::vector<RuntimeSwiContinuation> swi_ledger;
    // The scheduler's say in dispatch while the context is installed: a filter that returns
    // true stops dispatch at pc (suspended there); for a work-RAM pc the admit predicate may
    // keep the RAM hook out, and the notifier hears of every pc handed to it.
    bool (*dispatch_filter)(uint32_t pc, uint32_t thumb) = nullptr;
    bool (*ram_admit)(uint32_t pc, uint32_t thumb) = nullptr;
    void (*ram_notify)(uint32_t pc, uint32_t thumb) = nullptr;
};

void runtime_capture_arm_context(RuntimeArmContext& ctx);
// Checks the context (std::invalid_argument with a fixed message) before changing anything.
void runtime_restore_arm_context(const RuntimeArmContext& ctx);
void runtime_set_resumable_context(RuntimeArmContext* ctx);
bool runtime_has_resumable_context();
void runtime_set_return_yield(bool on);
int runtime_suspend_dispatch();
bool runtime_dispatch_suspended();

} // namespace tolvane
