// Settings files: a reader that tells a missing file from an unreadable one, exclusive
// creation of new files, and the user's settings folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace tolvane::platform {

FileReadResult read_settings_file(const fs::path& path, std::string* out, uint64_t max_size, std::string* reason) {
    out->clear();
    struct stat st {};
    // Asking stat first is what separates ENOENT from other errors. A dangling symlink also counts
    // as missing, because stat follows links.
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        if (reason) *reason = "cannot open " + path.string() + ": " + std::strerror(err);
        return err == ENOENT ? FileReadResult::missing : FileReadResult::failed;
    }
    if (!S_ISREG(st.st_mode)) {
        if (reason) *reason = "not a regular file: " + path.string();
        return FileReadResult::failed;
    }
    std::vector<uint8_t> bytes;
    if (read_file_bounded(path, &bytes, max_size) != ReadStatus::ok) {
        if (reason) *reason = "cannot read " + path.string();
        return FileReadResult::failed;
    }
    out->assign(bytes.begin(), bytes.end());
    return FileReadResult::ok;
}

// O_EXCL refuses any existing name, even a symlink, so the unlink on failure can only hit a file
// this call created.
bool create_file_exclusive(const fs::path& path, const void* data, std::size_t size, std::string* reason) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (reason) *reason = "cannot create " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    std::size_t left = size;
    bool ok = true;
    while (left > 0) {
        // A write may take only part: with 10 bytes left and 4 written, p moves on 4 and the loop
        // retries the other 6.
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= std::size_t(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    // Saved here because close and unlink may overwrite the errno of a failed write or fsync.
    const int err = errno;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        // A half-written file must not pass for a good one later.
        ::unlink(path.c_str());
        if (reason) *reason = "cannot write " + path.string() + ": " + std::strerror(err);
        return false;
    }
    fs::path dir = path.parent_path();
    fsync_path(dir.empty() ? fs::path(".") : dir, true);
    return true;
}

fs::path user_config_dir(const std::string& program) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return fs::path(xdg) / program;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return fs::path(home) / ".config" / program;
    return {};
}

fs::path user_state_dir(const std::string& program) {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && xdg[0] == '/') return fs::path(xdg) / program;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return fs::path(home) / ".local" / "state" / program;
    return {};
}

bool ensure_private_dir(const fs::path& dir, std::string* reason) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    // Each missing folder is made 0700 by mkdir itself, so none is ever open to others, not
    // even for a moment; folders that exist keep their modes.
    std::vector<fs::path> missing;
    // Walks up to the nearest existing folder: for /a/b/c with only /a present it collects c, then
    // b, and the reverse loop below makes b before c.
    for (fs::path p = dir.lexically_normal(); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may have made the folder meanwhile; the
        // directory check after the loop catches a plain file of that name.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            if (reason) *reason = "cannot create " + dir.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!fs::is_directory(dir, ec)) {
        if (reason) *reason = "cannot create " + dir.string() + ": " + std::strerror(ENOTDIR);
        return false;
    }
    return true;
}

fs::path settings_folder(const fs::path& program_dir, const std::string& program, const std::vector<std::string>& carried) {
    std::error_code ec;
    const fs::path here = program_dir.empty() ? fs::path(".") : program_dir;
    if (fs::is_regular_file(here / "config.ini", ec)) return here;
    const fs::path user = user_config_dir(program);
    if (user.empty() || !ensure_private_dir(user)) return here;
    for (const std::string& name : carried) {
        const fs::path from = here / name, to = user / name;
        // A file already in the user's folder wins, so later starts never overwrite it with the
        // program's copy.
        if (fs::exists(to, ec) || !fs::is_regular_file(from, ec)) continue;
        std::vector<uint8_t> bytes;
        if (read_file_bounded(from, &bytes, 16u << 20) == ReadStatus::ok)
            durable_replace(to, bytes.data(), bytes.size());
    }
    return user;
}

// Uses the same config.ini test as settings_folder so both agree, but creates nothing and returns
// an empty path when neither variable is absolute.
fs::path state_folder(const fs::path& program_dir, const std::string& program) {
    std::error_code ec;
    const fs::path here = program_dir.empty() ? fs::path(".") : program_dir;
    if (fs::is_regular_file(here / "config.ini", ec)) return here;
    return user_state_dir(program);
}

bool folder_writable(const fs::path& dir) {
    struct stat st {};
    const fs::path d = dir.empty() ? fs::path(".") : dir;
    if (::stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // For root, access grants writing whatever the mode, so the owner's write bit is tested too: a
    // 0555 folder is refused even then.
    return (st.st_mode & S_IWUSR) != 0 && ::access(d.c_str(), W_OK) == 0;
}

} // namespace tolvane::platform
