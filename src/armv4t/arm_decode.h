#pragma once
// ARM (32-bit) instruction decoder: a pure function of (word, address).
#include "armv4t/arm_ir.h"

namespace armv4t {

class ArmDecoder {
public:
    static Instr decode(uint32_t word, uint32_t pc);

    // Each decodes `word` as its class without checking that the word belongs to it.
    static Instr decode_data_processing(uint32_t word, uint32_t pc);
    static Instr decode_branch(uint32_t word, uint32_t pc);
    static Instr decode_branch_exchange(uint32_t word, uint32_t pc);
    static Instr decode_single_data_transfer(uint32_t word, uint32_t pc);
    static Instr decode_halfword_transfer(uint32_t word, uint32_t pc);
    static Instr decode_block_data_transfer(uint32_t word, uint32_t pc);
    static Instr decode_swap(uint32_t word, uint32_t pc);
    static Instr decode_multiply(uint32_t word, uint32_t pc);
    static Instr decode_multiply_long(uint32_t word, uint32_t pc);
    static Instr decode_psr_transfer(uint32_t word, uint32_t pc);
    static Instr decode_software_interrupt(uint32_t word, uint32_t pc);
    static Instr decode_undefined(uint32_t word, uint32_t pc);
    static Op2 decode_op2(uint32_t word);
};

} // namespace armv4t
