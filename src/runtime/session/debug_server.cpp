#include "runtime/session/debug_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "armv4t/arm_cpu_state.h"
#include "common/bytes.h"
#include "common/text.h"
#include "armv4t/interpreter.h"
#include "gba/gba_io.h"
#include "gba/gba_ppu.h"
#include "runtime/host/json_reader.h"
#include "runtime/session/debug_server_commands.h"

namespace tolvane::debug {

// ---- argument readers ---------------------------------------------------------------------------

namespace {

// Where the value of key starts: after its first occurrence, the first colon after it, and
// the characters in `skip`; npos when there is no such place.
std::size_t value_start(std::string_view line, std::string_view key, std::string_view skip) {
    const std::size_t at = line.find(key);
    if (at == std::string_view::npos) return at;
    std::size_t p = line.find(':', at);
    if (p == std::string_view::npos) return p;
    p = line.find_first_not_of(skip, p + 1);
    return p;
}

} // namespace

bool extract_uint(std::string_view line, std::string_view key, uint64_t& out) {
    std::size_t p = value_start(line, key, " \"");
    if (p == std::string_view::npos) return false;
    int base = 10;
    if (p + 1 < line.size() && line[p] == '0' && (line[p + 1] == 'x' || line[p + 1] == 'X')) {
        base = 16;
        p += 2;
    }
    uint64_t value = 0;
    bool any = false;
    for (; p < line.size(); ++p) {
        const int d = base == 16 ? hex_digit(line[p]) : (line[p] >= '0' && line[p] <= '9' ? line[p] - '0' : -1);
        if (d < 0) break;
        value = value * uint64_t(base) + uint64_t(d);
        any = true;
    }
    if (!any) return false;
    out = value;
    return true;
}

namespace {

// The four hex digits of a \u escape at line[p]; -1 when they are not there.
long hex4(std::string_view line, std::size_t p) {
    if (line.size() - p < 4) return -1;
    long v = 0;
    for (std::size_t i = p; i < p + 4; ++i) {
        const int d = hex_digit(line[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

void put_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// A \u escape whose backslash is at line[p]: its character (a surrogate pair as one) in UTF-8,
// *next the index after it; false when it is malformed.
bool unicode_escape(std::string_view line, std::size_t p, std::string& out, std::size_t* next) {
    const long hi = hex4(line, p + 2);
    if (hi < 0 || (hi >= 0xDC00 && hi <= 0xDFFF)) return false;
    if (hi < 0xD800 || hi > 0xDBFF) {
        put_utf8(out, uint32_t(hi));
        *next = p + 6;
        return true;
    }
    if (line.size() - p < 12 || line[p + 6] != '\\' || line[p + 7] != 'u') return false;
    const long lo = hex4(line, p + 8);
    if (lo < 0xDC00 || lo > 0xDFFF) return false;
    put_utf8(out, 0x10000u + (uint32_t(hi - 0xD800) << 10) + uint32_t(lo - 0xDC00));
    *next = p + 12;
    return true;
}

} // namespace

bool extract_string(std::string_view line, std::string_view key, std::string& out) {
    std::size_t p = value_start(line, key, " ");
    if (p == std::string_view::npos || line[p] != '"') return false;
    std::string text;
    for (++p; p < line.size();) {
        char c = line[p];
        if (c == '"') {
            out = std::move(text);
            return true;
        }
        if (c == '\\' && p + 1 < line.size() && line[p + 1] == 'u') {
            // JSON's escape of a character by its code, as clients write a NUL or a non-ASCII one.
            if (!unicode_escape(line, p, text, &p)) return false;
            continue;
        }
        if (c == '\\') {
            if (++p == line.size()) return false;
            c = line[p];
        }
        text.push_back(c);
        ++p;
    }
    return false;
}

uint64_t first_uint(std::string_view line, std::initializer_list<std::string_view> keys, uint64_t fallback) {
    for (std::string_view key : keys) {
        uint64_t v = 0;
        if (extract_uint(line, key, v)) return v;
    }
    return fallback;
}

// ---- reply builders -----------------------------------------------------------------------------

void appendf(std::string& out, const char* fmt, ...) {
    char small[512];
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (std::size_t(n) < sizeof small) {
        out.append(small, std::size_t(n));
    } else {
        const std::size_t at = out.size();
        out.resize(at + std::size_t(n) + 1);
        std::vsnprintf(&out[at], std::size_t(n) + 1, fmt, again);
        out.resize(at + std::size_t(n));
    }
    va_end(again);
}

// One escaping for every JSON text the program writes.
std::string json_escape(std::string_view text) { return json::escape(text); }

void emit_error(std::string& reply, std::string_view message) { reply = json::error_reply(message); }

void json_emit_hex(std::string& out, const uint8_t* data, uint64_t size) {
    out.push_back('"');
    out += hex_lower(data, std::size_t(size));
    out.push_back('"');
}

uint32_t read_io32(gba::GbaIo& io, uint32_t offset) {
    return uint32_t(io.read16(offset)) | uint32_t(io.read16(offset + 2)) << 16;
}

uint64_t current_frame(const DebugContext& ctx) {
    if (ctx.sync_frames) return *ctx.sync_frames;
    if (ctx.ppu) return ctx.ppu->frame_count;
    return 0;
}

bool with_guest(const DebugContext& ctx, std::string& reply, const std::function<void()>& work) {
    if (!ctx.guest_access) {
        work();
        return true;
    }
    std::string error;
    if (ctx.guest_access(work, error)) return true;
    emit_error(reply, error.empty() ? std::string_view("guest not reachable") : std::string_view(error));
    return false;
}

uint32_t context_pc(const DebugContext& ctx) {
    if (ctx.cpu) return ctx.cpu->R[15];
    if (ctx.interp_regs) return ctx.interp_regs->R[15];
    return 0;
}

bool append_registers(const DebugContext& ctx, std::string& out, int last) {
    if (!ctx.cpu && !ctx.interp_regs) return false;
    const ArmCpuState& regs = ctx.cpu ? *ctx.cpu : *ctx.interp_regs;
    for (int i = 0; i <= last; ++i) appendf(out, ",\"r%d\":%u", i, regs.R[i]);
    appendf(out, ",\"cpsr\":%u", regs.cpsr);
    return true;
}

// ---- the command table --------------------------------------------------------------------------

namespace {

enum : uint8_t {
    kNeedsBus = 1,  // answers "bus unavailable" without a bus
    kGuest = 2,     // runs through the context's guest access
};

struct Command {
    std::string_view words[2];
    uint8_t flags;
    void (*handler)(Request&);
};

// A row answers to each of its names (the second, when there is one, is another name for the
// same command): a request picks the row whose name equals its "cmd" text exactly, so no word
// appears in two rows and their order does not matter.
constexpr Command kCommands[] = {
    {{"ping"}, 0, cmd_ping},
    {{"run_frames"}, 0, cmd_run_frames},
    {{"frame"}, kGuest, cmd_frame},
    {{"step_inst"}, 0, cmd_step_inst},
    {{"step", "step_to_vblank"}, 0, cmd_step},
    {{"continue", "resume"}, 0, cmd_continue},
    {{"pause"}, 0, cmd_pause},
    {{"run_status"}, 0, cmd_run_status},
    {{"read_oam"}, kNeedsBus | kGuest, cmd_read_oam},
    {{"read_pal"}, kNeedsBus | kGuest, cmd_read_pal},
    {{"read_vram"}, kNeedsBus | kGuest, cmd_read_vram},
    {{"read_iwram"}, kNeedsBus | kGuest, cmd_read_iwram},
    {{"read_rom"}, kGuest, cmd_read_rom},
    {{"write_mem"}, kNeedsBus | kGuest, cmd_write_mem},
    {{"read_ewram"}, kNeedsBus | kGuest, cmd_read_ewram},
    {{"read_io"}, kNeedsBus | kGuest, cmd_read_io},
    {{"matrix_state"}, kNeedsBus | kGuest, cmd_matrix_state},
    {{"m4a_dump"}, kNeedsBus | kGuest, cmd_m4a_dump},
    {{"m4a_detect"}, kNeedsBus | kGuest, cmd_m4a_detect},
    {{"set_keyinput"}, kNeedsBus | kGuest, cmd_set_keyinput},
    {{"set_break_pc"}, kGuest, cmd_set_break_pc},
    {{"symbol"}, 0, cmd_symbol},
    {{"ppu_state"}, kGuest, cmd_ppu_state},
    {{"presentation_screenshot", "screenshot"}, kGuest, cmd_screenshot},
    {{"audio_samples"}, kNeedsBus | kGuest, cmd_audio_samples},
    {{"audio_cap"}, kNeedsBus | kGuest, cmd_audio_cap},
    {{"audio_state"}, kNeedsBus | kGuest, cmd_audio_state},
    {{"audio_trace"}, kNeedsBus | kGuest, cmd_audio_trace},
    {{"runtime_trace"}, kGuest, cmd_runtime_trace},
    {{"cyc_anchor"}, kGuest, cmd_cyc_anchor},
    {{"irq_cap"}, kGuest, cmd_irq_cap},
    {{"mmio_cap"}, kGuest, cmd_mmio_cap},
    {{"state_hash"}, kNeedsBus | kGuest, cmd_state_hash},
    {{"registers"}, kGuest, cmd_registers},
    {{"counters"}, kGuest, cmd_counters},
    {{"misses"}, kGuest, cmd_misses},
    {{"savestate_save"}, 0, cmd_savestate_save},
    {{"fp_save"}, kGuest, cmd_fp_save},
    {{"savestate_load"}, 0, cmd_savestate_load},
    {{"quit"}, 0, cmd_quit},
};

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool is_bare_word(std::string_view line) {
    if (line.empty()) return false;
    for (char c : line)
        if (!word_char(c)) return false;
    return true;
}

// A reader of one request line's top level: the members of one object, each value a string,
// a nested object or list, or a bare token (numbers in hexadecimal included, which clients
// send). Only the member named "cmd" is kept.
class TopLevel {
public:
    explicit TopLevel(std::string_view line) : s_(line) {}

    bool read(RequestCommand* out) {
        skip_space();
        if (!take('{')) return false;
        skip_space();
        if (take('}')) return at_end();
        for (;;) {
            std::string key;
            skip_space();
            if (!string(&key)) return false;
            skip_space();
            if (!take(':')) return false;
            skip_space();
            const bool is_cmd = key == "cmd";
            std::string value;
            const bool text = peek() == '"';
            if (text ? !string(&value) : !other_value()) return false;
            if (is_cmd) {
                // One command per request: a second "cmd" makes it nobody's.
                if (cmd_seen_) out->word.clear();
                else if (text) out->word = value;
                cmd_seen_ = true;
            }
            skip_space();
            if (take(',')) continue;
            if (!take('}')) return false;
            return at_end();
        }
    }

private:
    char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
    bool take(char c) {
        if (peek() != c || at_ >= s_.size()) return false;
        ++at_;
        return true;
    }
    void skip_space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
    }
    bool at_end() {
        skip_space();
        return at_ == s_.size();
    }
    // A double-quoted string; an escape keeps the character after the backslash.
    bool string(std::string* out) {
        if (!take('"')) return false;
        while (at_ < s_.size()) {
            char c = s_[at_++];
            if (c == '"') return true;
            if (c == '\\') {
                if (at_ >= s_.size()) return false;
                c = s_[at_++];
                out->push_back('\\');
            }
            out->push_back(c);
        }
        return false;
    }
    // A nested object or list (its strings skipped whole) or a bare token.
    bool other_value() {
        if (peek() == '{' || peek() == '[') {
            int depth = 0;
            while (at_ < s_.size()) {
                const char c = peek();
                if (c == '"') {
                    std::string ignored;
                    if (!string(&ignored)) return false;
                    continue;
                }
                ++at_;
                if (c == '{' || c == '[') ++depth;
                else if ((c == '}' || c == ']') && --depth == 0) return true;
            }
            return false;
        }
        const std::size_t start = at_;
        while (at_ < s_.size() && s_[at_] != ',' && s_[at_] != '}' && s_[at_] != '"' && s_[at_] != '{' &&
               s_[at_] != '[')
            ++at_;
        return at_ > start;
    }

    std::string_view s_;
    std::size_t at_ = 0;
    bool cmd_seen_ = false;
};

// Replies that come whole from elsewhere (status texts, reports, touch answers) are made one
// line: a raw line break between JSON tokens is plain white space.
void keep_one_line(std::string& reply) {
    for (char& c : reply)
        if (c == '\n' || c == '\r') c = ' ';
}

} // namespace

RequestCommand request_command(std::string_view line) {
    RequestCommand r;
    if (is_bare_word(line)) {
        r.bare = true;
        r.word = std::string(line);
        return r;
    }
    RequestCommand object;
    if (TopLevel(line).read(&object)) {
        object.object = true;
        return object;
    }
    return r;
}

bool acceptable_first_line(std::string_view line) {
    return is_bare_word(line) || (!line.empty() && line[0] == '{');
}

bool acceptable_first_byte(char c) { return c == '{' || word_char(c); }

void dispatch(const DebugContext& ctx, std::string_view line, std::string& reply, bool& close_after_reply,
              bool& stop_serving) {
    // The command is the request's "cmd" member and nothing else: a quoted word elsewhere (a
    // file name, another key) never picks one. The bare word ping is the one command that may
    // stand alone.
    const RequestCommand req = request_command(line);
    const Command* match = nullptr;
    std::string_view word;
    if (req.object || (req.bare && req.word == "ping")) {
        for (const Command& c : kCommands) {
            for (std::string_view w : c.words) {
                if (w.empty() || w != req.word) continue;
                match = &c;
                word = w;
                break;
            }
            if (match) break;
        }
    }
    if (!match) {
        emit_error(reply, "unknown command");
        return;
    }
    if ((match->flags & kNeedsBus) && !ctx.bus) {
        emit_error(reply, "bus unavailable");
        return;
    }
    Request r{ctx, line, reply, word};
    if (match->flags & kGuest) {
        with_guest(ctx, reply, [&r, match] { match->handler(r); });
    } else {
        match->handler(r);
    }
    close_after_reply = r.close_after_reply;
    stop_serving = r.stop_serving;
}

void answer_line(const DebugContext& ctx, const std::string& line, std::string& reply, bool& close_after_reply,
                 bool& stop_serving) {
    reply.clear();
    close_after_reply = stop_serving = false;
    if (ctx.line_handler && ctx.line_handler(line, reply)) {
        keep_one_line(reply);
        return;
    }
    dispatch(ctx, line, reply, close_after_reply, stop_serving);
    keep_one_line(reply);
}

// ---- the server ---------------------------------------------------------------------------------

TcpDebugServer::TcpDebugServer() = default;
TcpDebugServer::~TcpDebugServer() = default;

void TcpDebugServer::stop() {
    stopping_.exchange(true);
    std::lock_guard<std::mutex> lock(sockets_);
    platform::socket_shutdown(client_socket_);
    platform::socket_shutdown(listen_socket_);
}

namespace {

// Every open connection is served, one line of each in turn, so an idle crowd never holds up
// a working client. Beyond the cap the oldest idle connection makes room for a new one. A
// client that dribbles a line out byte by byte, or stops reading a reply, is told so and
// dropped.
constexpr std::size_t kMaxConnections = 16;
constexpr int kListenBacklog = 64;
constexpr uint64_t kLineDeadlineNs = 3'000'000'000;
constexpr int kReplyDeadlineMs = 30000;
constexpr int kPollMs = 200;
constexpr char kIdleReply[] = "{\"ok\":false,\"error\":\"idle time-out: another client is waiting\"}\n";
constexpr char kSlowLineReply[] = "{\"ok\":false,\"error\":\"line too slow\"}\n";
constexpr char kTooManyReply[] = "{\"ok\":false,\"error\":\"too many connections\"}\n";

void send_text(platform::Socket client, const char* text) {
    platform::socket_send_all(client, text, std::strlen(text), kReplyDeadlineMs);
}

} // namespace

struct TcpDebugServer::Connection {
    platform::Socket socket = platform::kInvalidSocket;
    std::string buffer;        // bytes received and not yet answered
    bool first_line = true;
    uint64_t last_activity = 0;
    uint64_t line_started = 0;  // when the first byte of the unfinished line came
    bool closing = false;
};

// Reads what the client sent; false when the connection is to end (its peer left, or it does
// not open with a request, or its line grew too long).
bool TcpDebugServer::receive(Connection& c, uint64_t now) {
    char chunk[4096];
    const long n = platform::socket_recv(c.socket, chunk, sizeof chunk, 0);
    if (n == -2) return true;
    if (n <= 0) return false;
    // A connection that does not open with a request (a web browser's, a TLS handshake, a
    // blank line) is closed before any of it is read as one.
    if (c.first_line && c.buffer.empty() && !acceptable_first_byte(chunk[0])) return false;
    if (c.buffer.empty()) c.line_started = now;
    c.buffer.append(chunk, std::size_t(n));
    c.last_activity = now;
    if (c.buffer.find('\n') == std::string::npos && c.buffer.size() > kMaxRequestLine) {
        std::string text = std::string(kLineTooLongReply) + "\n";
        platform::socket_send_all(c.socket, text.data(), text.size(), kReplyDeadlineMs);
        return false;
    }
    return true;
}

// Answers the client's first complete line; false when the connection is to end.
bool TcpDebugServer::answer_one(Connection& c, const Context& ctx, bool* stop_serving) {
    const std::size_t lf = c.buffer.find('\n');
    if (lf == std::string::npos) return true;
    std::size_t end = lf;
    if (end > 0 && c.buffer[end - 1] == '\r') --end;
    const std::string line = c.buffer.substr(0, end);
    c.buffer.erase(0, lf + 1);
    // The time a line takes counts from its first byte; what follows a finished line starts now.
    c.line_started = platform::monotonic_ns();
    if (c.first_line && !acceptable_first_line(line)) return false;
    c.first_line = false;
    bool close = false, stop = false;
    std::string reply;
    answer_line(ctx, line, reply, close, stop);
    reply.push_back('\n');
    {
        std::lock_guard<std::mutex> lock(sockets_);
        client_socket_ = c.socket;
        if (stopping_.load()) platform::socket_shutdown(c.socket);
    }
    const bool sent = platform::socket_send_all(c.socket, reply.data(), reply.size(), kReplyDeadlineMs);
    {
        std::lock_guard<std::mutex> lock(sockets_);
        client_socket_ = platform::kInvalidSocket;
    }
    c.last_activity = platform::monotonic_ns();
    if (!sent) return false;
    if (close) *stop_serving = stop;
    return !close;
}

// Room for one more connection: the one idle longest goes (told why); when every connection
// is in the middle of a line, the newcomer is turned away instead.
bool TcpDebugServer::make_room(std::vector<Connection>& open, platform::Socket newcomer) {
    if (open.size() < kMaxConnections) return true;
    Connection* oldest = nullptr;
    for (Connection& c : open)
        if (!c.closing && c.buffer.empty() && (!oldest || c.last_activity < oldest->last_activity)) oldest = &c;
    if (!oldest) {
        send_text(newcomer, kTooManyReply);
        return false;
    }
    send_text(oldest->socket, kIdleReply);
    oldest->closing = true;
    return true;
}

void TcpDebugServer::drop_closing(std::vector<Connection>& open) {
    open.erase(std::remove_if(open.begin(), open.end(),
                              [](const Connection& c) {
                                  if (c.closing) platform::socket_close(c.socket);
                                  return c.closing;
                              }),
               open.end());
}

void TcpDebugServer::accept_waiting(platform::Socket listener, std::vector<Connection>& open) {
    for (;;) {
        bool timed_out = false;
        const platform::Socket client = platform::tcp_accept(listener, 0, &timed_out);
        if (client == platform::kInvalidSocket) return;
        drop_closing(open);
        if (!make_room(open, client)) {
            platform::socket_close(client);
            continue;
        }
        Connection c;
        c.socket = client;
        c.last_activity = platform::monotonic_ns();
        open.push_back(std::move(c));
    }
}

void TcpDebugServer::serve(platform::Socket listener, const Context& ctx) {
    std::vector<Connection> open;
    std::vector<platform::Socket> watched;
    std::vector<uint8_t> ready;
    bool stop_serving = false;
    while (!stopping_.load() && !stop_serving) {
        watched.assign(1, listener);
        bool pending_lines = false;
        for (const Connection& c : open) {
            watched.push_back(c.socket);
            pending_lines = pending_lines || c.buffer.find('\n') != std::string::npos;
        }
        // Lines already received are answered before the next wait.
        if (platform::sockets_wait_readable(watched, &ready, pending_lines ? 0 : kPollMs) < 0) ready.assign(watched.size(), 0);
        const uint64_t now = platform::monotonic_ns();
        for (std::size_t i = 0; i < open.size() && !stop_serving; ++i) {
            Connection& c = open[i];
            if (c.closing) continue;
            const bool readable = i + 1 < ready.size() && ready[i + 1];
            bool keep = !readable || receive(c, now);
            if (keep) keep = answer_one(c, ctx, &stop_serving);
            // Bytes that keep coming never time a line out: its age counts from its first byte.
            if (keep && !c.buffer.empty() && c.buffer.find('\n') == std::string::npos &&
                platform::monotonic_ns() - c.line_started > kLineDeadlineNs) {
                send_text(c.socket, kSlowLineReply);
                keep = false;
            }
            if (!keep) c.closing = true;
        }
        drop_closing(open);
        // New connections last: the readiness above belongs to the connections as they were.
        if (ready[0] && !stop_serving) accept_waiting(listener, open);
    }
    for (const Connection& c : open) platform::socket_close(c.socket);
}

bool TcpDebugServer::run(int port, const Context& ctx) {
    std::string reason;
    platform::ListenStep failed = platform::ListenStep::none;
    const platform::Socket listener =
        port < 0 || port > 65535 ? platform::kInvalidSocket
                                 : platform::tcp_listen_loopback(uint16_t(port), &reason, kListenBacklog, &failed);
    if (listener == platform::kInvalidSocket) {
        if (failed == platform::ListenStep::socket) std::fputs("tcp_debug_server: socket() failed\n", stderr);
        else if (failed == platform::ListenStep::listen) std::fputs("tcp_debug_server: listen failed\n", stderr);
        else std::fprintf(stderr, "tcp_debug_server: bind 127.0.0.1:%d failed\n", port);
        return false;
    }
    std::printf("native: tcp_debug_server listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    {
        std::lock_guard<std::mutex> lock(sockets_);
        listen_socket_ = listener;
        // stop() before this point found no socket to shut down; it is seen here instead.
        if (stopping_.load()) platform::socket_shutdown(listener);
    }
    serve(listener, ctx);
    std::lock_guard<std::mutex> lock(sockets_);
    listen_socket_ = platform::kInvalidSocket;
    platform::socket_close(listener);
    return true;
}

} // namespace tolvane::debug
