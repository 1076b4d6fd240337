// The overlay translation unit: its fixed text around one function, the exports, and its
// meaning when compiled by tcc (as C) and g++ (as C++) against a callbacks table of test
// doubles, which shows that every name of the text reaches the slot it must.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstddef>
#include <string>
#include <vector>

#include "c_unit.h"
#include "overlay_image.h"
#include "recompiler/overlay_compile.h"
#include "recompiler/overlay_emit.h"
#include "support/testdata.h"

namespace {

using namespace overlay_test;

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

std::string emit(uint32_t pc, bool thumb, uint32_t* end = nullptr, tolvane::FunctionBlock* span = nullptr) {
    const std::vector<uint8_t> img = image();
    return tolvane::emit_overlay_c(pc, thumb, img.data(), img.size(), kBase, end, nullptr, span);
}

TEST(OverlayUnit, TableLayoutIsTheAbi) {
    EXPECT_EQ(sizeof(GbaOverlayCallbacks), 568u);
    EXPECT_EQ(sizeof(TolvaneOverlayLink), 40u);
    EXPECT_EQ(offsetof(TolvaneOverlayLink, fn), 16u);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, abi), 0u);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, cpu), 8u);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, dispatch), 8u * 22);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, should_yield), 8u * 28);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, function_entry_hook), 8u * 44);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, mod_function_entry), 8u * 46);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, waits), 8u * 48);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, resume_pc), 8u * 51);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, deadline), 8u * 52);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, tail_dispatch), 8u * 57);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, direct_memory), 8u * 58);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, thumb_alu_imm_override), 8u * 60);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, shadow_tick), 8u * 61);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, mod_hooks_active), 8u * 62);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, self_loops), 8u * 63);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, self_passes), 8u * 64);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, link_gen), 8u * 65);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, tail_link), 8u * 69);
    EXPECT_EQ(offsetof(GbaOverlayCallbacks, call_stack), 8u * 70);
}

struct UnitCase {
    uint32_t pc;
    bool thumb;
    uint32_t end;
};

class OverlayUnitText : public ::testing::TestWithParam<UnitCase> {};

TEST_P(OverlayUnitText, HasTheFixedHeadOneFunctionAndItsModCheck) {
    const UnitCase& c = GetParam();
    uint32_t end = 0;
    tolvane::FunctionBlock span;
    const std::string unit = emit(c.pc, c.thumb, &end, &span);
    ASSERT_FALSE(unit.empty());
    EXPECT_EQ(end, c.end);
    // The bytes the body was translated from hold the function.
    EXPECT_LE(span.start, c.pc);
    EXPECT_GE(span.end, c.end);
    char head[320];
    std::snprintf(head, sizeof head,
                  "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n"
                  "// function 0x%08X mode=%s end=0x%08X\n// bytes 0x%08X-0x%08X\n"
                  "#include \"overlay_runtime_arm.h\"\n\n#ifdef _WIN32\n",
                  c.pc, c.thumb ? "thumb" : "arm", c.end, span.start, span.end);
    EXPECT_EQ(unit.rfind(head, 0), 0u) << unit.substr(0, 300);
    EXPECT_NE(unit.find("#define OVL_EXPORT extern \"C\" OVL_DLLEXPORT\n#else\n#define OVL_EXPORT OVL_DLLEXPORT\n#endif\n\n"
                        "const GbaOverlayCallbacks* g_ovl = 0;\n"
                        "OVL_EXPORT uint32_t overlay_abi(void) { return " + std::to_string(tolvane::kOverlayAbiVersion) + "u; }\n"
                        "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) {\n    g_ovl = cb;\n"
                        "    tolvane_ovl_bind(cb);\n}\n\n"),
              std::string::npos);
    char fn[64], mod[96];
    std::snprintf(fn, sizeof fn, "OVL_EXPORT void func_%08X(void) {\n", c.pc);
    std::snprintf(mod, sizeof mod, "    if (TOLVANE_MOD_ENTRY(0x%08Xu, %su)) return;\n", c.pc,
                  c.thumb ? "1" : "0");
    EXPECT_EQ(count(unit, "OVL_EXPORT void func_"), 1u);
    EXPECT_EQ(count(unit, fn), 1u);
    EXPECT_EQ(count(unit, mod), 1u);
    EXPECT_EQ(unit.substr(unit.size() - 2), "}\n");
    // No module function is named: what the unit calls or jumps to by name is a link of its own.
    EXPECT_EQ(count(unit, "gf_"), 0u);
    for (size_t at = unit.find("TOLVANE_TAIL_CALL("); at != std::string::npos; at = unit.find("TOLVANE_TAIL_CALL(", at + 1)) {
        const std::string name = unit.substr(at + 18, unit.find(')', at) - at - 18);
        EXPECT_EQ(count(unit, "static void " + name + "_tail(void) { TOLVANE_LINK_TAIL(" + name + "_s); }"), 1u) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Functions, OverlayUnitText,
                         ::testing::Values(UnitCase{kAddOne, true, kAddOne + 6}, UnitCase{kCaller, true, kCaller + 6},
                                           UnitCase{kSpin, true, kSpin + 4},
                                           UnitCase{kCopyWord, false, kCopyWord + 12}));

TEST(OverlayUnit, CallsGoThroughTheRuntimeAndSelfBranchesStayInside) {
    const std::string caller = emit(kCaller, true);
    EXPECT_NE(caller.find("tolvane_call_push(0x08000B06u);"), std::string::npos) << caller;
    // The BL's two halves: the target comes from the LR the first half set, as in the module.
    EXPECT_NE(caller.find("(_r14 + 0x00000FB6u) & ~1u;"), std::string::npos);
    EXPECT_NE(caller.find("runtime_dispatch(_blt_08000B04);"), std::string::npos);
    // The pair's known target is called through the unit's link to it, the fall-through after
    // the call jumps through another.
    EXPECT_NE(caller.find("if (_blt_08000B04 == 0x08000ABCu) _lk_08000B00_08000ABCt(); else"), std::string::npos);
    EXPECT_NE(caller.find("TOLVANE_TAIL_CALL(_lk_08000B00_08000B06t);"), std::string::npos);
    const std::string spin = emit(kSpin, true);
    EXPECT_NE(spin.find("goto L_08000B10;"), std::string::npos) << spin;
}

// An overlay of cartridge code takes its literal pool from the image, as the module does; the
// same bytes translated from work RAM read the pool where it lies (it may be rewritten).
TEST(OverlayUnit, CartridgePoolsFoldAndWorkRamPoolsDoNot) {
    std::vector<uint8_t> img = image();
    const uint32_t at = kBase + 0xE00;
    put16(img, at, 0x4800);  // ldr r0, [pc, #0]
    put16(img, at + 2, 0x4770);
    put32(img, at + 4, 0xCAFEF00Du);
    const std::string folded = "_v_08000E00 = 0xCAFEF00Du;";
    const std::string rom = tolvane::emit_overlay_c(at, true, img.data(), img.size(), kBase, nullptr, nullptr, nullptr);
    EXPECT_NE(rom.find(folded), std::string::npos) << rom;
    const std::vector<uint8_t> ram(img.begin() + 0xE00, img.begin() + 0xE08);
    const std::string copy = tolvane::emit_overlay_c(0x03000000u, true, ram.data(), ram.size(), 0x03000000u, nullptr,
                                                     nullptr, nullptr);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.find("0xCAFEF00Du"), std::string::npos) << copy;
    EXPECT_NE(copy.find("_riw ? _riw + 0x4u : 0"), std::string::npos) << "the pool is read in place";
}

// A function whose loop runs through the function after it counts that body; asked with its
// loop bodies, the unit takes it in: the back-edge is a jump inside the unit, the copy starts
// with that function's entry (its mod check among it), and the unit's bytes cover the copy.
// A function with no such loop has no unit with loop bodies. Where a function goes on into the
// next one's bytes is found by the same walk.
TEST(OverlayUnit, LoopBodiesAreCountedAndTakenInOnlyWhenAsked) {
    const std::vector<uint8_t> img = image();
    struct Case {
        const char* what;
        uint32_t pc;
        bool loops;
        bool empty;
        uint32_t loop_bodies, span_end;
        bool copied;  // kLoopTail's body is in the unit
        uint32_t falls_into;
    } cases[] = {
        {"the head, plain", kLoopHead, false, false, 1, kLoopTail, false, kLoopTail},
        {"the head, with its loop bodies", kLoopHead, true, false, 1, kLoopEnd, true, kLoopTail},
        {"the tail: its loop is the head's", kLoopTail, true, true, 0, 0, false, 0},
        {"the tail, plain: it returns", kLoopTail, false, false, 0, kLoopEnd, false, 0},
        {"the set-up before the loop", kLoopStart, true, true, 0, 0, false, 0},
        {"the set-up, plain", kLoopStart, false, false, 0, kLoopHead, false, kLoopHead},
        {"no loop at all", kAddOne, true, true, 0, 0, false, 0},
        {"a branch to itself", kSpin, false, false, 0, kSpin + 4, false, 0},
        {"a test that skips the rest, which returns", kSkip, false, false, 0, kSkipTarget, false, kSkipTarget},
        {"into the image's end: no function there", kBase + 0xFFE, false, false, 0, kBase + 0x1000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t end = 0, bodies = 99;
        tolvane::FunctionBlock span;
        const std::string unit =
            tolvane::emit_overlay_c(c.pc, true, img.data(), img.size(), kBase, &end, nullptr, &span, c.loops, &bodies);
        const uint32_t falls = tolvane::overlay_function_runs_into(c.pc, true, img.data(), img.size(), kBase);
        ASSERT_EQ(unit.empty(), c.empty) << unit;
        if (c.empty) continue;
        EXPECT_EQ(bodies, c.loop_bodies);
        EXPECT_EQ(falls, c.falls_into);
        EXPECT_EQ(span.end, c.span_end);
        EXPECT_EQ(end, c.loops ? kLoopTail : c.span_end) << "the function's own end stays";
        EXPECT_EQ(count(unit, "\n// loop bodies 1\n"), c.loop_bodies);
        // The tail's instructions, its back-edge among them, and its entry's mod check.
        const size_t tail = c.copied || c.pc == kLoopTail ? 1u : 0u;
        EXPECT_EQ(count(unit, "/* 08000F4E  08000f4e T bne 0x08000f44 */"), tail);
        EXPECT_EQ(count(unit, "TOLVANE_MOD_ENTRY(0x08000F4Cu, 1u)"), tail);
        if (c.pc == kLoopHead) {
            // Into the tail by its link (the branch over the middle and the fall-through), or
            // not at all.
            EXPECT_EQ(count(unit, "TOLVANE_TAIL_CALL(_lk_08000F44_08000F4Ct);"), c.copied ? 0u : 2u);
        }
    }
}

std::string case_in_place(uint32_t target) {
    char text[40];
    std::snprintf(text, sizeof text, "case 0x%08Xu: _clk", target);
    return text;
}

// A loop head whose switch takes its table's base from the function's set-up before it: the
// walk from the head alone cannot place the table, the one from the function's entry (the
// prologue before the head) can. The plain unit counts the cases among the loop's bodies and
// holds none; the unit with them goes to each case in place. Without an entry before the head,
// or with the table outside the cartridge, the cases stay the dispatcher's.
TEST(OverlayUnit, ThumbSwitchCasesComeFromTheFunctionsEntry) {
    struct Case {
        const char* what;
        void (*change)(std::vector<uint8_t>&);
        uint32_t loop_bodies;
    } cases[] = {
        {"the table in the cartridge", [](std::vector<uint8_t>&) {}, 4},
        {"the table in work RAM", [](std::vector<uint8_t>& img) { put32(img, kSwitchEnd, 0x0300002Cu); }, 0},
        {"no entry before the head", [](std::vector<uint8_t>& img) { put16(img, kSwitchEntry, 0x0000); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img = image();
        c.change(img);
        uint32_t end = 0, bodies = 99;
        tolvane::FunctionBlock span;
        const std::string plain = tolvane::emit_overlay_c(kSwitchHead, true, img.data(), img.size(), kBase, &end,
                                                          nullptr, &span, false, &bodies);
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(end, kSwitchSite + 2);
        EXPECT_EQ(span.end, kSwitchSite + 2);
        EXPECT_EQ(bodies, c.loop_bodies);
        const std::string loops = tolvane::emit_overlay_c(kSwitchHead, true, img.data(), img.size(), kBase, &end,
                                                          nullptr, &span, true, &bodies);
        EXPECT_EQ(loops.empty(), c.loop_bodies == 0);
        if (loops.empty()) continue;
        EXPECT_EQ(end, kSwitchSite + 2) << "the function's own end stays";
        EXPECT_EQ(span.end, kSwitchEnd);
        for (const uint32_t t : kSwitchCases) {
            EXPECT_EQ(count(plain, case_in_place(t)), 0u);
            EXPECT_EQ(count(loops, case_in_place(t)), 1u) << loops;
        }
    }
}

TEST(OverlayUnit, NoFunctionOfThatModeGivesNothingAndLeavesTheEnd) {
    struct Miss {
        uint32_t pc;
        bool thumb;
    };
    for (const Miss m : {Miss{kThumbOnly, false}, Miss{kBase + 0x2000, true}}) {
        uint32_t end = 0xDEADBEEFu;
        EXPECT_TRUE(emit(m.pc, m.thumb, &end).empty()) << std::hex << m.pc;
        EXPECT_EQ(end, 0xDEADBEEFu);
    }
    EXPECT_FALSE(emit(kThumbOnly, true).empty());
}

// ---- the unit compiled and run against test doubles ------------------------------------------

struct Doubles {
    ArmCpuState cpu{};
    RuntimeWaitTable waits{};
    uint32_t insn_trace = 0, trace_enabled = 0, resume_pc = 0, break_pc = 0, shadow_tick = 0, mod_hooks_active = 0;
    uint32_t self_loops = 0;
    uint64_t self_passes = 0;
    uint64_t cycles = 0;
    uint64_t deadline = 0;  // 0: the runtime is asked at every instruction's end
    uint32_t tail[2] = {0, 0};
    void* no_observer = nullptr;
    uint32_t untimed = 0;
    // No RAM or cartridge in place: every access is seen.
    RuntimeDirectMemory direct{nullptr, nullptr, &no_observer, &untimed, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    void* read_override = nullptr;
    void (*entry_hook)(uint32_t) = nullptr;
    std::vector<std::string> calls;
    uint32_t memory[2] = {0x12345678u, 0};
    // The links' words: the generation, what closes them, and what a fill gives.
    uint32_t link_gen = 5;
    bool suspended = false;
    const void* resumable = nullptr;
    const void* force_interp = nullptr;
    uint32_t observed = 0;
    TolvaneOverlayLinkGate gate{&suspended, &resumable, &force_interp, &observed, &trace_enabled};
    TolvaneOverlayLink* tail_link = nullptr;
    bool fill = true;  // the dispatcher keeps its answer for a link's target
    uint64_t hits = 0, native_calls = 0;
    // Full down to its floor: every push and return goes to the recorded runtime functions
    // (a test that looks at the in-place path sets it up).
    RuntimeCallStack call_stack = [] {
        RuntimeCallStack c{};
        c.depth = c.floor = c.hostless = TOLVANE_CALL_RETURN_CAPACITY;
        return c;
    }();
};
Doubles* g_d = nullptr;
// The image a test's reads of the cartridge take their words from (null: the doubles' memory).
const std::vector<uint8_t>* g_cartridge = nullptr;

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

GbaOverlayCallbacks doubles_table(Doubles& d) {
    GbaOverlayCallbacks t{};
    t.abi = tolvane::kOverlayAbiVersion;
    t.cpu = &d.cpu;
    t.insn_trace = &d.insn_trace;
    t.cycles = &d.cycles;
    t.break_pc = &d.break_pc;
    t.trace_enabled = &d.trace_enabled;
    t.waits = &d.waits;
    t.resume_pc = &d.resume_pc;
    t.function_entry_hook = &d.entry_hook;
    t.shadow_tick = &d.shadow_tick;
    t.mod_hooks_active = &d.mod_hooks_active;
    t.self_loops = &d.self_loops;
    t.self_passes = &d.self_passes;
    t.read_u32 = [](uint32_t a) {
        g_d->calls.push_back("read32 " + hex(a));
        return g_d->memory[(a >> 2) & 1];
    };
    t.write_u32 = [](uint32_t a, uint32_t v) {
        g_d->calls.push_back("write32 " + hex(a) + " " + hex(v));
        g_d->memory[(a >> 2) & 1] = v;
    };
    t.deadline = &d.deadline;
    t.tail_dispatch = d.tail;
    t.direct_memory = &d.direct;
    t.bus_read_override = &d.read_override;
    t.event = []() -> uint32_t {
        g_d->calls.push_back("event " + hex(g_d->cpu.R[15]));
        return 0;
    };
    t.event_tick = [] { g_d->calls.push_back("event_tick"); };
    t.yield_check = []() -> uint32_t { return 0; };
    t.mod_function_entry = [](uint32_t pc, uint32_t thumb, ArmCpuState* cpu) {
        g_d->calls.push_back("mod " + hex(pc) + (thumb ? " t" : " a") + (cpu == &g_d->cpu ? "" : " other-cpu"));
        return 0;
    };
    t.call_should_return = [](uint32_t pc) -> uint32_t {
        g_d->calls.push_back("should_return " + hex(pc));
        return 1;
    };
    t.call_push_return = [](uint32_t pc) { g_d->calls.push_back("push " + hex(pc)); };
    t.call_cancel_return = [](uint32_t pc) { g_d->calls.push_back("cancel " + hex(pc)); };
    t.link_gen = &d.link_gen;
    t.link_gate = &d.gate;
    t.tail_link = &d.tail_link;
    t.call_stack = &d.call_stack;
    t.link_call = [](TolvaneOverlayLink* link) {
        g_d->calls.push_back("link_call " + hex(link->target));
        g_d->cpu.R[15] = g_d->cpu.R[14] & ~1u;
        if (!g_d->fill) return;
        link->gen = g_d->link_gen;
        link->resume = 0;
        link->fn = [] {
            g_d->calls.push_back("callee resume " + hex(g_d->resume_pc));
            g_d->cpu.R[15] = g_d->cpu.R[14] & ~1u;
        };
        link->hits = &g_d->hits;
        link->native_calls = &g_d->native_calls;
    };
    t.finish_tail = [] { g_d->calls.push_back("finish_tail"); };
    return t;
}

// The calls of a run that concern links: the dispatch a link stands for and what it runs.
std::vector<std::string> link_calls(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.rfind("link_call", 0) == 0 || c.rfind("callee", 0) == 0 || c.rfind("push", 0) == 0 ||
            c.rfind("cancel", 0) == 0 || c == "finish_tail")
            out.push_back(c);
    return out;
}

class OverlayUnitRun : public ::testing::TestWithParam<codegen_test::Compiler> {};

// Builds the unit of the Thumb function at pc, binds it to table and gives the function (null,
// with *why, where it does not build or lacks a symbol).
using UnitFunction = void (*)();
UnitFunction bound_thumb_unit(codegen_test::Compiler compiler, uint32_t pc, const std::string& tag,
                              const codegen_test::ScratchDir& dir, const GbaOverlayCallbacks& table,
                              tolvane::platform::DynamicLibrary* lib, std::string* why) {
    const std::vector<std::filesystem::path> inc{tolvane_test::source_dir() / "src/generated"};
    if (!codegen_test::load_unit(compiler, emit(pc, true), dir.path(), tag, lib, why, inc)) return nullptr;
    auto init = reinterpret_cast<void (*)(const GbaOverlayCallbacks*)>(lib->symbol("overlay_init"));
    auto fn = reinterpret_cast<void (*)()>(lib->symbol(("func_" + hex(pc)).c_str()));
    if (!init || !fn) {
        *why = "overlay_init or func_" + hex(pc) + " missing";
        return nullptr;
    }
    init(&table);
    return fn;
}

TEST_P(OverlayUnitRun, CompiledUnitReachesTheTableSlots) {
    const codegen_test::Compiler compiler = GetParam();
    codegen_test::ScratchDir dir;
    Doubles d;
    g_d = &d;
    const GbaOverlayCallbacks table = doubles_table(d);
    const std::vector<std::filesystem::path> inc{tolvane_test::source_dir() / "src/generated"};

    struct Run {
        uint32_t pc;
        bool thumb;
        uint32_t hooks_on;
        std::vector<std::string> calls;
        uint32_t r0, r1;
    };
    // With the deadline at 0 the runtime is asked at the end of every instruction, with R15 at
    // the next one; the return ends with the clock's side only. The entry is offered to the mod
    // hooks only while one is on.
    const Run runs[] = {
        {kAddOne, true, 1, {"mod 08000ABC t", "event 08000ABE", "event 08000AC0", "event_tick", "should_return 08000B06"},
         2, 0},
        {kAddOne, true, 0, {"event 08000ABE", "event 08000AC0", "event_tick", "should_return 08000B06"}, 2, 0},
        {kCopyWord, false, 1,
         {"mod 08000C00 a", "read32 03000000", "event 08000C04", "write32 03000004 12345678", "event 08000C08",
          "event_tick", "should_return 08000B06"},
         0x03000000u, 0x12345678u},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(hex(run.pc) + (run.hooks_on ? " hooks on" : " hooks off"));
        d.calls.clear();
        d.mod_hooks_active = run.hooks_on;
        d.cpu = {};
        d.cpu.R[0] = run.thumb ? 0 : 0x03000000u;
        d.cpu.R[14] = 0x08000B07u;
        d.cpu.cpsr = run.thumb ? 0x3Fu : 0x1Fu;
        tolvane::platform::DynamicLibrary lib;
        std::string why;
        ASSERT_TRUE(codegen_test::load_unit(compiler, emit(run.pc, run.thumb), dir.path(), "u" + hex(run.pc) + std::to_string(run.hooks_on), &lib, &why,
                                            inc))
            << why;
        auto abi = reinterpret_cast<uint32_t (*)()>(lib.symbol("overlay_abi"));
        auto init = reinterpret_cast<void (*)(const GbaOverlayCallbacks*)>(lib.symbol("overlay_init"));
        auto fn = reinterpret_cast<void (*)()>(lib.symbol(("func_" + hex(run.pc)).c_str()));
        ASSERT_TRUE(abi && init && fn);
        EXPECT_EQ(abi(), tolvane::kOverlayAbiVersion);
        init(&table);
        const uint64_t cycles_before = d.cycles;
        fn();
        EXPECT_EQ(d.calls, run.calls);
        EXPECT_EQ(d.cpu.R[0], run.r0);
        EXPECT_EQ(d.cpu.R[1], run.r1);
        EXPECT_EQ(d.cpu.R[15], 0x08000B06u) << "the BX wrote the target";
        EXPECT_NE(d.cpu.cpsr & 0x20u, 0u) << "into Thumb state";
        EXPECT_EQ(d.cpu.cpsr & 0xF0000000u, 0u) << "the last flags: 1 + 1 sets none";
        EXPECT_GT(d.cycles, cycles_before) << "the cycles reach the runtime's clock";
        EXPECT_EQ(d.tail[0], 0u) << "a return hands no jump back";
    }
    g_d = nullptr;
}

// A return whose address is on top of the call-return stack pops it in place (the hostless
// mark comes down with it); one that finds another address there, an empty stack down to its
// floor, or a trace looking asks the runtime, which leaves the stack to it.
TEST_P(OverlayUnitRun, ReturnsPopTheTopInPlaceAndAskTheRuntimeOtherwise) {
    const codegen_test::Compiler compiler = GetParam();
    codegen_test::ScratchDir dir;
    Doubles d;
    g_d = &d;
    const GbaOverlayCallbacks table = doubles_table(d);
    tolvane::platform::DynamicLibrary lib;
    std::string why;
    const UnitFunction fn = bound_thumb_unit(compiler, kAddOne, "ret", dir, table, &lib, &why);
    ASSERT_TRUE(fn) << why;
    struct Case {
        const char* name;
        uint32_t top, depth, floor, trace;
        bool in_place;
    };
    const Case cases[] = {
        {"the top is the return", 0x08000B06u, 2, 0, 0, true},
        {"another address on top", 0x08000B10u, 2, 0, 0, false},
        {"nothing above the floor", 0x08000B06u, 2, 2, 0, false},
        {"a trace looks", 0x08000B06u, 2, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.calls.clear();
        d.deadline = ~0ull;
        d.trace_enabled = c.trace;
        d.cpu = {};
        d.cpu.R[14] = 0x08000B07u;
        d.cpu.cpsr = 0x3Fu;
        d.call_stack.entries[0] = 0x08000A00u;
        d.call_stack.entries[c.depth - 1] = c.top;
        d.call_stack.depth = c.depth;
        d.call_stack.floor = c.floor;
        d.call_stack.hostless = c.depth;
        fn();
        const bool asked = std::find(d.calls.begin(), d.calls.end(), "should_return 08000B06") != d.calls.end();
        EXPECT_EQ(asked, !c.in_place);
        EXPECT_EQ(d.call_stack.depth, c.in_place ? c.depth - 1 : c.depth);
        EXPECT_EQ(d.call_stack.hostless, c.in_place ? c.depth - 1 : c.depth);
        EXPECT_EQ(d.cpu.R[15], 0x08000B06u);
    }
    d.trace_enabled = 0;
    g_d = nullptr;
}

// A branch to itself runs its passes in place, each counted, while the runtime's word allows it
// and nothing is due; then it takes the event and returns with R15 at the branch. Without the
// word, or while a mod hook is on, the first pass already returns.
TEST_P(OverlayUnitRun, BranchToItselfRunsInPlaceWhileTheTableSaysSo) {
    const codegen_test::Compiler compiler = GetParam();
    codegen_test::ScratchDir dir;
    Doubles d;
    g_d = &d;
    const GbaOverlayCallbacks table = doubles_table(d);
    tolvane::platform::DynamicLibrary lib;
    std::string why;
    const UnitFunction fn = bound_thumb_unit(compiler, kWait, "wait", dir, table, &lib, &why);
    ASSERT_TRUE(fn) << why;

    struct Case {
        const char* name;
        uint32_t self_loops, hooks_on;
        uint64_t deadline;
        std::vector<std::string> calls;
        bool in_place;
    };
    const Case cases[] = {
        {"runtime allows", 1, 0, 1000, {"event 08000B20"}, true},
        {"runtime forbids", 0, 0, 1000, {}, false},
        {"mod hook on", 1, 1, 1000, {"mod 08000B20 t"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.calls.clear();
        d.cpu = {};
        d.cpu.cpsr = 0x3Fu;
        d.cycles = 0;
        d.deadline = c.deadline;
        d.self_loops = c.self_loops;
        d.self_passes = 0;
        d.mod_hooks_active = c.hooks_on;
        d.tail[0] = d.tail[1] = 0;
        fn();
        EXPECT_EQ(d.calls, c.calls);
        EXPECT_EQ(d.cpu.R[15], kWait);
        EXPECT_EQ(d.tail[0], 0u) << "the function's start: the dispatcher enters it again";
        if (c.in_place) {
            EXPECT_GE(d.cycles, c.deadline) << "the passes ran until the event was due";
            EXPECT_GT(d.self_passes, 10u);
        } else {
            EXPECT_LT(d.cycles, c.deadline);
            EXPECT_EQ(d.self_passes, 0u);
        }
    }
    g_d = nullptr;
}

// A call by address goes through the runtime until it fills the link, then straight to the
// function the link holds, counted as a dispatcher entry would be; a generation moved on or
// anything the dispatcher honours first sends it through the runtime again. The fall-through
// after the call is handed back through its own link.
TEST_P(OverlayUnitRun, CallsTakeTheirLinkWhileItIsOfTheRuntimesGeneration) {
    const codegen_test::Compiler compiler = GetParam();
    codegen_test::ScratchDir dir;
    Doubles d;
    g_d = &d;
    const GbaOverlayCallbacks table = doubles_table(d);
    tolvane::platform::DynamicLibrary lib;
    std::string why;
    const UnitFunction fn = bound_thumb_unit(compiler, kCaller, "caller", dir, table, &lib, &why);
    ASSERT_TRUE(fn) << why;

    struct Case {
        const char* name;
        void (*before)(Doubles&);
        bool taken;
    };
    const Case cases[] = {
        {"first call fills the link", [](Doubles&) {}, false},
        {"filled link is taken", [](Doubles&) {}, true},
        {"taken again", [](Doubles&) {}, true},
        {"generation moved on", [](Doubles& x) { x.link_gen = 6; }, false},
        {"refilled", [](Doubles&) {}, true},
        {"trace on", [](Doubles& x) { x.trace_enabled = 1; }, false},
        {"trace off", [](Doubles& x) { x.trace_enabled = 0; }, true},
        {"entries watched", [](Doubles& x) { x.observed = 1; }, false},
        {"dispatch suspended", [](Doubles& x) { x.observed = 0, x.suspended = true; }, false},
        {"resumable context", [](Doubles& x) { x.suspended = false, x.resumable = &x; }, false},
        {"forced interpretation", [](Doubles& x) { x.resumable = nullptr, x.force_interp = &x; }, false},
        {"no answer kept", [](Doubles& x) { x.force_interp = nullptr, x.fill = false, x.link_gen = 7; }, false},
        {"still none", [](Doubles&) {}, false},
    };
    uint64_t hits = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before(d);
        d.calls.clear();
        d.cpu = {};
        d.cpu.cpsr = 0x3Fu;
        d.cpu.R[13] = 0x03007F00u;
        d.resume_pc = 0xFFFFFFFFu;
        d.tail[0] = d.tail[1] = 0;
        d.tail_link = nullptr;
        fn();
        const std::vector<std::string> want{"push 08000B06",
                                            c.taken ? "callee resume 00000000" : "link_call 08000ABC"};
        EXPECT_EQ(link_calls(d.calls), want);
        if (c.taken) ++hits;
        EXPECT_EQ(d.hits, hits);
        EXPECT_EQ(d.native_calls, hits);
        EXPECT_EQ(d.cpu.R[15], 0x08000B06u);
        // The fall-through is handed back with its link, for the dispatcher's loop to take or fill.
        EXPECT_EQ(d.tail[0], 2u);
        EXPECT_EQ(d.tail[1], 0x08000B06u);
        ASSERT_NE(d.tail_link, nullptr);
        EXPECT_EQ(d.tail_link->target, 0x08000B06u);
    }
    g_d = nullptr;
}

// A switch's unit with its loop bodies runs all eight passes in place, each case by its host
// switch, and returns; the plain unit hands the first case to the dispatcher. So does an ARM
// switch over a table in its code, whose cases (and the default path before the table) the
// walk from the loop's head finds after it; its loop's end is a function of its own, which the
// last pass goes on into.
TEST_P(OverlayUnitRun, SwitchesRunTheirCasesInPlace) {
    const codegen_test::Compiler compiler = GetParam();
    codegen_test::ScratchDir dir;
    Doubles d;
    g_d = &d;
    const std::vector<uint8_t> img = image();
    g_cartridge = &img;
    GbaOverlayCallbacks table = doubles_table(d);
    table.read_u32 = [](uint32_t a) {
        const uint8_t* p = g_cartridge->data() + (a - kBase);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    const std::vector<std::filesystem::path> inc{tolvane_test::source_dir() / "src/generated"};
    struct Switch {
        const char* what;
        uint32_t head;
        bool thumb;
        uint32_t first_case;
        uint32_t after;  // where the loop's end is handed over (0: it returns)
    };
    const Switch switches[] = {{"Thumb, its table's base from the set-up", kSwitchHead, true, kSwitchCases[0], 0},
                               {"ARM, its table in the code", kArmSwitchHead, false, kArmSwitchCases[0], kArmSwitchDone}};
    for (const Switch& s : switches) {
        for (const bool loops : {false, true}) {
            SCOPED_TRACE(std::string(s.what) + (loops ? ", with its loop bodies" : ", plain"));
            const std::string text =
                tolvane::emit_overlay_c(s.head, s.thumb, img.data(), img.size(), kBase, nullptr, nullptr, nullptr, loops);
            ASSERT_FALSE(text.empty());
            tolvane::platform::DynamicLibrary lib;
            std::string why;
            const std::string name = std::string(s.thumb ? "thumb" : "arm") + (loops ? "_switch_loops" : "_switch");
            ASSERT_TRUE(codegen_test::load_unit(compiler, text, dir.path(), name, &lib, &why, inc)) << why;
            auto init = reinterpret_cast<void (*)(const GbaOverlayCallbacks*)>(lib.symbol("overlay_init"));
            auto fn = reinterpret_cast<void (*)()>(lib.symbol(("func_" + hex(s.head)).c_str()));
            ASSERT_TRUE(init && fn);
            init(&table);
            d.cpu = {};
            d.cpu.R[3] = 8;
            d.cpu.R[7] = kSwitchTable;
            d.cpu.R[14] = 0x08000B07u;
            d.cpu.cpsr = s.thumb ? 0x3Fu : 0x1Fu;
            d.deadline = ~0ull;
            d.tail[0] = d.tail[1] = 0;
            fn();
            if (loops) {
                EXPECT_EQ(d.tail[0] ? d.tail[1] : 0u, s.after) << "no case was handed over";
                EXPECT_EQ(d.cpu.R[1], 12u);
                EXPECT_EQ(d.cpu.R[15], s.after ? s.after : 0x08000B06u);
            } else {
                EXPECT_NE(d.tail[0], 0u);
                EXPECT_EQ(d.tail[1], s.first_case);
                EXPECT_EQ(d.cpu.R[1], 0u);
            }
        }
    }
    g_cartridge = nullptr;
    g_d = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Compilers, OverlayUnitRun,
                         ::testing::Values(codegen_test::Compiler::Tcc, codegen_test::Compiler::Gxx),
                         [](const auto& info) { return std::string(codegen_test::compiler_name(info.param)) == "g++"
                                                           ? std::string("gxx")
                                                           : std::string("tcc"); });

} // namespace
