#pragma once
// The decoded-instruction record shared by both decoders, the interpreter and the recompiler,
// plus its one-line text and the cycle helpers interpreted and translated code share.
#include <cstdint>
#include <string>

namespace armv4t {

enum class Cond : uint8_t {
    EQ = 0, NE, CS, CC, MI, PL, VS, VC, HI, LS, GE, LT, GT, LE, AL, NV
};

// Values are part of the interface: the cycle helpers test ranges and bit sets of them.
enum class IrOp : uint16_t {
    UND = 0,
    AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN,
    B, BL, BX, BLX, BL_HI, BL_LO,
    LDR, STR, LDRB, STRB, LDRH, STRH, LDRSB, LDRSH,
    LDM, STM, SWP, SWPB,
    MUL, MLA, UMULL, UMLAL, SMULL, SMLAL,
    SWI, MRS, MSR,
};
constexpr uint16_t kIrOpCount = 44;

enum ShiftKind : uint8_t { kLsl = 0, kLsr = 1, kAsr = 2, kRor = 3, kRrx = 4 };

// Carry-out marker of an immediate whose rotation was 0: the C flag keeps its value.
constexpr uint32_t kCarryUnchanged = 2;

struct Op2 {
    bool is_reg = false;
    uint32_t imm = 0;
    uint32_t imm_carry = 0;
    uint8_t rm = 0;
    uint8_t shift = 0;
    bool shift_by_reg = false;
    uint8_t shift_amount = 0;
};

struct Instr {
    uint32_t address = 0;
    bool thumb = false;
    uint32_t raw = 0;
    Cond cond = Cond::EQ;
    IrOp op = IrOp::UND;
    bool set_flags = false;
    uint8_t rd = 0;
    uint8_t rn = 0;
    uint8_t rs = 0;
    uint8_t rm = 0;
    Op2 op2;
    uint8_t mem_base = 0;
    bool pre_index = false;
    bool add_offset = false;
    bool writeback = false;
    bool byte_access = false;
    bool offset_is_reg = false;
    uint32_t offset_imm = 0;
    uint8_t offset_rm = 0;
    uint8_t offset_shift = 0;
    uint8_t offset_amount = 0;
    uint8_t block_base = 0;
    bool block_pre = false;
    bool block_up = false;
    bool block_user = false;
    bool block_writeback = false;
    bool block_load = false;
    uint16_t reg_list = 0;
    uint32_t target = 0;
    bool link = false;
    bool exchange = false;
    uint32_t aux_imm = 0;
    uint8_t psr_mask = 0;
    bool use_spsr = false;
    bool is_branch = false;
    bool is_call = false;
    bool is_return = false;
    bool is_indirect = false;
    bool writes_pc = false;
    bool undefined = false;
};

std::string format_ir(const Instr& instr);
const char* cond_text(Cond cond);
const char* ir_op_name(IrOp op);
std::string op2_text(const Op2& op2);

// Cycles of an instruction before memory, refill and fetch waits, and whether the fetch that
// overlaps it is non-sequential. Inline so the interpreter's per-operation steps fold them.
constexpr int instr_cycle_base(IrOp op) {
    const unsigned v = unsigned(op);
    if (v < 17 || v > 41) return 1;
    if ((0x37540u >> (v - 17)) & 1) return 2;
    if ((0x100002Fu >> (v - 17)) & 1) return 3;
    return 1;
}
constexpr bool next_fetch_nonsequential(IrOp op) {
    const unsigned v = unsigned(op);
    return (v >= 23 && v <= 32) || (v >= 35 && v <= 40);
}
uint32_t mul_wait_cycles(uint32_t value, bool signed_rule, uint32_t base);

} // namespace armv4t
