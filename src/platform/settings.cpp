// The one reader of the environment switches: every other file receives its part of the record.
#include "platform/settings.h"

#include <cstring>

#include "platform/switches.h"

namespace tolvane::platform {

// The list macro expands to one comparison per device switch. A known switch that is unset and an
// unknown name both give nullopt. name must not be null, since strcmp reads it.
std::optional<std::string> DeviceSettings::named(const char* name) const {
#define TOLVANE_SETTING_NAMED(id) \
    if (std::strcmp(name, sw::id.name()) == 0) return id.value;
    TOLVANE_DEVICE_SETTINGS(TOLVANE_SETTING_NAMED)
#undef TOLVANE_SETTING_NAMED
    return std::nullopt;
}

Settings read_settings() {
    // Must come before the copying below, or the record would take over the values of an earlier
    // load.
    reload_switches();
    Settings s;
// For host and vsync this becomes s.host.vsync.value = sw::vsync.text(); so an id must exist under
// the same name in sw and in the part.
#define TOLVANE_SETTING_READ(part, id) s.part.id.value = sw::id.text();
// The lists pass X a single id, so each wrapper supplies the part. A switch in two lists, such as
// swi_log, is copied into both parts.
#define TOLVANE_READ_GUEST(id) TOLVANE_SETTING_READ(guest, id)
#define TOLVANE_READ_SESSION(id) TOLVANE_SETTING_READ(session, id)
#define TOLVANE_READ_DEVICE(id) TOLVANE_SETTING_READ(devices, id)
#define TOLVANE_READ_HOST(id) TOLVANE_SETTING_READ(host, id)
#define TOLVANE_READ_RECOMPILER(id) TOLVANE_SETTING_READ(recompiler, id)
#define TOLVANE_READ_GAME(id) TOLVANE_SETTING_READ(game, id)
#define TOLVANE_READ_LAUNCHER(id) TOLVANE_SETTING_READ(launcher, id)
#define TOLVANE_READ_PLATFORM(id) TOLVANE_SETTING_READ(platform, id)
    TOLVANE_GUEST_SETTINGS(TOLVANE_READ_GUEST)
    TOLVANE_SESSION_SETTINGS(TOLVANE_READ_SESSION)
    TOLVANE_DEVICE_SETTINGS(TOLVANE_READ_DEVICE)
    TOLVANE_HOST_SETTINGS(TOLVANE_READ_HOST)
    TOLVANE_RECOMPILER_SETTINGS(TOLVANE_READ_RECOMPILER)
    TOLVANE_GAME_SETTINGS(TOLVANE_READ_GAME)
    TOLVANE_LAUNCHER_SETTINGS(TOLVANE_READ_LAUNCHER)
    TOLVANE_PLATFORM_SETTINGS(TOLVANE_READ_PLATFORM)
#undef TOLVANE_READ_GUEST
#undef TOLVANE_READ_SESSION
#undef TOLVANE_READ_DEVICE
#undef TOLVANE_READ_HOST
#undef TOLVANE_READ_RECOMPILER
#undef TOLVANE_READ_GAME
#undef TOLVANE_READ_LAUNCHER
#undef TOLVANE_READ_PLATFORM
#undef TOLVANE_SETTING_READ
    return s;
}

} // namespace tolvane::platform
