// The console's two-deep opcode prefetch in the runtime's interpreter paths (the bridge and
// forced interpretation): an instruction stored over the next two opcodes does not change what
// runs next; one stored further ahead does.
#include <gtest/gtest.h>

#include <vector>

#include "support/runtime_machine.h"

namespace {

struct Case {
    const char* name;
    bool thumb;
    uint32_t ahead;  // opcodes between the store and the one it rewrites
    uint32_t expect;
};

// str r1, [r2] (strh in Thumb); then `ahead - 1` nops; then "mov r0, #1", which the store turns into
// "mov r0, #2"; then a branch to itself.
void place(runtime_test::Machine& m, const Case& c) {
    const uint32_t size = c.thumb ? 2 : 4;
    uint32_t a = 0x02000000;
    auto put = [&](uint32_t op) {
        if (c.thumb) m.ram_halfwords(a, {uint16_t(op)});
        else m.ram_words(a, {op});
        a += size;
    };
    put(c.thumb ? 0x8011 : 0xE5821000);
    for (uint32_t i = 1; i < c.ahead; ++i) put(c.thumb ? 0x46C0 : 0xE1A00000);
    const uint32_t target = a;
    put(c.thumb ? 0x2001 : 0xE3A00001);
    put(c.thumb ? 0xE7FE : 0xEAFFFFFE);
    g_cpu.R[0] = 0;
    g_cpu.R[1] = c.thumb ? 0x2002 : 0xE3A00002;
    g_cpu.R[2] = target;
    g_cpu.R[14] = 0;
    g_cpu.R[15] = 0x02000000;
    g_cpu.cpsr = c.thumb ? 0x3F : 0x1F;
}

const Case kCases[] = {
    {"ARM, the next opcode", false, 1, 1},
    {"ARM, two ahead", false, 2, 1},
    {"ARM, three ahead (past the queue)", false, 3, 2},
    {"Thumb, the next opcode", true, 1, 1},
    {"Thumb, two ahead", true, 2, 1},
    {"Thumb, three ahead (past the queue)", true, 3, 2},
};

TEST(InterpPrefetch, ForcedInterpretation) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        runtime_test::Machine m;
        place(m, c);
        for (int i = 0; i < 8; ++i) runtime_force_interp_step();
        EXPECT_EQ(g_cpu.R[0], c.expect);
    }
}

TEST(InterpPrefetch, Bridge) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        runtime_test::Machine m;
        place(m, c);
        EXPECT_EQ(runtime_bridge_interpret(0x02000000, c.thumb ? 1 : 0, 0, 8), 0);
        EXPECT_EQ(g_cpu.R[0], c.expect);
    }
}

// A rewritten opcode that has left the queue runs in its new form: the decode cache is
// checked against the opcode, not only the address.
TEST(InterpPrefetch, RewrittenCodeRunsAnew) {
    runtime_test::Machine m;
    m.ram_words(0x02000000, {0xE3A00001, 0xEAFFFFFD});  // mov r0, #1; b back
    g_cpu.cpsr = 0x1F;
    g_cpu.R[15] = 0x02000000;
    for (int i = 0; i < 4; ++i) runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[0], 1u);
    m.ram_words(0x02000000, {0xE3A00007});  // mov r0, #7
    for (int i = 0; i < 4; ++i) runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[0], 7u);
}

// Opcodes come from the cartridge as its bus gives them, wherever the interpreter read the
// previous ones from: a read override installed while the code runs is seen at the next
// fetch, and a loop in the image's last words fetches past the end from the open cartridge
// bus (the address lines), never from beyond the image.
uint32_t g_replacement = 0;
int replace_loop_head(uint32_t address, uint32_t value, uint32_t* replacement) {
    (void)value;
    if ((address & 0x01FFFFFFu) != 0x200) return 0;
    *replacement = g_replacement;
    return 1;
}

TEST(InterpPrefetch, CartridgeCodeFollowsItsBus) {
    struct Step {
        const char* name;
        uint32_t replacement;  // 0: no override
        uint32_t expect;
    };
    const Step kSteps[] = {
        {"plain image", 0, 1},
        {"override installed while running", 0xE3A00007, 7},  // mov r0, #7
        {"override changed", 0xE3A00009, 9},
        {"override removed", 0, 1},
    };
    // mov r0, #1; b back: the last two words of a 0x208-byte image.
    std::vector<uint8_t> rom(0x208, 0);
    const uint32_t words[2] = {0xE3A00001, 0xEAFFFFFD};
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < 4; ++i) rom[0x200 + 4 * w + i] = uint8_t(words[w] >> (8 * i));
    for (bool forced : {true, false}) {
        SCOPED_TRACE(forced ? "forced" : "bridge");
        runtime_test::Machine m;
        m.bus->rom = rom.data();
        m.bus->rom_size = rom.size();
        m.bus->mapper.image_size = rom.size();
        g_cpu.cpsr = 0x1F;
        g_cpu.R[15] = 0x08000200;
        for (const Step& s : kSteps) {
            SCOPED_TRACE(s.name);
            g_replacement = s.replacement;
            m.bus->rom_read32_override = s.replacement ? replace_loop_head : nullptr;
            g_cpu.R[0] = 0;
            if (forced) {
                for (int i = 0; i < 6; ++i) runtime_force_interp_step();
            } else {
                runtime_bridge_interpret(g_cpu.R[15], 0, 0, 6);
            }
            EXPECT_EQ(g_cpu.R[0], s.expect) << std::hex << g_cpu.R[15];
        }
    }
}

// Code run from the upper 32 KiB of a video RAM mirror is the object tiles' code the bus
// shows there, in both paths; the plain-bytes window covers only the lower 96 KiB.
TEST(InterpPrefetch, VideoRamUpperMirrorRunsThroughTheBus) {
    for (bool forced : {true, false}) {
        SCOPED_TRACE(forced ? "forced" : "bridge");
        runtime_test::Machine m;
        // mov r0, #5; add r0, r0, #1; b back to the mov
        m.ram_words(0x06010000, {0xE3A00005, 0xE2800001, 0xEAFFFFFC});
        g_cpu.cpsr = 0x1F;
        g_cpu.R[0] = 0;
        g_cpu.R[15] = 0x06018000;
        if (forced) {
            for (int i = 0; i < 5; ++i) runtime_force_interp_step();
        } else {
            runtime_bridge_interpret(0x06018000, 0, 0, 4);
        }
        EXPECT_EQ(g_cpu.R[0], 6u);
        EXPECT_EQ(g_cpu.R[15] & 0x1FFFFu, 0x18008u);
    }
}

} // namespace

// With footprints asked for, every instruction either path interprets leaves one, the ones
// finished inside a run of fall-through instructions and across its branches too; without,
// none.
TEST(InterpPrefetch, FootprintsFollowTheSwitch) {
    for (bool traced : {true, false}) {
        for (bool forced : {true, false}) {
            SCOPED_TRACE(testing::Message() << (forced ? "forced" : "bridge") << (traced ? " traced" : " plain"));
            runtime_test::Machine m;
            // mov r0, #5; add r0, r0, #1; add r0, r0, #1; b back to the first add
            m.ram_words(0x03000000, {0xE3A00005, 0xE2800001, 0xE2800001, 0xEAFFFFFC});
            g_cpu.cpsr = 0x1F;
            g_cpu.R[15] = 0x03000000;
            runtime_fp_reset();
            g_runtime_insn_trace = traced ? 1u : 0u;
            const uint32_t before = g_runtime_insn_trace;
            if (forced) {
                for (int i = 0; i < 40; ++i) runtime_force_interp_step();
            } else {
                runtime_bridge_interpret(g_cpu.R[15], 0, 0, 40);
            }
            g_runtime_insn_trace = 0;
            ASSERT_EQ(before, traced ? 1u : 0u);
            // The mov, the adds (r0 counts them) and the branches back (R15 tells whether the
            // last pass stopped before its branch).
            const uint32_t adds = g_cpu.R[0] - 5;
            const uint32_t branches = adds / 2 - (adds % 2 == 0 && g_cpu.R[15] == 0x0300000Cu ? 1u : 0u);
            const uint32_t ran = 1 + adds + branches;
            EXPECT_GE(ran, 30u);
            EXPECT_EQ(runtime_fp_count(), traced ? ran : 0u);
        }
    }
}
