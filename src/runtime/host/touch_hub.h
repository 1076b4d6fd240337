#pragma once
// One run's meeting point for touch input: the host window submits finger and mouse events
// and publishes where the picture sits, the debug connection injects events and queues
// scripted sequences, and the run loop drains everything new once per emulated frame. The
// session owns it for the run. Events and gestures are numbered and kept in bounded histories
// for the JSON reports.
#include "runtime/host/gesture_recognizer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {

struct TouchPresentation {
    int32_t drawable_w = 960, drawable_h = 640;
    int32_t layout_x = 0, layout_y = 0, layout_w = 960, layout_h = 640;
    int32_t scale = 4;
    int32_t view_w = 240, view_h = 160;
    uint32_t margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
    float px_per_mm = 6.0f;
    int32_t inset_left = 0, inset_top = 0, inset_right = 0, inset_bottom = 0;

    bool valid() const { return layout_w > 0 && layout_h > 0 && view_w > 0 && view_h > 0; }
};

struct KeySynthSample {
    uint64_t frame = 0;
    uint16_t host = 0x3FF;     // KEYINPUT from keyboard and gamepad, active low
    uint16_t synth = 0x3FF;    // KEYINPUT synthesised from touch
    uint16_t composed = 0x3FF; // what the game saw
};

struct TouchScriptStep {
    uint32_t frame = 0; // frames after the script is anchored
    TouchPhase phase = TouchPhase::down;
    int32_t pointer = 0;
    float x = 0, y = 0;
    bool drawable = false; // x, y in drawable pixels rather than view pixels
};

struct TouchDrain {
    std::vector<TouchEvent> events;
    std::vector<Gesture> gestures;
    std::vector<TouchPointSnapshot> points;
    uint32_t now_ms = 0;
};

class TouchHub {
public:
    static constexpr std::size_t kEventHistory = 8192;
    static constexpr std::size_t kGestureHistory = 4096;
    static constexpr std::size_t kSynthHistory = 16384;
    static constexpr std::size_t kMaxHostActions = 64;
    // Claim bits the hub acts on; the others are only stored and reported.
    static constexpr uint32_t kClaimLongPress = 0x02;
    static constexpr uint32_t kClaimBack = 0x20;

    TouchHub();
    TouchHub(const TouchHub&) = delete;
    TouchHub& operator=(const TouchHub&) = delete;

    void set_presentation(const TouchPresentation& p);
    TouchPresentation presentation() const;
    void set_claims(uint32_t claims);
    uint32_t claims() const;
    void set_timing(uint32_t tap_ms, uint32_t long_press_ms);
    GestureConfig gesture_config() const;
    std::vector<TouchPointSnapshot> points() const;

    bool drawable_to_view(float x, float y, float* vx, float* vy) const;
    void view_to_drawable(float vx, float vy, float* x, float* y) const;

    void submit(TouchEvent ev);
    void submit_gesture(Gesture g);
    void advance(uint32_t now_ms);
    void cancel_all(uint32_t now_ms);
    std::vector<Gesture> take_host_actions();
    bool script_active() const;
    void record_key_synth(const KeySynthSample& sample);
    void queue_script(std::vector<TouchScriptStep> steps);
    TouchDrain drain(uint64_t frame, uint32_t now_ms);
    void reset_for_tests();

    std::string events_json(uint64_t since, uint64_t limit) const;
    std::string gestures_json(uint64_t since, uint64_t limit) const;
    std::string key_synth_json(uint64_t since_frame, uint64_t limit) const;
    std::string status_json() const;
    std::string diagnostics_json() const;

    // The caller holds mutex().
    void update_config_locked();
    void submit_locked(TouchEvent ev);
    void push_gestures_locked(std::vector<Gesture>& gestures);
    std::mutex& mutex() const { return mutex_; }

    // Milliseconds on the monotonic clock since this hub's first reading (which returns 0); wraps.
    uint32_t clock_ms() const;

private:
    bool drawable_to_view_locked(float x, float y, float* vx, float* vy) const;
    void view_to_drawable_locked(float vx, float vy, float* x, float* y) const;

    mutable std::mutex mutex_;
    GestureRecognizer recognizer_;
    TouchPresentation presentation_;
    uint32_t claims_ = 0;
    uint64_t next_event_seq_ = 1;
    uint64_t next_gesture_seq_ = 1;
    uint64_t events_total_ = 0;
    uint64_t gestures_total_ = 0;
    uint64_t synth_total_ = 0;
    std::vector<TouchEvent> event_history_;
    std::vector<Gesture> gesture_history_;
    std::vector<KeySynthSample> synth_history_;
    std::vector<TouchEvent> pending_events_; // trimmed lazily to the newest kEventHistory
    std::vector<Gesture> pending_gestures_;
    std::vector<Gesture> host_actions_;
    std::deque<TouchScriptStep> script_;
    bool script_anchored_ = false;
    uint64_t script_anchor_frame_ = 0;
    uint32_t script_anchor_ms_ = 0;
    bool script_clock_ = false;
    uint32_t script_now_ms_ = 0;
    std::vector<Gesture> scratch_; // recogniser output, reused under the lock
    mutable std::once_flag clock_once_;
    mutable uint64_t clock_origin_ = 0;
};

} // namespace tolvane
