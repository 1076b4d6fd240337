#pragma once
// The boot seam: the one place where this game meets the shared launcher. It decides whether
// the launcher window is shown, keeps the launcher's choices in config.ini (sections Launcher
// and Solar), remembers the ROM and BIOS in rom.cfg and bios.cfg, fills the launcher's two
// records, runs it, and hands the choices to the session as command-line options.
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/model/quarn_launcher_c.h"

namespace tolvane {
struct RunOptions;
}

namespace tolvane::launcher {

// 0: run the game with the edited argument vector; non-zero: the user quit.
int game_launcher_preboot(std::vector<std::string>& args, const tolvane::RunOptions& options);
int tolvane_launcher_preboot(std::vector<std::string>& args, const tolvane::RunOptions& options);

// The console this game is, as the launcher's profiles know it.
void launcher_profile_apply(QuarnLauncherCGame* game);

namespace seam {

// config.ini section Launcher; each field is named after its key.
struct SeamConfig {
    int32_t scale = 3;
    int32_t fullscreen = 0; // 0 windowed, 1 borderless, 2 exclusive
    int32_t linear_filter = 0;
    int32_t sharp_filter = -1;  // -1: not set, the game's default applies
    int32_t affine_filter = -1; // -1: not set
    int32_t screen = 0;         // raw, unlit, frontlit, backlit, classic
    int32_t volume = 100;
    int32_t skip_launcher = 0;
    int32_t widescreen = 0;
    int32_t aspect_index = 0;
    int32_t adaptive_view = 0;
    int32_t netplay_view = 0; // kept in the file only
    float gyro_sensitivity = 1.0f;
    int32_t assist_tools = -1; // -1: not set
    int32_t assist_fast_forward_multiplier = 0; // outside 2..10: the game's default
    int32_t assist_rewind_key = 30;
    int32_t assist_fast_key = 31;
    int32_t assist_rewind_pad = 109;
    int32_t assist_fast_pad = 111;
    int32_t rom_patch_enabled = 0;
    std::string rom_patch_path;
    bool operator==(const SeamConfig&) const = default;
};

// config.ini section Solar: the light-sensor settings.
struct SeamSolar {
    std::string zip;
    std::string country = "us";
    int32_t source = 0; // 0 live, 1 manual
    int32_t manual_step = 0;
    int32_t full_sun = 900;
    bool operator==(const SeamSolar&) const = default;
};

extern const char* const kScreenTokens[5];

// Fills the fields found in section Launcher, then clamps; no change when the file is unreadable.
void seam_config_load(const std::string& path, SeamConfig& config);
// Rewrites the file with section Launcher last, keeping every other section. The file is
// replaced through a temporary file; false (and nothing written) when the old file exists but
// cannot be read, or the new one cannot be written.
bool seam_config_save(const std::string& path, const SeamConfig& config);
void seam_solar_load(const std::string& path, SeamSolar& solar);
bool seam_solar_save(const std::string& path, const SeamSolar& solar);

// The double-quoted string of key in [table]; "" when absent or unreadable.
std::string toml_string_value(const std::string& toml, const std::string& table, const std::string& key);
// The same as a path, made absolute against the TOML file's folder.
std::string toml_path_value(const std::string& toml, const std::string& table, const std::string& key);

// The first line of rom.cfg or bios.cfg as an existing path, or "".
std::string read_remembered_media(const std::string& cfg_path);
// Writes one path and a line feed; refused (false) for an empty path or one holding CR or LF.
bool write_remembered_media(const std::string& cfg_path, const std::string& media_path);

// The launcher's choices as command-line options, appended to args.
void seam_append_setting_args(std::vector<std::string>& args, const SeamConfig& config,
                              const tolvane::RunOptions& options);

// The descriptor's BIOS check: 0 for a null record, else 1 with the record filled.
// It checks for expected_sha1 (the game's TOML file names it), else for the retail image.
int32_t verify_retail_gba_bios(const char* bios_path, QuarnLauncherCBiosVerify* out, const char* expected_sha1);
// The digest that check compares with.
const char* bios_sha1_or_retail(const char* expected_sha1);

} // namespace seam

} // namespace tolvane::launcher
