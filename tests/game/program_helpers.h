#pragma once
// Running the real program in a scratch folder of its own: the executable is linked into the
// folder, so the remembered-path files it writes beside itself stay there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/sha1.h"
#include "platform/platform.h"
#include "support/scratch_dir.h"
#include "support/testdata.h"

namespace program_test {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

inline std::string sha1_of_file(const fs::path& p) {
    const std::string bytes = read_text(p);
    return gba::sha1(bytes.data(), bytes.size()).hex();
}

struct Scratch {
    tolvane_test::ScratchDir folder;
    fs::path dir;
    fs::path exe;
    explicit Scratch(const std::string& tag, const std::string& exe_subdir = "")
        : folder("program_test_" + tag), dir(folder.path()) {
        fs::create_directories(dir / exe_subdir);
        exe = dir / exe_subdir / "GelvoBimBamQuarn";
        fs::create_symlink(tolvane_test::program_path(), exe);
    }
    // The per-user settings folder the program uses ($XDG_CONFIG_HOME is the scratch folder's
    // "config" in every run): config.ini, keybinds.ini and the remembered paths land here.
    fs::path settings() const { return dir / "config" / "GelvoBimBamQuarn"; }
    // The per-user state folder ($XDG_STATE_HOME is the scratch folder's "state"): captures,
    // reports, rescued saves and the saves of cartridges in folders the player cannot write.
    fs::path state() const { return dir / "state" / "GelvoBimBamQuarn"; }
    fs::path write(const std::string& rel, const std::string& bytes) const { return folder.write(rel, bytes); }
    fs::path copy_in(const fs::path& from, const std::string& rel) const {
        fs::path p = dir / rel;
        fs::create_directories(p.parent_path());
        fs::copy_file(from, p, fs::copy_options::overwrite_existing);
        return p;
    }
    // Runs the program headless (no dialog can open) with cwd = the scratch folder or `cwd`,
    // its home, settings and state folders in the scratch folder. `env` holds NAME=VALUE
    // settings for this run only; the test's own environment is put back afterwards.
    tolvane::platform::SpawnResult run(std::vector<std::string> args, const fs::path& cwd = {},
                                       const std::vector<std::string>& env = {}, uint32_t timeout_ms = 120000) const {
        std::vector<std::string> all = {"TOLVANE_NO_DIALOG=1", "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                        "XDG_STATE_HOME=" + (dir / "state").string(), "HOME=" + (dir / "home").string(),
                                        "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        all.insert(all.end(), env.begin(), env.end());
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        for (const std::string& e : all) {
            const std::string name = e.substr(0, e.find('='));
            const char* old = std::getenv(name.c_str());
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (e.find('=') == std::string::npos) ::unsetenv(name.c_str());
            else ::setenv(name.c_str(), e.substr(e.find('=') + 1).c_str(), 1);
        }
        args.insert(args.begin(), exe.string());
        auto r = tolvane::platform::spawn_process(args, timeout_ms, true, cwd.empty() ? dir : cwd);
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
        return r;
    }
};

// The demo cartridge with its game.toml (SRAM battery "demo.sav" beside it), copied into a
// folder of the scratch folder.
struct Demo {
    fs::path rom, bios, toml;
    std::string rom_sha, bios_sha;
    explicit Demo(const Scratch& s, const std::string& folder = "demo") {
        rom = s.copy_in(tolvane_test::cartridge("demo"), folder + "/demo.gba");
        bios = s.copy_in(tolvane_test::project_bios(), folder + "/bios.bin");
        rom_sha = sha1_of_file(rom);
        bios_sha = sha1_of_file(bios);
        toml = s.write(folder + "/game.toml", "[game]\nshort_name = \"demo\"\n[bios]\npath = \"bios.bin\"\nsha1 = \"" +
                                                  bios_sha + "\"\n[rom]\npath = \"demo.gba\"\nsha1 = \"" + rom_sha +
                                                  "\"\n[save]\npath = \"demo.sav\"\ntype = \"sram\"\n");
    }
};

inline bool has_line(const std::string& output, const std::string& line) {
    return output.find(line) != std::string::npos;
}

} // namespace program_test
