// Asset search: order of sources, the cache file, the dialog retry loop and its texts.
#include "runtime/session/assets_locate.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/sha1.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using tolvane::AssetSpec;
using tolvane::AssetUi;

namespace {

// Scripted replacement for the file dialog and message box. It answers from picks and records what
// it was asked, so a test can check how often the search turned to the user and with which words.
struct Ui {
    // An exhausted queue cancels as well, which ends the retry loop when a test supplies too few
    // picks.
    std::deque<std::string> picks; // "" = cancel
    std::vector<std::string> titles;
    std::vector<std::pair<std::string, std::string>> messages; // caption, text
    std::vector<bool> warnings;
    bool available = true;
    // The callbacks capture this object, so it must outlive the AssetUi it returns. Several calls
    // to make() share the same picks and records.
    AssetUi make() {
        AssetUi ui;
        ui.pick = [this](const std::string& title, const std::vector<std::string>& filter, std::string* path) {
            // Recorded before availability is checked, so a refused dialog still counts as asked.
            // The number after the bar is how many strings the filter was split into.
            titles.push_back(title + "|" + std::to_string(filter.size()));
            if (!available) return AssetUi::Pick::unavailable;
            if (picks.empty() || picks.front().empty()) {
                if (!picks.empty()) picks.pop_front();
                return AssetUi::Pick::cancelled;
            }
            *path = picks.front();
            picks.pop_front();
            return AssetUi::Pick::chosen;
        };
        ui.message = [this](const std::string& caption, const std::string& text, bool warning) {
            messages.emplace_back(caption, text);
            warnings.push_back(warning);
        };
        return ui;
    }
};

struct AssetsTest : ::testing::Test {
    // Declared before dir, which is initialised from it; swapping the two would read the folder
    // before it exists.
    tolvane_test::ScratchDir scratch{"assets_test"};
    fs::path dir = scratch.path();
    std::string program;
    void SetUp() override {
        fs::create_directories(dir / "bin");
        // No such program is created. Its path matters for the folder, where a relative cache file
        // name is placed.
        program = (dir / "bin" / "prog").string();
    }
    // Writes size copies of one character, so sha_of with the same size and fill gives the digest
    // without reading the file back.
    std::string file(const std::string& name, std::size_t size, char fill = 'b') {
        std::string p = (dir / name).string();
        std::ofstream(p, std::ios::binary) << std::string(size, fill);
        return p;
    }
    // Returns an empty string when the cache file does not exist.
    std::string cache_text(const char* name = "bios.cfg") {
        std::ifstream f(dir / "bin" / name);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    static std::string sha_of(std::size_t size, char fill = 'b') {
        std::string s(size, fill);
        return gba::sha1(s.data(), s.size()).hex();
    }
};

// Pairs of description and pattern, separated by null characters. The literal's own terminator
// adds the empty string that ends the list, so it must be walked past the first null and yields
// four strings.
const char kBiosFilter[] = "GBA BIOS (*.bin;*.BIN)\0*.bin;*.BIN\0All Files (*.*)\0*.*\0";

// The defaults describe a 16384-byte BIOS without the strict flag, so a wrong size is refused
// while a wrong digest merely warns. Passing no digest leaves that check out.
AssetSpec bios_spec(const char* sha1 = nullptr) {
    AssetSpec s;
    s.label = "GBA BIOS";
    s.dialog_filter = kBiosFilter;
    s.dialog_title = "Select your GBA BIOS dump (gba_bios.bin)";
    s.cache_file = "bios.cfg";
    s.expected_size = 16384;
    s.expected_sha1 = sha1;
    return s;
}

} // namespace

TEST_F(AssetsTest, ConfiguredPathIsCheckedAndRemembered) {
    const std::string good = file("good.bin", 16384);
    Ui ui;
    auto r = tolvane::resolve_asset(good, bios_spec(), program, ui.make());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, good);
    EXPECT_EQ(r.sha1, sha_of(16384));
    // What gets stored is the path followed by one newline, not the file's content.
    EXPECT_EQ(cache_text(), good + "\n");
    EXPECT_TRUE(ui.titles.empty());
    // Next start without a configured path finds the remembered one.
    auto again = tolvane::resolve_asset("", bios_spec(), program, ui.make());
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.path, good);
}

TEST_F(AssetsTest, CacheLineEndingsAreStripped) {
    const std::string good = file("good.bin", 16384);
    // The written text goes on with "second line" after the ending, so the first two cases also
    // show that later lines are ignored. With an empty ending the two run together into one path
    // that does not exist, and the search falls through to the dialog, which cancels because no
    // picks are queued.
    for (const char* ending : {"\r\n", "\n\n\r\n", ""}) {
        std::ofstream(dir / "bin" / "bios.cfg", std::ios::binary) << good << ending << "second line\n";
        Ui ui;
        auto r = tolvane::resolve_asset("", bios_spec(), program, ui.make());
        if (std::string(ending).empty()) {
            EXPECT_FALSE(r.ok); // "pathsecond line" names nothing
        } else {
            EXPECT_TRUE(r.ok) << ending;
            EXPECT_EQ(r.path, good);
        }
    }
}

TEST_F(AssetsTest, DialogRetriesUntilAFilePasses) {
    const std::string small = file("small.bin", 16383);
    const std::string empty = file("empty.bin", 0);
    const std::string other = file("other.bin", 16384, 'x');
    Ui ui;
    // The three files fail at different stages: one byte short, nothing to read, and the right
    // size with another digest. Since the spec is not strict, the third is accepted and ends the
    // loop.
    ui.picks = {small, empty, other};
    // Kept in a local so that the characters behind c_str() stay alive during the search.
    const std::string want_sha = sha_of(16384);
    auto r = tolvane::resolve_asset("", bios_spec(want_sha.c_str()), program, ui.make());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.path, other);
    ASSERT_EQ(ui.messages.size(), 3u);
    // The 4 is the number of filter strings, two pairs of description and pattern.
    EXPECT_EQ(ui.titles[0], "Select your GBA BIOS dump (gba_bios.bin)|4");
    EXPECT_EQ(ui.messages[0].first, "GBA BIOS");
    EXPECT_EQ(ui.messages[0].second,
              "GBA BIOS size mismatch: got 16383 bytes, expected 16384 bytes.\n\nPlease pick a different file.");
    EXPECT_EQ(ui.messages[1].second, "read failed: " + empty + "\n\nPlease pick a different file.");
    // A BIOS with another digest is accepted after a warning.
    EXPECT_TRUE(ui.warnings[2]);
    // Searching backwards from position 0 tests for a prefix. The text stops at the CRC32 label
    // because the computed checksum is not pinned here.
    EXPECT_EQ(ui.messages[2].second.rfind("GBA BIOS hash mismatch:\n  SHA-1 got " + sha_of(16384, 'x') +
                                              "\n        expected " + want_sha + "\n  CRC32 got ",
                                          0),
              0u);
    EXPECT_NE(ui.messages[2].second.find("proceeding anyway."), std::string::npos);
    EXPECT_EQ(cache_text(), other + "\n");
}

TEST_F(AssetsTest, StrictMismatchIsNeverRemembered) {
    const std::string rom = file("game.gba", 1024, 'r');
    AssetSpec s;
    s.label = "game ROM";
    s.cache_file = "rom.cfg";
    s.expected_sha1 = "0000000000000000000000000000000000000000";
    s.expected_crc32 = 0x12345678;
    // Strict turns the digest warning of the BIOS case into a refusal.
    s.strict = true;
    {
        Ui ui;
        // The first pick is refused with a message and the loop asks again; the second cancels.
        // The returned error then speaks of the cancelled dialog, and the mismatch is told through
        // the message alone.
        ui.picks = {rom, ""};
        auto r = tolvane::resolve_asset("", s, program, ui.make());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "game ROM: no file selected (dialog cancelled).");
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_NE(ui.messages[0].second.find("        expected 12345678\n\nPlease pick"), std::string::npos);
    }
    {
        // Headless: no dialog, so the rejection of the configured file is the answer.
        Ui ui;
        ui.available = false;
        auto r = tolvane::resolve_asset(rom, s, program, ui.make());
        EXPECT_FALSE(r.ok);
        // The caller still learns which file was refused and its actual digest, enough to report
        // the mismatch without a dialog.
        EXPECT_TRUE(r.digest_mismatch);
        EXPECT_EQ(r.sha1, sha_of(1024, 'r'));
        EXPECT_EQ(r.path, rom);
    }
    // Checked after both runs, since neither the picked file nor the configured one may reach the
    // cache.
    EXPECT_FALSE(fs::exists(dir / "bin" / "rom.cfg"));
}

TEST_F(AssetsTest, DigestComparisonRules) {
    const std::string f = file("f.bin", 16384);
    const std::string sha = sha_of(16384);
    std::string upper = sha;
    for (char& c : upper) c = char(std::toupper(c));
    struct Case { std::string expected; uint32_t crc; bool match; };
    // Hex digits compare without regard to case, and a digest with one extra character does not
    // match on its prefix. A CRC of 0 takes no part: {sha, 0} matches while {sha, 1} warns, so a
    // given CRC has to agree even when the SHA-1 does.
    const Case cases[] = {
        {upper, 0, true}, {sha, 0, true}, {sha + "0", 0, false}, {"", 0, true}, {"", 1, false}, {sha, 1, false},
    };
    for (const Case& c : cases) {
        AssetSpec s = bios_spec(c.expected.c_str());
        s.expected_crc32 = c.crc;
        s.remember = false;
        auto r = tolvane::validate_asset_path(f, s);
        // The spec is not strict, so a mismatch shows up as a warning and leaves ok set.
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.warning.empty(), c.match) << c.expected << " " << c.crc;
        if (!c.match && !c.expected.empty()) {
            EXPECT_NE(r.warning.find("expected " + c.expected + "\n"), std::string::npos);
        }
    }
    AssetSpec s = bios_spec();
    EXPECT_EQ(tolvane::validate_asset_path("", s).error, "GBA BIOS: no file selected.");
    EXPECT_EQ(tolvane::validate_asset_path(dir.string(), s).error,
              "GBA BIOS: file is missing or is not a regular file.");
}

// An absolute cache file (the game's settings folder) is used as it is; a look that is read-only
// finds the remembered file but writes nothing.
TEST_F(AssetsTest, AbsoluteCacheFileAndReadOnlyLook) {
    const std::string good = file("good.bin", 16384);
    fs::create_directories(dir / "settings");
    const std::string cache = (dir / "settings" / "bios.cfg").string();
    AssetSpec s = bios_spec();
    s.cache_file = cache.c_str();
    Ui ui;
    AssetSpec look = s;
    look.read_only = true;
    // The read-only look has to come first: after the normal call below, the cache file exists and
    // its absence could no longer be shown.
    EXPECT_TRUE(tolvane::resolve_asset(good, look, program, ui.make()).ok);
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_TRUE(tolvane::resolve_asset(good, s, program, ui.make()).ok);
    EXPECT_FALSE(fs::exists(dir / "bin" / "bios.cfg"));
    std::ifstream in(cache);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), good + "\n");
    // The read-only search uses the cache that the normal call wrote.
    auto again = tolvane::resolve_asset("", look, program, ui.make());
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.path, good);
}

TEST_F(AssetsTest, ProgramWithoutFolderUsesTheCurrentDirectory) {
    const fs::path cwd = fs::current_path();
    // A program name without a folder places the cache in the current directory, so the test moves
    // into its scratch folder to keep bios.cfg out of the real one. The old directory is restored
    // before the checks.
    fs::current_path(dir);
    const std::string good = file("good.bin", 16384);
    Ui ui;
    auto r = tolvane::resolve_asset(good, bios_spec(), "prog", ui.make());
    fs::current_path(cwd);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(fs::exists(dir / "bios.cfg"));
}

// Both readers refuse anything but an ordinary file at once (a pipe no one writes does not
// block them) and carry the system's reason.
TEST(AssetReaders, ErrorTexts) {
    const fs::path d = fs::temp_directory_path() / ("asset_readers_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d / "folder");
    // A plain open for reading would wait here until some process opens the pipe for writing, so a
    // reader that does not test the file type first would hang the test.
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
    struct Case { std::string path; std::string asset_error; std::string session_error; };
    const std::string none = "/no/such/file", folder = (d / "folder").string(), pipe = (d / "pipe").string();
    const Case cases[] = {
        {none, "open failed: " + none + ": No such file or directory",
         "could not open " + none + ": No such file or directory"},
        {folder, "cannot use " + folder + ": is a directory", "could not read " + folder + ": is a directory"},
        {pipe, "cannot use " + pipe + ": not a regular file", "could not read " + pipe + ": not a regular file"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_TRUE(tolvane::read_file(c.path, &err).empty());
        EXPECT_EQ(err, c.asset_error);
        std::vector<uint8_t> out;
        // The same err is passed to both readers without clearing it, so the second must replace
        // the first one's text and not append to it.
        EXPECT_FALSE(tolvane::read_session_file(c.path, &out, &err));
        EXPECT_EQ(err, c.session_error);
    }
    fs::remove_all(d);
}

// A configured file that is refused is the answer even while a remembered one would pass: the
// session must not run another file than the one named. Nothing is remembered from it. A file
// above the size limit is refused from its size, unread.
TEST_F(AssetsTest, RefusedConfiguredFileIsFinalAndTooLargeIsNotRead) {
    const std::string good = file("good.bin", 16384);
    std::ofstream(dir / "bin" / "bios.cfg") << good << "\n";
    struct Case { std::string configured; std::string reason; };
    const std::string short_bios = file("short.bin", 10);
    for (const Case& c : {Case{short_bios, "GBA BIOS size mismatch: got 10 bytes, expected 16384 bytes."},
                          Case{(dir / "gone.bin").string(),
                               "open failed: " + (dir / "gone.bin").string() + ": No such file or directory"}}) {
        Ui ui;
        ui.picks = {good};
        auto r = tolvane::resolve_asset(c.configured, bios_spec(), program, ui.make());
        EXPECT_FALSE(r.ok);
        // The named flag tells a path given by the caller from one found in the cache; it is set
        // for refused and accepted files alike, and clear in the last call of this test's first
        // half.
        EXPECT_TRUE(r.named);
        EXPECT_EQ(r.path, c.configured);
        EXPECT_EQ(r.error, c.reason);
        EXPECT_TRUE(r.bytes.empty());
        EXPECT_TRUE(ui.titles.empty()) << "no dialog for a named file";
        // The refused path must not replace the remembered one.
        EXPECT_EQ(cache_text(), good + "\n");
    }
    Ui ui;
    auto plain = tolvane::resolve_asset(good, bios_spec(), program, ui.make());
    EXPECT_TRUE(plain.ok);
    EXPECT_TRUE(plain.named);
    EXPECT_FALSE(tolvane::resolve_asset("", bios_spec(), program, ui.make()).named);

    // A sparse 1 GiB file: refused by its size before anything is read.
    const fs::path big = dir / "big.gba";
    // resize_file needs an existing file, so an empty one is created first. Growing it writes no
    // data, which keeps the test quick where the file system supports holes.
    std::ofstream(big).close();
    fs::resize_file(big, uint64_t(1) << 30);
    AssetSpec spec;
    spec.label = "game ROM";
    spec.remember = false;
    // The limit is 67108864 bytes against a file of 1073741824.
    spec.max_size = 64u << 20;
    ui.available = false;
    auto r = tolvane::resolve_asset(big.string(), spec, program, ui.make());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.too_large);
    // The size is reported even though no bytes were loaded, so a caller can name it in its
    // message.
    EXPECT_EQ(r.file_size, uint64_t(1) << 30);
    EXPECT_TRUE(r.bytes.empty());
}
