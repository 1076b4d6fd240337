#pragma once
// The guest CPU record's layout, shared by generated code, the runtime, the interpreter and the
// debug tools. The one instance is part of the generated interface (generated_interface.h).
#include <cstdint>

extern "C" {

// 45 words, in save-state order (the CPU0 section stores exactly these, little-endian).
struct ArmCpuState {
    uint32_t R[16];          // visible r0..r15 of the current mode
    uint32_t cpsr;           // N31 Z30 C29 V28 I7 F6 T5 mode4..0; the reserved bits stay 0
    uint32_t r13_bank[6];    // banks: 0 usr/sys, 1 fiq, 2 irq, 3 svc, 4 abt, 5 und
    uint32_t r14_bank[6];
    uint32_t spsr_bank[6];   // slot 0 is never written by an exception
    uint32_t usr_r8_r12[5];  // r8..r12 of every mode but FIQ
    uint32_t fiq_r8_r12[5];  // r8..r12 of FIQ
};
static_assert(sizeof(ArmCpuState) == 45 * 4, "ArmCpuState must stay 45 packed words");

} // extern "C"
