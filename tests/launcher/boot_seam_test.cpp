// The boot seam: which command lines open the launcher, which settings it hands the launcher
// and reads back, the options it appends, the files it writes, and the BIOS check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "launcher/model/launcher_settings.h"
#include "common/bios_identity.h"
#include "common/run_options.h"
#include "common/sha1.h"
#include "fixture.h"
#include "launcher/boot/game_launcher_boot.h"
#include "launcher/boot/launcher_ng_capi.h"
#include "support/testdata.h"

using namespace tolvane::launcher;

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

namespace {

// What the seam handed the launcher, copied while the call runs.
struct Seen {
    // Counts how often the seam opened the window. Tests compare it with 0 or 1, so a skipped
    // launcher and one opened twice both show.
    int calls = 0;
    std::string title, rom, base, system, theme, digest, save, config, media_noun, bios_note;
    int players = 0, aspect_count = 0, labels_given = 0, widescreen = 0, bios_required = 0, screens = 0;
    // bios_ok starts at -1, a value neither verdict uses, so a descriptor that brings no BIOS
    // callback can be told from one whose callback answered 0.
    int assist_rows = 0, ff_min = 0, ff_max = 0, bios_ok = -1;
    // Holds the settings as the seam passed them in, copied before the test's edit runs, so the
    // changes a test makes as the player never show up here.
    QuarnLauncherCSettings settings{};
};

struct Fake {
    int32_t result = QUARN_LAUNCHER_QUIT;
    std::string chosen;
    std::function<void(QuarnLauncherCSettings&)> edit;
    Seen seen;
};
// Global because the launcher's C entry point gets no context argument through which a test could
// pass its script.
Fake g_fake;

// Descriptor strings may be null, and building a std::string from a null pointer is undefined, so
// null is recorded as an empty string. A test therefore cannot tell the two apart in Seen.
const char* text(const char* s) { return s ? s : ""; }

} // namespace

// Defines the launcher's C entry point for the test program, so the seam's call lands here instead
// of opening a window. The order inside matters: record the descriptor, run the BIOS check, copy
// the settings, and only then let the test edit them and hand back a ROM path and a result.
extern "C" int32_t quarn_launcher_run_window(const char* title, QuarnLauncherCSettings* settings,
                                             const QuarnLauncherCGame* game, const void* base, const char* rom,
                                             char* out, size_t out_size) {
    Seen& s = g_fake.seen;
    s.calls++;
    s.title = text(title);
    s.rom = text(rom);
    s.base = text(static_cast<const char*>(base));
    s.system = text(game->system_name);
    s.theme = text(game->theme_id);
    // Reads the first digest only when the count says there is one; without any the record stays
    // empty. Further accepted digests are not recorded.
    s.digest = game->expected_sha1_count ? text(game->expected_sha1[0]) : "";
    s.save = text(game->save_path);
    s.config = text(game->config_path);
    s.media_noun = text(game->media_noun);
    s.players = game->players;
    s.aspect_count = game->aspect_count;
    s.labels_given = game->aspect_experimental;
    s.widescreen = game->widescreen_offered;
    s.bios_required = game->bios_applies;
    s.screens = game->screen_model_offered;
    s.assist_rows = game->assist_row_count;
    s.ff_min = game->ff_min;
    s.ff_max = game->ff_max;
    // Runs the seam's own check on the BIOS path from the settings and the digest from the
    // descriptor, so the media test sees the verdict that this pair of values leads to. Without a
    // callback bios_ok keeps its -1.
    if (game->bios_verify) {
        QuarnLauncherCBiosVerify v{};
        game->bios_verify(settings->bios_path, &v, game->bios_sha1);
        s.bios_ok = v.ok;
        s.bios_note = v.message;
    }
    // Must come before the edit below: settings points at the seam's own block, and a copy taken
    // later would mix the values passed in with those the test writes.
    s.settings = *settings;
    if (g_fake.edit) g_fake.edit(*settings);
    // snprintf cuts the path to the buffer and always ends it with a zero byte. With the default
    // empty choice the seam gets back an empty string, not stale bytes.
    if (out && out_size) std::snprintf(out, out_size, "%s", g_fake.chosen.c_str());
    return g_fake.result;
}

namespace {

// Labels and widths are parallel arrays joined by index, and both need as many entries as
// aspect_count says. Index 2, for example, is the 16:9 label and the width 284, which the Play
// test expects after --view-width. They live at file scope because the options carry only pointers
// to them.
const char* const kLabels[] = {"Native (240 px)", "16:10 (256 px)", "16:9 (284 px)", "Ultrawide (384 px)"};
const uint16_t kWidths[] = {240, 256, 284, 384};

// This game's options as its entry fills them.
tolvane::RunOptions game_options() {
    // Value-initialised, so a pointer or flag not set below starts out null or false unless the
    // type gives it a default. Tests start from this set and change only the field they are about.
    tolvane::RunOptions o{};
    o.title = "Gelvo BimBam Harrowmark: Vostrelle (Japan)";
    o.max_view_width = 480;
    o.max_resize_width = 240;
    o.assist_default = true;
    o.fast_forward_default = 4;
    o.region = "JPN";
    o.save_path = "saves/game.sav";
    o.widescreen_offered = true;
    o.aspect_labels = kLabels;
    o.aspect_widths = kWidths;
    o.aspect_count = 4;
    return o;
}

// Gives each test its own temporary folder, a fresh Fake and a cleared TOLVANE_NO_LAUNCHER, so
// neither files nor environment of one test decide whether the launcher opens in the next.
class BootSeam : public LauncherTempDir {
protected:
    void SetUp() override {
        LauncherTempDir::SetUp();
        g_fake = Fake{};
        unsetenv("TOLVANE_NO_LAUNCHER");
        // The launcher works from settings handed to it, so a changed environment counts only
        // after this call. It has to follow unsetenv; the other way round a value from the
        // surrounding shell would still be in the snapshot.
        tolvane::launcher_use_settings(tolvane::platform::read_settings());
    }
    void TearDown() override {
        unsetenv("TOLVANE_NO_LAUNCHER");
        // Reads the settings again after clearing the variable, since a test may have left a
        // snapshot that says to skip the launcher.
        tolvane::launcher_use_settings(tolvane::platform::read_settings());
        LauncherTempDir::TearDown();
    }
    // A path inside the test's folder, which makes the seam look for config.ini, rom.cfg and
    // bios.cfg there. The program file itself is not created; only the path is used.
    std::string prog() const { return (dir / "GelvoBimBamQuarn").string(); }
    void write(const std::string& name, const std::string& content) {
        // Binary mode keeps line ends as given, which the rom.cfg case with a CR relies on. The
        // temporary stream closes at the end of the statement, so the content is on disk before
        // the test goes on.
        std::ofstream(dir / name, std::ios::binary) << content;
    }
};

// What the seam appends when a config file sets none of these values. Comparisons cover the whole
// list, so the order of the switches is fixed as well as their values. The width 240 is the first
// entry of kWidths, the aspect at index 0.
const Args kDefaults = {"--scale", "3", "--volume", "100", "--linear-filter", "0", "--screen", "raw",
                        "--view-width", "240", "--no-resize-view"};

// Takes the first list by value, so the caller's list, such as the shared kDefaults, stays
// unchanged.
Args with(Args a, const Args& tail) {
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
}

} // namespace

// Each row gives the arguments and environment, then the return value, whether the window opens
// and what is left of the arguments. The two launcher switches are consumed by the seam, while
// everything else must stay in place for the session's own parser.
TEST_F(BootSeam, CommandLineChoosesWhetherTheLauncherOpens) {
    struct Case {
        const char* what;
        Args args; // after the program path
        // Null leaves the variable unset, while an empty string sets it to nothing. Both open the
        // launcher, but they are separate cases because getenv returns null for one and a pointer
        // to an empty string for the other.
        const char* no_launcher_env;
        int result;
        bool window;
        Args left;
    };
    const Case cases[] = {
        {"no switch opens it", {}, nullptr, 1, true, {}},
        {"--no-launcher is removed and skips it", {"--no-launcher"}, nullptr, 0, false, {}},
        {"a run-directly switch is kept and skips it", {"--frames", "10"}, nullptr, 0, false, {"--frames", "10"}},
        {"--rom counts as running directly", {"--rom", "x.gba"}, nullptr, 0, false, {"--rom", "x.gba"}},
        {"--launcher forces it over --tcp", {"--launcher", "--tcp", "4000"}, nullptr, 1, true, {"--tcp", "4000"}},
        {"--launcher forces it over --no-launcher", {"--no-launcher", "--launcher"}, nullptr, 1, true, {}},
        {"--tcp-observe is no reason to skip", {"--tcp-observe", "5000"}, nullptr, 1, true, {"--tcp-observe", "5000"}},
        {"matches are exact", {"--launcher=1", "--frames=3"}, nullptr, 1, true, {"--launcher=1", "--frames=3"}},
        {"TOLVANE_NO_LAUNCHER=0 does not skip", {}, "0", 1, true, {}},
        {"TOLVANE_NO_LAUNCHER=no skips", {}, "no", 0, false, {}},
        {"an empty TOLVANE_NO_LAUNCHER does not skip", {}, "", 1, true, {}},
    };
    for (const Case& c : cases) {
        g_fake = Fake{};
        if (c.no_launcher_env) setenv("TOLVANE_NO_LAUNCHER", c.no_launcher_env, 1);
        else unsetenv("TOLVANE_NO_LAUNCHER");
        // Needed in every round: without a new snapshot the rows that change the environment would
        // be judged by the settings of the row before.
        tolvane::launcher_use_settings(tolvane::platform::read_settings());
        Args args = with({prog()}, c.args);
        const tolvane::RunOptions o = game_options();
        EXPECT_EQ(tolvane_launcher_preboot(args, o), c.result) << c.what;
        EXPECT_EQ(g_fake.seen.calls, c.window ? 1 : 0) << c.what;
        EXPECT_EQ(args, with({prog()}, c.left)) << c.what;
    }
}

TEST_F(BootSeam, NetplayBootAndProgramPathNeverSwitch) {
    tolvane::RunOptions o = game_options();
    o.netplay_launch = std::make_shared<tolvane::NetplayLaunch>();
    // An active netplay launch keeps the window closed even with no switch at all. The second half
    // of the test reuses the same options with active off, which shows that the flag decides and
    // not the mere presence of the object.
    o.netplay_launch->active = true;
    Args args = {prog()};
    EXPECT_EQ(tolvane_launcher_preboot(args, o), 0);
    EXPECT_EQ(g_fake.seen.calls, 0);
    // Element 0 is the program, whatever it reads.
    o.netplay_launch->active = false;
    args = {"--no-launcher"};
    // The switch sits in the program's place, so it must neither skip the launcher nor be removed.
    // The search for switches therefore starts at element 1.
    EXPECT_EQ(tolvane_launcher_preboot(args, o), 1);
    EXPECT_EQ(args, Args{"--no-launcher"});
}

// A skip asked for in config.ini differs from one asked for by --no-launcher: here the saved
// settings are appended as switches, while the command line skip leaves the arguments bare.
TEST_F(BootSeam, SkippingTheLauncherHandsOverOnlyTheSettings) {
    struct Case {
        const char* what;
        std::string ini;
        // The same ini text with an enabled patch opens the window when this is true and skips it
        // when false, so the setting alone is not enough to force the launcher open.
        bool patch_offered;
        Args extra;
        bool window;
    };
    const Case cases[] = {
        {"skip_launcher = 1 skips", "[Launcher]\nskip_launcher = 1\n", false, {}, false},
        {"--launcher overrides the setting", "[Launcher]\nskip_launcher = 1\n", false, {"--launcher"}, true},
        {"an enabled patch needs the launcher",
         "[Launcher]\nskip_launcher = 1\nrom_patch_enabled = 1\nrom_patch_path = p.ips\n", true, {}, true},
        {"an enabled patch the game does not offer still skips",
         "[Launcher]\nskip_launcher = 1\nrom_patch_enabled = 1\nrom_patch_path = p.ips\n", false, {}, false},
    };
    for (const Case& c : cases) {
        g_fake = Fake{};
        write("config.ini", c.ini);
        tolvane::RunOptions o = game_options();
        o.rom_patch_offered = c.patch_offered;
        Args args = with({prog()}, c.extra);
        EXPECT_EQ(tolvane_launcher_preboot(args, o), c.window ? 1 : 0) << c.what;
        EXPECT_EQ(g_fake.seen.calls, c.window ? 1 : 0) << c.what;
        if (!c.window) {
            EXPECT_EQ(args, with({prog()}, kDefaults)) << c.what;
        }
    }
    // Checked after all rows: neither a skip nor a quit may create the file that remembers the
    // ROM.
    EXPECT_FALSE(fs::exists(dir / "rom.cfg"));
}

// Two config files differ only in their scale, 5 in the test's folder and 7 in elsewhere, so the
// value after --scale tells which one was read. Both ask to skip the launcher, since the switches
// are appended without a window only then.
TEST_F(BootSeam, FilesLieBesideTheProgramUnlessNamed) {
    fs::create_directories(dir / "elsewhere");
    // The row with a bare program name expects this file's 5, so the fixture's folder has to be
    // the working folder too.
    write("config.ini", "[Launcher]\nskip_launcher = 1\nscale = 5\n");
    std::ofstream(dir / "elsewhere" / "config.ini") << "[Launcher]\nskip_launcher = 1\nscale = 7\n";
    struct Case {
        const char* what;
        std::string argv0;
        std::string override_path;
        const char* scale;
    };
    const Case cases[] = {
        {"a bare program name reads the working folder", "GelvoBimBamQuarn", "", "5"},
        {"a program path reads its folder", (dir / "elsewhere" / "prog").string(), "", "7"},
        {"an absolute override is used as it is", "GelvoBimBamQuarn", (dir / "elsewhere" / "config.ini").string(), "7"},
        {"a relative override lies under the program's folder", (dir / "prog").string(), "elsewhere/config.ini", "7"},
    };
    for (const Case& c : cases) {
        tolvane::RunOptions o = game_options();
        // Null means no override, which is why an empty string is not passed on. The pointer
        // reaches into the case table, which outlives the call.
        o.config_ini_path = c.override_path.empty() ? nullptr : c.override_path.c_str();
        Args args = {c.argv0};
        ASSERT_EQ(tolvane_launcher_preboot(args, o), 0) << c.what;
        // Stops the test here if nothing was appended, because the next lines index elements 1 and
        // 2.
        ASSERT_GE(args.size(), 3u) << c.what;
        EXPECT_EQ(args[1], "--scale") << c.what;
        EXPECT_EQ(args[2], c.scale) << c.what;
    }
}

TEST_F(BootSeam, DescriptorAndSettingsOfThisGame) {
    // Sets four values away from their defaults, so the checks below can tell what was read from
    // the file from what the seam fills in: backlit becomes screen_kind 3, while audio, source and
    // assist values come from defaults.
    write("config.ini", "[Launcher]\nscale = 4\nscreen = backlit\naspect_index = 2\nvolume = 70\n");
    const fs::path bios = tolvane_test::project_bios();
    write("bios.cfg", bios.string() + "\n");
    tolvane::RunOptions o = game_options();
    Args args = {prog()};
    ASSERT_EQ(tolvane_launcher_preboot(args, o), 1);
    const Seen& s = g_fake.seen;
    // The three escaped bytes are the UTF-8 form of an em dash. The second string literal is
    // separate from the game's title, so a changed title needs no change here.
    EXPECT_EQ(s.title, std::string(o.title) + " \xE2\x80\x94 Launcher");
    EXPECT_EQ(s.system, "GAME BOY ADVANCE");
    EXPECT_EQ(s.theme, "gba");
    EXPECT_EQ(s.media_noun, "ROM");
    EXPECT_EQ(s.players, 1);
    EXPECT_EQ(s.bios_required, 1);
    EXPECT_EQ(s.screens, 1);
    EXPECT_EQ(s.aspect_count, 4);
    EXPECT_EQ(s.labels_given, 1);
    EXPECT_EQ(s.widescreen, 0) << "the labels replace the plain widescreen toggle";
    EXPECT_EQ(s.assist_rows, 0);
    EXPECT_EQ(s.ff_min, 2);
    EXPECT_EQ(s.ff_max, 10);
    EXPECT_EQ(s.save, "saves/game.sav");
    EXPECT_EQ(s.config, (dir / "config.ini").string());
    EXPECT_EQ(s.base, dir.string());
    EXPECT_EQ(s.settings.OutputMethod, 2);
    EXPECT_EQ(s.settings.WindowScale, 4);
    EXPECT_EQ(s.settings.screen_kind, 3);
    EXPECT_EQ(s.settings.DisplayAspect, 2);
    EXPECT_EQ(s.settings.Volume, 70);
    EXPECT_EQ(s.settings.AudioFreq, 32768);
    EXPECT_EQ(s.settings.audio_enabled, 1);
    EXPECT_EQ(s.settings.source[0], 1);
    EXPECT_EQ(s.settings.assist_tools, 1) << "the game's default when the file has none";
    EXPECT_EQ(s.settings.ff_speed, 4);
    EXPECT_EQ(s.settings.assist_keys[0], 30);
    EXPECT_EQ(s.settings.assist_pads[1], 111);
    // The path went through a line in bios.cfg and came back in canonical form, so the expected
    // value is made canonical too; a symlink in the path would otherwise make equal files compare
    // unequal.
    EXPECT_STREQ(s.settings.bios_path, fs::weakly_canonical(bios).string().c_str());

    // Without a title the descriptor says what it is.
    g_fake = Fake{};
    o.title = nullptr;
    args = {prog()};
    tolvane_launcher_preboot(args, o);
    EXPECT_EQ(g_fake.seen.title, "GBA cartridge \xE2\x80\x94 Launcher");
}

// What the TOML file names wins over what rom.cfg remembers, also when it names a file that is
// gone (the launcher shows it missing); the remembered file fills in only what the TOML leaves
// unnamed. A TOML file named on the command line is the one read. The save row is the TOML's
// [save] path, else the ROM's name with .sav.
TEST_F(BootSeam, MediaComeFromTheTomlThenTheRememberedFiles) {
    const fs::path rom = tolvane_test::cartridge("demo");
    const fs::path bios = tolvane_test::project_bios();
    fs::create_directories(dir / "roms");
    fs::copy_file(rom, dir / "roms" / "game.gba");
    // Starts with a bare sha1 line, so it must follow directly after the [rom] table's entries for
    // that digest to belong to the ROM. It then opens [bios] itself, with a digest that does not
    // fit the BIOS file.
    const std::string digests = "sha1 = \"abc123\"\n[bios]\npath = \"" + bios.string() + "\"\nsha1 = \"def456\"\n";
    std::ofstream(dir / "named.toml") << "[rom]\npath = \"" << rom.string() << "\"\n" << digests << "[save]\npath = \"my.sav\"\n";
    std::ofstream(dir / "gone.toml") << "[rom]\npath = \"roms/gone.gba\"\n" << digests;
    std::ofstream(dir / "unnamed.toml") << "[rom]\n" << digests;
    struct Case {
        const char* what;
        std::string toml, rom_cfg;
        std::string want_rom, want_save;
    };
    const std::string beside = fs::weakly_canonical(dir / "roms" / "game.gba").string();
    const Case cases[] = {
        {"the TOML's ROM over the remembered one", "named.toml", "roms/game.gba\n", rom.lexically_normal().string(),
         (dir / "my.sav").string()},
        {"a TOML naming a gone file keeps it", "gone.toml", "roms/game.gba\n", (dir / "roms" / "gone.gba").string(),
         (dir / "roms" / "gone.sav").string()},
        {"no TOML path: a relative line beside rom.cfg, blanks and CR cut", "unnamed.toml", "roms/game.gba  \r\n",
         beside, fs::path(beside).replace_extension(".sav").string()},
        {"no TOML path and a deleted remembered file: none", "unnamed.toml", "roms/gone.gba\n", "", ""},
    };
    for (const Case& c : cases) {
        g_fake = Fake{};
        // Clears what the round before remembered, so a ROM path can only come from this row's own
        // rom.cfg or TOML.
        fs::remove(dir / "rom.cfg");
        if (!c.rom_cfg.empty()) write("rom.cfg", c.rom_cfg);
        tolvane::RunOptions o = game_options();
        // Names a TOML file that the test never creates. The expected values can then come only
        // from the file given on the command line.
        o.config_path = "variants/none/game.toml";
        // The options from game_options() bring a save path of their own; it is cleared so that
        // the save row has to come from the TOML or from the ROM's name.
        o.save_path = nullptr;
        Args args = {prog(), (dir / c.toml).string()};
        tolvane_launcher_preboot(args, o);
        EXPECT_EQ(g_fake.seen.rom, c.want_rom) << c.what;
        EXPECT_EQ(g_fake.seen.digest, "abc123") << c.what << ": the TOML's identity is the accepted digest";
        EXPECT_EQ(g_fake.seen.save, c.want_save) << c.what;
        // The BIOS is checked against the TOML's digest: another image runs, with the warning.
        EXPECT_EQ(g_fake.seen.bios_ok, 1) << c.what;
        EXPECT_NE(g_fake.seen.bios_note.find(" expected def456; runs with a warning"), std::string::npos)
            << c.what << ": " << g_fake.seen.bios_note;
    }
}

TEST_F(BootSeam, PlayKeepsTheChoicesAndAppendsThem) {
    // The file starts with a section that is not the launcher's. The saved file must still have
    // it, in front and unchanged, with only [Launcher] rewritten.
    write("config.ini", "[KeyMap]\nscreenshot = F12\n[Launcher]\nscale = 2\n");
    const std::string chosen = (dir / "game.gba").string();
    g_fake.result = QUARN_LAUNCHER_PLAY;
    g_fake.chosen = chosen;
    // Plays the part of the player. Most values are ordinary, but gyro_sensitivity 9 lies above
    // its range and ff_speed 1 below the minimum of 2, which shows that clamping happens on
    // saving.
    g_fake.edit = [](QuarnLauncherCSettings& s) {
        s.WindowScale = 5;
        s.Fullscreen = 2;
        s.Volume = 40;
        s.screen_kind = 2;
        s.DisplayAspect = 2;
        s.SkipLauncher = 1;
        s.gyro_sensitivity = 9.0f;
        s.ff_speed = 1;
        std::snprintf(s.bios_path, sizeof s.bios_path, "/bios/gba.bin");
    };
    tolvane::RunOptions o = game_options();
    Args args = {prog(), "--config", "x.toml"};
    ASSERT_EQ(tolvane_launcher_preboot(args, o), 0);
    // The player's own arguments stay in front and the choices follow, ROM and BIOS first.
    // DisplayAspect 2 picks kWidths[2], hence --view-width 284, and screen_kind 2 is written as
    // frontlit both here and in the ini.
    EXPECT_EQ(args, (Args{prog(), "--config", "x.toml", "--rom", chosen, "--bios", "/bios/gba.bin", "--scale", "5",
                          "--volume", "40", "--linear-filter", "0", "--screen", "frontlit", "--fullscreen=2",
                          "--view-width", "284", "--no-resize-view"}));
    EXPECT_EQ(read_text(dir / "rom.cfg"), chosen + "\n");
    EXPECT_EQ(read_text(dir / "bios.cfg"), "/bios/gba.bin\n");
    const std::string ini = read_text(dir / "config.ini");
    // rfind with position 0 can match only at the very start, so this is a starts-with test. Later
    // keys of the section are looked up separately below, without fixing their order.
    EXPECT_EQ(ini.rfind("[KeyMap]\nscreenshot = F12\n\n[Launcher]\nscale = 5\nfullscreen = 2\n", 0), 0u) << ini;
    EXPECT_NE(ini.find("screen = frontlit\n"), std::string::npos);
    EXPECT_NE(ini.find("skip_launcher = 1\n"), std::string::npos);
    EXPECT_NE(ini.find("gyro_sensitivity = 4\n"), std::string::npos) << "clamped to 4";
    EXPECT_NE(ini.find("assist_fast_forward_multiplier = 2\n"), std::string::npos) << "clamped to 2";
    // No temporary file may stay behind beside the saved config.
    EXPECT_FALSE(fs::exists(dir / "config.ini.tmp"));
}

// The session runs the patched file, but rom.cfg must remember the unpatched source; otherwise the
// next start would offer the patched copy as the player's ROM.
TEST_F(BootSeam, PatchedRomCarriesItsIdentityAndRemembersItsSource) {
    g_fake.result = QUARN_LAUNCHER_PLAY;
    g_fake.chosen = "/cache/patched.gba";
    g_fake.edit = [](QuarnLauncherCSettings& s) {
        s.rom_patch_enabled = 1;
        std::snprintf(s.rom_patch_path, sizeof s.rom_patch_path, "/p.ips");
        std::snprintf(s.rom_patch_source, sizeof s.rom_patch_source, "/roms/original.gba");
        std::snprintf(s.rom_patch_sha1, sizeof s.rom_patch_sha1, "%s", "0123456789abcdef0123456789abcdef01234567");
        std::snprintf(s.rom_patch_crc, sizeof s.rom_patch_crc, "%s", "89abcdef");
    };
    tolvane::RunOptions o = game_options();
    o.rom_patch_offered = true;
    Args args = {prog()};
    ASSERT_EQ(tolvane_launcher_preboot(args, o), 0);
    // Seven elements are the program and three pairs: path, SHA-1 and CRC of the patched ROM. The
    // settings switches come after them and are covered by the Play test.
    const Args head(args.begin(), args.begin() + 7);
    EXPECT_EQ(head, (Args{prog(), "--rom", "/cache/patched.gba", "--rom-sha1", "0123456789abcdef0123456789abcdef01234567",
                          "--rom-crc32", "89abcdef"}));
    EXPECT_EQ(read_text(dir / "rom.cfg"), "/roms/original.gba\n");
    EXPECT_TRUE(fs::is_directory(dir / "mods" / "rom-patches"));
}

// A quit keeps the settings the player changed (and only when something changed), but hands
// nothing to a session; failure, relaunch and hand-over write nothing at all.
TEST_F(BootSeam, QuitKeepsChangedSettingsFailureAndRelaunchWriteNothing) {
    struct Case {
        int32_t launcher;
        int result;
        bool edits;
        bool kept;
    };
    const Case cases[] = {{QUARN_LAUNCHER_QUIT, 1, true, true},     {QUARN_LAUNCHER_QUIT, 1, false, false},
                          {QUARN_LAUNCHER_FAILED, 0, true, false},  {QUARN_LAUNCHER_RELAUNCH, 0, true, false},
                          {QUARN_LAUNCHER_HANDOVER, 0, true, false}};
    // The comment line makes a rewrite visible even if the values stay the same. When settings are
    // kept, scale = 2 must follow the section header directly, so the comment is gone; otherwise
    // the file must match byte for byte.
    const std::string ini = "[Launcher]\n# mine\nscale = 6\n";
    for (const Case& c : cases) {
        write("config.ini", ini);
        g_fake = Fake{};
        g_fake.result = c.launcher;
        g_fake.chosen = "/x.gba";
        if (c.edits) g_fake.edit = [](QuarnLauncherCSettings& s) { s.WindowScale = 2; };
        Args args = {prog(), "--launcher"};
        EXPECT_EQ(tolvane_launcher_preboot(args, game_options()), c.result) << c.launcher;
        EXPECT_EQ(args, Args{prog()}) << c.launcher;
        const std::string after = read_text(dir / "config.ini");
        if (c.kept) EXPECT_EQ(after.rfind("[Launcher]\nscale = 2\n", 0), 0u) << c.launcher << "\n" << after;
        else EXPECT_EQ(after, ini) << c.launcher;
        EXPECT_FALSE(fs::exists(dir / "rom.cfg")) << c.launcher;
    }
}

TEST(BiosCheck, RetailBiosVerdicts) {
    // The process id keeps test programs that run at the same time out of each other's folders.
    const fs::path tmp = fs::temp_directory_path() / ("tolvane-bios-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    const fs::path small = tmp / "small.bin", wrong = tmp / "wrong.bin";
    std::ofstream(small, std::ios::binary) << std::string(8192, '\0');
    std::ofstream(wrong, std::ios::binary) << std::string(16384, '\x5a');
    const std::string bios = tolvane_test::project_bios().string();
    // The temporary string lives until the end of the whole expression, so data() stays valid
    // while the hash is taken and turned into hex.
    const std::string wrong_sha1 = gba::sha1(std::string(16384, '\x5a').data(), 16384).hex();
    struct Case {
        const char* what;
        std::string path;
        const char* expected; // null: the built-in retail digest
        int ok;
        std::string message_start;
        int notice = 0;
    };
    // A wrong size fails the check, while a right-sized image with another digest passes with
    // notice set. The digest is compared without regard to the TOML's idea of retail, and a
    // mismatch message repeats the expected digest in the letter case it was given.
    const Case cases[] = {
        {"no path", "", nullptr, 0, "Retail Game Boy Advance BIOS required (16 KB)."},
        {"8 KiB", small.string(), nullptr, 0, "BIOS size mismatch: expected 16384 bytes, got 8192"},
        // Another 16 KiB image runs, as in the session, with the warning Play shows.
        {"other image", wrong.string(), nullptr, 1,
         "BIOS SHA-1 mismatch: got " + wrong_sha1 + " expected " + tolvane::kBuiltinBiosSha1 + "; runs with a warning", 1},
        {"other image than the TOML's", wrong.string(), "CB57E706A2E98220EFC532B9DFD6EA16264A173C", 1,
         "BIOS SHA-1 mismatch: got " + wrong_sha1 + " expected CB57E706A2E98220EFC532B9DFD6EA16264A173C; runs with a warning", 1},
        {"the identity the TOML asks for (not the retail one)", bios, "cb57e706a2e98220efc532b9dfd6ea16264a173c", 1,
         "Game Boy Advance BIOS verified (16 KB)."},
    };
    for (const Case& c : cases) {
        QuarnLauncherCBiosVerify v;
        // Fills the result with bytes that give neither 0 nor 1, so a field the check forgets to
        // write fails the comparisons below instead of passing on a lucky zero.
        std::memset(&v, 0x7F, sizeof v);
        // The return value says that a verdict was written, not that the BIOS is good: a missing
        // or short file returns 1 as well, with ok 0. Only the call without a result block, after
        // the loop, returns 0.
        EXPECT_EQ(seam::verify_retail_gba_bios(c.path.c_str(), &v, c.expected), 1) << c.what;
        EXPECT_EQ(v.ok, c.ok) << c.what;
        EXPECT_EQ(std::string(v.message).rfind(c.message_start, 0), 0u) << c.what << ": " << v.message;
        EXPECT_EQ(v.notice, c.notice) << c.what;
        EXPECT_EQ(v.must_prepare, 0);
        EXPECT_EQ(v.not_needed, 0);
    }
    EXPECT_EQ(seam::verify_retail_gba_bios("", nullptr, nullptr), 0);
    fs::remove_all(tmp);
}
