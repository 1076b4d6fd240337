// The launcher's readers of config.ini and keybinds.ini: the binding front end of a console
// profile (its bind store, the hotkeys in KeyMap, the pad mappings and profiles) loaded over
// the files, then a hotkey changed and read back as the game reads it. The first byte picks
// the profile; the rest is config.ini, then after a NUL byte keybinds.ini (which is also the
// bind store of the profiles that keep their own).
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_ini.h"
#include "launcher/launcher_model.h"
#include "runtime/host/host_window_state.h"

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
    tolvane::host_read_ini_section(config, "KeyMap", [](void* ctx, const std::string& k, const std::string& v) {
        auto& s = *static_cast<Seen*>(ctx);
        if (SDL_strcasecmp(k.c_str(), s.key) == 0) {
            s.value = v;
            s.found = true;
        }
    }, &seen);
    return seen.found ? seen.value : "(none)";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* system = kSystems[data[0] % (sizeof kSystems / sizeof kSystems[0])];
    const auto pieces = fuzz::split(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), '\0', 2);
    fuzz::clear_scratch();
    const std::string config = fuzz::put("config.ini", pieces[0]).string();
    const std::string keybinds = fuzz::put("keybinds.ini", pieces.size() > 1 ? pieces[1] : std::string()).string();
    const std::string sidecar = (fuzz::scratch() / "rom.cfg").string();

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
    snes_gamepad_read_config_order(0, entries);
    snes_gamepad_read_config_order(1, entries);
    char name[64];
    (void)snes_profile_get("03000000c82d00000190000011010000", "Name", name, sizeof name);

    // A hotkey the launcher sets is the one the game reads, whatever else the file holds.
    std::string before;
    if (lini::read(config.c_str(), &before) != lini::Read::ok) return 0;
    launcher_binds_set_hotkey(model.get(), hotkey_index("Pause"), SDLK_p, KMOD_LCTRL);
    require(game_reads(config, "Pause") == launcher_hotkey_chord(SDLK_p, KMOD_LCTRL),
            "the game does not read the hotkey the launcher wrote");
    return 0;
}
