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

// Returns an empty folder of the test's own. The process id keeps parallel runs apart and `name`
// keeps the tests of one run apart. Clearing it first matters because a failed ASSERT leaves its
// test before the closing remove_all, and a later process can get the same id.
fs::path scratch(const char* name) {
    fs::path d = fs::temp_directory_path() / ("tolvane_settings_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

TEST(SettingsFiles, MissingIsNotUnreadable) {
    const fs::path d = scratch("read");
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // anything reads them.
    std::ofstream(d / "a.ini") << "x=1\n";
    // Twice the limit of 1000 passed below: too long a file counts as failed and yields no text,
    // not its first 1000 bytes.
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
        // Starting from "stale" shows that a missing or failed read also empties the text.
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
    // Exactly 0600: neither group nor others get any access.
    EXPECT_EQ(fs::status(d / "card").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Four bytes against the first three, so the unchanged size shows that the refused call
    // neither truncated nor rewrote the file.
    EXPECT_FALSE(create_file_exclusive(d / "card", "xyz!", 4, &reason));
    EXPECT_EQ(fs::file_size(d / "card"), 3u);
    EXPECT_FALSE(create_file_exclusive(d / "no" / "card", "abc", 3, &reason));
    EXPECT_FALSE(reason.empty());
    fs::remove_all(d);
}

// The settings folder and the state folder follow the same rule, each with its own variable.
TEST(SettingsFiles, UserConfigAndStateFolders) {
    const struct {
        const char* variable;
        const char* under_home;
        fs::path (*folder)(const std::string&);
    } kinds[] = {{"XDG_CONFIG_HOME", "/.config/Prog", user_config_dir}, {"XDG_STATE_HOME", "/.local/state/Prog", user_state_dir}};
    const char* home = std::getenv("HOME");
    // Copied because setenv and unsetenv may invalidate what getenv returned; afterwards `home`
    // serves only to tell unset from set.
    const std::string saved_home = home ? home : "";
    for (const auto& k : kinds) {
        const char* xdg = std::getenv(k.variable);
        const std::string saved_xdg = xdg ? xdg : "";
        const std::string at_home = std::string("/home/u") + k.under_home;
        // An absolute XDG value wins, and a relative one is passed over: "relative" with HOME
        // "/home/u" gives "/home/u/.config/Prog" for the first kind. With no absolute path in
        // either variable the result is empty, as for HOME "here".
        const struct {
            const char* xdg;
            const char* home;
            std::string want;
        } cases[] = {{"/x/dir", "/home/u", "/x/dir/Prog"},
                     {"relative", "/home/u", at_home},
                     {nullptr, "/home/u", at_home},
                     {nullptr, nullptr, ""},
                     {"", "here", ""}};
        for (const auto& c : cases) {
            if (c.xdg) setenv(k.variable, c.xdg, 1);
            else unsetenv(k.variable);
            if (c.home) setenv("HOME", c.home, 1);
            else unsetenv("HOME");
            EXPECT_EQ(k.folder("Prog").string(), c.want) << k.variable;
        }
        // An unset variable has to be unset again, since an empty one is a different state for
        // later tests.
        if (xdg) setenv(k.variable, saved_xdg.c_str(), 1);
        else unsetenv(k.variable);
    }
    if (home) setenv("HOME", saved_home.c_str(), 1);
    else unsetenv("HOME");

    // The state folder is created for its owner only.
    const fs::path d = fs::temp_directory_path() / ("state_dir_test_" + std::to_string(::getpid()));
    fs::remove_all(d);
    ASSERT_TRUE(ensure_private_dir(d / "a" / "b"));
    EXPECT_EQ(fs::status(d / "a" / "b").permissions() & fs::perms::all, fs::perms::owner_all);
    // A folder that already exists counts as success, so callers may repeat the call.
    EXPECT_TRUE(ensure_private_dir(d / "a" / "b"));
    std::ofstream(d / "file") << "x";
    std::string reason;
    EXPECT_FALSE(ensure_private_dir(d / "file" / "sub", &reason));
    EXPECT_FALSE(reason.empty());
    fs::remove_all(d);
}

} // namespace

// A program folder with a config.ini is a portable install; otherwise the per-user folder,
// with the files an earlier build left beside the program copied in (never over a newer one,
// never moved away). Without any user folder the program folder stays in use.
TEST(SettingsFiles, SettingsFolderPortableOrPerUser) {
    const fs::path d = scratch("folder");
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = xdg ? xdg : "";
    // Points the per-user folder into the scratch folder, so the copying never touches the real
    // settings.
    setenv("XDG_CONFIG_HOME", (d / "config").c_str(), 1);
    fs::create_directories(d / "bin");
    std::ofstream(d / "bin" / "rom.cfg") << "/old/rom.gba\n";
    std::ofstream(d / "bin" / "keybinds.ini") << "[player1]\n";
    fs::create_directories(d / "config" / "Prog");
    std::ofstream(d / "config" / "Prog" / "keybinds.ini") << "newer\n";
    // Each name takes a different course: rom.cfg exists only beside the program and is copied,
    // keybinds.ini exists in both places and the per-user one stays, bios.cfg exists in neither
    // and is not created.
    const fs::path got = settings_folder(d / "bin", "Prog", {"rom.cfg", "keybinds.ini", "bios.cfg"});
    EXPECT_EQ(got, d / "config" / "Prog");
    // A missing file also reads as "", which is why bios.cfg is checked with exists.
    auto text = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(text(got / "rom.cfg"), "/old/rom.gba\n");
    EXPECT_EQ(text(got / "keybinds.ini"), "newer\n");
    EXPECT_FALSE(fs::exists(got / "bios.cfg"));
    EXPECT_EQ(text(d / "bin" / "rom.cfg"), "/old/rom.gba\n");

    // The per-user folder still exists here, so config.ini alone decides for the program folder.
    std::ofstream(d / "bin" / "config.ini") << "[Launcher]\n";
    EXPECT_EQ(settings_folder(d / "bin", "Prog", {}), d / "bin");
    // Without this removal the last call would return the program folder for being portable, and
    // the case of no user folder would go untested.
    fs::remove(d / "bin" / "config.ini");
    const char* home = std::getenv("HOME");
    const std::string saved_home = home ? home : "";
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_EQ(settings_folder(d / "bin", "Prog", {}), d / "bin");
    if (home) setenv("HOME", saved_home.c_str(), 1);
    if (xdg) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(d);
}
