#pragma once
// Tilemap provenance probe: a developer diagnostic, armed by TOLVANE_WS_PROBE_DRAWBLOCK, that
// records which map metatile was last drawn into each slot of the game's 32x32 field tilemap
// and reports, for one widened view row, whether each tile column comes from the expected
// world column. It changes nothing in the emulation.
#include <cstdint>

namespace gelvo {

void ws_provenance_init_from_env();
bool ws_provenance_armed();
void ws_prov_fn_entry_hook(uint32_t pc);
int32_t ws_provenance_dump(const char* path, int32_t extra_px);
uint64_t ws_provenance_draws();

namespace ws_provenance_testing {
// Forgets the arming and the owner grid so a test can arm again.
void reset();
} // namespace ws_provenance_testing

} // namespace gelvo
