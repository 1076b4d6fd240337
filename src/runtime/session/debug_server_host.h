#pragma once
// The debug server in the session's two shapes. Headless (--tcp): the server has the main
// thread and one worker thread runs the guest on its command (idle, run, one frame, quit).
// Observe (--tcp-observe): the game runs in its window on the main thread and the server has a
// thread of its own; whatever reads or changes the machine is handed to the frame pump and
// runs between frames. Either way no command touches the machine while guest code runs.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/session/debug_server.h"

namespace gba {
class GbaConsole;
} // namespace gba

namespace tolvane {

class BatterySave;
class InputArbiter;
struct FrameFollowers;
struct ObserveStateQueue;
struct ObserveStateRequest;
struct RunOptions;
class SessionStates;
struct SessionCounters;
class TouchHub;

namespace debug {

// What the session lends the server's glue.
struct DebugSessionParts {
    gba::GbaConsole* console = nullptr;
    SessionStates* states = nullptr;
    SessionCounters* counters = nullptr;
    BatterySave* battery = nullptr;  // headless: told of every frame the worker runs
    FrameFollowers* followers = nullptr;  // headless: the memory trace follows the worker's frames
    const RunOptions* options = nullptr;
    const uint64_t* cheat_frames = nullptr;  // frames the cheats were applied on; null reads 0
    InputArbiter* keys = nullptr;            // the key commands hand their keys to it
    TouchHub* touch = nullptr;               // the run's touch hub; null: no touch commands
};

// The extension lines of both shapes, tried before the command table: the touch commands, the
// cheat status, then the game's own hook.
bool debug_extension_line(const DebugSessionParts& parts, const std::string& line, std::string& reply);

// The guest's thread in a headless session. All fields are guarded by one mutex; every change
// is signalled on one condition variable.
//
// The worker stops the guest at frame boundaries. Where the guest step can return (a frame
// presented in user or system mode) it does, and the worker parks in its loop. Where it cannot
// (inside a long BIOS call, an interrupt handler that never returns, a mode the guest never
// leaves) the runtime still calls the frame-present point once per frame, and the worker parks
// right there, inside guest code: so every bound (a frame, a step, a pause, a quit) holds within
// a frame of guest work, wherever the guest is.
class HeadlessWorker {
public:
    enum Command : uint32_t { kIdle = 0, kRun = 1, kStepFrame = 2, kQuit = 3, kStepInstruction = 4 };
    // A frame that needs more guest steps than this ends the step (and parks a running worker).
    static constexpr uint64_t kFrameStepBudget = 2000000;

    // guest_step runs one guest step; frame_done runs on the worker after each frame it
    // completes. Both run only on the worker, or on the caller while the worker is parked.
    HeadlessWorker(std::function<void()> guest_step, std::function<void()> frame_done,
                   uint64_t frame_step_budget = kFrameStepBudget);
    // Quits and joins the thread.
    ~HeadlessWorker();
    HeadlessWorker(const HeadlessWorker&) = delete;
    HeadlessWorker& operator=(const HeadlessWorker&) = delete;

    void start();
    // Ends the worker after the frame it is running and joins it.
    void quit();
    // The same end, asked from any thread without waiting: a step in progress and every later
    // one fail, so a long "run_frames" gives up.
    void request_quit();

    // One frame; waits for it without a time limit. True when a frame completed.
    bool step();
    // One guest step, run on the worker; one that does not come back within a frame (a long
    // BIOS call) ends at the frame boundary instead. False once the worker has ended.
    bool step_instruction();
    // Let the guest run frame after frame; false once the worker has ended.
    bool resume(std::string& error);
    // Stop at the next frame boundary and wait at most 2 s for the worker to park; false when
    // it did not (error says so).
    bool pause(std::string& error);
    // Runs work where no guest code executes: at once (holding the worker off) while it is
    // parked, else on the worker at its next frame boundary.
    bool with_guest_stopped(const std::function<void()>& work, std::string& error);

    // The frame-present point, called by the runtime inside guest code on the worker's thread
    // (the session installs it as the frame-present hook). True: leave guest code, the worker
    // is to end.
    bool at_present_point(bool safe);

    Command command();
    bool parked();
    // Parked inside guest code (a BIOS call, a handler): the machine may be read and written,
    // but its state is not one a state file can hold.
    bool parked_in_place();

private:
    // Hands the worker one step command and waits for it.
    bool run_step(Command command);
    struct Task {
        const std::function<void()>* work = nullptr;
        bool done = false;
    };
    void body();
    // The bookkeeping of a new frame, once per frame: its followers, a waiting task, and the
    // end of a step that ran to it. False when the frame was handled already.
    bool frame_boundary();
    void run_task(std::unique_lock<std::mutex>& lock);
    void settle_step(bool result);
    bool wait_parked(std::unique_lock<std::mutex>& lock);

    std::function<void()> guest_step_;
    std::function<void()> frame_done_;
    uint64_t budget_;
    // Worker-only: the frame last handled (by vertical-blank count) and the steps since then.
    uint64_t handled_vblank_ = 0;
    uint64_t steps_since_frame_ = 0;
    bool unwind_pending_ = false;  // asked the guest step to return at the last present point
    std::mutex mutex_;
    std::condition_variable changed_;
    Command command_ = kIdle;
    bool parked_ = false;
    bool in_place_ = false;
    bool step_done_ = false;
    bool step_result_ = false;
    bool exited_ = false;
    Task* task_ = nullptr;
    std::thread thread_;
};

// The context of a headless session over its worker.
DebugContext headless_context(const DebugSessionParts& parts, HeadlessWorker& worker);

// The headless debug session: the worker started, the server on this thread on `port` until
// a client quits or a termination signal arrives (then *terminated_by is that signal), then the
// worker quit and joined. The server's result (false: it could not listen).
bool run_headless_debug_session(int port, const DebugSessionParts& parts, int* terminated_by = nullptr);

// Hands `work` to the frame pump through the observe queue and waits until it ran; false with
// "shutting down" or "another request pending" when it cannot be queued or the session ends.
bool queue_observe_request(ObserveStateQueue& queue, ObserveStateRequest& request, std::string& error);

// The observe-mode server: its thread starts with the object, and stop() (or the destructor)
// releases a waiting request with "shutting down", stops the server and joins the thread.
class ObserveServer {
public:
    ObserveServer(int port, const DebugSessionParts& parts, ObserveStateQueue& queue);
    ~ObserveServer();
    ObserveServer(const ObserveServer&) = delete;
    ObserveServer& operator=(const ObserveServer&) = delete;
    void stop();

private:
    ObserveStateQueue& queue_;
    TcpDebugServer server_;
    std::thread thread_;
};

} // namespace debug
} // namespace tolvane
