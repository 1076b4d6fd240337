#pragma once
// The run configuration of one session: defaults, the game's RunOptions, the per-game TOML file
// and its regional overlays, the command line, then a few environment variables.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bios_identity.h"
#include "common/code_copies.h"
#include "common/cli_value_flags.h"
#include "common/compare_sites.h"
#include "common/text.h"
#include "platform/settings.h"
#include "runtime/session/config_save_type.h"

namespace tolvane {

struct RunOptions;

struct Args {
    std::string config_path = "game.toml";
    std::string short_name;
    std::string bios_path;
    std::string bios_sha1 = kBuiltinBiosSha1;
    uint32_t bios_crc32 = 0;
    std::string rom_path;
    std::string rom_sha1;
    uint32_t rom_crc32 = 0;
    std::string save_path;
    std::string state_dir;
    std::optional<gba::SaveType> save_type;
    uint64_t save_size = 0;
    int32_t steps = 0;
    int32_t frames = -1;
    int32_t scale = 3;
    int32_t tcp_port = 0;
    bool steps_given = false;
    bool frames_given = false;
    bool window_given = false;
    bool quiet = false;
    bool window = false;
    bool uncapped = false;
    std::string dump_bmp;
    std::string dump_png;
    std::string load_state;
    std::string replay_diagnostic;
    std::string dump_state;
    std::string screen;
    int32_t fullscreen = 0;
    int32_t volume = 100;
    bool linear_filter = false;
    bool sharp_filter = false;
    int32_t internal_resolution = 1;
    bool affine_filter = false;
    float gyro_sensitivity = 0.25f;
    bool audio_shadow = false;
    // On unless declined: declining runs the BIOS image's own code.
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    int32_t bios_skip_intro = -1;
    int32_t view_width = 240;
    bool resize_view = false;
    bool touch_emulation = false;
    bool view_density = false;
    float view_zoom = 1.0f;
    int32_t tcp_observe_port = 0;
    // Save-state choices: the game's RunOptions, then [state] of the TOML file (suspend,
    // autosave_seconds, rewind_seconds, rewind_interval_frames), so a player can turn rewind
    // or the suspend state on for a game whose defaults leave them off.
    bool suspend = false;
    uint32_t autosave_seconds = 0;
    uint32_t rewind_seconds = 0;
    uint32_t rewind_interval_frames = 0;
    bool tcp_observe_from_env = false; // the port came from TOLVANE_TCP_OBSERVE
    // The in-game menu's own choices of an earlier session (config.ini [Menu]).
    bool audio_enabled = true;
    int32_t fps_readout = -1; // -1: the game's default
    bool integer_scale = false;
    int32_t state_slot = 1;
    // The compare sites whose immediate the game layer's hook may replace: the game's ten,
    // or the list of [compare_override] sites in the TOML file (then compare_sites_named).
    std::vector<uint32_t> compare_sites = default_compare_sites();
    bool compare_sites_named = false;
    // The code the cartridge copies to work RAM ([[code_copy]] of the TOML file): overlays
    // compile it from the cartridge's bytes.
    std::vector<CodeCopy> code_copies;
};

// ---- text helpers ---------------------------------------------------------------------------
// Whole text, base from the prefix (0x hexadecimal, leading 0 octal, else decimal), signed
// 32-bit; out is written only on success. Values outside 32 bits are refused.
bool parse_int(std::string_view text, int* out);
// The same in 64 bits.
bool parse_i64(std::string_view text, int64_t* out);
// Whole decimal text with an optional sign, 64 bits: what the command line and the TOML
// numbers take (a leading zero is not octal, "0x" is refused).
bool parse_decimal(std::string_view text, int64_t* out);
// One optional 0x/0X, then one to eight hexadecimal digits; false for anything else.
bool parse_hex_u32_strict(std::string_view text, uint32_t* out);
// One optional 0x/0X, then hexadecimal; 0 for empty, invalid or too large text.
uint32_t parse_hex_u32(const std::string& text);
std::string lower_ascii(std::string text);

// ---- sources --------------------------------------------------------------------------------
// Defaults taken from the game's options (short name, expected ROM identity).
void apply_run_options_defaults(const RunOptions& options, Args* args);
// Picks the configuration path from the command line (--config, or a positional argument).
void prescan_config_path(int argc, char** argv, Args* args);
// A TOML path value made absolute against the TOML file's folder.
std::string resolve_config_path(const std::filesystem::path& base_dir, const std::string& value);
// Lines that are neither a table nor a key = value pair are skipped; each adds one
// "file:line: ..." text to *warnings when given.
bool apply_toml_file(const std::filesystem::path& file, Args* args, std::string* region_out,
                     std::string* error, std::vector<std::string>* warnings = nullptr);
// Reads args->config_path and its regional overlays.
bool load_config(Args* args, std::string* error, std::vector<std::string>* warnings = nullptr);
bool parse_cli(int argc, char** argv, Args* args, std::string* error);
// The environment switches that win over the command line.
void apply_environment_overrides(Args* args, const tolvane::platform::SessionSettings& env);

} // namespace tolvane
