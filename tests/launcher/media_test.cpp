// Media identification against the project's demo cartridge and the public test cartridges,
// the report and headline, sidecar files, and BIOS selection through an injected verifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "launcher/model/launcher_model.h"
#include "platform/platform.h"
#include "support/testdata.h"

using namespace tolvane::launcher;

namespace fs = std::filesystem;

namespace {

// Feeds ROM and BIOS files to a LauncherModel and checks the status, notes, digests and sidecar
// files that result. Tests fill a QuarnLauncherCGame, start the model with launcher_model_init,
// then select files through the model's functions. Digests to compare with are computed at run
// time by sha1_of, so changing a test file needs no edit here. The game struct holds raw pointers
// into local strings and arrays, which therefore have to outlive the models using them. BIOS tests
// swap in their own verifier callback, and one of these reads globals that must be set before
// launcher_model_init.
class LauncherMediaTest : public LauncherTempDir {};

// Works on its own copy, so the caller's digest keeps its letter case. The cast matters because
// std::toupper is undefined for negative char values.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper((unsigned char)c));
    return s;
}

// One row of the identification table. status is compared with media_status and headline must
// match in full, while note_start is just the beginning of the note, since the rest can contain
// digests that are known only at run time.
struct IdentifyCase {
    const char* name;
    fs::path file;
    int status;
    const char* headline;
    const char* note_start;
};

TEST_F(LauncherMediaTest, IdentifiesTheCartridges) {
    const fs::path demo = tolvane_test::cartridge("demo");
    const fs::path arm = tolvane_test::testdata_file("gba-tests/arm/arm.gba");
    const fs::path thumb = tolvane_test::testdata_file("gba-tests/thumb/thumb.gba");
    const std::string demo_sha1 = upper(sha1_of(read_bytes(demo))); // digests compare ignoring case
    const char* accepted[] = {demo_sha1.c_str()};
    const std::string arm_sha1 = sha1_of(read_bytes(arm));
    // The name given here is spliced into the note: "This is the ARM test cartridge." The row for
    // arm.gba below depends on that wording.
    QuarnLauncherCKnownDump dumps[] = {{"the ARM test cartridge", nullptr, arm_sha1.c_str(), nullptr, 0, "Wrong kit."}};

    write_bytes(dir / "empty.gba", {});
    // Starts with the ZIP local header signature and stops after eight bytes, so there is no
    // complete archive to open. The file has to be classified without unpacking it.
    write_bytes(dir / "packed.zip", {'P', 'K', 3, 4, 20, 0, 0, 0});
    // A directory with a ROM extension exists but has no bytes to read, which separates "could not
    // be read" from the "could not be opened" of gone.gba, a file that is never created.
    fs::create_directory(dir / "folder.gba");
    // Covers statuses 1 and 3 to 6. Status 2 needs a game without fingerprints and is checked at
    // the end of this test; status 0 belongs to NothingSelected.
    const IdentifyCase cases[] = {
        {"demo verifies", demo, 1, "ROM verified", ""},
        {"known other dump", arm, 3, "Wrong ROM", "This is the ARM test cartridge. Test Game needs the ROM it was"},
        {"unknown dump", thumb, 4, "ROM not recognized", "This file matches no known dump: it may be another"},
        {"archive", dir / "packed.zip", 5, "Archive, not a ROM",
         "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside."},
        {"empty", dir / "empty.gba", 6, "ROM unreadable", "This file is empty."},
        {"missing", dir / "gone.gba", 6, "ROM unreadable",
         "This file could not be opened. It may have been moved or deleted."},
        {"folder", dir / "folder.gba", 6, "ROM unreadable", "This file could not be read."},
    };
    for (const IdentifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        QuarnLauncherCGame g = gba_game("media_test.cfg");
        g.expected_sha1 = accepted;
        g.expected_sha1_count = 1;
        g.known_dumps = dumps;
        g.known_dump_count = 1;
        // A new model for each row keeps one file's note or digest from satisfying the checks of
        // the next.
        LauncherModel m;
        launcher_model_init(&m, nullptr, &g, nullptr);
        launcher_model_set_rom(&m, c.file.c_str());
        EXPECT_EQ(m.media_status, c.status);
        char line[64];
        launcher_model_rom_headline(&m, line, sizeof line);
        EXPECT_STREQ(line, c.headline);
        // rfind with position 0 can match at index 0 and nowhere else, which makes it a prefix
        // test. It returns npos if the note starts differently.
        EXPECT_EQ(std::string(m.media_note).rfind(c.note_start, 0), 0u) << m.media_note;
        EXPECT_STREQ(m.media_name, c.file.filename().c_str());
        EXPECT_EQ(launcher_model_rom_verified(&m), c.status == 1 ? 1 : 0);
        // A refused cartridge's note names the digest it needs and its own.
        if (c.status == 3 || c.status == 4) {
            // Status 3 and 4 both come from files that were read completely, so a digest of their
            // own exists to be quoted.
            const std::string note = m.media_note, own = sha1_of(read_bytes(c.file));
            // The required digest is quoted as the game supplied it, in upper case, while the
            // file's own digest keeps the form sha1_of gives it.
            EXPECT_NE(note.find("(SHA-1 " + demo_sha1 + ")"), std::string::npos) << note;
            EXPECT_NE(note.find("This file's SHA-1 is " + own + "."), std::string::npos) << note;
        }
    }

    QuarnLauncherCGame g = gba_game("media_test.cfg");
    g.expected_sha1 = accepted;
    g.expected_sha1_count = 1;
    LauncherModel m;
    // Passes the ROM path to launcher_model_init, where the loop above used
    // launcher_model_set_rom, so both ways of selecting a file are exercised.
    launcher_model_init(&m, nullptr, &g, demo.c_str());
    EXPECT_EQ(m.media_sha1, sha1_of(read_bytes(demo)));
    // Hex text takes two characters per byte: 32 bytes of SHA-256 give 64, and the 4 bytes of a
    // CRC32 give 8.
    EXPECT_EQ(std::strlen(m.media_sha256), 64u);
    EXPECT_EQ(std::strlen(m.media_crc), 8u);
    // The match holds although the accepted digest was upper-cased and media_sha1 was not.
    EXPECT_EQ(m.sha1_matched, 1);
    char report[2048];
    launcher_model_rom_report(&m, report, sizeof report);
    const std::string r = report;
    // The report prints the whole path, unlike media_name, which holds the file name alone.
    EXPECT_EQ(r.rfind("Test Game: ROM verified\nFile: " + demo.string() + "\nSHA-256: ", 0), 0u) << r;
    EXPECT_NE(r.find("\nCRC32: " + std::string(m.media_crc) + "\n"), std::string::npos);
    EXPECT_NE(r.find("Required: the ROM it was built from (SHA-1 " + demo_sha1 + ")\n"), std::string::npos);

    // Without any fingerprint a readable ROM is simply not verified, and Play needs no match.
    QuarnLauncherCGame open = gba_game("media_test.cfg");
    // Takes the BIOS out of the Play decision, so the launch check below depends on the ROM alone.
    open.bios_applies = 0;
    // Initialises a model that still holds the verified demo. Status 2 afterwards shows that the
    // earlier match does not carry over.
    launcher_model_init(&m, nullptr, &open, arm.c_str());
    EXPECT_EQ(m.media_status, 2);
    EXPECT_EQ(launcher_model_can_launch(&m), 1);
}

TEST_F(LauncherMediaTest, NothingSelected) {
    QuarnLauncherCGame g = gba_game("media_test.cfg");
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, nullptr);
    launcher_model_set_rom(&m, "");
    EXPECT_EQ(m.media_status, 0);
    EXPECT_STREQ(m.media_name, "(none)");
    EXPECT_STREQ(m.media_size, "--");
    char report[512];
    launcher_model_rom_report(&m, report, sizeof report);
    // With no ROM the report ends after the File line; the digest and Required lines are left out.
    EXPECT_STREQ(report, "Test Game: No ROM loaded\nFile: (none)\n");
    launcher_model_set_rom(&m, nullptr);
    EXPECT_EQ(launcher_model_can_launch(&m), 0);
    // Null models answer empty values.
    EXPECT_STREQ(launcher_model_effective_rom_path(nullptr), "");
    EXPECT_EQ(launcher_model_disc_selected(nullptr), -1);
    EXPECT_EQ(launcher_model_rom_report(&m, nullptr, 0), 0u);
}

TEST_F(LauncherMediaTest, CopierHeaderOnlyWhereTheConsoleHasThem) {
    std::vector<uint8_t> body(2048);
    // The cast wraps modulo 256, so index 37 gives 259 and stores 3. The varied bytes make the
    // digest sensitive to where hashing starts.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7);
    // Fills the whole buffer with 0xEE; the copy below then overwrites everything after the first
    // 512 bytes, leaving those as the header.
    std::vector<uint8_t> headered(512 + body.size(), 0xEE); // 1024 * 2 + 512 bytes
    std::copy(body.begin(), body.end(), headered.begin() + 512);
    write_bytes(dir / "game.bin", headered);
    struct Case {
        const char* system;
        std::string digest;
    } cases[] = {{"SUPER NINTENDO", sha1_of(body)}, {"GAME BOY ADVANCE", sha1_of(headered)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        QuarnLauncherCGame g = gba_game("media_test.cfg");
        // The same file is loaded for both systems, so the console name alone decides whether the
        // first 512 bytes are skipped before hashing.
        g.system_name = c.system;
        LauncherModel m;
        launcher_model_init(&m, nullptr, &g, (dir / "game.bin").c_str());
        EXPECT_EQ(m.media_sha1, c.digest);
    }
}

TEST_F(LauncherMediaTest, ReadsAreCappedAndNonRegularFilesRefused) {
    // One byte past the cap of this console: refused before anything is read.
    {
        std::FILE* f = std::fopen((dir / "huge.gba").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Seeking to 64 << 20 = 67108864 and writing one byte there gives a length of 67108865,
        // one over 64 MiB, without writing the gap byte by byte.
        ASSERT_EQ(std::fseek(f, (64L << 20), SEEK_SET), 0);
        std::fputc(0, f);
        std::fclose(f);
    }
    QuarnLauncherCGame g = gba_game("media_test.cfg");
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, (dir / "huge.gba").c_str());
    EXPECT_EQ(m.media_status, 6);
    EXPECT_STREQ(m.media_note, "This file could not be read.");
    // A character device: the path exists and can be opened, but it is not a regular file.
    launcher_model_set_rom(&m, "/dev/null");
    EXPECT_EQ(m.media_status, 6);
}

TEST_F(LauncherMediaTest, RememberedRomSurvivesARestart) {
    const fs::path demo = tolvane_test::cartridge("demo");
    const std::string sha1 = sha1_of(read_bytes(demo));
    const char* accepted[] = {sha1.c_str()};
    QuarnLauncherCGame g = gba_game("media_test_rom.cfg");
    g.expected_sha1 = accepted;
    g.expected_sha1_count = 1;
    g.host_persists_sidecars = 1;
    {
        // This model's scope ends before the next one is created, so the second can learn the path
        // from the sidecar file but not from memory.
        LauncherModel m;
        launcher_model_init(&m, nullptr, &g, demo.c_str());
        launcher_model_commit(&m, nullptr);
    }
    // The stored path is absolute, so it still resolves when the next start has a different
    // current folder.
    EXPECT_EQ(read_text(dir / "media_test_rom.cfg"), fs::absolute(demo).string() + "\n");
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, nullptr);
    EXPECT_EQ(std::string(m.media_path), fs::absolute(demo).string());
    // The remembered file is identified again on start; the sidecar supplies a path, not a
    // verdict.
    EXPECT_EQ(m.media_status, 1);

    // An unverified ROM is not remembered.
    fs::remove(dir / "media_test_rom.cfg");
    const fs::path arm = tolvane_test::testdata_file("gba-tests/arm/arm.gba");
    launcher_model_init(&m, nullptr, &g, arm.c_str());
    launcher_model_commit(&m, nullptr);
    EXPECT_FALSE(fs::exists(dir / "media_test_rom.cfg"));
    // A leftover temporary file would also count as a trace of the refused ROM.
    EXPECT_FALSE(fs::exists(dir / "media_test_rom.cfg.tmp"));
    // Clears a sidecar of this name beside the executable, so that a later run cannot start from
    // it. fs::remove just returns false if there is none.
    fs::remove(tolvane::platform::executable_dir() / "media_test_rom.cfg");
}

// A host that names its folder (the program's settings folder) gets the remembered ROM, BIOS
// and disc files there and nowhere else: the current folder stays as it was, and a stale file
// left in it is not read.
TEST_F(LauncherMediaTest, RememberedFilesGoToTheHostsFolderOnly) {
    const fs::path demo = tolvane_test::cartridge("demo");
    const fs::path bios = tolvane_test::project_bios();
    const std::string sha1 = sha1_of(read_bytes(demo));
    const char* accepted[] = {sha1.c_str()};
    const fs::path host = dir / "settings";
    fs::create_directories(host);
    // Plants the stale file under the same name the host's folder will use. Its content "/x" is
    // checked again at the end to show it was neither read nor rewritten.
    write_bytes(dir / "rom.cfg", std::vector<uint8_t>{'/', 'x', '\n'});
    // Without a sidecar name from the game, the ROM path goes to rom.cfg, as the checks below
    // expect.
    QuarnLauncherCGame g = gba_game(nullptr);
    g.program_dir = host.c_str();
    g.expected_sha1 = accepted;
    g.expected_sha1_count = 1;
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, nullptr);
    EXPECT_STREQ(m.media_path, "") << "the current folder's rom.cfg is not the host's";
    launcher_model_set_rom(&m, demo.c_str());
    launcher_model_set_bios_path(&m, bios.c_str());
    lm_persist_setup_sidecars(&m);
    launcher_model_commit(&m, nullptr);
    EXPECT_EQ(read_text(host / "rom.cfg"), fs::absolute(demo).string() + "\n");
    EXPECT_EQ(read_text(host / "bios.cfg"), fs::absolute(bios).string() + "\n");
    std::vector<std::string> here;
    for (const auto& e : fs::directory_iterator(dir)) here.push_back(e.path().filename().string());
    // directory_iterator yields entries in no specified order, so they are sorted before the
    // comparison. Exactly two names means no bios.cfg or temporary file landed here.
    std::sort(here.begin(), here.end());
    EXPECT_EQ(here, (std::vector<std::string>{"rom.cfg", "settings"}));
    EXPECT_EQ(read_text(dir / "rom.cfg"), "/x\n");
}

// ---- BIOS through a verifier whose expected digest the test injects ----

std::string g_expected_bios;
// Lets a test prove that the verifier was not consulted, which the model's fields alone could not
// show.
int g_verify_calls;

// Stands in for the real check: accepts a file of 16384 bytes whose SHA-1 equals g_expected_bios.
// The verdict travels in out->ok, not in the return value, which is 1 on every path. ok is written
// just on success, so a refusal relies on the caller passing it in as 0.
int32_t fake_verify(const char* path, QuarnLauncherCBiosVerify* out, const char*) {
    ++g_verify_calls;
    if (!path || !path[0]) {
        std::strcpy(out->message, "Retail Game Boy Advance BIOS required (16 KB).");
        return 1;
    }
    std::vector<uint8_t> data = read_bytes(path);
    if (data.size() == 16384 && sha1_of(data) == g_expected_bios) {
        out->ok = 1;
        std::strcpy(out->message, "Retail Game Boy Advance BIOS verified (16 KB).");
    } else {
        std::strcpy(out->message, "Invalid Game Boy Advance BIOS.");
    }
    return 1;
}

// Reports a BIOS that needs preparation and sets neither ok nor message, so the text the test
// later finds in bios_message comes from the model itself.
int32_t must_prepare_verify(const char* path, QuarnLauncherCBiosVerify* out, const char*) {
    if (path && path[0]) out->must_prepare = 1;
    return 1;
}

TEST_F(LauncherMediaTest, BiosSelection) {
    const fs::path bios = tolvane_test::testdata_file("bios/replacement-bios.bin");
    // Has to precede launcher_model_init, which already calls the verifier with no BIOS chosen and
    // shows its "required" message.
    g_expected_bios = sha1_of(read_bytes(bios));
    g_verify_calls = 0;
    const fs::path demo = tolvane_test::cartridge("demo");
    const std::string sha1 = sha1_of(read_bytes(demo));
    const char* accepted[] = {sha1.c_str()};
    QuarnLauncherCGame g = gba_game("media_test.cfg");
    g.expected_sha1 = accepted;
    g.expected_sha1_count = 1;
    g.bios_verify = fake_verify;
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, demo.c_str());
    EXPECT_EQ(m.bios_ok, 0);
    EXPECT_STREQ(m.bios_message, "Retail Game Boy Advance BIOS required (16 KB).");
    EXPECT_EQ(launcher_model_bios_blocks_play(&m), 0);
    // The demo ROM is verified by now, so the missing BIOS is what holds Play back.
    EXPECT_EQ(launcher_model_can_launch(&m), 0);
    EXPECT_EQ(launcher_model_bios_missing(&m), 1);

    launcher_model_request_bios_path(&m, bios.c_str());
    EXPECT_EQ(m.bios_ok, 1);
    EXPECT_STREQ(m.bios_message, "Retail Game Boy Advance BIOS verified (16 KB).");
    EXPECT_EQ(launcher_model_can_launch(&m), 1);
    // An accepted request writes bios.cfg straight away; no commit call is needed in between.
    EXPECT_EQ(read_text(dir / "bios.cfg"), fs::absolute(bios).string() + "\n");

    // The same file again changes nothing.
    int calls = g_verify_calls;
    launcher_model_request_bios_path(&m, bios.c_str());
    EXPECT_EQ(g_verify_calls, calls);

    // A bad file is refused and the good BIOS stays.
    write_bytes(dir / "bad.bin", std::vector<uint8_t>(16384, 0xFF));
    launcher_model_request_bios_path(&m, (dir / "bad.bin").c_str());
    // The right size but the wrong digest: 16384 bytes of 0xFF pass the length test and fail on
    // the SHA-1. The refusal shows in this flag and the message, while the settings keep the
    // earlier path.
    EXPECT_EQ(m.bios_pick_rejected, 1);
    EXPECT_STREQ(m.bios_message, "Invalid Game Boy Advance BIOS.");
    EXPECT_EQ(std::string(m.settings.bios_path), fs::absolute(bios).string());

    // A BIOS that fails its check raises no prompt about preparing BIOS images or OpenBIOS (a
    // cartridge console has neither): Play waits for a valid BIOS.
    launcher_model_set_bios_path(&m, (dir / "bad.bin").c_str());
    EXPECT_EQ(m.bios_ok, 0);
    EXPECT_EQ(launcher_model_bios_blocks_play(&m), 0);
    EXPECT_EQ(launcher_model_can_launch(&m), 0);
    // Puts the good BIOS back, so the OpenBIOS step below has a path to clear.
    launcher_model_set_bios_path(&m, bios.c_str());

    // "Use OpenBIOS" from the Play prompt clears the path and removes bios.cfg.
    launcher_model_bios_play_prompt(&m);
    launcher_model_bios_play_use_openbios(&m);
    EXPECT_EQ(m.bios_play_prompt, 0);
    EXPECT_STREQ(m.settings.bios_path, "");
    EXPECT_FALSE(fs::exists(dir / "bios.cfg"));
    // Forget the ROM too, so no sidecar is left beside the test program.
    launcher_model_set_rom(&m, "");
    lm_persist_setup_sidecars(&m);
    EXPECT_FALSE(fs::exists(dir / "rom.cfg"));
}

TEST_F(LauncherMediaTest, BiosThatMustBePreparedWaitsAndUndoes) {
    const fs::path bios = tolvane_test::testdata_file("bios/replacement-bios.bin");
    QuarnLauncherCGame g = gba_game("media_test.cfg");
    g.bios_verify = must_prepare_verify;
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, nullptr);
    launcher_model_request_bios_path(&m, bios.c_str());
    EXPECT_EQ(m.bios_confirm_open, 1);
    // The chosen path is parked here until the user decides; settings.bios_path stays untouched,
    // so cancelling has nothing to roll back.
    EXPECT_EQ(std::string(m.bios_pending), fs::absolute(bios).string());
    EXPECT_STREQ(m.bios_message, "This retail BIOS is not compiled into the current build. Generate & rebuild to "
                                 "add it (or Use OpenBIOS).");
    EXPECT_STREQ(m.settings.bios_path, "");
    launcher_model_bios_confirm_cancel(&m);
    EXPECT_EQ(m.bios_confirm_open, 0);
    EXPECT_STREQ(m.bios_pending, "");

    // Accepting without any preparation job puts the previous BIOS back at once.
    launcher_model_request_bios_path(&m, bios.c_str());
    launcher_model_bios_confirm_accept(&m);
    EXPECT_STREQ(m.settings.bios_path, "");
    EXPECT_EQ(m.bios_undo, 0);

    // Inside the setup wizard the switch is made at once, with a way back.
    m.setup_open = 1;
    launcher_model_request_bios_path(&m, bios.c_str());
    EXPECT_EQ(std::string(m.settings.bios_path), fs::absolute(bios).string());
    // The path is already switched, so the model keeps the earlier one in bios_previous and marks
    // the change as reversible.
    EXPECT_EQ(m.bios_undo, 1);
    EXPECT_STREQ(m.bios_previous, "");
    EXPECT_EQ(m.bios_must_prepare, 1);
    // With no preparation job to run, generating takes the way back and restores bios_previous,
    // just as accepting the confirmation did above.
    launcher_model_bios_play_generate(&m);
    EXPECT_STREQ(m.settings.bios_path, "");
    EXPECT_EQ(launcher_model_bios_prepare_available(&m), 0);
    // The button keeps its label even when preparation is unavailable, so the label says nothing
    // about whether it can be used.
    EXPECT_STREQ(launcher_model_bios_prepare_button(&m), "Prepare BIOS");
}

} // namespace
