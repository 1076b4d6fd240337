#pragma once
// The debug connection: scripts and debuggers inspect and drive a running session over TCP on
// 127.0.0.1. Clients send request lines, served one line at a time in turn; each line gets
// one line of JSON back.
// A request is one object whose "cmd" member names the command (or the bare word ping);
// arguments are picked out by key, so replies stay cheap even for multi-megabyte writes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

struct ArmCpuState;
struct RuntimeTraceEntry;

namespace gba {
class GbaBus;
class GbaIo;
class GbaPpu;
} // namespace gba

namespace tolvane {
class InputArbiter;
} // namespace tolvane

namespace tolvane::debug {

class TcpDebugServer {
public:
    // What the session lends the server. The server never changes it; every empty callback
    // and null pointer has a defined answer (see the commands).
    struct Context {
        ArmCpuState* interp_regs = nullptr;  // the interpreter's record; used only when cpu is null
        ArmCpuState* cpu = nullptr;
        gba::GbaBus* bus = nullptr;
        gba::GbaPpu* ppu = nullptr;
        // The key commands hand their keys to it; null: they answer that no keys are there.
        tolvane::InputArbiter* keys = nullptr;
        // One frame; true when a frame completed.
        std::function<bool()> step;
        // One guest step.
        std::function<bool()> step_inst;
        // Save or load a state file named inside the session's state folder; false with a
        // one-line reason (which may be empty).
        std::function<bool(const std::string& name, std::string& error)> savestate_save;
        std::function<bool(const std::string& name, std::string& error)> savestate_load;
        // Writes the instruction-footprint file; the records written go to count.
        std::function<bool(const std::string& name, uint32_t& count, std::string& error)> fp_save;
        std::function<uint32_t(RuntimeTraceEntry* out, uint32_t max)> trace_copy;
        const uint64_t* irq_entries = nullptr;
        const uint64_t* swi_entries = nullptr;
        const uint64_t* halt_steps = nullptr;
        const uint64_t* vblank_irqs_raised = nullptr;
        const uint64_t* steps = nullptr;
        const uint64_t* cycles_elapsed = nullptr;
        const uint32_t* last_step_cycles = nullptr;
        const uint64_t* sync_frames = nullptr;
        std::function<std::string()> misses_query;
        // Let the guest run, or park it at the next frame boundary; false when that failed.
        std::function<bool(std::string& error)> resume;
        std::function<bool(std::string& error)> pause;
        std::function<std::string()> run_status;
        // Tried before the command table; true when it answered the line.
        std::function<bool(const std::string& line, std::string& reply)> line_handler;
        // Runs `work` while no guest code executes (the session knows where that is); false
        // with a reason when it cannot. Empty: `work` runs at once, for a caller whose thread
        // is the only one touching the machine.
        std::function<bool(const std::function<void()>& work, std::string& error)> guest_access;
    };

    TcpDebugServer();
    ~TcpDebugServer();
    TcpDebugServer(const TcpDebugServer&) = delete;
    TcpDebugServer& operator=(const TcpDebugServer&) = delete;

    // Serves clients on 127.0.0.1:port until "quit" or stop(). False when the listener could
    // not be set up (the reason is printed); true otherwise.
    bool run(int port, const Context& ctx);
    // Ends run() from any thread, any number of times, before or during it: a blocked accept,
    // receive or send returns at once.
    void stop();

private:
    struct Connection;
    // The serving loop over the listener and every open connection, until quit or stop().
    void serve(platform::Socket listener, const Context& ctx);
    void accept_waiting(platform::Socket listener, std::vector<Connection>& open);
    bool make_room(std::vector<Connection>& open, platform::Socket newcomer);
    static void drop_closing(std::vector<Connection>& open);
    bool receive(Connection& c, uint64_t now);
    bool answer_one(Connection& c, const Context& ctx, bool* stop_serving);

    std::atomic<bool> stopping_{false};
    // The sockets stop() may shut down; run() alone closes them, under the same lock, so stop()
    // never touches a descriptor that was closed and handed out again.
    std::mutex sockets_;
    platform::Socket listen_socket_ = platform::kInvalidSocket;
    platform::Socket client_socket_ = platform::kInvalidSocket;  // the connection being answered
};

using DebugContext = TcpDebugServer::Context;

// Longest request line: a client that sends more without a line feed is told so and dropped.
inline constexpr std::size_t kMaxRequestLine = 262144;
inline constexpr char kLineTooLongReply[] = "{\"ok\":false,\"error\":\"line too long\"}";
// The most bytes one "read_rom" returns; a longer read is cut there and the reply says so.
inline constexpr uint64_t kMaxRomRead = 1u << 20;

// A request's command: the string member "cmd" of the one object the line holds (values may
// be bare tokens such as 0x2000000; a second "cmd" leaves none), or a line that is one bare
// word. Anything else has no command.
struct RequestCommand {
    bool object = false;  // the line is one object
    bool bare = false;    // the line is one word of letters, digits and underscores
    std::string word;     // the command, empty when there is none
};
RequestCommand request_command(std::string_view line);
// A connection must open with a request: its first byte '{' or a letter, digit or underscore,
// and its first line an object or a bare word. Anything else (a web browser's request line or
// headers, a TLS handshake, a blank line) is closed unanswered, so no web page and no other
// protocol can drive the server.
bool acceptable_first_byte(char c);
bool acceptable_first_line(std::string_view line);

// One request line answered as the connection does it: the line handler, then the command
// table; the reply has no line feed. close_after_reply and stop_serving are set by "quit".
void answer_line(const DebugContext& ctx, const std::string& line, std::string& reply, bool& close_after_reply,
                 bool& stop_serving);
// The command table alone.
void dispatch(const DebugContext& ctx, std::string_view line, std::string& reply, bool& close_after_reply,
              bool& stop_serving);

// ---- argument readers (the key includes its double quotes, e.g. "\"addr\"") --------------------
// After the first occurrence of key and the colon after it, spaces and double quotes are
// skipped; then a decimal or 0x-prefixed hexadecimal number (64-bit, wrapping).
bool extract_uint(std::string_view line, std::string_view key, uint64_t& out);
// A double-quoted string after the key's colon; a backslash takes the next character as it is.
bool extract_string(std::string_view line, std::string_view key, std::string& out);

// ---- reply builders ---------------------------------------------------------------------------
// The text as the inside of a JSON string: quotes, backslashes and control characters escaped,
// bytes that are not UTF-8 replaced, so any reply stays one valid JSON line.
std::string json_escape(std::string_view text);
// Replaces the reply with {"ok":false,"error":"<message, escaped>"}.
void emit_error(std::string& reply, std::string_view message);
// Appends the bytes as a double-quoted string of lower-case hex pairs.
void json_emit_hex(std::string& out, const uint8_t* data, uint64_t size);
// The 32-bit register at offset as a guest reads it: two halfword reads.
uint32_t read_io32(gba::GbaIo& io, uint32_t offset);
// The frame number replies carry: the session's frame counter, else the picture unit's, else 0.
uint64_t current_frame(const DebugContext& ctx);

} // namespace tolvane::debug
