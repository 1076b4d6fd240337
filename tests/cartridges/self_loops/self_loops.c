// Runs wait loops round after round while timer 0 interrupts every 211 cycles, then ends in
// a branch to itself. The results are at 0x0203FF00: a marker, the rounds, a checksum, the
// interrupts counted by the handler.
#include "gba.h"

#define RESULT ((volatile uint32_t*)0x0203FF00)
#define ARM_B_SELF 0xEAFFFFFEu
#define ARM_BX_LR 0xE12FFF1Eu
#define ROUNDS 20u

uint32_t poll_word_arm(volatile uint32_t* word);
void poll_vcount_thumb(uint32_t line);
void wait_forever_arm(void);
__attribute__((long_call)) void ram_wait(void);

static volatile uint32_t irqs;
static volatile uint32_t release_at;

static volatile uint32_t* ram_wait_code(void) { return (volatile uint32_t*)(uintptr_t)ram_wait; }

// ARM code in IWRAM, as the BIOS enters it with a plain load of the PC.
__attribute__((section(".iwram.code"), target("arm"), noinline)) static void handler(void) {
    const uint16_t pending = REG_IF & REG_IE;
    irqs = irqs + 1u;
    if (irqs == release_at) *ram_wait_code() = ARM_BX_LR;
    REG_IF = pending;
    BIOS_IF |= pending;
}

int main(void) {
    IRQ_HANDLER = handler;
    REG_TM0CNT_L = (uint16_t)(0x10000 - 211);
    REG_TM0CNT_H = 0x00C0;  // start, interrupt
    REG_IE = 0x0008;        // timer 0
    REG_IME = 1;
    RESULT[0] = 0x504F4F4C;  // "LOOP"
    uint32_t sum = 0;
    for (uint32_t round = 1; round <= ROUNDS; ++round) {
        sum = sum * 31u + poll_word_arm(&irqs);
        poll_vcount_thumb((round * 37u) % 228u);
        *ram_wait_code() = ARM_B_SELF;
        release_at = irqs + 2u + (round & 3u);
        ram_wait();
        sum ^= REG_VCOUNT;
        RESULT[1] = round;
        RESULT[2] = sum;
        RESULT[3] = irqs;
    }
    wait_forever_arm();
    return 0;
}
