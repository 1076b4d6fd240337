// Memory statements: single transfers with the ARM7TDMI's misaligned-access rotations, swaps,
// and block transfers with their user-bank, base-in-list and empty-list forms.
#include "armv4t/arm_codegen.h"

namespace armv4t {

namespace {

// Sign-extending loads count as loads here. emit_memory relies on this to tell loads from stores
// inside the LDR to LDRSH opcode range it accepts, so a load opcode added to that range must be
// added here too.
bool is_load(IrOp op) {
    return op == IrOp::LDR || op == IrOp::LDRB || op == IrOp::LDRH || op == IrOp::LDRSB || op == IrOp::LDRSH;
}

// Width in bytes. Anything not listed counts as a word, which is right for LDR and STR, so a new
// narrow opcode must be listed or it will be charged and stored as four bytes.
unsigned transfer_width(IrOp op) {
    switch (op) {
    case IrOp::LDRB: case IrOp::STRB: case IrOp::LDRSB: return 1;
    case IrOp::LDRH: case IrOp::STRH: case IrOp::LDRSH: return 2;
    default: return 4;
    }
}

// Emits an assignment to the offset variable, not its declaration; emit_memory must have declared
// it first. An immediate offset is written unsigned, and the add or subtract is applied later by
// the caller. In a shifted offset, an amount of 0 has its own meaning for every shift but LSL.
void offset_value(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& I, const std::string& S) {
    const std::string o = "_off" + S;
    if (!in.offset_is_reg) {
        out += I + o + " = " + fmt_hex32(in.offset_imm) + ";\n";
        return;
    }
    const std::string m = "_morm" + S;
    out += I + "uint32_t " + m + " = " + read_reg_expr(in.offset_rm, in, ctx) + ";\n";
    const unsigned n = in.offset_amount;
    switch (in.offset_shift) {
    case kLsl:
        if (n) appendf(out, "%s%s = %s << %u;\n", I.c_str(), o.c_str(), m.c_str(), n);
        else out += I + o + " = " + m + ";\n";
        return;
    case kLsr:
        // LSR with an amount of 0 encodes a shift by 32, whose result is 0. It is written as a
        // constant because shifting a 32-bit value by 32 is undefined in C++.
        if (n) appendf(out, "%s%s = %s >> %u;\n", I.c_str(), o.c_str(), m.c_str(), n);
        else out += I + o + " = 0u;\n";
        return;
    case kAsr:
        // ASR with an amount of 0 also means 32: the sign bit fills the whole word, so 0x80000000
        // gives 0xFFFFFFFF and 0x7FFFFFFF gives 0.
        if (n) appendf(out, "%s%s = (uint32_t)((int32_t)%s >> %u);\n", I.c_str(), o.c_str(), m.c_str(), n);
        else out += I + o + " = (" + m + " & 0x80000000u) ? 0xFFFFFFFFu : 0u;\n";
        return;
    case kRor:
        if (n) {
            appendf(out, "%s%s = (%s >> %u) | (%s << %u);\n", I.c_str(), o.c_str(), m.c_str(), n, m.c_str(), 32 - n);
            return;
        }
        // ROR with an amount of 0 encodes RRX, a rotate by one through the carry flag: a register
        // of 3 with carry set gives 0x80000001.
        [[fallthrough]];
    default:  // RRX
        out += I + o + " = (" + m + " >> 1) | (" + carry_expr(ctx) + " << 31);\n";
        return;
    }
}

void write_trace(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& I,
                 const std::string& addr, const std::string& value, unsigned width) {
    // Without one of these two modes no trace text is emitted at all; with one, the emitted code
    // still asks the runtime on each store whether tracing is on.
    if (!ctx.trace && !ctx.per_instruction_calls) return;
    appendf(out, "%sif (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, %s, %s, %uu);\n",
            I.c_str(), pc_expr(in.address, ctx).c_str(), addr.c_str(), value.c_str(), width);
}

// The address a PC-relative access with an immediate offset reaches, in code at its own
// address; false for any other.
bool known_address(const Instr& in, const CodegenCtx& ctx, uint32_t* out) {
    if (in.mem_base != 15 || in.offset_is_reg || !in.pre_index || in.writeback || !ctx.pc_base_expr.empty()) return false;
    // R15 reads ahead of the instruction: 8 bytes in ARM state, 4 in Thumb with the low two bits
    // dropped. A Thumb load at 0x08000102 with offset 0x10 has base 0x08000104 and reaches
    // 0x08000114. This must agree with the base expression emit_memory writes.
    const uint32_t base = in.thumb ? (in.address + 4u) & ~3u : in.address + 8u;
    *out = in.add_offset ? base + in.offset_imm : base - in.offset_imm;
    return true;
}

// The loads of the locals form: the access itself through load_stmt, the ARM7TDMI's rotation
// and sign rules on what it gave.
void local_load(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& I,
                const std::string& A, const std::string& R, const AccessCharge* charge) {
    // k stays 0 when the address is not known. The pointers passed to load_stmt are null in that
    // case, so the zero is never taken for an address.
    uint32_t k = 0;
    const bool known = known_address(in, ctx, &k);
    const uint32_t k4 = k & ~3u, k2 = k & ~1u;
    const uint32_t* at = known ? &k : nullptr;
    switch (in.op) {
    case IrOp::LDR:
        // The bus gives the aligned word, then the addressed byte is rotated to the bottom: at
        // address 3 modulo 4 the rotation is 24 bits. The test on _rot avoids a left shift by 32
        // for aligned addresses.
        out += load_stmt(R, 4, A + " & ~3u", in, ctx, I, known ? &k4 : nullptr, charge);
        out += I + "{ uint32_t _rot = (" + A + " & 3u) * 8u; if (_rot) " + R + " = (" + R + " >> _rot) | (" + R +
               " << (32u - _rot)); }\n";
        return;
    case IrOp::LDRB:
        out += load_stmt(R, 1, A, in, ctx, I, at, charge);
        return;
    case IrOp::LDRH:
        out += load_stmt(R, 2, A + " & ~1u", in, ctx, I, known ? &k2 : nullptr, charge);
        // An odd halfword address rotates the zero-extended halfword by 8 within 32 bits, so
        // 0x1234 becomes 0x34000012.
        out += I + "if (" + A + " & 1u) " + R + " = ((" + R + " >> 8) | (" + R + " << 24));\n";
        return;
    case IrOp::LDRSB:
        out += load_stmt(R, 1, A, in, ctx, I, at, charge);
        out += I + R + " = (uint32_t)(int32_t)(int8_t)" + R + ";\n";
        return;
    default:  // LDRSH: a misaligned one reads the byte
        // Both arms are emitted even when the address is known, and both carry the charge. Only
        // one arm runs, so the access is charged once.
        out += I + "if (" + A + " & 1u) {\n";
        out += load_stmt(R, 1, A, in, ctx, I + "    ", at, charge);
        out += I + "    " + R + " = (uint32_t)(int32_t)(int8_t)" + R + ";\n" + I + "} else {\n";
        out += load_stmt(R, 2, A, in, ctx, I + "    ", known ? &k2 : nullptr, charge);
        out += I + "    " + R + " = (uint32_t)(int32_t)(int16_t)" + R + ";\n" + I + "}\n";
        return;
    }
}

// The loads of the g_cpu form.
void global_load(std::string& out, const Instr& in, const std::string& I, const std::string& A, const std::string& R) {
    switch (in.op) {
    case IrOp::LDR:
        // Same results as local_load, but the access goes through the tolvane_read functions and
        // no charge is passed in: emit_memory has already emitted the cycle count before this
        // text.
        out += I + "{ uint32_t _w = tolvane_read32(" + A + " & ~3u); uint32_t _rot = (" + A + " & 3u) * 8u; " + R +
               " = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }\n";
        return;
    case IrOp::LDRB:
        out += I + R + " = tolvane_read8(" + A + ");\n";
        return;
    case IrOp::LDRH:
        out += I + "{ uint32_t _h = tolvane_read16(" + A + " & ~1u); if (" + A + " & 1u) " + R +
               " = ((_h >> 8) | (_h << 24)); else " + R + " = _h; }\n";
        return;
    case IrOp::LDRSB:
        out += I + R + " = (uint32_t)(int32_t)(int8_t)tolvane_read8(" + A + ");\n";
        return;
    default:  // LDRSH
        out += I + "if (" + A + " & 1u) " + R + " = (uint32_t)(int32_t)(int8_t)tolvane_read8(" + A + ");\n";
        out += I + "else " + R + " = (uint32_t)(int32_t)(int16_t)tolvane_read16(" + A + ");\n";
        return;
    }
}

// What a PC-relative load with an immediate offset leaves in its register, taken from the
// constant memory now; false where the bus must answer. Only code that runs from the cartridge
// at its own address folds: its reads of the cartridge move no address counter the bus keeps,
// and its literal pools are the image's (a pool in RAM may be rewritten).
bool folded_load(const Instr& in, const CodegenCtx& ctx, uint32_t* out) {
    uint32_t a = 0;
    // a is filled in by known_address, so that test must come before any use of it. Each read
    // below can still refuse, and then the ordinary load is emitted alone.
    if (!ctx.constants || !cartridge_address(in.address) || !known_address(in, ctx, &a)) return false;
    const ConstantMemory& m = *ctx.constants;
    uint32_t v = 0;
    switch (in.op) {
    case IrOp::LDR: {
        if (!m.read(a & ~3u, 4, &v)) return false;
        // The folded value must equal what the emitted load would compute, rotation included: the
        // word 0x11223344 read at an address ending in binary 01 folds to 0x44112233.
        const uint32_t rot = (a & 3u) * 8u;
        *out = rot ? (v >> rot) | (v << (32u - rot)) : v;
        return true;
    }
    case IrOp::LDRB:
        if (!m.read(a, 1, &v)) return false;
        *out = v & 0xFFu;
        return true;
    case IrOp::LDRH:
        if (!m.read(a & ~1u, 2, &v)) return false;
        // Bits above the halfword are cleared before rotating; otherwise they would end up in the
        // result.
        v &= 0xFFFFu;
        *out = (a & 1u) ? (v >> 8) | (v << 24) : v;
        return true;
    case IrOp::LDRSB:
        if (!m.read(a, 1, &v)) return false;
        *out = uint32_t(int32_t(int8_t(uint8_t(v))));
        return true;
    case IrOp::LDRSH:  // a misaligned one reads the byte
        if ((a & 1u) ? !m.read(a, 1, &v) : !m.read(a, 2, &v)) return false;
        *out = (a & 1u) ? uint32_t(int32_t(int8_t(uint8_t(v)))) : uint32_t(int32_t(int16_t(uint16_t(v))));
        return true;
    default:
        return false;
    }
}

} // namespace

// Emits one single transfer in a fixed order: base and offset, both candidate addresses, cycle
// charge, access, base writeback, then the loaded register. Opcodes outside the LDR to LDRSH range
// return false with nothing appended. The range test depends on the enum keeping these opcodes
// contiguous.
bool emit_memory(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& I) {
    if (uint16_t(in.op) < uint16_t(IrOp::LDR) || uint16_t(in.op) > uint16_t(IrOp::LDRSH)) return false;
    const std::string S = uniq_suffix(in), V = cyc_var_for(in);
    const std::string base = "_base" + S, off = "_off" + S, ea = "_ea" + S, post = "_post" + S, mc = "_mc" + S;
    const std::string A = ea, R = "_v" + S;
    const bool load = is_load(in.op);
    const unsigned rn = in.mem_base, rd = in.rd;

    out += I + "uint32_t " + base + " = " + read_reg_expr(in.mem_base, in, ctx) +
           (in.thumb && rn == 15 ? " & ~3u" : "") + ";\n";
    out += I + "uint32_t " + off + ";\n";
    offset_value(out, in, ctx, I, S);
    const std::string sign = in.add_offset ? " + " : " - ";
    out += I + "uint32_t " + ea + " = " + (in.pre_index ? base + sign + off : base) + ";\n";
    // Both addresses are computed before any register is written. The access uses _ea, and _post
    // holds the moved base for post-indexed forms, so a load that overwrites its base or offset
    // register cannot disturb them.
    out += I + "uint32_t " + post + " = " + base + sign + off + ";\n";
    const std::string width = std::to_string(transfer_width(in.op)) + "u";
    // Loads pass one cycle more than the access cost to the prefetch helpers; stores pass the
    // access cost alone.
    const std::string charged = load ? mc + " + 1u" : mc;
    uint32_t at_now = 0;
    // An address decided only at run time is charged in the branch its region takes: in work
    // RAM the region is known there.
    AccessCharge charge;
    const bool split = ctx.locals && !known_address(in, ctx, &at_now);
    if (split) {
        // Declared without a value because both texts in charge begin by assigning it, and
        // load_stmt or store_stmt places them in its branches.
        out += I + "uint32_t " + mc + ";\n";
        // Fits a helper's statement onto the end of a one-line charge: the final newline is cut
        // and a space put in front. An empty statement, as given for code outside the cartridge,
        // stays empty; cutting it would underflow the length.
        const auto then = [](const std::string& stmt) { return stmt.empty() ? stmt : " " + stmt.substr(0, stmt.size() - 1); };
        charge.ram = mc + " = tolvane_ram_cycles(" + ea + ", " + width + "); " + V + " += " + mc + ";" +
                     then(prefetch_ram_stmt(in, charged, "", ctx));
        charge.other = mc + " = tolvane_mem_cycles(" + ea + ", " + width + ", 0u); " + V + " += " + mc + ";" +
                       then(prefetch_adjust_stmt(in, charged, ea, "", ctx));
    } else if (ctx.locals) {
        // The region is known now: the cycles are one entry of the wait table, and an access of
        // the cartridge leaves the prefetch buffer alone.
        const unsigned w = transfer_width(in.op);
        // A word access is looked up at its aligned address; narrower ones keep the address as it
        // is.
        out += I + "uint32_t " + mc + " = " + known_access_cycles(w == 4 ? at_now & ~3u : at_now, w, ctx) + ";\n";
        out += I + V + " += " + mc + ";\n";
        if (at_now < 0x08000000u) out += prefetch_adjust_stmt(in, charged, ea, I, ctx);
    } else {
        out += I + "uint32_t " + mc + " = tolvane_mem_cycles(" + ea + ", " + width + ", 0u);\n";
        out += I + V + " += " + mc + ";\n";
        out += prefetch_adjust_stmt(in, charged, ea, I, ctx);
    }
    const AccessCharge* const by_branch = split ? &charge : nullptr;
    const std::string moved = in.pre_index ? ea : post;

    if (load) {
        out += I + "uint32_t " + R + ";\n";
        uint32_t folded = 0;
        std::string J = I;
        // When the value folds, the constant is emitted behind a run-time guard and the real load
        // goes into the else arm. Both arms leave their result in the same _v variable, so the
        // writeback and register write below need not know which one ran.
        if (folded_load(in, ctx, &folded)) {
            out += I + "if (TOLVANE_LIKELY(" + (ctx.locals ? "_rom" : "!g_runtime_bus_read_override") + ")) " + R +
                   " = " + fmt_hex32(folded) + ";\n" + I + "else {\n";
            J = I + "    ";
        }
        CodegenCtx fallback = ctx;
        // Tells load_stmt that this load sits in the else arm of the guard. The flag is set on a
        // copy so that the caller's context is unchanged.
        fallback.read_overridden = J != I;
        if (ctx.locals) local_load(out, in, fallback, J, A, R, by_branch);
        else global_load(out, in, J, A, R);
        if (J != I) out += I + "}\n";
        if ((in.writeback || !in.pre_index) && ctx.locals) {
            // When base and destination are the same register the loaded value wins, so the
            // writeback is left out. The g_cpu form below emits the same rule as a comparison of
            // two constants.
            if (rn != rd) out += I + reg_ref(rn, ctx) + " = " + moved + ";\n";
        } else if (in.writeback || !in.pre_index) {
            appendf(out, "%sif (%uu != %uu) g_cpu.R[%u] = %s;\n", I.c_str(), rn, rd, rn, moved.c_str());
        }
        if (rd != 15) {
            out += I + reg_ref(rd, ctx) + " = " + R + ";\n";
        } else {
            // A load into R15 clears bit 0 and keeps the current instruction state, unlike BX: the
            // refill is charged for in.thumb, whatever the loaded bit says. R15 is written before
            // the clock is settled and control leaves.
            out += I + "g_cpu.R[15] = " + R + " & ~1u;\n";
            out += dynamic_refill_stmt(in, R + " & ~1u", in.thumb ? "1u" : "0u", I);
            out += table_switch_stmt(in.address, R + " & ~1u", 0u, V, ctx, I);
            out += settle_stmt(V, ctx, I);
            out += I + "TOLVANE_TAIL_DISPATCH(" + R + " & ~1u);\n";
        }
        return true;
    }

    // A stored R15 reads as the instruction's address plus 12, four more than the plus 8 used for
    // address arithmetic.
    const std::string D = rd == 15 ? pc_expr(in.address + 12, ctx) : reg_ref(rd, ctx);
    if (ctx.locals) {
        const unsigned w = transfer_width(in.op);
        const std::string at = w == 4 ? A + " & ~3u" : w == 2 ? A + " & ~1u" : A;
        const std::string mask = w == 4 ? D : w == 2 ? "(" + D + " & 0xFFFFu)" : "(" + D + " & 0xFFu)";
        uint32_t k = 0;
        const bool known = known_address(in, ctx, &k);
        // The known address gets the same alignment as the emitted expression in at, so the two
        // always name the same location.
        k &= w == 4 ? ~3u : w == 2 ? ~1u : ~0u;
        out += store_stmt(w, at, mask, in, ctx, I, known ? &k : nullptr, by_branch, w > 1 ? &A : nullptr);
    } else switch (in.op) {
    case IrOp::STR:
        write_trace(out, in, ctx, I, A + " & ~3u", D, 4);
        out += I + "tolvane_write32(" + A + ", " + D + ");\n";
        break;
    case IrOp::STRB:
        write_trace(out, in, ctx, I, A, "(uint32_t)(" + D + " & 0xFFu)", 1);
        out += I + "tolvane_write8(" + A + ", (uint8_t)(" + D + " & 0xFFu));\n";
        break;
    default:  // STRH
        write_trace(out, in, ctx, I, A + " & ~1u", "(uint32_t)(" + D + " & 0xFFFFu)", 2);
        out += I + "tolvane_write16(" + A + ", (uint16_t)(" + D + " & 0xFFFFu));\n";
        break;
    }
    // The writeback follows the store, so a store whose source is also its base writes the old
    // base value.
    if (in.writeback || !in.pre_index) out += I + reg_ref(rn, ctx) + " = " + moved + ";\n";
    return true;
}

// Emits SWP and SWPB as a read followed by a write at the same address. The base is read from
// g_cpu.R and the result written there directly, not through reg_ref, so g_cpu must hold the
// current registers around this text.
bool emit_swap(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& I) {
    if (in.op != IrOp::SWP && in.op != IrOp::SWPB) return false;
    const std::string S = uniq_suffix(in), V = cyc_var_for(in);
    const std::string a = "_a" + S, sa = "_sa" + S, o = "_o" + S;
    const bool word = in.op == IrOp::SWP;
    appendf(out, "%suint32_t %s = g_cpu.R[%u];\n", I.c_str(), a.c_str(), unsigned(in.rn));
    out += I + "uint32_t " + sa + " = tolvane_mem_cycles(" + a + (word ? " & ~3u, 4u, 0u);\n" : ", 1u, 0u);\n");
    // Read and write have the same width and are both charged as first accesses, so one cost is
    // computed and added twice. A cost of 3 adds 6.
    out += I + V + " += 2u * " + sa + ";\n";
    // The prefetch helper is told of each half separately: the read with its extra cycle, then the
    // write without it.
    out += prefetch_adjust_stmt(in, sa + " + 1u", a, I, ctx);
    out += prefetch_adjust_stmt(in, sa, a, I, ctx);
    const std::string src = reg_ref(in.rm, ctx);
    if (word) {
        out += I + "uint32_t " + o + " = tolvane_read32(" + a + " & ~3u);\n";
        out += I + "{ uint32_t _rot = (" + a + " & 3u) * 8u; if (_rot) " + o + " = (" + o + " >> _rot) | (" + o +
               " << (32u - _rot)); }\n";
        write_trace(out, in, ctx, I, a + " & ~3u", src, 4);
        out += I + "tolvane_write32(" + a + " & ~3u, " + src + ");\n";
    } else {
        out += I + "uint8_t " + o + " = tolvane_read8(" + a + ");\n";
        write_trace(out, in, ctx, I, a, "(uint32_t)(" + src + " & 0xFFu)", 1);
        out += I + "tolvane_write8(" + a + ", (uint8_t)(" + src + " & 0xFFu));\n";
    }
    // Rd is written only after the store. With Rd equal to Rm, memory therefore receives the old
    // register value and the register receives the old memory value.
    appendf(out, "%sg_cpu.R[%u] = %s;\n", I.c_str(), unsigned(in.rd), o.c_str());
    return true;
}

namespace {

// LDM/STM in the locals form (a list, no user bank): when the whole span lies in one work RAM
// the registers move in place; otherwise the instruction runs in the g_cpu form between the
// registers going out and coming back, its accesses in their own order through the bus.
void local_block_transfer(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& I) {
    const std::string S = uniq_suffix(in), v = cyc_var_for(in);
    const std::string b = "_b" + S, lo = "_lo" + S, fb = "_fb" + S, pc = "_pc" + S, ba = "_ba" + S, bp = "_bp" + S;
    const bool load = in.op == IrOp::LDM, wb = in.block_writeback;
    const unsigned rn = in.block_base;
    const uint16_t list = in.reg_list;
    const unsigned n = unsigned(__builtin_popcount(list));
    const bool base_in_list = (list >> rn) & 1u;
    out += I + "uint32_t " + b + " = " + reg_ref(rn, ctx) + ";\n";
    // lo is the lowest address of the span whichever way the base moves. With three registers and
    // a base of 0x03007F00, decrement-before gives 0x03007EF4 and decrement-after 0x03007EF8; the
    // final base is 0x03007EF4 for both.
    if (in.block_up) out += I + "uint32_t " + lo + " = " + b + (in.block_pre ? " + 4u" : "") + ";\n";
    else appendf(out, "%suint32_t %s = %s - %uu;\n", I.c_str(), lo.c_str(), b.c_str(), in.block_pre ? 4 * n : 4 * n - 4);
    appendf(out, "%suint32_t %s = %s%s%uu;\n", I.c_str(), fb.c_str(), b.c_str(), in.block_up ? " + " : " - ", 4 * n);
    // Loads and stores pass different window variables, so a span may be open to one and not the
    // other. A null result selects the bus path below.
    appendf(out, "%suint8_t* %s = tolvane_ram_span(%s, %s & ~3u, %uu);\n", I.c_str(), bp.c_str(),
            load ? "_riw, _rew" : "_wiw, _wew", lo.c_str(), 4 * n);
    out += I + "if (TOLVANE_LIKELY(" + bp + " != 0)) {\n";
    const std::string J = I + "    ";
    // One work RAM holds the whole span: its first word non-sequential, the rest sequential.
    appendf(out, "%suint32_t %s = tolvane_ram_span_cycles(%s & ~3u, %uu);\n", J.c_str(), ba.c_str(), lo.c_str(), n);
    out += J + v + " += " + ba + ";\n";
    if (!load && ctx.store_hit_bound) out += J + store_hit_test(ctx, bp, n) + "\n";
    out += prefetch_ram_stmt(in, load ? ba + " + 1u" : ba, J, ctx);
    // k counts words stored so far, not register numbers: the lowest register in the list goes to
    // the lowest address, in both directions. A list of R1 and R4 uses offsets 0 and 4.
    unsigned k = 0;
    for (unsigned r = 0; r < 16; ++r) {
        if (!((list >> r) & 1u)) continue;
        std::string at;
        appendf(at, "%s + %uu", bp.c_str(), 4 * k++);
        if (load) {
            // R15 goes into a temporary, since it is acted on only after the other registers and
            // the base are final.
            out += J + (r == 15 ? "uint32_t " + pc : reg_ref(r, ctx)) + " = TOLVANE_LOAD(uint32_t, " + at + ");\n";
            continue;
        }
        // With writeback, a stored base is the original value if it is the lowest register in the
        // list and the final value otherwise. Base R0 with list R0, R1 stores the old R0; base R1
        // with the same list stores the moved R1.
        std::string value;
        if (r == 15) value = stm_pc_store_value(in.address, in.thumb, ctx);
        else if (r == rn && wb && (list & ((1u << r) - 1u))) value = fb;
        else value = reg_ref(r, ctx);
        out += J + "TOLVANE_STORE(uint32_t, " + at + ", " + value + ");\n";
    }
    // A load that includes the base keeps the loaded value, so the writeback is dropped.
    if (wb && !(load && base_in_list)) out += J + reg_ref(rn, ctx) + " = " + fb + ";\n";
    if (load && ((list >> 15) & 1u)) {
        out += J + "g_cpu.R[15] = " + pc + " & ~1u;\n";
        out += dynamic_refill_stmt(in, "g_cpu.R[15]", in.thumb ? "1u" : "0u", J);
        // A load of R15 through R13 is treated as a function return: the clock is settled, then
        // the call stack is asked whether the address matches. If it does, a plain return goes
        // back to the caller; otherwise the jump is dispatched.
        if (rn == 13) {
            out += settle_stmt(v, ctx, J, Settle::Return);
            out += J + "if (tolvane_call_returns(g_cpu.R[15])) return;\n";
            out += yield_check_stmt(ctx, J);
        } else {
            out += settle_stmt(v, ctx, J);
        }
        out += J + "TOLVANE_TAIL_DISPATCH(g_cpu.R[15]);\n";
    }
    out += I + "} else {\n";
    // The bus path works on g_cpu, so the local registers are written out, R15 is set to this
    // instruction and the clock is committed before any access.
    out += J + (ctx.sync_cold.empty() ? ctx.sync : ctx.sync_cold) + " g_cpu.R[15] = " + pc_expr(in.address, ctx) +
           "; TOLVANE_COMMIT();\n";
    if (!load && !ctx.store_hit_bus.empty()) out += J + ctx.store_hit_bus + "\n";
    // Clearing locals keeps emit_block_transfer from coming straight back here, and bus_only makes
    // it choose the shared loop. The inner text declares some of the same names again, which its
    // own scope allows.
    CodegenCtx global = ctx;
    global.locals = false;
    global.bus_only = true;
    out += J + "{\n";
    emit_block_transfer(out, in, global, J + "    ");
    out += J + "}\n";
    // The bus form changed g_cpu.R, so the locals must be read again before the next instruction
    // uses them.
    out += J + ctx.refresh + "\n";
    out += I + "}\n";
}

} // namespace

// Emits the g_cpu form, or hands over to local_block_transfer in the locals form. The g_cpu form
// has three parts: an empty list, the shared loop for bus_only, and a word-by-word sequence that
// also covers the user bank.
bool emit_block_transfer(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& I) {
    if (in.op != IrOp::LDM && in.op != IrOp::STM) return false;
    if (ctx.locals) {
        local_block_transfer(out, in, ctx, I);
        return true;
    }
    const std::string S = uniq_suffix(in), v = cyc_var_for(in);
    const std::string b = "_b" + S, a = "_a" + S, fb = "_fb" + S, pc = "_pc" + S;
    const bool load = in.op == IrOp::LDM, user = in.block_user, wb = in.block_writeback;
    const unsigned rn = in.block_base;
    const uint16_t list = in.reg_list;
    const bool base_in_list = (list >> rn) & 1u;
    const std::string mode_text = in.thumb ? "1u" : "0u";
    // Left out in the per-instruction form; otherwise the clock is committed before the exception
    // return.
    const std::string commit = ctx.per_instruction_calls ? "" : "TOLVANE_COMMIT(); ";
    // Ticked after the return, as the data-processing form is.
    const std::string exception_return = I + "if (" + kPrivilegedModeCheck + ") { " + v +
                                         " += runtime_exception_return_refill(" + pc + " & ~1u); " + commit +
                                         "runtime_exception_return(" + pc + " & ~1u); runtime_tick(" + v +
                                         "); return; }\n";
    // Uses the final base computed up front, so it can be placed anywhere after that declaration.
    // Its position relative to the loads and to any exit is what matters.
    const std::string base_writeback = I + "g_cpu.R[" + std::to_string(rn) + "] = " + fb + ";\n";
    const std::string store_pc = stm_pc_store_value(in.address, in.thumb, ctx);
    // The shared way out after R15 has been loaded. R15 must already be written, because the
    // refill, the return check and the dispatch all read it.
    auto leave = [&](bool return_check) {
        out += dynamic_refill_stmt(in, "g_cpu.R[15]", mode_text, I);
        if (return_check) {
            out += settle_stmt(v, ctx, I, Settle::Return);
            out += I + "if (tolvane_call_returns(g_cpu.R[15])) return;\n";
            out += yield_check_stmt(ctx, I);
        } else {
            out += settle_stmt(v, ctx, I);
        }
        out += I + "TOLVANE_TAIL_DISPATCH(g_cpu.R[15]);\n";
    };
    // The locals form's slow copy runs only where no work RAM holds the span: the bus's own
    // functions, with no work-RAM test before each word.
    const char* const read32 = ctx.bus_only ? "bus_read_u32" : "tolvane_read32";
    const char* const write32 = ctx.bus_only ? "bus_write_u32" : "tolvane_write32";
    // The trace event comes before the write, and both use the aligned address.
    auto store_word = [&](const std::string& value) {
        write_trace(out, in, ctx, I, a + " & ~3u", value, 4);
        out += I + write32 + "(" + a + " & ~3u, " + value + ");\n";
    };

    appendf(out, "%suint32_t %s = g_cpu.R[%u];\n", I.c_str(), b.c_str(), rn);
    // An empty list transfers R15 alone, yet the base moves as if all sixteen registers had been
    // named: 16 times 4 is 0x40. Going down, the address is the bottom of that block, 0x40 below
    // the base, or 0x3C for the decrement-after form.
    if (list == 0) {
        const std::string mc = "_mc" + S;
        if (in.block_up) {
            out += I + "uint32_t " + a + " = " + b + (in.block_pre ? " + 4u" : "") + ";\n";
            out += I + "uint32_t " + fb + " = " + b + " + 0x40u;\n";
        } else {
            out += I + "uint32_t " + a + " = " + b + (in.block_pre ? " - 0x40u" : " - 0x3Cu") + ";\n";
            out += I + "uint32_t " + fb + " = " + b + " - 0x40u;\n";
        }
        out += I + "uint32_t " + mc + " = tolvane_mem_cycles(" + a + " & ~3u, 4u, 0u);\n";
        out += I + v + " += " + mc + ";\n";
        out += prefetch_adjust_stmt(in, load ? mc + " + 1u" : mc, a, I, ctx);
        if (!load) {
            store_word(store_pc);
            if (wb) out += base_writeback;
            return true;
        }
        out += I + "uint32_t " + pc + " = " + read32 + "(" + a + " & ~3u);\n";
        // The exception return emitted next can leave the function, so the base has to be written
        // before it.
        if (wb) out += base_writeback;
        if (user) out += exception_return;
        out += I + "g_cpu.R[15] = " + pc + " & ~1u;\n";
        leave(false);
        return true;
    }

    const unsigned n = unsigned(__builtin_popcount(list));
    // The empty list has been dealt with above, which matters because __builtin_clz of 0 is
    // undefined. A list of 0x8001 gives 15.
    const unsigned highest = 31u - unsigned(__builtin_clz(list));
    if (in.block_up) {
        out += I + "uint32_t " + a + " = " + b + (in.block_pre ? " + 4u" : "") + ";\n";
    } else {
        appendf(out, "%suint32_t %s = %s - %uu;\n", I.c_str(), a.c_str(), b.c_str(), in.block_pre ? 4 * n : 4 * n - 4);
    }
    appendf(out, "%suint32_t %s = %s%s%uu;\n", I.c_str(), fb.c_str(), b.c_str(), in.block_up ? " + " : " - ", 4 * n);
    const bool pc_loaded = load && ((list >> 15) & 1u);
    if (ctx.bus_only && !user) {
        // The locals form's slow copy: the words in the unit's one shared loop.
        const unsigned mode = (in.thumb ? 1u : 0u) | (cartridge_address(in.address) ? 2u : 0u);
        if (load) {
            appendf(out, "%s%s += tolvane_bus_ldm(%s, 0x%04Xu, %s, %uu);\n", I.c_str(), v.c_str(), a.c_str(), list,
                    pc_expr(in.address, ctx).c_str(), mode);
        } else {
            // The fourth argument packs several facts: bit 0 is Thumb, bit 1 code in the
            // cartridge, bits 4 to 7 the base register and bit 8 writeback. ARM cartridge code
            // with writeback to R13 passes 0x1D2.
            appendf(out, "%s%s += tolvane_bus_stm(%s, 0x%04Xu, %s, 0x%Xu, %s, %s);\n", I.c_str(), v.c_str(), a.c_str(),
                    list, pc_expr(in.address, ctx).c_str(), mode | (wb ? (0x10u | rn) << 4 : 0u), fb.c_str(),
                    (list >> 15) & 1u ? store_pc.c_str() : "0u");
        }
        if (wb && !(load && base_in_list)) out += base_writeback;
        if (pc_loaded) leave(rn == 13);
        return true;
    }
    // The address variable advances with each word, so the starting address is kept for the
    // prefetch adjustment, which is made once for the whole transfer.
    const std::string lo = "_lo" + S, ba = "_ba" + S;
    out += I + "uint32_t " + lo + " = " + a + ";\n";
    out += I + "uint32_t " + ba + " = 0u;\n";
    bool first = true;
    for (unsigned r = 0; r < 16; ++r) {
        if (!((list >> r) & 1u)) continue;
        out += I + ba + " += tolvane_mem_cycles(" + a + " & ~3u, 4u, " + (first ? "0u" : "1u") + ");\n";
        // The total is charged just before the last access. R15, when listed, is the highest
        // register, so the cost is already in the cycle variable when its exception return text
        // uses it.
        if (r == highest) {
            out += I + v + " += " + ba + ";\n";
            out += prefetch_adjust_stmt(in, load ? ba + " + 1u" : ba, lo, I, ctx);
        }
        if (load) {
            if (r == 15) {
                out += I + "uint32_t " + pc + " = " + read32 + "(" + a + " & ~3u);\n";
                if (user) {
                    // This has to precede the exception return, which may leave the function. The
                    // general writeback after the loop skips this case so the text is not emitted
                    // twice.
                    if (wb && !base_in_list) out += base_writeback;
                    out += exception_return;
                }
                out += I + "g_cpu.R[15] = " + pc + " & ~1u;\n";
            } else if (user && !((list >> 15) & 1u)) {
                // Without R15 in the list, the user form loads the user bank. With R15 in the list
                // it means an exception return instead, and the other registers go to the current
                // bank.
                appendf(out, "%sruntime_write_user_reg(%uu, %s(%s & ~3u));\n", I.c_str(), r, read32, a.c_str());
            } else {
                appendf(out, "%sg_cpu.R[%u] = %s(%s & ~3u);\n", I.c_str(), r, read32, a.c_str());
            }
        } else {
            // The same base rule as in the locals form. It is tested before the user-bank case, so
            // a moved base is stored as computed and not read from the user bank.
            std::string value;
            if (r == 15) value = store_pc;
            else if (r == rn && wb && (list & ((1u << r) - 1u))) value = fb;
            else if (user) appendf(value, "runtime_read_user_reg(%uu)", r);
            else value = reg_ref(r, ctx);
            store_word(value);
        }
        out += I + a + " += 4u;\n";
        first = false;
    }
    // Stores and loads that leave the base alone write it back here, after all accesses; the R15
    // exit must follow because it ends the emitted path.
    if (wb && !(load && base_in_list) && !(pc_loaded && user)) out += base_writeback;
    if (pc_loaded) leave(rn == 13);
    return true;
}

} // namespace armv4t
