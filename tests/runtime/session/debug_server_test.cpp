// The debug server's request lines without a socket: the argument readers, the command table's
// matching, the memory windows and their edges, the one memory write, the fingerprint of
// memory, error texts that must stay JSON, callbacks that fail, and the guest-access gate.
#include "runtime/session/debug_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gba/gba_bus.h"
#include "gba/gba_ppu.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/host/json_reader.h"
#include "runtime/session/input_arbiter.h"
#include "state_fixture.h"
#include "support/runtime_machine.h"

using namespace tolvane::debug;
namespace json = tolvane::json;

namespace {

// Runs one request with fresh flags and returns only the reply. The close and stop flags are
// dropped, so a test that cares about them has to call answer_line itself.
std::string answer(const DebugContext& ctx, const std::string& line) {
    std::string reply;
    bool close = false, stop = false;
    answer_line(ctx, line, reply, close, stop);
    return reply;
}

// The parsed reply; fails the test when it is not one JSON object on one line.
json::Value parsed(const std::string& reply) {
    // The reply travels as one line, so a raw newline inside it would end it early for whoever
    // reads it. The checks here are EXPECT and not ASSERT because ASSERT needs a function that
    // returns void.
    EXPECT_EQ(reply.find('\n'), std::string::npos) << reply;
    json::Value v;
    std::string error;
    // The failure text is cut to 300 characters because a screenshot reply runs to hundreds of
    // thousands.
    EXPECT_TRUE(json::parse(reply, v, &error)) << error << ": " << reply.substr(0, 300);
    EXPECT_EQ(v.kind, json::kObject) << reply.substr(0, 300);
    return v;
}

std::string error_of(const std::string& reply) { return parsed(reply).str("error", "<none>"); }

// A console with the demo cartridge and a context over it, as both session shapes give it.
struct Bench {
    // The order of the members matters: keys is built from this machine's bus, so the machine has
    // to be declared first.
    runtime_test::Machine m{"demo"};
    tolvane::InputArbiter keys{&m.bus->io};
    DebugContext ctx;
    Bench() {
        // The CPU state is one global shared by the whole process, not part of this bench. The
        // keys pointer below leads back into the bench itself, so a copied or moved Bench would
        // hold a context that still points at the old one.
        ctx.cpu = &g_cpu;
        ctx.bus = m.bus;
        ctx.ppu = m.ppu;
        ctx.keys = &keys;
    }
};

} // namespace

TEST(DebugServerArguments, NumbersAfterTheirKey) {
    struct Case {
        const char* line;
        bool found;
        uint64_t value;
    };
    // The number may be decimal or hexadecimal, with or without quotes, and the 0x prefix may have
    // either case. Digits are read up to the first character that is none, so 12abc gives 12, but
    // a prefix with no digit after it is no number. Overflow is not refused: it wraps modulo 2^64,
    // so 18446744073709551617, which is 2^64 + 1, comes out as 1.
    const Case cases[] = {
        {R"({"addr":33554432})", true, 33554432},
        {R"({"addr": 0x2000000})", true, 0x2000000},
        {R"({"addr":"0x2000000"})", true, 0x2000000},
        {R"({"addr" :  "0X1f"})", true, 0x1F},
        {R"({"addr":12abc})", true, 12},
        {R"({"addr":"zz"})", false, 0},
        {R"({"addr":})", false, 0},
        {R"({"addr"})", false, 0},
        {R"({"len":4})", false, 0},
        {R"({"addr":0x})", false, 0},
        // The first occurrence of the key counts, and the first colon after it.
        {R"({"addr":1,"addr":2})", true, 1},
        {R"({"addr":18446744073709551617})", true, 1},
    };
    for (const Case& c : cases) {
        // 77 stands for "not touched": when no number is found the caller's variable must keep its
        // value, which lets callers preset a default.
        uint64_t v = 77;
        EXPECT_EQ(extract_uint(c.line, "\"addr\"", v), c.found) << c.line;
        EXPECT_EQ(v, c.found ? c.value : 77) << c.line;
    }
}

TEST(DebugServerArguments, StringsAfterTheirKey) {
    struct Case {
        const char* line;
        bool found;
        // A std::string rather than a char pointer, because one expected value holds a NUL in its
        // middle and needs its length kept beside it.
        std::string value;
    };
    const Case cases[] = {
        {R"({"path":"a.state"})", true, "a.state"},
        // \u escapes: the character by its code, a surrogate pair as one, in UTF-8; a NUL is
        // decoded (and refused later by whoever needs a file name); a lone or cut one is no string.
        {R"({"path":"\u0041\u00e9\u20ac"})", true, "A\xC3\xA9\xE2\x82\xAC"},
        {R"({"path":"\ud83d\ude00"})", true, "\xF0\x9F\x98\x80"},
        {R"({"path":"nul\u0000x"})", true, std::string("nul\0x", 5)},
        {R"({"path":"\u00E9"})", true, "\xC3\xA9"},
        {R"({"path":"half\ud83d.x"})", false, ""},
        {R"({"path":"low\ude00"})", false, ""},
        {R"({"path":"short\u12"})", false, ""},
        {R"({"path":"bad\u12g4"})", false, ""},
        {R"({"path":  "two words"})", true, "two words"},
        {R"({"path":"q\"uote"})", true, "q\"uote"},
        {R"({"path":"back\\slash"})", true, "back\\slash"},
        {R"({"path":"line\nfeed"})", true, "linenfeed"},
        {R"({"path":""})", true, ""},
        {R"({"path":"open)", false, ""},
        {R"({"path":"ends\)", false, ""},
        {R"({"path":42})", false, ""},
        {R"({"file":"a"})", false, ""},
    };
    for (const Case& c : cases) {
        // As with the numbers, a failed read must leave the output alone, with no half-decoded
        // text in it.
        std::string out = "unchanged";
        EXPECT_EQ(extract_string(c.line, "\"path\"", out), c.found) << c.line;
        EXPECT_EQ(out, c.found ? c.value : std::string("unchanged")) << c.line;
    }
}

// The command is the request's "cmd" member and nothing else; the bare word ping stands alone.
TEST(DebugServerTable, TheCommandIsTheCmdMember) {
    DebugContext ctx;  // nothing wired: every answer tells which row took the line
    // The one callback that is wired. Its text is also what "pause" answers with below, where no
    // pause callback exists, while "resume" answers "running" without asking it.
    ctx.run_status = [] { return std::string("{\"ok\":true,\"run\":\"test\"}"); };
    struct Case {
        const char* line;
        const char* reply;
    };
    // Names that begin alike, such as step, step_inst and step_to_vblank, each have to reach their
    // own row, so matching must be on the whole word. The name is also read more strictly than
    // extract_string reads a value: there "sym\bol" would lose its backslash and become symbol,
    // here it is an unknown command.
    const Case cases[] = {
        {"ping", R"({"ok":true,"who":"tolvane_native"})"},
        {R"({"cmd":"ping"})", R"({"ok":true,"who":"tolvane_native"})"},
        {R"( { "cmd" : "ping" } )", R"({"ok":true,"who":"tolvane_native"})"},
        {R"(x "ping" y)", R"({"ok":false,"error":"unknown command"})"},
        {"pingx", R"({"ok":false,"error":"unknown command"})"},
        {"frame", R"({"ok":false,"error":"unknown command"})"},  // only ping stands alone
        {"", R"({"ok":false,"error":"unknown command"})"},
        {R"({"cmd":"PING"})", R"({"ok":false,"error":"unknown command"})"},
        {R"({"cmd":"step_inst"})", R"({"ok":false,"error":"step_inst callback not wired"})"},
        {R"({"cmd":"step"})", R"({"ok":false,"error":"step callback not wired"})"},
        {R"({"cmd":"step_to_vblank"})", R"({"ok":false,"error":"step callback not wired"})"},
        // Other members never name the command, whatever words they hold.
        {R"({"cmd":"step","frame":1})", R"({"ok":false,"error":"step callback not wired"})"},
        {R"({"cmd":"step_inst","frame":1})", R"({"ok":false,"error":"step_inst callback not wired"})"},
        {R"({"cmd":"frame","emu_x":1})", R"({"ok":true,"frame":0})"},
        {R"({"cmd":"savestate_save","path":"frame"})", R"({"ok":false,"error":"savestate_save callback not wired"})"},
        {R"({"path":"ping","cmd":"quit"})", R"({"ok":true,"bye":true})"},
        {R"({"cmd":"resume"})", R"({"ok":true,"run":"running"})"},
        {R"({"cmd":"pause"})", R"({"ok":true,"run":"test"})"},
        {R"({"cmd":"quit","x":"ping"})", R"({"ok":true,"bye":true})"},
        // Not one object with one command: nothing runs.
        {R"({"cmd":"ping","cmd":"quit"})", R"({"ok":false,"error":"unknown command"})"},
        {R"({"cmd":"ping"} {"cmd":"quit"})", R"({"ok":false,"error":"unknown command"})"},
        {R"({"cmd":"ping")", R"({"ok":false,"error":"unknown command"})"},
        {R"({"cmd":ping})", R"({"ok":false,"error":"unknown command"})"},
        {R"({"x":{"cmd":"quit"}})", R"({"ok":false,"error":"unknown command"})"},
        {R"(["cmd","quit"])", R"({"ok":false,"error":"unknown command"})"},
        {R"({"cmd":"sym\bol","addr":1})", R"({"ok":false,"error":"unknown command"})"},
        // Bare numbers in hexadecimal, nested values and strings with braces are values too.
        {R"({"cmd":"symbol","addr":0x10,"note":{"a":[1,"}"]}})", R"({"ok":true,"addr":16,"name":null,"offset":0,"data_name":null,"data_offset":0})"},
        {R"({"cmd":"read_vram"})", R"({"ok":false,"error":"bus unavailable"})"},
        {R"({"cmd":"read_rom","addr":0,"len":1})", R"({"ok":false,"error":"ROM unavailable"})"},
        {R"({"cmd":"screenshot"})", R"({"ok":false,"error":"ppu unavailable"})"},
        {R"({"cmd":"presentation_screenshot"})", R"({"ok":false,"error":"ppu unavailable"})"},
        {R"({"cmd":"registers"})", R"({"ok":false,"error":"cpu unavailable"})"},
        {R"({"cmd":"symbol"})", R"({"ok":false,"error":"missing addr"})"},
        {R"({"cmd":"set_break_pc"})", R"({"ok":false,"error":"missing value"})"},
        {R"({"cmd":"savestate_save","path":"a"})", R"({"ok":false,"error":"savestate_save callback not wired"})"},
        {R"({"cmd":"savestate_load","path":"a"})", R"({"ok":false,"error":"savestate_load callback not wired"})"},
        {R"({"cmd":"fp_save","path":"a"})",
         R"x({"ok":false,"error":"fp_save callback not wired (insn fingerprinting unavailable)"})x"},
        {R"({"cmd":"misses"})", R"({"ok":false,"error":"misses_query callback not wired"})"},
        {R"({"cmd":"runtime_trace"})", R"({"ok":false,"error":"runtime trace unavailable"})"},
        {R"({"cmd":"cyc_anchor"})", R"({"ok":false,"error":"missing pc"})"},
        {R"({"cmd":"counters"})",
         R"({"ok":true,"steps":0,"irq_entries":0,"swi_entries":0,"halt_steps":0,"vblank_irqs_raised":0,"cycles_elapsed":0,"last_step_cycles":0,"sync_frames":0})"},
        {R"({"cmd":"quit"})", R"({"ok":true,"bye":true})"},
    };
    // Whole replies are compared, so the order of the members and the absence of spaces are part
    // of what clients may rely on, and a changed error text fails here too.
    for (const Case& c : cases) EXPECT_EQ(answer(ctx, c.line), c.reply) << c.line;

    std::string reply;
    bool close = false, stop = false;
    answer_line(ctx, R"({"cmd":"quit"})", reply, close, stop);
    EXPECT_TRUE(close && stop);
    // The flags still hold true from the quit before, so this passes only if answer_line writes
    // both of them on each request instead of merely setting them when needed.
    answer_line(ctx, R"({"cmd":"ping"})", reply, close, stop);
    EXPECT_FALSE(close || stop);
}

TEST(DebugServerTable, Forty3CommandWordsAreKnown) {
    const char* words[] = {"ping", "run_frames", "frame", "step_inst", "step", "step_to_vblank", "continue", "resume",
                           "pause", "run_status", "read_oam", "read_pal", "read_vram", "read_iwram", "read_rom",
                           "write_mem", "read_ewram", "read_io", "matrix_state", "m4a_dump", "m4a_detect",
                           "set_keyinput", "set_break_pc", "symbol", "ppu_state", "presentation_screenshot",
                           "screenshot", "audio_samples", "audio_cap", "audio_state", "audio_trace", "runtime_trace",
                           "cyc_anchor", "irq_cap", "mmio_cap", "state_hash", "registers", "counters", "misses",
                           "savestate_save", "fp_save", "savestate_load", "quit"};
    // Guards the list itself: a command added to or dropped from the array has to be reflected in
    // the number and in the test's name.
    ASSERT_EQ(std::size(words), 43u);
    Bench b;
    for (const char* w : words) {
        // quit is left out of the loop; the table test above covers its reply and both of its
        // flags.
        if (std::string(w) == "quit") continue;
        // The commands go out without arguments, so many of them rightly fail with "missing"
        // something or an unwired callback. The only answer that fails here is "unknown command",
        // apart from a reply that is not valid JSON, which error_of catches on the way.
        const std::string reply = answer(b.ctx, std::string("{\"cmd\":\"") + w + "\"}");
        EXPECT_NE(error_of(reply), "unknown command") << w;
    }
}

TEST(DebugServerMemory, WindowEdgesAndAddressForms) {
    Bench b;
    // The patterns make each expected byte computable from its offset. At 0x7FF0 the IWRAM byte is
    // the low byte of 32752 * 7 = 229264, which is 0x90, and the next ones follow in steps of 7:
    // 97, 9e, a5. The last VRAM byte is 0x17FFF >> 3 = 0x2FFF, cut to 0xff.
    for (uint32_t i = 0; i < gba::kIwramSize; ++i) b.m.bus->iwram[i] = uint8_t(i * 7);
    for (uint32_t i = 0; i < gba::kVramSize; ++i) b.m.bus->vram[i] = uint8_t(i >> 3);
    struct Case {
        const char* line;
        const char* expect;  // reply prefix, or the error text after '!'
    };
    // An address may be the full bus address or an offset into the window; the reply's base is the
    // full address either way, so 32752 and 0x03007FF0 both give 50364400. A read of length 0 may
    // start exactly at the end of the window but not one byte beyond. The address 2^64 - 1 with
    // length 1 would sum to 0 in 64 bits, so the range check must not depend on a sum that wraps.
    const Case cases[] = {
        {R"({"cmd":"read_iwram","addr":"0x03007FF0","len":4})", R"({"ok":true,"base":50364400,"len":4,"data":"90979ea5"})"},
        {R"({"cmd":"read_iwram","addr":32752,"len":4})", R"({"ok":true,"base":50364400,"len":4,"data":"90979ea5"})"},
        {R"({"cmd":"read_iwram","addr":0x7FF0,"len":4})", R"({"ok":true,"base":50364400,"len":4,"data":"90979ea5"})"},
        {R"({"cmd":"read_vram","addr":"0x17FFF","len":1})", R"({"ok":true,"base":100761599,"len":1,"data":"ff"})"},
        {R"({"cmd":"read_vram","addr":"0x17FFF","len":2})", "!out of range"},
        {R"({"cmd":"read_vram","addr":"0x6018000","len":0})", R"({"ok":true,"base":100761600,"len":0,"data":""})"},
        {R"({"cmd":"read_vram","addr":"0x6018001","len":0})", "!out of range"},
        {R"({"cmd":"read_vram","addr":0,"len":98305})", "!out of range"},
        {R"({"cmd":"read_vram","addr":18446744073709551615,"len":1})", "!out of range"},
        {R"({"cmd":"read_oam","addr":"0x07000400","len":1})", "!out of range"},
        {R"({"cmd":"read_pal","len":1})", "!missing addr/len"},
        {R"({"cmd":"read_io","addr":"0x4000400","len":1})", "!out of range"},
        {R"({"cmd":"read_io","addr":"0x40003FF","len":1})", R"({"ok":true,"base":67109887,"len":1,"data")"},
    };
    for (const Case& c : cases) {
        // rfind with position 0 serves as "starts with". The last case uses that to check the edge
        // of the I/O window without fixing the value of its final byte.
        const std::string reply = answer(b.ctx, c.line);
        if (c.expect[0] == '!') EXPECT_EQ(error_of(reply), c.expect + 1) << c.line;
        else EXPECT_EQ(reply.rfind(c.expect, 0), 0u) << c.line << "\n" << reply.substr(0, 200);
        parsed(reply);
    }
}

// The I/O window is read as the guest reads it, not from the register store.
TEST(DebugServerMemory, InputOutputIsReadLive) {
    Bench b;
    // The line counter is set in the PPU and not in the I/O register store, so a reply of 9f00 can
    // only come from a live read. The bytes are in memory order: 0x009F is sent low byte first.
    b.m.ppu->vcount = 0x9F;
    b.m.bus->io.set_keyinput(0x3FE);
    EXPECT_EQ(answer(b.ctx, R"({"cmd":"read_io","addr":"0x4000006","len":2})"),
              R"({"ok":true,"base":67108870,"len":2,"data":"9f00"})");
    EXPECT_EQ(answer(b.ctx, R"({"cmd":"read_io","addr":"0x130","len":2})"),
              R"({"ok":true,"base":67109168,"len":2,"data":"fe03"})");
    // The key register has ten bits, so the eleventh bit of 0x7FF must not show up: the read gives
    // ff03, which is 0x03FF.
    EXPECT_EQ(answer(b.ctx, R"({"cmd":"set_keyinput","value":"0x7FF"})"), R"({"ok":true})");
    EXPECT_EQ(answer(b.ctx, R"({"cmd":"read_io","addr":"0x130","len":2})"),
              R"({"ok":true,"base":67109168,"len":2,"data":"ff03"})");
}

TEST(DebugServerMemory, WriteMemChecksEverythingBeforeWriting) {
    Bench b;
    // A known fill in the whole palette makes any byte written by a refused request visible at the
    // end.
    std::memset(b.m.bus->palette, 0x55, gba::kPaletteSize);
    struct Case {
        const char* line;
        const char* error;  // null: accepted
    };
    // The range is checked for the whole write: two bytes at 0x050003FE end exactly at the
    // palette's end, while two at 0x050003FF cross it. Unlike the read commands, write_mem takes
    // no bare offsets, so 0x3FF is refused, and so is the I/O window. "+1" and " 1" are listed
    // because number parsers of the strtoul kind accept them. "11zz" starts with a good pair,
    // which must not be written before the bad one is seen.
    const Case cases[] = {
        {R"({"cmd":"write_mem","addr":"0x050003FE","hex":"abcd"})", nullptr},
        {R"({"cmd":"write_mem","addr":"0x050003FF","hex":"abcd"})", "address range is not RAM/palette/VRAM/OAM"},
        {R"({"cmd":"write_mem","addr":"0x04000000","hex":"00"})", "address range is not RAM/palette/VRAM/OAM"},
        {R"({"cmd":"write_mem","addr":"0x3FF","hex":"00"})", "address range is not RAM/palette/VRAM/OAM"},
        {R"({"cmd":"write_mem","addr":"0x05000000","hex":"abc"})", "missing addr/hex"},
        {R"({"cmd":"write_mem","addr":"0x05000000","hex":""})", "missing addr/hex"},
        {R"({"cmd":"write_mem","hex":"00"})", "missing addr/hex"},
        {R"({"cmd":"write_mem","addr":"0x05000000","hex":"0g"})", "hex must hold only pairs of hexadecimal digits"},
        {R"({"cmd":"write_mem","addr":"0x05000000","hex":"+1"})", "hex must hold only pairs of hexadecimal digits"},
        {R"({"cmd":"write_mem","addr":"0x05000000","hex":" 1"})", "hex must hold only pairs of hexadecimal digits"},
        {R"({"cmd":"write_mem","addr":"0x05000000","hex":"11zz"})", "hex must hold only pairs of hexadecimal digits"},
        {R"({"cmd":"write_mem","addr":18446744073709551615,"hex":"0000"})", "address range is not RAM/palette/VRAM/OAM"},
    };
    for (const Case& c : cases) {
        const std::string reply = answer(b.ctx, c.line);
        // The one accepted case echoes its address in decimal: 83887102 is 0x050003FE.
        if (c.error) EXPECT_EQ(error_of(reply), c.error) << c.line;
        else EXPECT_EQ(reply, R"({"ok":true,"addr":83887102,"len":2})") << c.line;
    }
    // Only the accepted write changed the palette.
    for (uint32_t i = 0; i < gba::kPaletteSize - 2; ++i) ASSERT_EQ(b.m.bus->palette[i], 0x55) << i;
    // The bytes land in the order the text gives them, with no swapping into halfwords: ab at the
    // lower address, cd after it.
    EXPECT_EQ(b.m.bus->palette[0x3FE], 0xAB);
    EXPECT_EQ(b.m.bus->palette[0x3FF], 0xCD);
    EXPECT_EQ(answer(b.ctx, R"({"cmd":"read_pal","addr":"0x050003FE","len":2})"),
              R"({"ok":true,"base":83887102,"len":2,"data":"abcd"})");
}

// A write into the palette or object memory while the display runs shows on the lines drawn
// after it, as a store there would.
TEST(DebugServerMemory, WriteMemShowsOnTheLinesAfter) {
    // Both writes hold little-endian halfwords. "1f7c" is the colour 0x7C1F, put in place of the
    // green 0x03E0 set below. "78c0" is 0xC078, which keeps the object's size bits and moves its
    // column from 100 to 0x78 = 120.
    struct Case {
        const char* name;
        const char* line;
    } const cases[] = {
        {"an object's colour", R"({"cmd":"write_mem","addr":"0x05000202","hex":"1f7c"})"},
        {"the object moved right", R"({"cmd":"write_mem","addr":"0x07000002","hex":"78c0"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        gba::GbaBus& bus = *b.m.bus;
        // One 64x64 object over lines 12-75 at column 100, colour 1 of bank 0.
        std::fill_n(bus.vram + 0x10000, 64 * 32, uint8_t(0x11));
        // Colour 1 of object palette bank 0. The fill above makes each 4-bit pixel of the object
        // use it, as 0x11 holds two pixels and 64 * 32 bytes cover 64x64 of them.
        bus.write16(0x05000202, 0x03E0);
        // Bit 9 of the first attribute hides an object that is not rotated or scaled. Without
        // this, entries left at zero would be small visible objects in the top left corner.
        for (uint32_t n = 0; n < 128; ++n) bus.write16(0x07000000 + n * 8, 0x0200);
        bus.write32(0x07000000, (0xC000u | 100) << 16 | 12);
        // Turns objects on and selects one-dimensional tile mapping, so that the object's 64 tiles
        // are taken from VRAM one after the other, as the fill laid them out.
        bus.write16(0x04000000, 0x1040);
        gba::GbaConsole& console = *b.m.console;
        console.step(gba::kPpuCyclesPerFrame - console.ppu().line * gba::kPpuCyclesPerLine - console.ppu().line_cycle());
        console.step(20 * gba::kPpuCyclesPerLine + 1100);  // line 20 drawn
        // The lines after as a unit with no history draws them from the memories now.
        auto drawn_afresh = [&] {
            gba::GbaPpu fresh;
            std::vector<uint8_t> image(fresh.view_bytes());
            fresh.render(image.data(), bus.io.load16(0), bus.io.regs, bus.vram, bus.oam, bus.palette);
            return std::vector<uint8_t>(image.begin() + 21 * 240 * 3, image.begin() + 76 * 240 * 3);
        };
        const std::vector<uint8_t> before = drawn_afresh();
        ASSERT_EQ(error_of(answer(b.ctx, c.line)), "<none>");
        const std::vector<uint8_t> want = drawn_afresh();
        // Without a visible difference the final comparison would also pass for a write that the
        // running display ignored.
        ASSERT_NE(before, want) << "the write changes the lines";
        console.step(140 * gba::kPpuCyclesPerLine);
        ASSERT_TRUE(console.ppu().framebuffer_latched);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), console.ppu().latched_image() + 21 * 240 * 3));
    }
}

// Every array's hash moves when a byte of it changes, and only that one; the combined hash
// moves with all of them and with the clock.
TEST(DebugServerMemory, StateHashFollowsEachArray) {
    Bench b;
    const char* hash_line = R"({"cmd":"state_hash"})";
    // The five array hashes come first, in the order of the addresses in writes below, and the
    // combined hash last at index 5. The loops rely on both: index i names the array that write i
    // goes to.
    auto keys = [&] {
        json::Value v = parsed(answer(b.ctx, hash_line));
        return std::vector<std::string>{v.str("iwram", ""), v.str("ewram", ""), v.str("vram", ""), v.str("pal", ""),
                                        v.str("oam", ""),   v.str("hash", "")};
    };
    // Two requests in a row must agree, so hashing may neither change the state nor mix in
    // anything that varies between calls.
    EXPECT_EQ(answer(b.ctx, hash_line), answer(b.ctx, hash_line));
    const char* writes[] = {"0x03000010", "0x02000010", "0x06000010", "0x05000010", "0x07000010"};
    for (int i = 0; i < 5; ++i) {
        const std::vector<std::string> before = keys();
        answer(b.ctx, std::string(R"({"cmd":"write_mem","addr":")") + writes[i] + R"(","hex":"a5"})");
        const std::vector<std::string> after = keys();
        // One comparison covers both directions: for k equal to i the hash must have changed, for
        // the other four it must not have.
        for (int k = 0; k < 5; ++k) EXPECT_EQ(before[k] != after[k], k == i) << writes[i] << " key " << k;
        EXPECT_NE(before[5], after[5]) << writes[i];
    }
    const std::vector<std::string> before = keys();
    // The clock belongs to the combined hash alone, so two states with equal memory but different
    // times still differ, while the array hashes stay as they were.
    g_runtime_cycles += 1;
    EXPECT_NE(keys()[5], before[5]);
    EXPECT_EQ(keys()[0], before[0]);
}

// A ROM read is capped; the reply says so and carries what it cut to.
TEST(DebugServerMemory, RomReadsAreCapped) {
    // Three MiB, well over the cap of one, so a request can lie fully inside the ROM and still be
    // cut.
    std::vector<uint8_t> rom(3u << 20);
    for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 13);
    gba::GbaConsole console(rom, gba::GbaBios{});
    DebugContext ctx;
    ctx.bus = &console.bus();
    // The byte at 0x10 is 16 * 13 = 208 = 0xd0 and the next is 13 more, 0xdd. A read below the cap
    // carries no "capped" member at all, not one set to false.
    json::Value small = parsed(answer(ctx, R"({"cmd":"read_rom","addr":"0x08000010","len":2})"));
    EXPECT_EQ(small.str("data", ""), "d0dd");
    EXPECT_EQ(small.get("capped"), nullptr);
    // Past the JSON reader's document limit: the shape is checked by hand.
    const std::string big = answer(ctx, R"({"cmd":"read_rom","addr":0,"len":3145728})");
    const std::string head = R"({"ok":true,"base":134217728,"len":1048576,"capped":true,"max_len":1048576,"data":")";
    EXPECT_EQ(big.rfind(head, 0), 0u) << big.substr(0, 120);
    // Two hex digits for each byte of the cap, plus the closing quote and brace.
    EXPECT_EQ(big.size(), head.size() + 2 * kMaxRomRead + 2);
    EXPECT_EQ(big.substr(big.size() - 2), "\"}");
    EXPECT_EQ(big.find('\n'), std::string::npos);
    // The range is checked against the length asked for, before the cap cuts it. From address 1
    // the full length passes the end by one byte, so it is refused although the capped read would
    // have fitted.
    EXPECT_EQ(error_of(answer(ctx, R"({"cmd":"read_rom","addr":1,"len":3145728})")), "out of range");
}

// Texts from callbacks and from the request itself come back as valid JSON; replies made
// elsewhere are kept to one line.
TEST(DebugServerReplies, ForeignTextsStayOneValidJsonLine) {
    DebugContext ctx;
    // The NUL is appended as a character because inside the literal it would end the text. The
    // tail holds two bytes that never occur in UTF-8 and a three-byte character that lacks its
    // last byte.
    const std::string nasty = std::string("quote\" backslash\\ newline\n tab\t nul") + '\0' + " bad\xff\xfe utf8 \xE2\x82";
    ctx.savestate_load = [&](const std::string&, std::string& error) {
        error = nasty;
        return false;
    };
    ctx.savestate_save = [](const std::string&, std::string&) { return true; };
    ctx.misses_query = [] { return std::string("{\n\"ok\":true,\r\n\"misses\":[]\n}"); };
    ctx.run_status = [] { return std::string("{\"ok\":true,\n\"run\":\"x\"}"); };
    // The handler is given the line and says by its result whether it took it. On false the
    // command table goes on, which is why the commands below still work with it installed.
    ctx.line_handler = [](const std::string& line, std::string& reply) {
        if (line != "hook") return false;
        reply = "{\"ok\":true,\n\"hook\":1}";
        return true;
    };
    json::Value load = parsed(answer(ctx, R"({"cmd":"savestate_load","path":"x"})"));
    // The expected text is a plain literal, so the comparison covers what comes before the NUL;
    // for the rest, the point is that the reply parsed at all.
    EXPECT_EQ(load.str("error", "").rfind("quote\" backslash\\ newline\n tab\t nul", 0), 0u) << load.str("error", "");
    json::Value save = parsed(answer(ctx, R"({"cmd":"savestate_save","path":"a\"b\\c\u00e9"})"));
    // A \u escape is the character it names, in UTF-8.
    EXPECT_EQ(save.str("saved", ""), "a\"b\\c\xC3\xA9");
    EXPECT_TRUE(parsed(answer(ctx, R"({"cmd":"misses"})")).get("misses"));
    EXPECT_EQ(parsed(answer(ctx, R"({"cmd":"run_status"})")).str("run", ""), "x");
    EXPECT_EQ(parsed(answer(ctx, "hook")).integer("hook", 0), 1);
    EXPECT_EQ(json_escape("caf\xC3\xA9 \xF0\x9F\x98\x80"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    // Each byte of a malformed sequence becomes its own replacement character: two for the
    // overlong C0 AF, three for the encoded surrogate ED A0 80. Well-formed text, as in the line
    // above, passes through unchanged.
    EXPECT_EQ(json_escape("\xC0\xAF \xED\xA0\x80"), "\\ufffd\\ufffd \\ufffd\\ufffd\\ufffd");
}

// A callback that fails says so, with its own text or the command's.
TEST(DebugServerReplies, FailuresAreReportedNotHidden) {
    DebugContext ctx;
    ctx.resume = [](std::string& error) {
        error = "worker gone";
        return false;
    };
    // Fails without setting a text, so the reply has to fall back to the command's own "pause
    // failed".
    ctx.pause = [](std::string&) { return false; };
    ctx.fp_save = [](const std::string&, uint32_t&, std::string&) { return false; };
    ctx.savestate_save = [](const std::string&, std::string&) { return false; };
    ctx.step = [] { return true; };
    struct Case {
        const char* line;
        const char* error;
    };
    // "continue" ends up in the resume callback. An empty path counts as a missing one. In
    // run_frames the arguments are judged before the work: the step callback is wired, yet a
    // missing n, one above a million or a key value with no bus to take it gives an error.
    const Case cases[] = {
        {R"({"cmd":"continue"})", "worker gone"},
        {R"({"cmd":"pause"})", "pause failed"},
        {R"({"cmd":"fp_save","path":"f"})", "fp_save failed"},
        {R"({"cmd":"fp_save","path":""})", "missing path"},
        {R"({"cmd":"savestate_save","path":"s"})", "savestate_save failed"},
        {R"({"cmd":"savestate_save"})", "missing path"},
        {R"({"cmd":"run_frames"})", "missing n"},
        {R"({"cmd":"run_frames","keyinput":1})", "missing n"},
        {R"({"cmd":"run_frames","n":1000001})", "n too large"},
        {R"({"cmd":"run_frames","n":1,"keyinput":1})", "bus unavailable"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(answer(ctx, c.line)), c.error) << c.line;
    EXPECT_EQ(answer(ctx, R"({"cmd":"run_frames","n":0})"), R"({"ok":true,"frames":0,"frame":0})");
    int calls = 0;
    // The third step fails, and the reply counts the two that succeeded. A loop that carried on
    // would report 4, since the fourth and fifth calls succeed again.
    ctx.step = [&] { return ++calls != 3; };
    EXPECT_EQ(answer(ctx, R"({"cmd":"run_frames","n":5})"), R"({"ok":false,"frames":2,"frame":0})");
}

// What touches the machine goes through the guest access: when that fails, nothing of the
// command happens and the reply says why.
TEST(DebugServerReplies, GuestAccessGatesTheMachine) {
    Bench b;
    int gated = 0;
    bool allow = true;
    // Stands in for the route to the machine: it either runs the work and returns true, or leaves
    // it undone and says why.
    b.ctx.guest_access = [&](const std::function<void()>& work, std::string& error) {
        ++gated;
        if (!allow) {
            error = "shutting down";
            return false;
        }
        work();
        return true;
    };
    b.ctx.step = [] { return true; };
    EXPECT_EQ(answer(b.ctx, R"({"cmd":"write_mem","addr":"0x02000000","hex":"11"})"),
              R"({"ok":true,"addr":33554432,"len":1})");
    EXPECT_EQ(gated, 1);
    allow = false;
    // Reads, writes and the picture alike need the gate. For run_frames it is the key value that
    // needs it, and when that is refused the whole command ends there.
    const char* lines[] = {R"({"cmd":"write_mem","addr":"0x02000000","hex":"22"})",
                           R"({"cmd":"set_keyinput","value":0})", R"({"cmd":"set_break_pc","value":8})",
                           R"({"cmd":"read_vram","addr":0,"len":1})", R"({"cmd":"run_frames","n":1,"keyinput":0})",
                           R"({"cmd":"screenshot"})"};
    for (const char* line : lines) EXPECT_EQ(error_of(answer(b.ctx, line)), "shutting down") << line;
    // The first write's 0x11 is still there, not the 0x22 that was refused; the keys and the
    // breakpoint likewise keep their starting values.
    EXPECT_EQ(b.m.bus->ewram[0], 0x11);
    EXPECT_EQ(b.m.bus->io.keys_physical, 0x3FF);
    EXPECT_EQ(g_runtime_break_pc, 0u);
    // One request per command, refused or not: no command tries again or asks twice.
    EXPECT_EQ(gated, 1 + int(std::size(lines)));
    // Commands with their own way to the worker do not take the gate.
    allow = true;
    gated = 0;
    answer(b.ctx, R"({"cmd":"step"})");
    answer(b.ctx, "ping");
    EXPECT_EQ(gated, 0);
}

TEST(DebugServerReplies, ScreenshotsAndRegistersFromTheMachine) {
    Bench b;
    json::Value shot = parsed(answer(b.ctx, R"({"cmd":"screenshot"})"));
    EXPECT_EQ(shot.integer("w", 0), 240);
    EXPECT_EQ(shot.integer("h", 0), 160);
    EXPECT_EQ(shot.str("data", "").size(), std::size_t(240 * 160 * 3 * 2));
    // Only the presentation shot reports a scale; its absence here tells the two replies apart.
    EXPECT_EQ(shot.get("scale"), nullptr);
    json::Value pres = parsed(answer(b.ctx, R"({"cmd":"presentation_screenshot"})"));
    EXPECT_EQ(pres.integer("scale", 0), 1);
    EXPECT_EQ(pres.str("data", "").size(), std::size_t(240 * 160 * 3 * 2));
    // The registers reply reads the global CPU through the context's pointer, so setting the
    // global just before the request is enough.
    g_cpu.R[15] = 0x08000123;
    g_cpu.cpsr = 0x6000001F;
    json::Value regs = parsed(answer(b.ctx, R"({"cmd":"registers"})"));
    EXPECT_EQ(regs.integer("r15", 0), 0x08000123);
    EXPECT_EQ(regs.integer("cpsr", 0), 0x6000001F);
    json::Value state = parsed(answer(b.ctx, R"({"cmd":"ppu_state"})"));
    // Counts all members, so a register added to or dropped from the reply fails here until the
    // number is changed.
    EXPECT_EQ(state.members.size(), 39u) << "ok, frame and 37 registers";
}

TEST(DebugServerReplies, SymbolsWithTheirOffsetsOrNull) {
    // The quotes in the name check that symbol names are escaped in the reply. The offset is the
    // distance from the entry's start: 0x08000104 is 4 into the code entry, 0x02000010 is 16 into
    // the data entry.
    static const GbaSymbolEntry code[] = {{0x08000100, 0x40, "main_\"loop\""}};
    static const GbaSymbolEntry data[] = {{0x02000000, 0x100, "table"}};
    gba_symbol_register_cart(code, 1);
    gba_data_symbol_register_cart(data, 1);
    DebugContext ctx;
    EXPECT_EQ(answer(ctx, R"({"cmd":"symbol","addr":"0x08000104"})"),
              R"({"ok":true,"addr":134217988,"name":"main_\"loop\"","offset":4,"data_name":null,"data_offset":0})");
    EXPECT_EQ(answer(ctx, R"({"cmd":"symbol","addr":"0x02000010"})"),
              R"({"ok":true,"addr":33554448,"name":null,"offset":0,"data_name":"table","data_offset":16})");
    // An address beyond 32 bits is echoed whole instead of being cut to 0, and it matches no
    // symbol.
    EXPECT_EQ(answer(ctx, R"({"cmd":"symbol","addr":"0x100000000"})"),
              R"({"ok":true,"addr":4294967296,"name":null,"offset":0,"data_name":null,"data_offset":0})");
    // The symbol tables are shared by the whole process and not held by the context. Left
    // registered, they would leak into other tests that expect null names.
    gba_symbol_register_cart(nullptr, 0);
    gba_data_symbol_register_cart(nullptr, 0);
}

// The sound unit's and the runtime's rings before anything was recorded: empty answers with
// ok true, counts capped, a count of 0 honoured, the chosen key of several.
TEST(DebugServerRings, EmptyRingsAndTheirLimits) {
    Bench b;
    uint32_t asked = 0;
    // Records the limit the command passes on and delivers no entries, so the cap can be tested
    // without a filled ring.
    b.ctx.trace_copy = [&](RuntimeTraceEntry*, uint32_t max) {
        asked = max;
        return 0u;
    };
    struct Case {
        const char* line;
        const char* reply;
    };
    // The echoes are part of the contract: mmio_cap returns the start it was given even though
    // nothing was recorded, and cyc_anchor prints a pc above 32 bits in full while reporting armed
    // as 0.
    const Case cases[] = {
        {R"({"cmd":"audio_cap"})",
         R"({"ok":true,"rate":32768,"count":0,"first":0,"head":0,"oldest":0,"mixed":"","ch1":"","ch2":"","ch3":"","ch4":"","direct_a":"","direct_b":""})"},
        {R"({"cmd":"audio_samples","max":100000})",
         R"({"ok":true,"rate":32768,"count":0,"samples_generated":0,"data":""})"},
        {R"({"cmd":"audio_trace","max":5000})", R"({"ok":true,"enabled":false,"entries":[]})"},
        {R"({"cmd":"irq_cap"})", R"({"ok":true,"total":0,"count":0,"entries":[]})"},
        {R"({"cmd":"mmio_cap","start":7})",
         R"({"ok":true,"enabled":false,"total":0,"oldest":0,"first":7,"count":0,"entries":[]})"},
        {R"({"cmd":"cyc_anchor","pc":"0x108000000","hits":3})",
         R"({"ok":true,"pc":4429185024,"armed":0,"fp_count":0,"count":0,"cyc":[]})"},
        {R"({"cmd":"runtime_trace","max":0})", R"({"ok":true,"enabled":false,"count":0,"entries":[]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(answer(b.ctx, c.line), c.reply) << c.line;
    answer(b.ctx, R"({"cmd":"runtime_trace","max":100000})");
    // The request for 100000 is cut to 4096 before the callback sees it; below, "count" serves as
    // another name for "max".
    EXPECT_EQ(asked, 4096u);
    answer(b.ctx, R"({"cmd":"runtime_trace","count":9})");
    EXPECT_EQ(asked, 9u);
    json::Value state = parsed(answer(b.ctx, R"({"cmd":"audio_state"})"));
    for (const char* key : {"fifo_a", "fifo_b", "dma1", "dma2"}) EXPECT_NE(state.get(key), nullptr) << key;
    // Looking a member up by name does not tell where it stood, so the order is checked on the raw
    // text.
    const std::string text = answer(b.ctx, R"({"cmd":"audio_state"})");
    EXPECT_LT(text.find("\"cycles_until_event\""), text.find("\"fifo_a\""));
    EXPECT_LT(text.find("\"fifo_b\""), text.find("\"dma1\""));
    EXPECT_LT(text.find("\"dma1\""), text.find("\"dma2\""));
}

// A running demo makes samples: a drain takes them off the queue (a second takes only what came
// since), the capture ring is read without consuming, and "max" and "count" pick as documented.
TEST(DebugServerRings, SamplesFromARunningConsole) {
    state_test::DemoMachine d;
    d.run_frames(3);
    DebugContext ctx;
    ctx.bus = d.m.bus;
    const uint64_t queued = d.m.bus->audio.queued_samples();
    // Enough must be queued that taking 7 samples below leaves a remainder to drain.
    ASSERT_GT(queued, 100u);
    // With both keys given, audio_cap follows "count" and not "max", and without a start it
    // returns the newest samples, ending at the head. Ten samples of four hex digits make 40
    // characters.
    json::Value cap = parsed(answer(ctx, R"({"cmd":"audio_cap","count":10,"max":20})"));
    const int64_t head = cap.integer("head", 0);
    EXPECT_EQ(cap.integer("count", 0), 10);
    EXPECT_EQ(cap.integer("first", 0), head - 10);
    EXPECT_EQ(cap.str("mixed", "").size(), 40u);
    EXPECT_EQ(answer(ctx, R"({"cmd":"audio_cap","count":10,"max":20})"), answer(ctx, R"({"cmd":"audio_cap","count":10})"));
    // A start at the head is past the last sample: an empty answer that keeps the asked position,
    // not an error.
    json::Value past = parsed(answer(ctx, "{\"cmd\":\"audio_cap\",\"start\":" + std::to_string(head) + "}"));
    EXPECT_EQ(past.integer("count", -1), 0);
    EXPECT_EQ(past.integer("first", -1), head);
    // Here "max" wins over "count", the reverse of audio_cap. These 7 samples leave the queue,
    // which is why the sums below subtract 7.
    json::Value some = parsed(answer(ctx, R"({"cmd":"audio_samples","max":7,"count":3})"));
    EXPECT_EQ(some.integer("count", 0), 7);
    EXPECT_EQ(some.str("data", "").size(), 28u);
    json::Value rest = parsed(answer(ctx, R"({"cmd":"audio_samples","samples":100000})"));
    // One drain takes at most 16384 samples, whatever was asked for; the next request gets what
    // lay beyond that, or 0 if nothing did.
    EXPECT_EQ(uint64_t(rest.integer("count", 0)), std::min<uint64_t>(queued - 7, 16384));
    EXPECT_EQ(parsed(answer(ctx, R"({"cmd":"audio_samples"})")).integer("count", -1),
              int64_t(queued - 7 > 16384 ? queued - 7 - 16384 : 0));
    EXPECT_EQ(parsed(answer(ctx, R"({"cmd":"audio_samples","count":0})")).integer("count", -1), 0);
}

TEST(DebugServerFirstLine, OnlyARequestOpensAConnection) {
    struct Case {
        const char* line;
        bool accepted;
    };
    // The test is on how the line begins, so JSON further along in a GET line does not help it. A
    // leading space is refused here although answer_line accepts one before the brace. The
    // ClientHello case is a char pointer, so its final NUL ends the text and only four bytes are
    // passed.
    const Case cases[] = {
        {"{\"cmd\":\"ping\"}", true},
        {"ping", true},
        {"registers", true},  // a bare word: answered, even if only ping is a command alone
        {"{", true},          // an object to come: answered as a request (and refused as one)
        {"GET / HTTP/1.1", false},
        {"POST /run HTTP/1.1", false},
        {"OPTIONS * HTTP/1.1", false},
        {"GET {\"cmd\":\"ping\"}", false},
        {"Host: 127.0.0.1:4000", false},
        {"host:localhost", false},
        {"", false},
        {" {\"cmd\":\"ping\"}", false},
        {"\x16\x03\x01\x02\x00", false},  // a TLS ClientHello
        {"ping pong", false},
    };
    for (const Case& c : cases) EXPECT_EQ(acceptable_first_line(c.line), c.accepted) << c.line;
    // The check on the first byte is the coarser one: G passes, and it takes the whole line to
    // refuse "GET / HTTP/1.1".
    for (char c : {'{', 'p', 'G', '_', '7'}) EXPECT_TRUE(acceptable_first_byte(c)) << c;
    for (char c : {'\n', '\r', ' ', '\x16', '[', '"', '\0'}) EXPECT_FALSE(acceptable_first_byte(c)) << int(c);
}
