// The debug server on a real loopback socket in this process: stop() from another thread ends a
// server blocked in accept or in a receive, a port in use is reported and nothing is served,
// and a connection that opens like a web browser is closed before any line of it is handled.
#include "runtime/session/debug_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

using namespace tolvane::debug;
namespace platform = tolvane::platform;

namespace {

// A port that was free a moment ago.
int free_port() {
    platform::Socket s = platform::tcp_listen_loopback(0);
    const int port = platform::socket_local_port(s);
    platform::socket_close(s);
    return port;
}

platform::Socket connect_when_listening(int port) {
    for (int i = 0; i < 400; ++i) {
        platform::Socket c = platform::tcp_connect_loopback(uint16_t(port));
        if (c != platform::kInvalidSocket) return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return platform::kInvalidSocket;
}

// Everything the peer sends until it closes or `ms` pass.
std::string read_until_closed(platform::Socket c, int ms = 3000) {
    std::string got;
    char buf[512];
    for (;;) {
        const long n = platform::socket_recv(c, buf, sizeof buf, ms);
        if (n <= 0) return n == -2 ? got + "<timeout>" : got;
        got.append(buf, std::size_t(n));
    }
}

std::string round_trip(platform::Socket c, const std::string& line) {
    EXPECT_TRUE(platform::socket_send_all(c, line.data(), line.size()));
    std::string got;
    char ch = 0;
    while (platform::socket_recv(c, &ch, 1, 3000) == 1 && ch != '\n') got.push_back(ch);
    return got;
}

struct ServerThread {
    TcpDebugServer server;
    std::future<bool> result;
    ServerThread(int port, const DebugContext& ctx) {
        result = std::async(std::launch::async, [this, port, &ctx] { return server.run(port, ctx); });
    }
    // run()'s result once it ended within the time, else nullopt-like -1.
    int ended_within(std::chrono::milliseconds t) {
        if (result.wait_for(t) != std::future_status::ready) return -1;
        return result.get() ? 1 : 0;
    }
};

} // namespace

TEST(DebugServerSocket, StopEndsABlockedAcceptOrReceive) {
    DebugContext ctx;
    for (bool with_client : {false, true}) {
        const int port = free_port();
        ServerThread t(port, ctx);
        platform::Socket c = connect_when_listening(port);
        ASSERT_NE(c, platform::kInvalidSocket);
        if (!with_client) {
            ASSERT_EQ(round_trip(c, "ping\n"), R"({"ok":true,"who":"tolvane_native"})");
            platform::socket_close(c);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        t.server.stop();
        EXPECT_EQ(t.ended_within(std::chrono::milliseconds(2000)), 1) << "client connected: " << with_client;
        if (with_client) {
            EXPECT_EQ(read_until_closed(c), "");
            platform::socket_close(c);
        }
        t.server.stop();  // again, after the end: nothing happens
    }
}

TEST(DebugServerSocket, StopBeforeRunEndsItAtOnce) {
    DebugContext ctx;
    TcpDebugServer server;
    server.stop();
    const auto t0 = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(server.run(free_port(), ctx));
    testing::internal::GetCapturedStdout();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
}

TEST(DebugServerSocket, APortInUseIsReported) {
    platform::Socket holder = platform::tcp_listen_loopback(0);
    ASSERT_NE(holder, platform::kInvalidSocket);
    const int port = platform::socket_local_port(holder);
    DebugContext ctx;
    TcpDebugServer server;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(server.run(port, ctx));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tcp_debug_server: bind 127.0.0.1:" + std::to_string(port) + " failed\n");
    platform::socket_close(holder);
}

// A connection that does not open with a request (a browser's, a TLS handshake, a blank or an
// indented line before a request) is dropped before anything of it runs, the next client is
// served, and only the first line of a connection is judged.
TEST(DebugServerSocket, ConnectionsThatDoNotOpenWithARequestAreClosedUnanswered) {
    std::atomic<int> handled{0};
    DebugContext ctx;
    ctx.line_handler = [&](const std::string&, std::string&) {
        ++handled;
        return false;
    };
    const int port = free_port();
    ServerThread t(port, ctx);
    const char* requests[] = {
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "POST /?{\"cmd\":\"quit\"} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 14\r\n\r\n{\"cmd\":\"quit\"}\n",
        "Host: 127.0.0.1\r\n{\"cmd\":\"quit\"}\n",
        "\n{\"cmd\":\"quit\"}\n",
        "\r\n{\"cmd\":\"quit\"}\n",
        " {\"cmd\":\"quit\"}\n",
        "\x16\x03\x01\x00\x2a\x01\x00\x00\x26\x03\x03{\"cmd\":\"quit\"}\n",
    };
    for (const char* req : requests) {
        platform::Socket c = connect_when_listening(port);
        ASSERT_NE(c, platform::kInvalidSocket);
        ASSERT_TRUE(platform::socket_send_all(c, req, std::strlen(req)));
        EXPECT_EQ(read_until_closed(c), "") << req;
        platform::socket_close(c);
    }
    EXPECT_EQ(handled.load(), 0);
    platform::Socket c = connect_when_listening(port);
    EXPECT_EQ(round_trip(c, "ping\r\nHost: x\r\n"), R"({"ok":true,"who":"tolvane_native"})");
    EXPECT_EQ(round_trip(c, ""), R"({"ok":false,"error":"unknown command"})") << "the Host: line is just a line";
    EXPECT_EQ(round_trip(c, "{\"cmd\":\"quit\"}\n"), R"({"ok":true,"bye":true})");
    EXPECT_EQ(read_until_closed(c), "");
    platform::socket_close(c);
    EXPECT_EQ(t.ended_within(std::chrono::milliseconds(2000)), 1);
    EXPECT_EQ(handled.load(), 3);
}

// Idle connections never hold up a working one: however many are opened at once, a client
// that sends a request is answered at once; the oldest idle ones make room, told why, so the
// server keeps a bounded number open; one that is answered and comes back is served again.
TEST(DebugServerSocket, AnIdleCrowdHoldsNobodyUp) {
    DebugContext ctx;
    const int port = free_port();
    ServerThread t(port, ctx);
    platform::Socket first = connect_when_listening(port);
    ASSERT_EQ(round_trip(first, "ping\n"), R"({"ok":true,"who":"tolvane_native"})");
    for (const int crowd : {10, 300}) {
        SCOPED_TRACE(crowd);
        std::vector<platform::Socket> idle;
        for (int i = 0; i < crowd; ++i) {
            idle.push_back(platform::tcp_connect_loopback(uint16_t(port)));
            ASSERT_NE(idle.back(), platform::kInvalidSocket);
        }
        const auto t0 = std::chrono::steady_clock::now();
        platform::Socket worker = platform::tcp_connect_loopback(uint16_t(port));
        EXPECT_EQ(round_trip(worker, "ping\n"), R"({"ok":true,"who":"tolvane_native"})");
        const auto waited = std::chrono::steady_clock::now() - t0;
        EXPECT_LT(waited, std::chrono::seconds(1)) << "the working client waited";
        RecordProperty("waited_ms_beside_" + std::to_string(crowd),
                       int(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
        // The server holds at most its cap of connections; the others were told and closed.
        int still_open = 0;
        for (platform::Socket s : idle) {
            const std::string got = read_until_closed(s, 200);
            if (got == "<timeout>") {
                ++still_open;
            } else {
                EXPECT_EQ(got, "{\"ok\":false,\"error\":\"idle time-out: another client is waiting\"}\n");
            }
            platform::socket_close(s);
        }
        EXPECT_LE(still_open, 16);
        if (crowd > 16) {
            EXPECT_GT(crowd - still_open, 0);
        }
        EXPECT_EQ(round_trip(worker, "ping\n"), R"({"ok":true,"who":"tolvane_native"})");
        platform::socket_close(worker);
    }
    platform::socket_close(first);
    t.server.stop();
    EXPECT_EQ(t.ended_within(std::chrono::milliseconds(2000)), 1);
}
