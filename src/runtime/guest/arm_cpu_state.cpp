// The CPU record's helpers generated code calls: flags, conditions, shifts, PSR transfer, bank
// swaps and exception return.
#include "armv4t/interpreter.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/guest_machine.h"

extern "C" {

// The helpers generated code calls take no context: the runtime's hooks behind them are the
// machine's, at its fixed address.

namespace {

constexpr uint32_t kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;
constexpr uint32_t kModeFiq = 0x11, kModeIrq = 0x12, kModeSvc = 0x13;

inline uint32_t cur_mode() { return tolvane::machine().cpu().cpsr & 0x1F; }
// User and System share bank 0 and have no SPSR of their own, so the exception-return and SPSR
// paths treat both alike.
inline bool user_or_system(uint32_t mode) { return mode == 0x10 || mode == 0x1F; }

inline void put_flag(uint32_t bit, bool on) {
    tolvane::machine().cpu().cpsr = on ? (tolvane::machine().cpu().cpsr | bit) : (tolvane::machine().cpu().cpsr & ~bit);
}
inline void put_nz(uint32_t result) {
    put_flag(kN, (result >> 31) != 0);
    put_flag(kZ, result == 0);
}

// The bits an MSR can change: the ARM7TDMI implements only N Z C V, I F T and the mode; the
// reserved bits read as zero whatever is written to them.
uint32_t field_mask_bits(uint32_t field_mask) {
    // Bit 0 selects the control byte and bit 3 the flags; bits 1 and 2 select nothing. A
    // field_mask of 9 gives 0xF00000FF.
    uint32_t m = 0;
    if (field_mask & 1) m |= 0x000000FFu;
    if (field_mask & 8) m |= 0xF0000000u;
    return m;
}

// The live registers must still belong to mode when this runs, or another mode's values land in
// its bank.
void save_bank(uint32_t mode) {
    uint32_t b = arm_mode_bank(mode);
    tolvane::machine().cpu().r13_bank[b] = tolvane::machine().cpu().R[13];
    tolvane::machine().cpu().r14_bank[b] = tolvane::machine().cpu().R[14];
    // Only FIQ has its own r8-r12. The other modes share the user set, so a swap between two of
    // them stores and reloads the same five values.
    uint32_t* set = (mode == kModeFiq) ? tolvane::machine().cpu().fiq_r8_r12 : tolvane::machine().cpu().usr_r8_r12;
    for (int i = 0; i < 5; ++i) set[i] = tolvane::machine().cpu().R[8 + i];
}

void load_bank(uint32_t mode) {
    uint32_t b = arm_mode_bank(mode);
    tolvane::machine().cpu().R[13] = tolvane::machine().cpu().r13_bank[b];
    tolvane::machine().cpu().R[14] = tolvane::machine().cpu().r14_bank[b];
    const uint32_t* set = (mode == kModeFiq) ? tolvane::machine().cpu().fiq_r8_r12 : tolvane::machine().cpu().usr_r8_r12;
    for (int i = 0; i < 5; ++i) tolvane::machine().cpu().R[8 + i] = set[i];
}

// CPSR = SPSR with the bank swap; returns the old mode, or 0xFF when nothing happened.
uint32_t restore_from_spsr() {
    // The order matters: the old bank is saved and its SPSR read while the old mode is known, and
    // the new bank is loaded by the mode just put into CPSR.
    uint32_t old = cur_mode();
    if (user_or_system(old)) return 0xFF;
    save_bank(old);
    tolvane::machine().cpu().cpsr = tolvane::machine().cpu().spsr_bank[arm_mode_bank(old)];
    load_bank(cur_mode());
    return old;
}

void cpsr_written() {
    if (g_runtime_cpu_hooks.cpsr_written) g_runtime_cpu_hooks.cpsr_written();
}

uint32_t svc_return_pc(uint32_t pc) {
    return g_runtime_cpu_hooks.svc_return ? g_runtime_cpu_hooks.svc_return(pc) : pc;
}

} // namespace

uint32_t arm_mode_bank(uint32_t mode) { return armv4t::mode_bank(mode); }

// Leaves CPSR alone, so the caller writes the mode itself. Both arguments are masked to the mode
// bits, so a whole PSR value works too.
void arm_bank_swap(uint32_t old_mode, uint32_t new_mode) {
    save_bank(old_mode & 0x1F);
    load_bank(new_mode & 0x1F);
}

// Signed tests compare N with V, not N alone: 0x80000000 - 1 gives 0x7FFFFFFF with N clear and V
// set, so condition 11 (less than) passes. Condition 15 never passes.
uint32_t arm_cond_passes(uint32_t cond) {
    const uint32_t f = tolvane::machine().cpu().cpsr;
    const bool n = f & kN, z = f & kZ, c = f & kC, v = f & kV;
    switch (cond & 15) {
    case 0: return z;
    case 1: return !z;
    case 2: return c;
    case 3: return !c;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return c && !z;
    case 9: return !c || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    case 14: return 1;
    default: return 0;
    }
}

void arm_set_nz(uint32_t result) { put_nz(result); }

void arm_set_nzc_logic(uint32_t result, uint32_t carry) {
    put_nz(result);
    put_flag(kC, carry != 0);
}

// The caller passes result = a + b. A wrapped sum is smaller than either operand: 0xFFFFFFFF + 1
// gives 0, so C is set. V needs operands of equal sign and a result of the other: 0x7FFFFFFF + 1.
void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result) {
    put_nz(result);
    put_flag(kC, result < a);
    put_flag(kV, ((~(a ^ b) & (a ^ result)) >> 31) != 0);
}

void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
    put_nz(result);
    // The result < a test fails with a carry in: 5 + 0xFFFFFFFF + 1 gives 5 again, though it
    // carried. The 64-bit sum keeps that carry in bit 32.
    uint64_t sum = uint64_t(a) + uint64_t(b) + uint64_t(carry_in != 0);
    put_flag(kC, (sum >> 32) != 0);
    put_flag(kV, ((~(a ^ b) & (a ^ result)) >> 31) != 0);
}

void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result) {
    put_nz(result);
    // C means no borrow: 5 - 5 sets it, 3 - 5 clears it.
    put_flag(kC, a >= b);
    put_flag(kV, (((a ^ b) & (a ^ result)) >> 31) != 0);
}

void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
    put_nz(result);
    // Subtraction as a + ~b + carry, with b inverted before widening so the upper half stays zero.
    // 5 - 5 with carry clear sums to 0xFFFFFFFF: no carry out, so a borrow.
    uint64_t sum = uint64_t(a) + uint64_t(~b) + uint64_t(carry_in != 0);
    put_flag(kC, (sum >> 32) != 0);
    put_flag(kV, (((a ^ b) & (a ^ result)) >> 31) != 0);
}

uint32_t arm_shift_lsl(uint32_t value, uint32_t amount, bool set_carry) {
    if (amount == 0) return value;
    uint32_t r;
    bool c;
    // C takes the last bit shifted out: 0x80000001 by 1 gives 2 with C set. Amounts of 32 and
    // above need their own cases because C++ leaves such shifts undefined.
    if (amount < 32) { r = value << amount; c = (value >> (32 - amount)) & 1; }
    else if (amount == 32) { r = 0; c = value & 1; }
    else { r = 0; c = false; }
    if (set_carry) put_flag(kC, c);
    return r;
}

uint32_t arm_shift_lsr(uint32_t value, uint32_t amount, bool set_carry) {
    if (amount == 0) return value;
    uint32_t r;
    bool c;
    if (amount < 32) { r = value >> amount; c = (value >> (amount - 1)) & 1; }
    else if (amount == 32) { r = 0; c = value >> 31; }
    else { r = 0; c = false; }
    if (set_carry) put_flag(kC, c);
    return r;
}

uint32_t arm_shift_asr(uint32_t value, uint32_t amount, bool set_carry) {
    if (amount == 0) return value;
    uint32_t r;
    bool c;
    if (amount < 32) {
        r = uint32_t(int32_t(value) >> amount);
        c = (value >> (amount - 1)) & 1;
    } else {
        // From 32 on, the result and C are copies of the sign bit, however large the amount.
        r = (value >> 31) ? 0xFFFFFFFFu : 0u;
        c = value >> 31;
    }
    if (set_carry) put_flag(kC, c);
    return r;
}

uint32_t arm_shift_ror(uint32_t value, uint32_t amount, bool set_carry) {
    if (amount == 0) return value;
    // A nonzero multiple of 32 leaves the value unchanged but still sets C from bit 31; the test
    // on s avoids an undefined shift by 32.
    uint32_t s = amount & 31;
    uint32_t r = s ? ((value >> s) | (value << (32 - s))) : value;
    if (set_carry) put_flag(kC, (r >> 31) != 0);
    return r;
}

uint32_t runtime_mrs_cpsr(void) { return tolvane::machine().cpu().cpsr; }

// In User and System mode this reads slot 0, which runtime_msr_spsr never writes.
uint32_t runtime_mrs_spsr(void) { return tolvane::machine().cpu().spsr_bank[arm_mode_bank(cur_mode())]; }

void runtime_msr_cpsr(uint32_t value, uint32_t field_mask) {
    const uint32_t mask = field_mask_bits(field_mask);
    const uint32_t old = tolvane::machine().cpu().cpsr;
    // Only the bits that are both selected and different, so XOR with old applies the write. From
    // 0x1F, writing 0x12 with field_mask 1 gives 0x0D and a new mode of 0x12.
    const uint32_t diff = (value ^ old) & mask;
    // User mode may change the flags only; its mode and interrupt bits stay, so neither a bank
    // swap nor the hook is needed.
    if ((old & 0x1F) == 0x10) {
        tolvane::machine().cpu().cpsr = old ^ (diff & 0xF0000000u);
        return;
    }
    tolvane::machine().cpu().cpsr = old ^ diff;
    const uint32_t old_mode = old & 0x1F, new_mode = tolvane::machine().cpu().cpsr & 0x1F;
    // System to User keeps bank 0 and skips the swap, but the hook below still runs because
    // control bits changed.
    if (arm_mode_bank(old_mode) != arm_mode_bank(new_mode)) arm_bank_swap(old_mode, new_mode);
    if (diff & 0xFFu) cpsr_written();
}

void runtime_msr_spsr(uint32_t value, uint32_t field_mask) {
    uint32_t b = arm_mode_bank(cur_mode());
    // Bank 0 has no SPSR, so the write is dropped.
    if (b == 0) return;
    uint32_t mask = field_mask_bits(field_mask);
    tolvane::machine().cpu().spsr_bank[b] = (value & mask) | (tolvane::machine().cpu().spsr_bank[b] & ~mask);
}

uint32_t runtime_read_user_reg(uint32_t reg) {
    uint32_t r = reg & 15;
    // Outside FIQ the live r8-r12 are the user ones; in FIQ those wait in the saved set.
    if (r >= 8 && r <= 12) return cur_mode() == kModeFiq ? tolvane::machine().cpu().usr_r8_r12[r - 8] : tolvane::machine().cpu().R[r];
    if (r == 13 || r == 14) {
        // In User and System mode r13 and r14 are live, and bank 0 may hold stale copies until the
        // next swap.
        if (user_or_system(cur_mode())) return tolvane::machine().cpu().R[r];
        return r == 13 ? tolvane::machine().cpu().r13_bank[0] : tolvane::machine().cpu().r14_bank[0];
    }
    return tolvane::machine().cpu().R[r];
}

void runtime_write_user_reg(uint32_t reg, uint32_t value) {
    uint32_t r = reg & 15;
    if (r >= 8 && r <= 12) {
        if (cur_mode() == kModeFiq) tolvane::machine().cpu().usr_r8_r12[r - 8] = value;
        else tolvane::machine().cpu().R[r] = value;
        return;
    }
    if ((r == 13 || r == 14) && !user_or_system(cur_mode())) {
        (r == 13 ? tolvane::machine().cpu().r13_bank[0] : tolvane::machine().cpu().r14_bank[0]) = value;
        return;
    }
    tolvane::machine().cpu().R[r] = value;
}

uint32_t runtime_current_pc(void) { return tolvane::machine().cpu().R[15]; }

void runtime_exception_return(uint32_t pc) {
    uint32_t old = restore_from_spsr();
    // With no SPSR to restore, this is a plain jump: pc is stored unaligned and no hook runs.
    if (old == 0xFF) { tolvane::machine().cpu().R[15] = pc; return; }
    // The restored instruction set decides the alignment, as for any write of r15.
    pc &= (tolvane::machine().cpu().cpsr & 0x20u) ? ~1u : ~3u;
    if (old == kModeSvc) {
        tolvane::machine().cpu().R[15] = svc_return_pc(pc);
    } else {
        tolvane::machine().cpu().R[15] = pc;
        if (old == kModeIrq && g_runtime_cpu_hooks.irq_return) g_runtime_cpu_hooks.irq_return();
    }
    // Called last, once R15, the registers and CPSR all describe the resumed code, since an
    // interrupt may now be due.
    cpsr_written();
}

void runtime_restore_cpsr_from_spsr(void) {
    if (restore_from_spsr() != 0xFF) cpsr_written();
}

// Ask before the return itself: it reads the Thumb bit from the SPSR about to be restored. For pc
// 0x08000100 with that bit set, it asks for region 8, 16-bit fetches.
uint32_t runtime_exception_return_refill(uint32_t pc) {
    uint32_t target = user_or_system(cur_mode()) ? tolvane::machine().cpu().cpsr
                                                 : tolvane::machine().cpu().spsr_bank[arm_mode_bank(cur_mode())];
    if (pc > 0x0FFFFFFFu || !g_runtime_cpu_hooks.refill_waits) return 0;
    return g_runtime_cpu_hooks.refill_waits(pc >> 24, (target >> 5) & 1);
}

// Does the bookkeeping alone: the interpreter has already restored CPSR and the banks, and R15
// must hold the return address, which an SVC return may replace.
void runtime_note_interpreted_exception_return(uint32_t old_mode) {
    if (old_mode == kModeIrq) {
        if (g_runtime_cpu_hooks.irq_return) g_runtime_cpu_hooks.irq_return();
    } else if (old_mode == kModeSvc) {
        tolvane::machine().cpu().R[15] = svc_return_pc(tolvane::machine().cpu().R[15]);
    }
    cpsr_written();
}

} // extern "C"
