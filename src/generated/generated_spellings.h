#ifndef TOLVANE_GENERATED_SPELLINGS_H
#define TOLVANE_GENERATED_SPELLINGS_H
/* The spellings of the generated source text that are not runtime entry points: tail
 * transfers, the trace test, flag bits and the small inline cost and immediate helpers.
 * Plain C, so a unit compiled while the game runs can include it too, after declaring the
 * runtime's C interface (g_cpu, g_runtime_waits, runtime_dispatch, ...). */
#include <stdint.h>

#ifndef CPSR_T_BIT
#define CPSR_T_BIT 0x20u
#endif
#define CPSR_N_BIT 0x80000000u
#define CPSR_Z_BIT 0x40000000u

/* Tail transfers. Each is the last statement of its path, so the call becomes a jump. */
#define TOLVANE_TAIL_DISPATCH(target)                                                              \
    do {                                                                                           \
        runtime_dispatch(target);                                                                  \
        return;                                                                                    \
    } while (0)
#define TOLVANE_TAIL_DISPATCH_WITH_EXCHANGE(target)                                                \
    do {                                                                                           \
        runtime_dispatch_with_exchange(target);                                                    \
        return;                                                                                    \
    } while (0)
#define TOLVANE_TAIL_CALL(fn)                                                                      \
    do {                                                                                           \
        fn();                                                                                      \
        return;                                                                                    \
    } while (0)
#define TOLVANE_TAIL_SWI(comment)                                                                  \
    do {                                                                                           \
        runtime_swi(comment);                                                                      \
        return;                                                                                    \
    } while (0)

/* The trace switch test and the C flag as the generated text spells them. */
#define runtime_trace_enabled() (g_runtime_trace_enabled != 0u)
#define cpsr_c() ((g_cpu.cpsr >> 29) & 1u)

/* Wait states of the two refill fetches after a jump to pc in the given instruction set. */
static inline uint32_t runtime_refill_cycles(uint32_t pc, uint32_t thumb) {
    const uint32_t r = pc >> 24;
    if (pc > 0x0FFFFFFFu) return 0u;
    if (thumb) return (uint32_t)g_runtime_waits.n16[r] + (uint32_t)g_runtime_waits.s16[r];
    return (uint32_t)g_runtime_waits.n32[r] + (uint32_t)g_runtime_waits.s32[r];
}

/* The cartridge prefetch buffer's adjustment of a data access below the cartridge space
 * (it may be negative: the sum wraps back). */
static inline uint32_t runtime_prefetch_adjust(uint32_t cycles, uint32_t addr, uint32_t pc, uint32_t thumb) {
    if (!g_runtime_waits.prefetch_enabled || addr >= 0x08000000u) return 0u;
    return (uint32_t)runtime_prefetch_stall_delta((int32_t)cycles, pc, thumb);
}

#ifndef TOLVANE_OVERLAY_UNIT /* an overlay reaches the hook through its table */
#ifdef __cplusplus
extern "C" {
#endif
/* Hook of the configured compare sites; null unless the game layer installs one. A nonzero
 * answer makes *out the operand. */
typedef int (*RuntimeThumbAluImmOverride)(uint32_t site, uint32_t imm, uint32_t* out);
extern RuntimeThumbAluImmOverride g_runtime_thumb_alu_imm_override;
#ifdef __cplusplus
}
#endif
#endif

/* The immediate of an ALU instruction at pc: the decoded one unless the hook replaces it
 * (the hook starts from 0, so a nonzero answer that wrote nothing gives 0). */
static inline uint32_t runtime_thumb_alu_immediate(uint32_t pc, uint32_t imm) {
    uint32_t out = 0;
    if (g_runtime_thumb_alu_imm_override && g_runtime_thumb_alu_imm_override(pc, imm, &out)) return out;
    return imm;
}

#endif
