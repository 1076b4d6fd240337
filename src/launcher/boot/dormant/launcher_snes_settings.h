#pragma once
// The settings a "SUPER NINTENDO" descriptor keeps in config.ini, read into the settings block
// and written back from it.
// Dormant: this program's descriptor names "GAME BOY ADVANCE", so each call returns at once. Kept
// with the shared launcher, which serves the other consoles' descriptors; the tests run it.
#include "launcher/model/quarn_launcher_c.h"

namespace tolvane::launcher {

extern "C" {

int launcher_settings_supported(const QuarnLauncherCGame* game);
void launcher_settings_load(QuarnLauncherCSettings* settings, const QuarnLauncherCGame* game);
void launcher_settings_save(const QuarnLauncherCSettings* current, const QuarnLauncherCSettings* loaded,
                            const QuarnLauncherCGame* game);

} // extern "C"

} // namespace tolvane::launcher
