// File and folder pickers through a fake zenity on PATH, and with no dialog program at all
// (the built-in browser's turn); the filter check and the self-test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "launcher/model/launcher_settings.h"
#include "binds_files.h"
#include "fixture.h"
#include "launcher/shell/launcher_pickers.h"

using namespace tolvane::launcher;

using namespace binds_test;

namespace {

// A zenity that logs its arguments and prints $FAKE_PICK, exiting with $FAKE_RC.
const char kFakeZenity[] =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$FAKE_LOG\"\n"
    "echo --- >> \"$FAKE_LOG\"\n"
    "case \"$1\" in --warning) exit 0;; esac\n"
    "[ -n \"$FAKE_PICK\" ] && printf '%s\\n' \"$FAKE_PICK\"\n"
    "exit ${FAKE_RC:-0}\n";

// Runs the pickers against a PATH that holds one folder of the test's own, so no real dialog
// program can be found there. The fake works under such a PATH because its first line names
// /bin/sh in full and it uses commands built into the shell.
class Pickers : public LauncherTempDir {
protected:
    void SetUp() override {
        LauncherTempDir::SetUp();
        // The old value is copied into a string because the pointer from getenv may stop being
        // valid once setenv changes the variable.
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        std::filesystem::create_directory("bin");
        std::filesystem::create_directory("empty");
        put("bin/zenity", kFakeZenity);
        // A PATH search skips a file without the execute bit, so without this the fake would count
        // as absent.
        chmod("bin/zenity", 0755);
        // The picker needs a display before it reports a dialog as available. With WAYLAND_DISPLAY
        // removed, DISPLAY alone decides, which lets a test switch dialogs off by unsetting it.
        setenv("DISPLAY", ":99", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("TOLVANE_NO_DIALOG");
        // The settings are read again after the variables above have changed, so that values read
        // earlier in the same process do not carry over into this test.
        tolvane::launcher_use_settings(tolvane::platform::read_settings());
        setenv("FAKE_LOG", (dir / "log").c_str(), 1);
        use_fake(true);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        unsetenv("FAKE_PICK");
        unsetenv("FAKE_RC");
        LauncherTempDir::TearDown();
    }
    void use_fake(bool yes) { setenv("PATH", (dir / (yes ? "bin" : "empty")).c_str(), 1); }
    // Sets what the fake prints and its exit code, then drops the log, so a later log() covers
    // just the calls made since. A null path makes the fake print nothing. Removing a log that
    // does not exist is no error.
    void answer(const char* path, int rc = 0) {
        if (path) setenv("FAKE_PICK", path, 1);
        else unsetenv("FAKE_PICK");
        setenv("FAKE_RC", std::to_string(rc).c_str(), 1);
        std::filesystem::remove("log");
    }
    std::string log() { return get("log"); }
    std::string old_path_;
};

const char* const kGba[] = {"*.gba", "*.agb"};

// The fake prints the path as given and the extension check happens afterwards in the launcher.
// For /home/u/x.zip the fake exits with 0, the check fails, a second run with --warning follows,
// and the caller gets 0 with an empty buffer, the same as for a cancel.
TEST_F(Pickers, OpenFileWithTheFilterCheck) {
    const struct {
        const char* name;
        const char* pick;
        int rc;
        int result;
        const char* buf;
        bool warned;
    } cases[] = {
        {"upper-case extension accepted", "C:\\games\\x.GBA", 0, 1, "C:\\games\\x.GBA", false},
        {"second pattern", "/home/u/x.agb", 0, 1, "/home/u/x.agb", false},
        {"wrong type: warning, then like a cancel", "/home/u/x.zip", 0, 0, "", true},
        {"dot in a folder name is no extension", "/games.gba/file", 0, 0, "", true},
        {"cancel", nullptr, 1, 0, "", false},
        {"empty answer counts as cancel", nullptr, 0, 0, "", false},
        {"helper failure: no dialog", nullptr, 255, -1, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.pick, c.rc);
        // The old text shows that the buffer is emptied on a cancel, a refusal and a failure, not
        // just left alone.
        char buf[512] = "junk";
        EXPECT_EQ(launcher_try_pick_file("Choose ROM", kGba, 2, "GBA ROM", buf, sizeof buf), c.result);
        EXPECT_STREQ(buf, c.buf);
        const std::string l = log();
        // The log holds one argument per line and closes each run with "---", so matching up to
        // that mark also proves that no further argument was passed.
        EXPECT_NE(l.find("--file-selection\n--title=Choose ROM\n--file-filter=GBA ROM | *.gba *.agb\n---\n"),
                  std::string::npos);
        // Comparing the search result with the flag checks both ways: the warning must appear for
        // the two refused paths and must be absent in the other cases.
        EXPECT_EQ(l.find("--warning\n--title=Choose ROM\n--text=That file type is not allowed for this picker.\n"
                         "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet).\n") !=
                      std::string::npos,
                  c.warned);
    }
    // The non-try form folds "no dialog" into 0.
    answer(nullptr, 255);
    char buf[16];
    // A null title becomes "Select file". Exit code 255 gave -1 in the table above, while this
    // form returns 0, so its caller cannot tell a cancel from a missing dialog.
    EXPECT_EQ(launcher_pick_file(nullptr, kGba, 2, nullptr, buf, sizeof buf), 0);
    EXPECT_NE(log().find("--title=Select file\n"), std::string::npos);
}

TEST_F(Pickers, FoldersSaveFilesAndBuffers) {
    answer("/media/roms");
    // Eight bytes hold seven characters and the terminator, so "/media/roms" ends as "/media/".
    // The call still returns 1: a cut path is not reported as a failure.
    char buf[8] = "junk";
    // The start folder goes in as "/home/u" and reaches the dialog as "/home/u/", with a slash
    // added.
    EXPECT_EQ(launcher_try_pick_folder_in("Pick folder", "/home/u", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/media/"); // cut to the buffer
    EXPECT_NE(log().find("--directory\n--title=Pick folder\n--filename=/home/u/\n"), std::string::npos);
    answer("/x");
    char big[64];
    EXPECT_EQ(launcher_try_pick_folder(nullptr, big, sizeof big), 1);
    EXPECT_NE(log().find("--title=Select folder\n---"), std::string::npos); // no start folder
    EXPECT_TRUE(launcher_pick_folder("", big, sizeof big));
    EXPECT_NE(log().find("--title=\n"), std::string::npos); // an empty title stays empty

    answer("/saves/card.mcr");
    EXPECT_EQ(launcher_try_pick_save_file(nullptr, kGba, -3, nullptr, big, sizeof big), 1);
    EXPECT_NE(log().find("--save\n--title=Save file\n---"), std::string::npos); // no filter for count < 0
    answer("/saves/card.zip");
    EXPECT_EQ(launcher_pick_save_file("Save", kGba, 2, "GBA", big, sizeof big), 1); // no filter check
    EXPECT_STREQ(big, "/saves/card.zip");

    answer("/x/y.gba");
    // A null buffer or a size of 0 is refused before any dialog opens. The try form reports it as
    // -1, and launcher_pick_rom as 0. The answer set just before emptied the log, so the empty log
    // checked below belongs to these three calls.
    EXPECT_EQ(launcher_try_pick_file("t", kGba, 2, nullptr, nullptr, 10), -1);
    EXPECT_EQ(launcher_try_pick_file("t", kGba, 2, nullptr, big, 0), -1);
    EXPECT_EQ(launcher_pick_rom(nullptr, 0), 0);
    EXPECT_EQ(log(), ""); // nothing was opened
    EXPECT_EQ(launcher_pick_rom(big, sizeof big), 1);
    EXPECT_NE(log().find("--title=Select game file\n---"), std::string::npos);
}

TEST_F(Pickers, NoDialogProgramIsItsOwnResult) {
    // PATH now points at an existing but empty folder, so the search for a dialog program runs
    // normally and finds nothing.
    use_fake(false);
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    char buf[64] = "junk";
    EXPECT_EQ(launcher_try_pick_file("t", kGba, 2, nullptr, buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    // The -1 from the try forms is what tells a caller to use another browser, as opposed to the 0
    // of a user who cancelled. The plain launcher_pick_file below loses that difference.
    EXPECT_EQ(launcher_try_pick_folder_in("t", "/", buf, sizeof buf), -1);
    EXPECT_EQ(launcher_try_pick_save_file("t", nullptr, 0, nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(launcher_pick_file("t", kGba, 2, nullptr, buf, sizeof buf), 0);
    use_fake(true);
    EXPECT_EQ(launcher_native_file_picker_available(), 1);
    // The fake is back on PATH here, so the display is the one thing missing. SetUp sets DISPLAY
    // again for the next test.
    unsetenv("DISPLAY");
    EXPECT_EQ(launcher_native_file_picker_available(), 0); // no display: no dialog either
}

// Only the last extension counts, without regard to case: "disc.cue" fits "*.CUE", but
// "disc.cue.bak" does not. "*" and "*.*" accept a name with no extension too. Null and empty
// entries are passed over, patterns such as "gba", "*gba" and "*." match nothing, and a count of 0
// accepts no file.
TEST(PickerFilter, Patterns) {
    const char* const star[] = {"*"};
    const char* const starstar[] = {nullptr, "", "*.*"};
    const char* const bare[] = {"gba", "*gba", "*."};
    const char* const cue[] = {"*.CUE"};
    const struct {
        const char* path;
        const char* const* patterns;
        int count;
        int ok;
    } cases[] = {
        {"disc.cue", cue, 1, 1},         {"disc.cue.bak", cue, 1, 0}, {"disc", cue, 1, 0},
        {"games.old/file", star, 1, 1},  {"games.old/file", starstar, 3, 1}, {"x.gba", bare, 3, 0},
        {"x.gba", kGba, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(launcher_file_matches_patterns(c.path, c.patterns, c.count), c.ok) << c.path;
}

// Unset, empty, "0" and "false" leave the self-test off. The comparison is exact, so "FALSE" and
// "00" turn it on.
TEST_F(Pickers, SelfTest) {
    const struct {
        const char* value;
        int ran;
    } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"false", 0}, {"FALSE", 1}, {"00", 1}, {"1", 1}};
    for (const auto& c : cases) {
        if (c.value) setenv("QUARN_UI_PICKER_SELFTEST", c.value, 1);
        else unsetenv("QUARN_UI_PICKER_SELFTEST");
        // The self-test goes by the settings object, so the variable has to be read into it again
        // for each value.
        tolvane::launcher_use_settings(tolvane::platform::read_settings());
        answer("/roms/game.gba");
        testing::internal::CaptureStdout();
        EXPECT_EQ(launcher_file_picker_selftest(), c.ran) << (c.value ? c.value : "(unset)");
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.ran)
            EXPECT_EQ(out, "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/roms/game.gba]\n"
                           "[picker-selftest] builtin_fallback=no\n");
        else
            EXPECT_EQ(out, "");
    }
    // The variable still holds "1" from the last case and the settings were loaded with it, so the
    // self-test runs again, this time without a dialog program.
    use_fake(false);
    testing::internal::CaptureStdout();
    // The return value says that the self-test ran, not that a file was picked: it is 1 here
    // although the printed result is 0.
    EXPECT_EQ(launcher_file_picker_selftest(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
              "[picker-selftest] builtin_fallback=yes\n");
    // Clearing the variable is not enough. The settings are read once more so that the self-test
    // does not stay on for later tests in this process.
    unsetenv("QUARN_UI_PICKER_SELFTEST");
    tolvane::launcher_use_settings(tolvane::platform::read_settings());
}

} // namespace
