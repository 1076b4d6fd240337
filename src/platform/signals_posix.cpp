// The process's signal set-up: one abort hook, run once, then the handler that was there before;
// and the termination requests the session reads.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace tolvane::platform {
namespace {

void install_abort_handler();

// Process-wide by nature: a signal disposition belongs to the process, not to an object.
struct AbortHook {
    std::atomic<void (*)()> fn{nullptr};
    std::atomic<void (*)()> rescue{nullptr};
    bool installed = false;
    struct sigaction previous;
    bool previous_valid = false;
    volatile sig_atomic_t ran = 0;
    volatile sig_atomic_t rescue_ran = 0;
};
AbortHook g_abort;

void on_sigabrt(int sig) {
    run_abort_rescue();
    if (!g_abort.ran) {
        g_abort.ran = 1;
        if (void (*fn)() = g_abort.fn.load()) fn();
    }
    if (g_abort.previous_valid) {
        sigaction(SIGABRT, &g_abort.previous, nullptr);
    } else {
        signal(SIGABRT, SIG_DFL);
    }
    raise(sig);
}

} // namespace

namespace {

void install_abort_handler() {
    if (g_abort.installed) return;
    g_abort.installed = true;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sigabrt;
    sigemptyset(&sa.sa_mask);
    g_abort.previous_valid = sigaction(SIGABRT, &sa, &g_abort.previous) == 0;
}

} // namespace

void on_abort_signal(void (*fn)()) {
    g_abort.fn.store(fn);
    install_abort_handler();
}

void mark_abort_hook_ran() { g_abort.ran = 1; }

void set_abort_rescue(void (*fn)()) {
    g_abort.rescue.store(fn);
    g_abort.rescue_ran = 0;
    if (fn) install_abort_handler();
}

void run_abort_rescue() {
    if (g_abort.rescue_ran) return;
    g_abort.rescue_ran = 1;
    if (void (*fn)() = g_abort.rescue.load()) fn();
}

namespace {

// SIGTERM is how the system asks a program to end (logout, shutdown, a service manager), SIGHUP
// how a closed terminal does, SIGINT and SIGQUIT how a user at one does; SIGUSR1, SIGUSR2 and
// SIGALRM end a process by default too, and scripts and timers send them: while a session runs
// they only record the request, so the session can write the save (and its suspend state) and
// then end with the status a shell expects.
constexpr int kWatched[] = {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM};
constexpr int kWatchedCount = int(sizeof kWatched / sizeof kWatched[0]);

// Process-wide by nature, as the abort hook is: the handlers it records for belong to the process.
struct TerminationWatch {
    volatile sig_atomic_t signal = 0;  // the first one received, 0 for none
    bool watching = false;
    struct sigaction previous[kWatchedCount];
};
TerminationWatch g_termination;

void on_termination_signal(int sig) {
    if (g_termination.signal == 0) g_termination.signal = sig;
}

} // namespace

void watch_termination_request(bool on) {
    if (on == g_termination.watching) return;
    if (on) {
        g_termination.signal = 0;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_termination_signal;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < kWatchedCount; ++i) sigaction(kWatched[i], &sa, &g_termination.previous[i]);
        g_termination.watching = true;
        return;
    }
    for (int i = 0; i < kWatchedCount; ++i) sigaction(kWatched[i], &g_termination.previous[i], nullptr);
    g_termination.watching = false;
}

bool termination_requested() { return g_termination.signal != 0; }

int termination_signal() { return g_termination.signal; }

const char* termination_signal_name(int sig) {
    switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGHUP: return "SIGHUP";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGALRM: return "SIGALRM";
    default: return "signal";
    }
}

namespace {

// A standard stream whose reader has gone (a pipe into `head`, a closed terminal's pty): from
// now on it writes to /dev/null, so the game goes on and nothing keeps failing there. Only
// async-signal-safe calls.
void on_broken_pipe(int) {
    const int saved = errno;
    for (int fd : {1, 2}) {
        pollfd p{fd, 0, 0};
        if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLERR)) continue;
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd < 0) continue;
        ::dup2(null_fd, fd);
        ::close(null_fd);
    }
    errno = saved;
}

} // namespace

void survive_write_signals() {
    // A file-size limit (ulimit -f) makes the write fail with EFBIG instead of ending the
    // process, so the writer's own error path (a retry, a rescue file) runs.
    signal(SIGXFSZ, SIG_IGN);
    // A write to a pipe without a reader fails with EPIPE instead; the handler stops writing to
    // a standard stream whose reader left.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_broken_pipe;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

} // namespace tolvane::platform
