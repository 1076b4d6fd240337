#pragma once
// Input sources (none, keyboard, gamepad, with pad, dead zone, pad mode, mouse, gyro) and the
// binding capture state machine: the model operations the controller view, the hotkeys panel
// and the assist page call, and the routing of input events to a pending capture. Players are
// 0-based here.
#include <cstdint>

union SDL_Event;

namespace tolvane::launcher {

struct LauncherModel;
struct LauncherGamepadInfo;

extern "C" {

// ---- input sources ----
void launcher_model_set_source(LauncherModel* m, int player, int source, int32_t device, const char* name,
                               const char* guid);
int launcher_model_cycle_player_src(LauncherModel* m, int player);
void launcher_model_set_pad_mode(LauncherModel* m, int player, int32_t mode);
int launcher_model_active_button_count(const LauncherModel* m, int player);
int launcher_model_deadzone_delta(LauncherModel* m, int player, int delta);
void launcher_model_set_deadzone(LauncherModel* m, int player, int value);
void launcher_model_set_mouse_source(LauncherModel* m, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel* m);
void launcher_model_toggle_mouse_invert_y(LauncherModel* m);
void launcher_model_set_mouse_bind(LauncherModel* m, int index, int32_t code);
void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value);
void launcher_model_request_skip_toggle(LauncherModel* m);
void launcher_model_skip_confirm(LauncherModel* m);
void launcher_model_skip_cancel(LauncherModel* m);

// The PlayStation binding rows in the order Map All captures them and the controller page lists
// them: three columns of eight, read row by row.
inline constexpr int kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4,
                                                 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

// ---- capture ----
int launcher_model_begin_capture(LauncherModel* m, int row);
int launcher_model_begin_capture_slot(LauncherModel* m, int row, int slot);
int launcher_model_begin_pad_capture(LauncherModel* m, int row);
void launcher_model_begin_map_all(LauncherModel* m);
void launcher_model_map_all_advance(LauncherModel* m);
void launcher_model_begin_assist_capture(LauncherModel* m, int row, int pad);
void launcher_model_set_captured_key(LauncherModel* m, int32_t code);
void launcher_model_set_captured_pad(LauncherModel* m, int32_t code);
int32_t launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int row, int button);
void launcher_model_reset_player_bindings(LauncherModel* m, int player);
void launcher_model_reset_assist_bindings(LauncherModel* m);
void launcher_model_cancel_capture(LauncherModel* m);
void launcher_model_begin_hk_capture(LauncherModel* m, int index);
void launcher_model_cancel_hk_capture(LauncherModel* m);
void launcher_model_begin_camera_capture(LauncherModel* m, int action);
void launcher_model_cancel_camera_capture(LauncherModel* m);

// ---- the application loop's capture routing ----
// True while a binding, assist, hotkey or camera capture waits for input.
int launcher_capture_pending(const LauncherModel* m);
// Hands one event to a pending capture. Returns 1 when the event belongs to the capture
// (keyboard, mouse-button and controller events while one is pending), so the screens must
// not see it.
int launcher_capture_route_event(LauncherModel* m, const SDL_Event* e, const LauncherGamepadInfo* pads, int count);
// Once a frame: ends map-all's wait once the pad is at rest, and on the PlayStation takes a
// held d-pad direction for the d-pad rows.
void launcher_capture_frame(LauncherModel* m, const LauncherGamepadInfo* pads, int count);
}

} // namespace tolvane::launcher
