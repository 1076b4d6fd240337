/*
 * Turns one 32-bit ARM word and its address into an Instr. decode tests the word's class bits in a
 * fixed order and hands it to one class decoder, which starts from base for the common fields and
 * then fills in its own operands and control-flow flags. Words that match no class, and halfword
 * forms with no meaning, end in decode_undefined, so a caller gets a filled Instr for any input.
 * No state is kept between calls. Several decoders compute the op by adding encoding bits to an
 * IrOp value, so they depend on the order of that enum.
 */
#include "armv4t/arm_decode.h"

namespace armv4t {

namespace {

// Extracts bits hi..lo inclusive: bits(0xE0810002, 19, 16) is 1. The field must be narrower than
// 32 bits, since a full-width mask would shift by 32, which is undefined.
inline uint32_t bits(uint32_t w, int hi, int lo) { return (w >> lo) & ((1u << (hi - lo + 1)) - 1); }
inline bool bit(uint32_t w, int n) { return (w >> n) & 1; }

// Indexed by opcode bits 24..21, so the order is that of the encoding.
constexpr IrOp dp_ops[16] = {
    IrOp::AND, IrOp::EOR, IrOp::SUB, IrOp::RSB, IrOp::ADD, IrOp::ADC, IrOp::SBC, IrOp::RSC,
    IrOp::TST, IrOp::TEQ, IrOp::CMP, IrOp::CMN, IrOp::ORR, IrOp::MOV, IrOp::BIC, IrOp::MVN,
};

Instr base(uint32_t word, uint32_t pc) {
    Instr in;
    in.address = pc;
    in.thumb = false;
    in.raw = word;
    in.cond = Cond(bits(word, 31, 28));
    return in;
}

// The 4-bit field counts steps of two: 0x4FF rotates 0xFF right by 8, giving 0xFF000000 with carry
// 1. Rotation 0 is a separate case because it leaves the carry alone and would otherwise shift
// left by 32.
Op2 rotated_imm(uint32_t word) {
    Op2 o;
    uint32_t rot = bits(word, 11, 8) * 2;
    uint32_t v = bits(word, 7, 0);
    o.imm = rot ? ((v >> rot) | (v << (32 - rot))) : v;
    o.imm_carry = rot ? (o.imm >> 31) : kCarryUnchanged;
    return o;
}

bool is_compare(IrOp op) {
    return op == IrOp::TST || op == IrOp::TEQ || op == IrOp::CMP || op == IrOp::CMN;
}

} // namespace

Op2 ArmDecoder::decode_op2(uint32_t word) {
    if (bit(word, 25)) return rotated_imm(word);
    Op2 o;
    o.is_reg = true;
    o.rm = bits(word, 3, 0);
    o.shift = bits(word, 6, 5);
    if (bit(word, 4)) {
        // From here shift_amount holds a register number, not a count.
        o.shift_by_reg = true;
        o.shift_amount = bits(word, 11, 8);
    } else {
        o.shift_amount = bits(word, 11, 7);
        // ROR by an immediate 0 is the encoding of RRX. LSR and ASR keep their raw 0, which in the
        // ARM encoding means 32.
        if (bits(word, 11, 4) == 0x06) { o.shift = kRrx; o.shift_amount = 0; }
    }
    return o;
}

Instr ArmDecoder::decode_data_processing(uint32_t word, uint32_t pc) {
    Instr in = base(word, pc);
    in.op = dp_ops[bits(word, 24, 21)];
    in.set_flags = bit(word, 20);
    in.rn = bits(word, 19, 16);
    in.rd = bits(word, 15, 12);
    in.op2 = decode_op2(word);
    // Compares have no destination, so 15 in their rd field is not a write to the PC.
    if (in.rd == 15 && !is_compare(in.op)) in.is_branch = in.is_indirect = in.writes_pc = true;
    return in;
}

Instr ArmDecoder::decode_psr_transfer(uint32_t word, uint32_t pc) {
    Instr in = base(word, pc);
    in.use_spsr = bit(word, 22);
    if (!bit(word, 21)) {
        in.op = IrOp::MRS;
        in.rd = bits(word, 15, 12);
        return in;
    }
    in.op = IrOp::MSR;
    in.psr_mask = bits(word, 19, 16);
    if (bit(word, 25)) {
        in.op2 = rotated_imm(word);
    } else {
        in.op2.is_reg = true;
        in.op2.rm = bits(word, 3, 0);
    }
    return in;
}

Instr ArmDecoder::decode_branch(uint32_t word, uint32_t pc) {
    Instr in = base(word, pc);
    in.link = in.is_call = bit(word, 24);
    in.op = in.link ? IrOp::BL : IrOp::B;
    // Shifting up and back sign-extends the 24-bit word offset. For 0xEAFFFFFE it is -2, so the
    // target is pc + 8 - 8, a branch to itself.
    int32_t off = int32_t(word << 8) >> 8;
    in.target = pc + 8 + uint32_t(off) * 4u;
    in.is_branch = true;
    return in;
}

Instr ArmDecoder::decode_branch_exchange(uint32_t word, uint32_t pc) {
    Instr in = base(word, pc);
    in.op = IrOp::BX;
    in.rm = bits(word, 3, 0);
    in.exchange = in.is_branch = in.is_indirect = true;
    in.is_return = in.rm == 14;
    return in;
}

Instr ArmDecoder::decode_single_data_transfer(uint32_t word, uint32_t pc) {
    Instr in = base(word, pc);
    const bool load = bit(word, 20), byte = bit(word, 22);
    // Needs the enum order LDR, STR, LDRB, STRB: a byte store adds 1 + 2 and lands on STRB.
    in.op = IrOp(uint16_t(IrOp::LDR) + (load ? 0 : 1) + (byte ? 2 : 0));
    in.mem_base = bits(word, 19, 16);
    in.rd = bits(word, 15, 12);
    in.pre_index = bit(word, 24);
    in.add_offset = bit(word, 23);
    // Post-indexed forms write the base back whatever bit 21 says.
    in.writeback = !bit(word, 24) || bit(word, 21);
    in.byte_access = byte;
    in.offset_is_reg = bit(word, 25);
    if (in.offset_is_reg) {
        in.offset_rm = bits(word, 3, 0);
        in.offset_shift = bits(word, 6, 5);
        in.offset_amount = bits(word, 11, 7);
        if (in.offset_shift == kRor && in.offset_amount == 0) in.offset_shift = kRrx;
    } else {
        in.offset_imm = bits(word, 11, 0);
    }
    if (load && in.rd == 15) in.is_branch = in.is_indirect = in.writes_pc = true;
    return in;
}

Instr ArmDecoder::decode_halfword_transfer(uint32_t word, uint32_t pc) {
    const bool load = bit(word, 20);
    const uint32_t sh = bits(word, 6, 5);
    IrOp op;
    // Bits 6..5 of 0, and stores with 2 or 3, have no halfword meaning here and become undefined.
    if (!load && sh == 1) op = IrOp::STRH;
    else if (load && sh == 1) op = IrOp::LDRH;
    else if (load && sh == 2) op = IrOp::LDRSB;
    else if (load && sh == 3) op = IrOp::LDRSH;
    else return decode_undefined(word, pc);
    Instr in = base(word, pc);
    in.op = op;
    in.mem_base = bits(word, 19, 16);
    in.rd = bits(word, 15, 12);
    in.pre_index = bit(word, 24);
    in.add_offset = bit(word, 23);
    in.writeback = !bit(word, 24) || bit(word, 21);
    // The sense is reversed from the word transfer: here a clear bit selects the register offset.
    in.offset_is_reg = !bit(word, 22);
    // The 8-bit offset is split around bits 7..4: nibbles 0xA and 0x4 give 0xA4.
    if (in.offset_is_reg) in.offset_rm = bits(word, 3, 0);
    else in.offset_imm = (bits(word, 11, 8) << 4) | bits(word, 3, 0);
    return in;
}

Instr ArmDecoder::decode_block_data_transfer(uint32_t word, uint32_t pc) {
    Instr in = base(word, pc);
    in.block_load = bit(word, 20);
    in.op = in.block_load ? IrOp::LDM : IrOp::STM;
    in.block_base = bits(word, 19, 16);
    in.block_pre = bit(word, 24);
    in.block_up = bit(word, 23);
    in.block_user = bit(word, 22);
    in.block_writeback = bit(word, 21);
    in.reg_list = uint16_t(bits(word, 15, 0));
    // An empty list counts as loading r15, so it ends the flow just as a list with bit 15 does.
    if (in.block_load && (in.reg_list == 0 || (in.reg_list & 0x8000)))
        in.is_branch = in.is_return = in.is_indirect = in.writes_pc = true;
    return in;
}

Instr ArmDecoder::decode_swap(uint32_t word, uint32_t pc) {
    Instr in = base(word, pc);
    in.op = bit(word, 22) ? IrOp::SWPB : IrOp::SWP;
    in.rn = bits(word, 19, 16);
    in.rd = bits(word, 15, 12);
    in.rm = bits(word, 3, 0);
    return in;
}

Instr ArmDecoder::decode_multiply(uint32_t word, uint32_t pc) {
    Instr in = base(word, pc);
    in.op = bit(word, 21) ? IrOp::MLA : IrOp::MUL;
    in.set_flags = bit(word, 20);
    in.rd = bits(word, 19, 16);
    in.rn = bits(word, 15, 12);
    in.rs = bits(word, 11, 8);
    in.rm = bits(word, 3, 0);
    return in;
}

Instr ArmDecoder::decode_multiply_long(uint32_t word, uint32_t pc) {
    Instr in = base(word, pc);
    // Bit 21 adds accumulation and bit 22 signedness, so both together reach UMULL + 3, SMLAL.
    in.op = IrOp(uint16_t(IrOp::UMULL) + bit(word, 21) + 2 * bit(word, 22));
    in.set_flags = bit(word, 20);
    // rd takes the high word's register and rn the low word's, the pairing emit_multiply expects.
    in.rd = bits(word, 19, 16);
    in.rn = bits(word, 15, 12);
    in.rs = bits(word, 11, 8);
    in.rm = bits(word, 3, 0);
    return in;
}

Instr ArmDecoder::decode_software_interrupt(uint32_t word, uint32_t pc) {
    Instr in = base(word, pc);
    in.op = IrOp::SWI;
    in.aux_imm = bits(word, 23, 0);
    return in;
}

Instr ArmDecoder::decode_undefined(uint32_t word, uint32_t pc) {
    Instr in = base(word, pc);
    in.op = IrOp::UND;
    in.undefined = true;
    return in;
}

Instr ArmDecoder::decode(uint32_t word, uint32_t pc) {
    // Must come first: this pattern also has opcode 9 with S clear and would otherwise be taken
    // for a PSR transfer. The mask leaves out the condition and rm.
    if ((word & 0x0FFFFFF0u) == 0x012FFF10u) return decode_branch_exchange(word, pc);
    const uint32_t b2725 = bits(word, 27, 25);
    if (b2725 == 5) return decode_branch(word, pc);
    if (bits(word, 27, 24) == 0xF) return decode_software_interrupt(word, pc);
    if (b2725 == 4) return decode_block_data_transfer(word, pc);
    const uint32_t b2726 = bits(word, 27, 26);
    if (b2726 == 1) {
        if (bit(word, 25) && bit(word, 4)) return decode_undefined(word, pc);
        return decode_single_data_transfer(word, pc);
    }
    if (b2726 == 0) {
        // Multiplies and swaps share bits 7 and 4 with the halfword transfers, so they have to be
        // picked out before the wider test below.
        if (!bit(word, 25) && bits(word, 7, 4) == 0x9) {
            const uint32_t b2723 = bits(word, 27, 23);
            if (b2723 == 0) return decode_multiply(word, pc);
            if (b2723 == 1) return decode_multiply_long(word, pc);
            if (b2723 == 2 && bits(word, 21, 20) == 0) return decode_swap(word, pc);
            return decode_halfword_transfer(word, pc);
        }
        if (!bit(word, 25) && bit(word, 7) && bit(word, 4)) return decode_halfword_transfer(word, pc);
        const uint32_t opc = bits(word, 24, 21);
        // A compare with S clear would have no effect; the encoding reuses those opcodes, 8 to 11,
        // for MRS and MSR.
        if (!bit(word, 20) && opc >= 8 && opc <= 11) return decode_psr_transfer(word, pc);
        return decode_data_processing(word, pc);
    }
    // What is left is the coprocessor space, which is decoded as undefined.
    return decode_undefined(word, pc);
}

} // namespace armv4t
