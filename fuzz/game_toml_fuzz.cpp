// The per-game TOML file and its regional overlays, read through the session's loader: the
// input is the main file, then (after a NUL byte) the overlay "config/jp.toml" and the one
// named after the short name, "config/gelvo_jp.toml". What the loader accepts must be a
// configuration the save set-up and the view can take. The launcher's boot seam reads the
// media paths of the same file with its own reader.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "launcher/boot/game_launcher_boot.h"
#include "runtime/session/config_args.h"
#include "runtime/session/config_save_type.h"

using namespace tolvane::launcher;

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "game TOML fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto pieces = fuzz::split(text, '\0', 3);
    fuzz::clear_scratch();
    tolvane::Args args;
    args.config_path = fuzz::put("game.toml", pieces[0]).string();
    if (pieces.size() > 1) fuzz::put("config/jp.toml", pieces[1]);
    if (pieces.size() > 2) fuzz::put("config/gelvo_jp.toml", pieces[2]);

    for (const char* table : {"rom", "bios", "save"}) {
        const std::string path = seam::toml_path_value(args.config_path, table, "path");
        require(path.empty() || path[0] == '/', "the launcher's path from the file was not made absolute");
        (void)seam::toml_string_value(args.config_path, table, "sha1");
    }

    std::string error;
    if (!tolvane::load_config(&args, &error)) {
        require(!error.empty(), "refused without a reason");
        return 0;
    }
    require(args.internal_resolution >= 1 && args.internal_resolution <= 16, "internal resolution outside 1..16");
    require(args.view_width >= 240, "view width below 240");
    for (const std::string* p : {&args.bios_path, &args.rom_path, &args.save_path})
        require(p->empty() || (*p)[0] == '/', "a path from the file was not made absolute");

    tolvane::SaveConfiguration save;
    if (tolvane::resolve_save_configuration(gba::SaveType::Unknown, args.save_type, args.save_size, nullptr, &save,
                                            &error))
        require(tolvane::valid_save_size(save.type, save.size), "accepted a save size its type cannot have");
    return 0;
}
