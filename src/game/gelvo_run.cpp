#include "game/gelvo_run.h"

#include "platform/switches.h"

namespace gelvo {

GameRun::GameRun() {
    namespace sw = tolvane::platform::sw;
    ws_debug = sw::gelvo_ws_debug.is_set();
    ws_time = sw::gelvo_ws_time.is_set();
    capture.debug = sw::gelvo_ui_debug.is_set();
}

} // namespace gelvo
