#pragma once
// The shared launcher's C entry: a game hands over its descriptor and settings block, the
// launcher window runs until the user plays or quits, and the decision comes back.
#include <cstddef>
#include <cstdint>

#include "launcher/model/quarn_launcher_c.h"

namespace tolvane::launcher {

extern "C" {

enum {
    QUARN_LAUNCHER_PLAY = 0,     // the output buffer holds the path to run
    QUARN_LAUNCHER_QUIT = 1,     // the window was closed or Quit chosen
    QUARN_LAUNCHER_FAILED = 2,   // no window, or the picker self-test ran instead
    QUARN_LAUNCHER_RELAUNCH = 3, // a rebuilt program is to be started
    QUARN_LAUNCHER_HANDOVER = 4, // a media callback took over; nothing was saved
};

int32_t quarn_launcher_run_window(const char* title, QuarnLauncherCSettings* settings, const QuarnLauncherCGame* game,
                                  const void* unused, const char* rom_path, char* out_path, size_t out_size);
void quarn_launcher_set_preserve_sdl(int preserve);
int quarn_launcher_relaunch_exe(char* buffer, size_t size);
// A decimal 200..16384 followed only by blanks and line ends, else 0.
int launcher_window_dimension(const char* text);

} // extern "C"

} // namespace tolvane::launcher
