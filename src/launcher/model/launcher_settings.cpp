#include "launcher/model/launcher_settings.h"

namespace tolvane {
namespace {

platform::LauncherSettings& held() {
    static platform::LauncherSettings s;
    return s;
}

} // namespace

void launcher_use_settings(const platform::LauncherSettings& settings) { held() = settings; }

const platform::LauncherSettings& launcher_settings() { return held(); }

} // namespace tolvane
