// Settings-file helpers: a missing file told apart from an unreadable one, exclusive
// creation, and the user's settings folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/platform.h"

using namespace tolvane::platform;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const char* name) {
    fs::path d = fs::temp_directory_path() / ("tolvane_settings_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

TEST(SettingsFiles, MissingIsNotUnreadable) {
    const fs::path d = scratch("read");
    std::ofstream(d / "a.ini") << "x=1\n";
    std::ofstream(d / "big.ini") << std::string(2000, 'b');
    fs::create_directory(d / "folder.ini");
    const struct {
        const char* name;
        FileReadResult result;
        const char* text;
    } cases[] = {{"a.ini", FileReadResult::ok, "x=1\n"},
                 {"none.ini", FileReadResult::missing, ""},
                 {"none/inside.ini", FileReadResult::missing, ""},
                 {"folder.ini", FileReadResult::failed, ""},
                 {"big.ini", FileReadResult::failed, ""}};
    for (const auto& c : cases) {
        std::string text = "stale", reason;
        EXPECT_EQ(read_settings_file(d / c.name, &text, 1000, &reason), c.result) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    // A file where a folder should be: not "missing", so nobody creates over it.
    std::string text;
    EXPECT_EQ(read_settings_file(d / "a.ini" / "x.ini", &text, 1000), FileReadResult::failed);
    fs::remove_all(d);
}

TEST(SettingsFiles, ExclusiveCreation) {
    const fs::path d = scratch("create");
    std::string reason;
    ASSERT_TRUE(create_file_exclusive(d / "card", "abc", 3, &reason)) << reason;
    EXPECT_EQ(fs::file_size(d / "card"), 3u);
    EXPECT_EQ(fs::status(d / "card").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(create_file_exclusive(d / "card", "xyz!", 4, &reason));
    EXPECT_EQ(fs::file_size(d / "card"), 3u);
    EXPECT_FALSE(create_file_exclusive(d / "no" / "card", "abc", 3, &reason));
    EXPECT_FALSE(reason.empty());
    fs::remove_all(d);
}

TEST(SettingsFiles, UserConfigFolder) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string saved_xdg = xdg ? xdg : "", saved_home = home ? home : "";
    const struct {
        const char* xdg;
        const char* home;
        const char* want;
    } cases[] = {{"/x/cfg", "/home/u", "/x/cfg/Prog"},
                 {"relative", "/home/u", "/home/u/.config/Prog"},
                 {nullptr, "/home/u", "/home/u/.config/Prog"},
                 {nullptr, nullptr, ""},
                 {"", "here", ""}};
    for (const auto& c : cases) {
        if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else unsetenv("XDG_CONFIG_HOME");
        if (c.home) setenv("HOME", c.home, 1);
        else unsetenv("HOME");
        EXPECT_EQ(user_config_dir("Prog").string(), c.want);
    }
    if (xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    if (home) setenv("HOME", saved_home.c_str(), 1);
    else unsetenv("HOME");
}

} // namespace
