#pragma once
// Session execution: a host that runs the guest in slices of cycles and returns between them
// (a scheduler of several machines, a step debugger). While it is on, the clock only counts
// guest cycles; the host steps the devices itself between slices, and runtime_should_yield
// ends a slice at its deadline by suspending dispatch (runtime_control.h). The slice state is the
// head of the guest's record of the run, which holds the runtime's cold per-run records too.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/compare_sites.h"
#include "runtime/guest/runtime_control.h"

namespace tolvane {

// Switches session execution on or off; either way the slice state is cleared. Switching it
// off hands the devices' next event back to the ordinary clock.
void runtime_session_execution(bool on);
bool runtime_session_execution_active();
// Starts a slice that ends at the first slice-safe instruction boundary once g_runtime_cycles
// reaches `deadline`.
void runtime_session_begin_slice(uint64_t deadline);
// Clears the slice-end and instruction-started marks (before the host dispatches again).
void runtime_session_begin_instruction();
// A dispatch into work RAM asks for a boundary: after an instruction already started in
// session execution, R15 = pc and RuntimeDispatchYield is thrown; otherwise the slice ends.
void runtime_session_ram_dispatch_boundary(uint32_t pc);
// Steps the devices by n cycles, as the ordinary clock would between instructions: the
// cycles DMA steals join the clock, and a halted CPU with an enabled pending interrupt wakes
// (7 cycles). The interrupt itself is taken at the next instruction boundary.
void runtime_session_tick_devices(uint32_t n);

namespace detail {

// The slice state, cleared whenever session execution is switched on or off.
struct SessionExecution {
    bool on = false;
    bool slice_active = false;
    bool slice_ended = false;
    bool instruction_started = false;
    bool woke_from_halt = false;
    uint64_t deadline = 0;
};

// Where the frame-present hook stands: inside it, what it asked for, and how deep the host
// stack under it may grow.
struct PresentPoint {
    bool in_hook = false;
    bool unwind = false;
    bool quit = false;
    bool unsafe = false;  // the last frame was presented where no unwind may happen
    uintptr_t stack_base = 0;
    uint64_t depth_unwinds = 0;
    uint64_t stack_unwinds = 0;
};

// Pacing of the host service hook: every 256th visit of the clock's slow path, at most every 8 ms.
struct ServicePacing {
    uint64_t calls = 0;
    uint64_t last_ns = 0;
    bool started = false;
};

// The hang watchdog's evidence of progress.
struct HangWatch {
    uint64_t last_progress_ns = 0;
    uint64_t last_spin = 0;
    uint64_t last_vblanks = 0;
    uint64_t calls = 0;
    bool dumped = false;
};

// The reports printed when the process ends: the line-drawing profile, idle elision, the
// PC sampler.
struct ExitReports {
    constexpr ExitReports() = default;
    ExitReports(const ExitReports&) = delete;
    ExitReports& operator=(const ExitReports&) = delete;
    ~ExitReports();
};

// A ring of records: the write position, how many are held (up to the capacity), storage.
template <typename T>
struct Ring {
    T* records = nullptr;  // allocated at the first record
    uint32_t write = 0;
    uint32_t count = 0;
};

// Symbols the generated module registers: sorted by address.
struct SymbolTable {
    const GbaSymbolEntry* entries = nullptr;
    uint32_t count = 0;
};

// The trace events that end the process, from the switches. Zero until they are read, so the
// record that holds it stays in zero-filled storage.
struct AbortConfig {
    bool bios_write = false;
    bool has_write_addr = false;
    uint32_t write_addr = 0;
    uint64_t write_min_frame = 0;
    bool has_write_value = false;
    uint32_t write_value = 0;
    uint32_t dump_depth = 0;
    bool read_high = false;
    long long branches_left = 0;  // the branches before the stop, -1: none
    bool has_branch_pc = false;
    uint32_t branch_pc = 0;
};

struct Sampler;

inline constexpr uint32_t kTraceCapacity = 4096;

// The flight recorder's rings, its switches read at first use, the PC sampler and the symbol
// tables (runtime_trace.cpp).
struct Recorder {
    RuntimeTraceEntry trace[kTraceCapacity] = {};
    uint32_t trace_write = 0;
    uint32_t trace_count = 0;
    uint32_t trace_seq = 0;
    Ring<RuntimeFootprint> footprints;
    Ring<RuntimeIrqLogRecord> irq_log;
    Ring<RuntimeSwiLogRecord> swi_log;
    bool swi_log_failed = false;
    bool swi_log_read = false;
    bool swi_log_on = false;
    bool aborts_loaded = false;
    AbortConfig aborts;
    // Made at first use and never freed: its thread may still run when the process ends, and
    // the exit report stops it from a destructor.
    Sampler* sampler = nullptr;
    SymbolTable cart, bios, data;
};

// A mod hook bound to one guest function entry.
struct FunctionEntryHook {
    const char* name = nullptr;
    uint32_t address = 0;
    uint32_t thumb = 0;
    std::atomic<uint32_t> enabled{0};
    ModFunctionEntryCallback callback = nullptr;
};

inline constexpr int kMaxModHooks = 32;

// The mod function-entry hooks registered and how often one ran a function (mod_function_hooks.cpp).
struct ModHooks {
    FunctionEntryHook hooks[kMaxModHooks];
    int count = 0;
    std::atomic<uint64_t> hits{0};
};

// What the dispatch-miss handler did once in this run: the notice line, the RAM captures
// (interp_fallback.cpp).
struct MissOnce {
    bool notice_logged = false;
    bool ewram_captured = false;
    bool iwram_captured = false;
};

// The interrupt nesting depth that ends the process (0: none), read at the first interrupt.
struct IrqDepthStop {
    bool read = false;
    int depth = 0;
};

// The interrupted handlers' continuations of the installed resumable context
// (arm_runtime_context.cpp).
struct ExecutionContexts {
    std::vector<RuntimeIrqContinuation> irq_continuations;
};

// The configured compare sites (module_thumb_override.cpp): the set translated code and
// overlays consult, made at first use and kept at one address since overlay work items point
// at it, and the same ascending for the interpreter's decode.
struct CompareSiteRecord {
    std::unique_ptr<CompareSites> set;
    std::vector<uint32_t> sorted;
};

// The host's hooks into the guest clock (runtime_timing.cpp): the frame-present point
// (present-in-place), the periodic host service, and the frame events the console reports.
struct HostHooks {
    std::function<bool()> frame_present;
    std::function<void()> host_service;
    std::function<void()> frame_start;
    std::function<void()> vblank_input;
};

// The guest's record of the run: the slice state first (read on the dispatch path), then the
// runtime's cold records. Part of the machine (guest_machine.h), by the name g_session
// (runtime_state.h). Every member starts as zero (what one allocates is made at first use),
// so the record takes no room in the program file.
struct GuestSession : SessionExecution {
    PresentPoint present;
    ServicePacing service;
    HangWatch hang;
    ExitReports exit_reports;
    Recorder rec;
    ModHooks mod_hooks;
    MissOnce miss_once;
    IrqDepthStop irq_depth_stop;
    ExecutionContexts contexts;
    CompareSiteRecord compare_sites;
    std::unique_ptr<HostHooks> hooks;             // made when the host first sets one
    std::unique_ptr<std::string> crash_log_path;  // made when the session names one
};
// The yield decision while session execution is on.
uint32_t session_should_yield();

// IRQ continuations of the resumable context: pushed at IRQ entry, popped at the return.
void push_irq_continuation(const RuntimeIrqContinuation& c);
bool pop_irq_continuation(RuntimeIrqContinuation* out);
// The context's dispatch filter said to stop at pc: dispatch suspends there.
bool context_filter_stops(uint32_t pc, uint32_t thumb);
// Whether the RAM hook is consulted for pc (the context's admit predicate; its notifier is
// told first).
bool context_admits_ram(uint32_t pc, uint32_t thumb);

} // namespace detail
} // namespace tolvane
