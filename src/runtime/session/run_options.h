#pragma once
// The session's entry point and the record the program entry hands it.
#include "common/run_options.h"

namespace tolvane {

// Runs one game session; the result is the process exit code.
int run_game(int argc, char** argv, const RunOptions& options);

// What a start that needs a window says when there is no display to open one on (exit code 1).
inline constexpr char kNoDisplayLine[] =
    "[tolvane:runtime] no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set); "
    "run with --no-window to play without one\n";

} // namespace tolvane
