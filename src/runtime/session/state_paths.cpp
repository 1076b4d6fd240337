/*
 * Builds state file paths and checks where links lead. StateFiles fixes its folder and stem once,
 * in the constructor, and its path methods then pass a composed name through resolve_state_path.
 * That function works on the text alone, while state_entry_inside looks at the disk and follows
 * links.
 */
#include "runtime/session/state_paths.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace tolvane {

bool resolve_state_path(const std::string& folder, const std::string& name, std::string* path, std::string* error) {
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (name.empty()) return refuse("state name is empty");
    if (name.find('\0') != std::string::npos) return refuse("state name holds a NUL character, which no file name may hold");
    // The length 3 is needed because the set itself holds a NUL, at which a plain C string would
    // end.
    const bool separator = name.find_first_of(std::string("/\\\0", 3)) != std::string::npos;
    // Without a separator the name is one path component: only "." and ".." could leave the
    // folder.
    if (separator || name == "." || name == "..")
        return refuse("state name must be a plain file name inside the state folder: " + name);
    if (path) *path = (fs::path(folder.empty() ? "." : folder) / name).string();
    return true;
}

bool state_entry_inside(const std::string& folder, const std::string& path, std::string* error) {
    std::error_code ec;
    // The entry itself is examined, not what it points to; one that does not exist is no link and
    // passes.
    if (!fs::is_symlink(path, ec)) return true;
    const fs::path inside = fs::weakly_canonical(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    // The link is followed by hand: a link to nothing (a file a write would create) is judged by
    // where it leads, which weakly_canonical alone would not follow.
    auto is_link = [](const fs::path& p) {
        std::error_code missing;
        return fs::is_symlink(fs::symlink_status(p, missing));
    };
    fs::path at = path;
    // The hop limit ends a loop of links. If a link remains after 40 hops, the target stays empty
    // and the entry is refused.
    for (int hop = 0; hop < 40 && !ec && is_link(at); ++hop) {
        const fs::path to = fs::read_symlink(at, ec);
        // A relative link counts from the folder that holds the link, not from the working
        // directory.
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    const fs::path target = ec || is_link(at) ? fs::path() : fs::weakly_canonical(at, ec);
    if (!ec && !target.empty()) {
        // Component by component: "states-old" does not lie inside "states".
        auto t = target.begin();
        bool under = true;
        for (auto f = inside.begin(); f != inside.end() && under; ++f, ++t)
            under = t != target.end() && *t == *f;
        // At least one component must remain after the folder's own: for /s, /s/a passes but /s
        // itself does not.
        if (under && t != target.end()) return true;
    }
    if (error) *error = "state file " + path + " is a link that leads outside the state folder";
    return false;
}

StateFiles::StateFiles(const std::string& state_dir, const std::string& rom_path) {
    state_dir_ = !state_dir.empty();
    if (state_dir_) {
        folder_ = state_dir;
        // With a state folder the stem stays empty, since those names do not use it.
        return;
    }
    const fs::path rom(rom_path);
    folder_ = rom.has_parent_path() ? rom.parent_path().string() : std::string(".");
    stem_ = rom.stem().string();
}

// A refused name gives an empty path, and the reason is dropped.
std::string StateFiles::in_folder(const std::string& name) const {
    std::string path;
    return resolve_state_path(folder_, name, &path, nullptr) ? path : std::string();
}

bool StateFiles::slot_path(int slot, std::string* path, std::string* error) const {
    const std::string n = std::to_string(slot);
    return resolve_state_path(folder_, state_dir_ ? "state" + n : stem_ + ".state" + n, path, error);
}

std::string StateFiles::suspend_state_path() const {
    return in_folder(state_dir_ ? "suspend.state" : stem_ + ".suspend.state");
}

std::string StateFiles::suspend_marker_path() const {
    return in_folder(state_dir_ ? "suspend.pending" : stem_ + ".suspend.pending");
}

} // namespace tolvane
