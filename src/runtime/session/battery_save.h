#pragma once
// Keeps the cartridge's save memory in a file: loaded before the first guest instruction,
// written back shortly after the game stops writing, and once more at shutdown. Every write goes
// through a synced temporary file of its own name and a safe rename; a file that would shrink
// is copied aside first. A write that fails keeps the image dirty and is retried; what still cannot be written
// at exit goes to a rescue file, and a fatal stop writes it before anything else.
#include <cstdint>
#include <string>
#include <vector>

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
    ~BatterySave();
    BatterySave(const BatterySave&) = delete;
    BatterySave& operator=(const BatterySave&) = delete;

    // Configures the save memory for the resolved type and loads the file. An empty
    // *save_path becomes the ROM path with the extension ".sav" (stored back). A missing file
    // whose last write did not finish is recovered first from its complete ".tmp" or its
    // ".bak" (and says so). False with the one-line reason when the file cannot be read, is
    // not an ordinary file, does not fit or is refused; the session must then stop before the
    // game runs, so the file is never overwritten. A file shorter than the memory is loaded
    // into its start and said so; the first write keeps it as ".bak" first.
    bool load(const SaveConfiguration& config, const std::string& rom_path, std::string* save_path,
              std::string* reason);

    // Writes the image when the save memory is dirty. Prints its own lines. A save that is a
    // symbolic link is written through the link; a read-only save or one that is not an
    // ordinary file is refused, never replaced; the file's mode is kept.
    int flush();

    // Once per emulated frame with the frame counter: the debounced writer. The result of the
    // write it made, kBatteryNothing when it made none.
    int tick(uint64_t frame);

    // Why the last write failed, for the player; empty once a write succeeded again.
    const std::string& failure() const { return failure_; }

    // The folder of rescue files (the per-user state folder). Also arms the fatal-stop rescue:
    // an abort writes a dirty image to the save file, else to a rescue file, before anything
    // else happens.
    void set_rescue_folder(const std::string& folder);
    // Where a rescue file goes when the rescue folder cannot take one, after a unique name
    // beside the save: the state folders, then the system's temporary folder, in this order.
    void set_last_places(std::vector<std::string> folders) { last_places_ = std::move(folders); }
    // At exit, when the save memory is still dirty after the last flush: the image goes to a
    // rescue file under a name of its own, in the first place that takes it (the rescue folder,
    // beside the save, then the last places), and its path is printed. Under a file-size limit
    // smaller than the image, the image less its erased end (which a shorter save file loads
    // as) is written. False when no place took it.
    bool rescue();
    // The async-signal-safe write of the fatal-stop rescue.
    void write_in_emergency() const;

    const std::string& path() const { return path_; }
    void set_path(const std::string& path) { path_ = path; }

private:
    int fail(const std::string& text);
    bool prepare_target(const std::string& target, std::string* error, bool* had_file, unsigned* mode);
    bool back_up_before_writing(const std::string& target, std::size_t image_size);
    void prepare_emergency();
    void remove_stale_temporaries(const std::string& target);
    bool rescue_into(const std::string& folder, bool private_folder, const uint8_t* data, std::size_t size,
                     std::string* file, bool* shortened, std::string* why) const;

    gba::GbaSave& save_;
    bool quiet_;
    std::string path_;
    std::string failure_;
    std::string rescue_folder_;
    std::vector<std::string> last_places_;
    // A temporary a failed replacement left holding the newest image; removed by the next write.
    std::string kept_temporary_;
    bool temporaries_swept_ = false;
    // Prepared for the abort handler, which may not allocate.
    std::string emergency_target_;
    std::string emergency_rescue_;
    bool tracking_ = false;
    uint64_t first_dirty_frame_ = 0;
    uint64_t last_change_frame_ = 0;
    uint64_t seen_counter_ = 0;
    uint64_t short_file_bytes_ = 0; // the loaded file was this much shorter than the memory; kept before a write
};

} // namespace tolvane
