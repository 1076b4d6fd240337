#ifndef TOLVANE_OVERLAY_RUNTIME_ARM_H
#define TOLVANE_OVERLAY_RUNTIME_ARM_H
/* What a self-heal overlay unit is compiled against: the callbacks table through which the
 * module reaches the running program (its version is kOverlayAbiVersion), and the names of the generated source text
 * mapped onto that table. The unit defines the table pointer itself, after this header:
 *     const GbaOverlayCallbacks* g_ovl = 0;
 * Plain C, so tcc compiles it as C and g++ as C++.
 *
 * The program includes this header too, with TOLVANE_OVERLAY_HOST defined after its own
 * ArmCpuState and RuntimeWaitTable, to get the one table layout and nothing else; with
 * TOLVANE_OVERLAY_TYPES_ONLY a unit gets the records without the names mapped onto the table. */
#include <stdint.h>

#ifdef __cplusplus
#define TOLVANE_OVL_BOOL bool
extern "C" {
#else
#define TOLVANE_OVL_BOOL _Bool
#endif

#ifndef TOLVANE_OVERLAY_HOST
/* The runtime's records; an overlay reads R, cpsr and the wait table, the rest keeps the
 * layout whole. */
typedef struct ArmCpuState {
    uint32_t R[16];
    uint32_t cpsr;
    uint32_t r13_bank[6], r14_bank[6], spsr_bank[6];
    uint32_t usr_r8_r12[5], fiq_r8_r12[5];
} ArmCpuState;
typedef struct RuntimeWaitTable {
    uint8_t n16[16], s16[16], n32[16], s32[16];
    uint32_t prefetch_enabled, prefetch_head;
    uint32_t wait_max, prefetch_gain_max;
    uint32_t generation;
} RuntimeWaitTable;

typedef struct RuntimeDirectMemory {
    uint8_t* ewram;
    uint8_t* iwram;
    void* const* write_observer;
    /* Nonzero while a write of video memory may split the line being drawn: such writes then
     * bring the clock to the bus. */
    const uint32_t* video_timed;
    /* The cartridge as the bus holds it: the image, its size, whether the page mapper is on and
     * the bus's read overrides (rom null: every cartridge read goes to the bus). */
    const uint8_t* const* rom;
    const uint64_t* rom_size;
    const TOLVANE_OVL_BOOL* rom_mapped;
    int (*const* rom_read16_override)(uint32_t, uint16_t, uint16_t*);
    int (*const* rom_read32_override)(uint32_t, uint32_t, uint32_t*);
    /* A store of video memory made in place where it can split no line; 0, nothing stored,
     * where the bus's whole path must run. */
    uint32_t (*video_store)(uint32_t addr, uint32_t value, uint32_t width);
} RuntimeDirectMemory;
#endif

#ifndef TOLVANE_CALL_RETURN_CAPACITY
#define TOLVANE_CALL_RETURN_CAPACITY 1024u
/* The call-return stack that mirrors guest calls on the host stack: a translated call pushes
 * its return address, and a return to the address on top leaves the host frame back to that
 * call. Translated code pushes and pops in place while there is room, the top is the one and
 * no trace looks; everything else is the runtime's (runtime_call_push_return, ...). The same
 * text is in generated_interface.h: whichever comes first defines it. */
typedef struct RuntimeCallStack {
    uint32_t entries[TOLVANE_CALL_RETURN_CAPACITY];
    uint32_t depth;
    uint32_t floor;     /* entries below belong to an interrupted context */
    uint32_t hostless;  /* entries at or above have no host frame behind them */
    uint32_t pad;
    uint64_t overflows; /* times it was full and its host frames were given up */
} RuntimeCallStack;
#endif

/* A unit's link to a function it calls or jumps to by address: the dispatcher's answer for
 * that address (an overlay of cartridge code), kept by the runtime in the unit, so the call
 * goes straight to it. Good while gen is the runtime's link generation, which moves on
 * whenever the installed overlays change; 0 until the runtime first fills it. */
typedef struct TolvaneOverlayLink {
    uint32_t gen;
    uint32_t target;  /* the guest address; the set is the caller's */
    uint32_t resume;  /* the resume point the entry sets */
    uint32_t pad;
    void (*fn)(void);
    uint64_t* hits;
    uint64_t* native_calls;
} TolvaneOverlayLink;

/* What the dispatcher honours before a kept answer, read by a link before it is taken: the
 * suspended dispatch, the resumable context, the forced-interpretation hook, the watched
 * entries and the trace switch. */
typedef struct TolvaneOverlayLinkGate {
    const TOLVANE_OVL_BOOL* suspended;
    const void* const* resumable;
    const void* const* force_interp;
    const uint32_t* observed;
    const uint32_t* trace;
} TolvaneOverlayLinkGate;

/* One u32 and 70 pointers; the order is the ABI, shared with every module ever built. The
 * last nineteen came after the first 51: six with the inline clock, two with the in-place work
 * RAM, then the compare-site hook, which only a unit translated with a compare site in its
 * range reads, the side-run and mod-hook words, the two a branch to itself needs to run its
 * passes in place, the five of the links between units, and last the call-return stack. The cache folder's ABI
 * number and code-generator digest cover this header, so no module reads past an older table. */
typedef struct GbaOverlayCallbacks {
    uint32_t abi;
    ArmCpuState* cpu;
    uint32_t* insn_trace;
    uint64_t* cycles;
    uint32_t* break_pc;
    uint32_t (*read_u32)(uint32_t addr);
    uint32_t (*read_u16)(uint32_t addr);
    uint32_t (*read_u8)(uint32_t addr);
    void (*write_u32)(uint32_t addr, uint32_t value);
    void (*write_u16)(uint32_t addr, uint32_t value);
    void (*write_u8)(uint32_t addr, uint32_t value);
    uint32_t (*cond_passes)(uint32_t cond);
    uint32_t (*shift_lsl)(uint32_t value, uint32_t amount, TOLVANE_OVL_BOOL set_carry);
    uint32_t (*shift_lsr)(uint32_t value, uint32_t amount, TOLVANE_OVL_BOOL set_carry);
    uint32_t (*shift_asr)(uint32_t value, uint32_t amount, TOLVANE_OVL_BOOL set_carry);
    uint32_t (*shift_ror)(uint32_t value, uint32_t amount, TOLVANE_OVL_BOOL set_carry);
    void (*set_nz)(uint32_t result);
    void (*set_nzc_logic)(uint32_t result, uint32_t carry);
    void (*set_nzcv_add)(uint32_t a, uint32_t b, uint32_t result);
    void (*set_nzcv_adc)(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
    void (*set_nzcv_sub)(uint32_t a, uint32_t b, uint32_t result);
    void (*set_nzcv_sbc)(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
    void (*dispatch)(uint32_t target);
    void (*dispatch_with_exchange)(uint32_t target);
    void (*call_push_return)(uint32_t return_pc);
    uint32_t (*call_should_return)(uint32_t pc);
    void (*call_cancel_return)(uint32_t return_pc);
    void (*tick)(uint32_t cycles);
    int (*should_yield)(void);
    uint32_t (*mem_cycles)(uint32_t addr, uint32_t width, uint32_t sequential);
    uint32_t (*mul_cycles)(uint32_t rs, uint32_t is_signed, uint32_t base);
    void (*swi)(uint32_t comment);
    void (*irq)(uint32_t return_pc);
    uint32_t (*mrs_cpsr)(void);
    uint32_t (*mrs_spsr)(void);
    void (*msr_cpsr)(uint32_t value, uint32_t field_mask);
    void (*msr_spsr)(uint32_t value, uint32_t field_mask);
    uint32_t (*read_user_reg)(uint32_t reg);
    void (*write_user_reg)(uint32_t reg, uint32_t value);
    void (*exception_return)(uint32_t pc);
    void (*restore_cpsr_from_spsr)(void);
    void (*insn_fp)(void);
    void (*trace_event)(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value, uint32_t aux);
    void (*unimplemented_op)(const char* what, uint32_t pc);
    void (**function_entry_hook)(uint32_t entry);
    void (*idle_backedge)(uint32_t loop_pc);
    int (*mod_function_entry)(uint32_t pc, uint32_t thumb, ArmCpuState* cpu);
    uint32_t* trace_enabled;
    RuntimeWaitTable* waits;
    uint32_t (*exception_return_refill)(uint32_t pc);
    int32_t (*prefetch_stall_delta)(int32_t access_cycles, uint32_t pc, uint32_t thumb);
    uint32_t* resume_pc;
    uint64_t* deadline;
    uint32_t (*event)(void);
    void (*event_tick)(void);
    uint32_t (*yield_check)(void);
    uint32_t (*loop_backedge)(uint32_t cycles, uint32_t loop_pc);
    /* {pending, target}: a transfer out of the unit is handed to the dispatcher that called
     * it instead of nesting a call per jump. */
    uint32_t* tail_dispatch;
    RuntimeDirectMemory* direct_memory;
    void** bus_read_override;  /* the read override hook; while set, every read goes through the bus */
    int (**thumb_alu_imm_override)(uint32_t site, uint32_t imm, uint32_t* out);
    uint32_t* shadow_tick;  /* set while a side run must leave the prefetch buffer as it was */
    uint32_t* mod_hooks_active;  /* nonzero while a mod function-entry hook is on */
    uint32_t* self_loops;        /* nonzero while a branch to itself may run its next pass in place */
    uint64_t* self_passes;       /* the passes run so, each a dispatcher step that did not happen */
    const uint32_t* link_gen;    /* the generation a link must carry to be taken */
    const TolvaneOverlayLinkGate* link_gate;
    /* Dispatches to the link's target and fills the link when the dispatcher kept its answer. */
    void (*link_call)(TolvaneOverlayLink* link);
    /* Runs the transfer an entered function handed back ({pending, target}), as the
     * dispatcher's loop does after each function it runs. */
    void (*finish_tail)(void);
    /* The link a jump through a link names ({2, target} pending). */
    TolvaneOverlayLink** tail_link;
    /* The call-return stack, pushed and popped in place on the common path. */
    RuntimeCallStack* call_stack;
} GbaOverlayCallbacks;
/* abi at 0, slot k at 8 * k: a compiler that lays the table out otherwise stops here. */
typedef char tolvane_overlay_table_is_568_bytes[sizeof(GbaOverlayCallbacks) == 568 ? 1 : -1];
typedef char tolvane_overlay_link_is_40_bytes[sizeof(TolvaneOverlayLink) == 40 ? 1 : -1];

#if !defined(TOLVANE_OVERLAY_HOST) && !defined(TOLVANE_OVERLAY_TYPES_ONLY)
extern const GbaOverlayCallbacks* g_ovl;
#endif

#ifdef __cplusplus
}
#endif

#if !defined(TOLVANE_OVERLAY_HOST) && !defined(TOLVANE_OVERLAY_TYPES_ONLY)
/* The records the generated text reads on every instruction, through pointers taken from the
 * table once (tolvane_ovl_bind, from overlay_init), so each access is one load away. */
static ArmCpuState* tolvane_ovl_cpu;
static uint64_t* tolvane_ovl_cycles;
static uint64_t* tolvane_ovl_deadline;
static RuntimeWaitTable* tolvane_ovl_waits;
static uint32_t* tolvane_ovl_tail;
static RuntimeDirectMemory* tolvane_ovl_memory;
static void** tolvane_ovl_read_override;
static uint32_t* tolvane_ovl_shadow_tick;
static uint32_t* tolvane_ovl_mod_hooks_active;
static uint32_t* tolvane_ovl_self_loops;
static uint64_t* tolvane_ovl_self_passes;
static uint32_t* tolvane_ovl_resume_pc;
static void (**tolvane_ovl_entry_hook)(uint32_t entry);
static uint32_t* tolvane_ovl_trace_enabled;
static const uint32_t* tolvane_ovl_link_gen;
static TolvaneOverlayLinkGate tolvane_ovl_gate;
static TolvaneOverlayLink** tolvane_ovl_tail_link;
static RuntimeCallStack* tolvane_ovl_calls;
static void tolvane_ovl_bind(const GbaOverlayCallbacks* cb) {
    tolvane_ovl_cpu = cb->cpu;
    tolvane_ovl_cycles = cb->cycles;
    tolvane_ovl_deadline = cb->deadline;
    tolvane_ovl_waits = cb->waits;
    tolvane_ovl_tail = cb->tail_dispatch;
    tolvane_ovl_memory = cb->direct_memory;
    tolvane_ovl_read_override = cb->bus_read_override;
    tolvane_ovl_shadow_tick = cb->shadow_tick;
    tolvane_ovl_mod_hooks_active = cb->mod_hooks_active;
    tolvane_ovl_self_loops = cb->self_loops;
    tolvane_ovl_self_passes = cb->self_passes;
    tolvane_ovl_resume_pc = cb->resume_pc;
    tolvane_ovl_entry_hook = cb->function_entry_hook;
    tolvane_ovl_trace_enabled = cb->trace_enabled;
    /* A table without the links' words (a test's) leaves every link untaken: an empty link
     * carries 0 and the runtime fills none. */
    static const uint32_t no_links = 0xFFFFFFFFu;
    tolvane_ovl_link_gen = cb->link_gen ? cb->link_gen : &no_links;
    if (cb->link_gate) tolvane_ovl_gate = *cb->link_gate;
    tolvane_ovl_tail_link = cb->tail_link;
    tolvane_ovl_calls = cb->call_stack;
}
/* The generated text's names, each through the table. */
#define g_cpu (*tolvane_ovl_cpu)
#define g_runtime_cycles (*tolvane_ovl_cycles)
#define g_runtime_deadline (*tolvane_ovl_deadline)
#define g_runtime_direct_memory (*tolvane_ovl_memory)
#define g_runtime_bus_read_override (*tolvane_ovl_read_override)
#define g_runtime_shadow_tick (*tolvane_ovl_shadow_tick)
#define g_runtime_mod_hooks_active (*tolvane_ovl_mod_hooks_active)
#define g_runtime_self_loops (*tolvane_ovl_self_loops)
#define g_runtime_self_passes (*tolvane_ovl_self_passes)
#define g_runtime_insn_trace (*g_ovl->insn_trace)
#define g_runtime_resume_pc (*tolvane_ovl_resume_pc)
#define g_runtime_fn_entry_hook (*tolvane_ovl_entry_hook)
#define g_runtime_waits (*tolvane_ovl_waits)
#define g_runtime_trace_enabled (*tolvane_ovl_trace_enabled)
#define g_runtime_call_stack (*tolvane_ovl_calls)
#define runtime_event (g_ovl->event)
#define runtime_event_tick (g_ovl->event_tick)
#define runtime_yield_check (g_ovl->yield_check)
#define runtime_loop_backedge (g_ovl->loop_backedge)
/* A jump out of the unit returns to the dispatcher with the target (a compiler without
 * sibling calls would otherwise grow the host stack by one frame per jump). */
#define TOLVANE_HAND_OVER(target)                                                                  \
    do {                                                                                           \
        tolvane_ovl_tail[1] = (target);                                                            \
        tolvane_ovl_tail[0] = 1u;                                                                  \
    } while (0)
#define TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(target)                                                \
    do {                                                                                           \
        const uint32_t _tx = (target);                                                             \
        g_cpu.cpsr = (g_cpu.cpsr & ~0x20u) | ((_tx & 1u) << 5);                                    \
        TOLVANE_TAIL_DISPATCH(_tx);                                                                \
    } while (0)
/* A link is taken while it is of the runtime's generation and nothing the dispatcher honours
 * before its kept answers stands in the way; it then does what the dispatcher does for that
 * answer. Otherwise the runtime dispatches, and fills the link when it kept the answer. */
#define TOLVANE_LINK_OPEN(l)                                                                       \
    ((l).gen == *tolvane_ovl_link_gen &&                                                           \
     !(*tolvane_ovl_gate.suspended | (*tolvane_ovl_gate.resumable != 0) |                          \
       (*tolvane_ovl_gate.force_interp != 0) | (*tolvane_ovl_gate.observed != 0u) |                \
       (*tolvane_ovl_gate.trace != 0u)))
#define TOLVANE_LINK_ENTER(l)                                                                      \
    do {                                                                                           \
        ++*(l).hits;                                                                               \
        ++*(l).native_calls;                                                                       \
        g_runtime_resume_pc = (l).resume;                                                          \
    } while (0)
/* A call: the function runs here, and a transfer it hands back runs before the call returns. */
#define TOLVANE_LINK_CALL(l)                                                                       \
    do {                                                                                           \
        if (TOLVANE_LIKELY(TOLVANE_LINK_OPEN(l))) {                                                \
            TOLVANE_LINK_ENTER(l);                                                                 \
            (l).fn();                                                                              \
            if (TOLVANE_UNLIKELY(tolvane_ovl_tail[0] != 0u)) g_ovl->finish_tail();                 \
        } else {                                                                                   \
            g_ovl->link_call(&(l));                                                                \
        }                                                                                          \
    } while (0)
/* A jump: handed to the dispatcher's loop like any other, with the link (2), which the loop
 * takes or fills as a call's would be. */
#define TOLVANE_LINK_HAND_OVER(l)                                                                  \
    do {                                                                                           \
        tolvane_ovl_tail[1] = (l).target;                                                          \
        *tolvane_ovl_tail_link = &(l);                                                             \
        tolvane_ovl_tail[0] = 2u;                                                                  \
    } while (0)
#if defined(__OPTIMIZE__) && !defined(__TINYC__)
/* An optimising compiler makes the good link's call a jump of this site's own: through the
 * loop, every jump of every unit shared its one indirect call, which the processor mostly
 * mispredicted. The host stack stays as the loop keeps it. */
#define TOLVANE_LINK_TAIL(l)                                                                       \
    do {                                                                                           \
        if (TOLVANE_LIKELY(TOLVANE_LINK_OPEN(l))) {                                                \
            TOLVANE_LINK_ENTER(l);                                                                 \
            (l).fn();                                                                              \
            return;                                                                                \
        }                                                                                          \
        TOLVANE_LINK_HAND_OVER(l);                                                                 \
    } while (0)
/* A jump by address keeps at its own site the links of the targets it took last, by a hash of
 * the target: a switch's jump goes straight to its case, as a named jump does. A slot that
 * another target holds is handed to the loop emptied, to be filled for this one. */
#define TOLVANE_TAIL_DISPATCH(to)                                                                  \
    do {                                                                                           \
        static TolvaneOverlayLink _jl[16];                                                         \
        const uint32_t _jt = (to);                                                                 \
        TolvaneOverlayLink* const _j = &_jl[((_jt >> 1) ^ (_jt >> 5)) & 15u];                      \
        if (TOLVANE_LIKELY(_j->target == _jt && TOLVANE_LINK_OPEN(*_j))) {                          \
            TOLVANE_LINK_ENTER(*_j);                                                               \
            _j->fn();                                                                              \
            return;                                                                                \
        }                                                                                          \
        _j->gen = 0u;                                                                              \
        _j->target = _jt;                                                                          \
        TOLVANE_LINK_HAND_OVER(*_j);                                                               \
        return;                                                                                    \
    } while (0)
#else
#define TOLVANE_LINK_TAIL(l) TOLVANE_LINK_HAND_OVER(l)
#define TOLVANE_TAIL_DISPATCH(target)                                                              \
    do {                                                                                           \
        TOLVANE_HAND_OVER(target);                                                                 \
        return;                                                                                    \
    } while (0)
#endif
/* A named target is a link of the unit: `name()` calls through it, a tail jump hands it over. */
#define TOLVANE_TAIL_CALL(fn)                                                                      \
    do {                                                                                           \
        fn##_tail();                                                                               \
        return;                                                                                    \
    } while (0)
#define runtime_trace_event (g_ovl->trace_event)
#define RUNTIME_TRACE_MEM_WRITE 4u
#define RUNTIME_TRACE_BRANCH 5u
#define runtime_should_yield (g_ovl->should_yield)
#define runtime_insn_fp (g_ovl->insn_fp)
#define runtime_tick (g_ovl->tick)
#define arm_cond_passes (g_ovl->cond_passes)
#define runtime_unimplemented_op (g_ovl->unimplemented_op)
#define runtime_mrs_cpsr (g_ovl->mrs_cpsr)
#define runtime_mrs_spsr (g_ovl->mrs_spsr)
#define runtime_msr_cpsr (g_ovl->msr_cpsr)
#define runtime_msr_spsr (g_ovl->msr_spsr)
#define arm_set_nz (g_ovl->set_nz)
#define arm_set_nzc_logic (g_ovl->set_nzc_logic)
#define arm_set_nzcv_add (g_ovl->set_nzcv_add)
#define arm_set_nzcv_adc (g_ovl->set_nzcv_adc)
#define arm_set_nzcv_sub (g_ovl->set_nzcv_sub)
#define arm_set_nzcv_sbc (g_ovl->set_nzcv_sbc)
#define bus_read_u32 (g_ovl->read_u32)
#define bus_read_u16 (g_ovl->read_u16)
#define bus_read_u8 (g_ovl->read_u8)
#define bus_write_u32 (g_ovl->write_u32)
#define bus_write_u16 (g_ovl->write_u16)
#define bus_write_u8 (g_ovl->write_u8)
#define runtime_mem_cycles (g_ovl->mem_cycles)
#define runtime_mul_cycles (g_ovl->mul_cycles)
#define runtime_read_user_reg (g_ovl->read_user_reg)
#define runtime_write_user_reg (g_ovl->write_user_reg)
#define runtime_dispatch (g_ovl->dispatch)
#define runtime_dispatch_with_exchange (g_ovl->dispatch_with_exchange)
#define runtime_swi (g_ovl->swi)
#define runtime_call_push_return (g_ovl->call_push_return)
#define runtime_call_should_return (g_ovl->call_should_return)
#define runtime_call_cancel_return (g_ovl->call_cancel_return)
#define runtime_idle_backedge (g_ovl->idle_backedge)
#define runtime_exception_return (g_ovl->exception_return)
#define runtime_restore_cpsr_from_spsr (g_ovl->restore_cpsr_from_spsr)
#define runtime_exception_return_refill (g_ovl->exception_return_refill)
#define runtime_prefetch_stall_delta (g_ovl->prefetch_stall_delta)
#define gba_mod_function_entry (g_ovl->mod_function_entry)
#define g_runtime_thumb_alu_imm_override (*g_ovl->thumb_alu_imm_override)

/* The tail transfers, trace test, flag bits, cost helpers and the compare-site operand the
 * module's units use too. */
#define TOLVANE_OVERLAY_UNIT 1
#include "generated_spellings.h"
#endif

#endif
