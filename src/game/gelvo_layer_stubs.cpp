// Stand-ins for the game layer and the launchers, which are not built yet: every launcher
// answers "run the game" and the extended view keeps the native picture.
#include "game/gelvo_layer.h"

namespace {
std::string g_capture_dir;
}

int gelvo_launcher_run(std::vector<std::string>&, const GelvoLauncherInfo&) { return 0; }

int gelvo_classic_launcher_preboot(std::vector<std::string>&, const tolvane::RunOptions&) { return 0; }

namespace gelvo {

void set_ui_capture_dir(const std::string& dir) { g_capture_dir = dir; }
void prepare_launcher_skin(const std::string&) {}
void install_extended_view(uint32_t, uint32_t) {}
void extended_view_frame(const tolvane::ExtendedViewFrameInfo*) {}

} // namespace gelvo
