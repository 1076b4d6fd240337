// Stand-ins for the launcher's netplay screens, which are written apart from the shell.
// Each is the least that keeps the shell usable; every one is weak so a real one wins.
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_shell.h"
#include "launcher/launcher_text.h"

#define SHELL_STUB __attribute__((weak))

SHELL_STUB void draw_netplay(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void draw_lobby(LauncherModel*, const LauncherTheme*) {}
SHELL_STUB void draw_netplay_mode_page(LauncherModel*, const LauncherTheme*) {}
// The player menu on a chat sender's name belongs to the netplay pages.
SHELL_STUB void np_player_menu(LauncherModel*, const char*, const char*, const char*) {}
