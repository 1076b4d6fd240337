// The recording side of the diagnostics recorder: segments, checkpoints, input and
// fingerprint records, the bounds on what is kept, and recovery when the writer falls behind.
#include "runtime/session/diagnostic_replay.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "platform/platform.h"
#include "platform/settings.h"
#include "runtime/session/replay_folder.h"
#include "runtime/session/replay_writer.h"

namespace fs = std::filesystem;

namespace tolvane {
namespace {

// Upper bound: 360 segments of 600 frames make 216,000 frames, one hour at 60 frames per second. A
// segment cut short by a gap or a replaced state takes a slot too, so the kept time can be
// shorter.
constexpr uint32_t kMaxSegments = 360;
constexpr uint32_t kFramesPerSegment = 600;
// A checkpoint must leave room in the 32 MiB ring; resynchronising waits for as much.
constexpr uint64_t kCheckpointLimit = 16ull << 20;
// With the 10 ms sleep between tries this is about 5 seconds per line. shutdown() may send two
// lines this way, so its waits can add up to about 10 seconds.
constexpr int kShutdownTries = 500;
// What one frame's fingerprint line takes: "H", the frame and a hash per part.
constexpr uint64_t kFrameLineBytes = 24;
constexpr uint64_t kPartHashBytes = 17;

std::string or_unknown(const std::string& s) { return s.empty() ? std::string("unknown") : s; }

// v & (v - 1) clears the lowest set bit, so 8 gives 0 and 6 gives 4; zero is ruled out separately.
// The gap messages use it to print at gaps 1, 2, 4, 8 and so on, which keeps a slow disk from
// flooding stderr.
bool power_of_two(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::string session_time_text() {
    std::tm tm{};
    if (!platform::local_time(std::time(nullptr), &tm)) return "session";
    char text[32];
    if (std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm) == 0) return "session";
    return text;
}

// The folder of the segments, created for its owner only, and proven writable.
bool prepare_directory(const std::string& dir) {
    if (!platform::ensure_private_dir(dir)) return false;
    return platform::probe_writable_dir(dir);
}

} // namespace

DiagnosticReplay::DiagnosticReplay() = default;

void DiagnosticReplay::set_dump_frames(const platform::SwitchValue& frames) {
    const auto& v = frames.text();
    // Both numbers must parse: "100-200" dumps frames 100 to 200 inclusive, while "100" converts
    // one value and leaves dumping off.
    dump_on_ = v && std::sscanf(v->c_str(), "%llu-%llu", &dump_first_, &dump_last_) == 2;
}

DiagnosticReplay::~DiagnosticReplay() { shutdown(); }

// Sets up the writer, the folder and the name stem but opens no segment; the first record_begin()
// does that. recording_ is set last, so after a failed start the frame hooks have nothing to
// record.
bool DiagnosticReplay::start_recording(const DiagnosticReplayConfig& config, DiagnosticReplayHost host) {
    config_ = config;
    host_ = std::move(host);
    writer_ = debug::ReplayWriter::create(config.writer_test_delay);
    if (!writer_) {
        std::fputs("[tolvane:diagnostics] replay capture unavailable on this host (no worker thread)\n", stderr);
        return false;
    }
    const std::string dir = config_.output_dir.empty() ? (fs::path("diagnostics") / "replays").string() : config_.output_dir;
    if (!prepare_directory(dir)) {
        std::fputs("[tolvane:diagnostics] replay capture disabled: no writable diagnostics directory\n", stderr);
        writer_.reset();
        return false;
    }
    // The process id keeps two sessions apart that start within the same second, or that both got
    // the fallback text because local time was unavailable.
    const std::string name = (config_.session_name.empty() ? std::string("tolvane") : config_.session_name) + "-" +
                             session_time_text() + "-" + std::to_string(platform::current_process_id());
    std::error_code ec;
    fs::path absolute = fs::absolute(dir, ec);
    if (ec) absolute = dir;
    stem_ = (absolute / name).string();
    segment_bytes_.fill(0);
    segment_disk_bytes_.fill(0);
    keep_folder_budget(absolute.string(), name);
    recording_ = true;
    return true;
}

// Earlier sessions make room first, so this one can keep what it records; the side files count
// as this session's from the start.
void DiagnosticReplay::keep_folder_budget(const std::string& dir, const std::string& name) {
    // Zero means no disk limit here; the eviction loops test own_budget_ before they compare
    // against it.
    own_budget_ = 0;
    if (config_.folder_budget == 0) return;
    const std::string program = config_.session_name.empty() ? std::string("tolvane") : config_.session_name;
    const RecordingsPruned pruned = prune_recordings(dir, program, name, config_.folder_budget / 2);
    if (pruned.sessions_removed)
        std::fprintf(stderr,
                     "[tolvane:diagnostics] removed the %llu oldest recorded session(s) (%.1f MiB) from %s to keep "
                     "recordings within %llu MiB\n",
                     (unsigned long long)pruned.sessions_removed, double(pruned.bytes_removed) / double(1 << 20),
                     dir.c_str(), (unsigned long long)(config_.folder_budget >> 20));
    // Earlier sessions are held to half the budget and this one gets what they leave. With 1000
    // MiB and 300 MiB kept, this session has 700 MiB. The min covers pruning that could not get
    // down to half: 800 MiB kept still leaves 500 MiB and cannot wrap the subtraction.
    own_budget_ = config_.folder_budget - std::min(pruned.bytes_kept, config_.folder_budget / 2);
    side_file_bytes_ = 0;
    for (const auto& [source, suffix] : config_.copy_files) {
        std::error_code ec;
        const uint64_t size = fs::file_size(source, ec);
        // A source whose size cannot be read counts as nothing, and a large one counts as at most
        // 4 MiB.
        if (!ec) side_file_bytes_ += std::min<uint64_t>(size, 4u << 20);
    }
    for (const auto& [content, suffix] : config_.write_files) side_file_bytes_ += content.size();
}

void DiagnosticReplay::count_disk_bytes(uint64_t bytes) {
    // The slot and the total must grow by the same amount, because evict_oldest() takes the slot's
    // value back out of the total. At most 360 consecutive segments are kept, so the modulo gives
    // each its own slot.
    segment_disk_bytes_[segment_ % kMaxSegments] += bytes;
    retained_disk_bytes_ += bytes;
}

void DiagnosticReplay::boundary_update() {
    last_boundary_ = host_.frame_counter();
    boundary_seen_ = true;
}

bool DiagnosticReplay::repeated_boundary() const {
    return (recording_ || playing_) && boundary_seen_ && host_.frame_counter() == last_boundary_;
}

// On false the segment has been closed for a gap or recording has stopped, so a caller must not go
// on writing the current frame.
bool DiagnosticReplay::queue_line(const std::string& text) {
    if (writer_->line(text)) {
        count_disk_bytes(text.size());
        return true;
    }
    note_writer_failure();
    return false;
}

void DiagnosticReplay::frame_begin(char kind) {
    if (!recording_ && !playing_) return;
    // Set by frame_end() when the counter had not moved since the last begin. The frame from that
    // begin is still open, and a second input record for it must not be written.
    if (skip_next_begin_) {
        skip_next_begin_ = false;
        return;
    }
    if (playing_) playback_begin(kind);
    else record_begin(kind);
    boundary_update();
}

// Brings the recording to a point where this frame's input can be replayed: first any resync, then
// a new segment or checkpoint if one is due, then the input record. An early return leaves
// frame_open_ false, and record_end() then writes nothing for the frame.
void DiagnosticReplay::record_begin(char kind) {
    const int status = writer_->status();
    if (status == 2 || status == 3) return stop_recording(writer_->error());
    const uint64_t frame = host_.frame_counter();
    const uint64_t epoch = host_.state_epoch();
    if (resync_pending_) {
        // Frames are dropped until a checkpoint of the largest accepted size would fit; resuming
        // earlier could fail again on the checkpoint itself.
        if (writer_->free_bytes() < kCheckpointLimit) return;
        if (gap_pending_) {
            // The G line has to be queued before start_segment() begins the next file. If it is
            // refused, both flags stay set and the next frame tries again.
            if (!writer_->line("G\n")) return;
            gap_pending_ = false;
        }
        resync_pending_ = false;
        resume_pending_ = true;
    }
    bool new_segment = !segment_open_;
    char checkpoint_kind = 'C';
    std::string keys;
    if (segment_open_ && epoch == last_epoch_) {
        if (frames_in_segment_ >= kFramesPerSegment) new_segment = true;
        else if (host_.adopt_parked_natives) keys = host_.adopt_parked_natives();
    } else if (segment_open_) {
        // The state was replaced: its checkpoint goes into this segment when there is room.
        if (frames_in_segment_ >= kFramesPerSegment ||
            std::min(config_.checkpoint_budget, kCheckpointLimit) < checkpoint_.size() + segment_checkpoint_bytes_) {
            // checkpoint_ still holds the previous image, whose size serves as the estimate for
            // the new one. With 5 MiB images and a 16 MiB limit, a segment holding 10 MiB takes
            // another (15), but one holding 15 MiB would reach 20 and a new segment starts. The R
            // kind is kept there, so the replacement still shows.
            new_segment = true;
            checkpoint_kind = 'R';
        } else {
            if (host_.adopt_parked_natives) keys = host_.adopt_parked_natives();
            if (!write_checkpoint('R')) return;
        }
    }
    if (new_segment) {
        // The N record lists every installed function, so the parked ones' keys are not kept.
        if (host_.adopt_parked_natives) host_.adopt_parked_natives();
        if (!start_segment() || !write_checkpoint(checkpoint_kind)) return;
        if (host_.active_natives && !queue_line("N " + host_.active_natives() + "\n")) return;
        if (resume_pending_) say_resumed(frame);
    } else if (!keys.empty() && !queue_line("O " + keys + "\n")) {
        return;
    }
    // record_end() compares against this value to notice a state replaced in the middle of the
    // frame.
    last_epoch_ = epoch;
    DiagnosticFrameInput input;
    host_.capture_input(input);
    if (queue_line(format_input_record(frame, input, kind))) frame_open_ = true;
}

// An end without counter progress is ignored together with the begin that follows it. Begin at 10,
// end at 10, begin at 10, end at 11 therefore records one input and one fingerprint.
void DiagnosticReplay::frame_end() {
    if (!recording_ && !playing_) return;
    if (boundary_seen_ && host_.frame_counter() == last_boundary_) {
        skip_next_begin_ = true;
        return;
    }
    skip_next_begin_ = false;
    dump_frame_state();
    if (playing_) playback_end();
    else record_end();
}

void DiagnosticReplay::record_end() {
    if (!frame_open_) return;
    frame_open_ = false;
    if (!recording_ || !segment_open_) return;
    // The state was replaced during the frame, so an X line stands in for the hashes. last_epoch_
    // stays as it was, which makes the next record_begin() see the difference and write an R
    // checkpoint.
    if (host_.state_epoch() != last_epoch_) {
        if (queue_line("X " + std::to_string(host_.frame_counter()) + "\n")) ++frames_in_segment_;
        return;
    }
    regions_.clear();
    host_.memory_regions(regions_);
    debug::ReplayWriter::Part parts[debug::ReplayWriter::kMaxParts];
    uint32_t count = 0;
    for (const DiagnosticRegion& r : regions_) {
        // One slot is held back for the battery part added below; regions beyond kMaxParts - 1 get
        // no hash.
        if (count == debug::ReplayWriter::kMaxParts - 1) break;
        // A part holds a pointer into the host's memory, so the regions must stay valid until
        // writer_->frame() returns.
        parts[count++] = {r.data, r.size, false};
    }
    const uint64_t counter = host_.battery_change_counter();
    // The battery image is fetched only when its counter moved or a checkpoint was just written.
    // Otherwise an empty part marked true takes its place, so the part count stays the same.
    if (battery_resend_ || counter != last_battery_counter_) {
        host_.battery_image(battery_);
        parts[count++] = {battery_.data(), battery_.size(), false};
    } else {
        parts[count++] = {nullptr, 0, true};
    }
    if (writer_->frame(host_.frame_counter(), parts, count)) {
        // Three parts, for example, count as 24 + 3 * 17 = 75 bytes.
        count_disk_bytes(kFrameLineBytes + kPartHashBytes * count);
        ++frames_in_segment_;
        // Updated only once the frame is accepted; after a refusal the battery image is still due.
        last_battery_counter_ = counter;
        battery_resend_ = false;
    } else {
        note_writer_failure();
    }
}

// Ends the open segment, makes room, then begins the next file. Eviction comes before anything is
// counted, since the new segment may reuse the evicted one's slot. A failure after the increment
// uses that number up.
bool DiagnosticReplay::start_segment() {
    if (segment_open_ && !writer_->end()) {
        note_writer_failure();
        return false;
    }
    segment_open_ = false;
    ++segment_;
    // With segment 361 and oldest 1 the difference is 360, so segment 1 goes and 2 to 361 remain.
    // Both 1 and 361 map to slot 1, which eviction has just zeroed.
    while (segment_ - oldest_segment_ > kMaxSegments - 1)
        if (!evict_oldest()) return false;
    while (own_budget_ && oldest_segment_ < segment_ && retained_disk_bytes_ + side_file_bytes_ > own_budget_)
        if (!evict_oldest()) return false;
    segment_checkpoint_bytes_ = 0;
    const std::string path = segment_path(stem_, segment_);
    const std::string header = "TOLVANE-REPLAY 1\nBUILD " + or_unknown(config_.build_revision) + " " +
                               or_unknown(config_.executable_hash) + " " + or_unknown(config_.build_label) + "\nROM " +
                               or_unknown(config_.rom_identity) + "\nSEGMENT " + std::to_string(segment_) + " " +
                               std::to_string(static_cast<long long>(std::time(nullptr))) + "\n";
    // The side files belong to the session: made once, with the first segment that begins, and
    // kept when that segment is evicted (a large config.ini was copied again for every segment).
    std::vector<debug::ReplayWriter::Sidecar> copies, writes;
    if (!side_files_queued_) {
        for (const auto& [source, suffix] : config_.copy_files) copies.push_back({source, stem_ + suffix});
        for (const auto& [content, suffix] : config_.write_files) writes.push_back({content, stem_ + suffix});
    }
    if (!writer_->begin(path, header, copies, writes)) {
        note_writer_failure();
        return false;
    }
    // Set only after begin() accepted the lists, so a refused segment leaves the side files to the
    // next one.
    side_files_queued_ = true;
    count_disk_bytes(header.size());
    segment_open_ = true;
    frames_in_segment_ = 0;
    if (segment_ == 1)
        std::fprintf(stderr,
                     "[tolvane:diagnostics] recording %s (background writer; up to one hour, %zu MiB checkpoint "
                     "budget%s; attach every file of this session; TOLVANE_DIAGNOSTICS=0 opts out)\n",
                     path.c_str(), std::size_t(config_.checkpoint_budget >> 20),
                     config_.folder_budget ? (", all recordings within " + std::to_string(config_.folder_budget >> 20) +
                                              " MiB").c_str()
                                           : "");
    return true;
}

bool DiagnosticReplay::write_checkpoint(char kind) {
    std::string error;
    if (!host_.save_machine_state(checkpoint_, error)) {
        stop_recording(("cannot serialize machine checkpoint: " + error).c_str());
        return false;
    }
    const uint64_t size = checkpoint_.size();
    // A resync waits for this much free space, so any image below the limit fits once it resumes.
    // A larger one ends the recording instead of causing gap after gap.
    if (size >= kCheckpointLimit) {
        stop_recording("machine checkpoint exceeds the replay queue");
        return false;
    }
    // The open segment is never evicted, so its own checkpoints may exceed the budgets.
    auto over = [&] {
        return retained_checkpoint_bytes_ + size > config_.checkpoint_budget ||
               (own_budget_ && retained_disk_bytes_ + side_file_bytes_ + size > own_budget_);
    };
    while (oldest_segment_ < segment_ && over())
        if (!evict_oldest()) return false;
    const std::string timing = "T " + host_.timing_text() + "\n";
    if (!writer_->snapshot(checkpoint_.data(), size, kind) || !writer_->line(timing)) {
        note_writer_failure();
        return false;
    }
    count_disk_bytes(size + timing.size() + 48); // the image, its T line and the writer's S line
    // The first count limits R checkpoints within the open segment, the second is held against the
    // checkpoint budget, and the slot tells evict_oldest() how much to give back.
    segment_checkpoint_bytes_ += size;
    retained_checkpoint_bytes_ += size;
    segment_bytes_[segment_ % kMaxSegments] += size;
    // The first fingerprint accepted after a checkpoint carries the real battery image, whatever
    // its counter says.
    battery_resend_ = true;
    return true;
}

bool DiagnosticReplay::evict_oldest() {
    const std::string path = segment_path(stem_, oldest_segment_);
    const std::string files[] = {path, path + ".state"};
    for (const std::string& f : files) {
        // If a removal is refused, oldest_segment_ and the counts stay unchanged, and a later
        // attempt asks for both files again.
        if (!writer_->remove(f)) {
            note_writer_failure();
            return false;
        }
    }
    uint64_t& bytes = segment_bytes_[oldest_segment_ % kMaxSegments];
    // The min keeps the unsigned total from wrapping below zero.
    retained_checkpoint_bytes_ -= std::min(bytes, retained_checkpoint_bytes_);
    bytes = 0;
    uint64_t& disk = segment_disk_bytes_[oldest_segment_ % kMaxSegments];
    retained_disk_bytes_ -= std::min(disk, retained_disk_bytes_);
    disk = 0;
    ++oldest_segment_;
    return true;
}

// The resync after a gap is done: what the recording lacks is said, as often as the gap was.
void DiagnosticReplay::say_resumed(uint64_t frame) {
    // Cleared only here, after the checkpoint and the N record were queued. A gap that began at
    // frame 100 and resumes at 130 is reported as frames 100 to 129.
    resume_pending_ = false;
    if (power_of_two(gaps_))
        std::fprintf(stderr,
                     "[tolvane:diagnostics] replay resumed at frame %llu with a new checkpoint in segment %u; frames "
                     "%llu to %llu were not recorded\n",
                     (unsigned long long)frame, segment_, (unsigned long long)gap_frame_,
                     (unsigned long long)(frame > gap_frame_ ? frame - 1 : frame));
}

// Status 1 is treated as a writer that is merely full: the segment is abandoned and a resync
// scheduled. Any other status, or no writer, ends the recording for good.
void DiagnosticReplay::note_writer_failure() {
    if (writer_ && writer_->status() == 1) {
        // A further failure before the resync completes belongs to the same loss, so the first
        // lost frame is kept.
        if (!resync_pending_ && !resume_pending_) gap_frame_ = host_.frame_counter();
        ++gaps_;
        if (power_of_two(gaps_))
            std::fprintf(stderr,
                         "[tolvane:diagnostics] storage fell behind at frame %llu; replay resumes with a new "
                         "checkpoint (gaps=%llu)\n",
                         (unsigned long long)host_.frame_counter(), (unsigned long long)gaps_);
        resync_pending_ = true;
        // Without an open segment there is nothing for a G line to close.
        if (segment_open_) gap_pending_ = true;
        segment_open_ = false;
        frame_open_ = false;
        return;
    }
    const char* reason = !writer_ ? "no writer" : writer_->error() ? writer_->error() : "unknown error";
    stop_recording(reason);
}

void DiagnosticReplay::stop_recording(const char* reason) {
    // The first reason wins; later calls print nothing.
    if (!recording_) return;
    std::fprintf(stderr, "[tolvane:diagnostics] replay capture stopped: %s\n", reason ? reason : "unknown error");
    recording_ = false;
    segment_open_ = false;
    frame_open_ = false;
    if (writer_) writer_->end();
    if (host_.reset_adoption) host_.reset_adoption();
}

// Waits (10 ms at a time, at most 500 times) only while the writer has no room.
bool DiagnosticReplay::try_queue_at_shutdown(const std::string& text) {
    for (int i = 0; i < kShutdownTries; ++i) {
        if (writer_->line(text)) return true;
        // Waiting helps only against a full queue; any other status gives up at once.
        if (writer_->status() != 1) return false;
        platform::sleep_ns(10'000'000);
    }
    return false;
}

// May run twice, as the destructor calls it too: the second call finds no writer and has nothing
// to flush or report.
void DiagnosticReplay::shutdown() {
    if (writer_) {
        // The writer never had room for the resync's checkpoint: the frames since the gap are
        // not in the recording, and the player ends at the gap.
        if (recording_ && (resync_pending_ || resume_pending_))
            std::fprintf(stderr,
                         "[tolvane:diagnostics] replay did not resume after the gap at frame %llu: the writer had "
                         "no room for a new checkpoint before the session ended, so frames %llu to %llu were not "
                         "recorded\n",
                         (unsigned long long)gap_frame_, (unsigned long long)gap_frame_,
                         (unsigned long long)host_.frame_counter());
        if (recording_ && segment_ != 0) {
            bool may_end = true;
            if (gap_pending_) {
                may_end = try_queue_at_shutdown("G\n");
                gap_pending_ = false;
            }
            // An E line without the G line before it would hide the gap, so it is left out when G
            // could not be queued.
            if (may_end) try_queue_at_shutdown("E " + std::to_string(host_.frame_counter()) + "\n");
        }
        frame_open_ = false;
        if (segment_open_) {
            writer_->end();
            segment_open_ = false;
        }
        // The returned text is printed before writer_ is reset, as it may belong to the writer.
        const char* error = writer_->shutdown();
        if (error && recording_)
            std::fprintf(stderr, "[tolvane:diagnostics] replay capture incomplete: %s\n", error);
        else if (recording_ && segment_ != 0)
            std::fprintf(stderr, "[tolvane:diagnostics] replay saved: %s-*.replay (segments %u..%u, gaps=%llu)\n",
                         stem_.c_str(), oldest_segment_, segment_, (unsigned long long)gaps_);
        writer_.reset();
    }
    recording_ = false;
    playback_.reset();
}

void DiagnosticReplay::dump_frame_state() {
    if (!dump_on_ || stem_.empty()) return;
    const uint64_t frame = host_.frame_counter();
    if (frame < dump_first_ || frame > dump_last_) return;
    // A local buffer is used because record_begin() relies on the size of the last image in
    // checkpoint_.
    std::vector<uint8_t> bytes;
    std::string error;
    if (!host_.save_machine_state(bytes, error)) return;
    const std::string path =
        stem_ + "-frame-" + std::to_string(frame) + (playing_ ? ".replay.state" : ".record.state");
    platform::write_regular_file(path, bytes.data(), bytes.size());
}

} // namespace tolvane
