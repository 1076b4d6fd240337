#pragma once
// The session's other sources of console input: the game's touch policy, run once per
// emulated frame at vertical blank (touch events and gestures turned into keys), and the
// light level the cartridge's sensor sees.
#include <cstdint>

#include "runtime/host/gesture_recognizer.h"
#include "runtime/session/run_options.h"

struct QuarnRuntimeUi;

namespace gba {
class GbaConsole;
class GbaPpu;
} // namespace gba

namespace tolvane {

class HostWindow;
class InputArbiter;
class TouchHub;

// What the game's touch callback sees of one emulated frame.
struct TouchFrame {
    uint64_t frame = 0;
    uint16_t host_keys = 0x3FF; // KEYINPUT from keyboard and gamepad, active low
    uint32_t margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
    int32_t drawable_w = 0, drawable_h = 0;
    int32_t layout_x = 0, layout_y = 0, layout_w = 0, layout_h = 0;
    int32_t scale = 0;
    float px_per_mm = 0;
    float view_px_per_mm = 0;
    bool pad_visible = false;
    const TouchEvent* events = nullptr;
    uint64_t event_count = 0;
    const Gesture* gestures = nullptr;
    uint64_t gesture_count = 0;
    const TouchPointSnapshot* points = nullptr;
    uint64_t point_count = 0;
};

// The session's side of the touch hook: set up before the first frame; the window session
// fills in its window and menu while they exist.
struct TouchHookState {
    TouchHub* hub = nullptr; // the run's touch hub
    const RunOptions* options = nullptr;
    gba::GbaConsole* console = nullptr;
    HostWindow* window = nullptr;
    QuarnRuntimeUi* menu = nullptr;
    bool input_replay = false; // TOLVANE_INPUT_REPLAY given: the game's touch keys are held off
    InputArbiter* keys = nullptr; // the game's keys go to it; null: they are not applied
};

// With the game's touch policy: the hub's claims, the headless touch geometry, and the
// vertical-blank hook that drains the hub and hands the game's keys to the I/O unit. Prints
// the policy line unless quiet. Nothing without a policy.
void install_touch_policy(TouchHookState& state, bool quiet);
// The vertical-blank hook's work, once.
void run_touch_frame(TouchHookState& state);
// The touch geometry published while no window exists: a surface 4 times the view.
void publish_headless_touch_geometry(TouchHub& hub, const gba::GbaPpu& ppu);

// While the light sensor is active, the game's light source (or darkness) becomes the level
// the sensor reads; the event pump's hotkeys override it. Null clears it.
void install_light_level(gba::GbaConsole& console, uint8_t (*game_provider)());

} // namespace tolvane
