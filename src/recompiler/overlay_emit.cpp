#include "recompiler/overlay_emit.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "armv4t/arm_ir.h"
#include "recompiler/function_body.h"
#include "recompiler/function_finder.h"

namespace tolvane {

namespace {

constexpr uint64_t kOverlayFinderLimit = 256;
// How many of the functions after one its loops or a Thumb switch's cases may run through (see
// loop_copies_through: the loops look at the first 16 of them).
constexpr size_t kLoopCopyFunctions = 32;
// How far before a function its entry is looked for, and how many prologues there are tried.
constexpr uint32_t kEntrySearchBytes = 0x800;
constexpr int kEntryTries = 4;

constexpr const char* kExportPreamble =
    "#ifdef _WIN32\n"
    "#define OVL_DLLEXPORT __declspec(dllexport)\n"
    "#else\n"
    "#define OVL_DLLEXPORT __attribute__((visibility(\"default\")))\n"
    "#endif\n"
    "#ifdef __cplusplus\n"
    "#define OVL_EXPORT extern \"C\" OVL_DLLEXPORT\n"
    "#else\n"
    "#define OVL_EXPORT OVL_DLLEXPORT\n"
    "#endif\n"
    "\n";

// Every address the function may call or jump to by name: the functions discovery found
// from it, its branch targets and where its code ranges end (a fall-through).
std::vector<uint64_t> link_candidates(const FunctionFinder& finder, const Function& fn) {
    std::vector<uint64_t> keys;
    for (const Function& f : finder.functions) keys.push_back(function_key(f.start, f.mode));
    for (uint32_t t : fn.branch_targets) keys.push_back(function_key(t, fn.mode));
    keys.push_back(function_key(fn.end, fn.mode));
    for (const FunctionBlock& b : fn.extra_ranges) keys.push_back(function_key(b.end, fn.mode));
    return keys;
}

// A target's link in the unit: the record the runtime fills, and a call and a jump through it.
// Only the forms the body uses are defined (an unused static function is a warning).
std::string link_definitions(const std::string& body, const FunctionNames& names) {
    std::vector<std::pair<uint64_t, std::string>> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    std::string out;
    for (const auto& [key, name] : sorted) {
        const bool call = body.find(name + "()") != std::string::npos;
        const bool jump = body.find("TOLVANE_TAIL_CALL(" + name + ")") != std::string::npos;
        if (!call && !jump) continue;
        appendf(out, "static TolvaneOverlayLink %s_s = {0u, 0x%08Xu, 0u, 0u, 0, 0, 0};\n", name.c_str(), uint32_t(key >> 1));
        if (call) appendf(out, "static void %s(void) { TOLVANE_LINK_CALL(%s_s); }\n", name.c_str(), name.c_str());
        if (jump) appendf(out, "static void %s_tail(void) { TOLVANE_LINK_TAIL(%s_s); }\n", name.c_str(), name.c_str());
    }
    return out;
}

// See overlay_function_runs_into.
uint32_t falls_into(const FunctionFinder& finder, const Function& fn) {
    const uint32_t step = fn.mode == CpuMode::Thumb ? 2u : 4u;
    if (fn.end - fn.start < step) return 0;
    // Only where the walk found a function to go on into: not data or the image's end.
    const auto next = std::find_if(finder.functions.begin(), finder.functions.end(), [&fn](const Function& f) {
        return f.start == fn.end && f.mode == fn.mode && f.end > f.start;
    });
    if (next == finder.functions.end()) return 0;
    if (std::find(fn.branch_targets.begin(), fn.branch_targets.end(), fn.end) != fn.branch_targets.end()) return fn.end;
    const armv4t::Instr in = finder.decode_at(fn.end - step, fn.mode);
    if (in.undefined) return 0;
    const bool leaves =
        in.cond == armv4t::Cond::AL && !in.is_call && (in.is_branch || in.is_return || in.is_indirect || in.writes_pc);
    return leaves ? 0 : fn.end;
}

const Function* function_at(const FunctionFinder& finder, uint32_t pc, CpuMode mode) {
    for (const Function& fn : finder.functions)
        if (fn.start == pc && fn.mode == mode && fn.end > fn.start) return &fn;
    return nullptr;
}

// Discovery from pc alone: the function that starts there, or null (a seed whose first
// instruction does not decode leaves an empty record: no function).
const Function* find_from(FunctionFinder& finder, uint32_t pc, CpuMode mode) {
    finder.add_seed(FunctionSeed{pc, mode, "", 0, false, false});
    finder.run(kOverlayFinderLimit);
    return function_at(finder, pc, mode);
}

// The Thumb jumps the walk found that take their target from a word table (ldr rN, [rB, rI]
// just before mov pc, rN or bx rN) and that no table it found explains: a loop head's walk
// does not know a base loaded before it, in its function's set-up.
std::unordered_set<uint32_t> unplaced_switches(const FunctionFinder& finder) {
    std::unordered_set<uint32_t> placed, out;
    for (const JumpTable& t : finder.jump_tables) placed.insert(t.site);
    for (const Function& f : finder.functions) {
        if (f.mode != CpuMode::Thumb || !finder.can_read_at(f.start, f.end - f.start)) continue;
        for (uint32_t p = f.start + 2u; p + 2u <= f.end; p += 2u) {
            const armv4t::Instr in = finder.decode_at(p, CpuMode::Thumb);
            const bool bx = in.op == armv4t::IrOp::BX && in.rm != 14;
            const bool mov = in.op == armv4t::IrOp::MOV && in.rd == 15 && in.op2.is_reg;
            if ((!bx && !mov) || placed.count(p)) continue;
            const armv4t::Instr load = finder.decode_at(p - 2u, CpuMode::Thumb);
            if (load.op == armv4t::IrOp::LDR && load.offset_is_reg && load.rd == (bx ? in.rm : in.op2.rm)) out.insert(p);
        }
    }
    return out;
}

// The walk a unit is made from, and its record of the function at pc.
struct Discovery {
    std::unique_ptr<FunctionFinder> finder;
    const Function* fn = nullptr;
};

// From pc alone; or, where that walk meets a switch it cannot place in the cartridge's Thumb
// code, from the entry of the function pc lies in (a prologue before it), when that walk
// reaches pc as a function of its own and places the switch, as the module's finder does.
Discovery discover(uint32_t pc, CpuMode mode, const uint8_t* image, uint64_t image_size, uint32_t image_base) {
    Discovery d{std::make_unique<FunctionFinder>(image, image_size, image_base)};
    d.fn = find_from(*d.finder, pc, mode);
    if (!d.fn || mode != CpuMode::Thumb || image_base != 0x08000000u) return d;
    const std::unordered_set<uint32_t> sites = unplaced_switches(*d.finder);
    if (sites.empty()) return d;
    int tries = 0;
    for (uint32_t back = 2; back <= kEntrySearchBytes && back <= pc - image_base && tries < kEntryTries; back += 2) {
        if (!d.finder->is_thumb_func_prologue(pc - back)) continue;
        ++tries;
        auto entry = std::make_unique<FunctionFinder>(image, image_size, image_base);
        if (!find_from(*entry, pc - back, mode)) continue;
        const Function* fn = function_at(*entry, pc, mode);
        if (!fn) continue;
        for (const TableSwitch& s : entry->thumb_cartridge_switches())
            if (sites.count(s.site)) return {std::move(entry), fn};
    }
    return d;
}

} // namespace

uint32_t overlay_function_runs_into(uint32_t pc, bool thumb, const uint8_t* image, uint64_t image_size, uint32_t image_base) {
    const Discovery d = discover(pc, thumb ? CpuMode::Thumb : CpuMode::ARM, image, image_size, image_base);
    return d.fn ? falls_into(*d.finder, *d.fn) : 0;
}

OverlayReach overlay_function_reach(uint32_t pc, bool thumb, const uint8_t* image, uint64_t image_size, uint32_t image_base) {
    const Discovery d = discover(pc, thumb ? CpuMode::Thumb : CpuMode::ARM, image, image_size, image_base);
    OverlayReach reach;
    if (!d.fn) return reach;
    reach.runs_into = falls_into(*d.finder, *d.fn);
    for (const Function& f : d.finder->functions)
        if (&f != d.fn && f.end > f.start && !f.absorbed) reach.functions.emplace_back(f.start, f.mode == CpuMode::Thumb);
    return reach;
}

const char* const kOverlayTitle = "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n";
const char* const kOverlayGroupTitle = "// AUTO-GENERATED Stage-2 self-heal overlay group. Do not edit.\n";

OverlayFunctionText emit_overlay_function(uint32_t pc, bool thumb, const uint8_t* image, uint64_t image_size,
                                          uint32_t image_base, const std::unordered_set<uint32_t>* compare_sites,
                                          bool loops) {
    OverlayFunctionText out;
    const CpuMode mode = thumb ? CpuMode::Thumb : CpuMode::ARM;
    const Discovery found = discover(pc, mode, image, image_size, image_base);
    if (!found.fn) return out;
    const FunctionFinder& finder = *found.finder;
    // Cartridge code may take the bodies its loops (and a Thumb switch's cases) run through in,
    // whole (another overlay resumes only where its unit says). Code in work RAM takes its loops'
    // bodies in too: each function there checks its own bytes at its entry, where the game may
    // have rewritten them, and so does each copied body where the loop enters it. The plain
    // unit only counts them: the runtime asks for the larger one once the function is hot.
    Function fn = *found.fn;
    const bool cartridge = (pc >> 24) >= 0x08u && image_base == 0x08000000u;
    const bool work_ram = (pc >> 24) == 0x02u || (pc >> 24) == 0x03u;
    if (cartridge || work_ram) {
        std::vector<FunctionBlock> following;
        for (const Function& f : finder.functions)
            if (f.mode == mode && f.start >= fn.end && following.size() < kLoopCopyFunctions)
                following.push_back({f.start, f.end});
        std::sort(following.begin(), following.end(),
                  [](const FunctionBlock& a, const FunctionBlock& b) { return a.start < b.start; });
        LoopCopies copies =
            loop_copies_through({fn.start, fn.end}, following, thumb, image, image_size, image_base, false, cartridge);
        std::vector<TableSwitch> switches;
        if (thumb && cartridge)
            switches = take_switch_cases({fn.start, fn.end}, &copies, following, finder.thumb_cartridge_switches(), image,
                                         image_size, image_base);
        out.loop_bodies = uint32_t(copies.blocks.size());
        if (loops) {
            fn.loop_copies = copies.blocks;
            fn.table_switches = std::move(switches);
        }
    }
    if (loops && fn.loop_copies.empty()) return {};
    out.end = fn.end;
    out.span = {fn.start, fn.end};
    for (const FunctionBlock& b : fn.extra_ranges) {
        out.span.start = std::min(out.span.start, b.start);
        out.span.end = std::max(out.span.end, b.end);
    }
    // The copies' bytes are the unit's too: its name covers them.
    for (const FunctionBlock& b : fn.loop_copies) out.span.end = std::max(out.span.end, b.end);

    // A call or jump out of the function by address goes through a link of the unit, which
    // the runtime points at the target's overlay once the dispatcher keeps that answer. The
    // function's own key is hooked, so a mod can take the call over as it can in the module,
    // and so is every copied function's, as its own overlay's is.
    FunctionNames links;
    for (const uint64_t key : link_candidates(finder, fn)) {
        char name[40];
        std::snprintf(name, sizeof name, "_lk_%08X_%08X%c", pc, uint32_t(key >> 1), (key & 1u) ? 't' : 'a');
        links.emplace(key, name);
    }
    std::unordered_set<uint64_t> hooked{function_key(pc, mode)};
    for (const FunctionBlock& b : fn.loop_copies) hooked.insert(function_key(b.start, mode));
    const std::string body = emit_function_body_str(fn, image, image_size, image_base, links, compare_sites, &hooked, false);
    appendf(out.head, "// function 0x%08X mode=%s end=0x%08X\n", pc, thumb ? "thumb" : "arm", fn.end);
    appendf(out.head, "// bytes 0x%08X-0x%08X\n", out.span.start, out.span.end);
    if (out.loop_bodies) appendf(out.head, "// loop bodies %u\n", out.loop_bodies);
    out.function = link_definitions(body, links);
    appendf(out.function, "OVL_EXPORT void func_%08X(void) {\n", pc);
    out.function += body;
    out.function += "}\n";
    return out;
}

std::string emit_overlay_unit(const char* title, const std::vector<const OverlayFunctionText*>& functions) {
    std::string out = title;
    for (const OverlayFunctionText* f : functions) out += f->head;
    out += "#include \"overlay_runtime_arm.h\"\n\n";
    out += kExportPreamble;
    out += "const GbaOverlayCallbacks* g_ovl = 0;\n";
    appendf(out, "OVL_EXPORT uint32_t overlay_abi(void) { return %uu; }\n", kOverlayAbiVersion);
    out += "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) {\n    g_ovl = cb;\n    tolvane_ovl_bind(cb);\n}\n";
    for (const OverlayFunctionText* f : functions) {
        out += "\n";
        out += f->function;
    }
    return out;
}

std::string emit_overlay_c(uint32_t pc, bool thumb, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                           uint32_t* out_end, const std::unordered_set<uint32_t>* compare_sites,
                           FunctionBlock* out_span, bool loops, uint32_t* out_loop_bodies) {
    const OverlayFunctionText f = emit_overlay_function(pc, thumb, image, image_size, image_base, compare_sites, loops);
    if (f.function.empty()) return {};
    if (out_end) *out_end = f.end;
    if (out_span) *out_span = f.span;
    if (out_loop_bodies) *out_loop_bodies = f.loop_bodies;
    return emit_overlay_unit(kOverlayTitle, {&f});
}

} // namespace tolvane
