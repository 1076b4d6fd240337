#pragma once
// The session's entry point and the record the program entry hands it.
#include "common/run_options.h"

namespace tolvane {

// Runs one game session; the result is the process exit code.
int run_game(int argc, char** argv, const RunOptions& options);

} // namespace tolvane
