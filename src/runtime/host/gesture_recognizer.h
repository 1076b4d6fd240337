/*
 * Defines the events that go in, the gestures that come out and the per-finger state between them.
 * Distances are judged in drawable pixels, while view pixels are carried along for reporting.
 * Times are 32-bit milliseconds compared by unsigned subtraction, so events and the now_ms
 * arguments must share one clock. The config is read afresh on each call, so a change also affects
 * fingers already down.
 */
#pragma once
// Turns touch events (down, move, up, cancel) into gestures: tap, long press, drags, swipes,
// multi-finger taps and cancels. No lock and no allocation beyond the caller's output list;
// the touch hub owns the one recogniser and calls it under its mutex.
#include <cstdint>
#include <vector>

namespace tolvane {

enum class TouchPhase : uint8_t { down = 0, move = 1, up = 2, cancel = 3 };
enum class TouchSource : uint8_t { finger = 0, mouse = 1, tcp = 2 };

// These values index the name table in gesture_kind_name, so a new kind needs its name at the same
// position. The recogniser itself never emits back.
enum class GestureKind : uint8_t {
    tap = 0,
    long_press = 1,
    drag_begin = 2,
    drag_move = 3,
    drag_end = 4,
    swipe = 5,
    two_finger_tap = 6,
    three_finger_tap = 7,
    back = 8,
    cancel = 9,
};

enum class SwipeDirection : uint8_t { none = 0, left = 1, right = 2, up = 3, down = 4 };

const char* touch_phase_name(TouchPhase phase);
const char* touch_source_name(TouchSource source);
const char* gesture_kind_name(GestureKind kind);
const char* swipe_direction_name(SwipeDirection dir);

struct TouchEvent {
    uint64_t seq = 0;
    uint32_t t_ms = 0;
    uint64_t frame = 0;
    int32_t pointer = 0;
    TouchPhase phase = TouchPhase::down;
    TouchSource source = TouchSource::finger;
    float dx = 0, dy = 0; // drawable pixels
    float vx = 0, vy = 0; // view pixels
    bool in_view = false;
};

// x, y and the start_x pair are view pixels; dx, dy and the start_dx pair are drawable pixels, and
// positions rather than offsets. Velocity is set only for drag_end and swipe.
struct Gesture {
    uint64_t seq = 0;
    GestureKind kind = GestureKind::tap;
    int32_t pointer = 0;
    uint32_t t_ms = 0;
    uint64_t frame = 0;
    float x = 0, y = 0;
    float start_x = 0, start_y = 0;
    float dx = 0, dy = 0;
    float start_dx = 0, start_dy = 0;
    float velocity_x = 0, velocity_y = 0;
    uint32_t duration_ms = 0;
    SwipeDirection swipe = SwipeDirection::none;
    uint8_t fingers = 1;
    bool start_in_view = false;
    TouchSource source = TouchSource::finger;
};

// Limits in millimetres are multiplied by px_per_mm before use, so that value must match the
// display for them to hold.
struct GestureConfig {
    float px_per_mm = 6.0f;
    // Applied to release velocity only; events already carry both kinds of position.
    float view_scale = 0.25f; // view pixels per drawable pixel
    float slop_mm = 2.5f;
    uint32_t tap_ms = 350;
    uint32_t long_press_ms = 450;
    float swipe_min_mm = 8.0f;
    float swipe_min_speed = 120.0f; // mm per second
    uint32_t multi_stagger_ms = 200;
    // Runs from the first finger down to the last finger up.
    uint32_t multi_tap_ms = 450;
};

struct TouchPointSnapshot {
    int32_t pointer = 0;
    float x = 0, y = 0;
    float dx = 0, dy = 0;
    float start_x = 0, start_y = 0;
    uint32_t down_ms = 0;
    bool moved = false;
    bool long_pressed = false;
};

class GestureRecognizer {
public:
    static constexpr int kSlots = 10;
    static constexpr int kHistory = 6;

    // One finger's state. Clearing active frees the slot, but the other fields keep their values
    // until allocate reuses it.
    struct Pointer {
        bool active = false;
        int32_t id = 0;
        TouchSource source = TouchSource::finger;
        float start_dx = 0, start_dy = 0, start_vx = 0, start_vy = 0;
        float cur_dx = 0, cur_dy = 0, cur_vx = 0, cur_vy = 0;
        bool start_in_view = false;
        uint32_t down_ms = 0;
        uint32_t last_ms = 0;
        // moved, dragging and long_pressed together decide what an up means: a tap, the end of a
        // drag, or nothing.
        bool moved = false;
        bool dragging = false;
        bool long_pressed = false;
        float hist_x[kHistory] = {};
        float hist_y[kHistory] = {};
        uint32_t hist_t[kHistory] = {};
        int32_t hist_count = 0;
        // Index of the newest sample; older ones lie behind it, wrapping at kHistory.
        int32_t hist_head = 0;
    };

    GestureConfig config;

    void on_event(const TouchEvent& ev, std::vector<Gesture>& out);
    void advance(uint32_t now_ms, std::vector<Gesture>& out);
    void cancel_all(uint32_t now_ms, std::vector<Gesture>& out);
    void snapshot(std::vector<TouchPointSnapshot>& out) const;
    int active_count() const;
    bool multi() const { return multi_; }

    Pointer* find(int id);
    // The result points into slots_, and once the finger is gone the same slot may serve another
    // id.
    Pointer* allocate(int id);
    Gesture make(const Pointer& p, GestureKind kind, uint32_t now_ms) const;

private:
    void on_down(const TouchEvent& ev, std::vector<Gesture>& out);
    void on_move_or_up(const TouchEvent& ev, std::vector<Gesture>& out);
    void on_cancel(const TouchEvent& ev, std::vector<Gesture>& out);
    void drag_end(Pointer& p, const TouchEvent& ev, std::vector<Gesture>& out);
    void release(Pointer& p, uint32_t t_ms, std::vector<Gesture>& out);

    Pointer slots_[kSlots];
    bool group_active_ = false;
    uint32_t group_start_ms_ = 0;
    // Peak number of fingers in the group, not the current number; it picks the kind of
    // multi-finger tap.
    int32_t max_fingers_ = 0;
    // Set by movement past the slop or a late finger, and cleared only when the next group starts.
    bool group_spoiled_ = false;
    bool multi_ = false;
};

} // namespace tolvane
