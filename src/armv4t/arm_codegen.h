#pragma once
// Decoded ARMv4T instructions to C source text in the generated module's form: the statements
// of one instruction, with the same effects and the same cycle charges as the reference
// interpreter. Functions compiled ahead of time and at run time share this text.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "armv4t/arm_ir.h"

namespace armv4t {

// What the bus returns, at translation time already, for a read at a fixed address: the
// cartridge's bytes where nothing but the image can answer. False where the bus must be asked.
class ConstantMemory {
public:
    virtual ~ConstantMemory() = default;
    // addr comes aligned to width (1, 2 or 4).
    virtual bool read(uint32_t addr, unsigned width, uint32_t* out) const = 0;
};

// The context of one function's code generation. The function-body emitter owns it and
// rewrites the range fields per code range and the two per-instruction flags.
struct CodegenCtx {
    // Guest function key (address * 2, +1 for Thumb) -> name, for calls and tail calls by name.
    const std::unordered_map<uint64_t, std::string>* function_names = nullptr;
    uint32_t func_start = 0;  // code range being emitted; origin of runtime-relative addresses
    uint32_t func_end = 0;    // exclusive
    bool thumb = false;
    bool bx_is_return = false;        // this BX returns from the function
    std::string pc_base_expr;         // empty: absolute addresses
    bool live_arm_immediate = false;  // this MOV/ADD reads its immediate from guest memory
    const std::unordered_set<uint32_t>* idle_backedges = nullptr;
    const std::unordered_set<uint32_t>* alu_imm_override_sites = nullptr;
    const std::unordered_map<uint32_t, uint32_t>* bl_jump_targets = nullptr;  // BL address -> target
    // Thumb BL second halves whose first half is the instruction before: address -> the target
    // that pair gives (the LR it reads may still come from elsewhere, so it is checked).
    const std::unordered_map<uint32_t, uint32_t>* bl_pair_targets = nullptr;
    const std::unordered_set<uint32_t>* labels = nullptr;
    // All the function's code ranges, where a branch from one to another stays in the function
    // (a switch's cases past its table); null: only the range being emitted.
    const std::vector<std::pair<uint32_t, uint32_t>>* function_ranges = nullptr;
    // Word-table dispatches (a load into R15) -> the targets in this function they may go to in
    // place, each a label with its entry's checks; any other goes to the dispatcher.
    const std::unordered_map<uint32_t, std::vector<uint32_t>>* table_cases = nullptr;
    // Every instruction asks the runtime for the yield check and ticks its cycles by a call,
    // as the BIOS's own code must (it keeps the open-bus latch in step); otherwise cycles are
    // counted inline and the runtime is called only when its deadline is reached.
    bool per_instruction_calls = false;
    // The instruction footprint, branch and write traces are emitted.
    bool trace = false;
    // Guest registers and flags live in the function's host locals (_r0.._r14, _fN.._fV) and
    // reach g_cpu only where the runtime may look: `sync` before, `refresh` after.
    bool locals = false;
    std::string sync;
    // The same before a path that runs seldom (a block transfer's slow path, the g_cpu form):
    // its flags go out by one shared call (empty: `sync`).
    std::string sync_cold;
    std::string refresh;
    // The refresh after a call returns, which runs as often as calls do (empty: `refresh`).
    std::string refresh_call;
    // The instruction is in a block's test-free copy: its end adds its cycles only, and after a
    // slow path (which sets _rc) tests the deadline and whether `rest_bound`, the bound of the
    // block's instructions after it (empty: none), still fits; else the next runs per instruction.
    bool fast = false;
    std::string rest_bound;
    // A template notes a store that may reach its own bytes: where it writes work RAM whose
    // last byte lies below store_hit_bound past _cg, it runs store_hit_then first; where it goes
    // to the bus, store_hit_bus (store_hit_bound 0: no store is noted).
    uint32_t store_hit_bound = 0;
    std::string store_hit_then, store_hit_bus;
    // Loads from an address known now take their value from here (null: none do); the access
    // keeps its cycles and still goes to the bus while a read override stands between.
    const ConstantMemory* constants = nullptr;
    // The text is a folded load's fallback, which runs only while a read override stands
    // between (_rom is 0): a known cartridge address goes to the bus's slow path at once.
    bool read_overridden = false;
    // The text is the block transfer's copy for a span no work RAM holds: its words go to the
    // bus's functions directly.
    bool bus_only = false;
};

struct CodegenBlock {
    std::string text;
    bool unsupported = false;
    size_t count = 0;
};

class ArmCodegen {
public:
    // Throws std::invalid_argument when the context's run-time base or live immediate does not
    // fit the instruction. An operation without a lowering becomes a run-time stop and sets
    // *unsupported.
    static std::string emit_instr(const Instr& in, const CodegenCtx& ctx, bool* unsupported = nullptr);
    static CodegenBlock emit_block(const std::vector<Instr>& instrs, const CodegenCtx& ctx);
};

// ---- expression helpers ---------------------------------------------------------------------
// The cartridge's image windows (0x08000000-0x0DFFFFFF): where the prefetch buffer works and
// the literal pools are the image's.
inline bool cartridge_address(uint32_t a) { return (a >> 24) >= 8u && (a >> 24) <= 13u; }
std::string pc_expr(uint32_t value, const CodegenCtx& ctx);
std::string read_reg_expr(uint8_t reg, const Instr& in, const CodegenCtx& ctx);
std::string fmt_hex32(uint32_t v);
// A guest register as the text names it: a host local in the locals form, else g_cpu.R[r].
std::string reg_ref(unsigned r, const CodegenCtx& ctx);
// The C flag (0 or 1) and a condition test on the flags in either form.
std::string carry_expr(const CodegenCtx& ctx);
std::string cond_expr(unsigned cond, const CodegenCtx& ctx);
// An access's cycles as statements on one line each: `ram` where work RAM holds the address
// (its region is decided there), `other` on the way to the bus.
struct AccessCharge {
    std::string ram, other;
};
// The statements that take one width-sized access at addr into / out of dst: work RAM in
// place, else the bus with the clock and registers brought out first. known: addr's value,
// where it is known now (its region is then decided now). charge: the cycles, charged in the
// branch the access takes (null, or with a known address: charged before).
std::string load_stmt(const std::string& dst, unsigned width, const std::string& addr, const Instr& in,
                      const CodegenCtx& ctx, const std::string& indent, const uint32_t* known = nullptr,
                      const AccessCharge* charge = nullptr);
// bus_addr: the address the bus write takes where it is not `addr` (the instruction's own,
// unaligned, so the save memory's 8-bit bus can pick the byte lane).
// The test a noted store makes (see store_hit_bound) for a word written at the host pointer
// `at`, or for a block transfer's `words` words from there; empty where none is noted.
std::string store_hit_test(const CodegenCtx& ctx, const std::string& at, uint32_t words = 0);
std::string store_stmt(unsigned width, const std::string& addr, const std::string& value, const Instr& in,
                       const CodegenCtx& ctx, const std::string& indent, const uint32_t* known = nullptr,
                       const AccessCharge* charge = nullptr, const std::string* bus_addr = nullptr);
std::string uniq_suffix(const Instr& in);
const uint32_t* link_branch_target(const CodegenCtx& ctx, uint32_t address);
void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- the clock at control transfers -----------------------------------------------------------
// How a transfer's cycles reach the clock: a jump or dispatch (the runtime may take over), a
// call whose return `ret` was pushed, or a return to the native caller.
enum class Settle { Transfer, Call, Return };
std::string settle_stmt(const std::string& cycles, const CodegenCtx& ctx, const std::string& indent,
                        Settle kind = Settle::Transfer, const std::string& ret = "");
// Before a switch's dispatch at site: the jump in place to each case the function holds
// (ctx.table_cases), the target expression compared with the case's address | case_bit.
std::string table_switch_stmt(uint32_t site, const std::string& target, uint32_t case_bit, const std::string& cycles,
                              const CodegenCtx& ctx, const std::string& indent);
// After a return check that did not return: the yield check the dispatch then needs.
std::string yield_check_stmt(const CodegenCtx& ctx, const std::string& indent);
// What was counted so far added to the clock (before a call that may look at it).
std::string commit_stmt(const CodegenCtx& ctx, const std::string& indent);
// A trace statement, only in traced code.
std::string traced(const std::string& stmt, const CodegenCtx& ctx);

// ---- cycle costs ----------------------------------------------------------------------------
std::string cyc_var_for(const Instr& in);
std::string fetch_wait_expr(uint32_t addr, bool is16, bool sequential);
std::string cost_with_fetch(uint32_t base, uint32_t addr, bool is16, bool sequential, const CodegenCtx& ctx);
// The instruction's cost expression; empty for SWI, whose cycles the runtime charges.
std::string instr_cost_expr(const Instr& in, const CodegenCtx& ctx);
// An upper bound of an instruction's cycles in the locals form, linear in the function's wait
// locals: k plus each count times its word (_ws16.._wn32, _dw per data access, _pw per
// prefetch adjustment).
struct CostBound {
    uint32_t k = 0, ws16 = 0, wn16 = 0, ws32 = 0, wn32 = 0, dw = 0, pw = 0;
};
// The bound of an instruction that may run in a block's test-free copy; false for one that may
// not (it leaves the straight line or hands the CPU to the runtime).
bool fast_cost_bound(const Instr& in, const CodegenCtx& ctx, CostBound* out);
void add_bound(CostBound& into, const CostBound& b);
std::string bound_expr(const CostBound& b);
// Wait states of the two refill fetches after a jump to a target known now; empty for none.
std::string known_refill_term(uint32_t target, bool thumb, const CodegenCtx& ctx);
std::string dynamic_refill_stmt(const Instr& in, const std::string& target, const std::string& thumb_flag,
                                const std::string& indent);
// Empty unless the instruction runs from the cartridge, where the prefetch buffer works.
std::string prefetch_adjust_stmt(const Instr& in, const std::string& cycles, const std::string& addr,
                                 const std::string& indent, const CodegenCtx& ctx);
// The same for an access work RAM holds.
std::string prefetch_ram_stmt(const Instr& in, const std::string& cycles, const std::string& indent,
                              const CodegenCtx& ctx);
std::string stm_pc_store_value(uint32_t address, bool thumb, const CodegenCtx& ctx);
// Cycles of one non-sequential data access at an address known now, as tolvane_mem_cycles
// gives them: a constant or one entry of the wait table (the local of the code's own region).
std::string known_access_cycles(uint32_t addr, unsigned width, const CodegenCtx& ctx);

// ---- class emitters: append the statements at the indentation, true when handled -------------
bool emit_data_processing(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& indent);
bool emit_memory(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& indent);
bool emit_swap(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& indent);
bool emit_block_transfer(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& indent);
bool emit_multiply(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& indent);
bool emit_branch(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& indent);
std::string emit_direct_branch(uint32_t target, uint32_t pc, bool link, uint32_t ret, bool thumb,
                               const CodegenCtx& ctx, const std::string& indent);

// The literal test of a privileged mode other than System.
extern const char* const kPrivilegedModeCheck;

} // namespace armv4t
