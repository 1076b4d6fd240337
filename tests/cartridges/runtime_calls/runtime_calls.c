// Guest code shapes the runtime must run the same way natively, bridged or interpreted:
// call chains, a jump-table switch, code in IWRAM, BIOS calls and interrupts.
#include "gba.h"

// Runs each code shape once with fixed inputs and leaves its answer in a numbered word at the
// start of EWRAM, where it can be read from outside. Interrupts are enabled before the first
// calculation, so they can arrive in the middle of the calls, the IWRAM code and the BIOS work.
// The block copies land at 0x100, 0x200 and 0x300, clear of the 32 result words. Slot 0 is written
// last, so its mark means the other slots are final.
#define RESULTS ((volatile uint32_t*)0x02000000)
#define RESULT_COUNT 32
#define DONE_MARK 0x600DF00Du

extern void irq_handler(void);
extern volatile uint32_t irq_counts[2];

__attribute__((noinline)) static uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

__attribute__((noinline)) static uint32_t chain_d(uint32_t x) { return x * 3 + 1; }
__attribute__((noinline)) static uint32_t chain_c(uint32_t x) { return chain_d(x) ^ 0x55; }
__attribute__((noinline)) static uint32_t chain_b(uint32_t x) { return chain_c(x + 7) + chain_d(x); }
// With x = 1234, chain_b gives 3801 + 3703 = 7504 and chain_c(617) gives 1897, so the result is
// 5607. noinline keeps the nested calls real.
__attribute__((noinline)) static uint32_t chain_a(uint32_t x) { return chain_b(x) - chain_c(x >> 1); }

// Distinct work per case, so the compiler dispatches through a jump table rather than a
// table of values.
__attribute__((noinline)) static uint32_t classify(uint32_t v, uint32_t acc) {
    switch (v) {
    case 0: return acc * 3;
    case 1: return acc + 0x1111;
    case 2: return acc ^ 0xFF00FF;
    case 3: return acc >> 1;
    case 4: return acc - 77;
    case 5: return (acc << 4) | 5;
    case 6: return chain_d(acc);
    case 7: return acc & 0xFFFF;
    case 8: return acc * acc;
    case 9: return ~acc;
    default: return acc + v;
    }
}

// ARM code copied to IWRAM at start-up, reached through a long call.
__attribute__((section(".iwram.code"), long_call, noinline, target("arm"))) uint32_t iwram_mix(uint32_t a, uint32_t b) {
    uint32_t acc = 0;
    // Rotates acc left by 3 and mixes in a term that grows by b each step.
    for (uint32_t i = 0; i < 16; ++i) acc = (acc << 3 | acc >> 29) ^ (a + i * b);
    return acc;
}

// The BIOS returns the quotient in r0 and the remainder in r1, truncating toward zero: -1000 / 7
// gives -142 and -6. It also changes r3, hence the clobber.
static inline int32_t bios_div(int32_t n, int32_t d, int32_t* rem) {
    register int32_t r0 __asm__("r0") = n;
    register int32_t r1 __asm__("r1") = d;
    __asm__ volatile("swi 0x06" : "+r"(r0), "+r"(r1) : : "r2", "r3", "memory");
    *rem = r1;
    return r0;
}

static inline uint32_t bios_sqrt(uint32_t v) {
    register uint32_t r0 __asm__("r0") = v;
    __asm__ volatile("swi 0x08" : "+r"(r0) : : "r1", "r2", "r3", "memory");
    return r0;
}

static inline uint32_t bios_atan2(int32_t x, int32_t y) {
    register int32_t r0 __asm__("r0") = x;
    register int32_t r1 __asm__("r1") = y;
    __asm__ volatile("swi 0x0A" : "+r"(r0), "+r"(r1) : : "r2", "r3", "memory");
    return (uint32_t)r0;
}

static inline void bios_cpu_set(const void* src, void* dst, uint32_t control, uint32_t number) {
    register const void* r0 __asm__("r0") = src;
    register void* r1 __asm__("r1") = dst;
    register uint32_t r2 __asm__("r2") = control;
    // The call number is part of the instruction, so it cannot come from a variable and each call
    // needs its own swi. The memory clobber makes the compiler store a source such as fill before
    // the BIOS reads it.
    if (number == 0x0B) __asm__ volatile("swi 0x0B" : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "memory");
    else __asm__ volatile("swi 0x0C" : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "memory");
}

static const uint32_t copy_source[16] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597};

int main(void) {
    for (int i = 0; i < RESULT_COUNT; ++i) RESULTS[i] = 0;

    IRQ_HANDLER = irq_handler;
    REG_DISPSTAT = 0x0008;                 // VBlank IRQ
    REG_TM0CNT_L = 0x10000 - 2000;         // prescaler 64: an overflow every 128000 cycles
    REG_TM0CNT_H = 0x00C1;                 // start, IRQ, /64
    REG_IE = 0x0009;                       // VBlank, timer 0
    REG_IME = 1;

    RESULTS[1] = fib(14);
    RESULTS[2] = chain_a(1234);
    uint32_t sum = 0;
    // Values 10 and 11 take the default branch, so the range check ahead of the table is exercised
    // too.
    for (uint32_t v = 0; v < 12; ++v) sum = classify(v, sum + 1);
    RESULTS[3] = sum;
    RESULTS[4] = iwram_mix(0x1234, 0x777);

    int32_t rem = 0;
    RESULTS[5] = (uint32_t)bios_div(-1000, 7, &rem);
    RESULTS[6] = (uint32_t)rem;
    RESULTS[7] = bios_sqrt(1000000);
    RESULTS[8] = bios_atan2(100, -50);
    // Bit 26 selects words and the low bits hold the count: 16 words.
    bios_cpu_set(copy_source, (void*)0x02000100, (1u << 26) | 16, 0x0B);
    bios_cpu_set(copy_source, (void*)0x02000200, 3, 0x0C);   // rounds up to 8 words
    uint32_t fill = 0xA5A5A5A5u;
    // Bit 24 keeps the source fixed, so one word is repeated four times.
    bios_cpu_set(&fill, (void*)0x02000300, (1u << 24) | (1u << 26) | 4, 0x0B);

    for (int frame = 0; frame < 3; ++frame) {
        vblank_intr_wait();
        RESULTS[9 + frame] = REG_VCOUNT;
    }
    RESULTS[12] = irq_counts[0];
    RESULTS[13] = irq_counts[1];
    // Reading this register gives the running count, not the reload value written above.
    RESULTS[14] = REG_TM0CNT_L;

    REG_IME = 0;
    REG_IE = 0;
    RESULTS[0] = DONE_MARK;
    // With no interrupt enabled in REG_IE, the halt has nothing to wake it; the loop covers a
    // return anyway.
    for (;;) __asm__ volatile("swi 0x02" ::: "r0", "r1", "r2", "r3", "memory");
}
