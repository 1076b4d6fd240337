#pragma once
// Once per presented frame the window session drains the host window's input and turns it into
// console keys, gyro motion and session actions: quit, background suspend, light-sensor override,
// fast-forward, fullscreen, window size, volume, frame-rate readout, pause, state slots, rewind.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "runtime/session/runtime_ui_bindings.h"

namespace gba {
class GbaBus;
class GbaPpu;
} // namespace gba

namespace tolvane {

class HostWindow;
class FramePacer;
class InputArbiter;
class KeyTraceRecorder;
struct AssistScript;
struct HostInput;

struct RewindPoint {
    uint64_t frame = 0;
    std::vector<uint8_t> state;
};

// Machine-state services the pump calls; empty ones report that the feature is not available
// (a session without save states).
struct PumpStateServices {
    std::function<bool(std::vector<uint8_t>* out, std::string* reason)> save_bytes;
    std::function<bool(const std::vector<uint8_t>& in, std::string* reason)> load_bytes;
    // True when written; *reason says why not.
    std::function<bool(int slot, std::string* reason)> save_slot;
    // True when the machine now holds the slot's state; *reason says why not.
    std::function<bool(int slot, std::string* reason)> load_slot;
    // Back to the machine as it booted, the battery memory kept; *reason says why not.
    std::function<bool(std::string* reason)> reset;
    // Background or termination; returns false when the session must end.
    std::function<bool(bool terminating)> suspend;
    // Runs a save or load the observe-mode debug server queued; true when a state was loaded.
    std::function<bool()> observe_request;
};

struct EventPumpContext {
    HostWindow* window = nullptr;
    gba::GbaBus* bus = nullptr;
    gba::GbaPpu* ppu = nullptr;
    FramePacer* pacer = nullptr;
    PumpStateServices services;

    // Per-game choices.
    bool assist_offered = false;
    bool has_gyro = false;
    bool has_solar = false;
    bool solar_provider = false;
    float gyro_sensitivity = 0.25f;
    float gyro_calibration = 1.0f;
    int fullscreen_mode = 0; // the configured fullscreen mode for the hotkey

    // Session values shared with the frame loop.
    bool quit = false;
    bool paused = false;
    bool turbo_active = false;
    int fast_forward_multiplier = 4;
    uint64_t last_presented_frame = 0;
    // Set when a state load, rewind or reset replaced the machine; the frame loop clears it.
    bool state_jumped = false;
    bool mid_frame = false;
    // The host's keys go to the arbiter, which decides whether they are taken (a playback, a
    // key-input trace replay or a recording's mid-frame pump leave them out). Null: no console.
    InputArbiter* keys = nullptr;
    // A diagnostics recording is played back: nothing may replace the machine it shows.
    bool replay_playing = false;
    // A key-input trace is recorded here; the assist script's events run at their pump
    // numbers. Null: none.
    KeyTraceRecorder* trace_record = nullptr;
    AssistScript* assist = nullptr;
    uint64_t pump_count = 0;
    int solar_step = -1;
    RuntimeUiContext menu; // the in-game menu's bindings and the requests it leaves here

    // Rewind history.
    std::deque<RewindPoint> rewind;
    uint32_t rewind_depth = 0;
    uint32_t rewind_interval = 1;
    uint64_t next_capture_frame = 0;

    // The menu's toast: what the last save, load, reset, pause or fast-forward did, shown for
    // two seconds; steady-clock ns when it goes (0 none). The clock is the platform's when null.
    int64_t toast_until_ns = 0;
    int64_t (*now_ns)() = nullptr;
    // Messages still to come once the toast on screen goes, and how long each stays.
    std::deque<std::string> queued_messages;
    int64_t queued_message_ns = 0;
    bool turbo_shown = false; // fast-forward was on at the last pump
};

// Rewind capacity from the per-game options: interval 0 counts as 1; no seconds, no history.
void rewind_capacity(uint32_t rewind_seconds, uint32_t interval_frames, uint32_t* depth, uint32_t* interval);

// Light levels of the override steps 0..8.
extern const uint8_t kSolarOverrideLevels[9];

void run_event_pump(EventPumpContext& ctx);
// Messages over the game (the menu's toast), each for a while, one after the other; none
// without a menu.
void show_messages(EventPumpContext& ctx, const std::vector<std::string>& texts, int64_t each_ns);
// The part after HostWindow::pump: everything the pump does with one input (tests drive it).
void handle_host_input(EventPumpContext& ctx, HostInput& input);

} // namespace tolvane
