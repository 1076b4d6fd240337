// Generated code computes flags and register shifts with the C helpers, interpreted code with
// the interpreter: random operands must give the same results and flags through both.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "armv4t/arm_cpu_state.h"
#include "armv4t/arm_decode.h"
#include "armv4t/interpreter.h"
#include "runtime/guest/arm_runtime.h"
#include "flat_bus.h"

using namespace armv4t;

namespace {

// One draw in four comes from the edge table, since uniform 32-bit values would hardly ever land
// on 0, 32 or 0x80000000, where carry and overflow change.
uint32_t interesting(std::mt19937& rng) {
    static const uint32_t edges[] = {0, 1, 2, 31, 32, 33, 0x7FFFFFFF, 0x80000000, 0x80000001,
                                     0xFFFFFFFF, 0xFFFFFFFE, 0x100, 0xFF};
    return (rng() & 3) == 0 ? edges[rng() % (sizeof edges / sizeof edges[0])] : rng();
}

// The CPU state carries over from one run to the next, so each test rewrites the operands and
// carry flag before every call.
struct Fixture {
    std::unique_ptr<cpu_test::FlatBus> bus = std::make_unique<cpu_test::FlatBus>();
    CPUState s{};
    void run(uint32_t word) {
        // R15 is put back each time so that it matches the address the word is decoded for.
        s.R[15] = 0x03000000;
        Interpreter::step(s, *bus, ArmDecoder::decode(word, 0x03000000), nullptr);
    }
};

TEST(HelpersAgree, RegisterSpecifiedShifts) {
    using ShiftFn = uint32_t (*)(uint32_t, uint32_t, bool);
    // Indexed by the two-bit shift type of the ARM encoding, so the order must stay LSL, LSR, ASR,
    // ROR.
    const ShiftFn fns[4] = {arm_shift_lsl, arm_shift_lsr, arm_shift_asr, arm_shift_ror};
    std::mt19937 rng(0x5A17);
    Fixture f;
    set_mode(f.s, 0x1F);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t kind = rng() & 3;
        const uint32_t value = interesting(rng);
        // Half the amounts fall in 0 to 63, on both sides of the 32-bit limit; the others may have
        // bits set above the low byte.
        const uint32_t amount = (rng() & 1) ? (rng() & 0x3F) : interesting(rng);
        const uint32_t c_in = rng() & 1;
        f.s.R[1] = value;
        f.s.R[2] = amount;
        set_flag(f.s, kFlagC, uint8_t(c_in));
        // The kind goes into bits 5-6 and r1 into the low bits: kind 2 gives 0xE1B00251, an ASR by
        // r2.
        f.run(0xE1B00210u | (kind << 5) | 1u);  // MOVS r0, r1, <kind> r2
        g_cpu = ArmCpuState{};
        // Both sides start with the same carry because a shift by zero must pass it through
        // unchanged.
        g_cpu.cpsr = c_in ? (1u << 29) : 0;
        // A register shift uses only the low byte of the amount. The interpreter gets the full
        // register and has to mask it itself: 0x100 must act as a shift by 0.
        const uint32_t expect = fns[kind](value, amount & 0xFF, true);
        ASSERT_EQ(f.s.R[0], expect) << "kind " << kind << std::hex << " value " << value << " by " << amount;
        ASSERT_EQ(flag(f.s, kFlagC), (g_cpu.cpsr >> 29) & 1) << "kind " << kind << std::hex << " value "
                                                      << value << " by " << amount;
    }
}

TEST(HelpersAgree, ArithmeticFlags) {
    enum Kind { Add, Adc, Sub, Sbc, Rsb, Rsc };
    // Each word is the flag-setting form with r0 as destination, r1 as first operand and r2 as
    // second.
    struct Op { Kind kind; uint32_t word; } ops[] = {
        {Add, 0xE0910002}, {Adc, 0xE0B10002}, {Sub, 0xE0510002},
        {Sbc, 0xE0D10002}, {Rsb, 0xE0710002}, {Rsc, 0xE0F10002},
    };
    std::mt19937 rng(0xF1A6);
    Fixture f;
    set_mode(f.s, 0x1F);
    for (int i = 0; i < 30000; ++i) {
        const Op& op = ops[rng() % 6];
        const uint32_t a = interesting(rng), b = interesting(rng), c = rng() & 1;
        f.s.R[1] = a;
        f.s.R[2] = b;
        set_flag(f.s, kFlagC, uint8_t(c));
        f.run(op.word);
        const uint32_t result = f.s.R[0];
        g_cpu = ArmCpuState{};
        g_cpu.cpsr = 0x1F;
        uint32_t expect = 0;
        switch (op.kind) {
        case Add: expect = a + b; arm_set_nzcv_add(a, b, expect); break;
        case Adc: expect = a + b + c; arm_set_nzcv_adc(a, b, c, expect); break;
        case Sub: expect = a - b; arm_set_nzcv_sub(a, b, expect); break;
        // ARM carry means "no borrow", so a clear carry takes one more away: 5 - 3 with c = 0
        // gives 1.
        case Sbc: expect = a - b - (1 - c); arm_set_nzcv_sbc(a, b, c, expect); break;
        // Reverse subtraction has no helper of its own here; the subtract helper is called with
        // its operands swapped.
        case Rsb: expect = b - a; arm_set_nzcv_sub(b, a, expect); break;
        case Rsc: expect = b - a - (1 - c); arm_set_nzcv_sbc(b, a, c, expect); break;
        }
        ASSERT_EQ(result, expect) << std::hex << op.word << " " << a << " " << b << " c" << c;
        // Only N, Z, C and V in the top four bits are compared.
        ASSERT_EQ(f.s.cpsr & 0xF0000000u, g_cpu.cpsr & 0xF0000000u)
            << std::hex << op.word << " " << a << " " << b << " c" << c;
    }
}

TEST(HelpersAgree, ConditionsOverEveryFlagSet) {
    for (uint32_t flags = 0; flags < 16; ++flags) {
        // Puts the counter into bits 31-28 as NZCV: flags 4 sets Z alone, so condition 0 (EQ)
        // passes.
        const uint32_t f = flags << 28;
        g_cpu.cpsr = f;
        for (uint32_t cond = 0; cond < 16; ++cond)
            EXPECT_EQ(Interpreter::cond_passes(Cond(cond), f), arm_cond_passes(cond) != 0)
                << "cond " << cond << " flags " << flags;
    }
}

} // namespace
