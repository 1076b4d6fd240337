#pragma once
// Where a cartridge's own files go: its battery save, its save states and suspend files. Beside
// the cartridge, as always, unless its folder cannot be written (a shared library, a mounted
// disc): then in the program's state folder under the cartridge's SHA-1, so the progress of
// one run is there in the next. A save path or state folder the player configured is used as
// given.
#include <string>
#include <vector>

namespace tolvane {

struct CartridgeFiles {
    std::string save_path;   // the battery save
    std::string states_dir;  // the folder of the save states; "" for beside the cartridge
    // The folder the files were moved to, and the cartridge's folder they could not go into;
    // both "" when nothing moved.
    std::string moved_to, unwritable_folder;
};

// The state folder of the program at this path (argv[0]): beside it in a portable install,
// else the user's state folder under the program's name.
std::string program_state_folder(const std::string& program_path);

// rom_path and rom_sha1 name the cartridge; save_path and state_dir are the configured ones
// ("" when none); state_root is the program's state folder ("" when there is none, and then
// nothing moves).
CartridgeFiles cartridge_files(const std::string& rom_path, const std::string& rom_sha1, const std::string& save_path,
                               const std::string& state_dir, const std::string& state_root);

// The rescue files of a battery save (what a run could not write to it) that are newer than
// that save, or all of them when it does not exist: rescue folder entries named after the
// save's stem. Oldest first.
std::vector<std::string> rescued_saves_newer_than(const std::string& save_path, const std::string& rescue_folder);

} // namespace tolvane
