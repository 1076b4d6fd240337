/*
 * Turns one 16-bit Thumb halfword and its address into an Instr, the record that describes the
 * operation, its operands and its control-flow effects. ThumbDecoder::decode picks a format from
 * the top bits and hands over to one fmt method, which starts from base() and fills in the fields
 * its encoding defines. Encodings with no match come back as IrOp::UND instead of raising an
 * error. Nothing here reads or writes member state, so a result depends only on the halfword and
 * the address passed in.
 */
#include "armv4t/thumb_decode.h"

namespace armv4t {

namespace {

// Both ends are inclusive, so bits(hw, 10, 6) gives a 5-bit value. The range must be narrower than
// 32 bits, because shifting 1u by 32 is undefined; the widest field read here has 11.
inline uint32_t bits(uint32_t w, int hi, int lo) { return (w >> lo) & ((1u << (hi - lo + 1)) - 1); }
inline bool bit(uint32_t w, int n) { return (w >> n) & 1; }

Instr base(uint16_t hw, uint32_t pc) {
    Instr in;
    in.address = pc;
    in.thumb = true;
    in.raw = hw;
    // Only fmt16_cond_branch replaces this condition. Fields that a format leaves alone keep the
    // defaults of Instr.
    in.cond = Cond::AL;
    return in;
}

Op2 reg_op(uint8_t rm) {
    Op2 o;
    o.is_reg = true;
    o.rm = rm;
    return o;
}

Op2 imm_op(uint32_t v) {
    Op2 o;
    o.imm = v;
    // Thumb immediates are not rotated, so there is no shifter carry and a flag-setting MOV must
    // leave C as it was.
    o.imm_carry = kCarryUnchanged;
    return o;
}

// Formats 6 to 11: immediate or register offset, pre-indexed, added, no write-back.
void ldst_common(Instr& in) {
    in.pre_index = true;
    in.add_offset = true;
}

} // namespace

Instr ThumbDecoder::undefined(uint16_t hw, uint32_t pc) {
    Instr in = base(hw, pc);
    in.op = IrOp::UND;
    in.undefined = true;
    return in;
}

Instr ThumbDecoder::fmt1_shift_imm(uint16_t hw, uint32_t pc) {
    // Shift kind 3 in this field marks the add/subtract format, which decode already sends to
    // fmt2_add_sub; the test covers a direct call.
    if (bits(hw, 12, 11) == 3) return undefined(hw, pc);
    Instr in = base(hw, pc);
    in.op = IrOp::MOV;
    in.set_flags = true;
    in.rd = bits(hw, 2, 0);
    in.op2 = reg_op(bits(hw, 5, 3));
    in.op2.shift = bits(hw, 12, 11);
    // Stored as encoded. For LSR and ASR the architecture uses 0 to mean a shift by 32, and that
    // is not converted here.
    in.op2.shift_amount = bits(hw, 10, 6);
    return in;
}

Instr ThumbDecoder::fmt2_add_sub(uint16_t hw, uint32_t pc) {
    Instr in = base(hw, pc);
    in.op = bit(hw, 9) ? IrOp::SUB : IrOp::ADD;
    in.set_flags = true;
    in.rd = bits(hw, 2, 0);
    in.rn = bits(hw, 5, 3);
    // The same three bits hold either a value from 0 to 7 or a register number, chosen by bit 10.
    in.op2 = bit(hw, 10) ? imm_op(bits(hw, 8, 6)) : reg_op(bits(hw, 8, 6));
    return in;
}

Instr ThumbDecoder::fmt3_alu_imm(uint16_t hw, uint32_t pc) {
    static constexpr IrOp ops[4] = {IrOp::MOV, IrOp::CMP, IrOp::ADD, IrOp::SUB};
    Instr in = base(hw, pc);
    in.op = ops[bits(hw, 12, 11)];
    in.set_flags = true;
    // There is one register field, so it serves as both destination and first operand.
    in.rd = in.rn = bits(hw, 10, 8);
    in.op2 = imm_op(bits(hw, 7, 0));
    return in;
}

Instr ThumbDecoder::fmt4_alu_reg(uint16_t hw, uint32_t pc) {
    // Indexed by the 4-bit opcode. The four MOV entries are the register shifts, and RSB stands
    // for NEG; the switch below gives these and MUL their own operand layouts.
    static constexpr IrOp ops[16] = {
        IrOp::AND, IrOp::EOR, IrOp::MOV, IrOp::MOV, IrOp::MOV, IrOp::ADC, IrOp::SBC, IrOp::MOV,
        IrOp::TST, IrOp::RSB, IrOp::CMP, IrOp::CMN, IrOp::ORR, IrOp::MUL, IrOp::BIC, IrOp::MVN,
    };
    const uint32_t idx = bits(hw, 9, 6);
    const uint8_t rd = bits(hw, 2, 0), rs = bits(hw, 5, 3);
    Instr in = base(hw, pc);
    in.op = ops[idx];
    in.set_flags = true;
    in.rd = in.rn = rd;
    switch (idx) {
    case 13:  // MUL Rd = Rd * Rs
        in.rm = rd;
        in.rs = rs;
        break;
    case 9:   // NEG: 0 - Rs
        in.rn = rs;
        in.op2 = imm_op(0);
        break;
    // Rd = Rd shifted by Rs becomes a MOV whose operand is Rd itself. With shift_by_reg set,
    // shift_amount holds the number of the register Rs, not a bit count.
    case 2: case 3: case 4: case 7: {
        static constexpr uint8_t kinds[8] = {0, 0, kLsl, kLsr, kAsr, 0, 0, kRor};
        in.op2 = reg_op(rd);
        in.op2.shift = kinds[idx];
        in.op2.shift_by_reg = true;
        in.op2.shift_amount = rs;
        break;
    }
    default:
        in.op2 = reg_op(rs);
        break;
    }
    return in;
}

Instr ThumbDecoder::fmt5_hi_reg(uint16_t hw, uint32_t pc) {
    Instr in = base(hw, pc);
    // Bit 7 extends the 3-bit field to reach r8 to r15. In 0x46F7 bit 7 is 1 and the low bits are
    // 7, so rd is 15, while rs is 14.
    const uint8_t rd = uint8_t(bit(hw, 7) * 8 + bits(hw, 2, 0));
    const uint8_t rs = uint8_t(bits(hw, 6, 3));
    switch (bits(hw, 9, 8)) {
    case 0:
    case 2:
        in.op = bits(hw, 9, 8) == 0 ? IrOp::ADD : IrOp::MOV;
        in.rd = in.rn = rd;
        in.op2 = reg_op(rs);
        // Writing r15 is a jump to a run-time value. Only BX through r14 is marked as a return, so
        // MOV pc, lr counts as a plain indirect branch.
        if (rd == 15) in.is_branch = in.is_indirect = in.writes_pc = true;
        break;
    case 1:
        in.op = IrOp::CMP;
        in.set_flags = true;
        in.rd = in.rn = rd;
        in.op2 = reg_op(rs);
        break;
    default:
        in.op = IrOp::BX;
        in.rm = rs;
        in.exchange = in.is_branch = in.is_indirect = true;
        in.is_return = rs == 14;
        break;
    }
    return in;
}

Instr ThumbDecoder::fmt6_pc_rel_load(uint16_t hw, uint32_t pc) {
    Instr in = base(hw, pc);
    in.op = IrOp::LDR;
    in.rd = bits(hw, 10, 8);
    in.mem_base = 15;
    ldst_common(in);
    in.offset_imm = bits(hw, 7, 0) * 4;
    return in;
}

Instr ThumbDecoder::fmt7_ldst_reg(uint16_t hw, uint32_t pc) {
    Instr in = base(hw, pc);
    const bool load = bit(hw, 11), byte = bit(hw, 10);
    // The arithmetic needs IrOp to list LDR, STR, LDRB and STRB consecutively; a byte store, for
    // example, is LDR + 3. Reordering the enum would break this and fmt9_ldst_imm.
    in.op = IrOp(uint16_t(IrOp::LDR) + (load ? 0 : 1) + (byte ? 2 : 0));
    in.byte_access = byte;
    in.rd = bits(hw, 2, 0);
    in.mem_base = bits(hw, 5, 3);
    in.offset_is_reg = true;
    in.offset_rm = bits(hw, 8, 6);
    ldst_common(in);
    return in;
}

Instr ThumbDecoder::fmt8_ldst_sext_reg(uint16_t hw, uint32_t pc) {
    static constexpr IrOp ops[4] = {IrOp::STRH, IrOp::LDRSB, IrOp::LDRH, IrOp::LDRSH};
    Instr in = base(hw, pc);
    in.op = ops[bits(hw, 11, 10)];
    in.rd = bits(hw, 2, 0);
    in.mem_base = bits(hw, 5, 3);
    in.offset_is_reg = true;
    in.offset_rm = bits(hw, 8, 6);
    ldst_common(in);
    return in;
}

Instr ThumbDecoder::fmt9_ldst_imm(uint16_t hw, uint32_t pc) {
    Instr in = base(hw, pc);
    const bool load = bit(hw, 11), byte = bit(hw, 12);
    in.op = IrOp(uint16_t(IrOp::LDR) + (load ? 0 : 1) + (byte ? 2 : 0));
    in.rd = bits(hw, 2, 0);
    in.mem_base = bits(hw, 5, 3);
    // Word offsets are encoded in units of four bytes: a field of 5 means 20 for a word but 5 for
    // a byte.
    in.offset_imm = bits(hw, 10, 6) * (byte ? 1 : 4);
    ldst_common(in);
    return in;
}

Instr ThumbDecoder::fmt10_ldst_halfword_imm(uint16_t hw, uint32_t pc) {
    Instr in = base(hw, pc);
    in.op = bit(hw, 11) ? IrOp::LDRH : IrOp::STRH;
    in.rd = bits(hw, 2, 0);
    in.mem_base = bits(hw, 5, 3);
    in.offset_imm = bits(hw, 10, 6) * 2;
    ldst_common(in);
    return in;
}

Instr ThumbDecoder::fmt11_sp_rel(uint16_t hw, uint32_t pc) {
    Instr in = base(hw, pc);
    in.op = bit(hw, 11) ? IrOp::LDR : IrOp::STR;
    in.rd = bits(hw, 10, 8);
    in.mem_base = 13;
    in.offset_imm = bits(hw, 7, 0) * 4;
    ldst_common(in);
    return in;
}

Instr ThumbDecoder::fmt12_load_address(uint16_t hw, uint32_t pc) {
    Instr in = base(hw, pc);
    in.op = IrOp::ADD;
    in.rd = bits(hw, 10, 8);
    // set_flags is not touched, as forming an address from SP or PC leaves the condition flags
    // alone.
    in.rn = bit(hw, 11) ? 13 : 15;
    in.op2 = imm_op(bits(hw, 7, 0) * 4);
    return in;
}

Instr ThumbDecoder::fmt13_add_sub_sp(uint16_t hw, uint32_t pc) {
    Instr in = base(hw, pc);
    in.op = bit(hw, 7) ? IrOp::SUB : IrOp::ADD;
    in.rd = in.rn = 13;
    // The offset is a magnitude from 0 to 508 with its sign in bit 7, hence the choice between ADD
    // and SUB.
    in.op2 = imm_op(bits(hw, 6, 0) * 4);
    return in;
}

Instr ThumbDecoder::fmt14_pushpop(uint16_t hw, uint32_t pc) {
    Instr in = base(hw, pc);
    const bool load = bit(hw, 11), r = bit(hw, 8);
    in.block_base = 13;
    in.block_writeback = true;
    in.reg_list = uint16_t(bits(hw, 7, 0));
    if (load) {
        in.op = IrOp::LDM;
        in.block_up = true;
        in.block_load = true;
        if (r) {
            // Bit 8 adds PC to a pop and LR to a push. So 0xBD10 gives the list 0x8010 (r4, pc),
            // and loading pc makes it a return; 0xB510 gives 0x4010 (r4, lr).
            in.reg_list |= 0x8000;
            in.is_branch = in.is_return = in.is_indirect = in.writes_pc = true;
        }
    } else {
        in.op = IrOp::STM;
        in.block_pre = true;
        if (r) in.reg_list |= 0x4000;
    }
    return in;
}

Instr ThumbDecoder::fmt15_multi_ldst(uint16_t hw, uint32_t pc) {
    Instr in = base(hw, pc);
    in.block_load = bit(hw, 11);
    in.op = in.block_load ? IrOp::LDM : IrOp::STM;
    in.block_base = bits(hw, 10, 8);
    in.block_up = true;
    in.block_writeback = true;
    in.reg_list = uint16_t(bits(hw, 7, 0));
    return in;
}

Instr ThumbDecoder::fmt16_cond_branch(uint16_t hw, uint32_t pc) {
    if (bits(hw, 11, 8) == 0xF) return fmt17_swi(hw, pc);
    Instr in = base(hw, pc);
    in.op = IrOp::B;
    in.cond = Cond(bits(hw, 11, 8));
    int32_t off = int32_t(int8_t(bits(hw, 7, 0)));
    // Offsets count halfwords from pc + 4, as the PC reads two instructions ahead. For 0xD0FE the
    // signed byte is -2, so the target is pc itself.
    in.target = pc + 4 + uint32_t(off) * 2u;
    in.is_branch = true;
    return in;
}

Instr ThumbDecoder::fmt17_swi(uint16_t hw, uint32_t pc) {
    Instr in = base(hw, pc);
    in.op = IrOp::SWI;
    in.aux_imm = bits(hw, 7, 0);
    return in;
}

Instr ThumbDecoder::fmt18_uncond_branch(uint16_t hw, uint32_t pc) {
    Instr in = base(hw, pc);
    in.op = IrOp::B;
    // Moves bit 10 up to the sign position and back, which sign-extends the 11-bit field: 0x7FE
    // becomes -2.
    int32_t off = int32_t(uint32_t(bits(hw, 10, 0)) << 21) >> 21;
    in.target = pc + 4 + uint32_t(off) * 2u;
    in.is_branch = true;
    return in;
}

Instr ThumbDecoder::fmt19_long_branch(uint16_t hw, uint32_t pc) {
    Instr in = base(hw, pc);
    // BL is a pair of halfwords, each decoded alone, and both are marked as calls.
    in.link = in.is_branch = in.is_call = true;
    if (bit(hw, 11)) {
        in.op = IrOp::BL_LO;
        in.aux_imm = bits(hw, 10, 0) * 2;
    } else {
        in.op = IrOp::BL_HI;
        int32_t off = int32_t(uint32_t(bits(hw, 10, 0)) << 21) >> 21;
        // This is only the upper part of the destination; the low half's aux_imm must be added.
        // With pc 0x08000000, a high field of 0 and a low field of 8, that is 0x08000004 + 0x10 =
        // 0x08000014.
        in.target = pc + 4 + uint32_t(off) * 4096u;
    }
    return in;
}

Instr ThumbDecoder::decode(uint16_t hw, uint32_t pc) {
    switch (bits(hw, 15, 13)) {
    case 0:
        return bits(hw, 12, 11) == 3 ? fmt2_add_sub(hw, pc) : fmt1_shift_imm(hw, pc);
    case 1:
        return fmt3_alu_imm(hw, pc);
    case 2:
        // The order matters: each test relies on the earlier ones having failed, and whatever
        // reaches the last line has bit 12 set.
        if (bits(hw, 12, 10) == 0) return fmt4_alu_reg(hw, pc);
        if (bits(hw, 12, 10) == 1) return fmt5_hi_reg(hw, pc);
        if (bits(hw, 12, 11) == 1) return fmt6_pc_rel_load(hw, pc);
        return bit(hw, 9) ? fmt8_ldst_sext_reg(hw, pc) : fmt7_ldst_reg(hw, pc);
    case 3:
        return fmt9_ldst_imm(hw, pc);
    case 4:
        return bit(hw, 12) ? fmt11_sp_rel(hw, pc) : fmt10_ldst_halfword_imm(hw, pc);
    case 5:
        if (!bit(hw, 12)) return fmt12_load_address(hw, pc);
        if (bits(hw, 12, 8) == 0x10) return fmt13_add_sub_sp(hw, pc);
        if (bits(hw, 10, 9) == 2) return fmt14_pushpop(hw, pc);
        return undefined(hw, pc);
    case 6:
        if (bit(hw, 12) == 0) return fmt15_multi_ldst(hw, pc);
        return fmt16_cond_branch(hw, pc);  // condition 1111 is the SWI
    default:
        switch (bits(hw, 12, 11)) {
        case 0: return fmt18_uncond_branch(hw, pc);
        // This pattern is the BLX suffix from ARMv5 on, and ARMv4T does not define it.
        case 1: return undefined(hw, pc);
        default: return fmt19_long_branch(hw, pc);
        }
    }
}

} // namespace armv4t
