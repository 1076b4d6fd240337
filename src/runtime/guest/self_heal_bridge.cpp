// The self-heal bridge: interprets guest code from an address without native code until
// control reaches a point native code can take over again, keeping the call-return stack
// consistent with what the interpreted code did.
#include <cstdio>
#include <cstring>
#include <vector>

#include "armv4t/interpreter.h"
#include "gba/gba_bus.h"
#include "platform/platform.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/runtime_internal.h"
#include "runtime/guest/self_heal.h"

namespace {

constexpr uint64_t kDefaultBudget = 200000000ull;
constexpr uint32_t kRingSize = 32;

struct Transfer {
    uint32_t from, to;
    uint64_t index;
    char kind;
};

struct BridgeRun {
    uint32_t entry_pc = 0;
    uint32_t stop = 0;
    bool irq_continuation = false;
    uint32_t depth = 0;
    uint32_t floor = 0;
    uint64_t count = 0;
    uint64_t swis = 0, irqs = 0;
    uint64_t vblank_base = 0, cycle_base = 0;
    Transfer ring[kRingSize] = {};
    uint32_t ring_write = 0, ring_fill = 0;

    void record(uint32_t from, uint32_t to, char kind) {
        ring[ring_write] = {from, to, count, kind};
        ring_write = (ring_write + 1) % kRingSize;
        if (ring_fill < kRingSize) ++ring_fill;
    }

    void dump() const {
        const char* mode = irq_continuation ? "irq-continuation" : (depth > 0 ? "call" : "top-level");
        std::fprintf(stderr,
                     "runtime_arm: bridge state for 0x%08X: mode=%s entry_depth=%u floor=%u irq_nest=%u cpsr=0x%08X "
                     "halted=%d insns=%llu vblanks=+%llu cycles=+%llu swis=%llu irqs=%llu\n",
                     entry_pc, mode, depth, runtime_call_stack_floor(), tolvane::g_exceptions.irq_nest_depth, g_cpu.cpsr,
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

bool is_call_op(armv4t::IrOp op) { return op == armv4t::IrOp::BL || op == armv4t::IrOp::BLX || op == armv4t::IrOp::BL_LO; }

bool verbose() { return tolvane::platform::env_flag("TOLVANE_SELFHEAL_VERBOSE"); }

} // namespace

extern "C" int runtime_bridge_interpret(uint32_t pc, uint32_t thumb, uint32_t stop_pc, uint64_t max_insns) {
    if (tolvane::platform::env_flag("TOLVANE_STRICT_STATIC")) reject_strict_interpreter(pc, "bridge");
    const uint64_t budget = max_insns ? max_insns : kDefaultBudget;
    gba::GbaBus* bus = tolvane::active_bus();
    if (!bus) fatal_abort("runtime_arm: bridge interpret for pc=0x%08X with no active bus \xE2\x80\x94 cannot bridge.\n", pc);

    BridgeRun run;
    run.entry_pc = pc;
    run.depth = runtime_call_stack_depth();
    const bool top_level = run.depth == 0;
    if (stop_pc) {
        run.stop = stop_pc & ~1u;
    } else if (!top_level) {
        run.stop = runtime_call_stack_data()[run.depth - 1] & ~1u;
        run.irq_continuation = tolvane::g_exceptions.irq_nest_depth != 0;
    } else {
        run.stop = g_cpu.R[14] & ~1u;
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
                     pc, thumb, run.stop, g_cpu.R[14], g_cpu.R[13], g_cpu.cpsr, run.depth, top_level ? 1u : 0u);
    if (const auto fp = tolvane::platform::env_get("TOLVANE_BRIDGE_ENTRY_FP"); fp && !fp->empty()) {
        const uint32_t n = runtime_fp_save_file(fp->c_str());
        std::fprintf(stderr, "runtime_arm: bridge entry \xE2\x80\x94 instruction ring dumped to %s (%u records)\n", fp->c_str(), n);
    }

    const std::vector<uint32_t> saved(runtime_call_stack_data(), runtime_call_stack_data() + run.depth);
    armv4t::CPUState st;
    tolvane::load_arm_cpu_into_interp(g_cpu, st);
    st.r[15] = pc;
    st.thumb = thumb ? 1 : 0;
    st.cpsr.T = thumb ? 1 : 0;
    run.vblank_base = g_runtime_vblank_starts;
    run.cycle_base = g_runtime_cycles;
    run.floor = runtime_call_stack_floor();
    const bool free_running = !stop_pc && !run.irq_continuation;
    std::vector<uint32_t> calls;

    enum class Exit { Mod, Stop, PastFrame, Halt };
    Exit exit = Exit::Stop;
    uint32_t past_index = 0;

    for (;;) {
        tolvane::store_interp_into_arm_cpu(st, g_cpu);
        // A free-running bridge answers the same yield checks as forced interpretation, so a
        // frame bound or a quit ends it at the same instruction instead of never returning.
        if (free_running && run.count > 0 && runtime_should_yield()) {
            exit = Exit::Halt;
            break;
        }
        const uint32_t addr = st.r[15];
        const bool was_thumb = st.cpsr.T != 0;
        const uint32_t mode_before = st.cpsr.mode;
        if (gba_mod_function_entry(addr, was_thumb ? 1u : 0u, &g_cpu)) {
            exit = Exit::Mod;
            break;
        }
        bus->bios_readable = addr <= 0x3FFFu;
        if (g_runtime_insn_trace) runtime_insn_fp();
        const armv4t::Instr in = tolvane::detail::fetch_decode(bus, addr, was_thumb);
        // The same timed path as forced interpretation, so both give the same result.
        tolvane::detail::ForceInterpBus adapter(bus);
        uint32_t cycles = 1;
        const armv4t::StepResult r = armv4t::Interpreter::step(st, adapter, in, &cycles);
        ++run.count;
        if (r == armv4t::StepResult::Undefined || r == armv4t::StepResult::NotImplemented) {
            tolvane::store_interp_into_arm_cpu(st, g_cpu);
            tolvane::self_heal_add_interpreted(run.count);
            run.dump();
            runtime_trace_dump_recent(96);
            fatal_abort("runtime_arm: SELF-HEAL bridge hit interpreter %s at pc=0x%08X while bridging dispatch miss 0x%08X. "
                        "The reference interpreter cannot execute this op; add its lowering in src/armv4t/interpreter.\n",
                        r == armv4t::StepResult::Undefined ? "Undefined" : "NotImplemented", addr, pc);
        }
        const bool was_swi = r == armv4t::StepResult::Swi;
        if (was_swi) {
            tolvane::store_interp_into_arm_cpu(st, g_cpu);
            g_cpu.R[15] = addr + (was_thumb ? 2u : 4u);
            runtime_swi(in.aux_imm);
            ++run.swis;
            run.record(addr, g_cpu.R[15], 'S');
        } else {
            tolvane::store_interp_into_arm_cpu(st, g_cpu);
            if (r == armv4t::StepResult::ExceptionReturn) runtime_note_interpreted_exception_return(mode_before);
            const uint64_t irq_before = g_runtime_irq_entries;
            tolvane::g_clock.tick_context = "bridge";
            runtime_tick(cycles);
            tolvane::g_clock.tick_context = "gen";
            if (g_runtime_irq_entries != irq_before) {
                run.irqs += g_runtime_irq_entries - irq_before;
                run.record(addr, g_cpu.R[15], 'I');
            }
        }
        tolvane::load_arm_cpu_into_interp(g_cpu, st);
        st.thumb = st.cpsr.T;

        if (free_running && bus->io.halted) {
            if (g_cpu.R[15] <= 0x3FFFu) bus->bios_latch = bus->prefetch_word(g_cpu.R[15], (g_cpu.cpsr >> 5) & 1u);
            exit = Exit::Halt;
            break;
        }

        const uint32_t next = g_cpu.R[15] & ~1u;
        const uint32_t fall = (addr + (was_thumb ? 2u : 4u)) & ~1u;
        const bool transfer = next != fall;
        const bool call = transfer && is_call_op(in.op);
        if (transfer) {
            while (!calls.empty() && calls.back() == next) calls.pop_back();
            if (call) {
                if (!was_swi) run.record(addr, next, 'C');
                calls.push_back(g_cpu.R[14] & ~1u);
            } else if (!was_swi) {
                run.record(addr, next, 'B');
            }
        }
        const uint32_t cur_thumb = (g_cpu.cpsr >> 5) & 1u;

        if (run.irq_continuation) {
            if (r == armv4t::StepResult::ExceptionReturn && mode_before == 0x12 && tolvane::g_exceptions.irq_iret_depth == tolvane::g_exceptions.irq_nest_depth &&
                !tolvane::runtime_has_resumable_context())
                break;
            if (next != pc && runtime_has_static_entry(g_cpu.R[15], cur_thumb)) break;
        } else if (next == run.stop) {
            break;
        } else if (top_level) {
            if (next != pc && runtime_has_static_entry(g_cpu.R[15], cur_thumb)) break;
        } else if (!stop_pc && run.depth >= 2 && transfer && !call) {
            bool on_calls = false;
            for (uint32_t c : calls) on_calls = on_calls || c == next;
            if (!on_calls) {
                bool found = false;
                for (uint32_t i = run.depth - 1; i-- > run.floor;) {
                    if ((saved[i] & ~1u) == next) {
                        if (verbose())
                            std::fprintf(stderr,
                                         "runtime_arm: SELF-HEAL bridge for 0x%08X returned past its frame from pc=0x%08X to "
                                         "0x%08X (outer frame %u of %u, stop_pc=0x%08X)\n",
                                         pc, addr, next, i, run.depth, run.stop);
                        past_index = i;
                        found = true;
                        break;
                    }
                }
                if (found) {
                    exit = Exit::PastFrame;
                    break;
                }
            }
        }

        if (run.count > budget) {
            tolvane::store_interp_into_arm_cpu(st, g_cpu);
            if (max_insns) {
                tolvane::self_heal_add_interpreted(run.count);
                return 0;
            }
            if (const auto fp = tolvane::platform::env_get("TOLVANE_BRIDGE_ABORT_FP"); fp && !fp->empty()) {
                const uint32_t n = runtime_fp_save_file(fp->c_str());
                std::fprintf(stderr, "runtime_arm: bridge runaway \xE2\x80\x94 instruction ring dumped to %s (%u records)\n",
                             fp->c_str(), n);
            }
            runtime_trace_dump_recent(96);
            tolvane::self_heal_add_interpreted(run.count);
            run.dump();
            fatal_abort("runtime_arm: SELF-HEAL bridge for 0x%08X exceeded %llu instructions without returning to "
                        "stop_pc=0x%08X (current pc=0x%08X). Aborting rather than spinning silently.\n",
                        pc, static_cast<unsigned long long>(kDefaultBudget), run.stop, g_cpu.R[15]);
        }
    }

    tolvane::self_heal_add_interpreted(run.count);
    if (exit != Exit::Mod) tolvane::store_interp_into_arm_cpu(st, g_cpu);
    bus->bios_readable = g_cpu.R[15] <= 0x3FFFu;
    const bool keep_stack = top_level || run.irq_continuation || exit == Exit::Halt;
    if (!keep_stack) {
        const uint32_t keep = exit == Exit::PastFrame ? past_index : run.depth - 1;
        runtime_call_stack_restore(saved.data(), keep);
    }
    return 1;
}
