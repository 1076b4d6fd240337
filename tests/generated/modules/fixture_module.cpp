// A module over a fixture image (tests/generated/fixture_image.h): the game module's documented
// members gf_start_vector, gf_tfunc_0800018A and the RAM-code template ram_aot_82, plus the
// little code they reach, and four Thumb templates for the dispatcher's template rules.
#include "generated/generated_form.h"
#include "generated/module_check.h"

extern "C" {

// Runs small pieces of ARM and Thumb code as C++ functions over the shared state in g_cpu, and
// holds the tables that lead from an address, or from an instruction found in RAM, to the function
// for it. In the bodies written out here, an instruction sets R[15], may give up control, then
// does its work and charges its cycles. A run moves on by tail call, by dispatch on an address or
// by returning to the host caller. Static objects register the symbol and template tables at
// start-up, and fixture_module_tables hands out the same tables together with the dispatch tables.
void gf_start_vector(void);
void gf_afunc_080000C0(void);
void gf_tfunc_0800013C(void);
void gf_tfunc_0800018A(void);
void gf_tfunc_08000194(void);
void gf_tfunc_08000300(void);
void gf_afunc_08000340(void);
void gf_afunc_08000364(void);
void gf_afunc_08000380(void);
void ram_aot_0(void);
void ram_aot_1(void);
void ram_aot_2(void);
void ram_aot_3(void);
// Sits between 3 and 5 because it fills index 4 of ram_templates; the number in its name is not
// its index.
void ram_aot_82(void);
void ram_aot_5(void);
void ram_aot_6(void);

// The cartridge's first instruction: one ARM branch to 0x080000C0, a direct tail call. The
// body is the code generator's text (golden/, checked by tests/recompiler).
void gf_start_vector(void) {
#include "golden/gf_start_vector.inc"
}

// 0x080000C0: an ARM branch to itself, where the fixture's runs stop.
void gf_afunc_080000C0(void) {
    // The hook may be null. It stands above the label, so it runs once for a call and not again on
    // each pass of the loop.
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x080000C0u);
L_080000C0:
    /* 080000C0  b 0x080000C0 */
    g_cpu.R[15] = 0x080000C0u;
    // R[15] already names this instruction and none of its work is done yet, so a run that stops
    // here can later start again at the same address without losing or repeating anything. In this
    // function it is also the only way out of the loop.
    if (runtime_should_yield()) return;
    // Comes after the yield check, so an instruction that is put off is not recorded until it
    // really runs.
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[15] = 0x080000C0u;
    {
        // An ARM branch takes two sequential fetches and one non-sequential fetch, hence s32 twice
        // and n32 once on top of three base cycles. Index 8 is the top byte of the address:
        // 0x080000C0 >> 24.
        const uint32_t c = 3u + (uint32_t)g_runtime_waits.s32[8] + (uint32_t)g_runtime_waits.n32[8] + (uint32_t)g_runtime_waits.s32[8];
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x080000C0u, 0x080000C0u, 0u, 0u);
        runtime_tick(c);
    }
    goto L_080000C0;
}

// 0x0800013C: the callee of gf_tfunc_0800018A's BL, a returning BX LR.
void gf_tfunc_0800013C(void) {
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x0800013Cu);
L_0800013C:
    /* 0800013C  bx lr */
    g_cpu.R[15] = 0x0800013Cu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // Bit 0 of the link register chooses the state and is not part of the address. With R[14]
        // = 0x08000195, R[15] becomes 0x08000194 and the T bit is set; with 0x08000340 the T bit
        // is cleared and the code goes on in ARM state.
        const uint32_t target = g_cpu.R[14];
        g_cpu.R[15] = target & ~1u;
        if (target & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8];
        // The refill is priced by the region and state of the target, not of this instruction:
        // 0x08000195 gives r = 8 and the 16-bit tables, an even target the 32-bit ones. The bound
        // keeps r in 0 to 15; a target at or above 0x10000000 adds no refill waits.
        if (target < 0x10000000u) {
            const uint32_t r = target >> 24;
            c += (target & 1u) ? (uint32_t)g_runtime_waits.n16[r] + (uint32_t)g_runtime_waits.s16[r]
                               : (uint32_t)g_runtime_waits.n32[r] + (uint32_t)g_runtime_waits.s32[r];
        }
        runtime_tick(c);
        // R[15], the T bit and the cycles must be settled first, because from here control leaves
        // this function either way. If the address is the one a host caller waits for, a plain
        // return goes back to it; otherwise the dispatcher goes on from target, which still
        // carries bit 0 so that the state can be chosen.
        if (runtime_call_should_return(g_cpu.R[15])) return;
        TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(target);
    }
}

// Five Thumb instructions ending with a BL whose return address starts gf_tfunc_08000194, in
// the code generator's text.
void gf_tfunc_0800018A(void) {
#include "golden/gf_tfunc_0800018A.inc"
}

// 0x08000194: a Thumb branch to itself, where the member's runs stop.
void gf_tfunc_08000194(void) {
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000194u);
L_08000194:
    /* 08000194  b 0x08000194 */
    g_cpu.R[15] = 0x08000194u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[15] = 0x08000194u;
    {
        // Same sum as for an ARM branch to itself, but taken from the 16-bit tables, since Thumb
        // instructions are fetched as halfwords.
        const uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[8] + (uint32_t)g_runtime_waits.n16[8] + (uint32_t)g_runtime_waits.s16[8];
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000194u, 0x08000194u, 0u, 0u);
        runtime_tick(c);
    }
    goto L_08000194;
}

// 0x08000300: a configured compare site (CMP r0, #0) whose operand the game layer's hook may
// replace, then a returning BX LR; the code generator's text for an override site.
void gf_tfunc_08000300(void) {
#include "golden/gf_tfunc_08000300.inc"
}

// 0x08000340: system instructions in ARM state: MRS of both status registers, user-bank
// block transfers, MSR to system mode and an MSR of the SPSR there, then a tail call.
void gf_afunc_08000340(void) {
    // Lets a run that stopped at a yield go on in the middle. The global is cleared before the
    // jump so that the value is used only once. A resumed run skips the entry hook, while a value
    // without a case falls through and starts at the first instruction. A new instruction in this
    // body needs its label, a case here and a row in kDispatchTable.
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x08000344u: goto L_08000344;
        case 0x08000348u: goto L_08000348;
        case 0x0800034Cu: goto L_0800034C;
        case 0x08000350u: goto L_08000350;
        case 0x08000354u: goto L_08000354;
        case 0x08000358u: goto L_08000358;
        case 0x0800035Cu: goto L_0800035C;
        case 0x08000360u: goto L_08000360;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000340u);
L_08000340:
    /* 08000340  mrs r0, cpsr */
    g_cpu.R[15] = 0x08000340u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // MRS goes through the runtime instead of copying g_cpu.cpsr, and leaves the flags alone.
    g_cpu.R[0] = runtime_mrs_cpsr();
    g_cpu.R[15] = 0x08000344u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s32[8]);
L_08000344:
    /* 08000344  mrs r1, spsr */
    g_cpu.R[15] = 0x08000344u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[1] = runtime_mrs_spsr();
    g_cpu.R[15] = 0x08000348u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s32[8]);
L_08000348:
    /* 08000348  stmdb r2, {sp, lr}^ */
    g_cpu.R[15] = 0x08000348u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // The prefetch setting and the fetch wait are read before the stores, so the cost follows
        // the settings in force when the instruction began, even if a store changes them.
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        uint32_t c = 1u + (uint32_t)g_runtime_waits.n32[8];
        // Decrement-before with two registers starts 8 below the base, and the lower register goes
        // to the lower address. With R[2] = 0x03000100, sp is stored at 0x030000F8 and lr at
        // 0x030000FC. R[2] itself keeps its value, as the instruction has no write-back.
        const uint32_t a = g_cpu.R[2] - 8u;
        uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        {
            // The ^ form stores the user-mode sp and lr whatever the current mode is, so the value
            // must come from runtime_read_user_reg; g_cpu.R[13] would give the sp of the mode now
            // running.
            const uint32_t v = runtime_read_user_reg(13u);
            if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000348u, a & ~3u, v, 4u);
            // The bus access is aligned by dropping the low two bits, while the cycle count above
            // is asked for with the address as computed.
            bus_write_u32(a & ~3u, v);
        }
        d += runtime_mem_cycles(a + 4u, 4u, 1u);
        {
            const uint32_t v = runtime_read_user_reg(14u);
            if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000348u, (a + 4u) & ~3u, v, 4u);
            bus_write_u32((a + 4u) & ~3u, v);
        }
        c += d;
        // The correction applies only with prefetch on and the data below 0x08000000, that is
        // outside the cartridge, where the cartridge bus is free during the transfer. It may
        // change c in either direction, since the signed result is added as an unsigned value that
        // wraps.
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)d, 0x08000348u, 0u);
        g_cpu.R[15] = 0x0800034Cu;
        runtime_tick(c);
    }
L_0800034C:
    /* 0800034C  ldm r3, {sp, lr}^ */
    g_cpu.R[15] = 0x0800034Cu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t pf = g_runtime_waits.prefetch_enabled;
        // Two base cycles instead of the one used for the store, because a load needs one internal
        // cycle to put the data into the register.
        uint32_t c = 2u + (uint32_t)g_runtime_waits.n32[8];
        const uint32_t a = g_cpu.R[3];
        uint32_t d = runtime_mem_cycles(a, 4u, 0u);
        // Writes the user-mode registers and not g_cpu.R directly, for the same reason as in the
        // store. With R[3] = 0x03000200, sp comes from 0x03000200 and lr from 0x03000204, and R[3]
        // stays as it was.
        runtime_write_user_reg(13u, bus_read_u32(a & ~3u));
        d += runtime_mem_cycles(a + 4u, 4u, 1u);
        runtime_write_user_reg(14u, bus_read_u32((a + 4u) & ~3u));
        c += d;
        // The d + 1u counts the load's internal cycle as time away from the cartridge bus as well;
        // the store above passes d alone.
        if (pf && a < 0x08000000u) c += (uint32_t)runtime_prefetch_stall_delta((int32_t)(d + 1u), 0x0800034Cu, 0u);
        g_cpu.R[15] = 0x08000350u;
        runtime_tick(c);
    }
L_08000350:
    /* 08000350  mov r4, #31 */
    g_cpu.R[15] = 0x08000350u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[4] = 0x1Fu;
    g_cpu.R[15] = 0x08000354u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s32[8]);
L_08000354:
    /* 08000354  msr CPSR_fc, r4 */
    g_cpu.R[15] = 0x08000354u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // Mask 0x9 selects the flags field (bit 3) and the control field (bit 0). The value 0x1F
    // therefore asks for system mode with N, Z, C and V clear and both interrupt-disable bits
    // clear. In user mode the architecture lets MSR change only the flags.
    runtime_msr_cpsr(g_cpu.R[4], 0x9u);
    g_cpu.R[15] = 0x08000358u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s32[8]);
L_08000358:
    /* 08000358  msr SPSR_fc, r4 */
    g_cpu.R[15] = 0x08000358u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // Runs after the switch to system mode, which has no SPSR of its own in the ARM architecture,
    // so the outcome rests wholly with runtime_msr_spsr.
    runtime_msr_spsr(g_cpu.R[4], 0x9u);
    g_cpu.R[15] = 0x0800035Cu;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s32[8]);
L_0800035C:
    /* 0800035C  mov r5, sp */
    g_cpu.R[15] = 0x0800035Cu;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // Must follow the mode change. System mode shares sp with user mode, so coming from an
    // exception mode R[5] shows the value that the block load put in the user sp, not the sp of
    // the mode the function was entered in.
    g_cpu.R[5] = g_cpu.R[13];
    g_cpu.R[15] = 0x08000360u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s32[8]);
L_08000360:
    /* 08000360  b 0x08000364 */
    g_cpu.R[15] = 0x08000360u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    // R[15] gets the target before the tick and the call, so whatever looks at the CPU state in
    // between sees the place where the run goes on. The target is fixed, so the function is called
    // by name and no table lookup is needed.
    g_cpu.R[15] = 0x08000364u;
    runtime_tick(3u + (uint32_t)g_runtime_waits.s32[8] + (uint32_t)g_runtime_waits.n32[8] + (uint32_t)g_runtime_waits.s32[8]);
    TOLVANE_TAIL_CALL(gf_afunc_08000364);
}

// 0x08000364: an ARM branch to itself, the stop of the system-instruction runs.
void gf_afunc_08000364(void) {
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000364u);
L_08000364:
    /* 08000364  b 0x08000364 */
    g_cpu.R[15] = 0x08000364u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[15] = 0x08000364u;
    {
        const uint32_t c = 3u + (uint32_t)g_runtime_waits.s32[8] + (uint32_t)g_runtime_waits.n32[8] + (uint32_t)g_runtime_waits.s32[8];
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000364u, 0x08000364u, 0u, 0u);
        runtime_tick(c);
    }
    goto L_08000364;
}

// 0x08000380: SUBS pc, lr, #4 in the form the run-time code generator writes: an exception
// return in a privileged mode (the function returns to its host caller), a flag-setting
// computed jump in USR and SYS.
void gf_afunc_08000380(void) {
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000380u);
L_08000380:
    /* 08000380  subs pc, lr, #4 */
    g_cpu.R[15] = 0x08000380u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // The old link register is kept in a because the flags are worked out from both operand
        // and result. With R[14] = 0x08000344, r is 0x08000340.
        const uint32_t a = g_cpu.R[14], r = a - 4u;
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s32[8];
        // The low five bits of CPSR are the mode: 0x10 is user and 0x1F system, the two without an
        // SPSR to restore. In the other modes this instruction is an exception return. The refill
        // cost is asked for before runtime_exception_return, while the CPU is still in the
        // exception mode, and the plain return then leaves further execution to the host caller.
        if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) {
            c += runtime_exception_return_refill(r);
            runtime_exception_return(r);
            runtime_tick(c);
            return;
        }
        // With no SPSR to restore, the instruction acts as an ordinary flag-setting subtraction
        // whose result is the next address. With R[14] = 4, r is 0, so Z is set, C is set because
        // there is no borrow, and the run goes on at address 0 with the n32[0] and s32[0] refill
        // waits. The T bit is left as it is.
        arm_set_nzcv_sub(a, 4u, r);
        g_cpu.R[15] = r & ~1u;
        if (g_cpu.R[15] < 0x10000000u)
            c += (uint32_t)g_runtime_waits.n32[g_cpu.R[15] >> 24] + (uint32_t)g_runtime_waits.s32[g_cpu.R[15] >> 24];
        runtime_tick(c);
        TOLVANE_TAIL_DISPATCH(g_cpu.R[15]);
    }
}

// ---- RAM-code templates --------------------------------------------------------------------

// Template 0, Thumb, 8 bytes: adds r0, #3; lsls r0, r0, #1; subs r2, r0, #1; bx lr.
void ram_aot_0(void) {
    // Taken once into a local, so the whole call works with one base even if the global changes
    // meanwhile. Addresses below are this base plus an offset, which lets the same function serve
    // a copy of the code elsewhere in RAM.
    const uint32_t _ram_base = g_runtime_native_ram_base;
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        // The cases are fixed values, 0x03000000 plus the offset, and do not follow _ram_base. To
        // go on at +4, g_runtime_resume_pc must hold 0x03000004; other values start the template
        // at +0.
        switch (_resume) {
        case 0x03000002u: goto L_00000002;
        case 0x03000004u: goto L_00000004;
        case 0x03000006u: goto L_00000006;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(_ram_base);
L_00000000:
    // RAM can be overwritten at any time, so the halfword in memory is compared with the one this
    // step was written for. On a mismatch nothing has been run or charged, and the dispatcher
    // takes over at the same address. The label stands above the check, so a resumed run compares
    // again before it goes on.
    if (!runtime_native_ram_instruction_matches(_ram_base + 0u, 0x00003003u, 2u)) {
        g_cpu.R[15] = _ram_base + 0u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 0u);
    }
    /* +0  adds r0, #3 */
    g_cpu.R[15] = _ram_base + 0u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // The operand is kept because carry and overflow depend on it as well as on the result. A
        // whole run with r0 = 5 gives 8 here, 16 after the shift and r2 = 15 at the end.
        const uint32_t a = g_cpu.R[0], r = a + 3u;
        arm_set_nzcv_add(a, 3u, r);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = _ram_base + 2u;
    // The wait table is picked by the region the code lies in, so a base of 0x03001000 uses index
    // 3. The & 15u keeps the index within 0 to 15 for any base.
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[(_ram_base >> 24) & 15u]);
L_00000002:
    if (!runtime_native_ram_instruction_matches(_ram_base + 2u, 0x00000040u, 2u)) {
        g_cpu.R[15] = _ram_base + 2u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 2u);
    }
    /* +2  lsls r0, r0, #1 */
    g_cpu.R[15] = _ram_base + 2u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // The carry is the bit shifted out at the top, and V is not passed on because a shift
        // leaves it unchanged. With v = 0x80000001, r is 2 and the carry is 1.
        const uint32_t v = g_cpu.R[0], r = v << 1;
        arm_set_nzc_logic(r, v >> 31);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = _ram_base + 4u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[(_ram_base >> 24) & 15u]);
L_00000004:
    if (!runtime_native_ram_instruction_matches(_ram_base + 4u, 0x00001E42u, 2u)) {
        g_cpu.R[15] = _ram_base + 4u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 4u);
    }
    /* +4  subs r2, r0, #1 */
    g_cpu.R[15] = _ram_base + 4u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // C means no borrow in an ARM subtraction: r0 = 0 gives r2 = 0xFFFFFFFF with C clear and N
        // set. r0 itself is not changed.
        const uint32_t a = g_cpu.R[0], r = a - 1u;
        arm_set_nzcv_sub(a, 1u, r);
        g_cpu.R[2] = r;
    }
    g_cpu.R[15] = _ram_base + 6u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[(_ram_base >> 24) & 15u]);
L_00000006:
    if (!runtime_native_ram_instruction_matches(_ram_base + 6u, 0x00004770u, 2u)) {
        g_cpu.R[15] = _ram_base + 6u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 6u);
    }
    /* +6  bx lr */
    g_cpu.R[15] = _ram_base + 6u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t target = g_cpu.R[14];
        g_cpu.R[15] = target & ~1u;
        if (target & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[(_ram_base >> 24) & 15u];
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

// Template 1, Thumb, 4 bytes: the first two instructions of template 0; ends after them.
void ram_aot_1(void) {
    const uint32_t _ram_base = g_runtime_native_ram_base;
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x03000002u: goto L_00000002;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(_ram_base);
L_00000000:
    if (!runtime_native_ram_instruction_matches(_ram_base + 0u, 0x00003003u, 2u)) {
        g_cpu.R[15] = _ram_base + 0u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 0u);
    }
    /* +0  adds r0, #3 */
    g_cpu.R[15] = _ram_base + 0u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t a = g_cpu.R[0], r = a + 3u;
        arm_set_nzcv_add(a, 3u, r);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = _ram_base + 2u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[(_ram_base >> 24) & 15u]);
L_00000002:
    if (!runtime_native_ram_instruction_matches(_ram_base + 2u, 0x00000040u, 2u)) {
        g_cpu.R[15] = _ram_base + 2u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 2u);
    }
    /* +2  lsls r0, r0, #1 */
    g_cpu.R[15] = _ram_base + 2u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t v = g_cpu.R[0], r = v << 1;
        arm_set_nzc_logic(r, v >> 31);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = _ram_base + 4u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[(_ram_base >> 24) & 15u]);
    // The template has no return of its own, so the run goes on with whatever code stands behind
    // its 4 bytes. The dispatcher must find that code by address, since nothing here has looked at
    // it.
    g_cpu.R[15] = _ram_base + 4u;
    TOLVANE_TAIL_DISPATCH(_ram_base + 4u);
}

// Template 2, Thumb, 10 bytes: strh r1, [r0, #6]; adds r2, #1; adds r2, #1; adds r2, #4;
// bx lr. With r0 at the template's base the store can rewrite the fourth instruction.
void ram_aot_2(void) {
    const uint32_t _ram_base = g_runtime_native_ram_base;
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x03000002u: goto L_00000002;
        case 0x03000004u: goto L_00000004;
        case 0x03000006u: goto L_00000006;
        case 0x03000008u: goto L_00000008;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(_ram_base);
L_00000000:
    if (!runtime_native_ram_instruction_matches(_ram_base + 0u, 0x000080C1u, 2u)) {
        g_cpu.R[15] = _ram_base + 0u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 0u);
    }
    /* +0  strh r1, [r0, #6] */
    g_cpu.R[15] = _ram_base + 0u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        // The fetch after a store is non-sequential, hence n16 here where the register
        // instructions use s16. It is read before the write, like the data cycles, so the store
        // cannot change its own cost.
        uint32_t c = 1u + (uint32_t)g_runtime_waits.n16[(_ram_base >> 24) & 15u];
        // With r0 equal to the base, a is base + 6, the fourth instruction of this same template.
        // Only the low 16 bits of r1 are stored, and bit 0 of the address is dropped for the
        // access.
        const uint32_t a = g_cpu.R[0] + 6u;
        c += runtime_mem_cycles(a, 2u, 0u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, _ram_base + 0u, a & ~1u, g_cpu.R[1] & 0xFFFFu, 2u);
        bus_write_u16(a & ~1u, g_cpu.R[1] & 0xFFFFu);
        g_cpu.R[15] = _ram_base + 2u;
        runtime_tick(c);
    }
L_00000002:
    if (!runtime_native_ram_instruction_matches(_ram_base + 2u, 0x00003201u, 2u)) {
        g_cpu.R[15] = _ram_base + 2u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 2u);
    }
    /* +2  adds r2, #1 */
    g_cpu.R[15] = _ram_base + 2u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t a = g_cpu.R[2], r = a + 1u;
        arm_set_nzcv_add(a, 1u, r);
        g_cpu.R[2] = r;
    }
    g_cpu.R[15] = _ram_base + 4u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[(_ram_base >> 24) & 15u]);
L_00000004:
    if (!runtime_native_ram_instruction_matches(_ram_base + 4u, 0x00003201u, 2u)) {
        g_cpu.R[15] = _ram_base + 4u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 4u);
    }
    /* +4  adds r2, #1 */
    g_cpu.R[15] = _ram_base + 4u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t a = g_cpu.R[2], r = a + 1u;
        arm_set_nzcv_add(a, 1u, r);
        g_cpu.R[2] = r;
    }
    g_cpu.R[15] = _ram_base + 6u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[(_ram_base >> 24) & 15u]);
L_00000006:
    // This check catches the template's own store. With r0 at the base and r1 = 0x3210, the
    // halfword here is now 0x3210 and not 0x3204, so the run leaves after the two single
    // additions. The memory from here on then holds 0x3210 and 0x4770, which are exactly the bytes
    // of template 3. With r1 = 0x3204 the store changes nothing and the run stays here.
    if (!runtime_native_ram_instruction_matches(_ram_base + 6u, 0x00003204u, 2u)) {
        g_cpu.R[15] = _ram_base + 6u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 6u);
    }
    /* +6  adds r2, #4 */
    g_cpu.R[15] = _ram_base + 6u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t a = g_cpu.R[2], r = a + 4u;
        arm_set_nzcv_add(a, 4u, r);
        g_cpu.R[2] = r;
    }
    g_cpu.R[15] = _ram_base + 8u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[(_ram_base >> 24) & 15u]);
L_00000008:
    if (!runtime_native_ram_instruction_matches(_ram_base + 8u, 0x00004770u, 2u)) {
        g_cpu.R[15] = _ram_base + 8u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 8u);
    }
    /* +8  bx lr */
    g_cpu.R[15] = _ram_base + 8u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t target = g_cpu.R[14];
        g_cpu.R[15] = target & ~1u;
        if (target & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[(_ram_base >> 24) & 15u];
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

// Template 3, Thumb, 4 bytes: adds r2, #0x10; bx lr.
void ram_aot_3(void) {
    const uint32_t _ram_base = g_runtime_native_ram_base;
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x03000002u: goto L_00000002;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(_ram_base);
L_00000000:
    // The same halfword that the store in template 2 can write at its +6, so this template can
    // take over from there with r2 already raised by 2.
    if (!runtime_native_ram_instruction_matches(_ram_base + 0u, 0x00003210u, 2u)) {
        g_cpu.R[15] = _ram_base + 0u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 0u);
    }
    /* +0  adds r2, #0x10 */
    g_cpu.R[15] = _ram_base + 0u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t a = g_cpu.R[2], r = a + 0x10u;
        arm_set_nzcv_add(a, 0x10u, r);
        g_cpu.R[2] = r;
    }
    g_cpu.R[15] = _ram_base + 2u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[(_ram_base >> 24) & 15u]);
L_00000002:
    if (!runtime_native_ram_instruction_matches(_ram_base + 2u, 0x00004770u, 2u)) {
        g_cpu.R[15] = _ram_base + 2u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 2u);
    }
    /* +2  bx lr */
    g_cpu.R[15] = _ram_base + 2u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t target = g_cpu.R[14];
        g_cpu.R[15] = target & ~1u;
        if (target & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[(_ram_base >> 24) & 15u];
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

// The game module's template 82 (kept under its name there), ARM, 12 bytes with a mask:
// UMULL r2, r3, r0, r1; ADD r0, r3, #imm with the immediate left open; BX LR; in the code
// generator's native-RAM text.
void ram_aot_82(void) {
#include "golden/ram_aot_82.inc"
}

// Template 5, Thumb, 6 bytes: adds r0, #1; strh r1, [r2]; b back to the first instruction.
// With r2 at the base the loop can rewrite its own first instruction.
void ram_aot_5(void) {
    const uint32_t _ram_base = g_runtime_native_ram_base;
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        switch (_resume) {
        case 0x03000002u: goto L_00000002;
        case 0x03000004u: goto L_00000004;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(_ram_base);
L_00000000:
    // Reached again on each pass of the loop, not only on entry. With r2 at the base and r1 =
    // 0x3003, the first pass adds 1 to r0 and overwrites this halfword, so the second pass stops
    // here and dispatches to the base. If the loop does not change its own code, it goes on until
    // a yield.
    if (!runtime_native_ram_instruction_matches(_ram_base + 0u, 0x00003001u, 2u)) {
        g_cpu.R[15] = _ram_base + 0u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 0u);
    }
    /* +0  adds r0, #1 */
    g_cpu.R[15] = _ram_base + 0u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t a = g_cpu.R[0], r = a + 1u;
        arm_set_nzcv_add(a, 1u, r);
        g_cpu.R[0] = r;
    }
    g_cpu.R[15] = _ram_base + 2u;
    runtime_tick(1u + (uint32_t)g_runtime_waits.s16[(_ram_base >> 24) & 15u]);
L_00000002:
    if (!runtime_native_ram_instruction_matches(_ram_base + 2u, 0x00008011u, 2u)) {
        g_cpu.R[15] = _ram_base + 2u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 2u);
    }
    /* +2  strh r1, [r2, #0] */
    g_cpu.R[15] = _ram_base + 2u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        uint32_t c = 1u + (uint32_t)g_runtime_waits.n16[(_ram_base >> 24) & 15u];
        // The address comes straight from r2, so the store can hit any of the three instructions.
        // One that hits +4 is seen by the very next check, one that hits +0 or +2 on the next
        // pass.
        const uint32_t a = g_cpu.R[2];
        c += runtime_mem_cycles(a, 2u, 0u);
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, _ram_base + 2u, a & ~1u, g_cpu.R[1] & 0xFFFFu, 2u);
        bus_write_u16(a & ~1u, g_cpu.R[1] & 0xFFFFu);
        g_cpu.R[15] = _ram_base + 4u;
        runtime_tick(c);
    }
L_00000004:
    // 0xE7FC holds a branch offset of -4 halfwords. Thumb counts from the instruction's address
    // plus 4, so from +4 the sum is 4 + 4 - 8 = 0, the first instruction.
    if (!runtime_native_ram_instruction_matches(_ram_base + 4u, 0x0000E7FCu, 2u)) {
        g_cpu.R[15] = _ram_base + 4u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 4u);
    }
    /* +4  b +0 */
    g_cpu.R[15] = _ram_base + 4u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    g_cpu.R[15] = _ram_base + 0u;
    {
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[(_ram_base >> 24) & 15u];
        const uint32_t target = _ram_base + 0u;
        if (target < 0x10000000u) c += (uint32_t)g_runtime_waits.n16[target >> 24] + (uint32_t)g_runtime_waits.s16[target >> 24];
        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, _ram_base + 4u, _ram_base + 0u, 0u, 0u);
        runtime_tick(c);
    }
    // Jumps inside the function without the dispatcher, so the entry hook is not called again for
    // a new pass.
    goto L_00000000;
}

// Template 6, Thumb, 2 bytes: bx lr alone.
void ram_aot_6(void) {
    // With a single instruction there is no inner address to resume at, so this function has
    // neither a resume switch nor labels.
    const uint32_t _ram_base = g_runtime_native_ram_base;
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(_ram_base);
    if (!runtime_native_ram_instruction_matches(_ram_base + 0u, 0x00004770u, 2u)) {
        g_cpu.R[15] = _ram_base + 0u;
        TOLVANE_TAIL_DISPATCH(_ram_base + 0u);
    }
    /* +0  bx lr */
    g_cpu.R[15] = _ram_base + 0u;
    if (runtime_should_yield()) return;
    if (g_runtime_insn_trace) runtime_insn_fp();
    {
        const uint32_t target = g_cpu.R[14];
        g_cpu.R[15] = target & ~1u;
        if (target & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
        uint32_t c = 3u + (uint32_t)g_runtime_waits.s16[(_ram_base >> 24) & 15u];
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

// ---- tables ---------------------------------------------------------------------------------

const DispatchEntry kDispatchTable[] = {
    {0x08000000u, 0, 0, gf_start_vector},
    {0x080000C0u, 0, 0, gf_afunc_080000C0},
    {0x0800013Cu, 1, 0, gf_tfunc_0800013C},
    {0x0800018Au, 1, 0, gf_tfunc_0800018A},
    {0x0800018Cu, 1, 1, gf_tfunc_0800018A},
    {0x0800018Eu, 1, 1, gf_tfunc_0800018A},
    {0x08000190u, 1, 1, gf_tfunc_0800018A},
    {0x08000192u, 1, 1, gf_tfunc_0800018A},
    {0x08000194u, 1, 0, gf_tfunc_08000194},
    {0x08000300u, 1, 0, gf_tfunc_08000300},
    {0x08000302u, 1, 1, gf_tfunc_08000300},
    {0x08000340u, 0, 0, gf_afunc_08000340},
    {0x08000344u, 0, 1, gf_afunc_08000340},
    {0x08000348u, 0, 1, gf_afunc_08000340},
    {0x0800034Cu, 0, 1, gf_afunc_08000340},
    {0x08000350u, 0, 1, gf_afunc_08000340},
    {0x08000354u, 0, 1, gf_afunc_08000340},
    {0x08000358u, 0, 1, gf_afunc_08000340},
    {0x0800035Cu, 0, 1, gf_afunc_08000340},
    {0x08000360u, 0, 1, gf_afunc_08000340},
    {0x08000364u, 0, 0, gf_afunc_08000364},
    {0x08000380u, 0, 0, gf_afunc_08000380},
};
// In the rows above, the second field is 1 for Thumb and 0 for ARM, and the third is 1 for an
// address inside its function. So 0x08000344 leads to gf_afunc_08000340, which has a case for it.
// Addresses are stored without the Thumb bit and in ascending order, which new rows should keep.
const uint32_t kDispatchTableLen = sizeof(kDispatchTable) / sizeof(kDispatchTable[0]);
// C++ has no arrays of length zero, so one zeroed element stands in and the length of 0 tells
// readers that there are no rows.
const DispatchEntry kBiosDispatchTable[1] = {};
const uint32_t kBiosDispatchTableLen = 0;

} // extern "C"

namespace {

// The bytes are little-endian, so 0x03, 0x30 is the halfword 0x3003 that ram_aot_0 checks at +0. A
// changed instruction must be changed here, in the check and body of the function and in its
// ram_entries key.
const uint8_t ram_bytes_0[] = {0x03, 0x30, 0x40, 0x00, 0x42, 0x1E, 0x70, 0x47};
// Equal to the first 4 bytes of template 0, so where template 0 matches this one matches too. That
// is why the longer one is listed first under a shared key.
const uint8_t ram_bytes_1[] = {0x03, 0x30, 0x40, 0x00};
const uint8_t ram_bytes_2[] = {0xC1, 0x80, 0x01, 0x32, 0x01, 0x32, 0x04, 0x32, 0x70, 0x47};
const uint8_t ram_bytes_3[] = {0x10, 0x32, 0x70, 0x47};
const uint8_t ram_bytes_82[] = {0x90, 0x21, 0x83, 0xE0, 0x00, 0x00, 0x83, 0xE2, 0x1E, 0xFF, 0x2F, 0xE1};
const uint8_t ram_bytes_5[] = {0x01, 0x30, 0x11, 0x80, 0xFC, 0xE7};
const uint8_t ram_bytes_6[] = {0x70, 0x47};
// Runs parallel to ram_bytes_82. Bytes 4 and 5 form the mask 0xFFFFF000 for the second word,
// leaving its low 12 bits open: 0xE2830000 and 0xE2830014 both fit, while another register or
// operation does not. The open bits are zero in ram_bytes_82 as well.
const uint8_t ram_masks_82[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The position in this array is what ram_entries uses as its template number, so a row inserted in
// the middle shifts the numbers after it. The second field must equal the size of the byte array,
// and the third is 1 for Thumb and 0 for ARM.
const NativeRamTemplate ram_templates[] = {
    {ram_bytes_0, 8, 1, ram_aot_0, nullptr, nullptr},
    {ram_bytes_1, 4, 1, ram_aot_1, nullptr, nullptr},
    {ram_bytes_2, 10, 1, ram_aot_2, nullptr, nullptr},
    {ram_bytes_3, 4, 1, ram_aot_3, nullptr, nullptr},
    {ram_bytes_82, 12, 0, ram_aot_82, nullptr, ram_masks_82},
    {ram_bytes_5, 6, 1, ram_aot_5, nullptr, nullptr},
    {ram_bytes_6, 2, 1, ram_aot_6, nullptr, nullptr},
};

// Ascending key, the longer template first under one key, then template and offset.
const NativeRamEntry ram_entries[] = {
    {0x00000081ull, 0, 2},          // lsls r0, r0, #1 in template 0 (8 bytes)
    {0x00000081ull, 1, 2},          // ... and in template 1 (4 bytes)
    {0x00003C85ull, 0, 4},          // subs r2, r0, #1
    {0x00006003ull, 5, 0},          // adds r0, #1
    {0x00006007ull, 0, 0},          // adds r0, #3 in template 0
    {0x00006007ull, 1, 0},          // ... and in template 1
    {0x00006403ull, 2, 2},          // adds r2, #1
    {0x00006403ull, 2, 4},
    {0x00006409ull, 2, 6},          // adds r2, #4
    {0x00006421ull, 3, 0},          // adds r2, #0x10
    {0x00008EE1ull, 2, 8},          // bx lr in template 2 (10 bytes)
    {0x00008EE1ull, 0, 6},          // ... template 0 (8 bytes)
    {0x00008EE1ull, 3, 2},          // ... template 3 (4 bytes)
    {0x00008EE1ull, 6, 0},          // ... template 6 (2 bytes)
    {0x00010023ull, 5, 2},          // strh r1, [r2, #0]
    {0x00010183ull, 2, 0},          // strh r1, [r0, #6]
    {0x0001CFF9ull, 5, 4},          // b back to offset 0
    {0x1C1064320ull, 4, 0},         // umull r2, r3, r0, r1
    {0x1C25FFE3Cull, 4, 8},         // bx lr (ARM)
    {0x1C5060000ull, 4, 4},         // add r0, r3, #imm with bits 0-11 open
};

// Holds the start address of each cartridge function and leaves out the inner addresses of the
// dispatch table. The RAM templates have no row because their address depends on where the code is
// copied.
const GbaSymbolEntry kGbaSymbolMap[] = {
    {0x08000000u, 0u, "gf_start_vector"},   {0x080000C0u, 0u, "gf_afunc_080000C0"},
    {0x0800013Cu, 0u, "gf_tfunc_0800013C"}, {0x0800018Au, 0u, "gf_tfunc_0800018A"},
    {0x08000194u, 0u, "gf_tfunc_08000194"}, {0x08000300u, 0u, "gf_tfunc_08000300"},
    {0x08000340u, 0u, "gf_afunc_08000340"}, {0x08000364u, 0u, "gf_afunc_08000364"},
    {0x08000380u, 0u, "gf_afunc_08000380"},
};

// The constructor of the static object does the registration during start-up, without an explicit
// call. The table it passes is constant data that lives as long as the program.
struct RegisterSymbols {
    RegisterSymbols() { gba_symbol_register_cart(kGbaSymbolMap, sizeof(kGbaSymbolMap) / sizeof(kGbaSymbolMap[0])); }
} g_register_symbols;

struct RegisterTemplates {
    RegisterTemplates() {
        // A key in ram_entries is the instruction shifted left by one, with bit 0 set for Thumb:
        // 0x3003 gives 0x6007, and the ARM word 0xE0832190 gives 0x1C1064320. That takes 33 bits,
        // hence the 64-bit constants. Each instruction of each template has its own entry with its
        // byte offset, which makes 20 for the seven templates.
        runtime_register_native_ram_templates(ram_templates, sizeof(ram_templates) / sizeof(ram_templates[0]),
                                              ram_entries, sizeof(ram_entries) / sizeof(ram_entries[0]));
    }
} g_register_templates;

} // namespace

// Gives other code access to tables that are otherwise private to this unit. The result holds only
// pointers and counts; the arrays are static, so the pointers stay valid after the return. The
// lengths are worked out from the arrays, so added rows are counted without a change here.
tolvane::generated::ModuleTables fixture_module_tables() {
    tolvane::generated::ModuleTables t;
    t.dispatch = kDispatchTable;
    t.dispatch_len = kDispatchTableLen;
    t.bios = kBiosDispatchTable;
    t.bios_len = kBiosDispatchTableLen;
    t.templates = ram_templates;
    t.template_count = sizeof(ram_templates) / sizeof(ram_templates[0]);
    t.entries = ram_entries;
    t.entry_count = sizeof(ram_entries) / sizeof(ram_entries[0]);
    t.symbols = kGbaSymbolMap;
    t.symbol_count = sizeof(kGbaSymbolMap) / sizeof(kGbaSymbolMap[0]);
    return t;
}
