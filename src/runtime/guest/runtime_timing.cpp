// The guest clock: cycle ticking, lazy device stepping up to the nearest event, interrupt
// entry at instruction boundaries, the yield decision and the present-in-place frame point.
// Its one object outside the machine is the console listener: it holds no state, only a vtable.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "gba/gba_console.h"
#include "platform/platform.h"
#include "runtime/guest/runtime_settings.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_internal.h"
#include "runtime/guest/runtime_overlay_api.h"
#include "runtime/guest/runtime_session.h"

namespace {

using tolvane::detail::g_session;
using tolvane::detail::HostHooks;

// Where the frame-present hook stands, in the guest's record of the run.
constexpr tolvane::detail::PresentPoint& g_present = g_session.present;

// The host's hooks; null until the host sets one.
const HostHooks* hooks() { return g_session.hooks.get(); }

HostHooks& hooks_to_set() {
    std::unique_ptr<HostHooks>& h = g_session.hooks;
    if (!h) h = std::make_unique<HostHooks>();
    return *h;
}

bool exactly_zero(const tolvane::platform::SwitchValue& s) {
    const auto& v = s.text();
    return v && *v == "0";
}

using Settings = tolvane::detail::ClockSettings;

// Out of line: what reads the settings after every event stays small.
[[gnu::noinline]] Settings load_settings() {
    Settings r;
    r.loaded = true;
    r.depth_limit = 512;
    r.stack_budget = size_t(1) << 20;
    r.hang_seconds = 4;
    const auto prof = tolvane::runtime_settings().phase_prof.text();
    r.phase_prof = prof && *prof != "0";
    r.yield_on_vblank = !exactly_zero(tolvane::runtime_settings().yield_on_vblank);
    if (const auto d = tolvane::runtime_settings().present_in_place_call_depth.number(); d && *d >= 1 && *d <= 1023)
        r.depth_limit = uint32_t(*d);
    if (const auto k = tolvane::runtime_settings().present_in_place_stack_kb.number(); k && *k >= 64 && *k <= 65536)
        r.stack_budget = size_t(*k) * 1024;
    if (const auto lo = tolvane::runtime_settings().cyc_lo.text()) r.cyc_lo = uint64_t(std::atoll(lo->c_str()));
    if (const auto hi = tolvane::runtime_settings().cyc_hi.text()) r.cyc_hi = uint64_t(std::atoll(hi->c_str()));
    r.hang_watchdog = tolvane::runtime_settings().hang_watchdog.on();
    if (const auto hs = tolvane::runtime_settings().hang_seconds.text()) {
        const double v = std::atof(hs->c_str());
        if (v > 0) r.hang_seconds = v;
    }
    return r;
}

// Read once, into the machine.
constexpr Settings& g_settings = tolvane::detail::g_machine.settings;

inline const Settings& settings() {
    if (!g_settings.loaded) [[unlikely]] g_settings = load_settings();
    return g_settings;
}

inline void cycprobe(const char* tag, uint32_t n, uint64_t before) {
    const Settings& s = settings();
    if (s.cyc_hi == 0) return;
    if (g_runtime_cycles < s.cyc_lo || before > s.cyc_hi) return;
    std::printf("[cycprobe] %-12s [%s] +%u  clk=%llu->%llu  pc=%08x cpsr=%08x\n", tag,
                tolvane::g_clock.tick_context ? tolvane::g_clock.tick_context : "gen", n,
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(g_runtime_cycles), tolvane::machine().cpu().R[15],
                tolvane::machine().cpu().cpsr);
}

// No transfer started, waiting to start or owing stall cycles: DMA is the only device that
// writes guest memory.
bool dma_at_rest(const gba::GbaIo& io) { return !io.dma_busy() && !io.dma.waiting(); }

uint64_t dma_run_count(const gba::GbaIo& io) { return io.dma.runs[0] + io.dma.runs[1] + io.dma.runs[2] + io.dma.runs[3]; }

// A step that idle-loop elision watches. Out of line: without elision every step is plain.
[[gnu::noinline]] void watched_step(gba::GbaConsole* console, uint32_t n) {
    const gba::GbaIo& io = console->io();
    // Whether a loop that reads only work RAM and the cartridge can tell the step happened:
    // not when no transfer ran around it, no interrupt request appeared or waits for the CPU,
    // the halt state held and no frame or vertical blank began (their hooks may change
    // memory, and the host acts on them at the next yield check, which a skip must not pass).
    tolvane::g_clock.in_device_tick = true;
    const bool calm = dma_at_rest(io) && !io.irq_requested() && io.irq.sync_left() == 0;
    if (!calm) {
        console->step(n);
        tolvane::g_clock.in_device_tick = false;
        return;
    }
    const uint16_t if_before = io.if_reg();
    const bool halted_before = io.halted;
    const uint64_t runs_before = dma_run_count(io);
    const uint64_t frame_before = console->ppu().frame_count, vblanks_before = g_runtime_vblank_starts;
    console->step(n);
    tolvane::g_clock.in_device_tick = false;
    // IE moves only by a write, which a step makes only through a transfer: with IF as it was
    // and no transfer run, the request line and its synchroniser are as they were too.
    if (dma_at_rest(io) && dma_run_count(io) == runs_before && io.if_reg() == if_before && io.halted == halted_before &&
        console->ppu().frame_count == frame_before && g_runtime_vblank_starts == vblanks_before)
        ++tolvane::g_clock.idle_quiet_steps;
}

// idle_elision_on, with its latched switch read in place: asked at every step and event.
inline bool elision_on() {
    const int8_t v = tolvane::detail::g_machine.idle_elision.elision_switch.load(std::memory_order_relaxed);
    if (v == tolvane::detail::kSwitchUnread) [[unlikely]] return tolvane::idle_elision_on();
    return v == tolvane::detail::kSwitchOn;
}

// What tick_devices does, inline where the event path catches the devices up.
// `at_event`: the step reaches the devices' next event, and so is cut there at once.
inline void step_devices(gba::GbaConsole& console, uint32_t n, bool at_event = false) {
    ++tolvane::g_clock.idle_disturb_epoch;
    const bool outer = tolvane::g_clock.in_device_tick;
    // Only idle-loop elision asks whether the step could be seen, and never of a nested one.
    if (!outer && elision_on()) [[unlikely]] {
        watched_step(&console, n);
        return;
    }
    tolvane::g_clock.in_device_tick = true;
    if (at_event) console.step_through(n);
    else console.step(n);
    tolvane::g_clock.in_device_tick = outer;
}

void flush_pending() {
    if (const uint64_t n = tolvane::clock_pending()) {
        tolvane::g_clock.stepped_to = g_runtime_cycles;
        if (gba::GbaConsole* console = tolvane::machine().console()) step_devices(*console, uint32_t(n), false);
    }
}

// The pending cycles stepped for the console at hand as an event's step, inline where the event
// path reaches an event.
inline void step_to_event(gba::GbaConsole& console) {
    if (const uint64_t n = tolvane::clock_pending()) {
        tolvane::g_clock.stepped_to = g_runtime_cycles;
        step_devices(console, uint32_t(n), true);
    }
}

// The devices' next event as a cycle of the guest clock.
inline uint64_t event_cycle(const gba::GbaConsole& console) {
    return tolvane::g_clock.stepped_to + console.cycles_to_next_event();
}

// DMA steal collection: the clock moves by the stolen cycles. The console already ran its
// devices through the transfer, so they are not stepped again.
void collect_dma_steal(gba::GbaConsole& console) {
    gba::GbaIo& io = console.io();
    const uint32_t steal = io.dma.cycles_pending;
    if (!steal) return;
    io.dma.cycles_pending = 0;
    const uint64_t before = g_runtime_cycles;
    g_runtime_cycles += steal;
    tolvane::g_clock.stepped_to += steal;
    cycprobe("dma_steal", steal, before);
}

void host_service() {
    const HostHooks* h = hooks();
    if (!h || !h->host_service) return;
    tolvane::detail::ServicePacing& pacing = g_session.service;
    // The event path runs only a few times a frame where no line asks for the CPU: the clock
    // is read every 16th time, so a guest that presents nothing is still serviced within a
    // few frames.
    if ((++pacing.calls & 15u) != 0) return;
    const uint64_t now = tolvane::platform::monotonic_ns();
    if (!pacing.started) {
        pacing.started = true;
        pacing.last_ns = now;
        return;
    }
    if (now - pacing.last_ns >= 8000000ull) {
        pacing.last_ns = now;
        h->host_service();
    }
}

bool is_pow2(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

constexpr uint32_t kMaxIrqNesting = 64;

void hang_watchdog(bool halted) {
    tolvane::detail::HangWatch& h = g_session.hang;
    if (halted || (tolvane::g_clock.vcount_spin_progress != h.last_spin && g_runtime_vblank_starts != h.last_vblanks)) {
        h.last_spin = tolvane::g_clock.vcount_spin_progress;
        h.last_vblanks = g_runtime_vblank_starts;
        h.last_progress_ns = tolvane::platform::monotonic_ns();
        return;
    }
    if ((++h.calls & 0xFFFFFu) != 0 || h.dumped) return;
    if (h.last_progress_ns == 0) {
        h.last_progress_ns = tolvane::platform::monotonic_ns();
        return;
    }
    const double secs = double(tolvane::platform::monotonic_ns() - h.last_progress_ns) / 1e9;
    if (secs >= settings().hang_seconds) {
        h.dumped = true;
        tolvane::runtime_write_hang_dump();
    }
}

const uint8_t* code_view(uint32_t addr, uint32_t len) {
    gba::GbaConsole* console = tolvane::machine().console();
    return console ? console->bus().native_code_view(addr, len) : nullptr;
}

// The machine's frame events, as the runtime counts and forwards them.
// A session-execution host steps the devices itself and gets no host hooks. It holds no
// state: kept apart from the machine record, whose vtable pointer would move the whole record
// out of zero-filled storage.
class FrameEvents final : public gba::ConsoleListener {
public:
    void vblank_started() override {
        ++g_runtime_vblank_starts;
        // DISPSTAT bit 3: this vertical blank raised its interrupt request.
        const gba::GbaConsole* console = tolvane::machine().console();
        if (console && (console->bus().io.load16(0x004) & 0x8)) ++g_runtime_vblank_irqs_raised;
        const HostHooks* h = hooks();
        if (h && h->vblank_input && !g_session.on) h->vblank_input();
    }
    void frame_started() override {
        const HostHooks* h = hooks();
        if (h && h->frame_start && !g_session.on) h->frame_start();
    }
};
FrameEvents g_frame_events;

} // namespace

namespace tolvane::detail {

ExitReports::~ExitReports() {
    if (settings().phase_prof) {
        const double avg = g_clock.scanline_lines ? double(g_clock.scanline_ns) / double(g_clock.scanline_lines) : 0.0;
        std::printf("[phase] render_scanline: %llu ns over %llu calls (avg %.1f ns/call)\n",
                    static_cast<unsigned long long>(g_clock.scanline_ns),
                    static_cast<unsigned long long>(g_clock.scanline_lines), avg);
    }
    idle_print_report();
    runtime_sampler_stop();
}

} // namespace tolvane::detail

namespace {

enum class PresentChance { None, Safe, Unsafe };

// Whether a pending frame boundary is presented now: in user or system mode outside any
// interrupt handler (where the host stack may also be unwound), or anywhere once a whole frame
// went by without such a point, so a guest stuck in another mode still meets its frame bound and
// a quit request.
PresentChance present_chance() {
    const uint32_t mode = tolvane::machine().cpu().cpsr & 0x1Fu;
    if (tolvane::g_exceptions.irq_nest_depth == 0 && (mode == 0x10 || mode == 0x1F)) return PresentChance::Safe;
    if (g_present.unsafe || g_runtime_vblank_starts - g_runtime_yielded_vblank_start >= 2) return PresentChance::Unsafe;
    return PresentChance::None;
}

// Presents the pending frame through the host's hook; nonzero: leave guest code now.
uint32_t present_frame(bool safe, uint32_t pc) {
    const Settings& s = settings();
    g_runtime_yielded_vblank_start = g_runtime_vblank_starts;
    g_present.unsafe = !safe;
    const HostHooks* h = hooks();
    if (!h || !h->frame_present) return safe ? 1 : 0;
    // Presenting in place, the guest step may last the whole run: finished overlay compiles
    // are installed at each safe frame boundary as well.
    if (safe) tolvane::overlay_drain_ready();
    g_present.in_hook = true;
    const bool quit = h->frame_present();
    g_present.in_hook = false;
    if (quit) {
        g_present.quit = true;
        return 1;
    }
    // Away from a safe point the host stack is never unwound: only a quit leaves.
    if (!safe) {
        g_present.unwind = false;
        return 0;
    }
    if (g_present.unwind) {
        g_present.unwind = false;
        return 1;
    }
    const uint32_t depth = runtime_call_stack_depth();
    if (depth >= s.depth_limit) {
        ++g_present.depth_unwinds;
        if (is_pow2(g_present.depth_unwinds))
            std::fprintf(stderr, "runtime: present-in-place call-depth unwind depth=%u limit=%u count=%llu pc=0x%08X\n",
                         depth, s.depth_limit, static_cast<unsigned long long>(g_present.depth_unwinds), pc);
        return 1;
    }
    volatile char marker = 0;
    const uintptr_t here = reinterpret_cast<uintptr_t>(&marker);
    const size_t used = g_present.stack_base > here ? size_t(g_present.stack_base - here) : 0;
    if (used >= s.stack_budget) {
        ++g_present.stack_unwinds;
        if (is_pow2(g_present.stack_unwinds))
            std::fprintf(stderr,
                         "runtime: present-in-place host-stack unwind used=%zu budget=%zu guest_depth=%u count=%llu "
                         "pc=0x%08X\n",
                         used, s.stack_budget, depth, static_cast<unsigned long long>(g_present.stack_unwinds), pc);
        return 1;
    }
    return 0;
}

} // namespace

namespace tolvane {

void set_active_console(gba::GbaConsole* console) {
    if (gba::GbaConsole* old = machine().console()) {
        // The exit report covers every machine the process ran.
        tolvane::g_clock.scanline_ns += old->scanline_profile().ns;
        tolvane::g_clock.scanline_lines += old->scanline_profile().lines;
        old->set_scanline_profiling(false);
        old->set_listener(nullptr);
    }
    if (console) {
        console->bus().bind_wait_table(&g_runtime_waits);
        console->set_listener(&g_frame_events);
        console->set_scanline_profiling(settings().phase_prof);
        g_runtime_ram_code_view = code_view;
        console->io().set_guest_clock_sources(&g_runtime_cycles, runtime_current_pc);
    } else {
        if (gba::GbaBus* owner = gba::GbaBus::wait_table_owner()) owner->bind_wait_table(nullptr);
        gba::waits_reset(g_runtime_waits);
        g_runtime_ram_code_view = nullptr;
    }
    detail::g_machine.bound = console;
    detail::bind_direct_memory(console ? &console->bus() : nullptr);
    runtime_forget_dispatch_answers();
    detail::install_cpu_hooks();
    if (console) detail::sampler_start_once();
    refresh_deadline();
}

void request_call_unwind() {
    g_dispatch.unwind_calls = true;
    g_runtime_deadline = 0;
}

namespace {

// What yield_check_due answers, inlined where the deadline is refreshed after every event.
inline bool yield_due(const Settings& s) {
    // Tested together, as nearly every boundary has none of them. A sliced session ends its
    // slice from the yield check, so it must always be asked.
    const unsigned stop = unsigned(g_present.quit) | unsigned(g_runtime_force_interp_hook != nullptr) |
                          unsigned(g_runtime_break_pc != 0) | unsigned(s.hang_watchdog) |
                          unsigned(g_dispatch.unwind_calls) | unsigned(detail::g_session.on);
    if (stop) return true;
    if (const gba::GbaConsole* console = machine().console(); console && console->bus().io.halted) return true;
    return s.yield_on_vblank && g_runtime_vblank_starts != g_runtime_yielded_vblank_start &&
           present_chance() != PresentChance::None;
}

} // namespace

bool yield_check_due() { return yield_due(settings()); }

void latch_bios_fetch() {
    gba::GbaBus* bus = active_bus();
    const uint32_t pc = machine().cpu().R[15];
    if (bus && pc <= 0x3FFFu) bus->bios_latch = bus->prefetch_word(pc, ((machine().cpu().cpsr >> 5) & 1u) != 0);
}

namespace {

// Whether the guest must stop at the next instruction boundary for something other than
// reaching the next device event: anything the yield check answers, an interrupt the CPU
// takes, a halt to wake from, stolen transfer cycles to collect, and the debugging aids that
// look at every instruction.
bool attention_due() {
    gba::GbaConsole* console = machine().console();
    const Settings& s = settings();
    if (!console || yield_due(s)) return true;
    const gba::GbaIo& io = console->io();
    if (unsigned(detail::g_resumable != nullptr) | unsigned(s.cyc_hi != 0) | unsigned(io.dma.cycles_pending != 0))
        return true;
    return io.irq_pending() && (tolvane::machine().cpu().cpsr & 0x80u) == 0 && g_exceptions.irq_nest_depth < kMaxIrqNesting;
}

} // namespace

namespace {

// The guest-clock cycle the CPU next stops at for the devices. The visible lines' HBlanks that
// only draw are passed while nothing could be taken at one: no interrupt waits for the CPU to
// let it in and no frame waits for a point to be presented at.
inline uint64_t stop_cycle(const gba::GbaConsole& console, const Settings& s) {
    const bool waits = console.bus().io.irq_pending() ||
                       (s.yield_on_vblank && g_runtime_vblank_starts != g_runtime_yielded_vblank_start);
    return tolvane::g_clock.stepped_to + (waits ? console.cycles_to_next_event() : console.cycles_to_next_stop());
}

// Inline where the event path ends. `quiet`: the caller has just seen that no interrupt is
// taken, no halt woke and no stolen cycles are left to collect, so of attention_due only the
// yield check's causes and the debugging aids are asked again.
inline void update_deadline(bool quiet = false) {
    if (g_runtime_shadow_tick) {
        g_runtime_deadline = UINT64_MAX;
        g_runtime_self_loops = 0;
        return;
    }
    bool attend;
    if (quiet) {
        const Settings& s = settings();
        attend = yield_due(s) || (unsigned(detail::g_resumable != nullptr) | unsigned(s.cyc_hi != 0));
    } else {
        attend = attention_due();
    }
    g_runtime_deadline = attend ? 0 : stop_cycle(*machine().console(), settings());
    // A dispatcher step adds nothing to a pass of a branch to itself unless the idle test or
    // an entry observer runs there, a step bound counts the steps, or the loop of an
    // interrupt handler counts its dispatches.
    g_runtime_self_loops = g_dispatch.self_loops && !elision_on() && g_runtime_observed_pc_count == 0 &&
                           g_exceptions.irq_nest_depth == 0;
}

} // namespace

void refresh_deadline() { update_deadline(); }

uint64_t runtime_take_self_passes() {
    const uint64_t n = g_runtime_self_passes;
    g_runtime_self_passes = 0;
    return n;
}

gba::GbaConsole* active_console() { return machine().console(); }
gba::GbaBus* active_bus() {
    gba::GbaConsole* console = machine().console();
    return console ? &console->bus() : nullptr;
}
gba::GbaPpu* active_ppu() {
    gba::GbaConsole* console = machine().console();
    return console ? &console->ppu() : nullptr;
}

void runtime_set_frame_present_hook(std::function<bool()> hook) {
    hooks_to_set().frame_present = std::move(hook);
    g_present.unwind = false;
    g_present.quit = false;
    g_present.unsafe = false;
}
void runtime_set_host_service_hook(std::function<void()> hook) { hooks_to_set().host_service = std::move(hook); }
void runtime_set_frame_start_hook(std::function<void()> hook) { hooks_to_set().frame_start = std::move(hook); }
void runtime_set_vblank_input_hook(std::function<void()> hook) { hooks_to_set().vblank_input = std::move(hook); }

void runtime_request_present_unwind() {
    if (g_present.in_hook) g_present.unwind = true;
}

bool runtime_present_point_safe() { return !g_present.unsafe; }

void runtime_mark_present_stack_base() {
    volatile char marker = 0;
    g_present.stack_base = reinterpret_cast<uintptr_t>(&marker);
}

bool runtime_quit_requested() { return g_present.quit; }

void tick_devices(uint32_t n) {
    if (gba::GbaConsole* console = machine().console()) step_devices(*console, n);
}

uint64_t clock_event_cycle() {
    const gba::GbaConsole* console = machine().console();
    return console ? event_cycle(*console) : g_runtime_cycles + 1;
}

void clock_catch_up_passed_event() {
    // Session execution and shadow ticks leave the devices to their host.
    if (detail::g_session.on || g_runtime_shadow_tick) return;
    gba::GbaConsole* console = machine().console();
    if (!console || g_runtime_cycles < event_cycle(*console)) return;
    flush_pending();
    // As after a register read's catch-up: stolen cycles are collected at the instruction's end.
    if (console->io().dma.cycles_pending) g_runtime_deadline = 0;
}

uint32_t runtime_next_event_cycles() {
    if (!machine().console()) return 1;
    const int64_t budget = clock_budget();
    return budget > 0 ? uint32_t(budget) : 1u;
}

uint32_t runtime_step() {
    gba::GbaConsole* console = machine().console();
    if (!console) return 0;
    // Every native frame returned to here.
    g_dispatch.unwind_calls = false;
    // Whatever changed between steps (debugging stops, hooks, a loaded state) is seen first.
    refresh_deadline();
    // Compiles the overlay thread finished since the last step are installed first.
    overlay_drain_ready();
    if (console->halted()) return console->wait_halted(gba::kPpuCyclesPerFrame, runtime_tick);
    if (tolvane::g_dispatch.force_interp) {
        if (tolvane::g_dispatch.interp_batch) force_interp_run();
        else runtime_force_interp_step();
        return 0;
    }
    const uint32_t pc = tolvane::machine().cpu().R[15];
    const uint32_t thumb = (tolvane::machine().cpu().cpsr >> 5) & 1;
    if (g_runtime_force_interp_hook && g_runtime_force_interp_hook(pc & ~1u, thumb)) {
        runtime_force_interp_step();
        return 0;
    }
    runtime_dispatch(pc);
    // A function that branches to its own start gives the guest back with R15 there: such a
    // loop (a "b ." idle wait) is skipped up to the next device event like an instrumented
    // back-edge, when its state repeats exactly.
    if (tolvane::machine().cpu().R[15] == pc && ((tolvane::machine().cpu().cpsr >> 5) & 1u) == thumb && !console->halted()) runtime_idle_backedge(pc);
    return 0;
}

void runtime_set_cycles(uint64_t cycles) {
    const uint64_t pending = clock_pending();
    g_runtime_cycles = cycles;
    g_clock.stepped_to = cycles - pending;
    refresh_deadline();
}

void runtime_capture_timing_context(RuntimeTimingContext& ctx) {
    ctx.cycles = g_runtime_cycles;
    ctx.vblank_starts = g_runtime_vblank_starts;
    ctx.yielded_vblank_start = g_runtime_yielded_vblank_start;
    ctx.pending_cycles = clock_pending();
    ctx.event_budget = clock_budget();
}

// The budget is what the devices' schedule says: after a load it was rebuilt from the devices'
// own state, which is what the budget was taken from.
void runtime_restore_timing_values(const RuntimeTimingContext& ctx) {
    g_runtime_cycles = ctx.cycles;
    g_runtime_vblank_starts = ctx.vblank_starts;
    g_runtime_yielded_vblank_start = ctx.yielded_vblank_start;
    tolvane::g_clock.stepped_to = ctx.cycles - ctx.pending_cycles;
    refresh_deadline();
}

void runtime_restore_timing_context(const RuntimeTimingContext& ctx) {
    runtime_restore_timing_values(ctx);
    idle_reset_sites();
    tolvane::g_clock.vcount_spin_progress = 0;
    tolvane::g_clock.last_mmio_read_pc = 0;
    tolvane::g_clock.last_mmio_read_addr = 0;
    tolvane::g_clock.last_mmio_read_width = 0;
    ++tolvane::g_clock.idle_disturb_epoch;
    ++g_runtime_state_epoch;
}

} // namespace tolvane

namespace {

// What the clock does after cycles were counted, once they reach the next device event or
// something asked for attention: the devices stepped to their event, stolen transfer cycles
// collected, a halt woken, and a pending interrupt taken.
void clock_slow_path(gba::GbaConsole& console, uint32_t n) {
    gba::GbaIo& io = console.io();
    host_service();
    cycprobe("tick", n, g_runtime_cycles - n);
    // A deadline left at a device event has been reached; one dropped for attention may
    // still lie short of the event. Stepping the devices early would change nothing (the
    // size of a step never does), but the event is asked for only where it may not be due.
    if (g_runtime_deadline != 0 || g_runtime_cycles >= event_cycle(console)) step_to_event(console);
    collect_dma_steal(console);
    // A halt ends on any request the CPU sees, whatever IME and the I bit say; only then
    // are those asked whether the interrupt is taken.
    const bool woke = io.halted && io.irq_requested();
    if (woke) {
        io.halted = false;
        flush_pending();
        const uint64_t wake_before = g_runtime_cycles;
        g_runtime_cycles += 7;
        cycprobe("irq_wake", 7, wake_before);
        flush_pending();
    }
    // A handler that returns without acknowledging its interrupt is re-entered at once; past
    // this depth the interrupt waits for the nesting to unwind instead of growing the host
    // stack without bound.
    if (io.irq_pending() && (tolvane::machine().cpu().cpsr & 0x80u) == 0 && tolvane::g_exceptions.irq_nest_depth < kMaxIrqNesting) {
        g_runtime_irq_from_halt = woke ? 1 : 0;
        runtime_irq(tolvane::machine().cpu().R[15]);
        tolvane::update_deadline();
        return;
    }
    // A woken halt's steps may have run a transfer whose stolen cycles wait to be collected.
    tolvane::update_deadline(!woke);
}

} // namespace

extern "C" {

void runtime_tick(uint32_t n) {
    // Session execution: the host steps the devices between slices.
    if (g_session.on) {
        g_runtime_cycles += n;
        return;
    }
    if (g_runtime_shadow_tick) {
        g_runtime_shadow_cycles += n;
        return;
    }
    gba::GbaConsole* console = tolvane::machine().console();
    if (!console || n == 0) return;
    g_runtime_cycles += n;
    if (g_runtime_cycles < g_runtime_deadline) [[likely]] return;
    clock_slow_path(*console, n);
}

void runtime_event_tick(void) {
    if (g_session.on || g_runtime_shadow_tick) return;
    if (gba::GbaConsole* console = tolvane::machine().console()) clock_slow_path(*console, 0);
}

uint32_t runtime_yield_check(void) {
    if (g_runtime_shadow_tick) return 0;
    if (!g_session.on && !tolvane::yield_check_due()) return 0;
    return runtime_should_yield();
}

uint32_t runtime_event(void) {
    // The cycles up to here are counted already and R15 holds the next instruction: this is
    // the tick that ends the instruction just run and the yield check of the next one.
    runtime_event_tick();
    // A deadline left at a device event means the refresh that set it found nothing the yield
    // check answers: the check is not asked twice.
    if (g_runtime_deadline != 0 && !g_session.on && !g_runtime_shadow_tick) [[likely]] return 0;
    return runtime_yield_check();
}

uint32_t runtime_loop_backedge(uint32_t cycles, uint32_t loop_pc) {
    runtime_tick(cycles);
    runtime_idle_backedge(loop_pc);
    return g_runtime_deadline == 0 ? runtime_yield_check() : 0;
}

void runtime_mmio_catch_up(void) {
    gba::GbaConsole* console = tolvane::machine().console();
    if (!console) return;
    flush_pending();
    // A transfer that moves one unit per run may have taken cycles on the way: they are
    // collected at the end of the instruction, as after any device step.
    if (console->io().dma.cycles_pending) g_runtime_deadline = 0;
}

void runtime_resync_horizon(void) {
    gba::GbaConsole* console = tolvane::machine().console();
    if (!console || g_runtime_shadow_tick || g_session.on) return;
    gba::GbaIo& io = console->io();
    const uint32_t steal = io.dma.cycles_pending;
    if (steal) {
        io.dma.cycles_pending = 0;
        const uint64_t before = g_runtime_cycles;
        g_runtime_cycles += steal;
        tolvane::g_clock.stepped_to += steal;
        cycprobe("resync", steal, before);
    }
    // The write that led here was preceded by a catch-up, so nothing is pending.
    flush_pending();
    tolvane::refresh_deadline();
}

namespace {

uint32_t should_yield_now() {
    if (g_session.on) return tolvane::detail::session_should_yield();
    if (tolvane::g_dispatch.unwind_calls) return 1;
    gba::GbaBus* bus = tolvane::active_bus();
    const uint32_t pc = tolvane::machine().cpu().R[15];
    const uint32_t thumb = (tolvane::machine().cpu().cpsr >> 5) & 1u;
    tolvane::latch_bios_fetch();
    if (!g_runtime_force_interp_step_active && g_runtime_force_interp_hook && g_runtime_force_interp_hook(pc & ~1u, thumb))
        return 1;
    if (g_present.quit) return 1;
    const bool halted = bus && bus->io.halted;

    const Settings& s = settings();
    if (s.yield_on_vblank && g_runtime_vblank_starts != g_runtime_yielded_vblank_start) {
        const PresentChance chance = present_chance();
        if (chance != PresentChance::None) return present_frame(chance == PresentChance::Safe, pc);
    }

    if (s.hang_watchdog) hang_watchdog(halted);

    if (g_runtime_break_pc != 0 && g_runtime_break_pc == pc) {
        if (const auto path = tolvane::runtime_settings().break_fp.text(); path && !path->empty()) {
            const uint32_t n = runtime_fp_save_file(path->c_str());
            std::fprintf(stderr, "runtime_break: pc=0x%08X \xE2\x80\x94 instruction ring dumped to %s (%u records)\n", pc,
                         path->c_str(), n);
        }
        return 1;
    }
    return halted ? 1u : 0u;
}

} // namespace

uint32_t runtime_should_yield(void) {
    const uint32_t yield = should_yield_now();
    tolvane::refresh_deadline();
    return yield;
}

uint32_t runtime_mul_cycles(uint32_t rs, uint32_t is_signed, uint32_t base) {
    return armv4t::mul_wait_cycles(rs, is_signed != 0, base);
}

} // extern "C"
