// Stand-ins for the game layer and the launchers, which are not built yet: every launcher
// answers "run the game" and no screen is captured.
#include "game/gelvo_layer.h"

namespace {
std::string g_capture_dir;
}

int gelvo_launcher_run(std::vector<std::string>&, const GelvoLauncherInfo&) { return 0; }

int gelvo_classic_launcher_preboot(std::vector<std::string>&, const tolvane::RunOptions&) { return 0; }

namespace gelvo {

void set_ui_capture_dir(const std::string& dir) { g_capture_dir = dir; }
void ui_capture_frame(const uint8_t*) {}
void prepare_launcher_skin(const std::string&) {}

} // namespace gelvo
