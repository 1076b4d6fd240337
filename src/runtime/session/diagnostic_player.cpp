// The playback side of the diagnostics recorder: reads a recording segment by segment, loads
// and verifies its checkpoints, injects the recorded input and compares every fingerprint.
// Segment files are outside input: every record is checked before anything is taken from
// it, and nothing is allocated before its size is known to be sane.
#include <climits>
#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "runtime/session/diagnostic_replay.h"
#include "runtime/session/replay_hash.h"

namespace fs = std::filesystem;

namespace tolvane {
namespace {

const char* place_name(char kind) { return kind == 'h' ? "present hook" : "runner loop"; }

// The bytes an S record names, read only when the checkpoint file holds them.
bool read_checkpoint_bytes(std::FILE* f, const CheckpointRecord& r, std::vector<uint8_t>* out) {
    uint64_t file_size = 0;
    if (!platform::open_file_size(f, &file_size)) return false;
    if (r.offset > file_size || r.size > file_size - r.offset) return false;
    out->resize(std::size_t(r.size));
    if (r.offset > uint64_t(LONG_MAX) || std::fseek(f, long(r.offset), SEEK_SET) != 0) return false;
    if (std::fread(out->data(), 1, out->size(), f) != out->size()) return false;
    return debug::replay_hash(out->data(), out->size()) == r.hash;
}

} // namespace

bool DiagnosticReplay::start_playback(const std::string& path, const DiagnosticReplayConfig& config,
                                      DiagnosticReplayHost host) {
    config_ = config;
    host_ = std::move(host);
    playback_ = std::make_unique<Playback>();
    playing_ = true;
    ended_ = failed_ = diverged_ = false;
    matched_frames_ = bookkeeping_notes_ = 0;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    uint32_t segment = 0;
    if (!parse_segment_path(absolute.string(), &playback_->stem, &segment)) {
        fail_playback("replay path must name a <stem>-NNNNNN.replay segment");
        return false;
    }
    stem_ = playback_->stem;
    if (!playback_open_segment(segment, true)) return false;
    std::fprintf(stderr, "[tolvane:diagnostics] replaying %s\n", absolute.string().c_str());
    return true;
}

bool DiagnosticReplay::playback_open_segment(uint32_t segment, bool report_missing) {
    Playback& pb = *playback_;
    const std::string path = segment_path(pb.stem, segment);
    std::error_code ec;
    if (!fs::exists(path, ec) || ec) {
        if (report_missing) std::fprintf(stderr, "[tolvane:diagnostics] replay segment not found: %s\n", path.c_str());
        return false;
    }
    pb.close();
    // Only ordinary files: a pipe or device under the name would block the reader or never end.
    pb.replay_file = tolvane::platform::open_regular_file(path.c_str(), "rb");
    pb.state_file = tolvane::platform::open_regular_file((path + ".state").c_str(), "rb");
    if (!pb.replay_file || !pb.state_file) {
        fail_playback("cannot open " + path + " and its .state checkpoint file");
        return false;
    }
    pb.segment = segment;
    pb.sum = debug::ReplayHash();
    pb.sealed = false;
    std::string header[4];
    for (int i = 0; i < 4; ++i) {
        bool cut = false;
        if (read_record_line(pb.replay_file, &header[i], &cut) != LineRead::line || cut ||
            !check_header_line(i, header[i])) {
            fail_playback("invalid or truncated replay header in " + path);
            return false;
        }
        pb.sum.update(header[i].data(), header[i].size());
        pb.sum.update("\n", 1);
    }
    const std::string rom = header[2].substr(4);
    if (!config_.rom_identity.empty() && rom != config_.rom_identity) {
        fail_playback("recorded ROM " + rom + " differs from the loaded ROM " + config_.rom_identity);
        return false;
    }
    const std::string ours = config_.build_revision + " " + config_.executable_hash;
    if (header[1].compare(6, ours.size(), ours) != 0)
        std::fprintf(stderr,
                     "[tolvane:diagnostics] WARNING: recorded %s; replaying with BUILD %s %s. A divergence may be a "
                     "build difference.\n",
                     header[1].c_str(), config_.build_revision.c_str(), config_.executable_hash.c_str());
    return true;
}

bool DiagnosticReplay::next_segment_exists() const {
    std::error_code ec;
    return fs::exists(segment_path(playback_->stem, playback_->segment + 1), ec) && !ec;
}

// The next record of the segment; false at its end (or after a failure). The segment's K line
// is checked here and read as the end: records never see it.
bool DiagnosticReplay::read_line(std::string* line) {
    Playback& pb = *playback_;
    std::FILE* f = pb.replay_file;
    if (!f) return false;
    const std::string segment = std::to_string(pb.segment);
    bool cut = false;
    switch (read_record_line(f, line, &cut)) {
    case LineRead::line:
        if (cut) {
            fail_playback("truncated recording: the last line of segment " + segment + " is cut off: " + *line);
            return false;
        }
        if (pb.sealed) {
            fail_playback("segment " + segment + " holds records after its checksum line (the file is damaged)");
            return false;
        }
        if ((*line)[0] == 'K') return checksum_line(*line) && read_line(line);
        pb.sum.update(line->data(), line->size());
        pb.sum.update("\n", 1);
        return true;
    case LineRead::end:
        // The writer writes no empty line: one with more after it is damage, not the end.
        if (std::fgetc(f) != EOF) {
            fail_playback("segment " + segment + " holds an empty line before its end (the file is damaged)");
        }
        return false;
    case LineRead::error: fail_playback("replay read failed"); return false;
    case LineRead::too_long: fail_playback("replay read failed: a record line is longer than 4 MiB"); return false;
    }
    return false;
}

// The K line: the checksum of every line before it. False (after the failure) when it does not
// match, so no damaged byte of a segment goes unnoticed.
bool DiagnosticReplay::checksum_line(const std::string& line) {
    Playback& pb = *playback_;
    uint64_t sum = 0;
    if (!parse_checksum_record(line, &sum)) {
        fail_playback("invalid checksum record: " + line);
        return false;
    }
    if (sum != pb.sum.finish()) {
        fail_playback("segment " + std::to_string(pb.segment) +
                      " is damaged: its checksum does not match its records (a byte of the file changed)");
        return false;
    }
    pb.sealed = true;
    return true;
}

// A segment is played through only once its K line vouched for every record of it.
bool DiagnosticReplay::segment_sealed() {
    if (failed_) return false;
    if (playback_->sealed) return true;
    fail_playback("truncated recording: segment " + std::to_string(playback_->segment) +
                  " ends without its checksum line, so its records cannot be vouched for (cut off or damaged)");
    return false;
}

// The last segment may end without its K line: the recorder seals a segment when it moves on
// or the session ends, so a recording cut off by a crash between two frames has none, and it
// plays to its end as any cut at a frame boundary does. Its records are then played unvouched,
// which is said once.
bool DiagnosticReplay::last_segment_played() {
    if (failed_) return false;
    if (playback_->sealed) return true;
    std::fprintf(stderr,
                 "[tolvane:diagnostics] note: segment %u ends without its checksum line (the recording was cut off); "
                 "its records are played but not vouched for\n",
                 playback_->segment);
    return true;
}

void DiagnosticReplay::report_matched(const char* how) {
    ended_ = true;
    playback_->close();
    if (how)
        std::fprintf(stderr,
                     "[tolvane:diagnostics] replay MATCHED: all %llu recorded frames reproduced bit-identically; %s\n",
                     (unsigned long long)matched_frames_, how);
    else
        std::fprintf(stderr,
                     "[tolvane:diagnostics] replay MATCHED: all %llu recorded frames reproduced bit-identically (last "
                     "segment %u)\n",
                     (unsigned long long)matched_frames_, playback_->segment);
    std::fflush(stderr);
}

// An E record ends the playback matched only where its frame agrees with the records before it:
// from the frame of the last input (a session that ended inside that frame) up to the machine's
// frame. After a gap or a state replaced during a frame the records no longer say which frame
// the machine is at, so the frame is not compared there.
void DiagnosticReplay::playback_end_record(const std::string& line, uint64_t earliest) {
    uint64_t recorded = 0;
    if (!parse_closing_record(line, &recorded)) return fail_playback("unexpected record: " + line);
    const Playback& pb = *playback_;
    if (pb.records_lost) return playback_records_lost(&recorded);
    const uint64_t now = host_.frame_counter();
    if (!pb.gap && pb.frame_known && (recorded < earliest || recorded > now))
        return fail_playback("truncated recording: the end record names frame " + std::to_string(recorded) +
                             " but the recorded frames end at frame " + std::to_string(now));
    std::string rest;
    if (read_line(&rest)) return fail_playback("unexpected record after the end record: " + rest);
    if (!last_segment_played()) return;
    report_matched("the session ended normally");
}

// No segment follows the last one read. Ending there is a match only between two frames: a
// segment that stops before its first frame, or after a checkpoint whose input record never
// came, was cut off.
void DiagnosticReplay::playback_recording_ends() {
    const Playback& pb = *playback_;
    const std::string segment = std::to_string(pb.segment);
    if (pb.checkpoint_pending || pb.natives_full || pb.natives_added)
        return fail_playback("truncated recording: segment " + segment + " ends inside a frame's records, before its "
                             "input record");
    if (pb.first_checkpoint_due) return fail_playback("truncated recording: segment " + segment + " holds no recorded frame");
    if (pb.records_lost) return playback_records_lost(nullptr);
    if (!last_segment_played()) return;
    report_matched(nullptr);
}

// A G record with no checkpoint after it: the writer fell behind and never caught up before
// the session (or the recording) ended, so what happened after the last recorded frame is not
// in the recording. That is no match, however well the frames before it played.
void DiagnosticReplay::playback_records_lost(const uint64_t* end_frame) {
    const Playback& pb = *playback_;
    std::string text = "INCOMPLETE: records were lost ";
    text += pb.input_seen ? "after frame " + std::to_string(host_.frame_counter()) : std::string("before the first recorded frame");
    text += " (the recorder's writer fell behind), ";
    text += end_frame ? "and the session ended at frame " + std::to_string(*end_frame) + " with nothing recorded in between"
                      : std::string("and the recording ends there");
    fail_playback(text);
}

void DiagnosticReplay::playback_begin(char kind) {
    if (ended_ || failed_) return;
    Playback& pb = *playback_;
    std::string line;
    std::vector<uint64_t> keys;
    for (;;) {
        if (!read_line(&line)) {
            if (failed_) return;
            if (next_segment_exists()) {
                if (!segment_sealed()) return;
                if (playback_open_segment(pb.segment + 1, false)) continue;
            }
            if (!failed_) playback_recording_ends();
            return;
        }
        switch (line[0]) {
        case 'E': return playback_end_record(line, host_.frame_counter());
        case 'G':
            if (line != "G") return fail_playback("unexpected record: " + line);
            pb.gap = pb.records_lost = true;
            continue;
        case 'N':
        case 'O':
            if (!parse_key_list(record_text(line), &keys)) return fail_playback("invalid native-set record: " + line);
            if (line[0] == 'N') {
                pb.natives = record_text(line);
                pb.natives_full = true;
            } else {
                pb.natives += " " + record_text(line);
                pb.natives_added = true;
            }
            continue;
        case 'S':
            if (!playback_checkpoint(line)) return;
            pb.timing.clear();
            continue;
        case 'T': pb.timing = record_text(line); continue;
        case 'I': return playback_input(line, kind);
        default: return fail_playback("unexpected record: " + line);
        }
    }
}

bool DiagnosticReplay::playback_checkpoint(const std::string& line) {
    Playback& pb = *playback_;
    CheckpointRecord r;
    if (!parse_checkpoint_record(line, &r)) {
        fail_playback("invalid checkpoint record: " + line);
        return false;
    }
    if (!read_checkpoint_bytes(pb.state_file, r, &pb.checkpoint_bytes)) {
        fail_playback("missing or damaged machine checkpoint in segment " + std::to_string(pb.segment));
        return false;
    }
    pb.checkpoint_pending = true;
    pb.checkpoint_kind = r.kind;
    return true;
}

void DiagnosticReplay::playback_input(const std::string& line, char kind) {
    Playback& pb = *playback_;
    uint64_t recorded = 0;
    DiagnosticFrameInput input;
    char recorded_kind = 'h';
    if (!parse_input_record(line, config_.view_limits, &recorded, &input, &recorded_kind))
        return fail_playback("invalid input record: " + line);
    if (!pb.checkpoint_pending && recorded_kind != kind) {
        diverged_ = true;
        return fail_playback("FIRST DIVERGENCE: frame " + std::to_string(recorded) + " reached at the " +
                             place_name(kind) + " but recorded at the " + place_name(recorded_kind));
    }
    host_.apply_input(input);
    if (pb.checkpoint_pending) {
        const bool first = pb.first_checkpoint_due;
        pb.first_checkpoint_due = false;
        pb.checkpoint_pending = false;
        if (pb.checkpoint_kind == 'R' || pb.gap) {
            std::string error;
            if (!host_.load_machine_state(pb.checkpoint_bytes, error))
                return fail_playback("checkpoint does not load in this build: " + error);
            if (!pb.timing.empty() && !host_.restore_timing_text(pb.timing))
                return fail_playback("invalid scheduling record for the checkpoint");
            host_.apply_input(input); // the load replaced the input state
            host_.request_unwind();
            std::fprintf(stderr, "[tolvane:diagnostics] replay %s checkpoint (segment %u, frame %llu)\n",
                         pb.checkpoint_kind == 'R' && !first ? "restored recorded" : "synchronized to", pb.segment,
                         (unsigned long long)host_.frame_counter());
        }
        pb.checkpoint_segment = pb.segment;
        pb.checkpoint_frame = host_.frame_counter();
        pb.gap = pb.records_lost = false;
    } else if (pb.first_checkpoint_due) {
        return fail_playback("segment " + std::to_string(pb.segment) + " does not begin with a machine checkpoint");
    }
    if (host_.apply_native_set && (pb.natives_full || pb.natives_added)) {
        std::string keys = pb.natives;
        if (!pb.natives_full) keys = (host_.active_natives ? host_.active_natives() : std::string()) + pb.natives;
        std::string error;
        if (!host_.apply_native_set(keys, error))
            std::fprintf(stderr, "[tolvane:diagnostics] WARNING: %s; native-code coverage differs from the recording\n",
                         error.c_str());
    }
    pb.natives.clear();
    pb.natives_full = pb.natives_added = false;
    const uint64_t now = host_.frame_counter();
    if (recorded == now) {
        frame_open_ = true;
        pb.input_frame = recorded;
        pb.input_seen = true;
        pb.frame_known = true;
        return;
    }
    diverged_ = true;
    fail_playback("FIRST DIVERGENCE: recorded input for frame " + std::to_string(recorded) +
                  " but the machine reached frame " + std::to_string(now));
}

void DiagnosticReplay::playback_end() {
    if (!frame_open_ || failed_ || ended_) return;
    frame_open_ = false;
    std::string line;
    if (!read_line(&line)) {
        if (failed_) return;
        if (next_segment_exists()) {
            if (!segment_sealed()) return;
            playback_->gap = true;
            return;
        }
        return fail_playback("INCOMPLETE: the final recorded input has no fingerprint, so the recorded frame never "
                             "completed (hang, crash or kill). The replay executed that input; this frame is where to "
                             "look");
    }
    uint64_t ignored = 0;
    switch (line[0]) {
    case 'X':
    case 'G':
        if (!parse_closing_record(line, &ignored)) return fail_playback("unexpected record: " + line);
        // X: the state was replaced during the frame, so its end frame says nothing of ours.
        if (line[0] == 'X') playback_->frame_known = false;
        else playback_->gap = playback_->records_lost = true;
        return;
    case 'E': return playback_end_record(line, playback_->input_frame);
    default: return playback_compare(line);
    }
}

void DiagnosticReplay::playback_compare(const std::string& line) {
    Playback& pb = *playback_;
    uint64_t recorded = 0;
    std::vector<uint64_t> hashes;
    if (!parse_fingerprint_record(line, &recorded, &hashes)) return fail_playback("invalid fingerprint record: " + line);
    regions_.clear();
    host_.memory_regions(regions_);
    host_.battery_image(battery_);
    regions_.push_back({"save", battery_.data(), battery_.size(), false});
    if (regions_.size() != hashes.size())
        return fail_playback("fingerprint layout differs from this build (" + std::to_string(hashes.size()) +
                             " recorded regions, " + std::to_string(regions_.size()) + " here)");
    const uint64_t now = host_.frame_counter();
    bool match = now == recorded;
    std::string details, bookkeeping;
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        const DiagnosticRegion& r = regions_[i];
        const bool same = debug::replay_hash(r.data, r.size) == hashes[i];
        if (!same && r.bookkeeping) bookkeeping += (bookkeeping.empty() ? "" : ",") + std::string(r.name);
        else if (!same) match = false;
        details += std::string(" ") + r.name + (same ? "=match" : "=DIFFERS");
    }
    if (!match) {
        std::fprintf(stderr,
                     "[tolvane:diagnostics] FIRST DIVERGENCE after recorded frame %llu (machine frame %llu, %llu frames "
                     "matched; last checkpoint segment %u frame %llu):%s\n",
                     (unsigned long long)recorded, (unsigned long long)now, (unsigned long long)matched_frames_,
                     pb.checkpoint_segment, (unsigned long long)pb.checkpoint_frame, details.c_str());
        std::vector<uint8_t> bytes;
        std::string error;
        if (host_.save_machine_state(bytes, error)) {
            if (platform::write_regular_file("replay-divergence.state", bytes.data(), bytes.size())) std::fputs("[tolvane:diagnostics] saved the divergent machine to replay-divergence.state\n", stderr);
            else std::fputs("[tolvane:diagnostics] could not write replay-divergence.state\n", stderr);
        }
        diverged_ = true;
        return fail_playback("checkpoint mismatch");
    }
    ++matched_frames_;
    if (!bookkeeping.empty() && ++bookkeeping_notes_ <= 3)
        std::fprintf(stderr,
                     "[tolvane:diagnostics] note: frame %llu matches; host bookkeeping differs (%s), as expected after a "
                     "resync\n",
                     (unsigned long long)recorded, bookkeeping.c_str());
}

void DiagnosticReplay::fail_playback(const std::string& message) {
    if (failed_) return;
    failed_ = true;
    frame_open_ = false;
    std::fprintf(stderr, "[tolvane:diagnostics] replay FAILED at frame %llu: %s\n",
                 (unsigned long long)host_.frame_counter(), message.c_str());
    std::fflush(stderr);
    if (playback_) playback_->close();
}

} // namespace tolvane
