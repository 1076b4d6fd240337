// The code generator against the reference interpreter. Random defined ARM and Thumb encodings
// and assembled snippets become functions in the module form, each twice: as a program runs it
// (cycles counted inline) and traced (every instruction's footprint, which counts them). Both
// are compiled, loaded and run on one machine, the interpreter runs the counted number of
// instructions on a twin machine, and all three must end with the same registers, CPSR,
// banks, bus writes and cycles. Cases run at cartridge, IWRAM and EWRAM addresses under the
// power-on, fast and prefetch wait settings.
//
// The random cases use a fixed seed; a second case runs only when TOLVANE_CODEGEN_SEED asks
// for it, with that seed or, for "random", a fresh one (printed), so that repeated runs can
// cover new ground while the default run stays the same every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "armv4t/arm_codegen.h"
#include "armv4t/arm_decode.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decode.h"
#include "c_unit.h"
#include "generated/machine_fixture.h"
#include "platform/platform.h"
#include "recompiler/function_body.h"
#include "runtime/guest/runtime_state.h"
#include "runtime/guest/self_heal.h"
#include "support/testdata.h"

// What the loaded units reach in place of the runtime's dispatch and footprint: a dispatch
// ends the run (the target is in R15 already), a footprint counts an instruction begun.
extern "C" {
uint32_t tolvane_test_insn_trace = 1;
uint32_t tolvane_test_steps = 0;
uint32_t tolvane_test_idle_calls = 0;
void tolvane_test_insn_fp(void) { ++tolvane_test_steps; }
void tolvane_test_dispatch(uint32_t) {}
void tolvane_test_dispatch_with_exchange(uint32_t target) {
    g_cpu.cpsr = (g_cpu.cpsr & ~0x20u) | ((target & 1u) << 5);
}
void tolvane_test_idle_backedge(uint32_t) { ++tolvane_test_idle_calls; }
// Where each event stop came: the clock, the instruction it stopped before, the deadline.
struct EventStop {
    uint64_t cycles;
    uint32_t pc;
    uint64_t deadline;
    bool operator==(const EventStop& o) const { return cycles == o.cycles && pc == o.pc && deadline == o.deadline; }
};
std::vector<EventStop> tolvane_test_event_stops;
// The runtime's event, the devices stepped, without the take-over a frame boundary may ask
// for: where a deadline falls no longer depends on how far the picture unit ran before.
uint32_t tolvane_test_event(void) {
    tolvane_test_event_stops.push_back({g_runtime_cycles, g_cpu.R[15], g_runtime_deadline});
    runtime_event_tick();
    return 0;
}
uint32_t tolvane_test_loop_backedge(uint32_t cycles, uint32_t) {
    runtime_tick(cycles);
    ++tolvane_test_idle_calls;
    return 0;
}
// The instructions a template leaves to the interpreter, opcodes as fetched, count as begun.
uint32_t tolvane_test_run_fetched(uint32_t q0, uint32_t q1, uint32_t words) {
    const uint64_t before = tolvane::self_heal_interpreted_insns();
    const uint32_t leave = runtime_run_fetched(q0, q1, words);
    tolvane_test_steps += uint32_t(tolvane::self_heal_interpreted_insns() - before);
    return leave;
}
}

namespace {

using armv4t::Instr;
using armv4t::IrOp;

const std::vector<std::pair<std::string, std::string>> kRenames = {
    {"runtime_dispatch", "tolvane_test_dispatch"},
    {"runtime_dispatch_with_exchange", "tolvane_test_dispatch_with_exchange"},
    {"runtime_insn_fp", "tolvane_test_insn_fp"},
    {"g_runtime_insn_trace", "tolvane_test_insn_trace"},
    {"runtime_idle_backedge", "tolvane_test_idle_backedge"},
    {"runtime_loop_backedge", "tolvane_test_loop_backedge"},
    {"runtime_event", "tolvane_test_event"},
    {"runtime_run_fetched", "tolvane_test_run_fetched"},
};

// The runtime's C interface the units bind to at load time; taking the addresses keeps every
// one of them in the executable, which exports its symbols.
const void* const kExported[] = {
    (const void*)&g_cpu, (const void*)&g_runtime_waits, (const void*)&g_runtime_trace_enabled,
    (const void*)&g_runtime_resume_pc, (const void*)&g_runtime_fn_entry_hook,
    (const void*)&runtime_should_yield,
    (const void*)&runtime_tick, (const void*)&arm_cond_passes, (const void*)&runtime_unimplemented_op,
    (const void*)&runtime_mrs_cpsr, (const void*)&runtime_mrs_spsr, (const void*)&runtime_msr_cpsr,
    (const void*)&runtime_msr_spsr, (const void*)&runtime_swi, (const void*)&arm_set_nz,
    (const void*)&arm_set_nzc_logic, (const void*)&arm_set_nzcv_add, (const void*)&arm_set_nzcv_adc,
    (const void*)&arm_set_nzcv_sub, (const void*)&arm_set_nzcv_sbc, (const void*)&runtime_restore_cpsr_from_spsr,
    (const void*)&runtime_exception_return, (const void*)&runtime_exception_return_refill,
    (const void*)&runtime_read_user_reg, (const void*)&runtime_write_user_reg, (const void*)&bus_read_u8,
    (const void*)&bus_read_u16, (const void*)&bus_read_u32, (const void*)&bus_write_u8, (const void*)&bus_write_u16,
    (const void*)&bus_write_u32, (const void*)&runtime_mem_cycles, (const void*)&runtime_prefetch_stall_delta,
    (const void*)&runtime_trace_event, (const void*)&runtime_mul_cycles, (const void*)&runtime_call_push_return,
    (const void*)&runtime_call_should_return, (const void*)&runtime_call_cancel_return,
    (const void*)&gba_mod_function_entry, (const void*)&g_runtime_cycles, (const void*)&g_runtime_deadline,
    (const void*)&runtime_event, (const void*)&runtime_event_tick, (const void*)&runtime_yield_check,
    (const void*)&g_runtime_direct_memory, (const void*)&g_runtime_bus_read_override, (const void*)&g_runtime_shadow_tick, (const void*)&g_runtime_mod_hooks_active,
    (const void*)&g_runtime_self_loops, (const void*)&g_runtime_self_passes,
};

constexpr uint32_t kRomSize = 0x40000;

struct WaitSetting {
    const char* name;
    uint16_t waitcnt;
};
const WaitSetting kWaits[] = {{"power-on", 0x0000}, {"fast", 0x0317}, {"prefetch", 0x4317}};

struct Place {
    const char* name;
    uint32_t code_base;  // where cases are placed
    uint32_t data_lo, data_hi;
};
const Place kPlaces[] = {
    {"cartridge", 0x08002000u, 0x02001000u, 0x0203E000u},
    {"IWRAM", 0x03000100u, 0x03004000u, 0x03007000u},
    {"EWRAM", 0x02000100u, 0x03004000u, 0x03007000u},
};

struct Case {
    std::string what;
    uint32_t address = 0;
    bool thumb = false;
    std::vector<uint8_t> code;
    uint16_t waitcnt = 0;
    ArmCpuState cpu{};
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> memory;
    std::string function;  // name of its compiled function
    // The cartridge's port as the case finds it (with a device on it): read enable, direction,
    // data pins. Empty: the port is left alone.
    std::optional<std::array<uint8_t, 3>> port;
    // Translated from the whole cartridge image, as the module is (its literal pools fold),
    // rather than from its own bytes.
    bool whole_image = false;
    // Nonzero: the function ends here, and the rest of the code is the body of the function
    // after it, which a loop of this one runs through: a loop copy.
    uint32_t copy_from = 0;
    // The traced twin ends at copy_from too, where a run that leaves at the copy's start stops.
    bool traced_to_copy = false;
    // Where the prefetch buffer's head starts, in bytes past the first instruction's fetch
    // (none: at 0, far from any code).
    std::optional<uint32_t> prefetch_ahead;
};

struct Write {
    uint32_t address, size, value;
    bool operator==(const Write& o) const { return address == o.address && size == o.size && value == o.value; }
};

class WriteLog : public gba::BusWriteObserver {
public:
    bool on_bus_write(uint8_t, uint32_t, uint32_t address, uint8_t size, uint32_t, uint32_t value) override {
        writes.push_back({address, size, value});
        return false;
    }
    std::vector<Write> writes;
};

struct Outcome {
    ArmCpuState cpu{};
    uint64_t cycles = 0;
    std::vector<Write> writes;
    uint32_t steps = 0;
    std::vector<EventStop> stops;  // clock and deadline from the run's start
    uint64_t deadline = 0;         // at the end, from the run's start
    uint64_t memory = 0;           // digest of the case's windows and video memory at the end
    uint32_t prefetch_head = 0;    // the cartridge prefetch buffer's, which later fetches see
};

int accept_swi(uint32_t) { return 1; }

bool in_work_ram(uint32_t a) {
    return (a >= 0x02000000u && a < 0x02040000u) || (a >= 0x03000000u && a < 0x03007E00u);
}

// ---- running one case on both engines ---------------------------------------------------------

// The function-entry hook every run starts with (none unless a test sets it).
void (*g_case_entry_hook)(uint32_t) = nullptr;

// One machine serves every run: a fresh one per run would cost more than the run. Before each
// run everything the case can see is put back: the CPU record, work RAM, the interrupt and
// wait-state registers, the prefetch buffer, the call-return stack. The picture unit and the
// timers run on, which no case can observe (no interrupt is enabled, no device register is
// read, and the frame-boundary yield is kept out of the way).
// Video memory starts each run from one pattern, so that what a run leaves there is its own.
struct VideoMemory {
    uint8_t palette[gba::kPaletteSize], vram[gba::kVramSize], oam[gba::kOamSize];
};

const VideoMemory& video_pattern() {
    static const VideoMemory pattern = [] {
        VideoMemory v;
        for (uint32_t i = 0; i < gba::kPaletteSize; ++i) v.palette[i] = uint8_t(i * 37u + 11u);
        for (uint32_t i = 0; i < gba::kVramSize; ++i) v.vram[i] = uint8_t(i * 13u + 5u);
        for (uint32_t i = 0; i < gba::kOamSize; ++i) v.oam[i] = uint8_t(i * 29u + 3u);
        return v;
    }();
    return pattern;
}

void fill_video(gba::GbaBus& bus) {
    const VideoMemory& v = video_pattern();
    std::memcpy(bus.palette, v.palette, sizeof v.palette);
    std::memcpy(bus.vram, v.vram, sizeof v.vram);
    std::memcpy(bus.oam, v.oam, sizeof v.oam);
}

// The case's work RAM windows, and where video memory left its pattern.
uint64_t memory_digest(module_test::Machine& m, const Case& c) {
    uint64_t h = 0xCBF29CE484222325ull;
    auto mix = [&h](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    };
    auto mix_changes = [&](const uint8_t* now, const uint8_t* pattern, uint32_t size) {
        for (uint32_t at = 0; at < size; at += 64) {
            if (std::memcmp(now + at, pattern + at, 64) == 0) continue;
            const uint8_t where[4] = {uint8_t(at), uint8_t(at >> 8), uint8_t(at >> 16), uint8_t(at >> 24)};
            mix(where, 4);
            mix(now + at, 64);
        }
    };
    gba::GbaBus& bus = m.bus();
    for (const auto& [addr, bytes] : c.memory) {
        const bool ew = (addr >> 24) == 2;
        const uint32_t size = ew ? gba::kEwramSize : gba::kIwramSize;
        const uint8_t* ram = ew ? bus.ewram : bus.iwram;
        for (size_t i = 0; i < bytes.size(); ++i) mix(ram + ((addr + i) & (size - 1)), 1);
    }
    const VideoMemory& v = video_pattern();
    mix_changes(bus.palette, v.palette, gba::kPaletteSize);
    mix_changes(bus.vram, v.vram, gba::kVramSize);
    mix_changes(bus.oam, v.oam, gba::kOamSize);
    return h;
}

void prepare(module_test::Machine& m, const Case& c) {
    gba::GbaBus& bus = m.bus();
    bus.write_observer = nullptr;
    std::memset(bus.ewram, 0, gba::kEwramSize);
    std::memset(bus.iwram, 0, gba::kIwramSize);
    fill_video(bus);
    bus.write16(0x04000208u, 0);       // IME
    bus.write16(0x04000200u, 0);       // IE
    bus.write16(0x04000202u, 0xFFFF);  // acknowledge every request
    bus.write16(0x04000204u, c.waitcnt);
    g_runtime_waits.prefetch_head = c.prefetch_ahead ? c.address + (c.thumb ? 4u : 8u) + *c.prefetch_ahead : 0u;
    if (c.port) {
        bus.gpio.read_enable = (*c.port)[0];
        bus.gpio.pin_direction = (*c.port)[1];
        bus.gpio.pin_data = (*c.port)[2];
        bus.gpio.latch_driven();
    }
    for (const auto& [addr, bytes] : c.memory) m.poke(addr, bytes);
    if ((c.address >> 24) != 0x08) m.poke(c.address, c.code);
    runtime_init(&bus);
    g_runtime_fn_entry_hook = g_case_entry_hook;
    g_runtime_resume_pc = 0;
    g_runtime_yielded_vblank_start = g_runtime_vblank_starts;
    g_cpu = c.cpu;
    g_cpu.R[15] = c.address;
    g_cpu.cpsr = (g_cpu.cpsr & ~0x20u) | (c.thumb ? 0x20u : 0u);
}

// logged: the bus writes are recorded through a write observer, which keeps the translated code
// off its paths that hold while none is there.
template <class Run>
Outcome observe(module_test::Machine& m, const Case& c, Run&& run, bool logged = true) {
    prepare(m, c);
    WriteLog log;
    if (logged) m.bus().write_observer = &log;
    const uint64_t before = g_runtime_cycles;
    tolvane_test_event_stops.clear();
    const uint32_t steps = run();
    m.bus().write_observer = nullptr;
    Outcome o{g_cpu,
              g_runtime_cycles - before,
              log.writes,
              steps,
              tolvane_test_event_stops,
              g_runtime_deadline - before,
              memory_digest(m, c),
              g_runtime_waits.prefetch_head};
    for (EventStop& stop : o.stops) {
        stop.cycles -= before;
        stop.deadline -= before;
    }
    return o;
}

Outcome run_native(module_test::Machine& m, const Case& c, void (*fn)(void), bool logged = true) {
    return observe(
        m, c,
        [&] {
            tolvane_test_steps = 0;
            fn();
            return tolvane_test_steps;
        },
        logged);
}

// The same entered with the runtime's deadline `budget` cycles away, so that its event stop
// falls inside the body.
Outcome run_with_budget(module_test::Machine& m, const Case& c, void (*fn)(void), uint32_t budget) {
    return observe(m, c, [&] {
        g_runtime_deadline = g_runtime_cycles + budget;
        tolvane_test_steps = 0;
        fn();
        return tolvane_test_steps;
    });
}

const char* const kTracedSuffix = "_traced";

// A frame boundary the picture unit meets on the way asks for a yield, which runs no
// instruction: the boundary is let pass and the step asked again.
Outcome run_interpreter(module_test::Machine& m, const Case& c, uint32_t steps) {
    return observe(m, c, [&] {
        const uint64_t first = tolvane::self_heal_interpreted_insns();
        for (uint32_t asked = 0; tolvane::self_heal_interpreted_insns() - first < steps && asked < 2 * steps + 8; ++asked) {
            g_runtime_yielded_vblank_start = g_runtime_vblank_starts;
            runtime_force_interp_step();
        }
        return steps;
    });
}

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

std::string differences(const Outcome& n, const Outcome& i) {
    std::ostringstream out;
    static const char* const kGroups[] = {"r13_bank", "r14_bank", "spsr_bank", "usr_r8_r12", "fiq_r8_r12"};
    const uint32_t* a = reinterpret_cast<const uint32_t*>(&n.cpu);
    const uint32_t* b = reinterpret_cast<const uint32_t*>(&i.cpu);
    for (size_t w = 0; w < sizeof(ArmCpuState) / 4; ++w) {
        if (a[w] == b[w]) continue;
        if (w < 16) out << "r" << w;
        else if (w == 16) out << "cpsr";
        else if (w < 35) out << kGroups[(w - 17) / 6] << "[" << (w - 17) % 6 << "]";
        else out << kGroups[3 + (w - 35) / 5] << "[" << (w - 35) % 5 << "]";
        out << ": native " << hex(a[w]) << ", interpreter " << hex(b[w]) << "\n";
    }
    if (n.cycles != i.cycles) out << "cycles: native " << n.cycles << ", interpreter " << i.cycles << "\n";
    if (n.memory != i.memory) out << "work RAM windows or video memory differ at the end\n";
    if (n.prefetch_head != i.prefetch_head)
        out << "prefetch head: native " << hex(n.prefetch_head) << ", interpreter " << hex(i.prefetch_head) << "\n";
    if (!(n.writes == i.writes)) {
        out << "bus writes differ:\n";
        for (const Write& w : n.writes) out << "  native " << hex(w.address) << " " << w.size << " " << hex(w.value) << "\n";
        for (const Write& w : i.writes) out << "  interp " << hex(w.address) << " " << w.size << " " << hex(w.value) << "\n";
    }
    return out.str();
}

// For a case of one instruction that may run in a block's test-free copy: the bound the block's
// guard counts for it, in the wait table the case runs under. No run may take longer.
std::optional<uint64_t> block_bound(const Case& c) {
    if (c.code.size() != (c.thumb ? 2u : 4u)) return std::nullopt;
    uint32_t word = 0;
    for (size_t i = 0; i < c.code.size(); ++i) word |= uint32_t(c.code[i]) << (8 * i);
    const Instr in = c.thumb ? armv4t::ThumbDecoder::decode(uint16_t(word), c.address)
                             : armv4t::ArmDecoder::decode(word, c.address);
    armv4t::CodegenCtx ctx;
    ctx.thumb = c.thumb;
    ctx.locals = true;
    ctx.func_start = c.address;
    ctx.func_end = c.address + uint32_t(c.code.size());
    armv4t::CostBound b;
    if (!armv4t::fast_cost_bound(in, ctx, &b)) return std::nullopt;
    const RuntimeWaitTable& w = g_runtime_waits;
    const uint32_t r = c.address >> 24;
    return uint64_t(b.k) + b.ws16 * w.s16[r] + b.wn16 * w.n16[r] + b.ws32 * w.s32[r] + b.wn32 * w.n32[r] +
           b.dw * uint64_t(w.wait_max + 1) + b.pw * uint64_t(w.prefetch_gain_max);
}

// Compiles the cases' functions into one unit, runs every case on both engines and reports
// each difference with the emitted text.
void run_cases(const std::vector<Case>& cases, const std::map<std::string, std::string>& bodies,
               const std::vector<uint8_t>& rom, codegen_test::Compiler compiler, gba::GpioDevice* port_device = nullptr) {
    ASSERT_FALSE(cases.empty());
    for (const void* p : kExported) ASSERT_NE(p, nullptr);
    std::string unit = codegen_test::c_prelude(kRenames);
    for (const auto& [name, body] : bodies) unit += codegen_test::c_function(name, body);
    codegen_test::ScratchDir dir;
    tolvane::platform::DynamicLibrary lib;
    std::string why;
    ASSERT_TRUE(codegen_test::load_unit(compiler, unit, dir.path(), "diff", &lib, &why)) << why;

    module_test::Machine machine(rom);
    machine.bus().gpio.attach(port_device);
    struct SwiHook {
        SwiHook() { tolvane::g_exceptions.bios_hle_hook = accept_swi; }
        ~SwiHook() { tolvane::g_exceptions.bios_hle_hook = nullptr; }
    } swi_hook;
    int failures = 0;
    for (const Case& c : cases) {
        auto fn = reinterpret_cast<void (*)(void)>(lib.symbol(c.function.c_str()));
        auto traced_fn = reinterpret_cast<void (*)(void)>(lib.symbol((c.function + kTracedSuffix).c_str()));
        ASSERT_NE(fn, nullptr) << c.function;
        ASSERT_NE(traced_fn, nullptr) << c.function;
        const Outcome traced = run_native(machine, c, traced_fn);
        ASSERT_GT(traced.steps, 0u) << c.what;
        const Outcome native = run_native(machine, c, fn);
        const Outcome interp = run_interpreter(machine, c, traced.steps);
        std::string diff = differences(native, interp);
        // Without a write observer the stores take their paths in place; only the log is not there.
        Outcome quiet = run_native(machine, c, fn, false);
        quiet.writes = interp.writes;
        if (diff.empty()) {
            diff = differences(quiet, interp);
            if (!diff.empty()) diff = "without a write observer:\n" + diff;
        }
        if (const auto bound = block_bound(c); bound && interp.cycles > *bound)
            diff += "cycles: " + std::to_string(interp.cycles) + ", over the block bound " + std::to_string(*bound) + "\n";
        const std::string traced_diff = differences(traced, interp);
        // Too little budget: the event stop falls inside the body, and the run goes on from
        // there to the same end. Past the first few, the budgets step through the whole run, so
        // that a block's guard is met with room to spare, just enough and too little.
        std::vector<uint32_t> budgets = {0u, 1u, 3u, 7u, 13u};
        const uint32_t step = std::max<uint32_t>(1u, uint32_t(native.cycles / 24));
        for (uint64_t budget = 14; budget <= native.cycles + 1; budget += step) budgets.push_back(uint32_t(budget));
        // The event stop the budget places comes where the per-instruction traced form has
        // it: at the same clock, before the same instruction. Compared where the runtime left
        // that deadline alone in both runs (a runtime call may set another from the devices,
        // which run on between runs).
        for (uint32_t budget : budgets) {
            if (!diff.empty()) break;
            const Outcome o = run_with_budget(machine, c, fn, budget);
            std::string d = differences(o, interp);
            const Outcome t = run_with_budget(machine, c, traced_fn, budget);
            auto kept = [&](const Outcome& r) {
                return r.stops.empty() ? r.deadline == budget : r.stops[0].deadline == budget;
            };
            const EventStop none{0, 0, budget};
            const EventStop a = o.stops.empty() ? none : o.stops[0], b = t.stops.empty() ? none : t.stops[0];
            if (d.empty() && kept(o) && kept(t) && !(a == b))
                d = "first event stop: native at cycle " + std::to_string(a.cycles) + " before " + hex(a.pc) +
                    ", traced at cycle " + std::to_string(b.cycles) + " before " + hex(b.pc) + "\n";
            if (!d.empty()) diff = "with " + std::to_string(budget) + " cycles to the deadline:\n" + d;
        }
        if (diff.empty() && traced_diff.empty()) continue;
        ADD_FAILURE() << c.what << " (" << codegen_test::compiler_name(compiler) << ", " << traced.steps
                      << " instructions)\n"
                      << diff << (traced_diff.empty() ? "" : "traced form:\n" + traced_diff) << "--- emitted text ---\n"
                      << bodies.at(c.function);
        if (++failures >= 8) break;
    }
}

// ---- random cases -----------------------------------------------------------------------------

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    uint32_t u32() { return uint32_t(rng_()); }
    uint32_t below(uint32_t n) { return u32() % n; }
    bool coin() { return u32() & 1u; }

    // Register values lean on the ones the shifter, the flags and the multiplier treat apart.
    uint32_t value() {
        static const uint32_t kSpecial[] = {0,          1,          2,          4,          31,
                                            32,         33,         0xFF,       0x100,      0xFFFF,
                                            0x10000,    0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF,
                                            0xFFFFFFFE, 0xFFFFFF80, 0x00FFFFFF, 0xFFFFFF20, 0x7FFFFFFE};
        if (coin()) return u32();
        return kSpecial[below(sizeof kSpecial / sizeof kSpecial[0])];
    }

    uint32_t mode() {
        static const uint32_t kModes[] = {0x10, 0x1F, 0x12, 0x13, 0x11, 0x17, 0x1B};
        return kModes[below(7)];
    }

    uint32_t psr() { return (u32() & 0xF00000E0u) | mode(); }

    ArmCpuState state() {
        ArmCpuState s{};
        for (uint32_t& r : s.R) r = value();
        s.cpsr = (u32() & 0xF00000C0u) | mode();
        for (int b = 0; b < 6; ++b) {
            s.r13_bank[b] = value();
            s.r14_bank[b] = value();
            s.spsr_bank[b] = psr();
        }
        for (int i = 0; i < 5; ++i) {
            s.usr_r8_r12[i] = value();
            s.fiq_r8_r12[i] = value();
        }
        return s;
    }

    uint32_t arm_word() {
        const uint32_t cond = below(10) < 6 ? 0xEu : below(16);
        uint32_t w = 0;
        const uint32_t rn = below(16) << 16, rd = below(16) << 12, rs = below(16) << 8, rm = below(16);
        switch (below(13)) {
        case 0: case 1: case 2: {  // data processing
            const uint32_t op = below(16);
            const bool compare = op >= 8 && op <= 11;
            w = (op << 21) | ((compare || coin()) ? 1u << 20 : 0) | rn | rd;
            switch (below(3)) {
            case 0: w |= 1u << 25 | below(16) << 8 | below(256); break;
            case 1: w |= below(32) << 7 | below(4) << 5 | rm; break;
            default: w |= rs | below(4) << 5 | 1u << 4 | rm; break;
            }
            break;
        }
        case 3: w = (below(4) << 20) | (rn >> 4 << 16) | rd | rs | 0x90u | rm; break;          // mul, mla
        case 4: w = 0x00800090u | (below(8) << 20) | rn | rd | rs | rm; break;                  // long
        case 5: w = 0x01000090u | (coin() ? 1u << 22 : 0) | rn | rd | rm; break;               // swp
        case 6: {                                                                              // halfword
            const bool load = coin();
            const uint32_t sh = load ? 1 + below(3) : 1;
            w = (below(2) << 24) | (below(2) << 23) | (below(2) << 22) | (below(2) << 21) | (load ? 1u << 20 : 0) |
                rn | rd | (below(16) << 8) | 0x90u | (sh << 5) | rm;
            break;
        }
        case 7: case 8: {                                                                      // single
            w = 0x04000000u | (below(32) << 20) | rn | rd;
            if (coin()) w |= below(4096);
            else w |= 1u << 25 | below(32) << 7 | below(4) << 5 | rm;
            break;
        }
        case 9: {                                                                              // block
            uint32_t list = u32() & 0xFFFFu;
            if (below(4) == 0) list &= u32() & u32();
            if (below(16) == 0) list = 0;
            w = 0x08000000u | (below(32) << 20) | rn | list;
            break;
        }
        case 10: {                                                                             // b, bl
            const int32_t off = below(8) == 0 ? -1 : int32_t(below(0x200)) - 0x100;
            w = 0x0A000000u | (coin() ? 1u << 24 : 0) | (uint32_t(off) & 0xFFFFFFu);
            break;
        }
        case 11: w = 0x012FFF10u | rm; break;                                                  // bx
        default:                                                                               // psr, swi
            switch (below(4)) {
            case 0: w = 0x010F0000u | (below(2) << 22) | rd; break;
            case 1: w = 0x0120F000u | (below(2) << 22) | (below(16) << 16) | rm; break;
            case 2: w = 0x0320F000u | (below(2) << 22) | (below(16) << 16) | (below(16) << 8) | below(256); break;
            default: w = 0x0F000000u | (u32() & 0xFFFFFFu); break;
            }
            break;
        }
        return (cond << 28) | w;
    }

    uint16_t thumb_halfword() { return uint16_t(u32()); }

private:
    std::mt19937_64 rng_;
};

bool is_single_transfer(IrOp op) { return uint16_t(op) >= uint16_t(IrOp::LDR) && uint16_t(op) <= uint16_t(IrOp::LDRSH); }
bool is_load(IrOp op) {
    return op == IrOp::LDR || op == IrOp::LDRB || op == IrOp::LDRH || op == IrOp::LDRSB || op == IrOp::LDRSH;
}
bool is_multiply(IrOp op) { return uint16_t(op) >= uint16_t(IrOp::MUL) && uint16_t(op) <= uint16_t(IrOp::SMLAL); }
bool valid_mode(uint32_t m) {
    m &= 0x1F;
    return m == 0x10 || m == 0x11 || m == 0x12 || m == 0x13 || m == 0x17 || m == 0x1B || m == 0x1F;
}

// Defined encodings with one meaning on the ARM7TDMI; the forms the architecture leaves
// unpredictable (r15 where it may not appear, loads into r15 of misaligned words) are left to
// the snippets, which give them well-formed values.
bool wanted(const Instr& in) {
    if (in.undefined || in.op == IrOp::UND || in.op == IrOp::BLX) return false;
    if (in.op == IrOp::SWP || in.op == IrOp::SWPB) return in.rd != 15 && in.rn != 15 && in.rm != 15;
    if (is_multiply(in.op)) {
        const bool uses_rn = in.op != IrOp::MUL;
        return in.rd != 15 && in.rm != 15 && in.rs != 15 && !(uses_rn && in.rn == 15);
    }
    if (in.op == IrOp::MSR && in.op2.is_reg && in.op2.rm == 15) return false;
    if (is_single_transfer(in.op)) {
        if (is_load(in.op) && in.rd == 15) return false;
        if (in.mem_base == 15 && (in.writeback || !in.pre_index)) return false;
        if (in.offset_is_reg && in.offset_rm == 15) return false;
    }
    if ((in.op == IrOp::LDM || in.op == IrOp::STM) && in.block_base == 15) return false;
    return true;
}

// Aims the registers an access uses at the data window, so that every access lands in work
// RAM or the cartridge and no device register is touched.
void aim(const Instr& in, ArmCpuState& s, uint32_t data, Generator& g) {
    if (is_single_transfer(in.op)) {
        if (in.mem_base != 15) s.R[in.mem_base] = data + g.below(0x80);
        if (in.offset_is_reg && in.offset_rm != in.mem_base) {
            const uint32_t d = g.below(0x40), n = in.offset_amount;
            uint32_t v = d;
            switch (in.offset_shift) {
            case armv4t::kLsl: v = n ? d >> (n > 6 ? 6 : n) : d; break;
            case armv4t::kLsr: case armv4t::kAsr: v = n ? d << n : g.below(2) ? 0x80000000u : 0; break;
            case armv4t::kRor: v = (d << n) | (d >> (32 - n)); break;
            default: v = d << 1; break;
            }
            s.R[in.offset_rm] = v;
        }
    } else if (in.op == IrOp::LDM || in.op == IrOp::STM) {
        s.R[in.block_base] = data + g.below(0x40);
    } else if (in.op == IrOp::SWP || in.op == IrOp::SWPB) {
        s.R[in.rn] = data + g.below(0x40);
    } else if (in.op == IrOp::MSR && !in.use_spsr && (in.psr_mask & 1) && in.op2.is_reg) {
        s.R[in.op2.rm] = (s.R[in.op2.rm] & ~0x1Fu) | g.mode();
    }
}

// The addresses the instruction would touch, from the interpreter on a recording bus.
class ProbeBus : public armv4t::Bus {
public:
    uint8_t read8(uint32_t a) override { return uint8_t(note(a, false)); }
    uint16_t read16(uint32_t a) override { return uint16_t(note(a, false)); }
    uint32_t read32(uint32_t a) override { return note(a, false); }
    void write8(uint32_t a, uint8_t) override { note(a, true); }
    void write16(uint32_t a, uint16_t) override { note(a, true); }
    void write32(uint32_t a, uint32_t) override { note(a, true); }
    bool safe = true;

private:
    uint32_t note(uint32_t a, bool write) {
        const bool rom = a >= 0x08000000u && a < 0x08000000u + kRomSize;
        if (!(in_work_ram(a) || (!write && rom))) safe = false;
        return 0;
    }
};

bool accesses_are_safe(const Instr& in, const ArmCpuState& s) {
    armv4t::CPUState st = s;
    ProbeBus probe;
    armv4t::Interpreter::step(st, probe, in, nullptr);
    return probe.safe;
}

bool msr_keeps_a_valid_mode(const Instr& in, const ArmCpuState& s) {
    if (in.op != IrOp::MSR || in.use_spsr || !(in.psr_mask & 1) || (s.cpsr & 0x1F) == 0x10) return true;
    return in.op2.is_reg ? valid_mode(s.R[in.op2.rm]) : valid_mode(in.op2.imm);
}

std::vector<uint8_t> random_bytes(Generator& g, size_t n) {
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) b = uint8_t(g.u32());
    return out;
}

struct Batch {
    std::vector<Case> cases;
    std::map<std::string, std::string> bodies;
    std::vector<uint8_t> rom;
};

// Bodies are emitted once every case's code is in the image, which a case translated from the
// whole image reads.
std::string emit(const Case& c, const std::vector<uint8_t>& rom, bool traced) {
    tolvane::Function f;
    f.start = c.address;
    f.end = c.address + uint32_t(c.code.size());
    f.mode = c.thumb ? tolvane::CpuMode::Thumb : tolvane::CpuMode::ARM;
    // The traced twin, which counts the instructions, is the whole function: a traced body
    // takes no loop copies in.
    if (c.copy_from && !traced) {
        f.loop_copies = {{c.copy_from, f.end}};
        f.end = c.copy_from;
    }
    if (c.copy_from && traced && c.traced_to_copy) f.end = c.copy_from;
    if (c.whole_image)
        return tolvane::emit_function_body_str(f, rom.data(), rom.size(), 0x08000000u, {}, nullptr, nullptr, false,
                                               traced);
    return tolvane::emit_function_body_str(f, c.code.data(), c.code.size(), c.address, {}, nullptr, nullptr, false,
                                           traced);
}

void add_case(Batch& b, Case c) {
    if ((c.address >> 24) == 0x08) std::memcpy(b.rom.data() + (c.address - 0x08000000u), c.code.data(), c.code.size());
    b.cases.push_back(std::move(c));
}

void emit_bodies(Batch& b) {
    for (const Case& c : b.cases) {
        if (b.bodies.count(c.function)) continue;
        b.bodies.emplace(c.function, emit(c, b.rom, false));
        b.bodies.emplace(c.function + kTracedSuffix, emit(c, b.rom, true));
    }
}

Batch random_batch(uint64_t seed, unsigned per_set) {
    Generator g(seed);
    Batch b;
    b.rom = random_bytes(g, kRomSize);
    unsigned serial = 0;
    for (const bool thumb : {false, true}) {
        for (unsigned k = 0; k < per_set; ++k, ++serial) {
            const Place& place = kPlaces[k % 3];
            const WaitSetting& wait = kWaits[(k / 3) % 3];
            // Cartridge cases share one image, so each has its own address there.
            const uint32_t slot = k % 3 == 0 ? serial : serial % 0x300;
            const uint32_t address = place.code_base + 4 * slot + (thumb && g.coin() ? 2u : 0u);
            for (int attempt = 0;; ++attempt) {
                if (attempt == 10000) {
                    ADD_FAILURE() << "no usable encoding found";
                    return b;
                }
                const uint32_t word = thumb ? g.thumb_halfword() : g.arm_word();
                const Instr in = thumb ? armv4t::ThumbDecoder::decode(uint16_t(word), address)
                                       : armv4t::ArmDecoder::decode(word, address);
                if (!wanted(in)) continue;
                Case c;
                c.cpu = g.state();
                c.cpu.cpsr = (c.cpu.cpsr & ~0x20u) | (thumb ? 0x20u : 0u);
                const uint32_t data = (place.data_lo + g.below(place.data_hi - place.data_lo)) & ~3u;
                aim(in, c.cpu, data, g);
                c.cpu.R[15] = address;
                if (!msr_keeps_a_valid_mode(in, c.cpu) || !accesses_are_safe(in, c.cpu)) continue;
                c.address = address;
                c.thumb = thumb;
                c.waitcnt = wait.waitcnt;
                for (unsigned i = 0; i < (thumb ? 2u : 4u); ++i) c.code.push_back(uint8_t(word >> (8 * i)));
                c.memory.push_back({data - 0x400, random_bytes(g, 0x800)});
                c.function = "case_" + std::to_string(serial);
                c.whole_image = (address >> 24) == 0x08 && is_load(in.op) && in.mem_base == 15;
                c.what = std::string(thumb ? "Thumb " : "ARM ") + hex(word) + " '" + armv4t::format_ir(in) + "' in " +
                         place.name + " under " + wait.name + " waits";
                add_case(b, std::move(c));
                break;
            }
        }
    }
    emit_bodies(b);
    return b;
}

// Every seventh case again, compiled as C++ by g++.
Batch every_seventh(const Batch& all) {
    Batch b;
    b.rom = all.rom;
    for (size_t i = 0; i < all.cases.size(); i += 7) {
        b.cases.push_back(all.cases[i]);
        for (const std::string& name : {all.cases[i].function, all.cases[i].function + kTracedSuffix})
            b.bodies.emplace(name, all.bodies.at(name));
    }
    return b;
}

void run_random(uint64_t seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Batch all = random_batch(seed, 1200);
    ASSERT_FALSE(testing::Test::HasFailure());
    run_cases(all.cases, all.bodies, all.rom, codegen_test::Compiler::Tcc);
    const Batch some = every_seventh(all);
    run_cases(some.cases, some.bodies, some.rom, codegen_test::Compiler::Gxx);
}

TEST(CodegenDifferential, RandomEncodingsWithAFixedSeed) { run_random(0x0C0DE618u); }

TEST(CodegenDifferential, RandomEncodingsWithTheEnvironmentSeed) {
    const auto asked = tolvane::platform::env_get("TOLVANE_CODEGEN_SEED");
    if (!asked || asked->empty()) GTEST_SKIP() << "TOLVANE_CODEGEN_SEED=<number> or =random runs this case";
    uint64_t seed = 0;
    if (const auto v = tolvane::platform::env_number("TOLVANE_CODEGEN_SEED")) {
        seed = uint64_t(*v);
    } else {
        ASSERT_EQ(*asked, "random") << "TOLVANE_CODEGEN_SEED is a number or \"random\"";
        seed = (uint64_t(std::random_device{}()) << 32) | std::random_device{}();
        std::printf("TOLVANE_CODEGEN_SEED=%llu (set it to repeat this run)\n", static_cast<unsigned long long>(seed));
    }
    RecordProperty("seed", std::to_string(seed));
    run_random(seed);
}

// ---- assembled snippets -----------------------------------------------------------------------

struct Snippet {
    std::string name;
    uint32_t offset = 0, length = 0;
    bool thumb = false;
};

std::vector<uint8_t> g_snippet_image;

std::vector<Snippet> load_snippets() {
    const std::filesystem::path path = tolvane_test::cartridge_dir() / "codegen_snippets" / "codegen_snippets.bin";
    g_snippet_image = module_test::read_image(path);
    std::vector<Snippet> out;
    auto word = [](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(g_snippet_image[at + i]) << (8 * i);
        return v;
    };
    if (g_snippet_image.size() < 4) return out;
    const size_t end = 4 + word(0);
    for (size_t at = 4; at + 12 < end && end <= g_snippet_image.size();) {
        Snippet s;
        s.offset = word(at);
        s.length = word(at + 4);
        s.thumb = word(at + 8) != 0;
        at += 12;
        while (at < end && g_snippet_image[at]) s.name += char(g_snippet_image[at++]);
        at = (at + 4) & ~size_t(3);
        out.push_back(s);
    }
    return out;
}

struct Preset {
    ArmCpuState& cpu;
    uint32_t data;      // start of a random data window in work RAM
    uint32_t variant;
    std::vector<std::pair<uint32_t, uint32_t>>& words;  // words to place before the run
    std::optional<uint32_t>& prefetch_ahead;
    void mode(uint32_t m) { cpu.cpsr = (cpu.cpsr & ~0x1Fu) | m; }
    void carry(bool on) { cpu.cpsr = on ? cpu.cpsr | 0x20000000u : cpu.cpsr & ~0x20000000u; }
};

struct SnippetSetup {
    const char* name;
    uint32_t variants;
    void (*apply)(Preset&);
};

const SnippetSetup kSetups[] = {
    {"carry_chain", 3, [](Preset& p) {
         if (p.variant == 0) {
             const uint32_t v[] = {0xFFFFFFFF, 0x7FFFFFFF, 1, 0, 0, 1, 0, 0x80000000, 0xFFFFFFFF, 0, 0x80000001};
             for (int i = 0; i < 11; ++i) p.cpu.R[i] = v[i];
             p.carry(false);
         } else if (p.variant == 2) {
             for (int i = 0; i < 11; ++i) p.cpu.R[i] = 0;
             p.carry(true);
         }
     }},
    {"shift_by_register", 14, [](Preset& p) {
         const uint32_t counts[] = {0, 1, 31, 32, 33, 256, 0xFFFFFF21};
         p.cpu.R[2] = counts[p.variant % 7];
         p.cpu.R[0] = p.variant < 7 ? 0x80000001u : 0x40000002u;
         p.carry(p.variant & 1);
     }},
    {"shift_by_immediate", 8, [](Preset& p) {
         const uint32_t v[] = {0x80000001, 0x7FFFFFFE, 0, 0xFFFFFFFF};
         p.cpu.R[0] = v[p.variant % 4];
         p.carry(p.variant >= 4);
     }},
    {"misaligned_loads", 4, [](Preset& p) {
         p.cpu.R[0] = p.data + 0x40 + p.variant;
         p.cpu.R[9] = p.data + 0x81 + p.variant;
         p.cpu.R[11] = 1 + p.variant;
     }},
    {"misaligned_stores", 4, [](Preset& p) {
         p.cpu.R[0] = p.data + 0x40 + p.variant;
         p.cpu.R[4] = (4 + p.variant) << 8;
     }},
    {"swap_rd_rm", 4, [](Preset& p) {
         p.cpu.R[0] = p.data + 0x10 + p.variant;
         p.cpu.R[3] = p.data + 0x30 + p.variant;
     }},
    {"ldm_stm_user_bank", 4, [](Preset& p) {
         const uint32_t modes[] = {0x12, 0x11, 0x13, 0x1F};
         p.mode(modes[p.variant]);
         p.cpu.R[0] = p.data;
         p.cpu.R[1] = p.data + 0x100;
     }},
    {"ldm_exception_return", 4, [](Preset& p) {
         const uint32_t modes[] = {0x12, 0x12, 0x13, 0x1F};
         const uint32_t spsr[] = {0x2000001F, 0x8000003F, 0x00000030, 0};
         const uint32_t pc[] = {0x08001000, 0x08001003, 0x02000211, 0x08001236};
         p.mode(modes[p.variant]);
         p.cpu.spsr_bank[armv4t::mode_bank(modes[p.variant])] = spsr[p.variant];
         p.cpu.R[13] = p.data + 0x20;
         p.words.push_back({p.data + 0x28, pc[p.variant]});
     }},
    {"msr_mode_switch", 5, [](Preset& p) {
         const uint32_t modes[] = {0x1F, 0x13, 0x12, 0x11, 0x10};
         p.mode(modes[p.variant]);
     }},
    {"multiplies", 6, [](Preset& p) {
         const uint32_t v[] = {0xFF, 0xFFFFFF80, 0x12345678, 0, 0x80000000, 0x0000FFFF};
         p.cpu.R[3] = v[p.variant];
     }},
    {"all_conditions", 6, [](Preset& p) {
         const uint32_t pairs[][2] = {{0, 0}, {1, 0}, {0, 1}, {0x80000000, 1}, {0x7FFFFFFF, 0xFFFFFFFF}, {5, 0x80000000}};
         p.cpu.R[0] = pairs[p.variant][0];
         p.cpu.R[1] = pairs[p.variant][1];
         p.cpu.R[11] = p.data + 0x10;
     }},
    {"counted_loop", 1, [](Preset&) {}},
    {"halving_loop", 1, [](Preset&) {}},
    {"bl_next_instruction", 1, [](Preset&) {}},
    {"bl_call", 1, [](Preset&) {}},
    {"alu_exception_return", 4, [](Preset& p) {
         const uint32_t modes[] = {0x12, 0x12, 0x13, 0x1F};
         const uint32_t spsr[] = {0x4000001F, 0x0000003F, 0xF0000010, 0};
         const uint32_t lr[] = {0x08000400, 0x08000403, 0x03000200, 0x80000500};
         p.mode(modes[p.variant]);
         p.cpu.spsr_bank[armv4t::mode_bank(modes[p.variant])] = spsr[p.variant];
         p.cpu.R[14] = lr[p.variant];
     }},
    {"mov_pc_lr", 2, [](Preset& p) { p.cpu.R[14] = p.variant ? 0x03000200u : 0x08000100u; }},
    {"add_pc_pc_r0", 4, [](Preset& p) {
         const uint32_t v[] = {0, 4, 8, 0x100};
         p.cpu.R[0] = v[p.variant];
     }},
    {"ldr_pc", 2, [](Preset& p) {
         p.cpu.R[0] = p.data;
         p.words.push_back({p.data + 4, p.variant ? 0x03000200u : 0x08000800u});
     }},
    {"pc_relative_loads", 1, [](Preset& p) { p.cpu.R[7] = p.data; }},
    {"store_pc", 1, [](Preset& p) {
         p.cpu.R[0] = p.data + 0x80;
         p.cpu.R[1] = p.data + 0x100;
     }},
    {"ldm_empty_list", 1, [](Preset& p) {
         p.cpu.R[0] = p.data;
         p.words.push_back({p.data, 0x08000600u});
     }},
    {"waitcnt_store", 4, [](Preset& p) {
         const uint32_t w[] = {0x4317, 0x0000, 0x0317, 0x4000};
         p.cpu.R[0] = 0x04000204u;
         p.cpu.R[1] = w[p.variant];
         p.cpu.R[4] = p.data;
     }},
    {"waitcnt_block_store", 3, [](Preset& p) {
         const uint32_t w[] = {0x4317, 0x0014, 0x0000};
         p.cpu.R[0] = 0x04000200u;
         p.cpu.R[1] = 0;
         p.cpu.R[2] = w[p.variant];
         p.cpu.R[3] = 0;
         p.cpu.R[6] = 0x08000200u;
     }},
    {"dma_in_block", 3, [](Preset& p) {
         const uint32_t control[] = {0x84000002u, 0x84000001u, 0x04000002u};  // 32-bit, immediate; the last not enabled
         p.cpu.R[0] = p.data;
         p.cpu.R[1] = p.data + 0x100;
         p.cpu.R[2] = control[p.variant];
         p.cpu.R[4] = 0x040000D4u;
         p.words.push_back({p.data, 0x12345678u});
         p.words.push_back({p.data + 4, 0x9ABCDEF0u});
     }},
    {"timer_in_block", 4, [](Preset& p) {
         p.cpu.R[0] = 0x04000100u;
         p.cpu.R[1] = p.variant & 1 ? 0x81u : 0x80u;  // running, at 1 or 64 cycles a count
         p.cpu.R[11] = p.variant & 2 ? 0xFFF0u : 0u;
         p.cpu.R[12] = 0;
         p.cpu.R[4] = p.data;
     }},
    {"irq_in_block", 3, [](Preset& p) {
         const uint32_t reload[] = {0xFFF8u, 0xFFE0u, 0xFF00u};  // the request comes before, in, after the block
         p.cpu.cpsr |= 0x80u;
         p.cpu.R[0] = 0x04000100u;
         p.cpu.R[1] = 0xC0u;  // running, with its interrupt
         p.cpu.R[3] = 0x8u;   // IE: timer 0
         p.cpu.R[4] = 0x04000200u;
         p.cpu.R[5] = 1;
         p.cpu.R[11] = reload[p.variant];
         p.cpu.R[12] = 0;
     }},
    {"dma_in_loop", 2, [](Preset& p) {
         const uint32_t control[] = {0x84000002u, 0x04000002u};  // 32-bit, immediate; the last not enabled
         p.cpu.R[0] = p.data;
         p.cpu.R[1] = p.data + 0x100;
         p.cpu.R[2] = control[p.variant];
         p.cpu.R[4] = 0x040000D4u;
         p.words.push_back({p.data, 0x12345678u});
         p.words.push_back({p.data + 4, 0x9ABCDEF0u});
         p.words.push_back({p.data + 8, 0x0F1E2D3Cu});
     }},
    {"waitcnt_in_loop", 3, [](Preset& p) {
         const uint32_t w[] = {0x4317, 0x0000, 0x0014};
         p.cpu.R[0] = 0x04000204u;
         p.cpu.R[1] = w[p.variant];
         p.cpu.R[6] = 0x4317u ^ 0x0014u;
         p.cpu.R[4] = p.data;
     }},
    {"video_memory_loop", 4, [](Preset& p) {
         // At the start of each memory, and at the end, where the next words fall into its mirror.
         const uint32_t palette[] = {0x05000000u, 0x05000100u, 0x050003F0u, 0x05FFFFE0u};
         const uint32_t vram[] = {0x06000000u, 0x06010000u, 0x06017FE0u, 0x0601FFE0u};
         const uint32_t oam[] = {0x07000000u, 0x07000200u, 0x070003F0u, 0x07FFFFE0u};
         p.cpu.R[0] = palette[p.variant];
         p.cpu.R[2] = vram[p.variant];
         p.cpu.R[3] = oam[p.variant];
         p.cpu.R[4] = p.data;
     }},
    {"save_memory_lanes", 2, [](Preset& p) { p.cpu.R[0] = p.variant ? 0x0E000100u : 0x0E00FFE0u; }},
    {"blocks_off_work_ram", 4, [](Preset& p) {
         const uint32_t stores[] = {0x06000100u, 0x0E000100u, 0x05000100u, 0x06017FF8u};
         const uint32_t loads[] = {0x08000200u, 0x08000600u, 0x0801FFF8u, 0x0801FFFCu};
         p.cpu.R[2] = stores[p.variant];
         p.cpu.R[6] = loads[p.variant];
     }},
    {"thumb_alu", 5, [](Preset& p) {
         const uint32_t counts[] = {0, 32, 33, 256, 1};
         p.cpu.R[2] = counts[p.variant];
     }},
    {"thumb_pc_relative", 1, [](Preset& p) { p.cpu.R[13] = p.data + 0x40; }},
    {"thumb_block_base_in_list", 1, [](Preset& p) {
         p.cpu.R[0] = p.data;
         p.cpu.R[2] = p.data + 0x20;
         p.cpu.R[3] = p.data + 0x40;
         p.cpu.R[5] = p.data + 0x60;
         p.cpu.R[4] = 6;
     }},
    {"thumb_push_pop_pc", 2, [](Preset& p) {
         p.cpu.R[13] = p.data + 0x100;
         p.words.push_back({p.data + 0x100, p.variant ? 0x08000301u : 0x03000300u});
     }},
    {"thumb_bl_pair", 1, [](Preset&) {}},
    {"thumb_bl_next", 1, [](Preset&) {}},
    {"thumb_pop_bx", 2, [](Preset& p) {
         p.cpu.R[13] = p.data;
         p.words.push_back({p.data + 4, p.variant ? 0x08000401u : 0x03000200u});
     }},
    {"thumb_branches", 4, [](Preset& p) {
         const uint32_t r2[] = {0, 3, 5, 1};
         p.cpu.R[0] = p.variant & 1;
         p.cpu.R[1] = p.variant >> 1;
         p.cpu.R[2] = r2[p.variant];
     }},
    {"thumb_hi_registers", 2, [](Preset& p) { p.cpu.R[1] = p.variant ? 0x03000101u : 0x08000201u; }},
    {"thumb_work_ram_run", 8, [](Preset& p) {
         // The buffer empty, half full and full at the start, or its head far away; palette or VRAM.
         const std::optional<uint32_t> ahead[] = {std::nullopt, 0u, 8u, 14u};
         p.prefetch_ahead = ahead[p.variant % 4];
         p.cpu.R[0] = p.data;
         p.cpu.R[1] = (p.data >> 24) == 2u ? 0x03007400u : 0x02020000u;
         p.cpu.R[4] = p.variant < 4 ? 0x05000100u : 0x06004000u;
     }},
    {"thumb_blocks_off_work_ram", 2, [](Preset& p) {
         p.cpu.R[13] = p.variant ? 0x0E000200u : 0x06000200u;
         p.cpu.R[5] = p.variant ? 0x0801FFFCu : 0x08000300u;
         p.cpu.R[6] = p.variant ? 0x05000080u : 0x07000040u;
     }},
    {"flags_partly_set", 4, [](Preset& p) {
         const uint32_t nzcv[] = {0xF, 0x3, 0x2, 0x1};
         p.cpu.cpsr = (p.cpu.cpsr & 0x0FFFFFFFu) | nzcv[p.variant] << 28;
     }},
    {"thumb_table_switch", 4, [](Preset& p) {
         // The byte codes the loop reads: each case; codes past the table; the word that names
         // no case's start (3), which leaves the loop.
         const uint32_t codes[][2] = {{0x00020100u, 0x00000201u}, {0x02FF0009u, 0x00000104u},
                                      {0x02030001u, 0x00000202u}, {0x00000202u, 0x00000101u}};
         p.cpu.R[0] = p.data + 0x40;
         p.words.push_back({p.data + 0x40, codes[p.variant][0]});
         p.words.push_back({p.data + 0x44, codes[p.variant][1]});
     }},
};

// One run of a snippet at `address`: random registers in system mode, and a window of random
// data in `place` with the preset's words over it.
Case snippet_case(Generator& g, const Snippet& s, const SnippetSetup& setup, const Place& place, uint32_t address,
                  const WaitSetting& wait, uint32_t variant) {
    Case c;
    c.address = address;
    c.thumb = s.thumb;
    c.code.assign(g_snippet_image.begin() + s.offset, g_snippet_image.begin() + s.offset + s.length);
    c.waitcnt = wait.waitcnt;
    c.cpu = g.state();
    c.cpu.cpsr = (c.cpu.cpsr & ~0x1Fu) | 0x1Fu;
    const uint32_t data = (place.data_lo + g.below(place.data_hi - place.data_lo - 0x400)) & ~3u;
    std::vector<std::pair<uint32_t, uint32_t>> words;
    Preset p{c.cpu, data, variant, words, c.prefetch_ahead};
    setup.apply(p);
    std::vector<uint8_t> window = random_bytes(g, 0x400);
    for (const auto& [addr, value] : words)
        for (int i = 0; i < 4; ++i) window[addr - data + i] = uint8_t(value >> (8 * i));
    c.memory.push_back({data, window});
    return c;
}

TEST(CodegenDifferential, AssembledSnippets) {
    const std::vector<Snippet> snippets = load_snippets();
    ASSERT_EQ(snippets.size(), sizeof kSetups / sizeof kSetups[0])
        << "the snippet table and the presets disagree (built image: cartridges/codegen_snippets)";
    Generator g(0x5A1Cu);
    Batch b;
    b.rom = random_bytes(g, kRomSize);
    for (size_t si = 0; si < snippets.size(); ++si) {
        const Snippet& s = snippets[si];
        const SnippetSetup& setup = kSetups[si];
        ASSERT_EQ(s.name, setup.name);
        for (size_t pi = 0; pi < 3; ++pi) {
            const Place& place = kPlaces[pi];
            // Keep the snippet's position within a word: PC-relative forms depend on it.
            const uint32_t address = place.code_base + 0x100 * uint32_t(si) + (s.offset & 3u);
            const std::string function = "snippet_" + std::to_string(si) + "_" + std::to_string(pi);
            for (const WaitSetting& wait : kWaits) {
                for (uint32_t v = 0; v < setup.variants; ++v) {
                    Case c = snippet_case(g, s, setup, place, address, wait, v);
                    c.function = function;
                    c.what = "snippet " + s.name + " variant " + std::to_string(v) + " in " + place.name + " under " +
                             wait.name + " waits";
                    add_case(b, std::move(c));
                }
            }
        }
    }
    emit_bodies(b);
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Tcc);
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Gxx);
    for (size_t si = 0; si < snippets.size(); ++si) {
        const std::string& name = snippets[si].name;
        const std::string& body = b.bodies.at("snippet_" + std::to_string(si) + "_0");
        // A loop that steps a counter never waits; the other keeps the idle test, run here.
        if (name == "counted_loop") {
            EXPECT_EQ(body.find("runtime_loop_backedge("), std::string::npos) << "the counted loop got an idle test";
        }
        if (name == "halving_loop") {
            EXPECT_NE(body.find("runtime_loop_backedge("), std::string::npos) << "the halving loop lost its idle test";
        }
        // The loops' bodies run in a block's test-free copy, which these cases are here to test.
        for (const char* loop :
             {"counted_loop", "timer_in_block", "irq_in_block", "dma_in_loop", "waitcnt_in_loop", "video_memory_loop"})
            if (name == loop) {
                EXPECT_NE(body.find("goto S_"), std::string::npos) << name << " has no block guard";
            }
    }
}

// The loops of the snippets again with the loop's back-edge in the body of the function after
// (as where a branch target in the loop's middle starts a function of its own), that body
// emitted in the first one as a loop copy: the same run as the interpreter's, event stops and
// the copy's entry included, and the loop one host loop (no way out at the copy's start).
TEST(CodegenDifferential, LoopsThroughTheNextFunctionsBody) {
    const std::vector<Snippet> snippets = load_snippets();
    ASSERT_EQ(snippets.size(), sizeof kSetups / sizeof kSetups[0]);
    Generator g(0x10C0u);
    Batch b;
    b.rom = random_bytes(g, kRomSize);
    // The loops, and the instruction (from the snippet's start) the next function begins at.
    // (A raised interrupt yields at a function's entry, the copy's too, where the interpreter,
    // running the whole snippet, goes on: the interrupt snippet is not among these.)
    const std::pair<const char*, uint32_t> kSplits[] = {
        {"counted_loop", 2}, {"dma_in_loop", 4}, {"waitcnt_in_loop", 3}, {"video_memory_loop", 3},
        {"thumb_branches", 2}};
    std::vector<std::pair<std::string, uint32_t>> split_functions;
    for (size_t si = 0; si < snippets.size(); ++si) {
        const Snippet& s = snippets[si];
        const auto split = std::find_if(std::begin(kSplits), std::end(kSplits),
                                        [&](const auto& k) { return s.name == k.first; });
        if (split == std::end(kSplits)) continue;
        for (size_t pi = 0; pi < 3; ++pi) {
            const Place& place = kPlaces[pi];
            const uint32_t address = place.code_base + 0x100 * uint32_t(si) + (s.offset & 3u);
            const uint32_t copy_from = address + split->second * (s.thumb ? 2u : 4u);
            const std::string function = "split_" + std::to_string(si) + "_" + std::to_string(pi);
            split_functions.push_back({function, copy_from});
            for (const WaitSetting& wait : kWaits) {
                for (uint32_t v = 0; v < kSetups[si].variants; ++v) {
                    Case c = snippet_case(g, s, kSetups[si], place, address, wait, v);
                    c.copy_from = copy_from;
                    c.function = function;
                    c.what = "snippet " + s.name + " split, variant " + std::to_string(v) + " in " + place.name +
                             " under " + wait.name + " waits";
                    add_case(b, std::move(c));
                }
            }
        }
    }
    ASSERT_EQ(split_functions.size(), 3 * (sizeof kSplits / sizeof kSplits[0]));
    emit_bodies(b);
    // A function's entry asks the yield check, which the picture unit's frame boundary, met on
    // the way, would answer: the entry hook, which comes first, keeps it out of the way (as the
    // interpreter's run does at each step) and notes where it was called.
    static std::vector<uint32_t> entries;
    entries.clear();
    g_case_entry_hook = [](uint32_t pc) {
        g_runtime_yielded_vblank_start = g_runtime_vblank_starts;
        entries.push_back(pc);
    };
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Tcc);
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Gxx);
    g_case_entry_hook = nullptr;
    for (const auto& [function, copy_from] : split_functions)
        EXPECT_NE(std::find(entries.begin(), entries.end(), copy_from), entries.end())
            << function << ": the copy's entry called no entry hook";
    for (const auto& [function, copy_from] : split_functions) {
        const std::string& body = b.bodies.at(function);
        const std::string at = hex(copy_from).substr(2);
        EXPECT_NE(body.find("g_runtime_fn_entry_hook(0x" + at + "u)"), std::string::npos) << function << ": no copy entry";
        EXPECT_EQ(body.find("fall-through to 0x" + at), std::string::npos) << function << " leaves at the copy";
    }
}

// ARM code in system mode whose str r2, [r3] stores one of words over its instruction at
// offset: a case of each word in IWRAM and EWRAM under every wait setting, function "name_w_p"
// for word w and place p; finish names the case and adds it.
template <class Finish>
Batch store_batch(const std::vector<uint32_t>& code, uint32_t seed, const char* name, const std::vector<uint32_t>& words,
                  uint32_t offset, Finish finish) {
    Generator g(seed);
    Batch b;
    b.rom = random_bytes(g, kRomSize);
    for (size_t wi = 0; wi < words.size(); ++wi) {
        for (size_t pi = 1; pi < 3; ++pi) {
            const uint32_t address = kPlaces[pi].code_base + 0x40 * uint32_t(wi);
            for (const WaitSetting& wait : kWaits) {
                Case c;
                c.address = address;
                c.waitcnt = wait.waitcnt;
                for (uint32_t w : code)
                    for (int i = 0; i < 4; ++i) c.code.push_back(uint8_t(w >> (8 * i)));
                c.cpu.cpsr = 0x1Fu;
                c.cpu.R[2] = words[wi];
                c.cpu.R[3] = address + offset;
                c.function = std::string(name) + "_" + std::to_string(wi) + "_" + std::to_string(pi);
                finish(b, std::move(c), wi, kPlaces[pi], wait);
            }
        }
    }
    return b;
}

// A loop copy of code in work RAM checks the copied body's bytes where the loop enters it, as
// that function's own overlay does at its entry: the function stores over the body before its
// loop runs into it. The same word runs the loop in place through the copy; another leaves at
// the copy's start, the store and all before it done, where the interpreter goes on with the
// new instruction.
TEST(CodegenDifferential, WorkRamLoopCopiesCheckTheBodyTheyEnter) {
    struct Rewrite {
        const char* what;
        uint32_t word;  // stored over the SUBS at +12, the copy's first instruction
        bool leaves;
    };
    const Rewrite rewrites[] = {{"the same word", 0xE2511001u, false},  // subs r1, r1, #1
                                {"another count", 0xE2511003u, true},  // subs r1, r1, #3
                                {"a MOV", 0xE3A01000u, true}};         // mov r1, #0
    //   str r2, [r3]; mov r1, #3; loop: add r0, r0, #1; (copy:) subs r1, r1, #1; bne loop
    const std::vector<uint32_t> code = {0xE5832000u, 0xE3A01003u, 0xE2800001u, 0xE2511001u, 0x1AFFFFFCu};
    std::vector<uint32_t> words;
    for (const Rewrite& r : rewrites) words.push_back(r.word);
    Batch b = store_batch(code, 0xC0B1u, "enter", words, 12,
                          [&](Batch& b, Case c, size_t wi, const Place& place, const WaitSetting& wait) {
                              c.copy_from = c.address + 12;
                              c.traced_to_copy = rewrites[wi].leaves;
                              c.what = std::string("a store of ") + rewrites[wi].what + " over the copied body in " +
                                       place.name + " under " + wait.name + " waits";
                              add_case(b, std::move(c));
                          });
    emit_bodies(b);
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Tcc);
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Gxx);
}

// The table switch snippet as the module translates a byte-code loop: the function holds the
// default path and, past the table, each case as a copied body of its own, and the switch goes
// to those cases in place; the word that names no case's start goes to the dispatcher. Every
// instruction is a resume point, as every body's are in the module.
TEST(CodegenDifferential, ThumbSwitchCasesInTheFunction) {
    const std::vector<Snippet> snippets = load_snippets();
    ASSERT_EQ(snippets.size(), sizeof kSetups / sizeof kSetups[0]);
    const auto found = std::find_if(snippets.begin(), snippets.end(),
                                    [](const Snippet& s) { return s.name == "thumb_table_switch"; });
    ASSERT_NE(found, snippets.end());
    const Snippet& s = *found;
    const size_t si = size_t(found - snippets.begin());
    // The snippet's layout: the dispatch (mov pc, r2), its table of four offsets, the cases.
    constexpr uint32_t kSite = 0x12u, kTable = 0x18u, kCases = 0x28u;
    ASSERT_EQ(g_snippet_image[s.offset + kSite] | g_snippet_image[s.offset + kSite + 1] << 8, 0x4697);
    const auto word = [&](uint32_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(g_snippet_image[s.offset + at + i]) << (8 * i);
        return v;
    };
    Generator g(0x5A17u);
    Batch b;
    b.rom = random_bytes(g, kRomSize);
    for (size_t pi = 0; pi < 3; ++pi) {
        const Place& place = kPlaces[pi];
        const uint32_t address = place.code_base + 0x100 * uint32_t(si) + (s.offset & 3u);
        const uint32_t end = address + s.length;
        tolvane::TableSwitch sw{address + kSite, {}};
        for (uint32_t k = 0; k < 4; ++k) sw.targets.push_back(address + kTable + word(kTable + 4 * k));
        tolvane::Function f;
        f.start = address;
        f.end = end;
        f.mode = tolvane::CpuMode::Thumb;
        f.table_switches = {sw};
        for (uint32_t a = address + 2; a < end; a += 2)
            if (a < address + kTable || a >= address + kCases) f.internal_targets.push_back(a);
        const std::string function = "switch_" + std::to_string(pi);
        const Case probe = snippet_case(g, s, kSetups[si], place, address, kWaits[0], 0);
        // The twin that counts the instructions leaves at every dispatch: it is entered again at
        // the case, as the dispatcher would, until the run leaves the cases or yields at a case's
        // entry (no cycle passed).
        b.bodies.emplace(function + "_inner",
                         tolvane::emit_function_body_str(f, probe.code.data(), probe.code.size(), address, {}, nullptr,
                                                         nullptr, false, true));
        std::string again = "    for (;;) {\n        const uint64_t before = g_runtime_cycles;\n        " + function +
                            "_inner();\n        const uint32_t at = g_cpu.R[15];\n";
        armv4t::appendf(again, "        if (at != 0x%08Xu && at != 0x%08Xu && at != 0x%08Xu) return;\n", sw.targets[0],
                        sw.targets[1], sw.targets[2]);
        again += "        if (g_runtime_cycles == before) return;\n        g_runtime_resume_pc = at;\n    }\n";
        b.bodies.emplace(function + kTracedSuffix, again);
        f.end = address + kTable;
        for (size_t k = 0; k < 3; ++k) f.loop_copies.push_back({sw.targets[k], k < 2 ? sw.targets[k + 1] : end});
        const std::string text =
            tolvane::emit_function_body_str(f, probe.code.data(), probe.code.size(), address, {}, nullptr, nullptr);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(text.find("case " + hex(sw.targets[k]) + "u: _clk") == std::string::npos, k == 3)
                << "case " << k << " in " << place.name << "\n" << text;
        b.bodies.emplace(function, text);
        for (const WaitSetting& wait : kWaits) {
            for (uint32_t v = 0; v < kSetups[si].variants; ++v) {
                Case c = snippet_case(g, s, kSetups[si], place, address, wait, v);
                c.function = function;
                c.what = "table switch, variant " + std::to_string(v) + " in " + place.name + " under " + wait.name +
                         " waits";
                add_case(b, std::move(c));
            }
        }
    }
    // A case's entry asks the yield check, which the picture unit's frame boundary would
    // answer: the entry hook keeps it out of the way, as for the loop copies above.
    g_case_entry_hook = [](uint32_t) { g_runtime_yielded_vblank_start = g_runtime_vblank_starts; };
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Tcc);
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Gxx);
    g_case_entry_hook = nullptr;
}

// Code the cartridge copies to work RAM, as the module translates it: one text from a fixed
// origin that runs wherever its bytes are found, entered with that base, checking its bytes
// before each instruction. Both twins are templates, so that the one counting the
// instructions stops where the other does.
void add_template_bodies(Batch& b, const std::string& function, const Case& c) {
    constexpr uint32_t kOrigin = 0x03000000u;
    tolvane::Function f;
    f.start = kOrigin;
    f.end = kOrigin + uint32_t(c.code.size());
    f.source = c.address;
    f.mode = c.thumb ? tolvane::CpuMode::Thumb : tolvane::CpuMode::ARM;
    std::string entry;
    armv4t::appendf(entry, "    g_runtime_native_ram_base = 0x%08Xu;\n", c.address);
    for (const bool traced : {false, true})
        b.bodies.emplace(function + (traced ? kTracedSuffix : ""),
                         entry + tolvane::emit_function_body_str(f, c.code.data(), c.code.size(), c.address, {}, nullptr,
                                                                 nullptr, true, traced));
}

// The snippets at the work-RAM places again, as templates. The loops' bodies still run in a
// block's test-free copy.
TEST(CodegenDifferential, SnippetsAsWorkRamTemplates) {
    const std::vector<Snippet> snippets = load_snippets();
    ASSERT_EQ(snippets.size(), sizeof kSetups / sizeof kSetups[0]);
    Generator g(0x7E3Au);
    Batch b;
    b.rom = random_bytes(g, kRomSize);
    for (size_t si = 0; si < snippets.size(); ++si) {
        const Snippet& s = snippets[si];
        for (size_t pi = 1; pi < 3; ++pi) {
            const Place& place = kPlaces[pi];
            const uint32_t address = place.code_base + 0x100 * uint32_t(si) + (s.offset & 3u);
            const std::string function = "template_" + std::to_string(si) + "_" + std::to_string(pi);
            for (const WaitSetting& wait : kWaits) {
                for (uint32_t v = 0; v < kSetups[si].variants; ++v) {
                    Case c = snippet_case(g, s, kSetups[si], place, address, wait, v);
                    c.function = function;
                    c.what = "snippet " + s.name + " as a template, variant " + std::to_string(v) + " in " +
                             place.name + " under " + wait.name + " waits";
                    if (!b.bodies.count(function)) add_template_bodies(b, function, c);
                    add_case(b, std::move(c));
                }
            }
        }
    }
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Tcc);
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Gxx);
    for (size_t si = 0; si < snippets.size(); ++si)
        for (const char* loop :
             {"counted_loop", "timer_in_block", "irq_in_block", "dma_in_loop", "waitcnt_in_loop", "video_memory_loop"})
            if (snippets[si].name == loop) {
                const std::string& body = b.bodies.at("template_" + std::to_string(si) + "_1");
                EXPECT_NE(body.find("goto S_"), std::string::npos) << loop << " has no block guard";
            }
}

// Random encodings at the work-RAM places, as templates: every instruction class in the forms
// a template's run-time addresses give it.
TEST(CodegenDifferential, RandomEncodingsAsWorkRamTemplates) {
    const Batch all = random_batch(0x7E3A0618u, 600);
    ASSERT_FALSE(testing::Test::HasFailure());
    Batch b;
    b.rom = all.rom;
    for (const Case& c : all.cases) {
        if ((c.address >> 24) == 0x08) continue;
        add_template_bodies(b, c.function, c);
        b.cases.push_back(c);
    }
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Tcc);
}

// A template whose loop stores over an instruction of its own body: where the store changes only
// a live immediate the loop goes on with the new one; where it changes more, the next pass stops
// before that instruction, everything up to it done and counted, as the interpreter runs it.
TEST(CodegenDifferential, TemplatesThatRewriteTheirOwnLoop) {
    struct Rewrite {
        const char* what;
        uint32_t word;  // stored over the ADD at +4
    };
    const Rewrite rewrites[] = {{"the ADD's immediate", 0xE2800002u},  // add r0, r0, #2
                                {"the ADD into a SUB", 0xE2400001u},   // sub r0, r0, #1
                                {"the same word", 0xE2800001u}};
    //   mov r1, #3; loop: add r0, r0, #1; str r2, [r3]; subs r1, r1, #1; bne loop
    const std::vector<uint32_t> code = {0xE3A01003u, 0xE2800001u, 0xE5832000u, 0xE2511001u, 0x1AFFFFFBu};
    std::vector<uint32_t> words;
    for (const Rewrite& r : rewrites) words.push_back(r.word);
    Batch b = store_batch(code, 0x5E1Fu, "rewrite", words, 4,
                          [&](Batch& b, Case c, size_t wi, const Place& place, const WaitSetting& wait) {
                              c.what = std::string("a loop rewriting ") + rewrites[wi].what + " in " + place.name +
                                       " under " + wait.name + " waits";
                              if (!b.bodies.count(c.function)) add_template_bodies(b, c.function, c);
                              add_case(b, std::move(c));
                          });
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Tcc);
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Gxx);
}

// A loop's test-free copy compares its block's bytes once at its guard and again after each
// store: a store in the loop over a later instruction of the same block (the rest of the pass
// runs per instruction from the store on), a store before the loop over one of its instructions
// (the guard fails on entering it; a live immediate's change lets it pass), and stores that
// miss the code (the guard passes on every pass). Each run stops where the interpreter's does.
TEST(CodegenDifferential, TemplateLoopGuardsAgainstTheirOwnStores) {
    struct Fixture {
        const char* what;
        bool thumb;
        std::vector<uint32_t> code;
        uint32_t target;  // the store's address, as an offset from the code
        uint32_t word;    // stored there
    };
    // A store over the next instruction or the one after changes what the pipeline holds
    // already (two ahead): their old bytes run once more, on the interpreter from the opcodes
    // as fetched.
    //   mov r1, #3; loop: add r0, r0, #1; str r2, [r3]; add r4, r4, #1; add r5, r5, #1;
    //   subs r1, r1, #1; bne loop
    const std::vector<uint32_t> later = {0xE3A01003u, 0xE2800001u, 0xE5832000u, 0xE2844001u,
                                         0xE2855001u, 0xE2511001u, 0x1AFFFFF9u};
    //   the same with stmia r3, {r2} for the store
    std::vector<uint32_t> later_stm = later;
    later_stm[2] = 0xE8830004u;
    //   mov r1, #3; loop: str r2, [r3]; add r4, r4, #1; add r5, r5, #1; add r0, r0, #1;
    //   subs r1, r1, #1; bne loop
    const std::vector<uint32_t> later_live = {0xE3A01003u, 0xE5832000u, 0xE2844001u, 0xE2855001u,
                                              0xE2800001u, 0xE2511001u, 0x1AFFFFF9u};
    //   str r2, [r3]; mov r1, #3; loop: add r0, r0, #1; add r4, r4, #1; subs r1, r1, #1; bne loop
    const std::vector<uint32_t> before = {0xE5832000u, 0xE3A01003u, 0xE2800001u, 0xE2844001u, 0xE2511001u,
                                          0x1AFFFFFBu};
    //   loop: adds r0, #1; strh r2, [r3]; adds r4, #1; adds r5, #1; subs r1, #1; bne loop
    const std::vector<uint32_t> thumb = {0x3001u, 0x801Au, 0x3401u, 0x3501u, 0x3901u, 0xD1F9u};
    const Fixture fixtures[] = {
        {"the next ADD into a SUB", false, later, 12, 0xE2444001u},
        {"the ADD after the next into a SUB", false, later, 16, 0xE2455001u},
        {"the next ADD's live immediate", false, later, 12, 0xE2844002u},
        {"the ADD after the next by an STM", false, later_stm, 16, 0xE2455001u},
        {"a later SUBS into a SUBS by 3", false, later, 20, 0xE2511003u},
        {"a later SUBS with the same word", false, later, 20, 0xE2511001u},
        {"a later ADD's live immediate", false, later_live, 16, 0xE2800002u},
        {"a later ADD into a SUB", false, later_live, 16, 0xE2400001u},
        {"the loop's ADD into a SUB before it starts", false, before, 12, 0xE2444001u},
        {"the loop's live immediate before it starts", false, before, 12, 0xE2844002u},
        {"data past the code", false, later, 0x40, 0xE2511003u},
        {"the next Thumb ADDS into a SUBS", true, thumb, 4, 0x3C01u},
        {"the Thumb ADDS after the next into a SUBS", true, thumb, 6, 0x3D01u},
        {"a later Thumb SUBS into a SUBS by 3", true, thumb, 8, 0x3903u},
        {"a later Thumb SUBS with the same halfword", true, thumb, 8, 0x3901u},
        {"Thumb data past the code", true, thumb, 0x40, 0x3903u},
    };
    Generator g(0x5E20u);
    Batch b;
    b.rom = random_bytes(g, kRomSize);
    for (size_t fi = 0; fi < sizeof fixtures / sizeof fixtures[0]; ++fi) {
        const Fixture& f = fixtures[fi];
        // A copy across the end of IWRAM does not lie in place: its checks read the live bytes
        // through the runtime.
        const std::pair<const char*, uint32_t> wheres[] = {{kPlaces[1].name, kPlaces[1].code_base + 0x80 * uint32_t(fi)},
                                                           {kPlaces[2].name, kPlaces[2].code_base + 0x80 * uint32_t(fi)},
                                                           {"a copy across IWRAM's end", 0x03008000u - 8u}};
        for (size_t wi = 0; wi < 3; ++wi) {
            const auto& [place, address] = wheres[wi];
            const std::string function = "own_store_" + std::to_string(fi) + "_" + std::to_string(wi);
            for (const WaitSetting& wait : kWaits) {
                Case c;
                c.address = address;
                c.thumb = f.thumb;
                c.waitcnt = wait.waitcnt;
                for (uint32_t w : f.code)
                    for (int i = 0; i < (f.thumb ? 2 : 4); ++i) c.code.push_back(uint8_t(w >> (8 * i)));
                c.cpu.cpsr = f.thumb ? 0x3Fu : 0x1Fu;
                c.cpu.R[1] = 3;
                c.cpu.R[2] = f.word;
                c.cpu.R[3] = address + f.target;
                c.function = function;
                c.what = std::string("a template's store over ") + f.what + " in " + place + " under " + wait.name +
                         " waits";
                if (!b.bodies.count(function)) add_template_bodies(b, function, c);
                add_case(b, std::move(c));
            }
        }
    }
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Tcc);
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Gxx);
    // The loops run in a test-free copy whose bytes are compared at its guard.
    for (size_t fi = 0; fi < sizeof fixtures / sizeof fixtures[0]; ++fi) {
        const std::string& body = b.bodies.at("own_store_" + std::to_string(fi) + "_0");
        EXPECT_NE(body.find("goto S_"), std::string::npos) << fixtures[fi].what << ": no block guard";
        EXPECT_NE(body.find("TOLVANE_LOAD(uint"), std::string::npos) << fixtures[fi].what << ": no block compare";
    }
}

// ---- literal pools ----------------------------------------------------------------------------

// A device on the cartridge's port that drives its input pins (the odd ones high).
class PinDriver : public gba::GpioDevice {
public:
    bool gpio_active() const override { return true; }
    void gpio_write(uint8_t) override {}
    int gpio_drive(uint8_t pin) const override { return pin & 1; }
};

uint32_t arm_load(IrOp op, unsigned rd, unsigned rn, int32_t offset, uint32_t cond = 0xE) {
    const uint32_t up = offset >= 0 ? 1u << 23 : 0, imm = uint32_t(offset >= 0 ? offset : -offset);
    const uint32_t head = (cond << 28) | up | (rn << 16) | (rd << 12);
    switch (op) {
    case IrOp::LDR: return head | 0x05100000u | imm;
    case IrOp::LDRB: return head | 0x05500000u | imm;
    default: {  // the halfword and signed forms, immediate split in two nibbles
        const uint32_t sh = op == IrOp::LDRH ? 0xB0u : op == IrOp::LDRSB ? 0xD0u : 0xF0u;
        return head | 0x01500000u | ((imm >> 4) << 8) | sh | (imm & 0xFu);
    }
    }
}

uint32_t arm_pc_load(IrOp op, unsigned rd, int32_t offset, uint32_t cond = 0xE) {
    return arm_load(op, rd, 15, offset, cond);
}

// PC-relative loads of every width from cartridge code translated from the whole image: the
// ones that reach the port's registers at 0xC4-0xC9 still read the bus and see the port as the
// interpreter does, the pools beside them and up to the image's last byte fold, and a load
// past the image's end reads what the empty bus returns. Pools in work RAM never fold.
TEST(CodegenDifferential, LiteralPoolsBesideTheCartridgePort) {
    Generator g(0x11FE7u);
    Batch b;
    b.rom = random_bytes(g, kRomSize);
    struct Function {
        const char* name;
        uint32_t address;
        bool thumb;
        std::vector<uint32_t> code;
    };
    const Function functions[] = {
        {"port_arm", 0x08000090u, false,
         {arm_pc_load(IrOp::LDR, 0, 0x2C),     // 0xC4: the port's data, direction in the upper half
          arm_pc_load(IrOp::LDRH, 1, 0x2C),    // 0xC8: read enable
          arm_pc_load(IrOp::LDRB, 2, 0x26),    // 0xC6: direction
          arm_pc_load(IrOp::LDRSH, 3, 0x1F),   // 0xC3 misaligned: the byte below the port
          arm_pc_load(IrOp::LDR, 4, 0x30),     // 0xD8
          arm_pc_load(IrOp::LDRH, 5, 0x36),    // 0xE2
          arm_pc_load(IrOp::LDRSB, 6, 0x3B),   // 0xEB
          arm_pc_load(IrOp::LDR, 7, 0x2F),     // 0xE3, a rotated word
          arm_pc_load(IrOp::LDRSH, 8, 0x31),   // 0xE9, misaligned: the byte
          arm_pc_load(IrOp::LDRH, 9, 0x2F),    // 0xE3, a rotated halfword
          arm_pc_load(IrOp::LDR, 10, -0x18, 0x1)}},  // 0xA8 with NE: code below the port
        {"port_thumb", 0x080000BCu, true,
         {0x4801u,    // ldr r0, [pc, #4]: 0xC4
          0x4907u,    // ldr r1, [pc, #28]: 0xDC
          0x4A09u}},  // ldr r2, [pc, #36]: 0xE8
        {"image_end", 0x0803FFE0u, false,
         {arm_pc_load(IrOp::LDR, 0, 0x14),     // the image's last word
          arm_pc_load(IrOp::LDR, 1, 0x14),     // past the end
          arm_pc_load(IrOp::LDRH, 2, 0x16),    // the last halfword
          arm_pc_load(IrOp::LDRSB, 3, -0x10)}},
        // A pool in work RAM is read where it lies, after a store into it too.
        {"ram_pool_iwram", 0x03000200u, false,
         {0xE58F1010u,  // str r1, [pc, #16]: past the code, read back below
          arm_pc_load(IrOp::LDR, 2, 0xC), arm_pc_load(IrOp::LDRH, 3, 0xA), arm_pc_load(IrOp::LDRSB, 4, -9),
          arm_pc_load(IrOp::LDR, 5, 0x11)}},
        {"ram_pool_ewram", 0x02000200u, false,
         {0xE58F1008u, arm_pc_load(IrOp::LDR, 2, 4), arm_pc_load(IrOp::LDRSH, 3, 0xF)}},
        {"ram_pool_thumb", 0x03000302u, true, {0x4801u, 0x4902u, 0x4A7Fu}},
    };
    const std::array<uint8_t, 3> ports[] = {{1, 0x5, 0xA}, {1, 0x0, 0x3}, {0, 0xF, 0x6}};
    for (const Function& fn : functions) {
        std::vector<uint8_t> code;
        for (uint32_t w : fn.code)
            for (unsigned i = 0; i < (fn.thumb ? 2u : 4u); ++i) code.push_back(uint8_t(w >> (8 * i)));
        for (const WaitSetting& wait : kWaits) {
            for (const auto& port : ports) {
                Case c;
                c.address = fn.address;
                c.thumb = fn.thumb;
                c.code = code;
                c.waitcnt = wait.waitcnt;
                c.cpu = g.state();
                c.cpu.cpsr = (c.cpu.cpsr & ~0x3Fu) | 0x1Fu | (fn.thumb ? 0x20u : 0u);
                c.port = port;
                c.whole_image = (fn.address >> 24) == 0x08;
                if (!c.whole_image) c.memory.push_back({fn.address + uint32_t(code.size()), random_bytes(g, 0x400)});
                c.function = fn.name;
                c.what = std::string(fn.name) + " under " + wait.name + " waits, port read enable " +
                         std::to_string(port[0]);
                add_case(b, std::move(c));
            }
        }
    }
    emit_bodies(b);
    auto word = [&](uint32_t a) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(b.rom[(a & 0x3FFFFu) + i]) << (8 * i);
        return v;
    };
    auto folds = [&](const char* function, uint32_t at, uint32_t value) {
        return b.bodies.at(function).find("_rom)) _v_" + hex(at).substr(2) + " = " + hex(value) + "u;") !=
               std::string::npos;
    };
    struct Expect {
        const char* function;
        uint32_t at;
        bool folded;
        uint32_t value;
    } expects[] = {
        {"port_arm", 0x08000090u, false, word(0xC4)},
        {"port_arm", 0x08000094u, false, word(0xC8) & 0xFFFFu},
        {"port_arm", 0x08000098u, false, word(0xC4) >> 16 & 0xFFu},
        {"port_arm", 0x080000A0u, true, word(0xD8)},
        {"port_arm", 0x080000A4u, true, word(0xE0) >> 16},
        {"port_arm", 0x080000ACu, true, (word(0xE0) >> 24) | (word(0xE0) << 8)},
        {"port_thumb", 0x080000BCu, false, word(0xC4)},
        {"port_thumb", 0x080000BEu, true, word(0xDC)},
        {"image_end", 0x0803FFE0u, true, word(0x3FFFC)},
        {"image_end", 0x0803FFE4u, false, 0},
    };
    for (const Expect& e : expects)
        EXPECT_EQ(folds(e.function, e.at, e.value), e.folded) << e.function << " at " << hex(e.at);
    EXPECT_EQ(b.bodies.at("image_end").find("_rom)) _v_0803FFE4"), std::string::npos) << "a load past the image folded";
    PinDriver driver;
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Tcc, &driver);
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Gxx, &driver);
}

// Loads of every width from the cartridge at addresses known only at run time, by code in the
// cartridge (which reads the image in place) and the same code in IWRAM (which goes to the bus):
// the port's registers and the bytes below them still read the bus and see the port, the first
// bytes past them, a mirror and the image's last ones read the image, and reads past its end
// or in the EEPROM window read what the bus returns.
TEST(CodegenDifferential, CartridgeReadsAtRunTimeAddresses) {
    Generator g(0xCA27u);
    Batch b;
    b.rom = random_bytes(g, kRomSize);
    struct Function {
        const char* name;
        bool thumb;
        std::vector<uint32_t> code;
    };
    const Function functions[] = {
        {"cart_arm", false,
         {arm_load(IrOp::LDR, 0, 8, 0),       // 0xC4: the port's data, direction in the upper half
          arm_load(IrOp::LDRH, 1, 8, 4),      // 0xC8: read enable
          arm_load(IrOp::LDRB, 2, 8, 2),      // 0xC6: direction
          arm_load(IrOp::LDRSH, 3, 8, -1),    // 0xC3 misaligned: the byte below the port
          arm_load(IrOp::LDRB, 4, 8, 8),      // 0xCC: the first byte past the port
          arm_load(IrOp::LDR, 5, 9, 0),       // the image's last word
          arm_load(IrOp::LDR, 6, 9, 4),       // past the end
          arm_load(IrOp::LDRSH, 7, 9, 3),     // the image's last byte, misaligned
          arm_load(IrOp::LDRH, 11, 10, 2),    // a mirror in the second wait region
          arm_load(IrOp::LDRSB, 0, 10, 9),
          arm_load(IrOp::LDR, 1, 10, 3),      // a rotated word
          arm_load(IrOp::LDR, 2, 12, 0)}},    // the EEPROM window
        {"cart_thumb", true,
         {0x6808u,    // ldr r0, [r1]: 0xC0, below the port
          0x5E8Cu,    // ldrsh r4, [r1, r2]: 0xC4
          0x8A0Du,    // ldrh r5, [r1, #16]: 0xD0
          0x7B0Eu,    // ldrb r6, [r1, #12]: 0xCC
          0x881Fu,    // ldrh r7, [r3]: the image's last halfword
          0x685Fu,    // ldr r7, [r3, #4]: past the end
          0x5698u}},  // ldrsb r0, [r3, r2]: past the end
    };
    const uint32_t places[] = {0x08000300u, 0x03000300u};
    const std::array<uint8_t, 3> ports[] = {{1, 0x5, 0xA}, {0, 0xF, 0x6}};
    for (const Function& fn : functions) {
        std::vector<uint8_t> code;
        for (uint32_t w : fn.code)
            for (unsigned i = 0; i < (fn.thumb ? 2u : 4u); ++i) code.push_back(uint8_t(w >> (8 * i)));
        for (uint32_t base : places) {
            const uint32_t place = base + (fn.thumb ? 0x100u : 0u);
            for (const WaitSetting& wait : kWaits) {
                for (const auto& port : ports) {
                    Case c;
                    c.address = place;
                    c.thumb = fn.thumb;
                    c.code = code;
                    c.waitcnt = wait.waitcnt;
                    c.cpu = g.state();
                    c.cpu.cpsr = (c.cpu.cpsr & ~0x3Fu) | 0x1Fu | (fn.thumb ? 0x20u : 0u);
                    c.cpu.R[1] = 0x080000C0u;
                    c.cpu.R[2] = 4u;
                    c.cpu.R[3] = 0x0803FFFEu;
                    c.cpu.R[8] = 0x080000C4u;
                    c.cpu.R[9] = 0x0803FFFCu;
                    c.cpu.R[10] = 0x0A0012E0u;
                    c.cpu.R[12] = 0x0D000100u;
                    c.port = port;
                    c.function = std::string(fn.name) + "_" + hex(place).substr(2);
                    c.what = c.function + " under " + wait.name + " waits, port read enable " + std::to_string(port[0]);
                    add_case(b, std::move(c));
                }
            }
        }
    }
    emit_bodies(b);
    EXPECT_NE(b.bodies.at("cart_arm_08000300").find("tolvane_cart_read16("), std::string::npos);
    EXPECT_EQ(b.bodies.at("cart_arm_03000300").find("tolvane_cart_read"), std::string::npos)
        << "code in work RAM reads the cartridge through the bus";
    PinDriver driver;
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Tcc, &driver);
    run_cases(b.cases, b.bodies, b.rom, codegen_test::Compiler::Gxx, &driver);
}

} // namespace
