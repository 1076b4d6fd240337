#pragma once
// The game layer's state for one run: the wide view, the screen capture and the widescreen
// developer aids. The program entry keeps one while the run lasts and hands it to the session,
// which passes it to the game's callbacks; the providers and hooks those install carry a
// pointer to their part, so two runs in one process share nothing.
#include "game/gelvo_ui_capture.h"
#include "game/gelvo_view_state.h"
#include "game/gelvo_ws_provenance.h"
#include "game/gelvo_ws_sidecar.h"

namespace gelvo {

struct GameRun {
    // Takes the game's debug switches (GELVO_WS_DEBUG, GELVO_WS_TIME, GELVO_UI_DEBUG).
    explicit GameRun(const tolvane::platform::GameSettings& settings);

    view::ViewState view;
    capture::UiCapture capture;
    WsProvenance provenance;
    WsSidecar sidecar;
    bool ws_debug = false, ws_time = false;
    // The run's switches, as the session handed them to the developer aids at their start.
    tolvane::platform::GameSettings settings;
};

} // namespace gelvo
