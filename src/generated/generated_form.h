#pragma once
// What every translated unit of the game module includes: the runtime's C interface plus the
// few spellings the generated source text uses (tail transfers, trace test, carry flag).
//
// Units that include this header must be built with sibling calls kept (-O2
// -foptimize-sibling-calls -fno-stack-protector, see src/generated/CMakeLists.txt): a branch
// between generated functions is a host tail call, and only guest calls may grow the host stack.
#include <cstdint>

#include "armv4t/arm_cpu_state.h"
#include "runtime/guest/arm_runtime.h"

#ifndef CPSR_T_BIT
#define CPSR_T_BIT 0x20u
#endif

// Tail transfers. Each is the last statement of its path, so the call becomes a jump.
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

// The trace switch test and the C flag as the generated text spells them.
#define runtime_trace_enabled() (g_runtime_trace_enabled != 0u)
#define cpsr_c() ((g_cpu.cpsr >> 29) & 1u)

// Hook of the configured Thumb compare sites; null unless the game layer installs one. A site
// asks it on every execution, written inline: a nonzero answer makes *out the operand.
extern "C" {
typedef int (*RuntimeThumbAluImmOverride)(uint32_t site, uint32_t imm, uint32_t* out);
extern RuntimeThumbAluImmOverride g_runtime_thumb_alu_imm_override;
}
