#ifndef TOLVANE_GENERATED_INTERFACE_H
#define TOLVANE_GENERATED_INTERFACE_H
/* The state generated code names: one record at one fixed address, the guest machine's part
 * that translated code reads and writes without a context argument. The names the generated
 * text spells (g_cpu, g_runtime_cycles, ...) are its fields, through the spellings below; an
 * overlay reaches the same fields through its callbacks table instead.
 *
 * Plain C. The program's units get the record types from the program's headers; a unit
 * compiled alone (the code generator's tests) defines TOLVANE_OVERLAY_TYPES_ONLY and takes them
 * from overlay_runtime_arm.h first. */
#include <stdint.h>

#ifndef TOLVANE_OVERLAY_TYPES_ONLY
#include "armv4t/arm_cpu_state.h"
#include "gba/gba_waitstates.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifndef TOLVANE_CALL_RETURN_CAPACITY
#define TOLVANE_CALL_RETURN_CAPACITY 1024u
/* The call-return stack that mirrors guest calls on the host stack: a translated call pushes
 * its return address, and a return to the address on top leaves the host frame back to that
 * call. Translated code pushes and pops in place while there is room, the top is the one and
 * no trace looks; everything else is the runtime's (runtime_call_push_return, ...). The same
 * text is in overlay_runtime_arm.h: whichever comes first defines it. */
typedef struct RuntimeCallStack {
    uint32_t entries[TOLVANE_CALL_RETURN_CAPACITY];
    uint32_t depth;
    uint32_t floor;     /* entries below belong to an interrupted context */
    uint32_t hostless;  /* entries at or above have no host frame behind them */
    uint32_t pad;
    uint64_t overflows; /* times it was full and its host frames were given up */
} RuntimeCallStack;
#endif

typedef void (*RuntimeFnEntryHook)(uint32_t pc);
/* Optional read override: nonzero replaces the value with *replacement. */
typedef int (*RuntimeBusReadOverride)(uint32_t pc, uint32_t addr, uint32_t width, uint32_t value,
                                      uint32_t* replacement);
/* The hook of the configured compare sites: replaces the encoded immediate of a Thumb compare
 * there (a nonzero answer makes *out the operand). Null unless the game layer installs one; the
 * session clears it at start. */
typedef int (*RuntimeThumbAluImmOverrideFn)(uint32_t site, uint32_t imm, uint32_t* out);

/* The clock words and the flags read on every instruction or block first, then the hooks, the
 * work-RAM pointers, the wait table and the CPU. */
struct RuntimeInterface {
    /* Guest cycles counted so far; generated code adds its own and calls runtime_event() once
     * they reach the deadline: the next device event, or 0 whenever something needs the
     * runtime at the next instruction boundary (an interrupt, a frame to present, a halt, a
     * debugging stop). */
    uint64_t cycles;
    uint64_t deadline;
    /* Nonzero: the guest address at which the next entered function resumes. */
    uint32_t resume_pc;
    /* Where the RAM-code template being run starts. One guest thread runs at a time and
     * dispatch sets this right before it enters the template, so one word serves (it was per
     * thread once; no second thread ever ran guest code beside the first). */
    uint32_t native_ram_base;
    uint32_t insn_trace;     /* the instruction footprint ring is on */
    uint32_t trace_enabled;  /* the branch and write trace ring is on */
    uint32_t shadow_tick;    /* a side run: the clock and the prefetch buffer stay as they were */
    /* Nonzero while a native branch to itself may go on in place instead of returning to the
     * dispatcher, which would only enter it again; each such pass adds one to self_passes, the
     * dispatcher steps that did not happen. */
    uint32_t self_loops;
    uint32_t mod_hooks_active; /* mod function-entry hooks enabled */
    /* The argument of the tail forms runtime_dispatch_tail, runtime_swi_tail, ... */
    uint32_t tail_arg;
    uint64_t self_passes;
    RuntimeFnEntryHook fn_entry_hook;
    RuntimeBusReadOverride bus_read_override;
    RuntimeThumbAluImmOverrideFn thumb_alu_imm_override;
    RuntimeDirectMemory direct_memory;
    RuntimeWaitTable waits;
    ArmCpuState cpu;
    /* What an overlay reaches through its callbacks table: {pending, target} of a transfer it
     * handed back to the dispatcher that called it (pending 1: dispatch it; 2: through the
     * unit's link to it, tail_link, taken when good, else filled), and the generation a link
     * must carry to be taken, which moves on whenever the kept overlay answers are forgotten,
     * so no link outlives the answer it holds (starts at 1: a link never filled carries 0). */
    uint32_t tail_dispatch[2];
    struct TolvaneOverlayLink* tail_link;
    uint32_t overlay_link_gen;
    uint32_t reserved;
    RuntimeCallStack call_stack;
};

/* Generated code reads the fields at fixed offsets: a compiler that lays the record out otherwise
 * stops here. */
typedef char tolvane_runtime_interface_is_4568_bytes[sizeof(struct RuntimeInterface) == 4568 ? 1 : -1];

extern struct RuntimeInterface g_runtime_interface;

#ifdef __cplusplus
}
#endif

/* The generated text's names (a unit compiled alone for a test may map one elsewhere first). An
 * overlay unit maps the same names onto its table and does not include this header. */
#ifndef g_cpu
#define g_cpu (g_runtime_interface.cpu)
#endif
#ifndef g_runtime_cycles
#define g_runtime_cycles (g_runtime_interface.cycles)
#endif
#ifndef g_runtime_deadline
#define g_runtime_deadline (g_runtime_interface.deadline)
#endif
#ifndef g_runtime_resume_pc
#define g_runtime_resume_pc (g_runtime_interface.resume_pc)
#endif
#ifndef g_runtime_native_ram_base
#define g_runtime_native_ram_base (g_runtime_interface.native_ram_base)
#endif
#ifndef g_runtime_insn_trace
#define g_runtime_insn_trace (g_runtime_interface.insn_trace)
#endif
#ifndef g_runtime_trace_enabled
#define g_runtime_trace_enabled (g_runtime_interface.trace_enabled)
#endif
#ifndef g_runtime_shadow_tick
#define g_runtime_shadow_tick (g_runtime_interface.shadow_tick)
#endif
#ifndef g_runtime_self_loops
#define g_runtime_self_loops (g_runtime_interface.self_loops)
#endif
#ifndef g_runtime_self_passes
#define g_runtime_self_passes (g_runtime_interface.self_passes)
#endif
#ifndef g_runtime_mod_hooks_active
#define g_runtime_mod_hooks_active (g_runtime_interface.mod_hooks_active)
#endif
#ifndef g_runtime_fn_entry_hook
#define g_runtime_fn_entry_hook (g_runtime_interface.fn_entry_hook)
#endif
#ifndef g_runtime_bus_read_override
#define g_runtime_bus_read_override (g_runtime_interface.bus_read_override)
#endif
#ifndef g_runtime_thumb_alu_imm_override
#define g_runtime_thumb_alu_imm_override (g_runtime_interface.thumb_alu_imm_override)
#endif
#ifndef g_runtime_direct_memory
#define g_runtime_direct_memory (g_runtime_interface.direct_memory)
#endif
#ifndef g_runtime_waits
#define g_runtime_waits (g_runtime_interface.waits)
#endif
#ifndef g_runtime_tail_arg
#define g_runtime_tail_arg (g_runtime_interface.tail_arg)
#endif
#ifndef g_runtime_tail_dispatch
#define g_runtime_tail_dispatch (g_runtime_interface.tail_dispatch)
#endif
#ifndef g_runtime_tail_link
#define g_runtime_tail_link (g_runtime_interface.tail_link)
#endif
#ifndef g_runtime_call_stack
#define g_runtime_call_stack (g_runtime_interface.call_stack)
#endif
#ifndef g_runtime_overlay_link_gen
#define g_runtime_overlay_link_gen (g_runtime_interface.overlay_link_gen)
#endif

#endif
