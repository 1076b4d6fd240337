/*
 * Provides the Linux layer for clocks, environment access, child processes, loadable libraries,
 * TCP on the loopback address and desktop dialogs. The longest path is the child process:
 * spawn_process finds the program, prepares its descriptors, signals and process group, starts it
 * and hands over to wait_child, which collects output and enforces the deadline and the stop flag.
 * The dialogs sit on top of that path, running zenity or kdialog as a captured child and reading
 * the choice from its exit code and output. The stop flag is kept per thread, so it has to be set
 * on the spawning thread before the spawn.
 */
#include "platform/platform.h"
#include "platform/settings.h"
#include "platform/switches.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <clocale>
#include <cstring>

extern char** environ;

namespace tolvane::platform {
namespace fs = std::filesystem;

// ---- paths -------------------------------------------------------------------------------
fs::path executable_path() {
    std::error_code ec;
    // The error_code overload keeps a failed read from throwing; the caller gets an empty path
    // instead, and executable_dir() is then empty too.
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

fs::path executable_dir() { return executable_path().parent_path(); }

// ---- clocks ------------------------------------------------------------------------------
uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// The deadline is a point on the monotonic_ns() clock, not a duration. 1,500,000,000 becomes 1 s
// and 500,000,000 ns. Because it is absolute, restarting after a signal does not lengthen the
// sleep, and a deadline already past returns at once.
void sleep_until_ns(uint64_t deadline_ns) {
    timespec ts{};
    ts.tv_sec = time_t(deadline_ns / 1000000000ull);
    ts.tv_nsec = long(deadline_ns % 1000000000ull);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void sleep_ns(uint64_t ns) { sleep_until_ns(monotonic_ns() + ns); }

bool local_time(std::time_t t, std::tm* out) { return out && localtime_r(&t, out) != nullptr; }

// ---- environment -------------------------------------------------------------------------
std::optional<std::string> env_get(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// Only the first character counts: unset, "" and "0" are off, but so is "0x1", while "no" is on.
bool env_flag(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] != '\0' && v[0] != '0';
}

bool env_is_set(const char* name) { return std::getenv(name) != nullptr; }

std::optional<long long> env_number(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose: "0x10" is 16, "010" is 8, "10" is 10. The check below refuses
    // a partly read value such as "12ab".
    long long n = std::strtoll(v, &end, 0);
    if (errno != 0 || end == v || *end != '\0') return std::nullopt;
    return n;
}

std::vector<std::string> env_entries() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

// With overwrite false, a variable that already exists keeps its value and setenv still succeeds,
// so true does not prove that the new value is in place.
bool env_set(const char* name, const char* value, bool overwrite) {
    const bool ok = setenv(name, value, overwrite ? 1 : 0) == 0;
    switch_record_follow_set(name);
    return ok;
}

// ---- processes ---------------------------------------------------------------------------
fs::path find_program_in(const std::string& name, const std::string& search_path) {
    if (name.empty()) return {};
    // A name with a slash is taken as a path as it stands and the search path is ignored.
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? fs::path(name) : fs::path();
    std::size_t start = 0;
    // Empty entries are skipped rather than read as the current folder. For "/a::/b" start goes 0,
    // 3, 4: "/a" is tried, the empty entry passed over, then "/b" is tried and the missing colon
    // ends the loop.
    while (start <= search_path.size()) {
        std::size_t colon = search_path.find(':', start);
        std::string dir = search_path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty()) {
            fs::path cand = fs::path(dir) / name;
            // Folders usually carry the execute bit too, so X_OK alone would accept a folder that
            // happens to have the program's name.
            if (access(cand.c_str(), X_OK) == 0 && !fs::is_directory(cand)) return cand;
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return {};
}

fs::path find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Without PATH a bare name cannot be found, but a name with a slash still goes through, since
    // it needs no search.
    if (name.find('/') == std::string::npos && !path) return {};
    return find_program_in(name, path ? path : "");
}

int current_process_id() { return int(::getpid()); }

namespace {

// The search path a child will use: its own PATH entry when it gets an environment.
std::string child_search_path(const SpawnOptions& o) {
    for (const std::string& e : o.environment)
        if (e.rfind("PATH=", 0) == 0) return e.substr(5);
    // An environment without a PATH entry gives an empty search path, not ours; argv[0] must then
    // contain a slash to be found.
    if (!o.environment.empty()) return {};
    const char* path = std::getenv("PATH");
    return path ? path : "";
}

// The stop flag of the children this thread spawns, or null.
thread_local const std::atomic<bool>* t_spawn_stop = nullptr;

// Descriptors the child gets as 0, 1 and 2; -1 keeps ours.
struct ChildStdio {
    // Owns what it holds: the destructor closes each descriptor that is not -1, so the early
    // returns in spawn_process need no cleanup. Whoever closes one earlier must set it back to -1,
    // or it is closed twice.
    int in = -1, out = -1;
    int pipe_read = -1;
    ~ChildStdio() {
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        if (pipe_read >= 0) ::close(pipe_read);
    }
};

bool open_stdio(const SpawnOptions& o, ChildStdio* io) {
    // Capturing wins when an output file is named as well; the file is then not opened.
    if (o.capture_output) {
        int fds[2];
        // Close-on-exec keeps these descriptors out of other programs started meanwhile. The child
        // still gets its streams, because dup2 onto 0, 1 and 2 makes copies without that flag.
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        io->pipe_read = fds[0];
        io->out = fds[1];
    } else if (!o.output_file.empty()) {
        // O_NOFOLLOW makes the open fail when the last part of the path is a link. A file that
        // cannot be opened does not stop the spawn: the output goes to /dev/null instead.
        io->out = ::open(o.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (io->out < 0) io->out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    // A child whose output is redirected reads end of file at once instead of competing for our
    // standard input.
    if (!o.output_file.empty() || o.capture_output) io->in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return true;
}

// Reads until end of file or an error. On a non-blocking descriptor an empty pipe also ends the
// loop, which is what wait_child relies on for its last read.
void read_available(int fd, std::string* out) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out->append(buf, std::size_t(n));
}

// A child asked to end (SIGTERM) is killed when it is still there this long after.
constexpr uint64_t kStopGraceNs = 500'000'000;

// Waits for the child, reading its captured output; kills its process group at the deadline,
// and asks it to end (then kills it after a grace) once the thread's stop flag is raised.
void wait_child(pid_t pid, const SpawnOptions& o, int pipe_read, SpawnResult* r) {
    // A deadline of 0 means no limit. A timeout of 2000 ms sets it 2,000,000,000 ns from now.
    const uint64_t deadline = o.timeout_ms ? monotonic_ns() + uint64_t(o.timeout_ms) * 1000000ull : 0;
    uint64_t kill_at = 0;
    int status = 0;
    bool pipe_open = pipe_read >= 0;
    for (;;) {
        int wait_ms = 50;
        // r->stopped makes this happen once, although the flag stays raised. The negative pid
        // addresses the process group that spawn_process creates when a stop flag or a timeout is
        // set; the child is also signalled by its own pid.
        if (t_spawn_stop && t_spawn_stop->load() && !r->stopped) {
            ::kill(-pid, SIGTERM);
            ::kill(pid, SIGTERM);
            r->stopped = true;
            kill_at = monotonic_ns() + kStopGraceNs;
        }
        // Clearing kill_at sends SIGKILL a single time. The loop goes on, since the child still
        // has to be reaped by waitpid below.
        if (kill_at && monotonic_ns() >= kill_at) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            kill_at = 0;
        }
        if (r->stopped) wait_ms = 5;
        if (deadline) {
            const uint64_t now = monotonic_ns();
            // The deadline takes precedence over a running grace period. SIGKILL cannot be caught,
            // so the blocking waitpid only collects the child; exit_code is left alone and
            // timed_out tells the caller why.
            if (now >= deadline) {
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                r->timed_out = true;
                r->signal = SIGKILL;
                break;
            }
            // Shortens the last wait so the loop wakes just after the deadline. With 12.3 ms left,
            // left is 12 and the wait 13 ms; without the added 1, the final fraction of a
            // millisecond would be spent spinning on waits of 0.
            const uint64_t left = (deadline - now) / 1000000ull;
            if (left < uint64_t(wait_ms)) wait_ms = int(left) + 1;
        }
        // The poll is also the pause of the loop. Output has to be taken while the child runs,
        // because a full pipe would block its writes and it would never exit. At end of file the
        // loop changes to plain sleeps, as poll would otherwise report the closed pipe at once on
        // every pass.
        if (pipe_open) {
            pollfd pfd{pipe_read, POLLIN, 0};
            if (::poll(&pfd, 1, wait_ms) > 0) {
                char buf[4096];
                const ssize_t n = ::read(pipe_read, buf, sizeof buf);
                if (n > 0) r->output.append(buf, std::size_t(n));
                else if (n == 0) pipe_open = false;
            }
        } else {
            // With no pipe to wake the loop, the pause is at most 5 ms, so a short-lived child is
            // noticed soon after it exits.
            sleep_ns(uint64_t(wait_ms < 5 ? wait_ms : 5) * 1000000ull);
        }
        // WNOHANG keeps the loop free to watch the deadline and the stop flag. The exit is checked
        // separately from the pipe, since a process the child started may hold the write end open
        // after the child is gone.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (WIFEXITED(status)) r->exit_code = WEXITSTATUS(status);
            else if (WIFSIGNALED(status)) r->signal = WTERMSIG(status);
            break;
        }
    }
    // The pipe is made non-blocking first: a surviving grandchild may still hold the write end,
    // and a blocking read would then wait for it after the child has ended.
    if (pipe_read >= 0) {
        // What the child wrote before it exited.
        fcntl(pipe_read, F_SETFL, fcntl(pipe_read, F_GETFL) | O_NONBLOCK);
        read_available(pipe_read, &r->output);
    }
}

} // namespace

// Blocks until the child has ended. If it could not be started, started stays false and error
// holds the errno value; an empty argv returns the result as constructed. The child sees argv[0]
// as given, while the file that runs is the one found for it.
SpawnResult spawn_process(const std::vector<std::string>& argv, const SpawnOptions& o) {
    SpawnResult r;
    if (argv.empty()) return r;
    const fs::path prog = find_program_in(argv[0], child_search_path(o));
    if (prog.empty()) {
        r.error = ENOENT;
        return r;
    }
    ChildStdio io;
    if (!open_stdio(o, &io)) {
        r.error = errno;
        return r;
    }

    std::vector<char*> cargv;
    // These arrays only point into argv and o.environment, which outlive the spawn call. The
    // closing null pointer is how the system finds the end of each.
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    std::vector<char*> cenv;
    for (const auto& e : o.environment) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (io.in >= 0) posix_spawn_file_actions_adddup2(&fa, io.in, 0);
    if (io.out >= 0) {
        posix_spawn_file_actions_adddup2(&fa, io.out, 1);
        posix_spawn_file_actions_adddup2(&fa, io.out, 2);
    }
    // The file actions run in the order added, so this must come after the dup2 calls: earlier it
    // would close io.in and io.out before they were copied to 0, 1 and 2.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    const std::string cwd_text = o.cwd.string();
    // The folder changes in the child alone; changing it here would affect the other threads of
    // this process.
    if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd_text.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // What this process ignores for its own writes, the child gets as the system gives it.
    sigset_t defaults;
    // Ignored signals stay ignored across exec, so without this reset a child writing to a closed
    // pipe would get an error instead of being ended by SIGPIPE.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (o.timeout_ms || t_spawn_stop) {
        // Its own process group, so a timeout or a stop also ends what the child started.
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    // posix_spawn returns the error number itself, so rc is what goes into r.error, not errno.
    const int rc = posix_spawn(&pid, prog.c_str(), &fa, &attr, cargv.data(),
                               o.environment.empty() ? environ : cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // Our copy of the write end must go before the wait, or the pipe would never reach end of file
    // while we hold it. The -1 keeps the destructor from closing the number again.
    if (io.out >= 0) {
        ::close(io.out);
        io.out = -1;
    }
    if (rc != 0) {
        r.error = rc;
        return r;
    }
    r.started = true;
    wait_child(pid, o, io.pipe_read, &r);
    return r;
}

// Only the pointer is kept, so the flag must outlive the spawns of this thread or be cleared with
// null first. Other threads may raise it at any time, as it is atomic.
void set_spawn_stop_flag(const std::atomic<bool>* flag) { t_spawn_stop = flag; }

SpawnResult spawn_process(const std::vector<std::string>& argv, uint32_t timeout_ms, bool capture_output,
                          const fs::path& cwd) {
    // The environment stays empty, which means that the child inherits ours.
    SpawnOptions o;
    o.timeout_ms = timeout_ms;
    o.capture_output = capture_output;
    o.cwd = cwd;
    return spawn_process(argv, o);
}

// ---- dynamic libraries -------------------------------------------------------------------
DynamicLibrary::~DynamicLibrary() { close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(other.handle_) {
    // The source gives up the handle; otherwise both destructors would call dlclose on it.
    other.handle_ = nullptr;
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    // Without this test a self-move would close the library and then store its own cleared handle.
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

bool DynamicLibrary::open(const fs::path& path, std::string* reason) {
    // The old library goes first, so a failed load leaves the object empty rather than still
    // holding the previous one; pointers taken from it must no longer be used.
    close();
    // RTLD_NOW resolves functions during the load, so a missing one fails here with a reason
    // instead of at its first call. RTLD_LOCAL keeps the symbols from satisfying later libraries.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_ && reason) {
        const char* e = ::dlerror();
        *reason = e ? e : "dlopen failed";
    }
    return handle_ != nullptr;
}

// dlopen needs a file, so the image is written to a temporary one in folder, loaded through open()
// and unlinked whether or not the load worked. The mapping stays valid after the name is gone.
bool DynamicLibrary::open_image(const std::vector<uint8_t>& image, const fs::path& folder, std::string* reason) {
    close();
    // The loader knows a library by its name: a name is never used twice in a process, or a
    // later load would be handed the earlier library.
    static std::atomic<uint64_t> serial{0};
    // In process 1234 the first two names are .load-1234-0.so and .load-1234-1.so. The atomic
    // counter keeps threads from drawing the same number.
    const fs::path copy = folder / (".load-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) +
                                    dynamic_library_suffix());
    // O_EXCL refuses a name that already exists, so neither an old file nor a link there is
    // written through.
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
        if (reason) *reason = "cannot create " + copy.string() + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    // write may take only part of the data, so the loop continues from done; an interrupted call
    // is repeated and other errors leave done short of the size.
    while (done < image.size()) {
        const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    // close can report a late write error, so it counts as part of the write. A short file is
    // never passed to the loader.
    const bool written = ::close(fd) == 0 && done == image.size();
    const bool loaded = written && open(copy, reason);
    if (!written && reason) *reason = "cannot write " + copy.string();
    ::unlink(copy.c_str());
    return loaded;
}

void* DynamicLibrary::symbol(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

void DynamicLibrary::close() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

const char* dynamic_library_suffix() { return ".so"; }
const char* platform_folder_name() { return "linux-x64"; }

// ---- sockets -----------------------------------------------------------------------------
namespace {
// Port and address are stored in network byte order. The loopback address keeps the socket
// reachable from this machine only.
sockaddr_in loopback_addr(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}
} // namespace

Socket tcp_listen_loopback(uint16_t port, std::string* reason, int backlog, ListenStep* failed_at) {
    auto failed = [&](ListenStep step, const std::string& what, int s) {
        // The message is built before the close, which could overwrite errno.
        if (reason) *reason = what + ": " + std::strerror(errno);
        if (failed_at) *failed_at = step;
        if (s >= 0) ::close(s);
        return kInvalidSocket;
    };
    if (failed_at) *failed_at = ListenStep::none;
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return failed(ListenStep::socket, "socket", -1);
    // SO_REUSEADDR lets a restarted program bind the port while old connections on it are still in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback_addr(port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return failed(ListenStep::bind, "bind 127.0.0.1:" + std::to_string(port), s);
    if (::listen(s, backlog) != 0) return failed(ListenStep::listen, "listen", s);
    return s;
}

// After listening on port 0 this tells which port the system picked. A result of 0 means the query
// failed.
uint16_t socket_local_port(Socket s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

namespace {
// poll on one descriptor, restarted when a signal interrupts it (the time limit starts over).
int poll_one(int fd, short events, int timeout_ms) {
    for (;;) {
        pollfd pfd{fd, events, 0};
        const int pr = ::poll(&pfd, 1, timeout_ms);
        if (pr < 0 && errno == EINTR) continue;
        return pr;
    }
}
} // namespace

// A timeout and an error both return kInvalidSocket; timed_out tells them apart. A negative
// timeout waits without limit.
Socket tcp_accept(Socket listener, int timeout_ms, bool* timed_out) {
    if (timed_out) *timed_out = false;
    const int pr = poll_one(listener, POLLIN, timeout_ms);
    if (pr == 0 && timed_out) *timed_out = true;
    if (pr <= 0) return kInvalidSocket;
    int c = -1;
    do {
        c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (c < 0 && errno == EINTR);
    if (c >= 0) {
        // TCP_NODELAY sends small writes at once instead of holding them back to be merged with
        // later ones.
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return c < 0 ? kInvalidSocket : c;
}

Socket tcp_connect_loopback(uint16_t port, std::string* reason) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return kInvalidSocket;
    sockaddr_in a = loopback_addr(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (reason) *reason = std::string("connect: ") + std::strerror(errno);
        ::close(s);
        return kInvalidSocket;
    }
    return s;
}

// Returns the number of bytes read, 0 when the peer has closed its side, -1 on an error and -2
// when nothing arrived in time.
long socket_recv(Socket s, void* buf, std::size_t size, int timeout_ms) {
    const int pr = poll_one(s, POLLIN, timeout_ms);
    if (pr == 0) return -2;
    if (pr < 0) return -1;
    ssize_t n = -1;
    do {
        n = ::recv(s, buf, size, 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : long(n);
}

// False may come after part of the data has gone out, and the amount is not reported, so the
// stream cannot simply be resumed. The timeout applies to each wait, not to the whole transfer.
bool socket_send_all(Socket s, const void* data, std::size_t size, int timeout_ms) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A peer that stops reading is waited for at most the time given, between its reads.
        if (timeout_ms >= 0 && poll_one(s, POLLOUT, timeout_ms) <= 0) return false;
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. With a time limit,
        // MSG_DONTWAIT makes send take what fits and return: if 60,000 of 100,000 bytes fit, the
        // next pass waits in poll_one and offers the other 40,000.
        ssize_t n = ::send(s, p, size, MSG_NOSIGNAL | (timeout_ms >= 0 ? MSG_DONTWAIT : 0));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;
        }
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// Also true when the peer has closed or the socket has an error, because poll reports those too; a
// read then returns at once without data.
bool socket_ready_now(Socket s) { return s >= 0 && poll_one(s, POLLIN, 0) > 0; }

// ready gets one entry per socket in the same order, all 0 on a timeout or an error. The result is
// the number of sockets with something to report, 0 on a timeout and -1 on an error.
int sockets_wait_readable(const std::vector<Socket>& sockets, std::vector<uint8_t>* ready, int timeout_ms) {
    std::vector<pollfd> fds(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) fds[i] = pollfd{sockets[i], POLLIN, 0};
    int pr = 0;
    do {
        pr = ::poll(fds.data(), nfds_t(fds.size()), timeout_ms);
    } while (pr < 0 && errno == EINTR);
    ready->assign(sockets.size(), 0);
    if (pr <= 0) return pr;
    // Counts hang-ups and errors as ready as well, so the caller reads such a socket and learns of
    // its end.
    for (std::size_t i = 0; i < fds.size(); ++i) (*ready)[i] = fds[i].revents != 0;
    return pr;
}

// Ends both directions but keeps the descriptor, so a thread waiting on the socket wakes up while
// the number cannot yet be reused for something else. socket_close must still follow.
void socket_shutdown(Socket s) {
    if (s >= 0) ::shutdown(s, SHUT_RDWR);
}

void socket_close(Socket s) {
    if (s >= 0) ::close(s);
}

// Tests by binding and letting go again, so the answer holds for that moment only: another process
// can take the port afterwards. INADDR_ANY makes a socket on a single local address count as a
// conflict too.
bool udp_port_free(uint16_t port) {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

bool use_utf8_text_locale() {
    auto utf8 = [] {
        // A null locale only asks for the current name and changes nothing.
        const char* set = std::setlocale(LC_CTYPE, nullptr);
        const std::string name = set ? set : "";
        return name.find("UTF-8") != std::string::npos || name.find("utf8") != std::string::npos ||
               name.find("UTF8") != std::string::npos || name.find("utf-8") != std::string::npos;
    };
    // The user's own locale is preferred and kept if it is UTF-8. Only LC_CTYPE is touched, so
    // number formatting, such as the decimal point, stays as it was.
    if (std::setlocale(LC_CTYPE, "") && utf8()) return true;
    return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
}

bool display_available() {
    if (env_flag("DISPLAY") || env_flag("WAYLAND_DISPLAY")) return true;
    // Without a display server, an SDL driver other than x11 and wayland still counts: "dummy"
    // gives true, "x11" gives false.
    const auto driver = env_get("SDL_VIDEODRIVER");
    return driver && !driver->empty() && *driver != "x11" && *driver != "wayland";
}

// ---- dialogs -----------------------------------------------------------------------------
namespace {
bool dialogs_possible(const PlatformSettings& settings) {
    // is_set(), not on(): the switch disables dialogs even when it is empty or "0".
    if (settings.no_dialog.is_set()) return false;
    return env_flag("DISPLAY") || env_flag("WAYLAND_DISPLAY");
}

// zenity and kdialog exit 1 on cancel; anything else but 0 means the helper itself failed.
DialogResult run_dialog(const std::vector<std::string>& argv) {
    DialogResult res;
    // No timeout, since the user may take as long as they like; the call returns when the helper
    // ends or the thread's stop flag ends it.
    SpawnResult r = spawn_process(argv, 0, true);
    if (!r.started || r.signal != 0 || r.exit_code < 0 || r.exit_code > 1) return res;
    if (r.exit_code == 0) {
        std::string out = r.output;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        // zenity may print warnings before the path; the path is the last line.
        std::size_t nl = out.rfind('\n');
        // "warning\n/tmp/a.txt\n" is first stripped to "warning\n/tmp/a.txt", and the part after
        // the last line break is "/tmp/a.txt". Stripping must come first, or the last line would
        // be empty.
        if (nl != std::string::npos) out = out.substr(nl + 1);
        res.status = out.empty() ? DialogStatus::cancelled : DialogStatus::chosen;
        res.path = out;
    } else {
        res.status = DialogStatus::cancelled;
    }
    return res;
}

std::string joined_patterns(const std::vector<std::string>& patterns) {
    std::string f;
    for (const auto& p : patterns) f += (f.empty() ? "" : " ") + p;
    return f;
}

// zenity's filter: "description | pattern pattern".
void add_zenity_filter(std::vector<std::string>* argv, const std::vector<std::string>& patterns,
                       const std::string& description) {
    if (patterns.empty()) return;
    // Patterns *.png and *.jpg with the description Images give "--file-filter=Images | *.png
    // *.jpg".
    std::string f = "--file-filter=";
    if (!description.empty()) f += description + " | ";
    argv->push_back(f + joined_patterns(patterns));
}

// kdialog's filter: "pattern pattern|description".
std::string kdialog_filter(const std::vector<std::string>& patterns, const std::string& description) {
    std::string f = joined_patterns(patterns);
    // The same input gives "*.png *.jpg|Images" here. Without patterns the description is dropped,
    // as it would describe nothing.
    if (!f.empty() && !description.empty()) f += "|" + description;
    return f;
}
} // namespace

bool dialog_helper_available(const PlatformSettings& settings) {
    return dialogs_possible(settings) && (!find_program("zenity").empty() || !find_program("kdialog").empty());
}

// zenity is preferred and kdialog used only when zenity is not found; a zenity that fails to run
// is not followed by kdialog. The arguments go to the helper without a shell, so a title with
// spaces or quotes needs no escaping.
DialogResult open_file_dialog(const PlatformSettings& settings, const std::string& title,
                              const std::vector<std::string>& patterns,
                              const std::string& description) {
    if (!dialogs_possible(settings)) return {};
    if (!find_program("zenity").empty()) {
        std::vector<std::string> argv{"zenity", "--file-selection", "--title=" + title};
        add_zenity_filter(&argv, patterns, description);
        return run_dialog(argv);
    }
    if (!find_program("kdialog").empty())
        return run_dialog({"kdialog", "--title", title, "--getopenfilename", ".", kdialog_filter(patterns, description)});
    return {};
}

DialogResult save_file_dialog(const PlatformSettings& settings, const std::string& title,
                              const std::string& default_name,
                              const std::vector<std::string>& patterns, const std::string& description) {
    if (!dialogs_possible(settings)) return {};
    if (!find_program("zenity").empty()) {
        std::vector<std::string> argv{"zenity", "--file-selection", "--save", "--title=" + title};
        if (!default_name.empty()) argv.push_back("--filename=" + default_name);
        add_zenity_filter(&argv, patterns, description);
        return run_dialog(argv);
    }
    if (!find_program("kdialog").empty()) {
        // The default name stands in the place of the start path, so "." is passed when there is
        // none, to keep the filter from being taken for it.
        std::vector<std::string> argv{"kdialog", "--title", title, "--getsavefilename",
                                      default_name.empty() ? std::string(".") : default_name};
        if (!patterns.empty()) argv.push_back(kdialog_filter(patterns, description));
        return run_dialog(argv);
    }
    return {};
}

DialogResult select_folder_dialog(const PlatformSettings& settings, const std::string& title,
                                  const std::string& start_folder) {
    if (!dialogs_possible(settings)) return {};
    if (!find_program("zenity").empty()) {
        std::vector<std::string> argv{"zenity", "--file-selection", "--directory", "--title=" + title};
        // zenity starts in the folder of --filename; the trailing slash names the folder itself.
        if (!start_folder.empty())
            argv.push_back("--filename=" + start_folder + (start_folder.back() == '/' ? "" : "/"));
        return run_dialog(argv);
    }
    if (!find_program("kdialog").empty())
        return run_dialog({"kdialog", "--title", title, "--getexistingdirectory",
                           start_folder.empty() ? std::string(".") : start_folder});
    return {};
}

// Waits until the box is closed. True means that a helper was started, not that the box was shown
// or what the user answered.
bool message_box(const PlatformSettings& settings, const std::string& title, const std::string& text, bool warning) {
    if (!dialogs_possible(settings)) return false;
    if (!find_program("zenity").empty()) {
        SpawnResult r = spawn_process({"zenity", warning ? "--warning" : "--info",
                                       "--title=" + title, "--text=" + text},
                                      0, true);
        return r.started;
    }
    if (!find_program("kdialog").empty()) {
        SpawnResult r = spawn_process({"kdialog", "--title", title, warning ? "--sorry" : "--msgbox", text}, 0, true);
        return r.started;
    }
    return false;
}

} // namespace tolvane::platform
