// SWI and IRQ entry: the high-level hook's cost, supervisor entry, the continuation ledger
// and its override, synchronous IRQ handlers and what they must leave untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/guest/runtime_state.h"
#include "support/runtime_machine.h"

namespace {

// ARM encodings used by the small BIOS vectors below.
constexpr uint32_t kBxLr = 0xE12FFF1E;
constexpr uint32_t kMovsPcLr = 0xE1B0F00E;
constexpr uint32_t kSubsPcLr4 = 0xE25EF004;
// An IRQ vector that acknowledges every pending interrupt and returns.
#define ACK_AND_RETURN 0xE3A00301u, 0xE2800C02u, 0xE1D010B2u, 0xE1C010B2u, kSubsPcLr4

std::vector<uint32_t> g_hook_numbers;
int accept_hook(uint32_t number) {
    g_hook_numbers.push_back(number);
    return 1;
}

ArmCpuState g_at_vector;
uint64_t g_cycles_at_vector = 0;
void snapshot_observer(uint32_t, uint32_t) {
    g_at_vector = g_cpu;
    g_cycles_at_vector = g_runtime_cycles;
}

class Exceptions : public testing::Test {
protected:
    void SetUp() override {
        m_ = std::make_unique<runtime_test::Machine>();
        g_hook_numbers.clear();
        gba::bios_hle_boot_skip(0x08000000);
    }
    void TearDown() override {
        tolvane::g_exceptions.bios_hle_hook = nullptr;
        g_runtime_dispatch_observer = nullptr;
        g_runtime_observed_pc_count = 0;
        m_.reset();
    }
    std::unique_ptr<runtime_test::Machine> m_;
};

// Around the call's own time: the SWI's fetch and, for the return, the refill of the
// caller's region beyond the BIOS's one cycle a fetch, and the BIOS's dispatcher (47 with
// those fetches at one cycle), which reads the number's byte from the caller's code.
TEST_F(Exceptions, HighLevelSwiCostsItsFetchAndReturnInItsRegion) {
    struct Case {
        const char* name;
        uint32_t cpsr, return_pc, comment, number;
        uint32_t byte_read;  // of the number, at power-on wait states
    } cases[] = {
        {"thumb in cartridge", 0x3F, 0x08000102, 0x05, 0x05, 5},
        {"arm in cartridge", 0x1F, 0x08000104, 0x050000, 0x05, 5},
        {"arm in work RAM", 0x1F, 0x02000104, 0x0B0000, 0x0B, 3},
        {"thumb in IWRAM", 0x3F, 0x03000102, 0x26, 0x26, 1},
    };
    tolvane::g_exceptions.bios_hle_hook = accept_hook;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_cpu.cpsr = c.cpsr;
        g_cpu.R[15] = c.return_pc;
        g_hook_numbers.clear();
        const uint64_t before = g_runtime_cycles;
        runtime_swi(c.comment);
        ASSERT_EQ(g_hook_numbers.size(), 1u);
        EXPECT_EQ(g_hook_numbers[0], c.number);
        const uint32_t region = (c.return_pc >> 24) & 15;
        const uint32_t s = (c.cpsr & 0x20) ? g_runtime_waits.s16[region] : g_runtime_waits.s32[region];
        const uint32_t n = (c.cpsr & 0x20) ? g_runtime_waits.n16[region] : g_runtime_waits.n32[region];
        EXPECT_EQ(g_runtime_cycles - before, s + n + s + 47 + c.byte_read);
        if (region == 8) {
            EXPECT_EQ(s, (c.cpsr & 0x20) ? 2u : 5u) << "power-on sequential waits of the cartridge";
        }
        EXPECT_EQ(g_cpu.cpsr, c.cpsr);
        EXPECT_EQ(g_cpu.R[15], c.return_pc);
    }
}

TEST_F(Exceptions, InstalledHandlerAnswersThroughTheBus) {
    gba::bios_hle_set_mode(gba::kBiosHleHle);
    g_cpu.cpsr = 0x3F;
    g_cpu.R[15] = 0x08000102;
    g_cpu.R[0] = 7;
    g_cpu.R[1] = uint32_t(-2);
    uint64_t before = g_runtime_cycles;
    runtime_swi(0x06);
    EXPECT_EQ(g_cpu.R[0], uint32_t(-3));
    EXPECT_EQ(g_cpu.R[1], 1u);
    EXPECT_EQ(g_cpu.R[3], 3u);
    EXPECT_EQ(g_runtime_cycles - before, 24u + 2 + 4 + 2 + 47 + 5)
        << "the call's cost, the SWI's own fetch, the return's refill in the cartridge and the "
           "dispatcher with its read of the number there";
    EXPECT_EQ(g_cpu.cpsr, 0x3Fu);

    // CpuSet through the timed bus lands in the bus's work RAM.
    for (uint32_t i = 0; i < 8; ++i) m_->bus->ewram[i] = uint8_t(0x40 + i);
    g_cpu.R[0] = 0x02000000;
    g_cpu.R[1] = 0x03000010;
    g_cpu.R[2] = (1u << 26) | 2;
    before = g_runtime_cycles;
    runtime_swi(0x0B);
    EXPECT_EQ(std::memcmp(m_->bus->iwram + 0x10, m_->bus->ewram, 8), 0);
    // Set-up 16, two units of 7 with a word read in work RAM (6) and one written in IWRAM
    // (1), the last branch falling through; around it as above.
    EXPECT_EQ(g_runtime_cycles - before, 16u + 2 * (7 + 6 + 1) - 2 + 2 + 4 + 2 + 47 + 5);

    // a call the handler leaves to the BIOS code enters supervisor mode
    m_->bios_words(0x08, {kBxLr});
    g_cpu.R[15] = 0x08000202;
    runtime_swi(0x05);
    EXPECT_EQ(g_cpu.cpsr & 0x1F, 0x13u);
    gba::bios_hle_set_mode(gba::kBiosHleLle);
}

TEST_F(Exceptions, SupervisorEntryAndLedger) {
    m_->bios_words(0x08, {kBxLr}); // back to the caller, still in SVC, ledger kept
    g_runtime_observed_pcs[0] = 0x08;
    g_runtime_observed_pc_count = 1;
    g_runtime_dispatch_observer = snapshot_observer;

    g_cpu.cpsr = 0x6000003Fu; // flags, system, Thumb, interrupts enabled
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[14] = 0x1234;
    g_cpu.R[15] = 0x08000202;
    runtime_swi(0x10);
    EXPECT_EQ(g_at_vector.cpsr, 0x60000093u);
    EXPECT_EQ(g_at_vector.spsr_bank[3], 0x6000003Fu);
    EXPECT_EQ(g_at_vector.R[14], 0x08000202u);
    EXPECT_EQ(g_at_vector.R[13], 0x03007FE0u) << "SVC stack loaded";
    EXPECT_EQ(g_at_vector.r13_bank[0], 0x03007F00u);
    EXPECT_EQ(g_at_vector.r14_bank[0], 0x1234u);
    std::vector<tolvane::RuntimeSwiContinuation> ledger;
    tolvane::runtime_capture_swi_context(ledger);
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger[0].return_pc, 0x08000202u);
    EXPECT_EQ(ledger[0].swi_address, 0x08000200u);

    // A SWI issued in SVC mode keeps R13 and replaces only SPSR_svc and R14.
    g_cpu.R[13] = 0x03007FD0;
    g_cpu.R[15] = 0x03000010;
    g_cpu.cpsr = 0x13;
    runtime_swi(0x100000);
    EXPECT_EQ(g_at_vector.R[13], 0x03007FD0u);
    EXPECT_EQ(g_at_vector.R[14], 0x03000010u);
    EXPECT_EQ(g_at_vector.spsr_bank[3], 0x13u);

    // 64 entries at most: the oldest goes.
    for (uint32_t i = 0; i < 70; ++i) {
        g_cpu.R[15] = 0x08001000 + 4 * i;
        runtime_swi(0);
    }
    tolvane::runtime_capture_swi_context(ledger);
    ASSERT_EQ(ledger.size(), 64u);
    EXPECT_EQ(ledger.front().return_pc, 0x08001000u + 4 * 6);
    EXPECT_EQ(ledger.back().return_pc, 0x08001000u + 4 * 69);
}

TEST_F(Exceptions, SvcReturnFollowsTheLedger) {
    struct Case {
        uint32_t target, r15;
        bool message;
    } cases[] = {{0x08001234, 0x08001234, false},
                 {0x08001235, 0x08001234, false},  // back to ARM state: the low bits go
                 {0x08002000, 0x08001234, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        tolvane::runtime_restore_swi_context({{0x08001234, 0x08001230}});
        g_cpu.cpsr = 0x93;
        g_cpu.spsr_bank[3] = 0x1F;
        testing::internal::CaptureStderr();
        runtime_exception_return(c.target);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_cpu.R[15], c.r15);
        EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
        if (c.message) {
            EXPECT_EQ(err, "runtime_arm: SWI-return ledger override: SVC return wants pc=0x08002000 but the SWI at "
                           "0x08001230 recorded continuation 0x08001234 \xE2\x80\x94 keeping the recorded continuation\n");
        } else {
            EXPECT_EQ(err, "");
        }
        std::vector<tolvane::RuntimeSwiContinuation> ledger;
        tolvane::runtime_capture_swi_context(ledger);
        EXPECT_TRUE(ledger.empty());
    }
    // an empty ledger leaves the target
    g_cpu.cpsr = 0x93;
    runtime_exception_return(0x08003000);
    EXPECT_EQ(g_cpu.R[15], 0x08003000u);
}

TEST_F(Exceptions, RestoreSwiContextChecksItsDepth) {
    tolvane::runtime_restore_swi_context({{1, 2}, {3, 4}});
    std::vector<tolvane::RuntimeSwiContinuation> big(65, {5, 6});
    EXPECT_THROW(tolvane::runtime_restore_swi_context(big), std::invalid_argument);
    std::vector<tolvane::RuntimeSwiContinuation> ledger;
    tolvane::runtime_capture_swi_context(ledger);
    ASSERT_EQ(ledger.size(), 2u) << "a rejected restore changes nothing";
    EXPECT_EQ(ledger[1].return_pc, 3u);
    tolvane::runtime_restore_swi_context({});
    tolvane::runtime_capture_swi_context(ledger);
    EXPECT_TRUE(ledger.empty());
}

TEST_F(Exceptions, SynchronousIrqRunsTheHandlerToItsReturn) {
    // The handler clobbers the scratch registers and returns.
    m_->bios_words(0x18, {0xE3A00001, 0xE3A01002, 0xE3A02003, 0xE3A03004, 0xE3A0C005, kSubsPcLr4});
    g_runtime_observed_pcs[0] = 0x18;
    g_runtime_observed_pc_count = 1;
    g_runtime_dispatch_observer = snapshot_observer;
    g_cpu.cpsr = 0x2000001Fu;
    for (int i = 0; i < 13; ++i) g_cpu.R[i] = 0x100 + i;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[14] = 0x4444;
    g_cpu.R[15] = 0x08000300;
    const uint64_t entries = g_runtime_irq_entries;
    runtime_irq(0x08000300);
    EXPECT_EQ(g_runtime_irq_entries, entries + 1);
    EXPECT_EQ(g_at_vector.cpsr, 0x20000092u);
    EXPECT_EQ(g_at_vector.spsr_bank[2], 0x2000001Fu);
    EXPECT_EQ(g_at_vector.R[14], 0x08000304u);
    EXPECT_EQ(g_at_vector.R[13], 0x03007FA0u);
    // back in system mode at the interrupted instruction, scratch registers put back
    EXPECT_EQ(g_cpu.cpsr, 0x2000001Fu);
    EXPECT_EQ(g_cpu.R[15], 0x08000300u);
    for (int r : {0, 1, 2, 3, 12}) EXPECT_EQ(g_cpu.R[r], 0x100u + r) << "r" << r;
    EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
    EXPECT_EQ(g_cpu.R[14], 0x4444u);
    EXPECT_EQ(tolvane::g_exceptions.irq_nest_depth, 0u);
    EXPECT_EQ(runtime_call_stack_floor(), 0u);
}

// The entry fetches twice where the interrupted code runs (non-sequential, then sequential)
// before the vector's two fetches: at power-on wait states.
TEST_F(Exceptions, IrqEntryFetchesTwiceWhereTheInterruptedCodeRuns) {
    struct Case {
        const char* name;
        uint32_t cpsr, return_pc, cycles;
    } cases[] = {
        {"thumb in cartridge", 0x3F, 0x08000300, 5 + 3 + 2},
        {"arm in cartridge", 0x1F, 0x08000300, 8 + 6 + 2},
        {"thumb in work RAM", 0x3F, 0x02000300, 3 + 3 + 2},
        {"arm in work RAM", 0x1F, 0x02000300, 6 + 6 + 2},
        {"arm in IWRAM", 0x1F, 0x03000300, 1 + 1 + 2},
        {"arm in the BIOS", 0x1F, 0x00000300, 1 + 1 + 2},
    };
    m_->bios_words(0x18, {kSubsPcLr4});
    g_runtime_observed_pcs[0] = 0x18;
    g_runtime_observed_pc_count = 1;
    g_runtime_dispatch_observer = snapshot_observer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_cpu.cpsr = c.cpsr;
        g_cpu.R[15] = c.return_pc;
        const uint64_t before = g_runtime_cycles;
        runtime_irq(c.return_pc);
        EXPECT_EQ(g_cycles_at_vector - before, c.cycles);
        EXPECT_EQ(g_cpu.R[15], c.return_pc);
    }
}

TEST_F(Exceptions, NestedIrqKeepsTheIrqStack) {
    m_->bios_words(0x18, {ACK_AND_RETURN});
    g_runtime_observed_pcs[0] = 0x18;
    g_runtime_observed_pc_count = 1;
    g_runtime_dispatch_observer = snapshot_observer;
    g_cpu.cpsr = 0x12; // IRQ mode, I clear
    g_cpu.R[13] = 0x03007F90;
    g_cpu.spsr_bank[2] = 0x1F;
    g_cpu.R[15] = 0x03000100;
    runtime_irq(0x03000100);
    EXPECT_EQ(g_at_vector.R[13], 0x03007F90u);
    EXPECT_EQ(g_at_vector.spsr_bank[2], 0x12u);
    EXPECT_EQ(g_at_vector.R[14], 0x03000104u);
}

TEST_F(Exceptions, InterpretedSvcReturnPopsTheLedger) {
    m_->bios_words(0x08, {kMovsPcLr});
    g_cpu.cpsr = 0x1F;
    g_cpu.R[15] = 0x08000404;
    runtime_swi(0x200000);
    std::vector<tolvane::RuntimeSwiContinuation> ledger;
    tolvane::runtime_capture_swi_context(ledger);
    EXPECT_TRUE(ledger.empty());
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
    EXPECT_EQ(g_cpu.R[15], 0x08000404u);
}

} // namespace
