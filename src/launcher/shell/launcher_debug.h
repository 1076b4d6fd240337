#pragma once
// Scripted launcher runs: LNG_SCRIPT holds ';'-separated commands (switch pages, start
// captures, inject input, resize, wait, take screenshots, quit). The application loop runs at
// most one command a frame, after the frame was drawn and before it is presented, so a
// screenshot shows the frame just drawn. Launcher main thread only.
#include <cstdint>

struct LauncherModel;
struct LauncherPlatform;

extern "C" {
// Reads LNG_SCRIPT and arms the script (again, from its first command, on a later call).
void launcher_debug_init(void);
uint8_t launcher_debug_active(void);
// One command; a command that ends the script sets the model's pending action to quit (2).
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* m);
// For frames in which the model must not be touched: only the commands that need none run;
// true asks the loop to close the window.
bool launcher_debug_step_pending(LauncherPlatform* platform);
// A PNG of the current OpenGL read buffer (the back buffer); 1 written, 0 not.
int launcher_capture_png(const char* path, int width, int height);
}
