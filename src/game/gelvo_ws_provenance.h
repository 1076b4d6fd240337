#pragma once
// Tilemap provenance probe: a developer diagnostic, armed by TOLVANE_WS_PROBE_DRAWBLOCK, that
// records which map metatile was last drawn into each slot of the game's 32x32 field tilemap
// and reports, for one widened view row, whether each tile column comes from the expected
// world column. It changes nothing in the emulation.
#include <cstdint>

#include "platform/settings.h"

namespace gelvo {

// The probe's state for one run.
struct WsProvenance {
    struct Slot {
        int16_t mx = 0, my = 0;
        uint8_t owned = 0;
    };
    bool armed = false;
    uint32_t drawblock = 0, camera = 0, mainstate = 0, field_callback = 0;
    uint64_t draws = 0;
    Slot slots[1024];
};

void ws_provenance_init_from_env(WsProvenance& p, const tolvane::platform::GameSettings& settings);
bool ws_provenance_armed(const WsProvenance& p);
// The function-entry hook; ctx is the probe's WsProvenance.
void ws_prov_fn_entry_hook(void* ctx, uint32_t pc);
int32_t ws_provenance_dump(const WsProvenance& p, const char* path, int32_t extra_px);
uint64_t ws_provenance_draws(const WsProvenance& p);

namespace ws_provenance_testing {
// Forgets the arming and the owner grid so a test can arm again.
void reset(WsProvenance& p);
} // namespace ws_provenance_testing

} // namespace gelvo
