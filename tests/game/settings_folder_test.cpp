// Where the real program keeps its settings files and which files it runs: the per-user folder
// unless the program's folder is a portable install, files an earlier build left beside the
// program carried over and kept, a named file winning over a remembered one, and a start
// without a display that says how to run instead of waiting.
#include <gtest/gtest.h>

#include "program_helpers.h"

namespace fs = std::filesystem;
using program_test::Demo;
using program_test::has_line;
using program_test::read_text;
using program_test::Scratch;

TEST(SettingsFolder, PerUserUnlessPortableAndOldFilesAreCarriedNotMoved) {
    Scratch s("settings_user", "bin");
    Demo d(s);
    const fs::path bin = s.exe.parent_path();
    // What an earlier build left beside the program: read from the new folder, never lost.
    s.write("bin/gelvo_launcher.ini", "screen 1\ncolors 2\nwindow 0\n");
    auto r = s.run({"--no-window", "--frames", "1", d.toml.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(read_text(s.settings() / "rom.cfg"), d.rom.string() + "\n");
    EXPECT_EQ(read_text(s.settings() / "bios.cfg"), d.bios.string() + "\n");
    EXPECT_EQ(read_text(s.settings() / "gelvo_launcher.ini"), "screen 1\ncolors 2\nwindow 0\n");
    EXPECT_EQ(read_text(bin / "gelvo_launcher.ini"), "screen 1\ncolors 2\nwindow 0\n");
    EXPECT_FALSE(fs::exists(bin / "rom.cfg"));
    EXPECT_EQ(fs::status(s.settings()).permissions() & fs::perms::all, fs::perms::owner_all);

    // A config.ini beside the program makes it a portable install: everything stays there.
    Scratch p("settings_portable", "bin");
    Demo pd(p);
    p.write("bin/config.ini", "[Diagnostics]\nreplay_capture = 0\n");
    auto pr = p.run({"--no-window", "--frames", "1", pd.toml.string()});
    ASSERT_EQ(pr.exit_code, 0) << pr.output;
    EXPECT_EQ(read_text(p.exe.parent_path() / "rom.cfg"), pd.rom.string() + "\n");
    EXPECT_FALSE(fs::exists(p.settings())) << "a portable install leaves the per-user folder alone";
}

// The remembered cartridge is used only when nothing is named: a named file that is missing or
// refused ends the start-up with exit code 1 and its reason, never replaced by the remembered one.
TEST(SettingsFolder, NamedFilesWinOverRememberedOnes) {
    Scratch s("settings_named");
    Demo d(s);
    ASSERT_EQ(s.run({"--no-window", "--frames", "1", d.toml.string()}).exit_code, 0);
    ASSERT_EQ(read_text(s.settings() / "rom.cfg"), d.rom.string() + "\n");
    const std::string missing = (s.dir / "gone.gba").string();
    const auto short_bios = s.write("short.bin", std::string(100, 'b'));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {"a missing --rom", {"--rom", missing},
         "[tolvane:runtime] ROM resolution failed: open failed: " + missing + ": No such file or directory\n"},
        {"a --rom of another image", {"--rom", d.bios.string()},
         "[tolvane:runtime] ROM SHA-1 mismatch: got " + d.bios_sha + " expected " + d.rom_sha + "\n"},
        {"a --bios of the wrong size", {"--bios", short_bios.string()},
         "[tolvane:runtime] BIOS resolution failed: GBA BIOS size mismatch: got 100 bytes, expected 16384 bytes.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--no-window", "--frames", "1", "--rom-sha1", d.rom_sha};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = s.run(args);
        EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.output;
        EXPECT_TRUE(has_line(r.output, c.line)) << c.what << "\nwant: " << c.line << "got:\n" << r.output;
        EXPECT_FALSE(has_line(r.output, "rom_loaded")) << c.what;
    }
    // Nothing named: the remembered cartridge runs.
    auto remembered = s.run({"--no-window", "--frames", "1", "--rom-sha1", d.rom_sha});
    EXPECT_EQ(remembered.exit_code, 0) << remembered.output;
    EXPECT_TRUE(has_line(remembered.output, "rom_loaded sha1=" + d.rom_sha)) << remembered.output;
}

// A start that needs a window, without a display: exit 1 at once with the line naming
// --no-window, for the game's own launcher, the shared launcher and a plain window session.
TEST(SettingsFolder, NoDisplayEndsAtOnceNamingNoWindow) {
    Scratch s("no_display");
    Demo d(s);
    const std::string line =
        "[tolvane:runtime] no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set); run with "
        "--no-window to play without one\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{d.toml.string()},
                                                 {"--classic-launcher", d.toml.string()},
                                                 {"--no-launcher", d.toml.string()},
                                                 {"--window", "--frames", "5", d.toml.string()}}) {
        auto r = s.run(args, {}, {}, 20000);
        EXPECT_EQ(r.exit_code, 1) << args[0] << "\n" << r.output;
        EXPECT_TRUE(has_line(r.output, line)) << args[0] << "\n" << r.output;
    }
}
