#ifndef TOLVANE_COMPARE_SITE_HOOK_H
#define TOLVANE_COMPARE_SITE_HOOK_H
/* The hook of the configured compare sites: replaces the encoded immediate of a Thumb compare
 * there (a nonzero answer makes *out the operand). Null unless the game layer installs one; the
 * session clears it at start. Plain C: the runtime and the module's units include it; an overlay
 * reaches the hook through its table instead. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
typedef int (*RuntimeThumbAluImmOverrideFn)(uint32_t site, uint32_t imm, uint32_t* out);
extern RuntimeThumbAluImmOverrideFn g_runtime_thumb_alu_imm_override;
#ifdef __cplusplus
}
#endif

#endif
