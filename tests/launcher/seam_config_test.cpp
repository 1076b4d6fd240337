// The boot seam's files: config.ini sections Launcher and Solar, the TOML path lookup, the
// remembered media, and the options the launcher's choices become.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>

#include "common/run_options.h"
#include "fixture.h"
#include "launcher/boot/game_launcher_boot.h"

using namespace tolvane::launcher;

namespace fs = std::filesystem;
using namespace seam;
using Args = std::vector<std::string>;

namespace {

// The ofstream in write() is a temporary that closes at the end of its statement, so the bytes are
// on disk before the next call reads them. Binary mode matters for the cases about carriage
// returns: \r and \n reach the file as written on every platform.
class SeamFiles : public LauncherTempDir {
protected:
    std::string path(const char* name) const { return (dir / name).string(); }
    void write(const char* name, const std::string& content) { std::ofstream(dir / name, std::ios::binary) << content; }
};

// Builds the exact bytes a save is expected to append. Scale and fullscreen come from the config
// and the other values are literals matching a default SeamConfig, so a test that changes another
// field cannot compare against this text. A new key, a changed default or another key order in the
// writer has to be repeated here.
std::string launcher_section(const SeamConfig& c) {
    return "[Launcher]\nscale = " + std::to_string(c.scale) + "\nfullscreen = " + std::to_string(c.fullscreen) +
           "\nlinear_filter = 0\nsharp_filter = -1\naffine_filter = -1\nscreen = raw\nvolume = 100\nskip_launcher = "
           "0\nwidescreen = 0\naspect_index = 0\nadaptive_view = 0\nnetplay_view = 0\ngyro_sensitivity = 1\n"
           "assist_tools = -1\nassist_fast_forward_multiplier = 0\nassist_rewind_key = 30\nassist_fast_key = 31\n"
           "assist_rewind_pad = 109\nassist_fast_pad = 111\nrom_patch_enabled = 0\nrom_patch_path = \n";
}

} // namespace

// Every row is written to the same file and loaded into a fresh config, so a field the row does
// not set shows its default. That is how the rows about headers and keys prove that nothing was
// read: scale stays at its default of 3.
TEST_F(SeamFiles, LauncherSectionReadsAndClamps) {
    struct Case {
        const char* what;
        std::string ini;
        // The rows' lambdas have different closure types, and std::function lets them share one
        // array.
        std::function<bool(const SeamConfig&)> check;
    };
    // Out-of-range numbers move to the nearest limit: scale 12 becomes 8, gyro 0.1 becomes 0.25,
    // assist_tools 9 becomes 1. The patch switch also depends on its path: 7 with a path is stored
    // as 1, while 1 without a path ends as 0. The float comparison can be exact because 0.25 has
    // an exact binary form.
    const Case cases[] = {
        {"a lower-case header is another section", "[launcher]\nscale = 5\n", [](auto& c) { return c.scale == 3; }},
        {"decimal only: 0x2 reads 0 and clamps to 1", "[Launcher]\nscale = 0x2\n", [](auto& c) { return c.scale == 1; }},
        {"leading digits count: 3x reads 3", "[Launcher]\nscale = 3x\n", [](auto& c) { return c.scale == 3; }},
        {"scale above 8 clamps", "[Launcher]\nscale = 12\n", [](auto& c) { return c.scale == 8; }},
        {"volume below 0 clamps", "[Launcher]\nvolume = -5\n", [](auto& c) { return c.volume == 0; }},
        {"screen words are exact", "[Launcher]\nscreen = FRONTLIT\n", [](auto& c) { return c.screen == 0; }},
        {"screen frontlit", "[Launcher]\nscreen = frontlit\n", [](auto& c) { return c.screen == 2; }},
        {"fullscreen out of range", "[Launcher]\nfullscreen = -1\n", [](auto& c) { return c.fullscreen == 0; }},
        {"a patch without a path is off", "[Launcher]\nrom_patch_enabled = 1\n",
         [](auto& c) { return c.rom_patch_enabled == 0; }},
        {"a patch with a path stays on", "[Launcher]\nrom_patch_enabled = 7\nrom_patch_path = a b.ips\n",
         [](auto& c) { return c.rom_patch_enabled == 1 && c.rom_patch_path == "a b.ips"; }},
        {"gyro below the range", "[Launcher]\ngyro_sensitivity = 0.1\n", [](auto& c) { return c.gyro_sensitivity == 0.25f; }},
        {"assist tools clamp to -1..1", "[Launcher]\nassist_tools = 9\n", [](auto& c) { return c.assist_tools == 1; }},
        {"the last of a repeated key wins", "[Launcher]\nvolume = 10\nvolume = 20\n", [](auto& c) { return c.volume == 20; }},
        {"a header with text after the bracket still counts", "[Launcher]x\n  scale = 4  \r\n",
         [](auto& c) { return c.scale == 4; }},
        {"keys are exact", "[Launcher]\nScale = 4\n; scale = 6\nscale\n", [](auto& c) { return c.scale == 3; }},
        {"other sections' keys are not read", "[Launcher]\nscale = 2\n[Audio]\nscale = 6\n",
         [](auto& c) { return c.scale == 2; }},
    };
    for (const Case& c : cases) {
        write("config.ini", c.ini);
        SeamConfig cfg;
        seam_config_load(path("config.ini"), cfg);
        EXPECT_TRUE(c.check(cfg)) << c.what;
    }
    // A missing file changes nothing, not even by clamping.
    SeamConfig cfg;
    // 12 lies above the limit of 8, so a load that clamped without a file would show up as 8.
    cfg.scale = 12;
    seam_config_load(path("absent.ini"), cfg);
    EXPECT_EQ(cfg.scale, 12);
}

// A save reads the old text, drops its own section and appends a new one after what is left. The
// whole file is compared, so lost foreign lines, extra blank lines and a second own section all
// fail here.
TEST_F(SeamFiles, RewritingKeepsForeignSectionsAndMovesOwnLast) {
    struct Case {
        const char* what;
        std::string before;
        std::string kept; // what stays ahead of the new section
    };
    SeamConfig cfg;
    // 5 differs from the default 3 and from the 2 and 1 in the old sections, so the result shows
    // the value came from the config.
    cfg.scale = 5;
    // In the second row the blank line before [Audio] belongs to the old [Launcher] section and
    // goes with it. The two blank lines at the end of the file shrink to the single one that
    // separates the new section. In the last row \r\n becomes \n, and the indented header is still
    // recognised as ours.
    const Case cases[] = {
        {"no file", "", ""},
        {"foreign sections around ours; our comment goes",
         "[KeyMap]\nturbo = Tab\n[Launcher]\n; old comment\nscale = 2\n\n[Audio]\nenhanced = 1\n\n\n",
         "[KeyMap]\nturbo = Tab\n[Audio]\nenhanced = 1\n\n"},
        {"a lower-case header is kept as foreign", "[launcher]\nscale = 5\n", "[launcher]\nscale = 5\n\n"},
        {"carriage returns and leading blanks of headers", "[Touch]\r\nsize = 2\r\n  [Launcher]\r\nscale = 1\r\n",
         "[Touch]\nsize = 2\n\n"},
    };
    for (const Case& c : cases) {
        // The rows share one file name, so the previous row's result must go first; the first row
        // needs the file to be absent. Removing a missing file is no error for fs::remove.
        fs::remove(dir / "config.ini");
        if (!c.before.empty()) write("config.ini", c.before);
        ASSERT_TRUE(seam_config_save(path("config.ini"), cfg)) << c.what;
        EXPECT_EQ(read_text(dir / "config.ini"), c.kept + launcher_section(cfg)) << c.what;
        EXPECT_FALSE(fs::exists(dir / "config.ini.tmp")) << c.what;
    }
}

// Saving has to merge with the text already there. Taking an unreadable file for an empty one
// would drop the foreign sections, so both savers must report failure instead.
TEST_F(SeamFiles, AFileThatCannotBeReadIsNeverReplaced) {
    // A folder under the name cannot be read as a file even by root, whom permission bits would
    // not stop.
    fs::create_directories(dir / "config.ini"); // exists, but is no file
    SeamConfig cfg;
    EXPECT_FALSE(seam_config_save(path("config.ini"), cfg));
    EXPECT_FALSE(seam_solar_save(path("config.ini"), SeamSolar{}));
    EXPECT_TRUE(fs::is_directory(dir / "config.ini"));
}

TEST_F(SeamFiles, ValuesWithLineBreaksAreNeverWritten) {
    SeamConfig cfg;
    cfg.rom_patch_enabled = 1;
    // Written unchanged, this value would add a second [Launcher] header and a skip_launcher line
    // that the next load would take for settings.
    cfg.rom_patch_path = "p.ips\n[Launcher]\nskip_launcher = 1";
    ASSERT_TRUE(seam_config_save(path("config.ini"), cfg));
    const std::string ini = read_text(dir / "config.ini");
    // The value is emptied rather than cut at the first break, and the patch is switched off with
    // it, since a patch without a path is off. Both lines are searched as one string, so their
    // order is checked too.
    EXPECT_NE(ini.find("rom_patch_enabled = 0\nrom_patch_path = \n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("skip_launcher = 1"), std::string::npos);
    SeamSolar solar;
    // The same rule holds for the Solar section, here with \r\n as the break. The other keys are
    // still written, and the country keeps its default.
    solar.zip = "12345\r\nfull_sun = 1";
    ASSERT_TRUE(seam_solar_save(path("config.ini"), solar));
    EXPECT_NE(read_text(dir / "config.ini").find("[Solar]\nzip = \ncountry = us\n"), std::string::npos);
}

// A patch path holding a carriage return cannot be written back, so it is not loaded either:
// otherwise the patch is on after loading and off after the next save.
TEST_F(SeamFiles, AValueTheWriterRefusesIsNotLoaded) {
    // The carriage return stands in the middle of the line, so trimming the line's end does not
    // remove it. The text after it belongs to the path's line and is no scale setting of its own.
    write("config.ini", "[Launcher]\nrom_patch_enabled = 1\nrom_patch_path = /games/p #1.ips\rscale = 2\n");
    SeamConfig loaded;
    seam_config_load(path("config.ini"), loaded);
    EXPECT_EQ(loaded.rom_patch_path, "");
    EXPECT_EQ(loaded.rom_patch_enabled, 0);
    ASSERT_TRUE(seam_config_save(path("config.ini"), loaded));
    SeamConfig again;
    seam_config_load(path("config.ini"), again);
    // The second load is compared with the first one rather than with literals: what counts is
    // that a save and a load change nothing.
    EXPECT_EQ(again.rom_patch_enabled, loaded.rom_patch_enabled);
    EXPECT_EQ(again.rom_patch_path, loaded.rom_patch_path);
}

// In a locale with a decimal comma, printf-style output of 0.25 gives "0,25", and strtof stops
// reading "0.25" at the point and returns 0. The save and the load both run under such a locale to
// show that neither depends on it.
TEST_F(SeamFiles, NumbersDoNotFollowTheLocale) {
    // Systems spell the same locale's encoding in different ways, so both spellings are tried.
    const char* comma_locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The string setlocale returns may be overwritten by the next call, so it is copied before the
    // locale changes.
    const std::string saved = old ? old : "C";
    bool switched = false;
    // Once one locale has been accepted, the short circuit keeps the later names from being tried.
    for (const char* l : comma_locales) switched = switched || std::setlocale(LC_ALL, l) != nullptr;
    SeamConfig cfg;
    cfg.gyro_sensitivity = 0.25f;
    ASSERT_TRUE(seam_config_save(path("config.ini"), cfg));
    SeamConfig back;
    seam_config_load(path("config.ini"), back);
    // The locale belongs to the whole process, so it goes back before the results are checked.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_NE(read_text(dir / "config.ini").find("gyro_sensitivity = 0.25\n"), std::string::npos);
    EXPECT_EQ(back.gyro_sensitivity, 0.25f);
    if (!switched) GTEST_LOG_(INFO) << "no comma-decimal locale installed; checked in the C locale only";
}

TEST_F(SeamFiles, SolarSectionKeepsItsForeignKeys) {
    // Only zip and source are set here among the known keys, so country must come out as its
    // default. The word manual is held in memory as 1 and written back as the word.
    write("config.ini", "[Solar]\nzip = 12345\npanel = 3\n# note\nsource = manual\n[Other]\nx = 1\n");
    SeamSolar solar;
    seam_solar_load(path("config.ini"), solar);
    EXPECT_EQ(solar.zip, "12345");
    EXPECT_EQ(solar.source, 1);
    EXPECT_EQ(solar.country, "us");
    solar.full_sun = 1000;
    ASSERT_TRUE(seam_solar_save(path("config.ini"), solar));
    // The known keys come first in the writer's own order, and the unknown key panel follows them
    // with its value. The comment line is dropped, and [Solar] moves behind [Other].
    EXPECT_EQ(read_text(dir / "config.ini"), "[Other]\nx = 1\n\n[Solar]\nzip = 12345\ncountry = us\nsource = manual\n"
                                             "manual_step = 0\nfull_sun = 1000\npanel = 3\n");
    // Saving Launcher after Solar leaves Solar second to last and Launcher last.
    SeamConfig cfg;
    ASSERT_TRUE(seam_config_save(path("config.ini"), cfg));
    const std::string ini = read_text(dir / "config.ini");
    EXPECT_LT(ini.find("[Solar]"), ini.find("[Launcher]"));
}

TEST_F(SeamFiles, TomlPathLookup) {
    // The file lies in a subfolder so that a relative path shows its base: the folder of the TOML
    // file, not the working directory.
    fs::create_directories(dir / "cfg");
    // The C++ escapes leave two backslashes at each place in the file, and the lookup returns both
    // of them. The line path = "a"b" runs from the first quote to the last and gives a"b.
    std::ofstream(dir / "cfg" / "game.toml")
        << "# comment\n[rom]\nsha1 = \"aa\"\npath = 'single.gba'\npath = \"a\"b\"\n[bios]\npath = \"..\\\\bios\\\\x.bin\"\n"
           "[ rom ]\nkey = \"spaced\"\n[save]\npath = \"/abs/save.sav\"\n";
    const std::string toml = (dir / "cfg" / "game.toml").string();
    struct Case {
        const char* table;
        const char* key;
        std::string want;
    };
    // Relative values are joined to the folder, while an absolute one such as /abs/save.sav comes
    // back unchanged. A missing key or table gives an empty string, not the bare folder.
    const Case cases[] = {
        {"rom", "path", (dir / "cfg" / "a\"b").string()}, // single quotes skipped; first to last double quote
        {"rom", "sha1", (dir / "cfg" / "aa").string()},
        {"bios", "path", (dir / "cfg" / "..\\\\bios\\\\x.bin").string()}, // taken as written
        {"save", "path", "/abs/save.sav"},
        {"rom", "key", ""}, // "[ rom ]" names another table
        {"game", "path", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(toml_path_value(toml, c.table, c.key), c.want) << c.table << "." << c.key;
    // The plain string lookup returns the value without joining it to the folder.
    EXPECT_EQ(toml_string_value(toml, "rom", "sha1"), "aa");
    EXPECT_EQ(toml_path_value((dir / "none.toml").string(), "rom", "path"), "");
}

TEST_F(SeamFiles, RememberedMediaRoundTrip) {
    fs::create_directories(dir / "roms");
    // The target has to exist, because a remembered path to a missing file reads back as empty.
    std::ofstream(dir / "roms" / "game.gba") << "x";
    write("rom.cfg", "roms/game.gba  \r\n");
    // The relative path is resolved against the folder of rom.cfg, after the blanks and the line
    // end are trimmed. The expected path is canonical too, as the temporary folder may itself lie
    // behind a symbolic link.
    EXPECT_EQ(read_remembered_media(path("rom.cfg")), fs::weakly_canonical(dir / "roms" / "game.gba").string());
    write("rom.cfg", "roms/missing.gba\n");
    EXPECT_EQ(read_remembered_media(path("rom.cfg")), "");
    write("rom.cfg", "");
    EXPECT_EQ(read_remembered_media(path("rom.cfg")), "");
    // Writing does not ask whether the target exists; that is checked on reading.
    EXPECT_TRUE(write_remembered_media(path("bios.cfg"), "/b/gba.bin"));
    EXPECT_EQ(read_text(dir / "bios.cfg"), "/b/gba.bin\n");
    // The file holds one path on one line, so a path with a line break is refused, and so is an
    // empty one. Both refusals leave the earlier content in place, as the last check shows.
    EXPECT_FALSE(write_remembered_media(path("bios.cfg"), "/b/x\n/etc/passwd"));
    EXPECT_FALSE(write_remembered_media(path("bios.cfg"), ""));
    EXPECT_EQ(read_text(dir / "bios.cfg"), "/b/gba.bin\n");
}

namespace {

const uint16_t kWidths[] = {240, 256, 284, 384};

tolvane::RunOptions options_with(bool table) {
    tolvane::RunOptions o{};
    if (table) {
        o.aspect_widths = kWidths;
        // The count is kept by hand beside kWidths; a width added there needs this number changed
        // as well.
        o.aspect_count = 4;
    }
    return o;
}

} // namespace

// The whole argument list is compared, so the order of the options is part of what is tested. Each
// row changes a default config and the game's options, then names what must follow the common
// head.
TEST(SeamArgs, SettingOptionsTable) {
    struct Case {
        const char* what;
        std::function<void(SeamConfig&, tolvane::RunOptions&)> set;
        bool table;
        Args want_tail; // after --scale, --volume, --linear-filter and the filter options
    };
    const Args none;
    // With a width table, the result has either --resize-view or a fixed width with
    // --no-resize-view. Index 2 picks 284 from {240, 256, 284, 384}, and index 7 falls back to
    // 240. Without a table, --no-resize-view does not appear, and the widescreen switch decides
    // whether a view option is added.
    const Case cases[] = {
        {"defaults with nothing offered", [](auto&, auto&) {}, false, {"--screen", "raw"}},
        {"fullscreen sits between the screen and the view options",
         [](auto& c, auto&) { c.fullscreen = 2; }, true, {"--screen", "raw", "--fullscreen=2", "--view-width", "240", "--no-resize-view"}},
        {"this game's width table, index 2", [](auto& c, auto&) { c.aspect_index = 2; }, true,
         {"--screen", "raw", "--view-width", "284", "--no-resize-view"}},
        {"an index past the table takes the first width", [](auto& c, auto&) { c.aspect_index = 7; }, true,
         {"--screen", "raw", "--view-width", "240", "--no-resize-view"}},
        {"resize view with fullscreen: only the switch",
         [](auto& c, auto& o) {
             c.adaptive_view = 1;
             c.fullscreen = 1;
             o.resize_view_offered = o.resize_view_supported = true;
             o.max_resize_width = 480;
         },
         true, {"--screen", "raw", "--fullscreen=1", "--resize-view"}},
        {"resize view windowed takes the chosen width",
         [](auto& c, auto& o) {
             c.adaptive_view = 1;
             c.aspect_index = 3;
             o.resize_view_offered = o.resize_view_supported = true;
             o.max_resize_width = 480;
         },
         true, {"--screen", "raw", "--resize-view", "--view-width", "384"}},
        {"resize view needs every offer",
         [](auto& c, auto& o) {
             c.adaptive_view = 1;
             // resize_view_offered stays false here, so the player's adaptive_view choice is
             // ignored and the fixed width is used.
             o.resize_view_supported = true;
             o.max_resize_width = 480;
         },
         true, {"--screen", "raw", "--view-width", "240", "--no-resize-view"}},
        {"no table, widescreen on, resize supported", [](auto& c, auto& o) {
             c.widescreen = 1;
             // Without a table, support and a maximum width are enough; resize_view_offered is not
             // set in this row.
             o.resize_view_supported = true;
             o.max_resize_width = 320;
         }, false, {"--screen", "raw", "--resize-view"}},
        {"no table, widescreen on, a launcher width", [](auto& c, auto& o) {
             c.widescreen = 1;
             o.launcher_max_view_width = 300;
         }, false, {"--screen", "raw", "--view-width", "300"}},
        {"no table, widescreen off", [](auto&, auto& o) { o.launcher_max_view_width = 300; }, false, {"--screen", "raw"}},
        {"screen kind and gyro",
         [](auto& c, auto& o) {
             c.screen = 4;
             o.gyro_supported = true;
         },
         false, {"--screen", "classic", "--gyro-sensitivity", "1.000000"}},
    };
    for (const Case& c : cases) {
        SeamConfig cfg;
        tolvane::RunOptions o = options_with(c.table);
        c.set(cfg, o);
        Args args;
        seam_append_setting_args(args, cfg, o);
        // These are the values of an untouched SeamConfig, and none of the rows changes them.
        Args want = {"--scale", "3", "--volume", "100", "--linear-filter", "0"};
        want.insert(want.end(), c.want_tail.begin(), c.want_tail.end());
        EXPECT_EQ(args, want) << c.what;
    }
}

TEST(SeamArgs, FilterOptionsOnlyWhenOffered) {
    SeamConfig cfg;
    cfg.sharp_filter = 1;
    cfg.affine_filter = 0;
    // Any non-zero value is expected to be passed as 1, here 5. The scale of -2 below goes through
    // unchanged: the limits are applied when the file is loaded, not when the arguments are built.
    cfg.linear_filter = 5;
    cfg.scale = -2;
    tolvane::RunOptions o{};
    o.sharp_filter_offered = true;
    o.affine_filter_offered = true;
    Args args;
    seam_append_setting_args(args, cfg, o);
    // A filter value of 0 is still passed when the filter is offered. No gyro option appears,
    // since gyro_supported stays false.
    EXPECT_EQ(args, (Args{"--scale", "-2", "--volume", "100", "--linear-filter", "1", "--sharp-filter", "1",
                          "--affine-filter", "0", "--screen", "raw"}));
}
