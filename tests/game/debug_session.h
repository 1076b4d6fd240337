/*
 * Starts the real program as a child process and talks to it over loopback TCP, one text line per
 * request and one per reply. Construction picks a port, spawns the child, waits for its listening
 * line in the output file and then connects, so a test checks connected() before it asks anything.
 * The process id is the shared state: above zero means a child still to be reaped, and destruction
 * closes the socket before killing such a child.
 */
#pragma once
// The program as a debug session (--tcp on a port picked here), its output in a file, and
// client connections to it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "program_helpers.h"

extern char** environ;

namespace program_test {

class DebugSession {
public:
    DebugSession(const Scratch& s, const std::vector<std::string>& extra, const std::vector<std::string>& env)
        : out_(s.dir / "debug_out.txt") {
        // Another process can take the probed port between the close and the child's own bind, so
        // up to three ports are tried; stop() first reaps the child of a failed attempt.
        for (int attempt = 0; attempt < 3 && sock_ == tolvane::platform::kInvalidSocket; ++attempt) {
            stop();
            const auto probe = tolvane::platform::tcp_listen_loopback(0);
            port_ = tolvane::platform::socket_local_port(probe);
            tolvane::platform::socket_close(probe);
            start(s, extra, env);
            if (wait_listening()) sock_ = tolvane::platform::tcp_connect_loopback(port_);
        }
    }
    ~DebugSession() {
        tolvane::platform::socket_close(sock_);
        stop();
    }
    bool connected() const { return sock_ != tolvane::platform::kInvalidSocket; }
    pid_t pid() const { return pid_; }
    uint16_t port() const { return port_; }

    bool send(const std::string& line) {
        const std::string text = line + "\n";
        return tolvane::platform::socket_send_all(sock_, text.data(), text.size());
    }
    // One request line out, its reply line back ("" when the connection ended first).
    std::string ask(const std::string& line) {
        if (!send(line)) return "";
        std::size_t lf;
        // Bytes after the line feed stay in the buffer for the next call. Replies pair with
        // requests by order alone, so after a bare send() the next ask() gets that earlier
        // request's reply.
        while ((lf = buffer_.find('\n')) == std::string::npos) {
            char chunk[4096];
            const long n = tolvane::platform::socket_recv(sock_, chunk, sizeof chunk, 60000);
            if (n <= 0) return "";
            buffer_.append(chunk, std::size_t(n));
        }
        std::string reply = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return reply;
    }
    // The exit status once the program ended (within a minute), -1 when it had to be killed.
    int wait_exit() {
        for (int i = 0; i < 600; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                // A child ended by a signal also gives -1; 128 + SIGTERM (143) appears only if the
                // program itself exits with that status.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        stop();
        return -1;
    }
    std::string output() const { return program_test::read_text(out_); }

private:
    void start(const Scratch& s, const std::vector<std::string>& extra, const std::vector<std::string>& env) {
        std::vector<std::string> args = {s.exe.string(), "--tcp", std::to_string(port_)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // These pointers reach into the strings of args, which must not change from here until the
        // spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Sharing one open file gives both streams one offset, so neither overwrites the other.
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        ::setenv("TOLVANE_NO_DIALOG", "1", 1);
        // Set in this process because the child inherits environ, and removed after the spawn so
        // later sessions don't see it. The split is at the first equals sign: A=b=c sets A to b=c.
        for (const auto& e : env) ::setenv(e.substr(0, e.find('=')).c_str(), e.substr(e.find('=') + 1).c_str(), 1);
        if (posix_spawn(&pid_, args[0].c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = 0;
        for (const auto& e : env) ::unsetenv(e.substr(0, e.find('=')).c_str());
        posix_spawn_file_actions_destroy(&fa);
    }
    bool wait_listening() {
        const std::string want = "native: tcp_debug_server listening on 127.0.0.1:" + std::to_string(port_);
        for (int i = 0; i < 600 && pid_ > 0; ++i) {
            if (has_line(output(), want)) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;  // the port was taken in between, say
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

    fs::path out_;
    uint16_t port_ = 0;
    pid_t pid_ = 0;
    tolvane::platform::Socket sock_ = tolvane::platform::kInvalidSocket;
    std::string buffer_;
};

} // namespace program_test
