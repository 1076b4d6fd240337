// Request lines from a hostile or broken client: random bytes and mutations of every command's
// usual form, a bounded number of them, answered over a console with every callback wired.
// Nothing may crash (the sanitizer build runs this too) and every reply must be exactly one
// valid JSON object on one line.
#include "runtime/session/debug_server.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gba/gba_bus.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/host/touch_commands.h"
#include "runtime/host/touch_hub.h"
#include "runtime/session/input_arbiter.h"
#include "support/runtime_machine.h"

using namespace tolvane::debug;

namespace {

// A syntax check of one JSON value of any size (the reader of the touch commands stops at
// 1 MiB; a screenshot is larger). Returns the position after the value, or npos.
class JsonCheck {
public:
    // Keeps a reference, so the string must outlive the checker.
    explicit JsonCheck(const std::string& s) : s_(s) {}
    // The outermost value must be an object with only blanks after it, so two objects on one line
    // fail at the second brace.
    bool whole_object() {
        skip();
        if (p_ >= s_.size() || s_[p_] != '{') return false;
        return value(0) && (skip(), p_ == s_.size());
    }

private:
    // Line breaks are deliberately not skipped: one between tokens makes the check fail.
    void skip() {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
    }
    // Moves on only after a full match. compare() clips at the end of the text, so a cut-off "tru"
    // is unequal and is not read past.
    bool lit(const char* w) {
        const std::size_t n = std::strlen(w);
        if (s_.compare(p_, n, w) != 0) return false;
        p_ += n;
        return true;
    }
    // Callers make sure p_ is inside the text. On success p_ rests one past the closing quote.
    bool string() {
        if (s_[p_] != '"') return false;
        for (++p_; p_ < s_.size(); ++p_) {
            // Unsigned, because a signed char would make bytes from 0x80 up negative and the
            // control character test below would refuse them.
            const unsigned char c = static_cast<unsigned char>(s_[p_]);
            if (c == '"') return ++p_, true;
            if (c < 0x20) return false;
            if (c == '\\') {
                // Steps onto the escaped character, and the loop's own increment then passes it,
                // so an escaped quote does not end the string.
                if (++p_ >= s_.size()) return false;
                const char e = s_[p_];
                if (e == 'u') {
                    // Leaves p_ on the last of the four hex digits, not after it, since the loop
                    // steps once more.
                    for (int k = 0; k < 4; ++k)
                        if (++p_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[p_]))) return false;
                } else if (!std::strchr("\"\\/bfnrt", e)) {
                    return false;
                }
            }
        }
        return false;
    }
    // A loose check of the run's end, not a full number grammar: -12.5e3 passes, while "1." and a
    // lone minus fail because their last character is no digit.
    bool number() {
        const std::size_t start = p_;
        if (s_[p_] == '-') ++p_;
        while (p_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[p_])) || std::strchr(".eE+-", s_[p_]))) ++p_;
        // Without p_ > start, an empty run would be judged by the byte before it.
        return p_ > start && std::isdigit(static_cast<unsigned char>(s_[p_ - 1]));
    }
    bool value(int depth) {
        // Bounds the recursion, so a reply nested too deeply fails the check instead of exhausting
        // the stack. The outermost object has depth 0.
        if (depth > 64) return false;
        skip();
        if (p_ >= s_.size()) return false;
        const char c = s_[p_];
        if (c == '"') return string();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++p_;
            skip();
            // The one place where a closer may come without an element before it. After a comma
            // the loop demands another element, so [1,] fails.
            if (p_ < s_.size() && s_[p_] == close) return ++p_, true;
            for (;;) {
                if (c == '{') {
                    skip();
                    if (p_ >= s_.size() || !string()) return false;
                    skip();
                    // An object differs from an array only by this key and colon; the member's
                    // value then goes through the same call as an array element.
                    if (p_ >= s_.size() || s_[p_++] != ':') return false;
                }
                if (!value(depth + 1)) return false;
                skip();
                if (p_ >= s_.size()) return false;
                if (s_[p_] == ',') {
                    ++p_;
                    continue;
                }
                // Whatever is not a comma has to be the closer that matches the opener, so [1}
                // fails.
                return s_[p_++] == close;
            }
        }
        if (c == 't') return lit("true");
        if (c == 'f') return lit("false");
        if (c == 'n') return lit("null");
        // Any other first character lands here, and words such as inf fail because they yield an
        // empty run.
        return number();
    }
    const std::string& s_;
    // Index of the next unread character. The checkers report through their bool and advance this
    // on success; after a false it may rest anywhere, and every caller gives up.
    std::size_t p_ = 0;
};

// Every command in its usual form, with the argument keys it reads.
const char* const kSeeds[] = {
    "ping",
    R"({"cmd":"run_frames","n":3,"keyinput":"0x3FE"})",
    R"({"cmd":"frame"})",
    R"({"cmd":"step_inst"})",
    R"({"cmd":"step"})",
    R"({"cmd":"step_to_vblank"})",
    R"({"cmd":"continue"})",
    R"({"cmd":"resume"})",
    R"({"cmd":"pause"})",
    R"({"cmd":"run_status"})",
    R"({"cmd":"read_oam","addr":"0x07000000","len":16})",
    R"({"cmd":"read_pal","addr":0,"len":1024})",
    R"({"cmd":"read_vram","addr":"0x06000000","len":98304})",
    R"({"cmd":"read_iwram","addr":"0x03007FF0","len":16})",
    R"({"cmd":"read_rom","addr":"0x08000000","len":192})",
    R"({"cmd":"write_mem","addr":"0x02000000","hex":"deadbeef"})",
    R"({"cmd":"read_ewram","addr":33554432,"len":64})",
    R"({"cmd":"read_io","addr":"0x4000000","len":96})",
    R"({"cmd":"matrix_state"})",
    R"({"cmd":"m4a_dump"})",
    R"({"cmd":"m4a_detect"})",
    R"({"cmd":"set_keyinput","value":1023})",
    R"({"cmd":"set_break_pc","value":"0x08000100"})",
    R"({"cmd":"symbol","addr":"0x08000000"})",
    R"({"cmd":"ppu_state"})",
    R"({"cmd":"presentation_screenshot"})",
    R"({"cmd":"screenshot"})",
    R"({"cmd":"audio_samples","max":512})",
    R"({"cmd":"audio_cap","count":64,"start":0})",
    R"({"cmd":"audio_state"})",
    R"({"cmd":"audio_trace","max":8})",
    R"({"cmd":"runtime_trace","max":16})",
    R"({"cmd":"cyc_anchor","pc":"0x08000000","hits":3})",
    R"({"cmd":"irq_cap","count":10})",
    R"({"cmd":"mmio_cap","count":10,"start":0})",
    R"({"cmd":"state_hash"})",
    R"({"cmd":"registers"})",
    R"({"cmd":"counters"})",
    R"({"cmd":"misses"})",
    R"({"cmd":"savestate_save","path":"a.state"})",
    R"({"cmd":"fp_save","path":"fp.bin"})",
    R"({"cmd":"savestate_load","path":"a\"b\\c"})",
    R"({"cmd":"quit"})",
    R"({"cmd":"mod_cheats"})",
    R"({"cmd":"touch_tap","x":10,"y":20})",
    R"({"cmd":"touch_script","steps":[{"t":0,"phase":"down","x":1,"y":1}]})",
    R"({"cmd":"touch_events","since":0,"limit":5})",
};

// Fragments that break quoting and nesting or sit at numeric limits: the largest 64-bit unsigned
// value, and 1e309, which is beyond a double. \xff and the cut-off \xE2\x80 are not valid UTF-8.
const char* const kPieces[] = {"\"",       "\\",      ":",  ",",   "{",  "}",   "0x",      "-1", "18446744073709551615",
                               "\"addr\"", "\"len\"", "\"n\"", "\"hex\"", "\"path\"", "\"value\"", "\"emu_", "\xff",
                               "\xE2\x80", "\r",      "\t", "\0",  "null", "1e309", "\"max\"", "\"start\""};

// Works on its own copy of the line and makes one to four edits. The generator is taken by
// reference so that each call continues the sequence.
std::string mutate(std::mt19937_64& rng, std::string s) {
    // Returns an index below n, or 0 for an empty range, which avoids a modulo by zero.
    auto pick = [&](std::size_t n) { return n ? std::size_t(rng() % n) : 0; };
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        switch (rng() % 6) {
        case 0:
            if (!s.empty()) s[pick(s.size())] = char(rng());
            break;
        // The + 1 allows an insert at the very end, and into a line that earlier edits have
        // emptied.
        case 1: s.insert(pick(s.size() + 1), 1, char(rng())); break;
        case 2:
            if (!s.empty()) s.erase(pick(s.size()), 1 + pick(8));
            break;
        case 3: {
            const std::string piece = kPieces[pick(std::size(kPieces))];
            // The "\0" piece arrives as an empty string because a C string ends at its first NUL,
            // so the real NUL byte is put in here.
            s.insert(pick(s.size() + 1), piece.empty() ? std::string(1, '\0') : piece);
            break;
        }
        // Puts a whole second command behind the first on the same line.
        case 4: s += kSeeds[pick(std::size(kSeeds))]; break;
        default: {
            // A number somewhere in the line replaced by an extreme one.
            const std::size_t at = s.find_first_of("0123456789", pick(s.size()));
            // Only a single digit is replaced: 1023 can become 19999999999923, and 0x3FE can
            // become 99999999999x3FE. With no digit from the random start onward, the line stays
            // as it is.
            if (at != std::string::npos) s.replace(at, 1, rng() % 2 ? "99999999999" : "0");
            break;
        }
        }
    }
    // A line never holds its own line feed.
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s;
}

} // namespace

TEST(DebugServerFuzz, EveryLineGetsOneValidJsonLine) {
    // Declared before everything that points into it, so it is destroyed last; keys holds the
    // address of its I/O block.
    runtime_test::Machine m("demo");
    tolvane::InputArbiter keys(&m.bus->io);
    tolvane::TouchHub hub;
    DebugContext ctx;
    ctx.cpu = &g_cpu;
    ctx.bus = m.bus;
    ctx.ppu = m.ppu;
    ctx.keys = &keys;
    // Stepping reports success without running any guest code, so step commands cost next to
    // nothing here.
    ctx.step = [] { return true; };
    ctx.step_inst = [] { return true; };
    // Puts the client's own file name into the error, so quotes, backslashes and control bytes
    // from the line can reach the reply and have to be escaped there.
    auto refuse = [](const std::string& name, std::string& error) {
        error = "refused " + name;
        return false;
    };
    ctx.savestate_save = refuse;
    ctx.savestate_load = [](const std::string&, std::string&) { return true; };
    // The name's length picks the outcome, so mutations reach both paths: "fp.bin" has six
    // characters and succeeds with count 6, while a seven-character name fails with the bare name
    // as its error.
    ctx.fp_save = [](const std::string& name, uint32_t& count, std::string& error) {
        count = uint32_t(name.size());
        error = name;
        return name.size() % 2 == 0;
    };
    ctx.trace_copy = runtime_trace_copy_recent;
    // Holds a line feed on purpose: the reply sent for it must still be a single line.
    ctx.misses_query = [] { return std::string("{\n\"ok\":true}"); };
    ctx.resume = [](std::string&) { return true; };
    ctx.pause = [](std::string& error) {
        // The quotes inside this text would end a JSON string early if they were copied unescaped.
        error = "no \"pause\" here";
        return false;
    };
    ctx.run_status = [] { return std::string("{\"ok\":true,\"run\":\"paused\"}"); };
    ctx.line_handler = [&hub](const std::string& line, std::string& reply) {
        return tolvane::touch_tcp_command(hub, line, reply);
    };
    // Runs the work at once on the test's thread, as no guest is running beside it.
    ctx.guest_access = [](const std::function<void()>& work, std::string&) {
        work();
        return true;
    };

    // A fixed seed makes a failing line come back on the next run of the same build.
    std::mt19937_64 rng(0x7011A4E);
    std::size_t checked = 0;
    for (int i = 0; i < 6000; ++i) {
        std::string line;
        // Every fifth line, 1200 of the 6000, is raw bytes of length 0 to 199, so empty lines
        // occur too; the rest are mutated commands.
        if (i % 5 == 0) {
            line.resize(rng() % 200);
            for (char& c : line) c = char(rng());
            for (char& c : line)
                if (c == '\n') c = '?';
        } else {
            line = mutate(rng, kSeeds[rng() % std::size(kSeeds)]);
        }
        std::string reply;
        // Fresh for each line, and not acted on, so a quit command does not end the loop.
        bool close = false, stop = false;
        // The context, machine and touch hub are shared by all lines, so state left by one command
        // is still there for the next.
        answer_line(ctx, line, reply, close, stop);
        ASSERT_EQ(reply.find_first_of("\r\n"), std::string::npos) << "line: " << line;
        // The printed reply is cut to 400 characters because a screenshot reply can be huge.
        ASSERT_TRUE(JsonCheck(reply).whole_object()) << "line: " << line << "\nreply: " << reply.substr(0, 400);
        ASSERT_NE(reply.find("\"ok\":"), std::string::npos) << reply.substr(0, 200);
        ++checked;
    }
    EXPECT_EQ(checked, 6000u);
    // This is a global that a set_break_pc line may have changed; clearing it keeps a stray
    // breakpoint out of later tests in the same process.
    g_runtime_break_pc = 0;
}
