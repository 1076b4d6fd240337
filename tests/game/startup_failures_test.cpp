// Every way the program refuses to start, through the real executable: the exact line and
// the exit code, and nothing remembered from a refused cartridge.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "gba/crc32.h"
#include "program_helpers.h"

using program_test::Scratch;

namespace {

// One start of the program and what must come of it. The strings in args and line go through fill
// before use; name and env are taken as they stand, so a placeholder in env would reach the
// program unreplaced.
struct Case {
    const char* name;
    // Arguments; "@BIOS", "@ROM", "@SHA" and "@DIR" are replaced by the fixture's files.
    std::vector<std::string> args;
    // Some rows stop before the end of the message, such as "invalid ROM header: ", and so leave
    // the rest of it unchecked. A row may also span two lines, as the strict static one does.
    std::string line; // expected line (may contain the same placeholders)
    // 1 for each refusal; the usage row alone expects 0.
    int exit_code;
    // Extra environment settings as NAME=value. The empty default lets a row that needs none end
    // after its exit code.
    std::vector<std::string> env = {};
};

} // namespace

// The files are written once, then the program runs once per row in the same scratch folder.
// Whatever a run leaves in the settings would reach the next row, so the loop clears it each time.
TEST(StartupFailures, LineAndExitCode) {
    Scratch s("startup");
    const auto bios = s.copy_in(tolvane_test::project_bios(), "bios.bin");
    const auto rom = s.copy_in(tolvane_test::cartridge("demo"), "demo.gba");
    // Taken from the copy the program will read, so the rows follow the demo cartridge when it
    // changes and no digest has to be kept here.
    const std::string rom_sha = program_test::sha1_of_file(rom);
    // 191 and 192 bytes lie on either side of the size limit: the first is refused for its size,
    // the second gets as far as the header check. Their rows pass the SHA-1 of the file itself, so
    // a digest mismatch cannot be the reason for the refusal.
    const std::string small(191, '\x11');
    const auto small_rom = s.write("small.gba", small);
    const auto blank_rom = s.write("blank.gba", std::string(192, '\0'));
    const auto short_bios = s.write("short.bin", std::string(100, 'b'));
    const auto bad_toml = s.write("bad.toml", "[save]\ntype = flash2m\n");
    // 40000 bytes is more than the 32768 of SRAM. The pattern lets the comparison at the end of
    // the test notice a changed byte as well as a changed length.
    const auto big_save = s.write("big.sav", std::string(40000, '\x5A'));
    // Forty digits is the full length of a SHA-1 in hexadecimal, so the row that uses it tests a
    // mismatch and not a malformed value.
    const std::string zeros(40, '0');
    s.write("unnamed.toml", "[game]\nshort_name = \"\"\n");
    std::filesystem::create_directory(s.dir / "folder");
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does here. A program that opened it without looking at its type first would hang. The
    // assertion keeps a failed mkfifo from turning these rows into tests of a missing file.
    ASSERT_EQ(::mkfifo((s.dir / "pipe").c_str(), 0600), 0);
    // This one is passed as a bare argument, without --config, so it carries the .toml ending of
    // the other bare configurations.
    ASSERT_EQ(::mkfifo((s.dir / "pipe.toml").c_str(), 0600), 0);
    // Sparse: no disk space, but the file system reports 1 GiB.
    std::filesystem::resize_file(s.write("huge.gba", ""), uint64_t(1) << 30);

    // Apart from the fault under test, a row about the BIOS, the cartridge or the save names good
    // files for the rest, so that no other refusal comes first. Two rows digest their files while
    // the table is being built, so the files above must already be written.
    const std::vector<Case> cases = {
        {"unknown option", {"--no-window", "--bogus"}, "[tolvane:runtime] unknown argument --bogus\n", 1},
        {"state folder under a file",
         {"--no-window", "--state-dir", "@DIR/demo.gba/states", "--bios", "@BIOS", "--rom", "@ROM", "--rom-sha1", "@SHA"},
         "[tolvane:runtime] --state-dir: cannot create @DIR/demo.gba/states: Not a directory\n", 1},
        {"negative frames", {"--frames", "-1"}, "[tolvane:runtime] invalid --frames value\n", 1},
        {"port out of range", {"--tcp", "70000"}, "[tolvane:runtime] invalid --tcp value\n", 1},
        {"scale below one", {"--no-window", "--scale", "0"}, "[tolvane:runtime] invalid --scale value\n", 1},
        {"bad toml", {"--no-window", "@DIR/bad.toml"},
         "[tolvane:runtime] invalid [save].type value \"flash2m\" in @DIR/bad.toml (expected "
         "sram|eeprom|flash512|flash1m)\n",
         1},
        {"missing bios", {"--no-window", "--bios", "@DIR/none.bin", "--rom", "@ROM", "--rom-sha1", "@SHA"},
         "[tolvane:runtime] BIOS resolution failed: open failed: @DIR/none.bin: No such file or directory\n", 1},
        {"no bios named", {"--no-window", "--rom", "@ROM", "--rom-sha1", "@SHA"},
         "[tolvane:runtime] BIOS resolution failed: GBA BIOS: no file selected (dialog cancelled).\n", 1},
        {"short bios", {"--no-window", "--bios", "@DIR/short.bin", "--rom", "@ROM", "--rom-sha1", "@SHA"},
         "[tolvane:runtime] BIOS resolution failed: GBA BIOS size mismatch: got 100 bytes, expected 16384 "
         "bytes.\n",
         1},
        {"missing expected sha1", {"--no-window", "--bios", "@BIOS", "--rom", "@ROM"},
         "[tolvane:runtime] missing expected ROM SHA-1; refusing to launch (per-game TOML must set [rom].sha1)\n",
         1},
        {"missing rom", {"--no-window", "--bios", "@BIOS", "--rom", "@DIR/none.gba", "--rom-sha1", "@SHA"},
         "[tolvane:runtime] ROM resolution failed: open failed: @DIR/none.gba: No such file or directory\n", 1},
        {"no rom named", {"--no-window", "--bios", "@BIOS", "--rom-sha1", "@SHA"},
         "[tolvane:runtime] ROM resolution failed: Gelvo BimBam Harrowmark: Vostrelle (Japan): no file selected "
         "(dialog cancelled).\n",
         1},
        {"no rom named, unnamed game", {"--no-window", "--bios", "@BIOS", "--rom-sha1", "@SHA", "@DIR/unnamed.toml"},
         "[tolvane:runtime] ROM resolution failed: game ROM: no file selected (dialog cancelled).\n", 1},
        // Files that are not ordinary files are refused at once with the system's reason: a
        // pipe that no one writes never blocks the start-up.
        {"cartridge is a folder", {"--no-window", "--bios", "@BIOS", "--rom", "@DIR/folder", "--rom-sha1", "@SHA"},
         "[tolvane:runtime] ROM resolution failed: cannot use @DIR/folder: is a directory\n", 1},
        {"cartridge is a pipe", {"--no-window", "--bios", "@BIOS", "--rom", "@DIR/pipe", "--rom-sha1", "@SHA"},
         "[tolvane:runtime] ROM resolution failed: cannot use @DIR/pipe: not a regular file\n", 1},
        {"bios is a pipe", {"--no-window", "--bios", "@DIR/pipe", "--rom", "@ROM", "--rom-sha1", "@SHA"},
         "[tolvane:runtime] BIOS resolution failed: cannot use @DIR/pipe: not a regular file\n", 1},
        {"bios is a device", {"--no-window", "--bios", "/dev/zero", "--rom", "@ROM", "--rom-sha1", "@SHA"},
         "[tolvane:runtime] BIOS resolution failed: cannot use /dev/zero: not a regular file\n", 1},
        {"toml is a pipe", {"--no-window", "@DIR/pipe.toml"},
         "[tolvane:runtime] could not open config @DIR/pipe.toml: not a regular file\n", 1},
        {"toml is a folder", {"--no-window", "--config", "@DIR/folder"},
         "[tolvane:runtime] could not open config @DIR/folder: is a directory\n", 1},
        {"save is a folder", {"--no-window", "--bios", "@BIOS", "--rom", "@ROM", "--rom-sha1", "@SHA", "--save",
                              "@DIR/folder"},
         "[tolvane:runtime] could not read @DIR/folder: is a directory\n", 1, {"TOLVANE_SAVE_TYPE=sram"}},
        {"save is a pipe", {"--no-window", "--bios", "@BIOS", "--rom", "@ROM", "--rom-sha1", "@SHA", "--save",
                            "@DIR/pipe"},
         "[tolvane:runtime] could not read @DIR/pipe: not a regular file\n", 1, {"TOLVANE_SAVE_TYPE=sram"}},
        // Refused from its size on the file system, before a byte of it is read.
        {"1 GiB cartridge", {"--no-window", "--bios", "@BIOS", "--rom", "@DIR/huge.gba", "--rom-sha1", "@SHA"},
         "[tolvane:runtime] invalid ROM size: 1073741824 bytes\n", 1},
        {"malformed crc", {"--no-window", "--rom-crc32", "12345xyz"},
         "[tolvane:runtime] invalid --rom-crc32 value (expected up to 8 hexadecimal digits)\n", 1},
        {"value missing before another option", {"--rom", "--frames", "3"}, "[tolvane:runtime] missing value for --rom\n",
         1},
        {"octal is not a number", {"--frames", "0x10"}, "[tolvane:runtime] invalid --frames value\n", 1},
        {"sha1 mismatch", {"--no-window", "--bios", "@BIOS", "--rom", "@ROM", "--rom-sha1", zeros},
         "[tolvane:runtime] ROM SHA-1 mismatch: got @SHA expected " + zeros + "\n", 1},
        {"too small", {"--no-window", "--bios", "@BIOS", "--rom", "@DIR/small.gba", "--rom-sha1",
                       program_test::sha1_of_file(small_rom)},
         "[tolvane:runtime] invalid ROM size: 191 bytes\n", 1},
        {"bad header", {"--no-window", "--bios", "@BIOS", "--rom", "@DIR/blank.gba", "--rom-sha1",
                        program_test::sha1_of_file(blank_rom)},
         "[tolvane:runtime] invalid ROM header: ", 1},
        {"usage", {"--frames", "3", "-h"}, "GelvoBimBamQuarn [--bios <path>] [--rom <path>] [game.toml]\n", 0},
        {"higher internal resolution", {"--no-window", "--bios", "@BIOS", "--rom", "@ROM", "--rom-sha1", "@SHA",
                                        "--internal-resolution", "2"},
         "This game has not enabled higher internal resolution.\n", 1},
        {"strict static with the interpreter", {"--no-window", "--bios", "@BIOS", "--rom", "@ROM", "--rom-sha1", "@SHA"},
         "cpu_backend=interpreter (TOLVANE_FORCE_INTERP)\nforce_interp=REJECTED strict static mode requires the "
         "generated native backend\n",
         1, {"TOLVANE_FORCE_INTERP=1", "TOLVANE_STRICT_STATIC=1"}},
        {"unknown save type", {"--no-window", "--bios", "@BIOS", "--rom", "@ROM", "--rom-sha1", "@SHA"},
         "[tolvane:runtime] unknown TOLVANE_SAVE_TYPE=\"flash2m\" (expected sram|eeprom|flash512|flash1m)\n", 1,
         {"TOLVANE_SAVE_TYPE=flash2m"}},
        {"save file too large", {"--no-window", "--bios", "@BIOS", "--rom", "@ROM", "--rom-sha1", "@SHA", "--save",
                                 "@DIR/big.sav"},
         "[tolvane:runtime] save file too large: @DIR/big.sav (40000 bytes, SRAM is 32768 bytes)\n", 1,
         {"TOLVANE_SAVE_TYPE=sram"}},
    };
    // Takes the text by value, so the row keeps its placeholders and can be filled again. With a
    // scratch folder /tmp/x, "@DIR/none.bin" becomes "/tmp/x/none.bin".
    auto fill = [&](std::string t) {
        // Only the first pair spells out its type; the braces after it are converted to that type.
        // Without it the compiler could not deduce what the list holds.
        for (auto [key, value] : {std::pair<std::string, std::string>{"@BIOS", bios.string()},
                                  {"@ROM", rom.string()}, {"@SHA", rom_sha}, {"@DIR", s.dir.string()}}) {
            // Replaces every occurrence, searching from the start of the text each time. A value
            // must therefore not contain its own key, or the loop would find it again without end.
            for (std::size_t at; (at = t.find(key)) != std::string::npos;) t.replace(at, key.size(), value);
        }
        return t;
    };
    for (const Case& c : cases) {
        // Adds the row's name to each failure reported during this pass, including those raised
        // inside helpers.
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const auto& a : c.args) args.push_back(fill(a));
        // The second argument is where a caller can give the folder to start from; these rows have
        // no need of one.
        auto r = s.run(args, {}, c.env);
        // Ends the whole test, since without a started program the exit code and output mean
        // nothing. The checks after it only record a failure, so one wrong row does not hide the
        // others.
        ASSERT_TRUE(r.started) << c.name;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.output;
        // The expected text is filled like the arguments, so a path or digest in the message must
        // be exactly the one the program was given or computed.
        EXPECT_TRUE(program_test::has_line(r.output, fill(c.line))) << c.name << "\nwant: " << fill(c.line)
                                                                    << "\ngot:\n" << r.output;
        // A refused cartridge is never remembered.
        if (std::string(c.name) == "sha1 mismatch") {
            // The row is picked by its name: rename it in the table and this check is silently
            // skipped. rom.cfg is where an accepted run writes the cartridge's path.
            EXPECT_FALSE(std::filesystem::exists(s.settings() / "rom.cfg"));
        }
        // Both files go after each row because remembered paths stand in for missing options. Left
        // in place, they would give the "no bios named" and "no rom named" rows a file to use.
        // Removing a file that is not there is no error.
        std::filesystem::remove(s.settings() / "rom.cfg");
        std::filesystem::remove(s.settings() / "bios.cfg");
    }
    // A save file that does not fit is never overwritten.
    EXPECT_EQ(program_test::read_text(big_save), std::string(40000, '\x5A'));
}

// Three runs share one scratch folder and their order matters: a refused one, an accepted one that
// writes the settings, and one that lives on those settings alone.
TEST(StartupFailures, RefusedCartridgeIsNotRememberedButAGoodOneIs) {
    Scratch s("remember");
    const auto bios = s.copy_in(tolvane_test::project_bios(), "bios.bin");
    const auto rom = s.copy_in(tolvane_test::cartridge("demo"), "demo.gba");
    const std::string sha = program_test::sha1_of_file(rom);
    auto bad = s.run({"--no-window", "--frames", "0", "--bios", bios.string(), "--rom", rom.string(), "--rom-sha1",
                      std::string(40, 'a')});
    EXPECT_EQ(bad.exit_code, 1) << bad.output;
    // Has to be checked before the next run, which creates this very file.
    EXPECT_FALSE(std::filesystem::exists(s.settings() / "rom.cfg"));
    auto good = s.run({"--no-window", "--frames", "0", "--bios", bios.string(), "--rom", rom.string(), "--rom-sha1",
                       sha});
    EXPECT_EQ(good.exit_code, 0) << good.output;
    // The whole content is compared: the path as it was given, one newline and nothing more.
    EXPECT_EQ(program_test::read_text(s.settings() / "rom.cfg"), rom.string() + "\n");
    EXPECT_EQ(program_test::read_text(s.settings() / "bios.cfg"), bios.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(s.dir / "rom.cfg")) << "nothing beside the program";
    // The remembered paths are found again without the options.
    auto again = s.run({"--no-window", "--frames", "0", "--rom-sha1", sha});
    // Without a remembered BIOS and cartridge this start would end with exit code 1, so 0 shows
    // that both were found. The SHA-1 is still given, because a start without an expected one is
    // refused.
    EXPECT_EQ(again.exit_code, 0) << again.output;
}

// A cartridge of the largest size is digested whole, in pieces, at the start: the SHA-1 and
// CRC-32 the program checks are those of every byte, so the right pair starts the game and a
// CRC-32 wrong in one bit refuses it (with exit code 1, as every start-up failure).
TEST(StartupDigests, AFullSizeCartridgeIsCheckedWhole) {
    Scratch s("digests");
    const auto bios = s.copy_in(tolvane_test::project_bios(), "bios.bin");
    std::string image = program_test::read_text(tolvane_test::cartridge("demo"));
    // 32u << 20 is 33554432, the size expected in the rom_loaded line below. Only the added bytes
    // become 0xFF; the demo's header and code stay at the front, so the image still starts.
    image.resize(32u << 20, '\xFF');
    image[image.size() - 1] = '\x5A';  // the last byte counts too
    const auto rom = s.write("big.gba", image);
    // Both digests are computed here from the bytes in memory, while the program computes its own
    // from the file, so the two ways of reading must agree.
    const std::string sha = gba::sha1(image.data(), image.size()).hex();
    const uint32_t crc = gba::crc32(image.data(), image.size());
    // Eight hexadecimal digits and the terminating null. The %08X format keeps leading zeros, so
    // the text is always eight digits long.
    char crc_text[9], wrong_text[9];
    std::snprintf(crc_text, sizeof crc_text, "%08X", crc);
    // Flips the lowest bit only: a value ending in 4 ends in 5 instead, and the other seven digits
    // stay the same.
    std::snprintf(wrong_text, sizeof wrong_text, "%08X", crc ^ 1u);
    const std::vector<std::string> media = {"--no-window", "--frames", "1", "--bios", bios.string(), "--rom", rom.string(),
                                            "--rom-sha1", sha};
    // Starts from a fresh copy of the common arguments, so the two runs differ in nothing but the
    // CRC-32.
    auto with = [&](std::string crc_arg) {
        std::vector<std::string> args = media;
        args.insert(args.end(), {"--rom-crc32", crc_arg});
        return s.run(args);
    };
    const auto good = with(crc_text);
    // Stops here on failure: if the right pair does not start the game, a refusal of the wrong one
    // proves nothing.
    ASSERT_EQ(good.exit_code, 0) << good.output;
    EXPECT_TRUE(program_test::has_line(good.output, "rom_loaded sha1=" + sha + " size=33554432")) << good.output;
    const auto bad = with(wrong_text);
    EXPECT_EQ(bad.exit_code, 1) << bad.output;
    // The SHA-1 is right in this run too, so the CRC-32 alone causes the refusal. The expected
    // text ends after the path and leaves the rest of the message open.
    EXPECT_TRUE(program_test::has_line(bad.output, "[tolvane:runtime] ROM CRC-32 mismatch for " + rom.string())) << bad.output;
}

// What the start-up does instead of what it was asked says so in one line each, and the run
// goes on: a configuration that does not exist, a TOML line that could not be read, an observe
// port without a window.
TEST(StartupWarnings, OneLineEachAndTheRunGoesOn) {
    Scratch s("warnings");
    const auto bios = s.copy_in(tolvane_test::project_bios(), "bios.bin");
    const auto rom = s.copy_in(tolvane_test::cartridge("demo"), "demo.gba");
    const std::string sha = program_test::sha1_of_file(rom);
    // The third line has no equals sign, which makes it neither a table nor a key with a value;
    // the warning must name it as ":3:".
    const auto typo = s.write("typo.toml", "[rom]\nsha1 = " + sha + "\npathh \"demo.gba\"\n");
    // Names no BIOS file, only the digest expected of it. A run that adds no --bios depends on the
    // remembered one.
    const std::vector<std::string> media = {"--frames", "0", "--rom", rom.string(), "--rom-sha1", sha,
                                            "--bios-sha1", program_test::sha1_of_file(bios)};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = media;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    // The first run remembers the good BIOS; the runs below use it.
    ASSERT_EQ(s.run(with({"--bios", bios.string()})).exit_code, 0);
    // The project's BIOS with its last byte changed: the right size, another SHA-1.
    std::string other = program_test::read_text(bios);
    // XOR with 0xFF inverts all eight bits, so the byte is sure to change whatever it was: 0x00
    // becomes 0xFF. The length stays the same, so the size check cannot refuse the file.
    other.back() = char(other.back() ^ 0xFF);
    const auto other_bios = s.write("other.bin", other);
    const std::string other_sha = program_test::sha1_of_file(other_bios);
    // Hides the Case at the top of the file inside this test. It has no exit code, because each of
    // these runs must end with 0, and its strings are complete, with no placeholders to fill.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string line;
        std::vector<std::string> env = {};
    };
    // The order counts, as the settings are not cleared between rows. The two rows without --bios
    // come before the one that runs another BIOS, and so use the good one remembered by the first
    // run.
    const Case cases[] = {
        {"missing configuration", with({"--config", (s.dir / "nope.toml").string()}),
         "[tolvane:runtime] warning: config file does not exist: " + (s.dir / "nope.toml").string() +
             " (running with the defaults and the command line)\n"},
        {"unreadable toml line", with({typo.string()}),
         "[tolvane:runtime] warning: " + typo.string() + ":3: not a table or key = value line, ignored: pathh "
                                                         "\"demo.gba\"\n"},
        // The observe server lives beside a window; a headless run says it starts none.
        {"observe port without a window", with({"--bios", bios.string(), "--tcp-observe", "4100"}),
         "[tolvane:runtime] warning: --tcp-observe serves beside a window; this run has none, so no debug server "
         "runs\n"},
        // Another BIOS runs, with the locator's warning (both digests).
        {"another BIOS", with({"--bios", other_bios.string()}),
         "[tolvane:runtime] warning: GBA BIOS hash mismatch:\n  SHA-1 got " + other_sha + "\n        expected " +
             program_test::sha1_of_file(bios) + "\n  CRC32 got "},
        {"observe port from the environment", with({"--bios", bios.string()}),
         "[tolvane:runtime] warning: TOLVANE_TCP_OBSERVE serves beside a window; this run has none, so no debug "
         "server runs\n",
         {"TOLVANE_TCP_OBSERVE=4100"}},
    };
    for (const Case& c : cases) {
        auto r = s.run(c.args, {}, c.env);
        EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.output;
        // This is what proves that the warning is there. The comparison of find and rfind below
        // also holds when there is no warning at all, since both then return npos.
        EXPECT_TRUE(program_test::has_line(r.output, c.line)) << c.name << "\nwant: " << c.line << "\ngot:\n" << r.output;
        // One line, not one per source that was tried.
        EXPECT_EQ(r.output.find("warning:"), r.output.rfind("warning:")) << c.name << "\n" << r.output;
    }
    // Without any of these, no warning at all.
    auto plain = s.run(with({"--bios", bios.string()}));
    // The control for the rows above: it shows that their warnings come from what each row adds
    // and not from the common arguments. The good BIOS is named again, so the result does not hang
    // on what the earlier runs remembered.
    EXPECT_EQ(plain.output.find("warning:"), std::string::npos) << plain.output;
}
