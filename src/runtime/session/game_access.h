#pragma once
// What the game layer reaches of the running machine besides the records its hooks are handed:
// the bound console's bus and picture unit, and the one guest hook the game installs. The game
// includes no header of the guest runtime; these are the runtime's public way in.
#include <cstdint>

namespace gba {
class GbaBus;
class GbaPpu;
} // namespace gba

namespace tolvane {

// The bound console's bus and picture unit; null while no session runs.
const gba::GbaBus* game_bus();
const gba::GbaPpu* game_ppu();

// Replaces the encoded immediate of the configured Thumb compare sites (nonzero: *out is the
// operand); null removes it. The session clears it when it starts.
using CompareSiteOverride = int (*)(uint32_t site, uint32_t imm, uint32_t* out);
void set_compare_site_override(CompareSiteOverride hook);

} // namespace tolvane
