/*
 * Chooses paths for a cartridge's save and states, and finds rescued saves newer than the current
 * one. Configured paths pass through unchanged; a single decision about the cartridge's folder
 * then fills whichever is empty. File system errors in this code's own calls go into error codes
 * and lead to a fallback or a skipped entry.
 */
#include "runtime/session/save_location.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace tolvane {

std::string program_state_folder(const std::string& program_path) {
    std::error_code ec;
    const fs::path program = program_path.empty() ? fs::path() : fs::absolute(program_path, ec);
    std::string name = fs::path(program_path).stem().string();
    if (name.empty()) name = "tolvane";
    return platform::state_folder(program.parent_path(), name).string();
}

CartridgeFiles cartridge_files(const std::string& rom_path, const std::string& rom_sha1, const std::string& save_path,
                               const std::string& state_dir, const std::string& state_root) {
    CartridgeFiles out;
    out.save_path = save_path;
    out.states_dir = state_dir;
    if (rom_path.empty()) return out;
    const fs::path rom(rom_path);
    const fs::path folder = rom.has_parent_path() ? rom.parent_path() : fs::path(".");
    // One empty path is enough to move. With only save_path configured, the save stays put and
    // just the states go to moved_to.
    const bool move = !state_root.empty() && !rom_sha1.empty() && !platform::folder_writable(folder) &&
                      (save_path.empty() || state_dir.empty());
    if (move) {
        // Keyed by hash, so different cartridges sharing a file name do not share a folder.
        out.moved_to = (fs::path(state_root) / "cartridges" / rom_sha1).string();
        out.unwritable_folder = folder.string();
    }
    if (out.save_path.empty())
        out.save_path = move ? (fs::path(out.moved_to) / (rom.stem().string() + ".sav")).string()
                             : fs::path(rom_path).replace_extension(".sav").string();
    if (out.states_dir.empty() && move) out.states_dir = out.moved_to;
    return out;
}

std::vector<std::string> rescued_saves_newer_than(const std::string& save_path, const std::string& rescue_folder) {
    std::vector<std::pair<fs::file_time_type, std::string>> found;
    if (save_path.empty() || rescue_folder.empty()) return {};
    std::error_code ec;
    const fs::file_time_type saved = fs::last_write_time(save_path, ec);
    // An unreadable time counts as no save, so every matching rescue file qualifies.
    const bool have_save = !ec;
    const std::string prefix = fs::path(save_path).stem().string() + ".";
    // Opening the folder sets ec afresh, so the error from a missing save does not end the loop.
    for (fs::directory_iterator it(rescue_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // For "game.sav" the prefix is "game." and a name needs at least 10 characters:
        // "game.1.sav" passes, "game.sav" does not.
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".sav") != 0)
            continue;
        std::error_code e;
        if (!it->is_regular_file(e)) continue;
        const fs::file_time_type when = it->last_write_time(e);
        if (e || (have_save && when <= saved)) continue;
        found.emplace_back(when, it->path().string());
    }
    // Pairs sort by time first, then by path when times are equal.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

} // namespace tolvane
