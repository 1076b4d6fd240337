#pragma once
// Keeps the cartridge's save memory in a file: loaded before the first guest instruction,
// written back shortly after the game stops writing, and once more at shutdown. Every write goes
// through a synced temporary file and a safe rename; a file that would shrink is copied aside
// first.
#include <cstdint>
#include <string>

#include "runtime/session/config_save_type.h"

namespace gba {
class GbaSave;
}

namespace tolvane {

enum BatteryWriteResult : int { kBatteryNothing = 0, kBatteryWritten = 1, kBatteryFailed = 2 };

class BatterySave {
public:
    // Frames without a guest write before the image is written, and the longest a dirty
    // image waits while the game keeps writing.
    static constexpr uint64_t kQuietFrames = 60;
    static constexpr uint64_t kMaxDirtyFrames = 600;

    BatterySave(gba::GbaSave& save, bool quiet) : save_(save), quiet_(quiet) {}

    // Configures the save memory for the resolved type and loads the file. An empty
    // *save_path becomes the ROM path with the extension ".sav" (stored back). False with the
    // one-line reason when the file cannot be read, does not fit or is refused; the session
    // must then stop before the game runs, so the file is never overwritten.
    bool load(const SaveConfiguration& config, const std::string& rom_path, std::string* save_path,
              std::string* reason);

    // Writes the image when the save memory is dirty. Prints its own lines.
    int flush();

    // Once per emulated frame with the frame counter: the debounced writer. The result of the
    // write it made, kBatteryNothing when it made none.
    int tick(uint64_t frame);

    const std::string& path() const { return path_; }
    void set_path(const std::string& path) { path_ = path; }

private:
    gba::GbaSave& save_;
    bool quiet_;
    std::string path_;
    bool tracking_ = false;
    uint64_t first_dirty_frame_ = 0;
    uint64_t last_change_frame_ = 0;
    uint64_t seen_counter_ = 0;
};

} // namespace tolvane
