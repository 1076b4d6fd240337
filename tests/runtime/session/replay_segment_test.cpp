// The records of a segment file as every reader takes them: what each record accepts, every
// malformed form it refuses, and how lines are read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/session/replay_segment.h"
#include "scratch_folder.h"

using namespace tolvane;

namespace {

// Naming and parsing are not exact inverses. The number is padded with zeros to at least six
// digits, so segment 1000000 still gets a name, with seven digits, but the parser takes exactly
// six.
TEST(ReplaySegment, SegmentNames) {
    EXPECT_EQ(segment_path("/r/s", 1), "/r/s-000001.replay");
    EXPECT_EQ(segment_path("/r/s", 1000000), "/r/s-1000000.replay");
    // The stem is all the text before the dash that precedes the six digits. It may hold dashes of
    // its own, end in a slash or be empty.
    const struct {
        const char* path;
        bool ok;
        const char* stem;
        uint32_t n;
    } cases[] = {
        {"/r/s-000001.replay", true, "/r/s", 1},
        {"/r/a-b-123456.replay", true, "/r/a-b", 123456},
        {"/r/-000007.replay", true, "/r/", 7},
        {"/r/s-1000000.replay", false, "", 0}, // a user cannot start at a 7-digit segment
        {"/r/s-00001.replay", false, "", 0},
        {"/r/s_000001.replay", false, "", 0},
        {"/r/s-00000a.replay", false, "", 0},
        {"/r/s-000001.replay.state", false, "", 0},
        {"/r/s-000001.REPLAY", false, "", 0},
        {"-000001.replay", true, "", 1},
    };
    for (const auto& c : cases) {
        std::string stem;
        uint32_t n = 0;
        // Stem and number are compared just for accepted paths; the test sets no rule for what a
        // refused path leaves in them.
        EXPECT_EQ(parse_segment_path(c.path, &stem, &n), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(stem, c.stem) << c.path;
            EXPECT_EQ(n, c.n) << c.path;
        }
    }
}

TEST(ReplaySegment, InputRecords) {
    DiagnosticFrameInput in;
    // An untouched input gives the defaults: keys 03ff, light level -1, the lowest 64-bit value as
    // clock offset, and a 240 by 160 view without margins. Keys are written as four hex digits,
    // the other numbers in decimal.
    EXPECT_EQ(format_input_record(5, in, 'h'), "I 5 03ff 0 -1 -9223372036854775808 240 160 0 0 0 0 h\n");
    in.keyinput = 0x2f;
    in.gyro = -12;
    in.solar = 200;
    in.rtc_offset = 1700000000;
    // The view must agree with its margins, or the parser refuses the line: 284 is 240 + 22 + 22,
    // and 164 is 160 + 0 + 4.
    in.view_width = 284;
    in.left = in.right = 22;
    in.view_height = 164;
    in.bottom = 4;
    const std::string line = format_input_record(77, in, 'l');
    ASSERT_EQ(line, "I 77 002f -12 200 1700000000 284 164 22 22 0 4 l\n");
    uint64_t frame = 0;
    DiagnosticFrameInput out;
    char kind = 0;
    // The formatter ends its line with a newline, while the parser takes a line without one, as
    // read_record_line hands it over, so the last character is cut off here.
    ASSERT_TRUE(parse_input_record(line.substr(0, line.size() - 1), ViewLimits{}, &frame, &out, &kind));
    EXPECT_EQ(frame, 77u);
    EXPECT_EQ(kind, 'l');
    // Formatting the parsed values again compares all the fields at once: one that was dropped or
    // swapped while parsing would change the text.
    EXPECT_EQ(format_input_record(frame, out, kind), line);

    // This line is accepted with the keys as 3ff, so the zero padding the formatter writes is not
    // required of a reader.
    const std::string ok = "I 5 3ff 0 -1 -9223372036854775808 240 160 0 0 0 0 h";
    ASSERT_TRUE(parse_input_record(ok, ViewLimits{}, &frame, &out, &kind));
    // These limits let two of the lines below fail on size alone. A width of 300 is 240 + 30 + 30
    // and a height of 220 is 160 + 30 + 30, so both agree with their margins but pass 284 and 200.
    const ViewLimits small{284, 200};
    // The margins 4294967295 and 1 add up to 0 in 32 bits, and 240 + 0 would then match the stated
    // width. The sum has to be taken in a wider type for this line to be refused.
    const struct {
        const char* line;
        const char* why;
    } bad[] = {
        {"I 5 3ff 0 -1 -9223372036854775808 241 160 0 0 0 0 h", "width is not the margins plus 240"},
        {"I 5 3ff 0 -1 -9223372036854775808 240 161 0 0 0 0 h", "height is not the margins plus 160"},
        {"I 5 3ff 0 -1 -9223372036854775808 239 160 0 0 0 0 h", "narrower than the console"},
        {"I 5 3ff 0 -1 -9223372036854775808 300 160 30 30 0 0 h", "wider than the session shows"},
        {"I 5 3ff 0 -1 -9223372036854775808 240 220 0 0 30 30 h", "taller than the session shows"},
        {"I 5 3ff 0 -1 0 240 160 4294967295 1 0 0 h", "margins whose 32-bit sum wraps to 0"},
        {"I 5 400 0 -1 -9223372036854775808 240 160 0 0 0 0 h", "keys beyond 10 bits"},
        {"I 5 0x3ff 0 -1 -9223372036854775808 240 160 0 0 0 0 h", "keys with a prefix"},
        {"I 5 +3ff 0 -1 -9223372036854775808 240 160 0 0 0 0 h", "keys with a sign"},
        {"I 5 3ff 0 256 -9223372036854775808 240 160 0 0 0 0 h", "light level above 255"},
        {"I 5 3ff 0 -2 -9223372036854775808 240 160 0 0 0 0 h", "light level below -1"},
        {"I 5 3ff 0 -1 -9223372036854775809 240 160 0 0 0 0 h", "clock offset below 64 bits"},
        {"I 5 3ff 2147483648 -1 0 240 160 0 0 0 0 h", "gyro beyond 32 bits"},
        {"I -5 3ff 0 -1 0 240 160 0 0 0 0 h", "a negative frame"},
        {"I 18446744073709551616 3ff 0 -1 0 240 160 0 0 0 0 h", "a frame beyond 64 bits"},
        {"I 5 3ff 0 -1 0 -240 160 0 0 0 0 h", "a negative width"},
        {"I 5 3ff 0 -1 0 240 160 0 0 0 0 x", "an unknown kind"},
        {"I 5 3ff 0 -1 0 240 160 0 0 0 0 hh", "a long kind"},
        {"I 5 3ff 0 -1 0 240 160 0 0 0 0", "a missing field"},
        {"I 5 3ff 0 -1 0 240 160 0 0 0 0 h 9", "an extra field"},
        {"I 5 3ff 0 -1 0 240  160 0 0 0 0 h", "two blanks"},
        {"I  5 3ff 0 -1 0 240 160 0 0 0 0 h", "a leading blank"},
        {"I 5 3ff 0 -1 0 240 160 0 0 0 0 h ", "a trailing blank"},
        {"I5 3ff 0 -1 0 240 160 0 0 0 0 h", "no blank after the letter"},
        {"I", "the letter alone"},
        {"", "nothing"},
    };
    for (const auto& c : bad)
        EXPECT_FALSE(parse_input_record(c.line, small, &frame, &out, &kind)) << c.why << ": " << c.line;
}

// A checkpoint record gives the place of one snapshot in the segment's .state file: offset, size,
// hash and kind. After snapshots of 5 and 3 bytes, the second has offset 5 and size 3.
TEST(ReplaySegment, CheckpointRecords) {
    CheckpointRecord r;
    ASSERT_TRUE(parse_checkpoint_record("S 0 586348 eb220401dd307c8c C", &r));
    EXPECT_EQ(r.offset, 0u);
    EXPECT_EQ(r.size, 586348u);
    EXPECT_EQ(r.hash, 0xeb220401dd307c8cull);
    EXPECT_EQ(r.kind, 'C');
    // 67108864 is 64 * 1024 * 1024, the largest size accepted; one more is refused below. The hash
    // may be shorter than 16 digits.
    ASSERT_TRUE(parse_checkpoint_record("S 12 67108864 1 R", &r));
    EXPECT_EQ(r.kind, 'R');
    // The size is checked while the record is parsed, so a damaged line cannot hand a caller a
    // size of 0 or one near the 64-bit limit to allocate.
    const char* bad[] = {
        "S 0 0 1 C",                      // size 0
        "S 0 67108865 1 C",               // over 64 MiB
        "S 0 18446744073709551615 1 C",   // huge size
        "S 0 100 1 X",                    // unknown kind
        "S 0 100 1",                      // missing kind
        "S 0 100 1 C extra",              // extra field
        "S -1 100 1 C",                   // signed offset
        "S 0 100 0x1f C",                 // hash with a prefix
        "S 0 100 12345678901234567 C",    // hash of 17 digits
        "S 0 1e2 1 C",                    // not a decimal size
        "S  0 100 1 C",                   // two blanks
    };
    for (const char* line : bad) EXPECT_FALSE(parse_checkpoint_record(line, &r)) << line;
}

TEST(ReplaySegment, FingerprintRecords) {
    uint64_t frame = 0;
    std::vector<uint64_t> h;
    // A frame recorded without parts has no hashes, so the frame number alone is a complete
    // record.
    ASSERT_TRUE(parse_fingerprint_record("H 5", &frame, &h));
    EXPECT_EQ(frame, 5u);
    EXPECT_TRUE(h.empty());
    // Zero is a valid hash value: the writer puts it down for a part marked unchanged when the
    // segment has no earlier hash for it. The second value is the checksum of empty data.
    ASSERT_TRUE(parse_fingerprint_record("H 9 0000000000000000 b8cb396de59eab6a 1f", &frame, &h));
    EXPECT_EQ(h, (std::vector<uint64_t>{0, 0xb8cb396de59eab6aull, 0x1f}));
    // Thirteen fields that are valid one by one, so the count is what gets the line refused. The
    // writer likewise refuses a frame of 13 parts.
    std::string thirteen = "H 1";
    for (int i = 0; i < 13; ++i) thirteen += " 1";
    const std::string bad[] = {"H", "H x", "H 5 zz", "H 5 0x1f", "H 5  1", "H 5 1 ", "H 5 12345678901234567", thirteen};
    for (const std::string& line : bad) EXPECT_FALSE(parse_fingerprint_record(line, &frame, &h)) << line;
}

// The records that close a frame or a segment carry nothing but their frame.
TEST(ReplaySegment, ClosingRecords) {
    // G stands alone and reports frame 0, so even a blank after it is refused. E and X need one
    // blank and a decimal frame, up to 18446744073709551615; one more no longer fits 64 bits and
    // must not wrap to 0.
    const struct {
        const char* line;
        bool ok;
        uint64_t frame;
    } cases[] = {
        {"G", true, 0},         {"E 150", true, 150}, {"X 0", true, 0},  {"E 18446744073709551615", true, ~0ull},
        {"G ", false, 0},       {"Gap", false, 0},    {"E", false, 0},   {"E ", false, 0},
        {"E15", false, 0},      {"E 15 ", false, 0},  {"E -1", false, 0}, {"E 0x10", false, 0},
        {"Ethe end", false, 0}, {"X 1 2", false, 0},  {"X", false, 0},   {"H 5", false, 0},
        {"E 18446744073709551616", false, 0},
    };
    for (const auto& c : cases) {
        // No case expects 99, so the 0 reported for G must have been written by the parser.
        uint64_t frame = 99;
        EXPECT_EQ(parse_closing_record(c.line, &frame), c.ok) << '"' << c.line << '"';
        if (c.ok) {
            EXPECT_EQ(frame, c.frame) << c.line;
        }
    }
}

TEST(ReplaySegment, KeyLists) {
    EXPECT_EQ(format_key_list({}), "");
    // Keys are written in lowercase hex without padding or prefix, one blank between them, which
    // is a form the parser takes back.
    EXPECT_EQ(format_key_list({0x1a, 0x2b, 0x10000001}), "1a 2b 10000001");
    // Blanks around the list are allowed, unlike in the records above, but a tab or a comma does
    // not separate keys, and uppercase digits are refused.
    const struct {
        const char* text;
        bool ok;
        std::vector<uint64_t> keys;
    } cases[] = {
        {"", true, {}},
        {"1a 2b", true, {0x1a, 0x2b}},
        {" 1a 2b ", true, {0x1a, 0x2b}},
        {"ffffffffffffffff", true, {~0ull}},
        {"1a,2b", false, {}},
        {"1A", false, {}},
        {"0x1a", false, {}},
        {"-1", false, {}},
        {"+1", false, {}},
        {"10000000000000000", false, {}}, // 17 digits: beyond 64 bits
        {"1a\t2b", false, {}},
    };
    for (const auto& c : cases) {
        // The list starts with an old entry to show that parsing replaces the contents: for empty
        // text the result must be empty, not the 99 left in place.
        std::vector<uint64_t> keys = {99};
        EXPECT_EQ(parse_key_list(c.text, &keys), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(keys, c.keys) << c.text;
        }
    }
}

TEST(ReplaySegment, HeaderLines) {
    // The first line must match in full, so a trailing blank or another format number is refused.
    // The next three are checked by their leading word and the blank after it, which is why BUILD
    // with nothing behind the blank passes.
    EXPECT_TRUE(check_header_line(0, "TOLVANE-REPLAY 1"));
    EXPECT_FALSE(check_header_line(0, "TOLVANE-REPLAY 1 "));
    EXPECT_FALSE(check_header_line(0, "TOLVANE-REPLAY 2"));
    EXPECT_TRUE(check_header_line(1, "BUILD "));
    EXPECT_TRUE(check_header_line(1, "BUILD abc def label with blanks"));
    EXPECT_FALSE(check_header_line(1, "BUILD"));
    EXPECT_TRUE(check_header_line(2, "ROM 0123"));
    EXPECT_FALSE(check_header_line(2, "ROMS"));
    EXPECT_TRUE(check_header_line(3, "SEGMENT 1 1700000000"));
    EXPECT_FALSE(check_header_line(3, "SEGMENT"));
    EXPECT_EQ(record_text("T 1 2 3"), "1 2 3");
    // A record with empty text and a bare letter give the same result, so a caller cannot tell
    // them apart by this text.
    EXPECT_EQ(record_text("N "), "");
    EXPECT_EQ(record_text("N"), "");
}

using ReplaySegmentLines = ScratchFolderTest;

TEST_F(ReplaySegmentLines, LineEndingsAndLimits) {
    const std::string longline(700, 'x');
    // The third line ends in two CRs before its LF, and both are dropped. The last line has no LF
    // at all.
    put(p("a"), "one\r\ntwo\nthree\r\r\n" + longline + "\nlast");
    // Binary mode keeps the C library from translating line endings, so the reader sees the CRs as
    // they were written.
    std::FILE* f = std::fopen(p("a").c_str(), "rb");
    ASSERT_TRUE(f);
    std::string line;
    const std::vector<std::string> want = {"one", "two", "three", longline, "last"};
    for (const std::string& w : want) {
        // Set to true first, so the reader has to clear it for the lines that are whole.
        bool cut = true;
        ASSERT_EQ(read_record_line(f, &line, &cut), LineRead::line);
        EXPECT_EQ(line, w);
        EXPECT_EQ(cut, w == "last") << "only the line the file ends inside of is cut: " << w;
    }
    EXPECT_EQ(read_record_line(f, &line), LineRead::end);
    std::fclose(f);

    // A line cut between its CR and LF is cut too; a whole last line is not.
    for (const auto& [text, cut_off] : {std::pair<std::string, bool>{"E 5\r", true}, {"E 5\r\n", false}, {"E 5\n", false}}) {
        put(p("d"), text);
        f = std::fopen(p("d").c_str(), "rb");
        // Starting from the opposite of the expected value makes the check fail if the reader
        // leaves the flag alone.
        bool cut = !cut_off;
        ASSERT_EQ(read_record_line(f, &line, &cut), LineRead::line);
        // The text is the same for the cut line and the whole ones; the flag is the one sign that
        // the end of the line was lost.
        EXPECT_EQ(line, "E 5");
        EXPECT_EQ(cut, cut_off) << text;
        std::fclose(f);
    }

    // An empty line ends the reading as the end of the file does.
    put(p("b"), "one\n\r\ntwo\n");
    f = std::fopen(p("b").c_str(), "rb");
    ASSERT_EQ(read_record_line(f, &line), LineRead::line);
    // The second line holds just CR and LF, so it is empty once they are removed, and the line
    // after it is not reached.
    EXPECT_EQ(read_record_line(f, &line), LineRead::end);
    std::fclose(f);

    // A line without an end is not read without bound.
    put(p("c"), std::string(kMaxRecordLine + 10, 'y'));
    f = std::fopen(p("c").c_str(), "rb");
    // The file is ten characters over the limit and has no LF. The reader reports this as a result
    // of its own instead of returning the first part as a line.
    EXPECT_EQ(read_record_line(f, &line), LineRead::too_long);
    std::fclose(f);
}

TEST(ReplaySegment, StrictNumbers) {
    uint64_t u = 0;
    int64_t i = 0;
    EXPECT_TRUE(parse_decimal_u64("18446744073709551615", &u));
    EXPECT_EQ(u, ~0ull);
    // One above the largest 64-bit value is refused, neither wrapped to 0 nor clamped to the
    // maximum as strtoull would do.
    EXPECT_FALSE(parse_decimal_u64("18446744073709551616", &u));
    EXPECT_FALSE(parse_decimal_u64("", &u));
    EXPECT_FALSE(parse_decimal_u64("+1", &u));
    // strtoull would skip the blank and accept the plus sign above; here the text must be digits
    // from its first character.
    EXPECT_FALSE(parse_decimal_u64(" 1", &u));
    // The lowest value has a magnitude one above the highest positive value, so the same digits
    // are accepted with a minus sign and refused without it below.
    EXPECT_TRUE(parse_decimal_i64("-9223372036854775808", &i));
    EXPECT_EQ(i, INT64_MIN);
    EXPECT_TRUE(parse_decimal_i64("9223372036854775807", &i));
    EXPECT_FALSE(parse_decimal_i64("9223372036854775808", &i));
    EXPECT_FALSE(parse_decimal_i64("-", &i));
    EXPECT_FALSE(parse_decimal_i64("--1", &i));
    // The flag asks for lowercase digits: with false, mixed case is read as 0xabc, and with true
    // the same text is refused.
    EXPECT_TRUE(parse_hex_u64("AbC", false, &u));
    EXPECT_EQ(u, 0xabcu);
    EXPECT_FALSE(parse_hex_u64("AbC", true, &u));
}

} // namespace
