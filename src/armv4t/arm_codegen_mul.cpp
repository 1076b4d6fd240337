// Multiply statements: the native product, the destinations, N and Z when asked, and the
// multiplier's early-termination cycles from the run-time value of its operand.
#include "armv4t/arm_codegen.h"

namespace armv4t {

namespace {

// Argument text for the generated tolvane_mul_cycles call, kept as C literals because the count is
// worked out when the generated code runs.
struct MulShape {
    const char* signed_rule;
    const char* extra;
};

// The default branch stands for SMLAL alone, as emit_multiply has already turned away ops outside
// MUL..SMLAL.
MulShape shape_of(IrOp op) {
    switch (op) {
    case IrOp::MUL: return {"1u", "0u"};
    case IrOp::MLA: return {"1u", "1u"};
    case IrOp::UMULL: return {"0u", "1u"};
    case IrOp::UMLAL: return {"0u", "2u"};
    case IrOp::SMULL: return {"1u", "1u"};
    default: return {"1u", "2u"};  // SMLAL
    }
}

} // namespace

bool emit_multiply(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& I) {
    // Relies on MUL through SMLAL being adjacent in IrOp. On false, nothing has been appended to
    // out.
    if (uint16_t(in.op) < uint16_t(IrOp::MUL) || uint16_t(in.op) > uint16_t(IrOp::SMLAL)) return false;
    const std::string S = uniq_suffix(in), V = cyc_var_for(in);
    const std::string mw = "_mw" + S, r = "_r" + S, p = "_p" + S, acc = "_acc" + S, sum = "_sum" + S;
    const MulShape shape = shape_of(in.op);
    const unsigned timing = in.op == IrOp::MUL && in.thumb ? in.rm : in.rs;
    auto reg = [&](unsigned r) { return reg_ref(r, ctx); };

    // Emitted ahead of the product: if rd is also the timed register, a later read would time the
    // result instead of the operand.
    out += I + "uint32_t " + mw + " = tolvane_mul_cycles(" + reg(timing) + ", " + shape.signed_rule + ", " +
           shape.extra + ");\n";
    out += I + V + " += " + mw + ";\n";
    // The multiplier's cycles are internal ones, the buffer's model in line: no bus call follows.
    out += prefetch_ram_stmt(in, mw, I, ctx);

    const std::string rd = reg(in.rd), rn = reg(in.rn), rm = reg(in.rm), rs = reg(in.rs);
    if (in.op == IrOp::MUL || in.op == IrOp::MLA) {
        out += I + "uint32_t " + r + " = " + rm + " * " + rs + (in.op == IrOp::MLA ? " + " + rn : "") + ";\n";
        out += I + rd + " = " + r + ";\n";
        if (in.set_flags) out += I + (ctx.locals ? "TOLVANE_L_NZ(" : "tolvane_nz(") + r + ");\n";
        return true;
    }

    const bool is_signed = in.op == IrOp::SMULL || in.op == IrOp::SMLAL;
    const bool accumulate = in.op == IrOp::UMLAL || in.op == IrOp::SMLAL;
    // Signedness changes the upper word: 0xFFFFFFFF times 2 is -2 (high word 0xFFFFFFFF) when
    // signed, but 0x1FFFFFFFE (high word 1) when unsigned.
    if (is_signed)
        out += I + "int64_t " + p + " = (int64_t)(int32_t)" + rm + " * (int64_t)(int32_t)" + rs + ";\n";
    else
        out += I + "uint64_t " + p + " = (uint64_t)" + rm + " * (uint64_t)" + rs + ";\n";
    std::string result = p;
    if (accumulate) {
        // rd is the high half and rn the low half; both old values are gathered before either
        // register is overwritten.
        out += I + "uint64_t " + acc + " = ((uint64_t)" + rd + " << 32) | " + rn + ";\n";
        // Adding as uint64_t lets an overflowing sum wrap modulo 2^64; signed overflow would be
        // undefined in the generated code.
        out += I + "uint64_t " + sum + " = " + acc + (is_signed ? " + (uint64_t)" : " + ") + p + ";\n";
        result = sum;
    }
    if (is_signed && !accumulate) {
        out += I + rn + " = (uint32_t)((uint64_t)" + p + " & 0xFFFFFFFFu);\n";
        out += I + rd + " = (uint32_t)((uint64_t)" + p + " >> 32);\n";
    } else {
        out += I + rn + " = (uint32_t)(" + result + " & 0xFFFFFFFFu);\n";
        out += I + rd + " = (uint32_t)(" + result + " >> 32);\n";
    }
    if (in.set_flags && ctx.locals) {
        // A plain signed product is an int64_t. Without the cast, a negative one shifted right by
        // 63 would give _fN 0xFFFFFFFF instead of 1.
        const std::string n_test = is_signed && !accumulate ? "(uint64_t)" + p : result;
        out += I + "_fN = (uint32_t)(" + n_test + " >> 63); _fZ = " + result + " == 0;\n";
    } else if (in.set_flags) {
        const std::string n_test = is_signed && !accumulate ? "(uint64_t)" + p : result;
        // C and V keep their old values. Z needs all 64 bits to be zero, so 0x100000000 leaves it
        // clear.
        out += I + "{ uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if (" + n_test +
               " >> 63) _c |= CPSR_N_BIT; if (" + result + " == 0) _c |= CPSR_Z_BIT; g_cpu.cpsr = _c; }\n";
    }
    return true;
}

} // namespace armv4t
