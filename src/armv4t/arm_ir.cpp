/*
 * Renders a decoded Instr as one line of text and computes the multiplier's wait cycles. format_ir
 * writes address, instruction set, mnemonic, condition and flag suffix, then picks an operand
 * layout by op, leaning on op2_text and append_transfer for the longer forms. Ops without a layout
 * of their own, such as the long multiplies and swaps, show the raw word instead. mul_wait_cycles
 * stands apart from the text code and depends only on its arguments.
 */
#include "armv4t/arm_ir.h"

#include <cstdio>

namespace armv4t {

namespace {

// Indexed by IrOp value, so a new op needs its name at the same position. A missing name at the
// end would compile but leave a null pointer.
constexpr const char* kOpNames[kIrOpCount] = {
    "UND", "and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc", "tst", "teq", "cmp",
    "cmn", "orr", "mov", "bic", "mvn", "b", "bl", "bx", "blx", "bl.hi", "bl.lo", "ldr",
    "str", "ldrb", "strb", "ldrh", "strh", "ldrsb", "ldrsh", "ldm", "stm", "swp", "swpb",
    "mul", "mla", "umull", "umlal", "smull", "smlal", "swi", "mrs", "msr",
};

// Entry 14, the always condition, is empty so that unconditional instructions carry no suffix.
constexpr const char* kCondNames[16] = {
    "eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le", "", "nv",
};

// fmt must hold exactly one unsigned conversion. Output past 31 characters would be cut off; the
// formats used here stay well below that.
void appendf(std::string& out, const char* fmt, unsigned a) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, a);
    out += buf;
}

void append_raw(std::string& out, const Instr& in) { appendf(out, "raw=0x%08x", in.raw); }

void append_transfer(std::string& out, const Instr& in) {
    appendf(out, "r%u,", in.rd);
    appendf(out, "[r%u", in.mem_base);
    char off[32] = "";
    if (in.offset_is_reg)
        std::snprintf(off, sizeof off, ",%sr%u", in.add_offset ? "+" : "-", unsigned(in.offset_rm));
    else if (in.offset_imm != 0)
        std::snprintf(off, sizeof off, ",#%s0x%x", in.add_offset ? "" : "-", unsigned(in.offset_imm));
    // The bracket closes before a post-indexed offset, as in [r1],#0x4, and after a pre-indexed
    // one, as in [r1,#0x4]!. Post-indexing implies writeback, so it gets no mark.
    if (!in.pre_index) {
        out += "]";
        out += off;
    } else {
        out += off;
        out += "]";
        if (in.writeback) out += "!";
    }
}

} // namespace

const char* cond_text(Cond cond) {
    uint8_t c = uint8_t(cond);
    return c < 16 ? kCondNames[c] : "??";
}

const char* ir_op_name(IrOp op) {
    uint16_t v = uint16_t(op);
    return v < kIrOpCount ? kOpNames[v] : "?";
}

std::string op2_text(const Op2& o) {
    std::string out;
    if (!o.is_reg) {
        appendf(out, "#0x%x", o.imm);
        return out;
    }
    appendf(out, "r%u", o.rm);
    // LSL by an immediate 0 is a plain register and prints without a shift.
    if (o.shift == 0 && !o.shift_by_reg && o.shift_amount == 0) return out;
    static constexpr const char* kShiftNames[5] = {"lsl", "lsr", "asr", "ror", "rrx"};
    out += ",";
    out += o.shift < 5 ? kShiftNames[o.shift] : "?";
    if (o.shift == kRrx) return out;
    // The same field is a register number or a count, depending on shift_by_reg.
    appendf(out, o.shift_by_reg ? " r%u" : " #%u", o.shift_amount);
    return out;
}

// For 0xE0810002 at 0x08000000 the result is "08000000 A add r0,r1,r2".
std::string format_ir(const Instr& in) {
    std::string out;
    out.reserve(48);
    appendf(out, "%08x ", in.address);
    out += in.thumb ? "T " : "A ";
    out += ir_op_name(in.op);
    out += cond_text(in.cond);
    if (in.set_flags) out += "s";
    out += " ";
    // Tested ahead of the switch because the operand fields of an undefined word carry no meaning.
    if (in.undefined) {
        append_raw(out, in);
        return out;
    }
    switch (in.op) {
    case IrOp::AND: case IrOp::EOR: case IrOp::SUB: case IrOp::RSB: case IrOp::ADD:
    case IrOp::ADC: case IrOp::SBC: case IrOp::RSC: case IrOp::ORR: case IrOp::BIC:
        appendf(out, "r%u,", in.rd);
        appendf(out, "r%u,", in.rn);
        out += op2_text(in.op2);
        break;
    case IrOp::TST: case IrOp::TEQ: case IrOp::CMP: case IrOp::CMN:
        appendf(out, "r%u,", in.rn);
        out += op2_text(in.op2);
        break;
    case IrOp::MOV: case IrOp::MVN:
        appendf(out, "r%u,", in.rd);
        out += op2_text(in.op2);
        break;
    case IrOp::B: case IrOp::BL: case IrOp::BL_HI: case IrOp::BL_LO:
        appendf(out, "0x%08x", in.target);
        break;
    case IrOp::BX: case IrOp::BLX:
        appendf(out, "r%u", in.rm);
        break;
    case IrOp::LDR: case IrOp::STR: case IrOp::LDRB: case IrOp::STRB: case IrOp::LDRH:
    case IrOp::STRH: case IrOp::LDRSB: case IrOp::LDRSH:
        append_transfer(out, in);
        break;
    case IrOp::LDM: case IrOp::STM: {
        appendf(out, "r%u", in.block_base);
        if (in.block_writeback) out += "!";
        if (in.block_user) out += "^";
        out += ",{";
        bool first = true;
        // Registers are listed one by one in ascending order without ranges; an empty list prints
        // as {}.
        for (unsigned r = 0; r < 16; ++r) {
            if (!(in.reg_list & (1u << r))) continue;
            if (!first) out += ",";
            appendf(out, "r%u", r);
            first = false;
        }
        out += "}";
        break;
    }
    case IrOp::MUL:
        appendf(out, "r%u,", in.rd);
        appendf(out, "r%u,", in.rm);
        appendf(out, "r%u", in.rs);
        break;
    case IrOp::MLA:
        appendf(out, "r%u,", in.rd);
        appendf(out, "r%u,", in.rm);
        appendf(out, "r%u,", in.rs);
        appendf(out, "r%u", in.rn);
        break;
    case IrOp::SWI:
        appendf(out, "#0x%x", in.aux_imm);
        break;
    case IrOp::MRS:
        appendf(out, "r%u,", in.rd);
        out += in.use_spsr ? "spsr" : "cpsr";
        break;
    case IrOp::MSR:
        out += in.use_spsr ? "spsr_" : "cpsr_";
        // The mask bits select the PSR's four bytes from lowest to highest, so a mask of 9 prints
        // as cpsr_cf.
        if (in.psr_mask & 1) out += "c";
        if (in.psr_mask & 2) out += "x";
        if (in.psr_mask & 4) out += "s";
        if (in.psr_mask & 8) out += "f";
        out += ",";
        if (in.op2.is_reg) appendf(out, "r%u", in.op2.rm);
        else appendf(out, "#0x%x", in.op2.imm);
        break;
    default:
        append_raw(out, in);
        break;
    }
    return out;
}

// Counts the significant bytes of the operand, 1 to 4, and adds base. The signed rule also ends
// early on leading ones: 0xFFFFFF80 costs 1 there but 4 under the unsigned rule, while 0x1234
// costs 2 under both.
uint32_t mul_wait_cycles(uint32_t value, bool signed_rule, uint32_t base) {
    uint32_t m;
    if (signed_rule) {
        auto all_same = [value](int from) {
            uint32_t top = value >> from;
            // The shift brings in zeros, so an all-ones top must be compared with an equally
            // shifted mask, 0x00FFFFFF for from = 8.
            uint32_t ones = 0xFFFFFFFFu >> from;
            return top == 0 || top == ones;
        };
        m = all_same(8) ? 1 : all_same(16) ? 2 : all_same(24) ? 3 : 4;
    } else {
        m = value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFF ? 3 : 4;
    }
    return base + m;
}

} // namespace armv4t
