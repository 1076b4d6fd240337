#pragma once
// The session's side of the diagnostics recorder and player: the sixteen callbacks through
// which they reach the machine, and the frame-boundary glue that closes one replay frame and
// opens the next whenever the machine has produced a new frame.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "runtime/session/diagnostic_replay.h"

namespace gba {
class GbaConsole;
} // namespace gba

namespace tolvane {

class FramePacer;
class InputArbiter;
class SessionStates;
struct RewindPoint;
struct SessionCounters;
struct ViewContext;

// What the callbacks reach; owned by the session. The window session fills in its pacer and
// rewind history while it runs (null in a headless run).
struct ReplayBinding {
    gba::GbaConsole* console = nullptr;
    SessionStates* states = nullptr; // the save-state context
    SessionCounters* counters = nullptr;
    ViewContext* view = nullptr;     // recorded view geometries are applied through it
    FramePacer* pacer = nullptr;
    std::deque<RewindPoint>* rewind = nullptr;
    uint64_t* next_rewind_capture = nullptr;
    InputArbiter* keys = nullptr;    // a played frame's keys go to it
};

// The callbacks, closed over the binding (which must outlive the recorder's use of them).
DiagnosticReplayHost make_replay_host(ReplayBinding& binding);

// The fingerprinted regions of a machine, in the recorded order.
void list_replay_regions(gba::GbaConsole& console, std::vector<DiagnosticRegion>& out);
// The clock as the T record carries it, and back; false (nothing changed) unless the text
// holds exactly five numbers within the save-state container's bounds.
std::string replay_timing_text();
bool restore_replay_timing_text(const std::string& text);
// Makes the installed native functions equal a recorded key list.
bool apply_replay_native_set(const std::string& keys, std::string& error);

// The boundary glue: called by the present hook ('h') and the run loop ('l') while a replay
// records or plays.
struct ReplayFrameBoundary {
    DiagnosticReplay* replay = nullptr;
    const gba::GbaConsole* console = nullptr;
    uint64_t last_frame = 0;   // frame counter at the last boundary
    uint64_t start_frame = 0;  // when the run loop started
    int32_t frame_limit = -1;  // --frames; negative: none
    uint64_t boundaries = 0;   // boundaries at which a replay frame was closed and opened
    bool quit = false;
    // Called with the new frame between the old frame's end and the new frame's begin: where
    // scripted input for the new frame goes in. Empty: nothing.
    std::function<void(uint64_t)> between_frames;

    void reset(uint64_t frame) {
        last_frame = start_frame = frame;
        boundaries = 0;
        quit = false;
    }
    // Nothing when no frame ran since the last call. While playing, --frames counts these
    // boundaries: a checkpoint load moves the frame counter, not the run's progress.
    void step(char kind);
};

} // namespace tolvane
