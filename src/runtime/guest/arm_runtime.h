#pragma once
// The guest execution runtime's module interface: the C-linkage names generated code may call
// and read (dispatch, call-return stack, clock, bus access, SWI/IRQ entry, traces, symbols and
// mod hooks). The session's control of the runtime is in runtime_control.h; a generated unit
// never includes that.
#include <cstddef>
#include <cstdint>

#include "armv4t/arm_cpu_state.h"
#include "gba/gba_waitstates.h"
#include "generated/generated_interface.h"

extern "C" {

// ---- CPU record helpers ---------------------------------------------------------------------
// The small C-linkage helpers generated code calls for everything beyond a register move.
// What the exception-return helpers need from the runtime (SWI continuation ledger, IRQ
// nesting, wait-state table). The runtime fills these at bind time; a null entry means
// "no bookkeeping": the return goes to the given pc, refill costs 0.
struct ArmCpuRuntimeHooks {
    // Return from SVC to `pc`: pops the SWI ledger and gives the R15 to use.
    uint32_t (*svc_return)(uint32_t pc);
    // Return from IRQ mode: marks the current nesting level's handler returned.
    void (*irq_return)(void);
    // Sum of the n and s wait entries (cycles minus one each) of `region` (address >> 24,
    // 0..15) for 16-bit fetches when thumb != 0, else 32-bit ones.
    uint32_t (*refill_waits)(uint32_t region, uint32_t thumb);
    // The CPSR's mode or interrupt bits may have changed (MSR, exception return): an
    // interrupt may be due now.
    void (*cpsr_written)(void);
};
// The machine holds the table (g_runtime_cpu_hooks, guest_machine.h).

// Bank index of a mode value: fiq 1, irq 2, svc 3, abt 4, und 5, anything else 0.
uint32_t arm_mode_bank(uint32_t mode);
// Bank swap for a mode change old -> new (saves r13/r14/r8-r12, loads the new set).
void arm_bank_swap(uint32_t old_mode, uint32_t new_mode);

// Condition and flag helpers (touch the CPU record's cpsr only).
uint32_t arm_cond_passes(uint32_t cond);
void arm_set_nz(uint32_t result);
void arm_set_nzc_logic(uint32_t result, uint32_t carry);
void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result);
void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result);
void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);

// Register-specified shifts; write C only when set_carry and amount != 0.
uint32_t arm_shift_lsl(uint32_t value, uint32_t amount, bool set_carry);
uint32_t arm_shift_lsr(uint32_t value, uint32_t amount, bool set_carry);
uint32_t arm_shift_asr(uint32_t value, uint32_t amount, bool set_carry);
uint32_t arm_shift_ror(uint32_t value, uint32_t amount, bool set_carry);

// PSR transfer and the user-bank view of LDM/STM with the S bit.
uint32_t runtime_mrs_cpsr(void);
uint32_t runtime_mrs_spsr(void);
void runtime_msr_cpsr(uint32_t value, uint32_t field_mask);
void runtime_msr_spsr(uint32_t value, uint32_t field_mask);
uint32_t runtime_read_user_reg(uint32_t reg);
void runtime_write_user_reg(uint32_t reg, uint32_t value);
uint32_t runtime_current_pc(void);

// Exception return.
void runtime_exception_return(uint32_t pc);
void runtime_restore_cpsr_from_spsr(void);
uint32_t runtime_exception_return_refill(uint32_t pc);
void runtime_note_interpreted_exception_return(uint32_t old_mode);

// ---- generated-module records ---------------------------------------------------------------
typedef void (*GeneratedFn)(void);

struct DispatchEntry {
    uint32_t pc;     // bit 0 clear
    uint8_t thumb;   // 1 Thumb, 0 ARM
    uint8_t resume;  // 1: a later instruction of the function, entered through g_runtime_resume_pc
    GeneratedFn fn;
};

struct NativeRamTemplate {
    const uint8_t* bytes;
    uint32_t len;
    uint8_t thumb;
    GeneratedFn ram_fn;  // the template run from work RAM
    GeneratedFn rom_fn;  // the template run from a mapped cartridge window
    const uint8_t* mask; // null: every byte must match
};

struct NativeRamEntry {
    uint64_t key; // ((instruction at offset AND mask) << 1) | thumb
    uint32_t template_index;
    uint32_t offset;
};

struct GbaSymbolEntry {
    uint32_t addr;
    uint32_t size;
    const char* name;
};

// Defined by the generated module (the empty module has no entries).
extern const DispatchEntry kDispatchTable[];
extern const uint32_t kDispatchTableLen;
extern const DispatchEntry kBiosDispatchTable[];
extern const uint32_t kBiosDispatchTableLen;
// SHA-1 (hex) of the BIOS image the BIOS table was translated from; dispatch uses the table only
// while the bound console holds that BIOS. Empty in a module without BIOS code.
extern const char kBiosDispatchTableSha1[];
// SHA-1 (hex) of the cartridge image the module was translated from: its code is right only for
// that image. Empty in a module that does not say (the empty module, hand-made test modules).
extern const char kDispatchTableSha1[];

// ---- dispatch -------------------------------------------------------------------------------
void runtime_dispatch(uint32_t target);
void runtime_dispatch_with_exchange(uint32_t target);
void runtime_dispatch_tail(void);
void runtime_dispatch_with_exchange_tail(void);
uint32_t runtime_has_static_entry(uint32_t pc, uint32_t thumb);
// Empties dispatch's cache of the module's answers (a new console is bound).
void runtime_forget_dispatch_answers(void);
void runtime_register_native_ram_templates(const NativeRamTemplate* templates, uint32_t template_count,
                                           const NativeRamEntry* entries, uint32_t entry_count);
int runtime_native_ram_instruction_matches(uint32_t addr, uint32_t expected, uint32_t width);
int runtime_native_ram_instruction_matches_masked(uint32_t addr, uint32_t expected, uint32_t width,
                                                  uint32_t mask);
uint32_t runtime_native_arm_immediate(uint32_t pc);
// A RAM-code template's store changed the next instruction or the one after, which the console
// has fetched already: with R15 there and the cycles counted, runs them from their opcodes as
// fetched (q0, and q1 when words is 2: else the live one) and what they fetched in turn on the
// interpreter. Nonzero: leave native code now.
uint32_t runtime_run_fetched(uint32_t q0, uint32_t q1, uint32_t words);

// The overlay hand-over words (g_runtime_tail_dispatch, g_runtime_tail_link,
// g_runtime_overlay_link_gen) and the tail forms' argument (g_runtime_tail_arg) are fields of
// the generated interface (generated_interface.h).

typedef void (*RuntimeDispatchObserver)(uint32_t pc, uint32_t thumb);
typedef bool (*RuntimeForceInterpHook)(uint32_t pc, uint32_t thumb);
typedef int (*RuntimeRamDispatchHook)(uint32_t pc, uint32_t thumb);
typedef const uint8_t* (*RuntimeRamCodeView)(uint32_t addr, uint32_t len);

// ---- call-return stack ----------------------------------------------------------------------
constexpr uint32_t kCallReturnCapacity = 1024;
void runtime_call_push_return(uint32_t return_pc);
uint32_t runtime_call_should_return(uint32_t pc);
void runtime_call_cancel_return(uint32_t return_pc);
uint32_t runtime_call_stack_depth(void);
uint32_t runtime_call_stack_floor(void);
const uint32_t* runtime_call_stack_data(void);
void runtime_call_stack_restore(const uint32_t* entries, uint32_t count);

// ---- SWI and IRQ ----------------------------------------------------------------------------
typedef int (*BiosHleHook)(uint32_t swi_number);
void runtime_swi(uint32_t comment);
void runtime_swi_tail(void);
void runtime_irq(uint32_t return_pc);
void runtime_init(void* bus);
void runtime_shutdown(void);

// ---- clock and bus --------------------------------------------------------------------------
void runtime_tick(uint32_t cycles);
// With the cycles so far counted and R15 at the next instruction: steps the devices when due,
// takes a pending interrupt and answers the next instruction's yield check (nonzero: leave
// native code now).
uint32_t runtime_event(void);
// Its two halves: the tick that ends the instruction, and the next instruction's yield check
// (asked only while the deadline is 0).
void runtime_event_tick(void);
uint32_t runtime_yield_check(void);
// Nonzero: leave native code now.
uint32_t runtime_should_yield(void);
void runtime_mmio_catch_up(void);
void runtime_resync_horizon(void);
uint32_t runtime_mem_cycles(uint32_t addr, uint32_t width, uint32_t sequential);
int32_t runtime_prefetch_stall_delta(int32_t cycles, uint32_t pc, uint32_t thumb);
uint32_t runtime_mul_cycles(uint32_t rs, uint32_t is_signed, uint32_t base);


uint32_t bus_read_u32(uint32_t addr);
uint32_t bus_read_u16(uint32_t addr);
uint32_t bus_read_u8(uint32_t addr);
void bus_write_u32(uint32_t addr, uint32_t value);
void bus_write_u16(uint32_t addr, uint32_t value);
void bus_write_u8(uint32_t addr, uint32_t value);

// ---- idle-loop elision ----------------------------------------------------------------------
void runtime_idle_backedge(uint32_t loop_pc);
// A back-edge of generated code to loop_pc: the branch's cycles counted (what came before is
// counted already), the tick, the idle-loop test and the yield check of the loop's head.
uint32_t runtime_loop_backedge(uint32_t cycles, uint32_t loop_pc);

// ---- traces and rings -----------------------------------------------------------------------
enum {
    RUNTIME_TRACE_DISPATCH = 1,
    RUNTIME_TRACE_EXCHANGE = 2,
    RUNTIME_TRACE_SWI = 3,
    RUNTIME_TRACE_MEM_WRITE = 4,
    RUNTIME_TRACE_BRANCH = 5,
    RUNTIME_TRACE_IRQ = 6,
    RUNTIME_TRACE_CALL = 7,
    RUNTIME_TRACE_MEM_READ = 8,
    RUNTIME_TRACE_CODE_MISMATCH = 9,
};

struct RuntimeTraceEntry {
    uint32_t seq;
    uint64_t cycles;
    uint32_t kind, pc, cpsr, addr, value, aux;
    uint32_t r0, r1, r2, r3, r4, r5, r12, sp, lr;
};

struct RuntimeFootprint {
    uint64_t cycles;
    uint32_t pc;
    uint32_t cpsr;
    uint32_t r[16];
};
static_assert(sizeof(RuntimeFootprint) == 80, "footprint records are 80 bytes");

struct RuntimeIrqLogRecord {
    uint64_t cycles;
    uint32_t src, return_pc, cpsr, from_halt;
};

struct RuntimeSwiLogRecord {
    uint64_t cycles;
    uint32_t imm, return_pc, r0, r1, r2, lr, iwflags;
};


void runtime_trace_reset(void);
void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value, uint32_t aux);
uint32_t runtime_trace_copy_recent(RuntimeTraceEntry* out, uint32_t max);
void runtime_trace_dump_recent(uint32_t n);
const char* runtime_trace_kind_name(uint32_t kind);
void runtime_insn_fp(void);
void runtime_fp_reset(void);
uint32_t runtime_fp_count(void);
uint32_t runtime_fp_save_file(const char* path);
uint32_t runtime_fp_save_tail_csv(const char* path, uint32_t max);
uint32_t runtime_fp_query_pc(uint32_t pc, uint32_t max, uint64_t* out);
uint32_t runtime_irq_log_record(uint32_t src, uint32_t return_pc, uint32_t cpsr);
uint32_t runtime_irq_log_count(void);
uint32_t runtime_irq_log_copy_recent(RuntimeIrqLogRecord* out, uint32_t max);
uint32_t runtime_irq_log_save_file(const char* path);
uint32_t runtime_swi_log_record(uint32_t imm, uint32_t return_pc, uint32_t r0, uint32_t r1, uint32_t r2,
                                uint32_t lr, uint32_t iwflags);
uint32_t runtime_swi_log_count(void);
// Each ring writer returns the records written: 0 when the ring is empty, and also when the
// file could not be created or written; the counts tell the two apart.
uint32_t runtime_swi_log_save_file(const char* path);

void gba_symbol_register_cart(const GbaSymbolEntry* entries, uint32_t count);
void gba_symbol_register_bios(const GbaSymbolEntry* entries, uint32_t count);
void gba_data_symbol_register_cart(const GbaSymbolEntry* entries, uint32_t count);
const char* gba_symbol_lookup(uint32_t pc, uint32_t* offset);
const char* gba_data_symbol_lookup(uint32_t addr, uint32_t* offset);

// ---- interpreter fallback -------------------------------------------------------------------
void runtime_force_interp_step(void);
int runtime_dispatch_miss(uint32_t pc);
int runtime_bridge_interpret(uint32_t pc, uint32_t thumb, uint32_t stop_pc, uint64_t max_insns);
[[noreturn]] void runtime_unimplemented_op(const char* what, uint32_t pc);
[[noreturn]] void fatal_abort(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Where fatal_abort appends its crash log (the session's state folder); beside the program when
// never set.
void set_crash_log_path(const char* path);
[[noreturn]] void reject_strict_interpreter(uint32_t pc, const char* kind);

// ---- overlays and mod hooks ------------------------------------------------------------------
// 1 when an installed overlay ran for pc (its start, or a resume inside its body).
int overlay_try_dispatch(uint32_t pc, bool thumb);
// The installed overlay's function for pc, its resume point set; null when none runs there.
GeneratedFn overlay_entry_for(uint32_t pc, bool thumb);
// What a dispatcher may keep of an answer of overlay_entry_for: the entry's hit count a later
// call of the same entry bumps (with the loader's native calls), and whether the code came from
// a fixed image (no RAM guard to check); for RAM code, the bytes it was translated from and
// where guest memory holds them, which a later entry compares first.
typedef struct OverlayAnswer {
    uint64_t* hits;
    int fixed;
    const uint8_t* guard;
    const uint8_t* live;
    uint32_t guard_size;
} OverlayAnswer;
GeneratedFn overlay_entry_answer(uint32_t pc, bool thumb, OverlayAnswer* answer);
// Empties the dispatcher's kept overlay answers; the loader calls it whenever the installed set
// changes or overlays stop.
void runtime_forget_overlay_answers(void);
// Runs an overlay's function and the transfers it hands back, flat on the host stack: the
// next overlay in the same loop, anything else by a tail transfer.
void runtime_run_overlay(GeneratedFn fn);
// The transfers pending after an overlay's function returned, run as runtime_run_overlay does.
void runtime_overlay_finish_tail(void);
// A call through an overlay's link that is not taken: dispatches to its target, and fills the
// link when the dispatcher kept an overlay answer for it.
void runtime_overlay_link_call(struct TolvaneOverlayLink* link);
// 1 when an installed overlay would run for pc: where the interpreter bridge hands over.
int overlay_covers(uint32_t pc, uint32_t thumb);
// The mod function-entry hooks (mod_function_hooks.cpp): 1 when a hook handled the entry.
typedef int (*ModFunctionEntryCallback)(uint32_t address, uint32_t thumb, ArmCpuState* cpu);
int gba_mod_register_function_entry_plugin(const char* name, uint32_t address, uint32_t thumb,
                                           ModFunctionEntryCallback callback);
int gba_mod_set_function_hook_enabled(const char* name, int enabled);
void gba_mod_disable_all_function_hooks(void);
int gba_mod_function_hook_enabled(const char* name);
int gba_mod_function_entry(uint32_t pc, uint32_t thumb, ArmCpuState* cpu);
uint64_t gba_mod_function_hook_hits(void);

} // extern "C"
