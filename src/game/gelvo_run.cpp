/*
 * Sets a run's debug flags from whether each switch is set, without reading its value.
 */
#include "game/gelvo_run.h"

#include "platform/settings.h"

namespace gelvo {

GameRun::GameRun(const tolvane::platform::GameSettings& settings) {
    ws_debug = settings.gelvo_ws_debug.is_set();
    ws_time = settings.gelvo_ws_time.is_set();
    capture.debug = settings.gelvo_ui_debug.is_set();
}

} // namespace gelvo
