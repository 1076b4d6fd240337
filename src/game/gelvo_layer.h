#pragma once
// This game's own layer as the program entry sees it: capture folder, launcher skin, the game's
// launcher screen, the extended-view hooks and the widescreen developer aids.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "runtime/session/run_options.h"

struct GelvoLauncherInfo {
    std::string exe_dir;
    std::string rom_path;
    std::string bios_path;
    std::string short_title;
    // Where gelvo_launcher.ini lives ("" = the executable's folder).
    std::string settings_dir;
    // The captures of the cartridge shown (title.tga, skin/): "" for none.
    std::string capture_dir;
    // Why the session would refuse the ROM or the BIOS ("" when it would run them), and
    // whether it would stop on it (then Play is refused with that reason shown).
    std::string rom_problem, bios_problem;
    bool rom_stops = false, bios_stops = false;
    // A BIOS the session runs with a warning (not the expected one): the warning, "" for none.
    std::string bios_warning;
    // The program's switches as it read them at its start (GELVO_LAUNCHER_AUTOPLAY).
    tolvane::platform::GameSettings settings;
};

// The game's own launcher screen: 0 = play (after appending its choices to args), else quit.
int gelvo_launcher_run(std::vector<std::string>& args, const GelvoLauncherInfo& info);

namespace gelvo {

struct GameRun;
namespace capture {
struct UiCapture;
} // namespace capture

// The folder the UI screen captures go to; empty turns capture off.
void set_ui_capture_dir(capture::UiCapture& c, const std::string& dir);
// Watches one frame's I/O registers (1 KiB store, may be null) for the captured screens.
void ui_capture_frame(capture::UiCapture& c, const uint8_t* io);
// Builds the launcher skin from earlier captures and points the launchers at it.
// The launchers' theme and skin folder are set in the environment (for the programs they start)
// and in *settings, where the switches did not name them.
void prepare_launcher_skin(const std::string& capture_dir, tolvane::platform::Settings* settings);
// The session's callbacks of RunOptions; `game` is the run's GameRun.
void install_extended_view(void* game, gba::PpuHooks* hooks, uint32_t left, uint32_t right);
void extended_view_frame(void* game, const tolvane::ExtendedViewFrameInfo* info);
// The widescreen probe and sidecar, the developer aids of TOLVANE_WS_PROBE_* and TOLVANE_WS_SC_*.
extern const tolvane::DeveloperAids kWidescreenAids;

} // namespace gelvo
