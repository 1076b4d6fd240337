// The recording's disk writer: the ring's limits, records that wrap at its end, the statuses a
// producer sees, the hash reuse of unchanged parts, and the files each message leaves.
#include <gtest/gtest.h>

#include "platform/settings.h"
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/session/replay_hash.h"
#include "runtime/session/replay_writer.h"
#include "scratch_folder.h"

using tolvane::debug::replay_hash;
using tolvane::debug::ReplayWriter;
namespace fs = std::filesystem;

namespace {

using ReplayWriterTest = ScratchFolderTest;
using Part = ReplayWriter::Part;

std::string hex(uint64_t v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016" PRIx64, v);
    return b;
}

std::string hash_of(const std::string& s) { return hex(replay_hash(s.data(), s.size())); }

// A closed segment's text: what was written to it, then the checksum line of all of that.
std::string sealed(const std::string& text) { return text + "K " + hash_of(text) + "\n"; }

bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

bool drained(const ReplayWriter& w) { return w.free_bytes() == ReplayWriter::kMaxMessageBytes; }

// The largest message fits an empty ring; one byte more is an invalid write for good.
TEST(ReplayWriterRing, LargestMessageAndOneByteMore) {
    const uint64_t payload = ReplayWriter::kMaxMessageBytes - ReplayWriter::kHeaderBytes;
    EXPECT_EQ(payload, 33554295u);
    {
        ReplayWriter ring; // no worker: nothing drains
        EXPECT_EQ(ring.free_bytes(), 33554431u);
        EXPECT_TRUE(ring.line(std::string(payload, 'a')));
        EXPECT_EQ(ring.free_bytes(), 0u);
        EXPECT_EQ(ring.status(), 0);
    }
    ReplayWriter ring;
    EXPECT_FALSE(ring.line(std::string(payload + 1, 'a')));
    EXPECT_EQ(ring.status(), 2);
    EXPECT_STREQ(ring.error(), "invalid or oversized replay write");
    EXPECT_FALSE(ring.line("x")) << "an invalid write lasts";
    EXPECT_STREQ(ring.shutdown(), "invalid or oversized replay write");
}

// Writes the ring refuses outright: too many parts, data missing for a non-empty piece.
TEST(ReplayWriterRing, InvalidWrites) {
    const char bytes[4] = {1, 2, 3, 4};
    std::vector<Part> thirteen(13, Part{bytes, 4, false});
    const Part missing[2] = {{bytes, 4, false}, {nullptr, 8, false}};
    const struct {
        const char* what;
        std::function<bool(ReplayWriter&)> call;
    } cases[] = {
        {"13 parts", [&](ReplayWriter& w) { return w.frame(1, thirteen.data(), 13); }},
        {"null part data", [&](ReplayWriter& w) { return w.frame(1, missing, 2); }},
        {"null snapshot data", [](ReplayWriter& w) { return w.snapshot(nullptr, 16, 'C'); }},
    };
    for (const auto& c : cases) {
        ReplayWriter w;
        const uint64_t before = w.free_bytes();
        EXPECT_FALSE(c.call(w)) << c.what;
        EXPECT_EQ(w.status(), 2) << c.what;
        EXPECT_EQ(w.free_bytes(), before) << c.what << ": nothing published";
    }
}

TEST_F(ReplayWriterTest, FellBehindAndRecovered) {
    ::setenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US", "300000", 1);
    auto w = ReplayWriter::create(tolvane::platform::read_settings().session.diagnostics_test_writer_delay_us);
    ::unsetenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->begin(p("s-000001.replay"), "TOLVANE-REPLAY 1\n", {}, {}));
    ASSERT_TRUE(wait_until([&] { return drained(*w); }));
    // A frame that leaves 10 bytes free, held 300 ms by the worker before it is consumed.
    const std::string big(ReplayWriter::kMaxMessageBytes - ReplayWriter::kHeaderBytes - 10, 'b');
    const Part part{big.data(), big.size(), false};
    ASSERT_TRUE(w->frame(3, &part, 1));
    EXPECT_FALSE(w->line("next\n"));
    EXPECT_EQ(w->status(), 1);
    EXPECT_STREQ(w->error(), "replay disk writer fell behind; bounded queue full");
    ASSERT_TRUE(wait_until([&] { return drained(*w); }));
    EXPECT_TRUE(w->line("after\n"));
    EXPECT_EQ(w->status(), 0);
    EXPECT_EQ(w->error(), nullptr);
    EXPECT_EQ(w->shutdown(), nullptr) << "falling behind is no error at shutdown";
    EXPECT_EQ(get(p("s-000001.replay")), sealed("TOLVANE-REPLAY 1\nH 3 " + hash_of(big) + "\nafter\n"));
}

// A segment shows under its name only with its header on disk and its checkpoint file beside
// it, even while the worker is held up by the frame after it.
TEST_F(ReplayWriterTest, SegmentAppearsWithItsHeader) {
    ::setenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US", "400000", 1);
    auto w = ReplayWriter::create(tolvane::platform::read_settings().session.diagnostics_test_writer_delay_us);
    ::unsetenv("TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US");
    ASSERT_TRUE(w);
    const std::string path = p("h-000001.replay"), head = "TOLVANE-REPLAY 1\nBUILD x\nROM y\nSEGMENT 1 0\n";
    ASSERT_TRUE(w->begin(path, head, {}, {}));
    const Part part{"abc", 3, false};
    ASSERT_TRUE(w->frame(1, &part, 1));
    ASSERT_TRUE(wait_until([&] { return fs::exists(path); }));
    EXPECT_EQ(get(path), head) << "seen before the delayed frame was written";
    EXPECT_TRUE(fs::exists(path + ".state"));
    EXPECT_EQ(w->shutdown(), nullptr);
    EXPECT_EQ(get(path), sealed(head + "H 1 " + hash_of("abc") + "\n"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"h-000001.replay", "h-000001.replay.state"})) << "no file left over";
}

// Headers and frame parts cut by the end of the ring are written and hashed as if whole.
TEST_F(ReplayWriterTest, RecordsThatWrapAtTheRingEnd) {
    auto w = ReplayWriter::create();
    ASSERT_TRUE(w);
    const std::string path = p("w-000001.replay"), head = "HDR\n";
    ASSERT_TRUE(w->begin(path, head, {}, {}));
    const uint64_t begin_len = ReplayWriter::kHeaderBytes + 4 + path.size() + 4 + head.size() + 8;
    const uint64_t R = ReplayWriter::kRingBytes, H = ReplayWriter::kHeaderBytes;
    std::string part_a(300, '\0'), part_b(300, '\0');
    for (int i = 0; i < 300; ++i) {
        part_a[i] = char(i * 7 + 1);
        part_b[i] = char(i * 13 + 5);
    }
    const Part parts[2] = {{part_a.data(), 300, false}, {part_b.data(), 300, false}};
    // 1: the frame's header starts 50 bytes before the end.
    const std::string fill1 = std::string(R - 50 - H - begin_len - 1, 'x') + "\n";
    ASSERT_TRUE(w->line(fill1));
    ASSERT_TRUE(wait_until([&] { return drained(*w); }));
    ASSERT_TRUE(w->frame(7, parts, 2));
    // 2: the header ends 100 bytes before the end, so the first part is cut at 100.
    const uint64_t at = (R - 50 + H + 600) % R;
    const std::string fill2 = std::string(R - at - H - H - 100 - 1, 'y') + "\n";
    ASSERT_TRUE(w->line(fill2));
    ASSERT_TRUE(wait_until([&] { return drained(*w); }));
    ASSERT_TRUE(w->frame(8, parts, 2));
    ASSERT_TRUE(w->end());
    EXPECT_EQ(w->shutdown(), nullptr);
    const std::string hashes = " " + hash_of(part_a) + " " + hash_of(part_b) + "\n";
    // The checksum line counts the wrapped pieces as the bytes they are.
    const std::string want = sealed(head + fill1 + "H 7" + hashes + fill2 + "H 8" + hashes);
    const std::string got = get(path);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}

TEST_F(ReplayWriterTest, FrameLines) {
    auto w = ReplayWriter::create();
    ASSERT_TRUE(w);
    const std::string a = "first part", b = "second", b2 = "second, changed";
    ASSERT_TRUE(w->begin(p("f-000001.replay"), "", {}, {}));
    // An empty region (a cartridge without a save) may come with no buffer at all.
    const Part before_any[3] = {{nullptr, 0, true}, {"", 0, false}, {nullptr, 0, false}};
    ASSERT_TRUE(w->frame(1, before_any, 3));
    ASSERT_TRUE(w->frame(2, nullptr, 0));
    const Part both[2] = {{a.data(), a.size(), false}, {b.data(), b.size(), false}};
    ASSERT_TRUE(w->frame(3, both, 2));
    const Part reuse[2] = {{nullptr, 0, true}, {b2.data(), b2.size(), false}};
    ASSERT_TRUE(w->frame(4, reuse, 2));
    ASSERT_TRUE(w->line(""));
    // A new segment forgets the hashes of the last one.
    ASSERT_TRUE(w->begin(p("f-000002.replay"), "", {}, {}));
    ASSERT_TRUE(w->frame(5, reuse, 1));
    EXPECT_EQ(w->shutdown(), nullptr);
    EXPECT_EQ(get(p("f-000001.replay")), sealed("H 1 0000000000000000 b8cb396de59eab6a b8cb396de59eab6a\n"
                                                 "H 2\n"
                                                 "H 3 " + hash_of(a) + " " + hash_of(b) + "\n"
                                                 "H 4 " + hash_of(a) + " " + hash_of(b2) + "\n"));
    EXPECT_EQ(get(p("f-000002.replay")), sealed("H 5 0000000000000000\n"));
}

TEST_F(ReplayWriterTest, SnapshotsSideFilesAndRemoval) {
    put(p("config.ini"), "[Diagnostics]\n");
    put(p("old-000001.replay"), "old");
    auto w = ReplayWriter::create();
    ASSERT_TRUE(w);
    const std::string seg = p("r-000001.replay");
    const std::vector<ReplayWriter::Sidecar> copies = {{p("config.ini"), seg + ".config.ini"},
                                                       {p("missing.toml"), seg + ".game.toml"}};
    const std::vector<ReplayWriter::Sidecar> writes = {{"--frames\n60\n", seg + ".args.txt"}};
    ASSERT_TRUE(w->begin(seg, "TOLVANE-REPLAY 1\n", copies, writes));
    ASSERT_TRUE(w->snapshot("12345", 5, 'C'));
    ASSERT_TRUE(w->snapshot("abc", 3, 'R'));
    ASSERT_TRUE(w->remove(p("old-000001.replay")));
    ASSERT_TRUE(w->remove(p("never-there")));
    ASSERT_TRUE(w->begin(p("r-000002.replay"), "", {}, {}));
    ASSERT_TRUE(w->snapshot("xyz", 3, 'C'));
    ASSERT_TRUE(w->end());
    EXPECT_EQ(w->shutdown(), nullptr);
    EXPECT_EQ(w->shutdown(), nullptr);
    EXPECT_EQ(get(seg), sealed("TOLVANE-REPLAY 1\nS 0 5 " + hash_of("12345") + " C\nS 5 3 " + hash_of("abc") + " R\n"));
    EXPECT_EQ(get(seg + ".state"), "12345abc");
    EXPECT_EQ(get(p("r-000002.replay")), sealed("S 0 3 " + hash_of("xyz") + " C\n"));
    EXPECT_EQ(get(seg + ".config.ini"), "[Diagnostics]\n");
    EXPECT_FALSE(fs::exists(seg + ".game.toml"));
    EXPECT_EQ(get(seg + ".args.txt"), "--frames\n60\n");
    EXPECT_FALSE(fs::exists(p("old-000001.replay")));
}

// Only ordinary files of at most 4 MiB are copied; the side file of anything else names its
// source and why (a device such as /dev/zero, a pipe, a folder, a file too large), so a
// recording never pours an endless or huge file into its folder, and nothing blocks.
TEST_F(ReplayWriterTest, SideFilesCopyOnlyOrdinaryFilesOfBoundedSize) {
    put(p("exact.bin"), std::string(4u << 20, 'e'));
    put(p("large.bin"), std::string((4u << 20) + 1, 'l'));
    ASSERT_EQ(::mkfifo(p("pipe").c_str(), 0600), 0);
    fs::create_directory(p("folder"));
    auto w = ReplayWriter::create();
    ASSERT_TRUE(w);
    const std::string seg = p("s-000001.replay");
    const std::vector<ReplayWriter::Sidecar> copies = {{p("exact.bin"), seg + ".exact"},
                                                       {p("large.bin"), seg + ".large"},
                                                       {"/dev/zero", seg + ".zero"},
                                                       {p("pipe"), seg + ".pipe"},
                                                       {p("folder"), seg + ".folder"}};
    ASSERT_TRUE(w->begin(seg, "TOLVANE-REPLAY 1\n", copies, {}));
    ASSERT_TRUE(w->end());
    EXPECT_EQ(w->shutdown(), nullptr);
    EXPECT_EQ(get(seg + ".exact"), std::string(4u << 20, 'e'));
    EXPECT_EQ(get(seg + ".large"), "not copied: " + p("large.bin") + " (larger than 4 MiB)\n");
    EXPECT_EQ(get(seg + ".zero"), "not copied: /dev/zero (not a regular file)\n");
    EXPECT_EQ(get(seg + ".pipe"), "not copied: " + p("pipe") + " (not a regular file)\n");
    EXPECT_EQ(get(seg + ".folder"), "not copied: " + p("folder") + " (is a directory)\n");
}

// A record that needs a segment file while none is open fails the worker for good.
TEST_F(ReplayWriterTest, RecordsOutsideASegment) {
    const struct {
        const char* what;
        bool open_first;
        std::function<bool(ReplayWriter&)> record;
    } cases[] = {
        {"line before begin", false, [](ReplayWriter& w) { return w.line("x\n"); }},
        {"snapshot before begin", false, [](ReplayWriter& w) { return w.snapshot("s", 1, 'C'); }},
        {"frame before begin", false, [](ReplayWriter& w) { return w.frame(1, nullptr, 0); }},
        {"line after end", true, [](ReplayWriter& w) { return w.line("x\n"); }},
        {"snapshot after end", true, [](ReplayWriter& w) { return w.snapshot("s", 1, 'C'); }},
        {"frame after end", true, [](ReplayWriter& w) { return w.frame(1, nullptr, 0); }},
    };
    for (const auto& c : cases) {
        auto w = ReplayWriter::create();
        ASSERT_TRUE(w);
        if (c.open_first) {
            ASSERT_TRUE(w->begin(p("o-000001.replay"), "", {}, {}));
            ASSERT_TRUE(w->end());
        }
        ASSERT_TRUE(c.record(*w)) << c.what;
        EXPECT_TRUE(wait_until([&] { return w->status() == 3; })) << c.what;
        EXPECT_STREQ(w->error(), "replay file write failed") << c.what;
        EXPECT_FALSE(w->line("more\n")) << c.what;
        EXPECT_STREQ(w->shutdown(), "replay file write failed") << c.what;
    }
}

TEST_F(ReplayWriterTest, UncreatableSegmentIsAWriteFailure) {
    auto w = ReplayWriter::create();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->begin(p("no/such/folder/x-000001.replay"), "", {}, {}));
    EXPECT_STREQ(w->shutdown(), "replay file write failed");
    EXPECT_FALSE(w->line("x\n"));
}

// A writer destroyed without shutdown still writes everything it had queued.
TEST_F(ReplayWriterTest, DestructionDrains) {
    {
        auto w = ReplayWriter::create();
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->begin(p("d-000001.replay"), "head\n", {}, {}));
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(w->line("line " + std::to_string(i) + "\n"));
    }
    const std::string got = get(p("d-000001.replay"));
    std::string want = "head\n";
    for (int i = 0; i < 1000; ++i) want += "line " + std::to_string(i) + "\n";
    EXPECT_TRUE(got == sealed(want)) << got.substr(got.size() - std::min<std::size_t>(got.size(), 40));
}

} // namespace
