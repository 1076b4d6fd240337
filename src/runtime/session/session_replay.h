#pragma once
// The session's diagnostics recording or playback: whether to record, the recorder's
// configuration, the start of recording or of a playback named with --replay-diagnostic, the
// frame-boundary glue both loop shapes call, and the exit code a playback leaves.
#include <optional>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "runtime/session/diagnostic_replay.h"
#include "runtime/session/replay_host.h"

namespace tolvane {

struct Args;
struct RunOptions;

struct SessionReplayInputs {
    const Args* args = nullptr;
    const RunOptions* options = nullptr;
    std::vector<std::string> argv;   // the whole command line, argv[0] first
    std::string rom_sha1;
    std::string user_state_dir;      // the per-user state folder; replays go to its "replays"
    std::string settings_dir;        // the folder of config.ini ("" = the program's folder)
    bool window = false;
    bool present_in_place = true;
    bool cheats_active = false;
    const platform::SessionSettings* env = nullptr;  // the session's switches (required)
};

class SessionReplay {
public:
    // Starts recording or playback when the session asks for it; an exit code when the
    // session must end (2: the playback did not start). The binding must be filled first.
    std::optional<int> start(const SessionReplayInputs& in);
    bool active() const { return replay.recording() || replay.playing(); }
    // The recorder's shutdown, then the playback's exit code (0 without a playback).
    int finish();

    DiagnosticReplay replay;
    ReplayBinding binding;
    ReplayFrameBoundary boundary;

private:
    DiagnosticReplayConfig config(const SessionReplayInputs& in) const;
};

// Whether the user wants recording: TOLVANE_DIAGNOSTICS when set and non-empty, else the
// replay_capture key of the settings folder's config.ini (the game's default without one).
bool recording_wanted(const std::string& settings_dir, bool default_value, const platform::SessionSettings& env);

} // namespace tolvane
