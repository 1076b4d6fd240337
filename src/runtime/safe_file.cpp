/*
 * Puts finished files in place of old ones and writes buffers through to the disk. A caller first
 * writes its data under a temporary name, then has that file moved over the target, with a backup
 * step when the direct rename is refused. Nothing here throws for a file system error: the outcome
 * is in the return value and the optional text.
 */
#include "runtime/safe_file.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace tolvane::debug {
namespace {

void sync_folder_of(const std::string& path) {
    // A bare name such as "game.sav" has an empty parent, so the current folder is flushed
    // instead.
    fs::path dir = fs::path(path).parent_path();
    tolvane::platform::fsync_path(dir.empty() ? fs::path(".") : dir, true);
}

void sync_file(const std::string& path) {
    tolvane::platform::fsync_path(path, false);
}

} // namespace

bool replace_file_preserving(const std::string& src, const std::string& dst, std::string* err) {
    // The rename is only as durable as the bytes behind it.
    sync_file(src);
    std::error_code e1;
    fs::rename(src, dst, e1);
    if (!e1) {
        sync_folder_of(dst);
        return true;
    }
    const std::string bak = dst + ".bak";
    std::error_code ignored;
    // A leftover backup is cleared so that the rename to this name finds it free; with no target
    // to move aside, the second rename is simply a retry.
    fs::remove(bak, ignored);
    std::error_code exists_ec;
    const bool had_target = fs::exists(dst, exists_ec) && !exists_ec;
    bool moved_aside = false;
    if (had_target) {
        std::error_code aside_ec;
        fs::rename(dst, bak, aside_ec);
        if (aside_ec) {
            // The first rename's reason is reported, as no second one was tried.
            if (err) *err = "cannot replace " + dst + " (" + e1.message() + "); new data kept in " + src;
            return false;
        }
        moved_aside = true;
    }
    std::error_code e2;
    fs::rename(src, dst, e2);
    if (!e2) {
        fs::remove(bak, ignored);
        sync_folder_of(dst);
        return true;
    }
    bool back_failed = false;
    if (moved_aside) {
        std::error_code back_ec;
        fs::rename(bak, dst, back_ec);
        back_failed = bool(back_ec);
    }
    if (err) {
        *err = "cannot replace " + dst + " (" + e2.message() + "); new data kept in " + src;
        if (back_failed) *err += ", previous copy in " + bak;
    }
    sync_folder_of(dst);
    return false;
}

WriteFileResult write_file_synced(const std::string& path, const void* data, std::size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return WriteFileResult::open_failed;
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t left = size;
    // write may take only part: of 10000 bytes, 4096 taken leaves 5904 for the next round. Size 0
    // skips the loop and yields an empty file.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return WriteFileResult::write_failed;
        }
        p += n;
        left -= std::size_t(n);
    }
    // Both calls run before the verdict, so the descriptor is closed even when the flush fails.
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    return synced && closed ? WriteFileResult::ok : WriteFileResult::write_failed;
}

} // namespace tolvane::debug
