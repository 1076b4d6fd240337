// What the function-body emitter decides from its scan (idle back-edges, BLs that act as
// jumps, returning BXs, labels), the shape of the head and the ranges, and the link-register
// walk, read off the text it writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "recompiler/function_body.h"

namespace {

using tolvane::CpuMode;
using tolvane::Function;

constexpr uint32_t kRom = 0x08000000u;

// A cartridge image with Thumb halfwords or ARM words placed at addresses.
class Image {
public:
    Image() : bytes_(0x2000, 0) {}
    Image& thumb(uint32_t addr, std::initializer_list<uint16_t> hws) {
        for (uint16_t h : hws) {
            put(addr, h, 2);
            addr += 2;
        }
        return *this;
    }
    Image& arm(uint32_t addr, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            put(addr, w, 4);
            addr += 4;
        }
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void put(uint32_t addr, uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) bytes_[addr - kRom + i] = uint8_t(v >> (8 * i));
    }
    std::vector<uint8_t> bytes_;
};

Function fn(uint32_t start, uint32_t end, CpuMode mode) {
    Function f;
    f.start = start;
    f.end = end;
    f.mode = mode;
    return f;
}

std::string body(const Function& f, const Image& img, bool native_ram = false,
                 const std::unordered_set<uint64_t>* hooked = nullptr) {
    return tolvane::emit_function_body_str(f, img.bytes().data(), img.bytes().size(), kRom, {}, nullptr, hooked,
                                           native_ram);
}

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST(FunctionBody, IdleBackEdges) {
    struct Case {
        const char* name;
        std::vector<uint16_t> code;  // Thumb, at 0x08000100; the loop's branch is the last halfword
        bool idle;
    };
    const Case cases[] = {
        {"load, compare, branch back", {0x6808, 0x2800, 0xD0FC}, true},          // ldr r0,[r1]; cmp r0,#0; beq
        {"a store inside", {0x6808, 0x6010, 0x2800, 0xD0FB}, false},             // ... str r0,[r2] ...
        {"a call inside", {0x6808, 0xF000, 0xF87E, 0x2800, 0xD0FA}, false},     // ... bl ...
        {"a second branch inside", {0x6808, 0x2800, 0xD100, 0xD0FB}, false},     // ... bne +0 ...
        // A register stepped by a constant on every pass: no two passes end alike.
        {"a counter stepped up", {0x6808, 0x3201, 0x2800, 0xD0FB}, false},      // ... adds r2,#1 ...
        {"a counter stepped down", {0x6808, 0x3A01, 0x2800, 0xD0FB}, false},    // ... subs r2,#1 ...
        {"the counter loaded too", {0x6808, 0x3201, 0x680A, 0x2800, 0xD0FA}, true},  // ... ldr r2,[r1] ...
        {"a step of zero", {0x6808, 0x3200, 0x2800, 0xD0FB}, true},             // ... adds r2,#0 ...
        {"a step by a register", {0x6808, 0x18D2, 0x2800, 0xD0FB}, true},       // ... adds r2,r2,r3 ...
        {"a jump in past the step", {0x6808, 0x3201, 0x2800, 0xD0FB, 0xE7FB}, true},  // ...; b 0x08000102
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        uint32_t a = 0x08000100u;
        for (uint16_t h : c.code) img.thumb(a, {h}), a += 2;
        const std::string text = body(fn(0x08000100u, a, CpuMode::Thumb), img);
        EXPECT_TRUE(has(text, "L_08000100:\n")) << text;
        EXPECT_EQ(has(text, "runtime_loop_backedge(_cyc_08000104, 0x08000100u)") ||
                      has(text, "runtime_loop_backedge(_cyc_08000106, 0x08000100u)") ||
                      has(text, "runtime_loop_backedge(_cyc_08000108, 0x08000100u)"),
                  c.idle)
            << text;
    }
}

// A branch to itself gets its label and may run its next pass there, and otherwise leaves as
// any jump to that address would; its idle test stays with the dispatcher.
TEST(FunctionBody, BranchToItsOwnAddressLoopsInPlaceOrLeaves) {
    struct Case {
        const char* name;
        Function f;
        Image img;
        const char* label;
        const char* end;  // the statements that end the branch
    };
    const Case cases[] = {
        {"after another instruction", fn(0x08000100u, 0x08000104u, CpuMode::Thumb),
         Image().thumb(0x08000100u, {0x2001, 0xE7FE}),  // movs r0, #1; b .
         "L_08000102:",
         "    TOLVANE_SETTLE_SELF(_cyc_08000102, _self_08000102);\n    TOLVANE_TAIL_DISPATCH(0x08000102u);\n"
         "_self_08000102:\n    TOLVANE_L_BUDGET();\n    goto L_08000102;\n"},
        {"as the whole function", fn(0x08000100u, 0x08000104u, CpuMode::ARM), Image().arm(0x08000100u, {0xEAFFFFFE}),
         "L_08000100:",
         "    TOLVANE_SETTLE_SELF(_cyc_08000100, _self_08000100);\n    return;\n"
         "_self_08000100:\n    TOLVANE_L_BUDGET();\n    goto L_08000100;\n"},
        {"conditional", fn(0x08000100u, 0x08000108u, CpuMode::ARM),
         Image().arm(0x08000100u, {0xE3500000, 0x1AFFFFFE}),  // cmp r0, #0; bne .
         "L_08000104:",
         "        TOLVANE_SETTLE_SELF(_cyc_08000104, _self_08000104);\n        TOLVANE_TAIL_DISPATCH(0x08000104u);\n"
         "_self_08000104:\n        TOLVANE_L_BUDGET();\n        goto L_08000104;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = body(c.f, c.img);
        EXPECT_EQ(count(text, std::string(c.label) + "\n"), 1u) << text;
        EXPECT_FALSE(has(text, "backedge")) << text;
        EXPECT_TRUE(has(text, c.end)) << text;
    }
}

TEST(FunctionBody, BlActsAsAJumpOnlyWhenTheCalleeOverwritesLrFirst) {
    struct Case {
        const char* name;
        Image img;
        Function f;
        bool native_ram;
        bool jump;  // LR set, then a plain jump to the target
        bool call;  // a call that keeps the call-return stack
    };
    std::vector<Case> cases;
    cases.push_back({"callee starts with an unconditional BL",
                     Image().arm(0x08000100u, {0xEB00003E}).arm(0x08000200u, {0xEB000000}),
                     fn(0x08000100u, 0x08000104u, CpuMode::ARM), false, true, false});
    cases.push_back({"callee starts with MOV lr, r0",
                     Image().arm(0x08000100u, {0xEB00003E}).arm(0x08000200u, {0xE1A0E000}),
                     fn(0x08000100u, 0x08000104u, CpuMode::ARM), false, true, false});
    cases.push_back({"callee pushes LR first",
                     Image().arm(0x08000100u, {0xEB00003E}).arm(0x08000200u, {0xE92D4000}),
                     fn(0x08000100u, 0x08000104u, CpuMode::ARM), false, false, true});
    cases.push_back({"callee starts with a conditional BL",
                     Image().arm(0x08000100u, {0xEB00003E}).arm(0x08000200u, {0x0B000000}),
                     fn(0x08000100u, 0x08000104u, CpuMode::ARM), false, false, true});
    cases.push_back({"BL to the next instruction",
                     Image().arm(0x08000100u, {0xEBFFFFFF, 0xEB000000}),
                     fn(0x08000100u, 0x08000104u, CpuMode::ARM), false, false, false});
    cases.push_back({"native-RAM mode never jumps",
                     Image().arm(0x08000100u, {0xEB00003E}).arm(0x08000200u, {0xEB000000}),
                     fn(0x08000100u, 0x08000104u, CpuMode::ARM), true, false, true});
    cases.push_back({"Thumb pair whose callee starts with a BL pair",
                     Image().thumb(0x08000100u, {0xF000, 0xF87E}).thumb(0x08000200u, {0xF000, 0xF800}),
                     fn(0x08000100u, 0x08000104u, CpuMode::Thumb), false, true, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = body(c.f, c.img, c.native_ram);
        EXPECT_EQ(has(text, "tolvane_call_push("), c.call) << text;
        EXPECT_EQ(has(text, "TOLVANE_TAIL_DISPATCH(0x08000200u);"), c.jump) << text;
    }
}

// A write-back stores only the locals some path since the last read-back may have changed:
// before the call, what the entry's path wrote, and what a jump back brings along; the event
// stop, reached from everywhere, stores all.
TEST(FunctionBody, WriteBacksStoreWhatMoved) {
    struct Case {
        const char* name;
        uint32_t last;  // the instruction at 0x0800010C
        bool r0_at_call;
    };
    const Case cases[] = {
        {"straight to the return", 0xE12FFF1Eu, false},  // bx lr
        {"a jump back to the call", 0xEAFFFFFCu, true},  // b 0x08000104
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        img.arm(0x08000100u, {0xE3A01002u,    // mov r1, #2
                              0xEB00003Du,    // bl 0x08000200
                              0xE3A00001u,    // mov r0, #1
                              c.last});
        img.arm(0x08000200u, {0xE12FFF1Eu});  // bx lr: the callee needs its return
        const std::string text = body(fn(0x08000100u, 0x08000110u, CpuMode::ARM), img);
        const size_t push = text.find("tolvane_call_push(0x08000108u);");
        ASSERT_NE(push, std::string::npos) << text;
        const std::string sync = text.substr(push, text.find("TOLVANE_SETTLE_CALL", push) - push);
        EXPECT_TRUE(has(sync, "g_cpu.R[1] = _r1;")) << sync;
        EXPECT_TRUE(has(sync, "g_cpu.R[14] = _r14;")) << sync;
        EXPECT_EQ(has(sync, "g_cpu.R[0] = _r0;"), c.r0_at_call) << sync;
        const std::string stop = text.substr(text.find("_ev:\n"));
        EXPECT_TRUE(has(stop, "g_cpu.R[0] = _r0; g_cpu.R[1] = _r1; g_cpu.R[14] = _r14;")) << stop;
    }
}

TEST(FunctionBody, ReturningBx) {
    struct Case {
        const char* name;
        std::vector<uint16_t> code;  // Thumb at 0x08000100, ending with the BX
        bool returns;
    };
    const Case cases[] = {
        {"POP {r4, r5} then BX r5", {0xBC30, 0x4728}, true},
        {"MOV r3, lr, something, BX r3", {0x4673, 0x2001, 0x4718}, true},
        {"MOV r3, lr then a BL, BX r3 still holds LR", {0x4673, 0xF000, 0xF87E, 0x4718}, true},
        {"a BL, then MOV r3, lr: LR is the BL's", {0xF000, 0xF87E, 0x4673, 0x4718}, false},
        {"MOV r3, lr overwritten by a load", {0x4673, 0x6813, 0x4718}, false},
        {"BX r0 with nothing known", {0x2001, 0x4700}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        uint32_t a = 0x08000100u;
        for (uint16_t h : c.code) img.thumb(a, {h}), a += 2;
        const std::string text = body(fn(0x08000100u, a, CpuMode::Thumb), img);
        const size_t bx = text.find("uint32_t _bxt_");
        ASSERT_NE(bx, std::string::npos) << text;
        EXPECT_EQ(has(text.substr(bx), "if (tolvane_call_returns(g_cpu.R[15])) return;"), c.returns) << text;
    }
}

TEST(FunctionBody, CodeRanges) {
    Image img;
    img.thumb(0x08000100u, {0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008});
    struct Case {
        const char* name;
        std::vector<tolvane::FunctionBlock> extra;
        std::vector<uint32_t> ends;  // fall-through addresses, in order
    };
    const Case cases[] = {
        {"overlapping ranges are one", {{0x08000102u, 0x08000108u}}, {0x08000108u}},
        {"touching ranges are one", {{0x08000104u, 0x08000108u}}, {0x08000108u}},
        {"a separate range ends on its own", {{0x0800010Cu, 0x08000110u}}, {0x08000104u, 0x08000110u}},
        {"ranges are emitted in address order", {{0x0800010Cu, 0x08000110u}, {0x08000108u, 0x0800010Au}},
         {0x08000104u, 0x0800010Au, 0x08000110u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Function f = fn(0x08000100u, 0x08000104u, CpuMode::Thumb);
        f.extra_ranges = c.extra;
        const std::string text = body(f, img);
        EXPECT_EQ(count(text, "/* fall-through to "), c.ends.size()) << text;
        size_t at = 0;
        for (uint32_t e : c.ends) {
            char want[48];
            std::snprintf(want, sizeof want, "/* fall-through to 0x%08X */", e);
            at = text.find(want, at);
            EXPECT_NE(at, std::string::npos) << want;
        }
    }
}

// Which of the bodies after a function its loops run through, and the text with them in.
TEST(FunctionBody, LoopCopies) {
    using tolvane::FunctionBlock;
    Image img;
    img.thumb(0x08000100u, {0x2001, 0x2002,   // own
                            0x2003, 0xD1FB,   // A: bne 0x08000100, into own
                            0x2004, 0x2005,   // B: no branch
                            0x2006, 0xE7F8,   // C: b 0x08000102, into own
                            0x2007, 0xD1F7}); // D: bne 0x08000104, into A
    img.thumb(0x08000282u, {0xE7BD});         // the end of 65 instructions: b 0x08000200
    img.thumb(0x08000380u, {0xE7BE});         // the end of 64 instructions: b 0x08000300
    img.thumb(0x08000400u, {0x2001,           // own
                            0x2002, 0xD1FC,   // E: bne 0x08000400, then two more
                            0x2003, 0x2004});
    const FunctionBlock own{0x08000100u, 0x08000104u}, a{0x08000104u, 0x08000108u}, b{0x08000108u, 0x0800010Cu},
        c{0x0800010Cu, 0x08000110u}, d{0x08000110u, 0x08000114u};
    const FunctionBlock own_e{0x08000400u, 0x08000402u}, e{0x08000402u, 0x0800040Au};
    struct Case {
        const char* name;
        FunctionBlock own;
        std::vector<FunctionBlock> following;
        bool cut;
        std::vector<FunctionBlock> want;
        bool want_cut;
    };
    const Case cases[] = {
        {"a back-edge into the function", own, {a}, false, {a}, false},
        {"up to the last body with one", own, {a, b}, false, {a}, false},
        {"bodies between are taken along", own, {a, b, c}, false, {a, b, c}, false},
        {"a back-edge into another body is not the function's", own, {a, b, c, d}, false, {a, b, c}, false},
        {"a gap ends the run", own, {b, c}, false, {}, false},
        {"more than 64 instructions are not copied", {0x08000200u, 0x08000202u}, {{0x08000202u, 0x08000284u}}, false,
         {}, false},
        {"64 are", {0x08000300u, 0x08000302u}, {{0x08000302u, 0x08000382u}}, false, {{0x08000302u, 0x08000382u}}, false},
        {"whole bodies unless cut", own_e, {e}, false, {e}, false},
        {"cut after the last back-edge", own_e, {e}, true, {{0x08000402u, 0x08000406u}}, true},
        {"a body ending at its back-edge is not cut short", own, {a, b, c}, true, {a, b, c}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const tolvane::LoopCopies got =
            tolvane::loop_copies_of(k.own, k.following, true, img.bytes().data(), img.bytes().size(), kRom, k.cut);
        ASSERT_EQ(got.blocks.size(), k.want.size());
        for (size_t i = 0; i < got.blocks.size(); ++i) {
            EXPECT_EQ(got.blocks[i].start, k.want[i].start);
            EXPECT_EQ(got.blocks[i].end, k.want[i].end);
        }
        EXPECT_EQ(got.cut, k.want_cut);
    }

    // A function that runs into the next body and jumps into that body's loop takes both in when
    // its own loops take nothing; one that only runs into it, one that leaves before it, or one
    // whose loops take some, does not.
    img.thumb(0x08000500u, {0x2001, 0xD001,   // own: beq 0x08000508, into M; else on into N
                            0x2003, 0x2004,   // N
                            0x2005, 0xE7FB}); // M: b 0x08000504, into N
    img.thumb(0x08000900u, {0x2001, 0x2002,   // own, only running into N
                            0x2003, 0x2004,   // N
                            0x2005, 0xE7FB}); // M: b 0x08000904, into N
    img.thumb(0x08000600u, {0x2001, 0xE7FD,   // own: b 0x08000600, never into N
                            0x2003, 0x2004,   // N
                            0x2005, 0xE7FB}); // M: b 0x08000604, into N
    img.thumb(0x08000700u, {0xD000});         // own: beq 0x08000704, into M
    img.thumb(0x08000782u, {0xE7BE});         // after 64 instructions from 0x08000704: b 0x08000702
    const FunctionBlock n{0x08000504u, 0x08000508u}, m{0x08000508u, 0x0800050Cu};
    const Case through[] = {
        {"into the next body and its loop", {0x08000500u, 0x08000504u}, {n, m}, true, {n, m}, false},
        {"the next body alone has no loop to join", {0x08000500u, 0x08000504u}, {n}, true, {}, false},
        {"a set-up that only runs into the loop", {0x08000900u, 0x08000904u},
         {{0x08000904u, 0x08000908u}, {0x08000908u, 0x0800090Cu}}, true, {}, false},
        {"a function that leaves first", {0x08000600u, 0x08000604u},
         {{0x08000604u, 0x08000608u}, {0x08000608u, 0x0800060Cu}}, true, {}, false},
        {"its own loops decide", own, {a, b, c, d}, false, {a, b, c}, false},
        {"65 instructions are not taken", {0x08000700u, 0x08000702u},
         {{0x08000702u, 0x08000704u}, {0x08000704u, 0x08000784u}}, true, {}, false},
    };
    for (const Case& k : through) {
        SCOPED_TRACE(k.name);
        const tolvane::LoopCopies got =
            tolvane::loop_copies_through(k.own, k.following, true, img.bytes().data(), img.bytes().size(), kRom, k.cut);
        ASSERT_EQ(got.blocks.size(), k.want.size());
        for (size_t i = 0; i < got.blocks.size(); ++i) {
            EXPECT_EQ(got.blocks[i].start, k.want[i].start);
            EXPECT_EQ(got.blocks[i].end, k.want[i].end);
        }
        EXPECT_EQ(got.cut, k.want_cut);
    }

    // In the locals form the back-edge is a jump within the function, the copy's start runs what
    // that function's entry runs (the mod hook where it has one), and the function leaves only
    // after the copy. Traced bodies and RAM code keep the loop copies out.
    Function f = fn(0x08000100u, 0x08000104u, CpuMode::Thumb);
    f.loop_copies = {a};
    const std::unordered_set<uint64_t> hooked = {tolvane::function_key(0x08000104u, CpuMode::Thumb)};
    const std::string text = body(f, img, false, &hooked);
    EXPECT_TRUE(has(text, "goto L_08000100;")) << text;
    EXPECT_TRUE(has(text, "if (TOLVANE_MOD_ENTRY(0x08000104u, 1u)) return;")) << text;
    EXPECT_TRUE(has(text, "g_runtime_fn_entry_hook(0x08000104u);")) << text;
    EXPECT_FALSE(has(text, "fall-through to 0x08000104")) << text;
    EXPECT_TRUE(has(text, "fall-through to 0x08000108")) << text;
    EXPECT_FALSE(has(body(f, img), "TOLVANE_MOD_ENTRY(0x08000104u")) << "not hooked, no mod entry";
    // A resume at the copy's start goes on past that function's entry, which the resume did;
    // another resume goes on at the event stop's refresh and switch.
    Function resumed = f;
    resumed.internal_targets = {0x08000104u, 0x08000102u};
    const std::string again = body(resumed, img);
    EXPECT_TRUE(has(again, "case 0x08000104u: goto R_08000104;\n")) << again;
    // Both read the registers and the runtime's words once, in place, before the switch.
    EXPECT_TRUE(has(again, "TOLVANE_L_STATE(8u);\n        switch (_at) {\n")) << again;
    EXPECT_TRUE(has(again, "R_08000104:\n")) << again;
    EXPECT_TRUE(has(again, "        case 0x08000102u:\n            goto _in;\n")) << again;
    // Cut short, the copy goes on in the function it was copied from, resuming where it stopped.
    Function g = fn(0x08000400u, 0x08000402u, CpuMode::Thumb);
    g.loop_copies = {{0x08000402u, 0x08000406u}};
    g.loop_copy_cut = true;
    const tolvane::FunctionNames names = {{tolvane::function_key(0x08000402u, CpuMode::Thumb), "gf_e"},
                                          {tolvane::function_key(0x08000406u, CpuMode::Thumb), "gf_next"}};
    const std::string cut = tolvane::emit_function_body_str(g, img.bytes().data(), img.bytes().size(), kRom, names);
    EXPECT_TRUE(has(cut, "    g_runtime_resume_pc = 0x08000406u;\n    TOLVANE_TAIL_CALL(gf_e);\n")) << cut;
    EXPECT_FALSE(has(cut, "TOLVANE_TAIL_CALL(gf_next)")) << cut;
    for (const bool native_ram : {true, false}) {
        const std::string plain =
            native_ram ? body(f, img, true)
                       : tolvane::emit_function_body_str(f, img.bytes().data(), img.bytes().size(), kRom, {}, nullptr,
                                                         nullptr, false, true);
        EXPECT_FALSE(has(plain, "/* 08000106")) << plain;
    }
}

// The bodies a function runs on into: the one it falls through into (after a call's return, a
// conditional branch) and the one it branches to next, while no jump from elsewhere goes there,
// each has no loop, switch or copies of its own, the run has no loop or guard that returns
// early and it stays within 64 instructions.
TEST(FunctionBody, RunOnBodies) {
    using tolvane::FunctionBlock;
    Image img;
    img.thumb(0x08000A00u, {0x2001, 0xD001,   // own: beq 0x08000A08, else on into N
                            0x2002, 0x4770,   // N: bx lr
                            0x2003, 0x4770}); // E: the epilogue own branches to
    img.thumb(0x08000B00u, {0x2001, 0x4770,   // own: bx lr, nothing enters the next
                            0x2002, 0x4770});
    img.thumb(0x08000C00u, {0x2001,           // own
                            0x2001, 0x2002,   // L: a loop of its own past its start
                            0xD1FD});         // bne 0x08000C04
    img.thumb(0x08000D00u, {0x2001,           // own
                            0x2001,           // P
                            0x2002, 0xD1FC}); // Q: bne 0x08000D02, P's loop takes Q
    img.thumb(0x08000F00u, {0x2001,           // own
                            0x2002, 0xD1FC,   // A: bne 0x08000F00, own's loop copy
                            0x2003, 0x4770}); // the epilogue after the loop
    img.thumb(0x08001A00u, {0x2001, 0xD1FD,   // own: bne 0x08001A00
                            0x2002, 0x4770});
    img.arm(0x08001800u, {0xE2503000u,        // own: subs r3, r0, #0
                          0x012FFF1Eu,        // bxeq lr, a guard
                          0xE3A00001u, 0xE12FFF1Eu});
    img.arm(0x08001900u, {0x0A000000u,        // own: beq 0x08001908
                          0xE12FFF1Eu,        // bx lr, the end of one path
                          0xE3A00001u, 0xE12FFF1Eu});
    const FunctionBlock own{0x08000A00u, 0x08000A04u}, n{0x08000A04u, 0x08000A08u}, e{0x08000A08u, 0x08000A0Cu};
    const FunctionBlock a{0x08000F02u, 0x08000F06u}, after_a{0x08000F06u, 0x08000F0Au};
    const auto taken = [](std::vector<FunctionBlock> blocks, bool cut) {
        tolvane::LoopCopies c;
        c.blocks = std::move(blocks);
        c.cut = cut;
        return c;
    };
    struct Case {
        const char* name;
        FunctionBlock own;
        tolvane::LoopCopies taken;  // the copies before, and whether the last is cut
        std::vector<FunctionBlock> following;
        std::vector<tolvane::TableSwitch> switches;
        std::vector<FunctionBlock> want;
        uint32_t jumped_to_from_elsewhere = 0;
        bool thumb = true;
    };
    const Case cases[] = {
        {"the body it falls into and the one it branches to", own, {}, {n, e}, {}, {n, e}},
        {"nothing enters the next body", {0x08000B00u, 0x08000B04u}, {},
         {{0x08000B04u, 0x08000B08u}}, {}, {}},
        {"a body with a loop of its own", {0x08000C00u, 0x08000C02u}, {},
         {{0x08000C02u, 0x08000C08u}}, {}, {}},
        {"a body whose loop takes the next", {0x08000D00u, 0x08000D02u}, {},
         {{0x08000D02u, 0x08000D04u}, {0x08000D04u, 0x08000D08u}}, {}, {}},
        {"a body holding a switch's dispatch", own, {}, {n, e}, {{0x08000A06u, {}}}, {}},
        {"a function with loop copies", {0x08000F00u, 0x08000F02u}, taken({a}, false), {a, after_a}, {}, {a}},
        {"a loop of its own before the body", {0x08001A00u, 0x08001A04u}, {}, {{0x08001A04u, 0x08001A08u}}, {}, {}},
        {"65 instructions are not taken", {0x08001000u, 0x08001002u}, {}, {{0x08001002u, 0x08001084u}}, {}, {}},
        {"64 are", {0x08001000u, 0x08001002u}, {}, {{0x08001002u, 0x08001082u}}, {},
         {{0x08001002u, 0x08001082u}}},
        {"an epilogue another body jumps to", own, {}, {n, e}, {}, {n}, 0x08000A08u},
        {"a body another body jumps to, though it falls into it", own, {}, {n, e}, {}, {}, 0x08000A04u},
        {"a run with a guard that returns early", {0x08001800u, 0x08001808u}, {}, {{0x08001808u, 0x08001810u}}, {},
         {}, 0, false},
        {"a run whose path ends by a return", {0x08001900u, 0x08001908u}, {}, {{0x08001908u, 0x08001910u}}, {},
         {{0x08001908u, 0x08001910u}}, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        tolvane::LoopCopies got = k.taken;
        tolvane::JumpCounts jumps;
        for (const FunctionBlock& b : k.following)
            tolvane::count_jumps(b, k.thumb, img.bytes().data(), img.bytes().size(), kRom, &jumps);
        tolvane::count_jumps(k.own, k.thumb, img.bytes().data(), img.bytes().size(), kRom, &jumps);
        if (k.jumped_to_from_elsewhere) ++jumps[k.jumped_to_from_elsewhere];
        tolvane::take_run_on_bodies(k.own, &got, k.following, k.switches, jumps, k.thumb, img.bytes().data(),
                                    img.bytes().size(), kRom);
        ASSERT_EQ(got.blocks.size(), k.want.size());
        for (size_t i = 0; i < got.blocks.size(); ++i) {
            EXPECT_EQ(got.blocks[i].start, k.want[i].start);
            EXPECT_EQ(got.blocks[i].end, k.want[i].end);
        }
        EXPECT_EQ(got.cut, k.taken.cut);
    }
}

// An ARM switch: own compares and loads R15 from the word table after the default path; the
// cases after the table jump back into own or into an earlier case, the last one returns.
// A switch's jump in a function that holds some of its cases: each of those in place after the
// deadline test a jump within the function makes, any other value to the dispatcher.
void expect_switch(const std::string& text, const std::string& cycles, const std::vector<uint32_t>& held,
                   uint32_t not_held, const std::string& dispatched) {
    for (uint32_t t : held) {
        std::string in_place;
        armv4t::appendf(in_place, "case 0x%08Xu: _clk += %s; if (TOLVANE_UNLIKELY(_clk >= _bud)) "
                        "{ _at = 0x%08Xu; goto _ev; } goto L_%08X;", t, cycles.c_str(), t, t);
        EXPECT_TRUE(has(text, in_place)) << in_place << "\n" << text;
    }
    std::string other;
    armv4t::appendf(other, "case 0x%08Xu: _clk", not_held);
    EXPECT_FALSE(has(text, other)) << text;
    EXPECT_TRUE(has(text, "TOLVANE_TAIL_DISPATCH(" + dispatched + ");")) << text;
}

TEST(FunctionBody, SwitchCasesPastTheirTable) {
    using tolvane::FunctionBlock;
    Image img;
    const auto place = [&](uint32_t at, uint32_t default_path, std::initializer_list<uint32_t> table) {
        img.arm(at, {0xE3500002u,      // cmp r0,#2
                     0x979FF100u,      // ldrls pc,[pc,r0,lsl #2]
                     default_path});   // b +0x38 (past the cases) or something that runs on
        img.arm(at + 0x0Cu, table);
        img.arm(at + 0x18u, {0xE3A01001u, 0xEAFFFFF7u,   // case 0: mov r1,#1; b own
                             0xE3A01002u, 0xEAFFFFFBu,   // case 1: mov r1,#2; b case 0
                             0xE3A01003u, 0xE12FFF1Eu}); // case 2: mov r1,#3; bx lr
    };
    place(0x08001000u, 0xEA00000Cu, {0x08001018u, 0x08001020u, 0x08001028u});
    place(0x08001100u, 0xEA00000Cu, {0x08001118u, 0xE3A01001u, 0x08001128u});
    place(0x08001200u, 0x01A01001u, {0x08001218u, 0x08001220u, 0x08001228u});  // moveq r1,r1
    const auto blocks = [](uint32_t at) {
        return std::vector<FunctionBlock>{{at + 8u, at + 0x0Cu}, {at + 0x18u, at + 0x20u}, {at + 0x20u, at + 0x28u},
                                          {at + 0x28u, at + 0x30u}};
    };
    const std::vector<FunctionBlock> at0 = blocks(0x08001000u);
    struct Case {
        const char* name;
        uint32_t own;
        std::vector<FunctionBlock> following;
        bool thumb;
        bool asked;   // the caller asks for the cases
        size_t want;  // how many of following are taken
    };
    const Case cases[] = {
        {"the default path and the cases up to the last that jumps back", 0x08001000u, at0, false, true, 3},
        {"a caller that does not ask for them", 0x08001000u, at0, false, false, 0},
        {"a word of the table that is no address", 0x08001100u, blocks(0x08001100u), false, true, 0},
        {"a default path that runs on into the table", 0x08001200u, blocks(0x08001200u), false, true, 0},
        {"no cases after the table", 0x08001000u, {at0[0]}, false, true, 0},
        {"a case that does not start at the table's end", 0x08001000u, {at0[0], at0[2], at0[3]}, false, true, 0},
        {"Thumb code has no such table", 0x08001000u, at0, true, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const tolvane::LoopCopies got = tolvane::loop_copies_through(
            {k.own, k.own + 8u}, k.following, k.thumb, img.bytes().data(), img.bytes().size(), kRom, true, k.asked);
        ASSERT_EQ(got.blocks.size(), k.want);
        for (size_t i = 0; i < k.want; ++i) {
            EXPECT_EQ(got.blocks[i].start, k.following[i].start);
            EXPECT_EQ(got.blocks[i].end, k.following[i].end);
        }
        EXPECT_FALSE(got.cut);
    }

    // The load goes in place to the cases the function holds, after the deadline test a jump
    // within the function makes; a word naming code it does not hold goes to the dispatcher. The
    // case's jump back to own, in a range of its own past the table, stays in the function too.
    Function f = fn(0x08001000u, 0x08001008u, CpuMode::ARM);
    f.loop_copies = {at0[0], at0[1], at0[2]};
    const std::string text = body(f, img);
    expect_switch(text, "_cyc_08001004", {0x08001018u, 0x08001020u}, 0x08001028u, "_v_08001004 & ~1u");
    EXPECT_FALSE(has(text, "TOLVANE_TAIL_DISPATCH(0x08001000u)")) << text;
    EXPECT_FALSE(has(text, "TOLVANE_TAIL_DISPATCH(0x08001018u)")) << text;
    // Without the copies the load only dispatches.
    const std::string alone = body(fn(0x08001000u, 0x08001008u, CpuMode::ARM), img);
    EXPECT_FALSE(has(alone, "case 0x08001018u: _clk")) << alone;
}

// A Thumb switch's dispatch (its table elsewhere, as the finder found it) takes in the bodies
// after it, back to back, up to the last that jumps back into the function or an earlier case.
TEST(FunctionBody, ThumbSwitchCasesAfterTheDispatch) {
    using tolvane::FunctionBlock;
    using tolvane::TableSwitch;
    Image img;
    img.thumb(0x08001000u, {0x2A02,                  // cmp r2,#2
                            0xD8FD,                  // bhi own
                            0x0092,                  // lsls r2,r2,#2
                            0x4697});                // mov pc,r2
    img.thumb(0x08001008u, {0x3101, 0xE7F9,          // case 0: adds r1,#1; b own
                            0x3102, 0xE7FB,          // case 1: adds r1,#2; b case 0
                            0x3103, 0x4770,          // case 2: adds r1,#3; bx lr
                            0x3104, 0xE7F9});        // after: adds r1,#4; b case 1
    const FunctionBlock own{0x08001000u, 0x08001008u};
    const std::vector<FunctionBlock> following{
        {0x08001008u, 0x0800100Cu}, {0x0800100Cu, 0x08001010u}, {0x08001010u, 0x08001014u}, {0x08001014u, 0x08001018u}};
    const TableSwitch at_own{0x08001006u, {0x08001008u, 0x0800100Cu, 0x08001010u}};
    const TableSwitch at_case{0x0800100Au, {0x08001008u}};
    struct Case {
        const char* name;
        FunctionBlock own;
        std::vector<FunctionBlock> copies;  // the loop copies already taken
        bool cut;
        std::vector<FunctionBlock> following;
        std::vector<TableSwitch> switches;
        size_t want;  // how many of following the copies then hold
        size_t held;  // how many switches the result names
    };
    const Case cases[] = {
        {"up to the last body that jumps back", own, {}, false, following, {at_own}, 4, 1},
        {"on from the loop copies", own, {following[0]}, false, following, {at_own}, 4, 1},
        {"a dispatch in a loop copy", own, {following[0], following[1]}, false, following, {at_case}, 4, 1},
        {"no switch dispatches there", own, {}, false, following, {at_case}, 0, 0},
        {"copies cut short of their body", own, {following[0]}, true, following, {at_own}, 1, 0},
        {"a gap after the dispatch", own, {}, false, {following[1], following[2], following[3]}, {at_own}, 0, 1},
        {"a function too long to take them", {0x08000E00u, 0x08001008u}, {}, false, following,
         {at_own}, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        tolvane::LoopCopies copies{k.copies, k.cut};
        const std::vector<TableSwitch> held = tolvane::take_switch_cases(
            k.own, &copies, k.following, k.switches, img.bytes().data(), img.bytes().size(), kRom);
        ASSERT_EQ(copies.blocks.size(), std::max(k.want, k.copies.size()));
        for (size_t i = 0; i < copies.blocks.size(); ++i) {
            EXPECT_EQ(copies.blocks[i].start, k.following[i].start);
            EXPECT_EQ(copies.blocks[i].end, k.following[i].end);
        }
        EXPECT_EQ(held.size(), k.held);
    }

    // The jump goes in place to the cases the function holds, after the deadline test; a value
    // that names code it does not hold goes to the dispatcher.
    Function f = fn(0x08001000u, 0x08001008u, CpuMode::Thumb);
    f.loop_copies = {following[0], following[1]};
    f.table_switches = {at_own};
    expect_switch(body(f, img), "_cyc_08001006", {0x08001008u, 0x0800100Cu}, 0x08001010u, "_pc_08001006");
    // A bx to the same table leaves its cases in ARM state to the dispatcher.
    img.thumb(0x08001006u, {0x4710});  // bx r2
    const std::string bx = body(f, img);
    EXPECT_TRUE(has(bx, "case 0x08001009u: _clk")) << bx;
    EXPECT_FALSE(has(bx, "case 0x08001008u: _clk")) << bx;
}

TEST(FunctionBody, InstructionsOutsideTheImageEndTheRange) {
    Image img;
    img.thumb(0x08001FFCu, {0x2001, 0x2002});
    const std::string text = body(fn(0x08001FFCu, 0x08002004u, CpuMode::Thumb), img);
    EXPECT_EQ(count(text, "    /* 0800"), 2u) << text;
    EXPECT_TRUE(has(text, "/* fall-through to 0x08002004 */")) << text;
}

TEST(FunctionBody, NativeRamGuards) {
    Image img;
    img.arm(0x08000100u, {0xE3A00001,    // mov r0, #1: live immediate
                          0xE2821004,    // add r1, r2, #4: live immediate
                          0xE28F1004,    // add r1, pc, #4: exact
                          0xE3B00001,    // movs r0, #1: exact
                          0xE0811002,    // add r1, r1, r2: exact
                          0x13A00001});  // movne r0, #1: exact
    const std::string text = body(fn(0x08000100u, 0x08000118u, CpuMode::ARM), img, true);
    EXPECT_EQ(count(text, ", 0xFFFFF000u)))"), 2u) << text;
    EXPECT_TRUE(has(text, "tolvane_code_matches(_ram_base + 0u, 0xE3A00001u, 4u, 0xFFFFF000u)")) << text;
    EXPECT_TRUE(has(text, "tolvane_code_matches(_ram_base + 4u, 0xE2821004u, 4u, 0xFFFFF000u)")) << text;
    EXPECT_EQ(count(text, ", 0xFFFFFFFFu)))"), 4u) << text;
    EXPECT_EQ(count(text, "tolvane_live_arm_immediate("), 2u) << text;
    EXPECT_TRUE(has(text, "    g_cpu.R[15] = _ram_base + 24u;\n    TOLVANE_COMMIT();\n    TOLVANE_TAIL_DISPATCH(_ram_base + 24u);\n"))
        << text;
}

TEST(FunctionBody, ModHooks) {
    Image img;
    img.thumb(0x08000100u, {0x2001});
    const Function f = fn(0x08000100u, 0x08000102u, CpuMode::Thumb);
    const std::unordered_set<uint64_t> none;
    const std::unordered_set<uint64_t> other = {tolvane::function_key(0x08000200u, CpuMode::Thumb)};
    const std::unordered_set<uint64_t> own = {tolvane::function_key(0x08000100u, CpuMode::Thumb)};
    EXPECT_FALSE(has(body(f, img, false, nullptr), "TOLVANE_MOD_ENTRY"));
    EXPECT_FALSE(has(body(f, img, false, &none), "TOLVANE_MOD_ENTRY"));
    EXPECT_FALSE(has(body(f, img, false, &other), "TOLVANE_MOD_ENTRY"));
    EXPECT_TRUE(has(body(f, img, false, &own),
                    "    if (TOLVANE_MOD_ENTRY(0x08000100u, 1u)) return;\n"
                    "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000100u);\n"));

    // Native-RAM mode: the hooked addresses of the same instruction set and memory class, in
    // ascending order.
    const std::unordered_set<uint64_t> hooked = {
        tolvane::function_key(0x08002000u, CpuMode::Thumb),  // bits 13-24 set: another class
        tolvane::function_key(0x08000180u, CpuMode::Thumb),
        tolvane::function_key(0x08000140u, CpuMode::Thumb),
        tolvane::function_key(0x08000120u, CpuMode::ARM),    // ARM: not this function's set
        tolvane::function_key(0x03000100u, CpuMode::Thumb),  // work RAM: another class
    };
    const std::string text = body(f, img, true, &hooked);
    EXPECT_TRUE(has(text,
                    "    const uint32_t _native_entry = _ram_base + (g_runtime_resume_pc ? g_runtime_resume_pc - "
                    "0x08000100u : 0u);\n    switch (_native_entry) {\n    case 0x08000140u:\n    case 0x08000180u:\n"
                    "        if (gba_mod_function_entry(_native_entry, 1u, &g_cpu)) {\n"
                    "            g_runtime_resume_pc = 0u; return;\n        }\n        break;\n    default: break;\n    }\n"))
        << text;
}

TEST(FunctionBody, ResumeCasesOnlyForLabelledInstructions) {
    Image img;
    img.thumb(0x08000100u, {0x2001, 0x2002, 0x2003});
    Function f = fn(0x08000100u, 0x08000106u, CpuMode::Thumb);
    f.internal_targets = {0x08000104u, 0x08000102u, 0x08000104u, 0x08000103u, 0x08000200u};
    const std::string text = body(f, img);
    EXPECT_TRUE(has(text,
                    "        switch (_at) {\n        case 0x08000104u:\n        case 0x08000102u:\n"
                    "            goto _in;\n        default: break;\n"))
        << text;
    // The resume switch only (the event stop's switch is indented less).
    EXPECT_EQ(count(text, "        case 0x"), 2u);
}

TEST(FunctionBody, FileFormIsTheOrdinaryText) {
    Image img;
    img.thumb(0x08000100u, {0x2001, 0x4770});
    const Function f = fn(0x08000100u, 0x08000104u, CpuMode::Thumb);
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    tolvane::emit_function_body(out, f, img.bytes().data(), img.bytes().size(), kRom, {});
    std::string written(size_t(std::ftell(out)), '\0');
    std::rewind(out);
    ASSERT_EQ(std::fread(written.data(), 1, written.size(), out), written.size());
    std::fclose(out);
    EXPECT_EQ(written, body(f, img));
}

TEST(FunctionBody, LinkRegisterLiveness) {
    struct Case {
        const char* name;
        Image img;
        uint32_t target;
        bool thumb;
        bool dead;
    };
    std::vector<Case> cases;
    cases.push_back({"unconditional BL first", Image().arm(0x08000200u, {0xEB000000}), 0x08000200u, false, true});
    cases.push_back({"a target in EWRAM", Image(), 0x02000000u, false, false});
    cases.push_back({"a target in IWRAM", Image(), 0x03000000u, false, false});
    cases.push_back({"LDR into lr after work", Image().arm(0x08000200u, {0xE2800001, 0xE591E000}), 0x08000200u, false, true});
    cases.push_back({"STR of lr reads it", Image().arm(0x08000200u, {0xE581E000}), 0x08000200u, false, false});
    cases.push_back({"both sides of a conditional branch overwrite it",
                     Image().arm(0x08000200u, {0x0A000000, 0xEB000000, 0xEB000000}), 0x08000200u, false, true});
    cases.push_back({"one side of a conditional branch returns",
                     Image().arm(0x08000200u, {0x0A000000, 0xEB000000, 0xE12FFF1E}), 0x08000200u, false, false});
    cases.push_back({"a loop with no read of lr", Image().arm(0x08000200u, {0xE2800001, 0xEAFFFFFD}), 0x08000200u,
                     false, true});
    cases.push_back({"Thumb BL pair first", Image().thumb(0x08000200u, {0xF000, 0xF800}), 0x08000201u, true, true});
    cases.push_back({"Thumb PUSH {lr} reads it", Image().thumb(0x08000200u, {0xB500}), 0x08000200u, true, false});
    cases.push_back({"a swap into lr", Image().arm(0x08000200u, {0xE101E092}), 0x08000200u, false, true});
    cases.push_back({"MSR ends the walk", Image().arm(0x08000200u, {0xE129F000}), 0x08000200u, false, false});
    cases.push_back({"bytes past the image", Image(), 0x08004000u, false, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tolvane::link_register_dead_at(c.img.bytes().data(), c.img.bytes().size(), kRom, c.target, c.thumb),
                  c.dead);
    }
    EXPECT_FALSE(tolvane::link_register_dead_at(nullptr, 0, kRom, 0x08000200u, false));
}

} // namespace
