// The widescreen probe and sidecar as the session's developer aids: armed at the start,
// stepped between frames, reporting at exit.
#include <algorithm>

#include "game/gelvo_layer.h"
#include "game/gelvo_run.h"
#include "game/gelvo_ws_provenance.h"
#include "game/gelvo_ws_sidecar.h"
#include "platform/settings.h"

namespace gelvo {

namespace {

namespace platform = tolvane::platform;

GameRun& run_of(void* game) { return *static_cast<GameRun*>(game); }

bool start(void* game, const platform::GameSettings& settings) {
    GameRun& run = run_of(game);
    run.settings = settings;
    ws_provenance_init_from_env(run.provenance, settings);
    if (settings.ws_wip.on()) ws_sidecar_init_from_env(run.sidecar, settings);
    return ws_sidecar_enabled(run.sidecar);
}

// The passive refresh, or the active fill when the view is wide.
void frame(void* game, uint32_t view_width) {
    WsSidecar& sc = run_of(game).sidecar;
    if (!ws_sidecar_active_mode(sc)) ws_sidecar_sync_frame(sc);
    else if (view_width > 240) ws_sidecar_active_fill(sc);
}

// The active sidecar fills the wide margins of the last picture first.
void before_dump(void* game, uint32_t view_width) {
    WsSidecar& sc = run_of(game).sidecar;
    if (ws_sidecar_active_mode(sc) && view_width > 240) ws_sidecar_active_fill(sc);
}

// TOLVANE_WS_PROBE_DUMP, TOLVANE_WS_SC_DUMP.
void reports(void* game, uint32_t larger_margin) {
    GameRun& run = run_of(game);
    if (ws_provenance_armed(run.provenance))
        if (const auto path = run.settings.ws_probe_dump.text(); path && !path->empty())
            ws_provenance_dump(run.provenance, path->c_str(), int32_t(larger_margin));
    if (ws_sidecar_enabled(run.sidecar))
        if (const auto path = run.settings.ws_sc_dump.text(); path && !path->empty())
            ws_sidecar_dump(run.sidecar, path->c_str(), int32_t(larger_margin));
}

} // namespace

const tolvane::DeveloperAids kWidescreenAids = {start, frame, before_dump, reports};

} // namespace gelvo
