// The self-heal bridge: interprets guest code from an address without native code until
// control reaches a point native code can take over again, keeping the call-return stack
// consistent with what the interpreted code did.
#include <cstdio>
#include <cstring>
#include <vector>

#include "gba/gba_bus.h"
#include "platform/platform.h"
#include "runtime/guest/runtime_settings.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/interp_core.h"
#include "runtime/guest/overlay_loader_internal.h"
#include "runtime/guest/runtime_internal.h"
#include "runtime/guest/runtime_overlay_api.h"
#include "runtime/guest/self_heal.h"

namespace {

constexpr uint64_t kDefaultBudget = 200000000ull;
constexpr uint32_t kRingSize = 32;
using tolvane::interp::kNoStop;

struct Transfer {
    uint32_t from, to;
    uint64_t index;
    char kind;
};

struct BridgeRun {
    uint32_t entry_pc = 0;
    uint32_t stop = 0;
    uint32_t stop_pc = 0;       // the caller's stop, 0 for none
    bool top_level = false;     // entered with an empty call-return stack
    bool free_running = false;  // no stop given and not inside an interrupt handler
    bool irq_continuation = false;
    bool entry_covered = false; // an overlay covered the entry when the bridge began
    uint32_t depth = 0;
    uint32_t floor = 0;
    uint64_t count = 0;
    uint64_t swis = 0, irqs = 0;
    uint64_t vblank_base = 0, cycle_base = 0;
    uint64_t sampled_vblank = 0;  // the last frame whose PC was offered for an overlay
    // Only the verbose report prints the ring: without it no transfer is written there.
    bool keeps_ring = false;
    Transfer ring[kRingSize];
    uint32_t ring_write = 0, ring_fill = 0;
    std::vector<uint32_t> saved;  // the call-return stack at entry
    std::vector<uint32_t> calls;  // return addresses of the calls made while bridging
    bool tracks_calls = false;    // a return past the bridged function's frame is looked for
    bool books_transfers = false; // keeps_ring or tracks_calls: a transfer is written down
    bool samples_frames = false;  // top level and free running: the code is offered once a frame

    void record(uint32_t from, uint32_t to, char kind) {
        if (!keeps_ring) return;
        ring[ring_write] = {from, to, count, kind};
        ring_write = (ring_write + 1) % kRingSize;
        if (ring_fill < kRingSize) ++ring_fill;
    }

    void dump() const {
        const char* mode = irq_continuation ? "irq-continuation" : (depth > 0 ? "call" : "top-level");
        std::fprintf(stderr,
                     "runtime_arm: bridge state for 0x%08X: mode=%s entry_depth=%u floor=%u irq_nest=%u cpsr=0x%08X "
                     "halted=%d insns=%llu vblanks=+%llu cycles=+%llu swis=%llu irqs=%llu\n",
                     entry_pc, mode, depth, runtime_call_stack_floor(), tolvane::g_exceptions.irq_nest_depth, tolvane::machine().cpu().cpsr,
                     tolvane::detail::cpu_halted() ? 1 : 0, static_cast<unsigned long long>(count),
                     static_cast<unsigned long long>(g_runtime_vblank_starts - vblank_base),
                     static_cast<unsigned long long>(g_runtime_cycles - cycle_base), static_cast<unsigned long long>(swis),
                     static_cast<unsigned long long>(irqs));
        std::fprintf(stderr, "  last %u bridged control transfers (oldest first):\n", ring_fill);
        const uint32_t start = (ring_write + kRingSize - ring_fill) % kRingSize;
        for (uint32_t i = 0; i < ring_fill; ++i) {
            const Transfer& t = ring[(start + i) % kRingSize];
            std::fprintf(stderr, "    #%llu %c 0x%08X -> 0x%08X\n", static_cast<unsigned long long>(t.index), t.kind, t.from,
                         t.to);
        }
        RuntimeIrqLogRecord recs[8];
        const uint32_t n = runtime_irq_log_copy_recent(recs, 8);
        std::fprintf(stderr, "  last %u IRQ vectors:\n", n);
        for (uint32_t i = 0; i < n; ++i)
            std::fprintf(stderr, "    cyc=%llu src=0x%04X ret=0x%08X cpsr=0x%08X from_halt=%u\n",
                         static_cast<unsigned long long>(recs[i].cycles), recs[i].src, recs[i].return_pc, recs[i].cpsr,
                         recs[i].from_halt);
    }
};

bool verbose() { return tolvane::guest_switches().selfheal_verbose; }


// Where the bridge stops: the caller's stop, the innermost pending return, or (at top level)
// the link register as a fallback.
void choose_stop(BridgeRun& run, uint32_t pc, uint32_t thumb) {
    if (run.stop_pc) {
        run.stop = run.stop_pc & ~1u;
    } else if (!run.top_level) {
        run.stop = runtime_call_stack_data()[run.depth - 1] & ~1u;
        // Only the interrupted code's own entries lie at or below the floor: above it, native
        // code of the handler made the call, and the bridge returns to it at the stop, its
        // entry taken back, as from any other call.
        run.irq_continuation = tolvane::g_exceptions.irq_nest_depth != 0 && run.depth <= runtime_call_stack_floor();
    } else {
        run.stop = tolvane::machine().cpu().R[14] & ~1u;
        // A fallback stop at the entry itself (a spin loop whose LR points at it) would end the
        // run after every iteration: only a static entry ends such a run.
        if (run.stop == (pc & ~1u)) run.stop = kNoStop;
        run.irq_continuation = tolvane::g_exceptions.irq_nest_depth != 0;
        bool first_top = false;
        if (tolvane::self_heal_touch_top_level(pc, thumb != 0, &first_top)) tolvane::self_heal_persist("running");
        if (first_top && verbose())
            std::fprintf(stderr,
                         "runtime_arm: SELF-HEAL bridge entered at top level (empty call-return stack) for pc=0x%08X; "
                         "LR=0x%08X (fallback stop) - will heal to the next static entry. [logged once/PC; see exit "
                         "miss-report for counts]\n",
                         pc, run.stop);
    }
    if (verbose())
        std::fprintf(stderr,
                     "runtime_arm: bridge entry pc=0x%08X thumb=%u stop=0x%08X lr=0x%08X sp=0x%08X cpsr=0x%08X depth=%u "
                     "top_level=%u\n",
                     pc, thumb, run.stop, tolvane::machine().cpu().R[14], tolvane::machine().cpu().R[13], tolvane::machine().cpu().cpsr, run.depth, run.top_level ? 1u : 0u);
    if (!tolvane::guest_switches().bridge_entry_fp) return;
    if (const auto fp = tolvane::runtime_settings().bridge_entry_fp.text(); fp && !fp->empty()) {
        const uint32_t n = runtime_fp_save_file(fp->c_str());
        std::fprintf(stderr, "runtime_arm: bridge entry \xE2\x80\x94 instruction ring dumped to %s (%u records)\n", fp->c_str(), n);
    }
}

using tolvane::interp::Executed;

// Finishes an interpreted instruction as the console does (cycles ticked, an SWI or an
// undefined instruction entering its exception), recording the transfer it made.
void finish_one(BridgeRun& run, const Executed& ex) {
    ++run.count;
    if (ex.result != armv4t::StepResult::Swi) tolvane::detail::note_call_entry(*ex.in, ex.addr, ex.thumb);
    const uint64_t irq_before = g_runtime_irq_entries;
    tolvane::interp::finish(ex, "bridge");
    if (ex.result == armv4t::StepResult::Swi) {
        ++run.swis;
        run.record(ex.addr, tolvane::machine().cpu().R[15], 'S');
    } else if (ex.result == armv4t::StepResult::Undefined || ex.result == armv4t::StepResult::NotImplemented) {
        run.record(ex.addr, tolvane::machine().cpu().R[15], 'U');
    } else if (g_runtime_irq_entries != irq_before) {
        run.irqs += g_runtime_irq_entries - irq_before;
        run.record(ex.addr, tolvane::machine().cpu().R[15], 'I');
    }
}

// The outer frame a plain branch returned to (a return past the bridged function's own),
// counted from the call-return stack at entry; -1 when it is not one.
int64_t returned_past_frame(const BridgeRun& run, const Executed& ex, uint32_t next) {
    for (uint32_t c : run.calls)
        if (c == next) return -1;
    for (uint32_t i = run.depth - 1; i-- > run.floor;) {
        if ((run.saved[i] & ~1u) != next) continue;
        if (verbose())
            std::fprintf(stderr,
                         "runtime_arm: SELF-HEAL bridge for 0x%08X returned past its frame from pc=0x%08X to "
                         "0x%08X (outer frame %u of %u, stop_pc=0x%08X)\n",
                         run.entry_pc, ex.addr, next, i, run.depth, run.stop);
        return i;
    }
    return -1;
}

// The instruction budget ran out with no stop in sight: the run ends as at a yield, so the
// frame loop gets control back and the guest goes on from where it is.
void budget_spent(const BridgeRun& run) {
    if (tolvane::guest_switches().bridge_abort_fp) {
        if (const auto fp = tolvane::runtime_settings().bridge_abort_fp.text(); fp && !fp->empty()) {
            const uint32_t n = runtime_fp_save_file(fp->c_str());
            std::fprintf(stderr, "runtime_arm: bridge budget spent \xE2\x80\x94 instruction ring dumped to %s (%u records)\n",
                         fp->c_str(), n);
        }
    }
    if (verbose()) {
        std::fprintf(stderr,
                     "runtime_arm: SELF-HEAL bridge for 0x%08X ran %llu instructions without returning to "
                     "stop_pc=0x%08X (current pc=0x%08X); back to the frame loop\n",
                     run.entry_pc, static_cast<unsigned long long>(kDefaultBudget), run.stop, tolvane::machine().cpu().R[15]);
        run.dump();
    }
}

// The instruction count passed the budget: true when the caller's own bound ran out (the run
// ends with nothing restored), false when the default one did (reported, then as at a yield).
bool out_of_budget(const BridgeRun& run, uint64_t max_insns) {
    if (max_insns) {
        tolvane::self_heal_add_interpreted(run.count);
        return true;
    }
    budget_spent(run);
    return false;
}

enum class Exit { Continue, Mod, Stop, PastFrame, Halt };

// native_at_target() once a module entry or an installed overlay may take over.
[[gnu::noinline]] bool native_lookup(const BridgeRun& run, uint32_t next, bool module, bool overlays) {
    const uint32_t t = (tolvane::machine().cpu().cpsr >> 5) & 1u;
    const auto static_entry = [&] { return module && runtime_has_static_entry(tolvane::machine().cpu().R[15], t); };
    const auto overlay = [&] { return overlays && overlay_covers(tolvane::machine().cpu().R[15], t); };
    if (next != run.entry_pc) return static_entry() || overlay();
    return !run.entry_covered && overlay() && !static_entry();
}

// Whether native code takes over at R15, a transfer's target. Asked only where control moved:
// the lookup fills caches and may trace, and falling through to the next instruction never
// enters another function. The entry itself only once an overlay for it was installed while
// bridging: a loop that branches back to where the bridge began leaves for its native code
// then, as it would from any other entry.
[[gnu::always_inline]] inline bool native_at_target(const BridgeRun& run, uint32_t next) {
    const bool module = tolvane::detail::module_has_entries(), overlays = tolvane::detail::overlays_installed();
    // Without a module entry or an installed overlay nothing takes over: most bridged transfers.
    if (!module && !overlays) [[likely]] return false;
    return native_lookup(run, next, module, overlays);
}

// Writes a transfer to `next` down: in the ring, and in the calls made while bridging.
[[gnu::noinline]] void book_transfer(BridgeRun& run, const Executed& ex, uint32_t next, bool call, bool was_swi) {
    while (run.tracks_calls && !run.calls.empty() && run.calls.back() == next) run.calls.pop_back();
    if (call) {
        if (!was_swi) run.record(ex.addr, next, 'C');
        if (run.tracks_calls) run.calls.push_back(tolvane::machine().cpu().R[14] & ~1u);
    } else if (!was_swi) {
        run.record(ex.addr, next, 'B');
    }
}

// After one instruction that moved control to R15 when `transfer`: whether control reached a
// point native code can take over. `kBranch`: the instruction was a branch the interpreter run
// finished, neither an exception entry nor an exception return. `kTopFree`: the run is at top
// level and free running (so neither an interrupt continuation nor tracking calls).
template <bool kBranch, bool kTopFree = false>
[[gnu::always_inline]] inline Exit exit_after(BridgeRun& run, const Executed& ex, gba::GbaBus* bus, bool transfer,
                                              uint32_t* past_index) {
    const bool top_level = kTopFree || run.top_level;
    if ((kTopFree || run.free_running) && bus->io.halted) {
        if (tolvane::machine().cpu().R[15] <= 0x3FFFu) bus->bios_latch = bus->prefetch_word(tolvane::machine().cpu().R[15], (tolvane::machine().cpu().cpsr >> 5) & 1u);
        return Exit::Halt;
    }
    // An exception entry was recorded as such by execute_one.
    const bool was_swi = !kBranch && (ex.result == armv4t::StepResult::Swi || ex.result == armv4t::StepResult::Undefined ||
                                      ex.result == armv4t::StepResult::NotImplemented);
    const uint32_t next = tolvane::machine().cpu().R[15] & ~1u;
    const bool call = transfer && tolvane::interp::is_call_op(ex.op);
    if (transfer && run.books_transfers) [[unlikely]]
        book_transfer(run, ex, next, call, was_swi);
    // At top level nothing misses while the bridge runs: the functions it calls are offered for
    // overlays as a miss of them would be.
    if (call && top_level) tolvane::overlay_request_compile(next, (tolvane::machine().cpu().cpsr >> 5) & 1u);
    if (!kTopFree && run.irq_continuation) {
        if (!kBranch && ex.result == armv4t::StepResult::ExceptionReturn && ex.mode_before == 0x12 &&
            tolvane::g_exceptions.irq_iret_depth == tolvane::g_exceptions.irq_nest_depth &&
            !tolvane::runtime_has_resumable_context())
            return Exit::Stop;
        return transfer && native_at_target(run, next) ? Exit::Stop : Exit::Continue;
    }
    if (next == run.stop) return Exit::Stop;
    if (top_level) return transfer && native_at_target(run, next) ? Exit::Stop : Exit::Continue;
    if (!run.stop_pc && run.depth >= 2 && transfer && !call) {
        const int64_t i = returned_past_frame(run, ex, next);
        if (i >= 0) {
            *past_index = uint32_t(i);
            return Exit::PastFrame;
        }
    }
    return Exit::Continue;
}

// Whether the instruction moved control elsewhere than to the one after it.
inline bool transferred(const Executed& ex) {
    return (tolvane::machine().cpu().R[15] & ~1u) != ((ex.addr + (ex.thumb ? 2u : 4u)) & ~1u);
}

using tolvane::interp::Onward;

// One run of the interpreter inside the bridge: what the bridge does at the transfers it
// finishes.
struct BridgeLeg {
    BridgeRun& run;
    gba::GbaBus* bus;
    uint64_t base;    // run.count when the run began
    uint64_t budget;
    Exit exit = Exit::Continue;
    uint32_t past_index = 0;
    bool entry_check = false;
};

// The bridge loop's steps after a branch the run finished (its tick done), then its checks
// at the top of the loop for the next instruction: any that may act ends the run for the
// loop to act. `kTopFree`: as for exit_after().
template <bool kTopFree>
Onward bridge_at_branch(const Executed& ex, uint64_t finished, bool entry, void* ctx) {
    BridgeLeg& leg = *static_cast<BridgeLeg*>(ctx);
    BridgeRun& run = leg.run;
    run.count = leg.base + finished;
    // No call reaches here while the entry hook is set (the run leaves those to finish_one).
    leg.entry_check = transferred(ex);
    if (leg.entry_check && g_runtime_observed_pc_count) tolvane::observe_entry(tolvane::machine().cpu().R[15] & ~1u, (tolvane::machine().cpu().cpsr >> 5) & 1u);
    if (ex.op == armv4t::IrOp::B && tolvane::machine().cpu().R[15] <= ex.addr) runtime_idle_backedge(tolvane::machine().cpu().R[15]);
    leg.exit = exit_after<true, kTopFree>(run, ex, leg.bus, leg.entry_check, &leg.past_index);
    if (leg.exit != Exit::Continue || run.count > leg.budget || !entry) return Onward::Stop;
    if (tolvane::interp::yield_check_wanted()) return Onward::Stop;
    if ((kTopFree || run.samples_frames) && g_runtime_vblank_starts != run.sampled_vblank) return Onward::Stop;
    if (tolvane::detail::mod_hook_offered(tolvane::machine().cpu().R[15], (tolvane::machine().cpu().cpsr >> 5) & 1u)) {
        leg.exit = Exit::Mod;
        return Onward::Refused;
    }
    return Onward::Go;
}

} // namespace

extern "C" int runtime_bridge_interpret(uint32_t pc, uint32_t thumb, uint32_t stop_pc, uint64_t max_insns) {
    if (tolvane::guest_switches().strict_static) reject_strict_interpreter(pc, "bridge");
    const uint64_t budget = max_insns ? max_insns : kDefaultBudget;
    gba::GbaBus* bus = tolvane::active_bus();
    if (!bus) fatal_abort("runtime_arm: bridge interpret for pc=0x%08X with no active bus \xE2\x80\x94 cannot bridge.\n", pc);

    BridgeRun run;
    run.keeps_ring = verbose();
    run.entry_pc = pc;
    run.stop_pc = stop_pc;
    run.depth = runtime_call_stack_depth();
    run.top_level = run.depth == 0;
    choose_stop(run, pc, thumb);
    run.entry_covered = overlay_covers(pc, thumb) != 0;

    run.saved.assign(runtime_call_stack_data(), runtime_call_stack_data() + run.depth);
    tolvane::machine().cpu().R[15] = pc;
    tolvane::machine().cpu().cpsr = (tolvane::machine().cpu().cpsr & ~0x20u) | (thumb ? 0x20u : 0u);
    tolvane::interp::flush_pipeline();
    run.vblank_base = g_runtime_vblank_starts;
    run.sampled_vblank = g_runtime_vblank_starts;
    run.cycle_base = g_runtime_cycles;
    run.floor = runtime_call_stack_floor();
    run.free_running = !stop_pc && !run.irq_continuation;
    // Only exit_after's search for a return past the frame reads the calls.
    run.tracks_calls = !stop_pc && !run.irq_continuation && !run.top_level && run.depth >= 2;
    run.books_transfers = run.keeps_ring || run.tracks_calls;
    run.samples_frames = run.top_level && run.free_running;

    // Where a run of fall-through instructions ends the bridge: at the stop, except in an
    // interrupt continuation, which leaves only by a transfer or the handler's return.
    const uint32_t plain_stop = run.irq_continuation ? kNoStop : run.stop;
    // Most bridged code runs at top level, free: its branches skip the checks of the other runs.
    const auto at_branch = run.samples_frames ? &bridge_at_branch<true> : &bridge_at_branch<false>;
    Exit exit = Exit::Continue;
    uint32_t past_index = 0;
    bool entry_check = true;  // after a transfer: the dispatch observer hears of it
    while (exit == Exit::Continue) {
        // The host frames are being unwound (the stack is deep): every run leaves at once, its
        // first instruction included, and the guest goes on from here at the top loop. A guest
        // whose calls never return (an SWI from the handler of the interrupt it waits for)
        // would otherwise nest one bridge deeper each time until the host stack ran out.
        if (tolvane::g_dispatch.unwind_calls) [[unlikely]] {
            exit = Exit::Halt;
            break;
        }
        // A free-running bridge answers the same yield checks as forced interpretation, so a
        // frame bound or a quit ends it at the same instruction instead of never returning; any
        // other run still leaves on a quit.
        if (run.count > 0 && tolvane::yield_check_due() && runtime_should_yield() &&
            (run.free_running || tolvane::runtime_quit_requested())) {
            exit = Exit::Halt;
            break;
        }
        // A bridge that runs through frames (presenting in place, nothing yields) offers the
        // code it is in once a frame, so a loop that calls nothing gets native code too.
        if (run.samples_frames && g_runtime_vblank_starts != run.sampled_vblank) {
            run.sampled_vblank = g_runtime_vblank_starts;
            if (run.count > 0) tolvane::overlay_request_compile(tolvane::machine().cpu().R[15], (tolvane::machine().cpu().cpsr >> 5) & 1u);
        }
        // Before every instruction: a function the one before falls into is entered too.
        if (tolvane::detail::mod_hook_offered(tolvane::machine().cpu().R[15], (tolvane::machine().cpu().cpsr >> 5) & 1u)) {
            exit = Exit::Mod;
            break;
        }
        // The run finishes the instructions that fall through (only the stop and the budget
        // can end the bridge after one: exit_after finds nothing else there) and the branches
        // the steps above and below take.
        BridgeLeg leg{run, bus, run.count, budget};
        const tolvane::interp::Run burst = tolvane::interp::run(
            bus, budget + 1 - run.count, plain_stop, {at_branch, &leg});
        run.count = leg.base + burst.finished;
        if (burst.transfer != Onward::Go) {
            entry_check = leg.entry_check;
            exit = leg.exit;
            past_index = leg.past_index;
            if (exit == Exit::Continue && run.count > budget) {
                if (out_of_budget(run, max_insns)) return 0;
                exit = Exit::Halt;
            }
            continue;
        }
        if (!burst.pending) {
            entry_check = false;
            if (tolvane::machine().cpu().R[15] == plain_stop) {
                exit = Exit::Stop;
            } else if (run.count > budget) {
                if (out_of_budget(run, max_insns)) return 0;
                exit = Exit::Halt;
            }
            continue;
        }
        const Executed& ex = burst.last;
        finish_one(run, ex);
        entry_check = transferred(ex);
        if (entry_check && g_runtime_observed_pc_count)
            tolvane::observe_entry(tolvane::machine().cpu().R[15] & ~1u, (tolvane::machine().cpu().cpsr >> 5) & 1u);
        if (ex.op == armv4t::IrOp::B && tolvane::machine().cpu().R[15] <= ex.addr && ex.result == armv4t::StepResult::Branch)
            runtime_idle_backedge(tolvane::machine().cpu().R[15]);
        exit = exit_after<false>(run, ex, bus, entry_check, &past_index);
        if (exit == Exit::Continue && run.count > budget) {
            if (out_of_budget(run, max_insns)) return 0;
            exit = Exit::Halt;
        }
    }

    tolvane::self_heal_add_interpreted(run.count);
    tolvane::interp::flush_pipeline();
    bus->bios_readable = tolvane::machine().cpu().R[15] <= 0x3FFFu;
    const bool keep_stack = run.top_level || run.irq_continuation || exit == Exit::Halt;
    if (!keep_stack) {
        const uint32_t keep = exit == Exit::PastFrame ? past_index : run.depth - 1;
        runtime_call_stack_restore(run.saved.data(), keep);
    }
    return 1;
}
