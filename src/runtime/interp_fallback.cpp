// Guest code without native code: the forced interpreter step, the dispatch-miss handler,
// and the fatal stops that end the process with a crash log and the self-heal reports.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "armv4t/arm_decode.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decode.h"
#include "gba/gba_bus.h"
#include "platform/platform.h"
#include "runtime/arm_runtime.h"
#include "runtime/runtime_internal.h"
#include "runtime/runtime_overlay_api.h"
#include "runtime/self_heal.h"

namespace {

// Reads the variable anew at each call, so a switch changed while the process runs takes effect at
// the next check.
bool env_on(const char* name) { return tolvane::platform::env_flag(name); }

// These three flags last for the whole process: one general notice and one dump per RAM region,
// however many misses follow.
bool g_miss_notice_logged = false;
bool g_miss_ewram_captured = false;
bool g_miss_iwram_captured = false;

// True only after the whole region was written. An unset variable, a failed open or a short write
// returns false, which leaves the caller's flag clear, so a later miss in that region tries again
// and "wb" starts the file afresh.
bool capture_ram(const char* env, const uint8_t* mem, size_t size, uint32_t key, const char* what) {
    const auto path = tolvane::platform::env_get(env);
    if (!path) return false;
    FILE* f = std::fopen(path->c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(mem, 1, size, f) == size;
    std::fclose(f);
    if (!ok) return false;
    std::fprintf(stderr, "runtime_arm: captured live %s at RAM dispatch miss pc=0x%08X path=\"%s\"\n", what, key,
                 path->c_str());
    return true;
}

} // namespace

namespace tolvane::detail {

// The timing queries go straight to the wrapped bus, so an interpreted instruction is charged by
// the same rules as the bus itself applies.
int ForceInterpBus::access_cycles(uint32_t a, uint8_t w, bool seq) const { return bus_->access_cycles(a, w, seq); }
int ForceInterpBus::code_wait(uint32_t a, bool thumb, bool seq) const { return bus_->code_wait(a, thumb, seq); }
int ForceInterpBus::prefetch_stall(int cycles, uint32_t pc, bool thumb) { return bus_->prefetch_stall(cycles, pc, thumb); }

// Thumb opcodes are fetched as 16 bits, ARM ones as 32. The read goes through the bus, so
// bus->bios_readable must already fit pc when this is called.
armv4t::Instr fetch_decode(gba::GbaBus* bus, uint32_t pc, bool thumb) {
    if (thumb) return armv4t::ThumbDecoder::decode(bus->read16(pc), pc);
    return armv4t::ArmDecoder::decode(bus->read32(pc), pc);
}

} // namespace tolvane::detail

extern "C" {

// Executes one guest instruction at g_cpu.R[15]: the registers are copied into an interpreter
// state, stepped there and copied back. It can also return with nothing executed, when there is no
// bus, when the mod hook reports the entry as handled, or when a yield is due.
void runtime_force_interp_step(void) {
    gba::GbaBus* bus = tolvane::active_bus();
    if (!bus) return;
    if (gba_mod_function_entry(g_cpu.R[15], (g_cpu.cpsr >> 5) & 1u, &g_cpu)) return;
    // The flag is up only during the yield check and is back at 0 before either way out. After a
    // yield the instruction is still pending, so it must not be fetched or counted yet.
    g_runtime_force_interp_step_active = 1;
    const uint32_t yield = runtime_should_yield();
    g_runtime_force_interp_step_active = 0;
    if (yield) return;
    // Checked after the hook and the yield, so strict mode stops only a step that would really
    // interpret. The call does not return.
    if (env_on("TOLVANE_STRICT_STATIC")) reject_strict_interpreter(g_cpu.R[15], "forced");

    armv4t::CPUState st;
    tolvane::load_arm_cpu_into_interp(g_cpu, st);
    // pc, mode and Thumb state are taken before the step, because the step changes st and the code
    // below still needs the old values.
    const uint32_t pc = st.r[15];
    const uint32_t mode_before = st.cpsr.mode;
    const bool thumb = st.cpsr.T != 0;
    // The BIOS can be read only while code runs inside it (0x0000 to 0x3FFF), so this must be set
    // before the opcode fetch.
    bus->bios_readable = pc <= 0x3FFFu;
    if (g_runtime_insn_trace) runtime_insn_fp();
    const armv4t::Instr in = tolvane::detail::fetch_decode(bus, pc, thumb);
    tolvane::detail::ForceInterpBus adapter(bus);
    uint32_t cycles = 1;
    const armv4t::StepResult r = armv4t::Interpreter::step(st, adapter, in, &cycles);
    if (r == armv4t::StepResult::Undefined || r == armv4t::StepResult::NotImplemented) {
        // The state goes back first, so g_cpu holds what the interpreter left when the fatal stop
        // writes its trace and reports.
        tolvane::store_interp_into_arm_cpu(st, g_cpu);
        fatal_abort("runtime_arm: FORCE-INTERP hit interpreter %s at pc=0x%08X. The reference interpreter cannot execute "
                    "this op; add its lowering in src/armv4t/interpreter.\n",
                    r == armv4t::StepResult::Undefined ? "Undefined" : "NotImplemented", pc);
    }
    // Reached only by instructions the interpreter accepted; the two failing results have ended
    // the process above.
    tolvane::self_heal_add_interpreted(1);
    if (r == armv4t::StepResult::Swi) {
        tolvane::store_interp_into_arm_cpu(st, g_cpu);
        // Must follow the copy back, which would overwrite it. R15 names the instruction after the
        // SWI before the handler runs: from 0x08000100 that is 0x08000102 in Thumb and 0x08000104
        // in ARM.
        g_cpu.R[15] = pc + (thumb ? 2u : 4u);
        runtime_swi(in.aux_imm);
    } else {
        tolvane::store_interp_into_arm_cpu(st, g_cpu);
        // An exception return replaces the CPSR, so the mode that was left is known only from the
        // copy taken before the step.
        if (r == armv4t::StepResult::ExceptionReturn) runtime_note_interpreted_exception_return(mode_before);
        // The label marks ticks that come from this path and must be set back to "gen" afterwards,
        // or later ticks would carry the wrong origin.
        g_tick_ctx = "finterp";
        runtime_tick(cycles);
        g_tick_ctx = "gen";
    }
    // Worked out again from the new R15, since the instruction may have branched into or out of
    // the BIOS.
    bus->bios_readable = g_cpu.R[15] <= 0x3FFFu;
    if (bus->io.halted && g_cpu.R[15] <= 0x3FFFu)
        bus->bios_latch = bus->prefetch_word(g_cpu.R[15], (g_cpu.cpsr >> 5) & 1u);
}

int runtime_dispatch_miss(uint32_t pc) {
    // Bit 0 is dropped, so 0x08000101 and 0x08000100 count as one address. The instruction set
    // comes from CPSR bit 5, not from the address.
    const uint32_t key = pc & ~1u;
    const bool thumb = (g_cpu.cpsr >> 5) & 1u;
    gba::GbaBus* bus = tolvane::active_bus();

    // Runs ahead of the strict stop, so a strict run can still leave a RAM dump. Only the base
    // address range of each region counts; 0x02040000 takes no dump.
    if (!g_miss_ewram_captured && key >= 0x02000000u && key <= 0x0203FFFFu) {
        if (bus) g_miss_ewram_captured = capture_ram("TOLVANE_MISS_EWRAM_DUMP", bus->ewram, gba::kEwramSize, key, "EWRAM");
    } else if (!g_miss_iwram_captured && key >= 0x03000000u && key <= 0x03007FFFu) {
        if (bus) g_miss_iwram_captured = capture_ram("TOLVANE_MISS_IWRAM_DUMP", bus->iwram, gba::kIwramSize, key, "IWRAM");
    }

    if (env_on("TOLVANE_STRICT_STATIC"))
        fatal_abort("runtime_arm: STRICT_STATIC dispatch miss for pc=0x%08X (%s) \xE2\x80\x94 interpreter and overlay "
                    "fallback are disabled. Add reviewed static discovery/code-copy metadata and regenerate.\n",
                    key, thumb ? "thumb" : "arm");

    // The result 0 is taken as the first miss of this address and selects the reports below;
    // repeated misses go straight to the overlay or the bridge.
    const uint64_t before = tolvane::self_heal_record_miss(key, thumb);
    if (before == 0) {
        tolvane::self_heal_persist("running");
        std::string suffix;
        uint32_t off = 0;
        if (const char* name = gba_symbol_lookup(key, &off)) {
            char buf[96];
            std::snprintf(buf, sizeof buf, " <near %s+0x%X>", name, off);
            suffix = buf;
        }
        if (env_on("TOLVANE_SELFHEAL_VERBOSE")) {
            std::fprintf(stderr,
                         "runtime_arm: SELF-HEAL dispatch miss for pc=0x%08X%s (%s) - no generated function; bridging "
                         "through the interpreter and recording for a TOML proposal (Stage-1 self-healing; NOT fully "
                         "static). %s\n",
                         key, suffix.c_str(), thumb ? "thumb" : "arm",
                         key <= 0x3FFFu ? "Re-run `tolvane_gen --bios bios/gba_bios.bin --config bios/gba_bios.toml` "
                                          "after merging the proposal."
                                        : "Merge the proposal into game.toml and regenerate.");
        } else if (!g_miss_notice_logged) {
            g_miss_notice_logged = true;
            std::fprintf(stderr,
                         "self_heal: NOT_STATIC; missing static coverage detected; interpreter bridge active, recording a "
                         "TOML proposal. Set TOLVANE_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\n");
        }
        // "1" matches every address, another value is read as a number and compared with key. As
        // key is even, an odd number never matches; an empty value turns the trace off.
        if (const auto t = tolvane::platform::env_get("TOLVANE_TRACE_ON_DISPATCH_MISS"); t && !t->empty()) {
            bool match = *t == "1";
            if (!match) {
                const auto v = tolvane::platform::env_number("TOLVANE_TRACE_ON_DISPATCH_MISS");
                match = v && uint32_t(*v) == key;
            }
            if (match) {
                std::fprintf(stderr, "runtime_trace: dispatch-miss trace for pc=0x%08X\n", key);
                uint32_t n = 512;
                if (const auto d = tolvane::platform::env_number("TOLVANE_TRACE_DUMP_DEPTH"); d && *d > 0) n = uint32_t(*d);
                runtime_trace_dump_recent(n);
            }
        }
    }

    // The overlay is tried only if the request succeeds, and 1 is returned only if it then takes
    // the dispatch. Otherwise the interpreter bridge runs the code and its result is passed on.
    if (tolvane::overlay_request_compile(key, thumb) && overlay_try_dispatch(key, thumb)) return 1;
    return runtime_bridge_interpret(key, thumb ? 1u : 0u, 0, 0);
}

// The text is formatted once, cut at 1023 characters, and then used for both stderr and the log.
// It reaches stderr before the file work starts, so trouble there cannot hide it. The function
// never returns, which callers rely on.
void fatal_abort(const char* fmt, ...) {
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    std::fputs(msg, stderr);
    std::fflush(stderr);

    const std::string exe = tolvane::platform::executable_path().string();
    // With no usable path only crash.log is skipped; the trace, the reports and the abort still
    // follow.
    if (!exe.empty() && exe.size() <= 259) {
        const size_t slash = exe.find_last_of("/\\");
        if (slash != std::string::npos) {
            // Keeping the separator turns "/opt/game/run" into "/opt/game/crash.log". The file is
            // opened for appending, so entries of earlier crashes stay.
            const std::string log = exe.substr(0, slash + 1) + "crash.log";
            if (FILE* f = std::fopen(log.c_str(), "a")) {
                const std::vector<tolvane::SelfHealMiss> misses = tolvane::self_heal_sorted_misses();
                std::fputs(msg, f);
                std::fprintf(f, "session dispatch misses: %zu distinct PCs\n", misses.size());
                for (const auto& m : misses)
                    std::fprintf(f, "  pc=0x%08X (%s) count=%llu\n", m.pc, m.thumb ? "thumb" : "arm",
                                 static_cast<unsigned long long>(m.count));
                std::fputc('\n', f);
                std::fclose(f);
            }
        }
    }
    runtime_trace_dump_recent(96);
    // The reports are written here, where it is safe; the abort handler only repeats a
    // prepared copy.
    tolvane::self_heal_persist("abort");
    std::abort();
}

// A null name is replaced because passing a null pointer to %s is undefined.
void runtime_unimplemented_op(const char* what, uint32_t pc) {
    fatal_abort("runtime_arm: unimplemented op %s at pc=0x%08X (a CODEGEN gap, not a dispatch miss \xE2\x80\x94 NOT "
                "self-healed). Add the lowering in src/armv4t/arm_codegen.\n",
                what ? what : "(null)", pc);
}

// Ends the process like fatal_abort, with trace and reports, but writes no crash.log entry.
void reject_strict_interpreter(uint32_t pc, const char* kind) {
    std::fprintf(stderr,
                 "runtime_arm: STRICT_STATIC %s interpreter execution for pc=0x%08X is forbidden; use verified AOT "
                 "coverage.\n",
                 kind, pc);
    runtime_trace_dump_recent(96);
    tolvane::self_heal_persist("abort");
    std::abort();
}

} // extern "C"
