// The cycle-cost model of the emitted text: the instruction's base cycles and its own fetch
// folded to a constant where the region's wait states cannot change, table reads where they
// can, and run-time calls for data accesses, refills and the cartridge prefetch buffer.
#include <algorithm>
#include <cctype>
#include <utility>

#include "armv4t/arm_codegen.h"

namespace armv4t {

namespace {

bool table_region(uint32_t region) { return region == 2 || (region >= 8 && region <= 14); }

std::string table_term(bool sequential, bool is16, const std::string& index) {
    return std::string("(uint32_t)g_runtime_waits.") + (sequential ? "s" : "n") + (is16 ? "16" : "32") + "[" +
           index + "]";
}

// "123u" -> 123; anything else -> -1.
long literal_value(const std::string& w) {
    if (w.size() < 2 || w.back() != 'u') return -1;
    long v = 0;
    for (size_t i = 0; i + 1 < w.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(w[i]))) return -1;
        v = v * 10 + (w[i] - '0');
    }
    return v;
}

bool writes_rd_alu_or_load(IrOp op) {
    switch (op) {
    case IrOp::AND: case IrOp::EOR: case IrOp::SUB: case IrOp::RSB: case IrOp::ADD: case IrOp::ADC:
    case IrOp::SBC: case IrOp::RSC: case IrOp::ORR: case IrOp::MOV: case IrOp::BIC: case IrOp::MVN:
    case IrOp::LDR: case IrOp::LDRB: case IrOp::LDRH: case IrOp::LDRSB: case IrOp::LDRSH:
        return true;
    default:
        return false;
    }
}

// The fetch waits of the function's own code region are host locals in the locals form, read
// where the wait table may have changed (after any bus or runtime call).
// A template's own code is in whatever region it runs from, whose waits the locals hold.
std::string code_wait(uint32_t addr, bool is16, bool sequential, const CodegenCtx& ctx) {
    const uint32_t region = addr >> 24;
    const bool own = !ctx.pc_base_expr.empty() || (addr <= 0x0FFFFFFFu && table_region(region) && region == (ctx.func_start >> 24));
    if (ctx.locals && own)
        return std::string("_w") + (sequential ? "s" : "n") + (is16 ? "16" : "32");
    return fetch_wait_expr(addr, is16, sequential);
}

} // namespace

std::string cyc_var_for(const Instr& in) {
    std::string s;
    appendf(s, "_cyc_%08X", in.address);
    return s;
}

std::string fetch_wait_expr(uint32_t addr, bool is16, bool sequential) {
    if (addr > 0x0FFFFFFFu) return "0u";
    const uint32_t region = addr >> 24;
    if (table_region(region)) return table_term(sequential, is16, std::to_string(region));
    return !is16 && (region == 5 || region == 6) ? "1u" : "0u";
}

std::string cost_with_fetch(uint32_t base, uint32_t addr, bool is16, bool sequential, const CodegenCtx& ctx) {
    const std::string w = ctx.pc_base_expr.empty() || ctx.locals
                              ? code_wait(addr, is16, sequential, ctx)
                              : table_term(sequential, is16, "(" + ctx.pc_base_expr + " >> 24) & 15u");
    const long folded = literal_value(w);
    if (folded >= 0) return std::to_string(base + uint32_t(folded)) + "u";
    return std::to_string(base) + "u + " + w;
}

namespace {

uint32_t instr_base_cycles(const Instr& in) {
    uint32_t base = uint32_t(instr_cycle_base(in.op));
    if (in.op2.is_reg && in.op2.shift_by_reg) base += 1;
    if (writes_rd_alu_or_load(in.op) && in.rd == 15) base += 2;
    if (in.op == IrOp::LDM && int16_t(in.reg_list) <= 0) base += 2;
    return base;
}

// The fetch wait cost_with_fetch() charges, added to the bound; false where it is not one of
// the function's wait locals or a constant.
bool add_fetch_wait(CostBound& b, uint32_t addr, bool is16, bool sequential, const CodegenCtx& ctx) {
    const std::string w = code_wait(addr, is16, sequential, ctx);
    if (w == "_ws16") ++b.ws16;
    else if (w == "_wn16") ++b.wn16;
    else if (w == "_ws32") ++b.ws32;
    else if (w == "_wn32") ++b.wn32;
    else if (literal_value(w) >= 0) b.k += uint32_t(literal_value(w));
    else return false;
    return true;
}

// Instructions that keep to the straight line and leave the CPU's state to the function: no
// write to R15, no user bank, no status register.
bool straight_line(const Instr& in) {
    const uint16_t op = uint16_t(in.op);
    const bool pc_writeback = in.mem_base == 15 && (in.writeback || !in.pre_index);
    if (op >= uint16_t(IrOp::AND) && op <= uint16_t(IrOp::MVN)) return in.rd != 15;
    switch (in.op) {
    case IrOp::LDR: case IrOp::LDRB: case IrOp::LDRH: case IrOp::LDRSB: case IrOp::LDRSH:
        return in.rd != 15 && !pc_writeback;
    case IrOp::STR: case IrOp::STRB: case IrOp::STRH:
        return !pc_writeback;
    case IrOp::LDM: case IrOp::STM:
        return in.reg_list != 0 && !in.block_user && in.block_base != 15 &&
               !(in.op == IrOp::LDM && ((in.reg_list >> 15) & 1u));
    case IrOp::MUL: case IrOp::MLA:
        return in.rd != 15;
    case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL: case IrOp::SMLAL:
        return in.rd != 15 && in.rn != 15;
    default:
        return false;
    }
}

} // namespace

std::string instr_cost_expr(const Instr& in, const CodegenCtx& ctx) {
    if (in.op == IrOp::SWI) return "";
    return cost_with_fetch(instr_base_cycles(in), in.address, in.thumb, !next_fetch_nonsequential(in.op), ctx);
}

bool fast_cost_bound(const Instr& in, const CodegenCtx& ctx, CostBound* out) {
    if (in.undefined || !ctx.locals) return false;
    CostBound skipped;
    skipped.k = 1;
    if (!add_fetch_wait(skipped, in.address, in.thumb, true, ctx)) return false;
    if (in.cond == Cond::NV) {
        *out = skipped;
        return true;
    }
    if (!straight_line(in)) return false;
    CostBound full;
    full.k = instr_base_cycles(in);
    if (!add_fetch_wait(full, in.address, in.thumb, !next_fetch_nonsequential(in.op), ctx)) return false;
    const uint16_t op = uint16_t(in.op);
    const bool multiply = op >= uint16_t(IrOp::MUL) && op <= uint16_t(IrOp::SMLAL);
    if (multiply) {
        // tolvane_mul_cycles: the shape's extra cycles plus one to four.
        const bool two = in.op == IrOp::UMLAL || in.op == IrOp::SMLAL;
        full.k += (two ? 2u : in.op == IrOp::MUL ? 0u : 1u) + 4u;
    } else if (in.op == IrOp::LDM || in.op == IrOp::STM) {
        full.dw += uint32_t(__builtin_popcount(in.reg_list));
    } else if (op >= uint16_t(IrOp::LDR) && op <= uint16_t(IrOp::LDRSH)) {
        full.dw += 1;
    }
    // One prefetch adjustment per instruction that has one (prefetch_adjust_stmt).
    const uint32_t region = in.address >> 24;
    if ((multiply || full.dw > 0) && region >= 8 && region <= 13) full.pw += 1;
    if (in.cond != Cond::AL) {
        full.k = std::max(full.k, skipped.k);
        full.ws16 = std::max(full.ws16, skipped.ws16);
        full.wn16 = std::max(full.wn16, skipped.wn16);
        full.ws32 = std::max(full.ws32, skipped.ws32);
        full.wn32 = std::max(full.wn32, skipped.wn32);
    }
    *out = full;
    return true;
}

void add_bound(CostBound& into, const CostBound& b) {
    into.k += b.k;
    into.ws16 += b.ws16;
    into.wn16 += b.wn16;
    into.ws32 += b.ws32;
    into.wn32 += b.wn32;
    into.dw += b.dw;
    into.pw += b.pw;
}

std::string bound_expr(const CostBound& b) {
    std::string s = std::to_string(b.k) + "u";
    const std::pair<uint32_t, const char*> terms[] = {{b.ws16, "_ws16"}, {b.wn16, "_wn16"}, {b.ws32, "_ws32"},
                                                      {b.wn32, "_wn32"}, {b.dw, "_dw"},     {b.pw, "_pw"}};
    for (const auto& t : terms) {
        if (t.first == 1) appendf(s, " + %s", t.second);
        else if (t.first > 1) appendf(s, " + %uu * %s", t.first, t.second);
    }
    return s;
}

std::string known_refill_term(uint32_t target, bool thumb, const CodegenCtx& ctx) {
    if (!ctx.pc_base_expr.empty()) {
        // A jump within a template stays in the region it runs from, whose waits the locals hold.
        if (ctx.locals && ctx.func_start <= target && target < ctx.func_end)
            return code_wait(target, thumb, false, ctx) + " + " + code_wait(target, thumb, true, ctx);
        return "runtime_refill_cycles(" + pc_expr(target, ctx) + (thumb ? ", 1u)" : ", 0u)");
    }
    if (target > 0x0FFFFFFFu) return "";
    const uint32_t region = target >> 24;
    if (table_region(region)) return code_wait(target, thumb, false, ctx) + " + " + code_wait(target, thumb, true, ctx);
    if (!thumb && (region == 5 || region == 6)) return "2u";
    return "";
}

std::string dynamic_refill_stmt(const Instr& in, const std::string& target, const std::string& thumb_flag,
                                const std::string& indent) {
    return indent + cyc_var_for(in) + " += runtime_refill_cycles(" + target + ", " + thumb_flag + ");\n";
}

std::string prefetch_adjust_stmt(const Instr& in, const std::string& cycles, const std::string& addr,
                                 const std::string& indent, const CodegenCtx& ctx) {
    if (!cartridge_address(in.address)) return "";
    return indent + cyc_var_for(in) + " += runtime_prefetch_adjust(" + cycles + ", " + addr + ", " +
           pc_expr(in.address, ctx) + (in.thumb ? ", 1u);\n" : ", 0u);\n");
}

std::string prefetch_ram_stmt(const Instr& in, const std::string& cycles, const std::string& indent,
                              const CodegenCtx& ctx) {
    if (!cartridge_address(in.address)) return "";
    return indent + cyc_var_for(in) + " += tolvane_prefetch_ram(" + cycles + ", " + pc_expr(in.address, ctx) +
           (in.thumb ? ", 1u);\n" : ", 0u);\n");
}

std::string known_access_cycles(uint32_t addr, unsigned width, const CodegenCtx& ctx) {
    if (addr > 0x0FFFFFFFu) return "1u";
    const uint32_t region = addr >> 24;
    // The SRAM bus is 8 bits wide: any access costs one byte access.
    const bool is16 = width != 4 || region >= 14;
    if (ctx.pc_base_expr.empty() && region < 14 && table_region(region))
        return code_wait(addr, is16, false, ctx) + " + 1u";
    return table_term(false, is16, std::to_string(region)) + " + 1u";
}

std::string stm_pc_store_value(uint32_t address, bool thumb, const CodegenCtx& ctx) {
    if (!thumb) return pc_expr(address + 12, ctx);
    if (ctx.pc_base_expr.empty()) return fmt_hex32(((address + 4) & ~2u) + 4);
    return "((" + pc_expr(address + 4, ctx) + " & ~2u) + 4u)";
}

} // namespace armv4t
