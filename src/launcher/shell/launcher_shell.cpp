// The way to the run's shell record, in a unit of its own so that the screens reach it without
// linking the window loop.
#include "launcher/shell/launcher_shell.h"

namespace tolvane::launcher {

LauncherShell& launcher_shell(const LauncherModel* m) { return *m->shell; }

} // namespace tolvane::launcher
