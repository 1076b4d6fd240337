// The shell's one state record, in a unit of its own so that the screens reach it without
// linking the window loop.
#include "launcher/shell/launcher_shell.h"

LauncherShell& launcher_shell() {
    static LauncherShell shell;
    return shell;
}
