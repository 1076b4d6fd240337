// Stand-ins for the launcher's mod screens, which are written apart from the shell.
// Each is the least that keeps the shell usable; every one is weak so a real one wins.
#include "launcher/launcher_shell.h"
#include "launcher/launcher_text.h"

#define SHELL_STUB __attribute__((weak))

SHELL_STUB void draw_mod_packages(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void draw_mod_features(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void draw_quick_mods(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB int mod_commit_launch(LauncherModel*) { return 1; }
