// The packed guest CPU record and the helpers generated code calls.
#include <gtest/gtest.h>

#include <cstring>

#include "armv4t/arm_cpu_state.h"
#include "armv4t/arm_decode.h"
#include "armv4t/interpreter.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/guest_machine.h"

namespace {

constexpr uint32_t kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;

// The record and the hook table are globals, so each test starts from a zeroed record with no
// hooks and writes just the fields it needs. TearDown repeats the reset, which keeps hook pointers
// set by one test from reaching the next.
class CpuRecord : public ::testing::Test {
protected:
    void SetUp() override {
        g_cpu = ArmCpuState{};
        g_runtime_cpu_hooks = ArmCpuRuntimeHooks{nullptr, nullptr, nullptr, nullptr};
    }
    void TearDown() override { SetUp(); }
};

TEST_F(CpuRecord, RegisterShifts) {
    // Each row gives the shifted value and the carry flag expected afterwards. An amount of 32 or
    // more is a real case for register shifts: 3 shifted left by 32 gives 0 with bit 0 as the
    // carry, and by 33 the carry is 0 too. Rotates reduce the amount modulo 32, so ROR 36 turns
    // 0xF1 into 0x1000000F and takes the carry from bit 3, which is 0.
    struct Case {
        uint32_t (*fn)(uint32_t, uint32_t, bool);
        const char* name;
        uint32_t value, amount, c_in;
        uint32_t result, c_out;
    } cases[] = {
        {arm_shift_lsl, "lsl 32", 0x00000003, 32, 0, 0, 1},
        {arm_shift_lsl, "lsl 33", 0x00000003, 33, 1, 0, 0},
        {arm_shift_lsl, "lsl 1", 0x80000001, 1, 0, 2, 1},
        {arm_shift_lsl, "lsl 0", 0x80000001, 0, 1, 0x80000001, 1},
        {arm_shift_lsr, "lsr 32", 0x80000000, 32, 0, 0, 1},
        {arm_shift_lsr, "lsr 33", 0x80000000, 33, 1, 0, 0},
        {arm_shift_lsr, "lsr 4", 0x000000F8, 4, 0, 0xF, 1},
        {arm_shift_asr, "asr 40 neg", 0x80000000, 40, 0, 0xFFFFFFFF, 1},
        {arm_shift_asr, "asr 40 pos", 0x7FFFFFFF, 40, 1, 0, 0},
        {arm_shift_asr, "asr 1", 0x80000001, 1, 0, 0xC0000000, 1},
        {arm_shift_ror, "ror 32", 0x80000001, 32, 0, 0x80000001, 1},
        {arm_shift_ror, "ror 0", 0x80000001, 0, 0, 0x80000001, 0},
        {arm_shift_ror, "ror 36", 0x000000F1, 36, 0, 0x1000000F, 0},
        {arm_shift_ror, "ror 1", 0x00000001, 1, 0, 0x80000000, 1},
        {arm_shift_asr, "asr 0", 0x80000000, 0, 1, 0x80000000, 1},
    };
    for (const Case& k : cases) {
        g_cpu.cpsr = k.c_in ? kC : 0;
        EXPECT_EQ(k.fn(k.value, k.amount, true), k.result) << k.name;
        EXPECT_EQ((g_cpu.cpsr & kC) != 0, k.c_out != 0) << k.name;
        // C has to be set again, because the call above may have replaced it. With set_carry false
        // the result must be the same and C must still hold c_in.
        g_cpu.cpsr = k.c_in ? kC : 0;
        EXPECT_EQ(k.fn(k.value, k.amount, false), k.result) << k.name;
        EXPECT_EQ((g_cpu.cpsr & kC) != 0, k.c_in != 0) << k.name << " without set_carry";
    }
}

TEST_F(CpuRecord, ArithmeticFlagRules) {
    struct Case {
        const char* name;
        int kind;  // 0 add, 1 sub, 2 adc, 3 sbc
        uint32_t a, b, c_in;
        // Subtraction sets C when there is no borrow: 5 - 5 gives Z and C, while 0 - 1 wraps to
        // 0xFFFFFFFF and gives N alone.
        uint32_t flags;
    } cases[] = {
        {"add wraps to zero", 0, 0xFFFFFFFF, 1, 0, kZ | kC},
        {"add overflows", 0, 0x7FFFFFFF, 1, 0, kN | kV},
        {"sub borrows", 1, 0, 1, 0, kN},
        {"sub equal", 1, 5, 5, 0, kZ | kC},
        {"sub overflows", 1, 0x80000000, 1, 0, kC | kV},
        {"adc carry chain", 2, 0xFFFFFFFF, 0, 1, kZ | kC},
        {"adc no carry", 2, 1, 1, 0, 0},
        {"sbc with borrow", 3, 5, 5, 0, kN},
        {"sbc without borrow", 3, 5, 5, 1, kZ | kC},
    };
    for (const Case& k : cases) {
        g_cpu.cpsr = 0x1F;
        switch (k.kind) {
        case 0: arm_set_nzcv_add(k.a, k.b, k.a + k.b); break;
        case 1: arm_set_nzcv_sub(k.a, k.b, k.a - k.b); break;
        // The helpers take the wrapped result from the caller. For ADC the carry must come from
        // all three terms: 0xFFFFFFFF + 0 does not wrap, but adding the carry of 1 does, so Z and
        // C are expected.
        case 2: arm_set_nzcv_adc(k.a, k.b, k.c_in, k.a + k.b + k.c_in); break;
        default: arm_set_nzcv_sbc(k.a, k.b, k.c_in, k.a - k.b - (1 - k.c_in)); break;
        }
        EXPECT_EQ(g_cpu.cpsr & 0xF0000000u, k.flags) << k.name;
        EXPECT_EQ(g_cpu.cpsr & 0xFFu, 0x1Fu) << k.name;
    }
    g_cpu.cpsr = kC | kV;
    arm_set_nz(0);
    EXPECT_EQ(g_cpu.cpsr, kZ | kC | kV);
    arm_set_nzc_logic(0x80000000, 0);
    EXPECT_EQ(g_cpu.cpsr, kN | kV);
}

TEST_F(CpuRecord, Conditions) {
    g_cpu.cpsr = 0;
    EXPECT_EQ(arm_cond_passes(14), 1u);
    EXPECT_EQ(arm_cond_passes(15), 0u);
    EXPECT_EQ(arm_cond_passes(1), 1u);
    g_cpu.cpsr = kN;
    EXPECT_EQ(arm_cond_passes(11), 1u);  // LT
    EXPECT_EQ(arm_cond_passes(10), 0u);  // GE
    g_cpu.cpsr = kC;
    EXPECT_EQ(arm_cond_passes(8), 1u);   // HI
    EXPECT_EQ(arm_cond_passes(0x10 | 8), 1u);  // only the low four bits count
}

TEST_F(CpuRecord, MsrCpsr) {
    g_cpu.cpsr = 0x10;  // user: only the flags byte may change
    // The second argument selects bytes of the status word: bit 0 the control byte with the mode,
    // bit 3 the flags. In user mode the control byte is refused, so this call changes nothing.
    runtime_msr_cpsr(0x000000D3, 1);
    EXPECT_EQ(g_cpu.cpsr, 0x10u);
    runtime_msr_cpsr(0xF00000D3, 8);
    EXPECT_EQ(g_cpu.cpsr, 0xF0000010u);

    g_cpu = ArmCpuState{};
    g_cpu.cpsr = 0x1F;  // system to user moves nothing
    g_cpu.R[13] = 0x111;
    // User and system mode share bank 0. A bank swap here would have stored 0x111 in r13_bank[0],
    // which is expected to stay 0.
    runtime_msr_cpsr(0x10, 1);
    EXPECT_EQ(g_cpu.cpsr, 0x10u);
    EXPECT_EQ(g_cpu.R[13], 0x111u);
    EXPECT_EQ(g_cpu.r13_bank[0], 0u);

    g_cpu = ArmCpuState{};
    g_cpu.cpsr = 0x1F;  // system to IRQ: bank 0 saved, bank 2 loaded
    g_cpu.R[13] = 0x111;
    g_cpu.R[14] = 0x222;
    g_cpu.r13_bank[2] = 0x333;
    g_cpu.r14_bank[2] = 0x444;
    runtime_msr_cpsr(0x12, 1);
    EXPECT_EQ(g_cpu.cpsr, 0x12u);
    EXPECT_EQ(g_cpu.r13_bank[0], 0x111u);
    EXPECT_EQ(g_cpu.r14_bank[0], 0x222u);
    EXPECT_EQ(g_cpu.R[13], 0x333u);
    EXPECT_EQ(g_cpu.R[14], 0x444u);

    g_cpu = ArmCpuState{};
    g_cpu.cpsr = 0x13;  // the extension and status fields and bits 27-24 are reserved: they stay 0
    runtime_msr_cpsr(0x0FABCD13, 15);
    EXPECT_EQ(g_cpu.cpsr, 0x13u);
    g_cpu.spsr_bank[3] = 0;
    // SVC mode uses SPSR slot 3. All four bytes are selected, yet just the flags and the control
    // byte are stored, so 0xFFFFFFFF becomes 0xF00000FF.
    runtime_msr_spsr(0xFFFFFFFF, 15);
    EXPECT_EQ(g_cpu.spsr_bank[3], 0xF00000FFu);
}

TEST_F(CpuRecord, SpsrAccess) {
    g_cpu.cpsr = 0x1F;
    g_cpu.spsr_bank[0] = 0x77;
    // System mode has no SPSR of its own: the write is dropped, while a read returns what slot 0
    // holds.
    runtime_msr_spsr(0xFFFFFFFF, 15);
    EXPECT_EQ(g_cpu.spsr_bank[0], 0x77u);
    EXPECT_EQ(runtime_mrs_spsr(), 0x77u);
    g_cpu.cpsr = 0x12;
    g_cpu.spsr_bank[2] = 0x0000001F;
    runtime_msr_spsr(0xF00000D3, 8);
    EXPECT_EQ(g_cpu.spsr_bank[2], 0xF000001Fu);
    EXPECT_EQ(runtime_mrs_spsr(), 0xF000001Fu);
    EXPECT_EQ(runtime_mrs_cpsr(), 0x12u);
    g_cpu.R[15] = 0x08001234;
    EXPECT_EQ(runtime_current_pc(), 0x08001234u);
}

TEST_F(CpuRecord, UserRegisterView) {
    g_cpu.cpsr = 0x11;  // FIQ: r8-r12 come from the user set, r13/r14 from bank 0
    g_cpu.R[8] = 0xF8;
    g_cpu.usr_r8_r12[0] = 0x08;
    g_cpu.R[13] = 0xF13;
    g_cpu.r13_bank[0] = 0x013;
    g_cpu.R[3] = 3;
    EXPECT_EQ(runtime_read_user_reg(8), 0x08u);
    EXPECT_EQ(runtime_read_user_reg(13), 0x013u);
    EXPECT_EQ(runtime_read_user_reg(3), 3u);
    // The register number is taken modulo 16, so 19 names r3.
    EXPECT_EQ(runtime_read_user_reg(16 + 3), 3u);
    runtime_write_user_reg(9, 0x99);
    EXPECT_EQ(g_cpu.usr_r8_r12[1], 0x99u);
    runtime_write_user_reg(14, 0x1414);
    EXPECT_EQ(g_cpu.r14_bank[0], 0x1414u);
    g_cpu.cpsr = 0x13;  // SVC: r8-r12 are the live ones
    EXPECT_EQ(runtime_read_user_reg(8), 0xF8u);
    g_cpu.cpsr = 0x1F;  // system: r13 is live
    EXPECT_EQ(runtime_read_user_reg(13), 0xF13u);
}

uint32_t g_seen_svc_pc;
// Returns an address that no test passes in, which shows that R15 came from the hook and not from
// the argument.
uint32_t redirect_svc(uint32_t pc) {
    g_seen_svc_pc = pc;
    return 0x08001234;
}
// The fixture does not reset this counter, so a test clears it before counting.
int g_irq_returns;
void note_irq() { ++g_irq_returns; }
// Packs both arguments into one number the test can read back: region 8 in Thumb gives 81, region
// 3 in ARM gives 32.
uint32_t waits(uint32_t region, uint32_t thumb) { return region * 10 + (thumb ? 1 : 2); }

TEST_F(CpuRecord, ExceptionReturn) {
    g_cpu.cpsr = 0x1F;  // user or system: only R15
    g_cpu.spsr_bank[0] = 0x12;
    runtime_exception_return(0x08000010);
    EXPECT_EQ(g_cpu.R[15], 0x08000010u);
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);

    g_cpu = ArmCpuState{};  // FIQ to system: r8-r12 saved into the FIQ set
    g_cpu.cpsr = 0x11;
    g_cpu.spsr_bank[1] = 0x6000001F;
    for (int i = 0; i < 5; ++i) {
        g_cpu.R[8 + i] = 0xF0 + uint32_t(i);
        g_cpu.usr_r8_r12[i] = 0x80 + uint32_t(i);
    }
    g_cpu.R[13] = 0xF13;
    g_cpu.r13_bank[0] = 0x013;
    runtime_exception_return(0x08000020);
    EXPECT_EQ(g_cpu.cpsr, 0x6000001Fu);
    EXPECT_EQ(g_cpu.fiq_r8_r12[0], 0xF0u);
    EXPECT_EQ(g_cpu.R[8], 0x80u);
    EXPECT_EQ(g_cpu.R[12], 0x84u);
    EXPECT_EQ(g_cpu.r13_bank[1], 0xF13u);
    EXPECT_EQ(g_cpu.R[13], 0x013u);
    EXPECT_EQ(g_cpu.R[15], 0x08000020u);

    g_runtime_cpu_hooks = ArmCpuRuntimeHooks{redirect_svc, note_irq, nullptr, nullptr};
    g_irq_returns = 0;
    g_cpu = ArmCpuState{};  // from SVC the ledger hook chooses R15
    g_cpu.cpsr = 0x13;
    g_cpu.spsr_bank[3] = 0x1F;
    runtime_exception_return(0x08002000);
    EXPECT_EQ(g_seen_svc_pc, 0x08002000u);
    EXPECT_EQ(g_cpu.R[15], 0x08001234u);
    EXPECT_EQ(g_irq_returns, 0);

    g_cpu = ArmCpuState{};  // from IRQ the nesting hook is told
    g_cpu.cpsr = 0x12;
    g_cpu.spsr_bank[2] = 0x1F;
    // The SVC hook is still installed, yet R15 keeps the requested address because the mode left
    // is IRQ.
    runtime_exception_return(0x08003000);
    EXPECT_EQ(g_cpu.R[15], 0x08003000u);
    EXPECT_EQ(g_irq_returns, 1);

    g_cpu = ArmCpuState{};  // restore only: no pc change, no bookkeeping
    g_cpu.cpsr = 0x12;
    g_cpu.spsr_bank[2] = 0x3F;
    g_cpu.R[15] = 0x44;
    runtime_restore_cpsr_from_spsr();
    EXPECT_EQ(g_cpu.cpsr, 0x3Fu);
    EXPECT_EQ(g_cpu.R[15], 0x44u);
    EXPECT_EQ(g_irq_returns, 1);

    g_cpu.R[15] = 0x08004000;  // interpreted returns get the same bookkeeping
    // The argument is the mode that was left. 0x13 passes R15 through the SVC hook, 0x12 raises
    // the count, and 0x1F leaves the count alone.
    runtime_note_interpreted_exception_return(0x13);
    EXPECT_EQ(g_cpu.R[15], 0x08001234u);
    runtime_note_interpreted_exception_return(0x12);
    EXPECT_EQ(g_irq_returns, 2);
    runtime_note_interpreted_exception_return(0x1F);
    EXPECT_EQ(g_irq_returns, 2);

    g_cpu = ArmCpuState{};  // the restored instruction set aligns R15
    g_cpu.cpsr = 0x12;
    g_cpu.spsr_bank[2] = 0x1F;
    // ARM state clears the two low bits, 0x08003003 to 0x08003000; Thumb clears one and gives
    // 0x08003002. cpsr has to be set to IRQ again in between, because the first return ends in
    // system mode, from which no SPSR is restored.
    runtime_exception_return(0x08003003);
    EXPECT_EQ(g_cpu.R[15], 0x08003000u);
    g_cpu.cpsr = 0x12;
    g_cpu.spsr_bank[2] = 0x3F;
    runtime_exception_return(0x08003003);
    EXPECT_EQ(g_cpu.R[15], 0x08003002u);
}

TEST_F(CpuRecord, ExceptionReturnRefill) {
    g_cpu.cpsr = 0x12;
    g_cpu.spsr_bank[2] = 0x3F;  // returning to Thumb
    EXPECT_EQ(runtime_exception_return_refill(0x08000100), 0u);  // no table bound yet
    g_runtime_cpu_hooks.refill_waits = waits;
    EXPECT_EQ(runtime_exception_return_refill(0x08000100), 81u);
    // The region is the top byte of the address. Here it is 16, for which the hook would give 161;
    // the expected 0 shows that its answer is not used.
    EXPECT_EQ(runtime_exception_return_refill(0x10000000), 0u);
    g_cpu.cpsr = 0x1F;  // user or system: the state returned to is the CPSR (ARM)
    EXPECT_EQ(runtime_exception_return_refill(0x03000000), 32u);
}

// The interpreter steps the runtime's record itself: an exception return restores the SPSR
// without its reserved bits, swaps the banks and leaves every other word as it was.
TEST_F(CpuRecord, InterpreterStepsTheRecordInPlace) {
    ArmCpuState a{};
    // The filled words get values that name their slot, so a swap with the wrong bank or index
    // shows up in the comparisons.
    for (int i = 0; i < 16; ++i) a.R[i] = 0x1000 + uint32_t(i);
    a.R[14] = 0x08000201;
    a.cpsr = 0xD2;  // IRQ mode
    for (int i = 0; i < 6; ++i) {
        a.r13_bank[i] = 0x1300 + uint32_t(i);
        a.r14_bank[i] = 0x1400 + uint32_t(i);
        a.spsr_bank[i] = 0x5000 + uint32_t(i);
    }
    a.spsr_bank[2] = 0xF00FFF3F;  // flags, bits 8-27 set, Thumb, system mode
    for (int i = 0; i < 5; ++i) {
        a.usr_r8_r12[i] = 0x800 + uint32_t(i);
        a.fiq_r8_r12[i] = 0xF00 + uint32_t(i);
    }
    ArmCpuState b = a;
    struct NoBus final : armv4t::Bus {
        uint8_t read8(uint32_t) override { return 0; }
        uint16_t read16(uint32_t) override { return 0; }
        uint32_t read32(uint32_t) override { return 0; }
        void write8(uint32_t, uint8_t) override {}
        void write16(uint32_t, uint16_t) override {}
        void write32(uint32_t, uint32_t) override {}
    } bus;
    b.R[15] = 0x03000000;
    const armv4t::StepResult r =
        armv4t::Interpreter::step(b, bus, armv4t::ArmDecoder::decode(0xE1B0F00E, 0x03000000), nullptr);  // movs pc, lr
    EXPECT_EQ(r, armv4t::StepResult::ExceptionReturn);
    EXPECT_EQ(b.cpsr, 0xF000003Fu);  // bits 8-27 cleared
    // SPSR slot 2 has the Thumb bit set, so R14 loses bit 0 on its way to R15: 0x08000201 becomes
    // 0x08000200.
    EXPECT_EQ(b.R[15], 0x08000200u);
    EXPECT_EQ(b.R[13], 0x1300u);
    EXPECT_EQ(b.R[14], 0x1400u);
    // The old live pair goes to IRQ slot 2 and the new one comes from slot 0. R8-R12 are not
    // exchanged, because neither mode is FIQ.
    EXPECT_EQ(b.r13_bank[2], a.R[13]);
    EXPECT_EQ(b.r14_bank[2], a.R[14]);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(b.R[i], a.R[i]) << i;
    EXPECT_EQ(std::memcmp(b.spsr_bank, a.spsr_bank, sizeof a.spsr_bank), 0);
}

} // namespace
