/*
 * Turns one 16-bit Thumb halfword, together with its pc, into an Instr, the record type shared by
 * all formats. One general entry point stands beside separate functions for the formats and one
 * for undefined encodings. The class declares no data members, so it keeps nothing between one
 * halfword and the next.
 */
#pragma once
// Thumb (16-bit) instruction decoder: each halfword becomes the ARM operation doing its work.
#include "armv4t/arm_ir.h"

namespace armv4t {

class ThumbDecoder {
public:
    static Instr decode(uint16_t halfword, uint32_t pc);

    static Instr fmt1_shift_imm(uint16_t hw, uint32_t pc);
    static Instr fmt2_add_sub(uint16_t hw, uint32_t pc);
    static Instr fmt3_alu_imm(uint16_t hw, uint32_t pc);
    static Instr fmt4_alu_reg(uint16_t hw, uint32_t pc);
    static Instr fmt5_hi_reg(uint16_t hw, uint32_t pc);
    // The halfword holds just an offset, so the address loaded from depends on pc as well.
    static Instr fmt6_pc_rel_load(uint16_t hw, uint32_t pc);
    static Instr fmt7_ldst_reg(uint16_t hw, uint32_t pc);
    static Instr fmt8_ldst_sext_reg(uint16_t hw, uint32_t pc);
    static Instr fmt9_ldst_imm(uint16_t hw, uint32_t pc);
    static Instr fmt10_ldst_halfword_imm(uint16_t hw, uint32_t pc);
    static Instr fmt11_sp_rel(uint16_t hw, uint32_t pc);
    static Instr fmt12_load_address(uint16_t hw, uint32_t pc);
    static Instr fmt13_add_sub_sp(uint16_t hw, uint32_t pc);
    static Instr fmt14_pushpop(uint16_t hw, uint32_t pc);
    static Instr fmt15_multi_ldst(uint16_t hw, uint32_t pc);
    static Instr fmt16_cond_branch(uint16_t hw, uint32_t pc);
    static Instr fmt17_swi(uint16_t hw, uint32_t pc);
    static Instr fmt18_uncond_branch(uint16_t hw, uint32_t pc);
    // A Thumb long branch with link is a pair of halfwords, and this signature takes one at a
    // time.
    static Instr fmt19_long_branch(uint16_t hw, uint32_t pc);
    static Instr undefined(uint16_t hw, uint32_t pc);
};

} // namespace armv4t
