// Diagnostics recordings made and played back by the real program, headless: the demo
// cartridge and a public test cartridge reproduce bit for bit, and every way a recording can
// be damaged or disagree with the machine ends in its own verdict and exit code.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "program_helpers.h"
#include "runtime/session/replay_hash.h"
#include "runtime/session/replay_segment.h"

using program_test::has_line;
using program_test::read_text;
using program_test::Scratch;
namespace fs = std::filesystem;

namespace {

struct Cartridge {
    std::string name;
    std::vector<std::string> args; // everything but the run's own options
};

// The demo with a game.toml of its own in the scratch folder; a public cartridge by its
// options. Battery files stay in the scratch folder.
Cartridge demo(const Scratch& s) { return {"demo", {"--no-window", program_test::Demo(s).toml.string()}}; }

Cartridge public_cartridge(const Scratch& s, const std::string& rel) {
    const fs::path rom = tolvane_test::testdata_file(rel);
    return {rel, {"--no-window", "--rom", rom.string(), "--rom-sha1", program_test::sha1_of_file(rom), "--bios",
                  tolvane_test::project_bios().string(), "--save-path", (s.dir / "public.sav").string()}};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string join(const std::vector<std::string>& lines, const char* end = "\n") {
    std::string out;
    for (const auto& l : lines) out += l + end;
    return out;
}

// The records of a segment, less its closing checksum line.
std::vector<std::string> records_of(const std::string& text) {
    std::vector<std::string> lines = lines_of(text);
    EXPECT_FALSE(lines.empty() || lines.back().rfind("K ", 0) != 0) << "a segment ends with its checksum line";
    if (!lines.empty()) lines.pop_back();
    return lines;
}

// Records sealed with the checksum line the writer would end them with: an edit made whole,
// so the check a case is about is reached.
std::string sealed(const std::string& records) {
    return records + tolvane::format_checksum_record(tolvane::debug::replay_hash(records.data(), records.size()));
}

struct Replays {
    const Scratch& s;
    Cartridge c;
    std::vector<std::string> env() const { return {"XDG_STATE_HOME=" + (s.dir / "state").string()}; }
    // The battery saves in the scratch folder and their bytes.
    std::map<fs::path, std::string> battery_files() const {
        std::map<fs::path, std::string> out;
        for (const auto& f : fs::recursive_directory_iterator(s.dir))
            if (f.is_regular_file() && f.path().extension() == ".sav") out[f.path()] = read_text(f.path());
        return out;
    }

    // Records `frames` frames; the first segment's path, or empty when the run or its capture
    // failed, so a broken recording is reported as such and never played.
    std::string record(int frames, std::vector<std::string> more = {}, std::vector<std::string> more_env = {}) const {
        std::vector<std::string> a = c.args;
        a.insert(a.end(), {"--frames", std::to_string(frames)});
        a.insert(a.end(), more.begin(), more.end());
        auto e = env();
        e.push_back("TOLVANE_DIAGNOSTICS=1");
        e.insert(e.end(), more_env.begin(), more_env.end());
        // An unthrottled run outruns the background writer on a busy machine, which then drops
        // frames and starts a new segment, as it must; these tests want a recording without
        // gaps, so such a run is made again, without idle-loop elision: the cartridges spend
        // most of a frame waiting for the display, and a run that skips the waits outruns the
        // writer every time (what a frame shows does not depend on it).
        const fs::path replays = s.dir / "state" / "GelvoBimBamQuarn" / "replays";
        // A run made again starts from the battery files the first one found: the demo counts
        // its boots in its save, so a retry would otherwise draw another count.
        const std::map<fs::path, std::string> saves = battery_files();
        auto r = s.run(a, {}, e);
        for (int again = 0; again < 8 && has_line(r.output, "[tolvane:diagnostics] storage fell behind at frame "); ++again) {
            if (again == 0) e.insert(e.end(), {"TOLVANE_IDLE_ELISION=0", "TOLVANE_VCOUNT_SPIN_ELISION=0"});
            fs::remove_all(replays);
            for (const auto& [path, bytes] : battery_files())
                if (!saves.count(path)) fs::remove(path);
            for (const auto& [path, bytes] : saves) std::ofstream(path, std::ios::binary) << bytes;
            r = s.run(a, {}, e);
        }
        if (r.exit_code != 0 || has_line(r.output, "[tolvane:diagnostics] replay capture ")) {
            ADD_FAILURE() << "recording run failed (exit " << r.exit_code << "):\n" << r.output;
            return {};
        }
        for (const auto& f : fs::directory_iterator(replays)) {
            const std::string p = f.path().string();
            if (p.size() > 14 && p.compare(p.size() - 14, 14, "-000001.replay") == 0) return p;
        }
        ADD_FAILURE() << "no segment recorded:\n" << r.output;
        return {};
    }

    tolvane::platform::SpawnResult play(const std::string& segment, std::vector<std::string> more = {},
                                        std::vector<std::string> more_env = {}) const {
        std::vector<std::string> a = c.args;
        a.insert(a.end(), {"--replay-diagnostic", segment});
        a.insert(a.end(), more.begin(), more.end());
        auto e = env();
        e.insert(e.end(), more_env.begin(), more_env.end());
        return s.run(a, {}, e);
    }
};

TEST(ReplayRun, RecordedRunsPlayBackMatched) {
    Scratch s("replay_matched");
    for (const Cartridge& c : {demo(s), public_cartridge(s, "gba-tests/arm/arm.gba")}) {
        fs::remove_all(s.dir / "state");
        const Replays r{s, c};
        const std::string seg = r.record(150);
        ASSERT_FALSE(seg.empty());
        EXPECT_EQ(fs::status(fs::path(seg).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
        const auto lines = records_of(read_text(seg));
        ASSERT_GE(lines.size(), 10u) << c.name;
        EXPECT_EQ(lines.back(), "E 150") << c.name;
        // The session's side files are named by its stem, not by a segment.
        std::string stem;
        uint32_t number = 0;
        ASSERT_TRUE(tolvane::parse_segment_path(seg, &stem, &number));
        EXPECT_TRUE(fs::exists(stem + ".game.toml") || c.name != "demo");
        EXPECT_TRUE(has_line(read_text(stem + ".args.txt"), "--frames\n150\n")) << c.name;
        const auto p = r.play(seg);
        EXPECT_EQ(p.exit_code, 0) << c.name << "\n" << p.output;
        EXPECT_TRUE(has_line(p.output, "[tolvane:diagnostics] replaying " + seg + "\n")) << p.output;
        EXPECT_TRUE(has_line(p.output, "[tolvane:diagnostics] replay synchronized to checkpoint (segment 1, frame 1)\n"))
            << p.output;
        EXPECT_TRUE(has_line(p.output, "replay MATCHED: all 149 recorded frames reproduced bit-identically; the "
                                       "session ended normally\n"))
            << c.name << "\n" << p.output;
        // CR LF line ends read the same.
        const std::string original = read_text(seg);
        s.write(fs::relative(seg, s.dir).string(), join(lines_of(original), "\r\n"));
        const auto crlf = r.play(seg);
        EXPECT_EQ(crlf.exit_code, 0) << crlf.output;
        EXPECT_TRUE(has_line(crlf.output, "replay MATCHED: all 149 recorded frames")) << crlf.output;
    }
}

// Keys from the demo player or a key trace change between one frame's fingerprint and the
// next frame's input, so a headless recording driven by them plays back matched, and recording
// leaves what the game does with them unchanged. A playback keeps them off.
TEST(ReplayRun, ScriptedInputPlaysBackMatched) {
    Scratch s("replay_scripted");
    const Replays r{s, demo(s)};
    const fs::path trace = s.write("keys.trace", "# tolvane-keyinput-v1\n10,0x03EF\n40,0x03DF\n90,0x03FE\n130,0x03FF\n");
    const fs::path save = s.dir / "demo" / "demo.sav";
    const fs::path other_trace = s.write("other.trace", "# tolvane-keyinput-v1\n5,0x03F7\n60,0x03BF\n120,0x037F\n");
    const std::vector<std::string> other = {"TOLVANE_DEMO_INPUT=campaign-combat",
                                            "TOLVANE_INPUT_REPLAY=" + other_trace.string()};
    const struct {
        const char* what;
        std::string env;
    } cases[] = {
        {"demo walk", "TOLVANE_DEMO_INPUT=walk"},
        {"demo campaign", "TOLVANE_DEMO_INPUT=campaign"},
        {"key trace", "TOLVANE_INPUT_REPLAY=" + trace.string()},
    };
    for (const auto& c : cases) {
        fs::remove_all(s.dir / "state");
        const fs::path plain = s.dir / "plain.png", recorded = s.dir / "recorded.png";
        fs::remove(save);
        auto args = r.c.args;
        args.insert(args.end(), {"--frames", "200", "--dump-png", plain.string()});
        ASSERT_EQ(s.run(args, {}, {c.env}).exit_code, 0) << c.what;
        fs::remove(save);
        const std::string seg = r.record(200, {"--dump-png", recorded.string()}, {c.env});
        ASSERT_FALSE(seg.empty()) << c.what;
        EXPECT_TRUE(read_text(plain) == read_text(recorded)) << c.what << ": recording changed the run";
        // The scripted keys reached the recording: its input records hold more than one key word.
        std::set<std::string> keys;
        for (const auto& l : lines_of(read_text(seg)))
            if (l.rfind("I ", 0) == 0) keys.insert(l.substr(l.find(' ', 2) + 1, 4));
        EXPECT_GT(keys.size(), 1u) << c.what;
        // Played back alone or with other scripted keys: the recorded keys are the ones that count.
        for (const std::vector<std::string>& env : {std::vector<std::string>{}, other}) {
            const auto p = r.play(seg, {}, env);
            EXPECT_EQ(p.exit_code, 0) << c.what << "\n" << p.output;
            EXPECT_TRUE(has_line(p.output, "replay MATCHED: all 199 recorded frames")) << c.what << "\n" << p.output;
        }
    }
}

// A writer held up by a slow disk: the recorder's promise of a new checkpoint is kept or the
// session's end says it was not, naming the frames the recording lacks.
TEST(ReplayRun, AGapSaysWhetherTheRecordingResumed) {
    Scratch s("replay_gap");
    const Replays r{s, demo(s)};
    auto a = r.c.args;
    a.insert(a.end(), {"--frames", "1500"});
    auto e = r.env();
    e.insert(e.end(), {"TOLVANE_DIAGNOSTICS=1", "TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US=20000"});
    const auto run = s.run(a, {}, e);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    ASSERT_TRUE(has_line(run.output, "replay resumes with a new checkpoint (gaps=1)")) << run.output;
    const bool resumed = has_line(run.output, "[tolvane:diagnostics] replay resumed at frame ");
    const bool not_resumed = has_line(run.output, "[tolvane:diagnostics] replay did not resume after the gap at frame ");
    EXPECT_TRUE(resumed || not_resumed) << run.output;
    if (not_resumed) {
        EXPECT_TRUE(has_line(run.output, "before the session ended, so frames ")) << run.output;
        EXPECT_TRUE(has_line(run.output, " to 1500 were not recorded\n")) << run.output;
    }
}

// A run killed while its writer is held up leaves no segment without its header: whatever
// segment it made plays back as far as it got.
TEST(ReplayRun, KilledRunLeavesNoHeaderlessSegment) {
    Scratch s("replay_killed");
    const Replays r{s, demo(s)};
    auto a = r.c.args;
    a.insert(a.end(), {"--frames", "100000"});
    auto e = r.env();
    e.insert(e.end(), {"TOLVANE_DIAGNOSTICS=1", "TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US=30000000"});
    const auto run = s.run(a, {}, e, 3000);
    ASSERT_TRUE(run.timed_out) << run.output;
    const fs::path replays = s.dir / "state" / "GelvoBimBamQuarn" / "replays";
    if (!fs::exists(replays)) GTEST_SKIP() << "killed before recording started";
    for (const auto& f : fs::directory_iterator(replays)) {
        const std::string name = f.path().filename().string();
        EXPECT_NE(f.path().extension(), ".part") << "a passing file under the final name's folder: " << name;
        if (f.path().extension() != ".replay") continue;
        const auto lines = lines_of(read_text(f.path()));
        ASSERT_GE(lines.size(), 4u) << name;
        EXPECT_EQ(lines[0], "TOLVANE-REPLAY 1") << name;
        EXPECT_EQ(lines[3].rfind("SEGMENT 1 ", 0), 0u) << name;
        EXPECT_TRUE(fs::exists(f.path().string() + ".state")) << name;
        const auto p = r.play(f.path().string());
        EXPECT_FALSE(has_line(p.output, "invalid or truncated replay header")) << p.output;
    }
}

// The ways a recording ends early or disagrees with the machine, each with its verdict.
TEST(ReplayRun, DamagedRecordings) {
    Scratch s("replay_damaged");
    const Replays r{s, demo(s)};
    const std::string seg = r.record(60);
    ASSERT_FALSE(seg.empty());
    const std::string text = read_text(seg), state = read_text(seg + ".state");
    const auto lines = records_of(text);
    std::size_t h20 = 0, last_i = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("H 20 ", 0) == 0) h20 = i;
        if (lines[i][0] == 'I') last_i = i;
    }
    ASSERT_NE(h20, 0u);
    auto with = [&](std::size_t at, const std::string& line) {
        auto l = lines;
        l[at] = line;
        return sealed(join(l));
    };
    std::string other_hash = lines[h20];
    other_hash[5] = other_hash[5] == '0' ? '1' : '0';
    std::string flipped = state;
    flipped[flipped.size() / 2] ^= 0x10;
    const std::string too_wide = "I 1 03ff 0 -1 -9223372036854775808 1300 160 530 530 0 0 l";
    const std::string wider_than_game = "I 1 03ff 0 -1 -9223372036854775808 482 160 121 121 0 0 l";
    const std::string taller_than_game = "I 1 03ff 0 -1 -9223372036854775808 240 162 0 0 1 1 l";
    const struct {
        const char* what;
        std::string text, state;
        std::string want;
        int exit_code;
    } cases[] = {
        {"one checkpoint byte flipped", text, flipped, "replay FAILED at frame 1: missing or damaged machine checkpoint in segment 1", 4},
        {"one fingerprint changed", with(h20, other_hash), state, "FIRST DIVERGENCE after recorded frame 20 (machine frame 20, 18 frames matched;", 3},
        {"cut after an input record", join(std::vector<std::string>(lines.begin(), lines.begin() + last_i + 1)), state, "replay FAILED at frame 61: INCOMPLETE: the final recorded input has no fingerprint", 4},
        {"a byte changed under the writer's checksum", text.substr(0, text.find("\nSEGMENT 1 ") + 11) + "9" + text.substr(text.find("\nSEGMENT 1 ") + 12), state, "replay FAILED at frame 61: segment 1 is damaged: its checksum does not match its records", 4},
        {"a view wider than the session shows", with(7, too_wide), state, "replay FAILED at frame 1: invalid input record: " + too_wide, 4},
        // This game's widest view is 480 columns, and all of its views are 160 lines high.
        {"a view wider than this game shows", with(7, wider_than_game), state, "replay FAILED at frame 1: invalid input record: " + wider_than_game, 4},
        {"a view taller than this game shows", with(7, taller_than_game), state, "replay FAILED at frame 1: invalid input record: " + taller_than_game, 4},
        {"a clock outside the container's bounds", with(5, "T 1 2 3 999999 0"), state, "replay FAILED at frame 1: invalid scheduling record for the checkpoint", 4},
        {"a key list with a prefix", with(6, "N 0x1a"), state, "replay FAILED at frame 1: invalid native-set record: N 0x1a", 4},
        {"a key list with a sign", with(6, "N -1"), state, "replay FAILED at frame 1: invalid native-set record: N -1", 4},
        {"a key list that overflows", with(6, "N 10000000000000000"), state, "invalid native-set record: N 10000000000000000", 4},
        {"a checkpoint of no bytes", with(4, "S 0 0 eb220401dd307c8c C"), state, "replay FAILED at frame 1: invalid checkpoint record: S 0 0 eb220401dd307c8c C", 4},
        {"a checkpoint over 64 MiB", with(4, "S 0 67108865 eb220401dd307c8c C"), state, "invalid checkpoint record: S 0 67108865 eb220401dd307c8c C", 4},
    };
    for (const auto& c : cases) {
        s.write(fs::relative(seg, s.dir).string(), c.text);
        s.write(fs::relative(seg, s.dir).string() + ".state", c.state);
        const auto p = r.play(seg);
        EXPECT_TRUE(has_line(p.output, c.want)) << c.what << "\n" << p.output;
        EXPECT_EQ(p.exit_code, c.exit_code) << c.what << "\n" << p.output;
        if (c.exit_code == 4) {
            EXPECT_TRUE(has_line(p.output, "[tolvane:diagnostics] replay stopped early after ")) << c.what;
        }
    }
    // The divergence dump lands in the working folder, the scratch folder here.
    EXPECT_TRUE(fs::exists(s.dir / "replay-divergence.state"));
}

// A recording cut off anywhere, or with lines that do not fit the frames around them, is never
// reported as a match: only a cut between two whole frames plays back what is there.
TEST(ReplayRun, CutRecordings) {
    Scratch s("replay_cut");
    const Replays r{s, demo(s)};
    const std::string seg = r.record(60);
    ASSERT_FALSE(seg.empty());
    const std::string sealed_text = read_text(seg), state = read_text(seg + ".state");
    const auto lines = records_of(sealed_text);
    // The records without the checksum line: where a cut falls, the writer's line never came.
    const std::string text = join(lines);
    ASSERT_EQ(lines.back().rfind("E ", 0), 0u) << text;
    // Where the first line that begins with `prefix` starts, and where it ends.
    auto line_at = [&](const std::string& prefix) { return text.find("\n" + prefix) + 1; };
    auto after = [&](const std::string& prefix) { return text.find('\n', line_at(prefix)) + 1; };
    const std::string end_record = lines.back();
    const struct {
        const char* what;
        std::string text;
        std::string want;
        int exit_code;
    } cases[] = {
        {"inside the header", text.substr(0, line_at("BUILD ") + 8), "invalid or truncated replay header in " + seg, 2},
        {"after the header", text.substr(0, after("SEGMENT ")), "truncated recording: segment 1 holds no recorded frame", 4},
        {"inside the checkpoint record", text.substr(0, line_at("S ") + 5), "truncated recording: the last line of segment 1 is cut off: " + text.substr(line_at("S "), 5) + "\n", 4},
        {"after the checkpoint", text.substr(0, after("T ")), "truncated recording: segment 1 ends inside a frame's records, before its input record", 4},
        {"inside the first input record", text.substr(0, line_at("I ") + 12), "truncated recording: the last line of segment 1 is cut off: " + text.substr(line_at("I "), 12) + "\n", 4},
        {"inside a fingerprint", text.substr(0, line_at("H 20 ") + 30), "truncated recording: the last line of segment 1 is cut off: H 20 ", 4},
        {"after a whole input record", text.substr(0, after("I 20 ")), "INCOMPLETE: the final recorded input has no fingerprint", 4},
        {"inside the end record", text.substr(0, text.size() - 2), "truncated recording: the last line of segment 1 is cut off: " + end_record.substr(0, end_record.size() - 1) + "\n", 4},
        {"before the end record's line end", text.substr(0, text.size() - 1), "truncated recording: the last line of segment 1 is cut off: " + end_record + "\n", 4},
        {"frames lost before the end record", text.substr(0, after("H 20 ")) + end_record + "\n", "truncated recording: the end record names frame " + end_record.substr(2) + " but the recorded frames end at frame 20", 4},
        // The writer fell behind and the session ended before it caught up: the gap is named.
        {"a gap, then the end record", text.substr(0, after("H 20 ")) + "G\n" + end_record + "\n", "replay FAILED at frame 20: INCOMPLETE: records were lost after frame 20 (the recorder's writer fell behind), and the session ended at frame " + end_record.substr(2) + " with nothing recorded in between\n", 4},
        {"a gap at the end of the last segment", text.substr(0, after("H 20 ")) + "G\n", "replay FAILED at frame 20: INCOMPLETE: records were lost after frame 20 (the recorder's writer fell behind), and the recording ends there\n", 4},
        {"an end record for a later frame", text.substr(0, text.size() - end_record.size() - 1) + "E 6000\n", "truncated recording: the end record names frame 6000 but the recorded frames end at frame ", 4},
        {"a garbage line where an input was", text.substr(0, after("H 20 ")) + "Enough\n" + text.substr(after("I 20 ")), "unexpected record: Enough", 4},
        {"a garbage line where a fingerprint was", text.substr(0, after("I 20 ")) + "Xylophone\n" + text.substr(after("H 21 ")), "unexpected record: Xylophone", 4},
        // The last segment cut between two whole frames plays to its end, sealed or not (a crash
        // leaves it without its checksum line, which is said).
        {"after a whole fingerprint, sealed", sealed(text.substr(0, after("H 20 "))), "replay MATCHED: all 19 recorded frames reproduced bit-identically (last segment 1)\n", 0},
        {"after a whole fingerprint", text.substr(0, after("H 20 ")), "replay MATCHED: all 19 recorded frames reproduced bit-identically (last segment 1)\n", 0},
        {"before the checksum line", text, "segment 1 ends without its checksum line (the recording was cut off)", 0},
        {"inside the checksum line", sealed_text.substr(0, sealed_text.size() - 5), "truncated recording: the last line of segment 1 is cut off: K ", 4},
        {"nothing cut", sealed_text, "replay MATCHED: all ", 0},
    };
    for (const auto& c : cases) {
        s.write(fs::relative(seg, s.dir).string(), c.text);
        s.write(fs::relative(seg, s.dir).string() + ".state", state);
        const auto p = r.play(seg);
        EXPECT_TRUE(has_line(p.output, c.want)) << c.what << "\n" << p.output;
        EXPECT_EQ(p.exit_code, c.exit_code) << c.what << "\n" << p.output;
        if (c.exit_code != 0) {
            EXPECT_FALSE(has_line(p.output, "replay MATCHED")) << c.what << "\n" << p.output;
        }
        if (c.exit_code == 4) {
            EXPECT_TRUE(has_line(p.output, "[tolvane:diagnostics] replay stopped early after ")) << c.what;
        }
    }
}

TEST(ReplayRun, StartSegmentAndSegmentChain) {
    Scratch s("replay_chain");
    const Replays r{s, public_cartridge(s, "gba-tests/ppu/stripes.gba")};
    const std::string seg = r.record(605);
    ASSERT_FALSE(seg.empty());
    std::string stem;
    uint32_t n = 0;
    ASSERT_TRUE(tolvane::parse_segment_path(seg, &stem, &n));
    const std::string second = tolvane::segment_path(stem, 2);
    ASSERT_TRUE(fs::exists(second)) << "601 frames start a new segment";
    EXPECT_EQ(records_of(read_text(seg)).back().rfind("H 601 ", 0), 0u) << "segment 1 ends with its 600th fingerprint";
    EXPECT_EQ(lines_of(read_text(second))[7].rfind("I 601 ", 0), 0u);
    auto p = r.play(seg);
    EXPECT_EQ(p.exit_code, 0) << p.output;
    EXPECT_TRUE(has_line(p.output, "replay MATCHED: all 604 recorded frames reproduced bit-identically; the session "
                                   "ended normally\n"))
        << p.output;
    // A later segment plays on its own, from its own checkpoint.
    p = r.play(second);
    EXPECT_EQ(p.exit_code, 0) << p.output;
    EXPECT_TRUE(has_line(p.output, "replay synchronized to checkpoint (segment 2, frame 601)\n")) << p.output;
    const std::string gone = tolvane::segment_path(stem, 3);
    p = r.play(gone);
    EXPECT_EQ(p.exit_code, 2) << p.output;
    EXPECT_TRUE(has_line(p.output, "replay segment not found: " + gone + "\n")) << p.output;
    p = r.play((s.dir / "not-a-segment.replay").string());
    EXPECT_EQ(p.exit_code, 2) << p.output;
    EXPECT_TRUE(has_line(p.output, "replay path must name a <stem>-NNNNNN.replay segment")) << p.output;
}

// Overlays compiled in the background while recording wait for a frame boundary; the O record
// names the keys installed there and the N record the whole set at a segment's start. The
// playback installs the same keys at the same boundaries: from the cache the recording filled
// (warm-loaded, then set aside until their frame), compiled on the spot with an empty cache,
// and with the loader off it says which functions it could not make native.
TEST(ReplayRun, OverlaysAdoptedAtTheRecordedFrames) {
    Scratch s("replay_overlays");
    const Replays r{s, public_cartridge(s, "gba-tests/arm/arm.gba")};
    auto overlays = [&](const std::string& cache) {
        return std::vector<std::string>{"TOLVANE_SELFHEAL_RECOMPILE=1", "TOLVANE_HEAL_BACKEND=tcc",
                                        "TOLVANE_HEAL_CACHE=" + (s.dir / cache).string()};
    };
    const std::string seg = r.record(300, {}, overlays("cache"));
    ASSERT_FALSE(seg.empty());
    const auto lines = lines_of(read_text(seg));
    // The segment's N record comes before its first input; every key is adopted once.
    std::vector<uint64_t> adopted, keys;
    bool listed = false;
    for (const auto& l : lines) {
        if (l.rfind("I ", 0) == 0) {
            EXPECT_TRUE(listed) << "an input before the N record";
        }
        if (l.rfind("N", 0) == 0 && !listed) {
            listed = true;
            ASSERT_TRUE(tolvane::parse_key_list(l.substr(1), &keys)) << l;
            adopted.insert(adopted.end(), keys.begin(), keys.end());
        }
        if (l.rfind("O ", 0) != 0) continue;
        ASSERT_TRUE(tolvane::parse_key_list(l.substr(2), &keys)) << l;
        EXPECT_FALSE(keys.empty()) << "an O record only when something was adopted";
        adopted.insert(adopted.end(), keys.begin(), keys.end());
    }
    EXPECT_EQ(std::set<uint64_t>(adopted.begin(), adopted.end()).size(), adopted.size());
    ASSERT_GE(adopted.size(), 2u) << read_text(seg);

    const struct {
        const char* what;
        std::string cache;
        bool loader_on, warm;
    } cases[] = {
        {"from the recording's cache", "cache", true, true},
        {"compiled at the boundary", "empty-cache", true, false},
        {"with the loader off", "", false, false},
    };
    for (const auto& c : cases) {
        const auto env = c.loader_on ? overlays(c.cache) : std::vector<std::string>{"TOLVANE_SELFHEAL_RECOMPILE=0"};
        const auto p = r.play(seg, {}, env);
        if (!c.loader_on) {
            EXPECT_TRUE(has_line(p.output, "[tolvane:diagnostics] WARNING: cannot make native here: 0x")) << p.output;
            EXPECT_TRUE(has_line(p.output, " (self-heal recompile is disabled); native-code coverage differs"))
                << p.output;
            continue;
        }
        EXPECT_FALSE(has_line(p.output, "native-code coverage differs")) << c.what << "\n" << p.output;
        EXPECT_EQ(has_line(p.output, " warm_loaded=0\n"), !c.warm) << c.what << "\n" << p.output;
        EXPECT_EQ(p.exit_code, 0) << c.what << "\n" << p.output;
        EXPECT_TRUE(has_line(p.output, "replay MATCHED: all 299 recorded frames reproduced bit-identically"))
            << c.what << "\n" << p.output;
        // Native calls follow the recording's adoption frames: a recording whose compiles
        // finished after the guest reached its final loop calls nothing it compiled.
        EXPECT_TRUE(has_line(p.output, "native_calls=")) << c.what << "\n" << p.output;
    }
}

// A window session records unless the user said no; a run without a window only when asked.
TEST(ReplayRun, WhoRecords) {
    Scratch s("replay_who");
    const Cartridge c = demo(s);
    const Replays r{s, c};
    const fs::path replays = s.dir / "state" / "GelvoBimBamQuarn" / "replays";
    const std::vector<std::string> dummy = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    // The state folder in the scratch folder: a test-set value of env comes later and wins.
    auto in_scratch = [&](std::vector<std::string> env) {
        auto e = r.env();
        e.insert(e.end(), env.begin(), env.end());
        return e;
    };
    auto window_run = [&](std::vector<std::string> env) {
        env = in_scratch(env);
        env.insert(env.end(), dummy.begin(), dummy.end());
        return s.run({"--window", "--frames", "40", "--save-path", (s.dir / "w.sav").string(), c.args.back()}, {}, env);
    };
    const struct {
        const char* what;
        std::string config_ini;
        std::vector<std::string> env;
        bool window, records;
    } cases[] = {
        {"a window session", "", {}, true, true},
        {"a window session, switched off", "", {"TOLVANE_DIAGNOSTICS=0"}, true, false},
        {"a window session, off in config.ini", "[Diagnostics]\nreplay_capture = 0\n", {}, true, false},
        {"config.ini overruled", "[Diagnostics]\nreplay_capture = 0\n", {"TOLVANE_DIAGNOSTICS=1"}, true, true},
        {"a run without a window", "", {}, false, false},
    };
    for (const auto& k : cases) {
        fs::remove_all(s.dir / "state");
        fs::remove(s.dir / "config.ini");
        if (!k.config_ini.empty()) s.write("config.ini", k.config_ini);
        const auto run = k.window ? window_run(k.env) : s.run({"--no-window", "--frames", "40", c.args.back()}, {}, in_scratch(k.env));
        ASSERT_EQ(run.exit_code, 0) << k.what << "\n" << run.output;
        EXPECT_EQ(fs::exists(replays), k.records) << k.what << "\n" << run.output;
    }
    // What a window session recorded plays back, headless and in a window.
    fs::remove_all(s.dir / "state");
    fs::remove(s.dir / "config.ini");
    ASSERT_EQ(window_run({}).exit_code, 0);
    std::string seg;
    for (const auto& f : fs::directory_iterator(replays))
        if (f.path().extension() == ".replay") seg = f.path().string();
    ASSERT_FALSE(seg.empty());
    auto p = r.play(seg);
    EXPECT_EQ(p.exit_code, 0) << p.output;
    EXPECT_TRUE(has_line(p.output, "replay MATCHED: all 39 recorded frames")) << p.output;
    auto e = r.env();
    e.insert(e.end(), dummy.begin(), dummy.end());
    p = s.run({"--window", "--replay-diagnostic", seg, "--save-path", (s.dir / "w.sav").string(), c.args.back()}, {}, e);
    EXPECT_EQ(p.exit_code, 0) << p.output;
    EXPECT_TRUE(has_line(p.output, "replay MATCHED: all 39 recorded frames")) << p.output;
}

// While playing, --frames counts boundaries: a recording that starts far from the machine's
// frame (here after a state load) neither ends the run at once nor runs it past its bound.
TEST(ReplayRun, FramesCountBoundaries) {
    Scratch s("replay_frames");
    const Replays r{s, demo(s)};
    const fs::path st = s.dir / "at200.state";
    auto a = r.c.args;
    a.insert(a.end(), {"--frames", "200", "--dump-state", st.string()});
    ASSERT_EQ(s.run(a, {}, r.env()).exit_code, 0);
    const std::string seg = r.record(100, {"--load-state", st.string()});
    ASSERT_FALSE(seg.empty());
    auto p = r.play(seg, {"--frames", "50"});
    EXPECT_EQ(p.exit_code, 4) << p.output;
    EXPECT_TRUE(has_line(p.output, "replay synchronized to checkpoint (segment 1, frame 201)")) << p.output;
    EXPECT_TRUE(has_line(p.output, "[tolvane:diagnostics] replay stopped early after 49 matched frames\n")) << p.output;
    p = r.play(seg, {"--frames", "1000"});
    EXPECT_EQ(p.exit_code, 0) << p.output;
    EXPECT_TRUE(has_line(p.output, "replay MATCHED: all 99 recorded frames")) << p.output;
}

// With the smallest checkpoint budget a long run keeps only its newest segments: the oldest go
// first, with their side files, the rest stays a chain up to the newest, whose checkpoints
// together fit the budget, and the newest still plays back from its own checkpoint. On a
// loaded machine the writer may fall behind and start extra segments, so the counts are bounds.
TEST(ReplayRun, CheckpointBudgetEvictsOldestSegments) {
    Scratch s("replay_budget");
    const Replays r{s, demo(s)};
    auto a = r.c.args;
    a.insert(a.end(), {"--frames", "9000"});
    auto e = r.env();
    e.insert(e.end(), {"TOLVANE_DIAGNOSTICS=1", "TOLVANE_DIAGNOSTICS_HISTORY_MIB=8"});
    // A writer that fell behind on a busy machine leaves a gap the playback below would name:
    // such a recording is made again, as the recording helper does.
    const fs::path replays = s.dir / "state" / "GelvoBimBamQuarn" / "replays";
    auto run = s.run(a, {}, e);
    for (int again = 0; again < 8 && has_line(run.output, "[tolvane:diagnostics] storage fell behind at frame "); ++again) {
        fs::remove_all(replays);
        run = s.run(a, {}, e);
    }
    ASSERT_EQ(run.exit_code, 0) << run.output;
    std::string stem;
    for (const auto& f : fs::directory_iterator(replays)) {
        uint32_t n = 0;
        if (f.path().extension() != ".replay") continue;
        ASSERT_TRUE(tolvane::parse_segment_path(f.path().string(), &stem, &n));
    }
    ASSERT_FALSE(stem.empty()) << run.output;
    const std::string first = tolvane::segment_path(stem, 1);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(first + ".state"));
    EXPECT_FALSE(fs::exists(first + ".args.txt"));
    uint32_t oldest = 0, newest = 0;
    uint64_t state_bytes = 0;
    for (uint32_t i = 2; i <= 400; ++i) {
        const std::string seg = tolvane::segment_path(stem, i);
        if (!fs::exists(seg)) continue;
        if (!oldest) oldest = i;
        EXPECT_EQ(newest == 0 ? oldest : newest + 1, i) << "kept segments form one chain";
        newest = i;
        state_bytes += fs::file_size(seg + ".state");
    }
    ASSERT_GT(oldest, 1u);
    EXPECT_GE(newest, 15u) << "9000 frames fill at least 15 segments of 600";
    EXPECT_LE(state_bytes, 8u << 20);
    EXPECT_GT(state_bytes, 4u << 20) << "far more was evicted than the budget asks";
    // A writer that is still behind when the session ends leaves the newest segment ending in a
    // gap: the playback then syncs the same way but must name the lost frames, never a match.
    const std::string newest_path = tolvane::segment_path(stem, newest);
    const bool ends_in_gap = read_text(newest_path).find("\nG\n") != std::string::npos;
    const auto p = r.play(newest_path);
    EXPECT_TRUE(has_line(p.output, "replay synchronized to checkpoint (segment " + std::to_string(newest) + ", frame "))
        << p.output;
    if (ends_in_gap) {
        EXPECT_EQ(p.exit_code, 4) << p.output;
        EXPECT_TRUE(has_line(p.output, "INCOMPLETE: records were lost after frame ")) << p.output;
    } else {
        EXPECT_EQ(p.exit_code, 0) << p.output;
        EXPECT_TRUE(has_line(p.output, "the session ended normally")) << p.output;
    }
}

// A window session whose assist script saves a slot and loads it again mid-recording: the load
// goes into the segment as a state-replaced checkpoint, and the playback restores it there.
TEST(ReplayRun, SlotLoadInAWindowPlaysBack) {
    Scratch s("replay_slot_load");
    const Replays r{s, demo(s)};
    const fs::path states = s.dir / "states";
    fs::create_directories(states);
    auto e = r.env();
    e.insert(e.end(), {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "TOLVANE_ASSIST_SCRIPT=30:save1;60:load1"});
    const auto run = s.run({"--window", "--frames", "150", "--state-dir", states.string(), r.c.args.back()}, {}, e);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    ASSERT_TRUE(has_line(run.output, "savestate_loaded slot=1")) << run.output;
    std::string seg;
    for (const auto& f : fs::directory_iterator(s.dir / "state" / "GelvoBimBamQuarn" / "replays"))
        if (f.path().extension() == ".replay") seg = f.path().string();
    ASSERT_FALSE(seg.empty()) << run.output;
    int replaced = 0;
    for (const auto& l : lines_of(read_text(seg)))
        if (l.rfind("S ", 0) == 0 && l.back() == 'R') ++replaced;
    EXPECT_EQ(replaced, 1) << read_text(seg);
    const auto p = r.play(seg);
    EXPECT_EQ(p.exit_code, 0) << p.output;
    EXPECT_TRUE(has_line(p.output, "replay restored recorded checkpoint (segment 1, frame ")) << p.output;
    EXPECT_TRUE(has_line(p.output, "the session ended normally")) << p.output;
}

} // namespace

// Session after session, the replay folder stays within its budget (from the environment, or
// config.ini's [Diagnostics] replay_budget_mib): the oldest sessions go whole, the one that
// just ran stays, and what is no recording of this program is left alone.
TEST(ReplayRun, RecordingsStayWithinTheirBudgetOverManySessions) {
    Scratch s("replay_budget");
    const Cartridge c = demo(s);
    const Replays r{s, c};
    const fs::path replays = s.dir / "state" / "GelvoBimBamQuarn" / "replays";
    fs::create_directories(replays);
    // Three earlier sessions of 6 MiB each, an hour, half an hour and ten minutes old.
    const char* planted[] = {"GelvoBimBamQuarn-20260101-100000-11", "GelvoBimBamQuarn-20260101-103000-12",
                             "GelvoBimBamQuarn-20260101-105000-13"};
    const int ages[] = {60, 30, 10};
    for (int i = 0; i < 3; ++i) {
        const fs::path f = replays / (std::string(planted[i]) + "-000001.replay.state");
        std::ofstream(f, std::ios::binary) << std::string(6u << 20, 's');
        fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::minutes(ages[i]));
    }
    std::ofstream(replays / "notes.txt") << "mine";
    auto folder_bytes = [&] {
        uint64_t total = 0;
        for (const auto& e : fs::directory_iterator(replays)) total += fs::file_size(e.path());
        return total;
    };
    std::set<std::string> before;
    for (int run = 0; run < 6; ++run) {
        // The first runs take the budget from the environment over config.ini's, the later ones
        // from config.ini.
        std::vector<std::string> env = r.env();
        env.push_back("TOLVANE_DIAGNOSTICS=1");
        if (run < 3) env.push_back("TOLVANE_DIAGNOSTICS_BUDGET_MIB=16");
        s.write("config/GelvoBimBamQuarn/config.ini",
                std::string("[Diagnostics]\nreplay_budget_mib = ") + (run < 3 ? "4096" : "16") + "\n");
        std::vector<std::string> a = c.args;
        a.insert(a.end(), {"--frames", "40"});
        const auto out = s.run(a, {}, env);
        ASSERT_EQ(out.exit_code, 0) << out.output;
        if (run == 0) {
            EXPECT_TRUE(has_line(out.output, "[tolvane:diagnostics] removed the 2 oldest recorded session(s) (12.0 MiB) from "))
                << out.output;
        }
        EXPECT_TRUE(has_line(out.output, ", all recordings within 16 MiB;")) << out.output;
        EXPECT_LE(folder_bytes(), 16u << 20) << "run " << run;
        std::set<std::string> now;
        for (const auto& e : fs::directory_iterator(replays)) now.insert(e.path().filename().string());
        std::size_t fresh = 0;
        for (const std::string& n : now)
            if (!before.count(n) && n.size() > 14 && n.compare(n.size() - 14, 14, "-000001.replay") == 0) ++fresh;
        EXPECT_EQ(fresh, 1u) << "run " << run << ": the session that just ran keeps its recording";
        before = now;
    }
    EXPECT_FALSE(fs::exists(replays / (std::string(planted[0]) + "-000001.replay.state")));
    EXPECT_FALSE(fs::exists(replays / (std::string(planted[1]) + "-000001.replay.state")));
    EXPECT_EQ(read_text(replays / "notes.txt"), "mine");
}
