// What a path is (kind, owner, permission bits), the size of an open file and file removal.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace tolvane::platform {

// Nothing is written to out until stat succeeds, so a failure leaves it untouched; out must not be
// null.
bool path_facts(const std::filesystem::path& path, PathFacts* out, std::string* reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (reason) *reason = std::strerror(errno);
        return false;
    }
    out->regular = S_ISREG(st.st_mode);
    out->directory = S_ISDIR(st.st_mode);
    out->owned_by_us = st.st_uid == ::geteuid();
    out->owner_may_write = (st.st_mode & S_IWUSR) != 0;
    // Either bit is enough: 0664 gives true through the group, 0644 gives false.
    out->others_may_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    out->mode = uint32_t(st.st_mode & 07777);
    return true;
}

bool open_file_size(std::FILE* file, uint64_t* size) {
    struct stat st {};
    // Bytes still in the stream's stdio buffer are not counted. A negative size would become huge
    // in the unsigned cast.
    if (!file || ::fstat(::fileno(file), &st) != 0 || st.st_size < 0) return false;
    *size = uint64_t(st.st_size);
    return true;
}

// The || reads errno only after unlink has failed, so an older ENOENT cannot count.
bool remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

} // namespace tolvane::platform
