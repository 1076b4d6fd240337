// The operand of a configured compare site as generated code computes it: the encoded
// immediate unless the override answers nonzero, in which case the value it wrote, counted
// from 0.
#include <gtest/gtest.h>

#include "generated/generated_form.h"

namespace {

int g_answer = 0;
// Separate from g_answer so that a case can write without answering nonzero, or answer without
// writing.
bool g_writes = false;
uint32_t g_value = 0, g_seen_site = 0, g_seen_imm = 0, g_seen_out = 0xDEAD;

// Reads *out before any write, so the test can see what the caller had put there.
int hook(uint32_t site, uint32_t imm, uint32_t* out) {
    g_seen_site = site;
    g_seen_imm = imm;
    g_seen_out = *out;
    if (g_writes) *out = g_value;
    return g_answer;
}

TEST(AluImmediate, OperandOfAnOverrideSite) {
    struct Case {
        const char* name;
        bool hook;
        int answer;
        bool writes;
        uint32_t value;
        uint32_t operand;
    };
    // The operand 239 is the encoded immediate passed below; the -1 row would fail if only
    // positive answers counted.
    const Case cases[] = {
        {"no hook", false, 0, false, 0, 239},
        {"answer 0 keeps the encoded value though it wrote", true, 0, true, 5, 239},
        {"answer 1 takes the written value", true, 1, true, 0xFFFFFFF0u, 0xFFFFFFF0u},
        {"answer 1 without a write gives 0", true, 1, false, 0, 0},
        {"any nonzero answer counts", true, -1, true, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_answer = c.answer;
        g_writes = c.writes;
        g_value = c.value;
        // Set again for each case: site and immediate keep matching values from an earlier hooked
        // case, so only this nonzero marker shows that the hook ran this time.
        g_seen_out = 0xDEAD;
        g_runtime_thumb_alu_imm_override = c.hook ? hook : nullptr;
        EXPECT_EQ(runtime_thumb_alu_immediate(0x080012AAu, 239u), c.operand);
        if (c.hook) {
            EXPECT_EQ(g_seen_site, 0x080012AAu);
            EXPECT_EQ(g_seen_imm, 239u);
            EXPECT_EQ(g_seen_out, 0u) << "the hook starts from 0";
        }
    }
    // The pointer is global and would otherwise stay set for later tests in the same process.
    g_runtime_thumb_alu_imm_override = nullptr;
}

} // namespace
