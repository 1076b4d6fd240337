#pragma once
// The reference interpreter: executes one decoded instruction against the guest CPU record
// and a bus and reports its cycles. It keeps no state of its own and works on the same record
// generated code uses (ArmCpuState), so nothing is copied between the two.
#include <cstdint>
#include "armv4t/arm_cpu_state.h"
#include "armv4t/arm_ir.h"
#include "armv4t/bus.h"

namespace armv4t {

using CPUState = ::ArmCpuState;

// Named bits of the packed CPSR.
constexpr uint32_t kFlagN = 1u << 31, kFlagZ = 1u << 30, kFlagC = 1u << 29, kFlagV = 1u << 28;
constexpr uint32_t kFlagI = 1u << 7, kFlagF = 1u << 6, kFlagT = 1u << 5;

inline uint32_t mode_of(const CPUState& s) { return s.cpsr & 0x1Fu; }
inline void set_mode(CPUState& s, uint32_t mode) { s.cpsr = (s.cpsr & ~0x1Fu) | (mode & 0x1Fu); }
inline uint32_t flag(const CPUState& s, uint32_t bit) { return (s.cpsr & bit) ? 1u : 0u; }
inline void set_flag(CPUState& s, uint32_t bit, uint32_t on) { s.cpsr = on ? (s.cpsr | bit) : (s.cpsr & ~bit); }
inline bool in_thumb(const CPUState& s) { return (s.cpsr & kFlagT) != 0; }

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
    static bool cond_passes(Cond cond, uint32_t cpsr);
    static uint32_t read_reg(const CPUState& state, uint8_t reg, const Instr& instr);
    static void enter_irq(CPUState& state, uint32_t next_address);
    static void enter_swi(CPUState& state, uint32_t return_address);
    // The undefined-instruction exception: UND mode, vector 0x04, R14 the next instruction.
    static void enter_undefined(CPUState& state, uint32_t next_address);
};

uint32_t stm_pc_store_value(const CPUState& state, const Instr& instr);

// Mode change old -> new of the CPU record (r13/r14 and r8-r12 sets).
void bank_swap(CPUState& state, uint32_t old_mode, uint32_t new_mode);

} // namespace armv4t
