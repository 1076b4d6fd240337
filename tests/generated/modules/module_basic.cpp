// Native twin of tests/cartridges/module_basic, written by hand in the generated module's form:
// one function per guest function, one labelled step per guest instruction, costs from the
// live wait-state table, branches between cartridge functions as host tail calls.
#include "generated/generated_form.h"

extern "C" {

// The declarations come before the bodies because some functions tail-call others defined further
// down: gf_tfunc_080010DC, for example, jumps to gf_tfunc_080010E6. The hex suffix is the guest
// address of the function's first instruction, and kDispatchTable pairs that same address with the
// same function, so a renamed or moved function has to change in both places.
void gf_tfunc_08001000(void);
void gf_tfunc_08001032(void);
void gf_tfunc_08001034(void);
void gf_tfunc_08001056(void);
void gf_tfunc_0800107C(void);
void gf_tfunc_08001080(void);
void gf_tfunc_08001088(void);
void gf_tfunc_08001094(void);
void gf_tfunc_0800109A(void);
void gf_afunc_0800109C(void);
void gf_tfunc_080010C8(void);
void gf_tfunc_080010DC(void);
void gf_tfunc_080010E2(void);
void gf_tfunc_080010E6(void);
void gf_tfunc_03000000(void);
void gf_tfunc_03000004(void);

// main: calls each test routine and continues after every call.
void gf_tfunc_08001000(void) {
    // A nonzero g_runtime_resume_pc asks for re-entry at an instruction inside the function. It is
    // copied and cleared before the jump, because main calls other functions later that test the
    // same global, and a leftover value would send them into their own resume switch.
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        // The cases cover the instructions after the first; the first needs no case, since an
        // unmatched address breaks out and starts at the top. Each case has a matching row in
        // kDispatchTable whose third field is 1, so a new step needs a label, a case and a row
        // together.
        switch (_resume) {
        case 0x08001002u: goto L_08001002;
        case 0x08001004u: goto L_08001004;
        case 0x08001006u: goto L_08001006;
        case 0x08001008u: goto L_08001008;
        case 0x0800100Au: goto L_0800100A;
        case 0x0800100Cu: goto L_0800100C;
        case 0x0800100Eu: goto L_0800100E;
        case 0x08001010u: goto L_08001010;
        case 0x08001012u: goto L_08001012;
        case 0x08001014u: goto L_08001014;
        case 0x08001016u: goto L_08001016;
        case 0x08001018u: goto L_08001018;
        case 0x0800101Au: goto L_0800101A;
        case 0x0800101Cu: goto L_0800101C;
        case 0x0800101Eu: goto L_0800101E;
        case 0x08001020u: goto L_08001020;
        case 0x08001022u: goto L_08001022;
        case 0x08001024u: goto L_08001024;
        case 0x08001026u: goto L_08001026;
        case 0x08001028u: goto L_08001028;
        case 0x0800102Au: goto L_0800102A;
        case 0x0800102Cu: goto L_0800102C;
        case 0x0800102Eu: goto L_0800102E;
        case 0x08001030u: goto L_08001030;
        default: break;
        }
    }
    // The hook sits after the resume switch, so a jump to an inner label skips it and it reports
    // entries at the function's first instruction.
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08001000u);
L_08001000:
    /* 08001000  push {r4, lr} */
    g_cpu.R[15] = 0x08001000u;
    // The yield test stands at the instruction boundary, after R15 has been set and before the
    // instruction has changed a register, memory or the cycle count. Leaving here therefore loses
    // nothing: the step can be run in full later from the address in R15.
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // The braces around a step's locals are needed as well as tidy. C++ does not let a goto
        // jump forward past an initialised variable that is still in scope, and the resume switch
        // jumps over these steps to later labels.
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        // A store is charged one base cycle plus the non-sequential halfword fetch cost of region
        // 8, the cartridge window at 0x08000000. The non-sequential figure is used because the
        // data access breaks the run of sequential instruction fetches.
        uint32_t c = 1u + (uint32_t)g_runtime_waits.n16[8];
        // The stack grows downwards and two words are pushed, so the block starts 8 below the old
        // SP. The lower-numbered register gets the lower address: R4 at a, LR at a + 4. R13 itself
        // is changed after both writes.
        const uint32_t a = g_cpu.R[13] - 8u;
        // The last argument is 0 for the first word of a block and 1 for the words that follow it,
        // which lets the follow-on words be priced as sequential accesses.
        uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        // The event is raised before the bus write and carries the word-aligned address that the
        // write really uses, not the raw one.
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08001000u, a & ~3u, g_cpu.R[4], 4u);
        bus_write_u32(a & ~3u, g_cpu.R[4]);
        d += runtime_mem_cycles(a + 4u, 4u, 1u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08001000u, (a + 4u) & ~3u, g_cpu.R[14], 4u);
        bus_write_u32((a + 4u) & ~3u, g_cpu.R[14]);
        g_cpu.R[13] = a;
        c += d;
        // The prefetch correction applies when the data access lies below 0x08000000. An access at
        // or above that address needs the cartridge bus itself, so the prefetch unit cannot fetch
        // alongside it. The cast to uint32_t keeps the sum right even for a negative correction,
        // since unsigned addition wraps.
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)d, 0x08001000u, 1u);
        // R15 names the next instruction before runtime_tick runs, so code reached from the tick
        // sees this instruction as finished, not as one still to be run.
        g_cpu.R[15] = 0x08001002u;
        runtime_tick(c);
    }
L_08001002:
    /* 08001002  movs r4, #0 */
    g_cpu.R[15] = 0x08001002u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // MOVS with an immediate sets N and Z but leaves C alone, so the current carry is passed back
    // in. Here the result is 0, which sets Z.
    arm_set_nzc_logic(0u, cpsr_c());
    // R4 holds the running total of the routines' R0 results. It survives the calls because the
    // callees either leave R4 alone or save and restore it.
    g_cpu.R[4] = 0u;
    g_cpu.R[15] = 0x08001004u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001004:
    /* 08001004  bl 0x08001034 (first half) */
    g_cpu.R[15] = 0x08001004u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // The first half of a Thumb BL puts the instruction's address plus 4, plus the high part of
    // the offset, in LR. The high part is 0 here, so LR becomes 0x08001004 + 4 = 0x08001008.
    g_cpu.R[14] = 0x08001008u;
    g_cpu.R[15] = 0x08001006u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001006:
    /* 08001006  bl 0x08001034 (second half) */
    g_cpu.R[15] = 0x08001006u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // The target is built from the LR in g_cpu, not from a constant, because the two halves
        // are separate steps with a yield point between them. LR has to carry the partial address
        // across that gap.
        const uint32_t t = g_cpu.R[14];
        // LR now becomes the return address with bit 0 set, so that a later BX LR comes back in
        // Thumb state.
        g_cpu.R[14] = 0x08001008u | 1u;
        // The low half of the offset is added here: 0x08001008 + 0x2C = 0x08001034, the first
        // instruction of the ALU routine.
        const uint32_t target = (t + 0x2Cu) & ~1u;
        g_cpu.R[15] = target;
        // The expected return address is recorded without bit 0, which is the form R15 has after a
        // BX has masked its target. The push has to come before the dispatch, because the callee's
        // return step consults runtime_call_should_return.
        runtime_call_push_return(0x08001008u);
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8];
        // A taken branch refills the pipeline with one non-sequential and one sequential fetch
        // from the destination. The top byte of the address picks the region, and the comparison
        // with 0x10000000 keeps that index between 0 and 15.
        if (target < 0x10000000u) c += (uint32_t)g_runtime_waits.n16[target >> 24] + (uint32_t)g_runtime_waits.s16[target >> 24];
        runtime_tick(c);
        // This is an ordinary host call and not a tail call, since main has more steps to run once
        // the callee comes back.
        runtime_dispatch(target);
        // Coming back on the host does not prove that the guest returned. The callee may have
        // yielded, leaving R15 at one of its own steps, or gone to another address. In those cases
        // the recorded return is withdrawn and main unwinds too, leaving R15 as the place to go on
        // from.
        if (g_cpu.R[15] != 0x08001008u) { runtime_call_cancel_return(0x08001008u); return; }
    }
    g_cpu.R[15] = 0x08001008u;
    // The return's cycles were charged by the callee's own branch step, so this tick adds none.
    runtime_tick(0u);
L_08001008:
    /* 08001008  adds r4, r4, r0 */
    g_cpu.R[15] = 0x08001008u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // The sum wraps modulo 2^32. After the first routine R4 goes from 0 to 0xFFB1EC28, the
        // value that the ALU routine leaves in R0.
        const uint32_t a = g_cpu.R[4], b = g_cpu.R[0], r = a + b;
        arm_set_nzcv_add(a, b, r);
        g_cpu.R[4] = r;
    }
    g_cpu.R[15] = 0x0800100Au;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_0800100A:
    /* 0800100A  bl 0x08001056 (first half) */
    g_cpu.R[15] = 0x0800100Au;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[14] = 0x0800100Eu;
    g_cpu.R[15] = 0x0800100Cu;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_0800100C:
    /* 0800100C  bl 0x08001056 (second half) */
    g_cpu.R[15] = 0x0800100Cu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t t = g_cpu.R[14];
        g_cpu.R[14] = 0x0800100Eu | 1u;
        // The same sum as in the first call with this call's offset: 0x0800100E + 0x48 =
        // 0x08001056, the memory routine.
        const uint32_t target = (t + 0x48u) & ~1u;
        g_cpu.R[15] = target;
        runtime_call_push_return(0x0800100Eu);
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8];
        if (target < 0x10000000u) c += (uint32_t)g_runtime_waits.n16[target >> 24] + (uint32_t)g_runtime_waits.s16[target >> 24];
        runtime_tick(c);
        runtime_dispatch(target);
        if (g_cpu.R[15] != 0x0800100Eu) { runtime_call_cancel_return(0x0800100Eu); return; }
    }
    g_cpu.R[15] = 0x0800100Eu;
    runtime_tick(0u);
L_0800100E:
    /* 0800100E  adds r4, r4, r0 */
    g_cpu.R[15] = 0x0800100Eu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t a = g_cpu.R[4], b = g_cpu.R[0], r = a + b;
        arm_set_nzcv_add(a, b, r);
        g_cpu.R[4] = r;
    }
    g_cpu.R[15] = 0x08001010u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001010:
    /* 08001010  bl 0x0800107C (first half) */
    g_cpu.R[15] = 0x08001010u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[14] = 0x08001014u;
    g_cpu.R[15] = 0x08001012u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001012:
    /* 08001012  bl 0x0800107C (second half) */
    g_cpu.R[15] = 0x08001012u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t t = g_cpu.R[14];
        g_cpu.R[14] = 0x08001014u | 1u;
        // 0x08001014 + 0x68 = 0x0800107C. That function runs on into the loop at 0x08001080, and
        // it is the loop's BX LR that comes back here with 55 in R0.
        const uint32_t target = (t + 0x68u) & ~1u;
        g_cpu.R[15] = target;
        runtime_call_push_return(0x08001014u);
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8];
        if (target < 0x10000000u) c += (uint32_t)g_runtime_waits.n16[target >> 24] + (uint32_t)g_runtime_waits.s16[target >> 24];
        runtime_tick(c);
        runtime_dispatch(target);
        if (g_cpu.R[15] != 0x08001014u) { runtime_call_cancel_return(0x08001014u); return; }
    }
    g_cpu.R[15] = 0x08001014u;
    runtime_tick(0u);
L_08001014:
    /* 08001014  adds r4, r4, r0 */
    g_cpu.R[15] = 0x08001014u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t a = g_cpu.R[4], b = g_cpu.R[0], r = a + b;
        arm_set_nzcv_add(a, b, r);
        g_cpu.R[4] = r;
    }
    g_cpu.R[15] = 0x08001016u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001016:
    /* 08001016  bl 0x08001088 (first half) */
    g_cpu.R[15] = 0x08001016u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[14] = 0x0800101Au;
    g_cpu.R[15] = 0x08001018u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001018:
    /* 08001018  bl 0x08001088 (second half) */
    g_cpu.R[15] = 0x08001018u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t t = g_cpu.R[14];
        g_cpu.R[14] = 0x0800101Au | 1u;
        // 0x0800101A + 0x6E = 0x08001088, the outer function of the skipped return.
        const uint32_t target = (t + 0x6Eu) & ~1u;
        g_cpu.R[15] = target;
        runtime_call_push_return(0x0800101Au);
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8];
        if (target < 0x10000000u) c += (uint32_t)g_runtime_waits.n16[target >> 24] + (uint32_t)g_runtime_waits.s16[target >> 24];
        runtime_tick(c);
        runtime_dispatch(target);
        // The return to 0x0800101A is made by the inner function, using the address that the outer
        // one had saved on the stack. This test looks at where R15 ended up and not at which
        // function got there, so main goes on as after a plain call, with 42 in R0.
        if (g_cpu.R[15] != 0x0800101Au) { runtime_call_cancel_return(0x0800101Au); return; }
    }
    g_cpu.R[15] = 0x0800101Au;
    runtime_tick(0u);
L_0800101A:
    /* 0800101A  adds r4, r4, r0 */
    g_cpu.R[15] = 0x0800101Au;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t a = g_cpu.R[4], b = g_cpu.R[0], r = a + b;
        arm_set_nzcv_add(a, b, r);
        g_cpu.R[4] = r;
    }
    g_cpu.R[15] = 0x0800101Cu;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_0800101C:
    /* 0800101C  ldr r1, [pc, #200] */
    g_cpu.R[15] = 0x0800101Cu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // A PC-relative load counts from the instruction's address plus 4, rounded down to a word:
        // 0x08001020 + 200 = 0x080010E8. The word lies in cartridge space, so the step has no
        // prefetch correction. The base is 2 where a store has 1, for the load's internal cycle.
        const uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8] + runtime_mem_cycles(0x080010E8u, 4u, 0u);
        g_cpu.R[1] = bus_read_u32(0x080010E8u);
        g_cpu.R[15] = 0x0800101Eu;
        runtime_tick(c);
    }
L_0800101E:
    /* 0800101E  bl 0x0800109A (first half) */
    g_cpu.R[15] = 0x0800101Eu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[14] = 0x08001022u;
    g_cpu.R[15] = 0x08001020u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001020:
    /* 08001020  bl 0x0800109A (second half) */
    g_cpu.R[15] = 0x08001020u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t t = g_cpu.R[14];
        g_cpu.R[14] = 0x08001022u | 1u;
        // 0x08001022 + 0x78 = 0x0800109A, the one-instruction stub that branches to the address
        // just loaded into R1.
        const uint32_t target = (t + 0x78u) & ~1u;
        g_cpu.R[15] = target;
        // The stub leaves LR alone, so the routine it forwards to returns with the LR set here,
        // and the recorded address 0x08001022 belongs to that final return.
        runtime_call_push_return(0x08001022u);
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8];
        if (target < 0x10000000u) c += (uint32_t)g_runtime_waits.n16[target >> 24] + (uint32_t)g_runtime_waits.s16[target >> 24];
        runtime_tick(c);
        runtime_dispatch(target);
        if (g_cpu.R[15] != 0x08001022u) { runtime_call_cancel_return(0x08001022u); return; }
    }
    g_cpu.R[15] = 0x08001022u;
    runtime_tick(0u);
L_08001022:
    /* 08001022  adds r4, r4, r0 */
    g_cpu.R[15] = 0x08001022u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t a = g_cpu.R[4], b = g_cpu.R[0], r = a + b;
        arm_set_nzcv_add(a, b, r);
        g_cpu.R[4] = r;
    }
    g_cpu.R[15] = 0x08001024u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001024:
    /* 08001024  bl 0x080010C8 (first half) */
    g_cpu.R[15] = 0x08001024u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[14] = 0x08001028u;
    g_cpu.R[15] = 0x08001026u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001026:
    /* 08001026  bl 0x080010C8 (second half) */
    g_cpu.R[15] = 0x08001026u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t t = g_cpu.R[14];
        g_cpu.R[14] = 0x08001028u | 1u;
        // 0x08001028 + 0xA0 = 0x080010C8. The callee writes to a control register that can alter
        // the wait states, which is one reason why the costs in main are read from the table at
        // each step and not kept in a local.
        const uint32_t target = (t + 0xA0u) & ~1u;
        g_cpu.R[15] = target;
        runtime_call_push_return(0x08001028u);
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8];
        if (target < 0x10000000u) c += (uint32_t)g_runtime_waits.n16[target >> 24] + (uint32_t)g_runtime_waits.s16[target >> 24];
        runtime_tick(c);
        runtime_dispatch(target);
        if (g_cpu.R[15] != 0x08001028u) { runtime_call_cancel_return(0x08001028u); return; }
    }
    g_cpu.R[15] = 0x08001028u;
    runtime_tick(0u);
L_08001028:
    /* 08001028  adds r4, r4, r0 */
    g_cpu.R[15] = 0x08001028u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t a = g_cpu.R[4], b = g_cpu.R[0], r = a + b;
        arm_set_nzcv_add(a, b, r);
        g_cpu.R[4] = r;
    }
    g_cpu.R[15] = 0x0800102Au;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_0800102A:
    /* 0800102A  adds r0, r4, #0 */
    g_cpu.R[15] = 0x0800102Au;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // ADDS with 0 serves as a register move that also sets flags. Adding 0 can neither carry nor
    // overflow, so C and V end up clear, while N and Z follow the total.
    arm_set_nzcv_add(g_cpu.R[4], 0u, g_cpu.R[4]);
    // The total is copied to R0 before the next step overwrites R4 with the value it had when main
    // was entered.
    g_cpu.R[0] = g_cpu.R[4];
    g_cpu.R[15] = 0x0800102Cu;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_0800102C:
    /* 0800102C  pop {r4} */
    g_cpu.R[15] = 0x0800102Cu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8];
        const uint32_t a = g_cpu.R[13];
        const uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        g_cpu.R[4] = bus_read_u32(a & ~3u);
        // The first of two single-word pops. Together they move SP up by 8, matching the two-word
        // push at the top.
        g_cpu.R[13] = a + 4u;
        c += d;
        // A load passes its data cycles plus 1, where a store passes the data cycles alone. The
        // extra one is the load's internal cycle, during which the prefetch unit can go on working
        // too.
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)(d + 1u), 0x0800102Cu, 1u);
        g_cpu.R[15] = 0x0800102Eu;
        runtime_tick(c);
    }
L_0800102E:
    /* 0800102E  pop {r3} */
    g_cpu.R[15] = 0x0800102Eu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8];
        const uint32_t a = g_cpu.R[13];
        const uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        // The LR saved on entry is popped into R3 and then not used for a branch, so main does not
        // return to its caller. The pop still matters, because it leaves SP where it was on entry.
        g_cpu.R[3] = bus_read_u32(a & ~3u);
        g_cpu.R[13] = a + 4u;
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)(d + 1u), 0x0800102Eu, 1u);
        g_cpu.R[15] = 0x08001030u;
        runtime_tick(c);
    }
L_08001030:
    /* 08001030  b 0x08001032 */
    g_cpu.R[15] = 0x08001030u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[15] = 0x08001032u;
    // Both parts of the refill are known here, since source and destination lie in region 8: one
    // sequential fetch for the branch, then a non-sequential and a sequential fetch at the target.
    runtime_tick(3u + (uint32_t)g_runtime_waits.s16[8] + (uint32_t)g_runtime_waits.n16[8] + (uint32_t)g_runtime_waits.s16[8]);
    // R15 is set and the cycles are charged before the jump, because no code of main runs after
    // it.
    TOLVANE_TAIL_CALL(gf_tfunc_08001032);
}

// finish: the program's end, a branch to itself.
void gf_tfunc_08001032(void) {
    // There is no resume switch, because the function has a single instruction and re-entry at its
    // address is the same as a plain entry. The hook stands outside the loop, so it fires per host
    // entry and not per turn.
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08001032u);
L_08001032:
    /* 08001032  b 0x08001032 */
    g_cpu.R[15] = 0x08001032u;
    // This test is the way out of the loop. The branch below has no condition, so without it the
    // host would stay here for good.
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[15] = 0x08001032u;
    {
        const uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8] + (uint32_t)g_runtime_waits.n16[8] + (uint32_t)g_runtime_waits.s16[8];
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08001032u, 0x08001032u, 0u, 0u);
        // Even an idle turn has to charge its cycles. If the loop did not tick, emulated time
        // would stand still while the guest waits.
        runtime_tick(c);
    }
    goto L_08001032;
}

// alu_ops: flag-setting Thumb ALU work, shifts by register at 32 and 33, a multiply.
void gf_tfunc_08001034(void) {
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x08001036u: goto L_08001036;
        case 0x08001038u: goto L_08001038;
        case 0x0800103Au: goto L_0800103A;
        case 0x0800103Cu: goto L_0800103C;
        case 0x0800103Eu: goto L_0800103E;
        case 0x08001040u: goto L_08001040;
        case 0x08001042u: goto L_08001042;
        case 0x08001044u: goto L_08001044;
        case 0x08001046u: goto L_08001046;
        case 0x08001048u: goto L_08001048;
        case 0x0800104Au: goto L_0800104A;
        case 0x0800104Cu: goto L_0800104C;
        case 0x0800104Eu: goto L_0800104E;
        case 0x08001050u: goto L_08001050;
        case 0x08001052u: goto L_08001052;
        case 0x08001054u: goto L_08001054;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08001034u);
L_08001034:
    /* 08001034  movs r0, #7 */
    g_cpu.R[15] = 0x08001034u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // C is passed through unchanged by this and the later immediate moves, so the carries that
    // feed ADC and SBC come from the subtraction and the shifts between them.
    arm_set_nzc_logic(7u, cpsr_c());
    g_cpu.R[0] = 7u;
    g_cpu.R[15] = 0x08001036u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001036:
    /* 08001036  movs r1, #200 */
    g_cpu.R[15] = 0x08001036u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    arm_set_nzc_logic(200u, cpsr_c());
    g_cpu.R[1] = 200u;
    g_cpu.R[15] = 0x08001038u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001038:
    /* 08001038  lsls r2, r1, #3 */
    g_cpu.R[15] = 0x08001038u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // 200 << 3 gives 1600. The carry is the last bit shifted out, which for a left shift by 3
        // is bit 29 of the source, here 0.
        const uint32_t v = g_cpu.R[1], r = v << 3;
        arm_set_nzc_logic(r, (v >> 29) & 1u);
        g_cpu.R[2] = r;
    }
    g_cpu.R[15] = 0x0800103Au;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_0800103A:
    /* 0800103A  adds r3, r0, r1 */
    g_cpu.R[15] = 0x0800103Au;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // 7 + 200 = 207.
        const uint32_t a = g_cpu.R[0], b = g_cpu.R[1], r = a + b;
        arm_set_nzcv_add(a, b, r);
        g_cpu.R[3] = r;
    }
    g_cpu.R[15] = 0x0800103Cu;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_0800103C:
    /* 0800103C  subs r3, r3, r2 */
    g_cpu.R[15] = 0x0800103Cu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // 207 - 1600 = -1393, stored as 0xFFFFFA8F. On ARM, C after a subtraction means that no
        // borrow took place, so this one clears it.
        const uint32_t a = g_cpu.R[3], b = g_cpu.R[2], r = a - b;
        arm_set_nzcv_sub(a, b, r);
        g_cpu.R[3] = r;
    }
    g_cpu.R[15] = 0x0800103Eu;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_0800103E:
    /* 0800103E  mvns r5, r0 */
    g_cpu.R[15] = 0x0800103Eu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // The complement of 7 is 0xFFFFFFF8. The subtraction's clear carry is passed through.
        const uint32_t r = ~g_cpu.R[0];
        arm_set_nzc_logic(r, cpsr_c());
        g_cpu.R[5] = r;
    }
    g_cpu.R[15] = 0x08001040u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001040:
    /* 08001040  movs r6, #32 */
    g_cpu.R[15] = 0x08001040u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    arm_set_nzc_logic(32u, cpsr_c());
    g_cpu.R[6] = 32u;
    g_cpu.R[15] = 0x08001042u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001042:
    /* 08001042  lsls r5, r6 */
    g_cpu.R[15] = 0x08001042u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // A shift by register uses the bottom byte of the count, so counts from 0 to 255 are
        // possible.
        const uint32_t v = g_cpu.R[5], n = g_cpu.R[6] & 0xFFu;
        // The cases are kept apart because C++ leaves a 32-bit shift by 32 or more undefined,
        // while the ARM result is defined. Count 0 keeps value and carry, 1 to 31 shifts normally,
        // 32 gives 0 with the old bit 0 as carry, and larger counts give 0 with carry 0. Here
        // 0xFFFFFFF8 shifted by 32 gives 0 and carry 0.
        uint32_t r = v, carry = cpsr_c();
        if (n == 0u) { r = v; }
        else if (n < 32u) { r = v << n; carry = (v >> (32u - n)) & 1u; }
        else if (n == 32u) { r = 0u; carry = v & 1u; }
        else { r = 0u; carry = 0u; }
        arm_set_nzc_logic(r, carry);
        g_cpu.R[5] = r;
    }
    g_cpu.R[15] = 0x08001044u;
    // A shift by register takes one internal cycle more than a shift by constant, hence 2 and not
    // 1.
    runtime_tick(2u + (uint32_t)g_runtime_waits.s16[8]);
L_08001044:
    /* 08001044  adcs r0, r1 */
    g_cpu.R[15] = 0x08001044u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // The carry is read before the flags are replaced. It came from the shift by 32 and is 0,
        // so R0 becomes 7 + 200 + 0 = 207. With another carry out of that shift the result would
        // be 208.
        const uint32_t a = g_cpu.R[0], b = g_cpu.R[1], cin = cpsr_c(), r = a + b + cin;
        // The incoming carry goes to the flag helper too, because a + b + 1 can carry or overflow
        // where a + b does not.
        arm_set_nzcv_adc(a, b, cin, r);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = 0x08001046u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001046:
    /* 08001046  movs r6, #33 */
    g_cpu.R[15] = 0x08001046u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // Passing C through matters less for the value here than for the rule: the register shift that
    // follows sets its own carry for a count of 33.
    arm_set_nzc_logic(33u, cpsr_c());
    g_cpu.R[6] = 33u;
    g_cpu.R[15] = 0x08001048u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001048:
    /* 08001048  lsrs r1, r6 */
    g_cpu.R[15] = 0x08001048u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // The mirror of the left shift: at a count of 32 the carry is the old bit 31, and above 32
        // both result and carry are 0. With 200 and a count of 33, R1 becomes 0 and C is clear.
        const uint32_t v = g_cpu.R[1], n = g_cpu.R[6] & 0xFFu;
        uint32_t r = v, carry = cpsr_c();
        if (n == 0u) { r = v; }
        else if (n < 32u) { r = v >> n; carry = (v >> (n - 1u)) & 1u; }
        else if (n == 32u) { r = 0u; carry = v >> 31; }
        else { r = 0u; carry = 0u; }
        arm_set_nzc_logic(r, carry);
        g_cpu.R[1] = r;
    }
    g_cpu.R[15] = 0x0800104Au;
    runtime_tick(2u + (uint32_t)g_runtime_waits.s16[8]);
L_0800104A:
    /* 0800104A  sbcs r0, r3 */
    g_cpu.R[15] = 0x0800104Au;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // SBC subtracts one more when C is clear. C is 0 after the shift by 33, so the result is
        // 207 - (-1393) - 1 = 1599.
        const uint32_t a = g_cpu.R[0], b = g_cpu.R[3], cin = cpsr_c(), r = a - b - (1u - cin);
        arm_set_nzcv_sbc(a, b, cin, r);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = 0x0800104Cu;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_0800104C:
    /* 0800104C  asrs r3, r3, #4 */
    g_cpu.R[15] = 0x0800104Cu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // The cast to int32_t makes the shift copy the sign bit, which C++20 guarantees for
        // negative values. 0xFFFFFA8F becomes 0xFFFFFFA8, that is -1393 rounded down to -88. The
        // carry is the old bit 3, here 1.
        const uint32_t v = g_cpu.R[3], r = (uint32_t)((int32_t)v >> 4);
        arm_set_nzc_logic(r, (v >> 3) & 1u);
        g_cpu.R[3] = r;
    }
    g_cpu.R[15] = 0x0800104Eu;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_0800104E:
    /* 0800104E  rors r2, r0 */
    g_cpu.R[15] = 0x0800104Eu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // Two counts are needed. n, the bottom byte, decides whether anything happens at all,
        // while k is the real distance. With R0 = 1599 the bottom byte is 63 and k is 31.
        const uint32_t v = g_cpu.R[2], n = g_cpu.R[0] & 0xFFu, k = n & 31u;
        uint32_t r = v, carry = cpsr_c();
        if (n == 0u) { r = v; }
        else if (k == 0u) { r = v; carry = v >> 31; }
        else { r = (v >> k) | (v << (32u - k)); carry = (v >> (k - 1u)) & 1u; }
        arm_set_nzc_logic(r, carry);
        g_cpu.R[2] = r;
    }
    g_cpu.R[15] = 0x08001050u;
    runtime_tick(2u + (uint32_t)g_runtime_waits.s16[8]);
L_08001050:
    /* 08001050  muls r0, r2 */
    g_cpu.R[15] = 0x08001050u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 1u + (uint32_t)g_runtime_waits.n16[8];
        // The multiplier's time depends on the value of an operand, so it has to be worked out
        // before R0, which is both operand and destination, is overwritten.
        const uint32_t m = runtime_mul_cycles(g_cpu.R[0], 1u, 0u);
        // 3200 * 1599 = 5116800, or 0x004E1380. Just the low 32 bits of the product are kept.
        const uint32_t r = g_cpu.R[2] * g_cpu.R[0];
        g_cpu.R[0] = r;
        // The flag helper gets the result alone, with no carry or overflow, unlike the logic and
        // arithmetic steps around it.
        arm_set_nz(r);
        c += m;
        // There is no address test as in the load and store steps. The multiply's extra cycles are
        // internal and use no bus, so the prefetch correction depends just on whether prefetch is
        // enabled.
        if (pf) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)m, 0x08001050u, 1u);
        g_cpu.R[15] = 0x08001052u;
        runtime_tick(c);
    }
L_08001052:
    /* 08001052  eors r0, r3 */
    g_cpu.R[15] = 0x08001052u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // 0x004E1380 ^ 0xFFFFFFA8 = 0xFFB1EC28, the value returned to main. A wrong carry or shift
        // in an earlier step tends to show up in this one word.
        const uint32_t r = g_cpu.R[0] ^ g_cpu.R[3];
        arm_set_nzc_logic(r, cpsr_c());
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = 0x08001054u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001054:
    /* 08001054  bx lr */
    g_cpu.R[15] = 0x08001054u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t target = g_cpu.R[14];
        // R15 gets the address without bit 0, while the unmasked target is kept, because bit 0
        // still selects the state and the fetch widths below.
        g_cpu.R[15] = target & ~1u;
        // Bit 0 of a BX target selects the instruction set: 1 for Thumb, 0 for ARM. Called from
        // main, LR is 0x08001009, so Thumb stays on and execution goes to 0x08001008.
        if (target & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8];
        // The refill is priced by the destination's region and by its state: halfword costs for
        // Thumb, word costs for ARM. Targets from 0x10000000 upwards get no refill term, which
        // keeps the table index below 16.
        if (target < 0x10000000u) {
            const uint32_t r = target >> 24;
            c += (target & 1u) ? (uint32_t)g_runtime_waits.n16[r] + (uint32_t)g_runtime_waits.s16[r]
                               : (uint32_t)g_runtime_waits.n32[r] + (uint32_t)g_runtime_waits.s32[r];
        }
        runtime_tick(c);
        // A nonzero answer ends this function with a plain host return, and the call step that
        // dispatched it compares R15 with its own return address.
        if (runtime_call_should_return(g_cpu.R[15])) return;
        // Without a host caller to go back to, for instance after a yield has unwound main, the
        // return is carried out as a jump to the target. The interior rows of kDispatchTable make
        // an address such as 0x08001008 reachable that way.
        TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(target);
    }
}

// mem_ops: stores of every width, misaligned loads, block transfers, a return through POP + BX.
void gf_tfunc_08001056(void) {
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x08001058u: goto L_08001058;
        case 0x0800105Au: goto L_0800105A;
        case 0x0800105Cu: goto L_0800105C;
        case 0x0800105Eu: goto L_0800105E;
        case 0x08001060u: goto L_08001060;
        case 0x08001062u: goto L_08001062;
        case 0x08001064u: goto L_08001064;
        case 0x08001066u: goto L_08001066;
        case 0x08001068u: goto L_08001068;
        case 0x0800106Au: goto L_0800106A;
        case 0x0800106Cu: goto L_0800106C;
        case 0x0800106Eu: goto L_0800106E;
        case 0x08001070u: goto L_08001070;
        case 0x08001072u: goto L_08001072;
        case 0x08001074u: goto L_08001074;
        case 0x08001076u: goto L_08001076;
        case 0x08001078u: goto L_08001078;
        case 0x0800107Au: goto L_0800107A;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08001056u);
L_08001056:
    /* 08001056  push {r4, r5, r6, lr} */
    g_cpu.R[15] = 0x08001056u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 1u + (uint32_t)g_runtime_waits.n16[8];
        // Four registers take 16 bytes: R4 at a, R5 at a + 4, R6 at a + 8 and LR at a + 12. Later
        // steps rely on this layout, both for the load at SP + 4 and for popping LR separately
        // after the other three.
        const uint32_t a = g_cpu.R[13] - 16u;
        uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08001056u, a & ~3u, g_cpu.R[4], 4u);
        bus_write_u32(a & ~3u, g_cpu.R[4]);
        d += runtime_mem_cycles(a + 4u, 4u, 1u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08001056u, (a + 4u) & ~3u, g_cpu.R[5], 4u);
        bus_write_u32((a + 4u) & ~3u, g_cpu.R[5]);
        d += runtime_mem_cycles(a + 8u, 4u, 1u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08001056u, (a + 8u) & ~3u, g_cpu.R[6], 4u);
        bus_write_u32((a + 8u) & ~3u, g_cpu.R[6]);
        d += runtime_mem_cycles(a + 12u, 4u, 1u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08001056u, (a + 12u) & ~3u, g_cpu.R[14], 4u);
        bus_write_u32((a + 12u) & ~3u, g_cpu.R[14]);
        g_cpu.R[13] = a;
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)d, 0x08001056u, 1u);
        g_cpu.R[15] = 0x08001058u;
        runtime_tick(c);
    }
L_08001058:
    /* 08001058  ldr r1, [pc, #144] */
    g_cpu.R[15] = 0x08001058u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // 0x08001058 + 4 + 144 = 0x080010EC. The word read becomes the base address for the
        // accesses that follow.
        const uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8] + runtime_mem_cycles(0x080010ECu, 4u, 0u);
        g_cpu.R[1] = bus_read_u32(0x080010ECu);
        g_cpu.R[15] = 0x0800105Au;
        runtime_tick(c);
    }
L_0800105A:
    /* 0800105A  ldr r2, [pc, #148] */
    g_cpu.R[15] = 0x0800105Au;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // The rounding to a word boundary shows here: 0x0800105A + 4 = 0x0800105E rounds down to
        // 0x0800105C, and adding 148 gives 0x080010F0. Without the rounding the address would be 2
        // too high.
        const uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8] + runtime_mem_cycles(0x080010F0u, 4u, 0u);
        g_cpu.R[2] = bus_read_u32(0x080010F0u);
        g_cpu.R[15] = 0x0800105Cu;
        runtime_tick(c);
    }
L_0800105C:
    /* 0800105C  str r2, [r1, #0] */
    g_cpu.R[15] = 0x0800105Cu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 1u + (uint32_t)g_runtime_waits.n16[8];
        const uint32_t a = g_cpu.R[1];
        const uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)d, 0x0800105Cu, 1u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x0800105Cu, a & ~3u, g_cpu.R[2], 4u);
        // The low two address bits are dropped for the write, so an unaligned word store goes to
        // the word that contains the address. The value itself is not rotated; that happens on
        // loads.
        bus_write_u32(a & ~3u, g_cpu.R[2]);
        g_cpu.R[15] = 0x0800105Eu;
        runtime_tick(c);
    }
L_0800105E:
    /* 0800105E  strh r2, [r1, #6] */
    g_cpu.R[15] = 0x0800105Eu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 1u + (uint32_t)g_runtime_waits.n16[8];
        const uint32_t a = g_cpu.R[1] + 6u;
        const uint32_t d = runtime_mem_cycles(a, 2u, 0u);
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)d, 0x0800105Eu, 1u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x0800105Eu, a & ~1u, g_cpu.R[2] & 0xFFFFu, 2u);
        // The halfword goes to the base plus 6 with bit 0 of the address cleared, and the mask
        // keeps the low 16 bits of R2.
        bus_write_u16(a & ~1u, g_cpu.R[2] & 0xFFFFu);
        g_cpu.R[15] = 0x08001060u;
        runtime_tick(c);
    }
L_08001060:
    /* 08001060  strb r2, [r1, #9] */
    g_cpu.R[15] = 0x08001060u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 1u + (uint32_t)g_runtime_waits.n16[8];
        const uint32_t a = g_cpu.R[1] + 9u;
        const uint32_t d = runtime_mem_cycles(a, 1u, 0u);
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)d, 0x08001060u, 1u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08001060u, a, g_cpu.R[2] & 0xFFu, 1u);
        // A byte has no alignment to enforce, so the address, base plus 9, is used as it is.
        bus_write_u8(a, g_cpu.R[2] & 0xFFu);
        g_cpu.R[15] = 0x08001062u;
        runtime_tick(c);
    }
L_08001062:
    /* 08001062  movs r4, #2 */
    g_cpu.R[15] = 0x08001062u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    arm_set_nzc_logic(2u, cpsr_c());
    g_cpu.R[4] = 2u;
    g_cpu.R[15] = 0x08001064u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001064:
    /* 08001064  ldr r3, [r1, r4] */
    g_cpu.R[15] = 0x08001064u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8];
        // With 2 in R4 the address is the base plus 2, which for a word-aligned base makes this a
        // misaligned word load.
        const uint32_t a = g_cpu.R[1] + g_cpu.R[4];
        const uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)(d + 1u), 0x08001064u, 1u);
        // A misaligned word load reads the containing word and rotates it right by 8 bits per byte
        // of misalignment. At an offset of 2 the rotation is 16, so 0x11223344 would load as
        // 0x33441122.
        const uint32_t w = bus_read_u32(a & ~3u), rot = 8u * (a & 3u);
        // The test for a zero rotation is needed, because w << (32 - 0) would shift by the full
        // width, which C++ leaves undefined.
        g_cpu.R[3] = rot ? (w >> rot) | (w << (32u - rot)) : w;
        g_cpu.R[15] = 0x08001066u;
        runtime_tick(c);
    }
L_08001066:
    /* 08001066  movs r4, #1 */
    g_cpu.R[15] = 0x08001066u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    arm_set_nzc_logic(1u, cpsr_c());
    g_cpu.R[4] = 1u;
    g_cpu.R[15] = 0x08001068u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001068:
    /* 08001068  ldrh r5, [r1, r4] */
    g_cpu.R[15] = 0x08001068u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8];
        const uint32_t a = g_cpu.R[1] + g_cpu.R[4];
        const uint32_t d = runtime_mem_cycles(a, 2u, 0u);
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)(d + 1u), 0x08001068u, 1u);
        const uint32_t h = bus_read_u16(a & ~1u);
        // A halfword load from an odd address takes the aligned halfword and rotates it right by 8
        // as a 32-bit value. 0x1234 would load as 0x34000012: the high byte moves to the bottom
        // and the low byte to the top.
        g_cpu.R[5] = (a & 1u) ? (h >> 8) | (h << 24) : h;
        g_cpu.R[15] = 0x0800106Au;
        runtime_tick(c);
    }
L_0800106A:
    /* 0800106A  ldrsh r6, [r1, r4] */
    g_cpu.R[15] = 0x0800106Au;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8];
        const uint32_t a = g_cpu.R[1] + g_cpu.R[4];
        const uint32_t d = runtime_mem_cycles(a, 2u, 0u);
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)(d + 1u), 0x0800106Au, 1u);
        // The signed load treats odd addresses in its own way: it yields the sign-extended byte at
        // that address instead of a rotated halfword. With 0x8234 stored at the even address, the
        // odd one reads 0x82 and gives 0xFFFFFF82. The casts go through int8_t or int16_t first so
        // that the sign is carried up.
        g_cpu.R[6] = (a & 1u) ? (uint32_t)(int32_t)(int8_t)bus_read_u8(a) : (uint32_t)(int32_t)(int16_t)bus_read_u16(a);
        g_cpu.R[15] = 0x0800106Cu;
        runtime_tick(c);
    }
L_0800106C:
    /* 0800106C  adds r0, r3, r5 */
    g_cpu.R[15] = 0x0800106Cu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // R0 starts to gather the three loaded values, so a wrong rotation or sign extension in
        // one of the loads changes the result returned to main.
        const uint32_t a = g_cpu.R[3], b = g_cpu.R[5], r = a + b;
        arm_set_nzcv_add(a, b, r);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = 0x0800106Eu;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_0800106E:
    /* 0800106E  adds r0, r0, r6 */
    g_cpu.R[15] = 0x0800106Eu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t a = g_cpu.R[0], b = g_cpu.R[6], r = a + b;
        arm_set_nzcv_add(a, b, r);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = 0x08001070u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001070:
    /* 08001070  stmia r1!, {r3, r5, r6} */
    g_cpu.R[15] = 0x08001070u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 1u + (uint32_t)g_runtime_waits.n16[8];
        // The base in R1 has not moved so far, so these three words cover bytes 0 to 11 of the
        // area and replace what the word, halfword and byte stores put there.
        const uint32_t a = g_cpu.R[1];
        uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08001070u, a & ~3u, g_cpu.R[3], 4u);
        bus_write_u32(a & ~3u, g_cpu.R[3]);
        d += runtime_mem_cycles(a + 4u, 4u, 1u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08001070u, (a + 4u) & ~3u, g_cpu.R[5], 4u);
        bus_write_u32((a + 4u) & ~3u, g_cpu.R[5]);
        d += runtime_mem_cycles(a + 8u, 4u, 1u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08001070u, (a + 8u) & ~3u, g_cpu.R[6], 4u);
        bus_write_u32((a + 8u) & ~3u, g_cpu.R[6]);
        // The base is written back once, after the last store, and points just past the block.
        g_cpu.R[1] = a + 12u;
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)d, 0x08001070u, 1u);
        g_cpu.R[15] = 0x08001072u;
        runtime_tick(c);
    }
L_08001072:
    /* 08001072  ldmia r1!, {r2} */
    g_cpu.R[15] = 0x08001072u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8];
        const uint32_t a = g_cpu.R[1];
        const uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        // The load reads the word after the stored block, at 12 bytes from the first base, and R1
        // moves on by another 4. R2 is loaded again by the next step, so the value itself does not
        // reach the result.
        g_cpu.R[2] = bus_read_u32(a & ~3u);
        g_cpu.R[1] = a + 4u;
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)(d + 1u), 0x08001072u, 1u);
        g_cpu.R[15] = 0x08001074u;
        runtime_tick(c);
    }
L_08001074:
    /* 08001074  ldr r2, [sp, #4] */
    g_cpu.R[15] = 0x08001074u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8];
        // SP has not moved since the push, so SP + 4 is the slot with the saved R5. R2 thus gets
        // the value R5 had on entry.
        const uint32_t a = g_cpu.R[13] + 4u;
        const uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)(d + 1u), 0x08001074u, 1u);
        const uint32_t w = bus_read_u32(a & ~3u), rot = 8u * (a & 3u);
        g_cpu.R[2] = rot ? (w >> rot) | (w << (32u - rot)) : w;
        g_cpu.R[15] = 0x08001076u;
        runtime_tick(c);
    }
L_08001076:
    /* 08001076  pop {r4, r5, r6} */
    g_cpu.R[15] = 0x08001076u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8];
        const uint32_t a = g_cpu.R[13];
        uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        // The registers come back in the order in which they were stored, lowest address first. SP
        // then moves up by 12 and not 16, which leaves the saved LR on top of the stack for the
        // next step.
        g_cpu.R[4] = bus_read_u32(a & ~3u);
        d += runtime_mem_cycles(a + 4u, 4u, 1u);
        g_cpu.R[5] = bus_read_u32((a + 4u) & ~3u);
        d += runtime_mem_cycles(a + 8u, 4u, 1u);
        g_cpu.R[6] = bus_read_u32((a + 8u) & ~3u);
        g_cpu.R[13] = a + 12u;
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)(d + 1u), 0x08001076u, 1u);
        g_cpu.R[15] = 0x08001078u;
        runtime_tick(c);
    }
L_08001078:
    /* 08001078  pop {r1} */
    g_cpu.R[15] = 0x08001078u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8];
        const uint32_t a = g_cpu.R[13];
        const uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        // The saved return address goes into R1 and not straight into PC, so that the BX that
        // follows can act on its bit 0. SP is now back at its value on entry.
        g_cpu.R[1] = bus_read_u32(a & ~3u);
        g_cpu.R[13] = a + 4u;
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)(d + 1u), 0x08001078u, 1u);
        g_cpu.R[15] = 0x0800107Au;
        runtime_tick(c);
    }
L_0800107A:
    /* 0800107A  bx r1 */
    g_cpu.R[15] = 0x0800107Au;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // R1 holds the LR that was pushed on entry. From here the step matches a BX LR: state from
        // bit 0, refill by region, then a host return or a dispatch.
        const uint32_t target = g_cpu.R[1];
        g_cpu.R[15] = target & ~1u;
        if (target & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8];
        if (target < 0x10000000u) {
            const uint32_t r = target >> 24;
            c += (target & 1u) ? (uint32_t)g_runtime_waits.n16[r] + (uint32_t)g_runtime_waits.s16[r]
                               : (uint32_t)g_runtime_waits.n32[r] + (uint32_t)g_runtime_waits.s32[r];
        }
        runtime_tick(c);
        if (runtime_call_should_return(g_cpu.R[15])) return;
        TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(target);
    }
}

// count_loop: sets up the loop and runs into it.
void gf_tfunc_0800107C(void) {
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x0800107Eu: goto L_0800107E;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x0800107Cu);
L_0800107C:
    /* 0800107C  movs r0, #0 */
    g_cpu.R[15] = 0x0800107Cu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    arm_set_nzc_logic(0u, cpsr_c());
    // The loop adds to R0 without clearing it, so it has to start from 0 here.
    g_cpu.R[0] = 0u;
    g_cpu.R[15] = 0x0800107Eu;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_0800107E:
    /* 0800107E  movs r1, #10 */
    g_cpu.R[15] = 0x0800107Eu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    arm_set_nzc_logic(10u, cpsr_c());
    // R1 is both the counter and the number added, so 10 gives ten turns and the sum 10 + 9 + ...
    // + 1.
    g_cpu.R[1] = 10u;
    g_cpu.R[15] = 0x08001080u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
    /* fall-through to 0x08001080 */
    g_cpu.R[15] = 0x08001080u;
    // The guest simply runs on into the next instruction, which belongs to a separate host
    // function. The jump charges no cycles of its own, since the guest has no branch here. LR
    // still holds main's return address, so the loop's BX LR returns to main directly.
    TOLVANE_TAIL_DISPATCH(0x08001080u);
}

// loop_top: a counted loop whose back-edge returns to the function's own first step.
void gf_tfunc_08001080(void) {
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        // The loop top, 0x08001080, has no case because it is also the function's entry. Re-entry
        // there after a yield counts as a plain entry and runs the hook again.
        switch (_resume) {
        case 0x08001082u: goto L_08001082;
        case 0x08001084u: goto L_08001084;
        case 0x08001086u: goto L_08001086;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08001080u);
L_08001080:
    /* 08001080  adds r0, r0, r1 */
    g_cpu.R[15] = 0x08001080u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // R0 takes the values 10, 19, 27, 34, 40, 45, 49, 52, 54 and 55 over the ten turns.
        const uint32_t a = g_cpu.R[0], b = g_cpu.R[1], r = a + b;
        arm_set_nzcv_add(a, b, r);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = 0x08001082u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001082:
    /* 08001082  subs r1, #1 */
    g_cpu.R[15] = 0x08001082u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t a = g_cpu.R[1], r = a - 1u;
        // The flags from this subtraction decide the branch two lines of guest code on, so Z must
        // reflect the new R1. It is set when R1 goes from 1 to 0.
        arm_set_nzcv_sub(a, 1u, r);
        g_cpu.R[1] = r;
    }
    g_cpu.R[15] = 0x08001084u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001084:
    /* 08001084  bne 0x08001080 */
    g_cpu.R[15] = 0x08001084u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // Condition 0x1 is NE, which passes while Z is clear. Starting from 10, the branch is taken
    // nine times and falls through the tenth.
    if (arm_cond_passes(0x1u)) {
        g_cpu.R[15] = 0x08001080u;
        // A taken branch pays for the refill at the loop top; the path not taken, below, pays for
        // a single sequential fetch.
        const uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8] + (uint32_t)g_runtime_waits.n16[8] + (uint32_t)g_runtime_waits.s16[8];
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08001084u, 0x08001080u, 0u, 0u);
        runtime_tick(c);
        // The back-edge is a host goto, so a long loop neither grows the host stack nor calls the
        // entry hook again. The yield test at the top of each step still lets the loop be left
        // between turns.
        goto L_08001080;
    }
    g_cpu.R[15] = 0x08001086u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001086:
    /* 08001086  bx lr */
    g_cpu.R[15] = 0x08001086u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // LR was last set by main's call, as neither the setup nor the loop changes it, so it is
        // 0x08001015 when main made the call.
        const uint32_t target = g_cpu.R[14];
        g_cpu.R[15] = target & ~1u;
        if (target & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8];
        if (target < 0x10000000u) {
            const uint32_t r = target >> 24;
            c += (target & 1u) ? (uint32_t)g_runtime_waits.n16[r] + (uint32_t)g_runtime_waits.s16[r]
                               : (uint32_t)g_runtime_waits.n32[r] + (uint32_t)g_runtime_waits.s32[r];
        }
        runtime_tick(c);
        if (runtime_call_should_return(g_cpu.R[15])) return;
        TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(target);
    }
}

// outer_call: calls inner_skip, which returns past this frame to outer_call's own caller.
void gf_tfunc_08001088(void) {
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x0800108Au: goto L_0800108A;
        case 0x0800108Cu: goto L_0800108C;
        case 0x0800108Eu: goto L_0800108E;
        case 0x08001090u: goto L_08001090;
        case 0x08001092u: goto L_08001092;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08001088u);
L_08001088:
    /* 08001088  push {lr} */
    g_cpu.R[15] = 0x08001088u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 1u + (uint32_t)g_runtime_waits.n16[8];
        // One word goes on the stack: main's return address, 0x0800101B with the Thumb bit. The
        // inner function pops this very word, so nothing else may be pushed between here and the
        // call.
        const uint32_t a = g_cpu.R[13] - 4u;
        const uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08001088u, a & ~3u, g_cpu.R[14], 4u);
        bus_write_u32(a & ~3u, g_cpu.R[14]);
        g_cpu.R[13] = a;
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)d, 0x08001088u, 1u);
        g_cpu.R[15] = 0x0800108Au;
        runtime_tick(c);
    }
L_0800108A:
    /* 0800108A  movs r0, #40 */
    g_cpu.R[15] = 0x0800108Au;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    arm_set_nzc_logic(40u, cpsr_c());
    // The inner function adds 2 to this 40, which makes the 42 that main receives.
    g_cpu.R[0] = 40u;
    g_cpu.R[15] = 0x0800108Cu;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_0800108C:
    /* 0800108C  bl 0x08001094 (first half) */
    g_cpu.R[15] = 0x0800108Cu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[14] = 0x08001090u;
    g_cpu.R[15] = 0x0800108Eu;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_0800108E:
    /* 0800108E  bl 0x08001094 (second half) */
    g_cpu.R[15] = 0x0800108Eu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t t = g_cpu.R[14];
        g_cpu.R[14] = 0x08001090u | 1u;
        // 0x08001090 + 4 = 0x08001094.
        const uint32_t target = (t + 0x4u) & ~1u;
        g_cpu.R[15] = target;
        // This records 0x08001090 as the expected return although the callee goes elsewhere. That
        // leaves an entry that has to be withdrawn, which the test after the dispatch sees to.
        runtime_call_push_return(0x08001090u);
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8];
        if (target < 0x10000000u) c += (uint32_t)g_runtime_waits.n16[target >> 24] + (uint32_t)g_runtime_waits.s16[target >> 24];
        runtime_tick(c);
        runtime_dispatch(target);
        // With the inner function in place this test is expected to fail: R15 is then 0x0800101A,
        // main's address, and not 0x08001090. The recorded return is cancelled and the host
        // function ends without running its remaining steps, so main finds R15 at the address it
        // waits for.
        if (g_cpu.R[15] != 0x08001090u) { runtime_call_cancel_return(0x08001090u); return; }
    }
    g_cpu.R[15] = 0x08001090u;
    runtime_tick(0u);
L_08001090:
    /* 08001090  movs r0, #99 */
    g_cpu.R[15] = 0x08001090u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    arm_set_nzc_logic(99u, cpsr_c());
    // The value 99 marks a wrong path. It reaches R0 if control does come back to 0x08001090, and
    // main's total would then differ by 57 from the one with 42.
    g_cpu.R[0] = 99u;
    g_cpu.R[15] = 0x08001092u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001092:
    /* 08001092  pop {pc} */
    g_cpu.R[15] = 0x08001092u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        // Loading PC costs more than a plain pop: the base is 4, and the refill at the destination
        // is added further down.
        uint32_t c = 4u + (uint32_t)g_runtime_waits.n16[8];
        const uint32_t a = g_cpu.R[13];
        const uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        const uint32_t v = bus_read_u32(a & ~3u);
        // Bit 0 is dropped and the CPSR is left alone. On the ARMv4T core a POP into PC does not
        // switch the instruction set, so the guest stays in Thumb whatever bit 0 of the word was.
        g_cpu.R[15] = v & ~1u;
        g_cpu.R[13] = a + 4u;
        c += d;
        // The refill depends on the popped address, so it can be added just after the load has
        // supplied R15. Halfword costs are right here because the state remains Thumb.
        if (g_cpu.R[15] < 0x10000000u)
            c += (uint32_t)g_runtime_waits.n16[g_cpu.R[15] >> 24] + (uint32_t)g_runtime_waits.s16[g_cpu.R[15] >> 24];
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)(d + 1u), 0x08001092u, 1u);
        runtime_tick(c);
        if (runtime_call_should_return(g_cpu.R[15])) return;
        // The plain dispatch is used and not the one with exchange, in keeping with the unchanged
        // Thumb state.
        TOLVANE_TAIL_DISPATCH(g_cpu.R[15]);
    }
}

// inner_skip: takes the caller's saved return address off the stack and returns there.
void gf_tfunc_08001094(void) {
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x08001096u: goto L_08001096;
        case 0x08001098u: goto L_08001098;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08001094u);
L_08001094:
    /* 08001094  adds r0, #2 */
    g_cpu.R[15] = 0x08001094u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // 40 + 2 = 42 when called from the outer function.
        const uint32_t a = g_cpu.R[0], r = a + 2u;
        arm_set_nzcv_add(a, 2u, r);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = 0x08001096u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_08001096:
    /* 08001096  pop {r3} */
    g_cpu.R[15] = 0x08001096u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8];
        const uint32_t a = g_cpu.R[13];
        const uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        // The outer function pushed one word and this function pushes none, so the top of the
        // stack is the outer function's saved LR. Taking it off also restores SP to what it was
        // before the outer call, which is why the frame can be skipped without further clean-up.
        g_cpu.R[3] = bus_read_u32(a & ~3u);
        g_cpu.R[13] = a + 4u;
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)(d + 1u), 0x08001096u, 1u);
        g_cpu.R[15] = 0x08001098u;
        runtime_tick(c);
    }
L_08001098:
    /* 08001098  bx r3 */
    g_cpu.R[15] = 0x08001098u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // R3 is 0x0800101B when the outer call came from main. LR, which still points to
        // 0x08001090, is ignored.
        const uint32_t target = g_cpu.R[3];
        g_cpu.R[15] = target & ~1u;
        if (target & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8];
        if (target < 0x10000000u) {
            const uint32_t r = target >> 24;
            c += (target & 1u) ? (uint32_t)g_runtime_waits.n16[r] + (uint32_t)g_runtime_waits.s16[r]
                               : (uint32_t)g_runtime_waits.n32[r] + (uint32_t)g_runtime_waits.s32[r];
        }
        runtime_tick(c);
        // The address tested is 0x0800101A, while the latest one recorded is 0x08001090 from the
        // outer function's call. A nonzero answer returns to the outer function's test, which
        // passes the return on to main; otherwise the target is dispatched from here.
        if (runtime_call_should_return(g_cpu.R[15])) return;
        TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(target);
    }
}

// call_r1: a call-through-register stub; the BX passes control on.
void gf_tfunc_0800109A(void) {
    // With a single instruction there is nothing to resume in the middle, so there is no resume
    // switch and the table has one row for this function.
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x0800109Au);
    /* 0800109A  bx r1 */
    g_cpu.R[15] = 0x0800109Au;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // The target comes from R1 and not from LR, so this is a forward branch: LR still holds
        // the caller's return address when the routine at the target starts.
        const uint32_t target = g_cpu.R[1];
        g_cpu.R[15] = target & ~1u;
        // Bit 0 of R1 decides the state of the routine, so Thumb code can reach ARM code through
        // this stub. A BL alone could not do that, since it leaves the state as it is.
        if (target & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8];
        if (target < 0x10000000u) {
            const uint32_t r = target >> 24;
            c += (target & 1u) ? (uint32_t)g_runtime_waits.n16[r] + (uint32_t)g_runtime_waits.s16[r]
                               : (uint32_t)g_runtime_waits.n32[r] + (uint32_t)g_runtime_waits.s32[r];
        }
        runtime_tick(c);
        // Unlike the BX LR steps, this one does not ask runtime_call_should_return first. It is a
        // call on its way to its target, and the routine's own return step makes that check later.
        TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(target);
    }
}

// arm_ops: ARM state, conditional instructions, a register shift, a long multiply.
void gf_afunc_0800109C(void) {
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        // The cases are 4 apart because ARM instructions are four bytes long; the Thumb functions
        // step by 2.
        switch (_resume) {
        case 0x080010A0u: goto L_080010A0;
        case 0x080010A4u: goto L_080010A4;
        case 0x080010A8u: goto L_080010A8;
        case 0x080010ACu: goto L_080010AC;
        case 0x080010B0u: goto L_080010B0;
        case 0x080010B4u: goto L_080010B4;
        case 0x080010B8u: goto L_080010B8;
        case 0x080010BCu: goto L_080010BC;
        case 0x080010C0u: goto L_080010C0;
        case 0x080010C4u: goto L_080010C4;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x0800109Cu);
L_0800109C:
    /* 0800109C  push {r4, r5, lr} */
    g_cpu.R[15] = 0x0800109Cu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        // ARM code is fetched in words, so this function takes its costs from the 32-bit columns
        // n32 and s32 where the Thumb functions use the 16-bit ones.
        uint32_t c = 1u + (uint32_t)g_runtime_waits.n32[8];
        const uint32_t a = g_cpu.R[13] - 12u;
        uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x0800109Cu, a & ~3u, g_cpu.R[4], 4u);
        bus_write_u32(a & ~3u, g_cpu.R[4]);
        d += runtime_mem_cycles(a + 4u, 4u, 1u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x0800109Cu, (a + 4u) & ~3u, g_cpu.R[5], 4u);
        bus_write_u32((a + 4u) & ~3u, g_cpu.R[5]);
        d += runtime_mem_cycles(a + 8u, 4u, 1u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x0800109Cu, (a + 8u) & ~3u, g_cpu.R[14], 4u);
        bus_write_u32((a + 8u) & ~3u, g_cpu.R[14]);
        g_cpu.R[13] = a;
        c += d;
        // The last argument is 0 in this function and 1 in the Thumb functions, in step with the
        // instruction set.
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)d, 0x0800109Cu, 0u);
        g_cpu.R[15] = 0x080010A0u;
        runtime_tick(c);
    }
L_080010A0:
    /* 080010A0  mov r4, #0x3F00 */
    g_cpu.R[15] = 0x080010A0u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // This MOV has no S suffix and so sets no flags, unlike the Thumb immediate moves elsewhere in
    // the module.
    g_cpu.R[4] = 0x3F00u;
    g_cpu.R[15] = 0x080010A4u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s32[8]);
L_080010A4:
    /* 080010A4  mov r0, #5 */
    g_cpu.R[15] = 0x080010A4u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[0] = 5u;
    g_cpu.R[15] = 0x080010A8u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s32[8]);
L_080010A8:
    /* 080010A8  cmp r0, #5 */
    g_cpu.R[15] = 0x080010A8u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // CMP is a subtraction whose result is thrown away. R0 is 5, so the difference is 0, which
    // sets Z, and C is set because there was no borrow.
    arm_set_nzcv_sub(g_cpu.R[0], 5u, g_cpu.R[0] - 5u);
    g_cpu.R[15] = 0x080010ACu;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s32[8]);
L_080010AC:
    /* 080010AC  addeq r4, r4, #1 */
    g_cpu.R[15] = 0x080010ACu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // Condition 0x0 is EQ and passes after the comparison, so R4 becomes 0x3F01. No flags are set
    // here, which lets the next instruction test the same comparison.
    if (arm_cond_passes(0x0u)) {
        g_cpu.R[4] = g_cpu.R[4] + 1u;
    }
    g_cpu.R[15] = 0x080010B0u;
    // The tick stands outside the condition because a conditional instruction that is skipped
    // still costs its fetch.
    runtime_tick(1u + (uint32_t)g_runtime_waits.s32[8]);
L_080010B0:
    /* 080010B0  addne r4, r4, #2 */
    g_cpu.R[15] = 0x080010B0u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // The opposite condition, NE, fails, so R4 stays 0x3F01. Had both additions run, it would be
    // 0x3F03.
    if (arm_cond_passes(0x1u)) {
        g_cpu.R[4] = g_cpu.R[4] + 2u;
    }
    g_cpu.R[15] = 0x080010B4u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s32[8]);
L_080010B4:
    /* 080010B4  mov r5, r4, lsl r0 */
    g_cpu.R[15] = 0x080010B4u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t v = g_cpu.R[4], n = g_cpu.R[0] & 0xFFu;
        // Without the S suffix no carry has to be worked out, so counts of 32 and above can share
        // one result, 0. R0 is 5, and 0x3F01 << 5 = 0x7E020.
        g_cpu.R[5] = n == 0u ? v : (n < 32u ? v << n : 0u);
    }
    g_cpu.R[15] = 0x080010B8u;
    runtime_tick(2u + (uint32_t)g_runtime_waits.s32[8]);
L_080010B8:
    /* 080010B8  umull r2, r3, r4, r5 */
    g_cpu.R[15] = 0x080010B8u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 1u + (uint32_t)g_runtime_waits.n32[8];
        // The time depends on the multiplier operand, here R5. The two flags are the reverse of
        // those passed for the Thumb multiply, since this is an unsigned long multiply.
        const uint32_t m = runtime_mul_cycles(g_cpu.R[5], 0u, 1u);
        // Both operands are widened before the multiplication; a 32-bit product would lose the
        // high half. 0x3F01 * 0x7E020 = 0x1F02FC020, so R2 gets 0xF02FC020 and R3 gets 1.
        const uint64_t p = (uint64_t)g_cpu.R[4] * (uint64_t)g_cpu.R[5];
        g_cpu.R[2] = (uint32_t)p;
        g_cpu.R[3] = (uint32_t)(p >> 32);
        c += m;
        if (pf) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)m, 0x080010B8u, 0u);
        g_cpu.R[15] = 0x080010BCu;
        runtime_tick(c);
    }
L_080010BC:
    /* 080010BC  orrs r0, r2, r3, ror #8 */
    g_cpu.R[15] = 0x080010BCu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t v = g_cpu.R[3];
        // R3 is rotated right by 8 before the OR, which turns 1 into 0x01000000. R0 becomes
        // 0xF02FC020 | 0x01000000 = 0xF12FC020.
        const uint32_t r = g_cpu.R[2] | ((v >> 8) | (v << 24));
        // A logical instruction with S takes its carry from the shifter, which for a rotation by 8
        // is the old bit 7 of R3, here 0.
        arm_set_nzc_logic(r, (v >> 7) & 1u);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = 0x080010C0u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s32[8]);
L_080010C0:
    /* 080010C0  pop {r4, r5, lr} */
    g_cpu.R[15] = 0x080010C0u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 2u + (uint32_t)g_runtime_waits.n32[8];
        const uint32_t a = g_cpu.R[13];
        uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        g_cpu.R[4] = bus_read_u32(a & ~3u);
        d += runtime_mem_cycles(a + 4u, 4u, 1u);
        g_cpu.R[5] = bus_read_u32((a + 4u) & ~3u);
        d += runtime_mem_cycles(a + 8u, 4u, 1u);
        // The saved return address goes back into LR and not into PC, because on ARMv4T a block
        // load into PC would not change state. The BX LR after it can return to a Thumb caller.
        g_cpu.R[14] = bus_read_u32((a + 8u) & ~3u);
        g_cpu.R[13] = a + 12u;
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)(d + 1u), 0x080010C0u, 0u);
        g_cpu.R[15] = 0x080010C4u;
        runtime_tick(c);
    }
L_080010C4:
    /* 080010C4  bx lr */
    g_cpu.R[15] = 0x080010C4u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t target = g_cpu.R[14];
        g_cpu.R[15] = target & ~1u;
        // This is where a Thumb caller gets its state back: a return address such as 0x08001023
        // has bit 0 set, which turns the T bit on again.
        if (target & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s32[8];
        if (target < 0x10000000u) {
            const uint32_t r = target >> 24;
            // The source is ARM but the destination may be Thumb, so the refill follows bit 0 of
            // the target and not the state of this function.
            c += (target & 1u) ? (uint32_t)g_runtime_waits.n16[r] + (uint32_t)g_runtime_waits.s16[r]
                               : (uint32_t)g_runtime_waits.n32[r] + (uint32_t)g_runtime_waits.s32[r];
        }
        runtime_tick(c);
        if (runtime_call_should_return(g_cpu.R[15])) return;
        TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(target);
    }
}

// waitcnt_ops: reprograms the first window's wait states in the middle of the function.
void gf_tfunc_080010C8(void) {
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x080010CAu: goto L_080010CA;
        case 0x080010CCu: goto L_080010CC;
        case 0x080010CEu: goto L_080010CE;
        case 0x080010D0u: goto L_080010D0;
        case 0x080010D2u: goto L_080010D2;
        case 0x080010D4u: goto L_080010D4;
        case 0x080010D6u: goto L_080010D6;
        case 0x080010D8u: goto L_080010D8;
        case 0x080010DAu: goto L_080010DA;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x080010C8u);
L_080010C8:
    /* 080010C8  ldr r1, [pc, #40] */
    g_cpu.R[15] = 0x080010C8u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // 0x080010C8 + 4 + 40 = 0x080010F4. The word read is the address that the two stores and
        // the load below use.
        const uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8] + runtime_mem_cycles(0x080010F4u, 4u, 0u);
        g_cpu.R[1] = bus_read_u32(0x080010F4u);
        g_cpu.R[15] = 0x080010CAu;
        runtime_tick(c);
    }
L_080010CA:
    /* 080010CA  ldr r2, [pc, #44] */
    g_cpu.R[15] = 0x080010CAu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // 0x080010CA + 4 rounds down to 0x080010CC, and adding 44 gives 0x080010F8. The low half
        // of this word is what gets stored first.
        const uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8] + runtime_mem_cycles(0x080010F8u, 4u, 0u);
        g_cpu.R[2] = bus_read_u32(0x080010F8u);
        g_cpu.R[15] = 0x080010CCu;
        runtime_tick(c);
    }
L_080010CC:
    /* 080010CC  movs r0, #1 */
    g_cpu.R[15] = 0x080010CCu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    arm_set_nzc_logic(1u, cpsr_c());
    g_cpu.R[0] = 1u;
    g_cpu.R[15] = 0x080010CEu;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_080010CE:
    /* 080010CE  strh r2, [r1, #0] */
    g_cpu.R[15] = 0x080010CEu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        // The cost is worked out before the bus write further down. The write may change the
        // wait-state table, and this instruction has to be charged at the timing in force when it
        // began.
        uint32_t c = 1u + (uint32_t)g_runtime_waits.n16[8];
        const uint32_t a = g_cpu.R[1];
        const uint32_t d = runtime_mem_cycles(a, 2u, 0u);
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)d, 0x080010CEu, 1u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x080010CEu, a & ~1u, g_cpu.R[2] & 0xFFFFu, 2u);
        // From this write on, the table may hold new figures. The total c is already fixed, so
        // moving this line above the cost calculation would change the cycle count.
        bus_write_u16(a & ~1u, g_cpu.R[2] & 0xFFFFu);
        g_cpu.R[15] = 0x080010D0u;
        runtime_tick(c);
    }
L_080010D0:
    /* 080010D0  adds r0, #2 */
    g_cpu.R[15] = 0x080010D0u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t a = g_cpu.R[0], r = a + 2u;
        arm_set_nzcv_add(a, 2u, r);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = 0x080010D2u;
    // The table is read afresh here, so this is the first instruction priced with the figures left
    // by the store. Keeping s16[8] in a local for the whole function would miss the change.
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_080010D2:
    /* 080010D2  ldrh r3, [r1, #0] */
    g_cpu.R[15] = 0x080010D2u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 2u + (uint32_t)g_runtime_waits.n16[8];
        const uint32_t a = g_cpu.R[1];
        const uint32_t d = runtime_mem_cycles(a, 2u, 0u);
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)(d + 1u), 0x080010D2u, 1u);
        // The halfword just stored is read back, so bits that the register does not keep are
        // missing from R3 and therefore from the result.
        const uint32_t h = bus_read_u16(a & ~1u);
        g_cpu.R[3] = (a & 1u) ? (h >> 8) | (h << 24) : h;
        g_cpu.R[15] = 0x080010D4u;
        runtime_tick(c);
    }
L_080010D4:
    /* 080010D4  adds r0, r0, r3 */
    g_cpu.R[15] = 0x080010D4u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // R0 is 1 + 2 = 3 at this point, so the function returns 3 plus the value read back.
        const uint32_t a = g_cpu.R[0], b = g_cpu.R[3], r = a + b;
        arm_set_nzcv_add(a, b, r);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = 0x080010D6u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_080010D6:
    /* 080010D6  movs r2, #0 */
    g_cpu.R[15] = 0x080010D6u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    arm_set_nzc_logic(0u, cpsr_c());
    // The 0 for the second store goes through R2 and sets Z on the way. R0 already holds the
    // result and is left alone.
    g_cpu.R[2] = 0u;
    g_cpu.R[15] = 0x080010D8u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_080010D8:
    /* 080010D8  strh r2, [r1, #0] */
    g_cpu.R[15] = 0x080010D8u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 1u + (uint32_t)g_runtime_waits.n16[8];
        const uint32_t a = g_cpu.R[1];
        const uint32_t d = runtime_mem_cycles(a, 2u, 0u);
        c += d;
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)d, 0x080010D8u, 1u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x080010D8u, a & ~1u, g_cpu.R[2] & 0xFFFFu, 2u);
        // The second store puts 0 in the register, so what runs after this function is timed by
        // that setting and not by the one tried above. Like the first store, it is charged at the
        // timing in force before the write.
        bus_write_u16(a & ~1u, g_cpu.R[2] & 0xFFFFu);
        g_cpu.R[15] = 0x080010DAu;
        runtime_tick(c);
    }
L_080010DA:
    /* 080010DA  bx lr */
    g_cpu.R[15] = 0x080010DAu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t target = g_cpu.R[14];
        g_cpu.R[15] = target & ~1u;
        if (target & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
        // The return is timed by the setting that the second store left behind, both for its own
        // fetch and for the refill at the destination.
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8];
        if (target < 0x10000000u) {
            const uint32_t r = target >> 24;
            c += (target & 1u) ? (uint32_t)g_runtime_waits.n16[r] + (uint32_t)g_runtime_waits.s16[r]
                               : (uint32_t)g_runtime_waits.n32[r] + (uint32_t)g_runtime_waits.s32[r];
        }
        runtime_tick(c);
        if (runtime_call_should_return(g_cpu.R[15])) return;
        TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(target);
    }
}

// spin_a / spin_b / spin_done: the host-stack test's ring of a direct tail call and a jump
// through the dispatcher.
void gf_tfunc_080010DC(void) {
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x080010DEu: goto L_080010DE;
        case 0x080010E0u: goto L_080010E0;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x080010DCu);
L_080010DC:
    /* 080010DC  subs r0, #1 */
    g_cpu.R[15] = 0x080010DCu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // R0 counts the turns. Starting from 3, the ring is left on the third pass here. Starting
        // from 0, it wraps to 0xFFFFFFFF and goes on, since the test comes after the subtraction.
        const uint32_t a = g_cpu.R[0], r = a - 1u;
        arm_set_nzcv_sub(a, 1u, r);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = 0x080010DEu;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_080010DE:
    /* 080010DE  beq 0x080010E6 */
    g_cpu.R[15] = 0x080010DEu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    if (arm_cond_passes(0x0u)) {
        g_cpu.R[15] = 0x080010E6u;
        runtime_tick(3u + (uint32_t)g_runtime_waits.s16[8] + (uint32_t)g_runtime_waits.n16[8] + (uint32_t)g_runtime_waits.s16[8]);
        // The target is a known function, so it is named directly and no table lookup is needed.
        // R15 and the cycles are settled first, as control does not come back.
        TOLVANE_TAIL_CALL(gf_tfunc_080010E6);
    }
    g_cpu.R[15] = 0x080010E0u;
    // This is the path not taken, charged as a single sequential fetch; the branch that follows
    // pays for its own refill.
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_080010E0:
    /* 080010E0  b 0x080010E2 */
    g_cpu.R[15] = 0x080010E0u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[15] = 0x080010E2u;
    runtime_tick(3u + (uint32_t)g_runtime_waits.s16[8] + (uint32_t)g_runtime_waits.n16[8] + (uint32_t)g_runtime_waits.s16[8]);
    // This has to stay a tail call. With an ordinary call each turn of the ring would leave a host
    // frame behind, and a large R0 would use up the host stack.
    TOLVANE_TAIL_CALL(gf_tfunc_080010E2);
}

void gf_tfunc_080010E2(void) {
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x080010E4u: goto L_080010E4;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x080010E2u);
L_080010E2:
    /* 080010E2  adds r2, #1 */
    g_cpu.R[15] = 0x080010E2u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // R2 counts the passes through this half of the ring. It runs one time fewer than the
        // subtraction does, so entering the ring with R0 = 3 adds 2 to R2.
        const uint32_t a = g_cpu.R[2], r = a + 1u;
        arm_set_nzcv_add(a, 1u, r);
        g_cpu.R[2] = r;
    }
    g_cpu.R[15] = 0x080010E4u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[8]);
L_080010E4:
    /* 080010E4  mov pc, r7 */
    g_cpu.R[15] = 0x080010E4u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // MOV into PC does not change the instruction set, so bit 0 of R7 is dropped without touching
    // the CPSR. The ring closes when R7 holds 0x080010DC, which whoever starts it has to set up.
    g_cpu.R[15] = g_cpu.R[7] & ~1u;
    {
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8];
        // The destination comes from a register, so its region has to be looked up at run time,
        // unlike the branches to fixed addresses, which use region 8 directly.
        if (g_cpu.R[15] < 0x10000000u)
            c += (uint32_t)g_runtime_waits.n16[g_cpu.R[15] >> 24] + (uint32_t)g_runtime_waits.s16[g_cpu.R[15] >> 24];
        runtime_tick(c);
    }
    // The target is known just at run time, so the jump goes through the dispatcher by address.
    // Like the direct tail call, it must not leave a host frame behind.
    TOLVANE_TAIL_DISPATCH(g_cpu.R[15]);
}

void gf_tfunc_080010E6(void) {
    // The end of the ring needs no resume switch, as its single instruction is also its entry.
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x080010E6u);
L_080010E6:
    /* 080010E6  b 0x080010E6 */
    g_cpu.R[15] = 0x080010E6u;
    // As in the other endless loop, leaving depends on this test, and R15 then still points at the
    // branch.
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[15] = 0x080010E6u;
    {
        const uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8] + (uint32_t)g_runtime_waits.n16[8] + (uint32_t)g_runtime_waits.s16[8];
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x080010E6u, 0x080010E6u, 0u, 0u);
        runtime_tick(c);
    }
    goto L_080010E6;
}

// iw_a, run from IWRAM: no fetch terms, and its branch to iw_b is dispatched.
void gf_tfunc_03000000(void) {
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x03000002u: goto L_03000002;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x03000000u);
L_03000000:
    /* 03000000  adds r0, #1 */
    g_cpu.R[15] = 0x03000000u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t a = g_cpu.R[0], r = a + 1u;
        arm_set_nzcv_add(a, 1u, r);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = 0x03000002u;
    // Code running from IWRAM pays no cartridge fetch cost, so the plain one-cycle figure is
    // complete.
    runtime_tick(1u);
L_03000002:
    /* 03000002  b 0x03000004 */
    g_cpu.R[15] = 0x03000002u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[15] = 0x03000004u;
    // Three cycles cover the branch and its refill, since source and destination both lie in
    // IWRAM.
    runtime_tick(3u);
    TOLVANE_TAIL_DISPATCH(0x03000004u);
}

// iw_b, run from IWRAM: returns to its caller.
void gf_tfunc_03000004(void) {
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x03000006u: goto L_03000006;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x03000004u);
L_03000004:
    /* 03000004  adds r0, #2 */
    g_cpu.R[15] = 0x03000004u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // Together with the 1 added by the function before it, a full pass through the pair raises
        // R0 by 3.
        const uint32_t a = g_cpu.R[0], r = a + 2u;
        arm_set_nzcv_add(a, 2u, r);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = 0x03000006u;
    runtime_tick(1u);
L_03000006:
    /* 03000006  bx lr */
    g_cpu.R[15] = 0x03000006u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t target = g_cpu.R[14];
        g_cpu.R[15] = target & ~1u;
        if (target & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
        // The branch's own fetch comes from IWRAM, so there is no s16 term here as in the
        // cartridge functions.
        uint32_t c = 3u;
        // The refill is still added by region, because the caller can be in cartridge space: a
        // return to 0x08 addresses pays for fetches there.
        if (target < 0x10000000u) {
            const uint32_t r = target >> 24;
            c += (target & 1u) ? (uint32_t)g_runtime_waits.n16[r] + (uint32_t)g_runtime_waits.s16[r]
                               : (uint32_t)g_runtime_waits.n32[r] + (uint32_t)g_runtime_waits.s32[r];
        }
        runtime_tick(c);
        if (runtime_call_should_return(g_cpu.R[15])) return;
        TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(target);
    }
}

} // extern "C"

// ---- tables ---------------------------------------------------------------------------------
#include "generated/module_check.h"

extern "C" {

// The fields are the guest address, 1 for Thumb or 0 for ARM, 1 for an address inside a function
// or 0 for its entry, and the host function. An interior row names the same function as its entry,
// which finds the step through its resume switch. Rows stand in ascending order of address. The
// words from 0x080010E8 to 0x080010F8 have no rows because they are data.
const DispatchEntry kDispatchTable[] = {
    {0x03000000u, 1, 0, gf_tfunc_03000000},
    {0x03000002u, 1, 1, gf_tfunc_03000000},
    {0x03000004u, 1, 0, gf_tfunc_03000004},
    {0x03000006u, 1, 1, gf_tfunc_03000004},
    {0x08001000u, 1, 0, gf_tfunc_08001000},
    {0x08001002u, 1, 1, gf_tfunc_08001000},
    {0x08001004u, 1, 1, gf_tfunc_08001000},
    {0x08001006u, 1, 1, gf_tfunc_08001000},
    {0x08001008u, 1, 1, gf_tfunc_08001000},
    {0x0800100Au, 1, 1, gf_tfunc_08001000},
    {0x0800100Cu, 1, 1, gf_tfunc_08001000},
    {0x0800100Eu, 1, 1, gf_tfunc_08001000},
    {0x08001010u, 1, 1, gf_tfunc_08001000},
    {0x08001012u, 1, 1, gf_tfunc_08001000},
    {0x08001014u, 1, 1, gf_tfunc_08001000},
    {0x08001016u, 1, 1, gf_tfunc_08001000},
    {0x08001018u, 1, 1, gf_tfunc_08001000},
    {0x0800101Au, 1, 1, gf_tfunc_08001000},
    {0x0800101Cu, 1, 1, gf_tfunc_08001000},
    {0x0800101Eu, 1, 1, gf_tfunc_08001000},
    {0x08001020u, 1, 1, gf_tfunc_08001000},
    {0x08001022u, 1, 1, gf_tfunc_08001000},
    {0x08001024u, 1, 1, gf_tfunc_08001000},
    {0x08001026u, 1, 1, gf_tfunc_08001000},
    {0x08001028u, 1, 1, gf_tfunc_08001000},
    {0x0800102Au, 1, 1, gf_tfunc_08001000},
    {0x0800102Cu, 1, 1, gf_tfunc_08001000},
    {0x0800102Eu, 1, 1, gf_tfunc_08001000},
    {0x08001030u, 1, 1, gf_tfunc_08001000},
    {0x08001032u, 1, 0, gf_tfunc_08001032},
    {0x08001034u, 1, 0, gf_tfunc_08001034},
    {0x08001036u, 1, 1, gf_tfunc_08001034},
    {0x08001038u, 1, 1, gf_tfunc_08001034},
    {0x0800103Au, 1, 1, gf_tfunc_08001034},
    {0x0800103Cu, 1, 1, gf_tfunc_08001034},
    {0x0800103Eu, 1, 1, gf_tfunc_08001034},
    {0x08001040u, 1, 1, gf_tfunc_08001034},
    {0x08001042u, 1, 1, gf_tfunc_08001034},
    {0x08001044u, 1, 1, gf_tfunc_08001034},
    {0x08001046u, 1, 1, gf_tfunc_08001034},
    {0x08001048u, 1, 1, gf_tfunc_08001034},
    {0x0800104Au, 1, 1, gf_tfunc_08001034},
    {0x0800104Cu, 1, 1, gf_tfunc_08001034},
    {0x0800104Eu, 1, 1, gf_tfunc_08001034},
    {0x08001050u, 1, 1, gf_tfunc_08001034},
    {0x08001052u, 1, 1, gf_tfunc_08001034},
    {0x08001054u, 1, 1, gf_tfunc_08001034},
    {0x08001056u, 1, 0, gf_tfunc_08001056},
    {0x08001058u, 1, 1, gf_tfunc_08001056},
    {0x0800105Au, 1, 1, gf_tfunc_08001056},
    {0x0800105Cu, 1, 1, gf_tfunc_08001056},
    {0x0800105Eu, 1, 1, gf_tfunc_08001056},
    {0x08001060u, 1, 1, gf_tfunc_08001056},
    {0x08001062u, 1, 1, gf_tfunc_08001056},
    {0x08001064u, 1, 1, gf_tfunc_08001056},
    {0x08001066u, 1, 1, gf_tfunc_08001056},
    {0x08001068u, 1, 1, gf_tfunc_08001056},
    {0x0800106Au, 1, 1, gf_tfunc_08001056},
    {0x0800106Cu, 1, 1, gf_tfunc_08001056},
    {0x0800106Eu, 1, 1, gf_tfunc_08001056},
    {0x08001070u, 1, 1, gf_tfunc_08001056},
    {0x08001072u, 1, 1, gf_tfunc_08001056},
    {0x08001074u, 1, 1, gf_tfunc_08001056},
    {0x08001076u, 1, 1, gf_tfunc_08001056},
    {0x08001078u, 1, 1, gf_tfunc_08001056},
    {0x0800107Au, 1, 1, gf_tfunc_08001056},
    {0x0800107Cu, 1, 0, gf_tfunc_0800107C},
    {0x0800107Eu, 1, 1, gf_tfunc_0800107C},
    {0x08001080u, 1, 0, gf_tfunc_08001080},
    {0x08001082u, 1, 1, gf_tfunc_08001080},
    {0x08001084u, 1, 1, gf_tfunc_08001080},
    {0x08001086u, 1, 1, gf_tfunc_08001080},
    {0x08001088u, 1, 0, gf_tfunc_08001088},
    {0x0800108Au, 1, 1, gf_tfunc_08001088},
    {0x0800108Cu, 1, 1, gf_tfunc_08001088},
    {0x0800108Eu, 1, 1, gf_tfunc_08001088},
    {0x08001090u, 1, 1, gf_tfunc_08001088},
    {0x08001092u, 1, 1, gf_tfunc_08001088},
    {0x08001094u, 1, 0, gf_tfunc_08001094},
    {0x08001096u, 1, 1, gf_tfunc_08001094},
    {0x08001098u, 1, 1, gf_tfunc_08001094},
    {0x0800109Au, 1, 0, gf_tfunc_0800109A},
    {0x0800109Cu, 0, 0, gf_afunc_0800109C},
    {0x080010A0u, 0, 1, gf_afunc_0800109C},
    {0x080010A4u, 0, 1, gf_afunc_0800109C},
    {0x080010A8u, 0, 1, gf_afunc_0800109C},
    {0x080010ACu, 0, 1, gf_afunc_0800109C},
    {0x080010B0u, 0, 1, gf_afunc_0800109C},
    {0x080010B4u, 0, 1, gf_afunc_0800109C},
    {0x080010B8u, 0, 1, gf_afunc_0800109C},
    {0x080010BCu, 0, 1, gf_afunc_0800109C},
    {0x080010C0u, 0, 1, gf_afunc_0800109C},
    {0x080010C4u, 0, 1, gf_afunc_0800109C},
    {0x080010C8u, 1, 0, gf_tfunc_080010C8},
    {0x080010CAu, 1, 1, gf_tfunc_080010C8},
    {0x080010CCu, 1, 1, gf_tfunc_080010C8},
    {0x080010CEu, 1, 1, gf_tfunc_080010C8},
    {0x080010D0u, 1, 1, gf_tfunc_080010C8},
    {0x080010D2u, 1, 1, gf_tfunc_080010C8},
    {0x080010D4u, 1, 1, gf_tfunc_080010C8},
    {0x080010D6u, 1, 1, gf_tfunc_080010C8},
    {0x080010D8u, 1, 1, gf_tfunc_080010C8},
    {0x080010DAu, 1, 1, gf_tfunc_080010C8},
    {0x080010DCu, 1, 0, gf_tfunc_080010DC},
    {0x080010DEu, 1, 1, gf_tfunc_080010DC},
    {0x080010E0u, 1, 1, gf_tfunc_080010DC},
    {0x080010E2u, 1, 0, gf_tfunc_080010E2},
    {0x080010E4u, 1, 1, gf_tfunc_080010E2},
    {0x080010E6u, 1, 0, gf_tfunc_080010E6},
};
// The length is taken from the array, so added or removed rows are counted without a second edit.
const uint32_t kDispatchTableLen = sizeof(kDispatchTable) / sizeof(kDispatchTable[0]);
// C++ does not allow an array of length 0, so one zeroed entry stands in, and the length of 0
// below tells readers not to look at it.
const DispatchEntry kBiosDispatchTable[1] = {};
const uint32_t kBiosDispatchTableLen = 0;

} // extern "C"

namespace {

// Function entries alone are listed, sixteen in number, with no rows for interior steps. A new
// function needs a row here as well as its rows in kDispatchTable.
const GbaSymbolEntry kGbaSymbolMap[] = {
    {0x03000000u, 0u, "gf_tfunc_03000000"},
    {0x03000004u, 0u, "gf_tfunc_03000004"},
    {0x08001000u, 0u, "gf_tfunc_08001000"},
    {0x08001032u, 0u, "gf_tfunc_08001032"},
    {0x08001034u, 0u, "gf_tfunc_08001034"},
    {0x08001056u, 0u, "gf_tfunc_08001056"},
    {0x0800107Cu, 0u, "gf_tfunc_0800107C"},
    {0x08001080u, 0u, "gf_tfunc_08001080"},
    {0x08001088u, 0u, "gf_tfunc_08001088"},
    {0x08001094u, 0u, "gf_tfunc_08001094"},
    {0x0800109Au, 0u, "gf_tfunc_0800109A"},
    {0x0800109Cu, 0u, "gf_afunc_0800109C"},
    {0x080010C8u, 0u, "gf_tfunc_080010C8"},
    {0x080010DCu, 0u, "gf_tfunc_080010DC"},
    {0x080010E2u, 0u, "gf_tfunc_080010E2"},
    {0x080010E6u, 0u, "gf_tfunc_080010E6"},
};
constexpr uint32_t kGbaSymbolCount = sizeof(kGbaSymbolMap) / sizeof(kGbaSymbolMap[0]);

// The constructor does the registration, so defining the object below is enough to run it during
// static initialisation, with no call from elsewhere. The object comes after kGbaSymbolMap, which
// keeps the map's initialisation ahead of its use within this translation unit.
struct RegisterSymbols {
    RegisterSymbols() { gba_symbol_register_cart(kGbaSymbolMap, kGbaSymbolCount); }
} g_register_symbols;

} // namespace

// The result is a small structure of pointers and lengths, returned by value. The arrays behind it
// have static storage and are not copied, so the pointers stay valid until the program ends and
// the caller has nothing to free. Pointers also let callers reach the symbol map, whose name is
// private to this translation unit.
tolvane::generated::ModuleTables module_basic_tables() {
    tolvane::generated::ModuleTables t;
    t.dispatch = kDispatchTable;
    t.dispatch_len = kDispatchTableLen;
    t.bios = kBiosDispatchTable;
    t.bios_len = kBiosDispatchTableLen;
    t.symbols = kGbaSymbolMap;
    t.symbol_count = kGbaSymbolCount;
    return t;
}
