#pragma once
// The diagnostics recorder and player. Recording turns every frame boundary of a session into
// replay segments (their format: replay_segment.h): a machine checkpoint at the
// start of each segment and whenever the state is replaced, the frame's input, and a
// fingerprint of the machine at the frame's end. It keeps at most 360 segments of 600 frames
// within a checkpoint budget and never waits for the disk: all file work goes to the
// background writer, and when that falls behind the recorder marks a gap and starts again
// from a fresh checkpoint. Playing runs a recording again against the machine, injects the
// recorded input, loads checkpoints where they are due and stops at the first frame whose
// fingerprint differs. The machine is reached only through the host callbacks.
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/settings.h"
#include "runtime/session/replay_hash.h"
#include "runtime/session/replay_segment.h"

namespace tolvane {

namespace debug {
class ReplayWriter;
} // namespace debug

// One fingerprinted memory region; bookkeeping regions hold host state, and a difference
// there is reported but is no divergence.
struct DiagnosticRegion {
    const char* name = "";
    const void* data = nullptr;
    uint64_t size = 0;
    bool bookkeeping = false;
};

struct DiagnosticReplayConfig {
    std::string output_dir;      // folder of the segments; must be given for recording
    std::string session_name;    // file name prefix; "tolvane" when empty
    std::string rom_identity;    // ROM SHA-1 hex; compared on playback
    std::string build_revision;
    std::string executable_hash;
    platform::SwitchValue writer_test_delay;  // slows each write of the recorder (tests)
    std::string build_label;
    // The session's side files, made once per recording beside its first segment, named by the
    // session's stem and the suffix: copies of files (only ordinary files of at most 4 MiB; any
    // other is named in the side file instead of copied) and literal contents.
    std::vector<std::pair<std::string, std::string>> copy_files;  // {source path, suffix}
    std::vector<std::pair<std::string, std::string>> write_files; // {content, suffix}
    uint64_t checkpoint_budget = 256ull << 20;
    // Bytes all recordings in the folder may take, this one's included (0: no bound). At the
    // start the oldest other sessions go until they take at most half of it; this session keeps
    // within what is left by dropping its own oldest segments.
    uint64_t folder_budget = 0;
    // The largest view the session can show; a recorded view beyond it is refused.
    ViewLimits view_limits;
};

// The sixteen ways in: 0..11 are required, 12..15 optional (an empty one skips its step).
struct DiagnosticReplayHost {
    std::function<uint64_t()> frame_counter;
    std::function<uint64_t()> state_epoch;
    std::function<bool(std::vector<uint8_t>& out, std::string& error)> save_machine_state;
    std::function<bool(const std::vector<uint8_t>& bytes, std::string& error)> load_machine_state;
    std::function<std::string()> timing_text;
    std::function<bool(const std::string& text)> restore_timing_text;
    std::function<void(std::vector<DiagnosticRegion>& out)> memory_regions;
    std::function<void(std::vector<uint8_t>& out)> battery_image;
    std::function<uint64_t()> battery_change_counter;
    std::function<void(DiagnosticFrameInput& input)> capture_input;
    std::function<void(const DiagnosticFrameInput& input)> apply_input;
    std::function<void()> request_unwind;
    std::function<std::string()> adopt_parked_natives;
    std::function<std::string()> active_natives;
    std::function<void()> reset_adoption;
    std::function<bool(const std::string& keys, std::string& error)> apply_native_set;
};

class DiagnosticReplay {
public:
    DiagnosticReplay();
    // first-last: the frames whose machine state a playback dumps (none when not that form).
    void set_dump_frames(const platform::SwitchValue& frames);
    ~DiagnosticReplay();
    DiagnosticReplay(const DiagnosticReplay&) = delete;
    DiagnosticReplay& operator=(const DiagnosticReplay&) = delete;

    // Arms recording; false (with its message) when it cannot. The first frame_begin starts
    // segment 1.
    bool start_recording(const DiagnosticReplayConfig& config, DiagnosticReplayHost host);
    // Arms playback at a segment file "<stem>-NNNNNN.replay"; false (with its message) when the
    // recording cannot be played.
    bool start_playback(const std::string& path, const DiagnosticReplayConfig& config, DiagnosticReplayHost host);

    // At every boundary where the frame counter moved: frame_end, then frame_begin with 'h'
    // (present hook) or 'l' (runner loop).
    void frame_begin(char kind);
    void frame_end();
    // No frame has run since the last frame_begin.
    bool repeated_boundary() const;
    // G and E records, summary, writer stopped; a second call does nothing more.
    void shutdown();

    bool recording() const { return recording_; }
    bool playing() const { return playing_; }
    bool ended() const { return ended_; }
    bool failed() const { return failed_; }
    bool diverged() const { return diverged_; }
    uint64_t matched_frames() const { return matched_frames_; }
    const std::string& stem() const { return stem_; }
    uint64_t folder_budget() const { return config_.folder_budget; }

private:
    struct Playback;

    // Recording.
    bool start_segment();
    bool evict_oldest();
    bool write_checkpoint(char kind);
    void note_writer_failure();
    void say_resumed(uint64_t frame);
    void stop_recording(const char* reason);
    void dump_frame_state();
    void boundary_update();
    bool queue_line(const std::string& text);
    void count_disk_bytes(uint64_t bytes);
    void keep_folder_budget(const std::string& dir, const std::string& name);
    void record_begin(char kind);
    void record_end();
    bool try_queue_at_shutdown(const std::string& text);

    // Playback.
    bool playback_open_segment(uint32_t segment, bool report_missing);
    void playback_begin(char kind);
    void playback_end();
    bool playback_checkpoint(const std::string& line);
    void playback_input(const std::string& line, char kind);
    void playback_compare(const std::string& line);
    void fail_playback(const std::string& message);
    void report_matched(const char* how);
    void playback_end_record(const std::string& line, uint64_t earliest);
    void playback_recording_ends();
    void playback_records_lost(const uint64_t* end_frame);
    // The next record line; false at the end of the segment (or after failing on a bad read).
    bool read_line(std::string* line);
    bool checksum_line(const std::string& line);
    bool segment_sealed();
    bool last_segment_played();
    bool next_segment_exists() const;

    DiagnosticReplayConfig config_;
    DiagnosticReplayHost host_;
    // TOLVANE_DIAGNOSTICS_DUMP_FRAMES "first-last": the frames whose machine state is dumped.
    bool dump_on_ = false;
    unsigned long long dump_first_ = 0, dump_last_ = 0;
    std::unique_ptr<debug::ReplayWriter> writer_;
    bool recording_ = false;
    bool segment_open_ = false;
    bool frame_open_ = false;
    bool resync_pending_ = false;
    bool gap_pending_ = false;
    // The resync's new checkpoint is still to be written (then said); the first frame lost.
    bool resume_pending_ = false;
    uint64_t gap_frame_ = 0;
    bool battery_resend_ = true;
    bool boundary_seen_ = false;
    bool skip_next_begin_ = false;
    bool side_files_queued_ = false;  // the session's side files went with a segment's begin
    uint64_t last_boundary_ = 0;
    std::string stem_;
    uint32_t segment_ = 0;
    uint32_t oldest_segment_ = 1;
    uint32_t frames_in_segment_ = 0;
    uint64_t last_epoch_ = 0;
    uint64_t last_battery_counter_ = 0;
    uint64_t gaps_ = 0;
    uint64_t segment_checkpoint_bytes_ = 0;
    uint64_t retained_checkpoint_bytes_ = 0;
    std::array<uint64_t, 360> segment_bytes_{};
    // What this session's files take on disk (records estimated from what was queued): the
    // retained segments' share and the side files; own_budget_ bounds them (0: no bound).
    std::array<uint64_t, 360> segment_disk_bytes_{};
    uint64_t retained_disk_bytes_ = 0;
    uint64_t side_file_bytes_ = 0;
    uint64_t own_budget_ = 0;
    std::vector<uint8_t> checkpoint_;
    std::vector<uint8_t> battery_;
    std::vector<DiagnosticRegion> regions_;

    bool playing_ = false;
    bool ended_ = false;
    bool failed_ = false;
    bool diverged_ = false;
    uint64_t matched_frames_ = 0;
    uint64_t bookkeeping_notes_ = 0;
    std::unique_ptr<Playback> playback_;
};

// Where a playback stands in the recording.
struct DiagnosticReplay::Playback {
    std::string stem;
    uint32_t segment = 0;
    std::FILE* replay_file = nullptr;
    std::FILE* state_file = nullptr;
    bool first_checkpoint_due = true; // no checkpoint taken since playback started
    bool gap = true;                  // the next checkpoint is loaded even when it is a 'C'
    bool checkpoint_pending = false;  // an S record was verified; it applies at the next I
    char checkpoint_kind = 'C';
    std::vector<uint8_t> checkpoint_bytes;
    uint64_t checkpoint_frame = 0;
    std::string timing;               // the last T record's text
    std::string natives;              // keys of the N and O records since the last I
    bool natives_full = false;
    bool natives_added = false;
    uint32_t checkpoint_segment = 0;
    uint64_t input_frame = 0;         // frame of the last input record handled
    bool input_seen = false;          // an input record was handled
    bool frame_known = true;          // the records still say where the machine stands (no X since)
    bool records_lost = false;        // a G record since the last checkpoint taken: frames went unrecorded
    debug::ReplayHash sum;            // every line of the segment read so far, each with its line feed
    bool sealed = false;              // the segment's K line matched and the file ended after it

    Playback() = default;
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;
    ~Playback() { close(); }
    void close() {
        if (replay_file) std::fclose(replay_file);
        if (state_file) std::fclose(state_file);
        replay_file = state_file = nullptr;
    }
};

} // namespace tolvane
