// What a path is, the size of an open file and file removal: the answers the cache's trust
// check, the battery writer and the replay files rely on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/scratch_dir.h"

using namespace tolvane::platform;
namespace fs = std::filesystem;

namespace {

TEST(PathFacts, KindsModesAndMissingPaths) {
    tolvane_test::ScratchDir d("path_facts");
    const fs::path file = d.write("file.bin", "abc");
    fs::create_directory(d / "folder");
    fs::create_symlink(file, d / "link");
    // Gives mode 0420: read for the owner, write for the group. The owner may therefore not write
    // while others may, which keeps the two answers apart and shows that the group counts among
    // the others.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_write);
    const struct {
        const char* name;
        bool regular, directory, owner_may_write, others_may_write;
        uint32_t mode;
    } cases[] = {
        {"file.bin", true, false, false, true, 0420},
        {"link", true, false, false, true, 0420},  // links are followed
    };
    for (const auto& c : cases) {
        PathFacts f;
        ASSERT_TRUE(path_facts(d / c.name, &f)) << c.name;
        EXPECT_EQ(f.regular, c.regular) << c.name;
        EXPECT_EQ(f.directory, c.directory) << c.name;
        EXPECT_TRUE(f.owned_by_us) << c.name;
        EXPECT_EQ(f.owner_may_write, c.owner_may_write) << c.name;
        EXPECT_EQ(f.others_may_write, c.others_may_write) << c.name;
        EXPECT_EQ(f.mode, c.mode) << c.name;
    }
    PathFacts folder;
    ASSERT_TRUE(path_facts(d / "folder", &folder));
    EXPECT_TRUE(folder.directory);
    EXPECT_FALSE(folder.regular);
    PathFacts none;
    std::string reason;
    EXPECT_FALSE(path_facts(d / "none", &none, &reason));
    // The reason is the system's own text for ENOENT, without the path.
    EXPECT_EQ(reason, "No such file or directory");
}

TEST(PathFacts, OpenFileSizeAndRemoval) {
    tolvane_test::ScratchDir d("path_facts");
    const fs::path file = d.write("data.bin", std::string(1234, 'x'));
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint64_t size = 0;
    EXPECT_TRUE(open_file_size(f, &size));
    EXPECT_EQ(size, 1234u);
    std::fclose(f);
    // A null stream is reported as a failure and not used.
    EXPECT_FALSE(open_file_size(nullptr, &size));

    EXPECT_TRUE(remove_file(file));
    EXPECT_FALSE(fs::exists(file));
    // Success means that no file is left under the name, so a caller may repeat the removal.
    EXPECT_TRUE(remove_file(file)) << "a file that is gone counts as removed";
    fs::create_directory(d / "folder");
    // fs::remove would delete an empty folder, so this case separates remove_file from it.
    EXPECT_FALSE(remove_file(d / "folder")) << "folders are never removed";
    EXPECT_TRUE(fs::is_directory(d / "folder"));
}

} // namespace
