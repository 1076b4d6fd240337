// Battery saves: load rules per kind, the debounced writer, shrink backups, failures that keep
// the old file, and a kill -9 in the middle of a flush.
#include "runtime/session/battery_save.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gba/gba_save.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using gba::SaveType;
using tolvane::BatterySave;
using tolvane::SaveConfiguration;

namespace {

struct BatteryTest : ::testing::Test {
    tolvane_test::ScratchDir scratch{"battery_test"};
    fs::path dir = scratch.path();
    std::string p(const std::string& name) const { return (dir / name).string(); }
    static void put(const std::string& path, std::size_t size, uint8_t fill) {
        std::ofstream(path, std::ios::binary) << std::string(size, char(fill));
    }
    static std::vector<uint8_t> get(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
};

SaveConfiguration cfg(SaveType t, uint64_t size) {
    SaveConfiguration c;
    c.type = t;
    c.size = size;
    return c;
}

} // namespace

TEST_F(BatteryTest, LoadRulesPerKind) {
    struct Case {
        SaveType type;
        uint64_t size;
        std::size_t file_size; // 0 = no file
        bool ok;
        std::string reason;      // '@' = the save path
        uint64_t capacity_after; // bytes the memory holds afterwards
    };
    const std::vector<Case> cases = {
        {SaveType::Sram, 32768, 0, true, "", 32768},
        {SaveType::Sram, 32768, 16384, true, "", 32768},
        {SaveType::Sram, 32768, 32769, false, "save file too large: @ (32769 bytes, SRAM is 32768 bytes)", 32768},
        {SaveType::Flash64, 65536, 65537, false, "save file too large: @ (65537 bytes, flash is 65536 bytes)", 65536},
        {SaveType::Flash128, 131072, 131072, true, "", 131072},
        {SaveType::Eeprom, 512, 8192, true, "", 8192}, // an 8 KiB file widens a 512-byte part
        {SaveType::Eeprom, 512, 600, false, "save file too large: @ (600 bytes, EEPROM is 512 bytes)", 512},
        {SaveType::Eeprom, 8192, 512, true, "", 8192},
    };
    for (const Case& c : cases) {
        fs::remove(p("game.sav"));
        if (c.file_size) put(p("game.sav"), c.file_size, 0x5A);
        gba::GbaSave save;
        BatterySave battery(save, true);
        std::string save_path; // derived from the ROM path
        std::string reason;
        const bool ok = battery.load(cfg(c.type, c.size), p("game.gba"), &save_path, &reason);
        ASSERT_EQ(ok, c.ok) << reason;
        EXPECT_EQ(save_path, p("game.sav"));
        std::string want = c.reason;
        if (auto at = want.find('@'); at != std::string::npos) want.replace(at, 1, p("game.sav"));
        EXPECT_EQ(reason, want);
        std::vector<uint8_t> image = c.type == SaveType::Sram     ? save.sram_bytes()
                                     : c.type == SaveType::Eeprom ? save.eeprom_bytes()
                                                                  : save.flash_bytes();
        ASSERT_EQ(image.size(), c.capacity_after);
        if (ok) {
            // The file fills the start; the rest reads as erased.
            for (std::size_t i = 0; i < image.size(); ++i)
                ASSERT_EQ(image[i], i < c.file_size ? 0x5A : 0xFF) << i;
            EXPECT_FALSE(save.dirty);
        }
    }
}

TEST_F(BatteryTest, UnknownTypeUsesNoFile) {
    put(p("game.sav"), 100, 1);
    gba::GbaSave save;
    BatterySave battery(save, true);
    std::string path;
    std::string reason;
    EXPECT_TRUE(battery.load(cfg(SaveType::Unknown, 0), p("game.gba"), &path, &reason));
    EXPECT_FALSE(save.sram_enabled || save.flash_enabled || save.eeprom_enabled);
    EXPECT_EQ(battery.flush(), tolvane::kBatteryNothing);
}

TEST_F(BatteryTest, FlushWritesOnlyDirtyImagesAndPrints) {
    gba::GbaSave save;
    BatterySave battery(save, false);
    std::string path = p("sub/dir/x.sav");
    std::string reason;
    ASSERT_TRUE(battery.load(cfg(SaveType::Sram, 32768), p("game.gba"), &path, &reason));
    EXPECT_EQ(battery.flush(), tolvane::kBatteryNothing);
    EXPECT_FALSE(fs::exists(path));
    save.sram_write(0, 0xFF); // same value: not a change
    EXPECT_FALSE(save.dirty);
    save.sram_write(3, 0x42);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(battery.flush(), tolvane::kBatteryWritten);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "save_flushed path=\"" + path + "\" size=32768\n");
    auto disk = get(path);
    ASSERT_EQ(disk.size(), 32768u);
    EXPECT_EQ(disk[3], 0x42);
    EXPECT_FALSE(save.dirty);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_EQ(battery.flush(), tolvane::kBatteryNothing);
}

TEST_F(BatteryTest, ShrinkKeepsTheFirstLargerFile) {
    gba::GbaSave save;
    BatterySave battery(save, true);
    std::string path = p("x.sav");
    std::string reason;
    ASSERT_TRUE(battery.load(cfg(SaveType::Flash64, 65536), "", &path, &reason));
    put(path, 131072, 0x77); // a larger file appeared behind the session's back
    save.flash[0] = 0x01;
    save.dirty = true;
    ASSERT_EQ(battery.flush(), tolvane::kBatteryWritten);
    EXPECT_EQ(get(path).size(), 65536u);
    auto bak = get(path + ".prev-size.bak");
    ASSERT_EQ(bak.size(), 131072u);
    EXPECT_EQ(bak[0], 0x77);
    put(path, 70000, 0x33);
    save.dirty = true;
    ASSERT_EQ(battery.flush(), tolvane::kBatteryWritten);
    EXPECT_EQ(get(path + ".prev-size.bak"), bak); // the first backup stays
}

// A file shorter than the memory (cut short, or from a smaller chip) is said once at the load,
// with its size, and kept whole before the first full-size write takes its place; a backup
// already there is left alone.
TEST_F(BatteryTest, AShortFileIsSaidAndKeptBeforeItIsReplaced) {
    for (const bool earlier_backup : {false, true}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string path = p("x.sav");
        put(path, 1000, 0x44);
        if (earlier_backup) put(path + ".bak", 32768, 0x55);
        gba::GbaSave save;
        BatterySave battery(save, true);
        std::string save_path = path;
        std::string reason;
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(battery.load(cfg(SaveType::Sram, 32768), "", &save_path, &reason)) << reason;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("save " + path + " is 1000 bytes, shorter than the 32768-byte"), std::string::npos) << said;
        EXPECT_EQ(save.sram[999], 0x44);
        EXPECT_EQ(save.sram[1000], 0xFF) << "the rest reads as erased";

        save.sram_write(0, 0x01);
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(battery.flush(), tolvane::kBatteryWritten);
        const std::string kept_line = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(get(path).size(), 32768u);
        fs::path kept = path + ".bak";
        if (earlier_backup) {
            EXPECT_EQ(get(path + ".bak"), std::vector<uint8_t>(32768, 0x55)) << "the earlier backup stays";
            kept.clear();
            for (const auto& e : fs::directory_iterator(dir))
                if (e.path().filename().string().rfind("x.sav.short-", 0) == 0) kept = e.path();
            ASSERT_FALSE(kept.empty()) << kept_line;
        }
        EXPECT_EQ(get(kept.string()), std::vector<uint8_t>(1000, 0x44)) << kept;
        EXPECT_NE(kept_line.find("kept the 1000-byte " + path + " as " + kept.string()), std::string::npos) << kept_line;

        // Later writes replace the full-size file as usual, with no second copy.
        save.sram_write(0, 0x02);
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(battery.flush(), tolvane::kBatteryWritten);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(get(kept.string()).size(), 1000u);
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
        EXPECT_EQ(files, earlier_backup ? 3u : 2u);
    }
}

TEST_F(BatteryTest, WriteFailuresKeepTheOldFileAndStayDirty) {
    put(p("blocker"), 10, 0);
    struct Case { std::string path; std::string prefix; };
    // A file name so long that one with the temporary's suffix cannot exist.
    const std::string longest = p(std::string(250, 'n') + ".sav");
    const std::vector<Case> cases = {
        {p("blocker/sub/x.sav"), "[tolvane:runtime] could not create save directory " + p("blocker/sub") + ": "},
        {longest, "[tolvane:runtime] could not open save file for write " + longest + ".tmp-"},
    };
    put(longest, 32768, 0x11);
    for (const Case& c : cases) {
        gba::GbaSave save;
        BatterySave battery(save, true);
        std::string path = c.path;
        std::string reason;
        ASSERT_TRUE(battery.load(cfg(SaveType::Sram, 32768), "", &path, &reason)) << reason;
        save.sram_write(0, 0x99);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(battery.flush(), tolvane::kBatteryFailed);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(c.prefix, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        EXPECT_TRUE(save.dirty);
    }
    EXPECT_EQ(get(longest), std::vector<uint8_t>(32768, 0x11));
}

// Whatever is planted at the temporary's old fixed name (a folder, a link, a file, a pipe)
// stops no write: each write takes a name of its own. Once the save is written, what is left
// under those names goes (the link itself, never what it leads to); a folder stays.
TEST_F(BatteryTest, NothingAtTheTemporarysNameStopsTheSave) {
    put(p("outside"), 5, 0x42);
    struct Case {
        const char* name;
        std::function<void(const std::string& tmp)> plant;
        bool stays;
    };
    const Case cases[] = {
        {"folder", [](const std::string& tmp) { fs::create_directory(tmp); }, true},
        {"link", [this](const std::string& tmp) { fs::create_symlink(p("outside"), tmp); }, false},
        {"file", [](const std::string& tmp) { put(tmp, 7, 0x00); }, false},
        {"pipe", [](const std::string& tmp) { ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        put(p("outside"), 5, 0x42);
        put(p("x.sav"), 32768, 0x11);
        c.plant(p("x.sav.tmp"));
        // A temporary a crash left under a name of the new kind goes as well.
        put(p("x.sav.tmp-ab12cd"), 32768, 0x22);
        gba::GbaSave save;
        BatterySave battery(save, true);
        std::string path = p("x.sav");
        std::string reason;
        ASSERT_TRUE(battery.load(cfg(SaveType::Sram, 32768), "", &path, &reason)) << reason;
        save.sram_write(0, 0x99);
        EXPECT_EQ(battery.flush(), tolvane::kBatteryWritten);
        EXPECT_EQ(get(path)[0], 0x99);
        EXPECT_FALSE(save.dirty);
        EXPECT_EQ(fs::exists(fs::symlink_status(p("x.sav.tmp"))), c.stays);
        EXPECT_FALSE(fs::exists(p("x.sav.tmp-ab12cd")));
        EXPECT_EQ(get(p("outside")), std::vector<uint8_t>(5, 0x42)) << "written through the planted link";
        std::size_t entries = 0;
        for (const auto& e : fs::directory_iterator(dir)) entries += e.path().filename() != "outside";
        EXPECT_EQ(entries, c.stays ? 2u : 1u) << "no temporary is left behind";
    }
}

// A save missing at start-up is put back from the newest complete temporary a write left,
// whatever name it has; an incomplete one or a link is never taken.
TEST_F(BatteryTest, AMissingSaveComesBackFromItsNewestCompleteTemporary) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::size_t>> files;  // name, size (0: a link)
        uint8_t want;  // the first byte loaded (0xFF: nothing recovered)
    };
    const Case cases[] = {
        {"the fixed name of earlier builds", {{"x.sav.tmp", 32768}}, 0x01},
        {"a name of its own", {{"x.sav.tmp-q7w8e9", 32768}}, 0x01},
        {"the newest of two", {{"x.sav.tmp-aaaaaa", 32768}, {"x.sav.tmp-zzzzzz", 32768}}, 0x02},
        {"an incomplete one", {{"x.sav.tmp-aaaaaa", 100}}, 0xFF},
        {"a link", {{"x.sav.tmp-aaaaaa", 0}}, 0xFF},
        {"not quite the name", {{"x.sav.tmp-aaaaaaa", 32768}, {"y.sav.tmp-aaaaaa", 32768}}, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        put(p("elsewhere"), 32768, 0x07);
        uint8_t fill = 0x01;
        for (const auto& [name, size] : c.files) {
            if (size == 0) fs::create_symlink(p("elsewhere"), p(name));
            else put(p(name), size, fill);
            // Distinct times, in the order listed.
            fs::last_write_time(p(name), fs::file_time_type::clock::now() - std::chrono::hours(10) +
                                             std::chrono::hours(fill));
            ++fill;
        }
        gba::GbaSave save;
        BatterySave battery(save, true);
        std::string path = p("x.sav");
        std::string reason;
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(battery.load(cfg(SaveType::Sram, 32768), "", &path, &reason)) << reason;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(save.sram_read(0), c.want) << err;
        EXPECT_EQ(err.find("save recovered: ") != std::string::npos, c.want != 0xFF) << err;
    }
}

TEST_F(BatteryTest, DebounceWritesAfterQuietOrAtTheLatest600Frames) {
    gba::GbaSave save;
    BatterySave battery(save, true);
    std::string path = p("x.sav");
    std::string reason;
    ASSERT_TRUE(battery.load(cfg(SaveType::Sram, 32768), "", &path, &reason));
    auto writes = [&](uint64_t from, uint64_t to, bool keep_writing) {
        std::vector<uint64_t> at;
        for (uint64_t f = from; f < to; ++f) {
            if (keep_writing) save.sram_write(0, uint8_t(f));
            const bool was_dirty = save.dirty;
            battery.tick(f);
            if (was_dirty && !save.dirty) at.push_back(f);
        }
        return at;
    };
    // One write at frame 100, then quiet: written 60 frames later.
    save.sram_write(1, 1);
    EXPECT_EQ(writes(100, 300, false), std::vector<uint64_t>{160});
    // A game writing every frame for 20 seconds: at most once every 600 frames ...
    EXPECT_EQ(writes(1000, 2200, true), std::vector<uint64_t>{1600});
    EXPECT_EQ(writes(2200, 2400, false), std::vector<uint64_t>{2200});
    // ... and when it stops, the write follows 60 quiet frames later.
    EXPECT_EQ(writes(3000, 3100, true), std::vector<uint64_t>{});
    EXPECT_EQ(writes(3100, 3300, false), std::vector<uint64_t>{3159});
}

// A child process flushes alternating full images as fast as it can and is killed with
// SIGKILL right after it announces a flush. Whatever moment the kill hits, the save file must
// be one complete image, never empty or torn.
TEST_F(BatteryTest, KillDuringFlushNeverTearsTheFile) {
    const std::string path = p("x.sav");
    put(path, 131072, 0x00);
    for (int round = 0; round < 12; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            gba::GbaSave save;
            BatterySave battery(save, true);
            std::string save_path = path;
            std::string reason;
            if (!battery.load(cfg(SaveType::Flash128, 131072), "", &save_path, &reason)) ::_exit(3);
            for (uint32_t n = 1;; ++n) {
                std::fill(save.flash.begin(), save.flash.end(), uint8_t(n & 0xFF ? n : 1));
                save.dirty = true;
                const char tick = 'f';
                if (::write(fds[1], &tick, 1) != 1) ::_exit(4);
                battery.flush();
            }
        }
        ::close(fds[1]);
        // Let the child get a few flushes in, then kill it right after it starts another one.
        char buf = 0;
        for (int k = 0; k < 3 + round * 7; ++k) ASSERT_EQ(::read(fds[0], &buf, 1), 1);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own, status " << status;
        auto disk = get(path);
        ASSERT_EQ(disk.size(), 131072u) << "round " << round;
        for (uint8_t b : disk) ASSERT_EQ(b, disk[0]) << "torn image in round " << round;
    }
}

// A save state carries an older battery image: the first flush after loading it keeps the
// newer file on disk, and a second load keeps its own copy instead of replacing the first.
TEST_F(BatteryTest, FlushAfterAStateLoadKeepsTheNewerFile) {
    gba::GbaSave save;
    BatterySave battery(save, true);
    std::string path = p("x.sav");
    std::string reason;
    ASSERT_TRUE(battery.load(cfg(SaveType::Sram, 32768), "", &path, &reason));

    tolvane::debug::SnapshotWriter old_state;
    save.serialize(old_state); // progress "A" as the state remembers it: all 0xFF

    save.sram_write(0, 0x42); // newer progress "B", flushed to disk
    ASSERT_EQ(battery.flush(), tolvane::kBatteryWritten);
    ASSERT_EQ(get(path)[0], 0x42);

    auto restore = [&] {
        tolvane::debug::SnapshotReader r(old_state.bytes.data(), old_state.bytes.size());
        save.deserialize(r);
        ASSERT_TRUE(r.ok);
        save.sram_write(5, 0x99); // the game goes on writing after the load
    };
    auto backups = [&] {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".before-state-load-") != std::string::npos) found.push_back(e.path());
        return found;
    };

    restore();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(battery.flush(), tolvane::kBatteryWritten);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[tolvane:save] kept"), std::string::npos);
    EXPECT_EQ(get(path)[0], 0xFF);
    auto first = backups();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(get(first[0].string())[0], 0x42);

    // A plain flush afterwards needs no backup.
    save.sram_write(1, 0x11);
    ASSERT_EQ(battery.flush(), tolvane::kBatteryWritten);
    EXPECT_EQ(backups().size(), 1u);

    restore();
    ASSERT_EQ(battery.flush(), tolvane::kBatteryWritten);
    auto second = backups();
    ASSERT_EQ(second.size(), 2u);
    for (const auto& b : second)
        if (b != first[0]) {
            EXPECT_EQ(get(b.string())[1], 0x11);
        }
    EXPECT_EQ(get(first[0].string())[0], 0x42); // the first copy is untouched
}

// A save whose last write did not finish is put back at start-up: a complete temporary file
// holds the newest image, the backup the previous one; a torn temporary file is never used.
TEST_F(BatteryTest, MissingSaveIsRecoveredFromItsLastWrite) {
    struct Case {
        const char* name;
        std::size_t tmp_size; // 0 = none
        bool bak;
        uint8_t loaded;       // first byte after the load, 0xFF = erased (nothing recovered)
    };
    const Case cases[] = {
        {"complete temporary file", 32768, true, 0x22},
        {"backup only", 0, true, 0x33},
        {"torn temporary file and a backup", 1000, true, 0x33},
        {"torn temporary file only", 1000, false, 0xFF},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.tmp_size) put(p("x.sav.tmp"), c.tmp_size, 0x22);
        if (c.bak) put(p("x.sav.bak"), 32768, 0x33);
        gba::GbaSave save;
        BatterySave battery(save, true);
        std::string path = p("x.sav");
        std::string reason;
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(battery.load(cfg(SaveType::Sram, 32768), "", &path, &reason)) << c.name << reason;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(save.sram[0], c.loaded) << c.name;
        const bool recovered = c.loaded != 0xFF;
        EXPECT_EQ(fs::exists(path), recovered) << c.name;
        EXPECT_EQ(err.find("[tolvane:runtime] save recovered: " + path + " from " + path) == 0, recovered)
            << c.name << ": " << err;
    }
}

// The save's own kind decides how it is written: through a link, never over a read-only file
// or a folder, and with the file's mode kept.
TEST_F(BatteryTest, LinksModesAndWhatIsNeverReplaced) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        int result;
        std::string message; // stderr, '@' = the file the save lives in
        const char* file;    // the real file
    };
    const std::vector<Case> cases = {
        {"link", [&] { put(p("real.sav"), 32768, 0x11); fs::create_symlink("real.sav", p("x.sav")); },
         tolvane::kBatteryWritten, "", "real.sav"},
        {"dangling link", [&] { fs::create_symlink(p("sub/later.sav"), p("x.sav")); }, tolvane::kBatteryWritten, "",
         "sub/later.sav"},
        {"read-only", [&] { put(p("x.sav"), 32768, 0x11); fs::permissions(p("x.sav"), fs::perms(0444)); },
         tolvane::kBatteryFailed, "[tolvane:runtime] save not written: @ is read-only\n", "x.sav"},
        {"private", [&] { put(p("x.sav"), 32768, 0x11); fs::permissions(p("x.sav"), fs::perms(0600)); },
         tolvane::kBatteryWritten, "", "x.sav"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.setup();
        const auto mode_before = fs::exists(p(c.file)) ? fs::status(p(c.file)).permissions() : fs::perms(0644);
        gba::GbaSave save;
        BatterySave battery(save, true);
        std::string path = p("x.sav");
        std::string reason;
        ASSERT_TRUE(battery.load(cfg(SaveType::Sram, 32768), "", &path, &reason)) << c.name << reason;
        save.sram_write(0, 0x42);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(battery.flush(), c.result) << c.name;
        std::string want = c.message;
        if (auto at = want.find('@'); at != std::string::npos) want.replace(at, 1, p(c.file));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), want) << c.name;
        const bool written = c.result == tolvane::kBatteryWritten;
        EXPECT_EQ(get(p(c.file))[0], written ? 0x42 : 0x11) << c.name;
        EXPECT_EQ(fs::status(p(c.file)).permissions() & fs::perms::all, mode_before & fs::perms::all) << c.name;
        EXPECT_EQ(save.dirty, !written) << c.name;
        EXPECT_EQ(battery.failure().empty(), written) << c.name;
        if (std::string(c.name).find("link") != std::string::npos) {
            EXPECT_TRUE(fs::is_symlink(p("x.sav"))) << c.name;
        }
    }
}

// A write that keeps failing leaves the progress in a rescue file at exit, with the reason;
// once a write succeeds again the failure is forgotten.
TEST_F(BatteryTest, WhatCannotBeWrittenIsRescued) {
    put(p("blocker"), 10, 0);
    gba::GbaSave save;
    BatterySave battery(save, true);
    std::string path = p("blocker/x.sav"); // its folder is a file
    std::string reason;
    ASSERT_TRUE(battery.load(cfg(SaveType::Sram, 32768), "", &path, &reason));
    battery.set_rescue_folder(p("state/rescued"));
    EXPECT_TRUE(battery.rescue()); // clean: nothing to keep
    EXPECT_FALSE(fs::exists(p("state/rescued/x.abort.sav")));
    save.sram_write(5, 0x77);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(battery.flush(), tolvane::kBatteryFailed);
    EXPECT_EQ(battery.failure().rfind("could not create save directory " + p("blocker") + ": ", 0), 0u)
        << battery.failure();
    ASSERT_TRUE(battery.rescue());
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::vector<fs::path> rescued;
    for (const auto& e : fs::directory_iterator(p("state/rescued"))) rescued.push_back(e.path());
    ASSERT_EQ(rescued.size(), 1u);
    EXPECT_EQ(rescued[0].filename().string().rfind("x.", 0), 0u);
    EXPECT_EQ(rescued[0].extension(), ".sav");
    const auto image = get(rescued[0].string());
    ASSERT_EQ(image.size(), 32768u);
    EXPECT_EQ(image[5], 0x77);
    EXPECT_NE(err.find("the game could not be saved to " + path + " (could not create save directory"),
              std::string::npos) << err;
    EXPECT_NE(err.find("the progress was kept in " + rescued[0].string()), std::string::npos) << err;

    // The folder becomes usable: the next write succeeds and the failure is gone.
    fs::remove(p("blocker"));
    EXPECT_EQ(battery.flush(), tolvane::kBatteryWritten);
    EXPECT_TRUE(battery.failure().empty());
}

// When the rescue folder cannot take the progress either, it goes beside the save, then to
// the last places in their order; each place that failed is named when none took it.
TEST_F(BatteryTest, TheRescueFileGoesToTheFirstPlaceThatTakesIt) {
    struct Case {
        const char* name;
        bool save_folder_works;
        bool rescue_folder_works;
        std::vector<const char*> last_places;  // existing folders are made, the others not
        const char* taken_by;                  // the folder the rescue file lands in, "" for none
    };
    const Case cases[] = {
        {"the rescue folder", true, true, {"states", "tmp"}, "rescued"},
        {"beside the save", true, false, {"states", "tmp"}, "saves"},
        {"the state folder", false, false, {"states", "tmp"}, "states"},
        {"the temporary folder", false, false, {"missing", "tmp"}, "tmp"},
        {"nowhere", false, false, {"missing"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::create_directories(p("saves"));
        put(p("not-a-folder"), 3, 0);
        for (const char* f : c.last_places)
            if (std::string(f) != "missing") fs::create_directories(p(f));
        gba::GbaSave save;
        BatterySave battery(save, true);
        std::string path = c.save_folder_works ? p("saves/x.sav") : p("not-a-folder/x.sav");
        std::string reason;
        ASSERT_TRUE(battery.load(cfg(SaveType::Sram, 32768), "", &path, &reason)) << reason;
        // A save that became a folder is never replaced, and one below a file has no folder to
        // go into: every write of either fails.
        fs::create_directories(p("saves/x.sav"));
        battery.set_rescue_folder(c.rescue_folder_works ? p("rescued") : p("not-a-folder/rescued"));
        std::vector<std::string> last;
        for (const char* f : c.last_places) last.push_back(p(f));
        battery.set_last_places(last);
        save.sram_write(5, 0x77);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(battery.flush(), tolvane::kBatteryFailed);
        const bool rescued = battery.rescue();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(rescued, *c.taken_by != 0) << err;
        if (!*c.taken_by) {
            EXPECT_NE(err.find("nor to a rescue file (cannot create " + p("not-a-folder/rescued")), std::string::npos) << err;
            EXPECT_NE(err.find(p("missing") + " is not a folder)"), std::string::npos) << err;
            continue;
        }
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(p(c.taken_by)))
            if (e.path().extension() == ".sav" && e.path().filename() != "x.sav") files.push_back(e.path());
        ASSERT_EQ(files.size(), 1u) << err;
        EXPECT_EQ(get(files[0].string())[5], 0x77);
        EXPECT_NE(err.find("the progress was kept in " + files[0].string() + "\n"), std::string::npos) << err;
    }
}

// An abort writes a dirty image before anything else: to the save file, or, when that is
// read-only, to the rescue folder.
TEST_F(BatteryTest, AbortWritesTheProgressFirst) {
    struct Case { const char* name; bool read_only; const char* file; };
    for (const Case& c : {Case{"save file", false, "x.sav"}, Case{"read-only save", true, "state/x.abort.sav"}}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        put(p("x.sav"), 32768, 0x11);
        if (c.read_only) fs::permissions(p("x.sav"), fs::perms(0444));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            gba::GbaSave save;
            BatterySave battery(save, true);
            std::string path = p("x.sav");
            std::string reason;
            if (!battery.load(cfg(SaveType::Sram, 32768), "", &path, &reason)) ::_exit(3);
            battery.set_rescue_folder(p("state"));
            save.sram_write(9, 0x5C);
            std::abort();
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << c.name;
        const auto image = get(p(c.file));
        ASSERT_EQ(image.size(), 32768u) << c.name;
        EXPECT_EQ(image[9], 0x5C) << c.name;
        EXPECT_EQ(get(p("x.sav"))[9], c.read_only ? 0x11 : 0x5C) << c.name;
    }
}
