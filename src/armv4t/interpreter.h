#pragma once
// The reference interpreter: executes one decoded instruction against a CPU state and a bus
// and reports its cycles. It keeps no state of its own.
#include <cstdint>
#include "armv4t/arm_ir.h"
#include "armv4t/bus.h"

namespace armv4t {

struct CPSR {
    uint8_t N = 0, Z = 0, C = 0, V = 0, I = 0, F = 0, T = 0;
    uint8_t mode = 0x1F;

    uint32_t pack() const {
        return (uint32_t(N) << 31) | (uint32_t(Z) << 30) | (uint32_t(C) << 29) |
               (uint32_t(V) << 28) | (uint32_t(I) << 7) | (uint32_t(F) << 6) |
               (uint32_t(T) << 5) | (mode & 0x1Fu);
    }
    void unpack(uint32_t v) {
        N = (v >> 31) & 1; Z = (v >> 30) & 1; C = (v >> 29) & 1; V = (v >> 28) & 1;
        I = (v >> 7) & 1; F = (v >> 6) & 1; T = (v >> 5) & 1; mode = v & 0x1F;
    }
};

// Field order matches the packed runtime record (ArmCpuState) apart from the unpacked CPSR.
struct CPUState {
    uint32_t r[16] = {};
    CPSR cpsr;
    uint32_t r13_bank[6] = {};
    uint32_t r14_bank[6] = {};
    uint32_t spsr_bank[6] = {};
    uint32_t usr_r8_r12[5] = {};
    uint32_t fiq_r8_r12[5] = {};
    uint8_t thumb = 0;
};

enum class StepResult : uint8_t {
    Continue = 0,
    Branch = 1,
    ExceptionReturn = 2,
    Swi = 3,
    Undefined = 4,
    NotImplemented = 5,
};

// Bank of a mode value; every invalid value shares bank 0 with user and system.
inline uint32_t mode_bank(uint32_t mode) {
    switch (mode & 0x1F) {
    case 0x11: return 1;
    case 0x12: return 2;
    case 0x13: return 3;
    case 0x17: return 4;
    case 0x1B: return 5;
    default: return 0;
    }
}

class Interpreter {
public:
    static StepResult step(CPUState& state, Bus& bus, const Instr& instr, uint32_t* cycles);
    static bool cond_passes(Cond cond, const CPSR& cpsr);
    static uint32_t read_reg(const CPUState& state, uint8_t reg, const Instr& instr);
    static void enter_irq(CPUState& state, uint32_t next_address);
    static void enter_swi(CPUState& state, uint32_t return_address);
};

uint32_t stm_pc_store_value(const CPUState& state, const Instr& instr);

// Mode change old -> new of the interpreter state (r13/r14 and r8-r12 sets).
void bank_swap(CPUState& state, uint32_t old_mode, uint32_t new_mode);

} // namespace armv4t
