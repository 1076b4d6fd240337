#pragma once
// The launcher's gamepad input: keeps the game controllers SDL lists open, lists them once a
// frame, answers which buttons one holds and whether it is at rest, and switches gyroscopes
// on while the game offers motion input. The controllers opened are kept in a record the
// caller owns (the launcher loop keeps one for its run). Launcher main thread only.
#include <cstdint>

struct _SDL_GameController;

namespace tolvane::launcher {

extern "C" {


struct LauncherGamepadInfo {
    int32_t instance_id; // SDL joystick instance id
    char name[64];       // "Gamepad" when SDL has none
    char guid[40];       // 32 lower-case hex digits, empty when SDL gives none
    uint32_t has_gyro;   // a gyroscope reading was taken in this poll
    float gyro_rate;     // third value of that reading (rotation about Z)
};

enum { LAUNCHER_MAX_PADS = 8 };

// The game controllers a poll opened; zero-filled is none. A null record answers as one
// with nothing open.
struct LauncherOpenPad {
    int32_t instance_id;
    struct _SDL_GameController* handle;
    uint32_t gyro_on;
};
struct LauncherOpenPads {
    LauncherOpenPad slot[LAUNCHER_MAX_PADS];
};

// Fills up to capacity (at most 8) records; 0 for a null record or array, or a capacity below 1.
int launcher_input_poll(LauncherOpenPads* open, LauncherGamepadInfo* pads, int capacity, int motion);
uint32_t launcher_input_gamepad_button_mask(const LauncherOpenPads* open, int32_t instance_id);
int launcher_input_gamepad_at_rest(const LauncherOpenPads* open, int32_t instance_id);
// Closes every controller the record holds.
void launcher_input_shutdown(LauncherOpenPads* open);
}

} // namespace tolvane::launcher
