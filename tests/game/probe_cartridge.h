/*
 * Constructing a Probe copies the cartridge and BIOS into the scratch folder, then writes a
 * game.toml pinned to the hashes of those copies.
 */
#pragma once
// The session's probe cartridge with its game.toml (SRAM at probe.sav) in a scratch folder.
#include <filesystem>
#include <string>

#include "program_helpers.h"

namespace program_test {

struct Probe {
    std::filesystem::path rom, bios, toml, save;
    std::string rom_sha;
    explicit Probe(const Scratch& s, const std::string& extra_toml = "") {
        rom = s.copy_in(tolvane_test::cartridge("session_probe"), "probe/probe.gba");
        bios = s.copy_in(tolvane_test::project_bios(), "probe/bios.bin");
        rom_sha = sha1_of_file(rom);
        // The extra text follows the [save] keys, so a bare key in it joins that table unless it
        // opens its own.
        toml = s.write("probe/game.toml", "[bios]\npath = \"bios.bin\"\nsha1 = \"" + sha1_of_file(bios) +
                                              "\"\n[rom]\npath = \"probe.gba\"\nsha1 = \"" + rom_sha +
                                              "\"\n[save]\npath = \"probe.sav\"\ntype = \"sram\"\n" + extra_toml);
        // Only the path is set here; no save file is created.
        save = rom.parent_path() / "probe.sav";
    }
};

} // namespace program_test
