// Files: the one crash-safe writer, the one bounded whole-file reader, and the report writer
// an abort handler may call.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "platform/safe_file.h"
#include "platform/settings.h"

namespace fs = std::filesystem;

namespace tolvane::debug {
namespace {

// Reads and writes whole files so that a crash, a full disk or an unexpected object under the name
// does not pass for success. Durable writes go to a freshly created temporary, are flushed, and
// are then renamed over the target, with the folder flushed so the new name lasts too. Reads check
// the opened descriptor rather than the path, refuse anything but a regular file and enforce a
// size limit before allocating. CheckedFile keeps one descriptor across its ownership check and
// its read. The last writer does the same job with stack buffers and plain system calls, for use
// inside an abort handler.
void sync_folder_of(const std::string& path) {
    fs::path dir = fs::path(path).parent_path();
    // A bare file name has an empty parent, which stands for the current folder.
    tolvane::platform::fsync_path(dir.empty() ? fs::path(".") : dir, true);
}

} // namespace

// Tries a plain rename first, then moves the old target aside and tries again, then puts it back.
// On failure src is left in place and err names it, so deleting it is the caller's decision.
bool replace_file_preserving(const std::string& src, const std::string& dst, std::string* err) {
    // The rename is only as durable as the bytes behind it.
    tolvane::platform::fsync_path(src, false);
    std::error_code e1;
    fs::rename(src, dst, e1);
    if (!e1) {
        sync_folder_of(dst);
        return true;
    }
    const std::string bak = dst + ".bak";
    std::error_code ignored;
    std::error_code exists_ec;
    // If the check itself fails, the target counts as absent and nothing is moved or deleted on a
    // guess.
    const bool had_target = fs::exists(dst, exists_ec) && !exists_ec;
    // With the target gone, an older backup may be the only copy of the previous content: it
    // is dropped only while the target still holds one.
    if (had_target) fs::remove(bak, ignored);
    bool moved_aside = false;
    if (had_target) {
        std::error_code aside_ec;
        fs::rename(dst, bak, aside_ec);
        if (aside_ec) {
            if (err) *err = "cannot replace " + dst + " (" + e1.message() + "); new data kept in " + src;
            return false;
        }
        moved_aside = true;
    }
    std::error_code e2;
    fs::rename(src, dst, e2);
    if (!e2) {
        // Reached only once dst holds the new content, so the backup has nothing left to protect.
        fs::remove(bak, ignored);
        sync_folder_of(dst);
        return true;
    }
    bool back_failed = false;
    if (moved_aside) {
        std::error_code back_ec;
        // Undo the move so that dst has its previous content again. If that fails too, the message
        // tells where the old copy is.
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

namespace {

constexpr std::size_t kUniqueLetters = 6;
constexpr char kUniqueAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// Random enough to keep two writers (and anything planted ahead of time) apart; the exclusive
// creation is what makes a name ours.
std::string unique_letters() {
    unsigned char bytes[kUniqueLetters] = {};
    if (::getentropy(bytes, sizeof bytes) != 0) {
        // Fallback for when the system gives no random bytes: the process id mixed with the clock
        // seeds a simple generator that supplies one byte a step.
        uint64_t v = uint64_t(::getpid()) * 0x9E3779B97F4A7C15ull ^ tolvane::platform::monotonic_ns();
        for (unsigned char& b : bytes) {
            b = uint8_t(v);
            v = v * 6364136223846793005ull + 1442695040888963407ull;
        }
    }
    std::string text;
    // The subtraction leaves out the terminating zero, so there are 36 letters: byte 100 gives
    // index 28, which is '2'.
    for (unsigned char b : bytes) text.push_back(kUniqueAlphabet[b % (sizeof kUniqueAlphabet - 1)]);
    return text;
}

// Takes over fd and closes it on every path. On write_failed errno still holds the cause, which
// durable_replace puts into its message.
WriteFileResult write_all_and_close(int fd, const void* data, std::size_t size, bool flush) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close may change errno, so the cause is kept across it.
            const int err = errno;
            ::close(fd);
            errno = err;
            return WriteFileResult::write_failed;
        }
        // write may accept fewer bytes than asked; the loop goes on with the rest.
        p += n;
        left -= std::size_t(n);
    }
    // A close that fails also fails the write, since some file systems report a lost write only
    // there. If fsync failed first, its errno is the one reported.
    const bool synced = !flush || ::fsync(fd) == 0;
    const int err = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced) errno = err;
    return synced && closed ? WriteFileResult::ok : WriteFileResult::write_failed;
}

} // namespace

// Flushes the contents only. The folder entry is made durable later, by replace_file_preserving.
WriteFileResult write_file_synced(const std::string& path, const void* data, std::size_t size, bool flush) {
    // Whatever sits under the name (a temporary left by a crash, a link or a pipe planted there)
    // is removed, never written through, and the file is made afresh. Should something appear
    // between the two calls, the exclusive creation fails instead of following it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return WriteFileResult::open_failed;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return WriteFileResult::open_failed;
    return write_all_and_close(fd, data, size, flush);
}

// The file is created beside the target, so a later rename stays within one folder. tmp_path
// receives the last name tried even on failure, but after a failed write that file is already
// gone.
WriteFileResult write_unique_temp(const std::string& target, const void* data, std::size_t size, std::string* tmp_path,
                                  bool flush) {
    int fd = -1;
    std::string name;
    for (int attempt = 0; attempt < 32 && fd < 0; ++attempt) {
        name = target + ".tmp-" + unique_letters();
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Only a name already taken is worth another try; a missing folder or a full disk would
        // fail the same way 32 times.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (tmp_path) *tmp_path = name;
    if (fd < 0) return WriteFileResult::open_failed;
    const WriteFileResult r = write_all_and_close(fd, data, size, flush);
    if (r != WriteFileResult::ok) {
        const int err = errno;
        ::unlink(name.c_str());
        errno = err;
    }
    return r;
}

// Recognises names made by write_unique_temp, so the ".tmp-" part and the letter count must match
// there. For base "save.dat" it accepts "save.dat.tmp-a1b2c3", 8 + 5 + 6 = 19 characters.
bool is_unique_temp_name(const std::string& name, const std::string& base) {
    const std::string head = base + ".tmp-";
    if (name.size() != head.size() + kUniqueLetters || name.compare(0, head.size(), head) != 0) return false;
    // The zero byte is tested separately because strchr finds the terminator of the alphabet and
    // would accept it.
    for (std::size_t i = head.size(); i < name.size(); ++i)
        if (name[i] == 0 || !std::strchr(kUniqueAlphabet, name[i])) return false;
    return true;
}

} // namespace tolvane::debug

namespace tolvane::platform {

// The largest file this process may write; the maximum value stands for both no limit and a limit
// that cannot be read.
uint64_t file_size_limit() {
    struct rlimit r {};
    if (::getrlimit(RLIMIT_FSIZE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return uint64_t(r.rlim_cur);
}

fs::path temp_folder(const PlatformSettings& settings) {
    const auto& t = settings.tmpdir.text();
    // Only an absolute path is taken, since a relative one would change meaning with the current
    // folder.
    if (t && !t->empty() && (*t)[0] == '/') return *t;
    return "/tmp";
}

bool fsync_path(const fs::path& path, bool directory) {
    // A read-only descriptor is enough for fsync, and a folder cannot be opened for writing at
    // all. With directory set, anything that is not a folder is refused.
    int fd = ::open(path.c_str(), directory ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Creates a real file instead of reading permission bits, so a read-only mount or a full disk
// shows up as well.
bool probe_writable_dir(const fs::path& dir) {
    const fs::path probe = dir / (".probe-" + std::to_string(::getpid()));
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(probe.c_str(), flags, 0600);
    // A probe left by an earlier process of the same id (or anything planted under its name)
    // is removed, never written through, and the creation tried once more.
    if (fd < 0 && errno == EEXIST && ::unlink(probe.c_str()) == 0) fd = ::open(probe.c_str(), flags, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// After a failure the temporary is removed and reason, if given, says why. The target is replaced
// by a rename, so readers see the old content or the new, not a half-written file.
bool durable_replace(const fs::path& target, const void* data, std::size_t size, std::string* reason) {
    fs::path tmp = target;
    tmp += ".tmp";
    switch (debug::write_file_synced(tmp.string(), data, size)) {
    case debug::WriteFileResult::ok: break;
    case debug::WriteFileResult::open_failed:
        // Relies on write_file_synced leaving errno as the failing call set it.
        if (reason) *reason = "cannot create " + tmp.string() + ": " + std::strerror(errno);
        return false;
    case debug::WriteFileResult::write_failed:
        if (reason) *reason = "cannot write " + tmp.string() + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    std::string why;
    if (!debug::replace_file_preserving(tmp.string(), target.string(), &why)) {
        // The caller still holds the bytes; nothing is left behind for it.
        ::unlink(tmp.c_str());
        // The temporary has just been deleted, so the part of the message pointing to it is cut
        // off. The searched text must stay the same as in replace_file_preserving; if it is not
        // found, the whole message is kept.
        if (reason) *reason = why.substr(0, why.find("; new data kept in "));
        return false;
    }
    return true;
}

// size_out is filled for any regular file, even one over the limit. out is untouched when the file
// is refused, and emptied when the read falls short, so partial content is not handed on.
ReadStatus read_regular_file_bounded(const fs::path& path, std::vector<uint8_t>* out, uint64_t max_size,
                                     uint64_t* size_out, std::string* reason) {
    auto why = [reason](std::string text) {
        if (reason) *reason = std::move(text);
    };
    // Without O_NONBLOCK, opening a pipe that has no writer would wait here before its type could
    // be checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why(std::strerror(errno));
        return ReadStatus::open_failed;
    }
    struct stat st {};
    ReadStatus result = ReadStatus::ok;
    // Asking the descriptor examines the very file that will be read, even if the path is changed
    // meanwhile.
    if (::fstat(fd, &st) != 0) {
        why(std::strerror(errno));
        result = ReadStatus::size_failed;
    } else if (!S_ISREG(st.st_mode)) {
        why(S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file");
        result = ReadStatus::not_regular;
    } else {
        const uint64_t size = uint64_t(st.st_size);
        if (size_out) *size_out = size;
        // Checked before the buffer is sized, so a huge file costs no memory. A size equal to
        // max_size is accepted.
        if (size > max_size) {
            why("too large (" + std::to_string(size) + " bytes, at most " + std::to_string(max_size) + ")");
            result = ReadStatus::too_large;
        } else {
            // The size is fixed at this point; bytes appended during the read are not picked up.
            out->assign(std::size_t(size), 0);
            std::size_t got = 0;
            int read_errno = 0;
            while (got < out->size()) {
                const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) read_errno = errno;
                // A return of 0 is the end of the file. read_errno then stays 0, which picks the
                // "became shorter" message below instead of a system error.
                if (n <= 0) break;
                got += std::size_t(n);
            }
            if (got != out->size()) {
                out->clear();
                why(read_errno ? std::strerror(read_errno) : "the file became shorter while it was read");
                result = ReadStatus::short_read;
            }
        }
    }
    ::close(fd);
    return result;
}

ReadStatus read_file_bounded(const fs::path& path, std::vector<uint8_t>* out, uint64_t max_size, uint64_t* size_out) {
    return read_regular_file_bounded(path, out, max_size, size_out, nullptr);
}

// Accepts r, w and a with an optional b; "r+" and the like are refused with EINVAL. On null, errno
// and reason both describe the failure. The caller closes the stream.
std::FILE* open_regular_file(const fs::path& path, const char* mode, std::string* reason) {
    const std::string m = mode ? mode : "";
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (m == "r" || m == "rb") flags |= O_RDONLY;
    else if (m == "w" || m == "wb") flags |= O_WRONLY | O_CREAT | O_TRUNC;
    else if (m == "a" || m == "ab") flags |= O_WRONLY | O_CREAT | O_APPEND;
    else {
        if (reason) *reason = "unsupported open mode";
        errno = EINVAL;
        return nullptr;
    }
    // Non-blocking only for the open itself: a pipe with no reader fails at once (ENXIO) instead
    // of waiting for one, and one with a reader is refused by the check below.
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        if (reason) *reason = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const int status = regular ? ::fcntl(fd, F_GETFL) : -1;
    // Blocking mode is restored before stdio takes over, as the callers expect ordinary reads and
    // writes. Once fdopen succeeds, fclose closes the descriptor as well.
    std::FILE* f = regular && status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0 ? ::fdopen(fd, mode) : nullptr;
    if (!f) {
        // Saved because close may change it. A file of the wrong type made no call fail, so EINVAL
        // is given instead.
        const int err = regular ? errno : EINVAL;
        if (reason) *reason = regular ? std::strerror(err) : (S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file");
        ::close(fd);
        errno = err;
    }
    return f;
}

// Writes straight into path with no temporary and no flush to disk, so a failure part way leaves
// path shortened; durable_replace is the one that keeps the old content.
bool write_regular_file(const fs::path& path, const void* data, std::size_t size, std::string* reason) {
    std::FILE* f = open_regular_file(path, "wb", reason);
    if (!f) return false;
    // With size 0, data may be null and the result is an empty file.
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    const int write_errno = errno;
    // stdio may hold bytes back until fclose, so a full disk can show only here. The earlier errno
    // is kept for the case where fwrite had already failed.
    const bool closed = std::fclose(f) == 0;
    if (!(written && closed) && reason) *reason = std::strerror(written ? errno : write_errno);
    return written && closed;
}

// Turns each status into a message naming the path; only failures to open or examine the file add
// the system's own reason.
bool read_file(const fs::path& path, std::vector<uint8_t>* out, uint64_t max_size, std::string* reason) {
    std::string why;
    const ReadStatus st = read_regular_file_bounded(path, out, max_size, nullptr, &why);
    if (st == ReadStatus::ok) return true;
    if (reason) {
        switch (st) {
        case ReadStatus::open_failed:
        case ReadStatus::size_failed: *reason = "cannot read " + path.string() + ": " + why; break;
        case ReadStatus::too_large: *reason = "file too large: " + path.string(); break;
        case ReadStatus::not_regular: *reason = "not a regular file: " + path.string(); break;
        default: *reason = "short read of " + path.string(); break;
        }
    }
    return false;
}

// ---- files checked before they are used -----------------------------------------------------

CheckedFile::~CheckedFile() { close(); }

// May be called repeatedly: -1 marks that no file is held, and the destructor and open both go
// through here.
void CheckedFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Drops the file held before, so after a failed open the object holds none. fd_ is set only once
// the file has passed the check.
bool CheckedFile::open(const fs::path& path, std::string* reason) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a link;
        // links in the folders above it are still followed.
        if (reason) *reason = errno == ELOOP ? "is a link" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (reason) *reason = "not a regular file";
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

// Examines the held descriptor, so the answer is about the same file read_all reads, even if the
// path is replaced in between.
bool CheckedFile::private_to_us(std::string* reason) const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        if (reason) *reason = "cannot be examined";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        if (reason) *reason = "is owned by another user";
        return false;
    }
    // Either write bit is enough to refuse: mode 0664 fails, 0644 passes.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        if (reason) *reason = "is writable by others";
        return false;
    }
    return true;
}

bool CheckedFile::read_all(std::vector<uint8_t>* out, uint64_t max_size, std::string* reason) const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        if (reason) *reason = "cannot be examined";
        return false;
    }
    if (uint64_t(st.st_size) > max_size) {
        if (reason) *reason = "too large";
        return false;
    }
    out->assign(std::size_t(st.st_size), 0);
    std::size_t got = 0;
    while (got < out->size()) {
        // pread takes its offset explicitly and leaves the file position alone, so every call
        // reads from the start.
        const ssize_t n = ::pread(fd_, out->data() + got, out->size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    if (got != out->size()) {
        out->clear();
        if (reason) *reason = "the file became shorter while it was read";
        return false;
    }
    return true;
}

// ---- writing from an abort handler -------------------------------------------------------
namespace {

// Text building with nothing but stores: no allocation, no locale, no stdio.
size_t put_text(char* buf, size_t pos, size_t cap, const char* s) {
    while (*s && pos + 1 < cap) buf[pos++] = *s++;
    // The loop stops one short of cap to leave room for this zero; longer text is cut off.
    buf[pos] = 0;
    return pos;
}

// Digits come out lowest first and are copied back in reverse: 407 is stored as 7, 0, 4. The do
// loop makes 0 print as one digit.
size_t put_num(char* buf, size_t pos, size_t cap, long long v) {
    char digits[24];
    int n = 0;
    const bool neg = v < 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose positive value
    // does not fit the signed type.
    unsigned long long u = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        digits[n++] = char('0' + u % 10);
        u /= 10;
    } while (u && n < 23);
    if (neg && pos + 1 < cap) buf[pos++] = '-';
    while (n > 0 && pos + 1 < cap) buf[pos++] = digits[--n];
    buf[pos] = 0;
    return pos;
}

} // namespace

// Uses only calls that POSIX allows in a signal handler, so nothing here may allocate, lock or use
// stdio. It gives no reason for a failure, just false.
bool write_file_from_signal_handler(const char* path, const char* data, std::size_t size, uint64_t sequence) {
    if (!path || !*path) return false;
    char tmp[4096];
    // For path "report.txt", process 812 and sequence 3, the temporary is "report.txt.812.3.tmp".
    // It sits beside the target so that the rename stays in one folder.
    size_t p = put_text(tmp, 0, sizeof tmp, path);
    p = put_text(tmp, p, sizeof tmp, ".");
    p = put_num(tmp, p, sizeof tmp, static_cast<long long>(getpid()));
    p = put_text(tmp, p, sizeof tmp, ".");
    p = put_num(tmp, p, sizeof tmp, static_cast<long long>(sequence));
    put_text(tmp, p, sizeof tmp, ".tmp");
    // The same fresh, exclusive creation as the ordinary writer.
    if (::unlink(tmp) != 0 && errno != ENOENT) return false;
    const int fd = ::open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t off = 0;
    bool ok = true;
    while (off < size) {
        const ssize_t n = ::write(fd, data + off, size - off);
        // Any failed write ends the attempt; the descriptor is still closed and the temporary
        // removed below.
        if (n <= 0) {
            ok = false;
            break;
        }
        off += size_t(n);
    }
    if (::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    // The rename happens only after write, fsync and close have all succeeded, so an incomplete
    // report does not replace an earlier one.
    if (ok && ::rename(tmp, path) == 0) return true;
    ::unlink(tmp);
    return false;
}

} // namespace tolvane::platform
