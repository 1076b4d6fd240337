// Reference interpreter semantics and cycle accounting.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "armv4t/arm_decode.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decode.h"
#include "flat_bus.h"

using namespace armv4t;

namespace {

constexpr uint32_t kIwram = 0x03000000, kEwram = 0x02000000, kRom = 0x08000000;

// Known wait states: EWRAM 6 per word access, 3 per halfword or byte; cartridge data N 8 / S 6
// per word and 5 / 3 per halfword; cartridge code fetch waits N 6 / S 4 (ARM), 4 / 2 (Thumb).
class WaitBus : public cpu_test::FlatBus {
public:
    int access_cycles(uint32_t a, uint8_t size, bool seq) const override {
        switch (a >> 24) {
        case 0x02: return size == 4 ? 6 : 3;
        case 0x08: return size == 4 ? (seq ? 6 : 8) : (seq ? 3 : 5);
        default: return 1;
        }
    }
    int code_wait(uint32_t a, bool thumb, bool seq) const override {
        if ((a >> 24) != 0x08) return 0;
        return thumb ? (seq ? 2 : 4) : (seq ? 4 : 6);
    }
    int prefetch_stall(int cycles, uint32_t, bool) override {
        ++stall_calls;
        stall_args += cycles;
        return cycles - stall_discount;
    }
    int stall_discount = 0;
    int stall_calls = 0;
    int stall_args = 0;
};

struct Cpu {
    std::unique_ptr<WaitBus> bus = std::make_unique<WaitBus>();
    CPUState s{};
    Cpu() { set_mode(s, 0x1F); }

    StepResult arm(uint32_t word, uint32_t pc = kIwram, uint32_t* cycles = nullptr) {
        s.R[15] = pc;
        return Interpreter::step(s, *bus, ArmDecoder::decode(word, pc), cycles);
    }
    StepResult thumb(uint16_t hw, uint32_t pc = kIwram, uint32_t* cycles = nullptr) {
        s.R[15] = pc;
        set_flag(s, kFlagT, 1);
        return Interpreter::step(s, *bus, ThumbDecoder::decode(hw, pc), cycles);
    }
};

TEST(Interpreter, FailingConditionOnlyAdvances) {
    Cpu c;
    c.s.R[0] = 7;
    uint32_t cycles = 0;
    // MOVEQ r0, #1 with Z clear, fetched from the cartridge: 1 + the sequential fetch wait.
    EXPECT_EQ(c.arm(0x03A00001, kRom, &cycles), StepResult::Continue);
    EXPECT_EQ(c.s.R[0], 7u);
    EXPECT_EQ(c.s.R[15], kRom + 4);
    EXPECT_EQ(cycles, 1u + 4u);
    EXPECT_EQ(c.thumb(0xD000, kRom, &cycles), StepResult::Continue);  // BEQ not taken
    EXPECT_EQ(c.s.R[15], kRom + 2);
    EXPECT_EQ(cycles, 1u + 2u);
}

TEST(Interpreter, ShifterResultsAndCarry) {
    struct Case {
        uint32_t word;  // MOVS r0, r1, <shift>
        uint32_t r1, r2, c_in;
        uint32_t result, c_out;
    } cases[] = {
        {0xE1B00021, 0x80000001, 0, 0, 0, 1},           // LSR #0 means 32
        {0xE1B00041, 0x80000000, 0, 0, 0xFFFFFFFF, 1},  // ASR #0 means 32
        {0xE1B00231, 0x12345678, 0, 1, 0x12345678, 1},  // LSR by a register holding 0
        {0xE1B00231, 0x12345678, 0, 0, 0x12345678, 0},
        {0xE1B00211, 0x00000003, 32, 0, 0, 1},          // LSL by 32: carry = bit 0
        {0xE1B00211, 0x00000003, 33, 1, 0, 0},          // LSL by 33: carry 0
        {0xE1B00231, 0x80000000, 32, 0, 0, 1},          // LSR by 32: carry = bit 31
        {0xE1B00251, 0x80000000, 40, 0, 0xFFFFFFFF, 1}, // ASR by 40
        {0xE1B00251, 0x7FFFFFFF, 40, 1, 0, 0},
        {0xE1B00271, 0x80000001, 32, 0, 0x80000001, 1}, // ROR by 32 keeps the value
        {0xE1B00271, 0x00000001, 0x101, 0, 0x80000000, 1}, // ROR by low byte 1
        {0xE1B00061, 0x00000003, 0, 1, 0x80000001, 1},  // RRX
        {0xE1B00101, 0x40000000, 0, 0, 0, 1},           // LSL #2
        {0xE1B000A1, 0x00000002, 0, 0, 1, 0},           // LSR #1
    };
    for (const Case& k : cases) {
        Cpu c;
        c.s.R[1] = k.r1;
        c.s.R[2] = k.r2;
        set_flag(c.s, kFlagC, uint8_t(k.c_in));
        c.arm(k.word);
        EXPECT_EQ(c.s.R[0], k.result) << std::hex << k.word << " r1=" << k.r1 << " r2=" << k.r2;
        EXPECT_EQ(flag(c.s, kFlagC), k.c_out) << std::hex << k.word << " r1=" << k.r1 << " r2=" << k.r2;
        EXPECT_EQ(flag(c.s, kFlagN), k.result >> 31);
        EXPECT_EQ(flag(c.s, kFlagZ), k.result == 0);
    }
}

TEST(Interpreter, ArithmeticFlags) {
    struct Case {
        uint32_t word;  // <op>S r0, r1, r2
        uint32_t a, b, c_in;
        uint32_t result;
        uint8_t n, z, c, v;
    } cases[] = {
        {0xE0910002, 0xFFFFFFFF, 1, 0, 0, 0, 1, 1, 0},           // ADDS
        {0xE0910002, 0x7FFFFFFF, 1, 0, 0x80000000, 1, 0, 0, 1},
        {0xE0510002, 0, 1, 0, 0xFFFFFFFF, 1, 0, 0, 0},           // SUBS 0 - 1
        {0xE0510002, 5, 5, 0, 0, 0, 1, 1, 0},
        {0xE0510002, 0x80000000, 1, 0, 0x7FFFFFFF, 0, 0, 1, 1},
        {0xE0B10002, 0xFFFFFFFF, 0, 1, 0, 0, 1, 1, 0},           // ADCS with carry in
        {0xE0B10002, 0x7FFFFFFF, 0, 1, 0x80000000, 1, 0, 0, 1},
        {0xE0D10002, 5, 5, 0, 0xFFFFFFFF, 1, 0, 0, 0},           // SBCS borrows when C clear
        {0xE0D10002, 5, 5, 1, 0, 0, 1, 1, 0},
        {0xE0710002, 1, 0, 0, 0xFFFFFFFF, 1, 0, 0, 0},           // RSBS: 0 - 1
        {0xE0F10002, 1, 3, 1, 2, 0, 0, 1, 0},                    // RSCS: 3 - 1
        {0xE0F10002, 1, 3, 0, 1, 0, 0, 1, 0},
    };
    for (const Case& k : cases) {
        Cpu c;
        c.s.R[1] = k.a;
        c.s.R[2] = k.b;
        set_flag(c.s, kFlagC, uint8_t(k.c_in));
        c.arm(k.word);
        EXPECT_EQ(c.s.R[0], k.result) << std::hex << k.word << " " << k.a << "," << k.b;
        EXPECT_EQ(flag(c.s, kFlagN), k.n) << std::hex << k.word << " " << k.a << "," << k.b;
        EXPECT_EQ(flag(c.s, kFlagZ), k.z) << std::hex << k.word << " " << k.a << "," << k.b;
        EXPECT_EQ(flag(c.s, kFlagC), k.c) << std::hex << k.word << " " << k.a << "," << k.b;
        EXPECT_EQ(flag(c.s, kFlagV), k.v) << std::hex << k.word << " " << k.a << "," << k.b;
    }
}

TEST(Interpreter, ProgramCounterAsOperand) {
    Cpu c;
    uint32_t cycles = 0;
    // ADD r0, r15, r15, LSL r15: both reads are address + 12; the shift is by 0x0C.
    c.arm(0xE08F0F1F, kIwram, &cycles);
    EXPECT_EQ(c.s.R[0], (kIwram + 12) + ((kIwram + 12) << 12));
    EXPECT_EQ(cycles, 2u);
    // ADD r0, r15, #4 in ARM reads address + 8.
    c.arm(0xE28F0004, kIwram);
    EXPECT_EQ(c.s.R[0], kIwram + 12);
    // Thumb ADD r0, PC, #4 at ...02: (address + 4) word-aligned, plus 4.
    c.thumb(0xA001, 0x08000002);
    EXPECT_EQ(c.s.R[0], 0x08000008u);
    // Thumb LDR r0, [PC, #0] at ...02 reads the aligned word at address + 4.
    c.bus->write32(kIwram + 4, 0xCAFEF00D);
    c.thumb(0x4800, kIwram + 2);
    EXPECT_EQ(c.s.R[0], 0xCAFEF00Du);
    // STR r15 stores address + 12.
    c.s.R[1] = kIwram + 0x100;
    c.arm(0xE581F000, kIwram);
    EXPECT_EQ(c.bus->read32(kIwram + 0x100), kIwram + 12);
}

TEST(Interpreter, MisalignedLoads) {
    struct Case {
        uint32_t word;  // load r0, [r1]
        uint32_t addr;
        uint32_t expect;
    } cases[] = {  // memory holds the bytes 11 22 44 88
        {0xE5910000, kIwram + 1, 0x11884422},  // LDR rotates the aligned word right by 8
        {0xE5910000, kIwram + 2, 0x22118844},
        {0xE1D100B0, kIwram + 1, 0x11000022},  // LDRH odd: halfword at addr-1 rotated by 8
        {0xE1D100B0, kIwram + 2, 0x00008844},
        {0xE1D100F0, kIwram + 1, 0x00000022},  // LDRSH odd: the byte, sign-extended
        {0xE1D100F0, kIwram + 3, 0xFFFFFF88},
        {0xE1D100F0, kIwram + 2, 0xFFFF8844},
        {0xE1D100D0, kIwram + 3, 0xFFFFFF88},  // LDRSB
        {0xE5D10000, kIwram + 3, 0x00000088},  // LDRB
    };
    for (const Case& k : cases) {
        Cpu c;
        const uint8_t bytes[4] = {0x11, 0x22, 0x44, 0x88};
        for (int i = 0; i < 4; ++i) c.bus->write8(kIwram + i, bytes[i]);
        c.s.R[1] = k.addr;
        c.arm(k.word);
        EXPECT_EQ(c.s.R[0], k.expect) << std::hex << k.word << " @" << k.addr;
    }
}

TEST(Interpreter, SingleTransferWriteBack) {
    Cpu c;
    c.bus->write32(kIwram + 0x40, 0x12345678);
    c.s.R[0] = kIwram + 0x40;
    c.arm(0xE4900004);  // LDR r0, [r0], #4: the loaded value stays
    EXPECT_EQ(c.s.R[0], 0x12345678u);
    c.s.R[0] = kIwram + 0x40;
    c.arm(0xE4800004);  // STR r0, [r0], #4: writes back
    EXPECT_EQ(c.s.R[0], kIwram + 0x44);
    EXPECT_EQ(c.bus->read32(kIwram + 0x40), kIwram + 0x40);
    c.s.R[1] = kIwram + 0x80;
    c.s.R[2] = 3;
    c.arm(0xE7B10102);  // LDR r0, [r1, r2, LSL #2]!
    EXPECT_EQ(c.s.R[1], kIwram + 0x8C);
    c.s.R[1] = kIwram + 0x80;
    c.arm(0xE5310004);  // LDR r0, [r1, #-4]!
    EXPECT_EQ(c.s.R[1], kIwram + 0x7C);
}

TEST(Interpreter, BlockTransferBaseInList) {
    {
        Cpu c;  // STMIA r0!, {r0, r1}: r0 is the lowest, its old value is stored
        c.s.R[0] = kIwram + 0x100;
        c.s.R[1] = 0x11;
        c.arm(0xE8A00003);
        EXPECT_EQ(c.bus->read32(kIwram + 0x100), kIwram + 0x100);
        EXPECT_EQ(c.s.R[0], kIwram + 0x108);
    }
    {
        Cpu c;  // STMIA r1!, {r0, r1}: r1 is not the lowest, the new base is stored
        c.s.R[0] = 0x22;
        c.s.R[1] = kIwram + 0x100;
        c.arm(0xE8A10003);
        EXPECT_EQ(c.bus->read32(kIwram + 0x100), 0x22u);
        EXPECT_EQ(c.bus->read32(kIwram + 0x104), kIwram + 0x108);
    }
    {
        Cpu c;  // LDMIA r0!, {r0, r1}: the loaded r0 stays
        c.bus->write32(kIwram + 0x100, 0xAAAA);
        c.bus->write32(kIwram + 0x104, 0xBBBB);
        c.s.R[0] = kIwram + 0x100;
        c.arm(0xE8B00003);
        EXPECT_EQ(c.s.R[0], 0xAAAAu);
        EXPECT_EQ(c.s.R[1], 0xBBBBu);
    }
}

TEST(Interpreter, BlockAddressingModes) {
    struct Case {
        uint32_t word;  // <ldm/stm> r0, {r1, r2} with optional write-back
        int32_t first;  // address of r1 relative to the base
        int32_t new_base;
    } cases[] = {
        {0xE8B00006, 0, 8},    // LDMIA!
        {0xE9B00006, 4, 8},    // LDMIB!
        {0xE8300006, -4, -8},  // LDMDA!
        {0xE9300006, -8, -8},  // LDMDB!
        {0xE8A00006, 0, 8},    // STMIA!
        {0xE9200006, -8, -8},  // STMDB!
    };
    for (const Case& k : cases) {
        Cpu c;
        const uint32_t b = kIwram + 0x200;
        c.s.R[0] = b;
        const bool load = (k.word >> 20) & 1;
        if (load) {
            c.bus->write32(b + uint32_t(k.first), 0x111);
            c.bus->write32(b + uint32_t(k.first) + 4, 0x222);
        } else {
            c.s.R[1] = 0x111;
            c.s.R[2] = 0x222;
        }
        c.arm(k.word);
        EXPECT_EQ(c.s.R[0], b + uint32_t(k.new_base)) << std::hex << k.word;
        if (load) {
            EXPECT_EQ(c.s.R[1], 0x111u) << std::hex << k.word;
            EXPECT_EQ(c.s.R[2], 0x222u) << std::hex << k.word;
        } else {
            EXPECT_EQ(c.bus->read32(b + uint32_t(k.first)), 0x111u) << std::hex << k.word;
            EXPECT_EQ(c.bus->read32(b + uint32_t(k.first) + 4), 0x222u) << std::hex << k.word;
        }
    }
}

TEST(Interpreter, EmptyRegisterList) {
    struct Case {
        uint32_t word;
        int32_t addr_off;
        int32_t base_off;
    } cases[] = {
        {0xE8B00000, 0, 64},     // LDMIA r0!, {}
        {0xE9B00000, 4, 64},     // LDMIB r0!, {}
        {0xE9300000, -64, -64},  // LDMDB r0!, {}
        {0xE8300000, -60, -64},  // LDMDA r0!, {}
    };
    for (const Case& k : cases) {
        Cpu c;
        const uint32_t b = kIwram + 0x400;
        c.bus->write32(b + uint32_t(k.addr_off), 0x08001235);
        c.s.R[0] = b;
        EXPECT_EQ(c.arm(k.word), StepResult::Branch) << std::hex << k.word;
        EXPECT_EQ(c.s.R[15], 0x08001234u) << std::hex << k.word;
        EXPECT_EQ(c.s.R[0], b + uint32_t(k.base_off)) << std::hex << k.word;
    }
    Cpu c;  // STMIA r0!, {}: stores the R15 value, moves the base by 64
    c.s.R[0] = kIwram + 0x400;
    EXPECT_EQ(c.arm(0xE8A00000, kIwram + 0x10), StepResult::Continue);
    EXPECT_EQ(c.bus->read32(kIwram + 0x400), kIwram + 0x10 + 12);
    EXPECT_EQ(c.s.R[0], kIwram + 0x440);
}

TEST(Interpreter, StoredProgramCounterOfBlockStores) {
    Cpu c;
    c.s.R[13] = kIwram + 0x300;
    c.arm(0xE92D8000, kIwram + 0x20);  // STMDB sp!, {pc}
    EXPECT_EQ(c.bus->read32(kIwram + 0x2FC), kIwram + 0x20 + 12);
    Instr t = ThumbDecoder::decode(0xC001, 0x08000002);  // STMIA r0!, {r0} in Thumb
    EXPECT_EQ(stm_pc_store_value(c.s, t), ((0x08000002u + 4) & ~2u) + 4);
}

TEST(Interpreter, ExceptionReturns) {
    {
        Cpu c;  // LDMFD sp!, {pc}^ in IRQ mode
        set_mode(c.s, 0x12);
        c.s.R[13] = kIwram + 0x500;
        c.s.r13_bank[0] = 0x03007F00;
        c.s.spsr_bank[2] = 0x6000003F;  // Z C, Thumb, system mode
        c.bus->write32(kIwram + 0x500, 0x08000123);
        EXPECT_EQ(c.arm(0xE8FD8000), StepResult::ExceptionReturn);
        EXPECT_EQ(mode_of(c.s), 0x1F);
        EXPECT_EQ(flag(c.s, kFlagT), 1);
        EXPECT_EQ(c.s.R[15], 0x08000122u);
        EXPECT_EQ(c.s.R[13], 0x03007F00u);
        EXPECT_EQ(c.s.r13_bank[2], kIwram + 0x504);
    }
    {
        Cpu c;  // MOVS pc, lr in SVC mode is an exception return
        set_mode(c.s, 0x13);
        c.s.R[14] = 0x08000200;
        c.s.spsr_bank[3] = 0x8000001F;
        EXPECT_EQ(c.arm(0xE1B0F00E), StepResult::ExceptionReturn);
        EXPECT_EQ(mode_of(c.s), 0x1F);
        EXPECT_EQ(flag(c.s, kFlagN), 1);
        EXPECT_EQ(c.s.R[15], 0x08000200u);
    }
    {
        Cpu c;  // SUBS pc, lr, #4 from IRQ back into Thumb code keeps the halfword address
        set_mode(c.s, 0x12);
        c.s.R[14] = 0x08000106;
        c.s.spsr_bank[2] = 0x0000003F;
        EXPECT_EQ(c.arm(0xE25EF004), StepResult::ExceptionReturn);
        EXPECT_EQ(c.s.R[15], 0x08000102u);
        EXPECT_EQ(flag(c.s, kFlagT), 1);
    }
    {
        Cpu c;  // MOVS pc, lr in SYS mode sets the flags and branches
        c.s.R[14] = 0x80000200;
        EXPECT_EQ(c.arm(0xE1B0F00E), StepResult::Branch);
        EXPECT_EQ(flag(c.s, kFlagN), 1);
        EXPECT_EQ(c.s.R[15], 0x80000200u);
    }
    {
        Cpu c;  // a compare with Rd 15 in SVC copies the SPSR into the CPSR
        set_mode(c.s, 0x13);
        c.s.R[13] = 0x111;
        c.s.r13_bank[0] = 0x222;
        c.s.spsr_bank[3] = 0x1F;
        c.s.R[0] = 5;
        EXPECT_EQ(c.arm(0xE15FF000), StepResult::ExceptionReturn);
        EXPECT_EQ(mode_of(c.s), 0x1F);
        EXPECT_EQ(c.s.R[13], 0x222u);
        EXPECT_EQ(c.s.R[15], kIwram + 4);
    }
    {
        Cpu c;  // LDMIA r0, {pc}^ back into ARM state drops both low bits, as MOVS pc does
        set_mode(c.s, 0x12);
        c.s.spsr_bank[2] = 0x0000001F;
        c.s.R[0] = kIwram + 0x500;
        c.bus->write32(kIwram + 0x500, 0x08000123);
        EXPECT_EQ(c.arm(0xE8D08000), StepResult::ExceptionReturn);
        EXPECT_EQ(c.s.R[15], 0x08000120u);
        EXPECT_EQ(flag(c.s, kFlagT), 0);
    }
    {
        Cpu c;  // LDM with S, without R15, in SVC writes the user bank
        set_mode(c.s, 0x13);
        c.s.R[13] = 0x5555;
        c.bus->write32(kIwram + 0x600, 0x1234);
        c.s.R[0] = kIwram + 0x600;
        c.arm(0xE8D02000);  // LDMIA r0, {r13}^
        EXPECT_EQ(c.s.R[13], 0x5555u);
        EXPECT_EQ(c.s.r13_bank[0], 0x1234u);
        EXPECT_EQ(mode_of(c.s), 0x13);
    }
}

TEST(Interpreter, PsrTransfers) {
    {
        Cpu c;  // MSR CPSR_c, #0x12 from SVC moves to the IRQ bank
        set_mode(c.s, 0x13);
        c.s.R[13] = 0x5C;
        c.s.R[14] = 0x5E;
        c.s.r13_bank[2] = 0x1C;
        c.s.r14_bank[2] = 0x1E;
        c.arm(0xE321F012);
        EXPECT_EQ(mode_of(c.s), 0x12);
        EXPECT_EQ(c.s.R[13], 0x1Cu);
        EXPECT_EQ(c.s.R[14], 0x1Eu);
        EXPECT_EQ(c.s.r13_bank[3], 0x5Cu);
        EXPECT_EQ(flag(c.s, kFlagT), 0);
    }
    {
        Cpu c;  // from USR the control bits are not written, the flags are
        set_mode(c.s, 0x10);
        c.arm(0xE321F012);
        EXPECT_EQ(mode_of(c.s), 0x10);
        c.s.R[0] = 0xF0000013;
        c.arm(0xE129F000);  // MSR CPSR_fc, r0
        EXPECT_EQ(mode_of(c.s), 0x10);
        EXPECT_EQ(c.s.cpsr >> 28, 0xFu);
    }
    {
        Cpu c;  // SPSR in SYS uses slot 0; MRS reads the packed CPSR
        c.s.spsr_bank[0] = 0xABCD;
        c.arm(0xE14F1000);  // MRS r1, SPSR
        EXPECT_EQ(c.s.R[1], 0xABCDu);
        set_flag(c.s, kFlagN, 1);
        set_flag(c.s, kFlagT, 0);
        c.arm(0xE10F0000);  // MRS r0, CPSR
        EXPECT_EQ(c.s.R[0], 0x8000001Fu);
        set_mode(c.s, 0x11);
        c.arm(0xE368F20F);  // MSR SPSR_f, #0xF0000000
        EXPECT_EQ(c.s.spsr_bank[1], 0xF0000000u);
    }
    {
        Cpu c;  // User and System mode have no SPSR: MSR SPSR writes nothing
        for (const uint8_t mode : {uint8_t(0x10), uint8_t(0x1F)}) {
            set_mode(c.s, mode);
            c.s.spsr_bank[0] = 0x1234;
            c.s.R[0] = 0xF00000D3;
            c.arm(0xE16FF000);  // MSR SPSR_fsxc, r0
            EXPECT_EQ(c.s.spsr_bank[0], 0x1234u) << int(mode);
            for (int b = 1; b < 6; ++b) EXPECT_EQ(c.s.spsr_bank[b], 0u) << int(mode);
        }
        set_mode(c.s, 0x12);  // the reserved bits of an SPSR stay 0
        c.s.R[0] = 0xFFFFFFFF;
        c.arm(0xE16FF000);
        EXPECT_EQ(c.s.spsr_bank[2], 0xF00000FFu);
    }
    {
        Cpu c;  // FIQ entry by MSR swaps r8-r12 too
        for (int i = 8; i <= 12; ++i) c.s.R[i] = uint32_t(i);
        for (int i = 0; i < 5; ++i) c.s.fiq_r8_r12[i] = uint32_t(0xF0 + i);
        c.arm(0xE321F011);
        EXPECT_EQ(c.s.R[8], 0xF0u);
        EXPECT_EQ(c.s.usr_r8_r12[4], 12u);
    }
}

TEST(Interpreter, BranchesAndLinks) {
    Cpu c;
    c.thumb(0xF000, 0x08000100);  // BL first half, offset 0
    EXPECT_EQ(c.s.R[14], 0x08000104u);
    EXPECT_EQ(c.s.R[15], 0x08000102u);
    EXPECT_EQ(c.thumb(0xF802, 0x08000102), StepResult::Branch);
    EXPECT_EQ(c.s.R[15], 0x08000108u);
    EXPECT_EQ(c.s.R[14], 0x08000105u);

    Cpu a;
    EXPECT_EQ(a.arm(0xEB000000, 0x08000010), StepResult::Branch);  // BL
    EXPECT_EQ(a.s.R[14], 0x08000014u);
    EXPECT_EQ(a.s.R[15], 0x08000018u);
    a.s.R[3] = 0x08000301;
    a.arm(0xE12FFF13);  // BX r3 into Thumb
    EXPECT_EQ(a.s.R[15], 0x08000300u);
    EXPECT_EQ(flag(a.s, kFlagT), 1);
    EXPECT_EQ(flag(a.s, kFlagT), 1);
    a.s.R[0] = 0x03000010;
    a.thumb(0x4700, 0x08000300);  // BX r0 back to ARM
    EXPECT_EQ(flag(a.s, kFlagT), 0);
    EXPECT_EQ(a.s.R[15], 0x03000010u);
}

TEST(Interpreter, WritesToProgramCounterAlign) {
    struct Case {
        bool thumb;
        uint32_t encoding;
        uint32_t value;  // in r0 (or at [r1] for the loads)
        uint32_t expect_pc;
        uint8_t expect_thumb;
    } cases[] = {
        {false, 0xE1A0F000, 0x08000103, 0x08000100, 0},  // MOV pc, r0: bits 1-0 cleared
        {false, 0xE591F000, 0x08000207, 0x08000204, 0},  // LDR pc, [r1]
        {true, 0x4687, 0x08000103, 0x08000102, 1},       // Thumb MOV pc, r0: bit 0 cleared
        {true, 0x4487, 0x00000010, kIwram + 4 + 0x10, 1},  // Thumb ADD pc, r0 reads pc + 4
        {false, 0xE8B18000, 0x08000303, 0x08000302, 0},  // LDMIA r1!, {pc}: bit 0 only
    };
    for (const Case& k : cases) {
        Cpu c;
        c.s.R[0] = k.value;
        c.s.R[1] = kIwram + 0x700;
        c.bus->write32(kIwram + 0x700, k.value);
        StepResult r = k.thumb ? c.thumb(uint16_t(k.encoding)) : c.arm(k.encoding);
        EXPECT_EQ(r, StepResult::Branch) << std::hex << k.encoding;
        EXPECT_EQ(c.s.R[15], k.expect_pc) << std::hex << k.encoding;
        EXPECT_EQ(flag(c.s, kFlagT), k.expect_thumb) << std::hex << k.encoding;
    }
}

TEST(Interpreter, ThumbRegisterShiftsByZeroKeepCarry) {
    Cpu c;
    c.s.R[0] = 0x80000001;
    c.s.R[1] = 0;
    set_flag(c.s, kFlagC, 1);
    c.thumb(0x4088);  // LSLS r0, r1 with r1 = 0
    EXPECT_EQ(c.s.R[0], 0x80000001u);
    EXPECT_EQ(flag(c.s, kFlagC), 1);
    EXPECT_EQ(flag(c.s, kFlagN), 1);
    c.s.R[1] = 1;
    c.thumb(0x40C8);  // LSRS r0, r1 by 1: carry out bit 0
    EXPECT_EQ(c.s.R[0], 0x40000000u);
    EXPECT_EQ(flag(c.s, kFlagC), 1);
    c.s.R[0] = 5;
    c.s.R[1] = 0;
    c.thumb(0x4248);  // NEGS r0, r1 with r1 = 0: no borrow
    EXPECT_EQ(c.s.R[0], 0u);
    EXPECT_EQ(flag(c.s, kFlagC), 1);
    EXPECT_EQ(flag(c.s, kFlagZ), 1);
}

TEST(Interpreter, MultipliesKeepCarryAndOverflow) {
    Cpu c;
    set_flag(c.s, kFlagC, 1);
    set_flag(c.s, kFlagV, 1);
    c.s.R[1] = 0xFFFFFFFF;
    c.s.R[2] = 0xFFFFFFFF;
    c.arm(0xE0100291);  // MULS r0, r1, r2
    EXPECT_EQ(c.s.R[0], 1u);
    EXPECT_EQ(flag(c.s, kFlagC), 1);
    EXPECT_EQ(flag(c.s, kFlagV), 1);
    EXPECT_EQ(flag(c.s, kFlagZ), 0);
    c.arm(0xE0D10392);  // SMULLS r0, r1, r2, r3 with r3 = 0
    c.s.R[2] = 0xFFFFFFFE;  // -2
    c.s.R[3] = 3;
    c.arm(0xE0D10392);
    EXPECT_EQ(c.s.R[0], 0xFFFFFFFAu);
    EXPECT_EQ(c.s.R[1], 0xFFFFFFFFu);
    EXPECT_EQ(flag(c.s, kFlagN), 1);
    c.s.R[0] = 1;
    c.s.R[1] = 0;
    c.s.R[2] = 0xFFFFFFFF;
    c.s.R[3] = 0xFFFFFFFF;
    c.arm(0xE0B10392);  // UMLALS r0, r1, r2, r3
    EXPECT_EQ(c.s.R[0], 2u);
    EXPECT_EQ(c.s.R[1], 0xFFFFFFFEu);
}

TEST(Interpreter, SwapReadsBeforeWriting) {
    Cpu c;
    c.bus->write32(kIwram + 0x10, 0xAABBCCDD);
    c.s.R[1] = kIwram + 0x10;
    c.s.R[0] = 0x11223344;
    c.arm(0xE1010090);  // SWP r0, r0, [r1]
    EXPECT_EQ(c.s.R[0], 0xAABBCCDDu);
    EXPECT_EQ(c.bus->read32(kIwram + 0x10), 0x11223344u);
    c.s.R[3] = 0x1FF;
    c.arm(0xE1412093);  // SWPB r2, r3, [r1]
    EXPECT_EQ(c.s.R[2], 0x44u);
    EXPECT_EQ(c.bus->read8(kIwram + 0x10), 0xFFu);
}

TEST(Interpreter, ResultsWithoutStateChange) {
    Cpu c;
    uint32_t cycles = 0;
    EXPECT_EQ(c.arm(0xEF000005, kRom, &cycles), StepResult::Swi);
    EXPECT_EQ(c.s.R[15], kRom);
    EXPECT_EQ(cycles, 3u + 4u);
    EXPECT_EQ(c.arm(0xE7F000F0, kRom, &cycles), StepResult::Undefined);
    EXPECT_EQ(c.s.R[15], kRom);
    EXPECT_EQ(cycles, 1u);
    Instr blx;
    blx.op = IrOp::BLX;
    blx.cond = Cond::AL;
    blx.address = kRom;
    c.s.R[15] = kRom;
    EXPECT_EQ(Interpreter::step(c.s, *c.bus, blx, &cycles), StepResult::NotImplemented);
    EXPECT_EQ(cycles, 1u);
    EXPECT_EQ(c.s.R[15], kRom);
}

TEST(Interpreter, ExceptionEntries) {
    Cpu c;
    set_mode(c.s, 0x1F);
    set_flag(c.s, kFlagT, 1);
    set_flag(c.s, kFlagZ, 1);
    c.s.R[13] = 0x03007F00;
    c.s.R[14] = 0x1234;
    c.s.r13_bank[2] = 0x03007FA0;
    Interpreter::enter_irq(c.s, 0x08000100);
    EXPECT_EQ(mode_of(c.s), 0x12);
    EXPECT_EQ(flag(c.s, kFlagI), 1);
    EXPECT_EQ(flag(c.s, kFlagT), 0);
    EXPECT_EQ(c.s.R[14], 0x08000104u);
    EXPECT_EQ(c.s.R[13], 0x03007FA0u);
    EXPECT_EQ(c.s.R[15], 0x18u);
    EXPECT_EQ(c.s.spsr_bank[2], 0x4000003Fu);
    EXPECT_EQ(c.s.r13_bank[0], 0x03007F00u);
    Interpreter::enter_swi(c.s, 0x08000200);
    EXPECT_EQ(mode_of(c.s), 0x13);
    EXPECT_EQ(c.s.R[14], 0x08000200u);
    EXPECT_EQ(c.s.R[15], 0x08u);
    EXPECT_EQ(c.s.spsr_bank[3] & 0x1F, 0x12u);
}

TEST(Interpreter, ConditionTable) {
    struct Case { Cond c; uint8_t n, z, cf, v; bool pass; } cases[] = {
        {Cond::EQ, 0, 1, 0, 0, true}, {Cond::NE, 0, 1, 0, 0, false},
        {Cond::CS, 0, 0, 1, 0, true}, {Cond::CC, 0, 0, 1, 0, false},
        {Cond::MI, 1, 0, 0, 0, true}, {Cond::PL, 1, 0, 0, 0, false},
        {Cond::VS, 0, 0, 0, 1, true}, {Cond::VC, 0, 0, 0, 1, false},
        {Cond::HI, 0, 0, 1, 0, true}, {Cond::HI, 0, 1, 1, 0, false},
        {Cond::LS, 0, 1, 1, 0, true}, {Cond::LS, 0, 0, 1, 0, false},
        {Cond::GE, 1, 0, 0, 1, true}, {Cond::LT, 1, 0, 0, 0, true},
        {Cond::GT, 0, 0, 0, 0, true}, {Cond::GT, 0, 1, 0, 0, false},
        {Cond::LE, 0, 1, 0, 0, true}, {Cond::LE, 1, 0, 0, 1, false},
        {Cond::AL, 0, 0, 0, 0, true}, {Cond::NV, 1, 1, 1, 1, false},
        {Cond(16), 0, 0, 0, 0, false},
    };
    for (auto& k : cases) {
        const uint32_t f = uint32_t(k.n) << 31 | uint32_t(k.z) << 30 | uint32_t(k.cf) << 29 | uint32_t(k.v) << 28;
        EXPECT_EQ(Interpreter::cond_passes(k.c, f), k.pass) << int(k.c);
    }
}

struct CycleCase {
    const char* what;
    bool thumb;
    uint32_t encoding;
    uint32_t pc;
    uint32_t r0, r1, r2;
    uint32_t cycles;
    int stall_calls;
};

// Every class against the known waits of WaitBus.
const CycleCase kCycleCases[] = {
    {"mov from cartridge", false, 0xE1A00001, kRom, 0, 0, 0, 1 + 4, 0},
    {"mov shifted by register", false, 0xE1A00211, kRom, 0, 0, 0, 1 + 1 + 4, 0},
    {"ldr from ewram", false, 0xE5910000, kRom, 0, kEwram, 0, 2 + 6 + 6, 1},
    {"str to ewram", false, 0xE5810000, kRom, 0, kEwram, 0, 1 + 6 + 6, 1},
    {"ldrh from cartridge", false, 0xE1D100B0, kIwram, 0, kRom + 0x100, 0, 2 + 5, 0},
    {"ldr from cartridge", false, 0xE5910000, kIwram, 0, kRom + 0x100, 0, 2 + 8, 0},
    {"ldm three from cartridge", false, 0xE890000E, kIwram, kRom + 0x100, 0, 0, 2 + 8 + 6 + 6, 0},
    {"stm two to ewram", false, 0xE8800006, kIwram, kEwram, 0, 0, 1 + 6 + 6, 1},
    {"b in cartridge", false, 0xEA000000, kRom, 0, 0, 0, 3 + 4 + 6 + 4, 0},
    {"mov pc to cartridge", false, 0xE1A0F000, kIwram, kRom + 0x100, 0, 0, 1 + 2 + 6 + 4, 0},
    {"ldr pc from iwram", false, 0xE591F000, kIwram, 0, kIwram + 0x700, 0, 2 + 1 + 2 + 6 + 4, 1},
    {"bx into thumb cartridge", false, 0xE12FFF10, kIwram, kRom + 0x101, 0, 0, 3 + 4 + 2, 0},
    {"swp on ewram", false, 0xE1010092, kIwram, 0, kEwram, 0, 2 + 6 + 6, 2},
    {"mul one byte", false, 0xE0000291, kIwram, 0, 0, 0xFFFFFF80, 1 + 1, 1},
    {"mul three bytes", false, 0xE0000291, kIwram, 0, 0, 0x00012345, 1 + 3, 1},
    {"mul zero", false, 0xE0000291, kIwram, 0, 0, 0, 1 + 1, 1},
    {"mla four bytes", false, 0xE0200291, kIwram, 0, 0, 0x12345678, 1 + 1 + 4, 1},
    {"umull unsigned rule", false, 0xE0810290, kIwram, 0, 0, 0xFFFFFF80, 1 + 1 + 4, 1},
    {"smull signed rule", false, 0xE0C10290, kIwram, 0, 0, 0xFFFFFF80, 1 + 1 + 1, 1},
    {"umlal one byte", false, 0xE0A10290, kIwram, 0, 0, 0x80, 1 + 2 + 1, 1},
    {"smlal three bytes", false, 0xE0E10290, kIwram, 0, 0, 0x00012345, 1 + 2 + 3, 1},
    {"mul from cartridge fetch", false, 0xE0000291, kRom, 0, 0, 0x1, 1 + 1 + 6, 1},
    {"thumb mul uses rd", true, 0x4348, kIwram, 0x100, 0x12345678, 0, 1 + 2, 1},
    {"thumb b in cartridge", true, 0xE000, kRom, 0, 0, 0, 3 + 2 + 4 + 2, 0},
    {"thumb bl.hi", true, 0xF000, kRom, 0, 0, 0, 1 + 2, 0},
    {"thumb lsl by register", true, 0x4088, kRom, 0, 0, 0, 1 + 1 + 2, 0},
    {"thumb pop pc", true, 0xBD00, kIwram, 0, 0, 0, 2 + 1 + 2 + 4 + 2, 1},
    {"swi in cartridge", false, 0xEF000000, kRom, 0, 0, 0, 3 + 4, 0},
};

TEST(InterpreterCycles, PerInstructionClass) {
    for (const CycleCase& k : kCycleCases) {
        Cpu c;
        c.s.R[0] = k.r0;
        c.s.R[1] = k.r1;
        c.s.R[2] = k.r2;
        c.s.R[13] = kIwram + 0x800;
        c.bus->write32(kIwram + 0x700, kRom + 0x200);
        c.bus->write32(kIwram + 0x800, kRom + 0x301);
        uint32_t cycles = 0;
        if (k.thumb) c.thumb(uint16_t(k.encoding), k.pc, &cycles);
        else c.arm(k.encoding, k.pc, &cycles);
        EXPECT_EQ(cycles, k.cycles) << k.what;
        EXPECT_EQ(c.bus->stall_calls, k.stall_calls) << k.what;
    }
}

TEST(InterpreterCycles, PrefetchDeltaAndItsArguments) {
    {
        Cpu c;  // load below the cartridge: x = access + 1
        c.bus->stall_discount = 2;
        c.s.R[1] = kEwram;
        uint32_t cycles = 0;
        c.arm(0xE5910000, kRom, &cycles);
        EXPECT_EQ(c.bus->stall_args, 6 + 1);
        EXPECT_EQ(cycles, 2u + 6u + 6u - 2u);
    }
    {
        Cpu c;  // swap: two terms, (access + 1) and (access)
        c.bus->stall_discount = 1;
        c.s.R[1] = kEwram;
        uint32_t cycles = 0;
        c.arm(0xE1010092, kIwram, &cycles);
        EXPECT_EQ(c.bus->stall_args, 7 + 6);
        EXPECT_EQ(cycles, 2u + 12u - 2u);
    }
    {
        Cpu c;  // block load: memory cycles + 1
        c.s.R[0] = kEwram;
        c.arm(0xE8900006, kIwram);
        EXPECT_EQ(c.bus->stall_args, 6 + 6 + 1);
    }
    {
        Cpu c;  // multiply: its multiplier cycles; consulted without a cycle count as well
        c.s.R[2] = 0x12345678;
        c.arm(0xE0000291, kIwram, nullptr);
        EXPECT_EQ(c.bus->stall_calls, 1);
        EXPECT_EQ(c.bus->stall_args, 4);
    }
}

// A bus whose write of a control word switches the cartridge fetch waits, the way a store to
// WAITCNT does, and which notes the setting in force whenever the prefetch buffer is asked.
class SwitchingBus : public WaitBus {
public:
    static constexpr uint32_t kControl = 0x04000204;
    int code_wait(uint32_t a, bool thumb, bool seq) const override {
        return fast ? ((a >> 24) == 0x08 ? 1 : 0) : WaitBus::code_wait(a, thumb, seq);
    }
    int prefetch_stall(int cycles, uint32_t pc, bool thumb) override {
        stall_saw_fast.push_back(fast);
        return WaitBus::prefetch_stall(cycles, pc, thumb);
    }
    void write16(uint32_t a, uint16_t v) override { note(a), WaitBus::write16(a, v); }
    void write32(uint32_t a, uint32_t v) override { note(a), WaitBus::write32(a, v); }
    bool fast = false;
    std::vector<bool> stall_saw_fast;

private:
    void note(uint32_t a) {
        if ((a & ~3u) == kControl) fast = true;
    }
};

// An instruction that changes the wait settings fetches its successor under the settings in
// force before it; the prefetch buffer is asked before the access it adjusts (for a block
// transfer, before the last word).
TEST(InterpreterCycles, SettingsChangedByTheInstructionItself) {
    struct Case {
        const char* what;
        uint32_t encoding;
        uint32_t base;  // r0
        uint32_t cycles;
        std::vector<bool> stall_saw_fast;
    };
    const Case cases[] = {
        {"strh to the control word", 0xE1C010B0, SwitchingBus::kControl, 1 + 6 + 1, {false}},
        {"str to the control word", 0xE5801000, SwitchingBus::kControl, 1 + 6 + 1, {false}},
        {"stmia: the control word, then one more", 0xE8800006, SwitchingBus::kControl, 1 + 6 + 1 + 1, {true}},
        {"stmia: one word, then the control word last", 0xE8800006, SwitchingBus::kControl - 4, 1 + 6 + 1 + 1, {false}},
        {"swp on the control word", 0xE1002091, SwitchingBus::kControl, 2 + 4 + 1 + 1, {false, false}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto bus = std::make_unique<SwitchingBus>();
        CPUState s{};
        set_mode(s, 0x1F);
        s.R[0] = k.base;
        s.R[15] = kRom;
        uint32_t cycles = 0;
        Interpreter::step(s, *bus, ArmDecoder::decode(k.encoding, kRom), &cycles);
        EXPECT_TRUE(bus->fast) << "the control word was written";
        EXPECT_EQ(cycles, k.cycles);
        EXPECT_EQ(bus->stall_saw_fast, k.stall_saw_fast);
    }
}

TEST(Interpreter, DefaultCycleQueriesOfAPlainBus) {
    // A bus that keeps the base defaults: accesses cost 1, fetches wait 0.
    struct PlainBus : cpu_test::FlatBus {};
    auto bus = std::make_unique<PlainBus>();
    CPUState s{};
    set_mode(s, 0x1F);
    s.R[1] = kEwram;
    uint32_t cycles = 0;
    s.R[15] = kRom;
    Interpreter::step(s, *bus, ArmDecoder::decode(0xE5910000, kRom), &cycles);
    EXPECT_EQ(cycles, 3u);
    s.R[15] = kRom;
    Interpreter::step(s, *bus, ArmDecoder::decode(0xEA000000, kRom), &cycles);
    EXPECT_EQ(cycles, 3u);
}

// Every Thumb halfword and a sample of ARM words run from a fixed state without faults and
// with a result in range; R15 advances exactly when nothing wrote it.
TEST(Interpreter, SweepRunsEveryEncoding) {
    auto bus = std::make_unique<cpu_test::FlatBus>();
    auto seed_state = [](CPUState& s, uint32_t i) {
        s = CPUState{};
        set_mode(s, (i & 1) ? 0x1F : 0x13);
        for (int r = 0; r < 13; ++r) s.R[r] = kIwram + 0x100 * uint32_t(r) + (i & 3);
        s.R[13] = 0x03007F00;
        s.R[14] = 0x08000101;
    };
    CPUState s{};
    for (uint32_t hw = 0; hw < 0x10000; ++hw) {
        seed_state(s, hw);
        set_flag(s, kFlagT, 1);
        const uint32_t pc = kRom + 0x1000;
        s.R[15] = pc;
        uint32_t cycles = 0;
        StepResult r = Interpreter::step(s, *bus, ThumbDecoder::decode(uint16_t(hw), pc), &cycles);
        ASSERT_LE(uint8_t(r), 5) << std::hex << hw;
        ASSERT_GE(cycles, 1u) << std::hex << hw;
        if (r == StepResult::Continue) {
            ASSERT_EQ(s.R[15], pc + 2) << std::hex << hw;
        }
    }
    std::mt19937 rng(0xC0FFEE);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t word = rng();
        seed_state(s, word);
        const uint32_t pc = kIwram + 0x2000;
        s.R[15] = pc;
        uint32_t cycles = 0;
        StepResult r = Interpreter::step(s, *bus, ArmDecoder::decode(word, pc), &cycles);
        ASSERT_LE(uint8_t(r), 5) << std::hex << word;
        ASSERT_GE(cycles, 1u) << std::hex << word;
        if (r == StepResult::Continue) {
            ASSERT_EQ(s.R[15], pc + 4) << std::hex << word;
        }
    }
}

} // namespace
