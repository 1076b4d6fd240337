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
    // A BIOS that runs but is not the expected one: the session's warning ("" for none).
    std::string bios_warning;
    // The battery save the session would read and write ("" when no cartridge is known).
    std::string save_path;
};

// The BIOS and the cartridge the command line or the TOML file names, else the remembered
// ones, checked as the start-up checks them; no dialog opens and nothing is written.
MediaPreview preview_media(const std::vector<std::string>& args, const RunOptions& options);

// The SHA-1 a session started with these arguments requires of its cartridge (the command
// line's, else the TOML file's), in lower case; "" when none is set or the arguments are bad.
// Only that cartridge runs, so it names what the cartridge's own files belong to.
std::string expected_rom_sha1(const std::vector<std::string>& args, const RunOptions& options);

} // namespace tolvane
