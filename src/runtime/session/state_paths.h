#pragma once
// Where the session keeps its state files, and the one rule for names that come from outside
// the program (slot numbers, debug-server requests): they stay inside the state folder.
#include <string>

namespace tolvane {

// A name from outside the program joined to the state folder. The name must be a plain file
// name: not empty, no '/', '\' or NUL, neither "." nor "..". Anything else is refused with a
// one-line reason, so no request can reach a file outside the folder.
bool resolve_state_path(const std::string& folder, const std::string& name, std::string* path, std::string* error);

// An entry of the state folder about to be read: anything but a link, or a link that leads to
// a file inside the folder. A link planted there that leads elsewhere is refused with a
// one-line reason, so no state is read from outside the folder.
bool state_entry_inside(const std::string& folder, const std::string& path, std::string* error);

// The state files of one session: with a state folder (--state-dir) "state<n>", "suspend.state"
// and "suspend.pending" inside it; without one, beside the cartridge image with its extension
// replaced (game.gba: game.state3, game.suspend.state, game.suspend.pending).
class StateFiles {
public:
    StateFiles(const std::string& state_dir, const std::string& rom_path);

    // The folder every state file lives in ("." when the cartridge path has none).
    const std::string& folder() const { return folder_; }
    bool has_state_dir() const { return state_dir_; }
    bool slot_path(int slot, std::string* path, std::string* error) const;
    std::string suspend_state_path() const;
    std::string suspend_marker_path() const;

private:
    std::string in_folder(const std::string& name) const;

    std::string folder_;
    std::string stem_;  // the cartridge's file name without its extension
    bool state_dir_ = false;
};

} // namespace tolvane
