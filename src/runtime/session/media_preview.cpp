/*
 * Works out which BIOS and cartridge a command line leads to without starting the session. Both
 * public functions first read the arguments through read_session_args, in the start-up's order.
 * preview_media then resolves the BIOS and after it the cartridge, with a headless UI and
 * read-only specs, and derives the save path from the cartridge's path. Failures come back as
 * texts and stop flags in the result.
 */
#include "runtime/session/media_preview.h"

#include "common/bios_identity.h"
#include "runtime/session/assets_locate.h"
#include "runtime/session/config_args.h"
#include "runtime/session/run_options.h"
#include "runtime/session/save_location.h"

namespace tolvane {

namespace {

// The session's arguments as its start-up reads them: defaults, the TOML file, the command
// line. False with the reason when the command line is refused.
bool read_session_args(const std::vector<std::string>& args, const RunOptions& options, Args* a, std::string* err) {
    // The parsers take a C-style argv of writable strings, so the arguments are copied; argv
    // points into copy, which must not change once the pointers are taken. The closing null is not
    // counted in argc.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = int(copy.size());
    apply_run_options_defaults(options, a);
    // The command line can name the config file, so that path is needed before load_config;
    // parse_cli comes last so that its values win.
    prescan_config_path(argc, argv.data(), a);
    load_config(a, err);
    // Drops what load_config reported, so that err carries only the command line's reason.
    err->clear();
    return parse_cli(argc, argv.data(), a, err);
}

} // namespace

std::string expected_rom_sha1(const std::vector<std::string>& args, const RunOptions& options) {
    Args a;
    std::string err;
    return read_session_args(args, options, &a, &err) ? a.rom_sha1 : std::string();
}

MediaPreview preview_media(const std::vector<std::string>& args, const RunOptions& options) {
    Args a;
    std::string err;
    MediaPreview out;
    if (!read_session_args(args, options, &a, &err)) {
        out.rom_problem = err;
        out.rom_stops = true;
        return out;
    }
    const std::string program = args.empty() ? std::string() : args[0];
    const AssetUi ui = headless_asset_ui();
    const std::string bios_sha1 = a.bios_sha1.empty() ? std::string(kBuiltinBiosSha1) : a.bios_sha1;
    AssetSpec bios = bios_asset_spec(bios_sha1, a.bios_crc32,
                                     options.bios_cfg_path && *options.bios_cfg_path ? options.bios_cfg_path : "bios.cfg");
    bios.read_only = true;
    const AssetResult b = resolve_asset(a.bios_path, bios, program, ui);
    out.bios_path = b.path;
    if (!b.ok && !b.path.empty()) out.bios_problem = "BIOS resolution failed: " + b.error;
    out.bios_stops = !b.ok && b.named;
    if (b.ok) out.bios_warning = bios_warning_text(b, bios_sha1);

    const std::string label = a.short_name.empty() ? std::string("game ROM") : a.short_name;
    AssetSpec rom = rom_asset_spec(label, a.rom_sha1, a.rom_crc32,
                                   options.rom_cfg_path && *options.rom_cfg_path ? options.rom_cfg_path : "rom.cfg");
    rom.read_only = true;
    // The BIOS fields are already filled, so this early return still shows the BIOS; only
    // save_path stays empty.
    if (a.rom_sha1.empty()) {
        out.rom_path = a.rom_path;
        out.rom_problem = "missing expected ROM SHA-1; refusing to launch (per-game TOML must set [rom].sha1)";
        out.rom_stops = true;
        return out;
    }
    const AssetResult r = resolve_asset(a.rom_path, rom, program, ui);
    out.rom_path = r.path;
    if (!r.ok && !r.path.empty()) out.rom_problem = rom_failure_text(r, a.rom_sha1);
    out.rom_stops = !r.ok && r.named;
    // Worked out even when the cartridge failed its check, since it rests on the path and the
    // expected SHA-1.
    if (!r.path.empty())
        out.save_path = cartridge_files(r.path, a.rom_sha1, a.save_path, a.state_dir, program_state_folder(program)).save_path;
    return out;
}

} // namespace tolvane
