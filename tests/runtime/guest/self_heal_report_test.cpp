// The self-heal reports: clustering, the proposal fragment and the coverage document against
// golden files, the exit summary, atomic replacement, and the "abort" phase left behind by a
// child that aborts.
#include <gtest/gtest.h>

#include "platform/settings.h"
#include "runtime/guest/runtime_settings.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/self_heal.h"
#include "support/scratch_dir.h"
#include "support/testdata.h"

namespace {

namespace fs = std::filesystem;
using tolvane::SelfHealMiss;

// A file that cannot be read gives a marker text instead of an empty string, so a report that was
// never written cannot pass for an empty one.
std::string read_text(const fs::path& p) {
    std::vector<uint8_t> bytes;
    if (!tolvane::platform::read_file(p, &bytes, 1u << 24)) return "<missing>";
    return std::string(bytes.begin(), bytes.end());
}

std::string golden(const char* name) { return read_text(tolvane_test::source_dir() / "tests/runtime/guest" / name); }

// The misses, identity, symbols and output paths are set through free functions and outlast a
// single test. Each test therefore starts with all of them empty, and drops its paths and misses
// again at the end.
class SelfHeal : public testing::Test {
protected:
    void SetUp() override {
        tolvane::self_heal_reset();
        tolvane::self_heal_set_program_identity("", "", "");
        gba_symbol_register_cart(nullptr, 0);
        testing::internal::CaptureStderr();
        tolvane::self_heal_set_persist_paths(nullptr, nullptr);
        testing::internal::GetCapturedStderr();
    }
    void TearDown() override {
        tolvane::self_heal_set_persist_paths(nullptr, nullptr);
        tolvane::self_heal_reset();
    }
    tolvane_test::ScratchDir scratch_{"tolvane_selfheal"};
    // Members are initialised in the order they are declared, so dir_ has to stay below scratch_,
    // whose path it takes.
    fs::path dir_ = scratch_.path();
};

// The gap limit is inclusive and is measured between neighbours: 0x08000100, 0x08000180 and
// 0x08000200 are two steps of 128 and stay together, while a step of 130 splits. A change between
// Thumb and ARM splits even at a distance of 16. Regions of three and four misses are candidates,
// single ones are not.
TEST_F(SelfHeal, Clustering) {
    struct Case {
        const char* name;
        std::vector<SelfHealMiss> misses;
        // Begin and end are indices into the misses, with end excluded: {0, 3, 1} covers misses 0,
        // 1 and 2 as a candidate.
        std::vector<std::vector<uint64_t>> regions; // begin, end, candidate
    } cases[] = {
        {"empty", {}, {}},
        {"single", {{0x08000100, true, 1}}, {{0, 1, 0}}},
        {"three within 128", {{0x08000100, true, 1}, {0x08000180, true, 1}, {0x08000200, true, 1}}, {{0, 3, 1}}},
        {"gap of 130", {{0x08000100, true, 1}, {0x08000182, true, 1}}, {{0, 1, 0}, {1, 2, 0}}},
        {"mode change splits",
         {{0x08000100, true, 1}, {0x08000110, false, 1}, {0x08000120, true, 1}},
         {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}}},
        {"run then stray",
         {{0x100, false, 1}, {0x104, false, 1}, {0x108, false, 1}, {0x10C, false, 1}, {0x400, false, 1}},
         {{0, 4, 1}, {4, 5, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto regions = tolvane::self_heal_cluster_misses(c.misses, 128, 3);
        ASSERT_EQ(regions.size(), c.regions.size());
        for (size_t i = 0; i < regions.size(); ++i) {
            EXPECT_EQ(regions[i].begin, c.regions[i][0]);
            EXPECT_EQ(regions[i].end, c.regions[i][1]);
            EXPECT_EQ(regions[i].candidate, c.regions[i][2] != 0);
        }
    }
}

// The first address has bit 0 set, yet the summary shows it as 0x08000100 with a count of 3: the
// Thumb bit is dropped and repeats raise the count. These seven calls make five distinct misses.
void record_golden_misses() {
    // a jump-table run of three Thumb misses, a lone ARM miss in IWRAM and a BIOS miss
    for (int i = 0; i < 3; ++i) tolvane::self_heal_record_miss(0x08000101, true);
    tolvane::self_heal_record_miss(0x08000180, true);
    tolvane::self_heal_record_miss(0x08000200, true);
    tolvane::self_heal_record_miss(0x03001000, false);
    tolvane::self_heal_record_miss(0x00000128, false);
    tolvane::self_heal_add_interpreted(4242);
}

TEST_F(SelfHeal, FilesMatchGoldens) {
    // The title contains a quote and a control byte and the code a backslash, characters that may
    // not stand unescaped in a JSON string, so the goldens also pin the escaping.
    tolvane::self_heal_set_program_identity("TITLE \"Q\"\x01", "AB\\C", "0123456789abcdef0123456789abcdef01234567");
    record_golden_misses();
    const fs::path frag = dir_ / "misses.toml.frag", cov = dir_ / "coverage.json";
    // Setting the paths is what writes both files: the misses are already recorded and no persist
    // call follows before the files are read.
    tolvane::self_heal_set_persist_paths(frag.c_str(), cov.c_str());
    EXPECT_EQ(read_text(frag), golden("self_heal_golden.toml.frag"));
    EXPECT_EQ(read_text(cov), golden("self_heal_golden_running.json"));
    EXPECT_EQ(tolvane::self_heal_misses_json() + "\n", golden("self_heal_golden_query.json"));

    const fs::path exit_cov = dir_ / "exit.json";
    EXPECT_EQ(tolvane::self_heal_write_coverage_json(exit_cov.c_str()), 1);
    EXPECT_NE(read_text(exit_cov).find(",\"phase\":\"exit\",\"misses\":["), std::string::npos);
    EXPECT_EQ(tolvane::self_heal_write_coverage_json(nullptr), 0);
    // only the report files and no temporaries are left
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
        ++files;
        EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
    }
    EXPECT_EQ(files, 3u);
}

TEST_F(SelfHeal, EmptyLedgerIsFullyStatic) {
    const fs::path frag = dir_ / "f.frag", cov = dir_ / "c.json";
    tolvane::self_heal_set_persist_paths(frag.c_str(), cov.c_str());
    const std::string doc = read_text(cov);
    // rfind with start position 0 can only match at the very beginning, so this is a prefix test
    // and also pins the order of the fields.
    EXPECT_EQ(doc.rfind("{\"ok\":true,\"program\":\"\",\"code\":\"\",\"sha1\":\"\",\"coverage\":\"FULLY_STATIC\",\"enabled\":false,"
                        "\"distinct_misses\":0,\"interpreted_insns\":0,",
                        0),
              0u)
        << doc;
    EXPECT_NE(doc.find("\"phase\":\"running\",\"misses\":[]}\n"), std::string::npos);
    const std::string f = read_text(frag);
    EXPECT_NE(f.find("#\n# game:  (unknown)\n# code:  (unknown)\n# sha1:  (unknown)\n\n"), std::string::npos);
    EXPECT_EQ(f.find("[[extra_func]]\naddr"), std::string::npos);

    testing::internal::CaptureStdout();
    tolvane::self_heal_write_report(frag.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
}

TEST_F(SelfHeal, SummaryLines) {
    // One symbol checks both sides: the three addresses above it, 256 to 512 bytes away, get a
    // "near" note, the two below it get none.
    static const GbaSymbolEntry syms[] = {{0x08000000, 0, "gf_start_vector"}};
    gba_symbol_register_cart(syms, 1);
    record_golden_misses();
    const fs::path frag = dir_ / "summary.frag";
    testing::internal::CaptureStdout();
    tolvane::self_heal_write_report(frag.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    gba_symbol_register_cart(nullptr, 0);
    // Misses are listed by ascending address, not in the order they were recorded, so the first
    // recorded one comes third. The single candidate region is the Thumb run 0x08000100,
    // 0x08000180, 0x08000200, whose steps are exactly 128.
    const std::string want =
        "self_heal_coverage=NOT_STATIC dispatch_misses=5 interpreted_insns=4242 healed_native=0 native_calls=0 inflight=0 "
        "failed=0\n"
        "  (the interpreter bridged 5 distinct PC(s) this session; see " + frag.string() +
        " for [[extra_func]] / [[jump_table]] proposals \xE2\x80\x94 human-review + merge, never auto-merged)\n"
        "  1 jump-table candidate region(s) flagged \xE2\x80\x94 prefer a sized [[jump_table]] over the per-PC "
        "[[extra_func]] runs.\n"
        "    bridged 0x00000128 (arm) x1\n"
        "    bridged 0x03001000 (arm) x1\n"
        "    bridged 0x08000100 (thumb) x3 near gf_start_vector\n"
        "    bridged 0x08000180 (thumb) x1 near gf_start_vector\n"
        "    bridged 0x08000200 (thumb) x1 near gf_start_vector\n";
    EXPECT_EQ(out, want);
    EXPECT_EQ(read_text(frag), golden("self_heal_golden_plain.toml.frag"));

    tolvane::self_heal_reset();
    // Interpreted instructions alone, without a single miss, already make the run NOT_STATIC. No
    // detail lines follow, as there is no address to list, and the summary is printed even though
    // the path is null.
    tolvane::self_heal_add_interpreted(10);
    testing::internal::CaptureStdout();
    tolvane::self_heal_write_report(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "self_heal_coverage=NOT_STATIC dispatch_misses=0 interpreted_insns=10 healed_native=0 native_calls=0 inflight=0 "
              "failed=0\n");
}

// The id keeps ASCII letters and digits and drops the rest: AB-C! becomes ABC, and the two bytes
// of a non-ASCII letter vanish after a1. If nothing is left, the id is "unknown", so the file name
// still has a part there.
TEST_F(SelfHeal, ReportIdsAndDefaultPaths) {
    struct Case {
        const char* code;
        const char* id;
    } cases[] = {{"AB-C!", "ABC"}, {"", "unknown"}, {"--", "unknown"}, {"BGVJ", "BGVJ"}, {"a1\xC3\xA9", "a1"}};
    unsetenv("TOLVANE_MISS_FRAG");
    unsetenv("TOLVANE_COVERAGE_JSON");
    // The overrides reach the runtime through a settings object read from the environment, so each
    // change of the variables is followed by a new read and a new hand-over.
    tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
    for (const Case& c : cases) {
        EXPECT_EQ(tolvane::self_heal_report_id(c.code), c.id);
        EXPECT_EQ(tolvane::self_heal_default_proposal_path(c.code), std::string("quarn_master_misses_") + c.id + ".toml.frag");
        EXPECT_EQ(tolvane::self_heal_default_coverage_path(c.code), std::string("quarn_coverage_") + c.id + ".json");
    }
    // Inside a folder (the session's state folder) the names stay the same.
    EXPECT_EQ(tolvane::self_heal_default_proposal_path("AB-C!", "/saves/gelvo"), "/saves/gelvo/quarn_master_misses_ABC.toml.frag");
    EXPECT_EQ(tolvane::self_heal_default_coverage_path("AB-C!", "states"), "states/quarn_coverage_ABC.json");
    // An explicit setting is taken as it is, whatever the folder.
    setenv("TOLVANE_MISS_FRAG", "/tmp/exact.frag", 1);
    setenv("TOLVANE_COVERAGE_JSON", "/tmp/exact.json", 1);
    tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
    EXPECT_EQ(tolvane::self_heal_default_proposal_path("AB-C!"), "/tmp/exact.frag");
    EXPECT_EQ(tolvane::self_heal_default_coverage_path("AB-C!"), "/tmp/exact.json");
    EXPECT_EQ(tolvane::self_heal_default_proposal_path("AB-C!", "/saves/gelvo"), "/tmp/exact.frag");
    EXPECT_EQ(tolvane::self_heal_default_coverage_path("AB-C!", "states"), "/tmp/exact.json");
    unsetenv("TOLVANE_MISS_FRAG");
    unsetenv("TOLVANE_COVERAGE_JSON");
    tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
}

TEST_F(SelfHeal, UnwritableFolderLeavesNoFile) {
    const fs::path frag = dir_ / "nowhere" / "f.frag", cov = dir_ / "nowhere" / "c.json";
    testing::internal::CaptureStderr();
    tolvane::self_heal_set_persist_paths(frag.c_str(), cov.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("self_heal: could not open " + frag.string() + "."), std::string::npos) << err;
    EXPECT_NE(err.find(".tmp for the miss proposal\n"), std::string::npos);
    EXPECT_NE(err.find(".tmp for the coverage summary\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

TEST_F(SelfHeal, RewriteReplacesTheOldFileWhole) {
    const fs::path cov = dir_ / "c.json";
    tolvane::self_heal_set_persist_paths(nullptr, cov.c_str());
    const std::string first = read_text(cov);
    tolvane::self_heal_record_miss(0x08001000, true);
    tolvane::self_heal_persist("running");
    const std::string second = read_text(cov);
    EXPECT_NE(first, second);
    EXPECT_NE(second.find("\"distinct_misses\":1,"), std::string::npos);
    EXPECT_EQ(second.back(), '\n');
    // The first line end is also the last character, so the document is one line and nothing of
    // the older text trails behind it.
    EXPECT_EQ(second.find('\n'), second.size() - 1) << "one line";
}

// A child records misses and aborts two ways: a fatal stop of the runtime, and a plain
// abort() from anywhere (which only the signal handler sees).
TEST_F(SelfHeal, ChildAbortLeavesPhaseAbort) {
    struct Case {
        const char* name;
        bool fatal_stop;
    } cases[] = {{"fatal stop", true}, {"plain abort", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path frag = dir_ / (std::string(c.name) + ".frag"), cov = dir_ / (std::string(c.name) + ".json");
        const fs::path crash_log = tolvane::platform::executable_dir() / "crash.log";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child works on its own copy of the ledger and ends in an abort, so it does not
        // return into the test framework. The parent's ledger stays empty, and the second case
        // again expects two misses.
        if (pid == 0) {
            // keep the child's stderr out of the test log
            freopen("/dev/null", "w", stderr);
            tolvane::self_heal_set_persist_paths(frag.c_str(), cov.c_str());
            tolvane::self_heal_record_miss(0x08000400, true);
            tolvane::self_heal_persist("running");
            // In the fatal case this miss comes after the last explicit persist, so finding it in
            // the files shows that the stop itself writes the ledger. In the plain case the next
            // persist stores it, and the phase still has to change from running to abort.
            tolvane::self_heal_record_miss(0x08000500, false);
            if (c.fatal_stop) fatal_abort("test: stopping %d\n", 1);
            tolvane::self_heal_persist("running");
            std::abort();
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The child still has to die of SIGABRT: a handler that wrote the files and then exited
        // normally would fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
        const std::string doc = read_text(cov);
        EXPECT_NE(doc.find(",\"phase\":\"abort\",\"misses\":["), std::string::npos) << doc;
        EXPECT_NE(doc.find("\"distinct_misses\":2,"), std::string::npos) << doc;
        EXPECT_NE(read_text(frag).find("addr = 0x08000500\nmode = \"arm\""), std::string::npos);
        for (const auto& e : fs::directory_iterator(dir_)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
        // crash.log lies beside the executable, outside the scratch folder, so it is removed by
        // hand.
        fs::remove(crash_log);
    }
}

} // namespace
