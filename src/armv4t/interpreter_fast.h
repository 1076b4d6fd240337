#pragma once
// Step functions chosen once per decoded instruction, for callers that keep decodes (the
// runtime's decode cache): each is the interpreter's step with the dispatch on the operation
// already done, and for the common forms (data processing without R15, loads and stores at an
// immediate or register offset) the operand's form too, so the hot instructions run without
// the general step's switches and data-dependent branches. A step function runs an
// instruction whose condition passed (run() checks it); each computes exactly what impl::step
// computes.
#include "armv4t/interpreter_impl.h"

namespace armv4t::fast {

// What a step did: its cycles and how it ended, in one register: the cycles in the low 24
// bits, the result above them, so a step that falls through is its cycles alone and a loop
// tells one from any other with one compare.
struct Step {
    uint32_t bits = 0;
    constexpr Step() = default;
    constexpr Step(uint32_t cycles, StepResult result) : bits(cycles | uint32_t(result) << 24) {}
    constexpr uint32_t cycles() const { return bits & 0xFFFFFFu; }
    constexpr StepResult result() const { return StepResult(bits >> 24); }
    // Fell through (Continue): bits are the cycles.
    constexpr bool continues() const { return bits <= 0xFFFFFFu; }
};
static_assert(uint32_t(StepResult::Continue) == 0);

template <class P>
using StepFn = Step (*)(CPUState&, P&, const Instr&);

// The wait states of an instruction's own fetch: the port's own_code() where it has one, which
// may leave out code()'s range check, since pick() gives these steps only instructions below
// 0x10000000, where every region has its entry in a wait table.
template <class P>
[[gnu::always_inline]] inline int own_wait(const P& p, uint32_t a, bool thumb, bool seq) {
    if constexpr (requires { p.own_code(a, thumb, seq); }) return p.own_code(a, thumb, seq);
    else return p.code(a, thumb, seq);
}

template <class P>
[[gnu::always_inline]] inline Step completed(CPUState& s, P& p, const Instr& in, const impl::Outcome& out,
                                             int own_fetch, IrOp op) {
    return {impl::finish_cycles(s, p, in, out, own_fetch, op), out.result};
}

// `fn` for `in`, or the instruction whose condition failed: one fetch, nothing else.
template <class P>
[[gnu::always_inline]] inline Step run(StepFn<P> fn, CPUState& s, P& p, const Instr& in) {
    if (in.cond != Cond::AL && !impl::cond_passes(in.cond, s.cpsr)) {
        uint32_t cycles = 0;
        impl::skip(s, p, in, &cycles);
        return {cycles, StepResult::Continue};
    }
    return fn(s, p, in);
}

// Operand 2 of a data-processing instruction whose registers are none of them R15.
enum class Operand : uint8_t {
    Imm,          // an immediate
    Reg,          // Rm as it is
    RegShiftImm,  // Rm shifted by an immediate (RRX included)
    RegShiftReg,  // Rm shifted by Rs
};
// The shift of a shifted operand when it is not one of ShiftKind's: read from the instruction.
constexpr uint8_t kAnyShift = 0xFF;

template <Operand F, uint8_t SH>
[[gnu::always_inline]] inline impl::ShiftOut operand(const CPUState& s, const Instr& in, uint32_t c) {
    const Op2& o = in.op2;
    if constexpr (F == Operand::Imm) {
        return {o.imm, o.imm_carry == kCarryUnchanged ? c : o.imm_carry};
    } else if constexpr (F == Operand::Reg) {
        return {s.R[o.rm], c};
    } else {
        const uint8_t kind = SH == kAnyShift ? o.shift : SH;
        if constexpr (F == Operand::RegShiftImm) return impl::shift_by_imm(kind, s.R[o.rm], o.shift_amount, c);
        else return impl::shift_value(kind, s.R[o.rm], s.R[o.shift_amount & 15] & 0xFF, c, true);
    }
}

// Data processing without R15 in any operand or the destination: the result, the flags when
// S is set, one cycle (two with a register shift) and the sequential fetch.
template <class P, IrOp OP, Operand F, uint8_t SH, bool S, bool TH>
Step data_processing(CPUState& s, P& p, const Instr& in) {
    static_assert(!next_fetch_nonsequential(OP));
    const int own_fetch = own_wait(p, in.address, TH, true);
    const uint32_t cpsr = s.cpsr;
    const uint32_t c = (cpsr >> 29) & 1u;
    const impl::ShiftOut op2 = operand<F, SH>(s, in, c);
    const uint32_t rn = impl::alu_reads_rn(OP) ? s.R[in.rn] : 0u;
    uint32_t nzcv = 0;
    const uint32_t result = impl::alu(OP, rn, op2, c, cpsr, nzcv);
    if constexpr (impl::alu_writes(OP)) s.R[in.rd] = result;
    if constexpr (S) s.cpsr = (cpsr & ~impl::kFlagsMask) | nzcv;
    s.R[15] = in.address + (TH ? 2u : 4u);
    return {uint32_t(instr_cycle_base(OP) + (F == Operand::RegShiftReg ? 1 : 0) + own_fetch), StepResult::Continue};
}

// Any other data processing (R15 read or written).
template <class P, IrOp OP>
Step data_processing_any(CPUState& s, P& p, const Instr& in) {
    const int own_fetch = own_wait(p, in.address, in.thumb, !next_fetch_nonsequential(OP));
    impl::Outcome out;
    impl::exec_data_processing(s, in, out, OP);
    return completed(s, p, in, out, own_fetch, OP);
}

// Where a load or store finds its base and offset, and whether it is pre-indexed without
// writeback (the address is base and offset), pre-indexed with writeback, or post-indexed
// (the address is the base; base and offset are written back).
enum class Address : uint8_t {
    Imm,     // Rn and an immediate
    Reg,     // Rn and Rm as it is
    RegLsl,  // Rn and Rm shifted left by an immediate
    Pc,      // R15 (word-aligned in Thumb code) and an immediate
};
enum class Index : uint8_t { Pre, PreWriteback, Post };

// A load or store of that form whose data register is not R15 (nor its base, with
// writeback): no transfer of control, so the cycles are those of the access, its fetch and
// the prefetch buffer's.
template <class P, IrOp OP, Address A, Index X, bool UP, bool TH>
Step single_transfer_at(CPUState& s, P& p, const Instr& in) {
    static_assert(next_fetch_nonsequential(OP));
    // Asked before the access, as in the general step (a store to WAITCNT fetches under the
    // old settings).
    const int own_fetch = own_wait(p, in.address, TH, false);
    uint32_t base;
    if constexpr (A == Address::Pc) base = TH ? ((in.address + 4) & ~3u) : in.address + 8;
    else base = s.R[in.mem_base];
    uint32_t off;
    if constexpr (A == Address::Reg) off = s.R[in.offset_rm & 15];
    else if constexpr (A == Address::RegLsl) off = s.R[in.offset_rm & 15] << in.offset_amount;
    else off = in.offset_imm;
    const uint32_t moved = UP ? base + off : base - off;
    impl::Outcome out;
    impl::transfer_at(s, p, in, out, OP, X == Index::Post ? base : moved, moved, X != Index::Pre);
    // R15 moves after the access: the bus reads it to tell where an I/O access came from.
    s.R[15] = in.address + (TH ? 2u : 4u);
    return {uint32_t(instr_cycle_base(OP) + out.mem + own_fetch + out.prefetch), StepResult::Continue};
}

template <class P, IrOp OP>
Step single_transfer(CPUState& s, P& p, const Instr& in) {
    const int own_fetch = own_wait(p, in.address, in.thumb, !next_fetch_nonsequential(OP));
    impl::Outcome out;
    impl::exec_single_transfer(s, p, in, out, OP);
    return completed(s, p, in, out, own_fetch, OP);
}

template <class P, IrOp OP>
Step branch(CPUState& s, P& p, const Instr& in) {
    const int own_fetch = own_wait(p, in.address, in.thumb, !next_fetch_nonsequential(OP));
    impl::Outcome out;
    impl::exec_branch(s, in, out, OP);
    return completed(s, p, in, out, own_fetch, OP);
}

// A branch that keeps the instruction set (all but BX), in code of the set `TH`: its fetch,
// the link and the refill at the target without a test of the T bit. The same cycles as
// finish_cycles() gives it.
template <class P, IrOp OP, bool TH>
Step branch_in(CPUState& s, P& p, const Instr& in) {
    static_assert(OP == IrOp::B || OP == IrOp::BL || OP == IrOp::BL_HI || OP == IrOp::BL_LO);
    constexpr uint32_t size = TH ? 2u : 4u;
    const int own_fetch = own_wait(p, in.address, TH, !next_fetch_nonsequential(OP));
    int c = instr_cycle_base(OP) + own_fetch;
    if (in.op2.is_reg && in.op2.shift_by_reg) c += 1;
    if constexpr (OP == IrOp::BL_HI) {
        s.R[14] = in.target;
        s.R[15] = in.address + size;
        return {uint32_t(c), StepResult::Continue};
    }
    if constexpr (OP == IrOp::B) {
        s.R[15] = in.target;
    } else if constexpr (OP == IrOp::BL) {
        s.R[14] = in.address + size;
        s.R[15] = in.target;
    } else {
        const uint32_t lr = s.R[14];
        s.R[15] = (lr + in.aux_imm) & ~1u;
        s.R[14] = (in.address + 2) | 1u;
    }
    const uint32_t to = s.R[15];
    c += p.code(to, TH, false) + p.code(to, TH, true);
    return {uint32_t(c), StepResult::Branch};
}

template <class P, IrOp OP>
Step block_transfer(CPUState& s, P& p, const Instr& in) {
    const int own_fetch = own_wait(p, in.address, in.thumb, !next_fetch_nonsequential(OP));
    impl::Outcome out;
    impl::exec_block_transfer(s, p, in, out, OP);
    return completed(s, p, in, out, own_fetch, OP);
}

template <class P, IrOp OP>
Step multiply(CPUState& s, P& p, const Instr& in) {
    const int own_fetch = own_wait(p, in.address, in.thumb, !next_fetch_nonsequential(OP));
    impl::Outcome out;
    impl::exec_multiply(s, p, in, out, OP);
    return completed(s, p, in, out, own_fetch, OP);
}

template <class P>
Step general(CPUState& s, P& p, const Instr& in) {
    uint32_t cycles = 0;
    const StepResult r = impl::step(s, p, in, &cycles);
    return {cycles, r};
}

template <class P, IrOp OP, Operand F, bool S, bool TH>
StepFn<P> pick_shift(uint8_t kind) {
    switch (kind) {
    case kLsl: return &data_processing<P, OP, F, kLsl, S, TH>;
    case kLsr: return &data_processing<P, OP, F, kLsr, S, TH>;
    case kAsr: return &data_processing<P, OP, F, kAsr, S, TH>;
    case kRor: return &data_processing<P, OP, F, kRor, S, TH>;
    default: return &data_processing<P, OP, F, kAnyShift, S, TH>;
    }
}

// The data-processing step for `in`: a form without R15 where it has one, else the general.
// Shifts by an immediate have a step per kind; shifts by a register one per kind for MOV (the
// Thumb shift instructions), one reading the kind for the others.
template <class P, IrOp OP, bool S, bool TH>
StepFn<P> pick_data_processing(const Instr& in) {
    const Op2& o = in.op2;
    if (in.rd == 15 || (impl::alu_reads_rn(OP) && in.rn == 15)) return &data_processing_any<P, OP>;
    if (o.is_reg && (o.rm == 15 || (o.shift_by_reg && (o.shift_amount & 15) == 15))) return &data_processing_any<P, OP>;
    if (!o.is_reg) return &data_processing<P, OP, Operand::Imm, kAnyShift, S, TH>;
    if (o.shift_by_reg) {
        if constexpr (OP == IrOp::MOV) return pick_shift<P, OP, Operand::RegShiftReg, S, TH>(o.shift);
        else return &data_processing<P, OP, Operand::RegShiftReg, kAnyShift, S, TH>;
    }
    if (o.shift == kLsl && o.shift_amount == 0) return &data_processing<P, OP, Operand::Reg, kAnyShift, S, TH>;
    return pick_shift<P, OP, Operand::RegShiftImm, S, TH>(o.shift);
}

template <class P, IrOp OP, Address A, Index X, bool TH>
StepFn<P> pick_direction(bool up) {
    return up ? &single_transfer_at<P, OP, A, X, true, TH> : &single_transfer_at<P, OP, A, X, false, TH>;
}

// The single-transfer step for `in`: one of a form's own, else the general.
template <class P, IrOp OP, bool TH>
StepFn<P> pick_transfer(const Instr& in) {
    if (in.rd == 15 || (in.op2.is_reg && in.op2.shift_by_reg)) return &single_transfer<P, OP>;
    const bool up = in.add_offset;
    const uint32_t rm = in.offset_rm & 15u;
    if (in.pre_index && !in.writeback) {
        if (!in.offset_is_reg)
            return in.mem_base == 15 ? pick_direction<P, OP, Address::Pc, Index::Pre, TH>(up)
                                     : pick_direction<P, OP, Address::Imm, Index::Pre, TH>(up);
        if (in.mem_base == 15 || rm == 15 || in.offset_shift != kLsl) return &single_transfer<P, OP>;
        if (in.offset_amount == 0) return pick_direction<P, OP, Address::Reg, Index::Pre, TH>(up);
        if (in.offset_amount < 32) return pick_direction<P, OP, Address::RegLsl, Index::Pre, TH>(up);
        return &single_transfer<P, OP>;
    }
    // With writeback: an immediate offset from a base that is neither R15 nor the data register.
    if (in.offset_is_reg || !in.writeback || in.mem_base == 15 || in.mem_base == in.rd) return &single_transfer<P, OP>;
    return in.pre_index ? pick_direction<P, OP, Address::Imm, Index::PreWriteback, TH>(up)
                        : pick_direction<P, OP, Address::Imm, Index::Post, TH>(up);
}

// The step function for `in` in its instruction set (`TH`: in.thumb).
template <class P, bool TH>
StepFn<P> pick_in(const Instr& in) {
    switch (in.op) {
#define TOLVANE_FAST_DP(op) \
    case IrOp::op: \
        return in.set_flags ? pick_data_processing<P, IrOp::op, true, TH>(in) \
                            : pick_data_processing<P, IrOp::op, false, TH>(in);
#define TOLVANE_FAST_TRANSFER(op) \
    case IrOp::op: return pick_transfer<P, IrOp::op, TH>(in);
#define TOLVANE_FAST_CASE(kind, op) \
    case IrOp::op: return &kind<P, IrOp::op>;
#define TOLVANE_FAST_BRANCH(op) \
    case IrOp::op: return &branch_in<P, IrOp::op, TH>;
    TOLVANE_FAST_DP(AND)
    TOLVANE_FAST_DP(EOR)
    TOLVANE_FAST_DP(SUB)
    TOLVANE_FAST_DP(RSB)
    TOLVANE_FAST_DP(ADD)
    TOLVANE_FAST_DP(ADC)
    TOLVANE_FAST_DP(SBC)
    TOLVANE_FAST_DP(RSC)
    TOLVANE_FAST_DP(TST)
    TOLVANE_FAST_DP(TEQ)
    TOLVANE_FAST_DP(CMP)
    TOLVANE_FAST_DP(CMN)
    TOLVANE_FAST_DP(ORR)
    TOLVANE_FAST_DP(MOV)
    TOLVANE_FAST_DP(BIC)
    TOLVANE_FAST_DP(MVN)
    TOLVANE_FAST_BRANCH(B)
    TOLVANE_FAST_BRANCH(BL)
    TOLVANE_FAST_CASE(branch, BX)
    TOLVANE_FAST_BRANCH(BL_HI)
    TOLVANE_FAST_BRANCH(BL_LO)
    TOLVANE_FAST_TRANSFER(LDR)
    TOLVANE_FAST_TRANSFER(STR)
    TOLVANE_FAST_TRANSFER(LDRB)
    TOLVANE_FAST_TRANSFER(STRB)
    TOLVANE_FAST_TRANSFER(LDRH)
    TOLVANE_FAST_TRANSFER(STRH)
    TOLVANE_FAST_TRANSFER(LDRSB)
    TOLVANE_FAST_TRANSFER(LDRSH)
    TOLVANE_FAST_CASE(block_transfer, LDM)
    TOLVANE_FAST_CASE(block_transfer, STM)
    TOLVANE_FAST_CASE(multiply, MUL)
    TOLVANE_FAST_CASE(multiply, MLA)
    TOLVANE_FAST_CASE(multiply, UMULL)
    TOLVANE_FAST_CASE(multiply, UMLAL)
    TOLVANE_FAST_CASE(multiply, SMULL)
    TOLVANE_FAST_CASE(multiply, SMLAL)
#undef TOLVANE_FAST_BRANCH
#undef TOLVANE_FAST_CASE
#undef TOLVANE_FAST_TRANSFER
#undef TOLVANE_FAST_DP
    default: return &general<P>;
    }
}

// The step function for `in`; the general step for anything without its own (and for code past
// the regions, where no wait table has an entry). The forms the hot instructions take have a
// step per instruction set, so theirs has no test of the T bit.
template <class P>
StepFn<P> pick(const Instr& in) {
    if (in.undefined || in.address > 0x0FFFFFFFu) return &general<P>;
    return in.thumb ? pick_in<P, true>(in) : pick_in<P, false>(in);
}

} // namespace armv4t::fast
