// Save states in real X windows on a private Xvfb server: Shift+F1 then F1 save and load slot 1
// (the demo's sprite comes back), and the program itself writes its suspend state when the
// system terminates it and resumes it at the next start, and rewinds on its key when the
// per-game TOML gives it rewind seconds.
#include <SDL.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "game/program_helpers.h"
#include "runtime/session/session_states.h"
#include "session_window_fixture.h"
#include "support/x11_session.h"

// The X server, its client libraries and the GL driver keep allocations past exit that the leak
// checker cannot attribute; this binary only runs X sessions.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using namespace tolvane;
using namespace window_session_test;
using x11_test::XInput;
using x11_test::XServer;

namespace {

constexpr unsigned long kKeyShift = 0xFFE1, kKeyF1 = 0xFFBE, kKeyD = 0x64, kKeyOne = 0x31;

void use_x11(const XServer& x) {
    setenv("DISPLAY", x.name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TOLVANE_AUDIO_DIRECT", "1", 1);
    unsetenv("TOLVANE_SCREEN");
    unsetenv("TOLVANE_PRESENT_IN_PLACE");
}

// The program started in the background with its output in a file, so a test can act on it
// while it runs (keys, signals) and read what it printed.
class Program {
public:
    Program(const program_test::Scratch& s, const std::vector<std::string>& args, const XServer& x)
        : log_(s.dir / "program.log") {
        std::vector<std::string> argv{s.exe.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            if (chdir(s.dir.c_str()) != 0) _exit(126);
            setenv("DISPLAY", x.name().c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("TOLVANE_NO_DIALOG", "1", 1);
            setenv("XDG_STATE_HOME", (s.dir / "state").c_str(), 1);
            std::vector<char*> v;
            for (auto& a : argv) v.push_back(a.data());
            v.push_back(nullptr);
            execv(v[0], v.data());
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void signal(int sig) { kill(pid_, sig); }
    // The exit code, or -1 when the program did not end in time (it is killed then).
    int wait(int seconds) {
        for (int i = 0; i < seconds * 100; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::string output() const { return program_test::read_text(log_); }

private:
    fs::path log_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

bool wait_for_file(const fs::path& p, int seconds) {
    for (int i = 0; i < seconds * 100 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(p);
}

// The demo cartridge with a game.toml whose [state] table is `state`.
fs::path demo_toml(const program_test::Scratch& s, const std::string& state) {
    const fs::path rom = s.copy_in(tolvane_test::cartridge("demo"), "demo/demo.gba");
    const fs::path bios = s.copy_in(tolvane_test::project_bios(), "demo/bios.bin");
    return s.write("demo/game.toml", "[bios]\npath = \"bios.bin\"\nsha1 = \"" + program_test::sha1_of_file(bios) +
                                         "\"\n[rom]\npath = \"demo.gba\"\nsha1 = \"" + program_test::sha1_of_file(rom) +
                                         "\"\n[save]\npath = \"demo.sav\"\ntype = \"sram\"\n[state]\n" + state);
}

} // namespace

// Shift+F1 saves slot 1, the sprite is walked away, F1 loads the slot: it is back where it was.
TEST(SaveStatesX11, ShiftF1ThenF1SavesAndLoadsSlotOne) {
    XServer x;
    if (!x.ready()) GTEST_SKIP() << x.why();
    use_x11(x);
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";

    DemoSession s("x11_slots");
    s.write("keybinds.ini", "[player1]\nright = D\n");
    s.args.frames = 160;
    SessionStates states(*s.m.console, "", s.counters, StateFiles((s.dir / "states").string(), ""), nullptr, s.keys);
    s.ctx.states = &states;
    int x_saved = -1, x_walked = -1, x_loaded = -1;
    s.ctx.frame_observer = [&](HostWindow& w, EventPumpContext&, uint64_t) {
        const int n = s.counters.frames_presented;
        SDL_Window* win = w.state()->window;
        if (n == 10) {
            int wx = 0, wy = 0;
            SDL_GetWindowPosition(win, &wx, &wy);
            input.move(wx + 100, wy + 100);
            SDL_RaiseWindow(win);
        }
        if (n == 30) {
            x_saved = s.sprite_x();
            input.key(kKeyShift, true);
            input.tap(kKeyF1);
            input.key(kKeyShift, false);
        }
        if (n == 50) input.key(kKeyD, true);
        if (n == 90) {
            input.key(kKeyD, false);
            x_walked = s.sprite_x();
        }
        if (n == 100) input.tap(kKeyF1);
        if (n == 120) x_loaded = s.sprite_x();
    };
    testing::internal::CaptureStdout();
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string slot = (s.dir / "states" / "state1").string();
    EXPECT_NE(out.find("savestate_saved slot=1 path=\"" + slot + "\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("savestate_loaded slot=1 path=\"" + slot + "\" pc=0x"), std::string::npos) << out;
    EXPECT_EQ(x_saved, kSpriteStartX);
    EXPECT_GE(x_walked - x_saved, 20) << "the sprite did not move";
    EXPECT_EQ(x_loaded, x_saved);
}

// A termination signal to a window session with suspend allowed (the system's SIGTERM, a
// closed terminal's SIGHUP, a user's SIGINT or SIGQUIT): the suspend state and its marker are
// written, the marker survives the shutdown, the exit status names the signal, and the next
// start resumes the state.
TEST(SaveStatesX11, ProgramSuspendsOnATerminationSignalAndTheNextStartResumes) {
    XServer x;
    if (!x.ready()) GTEST_SKIP() << x.why();
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        program_test::Scratch s("x11_suspend_" + std::to_string(sig));
        const fs::path toml = demo_toml(s, "suspend = true\n");
        const fs::path dir = toml.parent_path();
        Program p(s, {"--no-launcher", "--window", "--scale", "2", toml.string()}, x);
        // The demo writes its boot counter at once; the battery file appears a second later.
        ASSERT_TRUE(wait_for_file(dir / "demo.sav", 30)) << p.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        p.signal(sig);
        ASSERT_EQ(p.wait(30), 128 + sig) << p.output();
        const std::string out = p.output();
        const fs::path state = dir / "demo.suspend.state", marker = dir / "demo.suspend.pending";
        EXPECT_NE(out.find("[tolvane:runtime] terminating: save=flushed suspend_state=" + state.string() + "\n"),
                  std::string::npos)
            << out;
        ASSERT_TRUE(fs::exists(state));
        ASSERT_TRUE(fs::exists(marker)) << "the marker of a suspend at termination is kept";
        const std::string frame = program_test::read_text(marker).substr(0, program_test::read_text(marker).find('\n'));
        EXPECT_GT(std::stoull(frame), 0u);

        auto next = s.run({"--no-window", "--frames", "1", toml.string()});
        ASSERT_EQ(next.exit_code, 0) << next.output;
        EXPECT_TRUE(program_test::has_line(next.output, "suspend_resumed path=\"" + state.string() + "\" frame=" + frame + "\n"))
            << next.output;
        EXPECT_TRUE(program_test::has_line(next.output, "bounded_run start_frame=" + frame + " ")) << next.output;
        EXPECT_FALSE(fs::exists(marker)) << "a resume uses the marker up";
    }
}

// [state] rewind_seconds turns rewind on for a game that has none: the rewind key goes back
// at least a second.
TEST(SaveStatesX11, PerGameTomlRewindSecondsRewindOnItsKey) {
    XServer x;
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";
    program_test::Scratch s("x11_rewind");
    const fs::path toml = demo_toml(s, "rewind_seconds = 2\n");
    Program p(s, {"--window", "--scale", "2", "--frames", "360", toml.string()}, x);
    ASSERT_TRUE(wait_for_file(toml.parent_path() / "demo.sav", 30)) << p.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Without a window manager the window under the pointer gets the keys.
    input.move(300, 250);
    input.tap(kKeyOne);
    ASSERT_EQ(p.wait(60), 0) << p.output();
    const std::string out = p.output();
    EXPECT_TRUE(program_test::has_line(out, "rewind_loaded frame=")) << out;
    EXPECT_FALSE(program_test::has_line(out, "rewind history is not ready yet")) << out;
}
