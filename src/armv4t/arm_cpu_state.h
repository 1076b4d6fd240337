#pragma once
// The one guest CPU record shared by generated code, the runtime and the debug tools, and the
// small C-linkage helpers generated code calls for everything beyond a register move.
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

extern ArmCpuState g_cpu;

// What the exception-return helpers need from the runtime (SWI continuation ledger, IRQ
// nesting, wait-state table). The runtime fills these at bind time; a null entry means
// "no bookkeeping": the return goes to the given pc, refill costs 0.
struct ArmCpuRuntimeHooks {
    // Return from SVC to `pc`: pops the SWI ledger and gives the R15 to use.
    uint32_t (*svc_return)(uint32_t pc);
    // Return from IRQ mode: marks the current nesting level's handler returned.
    void (*irq_return)(void);
    // Sum of the n and s wait entries (cycles minus one each) of `region` (address >> 24,
    // 0..15) for 16-bit fetches when thumb != 0, else 32-bit ones.
    uint32_t (*refill_waits)(uint32_t region, uint32_t thumb);
    // The CPSR's mode or interrupt bits may have changed (MSR, exception return): an
    // interrupt may be due now.
    void (*cpsr_written)(void);
};
extern ArmCpuRuntimeHooks g_runtime_cpu_hooks;

// Bank index of a mode value: fiq 1, irq 2, svc 3, abt 4, und 5, anything else 0.
uint32_t arm_mode_bank(uint32_t mode);
// Bank swap for a mode change old -> new (saves r13/r14/r8-r12, loads the new set).
void arm_bank_swap(uint32_t old_mode, uint32_t new_mode);

// Condition and flag helpers (touch g_cpu.cpsr only).
uint32_t arm_cond_passes(uint32_t cond);
void arm_set_nz(uint32_t result);
void arm_set_nzc_logic(uint32_t result, uint32_t carry);
void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result);
void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result);
void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);

// Register-specified shifts; write C only when set_carry and amount != 0.
uint32_t arm_shift_lsl(uint32_t value, uint32_t amount, bool set_carry);
uint32_t arm_shift_lsr(uint32_t value, uint32_t amount, bool set_carry);
uint32_t arm_shift_asr(uint32_t value, uint32_t amount, bool set_carry);
uint32_t arm_shift_ror(uint32_t value, uint32_t amount, bool set_carry);

// PSR transfer and the user-bank view of LDM/STM with the S bit.
uint32_t runtime_mrs_cpsr(void);
uint32_t runtime_mrs_spsr(void);
void runtime_msr_cpsr(uint32_t value, uint32_t field_mask);
void runtime_msr_spsr(uint32_t value, uint32_t field_mask);
uint32_t runtime_read_user_reg(uint32_t reg);
void runtime_write_user_reg(uint32_t reg, uint32_t value);
uint32_t runtime_current_pc(void);

// Exception return.
void runtime_exception_return(uint32_t pc);
void runtime_restore_cpsr_from_spsr(void);
uint32_t runtime_exception_return_refill(uint32_t pc);
void runtime_note_interpreted_exception_return(uint32_t old_mode);

} // extern "C"
