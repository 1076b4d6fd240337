// The recorder and the player over a small deterministic machine: what a recording holds,
// the bounds on what is kept, recovery from a writer that falls behind, and every verdict
// the player can give.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "replay_fixture.h"
#include "runtime/session/replay_hash.h"
#include "runtime/session/replay_segment.h"
#include "scratch_folder.h"

using namespace tolvane;
using replay_test::boundary;
using replay_test::FakeMachine;
using replay_test::join;
using replay_test::lines_of;
namespace fs = std::filesystem;

namespace {

// The player leaves its divergence dump in the working folder: the tests run in their own.
struct DiagnosticReplayTest : ScratchWorkingFolderTest {
    // Recorder and player both start from this one configuration, so the BUILD and ROM lines of a
    // recording agree with the player's own unless a test edits them. The strings end up in the
    // header as they stand: revision, hash and label give "BUILD aaaaaaaaaaaa 00000000000000ff
    // Test Game", which the tests compare literally.
    DiagnosticReplayConfig config() const {
        DiagnosticReplayConfig c;
        c.output_dir = (dir / "replays").string();
        c.session_name = "game";
        c.rom_identity = "0123456789abcdef0123456789abcdef01234567";
        c.build_revision = "aaaaaaaaaaaa";
        c.executable_hash = "00000000000000ff";
        c.build_label = "Test Game";
        c.view_limits = {1280, 864};
        return c;
    }

    // Records `frames` frames; `during` runs before each frame's boundary.
    std::string record(FakeMachine& m, int frames, DiagnosticReplayConfig c,
                       const std::function<void(int, FakeMachine&)>& during = {}) {
        DiagnosticReplay rec;
        // A start that fails yields an empty stem. Callers that go on to open files by stem should
        // check for that first, since the machine has not run a single frame.
        if (!rec.start_recording(c, m.host())) return {};
        // The order inside the loop fixes what each record means. Keys and the hook's edits are in
        // place before the boundary, so the recorder sees them as the state at frame i; the
        // machine advances only afterwards. With 3 frames the boundaries fall at frames 0, 1 and
        // 2, and the last advance is followed by no boundary, so the frame it ran gets no
        // fingerprint.
        for (int i = 0; i < frames; ++i) {
            m.keys = FakeMachine::pattern(m.frame);
            if (during) during(i, m);
            boundary(rec);
            m.advance();
        }
        const std::string stem = rec.stem();
        rec.shutdown();
        return stem;
    }

    // The outcome of one playback, copied out while the player still exists. The err text holds
    // everything written to stderr, and loads comes from the machine, so a test can tell a
    // checkpoint that was loaded from one that was merely compared.
    struct Verdict {
        bool started = false, ended = false, failed = false, diverged = false;
        uint64_t matched = 0;
        std::string err;
        int loads = 0;
    };

    // Plays a recording on a fresh machine, at most `limit` boundaries.
    Verdict play(const std::string& path, int limit = 5000, const std::function<void(FakeMachine&)>& prepare = {},
                 char kind = 'h') {
        FakeMachine m;
        if (prepare) prepare(m);
        Verdict v;
        // Capturing begins before the player's scope and ends after it, so anything printed while
        // the player is destroyed is in the text too.
        testing::internal::CaptureStderr();
        {
            DiagnosticReplay player;
            v.started = player.start_playback(path, config(), m.host());
            // A refused start skips the loop and leaves the machine untouched. The limit keeps a
            // player that neither ends nor fails from hanging the test; the default of 5000 is far
            // above the longest recording played here, 605 frames.
            for (int i = 0; v.started && i < limit; ++i) {
                boundary(player, kind);
                // The verdict is looked at right after the boundary, because that is where the
                // player compares the machine with the recording. Breaking before the advance
                // leaves the machine at the frame the verdict speaks of.
                if (player.ended() || player.failed()) break;
                m.advance();
            }
            v.ended = player.ended();
            v.failed = player.failed();
            v.diverged = player.diverged();
            v.matched = player.matched_frames();
        }
        v.err = testing::internal::GetCapturedStderr();
        v.loads = m.loads;
        return v;
    }
};

// Walks through a complete 20-frame recording line by line, then plays it. The literal lines pin
// the file format: if one of them has to change, recordings already on disk no longer read the
// same way.
TEST_F(DiagnosticReplayTest, RecordingAndPlayback) {
    FakeMachine m;
    testing::internal::CaptureStderr();
    const std::string stem = record(m, 20, config());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(stem.empty()) << err;
    // Masking with all permission bits and comparing for equality means the folder must give its
    // owner full access and give group and others none; an extra bit fails the test just as a
    // missing one does.
    EXPECT_EQ(fs::status(dir / "replays").permissions() & fs::perms::all, fs::perms::owner_all);
    const std::string seg = segment_path(stem, 1);
    // The hour in the message fits the segment limits tested below: 360 segments of 600 frames are
    // 216,000 frames, which is 3,600 seconds at 60 frames a second.
    EXPECT_NE(err.find("[tolvane:diagnostics] recording " + seg + " (background writer; up to one hour, 256 MiB"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[tolvane:diagnostics] replay saved: " + stem + "-*.replay (segments 1..1, gaps=0)"),
              std::string::npos);
    const auto lines = lines_of(get(seg));
    // An assertion that stops the test, since the checks below index fixed lines and would read
    // past the end of a shorter file.
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "TOLVANE-REPLAY 1");
    EXPECT_EQ(lines[1], "BUILD aaaaaaaaaaaa 00000000000000ff Test Game");
    EXPECT_EQ(lines[2], "ROM 0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(lines[3].substr(0, 10), "SEGMENT 1 ");
    // Frame 0 and a checkpoint of 128 bytes; the size of the .state file is checked against the
    // same number further down.
    EXPECT_EQ(lines[4].substr(0, 8), "S 0 128 ");
    // The last letter tells why the checkpoint was taken: C opens a segment, while R follows a
    // machine state that was replaced in the middle of one.
    EXPECT_EQ(lines[4].back(), 'C');
    EXPECT_EQ(lines[5], "T 1 2 3 4 -5");
    EXPECT_EQ(lines[6], "N ");
    EXPECT_EQ(lines[7], "I 0 03fe 0 -1 -9223372036854775808 240 160 0 0 0 0 h");
    EXPECT_EQ(lines[8].substr(0, 4), "H 1 ");
    // "H 1 " takes 4 characters. Each of the three regions has a 16-digit hash, and a space stands
    // between them, so 3 * 17 counts one space too many and 1 is taken off: 54 in all.
    EXPECT_EQ(lines[8].size(), 4 + 3 * 17 - 1) << "RAM, notes, battery";
    // The end record names the number of frames run, not the last input: inputs go from 0 to 19
    // and the record says 20.
    EXPECT_EQ(lines[lines.size() - 2], "E 20");
    // The last line: the checksum of every line before it.
    const std::string text = get(seg);
    // Cuts off the last line and its line end, hence the extra 1. The line end of the record
    // before it stays, because the checksum covers it.
    const std::string records = text.substr(0, text.size() - lines.back().size() - 1);
    EXPECT_EQ(lines.back() + "\n", format_checksum_record(debug::replay_hash(records.data(), records.size())));
    EXPECT_EQ(fs::file_size(seg + ".state"), 128u);

    const Verdict v = play(seg);
    EXPECT_TRUE(v.started && v.ended && !v.failed) << v.err;
    // Twenty boundaries write twenty inputs but 19 fingerprints, H 1 to H 19, because a
    // fingerprint is written at the boundary after its frame. The end record stands in for the
    // missing twentieth.
    EXPECT_EQ(v.matched, 19u);
    EXPECT_EQ(v.loads, 1);
    EXPECT_NE(v.err.find("[tolvane:diagnostics] replaying " + seg), std::string::npos);
    EXPECT_NE(v.err.find("replay synchronized to checkpoint (segment 1, frame 0)"), std::string::npos) << v.err;
    EXPECT_NE(v.err.find("replay MATCHED: all 19 recorded frames reproduced bit-identically; the session ended normally"),
              std::string::npos)
        << v.err;
}

// The 601st frame starts segment 2 with its own checkpoint; the player follows the chain and
// only verifies that checkpoint, since the machine is already in that state.
TEST_F(DiagnosticReplayTest, SixHundredFramesASegment) {
    FakeMachine m;
    testing::internal::CaptureStderr();
    // 605 frames split into inputs 0 to 599 in segment 1 and 600 to 604 in segment 2.
    const std::string stem = record(m, 605, config());
    testing::internal::GetCapturedStderr();
    const auto one = lines_of(get(segment_path(stem, 1)));
    const auto two = lines_of(get(segment_path(stem, 2)));
    int h = 0;
    for (const auto& l : one) h += l[0] == 'H';
    // The fingerprint of frame 600 is taken at the same boundary that opens segment 2, yet it
    // belongs to the segment that holds its input. So segment 1 has H 1 to H 600, and segment 2
    // begins with a checkpoint rather than a fingerprint.
    EXPECT_EQ(h, 600);
    ASSERT_GE(one.size(), 2u);
    EXPECT_EQ(one[one.size() - 2].substr(0, 6), "H 600 ") << "no closing record";
    // A segment that was followed by another is sealed with its checksum but has no E record; that
    // record marks the end of the session.
    EXPECT_EQ(one.back().rfind("K ", 0), 0u);
    ASSERT_GE(two.size(), 8u);
    EXPECT_EQ(two[3].substr(0, 10), "SEGMENT 2 ");
    EXPECT_EQ(two[4].back(), 'C');
    EXPECT_EQ(two[6], "N ");
    EXPECT_EQ(two[7].substr(0, 6), "I 600 ");
    const Verdict v = play(segment_path(stem, 1));
    EXPECT_TRUE(v.ended && !v.failed) << v.err;
    // 600 fingerprints from segment 1 and 4 from segment 2, H 601 to H 604; input 604 is the last
    // and has none.
    EXPECT_EQ(v.matched, 604u);
    // One load for two checkpoints: the count would be 2 if the player loaded the checkpoint of
    // segment 2 instead of comparing it.
    EXPECT_EQ(v.loads, 1);
    // Starting at segment 2 (as after segment 1 was evicted) loads its checkpoint.
    const Verdict late = play(segment_path(stem, 2));
    EXPECT_TRUE(late.ended && !late.failed) << late.err;
    EXPECT_NE(late.err.find("synchronized to checkpoint (segment 2, frame 600)"), std::string::npos) << late.err;
}

// When segment 361 begins, segment 1 goes with its checkpoint file. (A loaded machine may make
// the writer fall behind; each resync then starts a segment early, so the test looks at the
// segments on disk rather than counting frames.)
TEST_F(DiagnosticReplayTest, AtMost360Segments) {
    put(p("config.ini"), "x");
    DiagnosticReplayConfig c = config();
    c.copy_files = {{p("config.ini"), ".config.ini"}};
    c.write_files = {{"args\n", ".args.txt"}};
    FakeMachine m;
    // A small RAM keeps each checkpoint and fingerprint cheap, as the loop below has to run at
    // least 216,000 frames before segment 361 can begin.
    m.ram.resize(8);
    testing::internal::CaptureStderr();
    std::string stem;
    {
        DiagnosticReplay rec;
        ASSERT_TRUE(rec.start_recording(c, m.host()));
        stem = rec.stem();
        // Frames the writer had no room for are not recorded: run until segment 361 is there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // The loop has no frame limit, because the number of frames needed depends on how well the
        // writer keeps up. The file system is asked once every 600 frames, the length of a
        // segment, so the check does not dominate the run. The deadline ends the loop when the
        // segment never appears, and the assertion on the newest number then reports it. Leaving
        // the scope destroys the recorder before the folder is read.
        for (int i = 0;; ++i) {
            boundary(rec);
            m.advance();
            if (i % 600 == 0 && (fs::exists(segment_path(stem, 361)) || std::chrono::steady_clock::now() > deadline))
                break;
        }
    }
    testing::internal::GetCapturedStderr();
    // Under load a segment number can be lost (its begin found no room); the window of the
    // newest 360 numbers holds everything that is left.
    std::vector<uint32_t> numbers;
    for (const auto& e : fs::directory_iterator(dir / "replays")) {
        std::string s;
        uint32_t n = 0;
        // The list must hold one number per segment, so this relies on the parser refusing the
        // .state files and the side files; if it took them, the count below would come out near
        // twice the limit.
        if (parse_segment_path(e.path().string(), &s, &n)) numbers.push_back(n);
    }
    ASSERT_FALSE(numbers.empty());
    const uint32_t newest = *std::max_element(numbers.begin(), numbers.end());
    // This must stop the test when it fails: the subtractions of 360 below are unsigned and would
    // wrap around for a smaller number.
    ASSERT_GE(newest, 361u);
    // The upper bound is the rule under test; the lower one leaves room for up to 60 lost numbers
    // while still catching a recorder that drops far too much.
    EXPECT_LE(numbers.size(), 360u);
    EXPECT_GE(numbers.size(), 300u);
    for (const uint32_t n : numbers) {
        // With 361 as the newest, the oldest number allowed is 2, so a full window holds exactly
        // 360 segments.
        EXPECT_GT(n, newest - 360) << n;
        EXPECT_TRUE(fs::exists(segment_path(stem, n) + ".state")) << n;
    }
    for (const char* suffix : {"", ".state"}) {
        EXPECT_FALSE(fs::exists(segment_path(stem, 1) + suffix)) << suffix;
        // The number just outside the window, which was the last to go when the newest segment
        // began.
        EXPECT_FALSE(fs::exists(segment_path(stem, newest - 360) + suffix)) << suffix;
        EXPECT_TRUE(fs::exists(segment_path(stem, newest) + suffix)) << suffix;
    }
    // The session's side files were made once and outlive the segment they came with.
    EXPECT_EQ(get(stem + ".config.ini"), "x");
    EXPECT_EQ(get(stem + ".args.txt"), "args\n");
    for (const char* suffix : {".config.ini", ".args.txt"})
        for (const uint32_t n : numbers) EXPECT_FALSE(fs::exists(segment_path(stem, n) + suffix)) << n << suffix;
}

// Each new checkpoint first evicts the oldest segments until the kept checkpoints and it fit
// the budget; the open segment is never evicted.
TEST_F(DiagnosticReplayTest, CheckpointBudgetEvictsOldestFirst) {
    const struct {
        uint64_t budget;
        int frames;
        std::vector<int> gone, kept;
    } cases[] = {
        {8ull << 20, 4 * 600 + 1, {1, 2, 3}, {4, 5}},
        {2ull << 20, 600, {}, {1}}, // one checkpoint over the budget: its segment stays
        {2ull << 20, 601, {1}, {2}},
    };
    // Checkpoints are 3 MiB each. In the first case 2401 frames open five segments; two
    // checkpoints take 6 MiB, a third would make 9 and pass the budget of 8, so 4 and 5 remain. In
    // the other two a single checkpoint already exceeds 2 MiB: after 600 frames segment 1 is still
    // open and stays, and frame 601 opens segment 2, which pushes it out.
    for (const auto& k : cases) {
        DiagnosticReplayConfig c = config();
        c.checkpoint_budget = k.budget;
        FakeMachine m;
        m.checkpoint_size = 3ull << 20;
        testing::internal::CaptureStderr();
        const std::string stem = record(m, k.frames, c);
        testing::internal::GetCapturedStderr();
        for (int n : k.gone) EXPECT_FALSE(fs::exists(segment_path(stem, n) + ".state")) << k.frames << " " << n;
        for (int n : k.kept) EXPECT_TRUE(fs::exists(segment_path(stem, n) + ".state")) << k.frames << " " << n;
        // Each case starts without a folder, so files left by the one before cannot satisfy or
        // break its checks.
        fs::remove_all(dir / "replays");
    }
}

// With a folder budget the earlier sessions make room first (down to half of it, the oldest
// first), and the session drops its own oldest segments to keep the whole folder within it.
TEST_F(DiagnosticReplayTest, FolderBudgetHoldsAcrossSessions) {
    const fs::path replays = dir / "replays";
    fs::create_directories(replays);
    // Plants an earlier session that consists of one 6 MiB checkpoint file. The stream is a
    // temporary and closes at the end of its statement, so the file is fully written before its
    // time is set back; a later write would make it look new again. The names and the file times
    // put the two sessions in the same order.
    const auto plant = [&](const std::string& stem, int age_minutes) {
        const fs::path f = replays / (stem + "-000001.replay.state");
        std::ofstream(f, std::ios::binary) << std::string(6u << 20, 's');
        fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::minutes(age_minutes));
    };
    plant("game-20260101-100000-11", 60);
    plant("game-20260101-110000-12", 30);
    put((replays / "notes.txt").string(), "kept");
    DiagnosticReplayConfig c = config();
    // Half of 16 MiB is 8. The planted sessions hold 12 MiB together, so removing the older one
    // leaves 6 and is enough, which is why the message speaks of one session.
    c.folder_budget = 16ull << 20;
    FakeMachine m;
    m.checkpoint_size = 1ull << 20;
    testing::internal::CaptureStderr();
    // 7201 frames open 13 segments with 1 MiB checkpoints. The session kept from before leaves
    // about 10 MiB of the budget, so this one has to give up segments of its own.
    const std::string stem = record(m, 12 * 600 + 1, c);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(stem.empty()) << err;
    EXPECT_NE(err.find("removed the 1 oldest recorded session(s) (6.0 MiB)"), std::string::npos) << err;
    EXPECT_NE(err.find("all recordings within 16 MiB"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(replays / "game-20260101-100000-11-000001.replay.state"));
    EXPECT_TRUE(fs::exists(replays / "game-20260101-110000-12-000001.replay.state"));
    // A file that does not belong to a recording survives the clearing, although the total below
    // counts it.
    EXPECT_EQ(get((replays / "notes.txt").string()), "kept");
    uint64_t total = 0;
    // Adds up every file in the folder, the earlier session included, because the budget is for
    // the folder and not for one session.
    for (const auto& e : fs::directory_iterator(replays)) total += fs::file_size(e.path());
    EXPECT_LE(total, c.folder_budget);
    // The newest segments stay and the oldest went, so the recording still plays from one.
    EXPECT_TRUE(fs::exists(segment_path(stem, 13)));
    EXPECT_FALSE(fs::exists(segment_path(stem, 1)));
    EXPECT_FALSE(fs::exists(segment_path(stem, 1) + ".state"));
}

TEST_F(DiagnosticReplayTest, CheckpointSizeLimit) {
    // The two sizes lie on either side of the limit: one byte under 16 MiB is recorded whole,
    // while exactly 16 MiB is refused.
    for (const uint64_t size : {(16ull << 20) - 1, 16ull << 20}) {
        FakeMachine m;
        m.checkpoint_size = size;
        testing::internal::CaptureStderr();
        const std::string stem = record(m, 3, config());
        const std::string err = testing::internal::GetCapturedStderr();
        const bool refused = size == 16ull << 20;
        // Compares two truth values, so the message must appear for the refused size and must be
        // absent for the other.
        EXPECT_EQ(err.find("replay capture stopped: machine checkpoint exceeds the replay queue") != std::string::npos,
                  refused)
            << size << err;
        if (!refused) {
            EXPECT_EQ(fs::file_size(segment_path(stem, 1) + ".state"), size);
        }
        fs::remove_all(dir / "replays");
    }
}

// A state load during a frame: that frame ends with X, and its checkpoint ('R') goes into the
// same segment before the next input; the player loads it.
TEST_F(DiagnosticReplayTest, StateReplacedDuringAFrame) {
    FakeMachine m;
    testing::internal::CaptureStderr();
    // The hook runs before the boundary, so the change falls between the input of frame 5 and
    // boundary 6. The raised epoch is what tells the recorder that the state was replaced; the
    // changed byte gives the new checkpoint something the playing machine could not reach by
    // itself.
    const std::string stem = record(m, 12, config(), [](int i, FakeMachine& fm) {
        if (i == 6) {
            fm.ram[3] = 0x55; // what a loaded state would bring
            ++fm.epoch;
        }
    });
    testing::internal::GetCapturedStderr();
    const auto lines = lines_of(get(segment_path(stem, 1)));
    std::string letters;
    for (std::size_t i = 4; i < lines.size(); ++i) letters += lines[i][0];
    // Inputs 0 to 5 come first, each but the last followed by its fingerprint; X takes the place
    // of H 6. Then S and T restore the machine, and input 6 follows without an N, which is written
    // once at the start of the segment. Six more inputs with five fingerprints lead to the end
    // record and the checksum.
    EXPECT_EQ(letters, "STNIHIHIHIHIHIXSTIHIHIHIHIHIEK");
    // The second S is the sixteenth letter, so its line is 15 after the first record.
    EXPECT_EQ(lines[4 + 15].back(), 'R');
    const Verdict v = play(segment_path(stem, 1));
    EXPECT_TRUE(v.ended && !v.failed) << v.err;
    // One load for the checkpoint that opens the segment and one for the replaced state. Both are
    // needed, as the playing machine does not go through the hook.
    EXPECT_EQ(v.loads, 2);
    EXPECT_NE(v.err.find("replay restored recorded checkpoint (segment 1, frame 6)"), std::string::npos) << v.err;
}

// A boundary reached again without a new frame writes nothing, and neither does the next begin.
TEST_F(DiagnosticReplayTest, RepeatedBoundary) {
    FakeMachine m;
    DiagnosticReplay rec;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(rec.start_recording(config(), m.host()));
    // Before the first boundary there is nothing to repeat, even though recording has started.
    EXPECT_FALSE(rec.repeated_boundary());
    boundary(rec);
    EXPECT_TRUE(rec.repeated_boundary());
    boundary(rec); // no frame ran
    m.advance();
    // Advancing the machine is enough to clear the state; no call to the recorder is needed in
    // between.
    EXPECT_FALSE(rec.repeated_boundary());
    boundary(rec);
    const std::string stem = rec.stem();
    rec.shutdown();
    testing::internal::GetCapturedStderr();
    std::string letters;
    for (const auto& l : lines_of(get(segment_path(stem, 1)))) letters += l[0];
    // Here the header lines are included, giving T, B, R and S. Three boundary calls leave two
    // inputs with one fingerprint between them: the middle call ran at the same frame and added no
    // record.
    EXPECT_EQ(letters, "TBRSSTNIHIEK");
}

TEST_F(DiagnosticReplayTest, NoWritableFolder) {
    put(p("file"), "x");
    DiagnosticReplayConfig c = config();
    // The parent of the folder is a plain file, so the folder cannot be created whatever rights
    // the user running the test has.
    c.output_dir = p("file") + "/replays";
    FakeMachine m;
    DiagnosticReplay rec;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rec.start_recording(c, m.host()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[tolvane:diagnostics] replay capture disabled: no writable diagnostics directory"),
              std::string::npos);
    EXPECT_FALSE(rec.recording());
    // A probe name already taken (here by a link to another file) is never written through.
    fs::create_directories(dir / "replays");
    put(p("target"), "keep");
    // The name contains the process id, so the test can work out in advance which probe file the
    // recorder will want. The link leads to a file whose content would show a write that followed
    // it.
    fs::create_symlink(p("target"), dir / "replays" / (".probe-" + std::to_string(::getpid())));
    DiagnosticReplay again;
    testing::internal::CaptureStderr();
    // A taken probe name must not turn recording off either: the folder itself can be written.
    EXPECT_TRUE(again.start_recording(config(), m.host()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(get(p("target")), "keep");
}

// With a slow disk the ring fills: the recorder marks a gap, waits for room and starts a new
// segment from a fresh checkpoint; the player loads that checkpoint after the gap.
TEST_F(DiagnosticReplayTest, WriterFallsBehindAndResumes) {
    ::setenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US", "20000", 1);
    FakeMachine m;
    // A region of 4 MiB makes each frame's data large, so the ring fills after a few frames
    // instead of thousands.
    m.ram.assign(4u << 20, 0);
    DiagnosticReplay rec;
    testing::internal::CaptureStderr();
    DiagnosticReplayConfig slow = config();
    // The settings are read while the variable is set and the delay is kept in the configuration,
    // so the variable can be removed as soon as recording has started.
    slow.writer_test_delay = tolvane::platform::read_settings().session.diagnostics_test_writer_delay_us;
    const bool started = rec.start_recording(slow, m.host());
    ::unsetenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US");
    // Asserted after the variable is removed: a failure here returns from the test at once and
    // would otherwise leave the delay set for the tests that follow.
    ASSERT_TRUE(started);
    // Runs until segment 2 is on disk, the sign that the recorder has resumed, with 400 frames as
    // the upper bound. The pause of 5 ms is shorter than the writer's delay of 20 ms, so the ring
    // can still fill, but it gives the writer time to make room again.
    for (int i = 0; i < 400 && !fs::exists(segment_path(rec.stem(), 2)); ++i) {
        boundary(rec);
        m.advance();
        m.ram[i % 997] ^= 0x5A; // keep the region changing
        usleep(5000);
    }
    // A few frames after the new checkpoint, so that segment 2 is a working recording and not just
    // an opening.
    for (int i = 0; i < 5; ++i) {
        boundary(rec);
        m.advance();
    }
    const std::string stem = rec.stem();
    rec.shutdown();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("storage fell behind at frame "), std::string::npos) << err;
    EXPECT_NE(err.find("replay resumes with a new checkpoint (gaps=1)"), std::string::npos) << err;
    EXPECT_NE(err.find("replay resumed at frame "), std::string::npos) << err;
    EXPECT_NE(err.find(" with a new checkpoint in segment 2; frames "), std::string::npos) << err;
    const auto one = lines_of(get(segment_path(stem, 1)));
    const auto two = lines_of(get(segment_path(stem, 2)));
    ASSERT_GE(one.size(), 2u);
    // The gap mark is the last record before the checksum, in the place where a finished session
    // has its E record.
    EXPECT_EQ(one[one.size() - 2], "G");
    EXPECT_EQ(one.back().rfind("K ", 0), 0u) << "the interrupted segment is sealed too";
    ASSERT_GE(two.size(), 5u);
    // The checkpoint after a gap is an ordinary opening one, marked C, because it starts a segment
    // of its own.
    EXPECT_EQ(two[4].back(), 'C');
}

// A writer that never gets room for the resync's checkpoint before the session ends: the
// recording is not said to resume; the end says which frames it lacks.
TEST_F(DiagnosticReplayTest, WriterThatNeverCatchesUpIsSaid) {
    ::setenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US", "200000", 1);
    FakeMachine m;
    m.ram.assign(4u << 20, 0);
    DiagnosticReplay rec;
    testing::internal::CaptureStderr();
    DiagnosticReplayConfig slow = config();
    slow.writer_test_delay = tolvane::platform::read_settings().session.diagnostics_test_writer_delay_us;
    const bool started = rec.start_recording(slow, m.host());
    ::unsetenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US");
    ASSERT_TRUE(started);
    // Eight frames of 4 MiB fill the ring; the few after them find no room.
    for (int i = 0; i < 12; ++i) {
        boundary(rec);
        m.advance();
        m.ram[i] ^= 0x5A;
    }
    rec.shutdown();
    const std::string err = testing::internal::GetCapturedStderr();
    // Without a gap the checks that follow would say nothing, so the test stops here if the writer
    // kept up.
    ASSERT_NE(err.find("storage fell behind at frame "), std::string::npos) << err;
    EXPECT_EQ(err.find("replay resumed at frame "), std::string::npos) << err;
    EXPECT_NE(err.find("replay did not resume after the gap at frame "), std::string::npos) << err;
    EXPECT_NE(err.find(": the writer had no room for a new checkpoint before the session ended, so frames "),
              std::string::npos)
        << err;
}

// Every verdict of the player, from a recording changed one way at a time.
TEST_F(DiagnosticReplayTest, PlaybackVerdicts) {
    FakeMachine m;
    testing::internal::CaptureStderr();
    const std::string stem = record(m, 20, config());
    testing::internal::GetCapturedStderr();
    const std::string seg = segment_path(stem, 1);
    // Both files are kept in memory because the cases overwrite them on disk and build their
    // variants from these copies.
    const std::string original = get(seg), state = get(seg + ".state");
    const auto all = lines_of(original);
    ASSERT_EQ(all.back().rfind("K ", 0), 0u) << "the writer ends a segment with its checksum";
    // The records, less the checksum line; an edit of them is sealed again, as the writer would
    // have sealed it, so each case reaches the check it is about.
    const std::vector<std::string> lines(all.begin(), all.end() - 1);
    // Replaces a single record and seals the result. Without the new checksum an edit could be
    // reported as damage instead of the fault the case is named after.
    auto with = [&](std::size_t at, const std::string& line) {
        auto l = lines;
        l[at] = line;
        return replay_test::sealed(join(l));
    };
    // Keeps the records before the given index and seals them. An index of 4 leaves the header
    // alone, and 6 leaves the header with S and T but no input.
    auto without_from = [&](std::size_t at) {
        return replay_test::sealed(join(std::vector<std::string>(lines.begin(), lines.begin() + at)));
    };
    std::string other_time = original;
    // The text searched for is 11 characters long counting its leading line end, so the position
    // is that of the first character after the segment number.
    const std::size_t stamp = other_time.find("\nSEGMENT 1 ") + 11;
    // Swaps one digit for another, so the line keeps its form and the old checksum alone gives the
    // change away. That is why the case fails at frame 20, after the records have been played.
    other_time[stamp] = other_time[stamp] == '1' ? '2' : '1';
    // From index 8 on, fingerprints and inputs alternate, so H n stands at 8 + 2 * (n - 1) and H
    // 10 at 26. The last input is the next to last record, just before E.
    const std::size_t first_h = 8, last_i = lines.size() - 2, h10 = first_h + 2 * 9;
    std::string flipped_state = state;
    // One bit changes and the size stays 128 bytes, so comparing sizes would not notice it; the
    // case with the shortened file covers the other way.
    flipped_state[40] ^= 1;
    // One character of difference in a cut can change the verdict. Cutting at the last input
    // leaves H 19 as the final record, which plays as a match of 19 frames; keeping that input as
    // well gives INCOMPLETE, since no fingerprint follows it. A new case needs its expected text
    // together with both flags, because a divergence and a damaged file both count as failed.
    const struct {
        const char* what;
        std::string text, state;
        std::string want;
        bool diverged;
        bool ended;
    } cases[] = {
        {"changed hash", with(first_h, "H 1 0 0 0"), state, "FIRST DIVERGENCE after recorded frame 1 (machine frame 1, 0 frames matched; last checkpoint segment 1 frame 0): RAM=DIFFERS notes=DIFFERS save=DIFFERS", true, false},
        {"damaged checkpoint", original, flipped_state, "replay FAILED at frame 0: missing or damaged machine checkpoint in segment 1", false, false},
        {"short checkpoint file", original, state.substr(0, 100), "missing or damaged machine checkpoint in segment 1", false, false},
        {"no fingerprint after the last input", without_from(last_i + 1), state, "INCOMPLETE: the final recorded input has no fingerprint", false, false},
        {"cut at a segment boundary", without_from(last_i), state, "replay MATCHED: all 19 recorded frames reproduced bit-identically (last segment 1)", false, true},
        {"no checkpoint first", with(4, "G"), state, "segment 1 does not begin with a machine checkpoint", false, false},
        {"unknown record", with(6, "Z 1"), state, "replay FAILED at frame 0: unexpected record: Z 1", false, false},
        {"bad native keys", with(6, "N 0x1a"), state, "invalid native-set record: N 0x1a", false, false},
        {"bad header", with(0, "TOLVANE-REPLAY 2"), state, "invalid or truncated replay header in " + seg, false, false},
        {"other ROM", with(2, "ROM ffff"), state, "recorded ROM ffff differs from the loaded ROM 0123456789abcdef0123456789abcdef01234567", false, false},
        {"bad checkpoint record", with(4, "S 0 0 1 C"), state, "invalid checkpoint record: S 0 0 1 C", false, false},
        {"bad input record", with(7, "I 0 3ff 0 -1 0 2000 160 880 880 0 0 h"), state, "invalid input record: I 0 3ff 0 -1 0 2000 160 880 880 0 0 h", false, false},
        {"bad fingerprint record", with(first_h, "H one"), state, "invalid fingerprint record: H one", false, false},
        {"other fingerprint layout", with(first_h, "H 1 0 0"), state, "fingerprint layout differs from this build (2 recorded regions, 3 here)", false, false},
        {"timing refused", with(5, "T 9"), state, "invalid scheduling record for the checkpoint", false, false},
        {"other frame", with(7, "I 5 3fe 0 -1 -9223372036854775808 240 160 0 0 0 0 h"), state, "FIRST DIVERGENCE: recorded input for frame 5 but the machine reached frame 0", true, false},
        {"other boundary kind", with(9, lines[9].substr(0, lines[9].size() - 1) + "l"), state, "FIRST DIVERGENCE: frame 1 reached at the present hook but recorded at the runner loop", true, false},
        {"build differs", with(1, "BUILD bbbbbbbbbbbb 00000000000000ff Test Game"), state, "WARNING: recorded BUILD bbbbbbbbbbbb 00000000000000ff Test Game; replaying with BUILD aaaaaaaaaaaa 00000000000000ff. A divergence may be a build difference.", false, true},
        {"CR LF line ends", [&] { std::string t; for (const auto& l : all) t += l + "\r\n"; return t; }(), state, "replay MATCHED: all 19 recorded frames", false, true},
        {"an empty line before the end", with(last_i, ""), state, "replay FAILED at frame 19: segment 1 holds an empty line before its end (the file is damaged)", false, false},
        {"a changed byte under the old checksum", other_time, state, "replay FAILED at frame 20: segment 1 is damaged: its checksum does not match its records", false, false},
        // A crash after the last frame leaves the last segment unsealed: it plays, and says so.
        {"no checksum line", join(lines), state, "segment 1 ends without its checksum line (the recording was cut off)", false, true},
        {"a record after the checksum line", original + "E 20\n", state, "replay FAILED at frame 20: segment 1 holds records after its checksum line (the file is damaged)", false, false},
        {"a checksum line of another form", join(lines) + "K 12\n", state, "replay FAILED at frame 20: invalid checksum record: K 12", false, false},
        {"end record without its line end", join(lines).substr(0, join(lines).size() - 1), state, "replay FAILED at frame 20: truncated recording: the last line of segment 1 is cut off: E 20", false, false},
        {"cut inside a fingerprint", original.substr(0, original.find(lines[first_h]) + 20), state, "truncated recording: the last line of segment 1 is cut off: " + lines[first_h].substr(0, 20), false, false},
        {"cut inside the header", original.substr(0, original.find("ROM ") + 6), state, "invalid or truncated replay header in " + seg, false, false},
        {"header only", without_from(4), state, "replay FAILED at frame 0: truncated recording: segment 1 holds no recorded frame", false, false},
        {"checkpoint without its input", without_from(6), state, "truncated recording: segment 1 ends inside a frame's records, before its input record", false, false},
        {"end record of another frame", with(lines.size() - 1, "E 7"), state, "replay FAILED at frame 20: truncated recording: the end record names frame 7 but the recorded frames end at frame 20", false, false},
        {"frames lost before the end record", replay_test::sealed(join(std::vector<std::string>(lines.begin(), lines.begin() + h10 + 1)) + "E 20\n"), state, "replay FAILED at frame 10: truncated recording: the end record names frame 20 but the recorded frames end at frame 10", false, false},
        {"end record with words", with(lines.size() - 1, "E 20 done"), state, "unexpected record: E 20 done", false, false},
        {"end letter alone", with(lines.size() - 1, "E"), state, "unexpected record: E", false, false},
        {"gap letter with words", with(6, "Gone"), state, "replay FAILED at frame 0: unexpected record: Gone", false, false},
        {"frame mark without a frame", with(first_h, "X"), state, "replay FAILED at frame 1: unexpected record: X", false, false},
    };
    for (const auto& c : cases) {
        // Both files are written for every case, since the one before may have altered either of
        // them.
        put(seg, c.text);
        put(seg + ".state", c.state);
        const Verdict v = play(seg);
        EXPECT_NE(v.err.find(c.want), std::string::npos) << c.what << ":\n" << v.err;
        EXPECT_EQ(v.diverged, c.diverged) << c.what;
        EXPECT_EQ(v.ended, c.ended) << c.what;
        // A playback ends or fails, never both and never neither, within the boundaries that play
        // allows.
        EXPECT_EQ(v.failed, !c.ended) << c.what;
        if (!c.ended) {
            // Searching from the front and from the back finds the same place when the line occurs
            // once.
            EXPECT_EQ(v.err.find("replay FAILED"), v.err.rfind("replay FAILED")) << "one FAILED line";
        }
    }
}

TEST_F(DiagnosticReplayTest, BookkeepingDifferenceIsNoDivergence) {
    FakeMachine m;
    testing::internal::CaptureStderr();
    // The hook marks the notes before every boundary of the recording, while the playing machine
    // runs without it, so the notes region differs and the other regions agree.
    const std::string stem = record(m, 8, config(), [](int, FakeMachine& fm) { fm.host_notes[0] = 1; });
    testing::internal::GetCapturedStderr();
    const Verdict v = play(segment_path(stem, 1));
    EXPECT_TRUE(v.ended && !v.failed) << v.err;
    // Eight boundaries give seven fingerprints, and all count as matched despite the differing
    // notes.
    EXPECT_EQ(v.matched, 7u);
    std::size_t notes = 0;
    // Each search begins one character after the last find, so every printed note is counted once.
    for (std::size_t at = v.err.find("host bookkeeping differs (notes)"); at != std::string::npos;
         at = v.err.find("host bookkeeping differs (notes)", at + 1))
        ++notes;
    EXPECT_EQ(notes, 3u) << "the note is printed for the first three frames only";
}

TEST_F(DiagnosticReplayTest, StartSegments) {
    // The name is well formed, so the player gets as far as looking for the file and names the
    // full path in its message.
    const Verdict missing = play(p("game-20260101-000000-1-000003.replay"));
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.err.find("[tolvane:diagnostics] replay segment not found: " + p("game-20260101-000000-1-000003.replay")),
              std::string::npos)
        << missing.err;
    // This file does not exist either, yet the complaint is about the name: a segment number needs
    // six digits, and that is checked first.
    const Verdict bad = play(p("game-3.replay"));
    EXPECT_FALSE(bad.started);
    EXPECT_NE(bad.err.find("replay path must name a <stem>-NNNNNN.replay segment"), std::string::npos) << bad.err;
    // A folder with a valid segment name exists, so it is not reported as missing, but it cannot
    // be read as a segment. The .state file beside it is a real file, which leaves the folder as
    // the reason for the refusal.
    fs::create_directories(p("pipe-000001.replay"));
    put(p("pipe-000001.replay.state"), "");
    const Verdict folder = play(p("pipe-000001.replay"));
    EXPECT_FALSE(folder.started);
    EXPECT_NE(folder.err.find("cannot open " + p("pipe-000001.replay") + " and its .state checkpoint file"),
              std::string::npos)
        << folder.err;
}

} // namespace
