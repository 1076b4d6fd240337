#pragma once
// The recompiler's part of the settings record (jump tables, the overlay compilers). The program
// hands it over once at its start, before the first overlay compile; until then every switch
// reads as unset.
#include "platform/settings.h"

namespace tolvane {

void recompiler_use_settings(const platform::RecompilerSettings& settings);
// A copy: the overlay compile thread reads it while the session may start another run.
platform::RecompilerSettings recompiler_settings();

} // namespace tolvane
