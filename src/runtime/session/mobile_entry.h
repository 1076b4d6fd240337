#pragma once
// The entry steps a mobile host takes before a session (process set-up from its arguments).
// A desktop process needs none of them.
#include <string>
#include <vector>

#include "runtime/session/run_options.h"

namespace tolvane {

// Prepares the process for a session with these arguments and options; 0 to go on. On the
// desktop it changes nothing.
int mobile_prepare_process(std::vector<std::string>& args, const RunOptions& options);

} // namespace tolvane
