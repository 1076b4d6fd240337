#pragma once
// The session's save states: numbered slots, the state named on the command line, the final
// state of a run, the suspend state with its marker on background or termination and at the
// next start, and the timed autosave. Every state file goes through the container
// (snapshot.h) with the session's context and its own mod-state registry; every load is
// followed by the same resets.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/session/mod_state.h"
#include "runtime/session/snapshot.h"
#include "runtime/session/state_paths.h"

namespace gba {
class GbaConsole;
} // namespace gba

namespace tolvane {

class BatterySave;
class InputArbiter;
struct SessionCounters;

// ---- the suspend marker ---------------------------------------------------------------------
// What the battery file is at a suspend: "disabled" (no path), "missing" (no file), its SHA-1
// hex, or empty when it cannot be told (an error, over 16 MiB, unreadable).
std::string suspend_battery_fingerprint(const std::string& battery_path);
// Writes "<frame>\n<fingerprint>\n"; nothing is written when the fingerprint is empty.
bool write_suspend_marker(const std::string& marker_path, const std::string& battery_path, uint64_t frame);
// The marker names the battery file as it is now: a suspend state is never resumed over a
// battery save written after it.
bool suspend_marker_matches_battery(const std::string& marker_path, const std::string& battery_path);

// A request the observe-mode debug server hands the main thread: it queues one at a time under
// the mutex and waits on the condition variable until `done`. A request with a task runs it
// between frames (anything that reads or changes the machine); otherwise it saves or loads the
// state file `name`, a file name inside the state folder.
struct ObserveStateRequest {
    bool load = false;
    std::string name;
    std::function<void()> task;
    bool done = false;
    bool ok = false;
    std::string error;
};
struct ObserveStateQueue {
    std::mutex mutex;
    std::condition_variable changed;
    ObserveStateRequest* pending = nullptr;
    // Set when the session ends: waiting requests give up and new ones are refused.
    bool shutting_down = false;
};

class SessionStates {
public:
    // keys: the arbiter every load tells, so the keys held now are applied again.
    SessionStates(gba::GbaConsole& console, std::string rom_sha1, SessionCounters& counters, StateFiles files,
                  const BatterySave* battery, InputArbiter& keys);

    const StateFiles& files() const { return files_; }
    debug::SnapshotContext context();
    // The providers whose payloads every state of this session carries; mods register here.
    debug::ModStateRegistry& mod_registry() { return mods_; }

    // A state file loaded into the machine, then the resets every load needs: the mod sound
    // is told, the keys are applied again, the frame counter is taken from the picture unit,
    // the cycle counter and footprints start over and the state epoch moves on. A state of the
    // older container version says so once on standard error; the text stays in
    // last_load_notice() for the window's message (empty after any other load).
    bool load_state_file(const std::string& path, std::string* error);
    const std::string& last_load_notice() const { return last_notice_; }
    // The same resets after an in-memory state (rewind) was applied.
    void after_state_load();

    // A state file named from outside the program (a debug client): the name must be a plain
    // file name inside the state folder (resolve_state_path), else the reason says why. The
    // load is followed by after_state_load.
    bool save_named(const std::string& name, std::string* error);
    bool load_named(const std::string& name, std::string* error);
    // The path of such a name, with the state folder made when it is a folder of its own.
    bool prepare_named(const std::string& name, std::string* path, std::string* error);

    // The slot actions of the hotkeys and the menu; each prints its own line. load_from_slot
    // is true when the machine now holds the slot's state.
    // Both fill *why (may be null) with the reason when they fail; a load that succeeded puts
    // its notice there (last_load_notice, often empty).
    bool save_to_slot(int slot, std::string* why = nullptr);
    bool load_from_slot(int slot, std::string* why = nullptr);

    // The machine as it booted, kept once before the first frame, and the menu's reset back to
    // it. The battery memory is left as it is now (a reset never takes a save back); the
    // resets of after_state_load follow.
    bool keep_boot_state(std::string* why = nullptr);
    bool reset_to_boot(std::string* why = nullptr);

    // --load-state at start: false (after its line) ends the session with exit code 1.
    bool load_startup_state(const std::string& path);
    // The suspend state of an earlier run, when the game allows suspend and the marker still
    // matches the battery file; true when it was loaded. The marker goes either way.
    bool resume_suspend_state(bool suspend_supported);
    // --dump-state at the end; false after "Final diagnostic snapshot failed".
    bool dump_final_state(const std::string& path);

    // Background or termination (`battery_flush` is the battery writer's result). Writes the
    // suspend state and its marker unless no frame has run, and prints the lifecycle line.
    // True when the state was written.
    bool write_suspend(bool terminating, int battery_flush);
    void remove_suspend_marker();
    // Set when the marker must outlive the shutdown (a suspend at termination).
    bool keep_marker = false;

    // Timed autosave: every `seconds` x 60 frames from `frame`, and after each battery write.
    void enable_autosave(uint32_t seconds, uint64_t frame);
    bool autosave_enabled() const { return autosave_interval_ != 0; }
    void autosave_if_due(uint64_t frame);
    void timed_autosave(uint64_t frame);

    // The pump's share of the observe queue: runs a pending request on the main thread.
    // True when it loaded a state (the caller then unwinds and resets like a slot load).
    // A state request prints its "observer_savestate_" line.
    bool run_observe_request(ObserveStateQueue& queue);

private:
    gba::GbaConsole& console_;
    std::string rom_sha1_;
    SessionCounters& counters_;
    StateFiles files_;
    const BatterySave* battery_;
    InputArbiter& keys_;
    debug::ModStateRegistry mods_;
    std::vector<uint8_t> boot_state_;
    std::string last_notice_;
    uint64_t autosave_interval_ = 0;
    uint64_t autosave_next_ = 0;
    bool autosave_failure_reported_ = false;
};

} // namespace tolvane
