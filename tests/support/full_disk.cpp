// Loaded into the program by a test (LD_PRELOAD) to stand for a full disk: every write to an
// ordinary file below the folder $FULL_DISK_FOLDER fails with ENOSPC, as it would on a disk
// with no room left; everything else is written as usual.
#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool on_the_full_disk(int fd) {
    const char* folder = std::getenv("FULL_DISK_FOLDER");
    if (!folder || !*folder) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = 0;
    const std::size_t len = std::strlen(folder);
    return std::strncmp(path, folder, len) == 0 && path[len] == '/';
}

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (size > 0 && on_the_full_disk(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, size);
}

extern "C" ssize_t writev(int fd, const struct iovec* iov, int count) {
    static const auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    if (on_the_full_disk(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, iov, count);
}
