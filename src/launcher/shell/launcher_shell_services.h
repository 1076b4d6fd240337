#pragma once
// What the launcher shell calls of the launcher's services: input, bindings, pickers,
// scripting and the text of its own pages. The screens it reaches through its registry only.
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_platform.h"
#include "ui/launcher_theme.h"

#include "launcher/input/launcher_binds.h"
#include "launcher/input/launcher_input.h"
#include "launcher/input/launcher_input_sources.h"
#include "launcher/model/launcher_i18n.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_pickers.h"
#include "ui/launcher_ini.h"

namespace tolvane::launcher {

} // namespace tolvane::launcher
