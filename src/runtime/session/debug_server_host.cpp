/*
 * Connects the debug commands to a running guest by filling a context with callbacks, in two
 * arrangements. In the headless one the calling thread serves clients while a worker runs the
 * guest; callers change one command word under a mutex, and the worker reads it between runs and
 * at present points, then signals back. In the windowed one a server thread passes single requests
 * through a queue and blocks until each is done. Shutdown order matters in both: blocked callers
 * are released first, then threads are joined, and only then do the objects they refer to go away.
 */
#include "runtime/session/debug_server_host.h"

#include <chrono>
#include <cstdio>

#include "armv4t/arm_cpu_state.h"
#include "gba/gba_console.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/host_stack_guard.h"
#include "runtime/guest/self_heal.h"
#include "runtime/guest/guest_machine.h"
#include "runtime/host/touch_commands.h"
#include "runtime/session/battery_save.h"
#include "runtime/session/debug_server_commands.h"
#include "runtime/session/exit_dumps.h"
#include "runtime/session/run_options.h"
#include "runtime/session/session_loop.h"
#include "runtime/session/session_states.h"

namespace tolvane::debug {
namespace {

// Bounds only the wait in pause; steps and guest tasks wait without a limit.
constexpr auto kParkWait = std::chrono::seconds(2);
constexpr auto kIdleRenotify = std::chrono::milliseconds(4);
// Also the longest the watcher normally takes to notice a termination request.
constexpr auto kTerminationPoll = std::chrono::milliseconds(50);

// The size is passed explicitly, so the text needs no terminator, and a hook may call this several
// times to build its reply in pieces.
void append_reply_text(void* user, const char* text, uint64_t size) {
    if (user && text) static_cast<std::string*>(user)->append(text, std::size_t(size));
}

// A save or load of the headless session: the worker is parked first (a running game stops
// there), and the file work runs while it stays parked.
bool parked_state_io(HeadlessWorker& worker, std::string& error, const std::function<bool()>& io) {
    // The pause's own message is dropped in favour of one that tells the client what to do first.
    std::string why;
    if (!worker.pause(why)) {
        error = "core not parked (running/wedged) \xE2\x80\x94 pause first";
        return false;
    }
    // Inside a BIOS call or a handler the machine is halfway through one of its steps, which no
    // state file holds (and a state loaded there would be overrun by the rest of that step).
    if (worker.parked_in_place()) {
        error = "the guest is parked inside a BIOS call or an exception handler \xE2\x80\x94 run on to a frame "
                "boundary first";
        return false;
    }
    // The result of io comes out through this variable, because the work handed to the worker
    // returns nothing. When io fails, the message it stored in error is what the caller sees.
    bool ok = false;
    if (!worker.with_guest_stopped([&] { ok = io(); }, error)) return false;
    return ok;
}

// The footprint file goes into the state folder like the state files.
bool save_footprints(SessionStates& states, const std::string& name, uint32_t& count, std::string& error) {
    std::string path;
    if (!states.prepare_named(name, &path, &error)) return false;
    // The file is written in place: never through a link planted in the folder.
    if (!state_entry_inside(states.files().folder(), path, &error)) return false;
    // Saving an empty ring also yields 0, so the count beforehand is needed to tell that apart
    // from a failed write: 0 held and 0 written is success, 500 held and 0 written is an error.
    const uint32_t held = runtime_fp_count();
    count = runtime_fp_save_file(path.c_str());
    if (held != 0 && count == 0) {
        error = "could not write the footprint file " + path;
        return false;
    }
    return true;
}

const char* run_word(HeadlessWorker::Command c) {
    switch (c) {
    case HeadlessWorker::kStepFrame:
    case HeadlessWorker::kStepInstruction: return "stepping";
    case HeadlessWorker::kQuit: return "quit";
    case HeadlessWorker::kRun: return "running";
    default: return "paused";
    }
}

} // namespace

bool debug_extension_line(const DebugSessionParts& parts, const std::string& line, std::string& reply) {
    // Like the command table, the extensions answer only a request that names its command.
    const RequestCommand req = request_command(line);
    if (!req.object || req.word.empty()) return false;
    if (parts.touch && touch_tcp_command(*parts.touch, line, reply)) return true;
    if (req.word == "mod_cheats") {
        reply.clear();
        appendf(reply, "{\"ok\":true,\"active\":false,\"frames_applied\":%llu,\"cheats\":[]}",
                (unsigned long long)(parts.cheat_frames ? *parts.cheat_frames : 0));
        return true;
    }
    if (parts.options && parts.options->debug_command_hook) {
        // The hook writes into its own string, so text from a hook that returns 0 is discarded and
        // the reply stays untouched for whoever handles the line next.
        std::string out;
        if (parts.options->debug_command_hook(line.c_str(), append_reply_text, &out) != 0) {
            reply = std::move(out);
            return true;
        }
    }
    return false;
}

// ---- the headless worker ------------------------------------------------------------------------

HeadlessWorker::HeadlessWorker(std::function<void()> guest_step, std::function<void()> frame_done,
                               uint64_t frame_step_budget)
    : guest_step_(std::move(guest_step)), frame_done_(std::move(frame_done)), budget_(frame_step_budget) {}

// A std::thread destroyed while still joinable terminates the process, so the join must happen
// here at the latest.
HeadlessWorker::~HeadlessWorker() { quit(); }

// A second call does nothing while the thread is joinable.
void HeadlessWorker::start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { body(); });
}

void HeadlessWorker::quit() {
    request_quit();
    // The joinable test makes quit repeatable; the headless session calls it and the destructor
    // then calls it again.
    if (thread_.joinable()) thread_.join();
}

// Once set, kQuit stays: run_step and resume refuse to replace it, pause changes only kRun, and
// settle_step is called only after a check under the same lock that a step command is current.
void HeadlessWorker::request_quit() {
    std::lock_guard<std::mutex> lock(mutex_);
    command_ = kQuit;
    changed_.notify_all();
}

// Called both after each guest step and from present points inside one, so the vertical-blank
// count decides whether there is anything to do. If the count goes from 7 to 8, the first call
// handles frame 8 and a second call finds the counts equal and returns false. The frame_done
// callback runs before the mutex is taken; the waiting task runs with it held.
bool HeadlessWorker::frame_boundary() {
    if (g_runtime_vblank_starts == handled_vblank_) return false;
    handled_vblank_ = g_runtime_vblank_starts;
    steps_since_frame_ = 0;
    if (frame_done_) frame_done_();
    std::unique_lock<std::mutex> lock(mutex_);
    run_task(lock);
    // Commands given meanwhile stand: a frame ends only a step.
    if (command_ == kStepFrame || command_ == kStepInstruction) settle_step(true);
    return true;
}

// Needs the mutex held, and keeps it held while the work runs, so the work must not call the
// worker's locking methods or it would deadlock. With no task waiting it does nothing, which lets
// callers invoke it unconditionally.
void HeadlessWorker::run_task(std::unique_lock<std::mutex>&) {
    if (!task_) return;
    (*task_->work)();
    task_->done = true;
    // The task lives on the waiting caller's stack and is gone once that caller sees done, so the
    // pointer is dropped before the lock is released.
    task_ = nullptr;
    changed_.notify_all();
}

// Expects the mutex held. Going back to kIdle is what makes the worker park after a step, and the
// signal releases the caller waiting in run_step.
void HeadlessWorker::settle_step(bool result) {
    step_result_ = result;
    step_done_ = true;
    command_ = kIdle;
    changed_.notify_all();
}

bool HeadlessWorker::at_present_point(bool safe) {
    frame_boundary();
    std::unique_lock<std::mutex> lock(mutex_);
    // Repeated here because frame_boundary returns early, without looking at tasks, when this
    // frame was already handled.
    run_task(lock);
    if (command_ == kQuit) return true;
    // Where the guest step may return, a stopped worker parks in its loop. A step that did not
    // return by the next frame boundary is inside code that cannot unwind (a native BIOS call
    // runs in the caller's mode): from then on it is treated like any other such place.
    if (safe && !unwind_pending_) {
        if (command_ != kRun) {
            runtime_request_present_unwind();
            unwind_pending_ = true;
        }
        // False lets guest code carry on; a stopped worker relies on the unwind request to bring
        // the guest step back to the loop.
        return false;
    }
    // No way back to the loop from here: park in place until told to go on.
    while (command_ == kIdle) {
        // Raised with the lock held and the guest halted at this call, so whoever sees parked_
        // under the lock may touch the machine.
        parked_ = in_place_ = true;
        changed_.notify_all();
        changed_.wait_until(lock, std::chrono::steady_clock::now() + kIdleRenotify,
                            [this] { return command_ != kIdle || task_; });
        run_task(lock);
    }
    // Cleared before the lock is released, so no caller can see a parked worker while guest code
    // is executing again.
    parked_ = in_place_ = false;
    return command_ == kQuit;
}

// The worker thread's main loop. It holds the mutex while it reads commands and changes flags,
// gives it up inside the timed wait, and unlocks it for guest steps so that other threads can
// issue commands meanwhile.
void HeadlessWorker::body() {
    // The guest runs on this thread: 2 MiB of its stack are the guard's.
    host_stack_guard_arm_current(0x200000);
    runtime_mark_present_stack_base();
    // Blanks counted before the thread began must not pass for a completed frame, so the current
    // count is the baseline.
    handled_vblank_ = g_runtime_vblank_starts;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        parked_ = command_ == kIdle;
        if (parked_) {
            // An idle worker tells its waiters again every few milliseconds.
            changed_.notify_all();
            changed_.wait_until(lock, std::chrono::steady_clock::now() + kIdleRenotify,
                                [this] { return command_ != kIdle; });
            if (command_ == kIdle) continue;
        }
        parked_ = false;
        // The copy fixes how this round runs; command_ may be changed by another thread during it,
        // so the code after the round compares the two.
        const Command cmd = command_;
        if (cmd == kQuit) break;
        lock.unlock();
        // Guest steps up to the next frame boundary (handled here or at a present point inside
        // the step), or one step for a single step, or the budget.
        const uint64_t start = handled_vblank_;
        bool budget_spent = false;
        for (;;) {
            guest_step_();
            // The step has returned, so an unwind asked for at a present point has taken effect
            // and the next present point may ask again.
            unwind_pending_ = false;
            frame_boundary();
            // The comparison with start also catches a boundary handled inside the step, where the
            // call above would return false.
            if (handled_vblank_ != start || cmd == kStepInstruction) break;
            // Counted only for rounds that are neither finished nor single steps. With the default
            // budget of 2000000, that many steps without a new frame end the round.
            if (++steps_since_frame_ >= budget_) {
                budget_spent = true;
                break;
            }
        }
        lock.lock();
        // Serves a task that arrived while the guest was running, even when the round ended
        // without a new frame.
        run_task(lock);
        // At a new frame frame_boundary has already settled any step, so the loop just reads the
        // command again: kRun goes on to another frame, kIdle parks and kQuit leaves.
        if (handled_vblank_ != start || command_ == kQuit) continue;
        if (cmd == kStepInstruction && command_ == kStepInstruction) {
            settle_step(true);
        } else if (budget_spent) {
            // A frame that never comes: the step fails and a run parks by itself.
            steps_since_frame_ = 0;
            // Only a command still in force is ended. If a pause has already made it kIdle, the
            // next pass of the loop parks anyway.
            if (command_ == kStepFrame) settle_step(false);
            else if (command_ == kRun) {
                command_ = kIdle;
                changed_.notify_all();
            }
        }
    }
    // The loop is left with the lock held, so the flag and its signal reach every waiter; without
    // them a caller in run_step would wait forever.
    exited_ = true;
    parked_ = false;
    changed_.notify_all();
}

bool HeadlessWorker::step() { return run_step(kStepFrame); }

bool HeadlessWorker::step_instruction() { return run_step(kStepInstruction); }

// Refuses when the worker has ended or was never started, since nothing would then finish the
// wait. A step given during a run replaces it, so the guest stops when the step ends. A quit
// during the step ends the wait through exited_ with step_done_ still false, which yields false.
bool HeadlessWorker::run_step(Command command) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (exited_ || command_ == kQuit || !thread_.joinable()) return false;
    // Cleared under the lock before the command is issued, so an earlier step's result cannot
    // satisfy this wait.
    step_done_ = false;
    command_ = command;
    changed_.notify_all();
    changed_.wait(lock, [this] { return step_done_ || exited_; });
    return step_done_ && step_result_;
}

// Only sets the command and returns; it does not wait for the guest to start moving.
bool HeadlessWorker::resume(std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (exited_ || command_ == kQuit || !thread_.joinable()) {
        error = "the guest worker has ended";
        return false;
    }
    command_ = kRun;
    changed_.notify_all();
    return true;
}

// A worker that has ended or never started counts as stopped. On timeout the result is the
// condition's value at that moment.
bool HeadlessWorker::wait_parked(std::unique_lock<std::mutex>& lock) {
    auto stopped = [this] { return parked_ || exited_ || !thread_.joinable(); };
    return changed_.wait_until(lock, std::chrono::steady_clock::now() + kParkWait, stopped);
}

// A timeout does not undo the request: the command stays kIdle, so the worker still parks at its
// next opportunity and a later pause can succeed.
bool HeadlessWorker::pause(std::string& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (command_ == kRun) command_ = kIdle;
    changed_.notify_all();
    if (wait_parked(lock)) return true;
    error = "core not parked within 2 s (running/wedged)";
    return false;
}

// The work runs exactly once, by one of two routes. With the guest running it is queued for the
// worker; otherwise it runs on the caller with the mutex held. Either way it must not call the
// worker's locking methods.
bool HeadlessWorker::with_guest_stopped(const std::function<void()>& work, std::string&) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!parked_ && !exited_ && thread_.joinable()) {
        Task task{&work};
        task_ = &task;
        changed_.notify_all();
        changed_.wait(lock, [&] { return task.done || parked_ || exited_; });
        if (task.done) return true;
        // The worker parked or ended before taking the task. It has to be withdrawn, because it
        // points into this stack frame and the work is about to run here instead.
        task_ = nullptr;
    }
    // Parked (it cannot leave its wait while this lock is held), ended or never started.
    work();
    return true;
}

HeadlessWorker::Command HeadlessWorker::command() {
    std::lock_guard<std::mutex> lock(mutex_);
    return command_;
}

bool HeadlessWorker::parked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return parked_;
}

bool HeadlessWorker::parked_in_place() {
    std::lock_guard<std::mutex> lock(mutex_);
    return parked_ && in_place_;
}

// ---- the headless session -----------------------------------------------------------------------

DebugContext headless_context(const DebugSessionParts& parts, HeadlessWorker& worker) {
    // The callbacks below capture references to these objects and to the worker, so all of them
    // must outlive the context. The console, counters and states pointers must not be null; the
    // parts struct itself is copied into the line handler.
    gba::GbaConsole& console = *parts.console;
    SessionCounters& counters = *parts.counters;
    SessionStates& states = *parts.states;
    DebugContext c;
    c.cpu = &tolvane::machine().cpu();
    c.bus = &console.bus();
    c.ppu = &console.ppu();
    c.keys = parts.keys;
    c.step = [&worker] { return worker.step(); };
    c.step_inst = [&worker] { return worker.step_instruction(); };
    c.savestate_save = [&worker, &states](const std::string& name, std::string& error) {
        return parked_state_io(worker, error, [&] { return states.save_named(name, &error); });
    };
    c.savestate_load = [&worker, &states](const std::string& name, std::string& error) {
        return parked_state_io(worker, error, [&] { return states.load_named(name, &error); });
    };
    c.fp_save = [&states](const std::string& name, uint32_t& count, std::string& error) {
        return save_footprints(states, name, count, error);
    };
    c.trace_copy = runtime_trace_copy_recent;
    c.irq_entries = &g_runtime_irq_entries;
    c.swi_entries = &g_runtime_swi_entries;
    c.halt_steps = &counters.halted_steps;
    c.vblank_irqs_raised = &g_runtime_vblank_irqs_raised;
    c.steps = &counters.steps;
    c.cycles_elapsed = &g_runtime_cycles;
    c.last_step_cycles = &counters.last_step_cycles;
    c.sync_frames = &counters.frame_mirror;
    c.misses_query = [] { return self_heal_misses_json(); };
    c.resume = [&worker](std::string& error) { return worker.resume(error); };
    c.pause = [&worker](std::string& error) { return worker.pause(error); };
    c.run_status = [&worker, &console] {
        // The word comes from the last command and parked from the worker's actual condition, so
        // after a pause that timed out the reply can read "paused" with parked false.
        const HeadlessWorker::Command cmd = worker.command();
        const bool parked = worker.parked();
        std::string s;
        appendf(s,
                "{\"ok\":true,\"run\":\"%s\",\"parked\":%s,\"pc\":\"0x%08X\",\"cpsr\":\"0x%08X\",\"frame\":%llu,"
                "\"vblank_starts\":%llu}",
                run_word(cmd), parked ? "true" : "false", tolvane::machine().cpu().R[15], tolvane::machine().cpu().cpsr,
                (unsigned long long)console.ppu().frame_count, (unsigned long long)g_runtime_vblank_starts);
        return s;
    };
    c.line_handler = [parts](const std::string& line, std::string& reply) {
        return debug_extension_line(parts, line, reply);
    };
    c.guest_access = [&worker](const std::function<void()>& work, std::string& error) {
        return worker.with_guest_stopped(work, error);
    };
    return c;
}

bool run_headless_debug_session(int port, const DebugSessionParts& parts, int* terminated_by) {
    gba::GbaConsole& console = *parts.console;
    SessionCounters& counters = *parts.counters;
    BatterySave* battery = parts.battery;
    FrameFollowers* followers = parts.followers;
    HeadlessWorker worker([&console, &counters] { guest_step(console, counters); },
                          [&console, &counters, battery, followers] {
                              const uint64_t frame = console.ppu().frame_count;
                              // Also for frames that pass inside one long guest step.
                              counters.frame_mirror = frame;
                              if (followers) followers->trace_step(frame);
                              if (battery) battery->tick(frame);
                          });
    // Frame boundaries inside guest code come to the worker, which parks there when it must.
    runtime_set_frame_present_hook([&worker] { return worker.at_present_point(runtime_present_point_safe()); });
    // Started only after the hook is installed, so the worker's first frames already reach it.
    worker.start();
    bool served = false;
    {
        TcpDebugServer server;
        // A termination signal (a script, a service manager, a logout, a closed terminal) stops
        // the server like "quit", so the session's shutdown still writes the battery save.
        platform::watch_termination_request(true);
        std::mutex watch_mutex;
        std::condition_variable watch_changed;
        // Guarded by watch_mutex. The watcher checks it and the termination request again on each
        // wake, so an early wake does no harm.
        bool served_out = false;
        std::thread watcher([&] {
            std::unique_lock<std::mutex> lock(watch_mutex);
            while (!served_out) {
                if (platform::termination_requested()) {
                    if (terminated_by) *terminated_by = platform::termination_signal();
                    // The worker goes first: a handler blocked in a step waits for the worker
                    // alone, and stopping the server would not release it.
                    worker.request_quit();
                    server.stop();
                    return;
                }
                watch_changed.wait_for(lock, kTerminationPoll);
            }
        });
        served = server.run(port, headless_context(parts, worker));
        {
            std::lock_guard<std::mutex> lock(watch_mutex);
            served_out = true;
            watch_changed.notify_all();
        }
        // Joined inside this scope because the watcher uses the server, the mutex and the
        // condition variable, all of which end with it.
        watcher.join();
    }
    // The thread is joined before the hook is removed, since the hook refers to the worker and
    // guest code may call it until then.
    worker.quit();
    runtime_set_frame_present_hook({});
    return served;
}

// ---- the observe server -------------------------------------------------------------------------

bool queue_observe_request(ObserveStateQueue& queue, ObserveStateRequest& request, std::string& error) {
    // The queue has one slot and holds a pointer to the caller's request, which therefore has to
    // stay alive until this returns. A second caller is turned away at once instead of waiting.
    std::unique_lock<std::mutex> lock(queue.mutex);
    if (queue.shutting_down) {
        error = "shutting down";
        return false;
    }
    if (queue.pending) {
        error = "another request pending";
        return false;
    }
    request.done = false;
    queue.pending = &request;
    queue.changed.notify_all();
    queue.changed.wait(lock, [&] { return request.done || queue.shutting_down; });
    // Completion wins over shutdown: a request that was done when the session ended still returns
    // its own result.
    if (!request.done) {
        // The slot is cleared only if it still holds this request, so no pointer to it remains
        // after the caller's frame is gone.
        if (queue.pending == &request) queue.pending = nullptr;
        error = "shutting down";
        return false;
    }
    error = request.error;
    return request.ok;
}

namespace {

// Step, resume, pause and footprint callbacks stay unset, so the step commands answer with "not
// wired" errors here. Reads and state files go through the queue.
DebugContext observe_context(const DebugSessionParts& parts, ObserveStateQueue& queue) {
    gba::GbaConsole& console = *parts.console;
    DebugContext c;
    c.cpu = &tolvane::machine().cpu();
    c.bus = &console.bus();
    c.ppu = &console.ppu();
    c.keys = parts.keys;
    // Builds the save and the load callback from one body. Each call keeps its request on its own
    // stack, which is sound because queue_observe_request blocks until the request is done or
    // withdrawn.
    auto state_request = [&queue](bool load) {
        return [&queue, load](const std::string& name, std::string& error) {
            ObserveStateRequest r;
            r.load = load;
            r.name = name;
            return queue_observe_request(queue, r, error);
        };
    };
    c.savestate_save = state_request(false);
    c.savestate_load = state_request(true);
    c.trace_copy = runtime_trace_copy_recent;
    c.misses_query = [] { return self_heal_misses_json(); };
    c.run_status = [&console] {
        std::string s;
        appendf(s, "{\"ok\":true,\"run\":\"windowed\",\"parked\":false,\"pc\":\"0x%08X\",\"frame\":%llu,\"vblank_starts\":%llu}",
                tolvane::machine().cpu().R[15], (unsigned long long)console.ppu().frame_count, (unsigned long long)g_runtime_vblank_starts);
        return s;
    };
    c.line_handler = [parts](const std::string& line, std::string& reply) {
        return debug_extension_line(parts, line, reply);
    };
    c.guest_access = [&queue](const std::function<void()>& work, std::string& error) {
        ObserveStateRequest r;
        r.task = work;
        return queue_observe_request(queue, r, error);
    };
    return c;
}

} // namespace

ObserveServer::ObserveServer(int port, const DebugSessionParts& parts, ObserveStateQueue& queue) : queue_(queue) {
    // The context is built on the constructing thread and moved into the lambda, so the new thread
    // does not depend on the caller's parts reference. The queue is still used by reference and
    // must outlive the server.
    thread_ = std::thread([this, port, ctx = observe_context(parts, queue)] { server_.run(port, ctx); });
    std::fprintf(stderr,
                 "[tolvane:runtime] windowed observe TCP on 127.0.0.1:%d (reads, touch_*, game commands, queued "
                 "savestates; no step)\n",
                 port);
}

ObserveServer::~ObserveServer() { stop(); }

// Raising the flag first frees a handler blocked in queue_observe_request; otherwise the join
// could wait on a request that nobody will finish. Calling it twice is fine, as the destructor
// does after an explicit stop.
void ObserveServer::stop() {
    {
        std::lock_guard<std::mutex> lock(queue_.mutex);
        queue_.shutting_down = true;
        queue_.changed.notify_all();
    }
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

} // namespace tolvane::debug
