#pragma once
// What a session started with a command line would run, seen before it starts: the launcher
// screens show it, and refuse to start a session that would stop at once.
#include <string>
#include <vector>

namespace tolvane {

struct RunOptions;

struct MediaPreview {
    std::string bios_path, rom_path;       // "" when nothing is named or remembered
    std::string bios_problem, rom_problem; // the start-up's reason it cannot be used, "" when it passes
    // The start-up would stop on the problem: a named file, or no expected ROM identity. A
    // remembered file that fails only makes a window session ask for another one.
    bool bios_stops = false, rom_stops = false;
};

// The BIOS and the cartridge the command line or the TOML file names, else the remembered
// ones, checked as the start-up checks them; no dialog opens and nothing is written.
MediaPreview preview_media(const std::vector<std::string>& args, const RunOptions& options);

} // namespace tolvane
