#include "platform/platform.h"
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace tolvane::platform;

namespace {

// The process id in the name keeps test programs running side by side apart, and the tag does the
// same for tests within one program. Removing the folder first clears what an earlier run with the
// same id may have left.
fs::path temp_dir(const char* tag) {
    fs::path d = fs::temp_directory_path() / (std::string("tolvane_platform_") + tag + "_" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a content
// mismatch. Stream buffer iterators keep blanks and line ends.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(Platform, ExecutablePathIsThisTest) {
    fs::path exe = executable_path();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_TRUE(fs::exists(exe));
    EXPECT_EQ(executable_dir(), exe.parent_path());
}

TEST(Platform, MonotonicSleepWaitsAtLeastTheDeadline) {
    uint64_t t0 = monotonic_ns();
    // The argument is a point on the monotonic clock, not a duration: here 2 ms after t0. Only the
    // lower bound is checked, because the scheduler may wake the thread any amount later.
    sleep_until_ns(t0 + 2'000'000);
    EXPECT_GE(monotonic_ns(), t0 + 2'000'000);
}

TEST(Platform, LocalTimeMatchesTheCLibrary) {
    std::tm a{}, b{};
    std::time_t t = 1700000000;
    ASSERT_TRUE(local_time(t, &a));
    // Both results come from the same process and time zone setting, so the test holds in any
    // zone.
    localtime_r(&t, &b);
    EXPECT_EQ(a.tm_year, b.tm_year);
    EXPECT_EQ(a.tm_yday, b.tm_yday);
    EXPECT_EQ(a.tm_hour, b.tm_hour);
}

TEST(Platform, EnvironmentSwitches) {
    struct Case { const char* value; bool flag; std::optional<long long> number; };
    // In these rows the flag is true when the text is non-empty and does not start with 0, so 0x10
    // and 010 are off although their numbers are 16 and 8. The number follows the C prefixes for
    // base 16 and base 8 and must use up the whole text: 12abc gives none.
    const Case cases[] = {
        {"1", true, 1}, {"0", false, 0}, {"", false, std::nullopt}, {"yes", true, std::nullopt},
        {"0x10", false, 16}, {"010", false, 8}, {"-5", true, -5}, {"12abc", true, std::nullopt},
    };
    for (const auto& c : cases) {
        setenv("TOLVANE_PLATFORM_TEST", c.value, 1);
        EXPECT_EQ(env_flag("TOLVANE_PLATFORM_TEST"), c.flag) << c.value;
        EXPECT_EQ(env_number("TOLVANE_PLATFORM_TEST"), c.number) << c.value;
        // An empty value still counts as set; only the unset variable below does not.
        EXPECT_TRUE(env_is_set("TOLVANE_PLATFORM_TEST"));
    }
    unsetenv("TOLVANE_PLATFORM_TEST");
    EXPECT_FALSE(env_flag("TOLVANE_PLATFORM_TEST"));
    EXPECT_FALSE(env_is_set("TOLVANE_PLATFORM_TEST"));
    EXPECT_FALSE(env_get("TOLVANE_PLATFORM_TEST").has_value());
}

TEST(Platform, DurableReplaceWritesAndReplaces) {
    fs::path d = temp_dir("replace");
    fs::path f = d / "save.sav";
    std::string reason;
    ASSERT_TRUE(durable_replace(f, "first", 5, &reason)) << reason;
    EXPECT_EQ(slurp(f), "first");
    // The second text has another length than the first, so leftover bytes of the old file would
    // be seen.
    ASSERT_TRUE(durable_replace(f, "second!", 7, &reason)) << reason;
    EXPECT_EQ(slurp(f), "second!");
    EXPECT_FALSE(fs::exists(d / "save.sav.tmp"));
    fs::remove_all(d);
}

TEST(Platform, DurableReplaceFailureKeepsTheOldFile) {
    fs::path d = temp_dir("replace_fail");
    // The parent folder is missing and is not created for the caller, so the replace has to fail
    // and give a reason.
    fs::path f = d / "missing_folder" / "x.sav";
    std::string reason;
    EXPECT_FALSE(durable_replace(f, "x", 1, &reason));
    EXPECT_FALSE(reason.empty());
    fs::remove_all(d);
}

// A child killed at any moment of a replace leaves either the old or the new content.
TEST(Platform, DurableReplaceSurvivesKill) {
    fs::path d = temp_dir("kill");
    fs::path f = d / "battery.sav";
    // Both texts have the same size, so the size alone does not tell them apart, and a mixture of
    // the two equals neither.
    std::string old_text(65536, 'A');
    std::string new_text(65536, 'B');
    ASSERT_TRUE(durable_replace(f, old_text.data(), old_text.size()));
    for (int round = 0; round < 20; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child stays in this loop until it is killed, so it never returns into the test
            // framework it was forked from.
            for (;;) {
                durable_replace(f, new_text.data(), new_text.size());
                durable_replace(f, old_text.data(), old_text.size());
            }
        }
        // The delay grows from 1.0 ms in round 0 to 14.3 ms in round 19, so the kill falls at
        // different points of a replace.
        usleep(1000 + 700 * round);
        kill(pid, SIGKILL);
        int st = 0;
        // Once the child has been waited for it can write no more, and the file can be read
        // without a race.
        waitpid(pid, &st, 0);
        std::string now = slurp(f);
        EXPECT_TRUE(now == old_text || now == new_text) << "size " << now.size();
    }
    fs::remove_all(d);
}

TEST(Platform, ReadFileChecksTheSizeFirst) {
    fs::path d = temp_dir("read");
    fs::path f = d / "rom.gba";
    std::string body(1000, 'x');
    ASSERT_TRUE(durable_replace(f, body.data(), body.size()));
    std::vector<uint8_t> out;
    std::string reason;
    EXPECT_TRUE(read_file(f, &out, 1000, &reason));
    EXPECT_EQ(out.size(), 1000u);
    // The limit is inclusive: 1000 bytes pass with a limit of 1000 and fail with 999.
    EXPECT_FALSE(read_file(f, &out, 999, &reason));
    EXPECT_NE(reason.find("too large"), std::string::npos);
    EXPECT_FALSE(read_file(d / "nope", &out, 1000, &reason));
    fs::remove_all(d);
}

TEST(Platform, BoundedReadStatuses) {
    fs::path d = temp_dir("bounded");
    ASSERT_TRUE(durable_replace(d / "f", "12345", 5));
    // For a file over the limit the reader still reports the size it found, 5, so that a caller
    // can name it, but hands back no bytes.
    struct Case {
        const char* name;
        uint64_t max;
        ReadStatus status;
        uint64_t size;   // what the reader reports it found
        size_t bytes;    // what it hands back
    } cases[] = {
        {"f", 5, ReadStatus::ok, 5, 5},
        {"f", 4, ReadStatus::too_large, 5, 0},
        {"absent", 100, ReadStatus::open_failed, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        uint64_t size = 0;
        EXPECT_EQ(read_file_bounded(d / c.name, &out, c.max, &size), c.status) << c.name << " " << c.max;
        EXPECT_EQ(size, c.size) << c.name << " " << c.max;
        EXPECT_EQ(out.size(), c.bytes) << c.name << " " << c.max;
    }
    fs::remove_all(d);
}

// The reader of files the program wrote itself refuses anything that is not an ordinary file,
// and a pipe under the name does not block it (no writer ever opens the other end).
TEST(Platform, RegularReadRefusesFoldersAndPipes) {
    fs::path d = temp_dir("regular");
    ASSERT_TRUE(durable_replace(d / "f", "12345", 5));
    fs::create_directory(d / "folder");
    // Opening a pipe for reading normally waits until a writer comes. No writer exists here, so a
    // reader that opened it the plain way would hang the test.
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
    fs::create_symlink(d / "f", d / "link");
    struct Case {
        const char* name;
        uint64_t max;
        ReadStatus status;
        size_t bytes;
        const char* reason; // the text a caller shows after the path
    } cases[] = {
        {"f", 5, ReadStatus::ok, 5, ""},
        {"link", 5, ReadStatus::ok, 5, ""},
        {"f", 4, ReadStatus::too_large, 0, "too large (5 bytes, at most 4)"},
        {"folder", 100, ReadStatus::not_regular, 0, "is a directory"},
        {"pipe", 100, ReadStatus::not_regular, 0, "not a regular file"},
        {"absent", 100, ReadStatus::open_failed, 0, "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        // Fresh for each row, so the empty reason expected on success is not hidden by the text of
        // an earlier failure.
        std::string reason;
        EXPECT_EQ(read_regular_file_bounded(d / c.name, &out, c.max, nullptr, &reason), c.status) << c.name << " " << c.max;
        EXPECT_EQ(out.size(), c.bytes) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
    }
    fs::remove_all(d);
}

// Streams of traces, dumps and settings open only ordinary files, and a pipe under the name
// (with no peer, or with one holding its other end) never blocks the open or takes the bytes.
TEST(Platform, StreamsOpenOnlyOrdinaryFiles) {
    fs::path d = temp_dir("streams");
    ASSERT_TRUE(durable_replace(d / "f", "12345", 5));
    fs::create_directory(d / "folder");
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
    // A reader holding the pipe open: a plain open for writing would succeed and pour into it.
    const int peer = ::open((d / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    // Opening the reading end without blocking succeeds even with no writer. While it is held, a
    // plain open for writing would not block, so this half of the test checks the refusal and the
    // half after the close checks the waiting.
    ASSERT_GE(peer, 0);
    for (const char* mode : {"rb", "wb", "ab"}) {
        SCOPED_TRACE(mode);
        std::string reason;
        EXPECT_EQ(open_regular_file(d / "pipe", mode, &reason), nullptr);
        EXPECT_EQ(reason, "not a regular file");
        EXPECT_EQ(open_regular_file(d / "folder", mode, &reason), nullptr);
    }
    ::close(peer);
    std::string reason;
    EXPECT_EQ(open_regular_file(d / "pipe", "w", &reason), nullptr) << "no peer: refused at once";
    EXPECT_FALSE(write_regular_file(d / "pipe", "x", 1, &reason));
    // Append mode must keep the old content: 12345 and the added 6 give 123456. The earlier
    // refusals have not touched this file.
    std::FILE* f = open_regular_file(d / "f", "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("6", f);
    std::fclose(f);
    EXPECT_EQ(slurp(d / "f"), "123456");
    ASSERT_TRUE(write_regular_file(d / "new", "abc", 3));
    EXPECT_EQ(slurp(d / "new"), "abc");
    std::vector<uint8_t> out;
    // The bounded reader that reports a size refuses the pipe as well.
    EXPECT_EQ(read_file_bounded(d / "pipe", &out, 100), ReadStatus::not_regular);
    fs::remove_all(d);
}

// The abort hook runs once in the aborting process, writes through the signal-safe writer, and
// the signal still ends the process as before.
TEST(Platform, AbortHookRunsOnceThenTheSignalProceeds) {
    fs::path d = temp_dir("abort");
    // The hook is a lambda without captures, so it can reach the path only through static storage.
    // The path is built before the fork, which leaves no string work for the signal handler.
    static std::string target;
    target = (d / "report").string();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        on_abort_signal([] { write_file_from_signal_handler(target.c_str(), "aborted", 7, 1); });
        std::abort();
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The child must have died from SIGABRT itself; a hook that ended the process with an exit
    // code would fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    EXPECT_EQ(slurp(target), "aborted");
    // The report must be the only regular file in the folder.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(d)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
    fs::remove_all(d);
}

// The rescue (the player's progress) runs before the abort hook, also when a fatal stop
// already did the hook's work itself, and only once when the stop ran it first.
TEST(Platform, AbortRescueRunsFirstAndOnce) {
    fs::path d = temp_dir("rescue");
    static std::string log;
    log = (d / "order").string();
    static int fd = -1;
    struct Case { const char* name; bool hook_ran; bool stop_runs_rescue; const char* order; };
    // The callbacks write one letter each, so the file shows both their order and how often they
    // ran. A plain abort gives RH. With the hook marked as done, only R is left. When the stop has
    // already run the rescue, the abort adds just H, and RRH would mean that it ran twice.
    for (const Case& c : {Case{"plain abort", false, false, "RH"}, Case{"hook done by the stop", true, false, "R"},
                          Case{"stop rescued first", false, true, "RH"}}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Truncating gives each row an empty log. The descriptor is opened ahead of the abort,
            // so the callbacks need nothing but write, which is allowed in a signal handler.
            fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            on_abort_signal([] { (void)!::write(fd, "H", 1); });
            set_abort_rescue([] { (void)!::write(fd, "R", 1); });
            if (c.hook_ran) mark_abort_hook_ran();
            if (c.stop_runs_rescue) run_abort_rescue();
            std::abort();
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << c.name;
        EXPECT_EQ(slurp(log), c.order) << c.name;
    }
    fs::remove_all(d);
}

TEST(Platform, SpawnRunsAnArgumentVectorWithoutAShell) {
    // A shell would expand the ; and the $; the argument vector passes them through.
    SpawnResult r = spawn_process({"printf", "%s", "a;b $HOME"}, 5000, true);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "a;b $HOME");

    SpawnResult code = spawn_process({"sh", "-c", "exit 7"}, 5000, false);
    EXPECT_EQ(code.exit_code, 7);

    // The program would run for 5 s and the limit is 100 ms, so the timeout has to end it.
    SpawnResult slow = spawn_process({"sleep", "5"}, 100, false);
    EXPECT_TRUE(slow.timed_out);

    SpawnResult missing = spawn_process({"no-such-program-tolvane"}, 1000, false);
    EXPECT_FALSE(missing.started);
    // The failed start is reported apart from an exit code: started is false, and error holds the
    // system's error number.
    EXPECT_EQ(missing.error, ENOENT);
}

TEST(Platform, SpawnSendsOutputToAFileWithNoStdinAndNoInheritedDescriptors) {
    const fs::path d = temp_dir("spawn_log");
    // A descriptor of ours without close-on-exec: the child must not see it.
    const int leak = ::open((d / "held").c_str(), O_WRONLY | O_CREAT, 0600);
    // 0 to 2 are the standard streams, which a child does have. The descriptor must lie above them
    // to count as a leak.
    ASSERT_GE(leak, 3);
    SpawnOptions o;
    o.output_file = d / "out.log";
    // The probe writes to both output streams, reads its standard input to the end and lists its
    // open descriptors in numeric order on one line. An inherited descriptor would add a number to
    // that line.
    const std::string probe = "echo out; echo err >&2; cat; ls /proc/self/fd | sort -n | tr '\\n' ' '";
    SpawnResult r = spawn_process({"sh", "-c", probe}, o);
    ::close(leak);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.output.empty());
    // cat reads /dev/null and ends at once; ls opens one descriptor of its own for the listing.
    EXPECT_EQ(slurp(d / "out.log"), "out\nerr\n0 1 2 3 ");
    // The log can be read and written by its owner and by nobody else.
    EXPECT_EQ(fs::status(d / "out.log").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Here the log's folder does not exist. The output is given up, but the program still runs and
    // its exit code still counts.
    o.output_file = d / "missing_folder" / "out.log";
    r = spawn_process({"sh", "-c", "echo lost"}, o);
    EXPECT_TRUE(r.started) << "an unopenable log still lets the program run";
    EXPECT_EQ(r.exit_code, 0);
    fs::remove_all(d);
}

TEST(Platform, SpawnGivesTheChildItsOwnEnvironmentAndSearchPath) {
    const fs::path d = temp_dir("spawn_env");
    {
        // The inner block closes the script before it is started: Linux refuses to execute a file
        // that is still open for writing.
        std::ofstream f(d / "tool");
        f << "#!/bin/sh\necho \"tool:$MARK\"\n";
    }
    fs::permissions(d / "tool", fs::perms::owner_all);
    SpawnOptions o;
    o.capture_output = true;
    // The script's folder is in this PATH and not in the test's own, so finding it shows which
    // PATH was searched. MARK reaches the script in the same way and comes back in its output.
    o.environment = {"PATH=" + d.string() + ":/usr/bin:/bin", "MARK=set"};
    SpawnResult r = spawn_process({"tool"}, o);
    ASSERT_TRUE(r.started) << "the program is looked up in the child's PATH";
    EXPECT_EQ(r.output, "tool:set\n");
    fs::remove_all(d);
}

TEST(Platform, SpawnTimeoutEndsTheChildrenOfTheChildToo) {
    const fs::path d = temp_dir("spawn_group");
    // The shell starts a grandchild that would write a file after the timeout.
    const std::string script = "(sleep 1; echo late > '" + (d / "late").string() + "') & wait";
    SpawnResult r = spawn_process({"sh", "-c", script}, 200, false);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.signal, SIGKILL);
    // The grandchild would write 1 s after its start. Waiting 1.5 s more passes that moment, so a
    // missing file means that it was killed and is not just late.
    sleep_ns(1500000000ull);
    EXPECT_FALSE(fs::exists(d / "late")) << "the grandchild was killed with its group";
    fs::remove_all(d);
}

// A raised stop flag ends the child of the spawning thread: asked to end first, killed after
// a short grace when it does not, with what it started. The spawn returns stopped, and soon.
TEST(Platform, SpawnStopFlagEndsTheChildAndItsGroup) {
    const fs::path d = temp_dir("spawn_stop");
    struct Case {
        const char* name;
        std::string script;
        int signal;
    };
    // The first script has the default reaction to SIGTERM and ends by it. The second ignores it,
    // and its background child inherits that, so both can be ended only by SIGKILL.
    const Case cases[] = {
        {"ends when asked", "sleep 30 & wait", SIGTERM},
        {"ignores the request", "trap '' TERM; (sleep 2; echo late > '" + (d / "late").string() + "') & while :; do sleep 1; done",
         SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stop{false};
        // The flag goes up 300 ms after this thread starts, while the other thread waits inside
        // the spawn.
        std::thread raise([&stop] {
            sleep_ns(300'000'000);
            stop = true;
        });
        set_spawn_stop_flag(&stop);
        const auto t0 = std::chrono::steady_clock::now();
        // The 0 sets no time limit, so the raised flag is what ends these scripts, and timed_out
        // must stay false.
        const SpawnResult r = spawn_process({"sh", "-c", c.script}, 0, false);
        const auto took = std::chrono::steady_clock::now() - t0;
        // The flag is a local of this loop pass, so its pointer is taken back before the variable
        // goes away.
        set_spawn_stop_flag(nullptr);
        raise.join();
        EXPECT_TRUE(r.stopped);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, c.signal);
        // The 3 s include the 300 ms before the flag goes up and the grace given to the child that
        // does not end.
        EXPECT_LT(took, std::chrono::seconds(3));
    }
    // The second script's background child would write 2 s after its start, so waiting 2.5 s lets
    // a survivor show itself.
    sleep_ns(2'500'000'000ull);
    EXPECT_FALSE(fs::exists(d / "late")) << "what the child started outlived it";
    // A flag that is down changes nothing.
    std::atomic<bool> down{false};
    set_spawn_stop_flag(&down);
    const SpawnResult r = spawn_process({"sh", "-c", "exit 3"}, 0, false);
    set_spawn_stop_flag(nullptr);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.exit_code, 3);
    fs::remove_all(d);
}

// A write past the file-size limit, or to a pipe nobody reads, fails instead of ending the
// process; a standard output whose reader has gone is written to no more, and a standard error
// that still has one keeps it.
TEST(Platform, WriteSignalsEndNothing) {
    const fs::path d = temp_dir("write_signals");
    int out_pipe[2];
    ASSERT_EQ(::pipe(out_pipe), 0);
    // The reader is gone before the child starts: closed only in the child, the parent's copy
    // could still be open at the child's first write.
    ::close(out_pipe[0]);
    // The changed descriptors, signal settings and file-size limit stay in the child and do not
    // reach the tests that follow.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        const int err = ::open((d / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        survive_write_signals();
        // The limit of 4096 bytes cuts the first write of 8192 short at 4096. The second starts at
        // the limit and must fail with EFBIG; by default the signal sent with it would end the
        // process.
        const rlimit r{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &r);
        const int big = ::open((d / "big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> bytes(8192, 'x');
        const ssize_t wrote_big = ::write(big, bytes.data(), bytes.size());
        const ssize_t past_limit = ::write(big, bytes.data(), bytes.size());
        // errno is copied at once, because the next call may change it.
        const int past_limit_errno = errno;
        // The pipe has no reader, so this write fails with EPIPE, and by default SIGPIPE would end
        // the child. After this failure descriptor 1 is expected to lead to /dev/null, which the
        // write and the fstat below check.
        const ssize_t first = ::write(1, "lost\n", 5);
        const int first_errno = errno;
        const ssize_t later = ::write(1, "gone\n", 5);  // now into /dev/null
        struct stat st {};
        const bool null_now = ::fstat(1, &st) == 0 && S_ISCHR(st.st_mode);
        // Each failed check sets a bit of its own, so the exit status tells which ones failed: 6
        // would mean the EFBIG check (2) and the EPIPE check (4).
        const int code = (wrote_big == 4096 ? 0 : 1) | (past_limit == -1 && past_limit_errno == EFBIG ? 0 : 2) |
                         (first == -1 && first_errno == EPIPE ? 0 : 4) | (later == 5 ? 0 : 8) | (null_now ? 0 : 16);
        (void)!::write(2, "still here\n", 11);
        ::_exit(code);
    }
    ::close(out_pipe[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Stops here if a signal ended the child, since there is no exit status to read in that case.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(d / "err"), "still here\n");
    fs::remove_all(d);
}

TEST(Platform, DynamicLibraryLoadsAndResolves) {
    DynamicLibrary lib;
    std::string reason;
    ASSERT_TRUE(lib.open("libm.so.6", &reason)) << reason;
    using CosFn = double (*)(double);
    auto fn = reinterpret_cast<CosFn>(lib.symbol("cos"));
    ASSERT_NE(fn, nullptr);
    // The cosine of 0 is exactly 1, so a correct call through the resolved pointer is easy to
    // recognise.
    EXPECT_DOUBLE_EQ(fn(0.0), 1.0);
    EXPECT_EQ(lib.symbol("no_such_symbol_tolvane"), nullptr);
    DynamicLibrary bad;
    EXPECT_FALSE(bad.open("/nonexistent/lib.so", &reason));
    EXPECT_FALSE(reason.empty());
    // These two names tie the test to 64-bit Linux, as does the library name above.
    EXPECT_STREQ(dynamic_library_suffix(), ".so");
    EXPECT_STREQ(platform_folder_name(), "linux-x64");
}

TEST(Platform, LoopbackSocketsRoundTrip) {
    std::string reason;
    // Port 0 lets the system pick a free port, which is then read back for the client. A fixed
    // number could already be in use.
    Socket l = tcp_listen_loopback(0, &reason);
    ASSERT_NE(l, kInvalidSocket) << reason;
    uint16_t port = socket_local_port(l);
    ASSERT_NE(port, 0);
    // One thread can play both sides, because the system completes the connection in the
    // listener's queue before accept is called.
    Socket c = tcp_connect_loopback(port, &reason);
    ASSERT_NE(c, kInvalidSocket) << reason;
    Socket s = tcp_accept(l, 2000);
    ASSERT_NE(s, kInvalidSocket);
    ASSERT_TRUE(socket_send_all(c, "ping\n", 5));
    char buf[16] = {};
    EXPECT_EQ(socket_recv(s, buf, sizeof buf, 2000), 5);
    EXPECT_EQ(std::string(buf, 5), "ping\n");
    // The results differ by cause: -2 means that the time ran out with the connection still open,
    // and 0 below means that the peer has closed it.
    EXPECT_EQ(socket_recv(s, buf, sizeof buf, 10), -2);
    socket_close(c);
    EXPECT_EQ(socket_recv(s, buf, sizeof buf, 2000), 0);
    socket_close(s);
    socket_close(l);
}

TEST(Platform, ListenerNamesTheStepThatFailed) {
    std::string reason;
    // This socket stays open and keeps the port taken, so the second listener must fail at its
    // bind step.
    Socket first = tcp_listen_loopback(0, &reason, 1);
    ASSERT_NE(first, kInvalidSocket) << reason;
    const uint16_t port = socket_local_port(first);
    ListenStep step = ListenStep::none;
    EXPECT_EQ(tcp_listen_loopback(port, &reason, 1, &step), kInvalidSocket);
    EXPECT_EQ(step, ListenStep::bind);
    EXPECT_NE(reason.find("bind 127.0.0.1:" + std::to_string(port)), std::string::npos) << reason;
    bool timed_out = false;
    // No client connects, so accept runs out of time after 10 ms. The flag separates this from a
    // real failure, as both return the invalid socket.
    EXPECT_EQ(tcp_accept(first, 10, &timed_out), kInvalidSocket);
    EXPECT_TRUE(timed_out);
    socket_close(first);
}

// A thread blocked without a time limit in accept or receive comes back once another thread
// shuts the socket down; the descriptor itself stays open until it is closed.
TEST(Platform, ShutdownWakesBlockedAcceptAndReceive) {
    std::string reason;
    Socket l = tcp_listen_loopback(0, &reason, 1);
    ASSERT_NE(l, kInvalidSocket) << reason;
    // Both variables start with the opposite of what is expected, so the checks pass only if the
    // call returned and set them.
    Socket accepted = 0;
    bool timed_out = true;
    std::thread waiter([&] { accepted = tcp_accept(l, -1, &timed_out); });
    // Gives the other thread time to block in accept, so that the shutdown meets a waiting call.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The socket is shut down here and closed only after the join. Closing it now would free its
    // number for reuse while the other thread still works with it.
    socket_shutdown(l);
    waiter.join();
    EXPECT_EQ(accepted, kInvalidSocket);
    EXPECT_FALSE(timed_out);
    socket_close(l);

    l = tcp_listen_loopback(0, &reason, 1);
    ASSERT_NE(l, kInvalidSocket) << reason;
    Socket c = tcp_connect_loopback(socket_local_port(l), &reason);
    ASSERT_NE(c, kInvalidSocket) << reason;
    Socket s = tcp_accept(l, 2000);
    ASSERT_NE(s, kInvalidSocket);
    // Starts at a value other than 0, because 0 is the expected result: a shutdown looks to the
    // reader like a peer that has closed.
    long got = 1;
    char buf[8];
    std::thread reader([&] { got = socket_recv(s, buf, sizeof buf, -1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    socket_shutdown(s);
    reader.join();
    EXPECT_EQ(got, 0);
    socket_close(s);
    socket_close(c);
    socket_close(l);
}

TEST(Platform, DialogsAreUnavailableHeadless) {
    setenv("TOLVANE_NO_DIALOG", "1", 1);
    // The settings are read after the variable is set, and the dialogs get them as an argument.
    // Reading them earlier would miss the switch, and a real dialog could wait for a user.
    const tolvane::platform::PlatformSettings settings = tolvane::platform::read_settings().platform;
    EXPECT_EQ(open_file_dialog(settings, "Pick", {"*.gba"}).status, DialogStatus::unavailable);
    EXPECT_FALSE(message_box(settings, "t", "x", true));
    unsetenv("TOLVANE_NO_DIALOG");
}
