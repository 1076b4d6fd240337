#pragma once
// Step functions chosen once per decoded instruction, for callers that keep decodes (the
// runtime's decode cache): each is the interpreter's step with the dispatch on the operation
// already done and the operation a constant, so the hot instructions run without the two
// unpredictable switches of the general step. They compute exactly what impl::step computes.
#include "armv4t/interpreter_impl.h"

namespace armv4t::fast {

template <class P>
using StepFn = StepResult (*)(CPUState&, P&, const Instr&, uint32_t*);

template <class P, IrOp OP>
StepResult data_processing(CPUState& s, P& p, const Instr& in, uint32_t* cycles) {
    if (!impl::cond_passes(in.cond, s.cpsr)) return impl::skip(s, p, in, cycles);
    const int own_fetch = p.code(in.address, in.thumb, !next_fetch_nonsequential(OP));
    impl::Outcome out;
    impl::exec_data_processing(s, in, out, OP);
    return impl::complete(s, p, in, out, own_fetch, cycles, OP);
}

template <class P, IrOp OP>
StepResult single_transfer(CPUState& s, P& p, const Instr& in, uint32_t* cycles) {
    if (!impl::cond_passes(in.cond, s.cpsr)) return impl::skip(s, p, in, cycles);
    // Asked before the access, as in the general step (a store to WAITCNT fetches under the
    // old settings).
    const int own_fetch = p.code(in.address, in.thumb, !next_fetch_nonsequential(OP));
    impl::Outcome out;
    impl::exec_single_transfer(s, p, in, out, OP);
    return impl::complete(s, p, in, out, own_fetch, cycles, OP);
}

template <class P, IrOp OP>
StepResult branch(CPUState& s, P& p, const Instr& in, uint32_t* cycles) {
    if (!impl::cond_passes(in.cond, s.cpsr)) return impl::skip(s, p, in, cycles);
    const int own_fetch = p.code(in.address, in.thumb, !next_fetch_nonsequential(OP));
    impl::Outcome out;
    impl::exec_branch(s, in, out);
    return impl::complete(s, p, in, out, own_fetch, cycles, OP);
}

template <class P, IrOp OP>
StepResult block_transfer(CPUState& s, P& p, const Instr& in, uint32_t* cycles) {
    if (!impl::cond_passes(in.cond, s.cpsr)) return impl::skip(s, p, in, cycles);
    const int own_fetch = p.code(in.address, in.thumb, !next_fetch_nonsequential(OP));
    impl::Outcome out;
    impl::exec_block_transfer(s, p, in, out);
    return impl::complete(s, p, in, out, own_fetch, cycles, OP);
}

template <class P>
StepResult general(CPUState& s, P& p, const Instr& in, uint32_t* cycles) {
    return impl::step(s, p, in, cycles);
}

// The step function for `in`; the general step for anything without its own.
template <class P>
StepFn<P> pick(const Instr& in) {
    if (in.undefined) return &general<P>;
    switch (in.op) {
#define TOLVANE_FAST_CASE(kind, op) \
    case IrOp::op: return &kind<P, IrOp::op>;
    TOLVANE_FAST_CASE(data_processing, AND)
    TOLVANE_FAST_CASE(data_processing, EOR)
    TOLVANE_FAST_CASE(data_processing, SUB)
    TOLVANE_FAST_CASE(data_processing, RSB)
    TOLVANE_FAST_CASE(data_processing, ADD)
    TOLVANE_FAST_CASE(data_processing, ADC)
    TOLVANE_FAST_CASE(data_processing, SBC)
    TOLVANE_FAST_CASE(data_processing, RSC)
    TOLVANE_FAST_CASE(data_processing, TST)
    TOLVANE_FAST_CASE(data_processing, TEQ)
    TOLVANE_FAST_CASE(data_processing, CMP)
    TOLVANE_FAST_CASE(data_processing, CMN)
    TOLVANE_FAST_CASE(data_processing, ORR)
    TOLVANE_FAST_CASE(data_processing, MOV)
    TOLVANE_FAST_CASE(data_processing, BIC)
    TOLVANE_FAST_CASE(data_processing, MVN)
    TOLVANE_FAST_CASE(branch, B)
    TOLVANE_FAST_CASE(branch, BL)
    TOLVANE_FAST_CASE(branch, BX)
    TOLVANE_FAST_CASE(branch, BL_HI)
    TOLVANE_FAST_CASE(branch, BL_LO)
    TOLVANE_FAST_CASE(single_transfer, LDR)
    TOLVANE_FAST_CASE(single_transfer, STR)
    TOLVANE_FAST_CASE(single_transfer, LDRB)
    TOLVANE_FAST_CASE(single_transfer, STRB)
    TOLVANE_FAST_CASE(single_transfer, LDRH)
    TOLVANE_FAST_CASE(single_transfer, STRH)
    TOLVANE_FAST_CASE(single_transfer, LDRSB)
    TOLVANE_FAST_CASE(single_transfer, LDRSH)
    TOLVANE_FAST_CASE(block_transfer, LDM)
    TOLVANE_FAST_CASE(block_transfer, STM)
#undef TOLVANE_FAST_CASE
    default: return &general<P>;
    }
}

} // namespace armv4t::fast
