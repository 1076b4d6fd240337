#include "armv4t/arm_codegen.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace armv4t {

const char* const kPrivilegedModeCheck =
    "((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)";

void appendf(std::string& out, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (size_t(n) < sizeof buf) {
        out.append(buf, size_t(n));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    out.append(big.data(), size_t(n));
}

std::string fmt_hex32(uint32_t v) {
    std::string s;
    appendf(s, "0x%08Xu", v);
    return s;
}

std::string pc_expr(uint32_t value, const CodegenCtx& ctx) {
    if (ctx.pc_base_expr.empty()) return fmt_hex32(value);
    return "(" + ctx.pc_base_expr + " + " + fmt_hex32(value - ctx.func_start) + ")";
}

std::string reg_ref(unsigned r, const CodegenCtx& ctx) {
    std::string s;
    // "_r15" names no local: an instruction whose text holds it is emitted in the g_cpu form.
    appendf(s, ctx.locals ? "_r%u" : "g_cpu.R[%u]", r);
    return s;
}

std::string read_reg_expr(uint8_t reg, const Instr& in, const CodegenCtx& ctx) {
    if (reg == 15) return pc_expr(in.address + (in.thumb ? 4u : 8u), ctx);
    return reg_ref(reg, ctx);
}

std::string carry_expr(const CodegenCtx& ctx) { return ctx.locals ? "_fC" : "cpsr_c()"; }

std::string cond_expr(unsigned cond, const CodegenCtx& ctx) {
    std::string s;
    if (ctx.locals) appendf(s, "tolvane_lcond(0x%xu, _fN, _fZ, _fC, _fV)", cond);
    else appendf(s, "tolvane_cond(0x%xu)", cond);
    return s;
}

namespace {

const char* access_type(unsigned width) { return width == 4 ? "uint32_t" : width == 2 ? "uint16_t" : "uint8_t"; }

// The bus's slow path in the locals form: registers and flags out, the clock committed and
// R15 at the instruction, as the runtime expects of any call, and everything read back after.
std::string bus_slow(const std::string& call, const Instr& in, const CodegenCtx& ctx) {
    return ctx.sync + " g_cpu.R[15] = " + pc_expr(in.address, ctx) + "; TOLVANE_COMMIT(); " + call + " " + ctx.refresh;
}

// The byte in place of a work-RAM address known now (null while the runtime's pointer is), or
// empty where no work RAM holds it.
std::string known_ram(uint32_t a, bool write) {
    std::string s;
    const uint32_t r = a >> 24;
    const char* iw = write ? "_wiw" : "_riw";
    const char* ew = write ? "_wew" : "_rew";
    if (r == 3u) appendf(s, "(%s ? %s + 0x%Xu : 0)", iw, iw, a & 0x7FFFu);
    else if (r == 2u) appendf(s, "(%s ? %s + 0x%Xu : 0)", ew, ew, a & 0x3FFFFu);
    return s;
}

} // namespace

std::string load_stmt(const std::string& dst, unsigned width, const std::string& addr, const Instr& in,
                      const CodegenCtx& ctx, const std::string& I, const uint32_t* known, const AccessCharge* charge) {
    const std::string bits = std::to_string(width * 8);
    if (!ctx.locals) return I + dst + " = tolvane_read" + bits + "(" + addr + ");\n";
    std::string out;
    // An address known now goes straight to its region's path.
    if (known) {
        const std::string ram = known_ram(*known, false);
        const std::string slow = bus_slow(dst + " = bus_read_u" + bits + "(" + addr + ");", in, ctx);
        if (!ram.empty()) {
            out += I + "{ uint8_t* _p = " + ram + ";\n";
            out += I + "  if (TOLVANE_LIKELY(_p != 0)) " + dst + " = (uint32_t)TOLVANE_LOAD(" + access_type(width) + ", _p);\n";
            out += I + "  else { " + slow + " } }\n";
        } else if (cartridge_address(*known) && !ctx.read_overridden) {
            out += I + "if (TOLVANE_LIKELY(_rom)) { g_cpu.R[15] = " + pc_expr(in.address, ctx) + "; " + dst + " = bus_read_u" +
                   bits + "(" + addr + "); }\n";
            out += I + "else { " + slow + " }\n";
        } else {
            out += I + "{ " + slow + " }\n";
        }
        return out;
    }
    const std::string ram_charge = charge ? charge->ram + " " : "";
    out += I + "{ uint8_t* _p = tolvane_ram_in(_riw, _rew, " + addr + ");\n";
    out += I + "  if (TOLVANE_LIKELY(_p != 0)) { " + ram_charge + dst + " = (uint32_t)TOLVANE_LOAD(" +
           access_type(width) + ", _p); }\n";
    out += I + "  else {\n";
    if (charge) out += I + "  " + charge->other + "\n";
    // A cartridge or video memory read looks at neither the registers nor the clock (only a
    // read override could, and then _rom is 0): the registers stay where they are. Code in the
    // cartridge reads the image in place (tolvane_cart_read*), other code moves the bus's
    // cartridge address counter.
    const std::string plain = cartridge_address(in.address) && ctx.pc_base_expr.empty()
                                  ? dst + " = tolvane_cart_read" + bits + "(" + addr + ", " + pc_expr(in.address, ctx) + ");"
                                  : "g_cpu.R[15] = " + pc_expr(in.address, ctx) + "; " + dst + " = bus_read_u" + bits +
                                        "(" + addr + ");";
    out += I + "  if (TOLVANE_L_ROM(" + addr + ") || TOLVANE_L_VIDEO_READ(" + addr + ")) { " + plain + " }\n";
    out += I + "  else { " + bus_slow(dst + " = bus_read_u" + bits + "(" + addr + ");", in, ctx) + " } } }\n";
    return out;
}

std::string store_hit_test(const CodegenCtx& ctx, const std::string& at, uint32_t words) {
    if (!ctx.store_hit_bound) return "";
    // A block's words reach 4 * words - 4 bytes past the first one's.
    const uint32_t past = words ? 4 * words - 4 : 0;
    std::string out = "if (TOLVANE_UNLIKELY((uintptr_t)" + at + " + " + std::to_string(past + 3) + "u - (uintptr_t)_cg < ";
    if (words) out += std::to_string(past) + "u + ";
    return out + std::to_string(ctx.store_hit_bound) + "u)) { " + ctx.store_hit_then + "} ";
}

std::string store_stmt(unsigned width, const std::string& addr, const std::string& value, const Instr& in,
                       const CodegenCtx& ctx, const std::string& I, const uint32_t* known, const AccessCharge* charge,
                       const std::string* bus_addr) {
    const std::string bits = std::to_string(width * 8);
    const std::string cast = width == 4 ? "" : std::string("(") + access_type(width) + ")";
    if (!ctx.locals) return I + "tolvane_write" + bits + "(" + addr + ", " + cast + value + ");\n";
    const std::string write =
        ctx.store_hit_bus + "bus_write_u" + bits + "(" + (bus_addr ? *bus_addr : addr) + ", " + cast + "_stv);";
    const std::string hit = store_hit_test(ctx, "_p");
    const std::string store = hit + "TOLVANE_STORE(" + std::string(access_type(width)) + ", _p, _stv);";
    std::string out;
    const std::string ram = known ? known_ram(*known, true) : "tolvane_ram_in(_wiw, _wew, " + addr + ")";
    if (ram.empty()) {  // known, outside work RAM
        out += I + "{ uint32_t _stv = " + value + "; " + bus_slow(write, in, ctx) + " }\n";
        return out;
    }
    out += I + "{ uint32_t _stv = " + value + "; uint8_t* _p = " + ram + ";\n";
    if (known) {
        out += I + "  if (TOLVANE_LIKELY(_p != 0)) " + (hit.empty() ? store : "{ " + store + " }") + "\n";
        out += I + "  else { " + bus_slow(write, in, ctx) + " } }\n";
        return out;
    }
    out += I + "  if (TOLVANE_LIKELY(_p != 0)) { " + (charge ? charge->ram + " " : "") + store + " }\n";
    out += I + "  else {\n";
    if (charge) out += I + "  " + charge->other + "\n";
    // Video memory takes the bytes alone where the store can split no line.
    out += I + "  if (!TOLVANE_L_VIDEO_STORE(" + addr + ", _stv, " + std::to_string(width) + "u, " +
           pc_expr(in.address, ctx) + ")) { " + bus_slow(write, in, ctx) + " } } }\n";
    return out;
}

std::string uniq_suffix(const Instr& in) {
    std::string s;
    appendf(s, "_%08X", in.address);
    return s;
}

const uint32_t* link_branch_target(const CodegenCtx& ctx, uint32_t address) {
    if (!ctx.bl_jump_targets) return nullptr;
    const auto it = ctx.bl_jump_targets->find(address);
    return it == ctx.bl_jump_targets->end() ? nullptr : &it->second;
}

namespace {

// Instructions that reach the bus or the runtime before their end: they add what was counted
// before them to the clock first and hold their own address in R15.
bool calls_out(const Instr& in) {
    switch (in.op) {
    case IrOp::LDR: case IrOp::STR: case IrOp::LDRB: case IrOp::STRB: case IrOp::LDRH: case IrOp::STRH:
    case IrOp::LDRSB: case IrOp::LDRSH: case IrOp::LDM: case IrOp::STM: case IrOp::SWP: case IrOp::SWPB:
    case IrOp::SWI:
        return true;
    default:
        return false;
    }
}

void check_contract(const Instr& in, const CodegenCtx& ctx) {
    if (ctx.live_arm_immediate) {
        const bool form = in.op == IrOp::MOV || (in.op == IrOp::ADD && in.rn <= 14);
        if (in.thumb || in.undefined || in.cond != Cond::AL || in.set_flags || in.rd > 14 || in.op2.is_reg ||
            !form || ctx.pc_base_expr.empty())
            throw std::invalid_argument("live ARM immediate requires a guarded AL non-S MOV/ADD without PC operands");
    }
    if (!ctx.pc_base_expr.empty()) {
        const uint32_t top = in.address >> 24;
        const bool canonical = top == 2 || top == 3 || (top >= 8 && top <= 13);
        if (!canonical || top != (ctx.func_start >> 24))
            throw std::invalid_argument("runtime PC base requires canonical RAM/cartridge IR");
    }
}

void emit_unsupported(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& indent) {
    out += indent + "runtime_unimplemented_op(\"" + ir_op_name(in.op) + "\", " + pc_expr(in.address, ctx) + ");\n";
    out += indent + "return;\n";
}

void emit_status_or_swi(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& indent) {
    const uint32_t next = in.address + (in.thumb ? 2u : 4u);
    switch (in.op) {
    case IrOp::SWI:
        out += indent + "g_cpu.R[15] = " + pc_expr(next, ctx) + ";\n";
        out += indent + "TOLVANE_TAIL_SWI(" + fmt_hex32(in.aux_imm) + ");\n";
        return;
    case IrOp::MRS:
        appendf(out, "%sg_cpu.R[%u] = %s();\n", indent.c_str(), unsigned(in.rd),
                in.use_spsr ? "runtime_mrs_spsr" : "runtime_mrs_cpsr");
        return;
    default: {
        const std::string w = "_msrv" + uniq_suffix(in);
        out += indent + "uint32_t " + w + ";\n";
        if (in.op2.is_reg) appendf(out, "%s%s = g_cpu.R[%u];\n", indent.c_str(), w.c_str(), unsigned(in.op2.rm));
        else out += indent + w + " = " + fmt_hex32(in.op2.imm) + ";\n";
        appendf(out, "%s%s(%s, %uu);\n", indent.c_str(), in.use_spsr ? "runtime_msr_spsr" : "runtime_msr_cpsr",
                w.c_str(), unsigned(in.psr_mask));
        return;
    }
    }
}

// The class statements of one instruction; false when nothing lowers it.
bool emit_class(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& indent) {
    const uint16_t op = uint16_t(in.op);
    if (op >= uint16_t(IrOp::AND) && op <= uint16_t(IrOp::MVN)) return emit_data_processing(out, in, ctx, indent);
    switch (in.op) {
    case IrOp::B: case IrOp::BL: case IrOp::BX: case IrOp::BL_HI: case IrOp::BL_LO:
        return emit_branch(out, in, ctx, indent);
    case IrOp::LDR: case IrOp::STR: case IrOp::LDRB: case IrOp::STRB: case IrOp::LDRH: case IrOp::STRH:
    case IrOp::LDRSB: case IrOp::LDRSH:
        return emit_memory(out, in, ctx, indent);
    case IrOp::LDM: case IrOp::STM:
        return emit_block_transfer(out, in, ctx, indent);
    case IrOp::SWP: case IrOp::SWPB:
        return emit_swap(out, in, ctx, indent);
    case IrOp::MUL: case IrOp::MLA: case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL: case IrOp::SMLAL:
        return emit_multiply(out, in, ctx, indent);
    case IrOp::SWI: case IrOp::MRS: case IrOp::MSR:
        emit_status_or_swi(out, in, ctx, indent);
        return true;
    default:
        return false;
    }
}

} // namespace

namespace {

// The head of an instruction: its address in R15 and the clock brought up to date where the
// instruction reaches the runtime, the yield check where every instruction asks for it, and
// the footprint in traced code.
void emit_head(std::string& out, const Instr& in, const CodegenCtx& ctx) {
    if (ctx.locals) return;  // the slow paths bring R15 and the clock out themselves
    const bool calls = calls_out(in);
    if (ctx.per_instruction_calls || calls || ctx.trace) out += "    g_cpu.R[15] = " + pc_expr(in.address, ctx) + ";\n";
    if (ctx.per_instruction_calls) {
        out += "    if (runtime_should_yield()) return;\n";
    } else if (calls || ctx.trace) {
        out += "    TOLVANE_COMMIT();\n";
    }
    if (ctx.per_instruction_calls || ctx.trace) out += "    if (g_runtime_insn_trace) runtime_insn_fp();\n";
}

// The end of an instruction that falls through to `next`.
void emit_fall_through(std::string& out, const std::string& v, uint32_t next, const CodegenCtx& ctx) {
    if (ctx.per_instruction_calls) {
        out += "    g_cpu.R[15] = " + pc_expr(next, ctx) + ";\n";
        out += "    runtime_tick(" + v + ");\n";
        return;
    }
    out += "    _clk += " + v + ";\n";
    if (!ctx.locals) {
        out += "    TOLVANE_NEXT(" + pc_expr(next, ctx) + ");\n";
        return;
    }
    // The registers go out at the event stop every stop shares, so that a flag no later
    // instruction reads is computed only on the way there.
    const std::string stop = "if (TOLVANE_UNLIKELY(_clk >= _bud)) { _at = " + pc_expr(next, ctx) + "; goto _ev; }\n";
    if (!ctx.fast) {
        out += "    " + stop;
        return;
    }
    if (out.find("_rc = 1u;") == std::string::npos) return;
    out += "    if (TOLVANE_UNLIKELY(_rc)) {\n        _rc = 0u;\n        " + stop;
    if (!ctx.rest_bound.empty())
        appendf(out, "        if (_clk + %s >= _bud) goto L_%08X;\n", ctx.rest_bound.c_str(), next);
    out += "    }\n";
}

} // namespace

std::string settle_stmt(const std::string& cycles, const CodegenCtx& ctx, const std::string& I, Settle kind,
                        const std::string& ret) {
    if (ctx.per_instruction_calls) return I + "runtime_tick(" + cycles + ");\n";
    // A transfer leaves the function (or calls out): the registers go back first.
    const std::string sync = ctx.locals ? I + ctx.sync + "\n" : "";
    switch (kind) {
    case Settle::Call: return sync + I + "TOLVANE_SETTLE_CALL(" + cycles + ", " + ret + ");\n";
    case Settle::Return: return sync + I + "TOLVANE_SETTLE_RETURN(" + cycles + ");\n";
    default: return sync + I + "TOLVANE_SETTLE(" + cycles + ");\n";
    }
}

// A switch's jump whose targets this function holds: each goes there as a jump within the
// function does (the deadline test, then the label), unless the trace ring looks, which sees the
// dispatcher's transfers.
std::string table_switch_stmt(uint32_t site, const std::string& target, uint32_t case_bit, const std::string& cycles,
                              const CodegenCtx& ctx, const std::string& I) {
    if (!ctx.locals || !ctx.table_cases) return "";
    const auto it = ctx.table_cases->find(site);
    if (it == ctx.table_cases->end()) return "";
    std::string out = I + "if (TOLVANE_LIKELY(!g_runtime_trace_enabled)) {\n" + I + "    switch (" + target + ") {\n";
    for (uint32_t t : it->second)
        appendf(out,
                "%s    case 0x%08Xu: _clk += %s; if (TOLVANE_UNLIKELY(_clk >= _bud)) { _at = 0x%08Xu; goto _ev; } "
                "goto L_%08X;\n",
                I.c_str(), t | case_bit, cycles.c_str(), t, t);
    out += I + "    default: break;\n" + I + "    }\n" + I + "}\n";
    return out;
}

std::string yield_check_stmt(const CodegenCtx& ctx, const std::string& I) {
    if (ctx.per_instruction_calls) return "";
    return I + "if (TOLVANE_UNLIKELY(g_runtime_deadline == 0u) && runtime_yield_check()) return;\n";
}

std::string commit_stmt(const CodegenCtx& ctx, const std::string& I) {
    if (ctx.per_instruction_calls) return "";
    return I + "TOLVANE_COMMIT();\n";
}

std::string traced(const std::string& stmt, const CodegenCtx& ctx) { return ctx.trace || ctx.per_instruction_calls ? stmt : ""; }

std::string ArmCodegen::emit_instr(const Instr& in, const CodegenCtx& ctx, bool* unsupported) {
    check_contract(in, ctx);
    if (unsupported) *unsupported = false;
    std::string out;
    const uint32_t next = in.address + (in.thumb ? 2u : 4u);

    if (in.undefined) {
        appendf(out, "    /* undefined instruction at 0x%x */\n", in.address);
        out += commit_stmt(ctx, "    ");
        out += "    runtime_unimplemented_op(\"undefined\", " + pc_expr(in.address, ctx) + ");\n";
        out += "    return;\n";
        return out;
    }
    const std::string skipped = cost_with_fetch(1, in.address, in.thumb, true, ctx);
    if (in.cond == Cond::NV) {
        out += "    /* cond NV: never executes */\n";
        if (ctx.per_instruction_calls || ctx.trace) {
            out += "    g_cpu.R[15] = " + pc_expr(in.address, ctx) + ";\n";
            out += commit_stmt(ctx, "    ");
            out += "    if (g_runtime_insn_trace) runtime_insn_fp();\n";
        }
        emit_fall_through(out, skipped, next, ctx);
        return out;
    }

    const std::string cost = instr_cost_expr(in, ctx);
    const std::string v = cyc_var_for(in);
    const bool conditional = in.cond != Cond::AL;
    emit_head(out, in, ctx);
    out += "    uint32_t " + v + " = " + (!conditional && !cost.empty() ? cost : skipped) + ";\n";
    std::string indent = "    ";
    if (conditional) {
        out += "    if (" + cond_expr(unsigned(in.cond), ctx) + ") {\n";
        indent = "        ";
        if (!cost.empty()) out += indent + v + " = " + cost + ";\n";
    }
    if (!emit_class(out, in, ctx, indent)) {
        emit_unsupported(out, in, ctx, indent);
        if (unsupported) *unsupported = true;
    }
    if (conditional) out += "    }\n";
    emit_fall_through(out, v, next, ctx);
    return out;
}

CodegenBlock ArmCodegen::emit_block(const std::vector<Instr>& instrs, const CodegenCtx& ctx) {
    CodegenBlock block;
    for (const Instr& in : instrs) {
        bool unsupported = false;
        block.text += emit_instr(in, ctx, &unsupported);
        block.unsupported = block.unsupported || unsupported;
    }
    block.count = instrs.size();
    return block;
}

} // namespace armv4t
