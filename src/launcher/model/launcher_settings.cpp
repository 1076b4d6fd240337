/*
 * Keeps one process-wide copy of the launcher and platform settings, which launcher_use_settings
 * overwrites and the two getters return by reference.
 */
#include "launcher/model/launcher_settings.h"

namespace tolvane {
namespace {

struct Held {
    platform::LauncherSettings launcher;
    platform::PlatformSettings platform;
};
Held& held() {
    static Held h;
    return h;
}

} // namespace

void launcher_use_settings(const platform::LauncherSettings& launcher, const platform::PlatformSettings& platform) {
    // Assigns into the same static object, so references the getters returned earlier stay valid
    // and show the new values.
    held().launcher = launcher;
    held().platform = platform;
}

void launcher_use_settings(const platform::Settings& settings) { launcher_use_settings(settings.launcher, settings.platform); }

const platform::LauncherSettings& launcher_settings() { return held().launcher; }

const platform::PlatformSettings& launcher_platform_settings() { return held().platform; }

} // namespace tolvane
