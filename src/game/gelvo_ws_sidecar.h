#pragma once
// Widescreen sidecar: a developer aid, armed by TOLVANE_WS_SIDECAR and the TOLVANE_WS_SC_
// variables, that learns which world tile each slot of the game's 32x32 field tilemap holds
// by watching its metatile-draw routine, keeps a world-keyed tile cache, and answers the
// extended view's tilemap provider from it. In active mode it calls the draw routine itself on
// scratch tilemaps to fill the world tiles just outside the view.
#include <cstdint>

#include "platform/settings.h"

namespace gelvo {

// Tells the active fill whether guest code is running at the moment of the call. The default
// asks the session (tolvane::guest_code_running).
using WsGuestRunningProbe = bool (*)();

// The sidecar's state for one run.
struct WsSidecar {
    static constexpr int kCacheCols = 64, kCacheRows = 32, kCells = kCacheCols * kCacheRows;
    struct Slot {
        int16_t wx = 0, wy = 0;
        uint8_t owned = 0;
    };
    struct Cell {
        uint32_t key = 0xFFFFFFFF;
        uint8_t valid = 0;
        uint16_t entry[3] = {0, 0, 0};
    };

    bool armed = false, active = false, log = false, in_fill = false;
    uint32_t drawblock = 0, tilemap_ptrs = 0, mapheader = 0, mainstate = 0, field_callback = 0, curcoords = 0;
    int32_t centre_x = 14, centre_y = 9, c2x = 12, c2y = 14;
    uint64_t draws = 0, syncs = 0, active_calls = 0, cache_fills = 0, provider_calls = 0, provider_hits = 0;
    bool camera_valid = false;
    int32_t camera_x = 0, camera_y = 0;
    const uint8_t* io = nullptr;
    Slot slots[1024];
    Cell cells[kCells];
    bool warned_redirect = false, warned_guest = false;
    WsGuestRunningProbe guest_probe = nullptr;  // null: the session's
};

void ws_sidecar_init_from_env(WsSidecar& sc, const tolvane::platform::GameSettings& settings);
bool ws_sidecar_enabled(const WsSidecar& sc);
bool ws_sidecar_active_mode(const WsSidecar& sc);
// Passive refresh: copies the owned slots' tilemap entries into the cache.
void ws_sidecar_sync_frame(WsSidecar& sc);
// Active fill and pillarbox switch. Must be called between frames from the step loop: it runs
// guest code itself and refuses (with one message) when guest code is already running, or when
// the game's tilemap pointers cannot be redirected to the scratch blocks.
void ws_sidecar_active_fill(WsSidecar& sc);
int32_t ws_sidecar_tilemap_entry(WsSidecar& sc, int32_t bg, int32_t x, int32_t y, uint16_t* entry);
// The tilemap provider and the function-entry hook; ctx is the sidecar's WsSidecar.
int ws_sidecar_provider_adapter(void* ctx, int bg, int x, int y, uint16_t* entry);
void ws_sidecar_fn_entry_hook(void* ctx, uint32_t pc);
int32_t ws_sidecar_dump(WsSidecar& sc, const char* path, int32_t extra_px);

void ws_sidecar_set_guest_running_probe(WsSidecar& sc, WsGuestRunningProbe probe);

struct WsSidecarCounters {
    uint64_t draws, syncs, active_calls, cache_fills, provider_calls, provider_hits;
};
WsSidecarCounters ws_sidecar_counters(const WsSidecar& sc);

namespace ws_sidecar_testing {
// Forgets the arming and every cache so a test can arm again.
void reset(WsSidecar& sc);
} // namespace ws_sidecar_testing

} // namespace gelvo
