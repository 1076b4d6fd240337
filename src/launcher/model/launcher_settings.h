#pragma once
// The launcher's part of the settings record (its test drivers, the picker's start folders, the
// theme and skin, the netplay handoff) and the platform part its dialogs ask. The program entry
// hands them over before a launcher opens; until then every switch reads as unset.
#include "platform/settings.h"

namespace tolvane {

void launcher_use_settings(const platform::LauncherSettings& launcher, const platform::PlatformSettings& platform);
// Both parts of the whole record.
void launcher_use_settings(const platform::Settings& settings);
// Changed only by launcher_use_settings, between launcher runs.
const platform::LauncherSettings& launcher_settings();
const platform::PlatformSettings& launcher_platform_settings();

} // namespace tolvane
