// Stand-in for the shared launcher's boot seam, which is not built yet: it answers "run the
// game" with the arguments unchanged.
#include "game/gelvo_layer.h"

int gelvo_classic_launcher_preboot(std::vector<std::string>&, const tolvane::RunOptions&) { return 0; }
