#pragma once
// The recordings of earlier sessions in the replay folder, kept within a budget: each session's
// files share the stem "<program>-<date>-<time>-<process id>", and whole sessions go, the one
// written to longest ago first.
#include <cstdint>
#include <string>

namespace tolvane {

struct RecordingsPruned {
    uint64_t sessions_removed = 0;
    uint64_t bytes_removed = 0;
    uint64_t bytes_kept = 0; // the earlier sessions' files still there
};

// The session stem of a file name of the program `program` ("" when the name is no recording
// of it): what precedes the segment number or the side file's suffix.
std::string recording_session_of(const std::string& file_name, const std::string& program);

// Removes the oldest sessions of `program` in `dir` (never `current`, the stem name of the
// session now recording) until the others take at most `keep_at_most` bytes. Files that are
// not a session's ordinary files are left alone.
RecordingsPruned prune_recordings(const std::string& dir, const std::string& program, const std::string& current,
                                  uint64_t keep_at_most);

} // namespace tolvane
