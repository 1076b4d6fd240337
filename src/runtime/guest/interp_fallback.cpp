// Guest code without native code: the forced interpreter step, the dispatch-miss handler,
// and the fatal stops that end the process with a crash log and the self-heal reports.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

#include "armv4t/arm_decode.h"
#include "armv4t/thumb_decode.h"
#include "common/bytes.h"
#include "gba/gba_bus.h"
#include "gba/gba_ppu.h"
#include "platform/platform.h"
#include "runtime/guest/runtime_settings.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/interp_core.h"
#include "runtime/guest/runtime_internal.h"
#include "runtime/guest/runtime_overlay_api.h"
#include "runtime/guest/runtime_session.h"
#include "runtime/guest/self_heal.h"

namespace {

bool env_on(const tolvane::platform::SwitchValue& s) { return s.on(); }


bool capture_ram(const tolvane::platform::SwitchValue& env, const uint8_t* mem, size_t size, uint32_t key, const char* what) {
    const auto& path = env.text();
    if (!path) return false;
    FILE* f = tolvane::platform::open_regular_file(path->c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(mem, 1, size, f) == size;
    std::fclose(f);
    if (!ok) return false;
    std::fprintf(stderr, "runtime_arm: captured live %s at RAM dispatch miss pc=0x%08X path=\"%s\"\n", what, key,
                 path->c_str());
    return true;
}

} // namespace

namespace tolvane {

void reload_guest_switches() {
    GuestSwitches s;
    s.loaded = true;
    s.strict_static = env_on(tolvane::runtime_settings().strict_static);
    s.selfheal_verbose = env_on(tolvane::runtime_settings().selfheal_verbose);
    const auto entry = runtime_settings().bridge_entry_fp.text();
    s.bridge_entry_fp = entry && !entry->empty();
    const auto abort_fp = runtime_settings().bridge_abort_fp.text();
    s.bridge_abort_fp = abort_fp && !abort_fp->empty();
    g_switches = s;
}

} // namespace tolvane

namespace {

// The duties of the instruction boundary before a forced step; false when the step must not
// run (a mod hook ran the function, or the guest yields).
bool forced_boundary() {
    const bool entry = !tolvane::interp::sequential_at(tolvane::machine().cpu().R[15]);
    // Before every instruction: a function the one before falls into is entered too.
    if (tolvane::detail::mod_hook_offered(tolvane::machine().cpu().R[15], (tolvane::machine().cpu().cpsr >> 5) & 1u)) return false;
    if (tolvane::yield_check_due()) {
        g_runtime_force_interp_step_active = 1;
        const uint32_t yield = runtime_should_yield();
        g_runtime_force_interp_step_active = 0;
        if (yield) return false;
    }
    if (tolvane::guest_switches().strict_static) reject_strict_interpreter(tolvane::machine().cpu().R[15], "forced");
    if (entry && g_runtime_observed_pc_count) tolvane::observe_entry(tolvane::machine().cpu().R[15] & ~1u, (tolvane::machine().cpu().cpsr >> 5) & 1u);
    return true;
}

// What follows a forced step's finish; `branched`: the step's result was a branch.
void forced_finished(gba::GbaBus* bus, const tolvane::interp::Executed& ex, bool branched) {
    if (branched && ex.op == armv4t::IrOp::B && tolvane::machine().cpu().R[15] <= ex.addr) runtime_idle_backedge(tolvane::machine().cpu().R[15]);
    bus->bios_readable = tolvane::machine().cpu().R[15] <= 0x3FFFu;
    if (bus->io.halted && tolvane::machine().cpu().R[15] <= 0x3FFFu)
        bus->bios_latch = bus->prefetch_word(tolvane::machine().cpu().R[15], (tolvane::machine().cpu().cpsr >> 5) & 1u);
}

// Finishes a forced step's executed instruction.
void forced_finish(gba::GbaBus* bus, const tolvane::interp::Executed& ex) {
    if (ex.result != armv4t::StepResult::Swi) tolvane::detail::note_call_entry(*ex.in, ex.addr, ex.thumb);
    tolvane::interp::finish(ex, "finterp");
    forced_finished(bus, ex, ex.result == armv4t::StepResult::Branch);
}

// A batch of forced steps: the bus, and the picture unit whose frame ends it (null: none).
struct ForcedBatch {
    gba::GbaBus* bus = nullptr;
    const gba::GbaPpu* ppu = nullptr;
    uint64_t frame = 0;
};

using tolvane::interp::Onward;

// forced_finish() of a branch the run finished, then forced_boundary() at its target unless
// the batch ends there: at a halt or a new frame, or when the boundary's yield check is due
// (the caller asks it; strict mode stopped the batch at its first boundary).
Onward forced_at_branch(const tolvane::interp::Executed& ex, uint64_t, bool entry, void* ctx) {
    const ForcedBatch& b = *static_cast<const ForcedBatch*>(ctx);
    // No call reaches here while the entry hook is set (the run leaves those unfinished).
    forced_finished(b.bus, ex, true);
    if (b.bus->io.halted || (b.ppu && b.ppu->frame_count != b.frame)) return Onward::Stop;
    if (!entry || tolvane::interp::yield_check_wanted()) return Onward::Stop;
    if (tolvane::detail::mod_hook_offered(tolvane::machine().cpu().R[15], (tolvane::machine().cpu().cpsr >> 5) & 1u)) return Onward::Refused;
    if (g_runtime_observed_pc_count) tolvane::observe_entry(tolvane::machine().cpu().R[15] & ~1u, (tolvane::machine().cpu().cpsr >> 5) & 1u);
    return Onward::Go;
}

// Forced steps, at most `max` (>= 1), until the first that does not simply run on, counted
// into `n`; false when a step yielded or a mod hook ran the function instead.
bool forced_batch(ForcedBatch& b, uint32_t max, uint32_t& n) {
    if (!forced_boundary()) return false;
    const tolvane::interp::TransferDuties duties{&forced_at_branch, &b};
    const tolvane::interp::Run r = tolvane::interp::run(b.bus, max, tolvane::interp::kNoStop, duties);
    n += uint32_t(r.finished);
    if (r.pending) {
        forced_finish(b.bus, r.last);
        ++n;
    } else if (r.transfer == Onward::Go) {
        // The last one fell through (after a branch the run did forced_finished()).
        b.bus->bios_readable = tolvane::machine().cpu().R[15] <= 0x3FFFu;
    }
    return r.transfer != Onward::Refused;
}

// One forced step; false when it yielded (or a mod hook ran the function) instead.
bool forced_step(gba::GbaBus* bus) {
    if (!forced_boundary()) return false;
    forced_finish(bus, tolvane::interp::execute(bus));
    return true;
}

} // namespace

namespace tolvane::detail {

void note_call_entry(const armv4t::Instr& in, uint32_t addr, bool thumb) {
    if (!g_runtime_fn_entry_hook) return;
    if (!interp::is_call_op(in.op)) return;
    const uint32_t next = tolvane::machine().cpu().R[15] & ~1u;
    if (next == ((addr + (thumb ? 2u : 4u)) & ~1u)) return; // not taken
    g_runtime_fn_entry_hook(next);
}

} // namespace tolvane::detail

extern "C" {

void runtime_force_interp_step(void) {
    if (gba::GbaBus* bus = tolvane::active_bus(); bus && forced_step(bus)) tolvane::self_heal_add_interpreted(1);
}

uint32_t runtime_run_fetched(uint32_t q0, uint32_t q1, uint32_t words) {
    gba::GbaBus* bus = tolvane::active_bus();
    if (!bus) return 0;
    // The instruction boundary's event comes first, as in native code; an interrupt taken there
    // refetches, and the new bytes run.
    const uint64_t irqs = g_runtime_irq_entries;
    if (g_runtime_cycles >= g_runtime_deadline && runtime_event()) return 1;
    if (g_runtime_irq_entries != irqs) return 0;
    const uint32_t pc = tolvane::machine().cpu().R[15];
    tolvane::interp::prime_pipeline(bus, pc, (tolvane::machine().cpu().cpsr >> 5) & 1u, q0, q1, words);
    // Stepped until a refill would fetch what the queue holds: each of these may have stored
    // over the opcodes it fetched ahead too.
    ForcedBatch b{bus, nullptr, 0};
    uint32_t n = 0;
    bool went_on = true;
    while (went_on && !tolvane::interp::pipeline_current(bus)) went_on = forced_batch(b, 1, n);
    tolvane::self_heal_add_interpreted(n);
    return went_on ? 0u : 1u;
}

} // extern "C"

namespace tolvane {

void force_interp_run() {
    gba::GbaBus* bus = active_bus();
    gba::GbaPpu* ppu = active_ppu();
    if (!bus || !ppu) return;
    ForcedBatch b{bus, ppu, ppu->frame_count};
    constexpr uint32_t kLimit = 1u << 16;
    uint32_t n = 0;
    while (n < kLimit) {
        if (!forced_batch(b, kLimit - n, n)) break;
        if (bus->io.halted || ppu->frame_count != b.frame) break;
    }
    // Counted once per run: the ledger's counter is shared with the debug server's thread.
    self_heal_add_interpreted(n);
}

uint32_t force_interp_steps(uint32_t max) {
    gba::GbaBus* bus = active_bus();
    if (!bus) return 1;
    ForcedBatch b{bus, nullptr, 0};
    uint32_t n = 0;
    forced_batch(b, max ? max : 1, n);
    self_heal_add_interpreted(n);
    return n ? n : 1;
}

} // namespace tolvane

extern "C" {

int runtime_dispatch_miss(uint32_t pc) {
    const uint32_t key = pc & ~1u;
    const bool thumb = (tolvane::machine().cpu().cpsr >> 5) & 1u;
    gba::GbaBus* bus = tolvane::active_bus();
    tolvane::detail::MissOnce& once = tolvane::detail::g_session.miss_once;

    if (!once.ewram_captured && key >= 0x02000000u && key <= 0x0203FFFFu) {
        if (bus) once.ewram_captured = capture_ram(tolvane::runtime_settings().miss_ewram_dump, bus->ewram, gba::kEwramSize, key, "EWRAM");
    } else if (!once.iwram_captured && key >= 0x03000000u && key <= 0x03007FFFu) {
        if (bus) once.iwram_captured = capture_ram(tolvane::runtime_settings().miss_iwram_dump, bus->iwram, gba::kIwramSize, key, "IWRAM");
    }

    if (tolvane::guest_switches().strict_static)
        fatal_abort("runtime_arm: STRICT_STATIC dispatch miss for pc=0x%08X (%s) \xE2\x80\x94 interpreter and overlay "
                    "fallback are disabled. Add reviewed static discovery/code-copy metadata and regenerate.\n",
                    key, thumb ? "thumb" : "arm");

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
        if (tolvane::guest_switches().selfheal_verbose) {
            std::fprintf(stderr,
                         "runtime_arm: SELF-HEAL dispatch miss for pc=0x%08X%s (%s) - no generated function; bridging "
                         "through the interpreter and recording for a TOML proposal (Stage-1 self-healing; NOT fully "
                         "static). %s\n",
                         key, suffix.c_str(), thumb ? "thumb" : "arm",
                         key <= 0x3FFFu ? "Re-run `tolvane_gen --bios bios/gba_bios.bin --config bios/gba_bios.toml` "
                                          "after merging the proposal."
                                        : "Merge the proposal into game.toml and regenerate.");
        } else if (!once.notice_logged) {
            once.notice_logged = true;
            std::fprintf(stderr,
                         "self_heal: NOT_STATIC; missing static coverage detected; interpreter bridge active, recording a "
                         "TOML proposal. Set TOLVANE_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\n");
        }
        if (const auto t = tolvane::runtime_settings().trace_on_dispatch_miss.text(); t && !t->empty()) {
            bool match = *t == "1";
            if (!match) {
                const auto v = tolvane::runtime_settings().trace_on_dispatch_miss.number();
                match = v && uint32_t(*v) == key;
            }
            if (match) {
                std::fprintf(stderr, "runtime_trace: dispatch-miss trace for pc=0x%08X\n", key);
                uint32_t n = 512;
                if (const auto d = tolvane::runtime_settings().trace_dump_depth.number(); d && *d > 0) n = uint32_t(*d);
                runtime_trace_dump_recent(n);
            }
        }
    }

    if (tolvane::overlay_request_compile(key, thumb) && overlay_try_dispatch(key, thumb)) return 1;
    return runtime_bridge_interpret(key, thumb ? 1u : 0u, 0, 0);
}

void set_crash_log_path(const char* path) {
    std::unique_ptr<std::string>& log = tolvane::detail::g_session.crash_log_path;
    if (!log) log = std::make_unique<std::string>();
    *log = path ? path : "";
}

void fatal_abort(const char* fmt, ...) {
    // The player's progress first: whatever fails below, the battery save is written.
    tolvane::platform::run_abort_rescue();
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    std::fputs(msg, stderr);
    std::fflush(stderr);

    const std::string exe = tolvane::platform::executable_path().string();
    const std::string* set = tolvane::detail::g_session.crash_log_path.get();
    std::string log = set ? *set : std::string();
    if (log.empty() && !exe.empty() && exe.size() <= 259 && exe.find_last_of("/\\") != std::string::npos)
        log = exe.substr(0, exe.find_last_of("/\\") + 1) + "crash.log";
    if (!log.empty()) {
        if (FILE* f = tolvane::platform::open_regular_file(log, "a")) {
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
    runtime_trace_dump_recent(96);
    // The reports are written here, where it is safe; the abort handler only repeats a
    // prepared copy.
    tolvane::self_heal_persist("abort");
    std::abort();
}

void runtime_unimplemented_op(const char* what, uint32_t pc) {
    fatal_abort("runtime_arm: unimplemented op %s at pc=0x%08X (a CODEGEN gap, not a dispatch miss \xE2\x80\x94 NOT "
                "self-healed). Add the lowering in src/armv4t/arm_codegen.\n",
                what ? what : "(null)", pc);
}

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

namespace tolvane {
namespace {

bool slice_fetch(const gba::GbaBus& bus, uint32_t pc, bool thumb, uint32_t* out) {
    const uint32_t width = thumb ? 2u : 4u;
    const uint8_t* p = nullptr;
    if (pc < 0x4000u) {
        if (!bus.bios || !bus.bios->loaded || pc + width > 0x4000u) return false;
        p = bus.bios->image + pc;
    } else {
        if (pc & (width - 1)) return false;
        if (pc >= 0x02000000u && pc <= 0x02FFFFFFu) {
            p = bus.ewram + (pc & (gba::kEwramSize - 1));
        } else if (pc >= 0x03000000u && pc <= 0x03FFFFFFu) {
            p = bus.iwram + (pc & (gba::kIwramSize - 1));
        } else if (pc >= 0x08000000u && pc <= 0x0DFFFFFFu) {
            const uint64_t off = pc & 0x01FFFFFFu;
            if (!bus.rom || off + width > bus.rom_size) return false;
            p = bus.rom + off;
        } else {
            return false;
        }
    }
    *out = thumb ? tolvane::load_le16(p) : tolvane::load_le32(p);
    return true;
}

// Made at first use and never freed, as the decodes handed out may be read up to the exit.
const armv4t::Instr& slice_decode(uint32_t raw, bool thumb) {
    tolvane::detail::SliceDecodes& decodes = tolvane::detail::g_machine.slice_decodes;
    if (thumb) {
        if (!decodes.thumb) decodes.thumb = new std::unique_ptr<armv4t::Instr>[65536];
        std::unique_ptr<armv4t::Instr>& slot = decodes.thumb[raw & 0xFFFFu];
        if (!slot) slot = std::make_unique<armv4t::Instr>(armv4t::ThumbDecoder::decode(uint16_t(raw), 0));
        return *slot;
    }
    if (!decodes.arm) decodes.arm = new std::unordered_map<uint32_t, armv4t::Instr>();
    std::unordered_map<uint32_t, armv4t::Instr>* cache = decodes.arm;
    auto it = cache->find(raw);
    if (it != cache->end()) return it->second;
    if (cache->size() > 16384) cache->clear();
    return cache->emplace(raw, armv4t::ArmDecoder::decode(raw, 0)).first->second;
}

bool in_ram_window(uint32_t a) { return (a >= 0x02000000u && a <= 0x03FFFFFFu) || (a >= 0x05000000u && a <= 0x07FFFFFFu); }
bool in_rom_window(uint32_t a) { return a >= 0x08000100u && a <= 0x09FFFFFFu; }

} // namespace

bool multiplayer_slice_safe(const gba::GbaBus& bus, const ArmCpuState& cpu) {
    const uint32_t pc = cpu.R[15];
    const bool thumb = (cpu.cpsr >> 5) & 1u;
    uint32_t raw = 0;
    if (!slice_fetch(bus, pc, thumb, &raw)) return false;
    if (thumb && raw < 0x4800u) return true;
    const armv4t::Instr& in = slice_decode(raw, thumb);
    using armv4t::IrOp;
    if (in.undefined) return false;
    const uint16_t op = uint16_t(in.op);
    if (op == 0 || op >= armv4t::kIrOpCount) return false;
    auto reg = [&](uint8_t r) { return r == 15 ? (thumb ? ((pc + 4) & ~3u) : pc + 8) : cpu.R[r & 15]; };
    if ((op >= uint16_t(IrOp::AND) && op <= uint16_t(IrOp::MVN)) || in.op == IrOp::B || in.op == IrOp::BL ||
        in.op == IrOp::BX || in.op == IrOp::BL_HI || in.op == IrOp::BL_LO ||
        (op >= uint16_t(IrOp::MUL) && op <= uint16_t(IrOp::SMLAL)) || in.op == IrOp::MRS || in.op == IrOp::MSR)
        return true;
    if (in.op == IrOp::BLX) return false;
    if (op >= uint16_t(IrOp::LDR) && op <= uint16_t(IrOp::LDRSH)) {
        uint32_t addr = reg(in.mem_base);
        if (in.pre_index) {
            uint32_t offset = in.offset_imm;
            if (in.offset_is_reg) {
                if (in.offset_shift != armv4t::kLsl || in.offset_amount > 4) return false;
                offset = reg(in.offset_rm) << in.offset_amount;
            }
            addr = in.add_offset ? addr + offset : addr - offset;
        }
        addr &= ~3u;
        const bool load = in.op == IrOp::LDR || in.op == IrOp::LDRB || in.op == IrOp::LDRH || in.op == IrOp::LDRSB ||
                          in.op == IrOp::LDRSH;
        return in_ram_window(addr) || (load && in_rom_window(addr));
    }
    const uint32_t base = reg(in.block_base);
    if (base < 64) return false;
    const uint32_t lo = base - 64, hi = base + 64;
    if (hi < lo) return false;
    if ((in_ram_window(lo) && in_ram_window(hi) && ((lo >> 24) <= 3) == ((hi >> 24) <= 3))) return true;
    return in.op == IrOp::LDM && in_rom_window(lo) && in_rom_window(hi);
}

} // namespace tolvane
