// Nothing outside the game holds the program up: a compiler that never ends does not keep the
// process alive past its exit, and a crowd of idle debug connections does not keep a working
// client waiting. Through the real program over the session's probe cartridge.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "debug_session.h"
#include "probe_cartridge.h"
#include "program_child.h"

using program_test::Child;
using program_test::DebugSession;
using program_test::has_line;
using program_test::Probe;
using program_test::Scratch;
namespace fs = std::filesystem;

namespace {

// Whether a process is still there (a zombie no longer counts: it runs nothing).
bool process_alive(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

} // namespace

// A compiler that never ends, whether it ends when asked or not: the run asked to end writes
// the save and is gone within a moment, and so is the compiler with everything it started.
TEST(HeldUp, AHungCompilerDoesNotHoldUpTheExit) {
    struct Case {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"ends when asked", "#!/bin/sh\necho $$ > \"$MARKER\"\nexec sleep 600\n"},
        {"ignores the request", "#!/bin/sh\ntrap '' TERM\necho $$ > \"$MARKER\"\nwhile :; do sleep 1; done\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s(std::string("hung_compiler_") + c.name[0]);
        Probe p(s);
        const fs::path compiler = s.write("hung-compiler", c.script);
        fs::permissions(compiler, fs::perms(0755));
        const fs::path marker = s.dir / "compiler.pid";
        for (const auto& [name, value] :
             std::vector<std::pair<const char*, std::string>>{{"TOLVANE_SELFHEAL_RECOMPILE", "1"},
                                                              {"TOLVANE_HEAL_BACKEND", "gcc"},
                                                              {"TOLVANE_HEAL_CXX", compiler.string()},
                                                              {"TOLVANE_HEAL_TIMEOUT", "60"},
                                                              {"XDG_CACHE_HOME", (s.dir / "cache").string()},
                                                              {"MARKER", marker.string()}})
            ::setenv(name, value.c_str(), 1);
        Child run(s, "", {"--no-window", "--frames", "100000000", p.toml.string()});
        for (const char* name : {"TOLVANE_SELFHEAL_RECOMPILE", "TOLVANE_HEAL_BACKEND", "TOLVANE_HEAL_CXX",
                                 "TOLVANE_HEAL_TIMEOUT", "XDG_CACHE_HOME", "MARKER"})
            ::unsetenv(name);
        ::setenv("TOLVANE_SELFHEAL_RECOMPILE", "0", 1);  // as the test runner has it
        long compiler_pid = 0;
        for (int i = 0; i < 1500 && compiler_pid == 0; ++i) {
            std::ifstream(marker) >> compiler_pid;
            if (compiler_pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(compiler_pid, 0) << "the compiler never started\n" << run.output();
        const auto t0 = std::chrono::steady_clock::now();
        run.signal(SIGTERM);
        const int code = run.wait(30000);
        const auto took = std::chrono::steady_clock::now() - t0;
        ASSERT_EQ(code, 128 + SIGTERM) << run.output();
        const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
        RecordProperty(std::string("exit_ms_") + c.name[0], int(ms));
        EXPECT_LT(ms, 2000) << "the exit waited for the compiler";
        EXPECT_TRUE(has_line(run.output(), "save_flushed path=\"" + p.save.string() + "\"")) << run.output();
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = !process_alive(compiler_pid);
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(gone) << "the compiler " << compiler_pid << " outlived the program";
        if (!gone) ::kill(pid_t(-compiler_pid), SIGKILL);
    }
}

// However many idle connections are open, a working client of the debug server is answered
// within a second, and the session still ends with its quit.
TEST(HeldUp, IdleDebugConnectionsKeepNoClientWaiting) {
    Scratch s("idle_crowd");
    Probe p(s);
    DebugSession d(s, {p.toml.string()}, {});
    ASSERT_TRUE(d.connected()) << d.output();
    EXPECT_EQ(d.ask(R"({"cmd":"run_frames","n":2})").find(R"("ok":true)"), 1u);
    std::vector<tolvane::platform::Socket> crowd;
    for (int i = 0; i < 300; ++i) {
        crowd.push_back(tolvane::platform::tcp_connect_loopback(d.port()));
        ASSERT_NE(crowd.back(), tolvane::platform::kInvalidSocket) << i;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const tolvane::platform::Socket worker = tolvane::platform::tcp_connect_loopback(d.port());
    const std::string ping = "{\"cmd\":\"ping\"}\n";
    ASSERT_TRUE(tolvane::platform::socket_send_all(worker, ping.data(), ping.size()));
    std::string reply;
    char ch = 0;
    while (tolvane::platform::socket_recv(worker, &ch, 1, 30000) == 1 && ch != '\n') reply.push_back(ch);
    const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    EXPECT_EQ(reply, R"({"ok":true,"who":"tolvane_native"})");
    RecordProperty("answer_ms", int(ms));
    EXPECT_LT(ms, 1000) << "the working client waited beside 300 idle connections";
    for (tolvane::platform::Socket c : crowd) tolvane::platform::socket_close(c);
    tolvane::platform::socket_close(worker);
    // The session's first connection was idle the longest: it made room. A new one quits.
    const tolvane::platform::Socket q = tolvane::platform::tcp_connect_loopback(d.port());
    const std::string quit = "{\"cmd\":\"quit\"}\n";
    ASSERT_TRUE(tolvane::platform::socket_send_all(q, quit.data(), quit.size()));
    EXPECT_EQ(d.wait_exit(), 0) << d.output();
    tolvane::platform::socket_close(q);
}
