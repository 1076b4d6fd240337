// The text the code generator writes, case by case, and that every case compiles as C under
// tcc and as C++ under g++.
#include <gtest/gtest.h>

#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "armv4t/arm_codegen.h"
#include "armv4t/arm_decode.h"
#include "armv4t/thumb_decode.h"
#include "c_unit.h"
#include "recompiler/function_body.h"

namespace {

using armv4t::ArmCodegen;
using armv4t::CodegenCtx;
using armv4t::Instr;

// One row pairs an encoding with the exact C text expected for it. instr_text turns the first
// fields into generated text for the comparison, while the compile test wraps the expected text
// itself in a function. A row therefore has to be correct both as a string and as compilable C and
// C++.
struct InstrCase {
    const char* name;
    // Thumb rows keep their halfword zero-extended here, as in 0x00001C48; decode cuts the value
    // back to 16 bits before the Thumb decoder sees it.
    uint32_t encoding;
    // The address shapes the text in several ways. It becomes the eight-digit suffix of the
    // locals, gives the values of PC operands and the next address, and its top byte picks the
    // wait-table entry: 0x08000578 reads s16[8], while 0x03000000 needs no table read at all.
    uint32_t address;
    // Selects both the decoder and the mode in the codegen context, so one flag keeps the two in
    // step.
    bool thumb;
    // Compared byte for byte. The raw string opens directly before the first line's four-space
    // indent and closes after the last newline, so both belong to the expected text.
    const char* text;
};

// The rows share a shape worth keeping in mind when editing. Rows that access memory first store
// R15 and commit the clock, then work out the cost. Rows that carry on end by adding to _clk and
// naming the next address, 2 further for Thumb and 4 for ARM. PC operands are already folded in:
// ADD pc, pc, r0 at 0x08000218 reads 0x08000220 (+8), and STR pc at 0x08000404 stores 0x08000410
// (+12). For Thumb BL, the second half 0xF850 carries 0x50 halfwords, hence the 0x000000A0u added
// to LR.
const InstrCase kInstrCases[] = {
    {"AL frame, ARM in IWRAM: the cost folds to a constant",
     0xE2810001, 0x03000000u, false,
     R"(    uint32_t _cyc_03000000 = 1u;
    uint32_t _rn_03000000 = g_cpu.R[1];
    uint32_t _r_03000000;
    _r_03000000 = _rn_03000000 + 0x00000001u;
    g_cpu.R[0] = _r_03000000;
    _clk += _cyc_03000000;
    TOLVANE_NEXT(0x03000004u);
)"},
    {"AL frame, Thumb in the cartridge: a table read for the fetch",
     0x00001C48, 0x08000578u, true,
     R"(    uint32_t _cyc_08000578 = 1u + (uint32_t)g_runtime_waits.s16[8];
    uint32_t _rn_08000578 = g_cpu.R[1];
    uint32_t _r_08000578;
    _r_08000578 = _rn_08000578 + 0x00000001u;
    tolvane_nzcv_add(_rn_08000578, 0x00000001u, _r_08000578);
    g_cpu.R[0] = _r_08000578;
    _clk += _cyc_08000578;
    TOLVANE_NEXT(0x0800057Au);
)"},
    {"condition 0: declared with the skipped cost, reassigned inside",
     0x03A00001, 0x08000100u, false,
     R"(    uint32_t _cyc_08000100 = 1u + (uint32_t)g_runtime_waits.s32[8];
    if (tolvane_cond(0x0u)) {
        _cyc_08000100 = 1u + (uint32_t)g_runtime_waits.s32[8];
        uint32_t _r_08000100;
        _r_08000100 = 0x00000001u;
        g_cpu.R[0] = _r_08000100;
    }
    _clk += _cyc_08000100;
    TOLVANE_NEXT(0x08000104u);
)"},
    {"condition 0xC is written as a lower-case digit",
     0xC0800001, 0x02000100u, false,
     R"(    uint32_t _cyc_02000100 = 1u + (uint32_t)g_runtime_waits.s32[2];
    if (tolvane_cond(0xcu)) {
        _cyc_02000100 = 1u + (uint32_t)g_runtime_waits.s32[2];
        uint32_t _rm_02000100 = g_cpu.R[1];
        uint32_t _op2_02000100;
        uint32_t _co_02000100;
        _op2_02000100 = _rm_02000100;
        _co_02000100 = cpsr_c();
        uint32_t _rn_02000100 = g_cpu.R[0];
        uint32_t _r_02000100;
        _r_02000100 = _rn_02000100 + _op2_02000100;
        g_cpu.R[0] = _r_02000100;
    }
    _clk += _cyc_02000100;
    TOLVANE_NEXT(0x02000104u);
)"},
    {"NV: no yield test, no semantics, one sequential fetch",
     0xF3A00001, 0x08000104u, false,
     R"(    /* cond NV: never executes */
    _clk += 1u + (uint32_t)g_runtime_waits.s32[8];
    TOLVANE_NEXT(0x08000108u);
)"},
    {"undefined: the clock brought up to date, the stop and nothing else",
     0xE7F000F0, 0x08000200u, false,
     R"(    /* undefined instruction at 0x8000200 */
    TOLVANE_COMMIT();
    runtime_unimplemented_op("undefined", 0x08000200u);
    return;
)"},
    {"MOVS pc, lr: exception return first, then the USR/SYS jump with the return check",
     0xE1B0F00E, 0x08000210u, false,
     R"(    uint32_t _cyc_08000210 = 3u + (uint32_t)g_runtime_waits.s32[8];
    uint32_t _rm_08000210 = g_cpu.R[14];
    uint32_t _op2_08000210;
    uint32_t _co_08000210;
    _op2_08000210 = _rm_08000210;
    _co_08000210 = cpsr_c();
    uint32_t _r_08000210;
    _r_08000210 = _op2_08000210;
    if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) {
        _cyc_08000210 += runtime_exception_return_refill(_r_08000210);
        TOLVANE_COMMIT();
        runtime_exception_return(_r_08000210);
        runtime_tick(_cyc_08000210);
        return;
    }
    tolvane_nzc(_r_08000210, _co_08000210);
    uint32_t _pc_08000210 = _r_08000210 & ~3u;
    g_cpu.R[15] = _pc_08000210;
    _cyc_08000210 += runtime_refill_cycles(_pc_08000210, 0u);
    TOLVANE_SETTLE_RETURN(_cyc_08000210);
    if (tolvane_call_returns(_pc_08000210)) return;
    if (TOLVANE_UNLIKELY(g_runtime_deadline == 0u) && runtime_yield_check()) return;
    TOLVANE_TAIL_DISPATCH(_pc_08000210);
    _clk += _cyc_08000210;
    TOLVANE_NEXT(0x08000214u);
)"},
    {"MOV pc, lr: the return idiom asks the call-return stack",
     0xE1A0F00E, 0x08000214u, false,
     R"(    uint32_t _cyc_08000214 = 3u + (uint32_t)g_runtime_waits.s32[8];
    uint32_t _rm_08000214 = g_cpu.R[14];
    uint32_t _op2_08000214;
    uint32_t _co_08000214;
    _op2_08000214 = _rm_08000214;
    _co_08000214 = cpsr_c();
    uint32_t _r_08000214;
    _r_08000214 = _op2_08000214;
    uint32_t _pc_08000214 = _r_08000214 & ~3u;
    g_cpu.R[15] = _pc_08000214;
    _cyc_08000214 += runtime_refill_cycles(_pc_08000214, 0u);
    TOLVANE_SETTLE_RETURN(_cyc_08000214);
    if (tolvane_call_returns(_pc_08000214)) return;
    if (TOLVANE_UNLIKELY(g_runtime_deadline == 0u) && runtime_yield_check()) return;
    TOLVANE_TAIL_DISPATCH(_pc_08000214);
    _clk += _cyc_08000214;
    TOLVANE_NEXT(0x08000218u);
)"},
    {"ADD pc, pc, r0: a computed jump without the return check",
     0xE08FF000, 0x08000218u, false,
     R"(    uint32_t _cyc_08000218 = 3u + (uint32_t)g_runtime_waits.s32[8];
    uint32_t _rm_08000218 = g_cpu.R[0];
    uint32_t _op2_08000218;
    uint32_t _co_08000218;
    _op2_08000218 = _rm_08000218;
    _co_08000218 = cpsr_c();
    uint32_t _rn_08000218 = 0x08000220u;
    uint32_t _r_08000218;
    _r_08000218 = _rn_08000218 + _op2_08000218;
    uint32_t _pc_08000218 = _r_08000218 & ~3u;
    g_cpu.R[15] = _pc_08000218;
    _cyc_08000218 += runtime_refill_cycles(_pc_08000218, 0u);
    TOLVANE_SETTLE(_cyc_08000218);
    TOLVANE_TAIL_DISPATCH(_pc_08000218);
    _clk += _cyc_08000218;
    TOLVANE_NEXT(0x0800021Cu);
)"},
    {"POP {r4, pc}: writeback, refill, tick, return check, dispatch",
     0x0000BD10, 0x08000300u, true,
     R"(    g_cpu.R[15] = 0x08000300u;
    TOLVANE_COMMIT();
    uint32_t _cyc_08000300 = 4u + (uint32_t)g_runtime_waits.n16[8];
    uint32_t _b_08000300 = g_cpu.R[13];
    uint32_t _a_08000300 = _b_08000300;
    uint32_t _fb_08000300 = _b_08000300 + 8u;
    uint32_t _lo_08000300 = _a_08000300;
    uint32_t _ba_08000300 = 0u;
    _ba_08000300 += tolvane_mem_cycles(_a_08000300 & ~3u, 4u, 0u);
    g_cpu.R[4] = tolvane_read32(_a_08000300 & ~3u);
    _a_08000300 += 4u;
    _ba_08000300 += tolvane_mem_cycles(_a_08000300 & ~3u, 4u, 1u);
    _cyc_08000300 += _ba_08000300;
    _cyc_08000300 += runtime_prefetch_adjust(_ba_08000300 + 1u, _lo_08000300, 0x08000300u, 1u);
    uint32_t _pc_08000300 = tolvane_read32(_a_08000300 & ~3u);
    g_cpu.R[15] = _pc_08000300 & ~1u;
    _a_08000300 += 4u;
    g_cpu.R[13] = _fb_08000300;
    _cyc_08000300 += runtime_refill_cycles(g_cpu.R[15], 1u);
    TOLVANE_SETTLE_RETURN(_cyc_08000300);
    if (tolvane_call_returns(g_cpu.R[15])) return;
    if (TOLVANE_UNLIKELY(g_runtime_deadline == 0u) && runtime_yield_check()) return;
    TOLVANE_TAIL_DISPATCH(g_cpu.R[15]);
    _clk += _cyc_08000300;
    TOLVANE_NEXT(0x08000302u);
)"},
    {"LDMIA r0!, {r0, r1}: the loaded base wins over the writeback",
     0xE8B00003, 0x03000010u, false,
     R"(    g_cpu.R[15] = 0x03000010u;
    TOLVANE_COMMIT();
    uint32_t _cyc_03000010 = 2u;
    uint32_t _b_03000010 = g_cpu.R[0];
    uint32_t _a_03000010 = _b_03000010;
    uint32_t _fb_03000010 = _b_03000010 + 8u;
    uint32_t _lo_03000010 = _a_03000010;
    uint32_t _ba_03000010 = 0u;
    _ba_03000010 += tolvane_mem_cycles(_a_03000010 & ~3u, 4u, 0u);
    g_cpu.R[0] = tolvane_read32(_a_03000010 & ~3u);
    _a_03000010 += 4u;
    _ba_03000010 += tolvane_mem_cycles(_a_03000010 & ~3u, 4u, 1u);
    _cyc_03000010 += _ba_03000010;
    g_cpu.R[1] = tolvane_read32(_a_03000010 & ~3u);
    _a_03000010 += 4u;
    _clk += _cyc_03000010;
    TOLVANE_NEXT(0x03000014u);
)"},
    {"STMIA r1!, {r0, r1}: the base after a lower register stores the new base",
     0xE8A10003, 0x03000014u, false,
     R"(    g_cpu.R[15] = 0x03000014u;
    TOLVANE_COMMIT();
    uint32_t _cyc_03000014 = 1u;
    uint32_t _b_03000014 = g_cpu.R[1];
    uint32_t _a_03000014 = _b_03000014;
    uint32_t _fb_03000014 = _b_03000014 + 8u;
    uint32_t _lo_03000014 = _a_03000014;
    uint32_t _ba_03000014 = 0u;
    _ba_03000014 += tolvane_mem_cycles(_a_03000014 & ~3u, 4u, 0u);
    tolvane_write32(_a_03000014 & ~3u, g_cpu.R[0]);
    _a_03000014 += 4u;
    _ba_03000014 += tolvane_mem_cycles(_a_03000014 & ~3u, 4u, 1u);
    _cyc_03000014 += _ba_03000014;
    tolvane_write32(_a_03000014 & ~3u, _fb_03000014);
    _a_03000014 += 4u;
    g_cpu.R[1] = _fb_03000014;
    _clk += _cyc_03000014;
    TOLVANE_NEXT(0x03000018u);
)"},
    {"LDMIA r0, {}: r15 alone at the base, the +2 of a PC load",
     0xE8900000, 0x08000320u, false,
     R"(    g_cpu.R[15] = 0x08000320u;
    TOLVANE_COMMIT();
    uint32_t _cyc_08000320 = 4u + (uint32_t)g_runtime_waits.n32[8];
    uint32_t _b_08000320 = g_cpu.R[0];
    uint32_t _a_08000320 = _b_08000320;
    uint32_t _fb_08000320 = _b_08000320 + 0x40u;
    uint32_t _mc_08000320 = tolvane_mem_cycles(_a_08000320 & ~3u, 4u, 0u);
    _cyc_08000320 += _mc_08000320;
    _cyc_08000320 += runtime_prefetch_adjust(_mc_08000320 + 1u, _a_08000320, 0x08000320u, 0u);
    uint32_t _pc_08000320 = tolvane_read32(_a_08000320 & ~3u);
    g_cpu.R[15] = _pc_08000320 & ~1u;
    _cyc_08000320 += runtime_refill_cycles(g_cpu.R[15], 0u);
    TOLVANE_SETTLE(_cyc_08000320);
    TOLVANE_TAIL_DISPATCH(g_cpu.R[15]);
    _clk += _cyc_08000320;
    TOLVANE_NEXT(0x08000324u);
)"},
    {"STMDB r0!, {}: r15 stored 0x40 below, the base moved by 0x40",
     0xE9200000, 0x08000324u, false,
     R"(    g_cpu.R[15] = 0x08000324u;
    TOLVANE_COMMIT();
    uint32_t _cyc_08000324 = 1u + (uint32_t)g_runtime_waits.n32[8];
    uint32_t _b_08000324 = g_cpu.R[0];
    uint32_t _a_08000324 = _b_08000324 - 0x40u;
    uint32_t _fb_08000324 = _b_08000324 - 0x40u;
    uint32_t _mc_08000324 = tolvane_mem_cycles(_a_08000324 & ~3u, 4u, 0u);
    _cyc_08000324 += _mc_08000324;
    _cyc_08000324 += runtime_prefetch_adjust(_mc_08000324, _a_08000324, 0x08000324u, 0u);
    tolvane_write32(_a_08000324 & ~3u, 0x08000330u);
    g_cpu.R[0] = _fb_08000324;
    _clk += _cyc_08000324;
    TOLVANE_NEXT(0x08000328u);
)"},
    {"LDR pc: cost with +2, refill, tick and a dispatch to the loaded address",
     0xE590F004, 0x02000400u, false,
     R"(    g_cpu.R[15] = 0x02000400u;
    TOLVANE_COMMIT();
    uint32_t _cyc_02000400 = 4u + (uint32_t)g_runtime_waits.n32[2];
    uint32_t _base_02000400 = g_cpu.R[0];
    uint32_t _off_02000400;
    _off_02000400 = 0x00000004u;
    uint32_t _ea_02000400 = _base_02000400 + _off_02000400;
    uint32_t _post_02000400 = _base_02000400 + _off_02000400;
    uint32_t _mc_02000400 = tolvane_mem_cycles(_ea_02000400, 4u, 0u);
    _cyc_02000400 += _mc_02000400;
    uint32_t _v_02000400;
    { uint32_t _w = tolvane_read32(_ea_02000400 & ~3u); uint32_t _rot = (_ea_02000400 & 3u) * 8u; _v_02000400 = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }
    g_cpu.R[15] = _v_02000400 & ~1u;
    _cyc_02000400 += runtime_refill_cycles(_v_02000400 & ~1u, 0u);
    TOLVANE_SETTLE(_cyc_02000400);
    TOLVANE_TAIL_DISPATCH(_v_02000400 & ~1u);
    _clk += _cyc_02000400;
    TOLVANE_NEXT(0x02000404u);
)"},
    {"STR pc stores the instruction address + 12",
     0xE580F000, 0x08000404u, false,
     R"(    g_cpu.R[15] = 0x08000404u;
    TOLVANE_COMMIT();
    uint32_t _cyc_08000404 = 1u + (uint32_t)g_runtime_waits.n32[8];
    uint32_t _base_08000404 = g_cpu.R[0];
    uint32_t _off_08000404;
    _off_08000404 = 0x00000000u;
    uint32_t _ea_08000404 = _base_08000404 + _off_08000404;
    uint32_t _post_08000404 = _base_08000404 + _off_08000404;
    uint32_t _mc_08000404 = tolvane_mem_cycles(_ea_08000404, 4u, 0u);
    _cyc_08000404 += _mc_08000404;
    _cyc_08000404 += runtime_prefetch_adjust(_mc_08000404, _ea_08000404, 0x08000404u, 0u);
    tolvane_write32(_ea_08000404, 0x08000410u);
    _clk += _cyc_08000404;
    TOLVANE_NEXT(0x08000408u);
)"},
    {"SWPB: read, write of the low byte, old byte into rd",
     0xE1420091, 0x08000408u, false,
     R"(    g_cpu.R[15] = 0x08000408u;
    TOLVANE_COMMIT();
    uint32_t _cyc_08000408 = 2u + (uint32_t)g_runtime_waits.s32[8];
    uint32_t _a_08000408 = g_cpu.R[2];
    uint32_t _sa_08000408 = tolvane_mem_cycles(_a_08000408, 1u, 0u);
    _cyc_08000408 += 2u * _sa_08000408;
    _cyc_08000408 += runtime_prefetch_adjust(_sa_08000408 + 1u, _a_08000408, 0x08000408u, 0u);
    _cyc_08000408 += runtime_prefetch_adjust(_sa_08000408, _a_08000408, 0x08000408u, 0u);
    uint8_t _o_08000408 = tolvane_read8(_a_08000408);
    tolvane_write8(_a_08000408, (uint8_t)(g_cpu.R[1] & 0xFFu));
    g_cpu.R[0] = _o_08000408;
    _clk += _cyc_08000408;
    TOLVANE_NEXT(0x0800040Cu);
)"},
    {"UMLALS r2, r2: the high word ends in the register, N from bit 63",
     0xE0B22190, 0x0800040Cu, false,
     R"(    uint32_t _cyc_0800040C = 1u + (uint32_t)g_runtime_waits.n32[8];
    uint32_t _mw_0800040C = tolvane_mul_cycles(g_cpu.R[1], 0u, 2u);
    _cyc_0800040C += _mw_0800040C;
    _cyc_0800040C += tolvane_prefetch_ram(_mw_0800040C, 0x0800040Cu, 0u);
    uint64_t _p_0800040C = (uint64_t)g_cpu.R[0] * (uint64_t)g_cpu.R[1];
    uint64_t _acc_0800040C = ((uint64_t)g_cpu.R[2] << 32) | g_cpu.R[2];
    uint64_t _sum_0800040C = _acc_0800040C + _p_0800040C;
    g_cpu.R[2] = (uint32_t)(_sum_0800040C & 0xFFFFFFFFu);
    g_cpu.R[2] = (uint32_t)(_sum_0800040C >> 32);
    { uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if (_sum_0800040C >> 63) _c |= CPSR_N_BIT; if (_sum_0800040C == 0) _c |= CPSR_Z_BIT; g_cpu.cpsr = _c; }
    _clk += _cyc_0800040C;
    TOLVANE_NEXT(0x08000410u);
)"},
    {"Thumb MUL: timing from the old rd, N and Z always",
     0x00004348, 0x08000410u, true,
     R"(    uint32_t _cyc_08000410 = 1u + (uint32_t)g_runtime_waits.n16[8];
    uint32_t _mw_08000410 = tolvane_mul_cycles(g_cpu.R[0], 1u, 0u);
    _cyc_08000410 += _mw_08000410;
    _cyc_08000410 += tolvane_prefetch_ram(_mw_08000410, 0x08000410u, 1u);
    uint32_t _r_08000410 = g_cpu.R[0] * g_cpu.R[1];
    g_cpu.R[0] = _r_08000410;
    tolvane_nz(_r_08000410);
    _clk += _cyc_08000410;
    TOLVANE_NEXT(0x08000412u);
)"},
    {"Thumb BL first half: LR only",
     0x0000F000, 0x08000500u, true,
     R"(    uint32_t _cyc_08000500 = 1u + (uint32_t)g_runtime_waits.s16[8];
    g_cpu.R[14] = 0x08000504u;
    _clk += _cyc_08000500;
    TOLVANE_NEXT(0x08000502u);
)"},
    {"Thumb BL second half: target from LR, called through the dispatcher",
     0x0000F850, 0x08000502u, true,
     R"(    uint32_t _cyc_08000502 = 3u + (uint32_t)g_runtime_waits.s16[8];
    uint32_t _blt_08000502 = (g_cpu.R[14] + 0x000000A0u) & ~1u;
    g_cpu.R[14] = 0x08000505u;
    g_cpu.R[15] = _blt_08000502;
    tolvane_call_push(0x08000504u);
    _cyc_08000502 += runtime_refill_cycles(_blt_08000502, 1u);
    TOLVANE_SETTLE_CALL(_cyc_08000502, 0x08000504u);
    _cyc_08000502 = 0u;
    runtime_dispatch(_blt_08000502);
    if (g_cpu.R[15] != 0x08000504u) { runtime_call_cancel_return(0x08000504u); return; }
    _clk += _cyc_08000502;
    TOLVANE_NEXT(0x08000504u);
)"},
    {"BL to the next instruction: LR and R15 only, then the frame goes on",
     0xEBFFFFFF, 0x08000600u, false,
     R"(    uint32_t _cyc_08000600 = 3u + (uint32_t)g_runtime_waits.s32[8];
    g_cpu.R[14] = 0x08000604u;
    g_cpu.R[15] = 0x08000604u;
    _cyc_08000600 += (uint32_t)g_runtime_waits.n32[8] + (uint32_t)g_runtime_waits.s32[8];
    _clk += _cyc_08000600;
    TOLVANE_NEXT(0x08000604u);
)"},
    {"BX lr: the return check before the exchange dispatch",
     0x00004770, 0x08000610u, true,
     R"(    uint32_t _cyc_08000610 = 3u + (uint32_t)g_runtime_waits.s16[8];
    uint32_t _bxt_08000610 = g_cpu.R[14];
    g_cpu.R[15] = _bxt_08000610 & ~1u;
    if (_bxt_08000610 & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
    _cyc_08000610 += runtime_refill_cycles(_bxt_08000610 & ~1u, _bxt_08000610 & 1u);
    TOLVANE_SETTLE_RETURN(_cyc_08000610);
    if (tolvane_call_returns(g_cpu.R[15])) return;
    if (TOLVANE_UNLIKELY(g_runtime_deadline == 0u) && runtime_yield_check()) return;
    TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(_bxt_08000610);
    _clk += _cyc_08000610;
    TOLVANE_NEXT(0x08000612u);
)"},
};

// Holds a whole function body rather than one instruction. Only the start address is given here;
// the end, CPU mode and internal targets come from function_of, and the code bytes from
// function_image, so a new row needs matching entries in both.
struct FunctionCase {
    const char* name;
    // Doubles as the key for the switch in function_of and, less 0x08000000, as the offset of the
    // code in the image.
    uint32_t start;
    // Some store lines end in a space, as in "g_cpu.R[14] = _r14; ". The comparison is exact, so
    // an editor that strips trailing blanks would break these rows.
    const char* text;
    // The default lets the ordinary rows leave this out; only the run-time base row sets it.
    bool native_ram = false;
};

// In the first three bodies the registers live in locals such as _r14. They are loaded on entry
// and written back to g_cpu before the code leaves through a dispatch or the shared _ev block,
// which reloads them after runtime_event and uses _at to jump back to a label. The last body works
// on g_cpu directly. It checks each instruction against the code in memory first and dispatches to
// that address on a mismatch.
const FunctionCase kFunctionCases[] = {
    {"BL used as a jump: the callee overwrites LR before reading it", 0x08000700u,
     R"(    uint32_t _clk = 0u;
    uint32_t _r14 = 0u;
    uint32_t _bud = 0u, _at = 0u, _ws16 = 0u, _wn16 = 0u, _ws32 = 0u, _wn32 = 0u, _rom = 0u, _dw = 0u, _pw = 0u;
    uint8_t *_riw = 0, *_rew = 0, *_wiw = 0, *_wew = 0;
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000700u);
    if (TOLVANE_UNLIKELY(g_runtime_deadline == 0u) && runtime_yield_check()) return;
    _r14 = g_cpu.R[14]; TOLVANE_L_STATE(8u);
L_08000700:
    /* 08000700  08000700 A bl 0x08000800 */
    {
    uint32_t _cyc_08000700 = 3u + _ws32;
    _r14 = 0x08000704u;
    g_cpu.R[15] = 0x08000800u;
    _cyc_08000700 += _wn32 + _ws32;
    g_cpu.R[14] = _r14; 
    TOLVANE_SETTLE(_cyc_08000700);
    TOLVANE_TAIL_DISPATCH(0x08000800u);
    _clk += _cyc_08000700;
    if (TOLVANE_UNLIKELY(_clk >= _bud)) { _at = 0x08000704u; goto _ev; }
    }
L_08000704:
    /* fall-through to 0x08000704 */
    g_cpu.R[14] = _r14; 
    g_cpu.R[15] = 0x08000704u;
    TOLVANE_COMMIT();
    TOLVANE_TAIL_DISPATCH(0x08000704u);
    goto _ev;
_ev:
    g_cpu.R[14] = _r14; 
    g_cpu.R[15] = _at;
    TOLVANE_COMMIT();
    if (runtime_event()) return;
    _r14 = g_cpu.R[14]; TOLVANE_L_RESTATE(8u);
    switch (_at) {
    case 0x08000700u: goto L_08000700;
    case 0x08000704u: goto L_08000704;
    default: TOLVANE_TAIL_DISPATCH(_at);
    }
)"},
    {"POP {r4, r5} then BX r5: the BX returns", 0x08000900u,
     R"(    uint32_t _clk = 0u;
    uint32_t _r4 = 0u, _r5 = 0u, _r13 = 0u;
    uint32_t _bud = 0u, _at = 0u, _ws16 = 0u, _wn16 = 0u, _ws32 = 0u, _wn32 = 0u, _rom = 0u, _dw = 0u, _pw = 0u;
    uint8_t *_riw = 0, *_rew = 0, *_wiw = 0, *_wew = 0;
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000900u);
    if (TOLVANE_UNLIKELY(g_runtime_deadline == 0u) && runtime_yield_check()) return;
    _r4 = g_cpu.R[4]; _r5 = g_cpu.R[5]; _r13 = g_cpu.R[13]; TOLVANE_L_STATE(8u);
L_08000900:
    /* 08000900  08000900 T ldm r13!,{r4,r5} */
    {
    uint32_t _cyc_08000900 = 2u + _wn16;
    uint32_t _b_08000900 = _r13;
    uint32_t _lo_08000900 = _b_08000900;
    uint32_t _fb_08000900 = _b_08000900 + 8u;
    uint8_t* _bp_08000900 = tolvane_ram_span(_riw, _rew, _lo_08000900 & ~3u, 8u);
    if (TOLVANE_LIKELY(_bp_08000900 != 0)) {
        uint32_t _ba_08000900 = tolvane_ram_span_cycles(_lo_08000900 & ~3u, 2u);
        _cyc_08000900 += _ba_08000900;
        _cyc_08000900 += tolvane_prefetch_ram(_ba_08000900 + 1u, 0x08000900u, 1u);
        _r4 = TOLVANE_LOAD(uint32_t, _bp_08000900 + 0u);
        _r5 = TOLVANE_LOAD(uint32_t, _bp_08000900 + 4u);
        _r13 = _fb_08000900;
    } else {
        g_cpu.R[4] = _r4; g_cpu.R[5] = _r5; g_cpu.R[13] = _r13;  g_cpu.R[15] = 0x08000900u; TOLVANE_COMMIT();
        {
            uint32_t _b_08000900 = g_cpu.R[13];
            uint32_t _a_08000900 = _b_08000900;
            uint32_t _fb_08000900 = _b_08000900 + 8u;
            _cyc_08000900 += tolvane_bus_ldm(_a_08000900, 0x0030u, 0x08000900u, 3u);
            g_cpu.R[13] = _fb_08000900;
        }
        _r4 = g_cpu.R[4]; _r5 = g_cpu.R[5]; _r13 = g_cpu.R[13]; TOLVANE_L_RESTATE(8u);
    }
    _clk += _cyc_08000900;
    if (TOLVANE_UNLIKELY(_clk >= _bud)) { _at = 0x08000902u; goto _ev; }
    }
L_08000902:
    /* 08000902  08000902 T bx r5 */
    {
    uint32_t _cyc_08000902 = 3u + _ws16;
    uint32_t _bxt_08000902 = _r5;
    g_cpu.R[15] = _bxt_08000902 & ~1u;
    if (_bxt_08000902 & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
    _cyc_08000902 += runtime_refill_cycles(_bxt_08000902 & ~1u, _bxt_08000902 & 1u);
    g_cpu.R[4] = _r4; g_cpu.R[5] = _r5; g_cpu.R[13] = _r13; 
    TOLVANE_SETTLE_RETURN(_cyc_08000902);
    if (tolvane_call_returns(g_cpu.R[15])) return;
    if (TOLVANE_UNLIKELY(g_runtime_deadline == 0u) && runtime_yield_check()) return;
    TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(_bxt_08000902);
    _clk += _cyc_08000902;
    if (TOLVANE_UNLIKELY(_clk >= _bud)) { _at = 0x08000904u; goto _ev; }
    }
L_08000904:
    /* fall-through to 0x08000904 */
    g_cpu.R[15] = 0x08000904u;
    TOLVANE_COMMIT();
    TOLVANE_TAIL_DISPATCH(0x08000904u);
    goto _ev;
_ev:
    g_cpu.R[4] = _r4; g_cpu.R[5] = _r5; g_cpu.R[13] = _r13; 
    g_cpu.R[15] = _at;
    TOLVANE_COMMIT();
    if (runtime_event()) return;
    _r4 = g_cpu.R[4]; _r5 = g_cpu.R[5]; _r13 = g_cpu.R[13]; TOLVANE_L_RESTATE(8u);
    switch (_at) {
    case 0x08000900u: goto L_08000900;
    case 0x08000902u: goto L_08000902;
    case 0x08000904u: goto L_08000904;
    default: TOLVANE_TAIL_DISPATCH(_at);
    }
)"},
    {"a loop back-edge with a resume point; a resume address outside the body gets no case", 0x08000A00u,
     R"(    uint32_t _clk = 0u;
    uint32_t _r0 = 0u;
    uint32_t _fN = 0u, _fZ = 0u, _fC = 0u, _fV = 0u;
    uint32_t _bud = 0u, _at = 0u, _ws16 = 0u, _wn16 = 0u, _ws32 = 0u, _wn32 = 0u, _rom = 0u, _dw = 0u, _pw = 0u;
    uint8_t *_riw = 0, *_rew = 0, *_wiw = 0, *_wew = 0;
    if (g_runtime_resume_pc) {
        _at = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        if (TOLVANE_UNLIKELY(g_runtime_deadline == 0u) && runtime_yield_check()) return;
        _r0 = g_cpu.R[0]; TOLVANE_FLAGS_LOAD(); TOLVANE_L_STATE(8u);
        switch (_at) {
        case 0x08000A02u:
            goto _in;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000A00u);
    if (TOLVANE_UNLIKELY(g_runtime_deadline == 0u) && runtime_yield_check()) return;
    _r0 = g_cpu.R[0]; TOLVANE_L_STATE(8u);
L_08000A00:
    if (TOLVANE_UNLIKELY(_clk + 2u + 2u * _ws16 >= _bud)) goto S_08000A00;
    {
    uint32_t _cyc_08000A00 = 1u + _ws16;
    uint32_t _rn_08000A00 = _r0;
    uint32_t _r_08000A00;
    _r_08000A00 = _rn_08000A00 + 0x00000001u;
    TOLVANE_L_NZCV_ADD(_rn_08000A00, 0x00000001u, _r_08000A00);
    _r0 = _r_08000A00;
    _clk += _cyc_08000A00;
    }
    {
    uint32_t _cyc_08000A02 = 1u + _ws16;
    uint32_t _rn_08000A02 = _r0;
    uint32_t _r_08000A02;
    _r_08000A02 = _rn_08000A02 - 0x0000000Au;
    TOLVANE_L_NZCV_SUB(_rn_08000A02, 0x0000000Au, _r_08000A02);
    _clk += _cyc_08000A02;
    }
    goto L_08000A04;
S_08000A00:
    /* 08000A00  08000a00 T adds r0,r0,#0x1 */
    {
    uint32_t _cyc_08000A00 = 1u + _ws16;
    uint32_t _rn_08000A00 = _r0;
    uint32_t _r_08000A00;
    _r_08000A00 = _rn_08000A00 + 0x00000001u;
    TOLVANE_L_NZCV_ADD(_rn_08000A00, 0x00000001u, _r_08000A00);
    _r0 = _r_08000A00;
    _clk += _cyc_08000A00;
    if (TOLVANE_UNLIKELY(_clk >= _bud)) { _at = 0x08000A02u; goto _ev; }
    }
L_08000A02:
    /* 08000A02  08000a02 T cmps r0,#0xa */
    {
    uint32_t _cyc_08000A02 = 1u + _ws16;
    uint32_t _rn_08000A02 = _r0;
    uint32_t _r_08000A02;
    _r_08000A02 = _rn_08000A02 - 0x0000000Au;
    TOLVANE_L_NZCV_SUB(_rn_08000A02, 0x0000000Au, _r_08000A02);
    _clk += _cyc_08000A02;
    if (TOLVANE_UNLIKELY(_clk >= _bud)) { _at = 0x08000A04u; goto _ev; }
    }
L_08000A04:
    /* 08000A04  08000a04 T bne 0x08000a00 */
    {
    uint32_t _cyc_08000A04 = 1u + _ws16;
    if (tolvane_lcond(0x1u, _fN, _fZ, _fC, _fV)) {
        _cyc_08000A04 = 3u + _ws16;
        _cyc_08000A04 += _wn16 + _ws16;
        _clk += _cyc_08000A04;
        if (TOLVANE_UNLIKELY(_clk >= _bud)) { _at = 0x08000A00u; goto _ev; }
        goto L_08000A00;
    }
    _clk += _cyc_08000A04;
    if (TOLVANE_UNLIKELY(_clk >= _bud)) { _at = 0x08000A06u; goto _ev; }
    }
L_08000A06:
    /* fall-through to 0x08000A06 */
    g_cpu.R[0] = _r0; TOLVANE_FLAGS_STORE();
    g_cpu.R[15] = 0x08000A06u;
    TOLVANE_COMMIT();
    TOLVANE_TAIL_DISPATCH(0x08000A06u);
    goto _ev;
_ev:
    g_cpu.R[0] = _r0; TOLVANE_FLAGS_PUT();
    g_cpu.R[15] = _at;
    TOLVANE_COMMIT();
    if (runtime_event()) return;
_in:
    _r0 = g_cpu.R[0]; TOLVANE_FLAGS_LOAD(); TOLVANE_L_RESTATE(8u);
    switch (_at) {
    case 0x08000A00u: goto L_08000A00;
    case 0x08000A02u: goto L_08000A02;
    case 0x08000A04u: goto L_08000A04;
    case 0x08000A06u: goto L_08000A06;
    default: TOLVANE_TAIL_DISPATCH(_at);
    }
)"},
    {"native-RAM mode: guards, offsets from the run-time base, live immediates", 0x08000B00u,
     R"(    uint32_t _clk = 0u;
    const uint32_t _ram_base = g_runtime_native_ram_base;
    if (g_runtime_resume_pc) {
        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;
        if (TOLVANE_UNLIKELY(g_runtime_deadline == 0u) && runtime_yield_check()) return;
        switch (_resume) {
        case 0x08000B08u: goto L_08000B08;
        default: break;
        }
    }
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(_ram_base);
    if (TOLVANE_UNLIKELY(g_runtime_deadline == 0u) && runtime_yield_check()) return;
    /* 08000B00  08000b00 A mov r0,#0x1 */
    {
    if (TOLVANE_UNLIKELY(!tolvane_code_matches(_ram_base + 0u, 0xE3A00001u, 4u, 0xFFFFF000u))) {
        g_cpu.R[15] = _ram_base + 0u;
        TOLVANE_COMMIT();
        TOLVANE_TAIL_DISPATCH(_ram_base + 0u);
    }
    uint32_t _cyc_08000B00 = 1u + (uint32_t)g_runtime_waits.s32[((_ram_base + 0u) >> 24) & 15u];
    uint32_t _r_08000B00;
    _r_08000B00 = tolvane_live_arm_immediate(((_ram_base + 0u) + 0x00000000u));
    g_cpu.R[0] = _r_08000B00;
    _clk += _cyc_08000B00;
    TOLVANE_NEXT(((_ram_base + 0u) + 0x00000004u));
    }
    /* 08000B04  08000b04 A add r1,r2,#0x4 */
    {
    if (TOLVANE_UNLIKELY(!tolvane_code_matches(_ram_base + 4u, 0xE2821004u, 4u, 0xFFFFF000u))) {
        g_cpu.R[15] = _ram_base + 4u;
        TOLVANE_COMMIT();
        TOLVANE_TAIL_DISPATCH(_ram_base + 4u);
    }
    uint32_t _cyc_08000B04 = 1u + (uint32_t)g_runtime_waits.s32[((_ram_base + 0u) >> 24) & 15u];
    uint32_t _rn_08000B04 = g_cpu.R[2];
    uint32_t _r_08000B04;
    _r_08000B04 = _rn_08000B04 + tolvane_live_arm_immediate(((_ram_base + 0u) + 0x00000004u));
    g_cpu.R[1] = _r_08000B04;
    _clk += _cyc_08000B04;
    TOLVANE_NEXT(((_ram_base + 0u) + 0x00000008u));
    }
L_08000B08:
    /* 08000B08  08000b08 A bx r14 */
    {
    if (TOLVANE_UNLIKELY(!tolvane_code_matches(_ram_base + 8u, 0xE12FFF1Eu, 4u, 0xFFFFFFFFu))) {
        g_cpu.R[15] = _ram_base + 8u;
        TOLVANE_COMMIT();
        TOLVANE_TAIL_DISPATCH(_ram_base + 8u);
    }
    uint32_t _cyc_08000B08 = 3u + (uint32_t)g_runtime_waits.s32[((_ram_base + 0u) >> 24) & 15u];
    uint32_t _bxt_08000B08 = g_cpu.R[14];
    g_cpu.R[15] = _bxt_08000B08 & ~1u;
    if (_bxt_08000B08 & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;
    _cyc_08000B08 += runtime_refill_cycles(_bxt_08000B08 & ~1u, _bxt_08000B08 & 1u);
    TOLVANE_SETTLE_RETURN(_cyc_08000B08);
    if (tolvane_call_returns(g_cpu.R[15])) return;
    if (TOLVANE_UNLIKELY(g_runtime_deadline == 0u) && runtime_yield_check()) return;
    TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(_bxt_08000B08);
    _clk += _cyc_08000B08;
    TOLVANE_NEXT(((_ram_base + 0u) + 0x0000000Cu));
    }
    g_cpu.R[15] = _ram_base + 12u;
    TOLVANE_COMMIT();
    TOLVANE_TAIL_DISPATCH(_ram_base + 12u);
)", true},
};

// Both decoders yield the same Instr type, so the callers need no mode-specific path. The Thumb
// branch narrows the encoding to 16 bits, which drops whatever stands in the upper half.
Instr decode(uint32_t encoding, uint32_t address, bool thumb) {
    return thumb ? armv4t::ThumbDecoder::decode(uint16_t(encoding), address)
                 : armv4t::ArmDecoder::decode(encoding, address);
}

// Generates the text for one row from a fresh context, so no setting carries over from an earlier
// row. Only the mode is set; the other fields keep their defaults, which is why these rows expect
// absolute addresses such as 0x03000004u instead of offsets from a base expression.
std::string instr_text(const InstrCase& c) {
    CodegenCtx ctx;
    // Set from the same field that picks the decoder below; a context in the other mode would not
    // describe the decoded instruction.
    ctx.thumb = c.thumb;
    return ArmCodegen::emit_instr(decode(c.encoding, c.address, c.thumb), ctx);
}

// Writes the low `width` bytes of value in little-endian order, the byte order of the instruction
// stream. The caller must keep offset + width within the image, since the vector's index operator
// makes no range check.
void put(std::vector<uint8_t>& image, uint32_t offset, uint32_t value, unsigned width) {
    // For 0xEB00003E with width 4 the bytes are 3E 00 00 EB; for 0x4728 with width 2 they are 28
    // 47. The cast keeps only the low eight bits of each shifted value.
    for (unsigned i = 0; i < width; ++i) image[offset + i] = uint8_t(value >> (8 * i));
}

// The cartridge bytes of the function cases.
std::vector<uint8_t> function_image() {
    // Offset 0 stands for address 0x08000000, so the 4 KiB cover 0x08000000 to 0x08000FFF. The
    // highest write ends at 0xB0C. Zero filling gives the gaps between the functions a fixed
    // content, which keeps the generated text the same from run to run.
    std::vector<uint8_t> rom(0x1000, 0);
    // The offset field 0x3E counts words from the instruction address + 8: 0x08000708 + 0x3E * 4
    // (0xF8) = 0x08000800.
    put(rom, 0x700, 0xEB00003E, 4);  // bl 0x08000800
    // This word lies outside the tested function at 0x08000700, yet that case depends on it.
    // Because LR is overwritten here before it is read, the expected text for the first BL is a
    // plain TOLVANE_TAIL_DISPATCH, without the tolvane_call_push and the R15 comparison that the
    // Thumb BL row has. An instruction here that read LR first would no longer match the case's
    // premise.
    put(rom, 0x800, 0xEB00003E, 4);  // bl 0x08000900: the callee's first act overwrites LR
    // The register list 0x30 has bits 4 and 5 set. It reappears in the expected text as the
    // 0x0030u mask of the bus path, and its two words give the 8 added to r13.
    put(rom, 0x900, 0xBC30, 2);      // pop {r4, r5}
    // The register number sits in bits 3 to 6: 0x28 >> 3 = 5. Since r5 was just popped from the
    // stack, the case expects the return form, with TOLVANE_SETTLE_RETURN and
    // tolvane_call_returns, although the register is not r14.
    put(rom, 0x902, 0x4728, 2);      // bx r5
    // This and the compare after it each cost 1u + _ws16. The expected fast path runs the pair
    // without a budget test in between, so it checks the sum, 2u + 2u * _ws16, up front and goes
    // to the S_ copy when the budget might run out on the way.
    put(rom, 0xA00, 0x3001, 2);      // adds r0, #1
    // The address of this compare is also the resume point of the loop case, so the slow copy
    // carries a label here that the resume switch can reach.
    put(rom, 0xA02, 0x280A, 2);      // cmp r0, #10
    // The low byte 0xFC is -4 halfwords, counted from the instruction address + 4: 0x08000A08 - 8
    // = 0x08000A00. Condition 1 is NE, the 0x1u passed to tolvane_lcond in the expected text.
    put(rom, 0xA04, 0xD1FC, 2);      // bne 0x08000A00
    // The low twelve bits of this word hold the immediate with its rotation. The expected guard
    // masks them out with 0xFFFFF000u and the value is read through tolvane_live_arm_immediate, so
    // a program that patches only the constant still matches.
    put(rom, 0xB00, 0xE3A00001, 4);  // mov r0, #1
    // Same scheme as the MOV before it, this time with a source register: rn is 2, rd is 1 and the
    // immediate is 4.
    put(rom, 0xB04, 0xE2821004, 4);  // add r1, r2, #4
    // There is no immediate to leave open here, so the expected guard compares all 32 bits.
    put(rom, 0xB08, 0xE12FFF1E, 4);  // bx lr
    return rom;
}

// Supplies the range and mode that a function finder would otherwise deliver. The end is
// exclusive: the ARM function at 0x08000700 holds one 4-byte instruction and ends at 0x08000704,
// the address its fall-through code dispatches to.
tolvane::Function function_of(uint32_t start) {
    tolvane::Function f;
    f.start = start;
    switch (start) {
    // A single BL. The range stops right behind it, so the callee at 0x08000800 stays outside and
    // can only be reached by a dispatch.
    case 0x08000700u: f.end = 0x08000704u; f.mode = tolvane::CpuMode::ARM; break;
    // Two halfwords, the POP and the BX, make up the whole range.
    case 0x08000900u: f.end = 0x08000904u; f.mode = tolvane::CpuMode::Thumb; break;
    // Three ARM words from 0x08000B00 up to, but not including, 0x08000B0C. The expected text ends
    // with a dispatch to _ram_base + 12u, which is the same end written as an offset.
    case 0x08000B00u:
        f.end = 0x08000B0Cu;
        f.mode = tolvane::CpuMode::ARM;
        // Gives the BX its label and its case in the resume switch. The ADD at 0x08000B04 is not
        // listed and has neither in the expected text.
        f.internal_targets = {0x08000B08u};
        break;
    // Takes every start that has no case of its own, which today means the loop at 0x08000A00. A
    // new function without its own branch would silently get this end address, and with a start
    // above 0x08000A06 its range would run backwards.
    default:
        f.end = 0x08000A06u;
        f.mode = tolvane::CpuMode::Thumb;
        // The first target lies inside the body and becomes a resume case. The second lies past
        // the end, 0x08000A06, and must not produce a case, because there would be no label for
        // its goto.
        f.internal_targets = {0x08000A02u, 0x08000A10u};
        break;
    }
    return f;
}

// Generates the body for one row. The image is rebuilt on each call and needs to live only until
// the text has been returned.
std::string function_text(const FunctionCase& c) {
    const std::vector<uint8_t> rom = function_image();
    // 0x08000000u is the address of the image's first byte, so the function at 0x08000900 is read
    // from rom[0x900]. The whole image is passed, not just the function's range, which puts the
    // callee's code within reach as well.
    return tolvane::emit_function_body_str(function_of(c.start), rom.data(), rom.size(), 0x08000000u, {}, nullptr,
                                           nullptr, c.native_ram);
}

// Uses non-fatal expectations, so one changed row does not hide the others. A deliberate change to
// the generator usually shows up as several differing rows at once.
TEST(CodegenText, InstructionTexts) {
    for (const InstrCase& c : kInstrCases) {
        // The row's name is printed with a failure; without it the report would show two long
        // strings and no hint of the case.
        SCOPED_TRACE(c.name);
        // The left side is a std::string, so == compares the characters and not the pointer.
        // Spacing and line order count as much as the code.
        EXPECT_EQ(instr_text(c), c.text);
    }
}

// Covers what single instructions can't show: entry and resume code, labels, the budget tests
// between instructions and the event block at the end.
TEST(CodegenText, FunctionBodies) {
    for (const FunctionCase& c : kFunctionCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(function_text(c), c.text);
    }
}

// A context that contradicts the instruction must raise std::invalid_argument instead of producing
// text. The messages are part of the check, because they tell which of the two rules refused the
// input.
TEST(CodegenText, ContractViolationsThrowWithTheirMessages) {
    struct Case {
        const char* name;
        uint32_t encoding;
        uint32_t address;
        // Copied to ctx.live_arm_immediate, which asks for the immediate to be read from memory at
        // run time. The first three rows set it on something that does not qualify.
        bool live_immediate;
        // The empty string means no run-time base, so the addresses stay absolute.
        const char* base;
        // Has to lie in the same memory region as the address for the base to be usable; one row
        // breaks just that.
        uint32_t func_start;
        const char* message;
    };
    // Each row breaks one condition. 0xE3B00001 is MOV with the S bit set, 0xE28F0001 has 15 in
    // its rn field, and 0xE3A00001 would qualify but comes without a base. In the fourth row the
    // address is in region 3 while the function starts in region 2. In the fifth both agree on
    // region 4, which is neither RAM nor cartridge.
    const Case cases[] = {
        {"a live immediate on MOVS", 0xE3B00001, 0x03000100u, true, "_ram_base", 0x03000100u,
         "live ARM immediate requires a guarded AL non-S MOV/ADD without PC operands"},
        {"a live immediate on ADD with rn = pc", 0xE28F0001, 0x03000100u, true, "_ram_base", 0x03000100u,
         "live ARM immediate requires a guarded AL non-S MOV/ADD without PC operands"},
        {"a live immediate without a run-time base", 0xE3A00001, 0x03000100u, true, "", 0x03000100u,
         "live ARM immediate requires a guarded AL non-S MOV/ADD without PC operands"},
        {"a run-time base for an address in another region", 0xE3A00001, 0x03000000u, false, "_ram_base", 0x02000100u,
         "runtime PC base requires canonical RAM/cartridge IR"},
        {"a run-time base for I/O space", 0xE3A00001, 0x04000000u, false, "_ram_base", 0x04000000u,
         "runtime PC base requires canonical RAM/cartridge IR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodegenCtx ctx;
        ctx.live_arm_immediate = c.live_immediate;
        ctx.pc_base_expr = c.base;
        ctx.func_start = c.func_start;
        // Only std::invalid_argument is caught. Another exception type leaves the test body, and
        // GoogleTest then reports it as a failure without running the remaining rows.
        try {
            ArmCodegen::emit_instr(decode(c.encoding, c.address, false), ctx);
            // Reached only when the generator returned normally. Without this line a violation
            // that went unnoticed would let the row pass.
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            // Compares the characters; both sides are C strings, and EXPECT_EQ would compare their
            // addresses.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// With a run-time base the addresses are offsets from the range start and the waits are read
// by the base's region.
TEST(CodegenText, RuntimeBaseAddressesAndCosts) {
    CodegenCtx ctx;
    ctx.pc_base_expr = "_ram_base";
    // All offsets below are measured from here, so 0x02000104 becomes _ram_base + 4.
    ctx.func_start = 0x02000100u;
    EXPECT_EQ(armv4t::pc_expr(0x02000104u, ctx), "(_ram_base + 0x00000004u)");
    // The wait class is still fixed when the text is written: a 16-bit, non-sequential fetch gives
    // n16. Only the table index moves to run time, where a base of 0x02000100 gives (base >> 24) &
    // 15 = 2.
    EXPECT_EQ(armv4t::cost_with_fetch(2, 0x02000104u, true, false, ctx),
              "2u + (uint32_t)g_runtime_waits.n16[(_ram_base >> 24) & 15u]");
    // The stored value is the word-aligned instruction address + 4, plus another 4. With the code
    // at its original place, 0x02000102 + 4 = 0x02000106, which masks to 0x02000104 and gives
    // 0x02000108. The mask has to be part of the text because the alignment depends on the base.
    EXPECT_EQ(armv4t::stm_pc_store_value(0x02000102u, true, ctx), "(((_ram_base + 0x00000006u) & ~2u) + 4u)");
    // The 0u at the end says ARM state. Compare the row for BL to the next instruction, where the
    // constant target lets the n32[8] and s32[8] terms be written inline; here the expected term
    // is a call that gets the address at run time.
    EXPECT_EQ(armv4t::known_refill_term(0x02000100u, false, ctx), "runtime_refill_cycles((_ram_base + 0x00000000u), 0u)");
}

// Checks how a fetch address and its kind turn into a cost expression: a table read, a folded
// constant, or the base cost alone.
TEST(CodegenText, FetchWaitClasses) {
    struct Case {
        // base is the cost before any fetch waits are added; it is always the first number in the
        // resulting text unless waits are folded into it.
        uint32_t base, addr;
        // Together these choose the table: s or n for sequential or not, 16 or 32 for the width.
        bool is16, sequential;
        const char* cost;
    };
    // Regions 2, 8 and 14 read the table at run time. Region 6 adds a constant wait to a 32-bit
    // fetch, so a base of 1 becomes 2u. The other rows expect the base unchanged, including
    // 0x10000000, whose top byte is 16: it must not wrap round to an index within the table.
    const Case cases[] = {
        {1, 0x08000578u, true, true, "1u + (uint32_t)g_runtime_waits.s16[8]"},
        {1, 0x0E000000u, false, false, "1u + (uint32_t)g_runtime_waits.n32[14]"},
        {1, 0x02000000u, false, true, "1u + (uint32_t)g_runtime_waits.s32[2]"},
        {1, 0x06000000u, false, true, "2u"},  // video RAM: one wait per 32-bit fetch
        {1, 0x05000000u, true, true, "1u"},
        {3, 0x03000000u, true, false, "3u"},
        {2, 0x00000100u, false, false, "2u"},
        {1, 0x0F000000u, false, false, "1u"},
        {3, 0x10000000u, false, false, "3u"},
    };
    const CodegenCtx ctx;
    for (const Case& c : cases) {
        // The trace prints the address in decimal, so a failure in the first row is labelled
        // 134219128 for 0x08000578.
        SCOPED_TRACE(c.addr);
        EXPECT_EQ(armv4t::cost_with_fetch(c.base, c.addr, c.is16, c.sequential, ctx), c.cost);
    }
}

// Operations without a lowering stop at run time and say so; an undefined encoding stops
// without counting as unsupported.
TEST(CodegenText, UnsupportedAndUndefined) {
    Instr blx = decode(0xE12FFF31, 0x03000000u, false);  // BLX r1: not ARMv4T
    // The operation is set by hand so that the generator meets one it has no lowering for,
    // whatever the decoder made of the word.
    blx.op = armv4t::IrOp::BLX;
    // Needed along with the operation: an instruction marked undefined takes the other path, which
    // stops with the name "undefined" and does not count as unsupported.
    blx.undefined = false;
    // Starts from MOV r0, r0, a valid encoding, and then replaces only the operation. That keeps
    // the UND operation apart from the undefined flag, which the last row tests with a really
    // undefined word.
    Instr und = decode(0xE1A00000, 0x03000004u, false);
    und.op = armv4t::IrOp::UND;
    const Instr undefined = decode(0xE7F000F0, 0x03000008u, false);
    const CodegenCtx ctx;
    struct Case {
        // Points at the locals above, which outlive the table.
        const Instr* in;
        const char* stop;
        bool unsupported;
    };
    const Case cases[] = {
        {&blx, "    runtime_unimplemented_op(\"blx\", 0x03000000u);\n    return;\n", true},
        {&und, "    runtime_unimplemented_op(\"UND\", 0x03000004u);\n    return;\n", true},
        {&undefined, "    runtime_unimplemented_op(\"undefined\", 0x03000008u);\n    return;\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        // Starts as the opposite of the expected result, so the check fails if emit_instr leaves
        // the flag untouched, in either direction.
        bool unsupported = !c.unsupported;
        const std::string text = ArmCodegen::emit_instr(*c.in, ctx, &unsupported);
        // Searches for the stop instead of comparing the full text, since other lines such as the
        // clock commit may come before it. The return is part of the searched string, so the stop
        // must also end the function.
        EXPECT_NE(text.find(c.stop), std::string::npos) << text;
        EXPECT_EQ(unsupported, c.unsupported);
    }
    // The unsupported operation sits between two undefined ones, so neither a first nor a last
    // instruction without the flag may hide it. All three count towards the block, even though the
    // first one's text already returns.
    const armv4t::CodegenBlock block = ArmCodegen::emit_block({undefined, blx, undefined}, ctx);
    EXPECT_TRUE(block.unsupported);
    EXPECT_EQ(block.count, 3u);
    // Undefined encodings alone must leave the block flag clear, however many there are.
    EXPECT_FALSE(ArmCodegen::emit_block({undefined, undefined}, ctx).unsupported);
}

// Patched immediates: with absolute addresses only a listed address asks the hook; with a
// run-time base every listed site of the instruction's memory class is compared at run time.
struct OverrideCase {
    const char* name;
    // Their difference becomes the offset in the generated text: 0x02000104 - 0x02000100 = 4.
    uint32_t address, func_start;
    // Empty for absolute addresses, as in the violation table; otherwise the expression that
    // stands for func_start at run time.
    const char* base;
    // Given in no particular order and with addresses of other memory classes mixed in, so that
    // the filtering and the order of the output are both tested.
    std::vector<uint32_t> sites;
    const char* setup;  // the operand line, or "" for none
};

// In the work RAM row, the sites 0x02000020 and 0x03000010 are kept and the two cartridge ones
// dropped. The result lists them in ascending order although the input has 0x03000010 first, so
// the text does not depend on how the unordered set iterates. The cartridge row keeps 0x08000300
// and drops 0x0E000000, which is not of its class. When no site remains, the instruction keeps its
// plain immediate and no _imm_ local appears.
const OverrideCase kOverrideCases[] = {
    {"a listed address", 0x08000300u, 0x08000300u, "", {0x08000300u, 0x08000310u},
     "    uint32_t _imm_08000300 = runtime_thumb_alu_immediate(0x08000300u, 0x00000000u);\n"},
    {"an address not listed", 0x08000302u, 0x08000300u, "", {0x08000300u}, ""},
    {"work RAM with a run-time base", 0x02000104u, 0x02000100u, "_ram_base",
     {0x08000300u, 0x03000010u, 0x08000100u, 0x02000020u},
     "    uint32_t _imm_02000104 = ((_ram_base + 0x00000004u) == 0x02000020u || (_ram_base + 0x00000004u) == "
     "0x03000010u) ? runtime_thumb_alu_immediate((_ram_base + 0x00000004u), 0x00000000u) : 0x00000000u;\n"},
    {"the cartridge with a run-time base", 0x08000104u, 0x08000100u, "_ram_base", {0x0E000000u, 0x08000300u, 0x02000020u},
     "    uint32_t _imm_08000104 = ((_ram_base + 0x00000004u) == 0x08000300u) ? "
     "runtime_thumb_alu_immediate((_ram_base + 0x00000004u), 0x00000000u) : 0x00000000u;\n"},
    {"no site of the class", 0x08000104u, 0x08000100u, "_ram_base", {0x02000020u}, ""},
};

// Generates CMP r0, #0 at the row's address. Its encoded immediate is 0, which is the 0x00000000u
// passed to the hook and used as the fallback when no site matches.
std::string override_text(const OverrideCase& c) {
    // The context stores only a pointer to this set, so it has to live until emit_instr has
    // returned.
    const std::unordered_set<uint32_t> sites(c.sites.begin(), c.sites.end());
    CodegenCtx ctx;
    // The context is built here and not through instr_text, so the mode must be set to fit the
    // Thumb decode below.
    ctx.thumb = true;
    ctx.func_start = c.func_start;
    ctx.pc_base_expr = c.base;
    ctx.alu_imm_override_sites = &sites;
    return ArmCodegen::emit_instr(decode(0x2800, c.address, true), ctx);  // cmp r0, #0
}

TEST(CodegenText, OverrideSites) {
    for (const OverrideCase& c : kOverrideCases) {
        SCOPED_TRACE(c.name);
        const std::string text = override_text(c);
        // Tests the first character: an empty string marks a row that expects no override.
        if (*c.setup) {
            EXPECT_NE(text.find(c.setup), std::string::npos) << text;
            // The leading comma limits the match to a use as an argument. The definition line
            // alone would also contain _imm_, and the flags might still be computed from the
            // encoded constant.
            EXPECT_NE(text.find(", _imm_"), std::string::npos) << "the flags read the replaced operand\n" << text;
        } else {
            // Looks for the bare name, so neither a definition nor a use may remain.
            EXPECT_EQ(text.find("_imm_"), std::string::npos) << text;
        }
    }
}

// Builds one source from all three tables and compiles it with each compiler, since text that
// matches a table could still be invalid C or C++.
TEST(CodegenText, EveryCaseCompilesUnderBothCompilers) {
    std::string unit = codegen_test::c_prelude();
    // Runs on through all three loops, which keeps the function names unique within the single
    // unit.
    int n = 0;
    // An instruction's text counts into the function's clock variable.
    const std::string clk = "    uint32_t _clk = 0u;\n";
    // Takes the expected text from the table, not freshly generated text; the two are the same
    // whenever InstructionTexts passes.
    for (const InstrCase& c : kInstrCases) unit += codegen_test::c_function("case_" + std::to_string(n++), clk + c.text);
    // No clock declaration is added here because a function body declares its own _clk; a second
    // one in the same scope would not compile. The text is generated anew, so it is the current
    // output that gets compiled.
    for (const FunctionCase& c : kFunctionCases)
        unit += codegen_test::c_function("case_" + std::to_string(n++), function_text(c));
    for (const OverrideCase& c : kOverrideCases) {
        // A row with a run-time base refers to _ram_base, which only a full native-RAM body
        // declares for itself. The other rows get no declaration they would leave unused.
        const std::string base = *c.base ? "    const uint32_t _ram_base = g_runtime_native_ram_base;\n" : "";
        unit += codegen_test::c_function("case_" + std::to_string(n++), clk + base + override_text(c));
    }
    // A jump to a label that does not exist must be refused, or a pass would prove nothing.
    const std::string broken = codegen_test::c_prelude() + codegen_test::c_function("broken", "    goto L_00000000;\n");
    // Shared by both compilers and declared outside the loop, so it outlives every compile that
    // writes into it.
    codegen_test::ScratchDir dir;
    for (const codegen_test::Compiler compiler : {codegen_test::Compiler::Tcc, codegen_test::Compiler::Gxx}) {
        SCOPED_TRACE(codegen_test::compiler_name(compiler));
        // Comes first for each compiler and shows that its result can be negative at all.
        EXPECT_FALSE(codegen_test::compile_unit(compiler, broken, dir.path(), "broken", false, nullptr).ok);
        const codegen_test::CompileResult r =
            codegen_test::compile_unit(compiler, unit, dir.path(), "cases", false, nullptr);
        // The compiler's log goes into the failure message, since the expectation alone would only
        // say that ok was false.
        EXPECT_TRUE(r.ok) << r.log;
    }
}

} // namespace
