// Stand-ins for the launchers, which are not built yet: every launcher answers "run the game".
#include "game/gelvo_layer.h"

int gelvo_launcher_run(std::vector<std::string>&, const GelvoLauncherInfo&) { return 0; }

int gelvo_classic_launcher_preboot(std::vector<std::string>&, const tolvane::RunOptions&) { return 0; }
