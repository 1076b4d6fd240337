#pragma once
// Widescreen sidecar: a developer aid, armed by TOLVANE_WS_SIDECAR and the TOLVANE_WS_SC_
// variables, that learns which world tile each slot of the game's 32x32 field tilemap holds
// by watching its metatile-draw routine, keeps a world-keyed tile cache, and answers the
// extended view's tilemap provider from it. In active mode it calls the draw routine itself on
// scratch tilemaps to fill the world tiles just outside the view.
#include <cstdint>

namespace gelvo {

void ws_sidecar_init_from_env();
bool ws_sidecar_enabled();
bool ws_sidecar_active_mode();
// Passive refresh: copies the owned slots' tilemap entries into the cache.
void ws_sidecar_sync_frame();
// Active fill and pillarbox switch. Must be called between frames from the step loop: it runs
// guest code itself and refuses (with one message) when guest code is already running, or when
// the game's tilemap pointers cannot be redirected to the scratch blocks.
void ws_sidecar_active_fill();
int32_t ws_sidecar_tilemap_entry(int32_t bg, int32_t x, int32_t y, uint16_t* entry);
int ws_sidecar_provider_adapter(int bg, int x, int y, uint16_t* entry);
void ws_sidecar_fn_entry_hook(uint32_t pc);
int32_t ws_sidecar_dump(const char* path, int32_t extra_px);

// Tells the active fill whether guest code is running at the moment of the call. The default
// asks the session (tolvane::guest_code_running).
using WsGuestRunningProbe = bool (*)();
void ws_sidecar_set_guest_running_probe(WsGuestRunningProbe probe);

struct WsSidecarCounters {
    uint64_t draws, syncs, active_calls, cache_fills, provider_calls, provider_hits;
};
WsSidecarCounters ws_sidecar_counters();

namespace ws_sidecar_testing {
// Forgets the arming and every cache so a test can arm again.
void reset();
} // namespace ws_sidecar_testing

} // namespace gelvo
