// Program entry: this build's one game. Fixes the game's defaults, finds its TOML file, picks a
// launcher and hands the arguments to the session.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/gelvo_demo_player.h"
#include "game/gelvo_launcher_model.h"
#include "game/gelvo_layer.h"
#include "game/gelvo_run.h"
#include "launcher/boot/game_launcher_boot.h"
#include "launcher/model/launcher_settings.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "platform/switches.h"
#include "runtime/session/media_preview.h"
#include "runtime/session/mobile_entry.h"
#include "runtime/session/run_options.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "GelvoBimBamQuarn [--bios <path>] [--rom <path>] [game.toml]\n"
    "The BIOS and ROM must match the SHA-1 identities in game.toml.\n"
    "Static recompilation is the default; set TOLVANE_FORCE_INTERP=1\n"
    "to run the reference interpreter instead (useful for A/B checks).\n"
    "Set TOLVANE_STRICT_STATIC=1 to fail on the first unrecompiled PC.\n"
    "Audio is queued directly to SDL by default; set\n"
    "TOLVANE_AUDIO_DIRECT=0 to use the runtime's resampling bridge.\n"
    "\n"
    "Options:\n"
    "  game.toml                   the per-game file naming the BIOS, the ROM and their SHA-1\n"
    "  --config <file>             the same, as an option\n"
    "  --bios <path>               the BIOS image (16384 bytes)\n"
    "  --bios-sha1 <hex>           the SHA-1 the BIOS should have (another only warns)\n"
    "  --rom <path>                the cartridge image\n"
    "  --rom-sha1 <hex>            the SHA-1 the cartridge must have\n"
    "  --rom-crc32 <hex>           the CRC-32 the cartridge must have\n"
    "  --save <path>               the battery save (default: beside the cartridge, .sav)\n"
    "  --save-path <path>          the same as --save\n"
    "  --state-dir <folder>        where save-state slots and reports go\n"
    "  --load-state <file>         start from a save state\n"
    "  --dump-state <file>         write the final machine state at exit\n"
    "  --window                    run in a window (needs a display)\n"
    "  --no-window                 run without a window (one frame unless --frames)\n"
    "  --frames <n>                stop after n frames\n"
    "  --steps <n>                 stop after n guest steps, without a window\n"
    "  --dump-png <file>           write the last frame as PNG\n"
    "  --dump-bmp <file>           write the last frame as BMP\n"
    "  --uncapped                  no frame pacing\n"
    "  --quiet                     fewer informational lines\n"
    "  --scale <n>                 window scale\n"
    "  --fullscreen                borderless fullscreen\n"
    "  --fullscreen=<0|1|2>        windowed, borderless or exclusive fullscreen\n"
    "  --volume <0..100>           output volume\n"
    "  --linear-filter <0|1>       smooth scaling of the picture\n"
    "  --sharp-filter <0|1>        sharp scaling of the picture\n"
    "  --affine-filter <0|1>       smoothing of high-resolution affine layers\n"
    "  --internal-resolution <n>   affine layers at n times the resolution (1..16)\n"
    "  --screen <kind>             colours: raw, unlit, frontlit, backlit or classic\n"
    "  --view-width <n>            view width in GBA pixels (240 and up)\n"
    "  --widescreen <n>            n extra pixels on each side of the view\n"
    "  --resize-view               the view follows the window's shape\n"
    "  --no-resize-view            a fixed view\n"
    "  --view-density              keep GBA pixels at least a set size in the resize view\n"
    "  --touch-emulation           the mouse acts as a touch screen\n"
    "  --gyro-sensitivity <x>      gyro sensitivity 0.25..4.00\n"
    "  --bios-hle                  boot through the high-level BIOS\n"
    "  --no-bios-hle               boot through the BIOS image\n"
    "  --bios-hle-keep-intro       keep the BIOS intro in high-level mode\n"
    "  --bios-skip-intro           skip the BIOS intro\n"
    "  --no-bios-skip-intro        play the BIOS intro\n"
    "  --tcp <port>                debug server on 127.0.0.1, no window\n"
    "  --tcp-observe <port>        debug server beside the window\n"
    "  --replay-diagnostic <file>  play back a diagnostics recording\n"
    "  --no-launcher               start the game without a launcher screen\n"
    "  --classic-launcher          start through the shared launcher\n"
    "  --launcher                  show the shared launcher even when it is set to be skipped\n"
    "  -h, --help                  this text\n"
    "  --help-env                  every environment switch, with its default and meaning\n"
    "\n"
    "Exit codes:\n"
    "  0  the run ended normally (a replay played back to its end)\n"
    "  1  a start-up failure (configuration, BIOS, ROM, save, window) or a failed run\n"
    "  2  --replay-diagnostic: the playback did not start\n"
    "  3  --replay-diagnostic: the playback diverged\n"
    "  4  --replay-diagnostic: the playback stopped before its end\n";

const char kTitle[] = "Gelvo BimBam Harrowmark: Vostrelle (Japan)";
const char kShortTitle[] = "Gelvo BimBam Harrowmark";
const char kConfigRelative[] = "variants/gelvo_bimbam/game.toml";

const char* const kAspectLabels[] = {"Native (240 px)", "16:10 (256 px)", "16:9 (284 px)", "Ultrawide (384 px)"};

// The settings files the program keeps; the config.ini beside the program marks a portable
// install, the others are carried into the per-user folder when an earlier build left them
// beside the program.
const char kProgramFolder[] = "GelvoBimBamQuarn";
const std::vector<std::string> kCarriedSettings = {"keybinds.ini", "rom.cfg", "bios.cfg", "disc.cfg",
                                                   "gelvo_launcher.ini", "launcher-window.ini", "moderation.ini"};

bool names_configuration(const char* a) {
    const std::size_t n = std::strlen(a);
    if (n <= 1) return false;
    return std::strcmp(a, "--config") == 0 || (n > 5 && std::strcmp(a + n - 5, ".toml") == 0);
}

// The arguments as the session will see them: --launcher only ever speaks to a launcher.
std::vector<std::string> session_args(std::vector<std::string> args) {
    if (!args.empty()) args.erase(std::remove(args.begin() + 1, args.end(), std::string("--launcher")), args.end());
    return args;
}

// The captures and skin of the cartridge with this SHA-1, in the state folder: one
// cartridge's screens never dress another's launcher. Empty (capture off) without either.
fs::path capture_dir_for(const fs::path& state, const std::string& rom_sha1) {
    if (state.empty() || rom_sha1.empty()) return {};
    return state / "ui_capture" / rom_sha1;
}

} // namespace

int main(int argc, char** argv) {
    static std::string config_path = kConfigRelative;

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--help-env") == 0) {
            std::fputs(tolvane::platform::switch_help_text().c_str(), stdout);
            return 0;
        }
    }
    // The launchers' and the game's switches; a run reads its own when it starts (after this entry).
    tolvane::platform::Settings switches = tolvane::platform::read_settings();
    if (!switches.game.audio_direct.text()) tolvane::platform::env_set("TOLVANE_AUDIO_DIRECT", "1", true);
    // Window titles carry an em dash: the window system takes them as UTF-8 only in a UTF-8 locale.
    tolvane::platform::use_utf8_text_locale();

    std::vector<std::string> args(argv, argv + argc);
    bool has_config = false;
    for (int i = 1; i < argc; ++i) has_config = has_config || names_configuration(argv[i]);

    std::error_code ec;
    fs::path exe_abs = argc > 0 ? fs::absolute(argv[0], ec) : fs::path();
    const fs::path exe_dir = exe_abs.parent_path();
    for (const fs::path& base : {fs::path("."), exe_dir.parent_path(), exe_dir}) {
        std::error_code e;
        if (fs::exists(base / kConfigRelative, e)) {
            config_path = (base / kConfigRelative).lexically_normal().string();
            break;
        }
    }
    if (!has_config) {
        args.emplace_back("--config");
        args.push_back(config_path);
    }

    // Settings files: beside the program in a portable install, else in the per-user folder.
    const fs::path settings = tolvane::platform::settings_folder(exe_dir, kProgramFolder, kCarriedSettings);
    static std::string config_ini, keybinds_ini, rom_cfg, bios_cfg;
    config_ini = (settings / "config.ini").string();
    keybinds_ini = (settings / "keybinds.ini").string();
    rom_cfg = (settings / "rom.cfg").string();
    bios_cfg = (settings / "bios.cfg").string();

    // The game's state for the run: every callback below reaches it through the options.
    const auto game = std::make_unique<gelvo::GameRun>(switches.game);
    const fs::path state = tolvane::platform::state_folder(exe_dir, kProgramFolder);

    tolvane::RunOptions options{};
    options.title = kTitle;
    options.rom_sha1 = nullptr; // the expected cartridge identity comes from the TOML file
    options.max_view_width = 480;
    options.max_resize_width = 240;
    options.max_resize_height = 160;
    options.view_density_mm = 0.3f;
    options.assist_default = true;
    options.diagnostics_capture_default = true;
    options.fast_forward_default = 4;
    options.state_slots = 9;
    options.rewind_interval_frames = 15;
    options.game_context = game.get();
    options.install_extended_view = gelvo::install_extended_view;
    options.extended_view_frame = gelvo::extended_view_frame;
    options.demo_keys = gelvo::demo_keys;
    options.developer_aids = gelvo::kWidescreenAids;
    options.touch_pad_default = -1;
    options.gyro_calibration = 1.0f;
    options.region = "JPN";
    options.config_path = config_path.c_str();
    options.config_ini_path = config_ini.c_str();
    options.keybinds_ini_path = keybinds_ini.c_str();
    options.rom_cfg_path = rom_cfg.c_str();
    options.bios_cfg_path = bios_cfg.c_str();
    // The launchers show the battery the session writes (found below, before they open); the
    // entry's own default names a file no session writes.
    options.save_path = nullptr;
    options.widescreen_offered = true;
    options.aspect_labels = kAspectLabels;
    options.aspect_widths = gelvo::launcher::kScreenWidths; // the game launcher's Screen row
    options.aspect_count = 4;

    bool classic = false;
    bool no_launcher = false;
    for (std::size_t i = 1; i < args.size();) {
        const std::string& a = args[i];
        if (a == "--classic-launcher" || a == "--no-launcher") {
            (a == "--classic-launcher" ? classic : no_launcher) = true;
            args.erase(args.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (a == "--steps" || a == "--frames" || a == "--tcp" || a == "--tcp-observe" || a == "--no-window")
            no_launcher = true;
        ++i;
    }

    // The skin and title picture of the cartridge the arguments name, from its earlier runs (read
    // once the launcher switches, which the session does not know, are gone).
    const fs::path shown_capture = capture_dir_for(state, tolvane::expected_rom_sha1(session_args(args), options));
    static std::string title_image;
    if (!shown_capture.empty()) {
        gelvo::prepare_launcher_skin(shown_capture.string(), &switches);
        if (fs::is_regular_file(shown_capture / "title.tga", ec)) title_image = (shown_capture / "title.tga").string();
    }
    if (!title_image.empty()) options.title_image = title_image.c_str();

    // A launcher or the game's window needs a display; without one the program says how to
    // run it instead of waiting for a window that cannot open.
    if (!no_launcher && !tolvane::platform::display_available()) {
        std::fputs(tolvane::kNoDisplayLine, stderr);
        return 1;
    }
    if (!no_launcher) {
        tolvane::launcher_use_settings(switches);
        // What the session would run and where its battery save goes, as the launchers show it.
        const tolvane::MediaPreview media = tolvane::preview_media(session_args(args), options);
        static std::string save_path;
        save_path = media.save_path;
        if (!save_path.empty()) options.save_path = save_path.c_str();
        if (classic) {
            // The shared launcher's boot seam reads --launcher (show it even when skipped) itself.
            if (tolvane::launcher::game_launcher_preboot(args, options) != 0) return 0;
        } else {
            GelvoLauncherInfo info;
            info.exe_dir = exe_dir.string();
            info.settings_dir = settings.string();
            info.capture_dir = shown_capture.string();
            info.rom_path = media.rom_path;
            info.bios_path = media.bios_path;
            info.rom_problem = media.rom_problem;
            info.bios_problem = media.bios_problem;
            info.rom_stops = media.rom_stops;
            info.bios_stops = media.bios_stops;
            info.bios_warning = media.bios_warning;
            info.short_title = kShortTitle;
            info.settings = switches.game;
            if (gelvo_launcher_run(args, info) != 0) return 0;
        }
    }
    args = session_args(args);
    // The captures go with the cartridge the session will run (a launcher may have named it).
    gelvo::set_ui_capture_dir(game->capture, capture_dir_for(state, tolvane::expected_rom_sha1(args, options)).string());
    if (const int rc = tolvane::mobile_prepare_process(args, options); rc != 0) return rc;

    std::vector<char*> ptrs;
    for (std::string& a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    return tolvane::run_game(int(args.size()), ptrs.data(), options);
}
