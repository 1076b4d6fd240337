// Data-processing statements: operand 2 with the shifter's carry-out, the operation, the flags
// and the destination, including writes of r15 and the exception-return form.
#include <algorithm>
#include <vector>

#include "armv4t/arm_codegen.h"

namespace armv4t {

namespace {

// Builds the C text of one data-processing instruction in stages that share locals named with the
// instruction's suffix. Operand 2 comes first, as an Op2Code whose setup statements have to stand
// in the output before its value and carry expressions are used. The first operand and the result
// follow, then the flags, which are worked out from the same operand locals, and last the register
// write or the jump. A shift by a constant is resolved while translating, while a shift by a
// register becomes an if-chain that the emitted code runs.
struct Op2Code {
    // Stays empty when the immediate can be written straight into the result expression.
    std::string setup;
    std::string value;
    // The shifter's carry-out as 0 or 1; only the flag update of the logical and move operations
    // reads it.
    std::string carry;
};

bool is_compare(IrOp op) { return op == IrOp::TST || op == IrOp::TEQ || op == IrOp::CMP || op == IrOp::CMN; }

// Override candidates compared at run time in position-independent code: the set's members
// in the same memory class as the instruction, ascending.
std::vector<uint32_t> override_candidates(const Instr& in, const CodegenCtx& ctx) {
    // The caller has checked that the override set is not null.
    std::vector<uint32_t> out;
    const bool work_ram = (in.address >> 24) == 2 || (in.address >> 24) == 3;
    for (uint32_t a : *ctx.alu_imm_override_sites) {
        const uint32_t top = a >> 24;
        if (work_ram ? (top == 2 || top == 3) : (top >= 8 && top <= 13)) out.push_back(a);
    }
    // The set has no fixed iteration order; sorting makes the same input give the same text.
    std::sort(out.begin(), out.end());
    return out;
}

// The value is a literal, a live read of guest memory, or a local filled through the runtime's
// override hook. The carry does not depend on which of these is chosen.
Op2Code immediate_op2(const Instr& in, const CodegenCtx& ctx, const std::string& I, const std::string& s) {
    Op2Code o;
    // The locals form's guard has found the template's bytes (_code): the immediate is read there.
    const std::string live = ctx.locals ? "tolvane_live_arm_immediate_in(_code, _ram_base, " + pc_expr(in.address, ctx) + ")"
                                        : "tolvane_live_arm_immediate(" + pc_expr(in.address, ctx) + ")";
    const std::string t = ctx.live_arm_immediate ? live : fmt_hex32(in.op2.imm);
    bool overridable = false;
    std::vector<uint32_t> candidates;
    if (ctx.alu_imm_override_sites) {
        if (ctx.pc_base_expr.empty()) {
            // With absolute addresses the instruction's place is known, so membership is settled
            // here and the emitted call needs no guard.
            overridable = ctx.alu_imm_override_sites->count(in.address) != 0;
        } else {
            candidates = override_candidates(in, ctx);
            overridable = !candidates.empty();
        }
    }
    if (overridable) {
        std::string guard, tail;
        if (!candidates.empty()) {
            guard = "(";
            for (size_t i = 0; i < candidates.size(); ++i) {
                if (i) guard += " || ";
                guard += pc_expr(in.address, ctx) + " == " + fmt_hex32(candidates[i]);
            }
            guard += ") ? ";
            tail = " : " + t;
        }
        // With candidates A and B the text reads "(pc == A || pc == B) ?
        // runtime_thumb_alu_immediate(pc, t) : t"; with an absolute address guard and tail are
        // empty and the call stands alone.
        o.setup = I + "uint32_t _imm" + s + " = " + guard + "runtime_thumb_alu_immediate(" + pc_expr(in.address, ctx) +
                  ", " + t + ")" + tail + ";\n";
        o.value = "_imm" + s;
    } else {
        o.value = t;
    }
    o.carry = in.op2.imm_carry == kCarryUnchanged ? carry_expr(ctx) : (in.op2.imm_carry ? "1u" : "0u");
    return o;
}

// Emits the value, then the carry, from the operand copy r. An amount of 0 is a special encoding:
// LSL leaves value and carry alone, LSR and ASR mean 32, and ROR means RRX. These need their own
// text because a C shift of a 32-bit value by 32 is undefined.
void shift_by_immediate(std::string& out, const Op2& op2, const std::string& I, const std::string& r,
                        const std::string& o, const std::string& c, const std::string& carry_in) {
    const unsigned m = op2.shift_amount;
    const char* cin = carry_in.c_str();
    const char* ri = r.c_str();
    const char* oi = o.c_str();
    const char* ci = c.c_str();
    const char* ii = I.c_str();
    switch (op2.shift) {
    case kLsl:
        if (m == 0) {
            appendf(out, "%s%s = %s;\n%s%s = %s;\n", ii, oi, ri, ii, ci, cin);
        } else {
            // The carry is the last bit shifted out: for LSL #4 that is bit 28, so 0x10000001
            // gives 0x00000010 with carry 1.
            appendf(out, "%s%s = %s << %u;\n%s%s = (%s >> %u) & 1u;\n", ii, oi, ri, m, ii, ci, ri, 32 - m);
        }
        return;
    case kLsr:
        if (m == 0) appendf(out, "%s%s = 0u;\n%s%s = (%s >> 31) & 1u;\n", ii, oi, ii, ci, ri);
        else appendf(out, "%s%s = %s >> %u;\n%s%s = (%s >> %u) & 1u;\n", ii, oi, ri, m, ii, ci, ri, m - 1);
        return;
    case kAsr:
        if (m == 0) {
            appendf(out, "%s%s = (%s & 0x80000000u) ? 0xFFFFFFFFu : 0u;\n%s%s = (%s >> 31) & 1u;\n", ii, oi, ri, ii,
                    ci, ri);
        } else {
            // The signed cast makes the host shift copies of the sign bit in.
            appendf(out, "%s%s = (uint32_t)((int32_t)%s >> %u);\n%s%s = (%s >> %u) & 1u;\n", ii, oi, ri, m, ii, ci, ri,
                    m - 1);
        }
        return;
    case kRor:
        if (m != 0) {
            // The carry is read from bit 31 of the result, so the value has to be assigned first:
            // 0x000000FF rotated by 8 gives 0xFF000000, carry 1.
            appendf(out, "%s%s = (%s >> %u) | (%s << %u);\n%s%s = (%s >> 31) & 1u;\n", ii, oi, ri, m, ri, 32 - m, ii,
                    ci, oi);
            return;
        }
        [[fallthrough]];
    default:  // RRX
        // The old C flag enters at bit 31 and bit 0 leaves as the new carry: 3 with C clear gives
        // 1, carry 1.
        appendf(out, "%s%s = (%s >> 1) | (%s << 31);\n%s%s = %s & 1u;\n", ii, oi, ri, cin, ii, ci, ri);
        return;
    }
}

// The count is known only at run time, so each shift type gets a chain of tests. Zero is tested
// first and keeps both the operand and the C flag; counts of 32 and up never reach a C shift
// operator.
void shift_by_register(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& I,
                       const std::string& s, const std::string& r, const std::string& o, const std::string& c) {
    const std::string k = "_cnt" + s;
    const uint8_t rs = in.op2.shift_amount & 15;
    std::string count;
    // In ARM state a register-specified shift sees r15 12 bytes ahead: at 0x08000100 the count is
    // 0x0C.
    if (rs == 15) count = pc_expr(in.address + (in.thumb ? 8u : 12u), ctx);
    else count = reg_ref(rs, ctx);
    // Only the low byte counts: 0x120 shifts by 32, and 0x100 takes the zero case.
    out += I + "uint32_t " + k + " = (" + count + ") & 0xFFu;\n";
    const std::string e = "else" + std::string(32, ' ') + "{ ";
    const std::string zero = I + "if (" + k + " == 0)      { " + o + " = " + r + "; " + c + " = " + carry_expr(ctx) + "; }\n";
    switch (in.op2.shift) {
    case kLsl:
        out += zero;
        out += I + "else if (" + k + " < 32) { " + o + " = " + r + " << " + k + "; " + c + " = (" + r + " >> (32u - " +
               k + ")) & 1u; }\n";
        // At exactly 32 the last bit out is bit 0; beyond that the carry is 0 too.
        out += I + "else if (" + k + " == 32){ " + o + " = 0u; " + c + " = " + r + " & 1u; }\n";
        out += I + e + o + " = 0u; " + c + " = 0u; }\n";
        return;
    case kLsr:
        out += zero;
        out += I + "else if (" + k + " < 32) { " + o + " = " + r + " >> " + k + "; " + c + " = (" + r + " >> (" + k +
               " - 1u)) & 1u; }\n";
        out += I + "else if (" + k + " == 32){ " + o + " = 0u; " + c + " = (" + r + " >> 31) & 1u; }\n";
        out += I + e + o + " = 0u; " + c + " = 0u; }\n";
        return;
    case kAsr:
        out += zero;
        out += I + "else if (" + k + " < 32) { " + o + " = (uint32_t)((int32_t)" + r + " >> " + k + "); " + c + " = (" +
               r + " >> (" + k + " - 1u)) & 1u; }\n";
        // Every count from 32 up fills the result and carry with the sign bit, so no separate test
        // for 32 is needed.
        out += I + e + o + " = (" + r + " & 0x80000000u) ? 0xFFFFFFFFu : 0u; " + c + " = (" + r + " >> 31) & 1u; }\n";
        return;
    case kRor:
        out += zero;
        // Rotation repeats every 32: a count of 40 rotates by 8. A nonzero multiple of 32 keeps
        // the value but still sets the carry from bit 31, and must not reach the shift by 32 - _n.
        out += I + "else { uint32_t _n = " + k + " & 31u; if (_n == 0) { " + o + " = " + r + "; " + c + " = (" + r +
               " >> 31) & 1u; } else { " + o + " = (" + r + " >> _n) | (" + r + " << (32u - _n)); " + c + " = (" + o +
               " >> 31) & 1u; } }\n";
        return;
    default:  // no decoder produces a register-specified RRX
        out += I + "runtime_unimplemented_op(\"reg-shift RRX\", " + pc_expr(in.address, ctx) + ");\n";
        out += I + o + " = 0u; " + c + " = 0u;\n";
        return;
    }
}

Op2Code register_op2(const Instr& in, const CodegenCtx& ctx, const std::string& I, const std::string& s) {
    Op2Code o;
    const std::string r = "_rm" + s;
    o.value = "_op2" + s;
    o.carry = "_co" + s;
    // An ARM operand shifted by a register reads r15 as the address plus 12; other cases take the
    // usual register read.
    const std::string value = (!in.thumb && in.op2.rm == 15 && in.op2.shift_by_reg)
                                  ? pc_expr(in.address + 12, ctx)
                                  : read_reg_expr(in.op2.rm, in, ctx);
    o.setup = I + "uint32_t " + r + " = " + value + ";\n";
    o.setup += I + "uint32_t " + o.value + ";\n";
    o.setup += I + "uint32_t " + o.carry + ";\n";
    if (in.op2.shift_by_reg) shift_by_register(o.setup, in, ctx, I, s, r, o.value, o.carry);
    else shift_by_immediate(o.setup, in.op2, I, r, o.value, o.carry, carry_expr(ctx));
    return o;
}

// The result is not parenthesised, so it must stand as a whole right-hand side. c is the C flag
// before the instruction, not the shifter's carry. For the subtractions C means no borrow: SBC of
// 5 and 3 with C clear gives 1.
std::string result_expr(IrOp op, const std::string& n, const std::string& v, const std::string& c) {
    switch (op) {
    case IrOp::AND: case IrOp::TST: return n + " & " + v;
    case IrOp::EOR: case IrOp::TEQ: return n + " ^ " + v;
    case IrOp::SUB: case IrOp::CMP: return n + " - " + v;
    case IrOp::RSB: return v + " - " + n;
    case IrOp::ADD: case IrOp::CMN: return n + " + " + v;
    case IrOp::ADC: return n + " + " + v + " + " + c;
    case IrOp::SBC: return n + " - " + v + " - (1u - " + c + ")";
    case IrOp::RSC: return v + " - " + n + " - (1u - " + c + ")";
    case IrOp::ORR: return n + " | " + v;
    case IrOp::MOV: return v;
    case IrOp::BIC: return n + " & ~(" + v + ")";
    default: return "~(" + v + ")";  // MVN
    }
}

// The flag update of a data-processing result: on the live CPSR, or in the locals form on the
// flag locals (each flag its own 0/1 value, so a flag no later test reads costs nothing; the
// carry in comes from _fC there).
std::string flags_stmt(IrOp op, const std::string& x, const std::string& n, const Op2Code& o, bool locals) {
    const std::string& v = o.value;
    const std::string c = locals ? "" : "cpsr_c(), ";
    // Only the operations with carry in take the extra cpsr_c() argument, and only outside the
    // locals form. RSB and RSC swap the operands, since they subtract the first from the second.
    auto call = [&](const char* global, const char* local, const std::string& a, const std::string& b, bool carry) {
        return std::string(locals ? local : global) + a + ", " + b + ", " + (carry ? c : "") + x + ");\n";
    };
    switch (op) {
    case IrOp::SUB: case IrOp::CMP: return call("tolvane_nzcv_sub(", "TOLVANE_L_NZCV_SUB(", n, v, false);
    case IrOp::RSB: return call("tolvane_nzcv_sub(", "TOLVANE_L_NZCV_SUB(", v, n, false);
    case IrOp::ADD: case IrOp::CMN: return call("tolvane_nzcv_add(", "TOLVANE_L_NZCV_ADD(", n, v, false);
    case IrOp::ADC: return call("tolvane_nzcv_adc(", "TOLVANE_L_NZCV_ADC(", n, v, true);
    case IrOp::SBC: return call("tolvane_nzcv_sbc(", "TOLVANE_L_NZCV_SBC(", n, v, true);
    case IrOp::RSC: return call("tolvane_nzcv_sbc(", "TOLVANE_L_NZCV_SBC(", v, n, true);
    default: return (locals ? "TOLVANE_L_NZC(" : "tolvane_nzc(") + x + ", " + o.carry + ");\n";
    }
}

} // namespace

bool emit_data_processing(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& I) {
    const uint16_t opv = uint16_t(in.op);
    // Relies on the data-processing operations being contiguous in IrOp from AND to MVN; for
    // others nothing has been appended yet.
    if (opv < uint16_t(IrOp::AND) || opv > uint16_t(IrOp::MVN)) return false;
    const std::string s = uniq_suffix(in);
    const std::string x = "_r" + s, n = "_rn" + s, y = cyc_var_for(in);
    const Op2Code o = in.op2.is_reg ? register_op2(in, ctx, I, s) : immediate_op2(in, ctx, I, s);

    out += o.setup;
    if (in.op != IrOp::MOV && in.op != IrOp::MVN) {
        std::string first;
        if (!in.thumb && in.rn == 15 && in.op2.is_reg && in.op2.shift_by_reg) {
            first = pc_expr(in.address + 12, ctx);
        } else {
            first = read_reg_expr(in.rn, in, ctx);
            // Thumb's PC-relative ADD uses the word-aligned PC: at 0x08000102 the PC reads
            // 0x08000106 and becomes 0x08000104.
            if (in.thumb && in.rn == 15 && !in.op2.is_reg) first += " & ~3u";
        }
        out += I + "uint32_t " + n + " = " + first + ";\n";
    }
    out += I + "uint32_t " + x + ";\n";
    // Comes before the flag update, so ADC, SBC and RSC still see the old C flag.
    out += I + x + " = " + result_expr(in.op, n, o.value, carry_expr(ctx)) + ";\n";

    const bool compare = is_compare(in.op);
    if (in.set_flags) {
        if (!compare && in.rd == 15) {
            // Tested at run time, because only the exception modes have a saved status to restore.
            // In User or System mode control falls through to the ordinary flag update and jump.
            out += I + "if (" + kPrivilegedModeCheck + ") {\n";
            out += I + "    " + y + " += runtime_exception_return_refill(" + x + ");\n";
            out += commit_stmt(ctx, I + "    ");
            // The cycles go in after the return, as the interpreter counts them: an interrupt
            // the restored status lets in is taken there, before the instruction returned to.
            out += I + "    runtime_exception_return(" + x + ");\n";
            out += I + "    runtime_tick(" + y + ");\n";
            out += I + "    return;\n";
            out += I + "}\n";
        }
        out += I + flags_stmt(in.op, x, n, o, ctx.locals);
        // A compare naming r15 as destination does not jump; in an exception mode the saved status
        // replaces the flags just set.
        if (compare && in.rd == 15) {
            out += I + "if (" + kPrivilegedModeCheck + ") {\n";
            out += I + "    runtime_restore_cpsr_from_spsr();\n";
            out += I + "}\n";
        }
    }
    if (compare) return true;
    if (in.rd != 15) {
        // Written after the flags, which work from the copied operands, so rd may be the same
        // register as rn or rm.
        out += I + reg_ref(in.rd, ctx) + " = " + x + ";\n";
        return true;
    }
    const std::string p = "_pc" + s;
    // The instruction set does not change here, so only alignment bits are dropped: 0x08000103
    // becomes 0x08000102 in Thumb and 0x08000100 in ARM.
    out += I + "uint32_t " + p + " = " + x + (in.thumb ? " & ~1u" : " & ~3u") + ";\n";
    out += I + "g_cpu.R[15] = " + p + ";\n";
    out += dynamic_refill_stmt(in, p, in.thumb ? "1u" : "0u", I);
    // Only a plain MOV pc, lr, which is LSL #0 on r14, is tried as a return to the native caller;
    // if the check fails, the target is dispatched like another jump.
    const bool return_idiom = in.op == IrOp::MOV && in.op2.is_reg && in.op2.rm == 14 && !in.op2.shift_by_reg &&
                              in.op2.shift == kLsl && in.op2.shift_amount == 0;
    if (return_idiom) {
        out += settle_stmt(y, ctx, I, Settle::Return);
        out += I + "if (tolvane_call_returns(" + p + ")) return;\n";
        out += yield_check_stmt(ctx, I);
    } else {
        // The in-place case jumps get the cycles themselves, so they stand before the settle that
        // serves the dispatcher path. The case bit is 0 because the target's low bit is already
        // cleared.
        out += table_switch_stmt(in.address, p, 0u, y, ctx, I);
        out += settle_stmt(y, ctx, I);
    }
    out += I + "TOLVANE_TAIL_DISPATCH(" + p + ");\n";
    return true;
}

} // namespace armv4t
