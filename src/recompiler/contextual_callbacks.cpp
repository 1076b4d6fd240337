// Callbacks passed in argument registers: a Thumb callee runs symbolically with what is known
// of r0-r3 at a call, and the targets of its calls through BX veneers become seeds.
#include <bit>
#include <cstdio>

#include "armv4t/thumb_decode.h"
#include "recompiler/function_finder.h"

namespace tolvane {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;

namespace {

// The value means something only while known is set. A nonzero origin survives plain register
// moves; arithmetic and shifts reset it to 0.
struct RegisterFact {
    bool known = false;
    uint32_t value = 0;
    uint32_t origin = 0;  // image address a word load read the value from
};

// Copied whole at each fork, so paths never see each other's registers. Slot 15 of r is never
// written and stays unknown; the program counter lives in pc.
struct PathState {
    uint32_t pc = 0;
    std::array<RegisterFact, 16> r{};
    bool flags_known = false;
    bool n = false, z = false, c = false, v = false;
};

// Bytes from the callee's start that a path may execute in; a jump beyond them ends the path.
constexpr uint32_t kSpan = 2048;
// Shared by all paths of one analysis, and what ends loops, since no record of visited addresses
// is kept.
constexpr int kSteps = 8192;
constexpr size_t kMaxPending = 15;  // a fork is queued only while at most this many wait

// Reads the flags without asking whether they are known; branch() checks that first.
bool condition_holds(Cond cond, const PathState& s) {
    switch (cond) {
    case Cond::EQ: return s.z;
    case Cond::NE: return !s.z;
    case Cond::CS: return s.c;
    case Cond::CC: return !s.c;
    case Cond::MI: return s.n;
    case Cond::PL: return !s.n;
    case Cond::VS: return s.v;
    case Cond::VC: return !s.v;
    case Cond::HI: return s.c && !s.z;
    case Cond::LS: return !s.c || s.z;
    case Cond::GE: return s.n == s.v;
    case Cond::LT: return s.n != s.v;
    case Cond::GT: return !s.z && s.n == s.v;
    case Cond::LE: return s.z || s.n != s.v;
    default: return true;
    }
}

// Follows the immediate shift encoding, where LSR and ASR by 0 mean 32: ASR 0 of 0x80000000 gives
// 0xFFFFFFFF, LSR 0 gives 0. Amounts of 32 are handled apart because C++ leaves such a shift
// undefined. Other shift kinds return false, and the result is then unknown.
bool shift_value(uint8_t kind, uint8_t amount, uint32_t v, uint32_t* out) {
    if (amount > 32) return false;
    switch (kind) {
    case armv4t::kLsl: *out = amount == 32 ? 0 : v << amount; return true;
    case armv4t::kLsr: *out = amount == 0 || amount == 32 ? 0 : v >> amount; return true;
    case armv4t::kAsr:
        *out = amount == 0 || amount == 32 ? uint32_t(int32_t(v) >> 31) : uint32_t(int32_t(v) >> amount);
        return true;
    default: return false;
    }
}

// One run over one callee with one set of known arguments. Its findings go straight into the
// finder's seeds, keys and stats, so nothing needs collecting from it afterwards.
class ContextAnalysis {
public:
    ContextAnalysis(FunctionFinder& f, uint32_t callee, uint32_t depth, FunctionFinder::CallbackFlow flow)
        : f_(f), callee_(callee), depth_(depth), flow_(flow) {}

    // Bit i of known_mask says that args[i] holds register i; every other register starts unknown.
    // Waiting paths are taken last in, first out.
    void run(uint8_t known_mask, const std::array<uint32_t, 4>& args) {
        PathState s;
        s.pc = callee_;
        for (int i = 0; i < 4; ++i)
            if ((known_mask >> i) & 1) s.r[i] = {true, args[i], 0};
        pending_.push_back(s);
        while (!pending_.empty() && steps_ > 0) {
            PathState p = pending_.back();
            pending_.pop_back();
            follow(p);
        }
    }

private:
    void follow(PathState& s);
    // branch() and call() return true when the path goes on at the pc they left in s, and false
    // when it ends there.
    bool branch(PathState& s, const Instr& d);
    bool call(PathState& s, const Instr& d);
    void apply(PathState& s, const Instr& d);
    // The operand readers return false for an unknown value and then leave *out unset, so callers
    // must test the result before using it.
    bool operand2(const PathState& s, const Instr& d, uint32_t* out) const;
    bool operand_n(const PathState& s, const Instr& d, uint32_t* out) const;
    void load(PathState& s, const Instr& d);
    // A write to r15 is dropped here rather than recorded as a fact.
    void set(PathState& s, uint8_t rd, RegisterFact fact) const {
        if (rd <= 14) s.r[rd] = fact;
    }
    void push(const PathState& s) { pending_.push_back(s); }

    FunctionFinder& f_;
    const uint32_t callee_;
    const uint32_t depth_;
    // Handed on to nested calls, so they are charged to the same budget as the call that led to
    // them.
    const FunctionFinder::CallbackFlow flow_;
    int steps_ = kSteps;
    std::vector<PathState> pending_;
};

void ContextAnalysis::follow(PathState& s) {
    while (true) {
        --steps_;
        bool go_on = false;
        // Checked before each instruction, since a jump may have set pc to any address. The last
        // halfword that can run starts at callee + 2046.
        if (s.pc >= callee_ && uint64_t(s.pc) + 2 <= uint64_t(callee_) + kSpan && f_.can_read_at(s.pc, 2) &&
            !f_.addr_in_data_range(s.pc)) {
            const Instr d = armv4t::ThumbDecoder::decode(f_.read_u16(s.pc), s.pc);
            if (d.undefined || d.op == IrOp::SWI) {
            } else if (d.op == IrOp::B) {
                go_on = branch(s, d);
            } else if (d.op == IrOp::BL_HI) {
                go_on = call(s, d);
            } else if (!d.is_branch && !d.is_call && d.cond == Cond::AL) {
                // Must come before apply(): a CMP of known operands sets flags_known again there,
                // and clearing it afterwards would lose that.
                if (d.set_flags) s.flags_known = false;
                apply(s, d);
                s.pc += 2;
                go_on = true;
            }
        }
        // Dropping the queued paths as well makes run() stop at once.
        if (steps_ <= 0) {
            pending_.clear();
            return;
        }
        if (!go_on) return;
    }
}

bool ContextAnalysis::branch(PathState& s, const Instr& d) {
    auto take = [&] {
        // Tested before the push, so with 15 waiting one more is still queued; with 16 the taken
        // path is dropped.
        if (pending_.size() <= kMaxPending) {
            PathState t = s;
            t.pc = d.target;
            push(t);
        }
    };
    // Even a plain jump goes through the queue: this path ends and its copy resumes at the target.
    if (d.cond == Cond::AL) {
        take();
        return false;
    }
    // Known flags leave one side to follow, which lets a loop with a known counter run its true
    // number of passes within the step budget.
    if (s.flags_known && uint8_t(d.cond) <= 13) {
        if (condition_holds(d.cond, s)) {
            take();
            return false;
        }
        s.pc += 2;
        return true;
    }
    // With unknown flags both sides are possible: the taken one waits and the fall-through goes on
    // now.
    take();
    s.pc += 2;
    return true;
}

// Thumb BL is a pair of halfwords, so the second half must be decoded too before the target is
// known. A target that starts with BX on a known register yields a callback; any other callee is
// analysed in turn and its effect on the registers applied.
bool ContextAnalysis::call(PathState& s, const Instr& d) {
    if (!f_.can_read_at(s.pc + 2, 2)) return false;
    const Instr lo = armv4t::ThumbDecoder::decode(f_.read_u16(s.pc + 2), s.pc + 2);
    if (lo.op != IrOp::BL_LO) return false;
    const uint32_t t = (d.target + lo.aux_imm) & ~1u;
    if (!f_.can_read_at(t, 2) || f_.addr_in_data_range(t)) return false;
    const Instr veneer = armv4t::ThumbDecoder::decode(f_.read_u16(t), t);
    // The limit of r13 leaves out BX lr, which is a return and not a call through a register.
    if (veneer.op == IrOp::BX && veneer.rm <= 13 && s.r[veneer.rm].known) {
        const RegisterFact& fact = s.r[veneer.rm];
        const uint32_t a = fact.value & ~1u;
        // As for BX itself, bit 0 of the value selects Thumb, and the address is used without it.
        const CpuMode mode = (fact.value & 1) ? CpuMode::Thumb : CpuMode::ARM;
        if (a >= f_.code_range_begin && a < f_.code_range_end && f_.in_image(a) && f_.looks_like_code(a, mode, false)) {
            if (f_.callback_keys.insert(function_key(a, mode)).second) {
                FunctionSeed seed;
                seed.address = a;
                seed.mode = mode;
                seed.speculative = true;
                f_.walk_seeds.push_back(seed);
                ++f_.stats.callback_seeds_queued;
            }
            // For a pointer loaded from the image, the word just before it is offered as a stored
            // callback too: loaded from 0x08001004, it is the one at 0x08001000. Computed values
            // have origin 0 and fail the test.
            const uint32_t o = fact.origin;
            if (uint64_t(o) >= uint64_t(f_.base) + 4 && f_.can_read_at(o - 4, 4))
                f_.harvest_stored_callback(f_.read_u32(o - 4));
        }
        // The path ends at such a call whether or not its target was accepted.
        return false;
    }
    uint8_t mask = 0;
    std::array<uint32_t, 4> args{};
    for (int i = 0; i < 4; ++i) {
        if (!s.r[i].known) continue;
        mask |= uint8_t(1u << i);
        args[i] = s.r[i].value;
    }
    // The callee's own calls are searched with what is known of r0-r3 here. The depth limit and
    // the record of contexts seen keep this recursion finite.
    f_.harvest_contextual_callbacks(t, mask, args, depth_ + 1, false, flow_);
    const FunctionFinder::ThumbCallEffects e = f_.thumb_call_effects(t, CpuMode::Thumb, 0);
    if (!e.valid) return false;
    // Facts outlive the call only in registers the callee is found to preserve; a stale one would
    // produce false targets later.
    for (int r = 0; r <= 13; ++r)
        if (!((e.preserved >> r) & 1)) s.r[r] = {};
    s.r[14] = {};
    s.flags_known = false;
    // Steps over both halves of the BL.
    s.pc += 4;
    return true;
}

bool ContextAnalysis::operand2(const PathState& s, const Instr& d, uint32_t* out) const {
    if (!d.op2.is_reg) {
        *out = d.op2.imm;
        return true;
    }
    if (d.op2.shift_by_reg || d.op2.rm > 14 || !s.r[d.op2.rm].known) return false;
    return shift_value(d.op2.shift, d.op2.shift_amount, s.r[d.op2.rm].value, out);
}

bool ContextAnalysis::operand_n(const PathState& s, const Instr& d, uint32_t* out) const {
    // Thumb reads pc as the instruction's address plus 4, rounded down to a word for the immediate
    // form: at 0x08000102 that is 0x08000104. The register form does not round, so it is left
    // unknown.
    if (d.rn == 15) {
        if (d.op2.is_reg) return false;
        *out = (s.pc + 4) & ~3u;
        return true;
    }
    if (!s.r[d.rn].known) return false;
    *out = s.r[d.rn].value;
    return true;
}

void ContextAnalysis::apply(PathState& s, const Instr& d) {
    uint32_t a, b;
    switch (d.op) {
    case IrOp::MOV:
        // Only a plain register move copies the whole fact, origin included; an immediate or
        // shifted value gets origin 0.
        if (!d.op2.is_reg) set(s, d.rd, {true, d.op2.imm, 0});
        else if (!d.op2.shift_by_reg && d.op2.shift == armv4t::kLsl && d.op2.shift_amount == 0) set(s, d.rd, s.r[d.op2.rm]);
        else if (operand2(s, d, &b)) set(s, d.rd, {true, b, 0});
        else set(s, d.rd, {});
        return;
    case IrOp::AND: case IrOp::EOR: case IrOp::SUB: case IrOp::ADD: case IrOp::ORR: case IrOp::BIC: {
        const bool kn = operand_n(s, d, &a), km = operand2(s, d, &b);
        if (kn && km) {
            uint32_t r = 0;
            switch (d.op) {
            case IrOp::AND: r = a & b; break;
            case IrOp::EOR: r = a ^ b; break;
            case IrOp::SUB: r = a - b; break;
            case IrOp::ADD: r = a + b; break;
            case IrOp::ORR: r = a | b; break;
            default: r = a & ~b; break;
            }
            set(s, d.rd, {true, r, 0});
            return;
        }
        // With one operand known to be a small mask, the result can only be a subset of its bits,
        // so each possible value gets a path of its own.
        if (d.op == IrOp::AND && (kn || km) && d.rd <= 14) {
            const uint32_t k = kn ? a : b;
            if (k <= 0xFF && std::popcount(k) <= 4) {
                // Steps through the nonzero subsets downwards: for mask 5 it queues 5, 4 and 1,
                // and this path goes on with 0. Four set bits give at most 15 forks.
                for (uint32_t m = k; m != 0; m = (m - 1) & k) {
                    PathState fork = s;
                    fork.pc = s.pc + 2;
                    fork.r[d.rd] = {true, m, 0};
                    fork.flags_known = false;
                    push(fork);
                }
                set(s, d.rd, {true, 0, 0});
                return;
            }
        }
        set(s, d.rd, {});
        return;
    }
    case IrOp::CMP:
        // With an unknown operand the flags are left as follow() had them.
        if (operand_n(s, d, &a) && operand2(s, d, &b)) {
            const uint32_t r = a - b;
            s.flags_known = true;
            s.n = r >> 31;
            s.z = r == 0;
            // Carry after a compare means no borrow. Overflow needs operands of different sign and
            // a result whose sign differs from a's: 0x80000000 against 1 gives n = 0 and v = 1, so
            // LT holds.
            s.c = a >= b;
            s.v = ((a ^ b) & (a ^ r)) >> 31;
        }
        return;
    case IrOp::TST: case IrOp::TEQ: case IrOp::CMN:
    case IrOp::STRB: case IrOp::STRH:
        return;
    case IrOp::MUL:
        if (d.rm <= 14 && d.rs <= 14 && s.r[d.rm].known && s.r[d.rs].known)
            set(s, d.rd, {true, s.r[d.rm].value * s.r[d.rs].value, 0});
        else
            set(s, d.rd, {});
        return;
    case IrOp::LDR: case IrOp::LDRB: case IrOp::LDRH: case IrOp::LDRSB: case IrOp::LDRSH:
        load(s, d);
        return;
    case IrOp::STR:
        // A known value being stored may be a callback kept for later. Memory itself is not
        // modelled, so the store does not affect later loads.
        if (!d.writeback && d.rd <= 14 && s.r[d.rd].known) f_.harvest_stored_callback(s.r[d.rd].value);
        return;
    case IrOp::LDM:
        // What is popped comes from memory that is not tracked, so each loaded register becomes
        // unknown.
        for (int r = 0; r < 15; ++r)
            if ((d.reg_list >> r) & 1) s.r[r] = {};
        if (d.block_writeback && d.block_base <= 14) s.r[d.block_base] = {};
        return;
    case IrOp::STM:
        if (d.block_writeback && d.block_base <= 14) s.r[d.block_base] = {};
        return;
    default:
        set(s, d.rd, {});
        return;
    }
}

void ContextAnalysis::load(PathState& s, const Instr& d) {
    const uint32_t size = d.op == IrOp::LDR ? 4 : (d.op == IrOp::LDRB || d.op == IrOp::LDRSB) ? 1 : 2;
    uint32_t base = 0, offset = d.offset_imm;
    // Only plain pre-indexed addresses without writeback are followed; anything else makes the
    // destination unknown.
    bool ok = !d.writeback && d.pre_index;
    if (d.mem_base == 15) base = (s.pc + 4) & ~3u;
    else if (d.mem_base <= 14 && s.r[d.mem_base].known) base = s.r[d.mem_base].value;
    else ok = false;
    if (ok && d.offset_is_reg) {
        ok = d.offset_rm <= 14 && s.r[d.offset_rm].known && d.offset_shift == armv4t::kLsl;
        if (ok) offset = d.offset_amount >= 32 ? 0 : s.r[d.offset_rm].value << d.offset_amount;
    }
    const uint32_t addr = d.add_offset ? base + offset : base - offset;
    // Only aligned reads from the image give a fact, since the contents of RAM are not known here.
    if (!ok || (addr & (size - 1)) || !f_.in_image(addr) || !f_.can_read_at(addr, size)) {
        set(s, d.rd, {});
        return;
    }
    RegisterFact fact{true, 0, 0};
    switch (d.op) {
    // The one load that records its address as origin, which call() uses to find the neighbouring
    // word.
    case IrOp::LDR: fact = {true, f_.read_u32(addr), addr}; break;
    case IrOp::LDRH: fact.value = f_.read_u16(addr); break;
    case IrOp::LDRSH: fact.value = uint32_t(int32_t(int16_t(f_.read_u16(addr)))); break;
    default: {
        uint32_t src;
        // Byte loads must also map to a source address; src serves only as that test.
        if (!f_.map_addr_to_source(addr, &src)) {
            set(s, d.rd, {});
            return;
        }
        const uint8_t byte = f_.read_u8(addr);
        fact.value = d.op == IrOp::LDRSB ? uint32_t(int32_t(int8_t(byte))) : byte;
        break;
    }
    }
    set(s, d.rd, fact);
}

// Ties one flow's set of seen contexts to its budget, its reported flag and its name in the
// message.
struct ContextSet {
    std::set<FunctionFinder::ContextKey>* set;
    size_t budget;
    bool* reported;
    const char* text;
};

}  // namespace

void FunctionFinder::harvest_contextual_callbacks(uint32_t callee, uint8_t known_mask,
                                                  const std::array<uint32_t, 4>& args, uint32_t depth,
                                                  bool branch_root, CallbackFlow flow) {
    // Without a known argument there is nothing to trace, except for a branch root, which is
    // examined regardless.
    if (depth > 15 || !window_set() || (known_mask == 0 && !branch_root)) return;
    if ((callee & 1) || !in_image(callee) || !can_read_at(callee, 2) || addr_in_data_range(callee)) return;
    if (branch_root) {
        if (branch_contexts.size() >= kBranchRootBudget) {
            if (!branch_budget_reported) {
                std::fputs("[finder] callback branch analysis budget exhausted; additional branch contexts remain "
                           "unexamined\n",
                           stderr);
                branch_budget_reported = true;
            }
            return;
        }
        // A branch root is keyed by its address alone, so each callee is examined once this way,
        // whatever its arguments.
        if (!branch_contexts.insert(callee).second) return;
        // Replaces the caller's flow, so calls found below a branch root draw on the branch
        // call-site budget.
        flow = CallbackFlow::BranchCallSite;
    } else {
        // Indexed by the numeric value of flow, so the rows must stay in the order of
        // CallbackFlow; a value past the last row falls back to the first.
        const ContextSet sets[3] = {
            {&call_site_contexts, kCallSiteBudget, &call_site_budget_reported, "call-site"},
            {&byte_domain_contexts, kByteDomainBudget, &byte_domain_budget_reported, "byte-domain call-site"},
            {&branch_call_site_contexts, kBranchCallSiteBudget, &branch_call_site_budget_reported, "branch call-site"},
        };
        const uint32_t which = uint32_t(flow);
        const ContextSet& cs = sets[which <= 2 ? which : 0];
        if (cs.set->size() >= cs.budget) {
            if (!*cs.reported) {
                std::fprintf(stderr, "[finder] callback %s analysis budget exhausted; additional contexts remain unexamined\n",
                             cs.text);
                *cs.reported = true;
            }
            return;
        }
        // Unknown arguments stay 0 in the key, and the mask tells them from known zeros: r0 = 0
        // known gives mask 1, r1 = 0 known gives mask 2, two separate contexts.
        ContextKey key{callee, known_mask, 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            if ((known_mask >> i) & 1) key[2 + i] = args[i];
        // Entered before the analysis runs, so a function that calls itself with the same known
        // arguments stops here.
        if (!cs.set->insert(key).second) return;
    }
    ContextAnalysis(*this, callee, depth, flow).run(known_mask, args);
}

}  // namespace tolvane
