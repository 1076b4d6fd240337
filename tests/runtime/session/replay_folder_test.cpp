// The replay folder kept within its budget: which files belong to which session, and which
// sessions go (whole, the oldest first) while the others are left alone.
#include "runtime/session/replay_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "scratch_folder.h"

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

TEST(ReplayFolder, FilesAreToldApartBySession) {
    const struct {
        const char* name;
        const char* want; // "" no recording of "game"
    } cases[] = {
        {"game-20260101-101500-4242-000001.replay", "game-20260101-101500-4242"},
        {"game-20260101-101500-4242-000001.replay.state", "game-20260101-101500-4242"},
        {"game-20260101-101500-4242.config.ini", "game-20260101-101500-4242"},
        {"game-20260101-101500-4242.args.txt", "game-20260101-101500-4242"},
        {"game-session-77-000003.replay", "game-session-77"},
        {"game-20260101-101500-4242", "game-20260101-101500-4242"},
        {"other-20260101-101500-4242-000001.replay", ""},
        {"game-2026010-101500-4242-000001.replay", ""},  // a short date
        {"game-20260101-101500-x-000001.replay", ""},    // no process id
        {"game-20260101-101500-42a-000001.replay", ""},
        {"game-20260101-101500-", ""},
        {"game.ini", ""},
        {"gamer-20260101-101500-4242-000001.replay", ""},
        {"notes.txt", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(recording_session_of(c.name, "game"), c.want) << c.name;
    EXPECT_EQ(recording_session_of("-20260101-101500-4242.args.txt", ""), "");
}

struct ReplayFolderPrune : ScratchFolderTest {
    // A session of two files (a segment and its checkpoint) of `kib` KiB together, written
    // `age_minutes` ago.
    void session(const std::string& stem, int kib, int age_minutes) {
        const auto when = fs::file_time_type::clock::now() - std::chrono::minutes(age_minutes);
        for (const char* suffix : {"-000001.replay", "-000001.replay.state"}) {
            const fs::path f = dir / (stem + suffix);
            std::ofstream(f, std::ios::binary) << std::string(std::size_t(kib) * 512, 'r');
            fs::last_write_time(f, when);
        }
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }
};

// Sessions go whole and by the time they were last written, not by their names; the session
// recording now, files of other programs, other files and links are never taken.
TEST_F(ReplayFolderPrune, TheOldestSessionsGoUntilTheRestFits) {
    const struct {
        uint64_t keep_kib;
        std::vector<std::string> gone; // by the letter of the session
        uint64_t removed_sessions;
        uint64_t kept_kib;
    } cases[] = {
        {10000, {}, 0, 400},
        {400, {}, 0, 400},
        {399, {"c"}, 1, 300},
        {250, {"c", "a"}, 2, 200},
        {100, {"c", "a", "d"}, 3, 100},
        {0, {"c", "a", "d", "b"}, 4, 0},
    };
    for (const auto& k : cases) {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        session("game-20260101-100000-1", 100, 30); // a
        session("game-20260101-090000-2", 100, 10); // b: an older name, written more lately
        session("game-20260101-110000-3", 100, 50); // c
        session("game-20260101-120000-4", 100, 20); // d
        session("game-20260101-130000-5", 500, 60); // the one recording now
        session("other-20260101-100000-6", 100, 90);
        std::ofstream(dir / "notes.txt") << "mine";
        fs::create_symlink(dir / "notes.txt", dir / "game-20260101-080000-7-000001.replay");
        const RecordingsPruned r = prune_recordings(dir.string(), "game", "game-20260101-130000-5", k.keep_kib << 10);
        EXPECT_EQ(r.sessions_removed, k.removed_sessions) << k.keep_kib;
        EXPECT_EQ(r.bytes_kept, k.kept_kib << 10) << k.keep_kib;
        EXPECT_EQ(r.bytes_removed, (400 - k.kept_kib) << 10) << k.keep_kib;
        const std::set<std::string> left = names();
        const std::map<std::string, std::string> stems = {{"a", "game-20260101-100000-1"},
                                                          {"b", "game-20260101-090000-2"},
                                                          {"c", "game-20260101-110000-3"},
                                                          {"d", "game-20260101-120000-4"}};
        for (const auto& [letter, stem] : stems) {
            const bool gone = std::find(k.gone.begin(), k.gone.end(), letter) != k.gone.end();
            EXPECT_EQ(left.count(stem + "-000001.replay"), gone ? 0u : 1u) << k.keep_kib << " " << letter;
            EXPECT_EQ(left.count(stem + "-000001.replay.state"), gone ? 0u : 1u) << k.keep_kib << " " << letter;
        }
        for (const char* stays : {"game-20260101-130000-5-000001.replay", "other-20260101-100000-6-000001.replay",
                                  "notes.txt", "game-20260101-080000-7-000001.replay"})
            EXPECT_EQ(left.count(stays), 1u) << k.keep_kib << " " << stays;
    }
}

TEST_F(ReplayFolderPrune, AMissingFolderIsNoFault) {
    const RecordingsPruned r = prune_recordings((dir / "nowhere").string(), "game", "", 0);
    EXPECT_EQ(r.sessions_removed, 0u);
    EXPECT_EQ(r.bytes_kept, 0u);
}

} // namespace
