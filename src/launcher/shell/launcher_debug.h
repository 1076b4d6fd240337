#pragma once
// Scripted launcher runs: LNG_SCRIPT holds ';'-separated commands (switch pages, start
// captures, inject input, resize, wait, take screenshots, quit). The application loop runs at
// most one command a frame, after the frame was drawn and before it is presented, so a
// screenshot shows the frame just drawn. Launcher main thread only.
#include <cstdint>

struct _SDL_Joystick;

namespace tolvane::launcher {

struct LauncherModel;
struct LauncherPlatform;

// One run's script: its commands (pointing into its own copy of the text), where it is, and
// the virtual pad it presses buttons on. The application loop keeps one for the run.
struct LauncherScript {
    char text[2048] = {};
    const char* cmds[64] = {};
    int cmd_count = 0;
    int cmd_index = 0;
    int wait_frames = 0;
    uint8_t active = 0;
    char typed[256] = {}; // the last text: command's characters
    _SDL_Joystick* vpad = nullptr;
    int vpad_held = -1;     // the button pressed, -1 none
    int vpad_release_in = 0; // frames until it is let go
};

extern "C" {
// Reads LNG_SCRIPT and arms the script (again, from its first command, on a later call).
void launcher_debug_init(LauncherScript* script);
uint8_t launcher_debug_active(const LauncherScript* script);
// One command; a command that ends the script sets the model's pending action to quit (2).
void launcher_debug_step(LauncherScript* script, LauncherPlatform* platform, LauncherModel* m);
// For frames in which the model must not be touched: only the commands that need none run;
// true asks the loop to close the window.
bool launcher_debug_step_pending(LauncherScript* script, LauncherPlatform* platform);
// A PNG of the current OpenGL read buffer (the back buffer); 1 written, 0 not.
int launcher_capture_png(const char* path, int width, int height);
}

} // namespace tolvane::launcher
