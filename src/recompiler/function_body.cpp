#include "recompiler/function_body.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "armv4t/arm_decode.h"
#include "armv4t/thumb_decode.h"
#include "gba/gba_matrix_memory.h"

namespace tolvane {

namespace {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;

uint32_t read_le(const uint8_t* p, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

Instr decode(uint32_t word, uint32_t pc, bool thumb) {
    return thumb ? armv4t::ThumbDecoder::decode(uint16_t(word), pc) : armv4t::ArmDecoder::decode(word, pc);
}

bool is_compare(IrOp op) { return op == IrOp::TST || op == IrOp::TEQ || op == IrOp::CMP || op == IrOp::CMN; }
bool is_alu(IrOp op) { return uint16_t(op) >= uint16_t(IrOp::AND) && uint16_t(op) <= uint16_t(IrOp::MVN); }
bool is_single_load(IrOp op) {
    return op == IrOp::LDR || op == IrOp::LDRB || op == IrOp::LDRH || op == IrOp::LDRSB || op == IrOp::LDRSH;
}
bool is_single_store(IrOp op) { return op == IrOp::STR || op == IrOp::STRB || op == IrOp::STRH; }
bool is_long_multiply(IrOp op) { return uint16_t(op) >= uint16_t(IrOp::UMULL) && uint16_t(op) <= uint16_t(IrOp::SMLAL); }
bool is_multiply(IrOp op) { return uint16_t(op) >= uint16_t(IrOp::MUL) && uint16_t(op) <= uint16_t(IrOp::SMLAL); }
bool is_swap(IrOp op) { return op == IrOp::SWP || op == IrOp::SWPB; }
bool lists(uint16_t list, unsigned r) { return (list >> r) & 1u; }

// The cartridge's bytes where a read of them can only be the image's: past the header's
// general-purpose port (whose reads the runtime also watches for idle loops), below the EEPROM's
// region, outside the window the page mapper remaps, inside the image.
class CartridgeConstants : public armv4t::ConstantMemory {
public:
    CartridgeConstants(const uint8_t* image, uint64_t size)
        : image_(image), size_(size), mapped_(gba::GbaMatrixMemory::maps(image, size)) {}
    bool read(uint32_t addr, unsigned width, uint32_t* out) const override {
        const uint32_t region = addr >> 24;
        if (region < 0x08u || region > 0x0Cu) return false;
        const uint32_t off = addr & 0x01FFFFFFu;
        if (off <= 0xCBu || (mapped_ && off < gba::GbaMatrixMemory::kMappedSize)) return false;
        if (uint64_t(off) + width > size_) return false;
        *out = read_le(image_ + off, width);
        return true;
    }

private:
    const uint8_t* image_;
    uint64_t size_;
    bool mapped_;
};

// The most instructions of other functions one function copies in for its loops: a loop of
// a few blocks fits, a whole chain of functions does not.
constexpr uint64_t kMaxLoopCopy = 64;

// The most instructions of the bodies after a switch's word table one function takes in for its
// cases: a small interpreter's whole handler loop fits. The most words such a table may have.
constexpr uint64_t kMaxTableCopy = 128;
constexpr uint32_t kMaxTableWords = 64;
// The same for a Thumb switch, counted from the function's start: a byte-code interpreter's loop
// head, dispatch and handlers in one.
constexpr uint64_t kMaxThumbSwitchCopy = 256;
// How many of the bodies after own the loops' own rule looks at (the table rule may look further).
constexpr size_t kLoopFollowing = 16;
// The most instructions of the bodies a function runs on into (see take_run_on_bodies): an
// epilogue or the code after a call's return, not a whole chain of functions.
constexpr uint64_t kMaxRunOn = 64;

bool in_code_space(uint32_t a) { return a < 0x4000u || (a >= 0x08000000u && a <= 0x0DFFFFFFu); }
// The BIOS's own code keeps the open-bus latch in step instruction by instruction.
bool per_instruction_calls(const Function& fn) { return fn.start <= 0x3FFFu; }

// ---- link-register liveness ---------------------------------------------------------------

bool writes_pc_or_leaves(const Instr& in) {
    switch (in.op) {
    case IrOp::BX: case IrOp::BLX: case IrOp::BL_LO: case IrOp::SWI: case IrOp::MSR: return true;
    case IrOp::LDM: return in.reg_list == 0 || lists(in.reg_list, 15);
    default: break;
    }
    if (is_alu(in.op) || is_single_load(in.op) || is_swap(in.op) || in.op == IrOp::MRS || in.op == IrOp::MUL ||
        in.op == IrOp::MLA)
        return in.rd == 15;
    if (is_long_multiply(in.op)) return in.rd == 15 || in.rn == 15;
    return false;
}

bool reads_lr(const Instr& in) {
    if (is_single_load(in.op) || is_single_store(in.op)) {
        if (in.mem_base == 14 || (in.offset_is_reg && in.offset_rm == 14)) return true;
        return is_single_store(in.op) && in.rd == 14;
    }
    if (in.op == IrOp::STM) return in.block_base == 14 || lists(in.reg_list, 14) || in.block_user;
    if (in.op == IrOp::LDM) return in.block_base == 14 || in.block_user;
    if (is_alu(in.op)) {
        if (in.op != IrOp::MOV && in.op != IrOp::MVN && in.rn == 14) return true;
        return in.op2.is_reg && (in.op2.rm == 14 || (in.op2.shift_by_reg && in.op2.shift_amount == 14));
    }
    if (is_multiply(in.op)) {
        const bool rn_used = in.op != IrOp::MUL;
        return in.rd == 14 || in.rs == 14 || in.rm == 14 || (rn_used && in.rn == 14);
    }
    if (is_swap(in.op)) return in.rn == 14 || in.rm == 14;
    return false;
}

bool writes_lr(const Instr& in) {
    if (is_single_load(in.op) || is_swap(in.op) || in.op == IrOp::MRS) return in.rd == 14;
    if (in.op == IrOp::LDM) return lists(in.reg_list, 14);
    if (is_alu(in.op) && !is_compare(in.op)) return in.rd == 14;
    return false;
}

struct LrWalk {
    const uint8_t* image;
    uint64_t size;
    uint32_t base;
    bool thumb;
    int budget = 256;
    std::unordered_set<uint32_t> visited;

    bool fetch(uint32_t a, uint32_t* word) const {
        const uint32_t width = thumb ? 2 : 4;
        if (a < base || uint64_t(a - base) + width > size) return false;
        *word = read_le(image + (a - base), width);
        return true;
    }

    bool walk(uint32_t a) {
        const uint32_t step = thumb ? 2 : 4;
        for (;;) {
            if (visited.count(a)) return true;
            if (budget == 0) return false;
            --budget;
            visited.insert(a);
            uint32_t word = 0;
            if (!in_code_space(a) || !fetch(a, &word)) return false;
            const Instr in = decode(word, a, thumb);
            if (in.undefined || in.op == IrOp::UND) return false;
            if (in.op == IrOp::BL) return in.cond == Cond::AL;
            if (in.op == IrOp::BL_HI) return true;
            if (in.op == IrOp::B) {
                if (in.cond == Cond::AL) {
                    a = in.target;
                    continue;
                }
                return walk(in.target) && walk(a + step);
            }
            if (writes_pc_or_leaves(in) || (is_compare(in.op) && in.rd == 15)) return false;
            if (reads_lr(in)) return false;
            if (in.cond == Cond::AL && writes_lr(in)) return true;
            a += step;
        }
    }
};

// ---- the scan ---------------------------------------------------------------------------------

struct Previous {
    bool valid = false;
    IrOp op = IrOp::UND;
    bool load = false;
    uint8_t base = 0;
    bool writeback = false;
    uint16_t list = 0;
};

Previous previous_of(const Instr& in) {
    return {true, in.op, in.block_load, in.block_base, in.block_writeback, in.reg_list};
}

struct Analysis {
    std::unordered_set<uint32_t> backward_targets;
    std::unordered_set<uint32_t> idle_backedges;
    std::unordered_map<uint32_t, uint32_t> bl_jumps;
    std::unordered_map<uint32_t, uint32_t> bl_pairs;
    std::unordered_set<uint32_t> returning_bx;
    std::unordered_set<uint32_t> emitted;
    std::unordered_set<uint32_t> jump_targets;  // of branches within their range, either way
};

class FunctionView {
public:
    FunctionView(const Function& fn, const uint8_t* image, uint64_t size, uint32_t base)
        : fn_(fn), image_(image), size_(size), base_(base), thumb_(fn.mode == CpuMode::Thumb),
          image_address_(fn.source ? fn.source : fn.start) {}

    bool thumb() const { return thumb_; }
    uint32_t step() const { return thumb_ ? 2u : 4u; }
    bool image_is_guest_layout() const { return image_address_ == fn_.start; }

    // Whether the instruction at p is one of the function's own.
    bool holds(uint32_t p) const { return p >= fn_.start && p + step() <= fn_.end; }
    uint32_t size() const { return fn_.end - fn_.start; }

    // The instruction word at guest address p, when its bytes are in the image.
    bool fetch(uint32_t p, uint32_t* word) const {
        const int64_t off = int64_t(p) - int64_t(fn_.start) + int64_t(image_address_) - int64_t(base_);
        if (!image_ || off < 0 || uint64_t(off) + step() > size_) return false;
        *word = read_le(image_ + off, step());
        return true;
    }

private:
    const Function& fn_;
    const uint8_t* image_;
    uint64_t size_;
    uint32_t base_;
    bool thumb_;
    uint32_t image_address_;
};

std::vector<FunctionBlock> code_ranges(const Function& fn, bool loop_copies) {
    std::vector<FunctionBlock> in = fn.extra_ranges;
    in.push_back({fn.start, fn.end});
    if (loop_copies) in.insert(in.end(), fn.loop_copies.begin(), fn.loop_copies.end());
    std::sort(in.begin(), in.end(), [](const FunctionBlock& a, const FunctionBlock& b) { return a.start < b.start; });
    std::vector<FunctionBlock> out;
    for (const FunctionBlock& r : in) {
        if (!out.empty() && r.start <= out.back().end) out.back().end = std::max(out.back().end, r.end);
        else out.push_back(r);
    }
    return out;
}

// Walks every instruction of every range in order, calling f(p, word); stops a range at the
// first address whose bytes are not in the image.
template <class F>
void for_each_instruction(const FunctionView& view, const FunctionBlock& range, F&& f) {
    for (uint64_t p = range.start; p < range.end; p += view.step()) {
        uint32_t word = 0;
        if (!view.fetch(uint32_t(p), &word)) return;
        f(uint32_t(p), word);
    }
}

// The registers one of an idle loop's instructions writes (those that do not end its body:
// compares, moves, arithmetic, single loads, multiplies).
uint16_t written_regs(const Instr& in) {
    if (is_compare(in.op)) return 0;
    if (is_long_multiply(in.op)) return uint16_t(1u << (in.rd & 15) | 1u << (in.rn & 15));
    uint16_t w = uint16_t(1u << (in.rd & 15));
    if (is_single_load(in.op) && (in.writeback || !in.pre_index)) w |= uint16_t(1u << (in.mem_base & 15));
    return w;
}

// The register an instruction steps by a constant on every pass, or -1: an add or subtract of a
// nonzero immediate to itself, or a load that moves its base by one.
int stepped_reg(const Instr& in) {
    if (in.cond != Cond::AL) return -1;
    if ((in.op == IrOp::ADD || in.op == IrOp::SUB) && !in.op2.is_reg && in.op2.imm != 0 && in.rd == in.rn)
        return in.rd == 15 ? -1 : in.rd;
    if (is_single_load(in.op) && (in.writeback || !in.pre_index) && !in.offset_is_reg && in.offset_imm != 0 &&
        in.mem_base != in.rd)
        return in.mem_base == 15 ? -1 : in.mem_base;
    return -1;
}

// Whether the straight-line loop body [target, branch) steps a register no other of its
// instructions writes: then no two passes end in the same state, so the loop never waits and
// needs no idle test. Nothing may jump into the body past its start, or a pass could skip the step.
bool steps_every_pass(const FunctionView& view, uint32_t target, uint32_t branch, const Analysis& a) {
    std::vector<Instr> body;
    for (uint32_t p = target; p < branch; p += view.step()) {
        uint32_t word = 0;
        if (!view.fetch(p, &word)) return false;
        if (p != target && a.jump_targets.count(p)) return false;
        body.push_back(decode(word, p, view.thumb()));
    }
    if (a.jump_targets.count(branch)) return false;
    for (size_t i = 0; i < body.size(); ++i) {
        const int r = stepped_reg(body[i]);
        if (r < 0) continue;
        bool alone = true;
        for (size_t j = 0; j < body.size() && alone; ++j)
            alone = j == i || !((written_regs(body[j]) >> r) & 1u);
        if (alone) return true;
    }
    return false;
}

// whole: a branch to any of the ranges stays in the function (a switch's cases past its table);
// else only one to its own range does.
Analysis scan(const Function& fn, const FunctionView& view, const std::vector<FunctionBlock>& ranges,
              const uint8_t* image, uint64_t image_size, uint32_t image_base, bool native_ram,
              const std::unordered_set<uint32_t>& copy_starts, bool whole) {
    Analysis a;
    const bool thumb = view.thumb();
    for (size_t ri = 0; ri < ranges.size(); ++ri) {
        const FunctionBlock& range = ranges[ri];
        const auto inside = [&](uint32_t t) {
            if (range.start <= t && t < range.end) return true;
            if (whole)
                for (const FunctionBlock& r : ranges)
                    if (r.start <= t && t < r.end) return true;
            return false;
        };
        bool holds_link[16] = {};
        holds_link[14] = true;
        int64_t last_blocker = int64_t(range.start) - 1;
        Previous prev;
        uint32_t before = 0;
        if (ri == 0 && range.start == fn.start && !native_ram && view.fetch(fn.start - view.step(), &before))
            prev = previous_of(decode(before, fn.start - view.step(), thumb));

        for_each_instruction(view, range, [&](uint32_t p, uint32_t word) {
            a.emitted.insert(p);
            if (copy_starts.count(p)) {
                // Another function's body begins: its link holders and idle loops are its own,
                // and its entry is a jump target.
                std::fill(std::begin(holds_link), std::end(holds_link), false);
                holds_link[14] = true;
                last_blocker = std::max<int64_t>(last_blocker, int64_t(p) - 1);
                a.jump_targets.insert(p);
            }
            const Instr in = decode(word, p, thumb);
            bool blocks = true;
            if (in.undefined) {
                // blocks, the link holders unchanged
            } else if (in.op == IrOp::B) {
                if (inside(in.target)) a.jump_targets.insert(in.target);
                if (inside(in.target) && in.target < p) {
                    a.backward_targets.insert(in.target);
                    if (int64_t(in.target) > last_blocker) a.idle_backedges.insert(p);
                } else if (in.target == p && !per_instruction_calls(fn)) {
                    a.backward_targets.insert(p);  // the label of a branch to itself
                }
            } else if (in.op == IrOp::BL_HI) {
                holds_link[14] = false;
            } else if (in.op == IrOp::BL || in.op == IrOp::BL_LO) {
                bool known = in.op == IrOp::BL;
                uint32_t target = in.target;
                uint32_t hi_word = 0;
                if (in.op == IrOp::BL_LO && view.fetch(p - 2, &hi_word)) {
                    const Instr hi = decode(hi_word, p - 2, true);
                    if (hi.op == IrOp::BL_HI) {
                        known = true;
                        target = (hi.target + in.aux_imm) & ~1u;
                        a.bl_pairs[p] = target;
                    }
                }
                if (known && target != p + view.step() && !native_ram && view.image_is_guest_layout() &&
                    link_register_dead_at(image, image_size, image_base, target, thumb)) {
                    a.bl_jumps[p] = target;
                    if (inside(target)) a.jump_targets.insert(target);
                    if (inside(target) && target < p) a.backward_targets.insert(target);
                }
                holds_link[14] = false;
            } else if (in.op == IrOp::BX) {
                const bool popped = prev.valid && prev.op == IrOp::LDM && prev.writeback && prev.base == 13 &&
                                    lists(prev.list, in.rm);
                if (popped || holds_link[in.rm & 15]) a.returning_bx.insert(p);
            } else if (in.op == IrOp::MOV) {
                const bool plain = in.op2.is_reg && !in.op2.shift_by_reg && in.op2.shift == armv4t::kLsl &&
                                   in.op2.shift_amount == 0;
                holds_link[in.rd] = plain && in.cond == Cond::AL ? holds_link[in.op2.rm] : false;
                blocks = in.rd == 15;
            } else if (is_compare(in.op)) {
                blocks = false;
            } else if (is_alu(in.op) || is_single_load(in.op) || in.op == IrOp::MRS || in.op == IrOp::MUL ||
                       in.op == IrOp::MLA) {
                holds_link[in.rd & 15] = false;
                blocks = in.rd == 15;
            } else if (is_long_multiply(in.op)) {
                holds_link[in.rd & 15] = false;
                holds_link[in.rn & 15] = false;
                blocks = in.rd == 15 || in.rn == 15;
            } else if (is_swap(in.op)) {
                holds_link[in.rd & 15] = false;
            } else if (in.op == IrOp::LDM) {
                for (unsigned r = 0; r < 16; ++r)
                    if (lists(in.reg_list, r)) holds_link[r] = false;
            }
            if (blocks) last_blocker = p;
            prev = previous_of(in);
        });
    }
    // The jumps into a body are all known only now.
    for (auto it = a.idle_backedges.begin(); it != a.idle_backedges.end();) {
        uint32_t word = 0;
        const bool counted = view.fetch(*it, &word) && steps_every_pass(view, decode(word, *it, thumb).target, *it, a);
        it = counted ? a.idle_backedges.erase(it) : std::next(it);
    }
    return a;
}

// Whether a loop copy starts past the end of the body before it (a switch's table between).
bool copies_past_a_gap(const Function& fn) {
    for (size_t k = 0; k < fn.loop_copies.size(); ++k)
        if (fn.loop_copies[k].start != (k ? fn.loop_copies[k - 1].end : fn.end)) return true;
    return false;
}

// The cases each word-table dispatch of the ranges may go to in place: the bodies' starts
// (with their entries' checks) that its table's words name, read up to the next instruction
// (ARM), or that the finder's bounded table names (Thumb).
std::unordered_map<uint32_t, std::vector<uint32_t>> table_cases(const Function& fn, const FunctionView& view,
                                                                const std::vector<FunctionBlock>& ranges,
                                                                const Analysis& a,
                                                                const std::unordered_set<uint32_t>& copy_starts) {
    std::unordered_map<uint32_t, std::vector<uint32_t>> out;
    if (copy_starts.empty()) return out;
    if (view.thumb()) {
        for (const TableSwitch& s : fn.table_switches) {
            std::vector<uint32_t> targets;
            for (uint32_t t : s.targets)
                if (copy_starts.count(t)) targets.push_back(t);
            if (a.emitted.count(s.site) && !targets.empty()) out.emplace(s.site, std::move(targets));
        }
        return out;
    }
    for (const FunctionBlock& range : ranges)
        for_each_instruction(view, range, [&](uint32_t p, uint32_t word) {
            const uint32_t table = word_table_of(decode(word, p, false));
            if (!table) return;
            std::vector<uint32_t> targets;
            uint32_t w = 0;
            for (uint32_t at = table; at < table + 4u * kMaxTableWords && !a.emitted.count(at) && view.fetch(at, &w);
                 at += 4u)
                if (copy_starts.count(w) && std::find(targets.begin(), targets.end(), w) == targets.end())
                    targets.push_back(w);
            if (!targets.empty()) out.emplace(p, std::move(targets));
        });
    return out;
}

void append_native_entry_switch(std::string& out, const Function& fn, const std::unordered_set<uint64_t>& hooked,
                                bool thumb) {
    const bool work_ram = (fn.start >> 24) == 2 || (fn.start >> 24) == 3;
    std::vector<uint32_t> addrs;
    for (uint64_t key : hooked) {
        if (bool(key & 1u) != thumb) continue;
        const uint32_t addr = uint32_t(key >> 1);
        const uint32_t top = addr >> 24;
        const bool same_class =
            work_ram ? (top == 2 || top == 3) : (top >= 8 && top <= 13 && (addr & 0x01FFE000u) == 0);
        if (same_class) addrs.push_back(addr);
    }
    if (addrs.empty()) return;
    std::sort(addrs.begin(), addrs.end());
    appendf(out,
            "    const uint32_t _native_entry = _ram_base + (g_runtime_resume_pc ? g_runtime_resume_pc - 0x%08Xu : "
            "0u);\n    switch (_native_entry) {\n",
            fn.start);
    for (uint32_t a : addrs) appendf(out, "    case 0x%08Xu:\n", a);
    appendf(out,
            "        if (gba_mod_function_entry(_native_entry, %du, &g_cpu)) {\n            g_runtime_resume_pc = 0u; "
            "return;\n        }\n        break;\n    default: break;\n    }\n",
            thumb ? 1 : 0);
}

// ---- the locals form ------------------------------------------------------------------------

const char* const kSync = "\x01SYNC\x01";
// The write-back before the paths that run seldom: the flags by the shared call.
const char* const kSyncCold = "\x01COLD\x01";
const char* const kRefresh = "\x01REFRESH\x01";
// The refreshes as frequent as calls (entry, a resume) read the runtime's words in place, a
// call's return only where they moved; the others (after a slow path or an event) through the
// shared helper.
const char* const kRefreshEntry = "\x01ENTRY\x01";
const char* const kRefreshCall = "\x01RETURNED\x01";
// The entry's refresh at the function's start, which reads the flags only where some path
// from there reads them before it sets them.
const char* const kRefreshStart = "\x01START\x01";
// The event stop's write-back of the registers alone, and its flags, which the stop's second
// label skips for the ends where the flags have not moved since they were last read back.
const char* const kSyncColdRegs = "\x01COLDREGS\x01";
const char* const kFlagsOut = "\x01FLAGSOUT\x01";
const char* const kCleanStop = "\x01EVN\x01";
const char* const kLocalsDecl = "\x01LOCALS\x01\n";

// What the locals form leaves to the g_cpu form: instructions that hand the whole CPU to the
// runtime (status registers, SWI, the user bank, exception returns), swaps, and compare sites
// whose operand a hook may replace.
bool global_only(const Instr& in, const armv4t::CodegenCtx& ctx) {
    if (in.undefined) return true;
    switch (in.op) {
    case IrOp::UND: case IrOp::BLX: case IrOp::SWI: case IrOp::MRS: case IrOp::MSR: case IrOp::SWP: case IrOp::SWPB:
        return true;
    case IrOp::LDM: case IrOp::STM:
        return in.block_user || in.reg_list == 0;
    default:
        break;
    }
    if (!is_alu(in.op)) return false;
    if (in.set_flags && in.rd == 15) return true;
    if (in.op2.is_reg || !ctx.alu_imm_override_sites) return false;
    if (ctx.pc_base_expr.empty()) return ctx.alu_imm_override_sites->count(in.address) != 0;
    // A work-RAM template's immediate may be that of any site in work RAM: it knows which only
    // once it runs.
    for (uint32_t site : *ctx.alu_imm_override_sites)
        if (site >> 24 == 2u || site >> 24 == 3u) return true;
    return false;
}

// One instruction in the locals form, or in the g_cpu form between the registers going out and
// coming back where the locals form does not hold it (*global then says so).
std::string locals_instr(const Instr& in, armv4t::CodegenCtx& ctx, bool* global = nullptr) {
    if (global) *global = false;
    if (!global_only(in, ctx)) {
        bool unsupported = false;
        std::string text = armv4t::ArmCodegen::emit_instr(in, ctx, &unsupported);
        if (!unsupported && text.find("_r15") == std::string::npos &&
            text.find("runtime_unimplemented_op") == std::string::npos)
            return text;
    }
    if (global) *global = true;
    ctx.locals = false;
    std::string text = std::string("    ") + kSyncCold + "\n" + armv4t::ArmCodegen::emit_instr(in, ctx) + "    " + kRefresh + "\n";
    ctx.locals = true;
    return text;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The registers a body names and those it writes, as bit sets, and whether it touches the flags.
struct LocalsUse {
    uint32_t named = 0;
    uint32_t written = 0;
    bool flags_named = false;
    bool flags_written = false;
};

LocalsUse locals_use(const std::string& body) {
    LocalsUse u;
    auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t at = body.find("_r"); at != std::string::npos; at = body.find("_r", at + 2)) {
        if (at > 0 && ident(body[at - 1])) continue;
        size_t end = at + 2;
        unsigned r = 0;
        while (end < body.size() && std::isdigit(static_cast<unsigned char>(body[end])) && r < 100)
            r = r * 10 + unsigned(body[end++] - '0');
        if (end == at + 2 || r > 14 || (end < body.size() && ident(body[end]))) continue;
        u.named |= 1u << r;
        if (body.compare(end, 3, " = ") == 0) u.written |= 1u << r;
    }
    u.flags_written = body.find("_L_NZ") != std::string::npos || body.find("_fN = ") != std::string::npos;
    u.flags_named = u.flags_written || body.find("_fC") != std::string::npos || body.find("_fN") != std::string::npos;
    return u;
}

// mask: the registers (bit 15: the flags) that may differ from g_cpu's there.
std::string sync_text(const LocalsUse& u, bool cold, uint32_t mask = 0xFFFFu) {
    std::string s;
    for (unsigned r = 0; r < 15; ++r)
        if (u.written & mask & (1u << r)) appendf(s, "g_cpu.R[%u] = _r%u; ", r, r);
    if (u.flags_written && (mask & 0x8000u)) s += cold ? "TOLVANE_FLAGS_PUT();" : "TOLVANE_FLAGS_STORE();";
    return s;
}

enum class Refresh { Slow, Entry, Call };

// calls: the body has a call's refresh, which needs the generation the entry read at.
// flags: false where no path on reads a flag before setting it.
std::string refresh_text(const LocalsUse& u, const std::string& region, Refresh kind, bool calls, bool flags = true) {
    std::string s;
    for (unsigned r = 0; r < 15; ++r)
        if (u.named & (1u << r)) appendf(s, "_r%u = g_cpu.R[%u]; ", r, r);
    if (u.flags_named && flags) s += "TOLVANE_FLAGS_LOAD(); ";
    switch (kind) {
    case Refresh::Entry:
        s += "TOLVANE_L_STATE(" + region + ");";
        if (calls) s += " _lgen = g_runtime_waits.generation;";
        return s;
    case Refresh::Call: return s + "TOLVANE_L_CALLED(" + region + ");";
    default: return s + "TOLVANE_L_RESTATE(" + region + ");";
    }
}

// The locals a body names: its registers and flags, and always the runtime's words, which the
// entry's refresh sets.
std::string locals_decl(const LocalsUse& u, bool stop_code, bool code_check, bool fetched, bool hits, bool calls) {
    std::string regs, flags;
    for (unsigned r = 0; r < 15; ++r)
        if (u.named & (1u << r)) appendf(regs, "%s_r%u = 0u", regs.empty() ? "" : ", ", r);
    std::string out;
    if (!regs.empty()) out += "    uint32_t " + regs + ";\n";
    if (u.flags_named) out += "    uint32_t _fN = 0u, _fZ = 0u, _fC = 0u, _fV = 0u;\n";
    out += "    uint32_t _bud = 0u, _at = 0u, _ws16 = 0u, _wn16 = 0u, _ws32 = 0u, _wn32 = 0u, _rom = 0u, _dw = 0u, _pw = 0u;\n";
    out += "    uint8_t *_riw = 0, *_rew = 0, *_wiw = 0, *_wew = 0;\n";
    if (stop_code) out += "    uint32_t _rc = 0u;\n    (void)_rc;\n";
    if (code_check) out += "    uint32_t _ck = 0u;\n";
    if (fetched) out += "    uint32_t _q0 = 0u, _q1 = 0u, _qn = 0u;\n";
    if (hits) out += "    uint32_t _hit = 0u;\n    uint64_t _pf = 0u;\n";
    if (calls) out += "    uint32_t _lgen = 0u;\n";
    return out;
}

// The stop every instruction end of a locals body reaches once the deadline is: the registers
// out, the runtime's event, and on to the instruction after (all of them have labels). A resume
// comes in after the event (at _in), so the one refresh and switch serve both. A template's
// stops are named by its own addresses, from template_start (0: not a template).
std::string event_stop(const std::vector<uint32_t>& stops, bool resumes, uint32_t template_start) {
    // The jump keeps the label named in a body whose instructions all leave (it is never run).
    std::string out = "    goto _ev;\n_ev:\n    ";
    out += kFlagsOut;
    out += "\n";
    out += kCleanStop;
    out += "\n    ";
    out += kSyncColdRegs;
    out += "\n    g_cpu.R[15] = _at;\n    TOLVANE_COMMIT();\n    if (runtime_event()) return;\n";
    if (resumes) out += "_in:\n";
    out += "    ";
    out += kRefresh;
    if (template_start) appendf(out, "\n    switch (_at - _ram_base + 0x%08Xu) {\n", template_start);
    else out += "\n    switch (_at) {\n";
    for (uint32_t a : stops) appendf(out, "    case 0x%08Xu: goto L_%08X;\n", a, a);
    out += "    default: TOLVANE_TAIL_DISPATCH(_at);\n    }\n";
    return out;
}

// Whether the bytes at `base` + `origin` on differ from `bytes` where `mask` keeps their bits, as
// a C condition: a few compares against constants, 8 bytes each where they reach.
std::string bytes_differ(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& mask, uint32_t origin,
                         const char* base) {
    std::string out;
    for (uint32_t at = 0; at < bytes.size();) {
        uint32_t n = 8;
        while (at + n > bytes.size()) n /= 2;
        uint64_t want = 0, keep = 0;
        for (uint32_t b = 0; b < n; ++b) {
            want |= uint64_t(bytes[at + b]) << (8 * b);
            keep |= uint64_t(mask[at + b]) << (8 * b);
        }
        const char* type = n == 8 ? "uint64_t" : n == 4 ? "uint32_t" : "uint16_t";
        const uint64_t all = n == 8 ? ~0ull : (1ull << (8 * n)) - 1;
        if (!out.empty()) out += " || ";
        if (keep == all)
            appendf(out, "TOLVANE_LOAD(%s, %s + %uu) != 0x%llXull", type, base, origin + at,
                    static_cast<unsigned long long>(want));
        else
            appendf(out, "((TOLVANE_LOAD(%s, %s + %uu) ^ 0x%llXull) & 0x%llXull) != 0u", type, base, origin + at,
                    static_cast<unsigned long long>(want), static_cast<unsigned long long>(keep));
        at += n;
    }
    return out;
}

// Where a loop copy of code in work RAM reaches the start of another function's body: that
// function's overlay would check its bytes at its entry, so the copy does, leaving to the
// dispatcher at that address when the game has rewritten them (or they lie nowhere in place).
std::string copy_guard(const FunctionBlock& b, const uint8_t* image, uint32_t image_base) {
    const uint8_t* from = image + (b.start - image_base);
    const std::vector<uint8_t> bytes(from, from + (b.end - b.start)), mask(bytes.size(), 0xFF);
    const std::string differs = bytes.empty() ? "" : " || " + bytes_differ(bytes, mask, 0, "_gc");
    std::string out;
    appendf(out,
            "    {\n        const uint8_t* const _gc = tolvane_ram_span(g_runtime_direct_memory.iwram, "
            "g_runtime_direct_memory.ewram, 0x%08Xu, %uu);\n"
            "        if (TOLVANE_UNLIKELY(!_gc%s)) {\n            %s g_cpu.R[15] = 0x%08Xu; TOLVANE_COMMIT();\n"
            "            TOLVANE_TAIL_DISPATCH(0x%08Xu);\n        }\n    }\n",
            b.start, b.end - b.start, differs.c_str(), kSyncCold, b.start, b.start);
    return out;
}

// Where a loop copy reaches the start of another function's body: what that function's own
// entry does before its first instruction (a mod's take-over, the entry hook, the yield check),
// with the registers out as a call there would have them.
std::string copy_entry(uint32_t start, bool thumb, bool hooked, bool resumed) {
    std::string out = "    if (TOLVANE_UNLIKELY(g_runtime_fn_entry_hook != 0 || g_runtime_deadline == 0u";
    if (hooked) out += " || g_runtime_mod_hooks_active";
    appendf(out, ")) {\n        %s g_cpu.R[15] = 0x%08Xu; TOLVANE_COMMIT();\n", kSyncCold, start);
    if (hooked) appendf(out, "        if (TOLVANE_MOD_ENTRY(0x%08Xu, %du)) return;\n", start, thumb ? 1 : 0);
    appendf(out, "        if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x%08Xu);\n", start);
    out += "        if (TOLVANE_UNLIKELY(g_runtime_deadline == 0u) && runtime_yield_check()) return;\n        ";
    out += kRefresh;
    out += "\n    }\n";
    // Resumed at its start, that function's entry is done already (see owned_body_str).
    if (resumed) appendf(out, "R_%08X:\n", start);
    return out;
}

// The check before each instruction of a template that its bytes are still the ones translated
// (with a live immediate, all but the immediate's): else the dispatcher takes the address. The
// locals form compares the word at _cg against a constant: where the bytes lie in place that is
// them, else the translated bytes inverted (the template's _inv), which always differ and send
// the check to the live bytes through the runtime. It leaves through the one exit
// template_exit() spells, which writes the registers back first.
std::string template_guard(uint32_t offset, uint32_t word, uint32_t width, bool live, bool locals) {
    const uint32_t mask = live ? 0xFFFFF000u : 0xFFFFFFFFu;
    std::string out;
    if (locals) {
        std::string differs;
        if (live) appendf(differs, "((TOLVANE_LOAD(uint32_t, _cg + %uu) ^ 0x%08Xu) & 0x%08Xu) != 0u", offset, word, mask);
        else if (width == 2) appendf(differs, "TOLVANE_LOAD(uint16_t, _cg + %uu) != 0x%04Xu", offset, word);
        else appendf(differs, "TOLVANE_LOAD(uint32_t, _cg + %uu) != 0x%08Xu", offset, word);
        appendf(out,
                "    if (TOLVANE_UNLIKELY(%s && tolvane_code_changed(_code, _ram_base, %uu, 0x%08Xu, %uu, 0x%08Xu))) {"
                " _at = _ram_base + %uu; goto _cm; }\n",
                differs.c_str(), offset, word, width, mask, offset);
    } else {
        appendf(out,
                "    if (TOLVANE_UNLIKELY(!tolvane_code_matches(_ram_base + %uu, 0x%08Xu, %uu, 0x%08Xu))) {\n"
                "        g_cpu.R[15] = _ram_base + %uu;\n        TOLVANE_COMMIT();\n        "
                "TOLVANE_TAIL_DISPATCH(_ram_base + %uu);\n    }\n",
                offset, word, width, mask, offset, offset);
    }
    return out;
}

// The translated bytes of a template inverted, where its checks read while its own bytes do
// not lie in place.
std::string inverted_bytes(const FunctionView& view, const Function& fn) {
    std::string out;
    appendf(out, "    static const uint8_t _inv[%uu] = {", fn.end - fn.start);
    for (uint32_t p = fn.start; p < fn.end; p += view.step()) {
        uint32_t word = 0;
        if (!view.fetch(p, &word)) word = 0;
        for (uint32_t b = 0; b < view.step(); ++b)
            appendf(out, "%s0x%02Xu", p == fn.start && b == 0 ? "" : ", ", (~word >> (8 * b)) & 0xFFu);
    }
    return out + "};\n";
}

std::string template_exit(bool fetched) {
    std::string out = std::string("_cm:\n    ") + kSyncCold + "\n    g_cpu.R[15] = _at;\n    TOLVANE_COMMIT();\n    TOLVANE_TAIL_DISPATCH(_at);\n";
    if (fetched)
        out += std::string("_pq:\n    ") + kSyncCold +
               "\n    g_cpu.R[15] = _at;\n    TOLVANE_COMMIT();\n    if (runtime_run_fetched(_q0, _q1, _qn)) return;\n"
               "    TOLVANE_TAIL_DISPATCH(g_cpu.R[15]);\n";
    return out;
}

// The two instructions after a template's store, those of them it holds: the console fetched
// them before the store, so where the store changes their bytes the old ones run still.
struct FetchWindow {
    uint32_t offset = 0;  // the first's, from the template's start
    uint32_t words = 0;   // 0: the store is the template's last instruction
    uint32_t width = 0;
    uint32_t word[2] = {0, 0};
    uint32_t len = 0;     // the template's
    uint32_t bytes() const { return words * width; }
    const char* type() const { return bytes() == 8 ? "uint64_t" : bytes() == 4 ? "uint32_t" : "uint16_t"; }
};

FetchWindow fetch_window(const FunctionView& view, uint32_t p, uint32_t template_start) {
    FetchWindow w;
    w.width = view.step();
    w.len = view.size();
    w.offset = p + w.width - template_start;
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t at = p + (k + 1) * w.width;
        if (!view.holds(at) || !view.fetch(at, &w.word[k])) break;
        ++w.words;
    }
    return w;
}

// The way out to the interpreter with the window's opcodes as fetched (q0, q1 as C values).
std::string fetched_exit(const FetchWindow& w, const std::string& q0, const std::string& q1, bool locals) {
    std::string out;
    if (locals) {
        appendf(out, "{ _at = _ram_base + %uu; _q0 = %s; _q1 = %s; _qn = %uu; goto _pq; }", w.offset, q0.c_str(),
                q1.c_str(), w.words);
    } else {
        appendf(out,
                "{ g_cpu.R[15] = _ram_base + %uu; TOLVANE_COMMIT(); if (runtime_run_fetched(%s, %s, %uu)) return; "
                "TOLVANE_TAIL_DISPATCH(g_cpu.R[15]); }",
                w.offset, q0.c_str(), q1.c_str(), w.words);
    }
    return out;
}

// The window's bytes now: read in place where the copy lies so, else in pieces.
std::string window_read(const FetchWindow& w, bool locals) {
    std::string read;
    if (locals)
        appendf(read, "(_code ? (uint64_t)TOLVANE_LOAD(%s, _cg + %uu) : tolvane_code_bytes(_ram_base + %uu, %uu))",
                w.type(), w.offset, w.offset, w.bytes());
    else
        appendf(read, "tolvane_code_bytes(_ram_base + %uu, %uu)", w.offset, w.bytes());
    return read;
}

// The exit with the window's opcodes as the C value taken holds them.
std::string taken_exit(const FetchWindow& w, const std::string& taken, bool locals) {
    const std::string mask = w.width == 2 ? "0xFFFFu" : "0xFFFFFFFFu";
    const std::string q1 = w.words == 2 ? "(uint32_t)(" + taken + " >> " + std::to_string(8 * w.width) + ")" : "0u";
    return fetched_exit(w, "(uint32_t)(" + taken + " & " + mask + ")", q1, locals);
}

// A store's window taken before it and, after it, the exit where its bytes changed.
struct WindowCheck {
    std::string before, after;
};

WindowCheck window_check(const FetchWindow& w, uint32_t p, bool locals) {
    WindowCheck c;
    if (!w.words) return c;
    char pf[24];
    std::snprintf(pf, sizeof pf, "_pf_%08X", p);
    const std::string read = window_read(w, locals);
    appendf(c.before, "    const uint64_t %s = %s;\n", pf, read.c_str());
    appendf(c.after, "    if (TOLVANE_UNLIKELY(%s != %s)) %s\n", read.c_str(), pf, taken_exit(w, pf, locals).c_str());
    return c;
}

// The same for a store of the locals form, at the cost of one compare: the window is taken
// only where the store writes within the template's len bytes in place or goes to the bus (as
// every store does where they do not lie so), and the check after it asks only then.
struct StoreHit {
    uint32_t bound = 0;  // 0: none
    std::string then, bus, after;
};

// In a loop's test-free copy a hit also sets _rc, so that the check after the store waits in
// the test its slow path asks already.
StoreHit store_hit(const FetchWindow& w, bool fast) {
    StoreHit h;
    const std::string read = window_read(w, true);
    h.bus = "_hit = 1u; _pf = " + read + "; ";
    h.bound = w.len + 3;
    h.then = h.bus + (fast ? "_rc = 1u; " : "");
    appendf(h.after, "        _hit = 0u;\n        if (%s != _pf) %s\n", read.c_str(), taken_exit(w, "_pf", true).c_str());
    return h;
}

// Whether the store_hit texts ctx held for the store's text note every write it makes (a swap's
// are not).
bool hit_checked(const Instr& in, const std::string& text) {
    const bool noted = in.op == IrOp::STR || in.op == IrOp::STRB || in.op == IrOp::STRH || in.op == IrOp::STM;
    return noted && text.find("_hit = 1u;") != std::string::npos;
}

// text with the check's halves around it: the second before the instruction's end check,
// whose event comes after the store and so after the fetch.
std::string with_window(const std::string& text, const WindowCheck& c) {
    if (c.before.empty() && c.after.empty()) return text;
    size_t at = std::string::npos;
    for (const char* end : {"    if (TOLVANE_UNLIKELY(_clk >= _bud)) { _at = ", "    TOLVANE_NEXT("}) {
        const size_t k = text.rfind(end);
        if (k != std::string::npos && text.find('\n', k) + 1 == text.size()) at = k;
    }
    // A copy's slow path tests the deadline in a block of its own, the text's last.
    if (const size_t k = text.rfind("    if (TOLVANE_UNLIKELY(_rc)) {\n"); at == std::string::npos && k != std::string::npos)
        at = k;
    if (at == std::string::npos) return c.before + text + c.after;
    return c.before + text.substr(0, at) + c.after + text.substr(at);
}

// Whether a template's ARM MOV/ADD reads its immediate from the live bytes.
bool live_immediate(const Instr& in) {
    return !in.thumb && !in.undefined && in.cond == Cond::AL && !in.set_flags && in.rd <= 14 && !in.op2.is_reg &&
           (in.op == IrOp::MOV || (in.op == IrOp::ADD && in.rn <= 14));
}

// ---- the flags' read-backs by what is read ---------------------------------------------------

// A read-back need not unpack the flags where every path from it sets each flag before anything
// reads it; a write-back that stores the flags reads all four. Bits: N 8, Z 4, C 2, V 1.
constexpr uint32_t kAllFlags = 0xFu;

// A piece of a point's text: the flags it reads (before any it sets), those it sets on every
// path through it, and its write-back site.
struct FlagStep {
    uint32_t reads = 0;
    uint32_t sets = 0;
    long site = -1;
};

// A point: the text both its paths start with (a copy's entry), the test-free copy's pieces,
// the instruction's own; `call`: an unconditional call, whose read-back sets the flags.
struct FlagPoint {
    std::vector<FlagStep> head, fast;
    FlagStep own;
    bool call = false;
};

// ---- write-backs by what may have moved ------------------------------------------------------

// A write-back need not store a local that equals its g_cpu word already: on every path from
// the last read-back (the entry, an event's return, a slow path's, a call's) to it, nothing
// wrote that local. The body's instruction points are in text order; a point is entered by
// the one before it falling through (unless that one always leaves: a branch, a return, a
// PC write, a range's end), by the jumps to its label that points' text holds,
// or after a read-back (the event stop's switch, a resume: then nothing moved). Each
// write-back is a site at a point, with what the text before it at that point may have written.
struct SyncPoints {
    std::vector<uint32_t> addr;    // the label of each point
    std::vector<uint32_t> writes;  // what its text may write (bits 0-14 the registers, 15 the flags)
    std::vector<std::vector<uint32_t>> jumps;  // the labels its text jumps to
    std::vector<bool> falls;                   // whether its end runs into the next point
    std::vector<std::pair<size_t, uint32_t>> sites;
    // An unconditional call's point: after its read-back nothing has moved.
    std::vector<bool> called;
    std::vector<FlagPoint> flags;
};

// text without the statements that set a carry out nothing reads (a plain MOV's takes _fC).
std::string without_dead_carries(std::string text) {
    auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t at = text.find("_co_"); at != std::string::npos; at = text.find("_co_", at + 4)) {
        size_t end = at + 4;
        while (end < text.size() && ident(text[end])) ++end;
        const std::string name = text.substr(at, end - at);
        bool read = false;
        for (size_t k = text.find(name); k != std::string::npos && !read; k = text.find(name, k + name.size())) {
            const size_t e = k + name.size();
            if ((k > 0 && ident(text[k - 1])) || (e < text.size() && ident(text[e]))) continue;
            const bool declared = k >= 9 && text.compare(k - 9, 9, "uint32_t ") == 0;
            const bool assigned = text.compare(e, 3, " = ") == 0;
            read = !declared && !assigned;
        }
        if (read) continue;
        const std::string set = name + " = ";
        for (size_t k = text.find(set); k != std::string::npos; k = text.find(set, k)) {
            const size_t semi = text.find(';', k);
            if (semi == std::string::npos) break;
            text.erase(k, semi + 1 - k);
        }
    }
    return text;
}

// sure: the text runs whole on every path through it (an unconditional instruction's).
FlagStep flag_step(const std::string& raw, bool sure) {
    const std::string text = without_dead_carries(raw);
    FlagStep s;
    auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    static const char kNames[] = "NZCV";
    for (size_t at = text.find("_f"); at != std::string::npos; at = text.find("_f", at + 2)) {
        if (at + 3 > text.size() || (at > 0 && ident(text[at - 1])) || (at + 3 < text.size() && ident(text[at + 3])))
            continue;
        const char* f = std::strchr(kNames, text[at + 2]);
        if (!f || !*f) continue;
        const uint32_t bit = 8u >> (f - kNames);
        if (text.compare(at + 3, 3, " = ") == 0) s.sets |= bit;
        else s.reads |= bit;
    }
    auto has = [&](const char* what) { return text.find(what) != std::string::npos; };
    if (has("TOLVANE_L_NZ(")) s.sets |= 0xCu;
    if (has("TOLVANE_L_NZC(")) s.sets |= 0xEu;
    const bool carried = has("TOLVANE_L_NZCV_ADC(") || has("TOLVANE_L_NZCV_SBC(");
    if (carried || has("TOLVANE_L_NZCV_ADD(") || has("TOLVANE_L_NZCV_SUB(")) s.sets |= kAllFlags;
    if (carried) s.reads |= 0x2u;
    // What leaves by a write-back this analysis does not see reads them all.
    if (has("goto _cm;") || has("goto _pq;")) s.reads = kAllFlags;
    if (!sure) s.sets = 0;
    return s;
}

uint32_t writes_of(const std::string& text) {
    const LocalsUse u = locals_use(text);
    return u.written | (u.flags_written ? 0x8000u : 0u);
}

// The instruction labels text names other than where it defines one (" L_xxxxxxxx:").
void jumps_in(const std::string& text, std::vector<uint32_t>& out) {
    for (size_t at = text.find(" L_"); at != std::string::npos; at = text.find(" L_", at + 3)) {
        if (at + 11 > text.size() || (at + 11 < text.size() && text[at + 11] == ':')) continue;
        uint32_t v = 0;
        size_t k = at + 3;
        for (; k < at + 11 && std::isxdigit(static_cast<unsigned char>(text[k])); ++k)
            v = v * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(text[k])) ? text[k] - '0'
                                                                                    : (text[k] | 0x20) - 'a' + 10);
        if (k == at + 11) out.push_back(v);
    }
}

// A new point at label addr whose whole text is text.
size_t add_point(SyncPoints& sp, uint32_t addr, const std::string& text, bool falls) {
    sp.falls.push_back(falls);
    sp.addr.push_back(addr);
    sp.writes.push_back(writes_of(text));
    sp.jumps.emplace_back();
    jumps_in(text, sp.jumps.back());
    return sp.addr.size() - 1;
}

// The write-back placeholders of text, as sites at point with extra written before them
// (*site: the site's number, -1 where text has none).
std::string mark_syncs(std::string text, SyncPoints& sp, size_t point, uint32_t extra, long* site = nullptr) {
    if (site) *site = -1;
    if (text.find(kSync) == std::string::npos && text.find(kSyncCold) == std::string::npos) return text;
    const size_t id = sp.sites.size();
    if (site) *site = long(id);
    sp.sites.emplace_back(point, extra);
    char hot[24], cold[24];
    std::snprintf(hot, sizeof hot, "\x01W%zu\x01", id);
    std::snprintf(cold, sizeof cold, "\x01X%zu\x01", id);
    replace_all(text, kSync, hot);
    replace_all(text, kSyncCold, cold);
    return text;
}

// What may have moved on some path into each point, to a fixed point over the fall-throughs
// and the jumps (the first point follows the entry's read-back, a call's end its own).
std::vector<uint32_t> point_masks(const SyncPoints& sp) {
    const size_t n = sp.addr.size();
    std::unordered_map<uint32_t, size_t> point_of;
    for (size_t k = 0; k < n; ++k) point_of.emplace(sp.addr[k], k);
    std::vector<uint32_t> before(n, 0u);
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t k = 0; k < n; ++k) {
            const uint32_t out = sp.called[k] ? 0u : before[k] | sp.writes[k];
            uint32_t* next = k + 1 < n && sp.falls[k] ? &before[k + 1] : nullptr;
            if (next && (*next | out) != *next) *next |= out, changed = true;
            for (uint32_t t : sp.jumps[k]) {
                const auto it = point_of.find(t);
                // A label that is no point of the body's: assume anything moved everywhere.
                if (it == point_of.end()) return std::vector<uint32_t>(n, 0xFFFFu);
                if ((before[it->second] | out) != before[it->second]) before[it->second] |= out, changed = true;
            }
        }
    }
    return before;
}

// What each site may have to store: what moved into its point and before it there.
std::vector<uint32_t> site_masks(const SyncPoints& sp, const std::vector<uint32_t>& before) {
    std::vector<uint32_t> out;
    for (const auto& [point, extra] : sp.sites) out.push_back(before[point] | extra);
    return out;
}

// Whether the event stop's ends at point k have to store the flags.
bool flags_moved(const SyncPoints& sp, const std::vector<uint32_t>& before, size_t k) {
    return ((before[k] | sp.writes[k]) & 0x8000u) != 0;
}

// What the points after point k read first, given what each point's start does (a label that
// is no point of the body's reads them all).
uint32_t flags_after(const SyncPoints& sp, const std::unordered_map<uint32_t, size_t>& point_of,
                     const std::vector<uint32_t>& live, size_t k) {
    uint32_t out = k + 1 < live.size() && sp.falls[k] ? live[k + 1] : 0u;
    for (uint32_t t : sp.jumps[k]) {
        const auto it = point_of.find(t);
        out |= it == point_of.end() ? kAllFlags : live[it->second];
    }
    return out;
}

// The flags some path from each point's start reads before setting them.
std::vector<uint32_t> flags_live(const SyncPoints& sp, const std::unordered_map<uint32_t, size_t>& point_of,
                                 const std::vector<uint32_t>& before, const std::vector<uint32_t>& masks) {
    const size_t n = sp.addr.size();
    auto reads = [&](const FlagStep& s) {
        return s.reads | (s.site >= 0 && (masks[size_t(s.site)] & 0x8000u) ? kAllFlags : 0u);
    };
    std::vector<uint32_t> live(n, 0u);
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t k = n; k-- > 0;) {
            const uint32_t out = flags_after(sp, point_of, live, k);
            const FlagPoint& f = sp.flags[k];
            // The event stop's write-back stores them all, from the instruction's end on.
            const uint32_t ev = flags_moved(sp, before, k) ? kAllFlags : 0u;
            uint32_t in = reads(f.own) | (f.call ? 0u : (out | ev) & ~f.own.sets);
            for (const FlagStep& s : f.head) in |= reads(s);
            uint32_t fast = 0;
            for (size_t j = f.fast.size(); j-- > 0;) fast = reads(f.fast[j]) | ((fast | out | ev) & ~f.fast[j].sets);
            in |= fast;
            if ((live[k] | in) != live[k]) live[k] |= in, changed = true;
        }
    }
    return live;
}

// What the placeholders of a body become once its points are all known.
struct LocalsPlan {
    std::vector<uint32_t> masks;       // each write-back site's
    std::vector<bool> moved;           // each point's: whether its event ends store the flags
    std::vector<bool> read_after;      // each point's: whether a path from its end reads a flag first
    bool start_reads = true;           // the same from the function's start
};

LocalsPlan locals_plan(const SyncPoints& sp) {
    LocalsPlan plan;
    const size_t n = sp.addr.size();
    const std::vector<uint32_t> before = point_masks(sp);
    plan.masks = site_masks(sp, before);
    std::unordered_map<uint32_t, size_t> point_of;
    for (size_t k = 0; k < n; ++k) point_of.emplace(sp.addr[k], k);
    const std::vector<uint32_t> live = flags_live(sp, point_of, before, plan.masks);
    for (size_t k = 0; k < n; ++k) {
        plan.moved.push_back(flags_moved(sp, before, k));
        plan.read_after.push_back(flags_after(sp, point_of, live, k) != 0);
    }
    plan.start_reads = n == 0 || live[0] != 0;
    return plan;
}

// What the numbered placeholders of a body become: the write-backs by their sites' masks (W:
// hot, X: cold), the event ends by whether the flags moved at their points (G), a call's
// read-back by whether the flags are read after it (K).
struct SiteFill {
    const LocalsUse& u;
    const std::vector<uint32_t>& masks;
    std::vector<bool> moved, call_reads;
    std::string called, called_without_flags;
    std::string text(char kind, size_t id) const {
        switch (kind) {
        case 'W': case 'X': return sync_text(u, kind == 'X', masks[id]);
        case 'G': return moved[id] || !u.flags_written ? "_ev" : "_evn";
        default: return call_reads[id] ? called : called_without_flags;
        }
    }
};

// The sites' placeholders as their texts; a line left empty goes.
void fill_sync_sites(std::string& body, const SiteFill& fill) {
    std::string out;
    out.reserve(body.size());
    size_t from = 0;
    for (size_t at = body.find('\x01'); at != std::string::npos; at = body.find('\x01', from)) {
        const char kind = at + 1 < body.size() ? body[at + 1] : 0;
        const size_t close = body.find('\x01', at + 1);
        if ((kind != 'W' && kind != 'X' && kind != 'G' && kind != 'K') || close == std::string::npos) {
            out.append(body, from, at + 1 - from);
            from = at + 1;
            continue;
        }
        const size_t id = std::stoul(body.substr(at + 2, close - at - 2));
        const std::string text = fill.text(kind, id);
        size_t next = close + 1;
        if (text.empty() && at >= from + 4 && body.compare(at - 4, 4, "    ") == 0 && (at == 4 || body[at - 5] == '\n') &&
            next < body.size() && body[next] == '\n') {
            out.append(body, from, at - 4 - from);
            ++next;
        } else {
            out.append(body, from, at - from);
            out += text;
        }
        from = next;
    }
    out.append(body, from, std::string::npos);
    body.swap(out);
}

// The write-back where a range ends: a point of its own, which the range's last instruction
// may fall through to.
std::string end_sync(SyncPoints& sp, uint32_t end) {
    const size_t point = add_point(sp, end, std::string(), false);
    FlagPoint f;
    f.head.emplace_back();
    std::string text = mark_syncs(kSync, sp, point, 0u, &f.head.back().site);
    sp.called.push_back(false);
    sp.flags.push_back(std::move(f));
    return text;
}

// ---- blocks ---------------------------------------------------------------------------------

// The blocks that get a test-free copy: those that start a loop's body (a backward jump's
// target), from two instructions. A copy doubles its block's text and a guard costs what one test
// does; on the benchmark suite the other blocks, which run once a call, gave a quarter of the
// gain for eight times the text.
constexpr size_t kMinLoopBlock = 2;

struct Slot {
    uint32_t p;
    uint32_t word;           // the bytes translated
    Instr in;
    std::string text;        // the per-instruction copy
    std::string body;        // the same without a template's check of its bytes
    bool fast;               // may run in a block's test-free copy
    armv4t::CostBound bound;
    std::string guard;       // a template's check of its bytes, before either copy
    bool live = false;       // a template's live immediate
    FetchWindow window;      // a template's store: the two instructions after it
};

// Whether a template's live bytes of slots [first, end) differ from the ones translated (a live
// immediate's bits aside), as a C condition: a few 8-byte compares against constants, always
// true where the bytes do not lie in place (see template_guard).
std::string code_differs(const std::vector<Slot>& slots, size_t first, size_t end, uint32_t template_start,
                         uint32_t width) {
    std::vector<uint8_t> bytes, mask;
    for (size_t k = first; k < end; ++k)
        for (uint32_t b = 0; b < width; ++b) {
            bytes.push_back(uint8_t(slots[k].word >> (8 * b)));
            mask.push_back(uint8_t((slots[k].live ? 0xFFFFF000u : 0xFFFFFFFFu) >> (8 * b)));
        }
    return bytes_differ(bytes, mask, slots[first].p - template_start, "_cg");
}

// Whether an instruction may write memory where its own code can lie.
bool stores(const Instr& in) {
    return !in.undefined && (in.op == IrOp::STR || in.op == IrOp::STRB || in.op == IrOp::STRH || in.op == IrOp::STM ||
                             in.op == IrOp::SWP || in.op == IrOp::SWPB);
}

// A direct branch to another address whose text holds no label: the copy may repeat it.
bool branch_in_copy(const Slot& s) {
    if (s.in.undefined || s.in.op != IrOp::B || s.in.target == s.p) return false;
    size_t from = 0;
    for (size_t to = s.body.find('\n'); to != std::string::npos; from = to + 1, to = s.body.find('\n', from))
        if (to > from && s.body[to - 1] == ':' && s.body[from] != ' ') return false;
    return true;
}

// The test-free copy of slots [first, end), entered when the whole of it surely ends before the
// deadline: then no per-instruction test in it could be true, and the copy does what the
// per-instruction one does. A slow path in it reads the budget again, and the rest of the
// block runs per instruction if it no longer fits.
// A template's copy compares its block's bytes once at its guard, not before each instruction:
// only its own stores and its slow paths (a transfer or an interrupt's handler may run there)
// can change them while it runs, and after those it compares the rest of the block again, going
// on per instruction (each checking itself) where something changed.
void emit_fast_block(std::string& out, const std::vector<Slot>& slots, size_t first, size_t end, uint32_t after,
                     uint32_t range_end, const armv4t::CodegenCtx& ctx, uint32_t template_start) {
    std::vector<armv4t::CostBound> rest(end - first + 1);
    for (size_t k = end; k-- > first;) {
        rest[k - first] = rest[k - first + 1];
        armv4t::add_bound(rest[k - first], slots[k].bound);
    }
    const uint32_t width = ctx.thumb ? 2u : 4u;
    // A template's block takes the branch that ends it along: its bytes are compared with the
    // block's, and its own compare is not run again.
    const bool branch = template_start && end < slots.size() && branch_in_copy(slots[end]);
    const size_t last = end + (branch ? 1 : 0);
    const std::string changed = template_start ? " || " + code_differs(slots, first, last, template_start, width) : "";
    appendf(out, "    if (TOLVANE_UNLIKELY(_clk + %s >= _bud%s)) goto S_%08X;\n", armv4t::bound_expr(rest[0]).c_str(),
            changed.c_str(), slots[first].p);
    armv4t::CodegenCtx fast = ctx;
    fast.fast = true;
    fast.refresh = ctx.refresh + (template_start ? " _rc = 1u; _ck = 1u;" : " _rc = 1u;");
    for (size_t k = first; k < end; ++k) {
        fast.bx_is_return = false;
        fast.live_arm_immediate = slots[k].live;
        fast.rest_bound = k + 1 < end ? armv4t::bound_expr(rest[k - first + 1]) : "";
        // A store that reaches none of the template's bytes changes none: the rest of the block
        // is compared again only after one that may have.
        const FetchWindow& w = slots[k].window;
        const StoreHit hit = template_start && w.words ? store_hit(w, true) : StoreHit{};
        fast.store_hit_bound = hit.bound;
        fast.store_hit_then = hit.then;
        fast.store_hit_bus = hit.bus;
        std::string text = armv4t::ArmCodegen::emit_instr(slots[k].in, fast);
        fast.store_hit_bound = 0;
        fast.store_hit_then.clear();
        fast.store_hit_bus.clear();
        const std::string rest_changed =
            template_start && k + 1 < last ? code_differs(slots, k + 1, last, template_start, width) : "";
        const bool hits = hit.bound && hit_checked(slots[k].in, text);
        const std::string slow = "    if (TOLVANE_UNLIKELY(_rc)) {\n        _rc = 0u;\n";
        const size_t rc = text.rfind(slow);
        if (hits && rc != std::string::npos) {
            std::string after = "        if (_hit) {\n" + hit.after;
            if (!rest_changed.empty()) appendf(after, "            if (%s) goto L_%08X;\n", rest_changed.c_str(), slots[k + 1].p);
            text.insert(rc + slow.size(), after + "        }\n");
        } else if (template_start && stores(slots[k].in)) {
            text = with_window(text, window_check(w, slots[k].p, true));
        }
        out += "    {\n" + (template_start ? "" : slots[k].guard) + text + "    }\n";
        if (!template_start || k + 1 == last) continue;
        const uint32_t next = slots[k + 1].p;
        if (hits && rc != std::string::npos) continue;
        if (stores(slots[k].in))
            appendf(out, "    if (TOLVANE_UNLIKELY(%s)) goto L_%08X;\n", rest_changed.c_str(), next);
        else if (text.find("_ck = 1u;") != std::string::npos)
            appendf(out, "    if (TOLVANE_UNLIKELY(_ck)) {\n        _ck = 0u;\n        if (%s) goto L_%08X;\n    }\n",
                    rest_changed.c_str(), next);
    }
    if (branch) {
        out += "    {\n" + slots[end].body + "    }\n";
        after = end + 1 < slots.size() ? slots[end + 1].p : range_end;
    }
    appendf(out, "    goto L_%08X;\n", after);
}

// Whether the instruction is an unconditional call of the locals form (its text's read-back
// then runs on every path on from it).
bool calls_back(const Instr& in, const std::string& text, bool global) {
    return !global && !in.undefined && in.cond == Cond::AL && text.find(kRefreshCall) != std::string::npos;
}

// The event ends of a point's text, named by the point: the stop's entry there is chosen once
// it is known whether the flags may have moved.
std::string event_ends(std::string text, size_t point) {
    char to[32];
    std::snprintf(to, sizeof to, "goto \x01G%zu\x01;", point);
    replace_all(text, "goto _ev;", to);
    return text;
}

// A call's read-back, numbered by its point, so that it may leave the flags where nothing reads
// them before setting them.
std::string call_refresh(std::string text, size_t id) {
    char to[32];
    std::snprintf(to, sizeof to, "\x01K%zu\x01", id);
    replace_all(text, kRefreshCall, to);
    return text;
}

// One code range of a locals body: every instruction in the per-instruction form under its
// label, and before it, where a loop's body starts, the guard and the test-free copy of the
// straight-line block from there (up to the next jump target or the first instruction that
// leaves the line: a branch, a call, a PC write, a status register, the g_cpu form).
void emit_locals_range(std::string& out, const FunctionView& view, const FunctionBlock& range, const Analysis& a,
                       armv4t::CodegenCtx& ctx, std::vector<uint32_t>& stops,
                       const std::unordered_map<uint32_t, std::string>& entries, uint32_t template_start,
                       SyncPoints& sp) {
    const bool templ = !ctx.pc_base_expr.empty();
    std::vector<Slot> slots;
    std::vector<bool> global_slot, sure_slot;
    for_each_instruction(view, range, [&](uint32_t p, uint32_t word) {
        Slot s{p, word, decode(word, p, view.thumb()), "", "", false, {}, "", false, {}};
        ctx.bx_is_return = templ || a.returning_bx.count(p) != 0;
        s.live = templ && live_immediate(s.in);
        ctx.live_arm_immediate = s.live;
        if (templ) s.guard = template_guard(p - template_start, word, view.step(), s.live, true);
        if (templ && stores(s.in)) s.window = fetch_window(view, p, template_start);
        const StoreHit hit = s.window.words ? store_hit(s.window, false) : StoreHit{};
        ctx.store_hit_bound = hit.bound;
        ctx.store_hit_then = hit.then;
        ctx.store_hit_bus = hit.bus;
        bool global = false;
        std::string text = locals_instr(s.in, ctx, &global);
        ctx.store_hit_bound = 0;
        ctx.store_hit_then.clear();
        ctx.store_hit_bus.clear();
        if (hit.bound && hit_checked(s.in, text))
            text = with_window(text, WindowCheck{"", "    if (TOLVANE_UNLIKELY(_hit)) {\n" + hit.after + "    }\n"});
        else
            text = with_window(text, window_check(s.window, p, true));
        s.text = s.guard + text;
        s.body = text;
        s.fast = !global && armv4t::fast_cost_bound(s.in, ctx, &s.bound);
        global_slot.push_back(global);
        sure_slot.push_back(!global && !s.in.undefined && s.in.cond == Cond::AL);
        slots.push_back(std::move(s));
    });
    for (size_t i = 0; i < slots.size(); ++i) {
        const uint32_t p = slots[i].p;
        const auto e = entries.find(p);
        const std::string entry = e != entries.end() ? e->second : std::string();
        size_t end = i;
        // A template is hot code by its naming: every straight-line block of it gets the copy,
        // not only a loop body's first, or a loop's branches and the blocks between them run
        // checked instruction by instruction on every pass.
        const bool starts = a.backward_targets.count(p) ||
                            (templ && template_start && (i == 0 || !slots[i - 1].fast || a.jump_targets.count(p)));
        if (starts)
            while (end < slots.size() && slots[end].fast && (end == i || !a.jump_targets.count(slots[end].p))) ++end;
        std::string fast;
        if (end - i >= kMinLoopBlock)
            emit_fast_block(fast, slots, i, end, end < slots.size() ? slots[end].p : range.end, range.end, ctx,
                            templ ? template_start : 0u);
        const Instr& in = slots[i].in;
        const bool leaves = !in.undefined && in.cond == Cond::AL && !in.is_call &&
                            (in.is_branch || in.is_return || in.is_indirect || in.writes_pc);
        const size_t point = add_point(sp, p, entry + fast + slots[i].text, !leaves);
        FlagPoint f;
        f.call = calls_back(in, slots[i].text, global_slot[i]);
        appendf(out, "L_%08X:\n", p);
        stops.push_back(p);
        f.head.emplace_back();
        out += event_ends(mark_syncs(entry, sp, point, 0u, &f.head.back().site), point);
        if (!fast.empty()) {
            f.head.emplace_back();
            out += event_ends(mark_syncs(fast, sp, point, writes_of(fast), &f.head.back().site), point);
            for (size_t k = i; k < end; ++k) f.fast.push_back(flag_step(slots[k].text, sure_slot[k]));
            appendf(out, "S_%08X:\n", p);
        }
        appendf(out, "    /* %08X  %s */\n", p, armv4t::format_ir(slots[i].in).c_str());
        f.own = flag_step(slots[i].text, sure_slot[i]);
        std::string own = mark_syncs(slots[i].text, sp, point, writes_of(slots[i].text), &f.own.site);
        // After a call's read-back nothing has moved: its end needs no flags stored.
        if (f.call) replace_all(own, "goto _ev;", "goto _evn;");
        out += "    {\n" + call_refresh(event_ends(own, point), point) + "    }\n";
        sp.called.push_back(f.call);
        sp.flags.push_back(std::move(f));
    }
}

// Fills in the declarations and the write-back and read-back placeholders once the whole body
// is known.
// region: the code's own wait-table index as the text spells it; after: what each refresh adds.
void finish_locals(std::string& out, const std::string& region, const std::string& after, const LocalsPlan& plan) {
    const LocalsUse u = locals_use(out);
    const bool calls = out.find(kRefreshCall) != std::string::npos || out.find("\x01K") != std::string::npos;
    SiteFill fill{u, plan.masks, plan.moved, plan.read_after,
                  refresh_text(u, region, Refresh::Call, calls) + after,
                  refresh_text(u, region, Refresh::Call, calls, false) + after};
    fill_sync_sites(out, fill);
    // Without an end that skips the flags the stop is the one write-back.
    if (out.find("goto _evn;") == std::string::npos)
        replace_all(out, std::string("    ") + kFlagsOut + "\n" + kCleanStop + "\n    " + kSyncColdRegs,
                    std::string("    ") + kSyncCold);
    replace_all(out, std::string(kCleanStop) + "\n", "_evn:\n");
    replace_all(out, std::string("    ") + kFlagsOut + "\n", u.flags_written ? "    TOLVANE_FLAGS_PUT();\n" : "");
    const std::string regs = sync_text(u, true, 0x7FFFu);
    if (regs.empty()) replace_all(out, std::string("    ") + kSyncColdRegs + "\n", "");
    replace_all(out, kSyncColdRegs, regs);
    const std::string sync = sync_text(u, false);
    if (sync.empty()) {
        replace_all(out, std::string("    ") + kSync + "\n", "");
        replace_all(out, std::string("    ") + kSyncCold + "\n", "");
    }
    replace_all(out, kSync, sync);
    replace_all(out, kSyncCold, sync_text(u, true));
    replace_all(out, kRefresh, refresh_text(u, region, Refresh::Slow, calls) + after);
    replace_all(out, kRefreshEntry, refresh_text(u, region, Refresh::Entry, calls) + after);
    replace_all(out, kRefreshStart, refresh_text(u, region, Refresh::Entry, calls, plan.start_reads) + after);
    replace_all(out, kRefreshCall, refresh_text(u, region, Refresh::Call, calls) + after);
    replace_all(out, kLocalsDecl,
                locals_decl(u, out.find("_rc") != std::string::npos, out.find("_ck = 1u;") != std::string::npos,
                            out.find("goto _pq;") != std::string::npos, out.find("_hit = 1u;") != std::string::npos, calls));
}

// The resume switch at a function's entry; true where some resume goes on at the event stop's
// refresh and switch (the locals form).
// A template's resume points are named by its own addresses (from template_start): the switch
// after the event takes run-time ones.
bool append_resume_switch(std::string& out, const std::vector<uint32_t>& resume,
                          const std::unordered_set<uint32_t>& copy_starts, bool locals, const std::string& entry_check,
                          uint32_t template_start) {
    bool resumes_in = false;
    out += "    if (g_runtime_resume_pc) {\n";
    out += locals ? "        _at = g_runtime_resume_pc; g_runtime_resume_pc = 0u;\n"
                  : "        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;\n";
    if (!entry_check.empty()) out += "        " + entry_check;
    // A resume reads the registers and the runtime's words once, in place as the entry does:
    // entering a body there is as frequent as entering it at its start.
    if (locals) out += std::string("        ") + kRefreshEntry + "\n";
    out += locals ? "        switch (_at) {\n" : "        switch (_resume) {\n";
    // A resume at a copied body's start skips that function's entry, done already.
    for (uint32_t r : resume) {
        if (!locals) appendf(out, "        case 0x%08Xu: goto L_%08X;\n", r, r);
        else if (copy_starts.count(r)) appendf(out, "        case 0x%08Xu: goto R_%08X;\n", r, r);
    }
    for (uint32_t r : resume)
        if (locals && !copy_starts.count(r)) {
            appendf(out, "        case 0x%08Xu:\n", r);
            resumes_in = true;
        }
    if (resumes_in && template_start) appendf(out, "            _at = _ram_base + (_at - 0x%08Xu);\n", template_start);
    if (resumes_in) out += "            goto _in;\n";
    out += "        default: break;\n";
    out += "        }\n    }\n";
    return resumes_in;
}

} // namespace

LoopCopies loop_copies_of(const FunctionBlock& own, const std::vector<FunctionBlock>& following, bool thumb,
                          const uint8_t* image, uint64_t image_size, uint32_t image_base, bool cut) {
    const uint32_t step = thumb ? 2u : 4u;
    size_t take = 0;
    uint32_t take_end = 0;
    uint64_t count = 0;
    uint32_t at = own.end;
    for (size_t j = 0; j < following.size() && following[j].start == at && count <= kMaxLoopCopy; ++j) {
        const FunctionBlock& b = following[j];
        if (b.start < image_base || uint64_t(b.end) - image_base > image_size) break;
        uint32_t back_end = 0;  // after the body's last back-edge into own
        for (uint32_t p = b.start; p + step <= b.end; p += step) {
            const Instr in = decode(read_le(image + (p - image_base), step), p, thumb);
            if (!in.undefined && in.op == IrOp::B && own.start <= in.target && in.target < own.end) back_end = p + step;
        }
        const uint32_t end = cut ? back_end : b.end;
        if (back_end && count + (end - b.start) / step <= kMaxLoopCopy) {
            take = j + 1;
            take_end = end;
        }
        count += (b.end - b.start) / step;
        at = b.end;
    }
    LoopCopies out;
    out.blocks.assign(following.begin(), following.begin() + long(take));
    if (take) {
        out.cut = take_end < out.blocks.back().end;
        out.blocks.back().end = take_end;
    }
    return out;
}

uint32_t word_table_of(const Instr& in) {
    if (in.undefined || in.thumb || in.op != IrOp::LDR || in.rd != 15 || in.mem_base != 15 || !in.pre_index ||
        !in.add_offset || in.writeback || !in.offset_is_reg || in.offset_rm == 15 || in.offset_shift != armv4t::kLsl ||
        in.offset_amount != 2)
        return 0;
    return in.address + 8u;
}

namespace {

LoopCopies table_copies_of(const FunctionBlock& own, const std::vector<FunctionBlock>& following, const uint8_t* image,
                           uint64_t image_size, uint32_t image_base) {
    LoopCopies out;
    const auto word_at = [&](uint32_t p, uint32_t* w) {
        if (p < image_base || uint64_t(p) + 4u - image_base > image_size) return false;
        *w = read_le(image + (p - image_base), 4);
        return true;
    };
    uint32_t w = 0;
    if (following.size() < 2 || own.end - own.start < 4u || !word_at(own.end - 4u, &w)) return out;
    const uint32_t table = word_table_of(decode(w, own.end - 4u, false));
    // The default path is the one body between the dispatch and its table, and never runs into it.
    if (!table || following[0].start != own.end || following[0].end != table || !word_at(table - 4u, &w)) return out;
    const Instr last = decode(w, table - 4u, false);
    if (last.undefined || last.cond != Cond::AL || last.is_call ||
        !(last.is_branch || last.is_return || last.is_indirect || last.writes_pc))
        return out;
    const uint32_t cases = following[1].start;
    if (cases <= table || (cases - table) / 4u > kMaxTableWords) return out;
    // Words only, each an ARM address in own or among the cases: nothing between is code.
    for (uint32_t p = table; p < cases; p += 4u) {
        if (!word_at(p, &w) || (w & 3u)) return out;
        if (!((own.start <= w && w < own.end) || (cases <= w && w - cases < 4u * kMaxTableCopy))) return out;
    }
    uint64_t count = 1;
    size_t take = 0;
    uint32_t at = cases;
    for (size_t j = 1; j < following.size() && following[j].start == at; ++j) {
        const FunctionBlock& b = following[j];
        if (b.end <= b.start || uint64_t(b.end) - image_base > image_size) break;
        count += (b.end - b.start) / 4u;
        if (count > kMaxTableCopy) break;
        bool back = false;  // a jump back to own or to a case before this one
        for (uint32_t p = b.start; p + 4u <= b.end && !back; p += 4u) {
            const Instr in = decode(read_le(image + (p - image_base), 4), p, false);
            back = !in.undefined && in.op == IrOp::B && in.target < b.start &&
                   ((own.start <= in.target && in.target < own.end) || cases <= in.target);
        }
        if (back) take = j + 1;
        at = b.end;
    }
    if (take) out.blocks.assign(following.begin(), following.begin() + long(take));
    return out;
}

} // namespace

std::vector<TableSwitch> take_switch_cases(const FunctionBlock& own, LoopCopies* copies,
                                          const std::vector<FunctionBlock>& following,
                                          const std::vector<TableSwitch>& switches, const uint8_t* image,
                                          uint64_t image_size, uint32_t image_base) {
    const auto held_in = [&](uint32_t end) {
        std::vector<TableSwitch> out;
        for (const TableSwitch& s : switches)
            if (own.start <= s.site && s.site < end) out.push_back(s);
        return out;
    };
    uint32_t end = copies->blocks.empty() ? own.end : copies->blocks.back().end;
    if (copies->cut || own.start <= 0x3FFFu || own.start < image_base || held_in(end).empty()) return {};
    uint64_t count = (end - own.start) / 2u;
    size_t take = 0;
    uint32_t at = end;
    for (size_t j = copies->blocks.size(); j < following.size() && following[j].start == at; ++j) {
        const FunctionBlock& b = following[j];
        if (b.end <= b.start || uint64_t(b.end) - image_base > image_size) break;
        count += (b.end - b.start) / 2u;
        if (count > kMaxThumbSwitchCopy) break;
        bool back = false;  // a jump back to own, its copies or a case before this one
        for (uint32_t p = b.start; p + 2u <= b.end && !back; p += 2u) {
            const Instr in = decode(read_le(image + (p - image_base), 2), p, true);
            back = !in.undefined && in.op == IrOp::B && own.start <= in.target && in.target < b.start;
        }
        if (back) take = j + 1;
        at = b.end;
    }
    for (size_t j = copies->blocks.size(); j < take; ++j) copies->blocks.push_back(following[j]);
    if (!copies->blocks.empty()) end = copies->blocks.back().end;
    return held_in(end);
}

LoopCopies loop_copies_through(const FunctionBlock& own, const std::vector<FunctionBlock>& following_all, bool thumb,
                               const uint8_t* image, uint64_t image_size, uint32_t image_base, bool cut, bool cases) {
    const size_t near = std::min(following_all.size(), kLoopFollowing);
    const std::vector<FunctionBlock> following(following_all.begin(), following_all.begin() + long(near));
    LoopCopies out = loop_copies_of(own, following, thumb, image, image_size, image_base, cut);
    const uint32_t step = thumb ? 2u : 4u;
    if (cases && out.blocks.empty() && !thumb && own.start > 0x3FFFu && own.start >= image_base &&
        uint64_t(own.end) - image_base <= image_size) {
        LoopCopies table = table_copies_of(own, following_all, image, image_size, image_base);
        if (!table.blocks.empty()) return table;
    }
    // The BIOS's code runs per instruction, without copies.
    if (!out.blocks.empty() || following.empty() || following[0].start != own.end || own.end - own.start < step ||
        own.start < image_base || uint64_t(own.end) - image_base > image_size || own.start <= 0x3FFFu)
        return out;
    const Instr last = decode(read_le(image + (own.end - step - image_base), step), own.end - step, thumb);
    const bool leaves = last.undefined || (last.cond == Cond::AL && !last.is_call &&
                                           (last.is_branch || last.is_return || last.is_indirect || last.writes_pc));
    if (leaves) return out;
    const FunctionBlock& next = following[0];
    const LoopCopies inner = loop_copies_of(next, {following.begin() + 1, following.end()}, thumb, image, image_size,
                                            image_base, cut);
    if (inner.blocks.empty()) return out;
    uint64_t count = (next.end - next.start) / step;
    for (const FunctionBlock& b : inner.blocks) count += (b.end - b.start) / step;
    if (count > kMaxLoopCopy) return out;
    // Only where own jumps into those bodies, each jump an entry stub and a resume: a set-up
    // that merely runs into a loop would give the loop more live registers for one transfer.
    bool jumps_in = false;
    for (uint32_t p = own.start; p + step <= own.end && !jumps_in; p += step) {
        const Instr in = decode(read_le(image + (p - image_base), step), p, thumb);
        jumps_in = !in.undefined && in.op == IrOp::B && inner.blocks.front().start <= in.target &&
                   in.target < inner.blocks.back().end;
    }
    if (!jumps_in) return out;
    out.blocks.push_back(next);
    out.blocks.insert(out.blocks.end(), inner.blocks.begin(), inner.blocks.end());
    out.cut = inner.cut;
    return out;
}

void count_jumps(const FunctionBlock& body, bool thumb, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                 JumpCounts* out) {
    const uint32_t step = thumb ? 2u : 4u;
    if (body.start < image_base || uint64_t(body.end) - image_base > image_size) return;
    for (uint32_t p = body.start; p + step <= body.end; p += step) {
        const Instr in = decode(read_le(image + (p - image_base), step), p, thumb);
        if (!in.undefined && in.op == IrOp::B) ++(*out)[in.target];
    }
}

void take_run_on_bodies(const FunctionBlock& own, LoopCopies* copies, const std::vector<FunctionBlock>& following,
                        const std::vector<TableSwitch>& switches, const JumpCounts& jumps, bool thumb,
                        const uint8_t* image, uint64_t image_size, uint32_t image_base) {
    const uint32_t step = thumb ? 2u : 4u;
    // Copies are a loop's or a switch's, which keep to themselves (below).
    if (!copies->blocks.empty() || own.start <= 0x3FFFu || own.start < image_base ||
        uint64_t(own.end) - image_base > image_size)
        return;
    uint32_t at = own.end;
    size_t next = 0;
    const auto instr_at = [&](uint32_t p) { return decode(read_le(image + (p - image_base), step), p, thumb); };
    const auto leaves = [](const Instr& in) {
        return in.undefined || (in.cond == Cond::AL && !in.is_call &&
                                (in.is_branch || in.is_return || in.is_indirect || in.writes_pc));
    };
    // A run with a loop or with a guard that may return early keeps to itself: the bodies taken
    // in would make each pass dearer (more live registers), or every entry (more registers read,
    // a larger host frame), the early returns too, and those can be most of them, as a tree
    // walk's at its leaves are.
    const auto keeps_to_itself = [](const Instr& in) {
        return in.undefined || (in.op == IrOp::B && in.target <= in.address) ||
               (in.cond != Cond::AL && !in.is_call &&
                (in.is_return || in.is_indirect || (in.writes_pc && !in.is_branch)));
    };
    const auto run_keeps_to_itself = [&](uint32_t from, uint32_t to) {
        for (uint32_t p = from; p + step <= to; p += step)
            if (keeps_to_itself(instr_at(p))) return true;
        return false;
    };
    if (run_keeps_to_itself(own.start, own.end)) return;
    uint64_t count = 0;
    for (; next < following.size() && following[next].start == at; ++next) {
        const FunctionBlock& b = following[next];
        if (b.end <= b.start || uint64_t(b.end) - image_base > image_size) return;
        count += (b.end - b.start) / step;
        if (count > kMaxRunOn) return;
        // Entered from the run only: a jump from elsewhere would go through the entry stub its
        // function becomes, a detour where it had been a tail call.
        uint32_t from_run = 0;
        for (uint32_t p = own.start; p + step <= at; p += step) {
            const Instr in = instr_at(p);
            from_run += !in.undefined && in.op == IrOp::B && in.target == b.start;
        }
        const auto all = jumps.find(b.start);
        const bool entered = (from_run || !leaves(instr_at(at - step))) &&
                             from_run == (all == jumps.end() ? 0u : all->second);
        // A body with a loop of its own keeps its function (taken in, the loop would hold the
        // run's live registers too), and so does one that a switch's dispatch or its own loops
        // would take bodies into.
        bool keeps = false;
        for (uint32_t p = b.start; p + step <= b.end && !keeps; p += step) {
            const Instr in = instr_at(p);
            keeps = !in.undefined && in.op == IrOp::B && b.start <= in.target && in.target <= p;
        }
        for (const TableSwitch& s : switches) keeps = keeps || (b.start <= s.site && s.site < b.end);
        const std::vector<FunctionBlock> after(following.begin() + long(next) + 1, following.end());
        if (!entered || keeps ||
            !loop_copies_through(b, after, thumb, image, image_size, image_base, true, true).blocks.empty())
            return;
        copies->blocks.push_back(b);
        at = b.end;
        if (run_keeps_to_itself(b.start, b.end)) return;
    }
}

std::string owned_body_str(uint32_t start, CpuMode mode, const std::string& owner) {
    std::string out;
    appendf(out,
            "    if (!g_runtime_resume_pc) {\n        if (TOLVANE_MOD_ENTRY(0x%08Xu, %du)) return;\n"
            "        if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x%08Xu);\n"
            "        g_runtime_resume_pc = 0x%08Xu;\n    }\n    TOLVANE_TAIL_CALL(%s);\n",
            start, mode == CpuMode::Thumb ? 1 : 0, start, start, owner.c_str());
    return out;
}

bool link_register_dead_at(const uint8_t* image, uint64_t image_size, uint32_t image_base, uint32_t target, bool thumb) {
    if (!image || !in_code_space(target)) return false;
    LrWalk walk{image, image_size, image_base, thumb, 256, {}};
    return walk.walk(target & ~1u);
}

// A range in the per-instruction form: every instruction reads and writes the CPU record.
static void emit_cpu_record_range(std::string& out, const FunctionView& view, const Function& fn, const FunctionBlock& range,
                                  const Analysis& a, const std::unordered_set<uint32_t>& labels, bool native_ram,
                                  armv4t::CodegenCtx& ctx) {
    for_each_instruction(view, range, [&](uint32_t p, uint32_t word) {
        const Instr in = decode(word, p, view.thumb());
        if (labels.count(p)) appendf(out, "L_%08X:\n", p);
        appendf(out, "    /* %08X  %s */\n", p, armv4t::format_ir(in).c_str());
        ctx.bx_is_return = native_ram || a.returning_bx.count(p) != 0;
        ctx.live_arm_immediate = native_ram && live_immediate(in);
        out += "    {\n";
        if (native_ram) out += template_guard(p - fn.start, word, view.step(), ctx.live_arm_immediate, false);
        // Only a copy in work RAM can be stored over.
        const bool ram = fn.start >> 24 == 2u || fn.start >> 24 == 3u;
        const WindowCheck window =
            native_ram && ram && stores(in) ? window_check(fetch_window(view, p, fn.start), p, false) : WindowCheck{};
        out += with_window(armv4t::ArmCodegen::emit_instr(in, ctx), window);
        out += "    }\n";
    });
}

std::string emit_function_body_str(const Function& fn, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                                   const FunctionNames& names, const std::unordered_set<uint32_t>* alu_imm_overrides,
                                   const std::unordered_set<uint64_t>* hooked_keys, bool native_ram, bool traced) {
    const FunctionView view(fn, image, image_size, image_base);
    const bool thumb = view.thumb();
    // Code that runs from the cartridge or work RAM keeps the guest's registers and flags in
    // host locals, a work-RAM template too (its waits are those of the region it is found in);
    // cartridge templates, traced bodies and the BIOS's own code keep the per-instruction g_cpu
    // form. Only code at its own address takes loop copies in.
    const uint32_t template_start = native_ram && (fn.start >> 24 == 2u || fn.start >> 24 == 3u) ? fn.start : 0u;
    const bool locals = (!native_ram || template_start) && !traced && !per_instruction_calls(fn);
    const bool copies = locals && !native_ram && view.image_is_guest_layout() && !fn.loop_copies.empty();
    std::unordered_set<uint32_t> copy_starts;
    if (copies)
        for (const FunctionBlock& b : fn.loop_copies) copy_starts.insert(b.start);
    const std::vector<FunctionBlock> ranges = code_ranges(fn, copies);
    // A switch's cases taken in past its table lie in a range of their own.
    const bool gapped = copies && copies_past_a_gap(fn);
    const Analysis a = scan(fn, view, ranges, image, image_size, image_base, native_ram, copy_starts, gapped);
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (const FunctionBlock& r : ranges) spans.emplace_back(r.start, r.end);
    const std::unordered_map<uint32_t, std::vector<uint32_t>> cases = table_cases(fn, view, ranges, a, copy_starts);

    // A resume case needs its label, so only addresses that are emitted instructions get one.
    std::vector<uint32_t> resume;
    for (uint32_t r : fn.internal_targets)
        if (a.emitted.count(r) && std::find(resume.begin(), resume.end(), r) == resume.end()) resume.push_back(r);
    std::unordered_set<uint32_t> labels = a.backward_targets;
    labels.insert(resume.begin(), resume.end());
    // A branch forward to a copied body's start stays in this function too.
    labels.insert(copy_starts.begin(), copy_starts.end());
    std::unordered_map<uint32_t, std::string> copy_entries;
    const bool in_ram = fn.start >> 24 == 2u || fn.start >> 24 == 3u;
    for (const FunctionBlock& b : copies ? fn.loop_copies : std::vector<FunctionBlock>{}) {
        const bool hooked = hooked_keys && hooked_keys->count(function_key(b.start, fn.mode));
        const bool resumed = std::find(resume.begin(), resume.end(), b.start) != resume.end();
        copy_entries.emplace(b.start, (in_ram ? copy_guard(b, image, image_base) : std::string()) +
                                          copy_entry(b.start, thumb, hooked, resumed));
    }

    armv4t::CodegenCtx ctx;
    ctx.function_names = &names;
    ctx.thumb = thumb;
    ctx.idle_backedges = native_ram ? nullptr : &a.idle_backedges;
    ctx.alu_imm_override_sites = alu_imm_overrides;
    ctx.bl_jump_targets = &a.bl_jumps;
    ctx.bl_pair_targets = &a.bl_pairs;
    ctx.labels = &labels;
    if (gapped) ctx.function_ranges = &spans;
    if (!cases.empty()) ctx.table_cases = &cases;
    ctx.per_instruction_calls = per_instruction_calls(fn);
    ctx.trace = traced;
    // A whole cartridge image: its literal pools are constants.
    const CartridgeConstants cartridge(image, image_size);
    if (image && image_base == 0x08000000u && !native_ram) ctx.constants = &cartridge;
    ctx.locals = locals;
    ctx.sync = kSync;
    ctx.sync_cold = kSyncCold;
    ctx.refresh = kRefresh;
    ctx.refresh_call = kRefreshCall;
    std::vector<uint32_t> stops;
    SyncPoints sync_points;

    std::string out;
    // The end of every instruction asks the yield check for the next one; the instruction a
    // function starts with (or resumes at) is asked on entry.
    const std::string entry_check =
        ctx.per_instruction_calls ? "" : "if (TOLVANE_UNLIKELY(g_runtime_deadline == 0u) && runtime_yield_check()) return;\n";
    if (!ctx.per_instruction_calls) out += "    uint32_t _clk = 0u;\n";
    if (!ctx.per_instruction_calls && ctx.idle_backedges && !ctx.idle_backedges->empty())
        out += "    uint32_t _spin = 0u;\n    (void)_spin;\n";
    if (locals) out += kLocalsDecl;
    if (native_ram) {
        ctx.pc_base_expr = "_ram_base";
        out += "    const uint32_t _ram_base = g_runtime_native_ram_base;\n";
        if (template_start && locals)
            out += inverted_bytes(view, fn) + "    const uint8_t* _code = 0;\n    const uint8_t* _cg = _inv;\n";
        if (hooked_keys) append_native_entry_switch(out, fn, *hooked_keys, thumb);
    }
    const bool resumes_in = !resume.empty() && append_resume_switch(out, resume, copy_starts, locals, entry_check,
                                                                    locals ? template_start : 0u);
    if (!native_ram && hooked_keys && hooked_keys->count(function_key(fn.start, fn.mode)))
        appendf(out, "    if (TOLVANE_MOD_ENTRY(0x%08Xu, %du)) return;\n", fn.start, thumb ? 1 : 0);
    if (native_ram) out += "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(_ram_base);\n";
    else appendf(out, "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x%08Xu);\n", fn.start);
    if (!entry_check.empty()) out += "    " + entry_check;
    if (locals) out += std::string("    ") + kRefreshStart + "\n";

    for (const FunctionBlock& range : ranges) {
        ctx.func_start = range.start;
        ctx.func_end = range.end;
        if (native_ram) {
            ctx.pc_base_expr.clear();
            appendf(ctx.pc_base_expr, "(_ram_base + %uu)", range.start - fn.start);
        }
        if (locals) emit_locals_range(out, view, range, a, ctx, stops, copy_entries, template_start, sync_points);
        else emit_cpu_record_range(out, view, fn, range, a, labels, native_ram, ctx);
        // The last instruction's end check ran already: the count only has to reach the clock.
        const std::string commit = ctx.per_instruction_calls ? "" : "    TOLVANE_COMMIT();\n";
        if (native_ram) {
            const uint32_t e = range.end - fn.start;
            if (locals) {
                stops.push_back(range.end);
                appendf(out, "L_%08X:\n    %s\n", range.end, end_sync(sync_points, range.end).c_str());
            }
            appendf(out, "    g_cpu.R[15] = _ram_base + %uu;\n%s    TOLVANE_TAIL_DISPATCH(_ram_base + %uu);\n", e,
                    commit.c_str(), e);
        } else if (locals) {
            // Into a translated function by its name, as a branch there would go.
            stops.push_back(range.end);
            const auto next = names.find(function_key(range.end, fn.mode));
            // A loop copy cut short goes on in the function it was copied from, where it stopped.
            const bool cut = copies && fn.loop_copy_cut && range.end == fn.loop_copies.back().end;
            const auto from = cut ? names.find(function_key(fn.loop_copies.back().start, fn.mode)) : names.end();
            std::string leave;
            if (from != names.end())
                appendf(leave, "    g_runtime_resume_pc = 0x%08Xu;\n    TOLVANE_TAIL_CALL(%s);\n", range.end,
                        from->second.c_str());
            else if (next != names.end()) leave = "    TOLVANE_TAIL_CALL(" + next->second + ");\n";
            else appendf(leave, "    TOLVANE_TAIL_DISPATCH(0x%08Xu);\n", range.end);
            appendf(out, "L_%08X:\n    /* fall-through to 0x%08X */\n    %s\n    g_cpu.R[15] = 0x%08Xu;\n%s%s",
                    range.end, range.end, end_sync(sync_points, range.end).c_str(), range.end, commit.c_str(),
                    leave.c_str());
        } else {
            appendf(out, "    /* fall-through to 0x%08X */\n    g_cpu.R[15] = 0x%08Xu;\n%s    TOLVANE_TAIL_DISPATCH(0x%08Xu);\n",
                    range.end, range.end, commit.c_str(), range.end);
        }
    }
    if (locals) {
        const LocalsPlan plan = locals_plan(sync_points);
        out += event_stop(stops, resumes_in, template_start);
        if (template_start) out += template_exit(out.find("goto _pq;") != std::string::npos);
        std::string region, after;
        if (template_start) {
            region = "(_ram_base >> 24) & 15u";
            appendf(after, " _code = tolvane_code_span(_ram_base, %uu); _cg = _code ? _code : _inv;", fn.end - fn.start);
            if (out.find("_hit = 1u;") != std::string::npos)
                after += " if (!_code) _wiw = _wew = 0;";
        } else {
            appendf(region, "%uu", (fn.start >> 24) & 15u);
        }
        finish_locals(out, region, after, plan);
    }
    return out;
}

void emit_function_body(FILE* out, const Function& fn, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                        const FunctionNames& names, const std::unordered_set<uint32_t>* alu_imm_overrides,
                        const std::unordered_set<uint64_t>* hooked_keys) {
    const std::string text =
        emit_function_body_str(fn, image, image_size, image_base, names, alu_imm_overrides, hooked_keys, false);
    std::fwrite(text.data(), 1, text.size(), out);
}

} // namespace tolvane
