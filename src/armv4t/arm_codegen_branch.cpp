// Branch statements: local jumps, calls that keep the call-return stack in step with the
// guest's link register, tail exits, and BX with its return check.
#include "armv4t/arm_codegen.h"

namespace armv4t {

namespace {

const std::string* function_name(uint32_t target, const CodegenCtx& ctx) {
    if (!ctx.function_names || !ctx.pc_base_expr.empty()) return nullptr;
    const auto it = ctx.function_names->find((uint64_t(target) << 1) | (ctx.thumb ? 1u : 0u));
    return it == ctx.function_names->end() ? nullptr : &it->second;
}

// The call's closing check: back at the return address, or cancel the entry and leave.
std::string call_check(const std::string& ret, const std::string& I) {
    return I + "if (g_cpu.R[15] != " + ret + ") { runtime_call_cancel_return(" + ret + "); return; }\n";
}

} // namespace

std::string emit_direct_branch(uint32_t t, uint32_t p, bool link, uint32_t r, bool thumb, const CodegenCtx& ctx,
                               const std::string& I) {
    std::string out;
    std::string v;
    appendf(v, "_cyc_%08X", p);
    if (link) out += I + reg_ref(14, ctx) + " = " + pc_expr(r | (thumb ? 1u : 0u), ctx) + ";\n";
    const std::string refill = known_refill_term(t, thumb, ctx);

    bool in_range = ctx.func_start <= t && t < ctx.func_end;
    if (ctx.function_ranges)
        for (const auto& r : *ctx.function_ranges) in_range = in_range || (r.first <= t && t < r.second);
    // A branch to itself with its label runs its next pass in place when the runtime allows
    // it, and otherwise leaves as before: its idle test belongs to the dispatcher.
    const bool self = !link && t == p && ctx.labels && ctx.labels->count(t) && !ctx.per_instruction_calls;
    const bool internal = !self && in_range && (t < p || (ctx.labels && ctx.labels->count(t)));
    // A jump within the function keeps R15 in the locals form: it is written where it is read.
    if (!ctx.locals || !internal || link) out += I + "g_cpu.R[15] = " + pc_expr(t, ctx) + ";\n";
    if (!refill.empty()) out += I + v + " += " + refill + ";\n";
    if (ctx.locals && !link && internal) {
        const bool idle = ctx.idle_backedges && ctx.idle_backedges->count(p);
        if (idle) {
            out += I + "if (TOLVANE_UNLIKELY((++_spin & 7u) == 0u)) {\n";
            out += I + "    " + ctx.sync + " g_cpu.R[15] = " + pc_expr(t, ctx) + "; TOLVANE_COMMIT();\n";
            out += I + "    if (runtime_loop_backedge(" + v + ", " + pc_expr(t, ctx) + ")) return;\n";
            out += I + "    " + ctx.refresh + "\n";
            appendf(out, "%s    goto L_%08X;\n%s}\n", I.c_str(), t, I.c_str());
        }
        out += I + "_clk += " + v + ";\n";
        appendf(out, "%sif (TOLVANE_UNLIKELY(_clk >= _bud)) { _at = %s; goto _ev; }\n%sgoto L_%08X;\n", I.c_str(),
                pc_expr(t, ctx).c_str(), I.c_str(), t);
        return out;
    }
    if (ctx.locals && self) {
        // The pass in place commits the clock: the budget is read again before it.
        appendf(out, "%s%s\n%sTOLVANE_SETTLE_SELF(%s, _self_%08X);\n", I.c_str(), ctx.sync.c_str(), I.c_str(),
                v.c_str(), p);
        if (t == ctx.func_start) out += I + "return;\n";
        else if (const std::string* name = function_name(t, ctx)) out += I + "TOLVANE_TAIL_CALL(" + *name + ");\n";
        else out += I + "TOLVANE_TAIL_DISPATCH(" + pc_expr(t, ctx) + ");\n";
        appendf(out, "_self_%08X:\n%sTOLVANE_L_BUDGET();\n%sgoto L_%08X;\n", p, I.c_str(), I.c_str(), t);
        return out;
    }
    if (!link && internal) {
        out += traced(I + "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, " + pc_expr(p, ctx) +
                          ", " + pc_expr(t, ctx) + ", 0u, 0u);\n",
                      ctx);
        const bool idle = ctx.idle_backedges && ctx.idle_backedges->count(p);
        if (idle && !ctx.per_instruction_calls) {
            // The idle-loop test on every eighth pass: a loop that only waits is still skipped,
            // in batches of whole passes, and one that works pays for the test an eighth as often.
            out += I + "if (TOLVANE_UNLIKELY((++_spin & 7u) == 0u)) {\n";
            out += commit_stmt(ctx, I + "    ");
            out += I + "    if (runtime_loop_backedge(" + v + ", " + pc_expr(t, ctx) + ")) return;\n";
            out += I + "} else {\n";
            out += settle_stmt(v, ctx, I + "    ");
            out += I + "}\n";
        } else {
            out += settle_stmt(v, ctx, I);
            if (idle) out += I + "runtime_idle_backedge(" + pc_expr(t, ctx) + ");\n";
        }
        appendf(out, "%sgoto L_%08X;\n", I.c_str(), t);
        return out;
    }
    const std::string* name = function_name(t, ctx);
    if (link) {
        if (r == t) return out;  // loads LR only; the next instruction follows
        const std::string ret = pc_expr(r & ~1u, ctx);
        out += I + "tolvane_call_push(" + ret + ");\n";
        out += settle_stmt(v, ctx, I, Settle::Call, ret);
        out += I + v + " = 0u;\n";
        out += name ? I + *name + "();\n" : I + "runtime_dispatch(" + pc_expr(t, ctx) + ");\n";
        out += call_check(ret, I);
        if (ctx.locals) out += I + (ctx.refresh_call.empty() ? ctx.refresh : ctx.refresh_call) + "\n";
        return out;
    }
    if (self) appendf(out, "%sTOLVANE_SETTLE_SELF(%s, L_%08X);\n", I.c_str(), v.c_str(), t);
    else out += settle_stmt(v, ctx, I);
    if (t == ctx.func_start) out += I + "return;\n";  // R15 holds the start: the dispatcher re-enters
    else if (name) out += I + "TOLVANE_TAIL_CALL(" + *name + ");\n";
    else out += I + "TOLVANE_TAIL_DISPATCH(" + pc_expr(t, ctx) + ");\n";
    return out;
}

bool emit_branch(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& I) {
    const std::string S = uniq_suffix(in), V = cyc_var_for(in);
    const uint32_t pc = in.address;
    switch (in.op) {
    case IrOp::B:
        out += emit_direct_branch(in.target, pc, false, 0, in.thumb, ctx, I);
        return true;
    case IrOp::BL: {
        const uint32_t r = pc + (in.thumb ? 2u : 4u);
        if (const uint32_t* j = link_branch_target(ctx, pc)) {
            out += I + reg_ref(14, ctx) + " = " + pc_expr(in.thumb ? r | 1u : r, ctx) + ";\n";
            out += emit_direct_branch(*j, pc, false, 0, in.thumb, ctx, I);
        } else {
            out += emit_direct_branch(in.target, pc, true, r, in.thumb, ctx, I);
        }
        return true;
    }
    case IrOp::BL_HI:
        out += I + reg_ref(14, ctx) + " = " + pc_expr(in.target, ctx) + ";\n";
        return true;
    case IrOp::BL_LO: {
        const uint32_t e = pc + 2;
        if (const uint32_t* j = link_branch_target(ctx, pc)) {
            out += I + reg_ref(14, ctx) + " = " + pc_expr(e | 1u, ctx) + ";\n";
            out += emit_direct_branch(*j, pc, false, 0, in.thumb, ctx, I);
            return true;
        }
        const std::string t = "_blt" + S, ret = pc_expr(e, ctx);
        out += I + "uint32_t " + t + " = (" + reg_ref(14, ctx) + " + " + fmt_hex32(in.aux_imm) + ") & ~1u;\n";
        out += I + reg_ref(14, ctx) + " = " + pc_expr(e | 1u, ctx) + ";\n";
        out += I + "g_cpu.R[15] = " + t + ";\n";
        out += I + "tolvane_call_push(" + ret + ");\n";
        out += dynamic_refill_stmt(in, t, "1u", I);
        out += settle_stmt(V, ctx, I, Settle::Call, ret);
        out += I + V + " = 0u;\n";
        const std::string* name = nullptr;
        uint32_t known = 0;
        if (ctx.bl_pair_targets) {
            const auto it = ctx.bl_pair_targets->find(pc);
            if (it != ctx.bl_pair_targets->end()) known = it->second, name = function_name(known, ctx);
        }
        // A call to a translated function goes straight to it, as ARM's BL does.
        if (name) out += I + "if (" + t + " == " + fmt_hex32(known) + ") " + *name + "(); else runtime_dispatch(" + t + ");\n";
        else out += I + "runtime_dispatch(" + t + ");\n";
        out += call_check(ret, I);
        if (ctx.locals) out += I + (ctx.refresh_call.empty() ? ctx.refresh : ctx.refresh_call) + "\n";
        return true;
    }
    case IrOp::BX: {
        const std::string t = "_bxt" + S;
        out += I + "uint32_t " + t + " = " + read_reg_expr(in.rm, in, ctx) + ";\n";
        out += I + "g_cpu.R[15] = " + t + " & ~1u;\n";
        out += I + "if (" + t + " & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n";
        out += dynamic_refill_stmt(in, t + " & ~1u", t + " & 1u", I);
        if (in.rm == 14 || ctx.bx_is_return) {
            out += settle_stmt(V, ctx, I, Settle::Return);
            out += I + "if (tolvane_call_returns(g_cpu.R[15])) return;\n";
            out += yield_check_stmt(ctx, I);
        } else {
            // A case of a Thumb switch stays in Thumb state: its word has bit 0 set.
            out += table_switch_stmt(in.address, t, 1u, V, ctx, I);
            out += settle_stmt(V, ctx, I);
        }
        out += I + "TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(" + t + ");\n";
        return true;
    }
    default:
        return false;
    }
}

} // namespace armv4t
