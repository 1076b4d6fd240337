// Safe replacement: what each outcome leaves on the disk.
#include "platform/safe_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using tolvane::debug::replace_file_preserving;

namespace {

struct SafeFileTest : ::testing::Test {
    tolvane_test::ScratchDir scratch{"safe_file_test"};
    fs::path dir = scratch.path();
    std::string p(const char* name) const { return (dir / name).string(); }
    static void put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string get(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
};

} // namespace

TEST_F(SafeFileTest, PlainRenameCases) {
    struct Case { bool target_exists; bool stale_backup; };
    for (Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        fs::remove(p("t")); fs::remove(p("t.bak"));
        put(p("t.tmp"), "new");
        if (c.target_exists) put(p("t"), "old");
        if (c.stale_backup) put(p("t.bak"), "stale");
        std::string err = "untouched";
        ASSERT_TRUE(replace_file_preserving(p("t.tmp"), p("t"), &err));
        EXPECT_EQ(err, "untouched");
        EXPECT_EQ(get(p("t")), "new");
        EXPECT_FALSE(fs::exists(p("t.tmp")));
        // The plain path never creates a backup and leaves a leftover one alone.
        EXPECT_EQ(fs::exists(p("t.bak")), c.stale_backup);
    }
}

TEST_F(SafeFileTest, FallbackMovesTargetAsideAndDropsStaleBackup) {
    // A folder at the target refuses a plain rename of a file but can be moved aside.
    fs::create_directory(p("t"));
    put(p("t.bak"), "stale");
    put(p("t.tmp"), "new");
    ASSERT_TRUE(replace_file_preserving(p("t.tmp"), p("t"), nullptr));
    EXPECT_EQ(get(p("t")), "new");
    EXPECT_FALSE(fs::exists(p("t.bak")));
    EXPECT_FALSE(fs::exists(p("t.tmp")));
}

TEST_F(SafeFileTest, MissingSourceRestoresTargetAndSaysWhere) {
    put(p("t"), "old");
    for (std::string* err : {static_cast<std::string*>(nullptr), new std::string}) {
        EXPECT_FALSE(replace_file_preserving(p("t.tmp"), p("t"), err));
        EXPECT_EQ(get(p("t")), "old");
        EXPECT_FALSE(fs::exists(p("t.bak")));
        if (err) {
            EXPECT_EQ(*err, "cannot replace " + p("t") + " (No such file or directory); new data kept in " +
                                p("t.tmp"));
            delete err;
        }
    }
}

// A backup beside a missing target may be the only old copy left (an earlier replacement that
// could not move it back): a failed replacement must not remove it.
TEST_F(SafeFileTest, BackupOfAMissingTargetSurvivesAFailedReplacement) {
    put(p("t.bak"), "only old copy");
    std::string err;
    EXPECT_FALSE(replace_file_preserving(p("t.tmp"), p("t"), &err));
    EXPECT_EQ(get(p("t.bak")), "only old copy");
    EXPECT_FALSE(fs::exists(p("t")));
    EXPECT_EQ(err.rfind("cannot replace " + p("t") + " (", 0), 0u) << err;
}

TEST_F(SafeFileTest, SyncedWriteReportsOpenFailure) {
    const std::string data(100000, 'x');
    EXPECT_EQ(tolvane::debug::write_file_synced(p("w"), data.data(), data.size()),
              tolvane::debug::WriteFileResult::ok);
    EXPECT_EQ(get(p("w")), data);
    EXPECT_EQ(tolvane::debug::write_file_synced(p("no/such/w"), data.data(), data.size()),
              tolvane::debug::WriteFileResult::open_failed);
}

// The temporary beside a target is made afresh: a link under its name is replaced, not written
// through, and a pipe there neither blocks nor takes the bytes.
TEST_F(SafeFileTest, SyncedWriteReplacesWhatIsPlantedUnderTheName) {
    put(p("outside"), "precious");
    ASSERT_EQ(::symlink(p("outside").c_str(), p("link.tmp").c_str()), 0);
    ASSERT_EQ(::mkfifo(p("pipe.tmp").c_str(), 0600), 0);
    for (const char* name : {"link.tmp", "pipe.tmp"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(tolvane::debug::write_file_synced(p(name), "new", 3), tolvane::debug::WriteFileResult::ok);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p(name))));
        EXPECT_EQ(get(p(name)), "new");
    }
    EXPECT_EQ(get(p("outside")), "precious");
}
