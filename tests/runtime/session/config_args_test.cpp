// Run configuration: the command-line table, the TOML subset, overlays and the pre-scan.
#include "runtime/session/config_args.h"
#include "runtime/session/run_options.h"
#include "runtime/session/runtime_ui_bindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tolvane::Args;

namespace {

// Builds an argument vector shaped like the one main receives. ptrs points into the strings held
// by store, so store must not change once the constructor has run, and an object must not be
// copied: the copy's pointers would still lead to the first object's strings.
struct Argv {
    std::vector<std::string> store;
    std::vector<char*> ptrs;
    explicit Argv(std::vector<std::string> a) : store(std::move(a)) {
        // The program name goes in before any pointer is taken, because inserting at the front
        // moves the strings and would leave earlier pointers stale.
        store.insert(store.begin(), "prog");
        for (auto& s : store) ptrs.push_back(s.data());
        // main guarantees that argv[argc] is null, so the list ends the same way here.
        ptrs.push_back(nullptr);
    }
    // Counts the program name but not the closing null: for {"--tcp", "0"} this is 3 while ptrs
    // has 4 entries.
    int argc() const { return int(store.size()); }
    char** argv() { return ptrs.data(); }
};

// Parses on top of whatever *args already holds, which lets the session-order test apply the
// command line over earlier sources. The Argv dies on return and callers read the results
// afterwards, so nothing parse_cli stores may point into the argument strings.
bool cli(std::vector<std::string> a, Args* args, std::string* err) {
    Argv v(std::move(a));
    return tolvane::parse_cli(v.argc(), v.argv(), args, err);
}

// A scratch directory that lives as long as the object. The path is made of the process id and the
// running test's name, so it can only be created inside a test, and two objects alive at once in
// one test would share a directory: the second constructor would wipe the first one's files.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() /
               ("config_args_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same process id may have left, so each object starts
        // with an empty directory.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    // Creates the parent directories too, so rel may name a subdirectory, as "config/JPN.toml"
    // does. Returns the full path to hand to the loader.
    fs::path write(const std::string& rel, const std::string& text) const {
        fs::path p = path / rel;
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned and read.
        std::ofstream(p) << text;
        return p;
    }
};

} // namespace

// The helpers' own rules, looser than those for option values: parse_int takes the base from the
// prefix, so "010" is octal 8, and it skips a leading blank. The command line reads "010" as 10
// and refuses " 5".
TEST(ConfigText, ParseIntAndHex) {
    struct IntCase { const char* text; bool ok; int value; };
    // The failing inputs are an empty text, trailing characters, a value past the int range
    // (4294967296 is 2^32 and would wrap to 0) and a sign without digits.
    for (IntCase c : {IntCase{"42", true, 42}, IntCase{"0x1F", true, 31}, IntCase{"010", true, 8},
                      IntCase{" -7", true, -7}, IntCase{"", false, 0}, IntCase{"12a", false, 0},
                      IntCase{"4294967296", false, 0}, IntCase{"-", false, 0}}) {
        // A start value that no row produces shows that a failed parse leaves the output
        // untouched.
        int v = -12345;
        EXPECT_EQ(tolvane::parse_int(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -12345) << c.text;
    }
    struct HexCase { const char* text; uint32_t value; };
    // parse_hex_u32 has no way to report failure: bad text gives 0, the same as a real zero. "12g"
    // yields 0 rather than 0x12, and "100000000" has nine digits, one more than 32 bits can hold.
    for (HexCase c : {HexCase{"0xDEADBEEF", 0xDEADBEEF}, HexCase{"deadbeef", 0xDEADBEEF}, HexCase{"", 0},
                      HexCase{"0x", 0}, HexCase{"12g", 0}, HexCase{"100000000", 0}, HexCase{"0X0a", 10}}) {
        EXPECT_EQ(tolvane::parse_hex_u32(c.text), c.value) << c.text;
    }
    // Only the ends are trimmed; the blank between the words stays.
    EXPECT_EQ(tolvane::trim(" \t a b \n"), "a b");
    EXPECT_EQ(tolvane::lower_ascii("AbC1"), "abc1");
}

// Each row parses into a fresh Args, so a check sees the defaults plus that row's options and
// nothing from the row before.
TEST(ConfigCli, OptionTable) {
    struct Case {
        std::vector<std::string> argv;
        std::function<bool(const Args&)> check;
    };
    // --widescreen counts extra columns per side: 8 gives 240 + 2 * 8 = 256, while --view-width
    // sets the total directly. --fullscreen clamps numbers into 0..2 (7 becomes 2, -3 becomes 0)
    // and means 1 without a value. --tcp and --window also turn on quiet. The *_given flags record
    // that an option was named, which the value alone can't tell: --window followed by --no-window
    // leaves window off but window_given set. When an option or its alias repeats, the last one
    // wins.
    const std::vector<Case> cases = {
        {{}, [](const Args& a) { return a.frames == -1 && a.scale == 3 && a.volume == 100; }},
        {{"--widescreen", "8"}, [](const Args& a) { return a.view_width == 256; }},
        {{"--view-width", "240"}, [](const Args& a) { return a.view_width == 240; }},
        {{"--fullscreen=7"}, [](const Args& a) { return a.fullscreen == 2; }},
        {{"--fullscreen=-3"}, [](const Args& a) { return a.fullscreen == 0; }},
        {{"--fullscreen"}, [](const Args& a) { return a.fullscreen == 1; }},
        {{"--gyro-sensitivity", "4"}, [](const Args& a) { return a.gyro_sensitivity == 4.0f; }},
        {{"--gyro-sensitivity", "0.25"}, [](const Args& a) { return a.gyro_sensitivity == 0.25f; }},
        {{"--linear-filter", "5"}, [](const Args& a) { return a.linear_filter; }},
        {{"--tcp", "4000"}, [](const Args& a) { return a.tcp_port == 4000 && a.quiet; }},
        // Port 0 asks for no server.
        {{"--tcp", "0"}, [](const Args& a) { return a.tcp_port == 0 && a.quiet; }},
        {{"--window"}, [](const Args& a) { return a.window && a.window_given && a.quiet; }},
        {{"--window", "--no-window"}, [](const Args& a) { return !a.window && a.window_given; }},
        {{"--rom-sha1", "ABCDEF"}, [](const Args& a) { return a.rom_sha1 == "abcdef"; }},
        {{"--rom-crc32", "0x1A2b"}, [](const Args& a) { return a.rom_crc32 == 0x1A2Bu; }},
        {{"--rom-crc32", "FFFFFFFF"}, [](const Args& a) { return a.rom_crc32 == 0xFFFFFFFFu; }},
        {{"--frames", "0"}, [](const Args& a) { return a.frames == 0 && a.frames_given; }},
        // Numbers are decimal: a leading zero is not octal.
        {{"--steps", "010"}, [](const Args& a) { return a.steps == 10 && a.steps_given; }},
        {{"--frames", "+7"}, [](const Args& a) { return a.frames == 7; }},
        // A negative step count runs no step.
        {{"--steps", "-5"}, [](const Args& a) { return a.steps == 0 && a.steps_given; }},
        // A value that begins with a single dash is still a value.
        {{"--save", "-"}, [](const Args& a) { return a.save_path == "-"; }},
        {{"--rom", "-odd-name.gba"}, [](const Args& a) { return a.rom_path == "-odd-name.gba"; }},
        {{"game.toml", "--help", "-h"}, [](const Args& a) { return a.frames == -1; }},
        {{"--bios-skip-intro", "--no-bios-skip-intro"}, [](const Args& a) { return a.bios_skip_intro == 0; }},
        // The high-level BIOS unless declined.
        {{}, [](const Args& a) { return a.bios_hle; }},
        {{"--no-bios-hle"}, [](const Args& a) { return !a.bios_hle; }},
        {{"--no-bios-hle", "--bios-hle"}, [](const Args& a) { return a.bios_hle; }},
        {{"--save-path", "x.sav", "--save", "y.sav"}, [](const Args& a) { return a.save_path == "y.sav"; }},
    };
    for (const auto& c : cases) {
        Args a;
        std::string err;
        // A failed parse ends the whole test here, since the check would otherwise judge
        // half-filled arguments.
        ASSERT_TRUE(cli(c.argv, &a, &err)) << err;
        EXPECT_TRUE(c.check(a)) << ::testing::PrintToString(c.argv);
    }
}

// Compares the whole message, so rewording an error in the parser means changing it here as well.
TEST(ConfigCli, FailuresNameTheProblem) {
    struct Case { std::vector<std::string> argv; const char* message; };
    // The large numbers are chosen so that wrapping to 32 bits would turn them into valid values:
    // 4294971296 is 2^32 + 4000 and would pass as port 4000, 4294967297 as frame count 1, and
    // 4294967304 as widescreen 8. "nan" needs care because every ordered comparison with it is
    // false, so a check that only looks for values below or above the range would let it through.
    // -1 is the default of frames but can't be given on the command line. --sharp-filter refuses
    // 5, although --linear-filter accepts it.
    const std::vector<Case> cases = {
        {{"--bogus"}, "unknown argument --bogus"},
        {{""}, "unknown argument "},
        {{"--config"}, "missing value for --config"},
        {{"--frames"}, "missing value for --frames"},
        {{"--view-width", "239"}, "invalid --view-width value (expected >= 240)"},
        {{"--widescreen", "-1"}, "invalid --widescreen value (expected >= 0)"},
        {{"--fullscreen=x"}, "invalid --fullscreen value (expected 0..2)"},
        {{"--gyro-sensitivity", "4.01"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity", "0.2"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity", "nan"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity", "1x"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--sharp-filter", "5"}, "invalid --sharp-filter value (expected 0 or 1)"},
        {{"--linear-filter", "on"}, "invalid --linear-filter value (expected 0 or 1)"},
        {{"--affine-filter", "2"}, "invalid --affine-filter value (expected 0 or 1)"},
        {{"--internal-resolution", "17"}, "--internal-resolution must be from 1 through 16"},
        {{"--volume", "101"}, "invalid --volume value (expected 0..100)"},
        {{"--tcp-observe", "0"}, "invalid --tcp-observe port"},
        // Numbers are checked in 64 bits against their range instead of wrapping.
        {{"--tcp", "65536"}, "invalid --tcp value"},
        {{"--tcp", "4294971296"}, "invalid --tcp value"},
        {{"--scale", "0"}, "invalid --scale value"},
        {{"--frames", "-1"}, "invalid --frames value"},
        {{"--frames", "4294967297"}, "invalid --frames value"},
        {{"--steps", "0x10"}, "invalid --steps value"},
        {{"--steps", "-2147483649"}, "invalid --steps value"},
        {{"--scale", "0x2"}, "invalid --scale value"},
        {{"--volume", " 5"}, "invalid --volume value (expected 0..100)"},
        {{"--rom-crc32", "zz"}, "invalid --rom-crc32 value (expected up to 8 hexadecimal digits)"},
        {{"--rom-crc32", "123456789"}, "invalid --rom-crc32 value (expected up to 8 hexadecimal digits)"},
        {{"--rom-crc32", "0x"}, "invalid --rom-crc32 value (expected up to 8 hexadecimal digits)"},
        // The next word is another option, not this option's value.
        {{"--rom", "--frames", "3"}, "missing value for --rom"},
        {{"--dump-png", "--quiet"}, "missing value for --dump-png"},
        {{"--save", "-h"}, "missing value for --save"},
        {{"--frames", "--steps", "1"}, "missing value for --frames"},
        {{"--bios", "--no-such-option"}, "missing value for --bios"},
        {{"--gyro-sensitivity", "--quiet"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--steps", "ten"}, "invalid --steps value"},
        {{"--widescreen", "4294967304"}, "invalid --widescreen value (expected >= 0)"},
    };
    for (const auto& c : cases) {
        Args a;
        std::string err;
        // Only the result and the message are checked; what a failed parse leaves in Args is not
        // fixed by this test.
        EXPECT_FALSE(cli(c.argv, &a, &err)) << ::testing::PrintToString(c.argv);
        EXPECT_EQ(err, c.message) << ::testing::PrintToString(c.argv);
    }
}

// The pre-scan finds the configuration file without parsing the other options in full. It returns
// no error: a --config without a value falls back to game.toml, and reporting the mistake is left
// to parse_cli. It still has to know which options take a value, or "r.gba" after --rom would be
// taken for the configuration.
TEST(ConfigCli, PrescanPicksTheConfiguration) {
    struct Case { std::vector<std::string> argv; const char* config; };
    const std::vector<Case> cases = {
        {{}, "game.toml"},
        {{"--config", "a.toml"}, "a.toml"},
        {{"--config", "-weird.toml"}, "-weird.toml"},
        {{"--config"}, "game.toml"},
        // A value is never taken for the configuration, a later positional wins.
        {{"--rom", "r.gba", "b.toml"}, "b.toml"},
        {{"x.toml", "--config", "y.toml", "z.toml"}, "z.toml"},
        {{"--frames", "3", "--quiet"}, "game.toml"},
    };
    for (const auto& c : cases) {
        Argv v(c.argv);
        Args a;
        tolvane::prescan_config_path(v.argc(), v.argv(), &a);
        EXPECT_EQ(a.config_path, c.config) << ::testing::PrintToString(c.argv);
    }
}

// One file exercises the reader's tolerant side: bare and quoted values, upper-case names, a key
// outside any table, and values that are ignored without stopping the load.
TEST(ConfigToml, KeysPathsAndComments) {
    TempDir t;
    fs::path f = t.write("g/game.toml",
                         "top = 1\n"
                         "[game]\nshort_name = \"demo_game\"\n"
                         "[bios]\npath = \"bios/gba #1.bin\" # comment\nsha1 = ABCD\ncrc32 = 0x1234\nhle = true\n"
                         "skip_intro = 1\n"
                         "[rom]\npath = roms/../game.gba\nsha1 = \"TBD\"\ncrc32 = nothex\n"
                         "[save]\npath = /abs/save.sav\ntype = FLASH1M\nsize = 0x20000\n"
                         "[video]\nview_width = 200\nwidescreen = 22\nsharp_filter = yes\naffine_filter = 1\n"
                         "[[video]]\nscreen = ignored\n"
                         "[audio]\nshadow = true\n"
                         "no equals sign here\n"
                         "[unclosed\n");
    Args a;
    std::string region, err;
    std::vector<std::string> warnings;
    ASSERT_TRUE(tolvane::apply_toml_file(f, &a, &region, &err, &warnings)) << err;
    // The lines that could not be read are named with their file and line; the rest applies.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            f.string() + ":27: not a table or key = value line, ignored: no equals sign here",
                            f.string() + ":28: not a table or key = value line, ignored: [unclosed"}));
    // Relative paths in the file are resolved against the directory that holds it, here g/, and
    // not against the working directory.
    const fs::path base = f.parent_path();
    EXPECT_EQ(a.short_name, "demo_game");
    EXPECT_EQ(a.bios_path, (base / "bios/gba #1.bin").string());
    EXPECT_EQ(a.bios_sha1, "abcd");
    EXPECT_EQ(a.bios_crc32, 0x1234u);
    EXPECT_TRUE(a.bios_hle);
    EXPECT_EQ(a.bios_skip_intro, 1);
    // The joined path is also normalized: roms/../game.gba loses its detour and becomes game.gba
    // beside the file.
    EXPECT_EQ(a.rom_path, (base / "game.gba").string());
    // "TBD" counts as not filled in, so the hash stays empty instead of becoming the text "tbd".
    EXPECT_EQ(a.rom_sha1, "");
    // Text that isn't hexadecimal reads as 0 and adds no warning; the list above holds only the
    // two unreadable lines.
    EXPECT_EQ(a.rom_crc32, 0u);
    EXPECT_EQ(a.save_path, "/abs/save.sav");
    ASSERT_TRUE(a.save_type.has_value());
    // The type name is matched without regard to case, and FLASH1M is one megabit, which is 128
    // KB.
    EXPECT_EQ(*a.save_type, gba::SaveType::Flash128);
    // Sizes may be written in hex: 0x20000 is 131072, the same 128 KB.
    EXPECT_EQ(a.save_size, 131072u);
    // 240 + 2 * 22 = 284.
    EXPECT_EQ(a.view_width, 284); // 200 is ignored, widescreen 22 applies
    // "yes" does not switch a TOML flag on, while "true" and "1" do; the environment switches
    // further down do take "yes".
    EXPECT_FALSE(a.sharp_filter);
    EXPECT_TRUE(a.affine_filter);
    // A [[video]] table is distinct from [video], so the key inside it is not applied.
    EXPECT_EQ(a.screen, "");
    EXPECT_TRUE(a.audio_shadow);
}

// Values that make the load fail, in contrast to those the reader skips: a view_width of 200 is
// ignored, but an internal_resolution of 0 is an error.
TEST(ConfigToml, FailingKeys) {
    struct Case { const char* text; std::string message; };
    // 256 is the first value past the 0..255 limit, and 0x1FFFFFFFF needs 33 bits. The doubled
    // comma produces an empty item, which is refused rather than skipped. A site list without
    // brackets is refused even when it holds a single address.
    const std::vector<Case> cases = {
        {"[save]\ntype = flash\n", "invalid [save].type value \"flash\" in @ (expected sram|eeprom|flash512|flash1m)"},
        {"[save]\nsize = 32k\n", "invalid [save].size value in @"},
        {"[save]\nsize = -1\n", "invalid [save].size value in @"},
        {"[video]\ninternal_resolution = 0\n", "video.internal_resolution must be from 1 through 16"},
        {"[state]\nrewind_seconds = 256\n", "invalid [state].rewind_seconds value in @ (expected 0..255)"},
        {"[state]\nautosave_seconds = -5\n", "invalid [state].autosave_seconds value in @ (expected 0..255)"},
        {"[state]\nrewind_interval_frames = x\n", "invalid [state].rewind_interval_frames value in @ (expected 0..255)"},
        {"[compare_override]\nsites = 0x080010D6\n", "invalid [compare_override].sites value in @: expected a list of "
                                                     "addresses in brackets, e.g. [0x080010D6, 0x080010DA]"},
        {"[compare_override]\nsites = [0x080010D6, 0x1FFFFFFFF]\n",
         "invalid [compare_override].sites value in @: \"0x1FFFFFFFF\" is not a 32-bit address"},
        {"[compare_override]\nsites = [0x080010D6,,0x080010DA]\n",
         "invalid [compare_override].sites value in @: \"\" is not a 32-bit address"},
        {"[compare_override]\nsites = [-2]\n", "invalid [compare_override].sites value in @: \"-2\" is not a 32-bit address"},
    };
    for (const auto& c : cases) {
        // Scoped to the loop body, so it is gone before the TempDir after the loop is created
        // under the same path.
        TempDir t;
        fs::path f = t.write("bad.toml", c.text);
        Args a;
        std::string err;
        // The region output may be null and the warnings argument left out when the caller wants
        // neither.
        EXPECT_FALSE(tolvane::apply_toml_file(f, &a, nullptr, &err)) << c.text;
        std::string want = c.message;
        // The file's path is known only at run time, so "@" holds its place in the table. Messages
        // without it are compared as they stand.
        if (auto at = want.find('@'); at != std::string::npos) want.replace(at, 1, f.string());
        EXPECT_EQ(err, want);
    }
    // Anything but an ordinary file is refused with the system's reason, and a pipe that no
    // one writes does not block the reader.
    TempDir t;
    fs::create_directory(t.path / "folder.toml");
    // The pipe has no writer, so a plain blocking open for reading would hang the test; the file
    // type has to be found out without waiting.
    ASSERT_EQ(::mkfifo((t.path / "pipe.toml").c_str(), 0600), 0);
    struct OpenCase { fs::path file; std::string reason; };
    for (const OpenCase& c : {OpenCase{"/no/such/file.toml", "No such file or directory"},
                              OpenCase{t.path / "folder.toml", "is a directory"},
                              OpenCase{t.path / "pipe.toml", "not a regular file"}}) {
        Args a;
        std::string err;
        EXPECT_FALSE(tolvane::apply_toml_file(c.file, &a, nullptr, &err));
        EXPECT_EQ(err, "could not open config " + c.file.string() + ": " + c.reason);
    }
}

// The game's ten compare sites stand until the file names its own list (decimal or hex, in any
// order, an empty list for none).
TEST(ConfigToml, CompareSites) {
    // A new Args already carries the default list, so the file replaces it as a whole and nothing
    // is merged.
    Args defaults;
    EXPECT_EQ(defaults.compare_sites, tolvane::default_compare_sites());
    EXPECT_EQ(defaults.compare_sites.size(), 10u);
    struct Case { const char* text; std::vector<uint32_t> sites; };
    // The decimal 134222038 is 0x080010D6. It is written second but expected first, because the
    // stored list is sorted in ascending order. An empty list really clears the sites, while a
    // table without the sites key leaves the defaults alone.
    for (const Case& c : {Case{"[compare_override]\nsites = [0x08001702, 134222038] # two\n", {0x080010D6u, 0x08001702u}},
                          Case{"[compare_override]\nsites = []\n", {}},
                          Case{"[compare_override]\nother = [1]\n", tolvane::default_compare_sites()}}) {
        TempDir t;
        Args a;
        std::string err;
        ASSERT_TRUE(tolvane::apply_toml_file(t.write("game.toml", c.text), &a, nullptr, &err)) << err;
        EXPECT_EQ(a.compare_sites, c.sites) << c.text;
    }
}

// Each [[code_copy]] table is one entry, ended by the next table or the end of the file; an
// entry the overlays cannot use is left out with a warning naming its line.
TEST(ConfigToml, CodeCopies) {
    struct Case {
        const char* text;
        // Only these two fields are compared; the source address and length matter here just for
        // accepting or refusing an entry.
        std::vector<std::pair<uint32_t, std::string>> copies;  // run address, name
        std::vector<std::string> warnings;  // "@" stands for the file
    };
    const Case cases[] = {
        {"[[code_copy]]\nrun_address = 0x03000000\nsource_address = 0x08001304\nlength = 0x354\nname = \"iwram\"\n",
         {{0x03000000u, "iwram"}}, {}},
        {"[[code_copy]]\nrun_address = 0x03000000\nsource_address = 0x08001000\nlength = 16\n"
         "[[code_copy]]\nrun_address = 0x02000000\nsource_address = 0x08002000\nlength = 32\nname = \"ewram\"\n"
         "[save]\ntype = \"sram\"\n",
         {{0x03000000u, ""}, {0x02000000u, "ewram"}}, {}},
        {"[[code_copy]]\nrun_address = 0x03000000\nsource_address = 0x08001000\nlength = 0\n"
         "[[code_copy]]\nrun_address = 0x08000000\nsource_address = 0x08001000\nlength = 4\n",
         {}, {"@:1: [[code_copy]] ignored: length is 0",
              "@:5: [[code_copy]] ignored: the copy does not run in work RAM (0x02000000 to 0x03FFFFFF)"}},
    };
    for (const Case& c : cases) {
        TempDir t;
        Args a;
        std::string err;
        std::vector<std::string> warnings;
        const fs::path f = t.write("game.toml", c.text);
        ASSERT_TRUE(tolvane::apply_toml_file(f, &a, nullptr, &err, &warnings)) << err;
        std::vector<std::pair<uint32_t, std::string>> got;
        for (const tolvane::CodeCopy& cc : a.code_copies) got.push_back({cc.run_address, cc.name});
        EXPECT_EQ(got, c.copies) << c.text;
        std::vector<std::string> want;
        // Each expected warning begins with "@", so replacing the first character puts the path
        // in. The loop variable is a copy, which leaves the table itself unchanged.
        for (std::string w : c.warnings) want.push_back(w.replace(0, 1, f.string()));
        EXPECT_EQ(warnings, want) << c.text;
    }
}

// A leading zero doesn't mean octal in these keys: 010 is ten columns per side, so 240 + 2 * 10 =
// 260, and 0400 is 400 rather than 256. 08, which isn't valid octal at all, is 8. view_width
// doesn't take hex, so 0x200 is ignored and the width stays 240.
TEST(ConfigToml, NumbersAreDecimal) {
    struct Case { const char* text; int32_t view_width; int32_t resolution; };
    for (const Case& c : {Case{"widescreen = 010\n", 260, 1}, Case{"view_width = 0400\n", 400, 1},
                          Case{"view_width = 0x200\n", 240, 1}, Case{"internal_resolution = 08\n", 240, 8}}) {
        TempDir t;
        Args a;
        std::string err;
        ASSERT_TRUE(tolvane::apply_toml_file(t.write("g.toml", std::string("[video]\n") + c.text), &a, nullptr, &err))
            << c.text << err;
        EXPECT_EQ(a.view_width, c.view_width) << c.text;
        EXPECT_EQ(a.internal_resolution, c.resolution) << c.text;
    }
    TempDir t;
    Args a;
    std::string err;
    // size does accept a 0x prefix, but a leading zero is still decimal: 010 is 10, not 8.
    ASSERT_TRUE(tolvane::apply_toml_file(t.write("s.toml", "[save]\nsize = 010\n"), &a, nullptr, &err)) << err;
    EXPECT_EQ(a.save_size, 10u);
}

// The game's state options are the defaults; [state] in the TOML file overrides them.
TEST(ConfigToml, StateTableOverridesTheGamesStateOptions) {
    // Suspend, interval and autosave get values that differ from what the rows write, so a key
    // that was not applied shows up as the game's value.
    tolvane::RunOptions o{};
    o.suspend_supported = false;
    o.rewind_interval_frames = 15;
    o.autosave_seconds = 7;
    // An explicit 0 is a real setting: autosave_seconds = 0 replaces the game's 7. 0x10 gives an
    // interval of 16. "TBD" leaves the default in place, where other text such as "x" fails the
    // load. The last row shows that the key counts only under [state].
    struct Case {
        const char* text;
        bool suspend;
        uint32_t autosave, rewind, interval;
    } cases[] = {
        {"", false, 7, 0, 15},
        {"[state]\nsuspend = true\nrewind_seconds = 2\n", true, 7, 2, 15},
        {"[state]\nautosave_seconds = 0\nrewind_interval_frames = 0x10\nrewind_seconds = 255\n", false, 0, 255, 16},
        {"[state]\nrewind_seconds = TBD\n", false, 7, 0, 15},
        {"[video]\nrewind_seconds = 9\n", false, 7, 0, 15},
    };
    for (const Case& c : cases) {
        TempDir t;
        const fs::path f = t.write("game.toml", c.text);
        Args a;
        // The game's options must go in before the file is read; the other way round they would
        // overwrite what the file set.
        tolvane::apply_run_options_defaults(o, &a);
        std::string err;
        ASSERT_TRUE(tolvane::apply_toml_file(f, &a, nullptr, &err)) << err;
        EXPECT_EQ(a.suspend, c.suspend) << c.text;
        EXPECT_EQ(a.autosave_seconds, c.autosave) << c.text;
        EXPECT_EQ(a.rewind_seconds, c.rewind) << c.text;
        EXPECT_EQ(a.rewind_interval_frames, c.interval) << c.text;
    }
}

TEST(ConfigLoad, MissingFilesAndRegionalOverlays) {
    {
        // The default name may be missing, and the load still succeeds with nothing applied; a
        // missing file of another name is an error.
        Args a;
        a.config_path = "game.toml";
        std::string err;
        const fs::path cwd = fs::current_path();
        TempDir t;
        // Moves into an empty directory so that a game.toml in the place the tests are started
        // from can't be picked up. The working directory belongs to the whole process, so it is
        // restored right after the call and before the TempDir is removed.
        fs::current_path(t.path);
        EXPECT_TRUE(tolvane::load_config(&a, &err));
        fs::current_path(cwd);
        a.config_path = (t.path / "nope.toml").string();
        EXPECT_FALSE(tolvane::load_config(&a, &err));
        EXPECT_EQ(err, "config file does not exist: " + a.config_path);
    }
    TempDir t;
    // The region and short name given here select the overlays in config/ beside this file, which
    // are applied over it: first the region's file, then the one for game and region.
    t.write("game.toml", "[game]\nshort_name = gel_vo\ndefault_region = JPN\n[rom]\nsha1 = main\n");
    // The default_region in an overlay doesn't start another round: USA.toml is present but must
    // not be read.
    t.write("config/JPN.toml", "[rom]\nsha1 = region\ncrc32 = 1\n[game]\ndefault_region = USA\n");
    t.write("config/gel_vo_JPN.toml", "[rom]\nsha1 = named\n");
    // The short name is also tried with its underscores removed, so gel_vo finds gelvo_JPN.toml as
    // well.
    t.write("config/gelvo_JPN.toml", "[bios]\nsha1 = squeezed\n");
    t.write("config/USA.toml", "[rom]\nsha1 = never\n");
    Args a;
    a.config_path = (t.path / "game.toml").string();
    std::string err;
    ASSERT_TRUE(tolvane::load_config(&a, &err)) << err;
    // rom_sha1 goes from "main" through "region" to "named", the most specific file winning. The
    // crc32 set only by JPN.toml survives, since an overlay changes just the keys it names.
    EXPECT_EQ(a.rom_sha1, "named");
    EXPECT_EQ(a.rom_crc32, 1u);
    EXPECT_EQ(a.bios_sha1, "squeezed");
}

TEST(ConfigDefaults, RunOptionsAndEnvironment) {
    tolvane::RunOptions o{};
    o.title = "Some Game";
    o.rom_sha1 = "ABCDEF0123";
    o.rom_crc32 = 7;
    Args a;
    tolvane::apply_run_options_defaults(o, &a);
    // The title serves as the short name until a configuration file supplies one.
    EXPECT_EQ(a.short_name, "Some Game");
    // Hashes are stored in lower case whichever source they come from, as the command-line and
    // TOML tests also expect.
    EXPECT_EQ(a.rom_sha1, "abcdef0123");
    EXPECT_EQ(a.rom_crc32, 7u);

    struct Case { const char* name; const char* value; std::function<bool(const Args&)> check; };
    // An empty variable counts as set and means off. Values out of range give no error here: port
    // 70000 becomes 0 and a zoom of 5 stays at 1.0, while the command line refuses a bad
    // --tcp-observe port.
    const std::vector<Case> cases = {
        {"TOLVANE_BIOS_HLE", "0", [](const Args& x) { return !x.bios_hle; }},
        {"TOLVANE_BIOS_HLE", "", [](const Args& x) { return !x.bios_hle; }},
        {"TOLVANE_BIOS_HLE_KEEP_INTRO", "1", [](const Args& x) { return x.bios_hle_keep_intro; }},
        {"TOLVANE_BIOS_SKIP_INTRO", "yes", [](const Args& x) { return x.bios_skip_intro == 1; }},
        {"TOLVANE_TCP_OBSERVE", "70000", [](const Args& x) { return x.tcp_observe_port == 0; }},
        {"TOLVANE_TCP_OBSERVE", "4001", [](const Args& x) { return x.tcp_observe_port == 4001 && x.tcp_observe_from_env; }},
        {"TOLVANE_VIEW_ZOOM", "5", [](const Args& x) { return x.view_zoom == 1.0f; }},
        {"TOLVANE_VIEW_ZOOM", "2.5", [](const Args& x) { return x.view_zoom == 2.5f; }},
    };
    for (const auto& c : cases) {
        Args x;
        // Set explicitly so the rows that switch it off show a change without relying on the
        // default.
        x.bios_hle = true;
        ::setenv(c.name, c.value, 1);
        // The settings are read from the environment on this call, after the variable was set. A
        // record kept from an earlier row would hold that row's values.
        tolvane::apply_environment_overrides(&x, tolvane::platform::read_settings().session);
        ::unsetenv(c.name);
        EXPECT_TRUE(c.check(x)) << c.name << "=" << c.value;
    }
}

// The order a session reads its settings in: config.ini (the menu's last choice), the TOML
// file, the command line, then the environment switches from the settings record; each later
// source wins over the ones before it when it names the setting.
TEST(ConfigDefaults, LaterSourcesWinInTheSessionsOrder) {
    // Null and empty differ in the env column: null leaves the variable unset, while "" is set and
    // switches the option off. In the sixth row three sources say on and the environment's "0"
    // still decides.
    const struct {
        const char* ini;   // [Menu] view_mode, or null: no config.ini
        const char* toml;  // [video] resize_view, or null: not in the file
        const char* cli;   // the argument, or null: none
        const char* env;   // TOLVANE_RESIZE_VIEW, or null: unset
        bool resize_view;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, false},
        {"2", nullptr, nullptr, nullptr, true},
        {"2", "false", nullptr, nullptr, false},
        {nullptr, "false", "--resize-view", nullptr, true},
        {nullptr, "true", "--no-resize-view", nullptr, false},
        {"2", "true", "--resize-view", "0", false},
        {nullptr, nullptr, "--no-resize-view", "1", true},
        {nullptr, "true", nullptr, "", false},  // set and empty is off, and still wins
    };
    for (const auto& c : cases) {
        TempDir t;
        // A null column writes an empty file, so the readers always find one and simply meet no
        // setting in it.
        const fs::path ini = t.write("config.ini", c.ini ? std::string("[Menu]\nview_mode = ") + c.ini + "\n" : "");
        const fs::path toml = t.write("game.toml", c.toml ? std::string("[video]\nresize_view = ") + c.toml + "\n" : "");
        // The variable is cleared when the row doesn't use it, so a value inherited from the shell
        // can't decide the result.
        if (c.env) ::setenv("TOLVANE_RESIZE_VIEW", c.env, 1);
        else ::unsetenv("TOLVANE_RESIZE_VIEW");
        tolvane::RunOptions o{};
        Args a;
        // From here the calls follow the order under test, all on the same Args. Each source
        // writes only what it names, so swapping two calls changes which one wins.
        tolvane::apply_run_options_defaults(o, &a);
        // A view_mode of 2 in the menu file is the one that turns resize_view on.
        tolvane::read_menu_settings(ini.string(), o, &a);
        a.config_path = toml.string();
        std::string err;
        ASSERT_TRUE(tolvane::load_config(&a, &err)) << err;
        std::vector<std::string> argv;
        // Without an argument the list stays empty and parse_cli sees only the program name, which
        // must leave the earlier settings as they are.
        if (c.cli) argv.emplace_back(c.cli);
        ASSERT_TRUE(cli(argv, &a, &err)) << err;
        tolvane::apply_environment_overrides(&a, tolvane::platform::read_settings().session);
        ::unsetenv("TOLVANE_RESIZE_VIEW");
        // Null columns are printed as "-", because a null char pointer must not be streamed.
        EXPECT_EQ(a.resize_view, c.resize_view) << (c.ini ? c.ini : "-") << " " << (c.toml ? c.toml : "-") << " "
                                                << (c.cli ? c.cli : "-") << " " << (c.env ? c.env : "-");
    }
}
