#include "runtime/session/game_access.h"

#include "runtime/guest/arm_runtime.h"

namespace tolvane {

const gba::GbaBus* game_bus() { return active_bus(); }
const gba::GbaPpu* game_ppu() { return active_ppu(); }

void set_compare_site_override(CompareSiteOverride hook) { g_runtime_thumb_alu_imm_override = hook; }

} // namespace tolvane
