/*
 * Saves and restores the console's whole state: to numbered slots, to named files, to a boot copy
 * in memory, and to a suspend state that a later start can resume. The file routes build a
 * snapshot context over the live console and counters, and a successful load or reset then passes
 * through one shared step that brings the runtime back in line. A suspend state is paired with a
 * small marker holding a fingerprint of the battery file, and it is resumed only while that
 * fingerprint still matches. Timed autosaves write the same pair, and requests queued by an
 * observer thread are served here too.
 */
#include "runtime/session/session_states.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "gba/gba_console.h"
#include "gba/mod_audio.h"
#include "common/sha1.h"
#include "platform/platform.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/guest_machine.h"
#include "runtime/session/battery_save.h"
#include "runtime/session/input_arbiter.h"
#include "runtime/session/mod_state.h"
#include "runtime/session/session_loop.h"

namespace fs = std::filesystem;

namespace tolvane {
namespace {

constexpr uint64_t kMaxFingerprintedBattery = 16ull << 20;
constexpr uint64_t kMaxMarker = 4096;

// Flushes after each message, so a program reading the output through a pipe gets the line at once
// instead of when the buffer fills.
void print_flushed(FILE* stream, const char* fmt, auto... args) {
    std::fprintf(stream, fmt, args...);
    std::fflush(stream);
}

// A state folder named on the command line is made when the first state goes into it.
void make_state_folder(const StateFiles& files) {
    if (!files.has_state_dir()) return;
    std::error_code ec;
    // The error is dropped here because a folder that could not be made shows up as a failure of
    // the save that follows, which reports its own reason.
    fs::create_directories(files.folder(), ec);
}

} // namespace

// Gives one word for the battery's condition: "disabled" for no path, "missing" for no file,
// otherwise the SHA-1 of its bytes in hex. An empty result means the condition could not be
// established, and both callers treat that as failure, so it must stay distinct from the two
// words.
std::string suspend_battery_fingerprint(const std::string& battery_path) {
    if (battery_path.empty()) return "disabled";
    std::error_code ec;
    const bool exists = fs::exists(battery_path, ec);
    if (ec) return "";
    if (!exists) return "missing";
    std::vector<uint8_t> bytes;
    if (platform::read_regular_file_bounded(battery_path, &bytes, kMaxFingerprintedBattery) != platform::ReadStatus::ok)
        return "";
    return gba::sha1(bytes.data(), bytes.size()).hex();
}

// Writes two lines, the frame and the fingerprint: frame 1200 with no battery file gives
// "1200\nmissing\n". If no fingerprint can be taken it returns before touching the marker on disk.
bool write_suspend_marker(const std::string& marker_path, const std::string& battery_path, uint64_t frame) {
    const std::string fingerprint = suspend_battery_fingerprint(battery_path);
    if (fingerprint.empty()) return false;
    const std::string text = std::to_string(frame) + "\n" + fingerprint + "\n";
    return platform::durable_replace(marker_path, text.data(), text.size());
}

// Takes a fresh fingerprint and compares it with the stored one, so a battery file changed,
// created or deleted since the marker was written makes the answer false. The frame has to be a
// plain number but is not compared with anything.
bool suspend_marker_matches_battery(const std::string& marker_path, const std::string& battery_path) {
    std::vector<uint8_t> bytes;
    if (platform::read_regular_file_bounded(marker_path, &bytes, kMaxMarker) != platform::ReadStatus::ok) return false;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string frame, word;
    if (!(in >> frame >> word)) return false;
    // An unsigned decimal frame number (a stream would take "-1" as one).
    if (frame.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::string now = suspend_battery_fingerprint(battery_path);
    return !now.empty() && now == word;
}

// The battery may be null; the suspend code then uses an empty path, which gives the "disabled"
// fingerprint.
SessionStates::SessionStates(gba::GbaConsole& console, std::string rom_sha1, SessionCounters& counters,
                             StateFiles files, const BatterySave* battery, InputArbiter& keys)
    : console_(console), rom_sha1_(std::move(rom_sha1)), counters_(counters), files_(std::move(files)),
      battery_(battery), keys_(keys) {}

// The context holds pointers into live objects, not copies, so a load writes straight through
// them. It is built anew for each operation, and the hash pointer is good only while rom_sha1_ is
// left unchanged.
debug::SnapshotContext SessionStates::context() {
    debug::SnapshotContext c;
    c.bus = &console_.bus();
    c.ppu = &console_.ppu();
    c.rom_sha1 = rom_sha1_.c_str();
    c.steps = &counters_.steps;
    c.cycles = &counters_.cycles;
    c.frame = &counters_.frame_mirror;
    c.mod_registry = &mods_;
    return c;
}

// Every successful load must end here, whether from a file or from the boot bytes. The frame
// mirror is taken from the PPU after the load, so both agree on the restored frame, and the epoch
// goes up by one so that anything noted under the old number can be recognised as stale.
void SessionStates::after_state_load() {
    gba_mod_audio_on_savestate_load();
    keys_.state_loaded();
    counters_.frame_mirror = console_.ppu().frame_count;
    tolvane::runtime_set_cycles(0);
    runtime_fp_reset();
    ++g_runtime_state_epoch;
}

bool SessionStates::load_state_file(const std::string& path, std::string* error) {
    debug::SnapshotContext c = context();
    // Cleared first so that a notice from an earlier load is not reported for this one;
    // load_from_slot hands this text to its caller.
    last_notice_.clear();
    c.notice = &last_notice_;
    if (!debug::load_state(path.c_str(), c, error)) return false;
    after_state_load();
    if (!last_notice_.empty())
        print_flushed(stderr, "[tolvane:runtime] warning: %s: %s\n", path.c_str(), last_notice_.c_str());
    return true;
}

bool SessionStates::save_to_slot(int slot, std::string* why) {
    std::string path, error;
    make_state_folder(files_);
    if (files_.slot_path(slot, &path, &error) && debug::save_state(path.c_str(), context(), &error)) {
        print_flushed(stdout, "savestate_saved slot=%d path=\"%s\"\n", slot, path.c_str());
        return true;
    }
    print_flushed(stderr, "[tolvane:runtime] savestate save (slot %d) failed: %s\n", slot, error.c_str());
    if (why) *why = error;
    return false;
}

bool SessionStates::load_from_slot(int slot, std::string* why) {
    std::string path, error;
    std::error_code ec;
    // A slot never saved to is the common case; say it in the player's words.
    if (files_.slot_path(slot, &path, &error) && !std::filesystem::exists(path, ec)) {
        print_flushed(stderr, "[tolvane:runtime] savestate load (slot %d) failed: no state at %s\n", slot, path.c_str());
        if (why) *why = "slot " + std::to_string(slot) + " is empty";
        return false;
    }
    // A slot number that slot_path refuses skips the empty-slot branch above and fails again here,
    // this time with its error reported.
    if (!files_.slot_path(slot, &path, &error) || !state_entry_inside(files_.folder(), path, &error) ||
        !load_state_file(path, &error)) {
        print_flushed(stderr, "[tolvane:runtime] savestate load (slot %d) failed: %s\n", slot, error.c_str());
        if (why) *why = error;
        return false;
    }
    print_flushed(stdout, "savestate_loaded slot=%d path=\"%s\" pc=0x%08x frame=%llu\n", slot, path.c_str(),
                  tolvane::machine().cpu().R[15], (unsigned long long)console_.ppu().frame_count);
    // On success the text is the load's warning, or empty if there was none, so a non-empty string
    // does not by itself mean failure.
    if (why) *why = last_notice_;
    return true;
}

// Keeps the snapshot in memory, so a reset needs no file. It has to succeed before reset_to_boot
// can work.
bool SessionStates::keep_boot_state(std::string* why) {
    return debug::save_state_bytes(&boot_state_, context(), why);
}

bool SessionStates::reset_to_boot(std::string* why) {
    if (boot_state_.empty()) {
        if (why) *why = "the boot state was not kept";
        return false;
    }
    // The battery save must survive a reset, but the boot snapshot carries the save as it was at
    // boot. The current contents are therefore copied out before the load and put back after it;
    // without this, a reset would undo the player's in-game saves.
    gba::GbaSave& save = console_.bus().save;
    debug::SnapshotWriter kept;
    save.serialize(kept);
    const bool dirty = save.dirty, backup = save.backup_before_flush;
    const uint64_t changes = save.change_count, flushed = save.flushed_digest;
    if (!debug::load_state_bytes(boot_state_.data(), boot_state_.size(), context(), why)) return false;
    debug::SnapshotReader back(kept.bytes.data(), kept.bytes.size());
    save.deserialize(back);
    // These are set after deserialize so that they end with their values from before the reset,
    // whatever the two loads did to them. A save still waiting to be flushed thus stays marked as
    // dirty.
    save.dirty = dirty;
    save.backup_before_flush = backup;
    save.change_count = changes;
    save.flushed_digest = flushed;
    after_state_load();
    print_flushed(stdout, "reset frame=%llu\n", (unsigned long long)console_.ppu().frame_count);
    return true;
}

bool SessionStates::load_startup_state(const std::string& path) {
    std::string error;
    if (!load_state_file(path, &error)) {
        print_flushed(stderr, "[tolvane:runtime] --load-state \"%s\" failed: %s\n", path.c_str(), error.c_str());
        return false;
    }
    print_flushed(stdout, "savestate_loaded path=\"%s\" pc=0x%08x frame=%llu\n", path.c_str(), tolvane::machine().cpu().R[15],
                  (unsigned long long)console_.ppu().frame_count);
    return true;
}

// Returns true only if a state was loaded; on false the caller boots normally. A marker that does
// not match, or a missing state file, ends the attempt early and leaves the marker alone.
bool SessionStates::resume_suspend_state(bool suspend_supported) {
    if (!suspend_supported) return false;
    const std::string battery = battery_ ? battery_->path() : std::string();
    const std::string state = files_.suspend_state_path();
    if (!suspend_marker_matches_battery(files_.suspend_marker_path(), battery)) return false;
    std::error_code ec;
    if (!fs::exists(state, ec)) return false;
    std::string error;
    const bool loaded = state_entry_inside(files_.folder(), state, &error) && load_state_file(state, &error);
    if (loaded) {
        print_flushed(stdout, "suspend_resumed path=\"%s\" frame=%llu\n", state.c_str(),
                      (unsigned long long)console_.ppu().frame_count);
    } else {
        print_flushed(stderr, "[tolvane:runtime] suspend resume failed: %s (booting normally)\n", error.c_str());
    }
    // The marker goes whether or not the load worked, so one suspend state is resumed at most once
    // and a state that fails to load is not tried again at each start.
    remove_suspend_marker();
    return loaded;
}

// Uses the path exactly as given: no folder is made and no name is resolved.
bool SessionStates::dump_final_state(const std::string& path) {
    std::string error;
    if (debug::save_state(path.c_str(), context(), &error)) return true;
    print_flushed(stderr, "Final diagnostic snapshot failed: %s\n", error.c_str());
    return false;
}

// The battery_flush result only affects the message. The return value tells whether a new state
// was written.
bool SessionStates::write_suspend(bool terminating, int battery_flush) {
    const uint64_t frame = console_.ppu().frame_count;
    const std::string path = files_.suspend_state_path();
    std::string reason;
    bool written = false;
    // With no frame run there is nothing worth keeping, so a start that is closed at once does not
    // overwrite the earlier suspend state.
    if (frame == 0) {
        reason = "no frame run, previous state kept";
        if (terminating) keep_marker = true;
    } else {
        make_state_folder(files_);
        written = debug::save_state(path.c_str(), context(), &reason);
        if (written) {
            // The marker follows the state, so a failed state save never gets a new marker.
            write_suspend_marker(files_.suspend_marker_path(), battery_ ? battery_->path() : std::string(), frame);
            if (terminating) keep_marker = true;
        } else if (terminating) {
            keep_marker = false;
        }
    }
    print_flushed(stderr, "[tolvane:runtime] %s: save=%s suspend_state=%s%s%s\n",
                  terminating ? "terminating" : "entering background",
                  battery_flush == kBatteryFailed ? "FAILED" : "flushed", written ? path.c_str() : "FAILED ",
                  written ? "" : reason.c_str(), "");
    return written;
}

void SessionStates::remove_suspend_marker() {
    std::error_code ec;
    fs::remove(files_.suspend_marker_path(), ec);
}

// The interval is counted in frames, 60 to the second: 30 seconds gives 1800, so enabling at frame
// 100 makes the first autosave due at frame 1900. Widening before the multiplication keeps large
// values from wrapping at 32 bits.
void SessionStates::enable_autosave(uint32_t seconds, uint64_t frame) {
    autosave_interval_ = uint64_t(seconds) * 60;
    autosave_next_ = frame + autosave_interval_;
    autosave_failure_reported_ = false;
}

void SessionStates::autosave_if_due(uint64_t frame) {
    if (autosave_enabled() && frame >= autosave_next_) timed_autosave(frame);
}

void SessionStates::timed_autosave(uint64_t frame) {
    if (!autosave_enabled()) return;
    std::string error;
    make_state_folder(files_);
    if (debug::save_state(files_.suspend_state_path().c_str(), context(), &error)) {
        if (!write_suspend_marker(files_.suspend_marker_path(), battery_ ? battery_->path() : std::string(), frame))
            print_flushed(stderr, "[tolvane:runtime] autosave marker FAILED%s\n", "");
        autosave_failure_reported_ = false;
    } else if (!autosave_failure_reported_) {
        print_flushed(stderr, "[tolvane:runtime] autosave FAILED: %s\n", error.c_str());
        autosave_failure_reported_ = true;
    }
    // Moves on after a failure as well, so a retry waits a full interval instead of running every
    // frame.
    autosave_next_ = frame + autosave_interval_;
}

// Resolves the name first, so a refused name creates no folder.
bool SessionStates::prepare_named(const std::string& name, std::string* path, std::string* error) {
    if (!resolve_state_path(files_.folder(), name, path, error)) return false;
    make_state_folder(files_);
    return true;
}

bool SessionStates::save_named(const std::string& name, std::string* error) {
    std::string path;
    return prepare_named(name, &path, error) && debug::save_state(path.c_str(), context(), error);
}

bool SessionStates::load_named(const std::string& name, std::string* error) {
    std::string path;
    return resolve_state_path(files_.folder(), name, &path, error) && state_entry_inside(files_.folder(), path, error) &&
           load_state_file(path, error);
}

// Serves at most one request and returns true only when a load replaced the console's state. The
// mutex is held throughout the work, so a task must not lock it again.
bool SessionStates::run_observe_request(ObserveStateQueue& queue) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    ObserveStateRequest* r = queue.pending;
    if (!r || r->done) return false;
    bool loaded = false;
    if (r->task) {
        r->task();
        r->ok = true;
    } else {
        std::string path;
        // Resolved here only for the message below, which falls back to the raw name if no path
        // comes out; the load or save resolves it again and reports the error.
        resolve_state_path(files_.folder(), r->name, &path, nullptr);
        r->ok = r->load ? load_named(r->name, &r->error) : save_named(r->name, &r->error);
        print_flushed(stdout, "observer_savestate_%s path=\"%s\" ok=%d\n", r->load ? "loaded" : "saved",
                      path.empty() ? r->name.c_str() : path.c_str(), r->ok ? 1 : 0);
        loaded = r->load && r->ok;
    }
    // The result is stored before done is set, and all of it under the mutex, so a waiter that
    // checks under the same mutex sees a finished request.
    r->done = true;
    queue.pending = nullptr;
    queue.changed.notify_all();
    return loaded;
}

} // namespace tolvane
