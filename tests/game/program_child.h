#pragma once
// The real program running in the background (in a window of a private X server), its output
// going to a file in the scratch folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "program_helpers.h"

namespace program_test {

// The program running in the background with its output going to a file.
class Child {
public:
    // `env` holds NAME=VALUE settings for this run; a NAME without "=" is taken away. The
    // program starts in `cwd`, else in the scratch folder.
    Child(const Scratch& s, const std::string& display, std::vector<std::string> args,
          const std::vector<std::string>& env = {}, const fs::path& cwd = {})
        : out_(s.dir / "out.txt") {
        args.insert(args.begin(), s.exe.string());
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir((cwd.empty() ? s.dir : cwd).c_str()) != 0) _exit(126);
            const int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("TOLVANE_NO_DIALOG", "1", 1);
            setenv("XDG_STATE_HOME", (s.dir / "state").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (s.dir / "config").c_str(), 1);
            setenv("HOME", (s.dir / "home").c_str(), 1);
            for (const std::string& e : env) {
                const std::size_t eq = e.find('=');
                if (eq == std::string::npos) unsetenv(e.c_str());
                else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child() { stop(); }
    std::string output() const { return read_text(out_); }
    pid_t pid() const { return pid_; }
    // Waits up to `ms` for the program to end; its exit code, or -1 when it is still running.
    int wait(int ms) {
        for (int i = 0; i < ms / 20; ++i) {
            int status = 0;
            if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    bool wait_for_output(const std::string& text, int ms) {
        for (int i = 0; i < ms / 50; ++i) {
            if (has_line(output(), text)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Sends a signal to the program.
    void signal(int sig) {
        if (pid_ > 0) kill(pid_, sig);
    }
    // Asks the program to end (SIGTERM) and waits up to `ms`: its exit code, or -1.
    int terminate(int ms) {
        if (pid_ > 0) kill(pid_, SIGTERM);
        return wait(ms);
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    fs::path out_;
    pid_t pid_ = -1;
};

} // namespace program_test
