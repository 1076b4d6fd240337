#pragma once
// The launcher's gamepad input: keeps the game controllers SDL lists open, lists them once a
// frame, answers which buttons one holds and whether it is at rest, and switches gyroscopes
// on while the game offers motion input. Launcher main thread only.
#include <cstdint>

extern "C" {

struct LauncherGamepadInfo {
    int32_t instance_id; // SDL joystick instance id
    char name[64];       // "Gamepad" when SDL has none
    char guid[40];       // 32 lower-case hex digits, empty when SDL gives none
    uint32_t has_gyro;   // a gyroscope reading was taken in this poll
    float gyro_rate;     // third value of that reading (rotation about Z)
};

enum { LAUNCHER_MAX_PADS = 8 };

// Fills up to capacity (at most 8) records; 0 for a null array or a capacity below 1.
int launcher_input_poll(LauncherGamepadInfo* pads, int capacity, int motion);
uint32_t launcher_input_gamepad_button_mask(int32_t instance_id);
int launcher_input_gamepad_at_rest(int32_t instance_id);
void launcher_input_shutdown(void);
}
