// The hook of the configured Thumb compare sites in generated code: null until the game
// layer installs its override when it sets up the extended view.
#include <cstdint>

extern "C" {
typedef int (*RuntimeThumbAluImmOverride)(uint32_t site, uint32_t imm, uint32_t* out);
RuntimeThumbAluImmOverride g_runtime_thumb_alu_imm_override = nullptr;
}
