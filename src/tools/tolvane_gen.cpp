// tolvane_gen: the offline module generator. Reads a cartridge (and optionally a BIOS) and
// writes the generated module's units for it: the units of functions, the dispatch table,
// the symbol map and the BIOS table.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/compare_sites.h"
#include "common/sha1.h"
#include "platform/platform.h"
#include "recompiler/module_writer.h"
#include "recompiler/recompiler_settings.h"

namespace {

constexpr const char* kUsage =
    "usage: tolvane_gen (--rom <cartridge.gba> | --config <game.toml>) [--bios <bios.bin>] --out <folder>\n"
    "  --config  a game.toml: its [rom] path and sha1, its [[extra_func]] entries as extra seeds and\n"
    "            its [[code_copy]] entries as code the cartridge copies to work RAM and its\n"
    "            [compare_override] sites (else the game's ten compare sites)\n"
    "  --rom     the cartridge image (wins over the configuration's path)\n"
    "  --bios    a 16 KiB BIOS image whose code goes into the BIOS dispatch table\n"
    "  --out     the folder that receives the 19 units\n";

// Returns the exit code, so main can report and leave in one statement. Wrong usage exits with 2
// instead.
int fail(const std::string& text) {
    std::fprintf(stderr, "tolvane_gen: %s\n", text.c_str());
    return 1;
}

struct Options {
    std::string rom, config, bios, out;
};

// Arguments come in pairs of option and value. An unknown option or a missing value refuses the
// whole line, and a repeated option keeps its last value.
bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string* slot = a == "--rom" ? &o->rom : a == "--config" ? &o->config : a == "--bios" ? &o->bios
                          : a == "--out" ? &o->out : nullptr;
        // The next argument is taken as the value whatever it looks like: in "--rom --out",
        // "--out" becomes the cartridge path.
        if (!slot || i + 1 >= argc) return false;
        *slot = argv[++i];
    }
    return !o->out.empty() && (!o->rom.empty() || !o->config.empty());
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parse(argc, argv, &opt)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // A program of its own: the jump-table switches are read here, at its start.
    tolvane::recompiler_use_settings(tolvane::platform::read_settings().recompiler);
    tolvane::ModuleConfig config;
    std::string why;
    if (!opt.config.empty() && !tolvane::read_module_config(opt.config, &config, &why)) return fail(why);
    const std::string rom_path = !opt.rom.empty() ? opt.rom : config.rom_path;
    // Reached only with a configuration, since parse demands one when --rom is absent.
    if (rom_path.empty()) return fail(opt.config + " names no [rom] path; give --rom");

    tolvane::ModuleInput in;
    if (!tolvane::platform::read_file(rom_path, &in.rom, 64ull << 20, &why)) return fail(why);
    // The title is read from bytes 0xA0 to 0xAB, so this test must come before it to keep that
    // read inside the image.
    if (in.rom.size() < 192) return fail(rom_path + " is too small for a cartridge (" + std::to_string(in.rom.size()) + " bytes)");
    in.sha1 = gba::sha1(in.rom.data(), in.rom.size()).hex();
    // The hash covers the whole image. A configuration without a hash skips the comparison.
    if (!config.rom_sha1.empty() && !gba::digest_text_equal(config.rom_sha1, in.sha1))
        return fail(rom_path + " has SHA-1 " + in.sha1 + ", the configuration expects " + config.rom_sha1);
    in.title.assign(reinterpret_cast<const char*>(in.rom.data()) + 0xA0, 12);
    // Cuts the fixed 12-byte field at its first NUL: "GAME" and eight NULs become "GAME".
    in.title = in.title.c_str();
    for (char& c : in.title)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') c = '_';
    if (!opt.bios.empty()) {
        if (!tolvane::platform::read_file(opt.bios, &in.bios, 16384, &why)) return fail(why);
        // The size must match exactly; the read's limit alone would let a shorter file through.
        if (in.bios.size() != 16384) return fail(opt.bios + " is not a 16384-byte BIOS image");
    }
    in.seeds = config.seeds;
    in.code_copies = config.code_copies;
    // Takes the whole input, so the image and the copies must be in place before this call.
    if (!tolvane::check_code_copies(in, &why)) return fail(why);
    // Sites named by the configuration replace the default list; the two are not merged.
    in.compare_sites = config.names_compare_sites ? config.compare_sites : tolvane::default_compare_sites();

    // Generation starts after the input checks, so a refused cartridge, BIOS or configuration does
    // not reach the output folder.
    const tolvane::GeneratedModule m = tolvane::generate_module(in);
    if (!tolvane::write_module_files(m, opt.out, &why)) return fail(why);
    const tolvane::ModuleStats& s = m.stats;
    // The summary goes to standard output and failures to standard error, so a script can keep
    // them apart.
    std::printf("tolvane_gen: %llu functions (%llu ARM, %llu Thumb), %llu RAM-code templates, %llu dispatch entries, "
                "%llu BIOS entries -> %s\n",
                (unsigned long long)s.functions, (unsigned long long)s.arm_functions,
                (unsigned long long)s.thumb_functions, (unsigned long long)s.templates,
                (unsigned long long)s.dispatch_entries, (unsigned long long)s.bios_entries, opt.out.c_str());
    return 0;
}
