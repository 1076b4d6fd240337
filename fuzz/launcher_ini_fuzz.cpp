// The launcher's readers of config.ini and keybinds.ini: the binding front end of a console
// profile (its bind store, the hotkeys in KeyMap, the pad mappings and profiles) loaded over
// the files, then a hotkey changed and read back as the game reads it; and the boot seam's
// sections Launcher and Solar, whose settings must survive a save and load and become
// options the game accepts. The first byte picks the profile (low four bits) and what the game
// offers (high four); the rest is config.ini, then after a NUL byte keybinds.ini (which is
// also the bind store of the profiles that keep their own), then after another rom.cfg.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "launcher/boot/game_launcher_boot.h"
#include "launcher/input/launcher_binds.h"
#include "launcher/model/launcher_model.h"
#include "runtime/host/host_window_state.h"
#include "runtime/session/config_args.h"
#include "runtime/session/run_options.h"
#include "ui/launcher_ini.h"

using namespace tolvane::launcher;

namespace {

constexpr const char* kSystems[] = {"GAME BOY ADVANCE", "PLAYSTATION", "NINTENDO 64", "SEGA GENESIS",
                                    "NINTENDO ENTERTAINMENT SYSTEM", "GAME BOY COLOR", "GAME BOY", "NINTENDO DS",
                                    "SUPER NINTENDO"};

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "launcher INI fuzz: %s\n", what);
    std::abort();
}

int hotkey_index(const char* name) {
    for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; ++i)
        if (std::strcmp(kHotkeyKey[i], name) == 0) return i;
    require(false, "no such hotkey");
    return 0;
}

// What the game's window reads for one KeyMap key (the last assignment wins).
std::string game_reads(const std::string& config, const char* key) {
    struct Seen {
        const char* key = nullptr;
        std::string value;
        bool found = false;
    } seen;
    seen.key = key;
    tolvane::HostWindowState window;
    tolvane::host_read_ini_section(window, config, "KeyMap", [](void* ctx, const std::string& k, const std::string& v) {
        auto& s = *static_cast<Seen*>(ctx);
        if (SDL_strcasecmp(k.c_str(), s.key) == 0) {
            s.value = v;
            s.found = true;
        }
    }, &seen);
    return seen.found ? seen.value : "(none)";
}

bool same(const seam::SeamConfig& a, const seam::SeamConfig& b) {
    const int32_t seam::SeamConfig::*fields[] = {
        &seam::SeamConfig::scale, &seam::SeamConfig::fullscreen,
        &seam::SeamConfig::linear_filter, &seam::SeamConfig::sharp_filter,
        &seam::SeamConfig::affine_filter, &seam::SeamConfig::screen,
        &seam::SeamConfig::volume, &seam::SeamConfig::skip_launcher,
        &seam::SeamConfig::widescreen, &seam::SeamConfig::aspect_index,
        &seam::SeamConfig::adaptive_view, &seam::SeamConfig::netplay_view,
        &seam::SeamConfig::assist_tools, &seam::SeamConfig::assist_fast_forward_multiplier,
        &seam::SeamConfig::assist_rewind_key, &seam::SeamConfig::assist_fast_key,
        &seam::SeamConfig::assist_rewind_pad, &seam::SeamConfig::assist_fast_pad,
        &seam::SeamConfig::rom_patch_enabled};
    for (auto f : fields)
        if (a.*f != b.*f) return false;
    const float d = a.gyro_sensitivity - b.gyro_sensitivity;
    return a.rom_patch_path == b.rom_patch_path && d < 1e-5f && d > -1e-5f;
}

// The boot seam's settings: loaded, saved and loaded again unchanged, and turned into
// options that the game's command line takes.
void seam_settings(const std::string& config, const std::string& rom_cfg, uint8_t offers) {
    seam::SeamConfig loaded;
    seam::seam_config_load(config, loaded);
    seam::SeamSolar solar;
    seam::seam_solar_load(config, solar);
    (void)seam::read_remembered_media(rom_cfg);

    static const uint16_t kWidths[] = {240, 256, 284, 384};
    tolvane::RunOptions options{};
    options.gyro_supported = offers & 1;
    options.sharp_filter_offered = options.affine_filter_offered = (offers >> 1) & 1;
    options.resize_view_supported = options.resize_view_offered = (offers >> 2) & 1;
    options.max_resize_width = 480;
    options.launcher_max_view_width = 384;
    if (offers & 8) {
        options.aspect_widths = kWidths;
        options.aspect_count = 4;
    }
    std::vector<std::string> words{"GelvoBimBamQuarn"};
    seam::seam_append_setting_args(words, loaded, options);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    tolvane::Args args;
    std::string error;
    if (!tolvane::parse_cli(int(words.size()), argv.data(), &args, &error)) {
        std::fprintf(stderr, "launcher INI fuzz: the game refuses the launcher's options: %s\n", error.c_str());
        std::abort();
    }

    if (!seam::seam_config_save(config, loaded)) return;
    seam::SeamConfig again;
    seam::seam_config_load(config, again);
    require(same(loaded, again), "settings changed through a save and load");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* system = kSystems[(data[0] & 15) % (sizeof kSystems / sizeof kSystems[0])];
    const auto pieces = fuzz::split(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), '\0', 3);
    fuzz::clear_scratch();
    const std::string config = fuzz::put("config.ini", pieces[0]).string();
    const std::string keybinds = fuzz::put("keybinds.ini", pieces.size() > 1 ? pieces[1] : std::string()).string();
    const std::string sidecar = fuzz::put("rom.cfg", pieces.size() > 2 ? pieces[2] : std::string()).string();

    QuarnLauncherCGame game{};
    game.title = "Fuzz";
    game.system_name = system;
    game.players = 2;
    game.rom_sidecar_name = sidecar.c_str();
    game.config_path = config.c_str();
    game.bind_path = keybinds.c_str();
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, &game, nullptr);
    launcher_binds_load(model.get(), config.c_str(), keybinds.c_str());
    launcher_binds_refresh(model.get());
    char entries[12][48];
    snes_gamepad_read_config_order(model.get(), 0, entries);
    snes_gamepad_read_config_order(model.get(), 1, entries);
    char name[64];
    (void)snes_profile_get(model.get(), "03000000c82d00000190000011010000", "Name", name, sizeof name);

    // A hotkey the launcher sets is the one the game reads, whatever else the file holds.
    std::string before;
    if (lini::read(config.c_str(), &before) != lini::Read::ok) return 0;
    launcher_binds_set_hotkey(model.get(), hotkey_index("Pause"), SDLK_p, KMOD_LCTRL);
    require(game_reads(config, "Pause") == launcher_hotkey_chord(SDLK_p, KMOD_LCTRL),
            "the game does not read the hotkey the launcher wrote");
    seam_settings(config, sidecar, uint8_t(data[0] >> 4));
    return 0;
}
