// The launcher entry's netplay hand-off with a descriptor that supplies a netplay table: the
// launch file a lobby program names is checked before the service sees it, the launch record
// the service answers is checked before the game gets it, and the status file says why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "launcher/model/launcher_settings.h"
#include "fake_netplay.h"
#include "fixture.h"
#include "launcher/model/dormant/quarn_mod_provider.h"
#include "launcher/boot/launcher_ng_capi.h"

using namespace tolvane::launcher;

namespace fs = std::filesystem;

namespace {

// Fixture that gives the entry a game whose netplay table is the fake service and runs the entry
// inside the test process. A test scripts np, calls run(), then compares the returned code with
// out, err, status and the calls np recorded.
class NetplayHandoff : public LauncherTempDir {
public:
    void SetUp() override {
        LauncherTempDir::SetUp();
        game = gba_game("handoff_rom.cfg");
        game.netplay_enabled = 1;
        game.netplay = np.table();
        // The record the fake answers with unless a test changes it: session 7, seat 1, and one
        // payload byte so that a whole-record comparison covers more than the header.
        np.launch.active = 7;
        np.launch.player_index = 1;
        np.launch.data[0] = 0x33;
    }
    // Runs the entry with QUARN_NETPLAY_LAUNCH naming the path; the result, the status file
    // and standard error.
    int32_t run(const std::string& path) {
        setenv("QUARN_NETPLAY_LAUNCH", path.c_str(), 1);
        // The settings are read again after the variable is set, so that this run sees its own
        // path.
        tolvane::launcher_use_settings(tolvane::platform::read_settings());
        testing::internal::CaptureStderr();
        const int32_t rc = quarn_launcher_run_window("t", &settings, &game, nullptr, "game.gba", out, sizeof out);
        err = testing::internal::GetCapturedStderr();
        // The entry has to leave the variable set but empty. An unset one makes getenv return
        // null, and that fails this comparison too.
        EXPECT_STREQ(std::getenv("QUARN_NETPLAY_LAUNCH"), "") << "the variable is cleared for child processes";
        unsetenv("QUARN_NETPLAY_LAUNCH");
        // Read once more without the variable, or the next run would start from this path.
        tolvane::launcher_use_settings(tolvane::platform::read_settings());
        std::error_code ec;
        // The status file's name is the launch file's with .status added, as in match.json.status.
        // The error_code overload returns false instead of throwing when the path is too long for
        // the system.
        status = fs::exists(path + ".status", ec) ? read_text(path + ".status") : "";
        return rc;
    }
    std::string in_dir(const std::string& name) const { return (dir / name).string(); }
    std::string file(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the entry opens the file.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    FakeNetplay np;
    QuarnLauncherCGame game{};
    QuarnLauncherCSettings settings{};
    // A marker text: it survives unless the entry writes a game path.
    char out[256] = "untouched";
    std::string err, status;
};

// The whole status file for a refusal, newline included. The reason goes in unescaped, so it must
// hold no quotes or backslashes.
std::string refused(const std::string& why) { return "{\"ok\":false,\"why\":\"" + why + "\"}\n"; }

TEST_F(NetplayHandoff, AcceptedMatchStartsTheGame) {
    const std::string path = file("match.json", "{\"session\":7}");
    ASSERT_EQ(run(path), QUARN_LAUNCHER_PLAY);
    EXPECT_EQ(status, "{\"ok\":true}\n");
    EXPECT_STREQ(out, "game.gba");
    // The service gets the file's contents, not its path.
    EXPECT_EQ(np.last("accept_launch_file")->texts[0], "{\"session\":7}");
    EXPECT_EQ(np.count("launch_taken"), 1);
    // The record reaches the game byte for byte.
    EXPECT_EQ(std::memcmp(settings.netplay_launch, &np.launch, sizeof np.launch), 0);
    EXPECT_NE(err.find("netplay handoff: " + path + " -> session 7, slot 1"), std::string::npos) << err;
}

TEST_F(NetplayHandoff, RefusalsSayWhy) {
    struct Case {
        const char* name;
        std::function<std::string(NetplayHandoff&)> setup; // the launch file's path
        // Empty where the reason contains the path, which is known only after setup has run; the
        // loop then builds the text.
        std::string why;
    };
    const Case cases[] = {
        {"the service refuses with a reason",
         [](NetplayHandoff& t) {
             t.np.results["accept_launch_file"] = 1;
             t.np.texts["accept_launch_file"] = "session expired";
             return t.file("m.json", "x");
         },
         "session expired"},
        {"the service refuses without one",
         [](NetplayHandoff& t) {
             t.np.results["accept_launch_file"] = 2;
             return t.file("m.json", "x");
         },
         "the game refused the launch record"},
        {"a reason written to the brim is cut, not overrun",
         [](NetplayHandoff& t) {
             t.np.results["accept_launch_file"] = 1;
             // The fake fills the reason buffer with no terminator. Of the 600 characters 511 are
             // expected back, which with a terminator makes 512 bytes.
             t.np.texts["accept_launch_file"] = std::string(600, 'r');
             t.np.unterminated = true;
             return t.file("m.json", "x");
         },
         std::string(511, 'r')},
        {"no record comes back",
         [](NetplayHandoff& t) {
             // The service accepts the file but its record is inactive, which still counts as a
             // failure; its last error is added after a colon.
             t.np.launch.active = 0;
             t.np.texts["last_error"] = "peer_disconnected";
             return t.file("m.json", "x");
         },
         "the game could not settle the match: peer_disconnected"},
        {"the record names no seat",
         [](NetplayHandoff& t) {
             // The seat is out of range, and with no last error scripted the message ends without
             // a colon.
             t.np.launch.player_index = 12;
             return t.file("m.json", "x");
         },
         "the game could not settle the match"},
        {"an empty file", [](NetplayHandoff& t) { return t.file("m.json", ""); }, ""},
        {"a folder", [](NetplayHandoff& t) {
             fs::create_directory(t.in_dir("folder"));
             return t.in_dir("folder");
         }, ""},
        {"a missing file", [](NetplayHandoff& t) { return t.in_dir("none.json"); }, ""},
        {"no launch-file slot", [](NetplayHandoff& t) {
             t.np.null_slot("accept_launch_file");
             return t.file("m.json", "x");
         }, "this build of the game cannot start a match it did not negotiate itself; update the game"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fake and one settings block, so each starts from the accepted match
        // and breaks one thing.
        np.restore_slots();
        np.results.clear();
        np.texts.clear();
        np.unterminated = false;
        np.launch.active = 7;
        np.launch.player_index = 1;
        np.clear_calls();
        settings = QuarnLauncherCSettings{};
        std::snprintf(out, sizeof out, "%s", "untouched");
        const std::string path = c.setup(*this);
        EXPECT_EQ(run(path), QUARN_LAUNCHER_QUIT);
        std::string why = c.why;
        // The case's name picks the wording, so renaming "an empty file" changes the expected
        // message.
        if (why.empty())
            why = std::string(c.name) == "an empty file" ? "the launch record " + path + " is empty or too large"
                                                        : "cannot read the launch record " + path;
        EXPECT_EQ(status, refused(why));
        EXPECT_NE(err.find("netplay handoff: " + why), std::string::npos) << err;
        EXPECT_STREQ(out, "untouched");
        EXPECT_EQ(settings.netplay_launch[0], 0) << "no launch is handed on";
        EXPECT_EQ(np.count("launch_taken"), 0);
    }
}

TEST_F(NetplayHandoff, AnOverlongPathIsNotCut) {
    // The name alone is 1100 characters. The entry must refuse the path whole, since a shortened
    // one would name another file.
    const std::string path = (dir / std::string(1100, 'p')).string();
    EXPECT_EQ(run(path), QUARN_LAUNCHER_QUIT);
    EXPECT_NE(err.find("netplay handoff: the launch record path is too long"), std::string::npos) << err;
    EXPECT_EQ(np.count("accept_launch_file"), 0);
}

TEST_F(NetplayHandoff, ModsThatCannotBeClearedStopTheMatch) {
    QuarnLauncherCModProvider provider{};
    // Returning 0 reports failure. The fake service would accept this launch, so the refusal comes
    // from the mods alone.
    provider.commit_netplay = [](void*, const char*) { return 0; };
    game.mod_provider = &provider;
    EXPECT_EQ(run(file("m.json", "x")), QUARN_LAUNCHER_QUIT);
    EXPECT_EQ(status, refused("the game's mods could not be cleared for the match"));
    EXPECT_EQ(np.count("launch_taken"), 0);
}

} // namespace
