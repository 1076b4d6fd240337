#pragma once
// The session's probe cartridge and the project's BIOS copied into a scratch folder of this
// test's own, with the cartridge's SHA-1, for tests that run whole sessions over it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/sha1.h"
#include "support/scratch_dir.h"
#include "support/testdata.h"

namespace probe_test {

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct ProbeFiles {
    tolvane_test::ScratchDir scratch;
    std::filesystem::path dir, rom, bios;
    std::string sha;
    explicit ProbeFiles(const std::string& prefix) : scratch(prefix), dir(scratch.path()) {
        namespace fs = std::filesystem;
        rom = dir / "probe.gba";
        bios = dir / "bios.bin";
        fs::copy_file(tolvane_test::cartridge("session_probe"), rom);
        fs::copy_file(tolvane_test::project_bios(), bios);
        const std::string bytes = slurp(rom);
        sha = gba::sha1(bytes.data(), bytes.size()).hex();
        ::setenv("TOLVANE_NO_DIALOG", "1", 1);
    }
    ProbeFiles(const ProbeFiles&) = delete;
    ProbeFiles& operator=(const ProbeFiles&) = delete;
};

} // namespace probe_test
