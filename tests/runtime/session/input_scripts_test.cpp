// The scripted input sources' texts: cheat lists, key-input traces and assist scripts (every
// form they accept and every malformed one), and the keys of the demo player's patterns.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "gba/gba_io.h"
#include "runtime/session/input_scripts.h"
#include "scratch_folder.h"
#include "support/runtime_machine.h"

using namespace tolvane;

namespace {

// Pressed buttons as a KEYINPUT word (active low).
constexpr uint16_t A = 1, RIGHT = 16, LEFT = 32;
// A clear bit means pressed: word(LEFT) is 0x3FF & ~0x20 = 0x3DF.
constexpr uint16_t word(uint16_t pressed) { return uint16_t(0x3FF & ~pressed); }

// An entry is address:bits:value in hex with 8, 16 or 32 bits, and all its bytes must lie in EWRAM
// or IWRAM. A 32-bit write at 0203fffc ends exactly at the end of EWRAM, while 0203fffd would run
// past it. The address ffffffffffffffff guards against an end that wraps round to a small number.
// Empty entries are skipped without a message, and a bad entry does not stop the ones after it.
TEST(Cheats, ListEntries) {
    runtime_test::Machine m;
    const struct {
        const char* text;
        std::vector<std::string> messages; // before the count line
        std::size_t count;
    } cases[] = {
        {"02000010:8:ff;;03007fff:16:1;04000000:8:1",
         {"cheat outside RAM ignored: 03007fff:16:1", "cheat outside RAM ignored: 04000000:8:1"},
         1},
        {"02000010:24:1", {"invalid cheat ignored: 02000010:24:1"}, 0},
        {"02000010:8", {"invalid cheat ignored: 02000010:8"}, 0},
        {"garbage", {"invalid cheat ignored: garbage"}, 0},
        {"0203fffc:32:1;0203fffd:32:1", {"cheat outside RAM ignored: 0203fffd:32:1"}, 1},
        {"03000000:8:1;03007ffc:32:1", {}, 2},
        {"ffffffffffffffff:8:1", {"cheat outside RAM ignored: ffffffffffffffff:8:1"}, 0},
        {"01ffffff:8:1;02040000:8:1;08000000:8:1",
         {"cheat outside RAM ignored: 01ffffff:8:1", "cheat outside RAM ignored: 02040000:8:1",
          "cheat outside RAM ignored: 08000000:8:1"},
         0},
        {";;", {}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        const auto cheats = parse_cheat_list(c.text, *m.bus, &lines);
        EXPECT_EQ(cheats.size(), c.count) << c.text;
        // The count line comes even when no cheat was accepted, hence the + 1. The assertion also
        // protects the indexing below.
        ASSERT_EQ(lines.size(), c.messages.size() + 1) << c.text;
        for (std::size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(lines[i], "[tolvane:runtime] " + c.messages[i] + "\n") << c.text;
        EXPECT_EQ(lines.back(), "[tolvane:runtime] cheats=ENABLED count=" + std::to_string(c.count) +
                                    " (validation only)\n");
    }
}

TEST(Cheats, ValuesWrittenLowByteFirst) {
    runtime_test::Machine m;
    std::vector<std::string> lines;
    // Covers each width once: 1234 is stored as 34 12, a1b2c3d4 as d4 c3 b2 a1, and 1ff is cut to
    // ff.
    const auto cheats = parse_cheat_list("02000010:16:1234;03007ff0:32:a1b2c3d4;02000020:8:1ff", *m.bus, &lines);
    ASSERT_EQ(cheats.size(), 3u);
    // Both target bytes are cleared first, so the values found later can only come from
    // apply_cheats.
    m.bus->ewram[0x10] = m.bus->ewram[0x11] = 0;
    apply_cheats(cheats);
    EXPECT_EQ(m.bus->ewram[0x10], 0x34);
    EXPECT_EQ(m.bus->ewram[0x11], 0x12);
    EXPECT_EQ(m.bus->ewram[0x12], 0x00) << "a 16-bit cheat writes two bytes";
    EXPECT_EQ(m.bus->iwram[0x7ff0], 0xd4);
    EXPECT_EQ(m.bus->iwram[0x7ff3], 0xa1);
    EXPECT_EQ(m.bus->ewram[0x20], 0xff) << "an 8-bit cheat keeps the low byte of its value";
}

// A line is a decimal frame, a comma and a hex word with 0x or 0X, at most 0x3FF. Blank lines, #
// lines and CRLF endings are accepted. Frames may repeat but not go back, and a sign, a space or
// anything after the word rejects the whole text.
TEST(KeyTrace, Lines) {
    const struct {
        const char* text;
        bool ok;
        std::vector<std::pair<uint64_t, uint16_t>> events;
        // The rejected line as the parser hands it back, without its line ending.
        const char* bad;
    } cases[] = {
        {"# tolvane-keyinput-v1\n# frame,keyinput_active_low\n12,0x03FF\n12,0x3ef\n40,0X1\n", true,
         {{12, 0x3ff}, {12, 0x3ef}, {40, 1}}, ""},
        {"\n12,0x3ff\r\n\r\n", true, {{12, 0x3ff}}, ""},
        {"12,3ff\n", false, {}, "12,3ff"},
        {"12,0x3ff\n11,0x3ff\n", false, {}, "11,0x3ff"},
        {"12,0x400\n", false, {}, "12,0x400"},
        {"12,0x\n", false, {}, "12,0x"},
        {"12,0x3ff junk\n", false, {}, "12,0x3ff junk"},
        {"-1,0x3ff\n", false, {}, "-1,0x3ff"},
        {" 12,0x3ff\n", false, {}, " 12,0x3ff"},
        {"12;0x3ff\n", false, {}, "12;0x3ff"},
        {"12,0x3ff,1\n", false, {}, "12,0x3ff,1"},
        {"", true, {}, ""},
    };
    for (const auto& c : cases) {
        std::vector<KeyTraceEvent> events;
        std::string bad;
        EXPECT_EQ(parse_key_trace(c.text, &events, &bad), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(bad, c.bad);
            // After a failure only the reported line is checked; what events then holds is left
            // open.
            continue;
        }
        ASSERT_EQ(events.size(), c.events.size()) << c.text;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].frame, c.events[i].first);
            EXPECT_EQ(events[i].keys, c.events[i].second);
        }
    }
}

// The steps share one replay and its cursor, so their order matters. Frame 100 has two events and
// the later one, LEFT, wins. Frame 500 moves the cursor to the event at 150, so frame 120
// afterwards finds nothing due.
TEST(KeyTrace, ReplayGivesTheLastEventAtOrBeforeTheFrame) {
    KeyTraceReplay r;
    r.events = {{100, word(RIGHT)}, {100, word(LEFT)}, {150, word(A)}};
    struct Step {
        uint64_t frame;
        bool due;
        uint16_t keys;
    };
    const Step steps[] = {
        {0, false, 0}, {50, false, 0}, {99, false, 0},  // nothing before the first event
        {100, true, word(LEFT)}, {149, true, word(LEFT)}, {500, true, word(A)},
        {120, false, 0},  // a state load moved the frame back: the cursor only moves forward
    };
    for (const Step& s : steps) {
        // 0x155 is in none of the events, so finding it unchanged shows that word_at leaves the
        // output alone when it returns false.
        uint16_t keys = 0x155;
        EXPECT_EQ(r.word_at(s.frame, &keys), s.due) << s.frame;
        EXPECT_EQ(keys, s.due ? s.keys : 0x155) << s.frame;
    }
}

using KeyTraceFiles = ScratchFolderTest;

TEST_F(KeyTraceFiles, RecordedLinesOnlyWhenTheKeysChange) {
    {
        KeyTraceRecorder rec;
        ASSERT_TRUE(rec.open(p("keys.trace")));
        // Of the five frames, 2 and 4 repeat the word before them, so only 1, 3 and 5 are written.
        rec.record(1, 0x3FF);
        rec.record(2, 0x3FF);
        rec.record(3, 0x3EF);
        rec.record(4, 0x3EF);
        rec.record(5, 0x3FF);
        EXPECT_TRUE(rec.close());
    }
    // The exact text pins the format: two header lines, then a decimal frame and four upper-case
    // hex digits.
    EXPECT_EQ(get(p("keys.trace")), "# tolvane-keyinput-v1\n# frame,keyinput_active_low\n1,0x03FF\n3,0x03EF\n5,0x03FF\n");
    std::vector<KeyTraceEvent> events;
    std::string bad;
    EXPECT_TRUE(parse_key_trace(get(p("keys.trace")), &events, &bad)) << "a recording reads back";
    KeyTraceRecorder none;
    EXPECT_FALSE(none.open(p("no/such/folder/keys.trace")));
    // A device is not a trace file; a write that cannot reach the disk (here: past the largest
    // file this process may write, which the captured error text stays below) is reported and
    // ends the trace.
    KeyTraceRecorder device;
    EXPECT_FALSE(device.open("/dev/full"));
    KeyTraceRecorder full;
    ASSERT_TRUE(full.open(p("full.trace")));
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 256;
    // By default SIGXFSZ ends the process; ignored, the oversized write fails with an error that
    // the recorder can report.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    testing::internal::CaptureStderr();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The word alternates, so each frame adds a line. The header has 50 bytes, frames 1 to 9 add 9
    // each and later ones 10, which makes 251 after frame 21; frame 22 crosses the limit of 256.
    for (uint64_t frame = 1; frame <= 100; ++frame) full.record(frame, uint16_t(frame & 1 ? 0x3FF : 0x3FE));
    // Limit and handler go back before the checks, so failure output and later tests can write
    // normally.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    // Exact equality also shows that the failure is reported once, although record is called again
    // for the remaining frames.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[tolvane:runtime] input trace write FAILED: " + p("full.trace") + "\n");
    EXPECT_FALSE(full.active());
}

// An entry is pump:action, with save and load slots from 1 to 10 and pumps that never go back. One
// trailing semicolon is fine, but an empty entry in the middle is an error whose reported text is
// empty. Signs and trailing spaces are refused.
TEST(AssistScript, Entries) {
    const struct {
        const char* text;
        bool ok;
        std::size_t count;
        const char* bad;
    } cases[] = {
        {"5:save3;5:load3;7:rewind", true, 3, ""},
        {"1:fast_on;2:fast_off;", true, 2, ""},
        {"", true, 0, ""},
        {"5:load10;6:save1", true, 2, ""},
        {"5:save11", false, 0, "5:save11"},
        {"5:save", false, 0, "5:save"},
        {"5:save0", false, 0, "5:save0"},
        {"5:save+3", false, 0, "5:save+3"},
        {"7:rewind;5:save1", false, 0, "5:save1"},
        {"rewind", false, 0, "rewind"},
        {"x:rewind", false, 0, "x:rewind"},
        {"+5:rewind", false, 0, "+5:rewind"},
        {"5:jump", false, 0, "5:jump"},
        {"5:rewind;;6:rewind", false, 0, ""},
        {"5:fast_on ", false, 0, "5:fast_on "},
    };
    for (const auto& c : cases) {
        std::vector<AssistScriptEvent> events;
        std::string bad;
        EXPECT_EQ(parse_assist_script(c.text, &events, &bad), c.ok) << c.text;
        // The count is compared for accepted scripts only, so the 0 in a rejected row is just a
        // filler.
        if (c.ok) {
            EXPECT_EQ(events.size(), c.count) << c.text;
        } else {
            EXPECT_EQ(bad, c.bad) << c.text;
        }
    }
}

// run(n) carries out the events not yet run whose pump is at or before n. Saves, loads and rewinds
// come back as requests for that call, while turbo stays in the script until fast_off.
TEST(AssistScript, EventsRunOnceAtTheirPump) {
    AssistScript s;
    std::string bad;
    ASSERT_TRUE(parse_assist_script("2:fast_on;5:save3;5:load3;7:rewind;9:fast_off", &s.events, &bad));
    testing::internal::CaptureStdout();
    const AssistRequests at1 = s.run(1);
    EXPECT_FALSE(s.turbo);
    const AssistRequests at3 = s.run(3); // pump 2 passed: its event runs now
    EXPECT_TRUE(s.turbo);
    const AssistRequests at5 = s.run(5);
    // The same pump again: the events of pump 5 are used up, so the slots come back as 0.
    const AssistRequests again = s.run(5);
    // Jumping from 5 to 9 runs two events in one call, the rewind of pump 7 and the fast_off of
    // pump 9.
    const AssistRequests at9 = s.run(9);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(at1.save_slot + at1.load_slot + at3.save_slot, 0);
    EXPECT_EQ(at5.save_slot, 3);
    EXPECT_EQ(at5.load_slot, 3);
    EXPECT_FALSE(at5.rewind);
    EXPECT_EQ(again.save_slot, 0) << "each event runs once";
    EXPECT_TRUE(at9.rewind);
    EXPECT_FALSE(s.turbo);
    // The log names the pump written in the script, not the one that ran it: fast_on says pump=2
    // although run(3) carried it out.
    EXPECT_EQ(out, "assist_script_event pump=2 action=fast_on\nassist_script_event pump=5 action=save3\n"
                   "assist_script_event pump=5 action=load3\nassist_script_event pump=7 action=rewind\n"
                   "assist_script_event pump=9 action=fast_off\n");
}

} // namespace
