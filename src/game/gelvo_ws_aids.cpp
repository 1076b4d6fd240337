// The widescreen probe and sidecar as the session's developer aids: armed at the start,
// stepped between frames, reporting at exit.
#include <algorithm>

#include "game/gelvo_layer.h"
#include "game/gelvo_ws_provenance.h"
#include "game/gelvo_ws_sidecar.h"
#include "platform/switches.h"

namespace gelvo {

namespace {

namespace platform = tolvane::platform;

bool start() {
    ws_provenance_init_from_env();
    if (platform::sw::ws_wip.on()) ws_sidecar_init_from_env();
    return ws_sidecar_enabled();
}

// The passive refresh, or the active fill when the view is wide.
void frame(uint32_t view_width) {
    if (!ws_sidecar_active_mode()) ws_sidecar_sync_frame();
    else if (view_width > 240) ws_sidecar_active_fill();
}

// The active sidecar fills the wide margins of the last picture first.
void before_dump(uint32_t view_width) {
    if (ws_sidecar_active_mode() && view_width > 240) ws_sidecar_active_fill();
}

// TOLVANE_WS_PROBE_DUMP, TOLVANE_WS_SC_DUMP.
void reports(uint32_t larger_margin) {
    if (ws_provenance_armed())
        if (const auto path = platform::sw::ws_probe_dump.text(); path && !path->empty())
            ws_provenance_dump(path->c_str(), int32_t(larger_margin));
    if (ws_sidecar_enabled())
        if (const auto path = platform::sw::ws_sc_dump.text(); path && !path->empty())
            ws_sidecar_dump(path->c_str(), int32_t(larger_margin));
}

} // namespace

const tolvane::DeveloperAids kWidescreenAids = {start, frame, before_dump, reports};

} // namespace gelvo
