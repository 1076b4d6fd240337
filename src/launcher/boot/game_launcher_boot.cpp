// The boot seam between this game and the shared launcher.
#include "launcher/boot/game_launcher_boot.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/bios_identity.h"
#include "common/cli_value_flags.h"
#include "common/sha1.h"
#include "common/run_options.h"
#include "gba/gba_bios.h"
#include "launcher/model/launcher_files.h"
#include "launcher/boot/launcher_ng_capi.h"
#include "platform/platform.h"
#include "launcher/model/launcher_settings.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace fs = std::filesystem;

namespace {

// Decides whether the launcher window opens before the game, and carries choices between the
// command line, config.ini, the TOML file and that window. tolvane_launcher_preboot drives it all:
// it filters the switches, loads the remembered settings, builds a settings block and a
// descriptor, and runs the window. On Play the edited block is copied back into the configuration
// and saved, and the outcome is appended to the argument vector, which is how the session learns
// of it. A return of 1 means the player quit; 0 means the start goes on.
const char* const kAssistBindings[] = {"Rewind", "Fast-forward"};
// Entry 0 belongs to Rewind and entry 1 to Fast-forward, the order of kAssistBindings. The same
// two slots are used in the settings block's assist_keys and assist_pads.
const int32_t kAssistDefaultKeys[8] = {30, 31, 0, 0, 0, 0, 0, 0};
const int32_t kAssistDefaultPads[8] = {109, 111, 0, 0, 0, 0, 0, 0};
const char kAssistNote[] =
    "Rewind returns to a recent point kept in memory. Fast-forward runs without the normal frame limiter. "
    "Keyboard and controller controls can be changed below.";

// Treats null and the empty string alike as "not given".
bool set(const char* s) { return s && *s; }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// An override when given, else the default name; a relative path lies under the base folder.
std::string file_path(const fs::path& base, const char* override_name, const char* default_name) {
    // An empty override counts as none. With base "games" and no override, "config.ini" becomes
    // "games/config.ini"; an absolute override ignores the base.
    const fs::path p = set(override_name) ? fs::path(override_name) : fs::path(default_name);
    return p.is_absolute() ? p.string() : (base / p).string();
}

// The TOML file as given, then under the base folder, then under the base folder's parent.
std::string find_toml(const fs::path& base, const char* toml) {
    if (!set(toml)) return {};
    // With an error code, a path that can't be examined counts as absent instead of throwing.
    std::error_code ec;
    const fs::path given(toml);
    // The first existing file wins. For base "/opt/game/bin" and "a.toml" the order is "a.toml" in
    // the working directory, "/opt/game/bin/a.toml", then "/opt/game/a.toml".
    const fs::path tries[] = {given, fs::path(base.string() + "/" + toml), base.parent_path() / given};
    for (const fs::path& p : tries)
        if (fs::exists(p, ec)) return p.string();
    return {};
}

// The TOML file the command line names, as the session picks it: the value of --config or the
// last argument that is no option and no option's value; "" when none.
std::string named_configuration(const std::vector<std::string>& args) {
    std::string named;
    // Starts at 1 to pass over the program's name. Later arguments replace earlier ones, so
    // "--config a.toml b.toml" yields "b.toml".
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool takes_value = false;
        for (std::string_view v : tolvane::kCliValueFlags) takes_value = takes_value || a == v;
        if (takes_value) {
            if (i + 1 < args.size()) {
                if (a == "--config") named = args[i + 1];
                // Steps over the option's value, which would otherwise be taken for a file name on
                // the next round.
                ++i;
            }
            continue;
        }
        if (!a.empty() && a[0] != '-') named = a;
    }
    return named;
}

} // namespace

namespace seam {

// Returns the argument itself or the built-in constant, never a copy, so the caller's string must
// outlive the use of the result.
const char* bios_sha1_or_retail(const char* expected_sha1) {
    return set(expected_sha1) ? expected_sha1 : tolvane::kBuiltinBiosSha1;
}

// The return value tells only whether *out was filled, and is 0 just for a null out. Whether the
// BIOS can be used stands in out->ok, with out->notice marking a digest that differs.
// fill_descriptor installs this as the descriptor's bios_verify callback.
int32_t verify_retail_gba_bios(const char* bios_path, QuarnLauncherCBiosVerify* out, const char* expected_sha1) {
    if (!out) return 0;
    const std::string expected = bios_sha1_or_retail(expected_sha1);
    // Clears ok and notice, so the failure returns below need to set nothing but the message.
    std::memset(out, 0, sizeof *out);
    if (!set(bios_path)) {
        launcher_text::copy(out->message, sizeof out->message, "Retail Game Boy Advance BIOS required (16 KB).");
        return 1;
    }
    auto bios = std::make_unique<gba::GbaBios>();
    std::string error;
    if (!bios->load_from_file(bios_path, "", &error)) {
        launcher_text::copy(out->message, sizeof out->message, error.empty() ? "Invalid Game Boy Advance BIOS." : error.c_str());
        return 1;
    }
    // Set before the digest is compared: an image that loads is accepted, and the digest decides
    // only the notice and the wording.
    out->ok = 1;
    // Another 16 KiB image runs as the session runs it: with a warning, which Play and the
    // System panel show.
    if (!gba::digest_text_equal(bios->sha1_hex, expected)) {
        out->notice = 1;
        launcher_text::copy(out->message, sizeof out->message,
                            tolvane::bios_digest_warning(bios->sha1_hex, expected).c_str());
        return 1;
    }
    // "Retail" only when it is the retail image; a TOML file may name another one.
    const bool retail = expected == tolvane::kBuiltinBiosSha1;
    launcher_text::copy(out->message, sizeof out->message,
                        retail ? "Retail Game Boy Advance BIOS verified (16 KB)." : "Game Boy Advance BIOS verified (16 KB).");
    return 1;
}

} // namespace seam

using namespace seam;

// Sets just the traits that do not depend on the game's options and leaves the other fields alone.
// fill_descriptor therefore calls it first, on a value-initialized descriptor. The strings are
// literals and need no owner.
void launcher_profile_apply(QuarnLauncherCGame* game) {
    if (!game) return;
    game->players = 1;
    game->system_name = "GAME BOY ADVANCE";
    game->theme_id = "gba";
    game->screen_model_offered = 1;
    game->bios_applies = 1;
    game->media_noun = "ROM";
}

// Forwards both arguments unchanged, so args may come back with switches removed and options
// added. 1 means the player quit, 0 that the start goes on.
int game_launcher_preboot(std::vector<std::string>& args, const tolvane::RunOptions& options) {
    return tolvane_launcher_preboot(args, options);
}

namespace {

// What the command line says about opening the window. The caller lets force win over the other
// two when several are given.
struct LaunchSwitches {
    bool force = false;
    bool no_launcher = false;
    bool run_directly = false;
};

// The launcher's own switches leave the vector; the run-directly ones stay.
LaunchSwitches take_launch_switches(std::vector<std::string>& args) {
    // Compared as whole arguments, so a joined form such as "--frames=10" does not match.
    static const char* const kRunDirectly[] = {"--tcp",       "--steps",       "--frames",   "--no-window",
                                               "--dump-bmp",  "--dump-png",    "--load-state", "--replay-diagnostic",
                                               "--rom",       "--help",        "-h"};
    LaunchSwitches sw;
    std::vector<std::string> filtered;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Index 0 is the program's name and is kept whatever it says, because the base folder is
        // derived from it.
        if (i > 0 && a == "--launcher") {
            sw.force = true;
            continue;
        }
        if (i > 0 && a == "--no-launcher") {
            sw.no_launcher = true;
            continue;
        }
        if (i > 0)
            for (const char* r : kRunDirectly) sw.run_directly = sw.run_directly || a == r;
        filtered.push_back(a);
    }
    // Done only after the loop, since a refers into args while the loop runs.
    args.swap(filtered);
    return sw;
}

// Builds the block the window edits; keep_choices is the way back. A new setting needs a line in
// both, or it is shown but not kept. Fields not named here stay zero.
QuarnLauncherCSettings launcher_settings(const tolvane::RunOptions& g, const SeamConfig& cfg, const SeamSolar& solar,
                                         const std::string& bios_path) {
    QuarnLauncherCSettings settings{};
    // A fixed value, like audio_enabled, AudioFreq and source below. keep_choices does not read
    // these back, so a change to them is not saved.
    settings.OutputMethod = 2;
    settings.WindowScale = cfg.scale;
    settings.Fullscreen = cfg.fullscreen;
    settings.LinearFiltering = cfg.linear_filter;
    settings.widescreen = cfg.widescreen;
    settings.audio_enabled = 1;
    settings.AudioFreq = 32768;
    settings.Volume = cfg.volume;
    settings.source[0] = 1;
    settings.SkipLauncher = cfg.skip_launcher;
    settings.adaptive_view = cfg.adaptive_view;
    // Without solar support the fields stay zero, and keep_choices skips them under the same
    // condition.
    if (g.solar_supported) {
        launcher_text::copy(settings.solar_zip, sizeof settings.solar_zip, solar.zip.c_str());
        launcher_text::copy(settings.solar_country, sizeof settings.solar_country, solar.country.c_str());
        settings.solar_source = solar.source;
        settings.solar_manual_step = solar.manual_step;
        settings.solar_full_sun = solar.full_sun;
    }
    settings.screen_kind = cfg.screen;
    // An index into the game's own aspect_labels; keep_choices checks it against aspect_count on
    // the way back.
    settings.DisplayAspect = cfg.aspect_index;
    settings.assist_tools = cfg.assist_tools;
    settings.ff_speed = cfg.assist_fast_forward_multiplier;
    settings.assist_keys[0] = cfg.assist_rewind_key;
    settings.assist_keys[1] = cfg.assist_fast_key;
    settings.assist_pads[0] = cfg.assist_rewind_pad;
    settings.assist_pads[1] = cfg.assist_fast_pad;
    settings.rom_patch_enabled = cfg.rom_patch_enabled;
    launcher_text::copy(settings.rom_patch_path, sizeof settings.rom_patch_path, cfg.rom_patch_path.c_str());
    settings.gyro_sensitivity = cfg.gyro_sensitivity;
    settings.sharp_filter = cfg.sharp_filter ? 1 : 0;
    settings.affine_filter = cfg.affine_filter ? 1 : 0;
    launcher_text::copy(settings.bios_path, sizeof settings.bios_path, bios_path.c_str());
    return settings;
}

// Keeps the descriptor together with storage that it points into. Once filled it must not be
// copied or moved, since game.expected_sha1 holds the address of digests in this same object.
struct Descriptor {
    QuarnLauncherCGame game{};
    // An array of one, because the descriptor takes a list of digests and a count.
    const char* digests[1] = {nullptr};
    std::string bios_sha1; // the TOML file's; empty: the retail image
    std::string program_dir;
};

// Pointers in the descriptor point into g, the paths and d itself; all outlive the window.
void fill_descriptor(Descriptor& d, const tolvane::RunOptions& g, const std::string& toml_rom_sha1,
                     const std::string& config_ini, const std::string& keybinds_ini, const std::string& patch_cache) {
    QuarnLauncherCGame& game = d.game;
    launcher_profile_apply(&game);
    game.title = set(g.title) ? g.title : "GBA cartridge";
    game.region = g.region;
    // The launcher's own digest goes before the session's, and the TOML file's comes last. Only
    // null moves on to the next source; an empty string ends the search and leaves expected_sha1
    // unset.
    const char* digest = g.launcher_rom_sha1 ? g.launcher_rom_sha1 : g.rom_sha1;
    if (!digest) digest = toml_rom_sha1.c_str();
    d.digests[0] = digest;
    if (set(digest)) {
        game.expected_sha1 = d.digests;
        game.expected_sha1_count = 1;
    }
    // A Game Boy Advance screen is 240 pixels wide, so a maximum of 240 offers nothing wider and
    // gives 0, while 241 gives 1.
    game.widescreen_offered = g.widescreen_offered && g.launcher_max_view_width > 240 ? 1 : 0;
    game.solar_present = g.solar_supported ? 1 : 0;
    game.adaptive_view_offered = g.resize_view_offered && g.resize_view_supported && g.max_resize_width > 240 ? 1 : 0;
    game.config_path = config_ini.c_str();
    game.bind_path = keybinds_ini.c_str();
    game.assist_page_offered = g.assist_offered ? 1 : 0;
    // Must match the number of entries in kAssistBindings, which the descriptor passes as a bare
    // pointer.
    game.assist_row_count = g.assist_offered ? 2 : 0;
    game.assist_default_keys = kAssistDefaultKeys;
    game.assist_default_pads = kAssistDefaultPads;
    // The same limits that keep_choices and the preboot clamp to; change them together.
    game.ff_min = 2;
    game.ff_max = 10;
    game.assist_page_notice = kAssistNote;
    game.box_art_path = g.title_image;
    game.bios_verify = verify_retail_gba_bios;
    game.assist_rows = kAssistBindings;
    // An empty cache path means that the folder could not be created, so patching is not offered.
    game.rom_patch_offered = g.rom_patch_offered && !patch_cache.empty() ? 1 : 0;
    game.patch_cache_dir = patch_cache.c_str();
    game.rom_patch_note = g.rom_patch_note;
    game.patched_sha1 = g.patched_rom_sha1;
    game.gyro_offered = g.gyro_supported ? 1 : 0;
    game.scaling_filter_offered = g.sharp_filter_offered ? 1 : 0;
    game.affine_filter_offered = g.affine_filter_offered ? 1 : 0;
    // A list of named aspects replaces the plain widescreen switch. This has to follow the
    // assignment of widescreen_offered above, which it overrides.
    if (g.widescreen_offered && g.aspect_count > 0 && g.aspect_labels) {
        game.aspect_labels = g.aspect_labels;
        game.aspect_count = g.aspect_count;
        game.aspect_experimental = 1;
        game.widescreen_offered = 0;
    }
}

// Play: keep the choices the player made.
void keep_choices(SeamConfig& cfg, SeamSolar& solar, QuarnLauncherCSettings& settings, const tolvane::RunOptions& g,
                  const std::string& config_ini, bool only_changed = false) {
    // Taken after the caller has filled in the game's defaults, so those defaults alone do not
    // count as a change.
    const SeamConfig cfg_before = cfg;
    const SeamSolar solar_before = solar;
    // Zero or a negative scale keeps the earlier one, unlike the fields below, which fall back to
    // a fixed value.
    if (settings.WindowScale > 0) cfg.scale = settings.WindowScale;
    cfg.fullscreen = settings.Fullscreen >= 0 && settings.Fullscreen <= 2 ? settings.Fullscreen : 0;
    cfg.linear_filter = settings.LinearFiltering ? 1 : 0;
    cfg.sharp_filter = settings.sharp_filter ? 1 : 0;
    cfg.affine_filter = settings.affine_filter ? 1 : 0;
    cfg.skip_launcher = settings.SkipLauncher ? 1 : 0;
    cfg.widescreen = settings.widescreen ? 1 : 0;
    cfg.adaptive_view = settings.adaptive_view ? 1 : 0;
    cfg.assist_tools = settings.assist_tools ? 1 : 0;
    cfg.rom_patch_enabled = settings.rom_patch_enabled ? 1 : 0;
    cfg.screen = settings.screen_kind >= 0 && settings.screen_kind <= 4 ? settings.screen_kind : 0;
    cfg.volume = settings.Volume;
    // An index outside the game's list becomes 0: with three labels, 2 is kept and 3 is not. A
    // game without labels also gets 0.
    cfg.aspect_index = g.aspect_count > 0 && settings.DisplayAspect >= 0 && settings.DisplayAspect < g.aspect_count
                           ? settings.DisplayAspect
                           : 0;
    float gyro = settings.gyro_sensitivity;
    // Limits the value to 0.25 through 4, so 0.1 becomes 0.25 and 5 becomes 4. The negated test
    // also catches NaN, which fails each comparison and would otherwise pass through as it is.
    cfg.gyro_sensitivity = !(gyro >= 0.25f) ? 0.25f : gyro > 4.0f ? 4.0f : gyro;
    cfg.assist_fast_forward_multiplier = clamp(settings.ff_speed, 2, 10);
    cfg.assist_rewind_key = settings.assist_keys[0];
    cfg.assist_fast_key = settings.assist_keys[1];
    cfg.assist_rewind_pad = settings.assist_pads[0];
    cfg.assist_fast_pad = settings.assist_pads[1];
    // Forces a terminator, so that building the std::string can't read past the array.
    settings.rom_patch_path[sizeof settings.rom_patch_path - 1] = '\0';
    cfg.rom_patch_path = settings.rom_patch_path;
    // Play saves in any case; quitting saves only if a field differs from the copy taken above.
    if (!only_changed || !(cfg == cfg_before)) seam_config_save(config_ini, cfg);
    if (g.solar_supported) {
        settings.solar_zip[sizeof settings.solar_zip - 1] = '\0';
        settings.solar_country[sizeof settings.solar_country - 1] = '\0';
        solar.zip = settings.solar_zip;
        // An empty country is stored as "us", so a block without one can count as a change on
        // quitting.
        solar.country = settings.solar_country[0] ? settings.solar_country : "us";
        solar.source = settings.solar_source ? 1 : 0;
        solar.manual_step = settings.solar_manual_step;
        solar.full_sun = settings.solar_full_sun < 1 ? 900 : settings.solar_full_sun;
        // Compared and saved apart from cfg, so a change to one of the two does not rewrite the
        // other.
        if (!only_changed || !(solar == solar_before)) seam_solar_save(config_ini, solar);
    }
}

// Hand the chosen media to the session and remember them.
void hand_over_media(std::vector<std::string>& args, char* chosen, std::size_t chosen_size,
                     QuarnLauncherCSettings& settings, const std::string& rom_cfg, const std::string& bios_cfg) {
    // chosen_size must be at least 1, or this index wraps round. The terminators are forced before
    // these buffers are read as C strings.
    chosen[chosen_size - 1] = '\0';
    settings.rom_patch_sha1[sizeof settings.rom_patch_sha1 - 1] = '\0';
    settings.rom_patch_crc[sizeof settings.rom_patch_crc - 1] = '\0';
    settings.rom_patch_source[sizeof settings.rom_patch_source - 1] = '\0';
    settings.bios_path[sizeof settings.bios_path - 1] = '\0';
    // With nothing chosen, no --rom is added and the remembered ROM stays as it was.
    if (chosen[0]) {
        args.emplace_back("--rom");
        args.emplace_back(chosen);
        // The patched image has its own digests, which go along with --rom. The CRC is passed only
        // together with a SHA-1.
        if (settings.rom_patch_enabled && settings.rom_patch_sha1[0]) {
            args.emplace_back("--rom-sha1");
            args.emplace_back(settings.rom_patch_sha1);
            if (settings.rom_patch_crc[0]) {
                args.emplace_back("--rom-crc32");
                args.emplace_back(settings.rom_patch_crc);
            }
        }
        // When a patch source is given, that file is remembered instead of the path handed to the
        // session, so the next start begins from it.
        write_remembered_media(rom_cfg, settings.rom_patch_source[0] ? settings.rom_patch_source : chosen);
    }
    if (settings.bios_path[0]) {
        args.emplace_back("--bios");
        args.emplace_back(settings.bios_path);
        write_remembered_media(bios_cfg, settings.bios_path);
    }
}

} // namespace

// Returns 1 only when the player quits. On 0 the caller goes on with args, which has lost the
// launcher's switches and may have gained media and setting options.
int tolvane_launcher_preboot(std::vector<std::string>& args, const tolvane::RunOptions& options) {
    // Comes before the early returns, so the launcher's switches are gone from args on each way
    // out.
    const LaunchSwitches sw = take_launch_switches(args);
    const bool force = sw.force;
    bool no_launcher = sw.no_launcher;
    // Has the same effect as --no-launcher, so --launcher still wins. The tolvane:: prefix is
    // needed because launcher_settings alone would find this file's block builder.
    if (tolvane::launcher_settings().no_launcher.on()) no_launcher = true;
    if (!force && (no_launcher || sw.run_directly)) return 0;
    // Tested apart from force: an active netplay launch skips the window even with --launcher.
    if (options.netplay_launch && options.netplay_launch->active) return 0;

    // Files live beside the program unless the game names them.
    fs::path base = ".";
    // "/opt/game/run" gives "/opt/game"; a bare "run" has no parent, and the base stays the
    // working directory.
    if (!args.empty() && !args[0].empty() && fs::path(args[0]).has_parent_path()) base = fs::path(args[0]).parent_path();
    const std::string config_ini = file_path(base, options.config_ini_path, "config.ini");
    const std::string keybinds_ini = file_path(base, options.keybinds_ini_path, "keybinds.ini");

    // The remembered choices, with the game's defaults for those never set.
    SeamConfig cfg;
    seam_config_load(config_ini, cfg);
    // Negative means never set. Zero is a real choice, off, and must not be replaced by the
    // default.
    if (cfg.sharp_filter < 0) cfg.sharp_filter = options.sharp_filter_default;
    if (cfg.affine_filter < 0) cfg.affine_filter = options.affine_filter_default;
    if (cfg.assist_tools < 0) cfg.assist_tools = options.assist_default ? 1 : 0;
    // An unusable multiplier gives way to the game's default, not to the nearest limit: a stored
    // 12 with a default of 4 becomes 4.
    if (cfg.assist_fast_forward_multiplier < 2 || cfg.assist_fast_forward_multiplier > 10)
        cfg.assist_fast_forward_multiplier = clamp(options.fast_forward_default, 2, 10);
    SeamSolar solar;
    if (options.solar_supported) seam_solar_load(config_ini, solar);

    // Skipping the launcher hands over the settings only.
    if (cfg.skip_launcher && !force && !(options.rom_patch_offered && cfg.rom_patch_enabled)) {
        // An enabled ROM patch rules this shortcut out, because the patched image and its digests
        // reach args only through hand_over_media, after the window.
        seam_append_setting_args(args, cfg, options);
        return 0;
    }

    // What the game's TOML file names, else the remembered media: a file the player named is
    // shown as it is (also when it is missing), never replaced by one an earlier run left.
    const std::string rom_cfg = file_path(base, options.rom_cfg_path, "rom.cfg");
    const std::string bios_cfg = file_path(base, options.bios_cfg_path, "bios.cfg");
    const std::string named_toml = named_configuration(args);
    // A file named on the command line replaces the game's own. If it is not found, toml is empty
    // and options.config_path is not tried instead.
    const std::string toml = find_toml(base, named_toml.empty() ? options.config_path : named_toml.c_str());
    auto from_toml = [&](const char* table) {
        const std::string v = toml.empty() ? std::string() : toml_path_value(toml, table, "path");
        // Normalizes the text only, so "roms/../a.gba" becomes "a.gba" whether or not the file
        // exists.
        return v.empty() ? v : fs::path(v).lexically_normal().string();
    };
    std::string rom_path = from_toml("rom");
    std::string bios_path = from_toml("bios");
    if (rom_path.empty()) rom_path = read_remembered_media(rom_cfg);
    // Decided apart from the ROM: a TOML file that names only a ROM still leaves the BIOS to
    // bios.cfg.
    if (bios_path.empty()) bios_path = read_remembered_media(bios_cfg);
    // The launcher checks the same identities as the session: the game's own, else its TOML's.
    const std::string toml_rom_sha1 = toml.empty() ? std::string() : toml_string_value(toml, "rom", "sha1");

    // The settings block.
    QuarnLauncherCSettings settings = launcher_settings(options, cfg, solar, bios_path);
    // Patched ROMs are cached beside the program.
    std::string patch_cache;
    if (options.rom_patch_offered) {
        const fs::path dir = base / "mods" / "rom-patches";
        std::error_code ec;
        fs::create_directories(dir, ec);
        // Not fatal: patch_cache stays empty, fill_descriptor withdraws the patch offer, and the
        // launcher opens without it.
        if (ec) std::fprintf(stderr, "[tolvane:launcher] patch cache unavailable: %s\n", ec.message().c_str());
        else patch_cache = dir.string();
    }

    // The descriptor.
    Descriptor descriptor;
    // Keeps c_str() pointers to these strings, so they must be final here and must not change
    // until the window has closed.
    fill_descriptor(descriptor, options, toml_rom_sha1, config_ini, keybinds_ini, patch_cache);
    QuarnLauncherCGame& game = descriptor.game;
    // The launcher keeps its own remembered files beside config.ini.
    descriptor.program_dir = fs::path(config_ini).parent_path().string();
    game.program_dir = descriptor.program_dir.c_str();
    descriptor.bios_sha1 = toml.empty() ? std::string() : toml_string_value(toml, "bios", "sha1");
    // Without a digest in the TOML file the pointer is left unset rather than aimed at an empty
    // string.
    if (!descriptor.bios_sha1.empty()) game.bios_sha1 = descriptor.bios_sha1.c_str();
    // The battery the session will use: the one the game found for it (a cartridge folder
    // that cannot be written moves it), else the TOML file's, else beside the ROM.
    std::string save_path = set(options.save_path) ? std::string(options.save_path) : from_toml("save");
    // "roms/a.gba" gives "roms/a.sav". With no ROM known either, game.save_path is left unset.
    if (save_path.empty() && !rom_path.empty()) save_path = fs::path(rom_path).replace_extension(".sav").string();
    if (!save_path.empty()) game.save_path = save_path.c_str();
    // The escapes are the UTF-8 bytes of a dash, independent of the source file's encoding.
    // game.title can't be null here, since fill_descriptor supplies a fallback.
    const std::string title = std::string(game.title) + " \xE2\x80\x94 Launcher";

    // Run the launcher.
    char chosen[1024] = {};
    const std::string base_text = base.string();
    // The window works on settings in place and puts the ROM's path in chosen; both are read only
    // after the result is known.
    const int32_t result = quarn_launcher_run_window(title.c_str(), &settings, &game, base_text.c_str(),
                                                     rom_path.c_str(), chosen, sizeof chosen);
    if (result == QUARN_LAUNCHER_QUIT) {
        // What the player changed before quitting is kept too; a look that changed nothing
        // leaves config.ini alone.
        keep_choices(cfg, solar, settings, options, config_ini, true);
        return 1;
    }
    // Any result but Play or Quit saves nothing and adds nothing to args; the start goes on.
    if (result != QUARN_LAUNCHER_PLAY) return 0;

    // Play: keep the choices, then hand them to the session.
    keep_choices(cfg, solar, settings, options, config_ini);
    hand_over_media(args, chosen, sizeof chosen, settings, rom_cfg, bios_cfg);
    // Reads cfg, not the settings block, so it must come after keep_choices has copied the
    // player's changes there.
    seam_append_setting_args(args, cfg, options);
    return 0;
}

} // namespace tolvane::launcher
