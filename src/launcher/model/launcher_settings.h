#pragma once
// The launcher's part of the settings record (its test drivers, the picker's start folders, the
// theme and skin, the netplay handoff). The program entry hands it over before a launcher
// opens; until then every switch reads as unset.
#include "platform/settings.h"

namespace tolvane {

void launcher_use_settings(const platform::LauncherSettings& settings);
// Changed only by launcher_use_settings, between launcher runs.
const platform::LauncherSettings& launcher_settings();

} // namespace tolvane
