// Runs code whose blocks meet the clock's edges, round after round, and keeps the work's
// checksums where a test reads them: interrupts from two timers arrive inside straight-line
// runs (timer 0 every 149 cycles, timer 1 every 1,009), stores open interrupts with requests
// already waiting, start a transfer or change the wait states, reads of the timers and VCOUNT
// follow them, and every eighth round halts until the next interrupt. The results are at
// 0x0203FF00: a marker, the rounds, the checksum, the interrupts counted by the handler.
#include "gba.h"

#define RESULT ((volatile uint32_t*)0x0203FF00)
#define REG_TM1CNT_L REG16(0x04000104)
#define REG_TM1CNT_H REG16(0x04000106)

uint32_t edges_arm(volatile uint32_t* scratch, uint32_t seed);
uint32_t edges_thumb(volatile uint32_t* scratch, uint32_t seed);

static volatile uint32_t irqs;
static uint32_t scratch[64] __attribute__((aligned(4)));
static uint32_t copy_area[128] __attribute__((aligned(4)));

// The BIOS enters the handler with a plain load of the PC: it must be ARM code. It runs from
// IWRAM, as a game's would, so part of each interrupt runs from a RAM-code template.
__attribute__((section(".iwram.code"), target("arm"), noinline)) static void handler(void) {
    const uint16_t pending = REG_IF & REG_IE;
    irqs += pending;
    REG_IF = pending;
    BIOS_IF |= pending;
}

static void halt(void) { __asm__ volatile("swi 0x02" ::: "r0", "r1", "r2", "r3", "memory"); }

int main(void) {
    IRQ_HANDLER = handler;
    REG_TM0CNT_L = (uint16_t)(0x10000 - 149);
    REG_TM0CNT_H = 0x00C0;                  // start, interrupt
    REG_TM1CNT_L = (uint16_t)(0x10000 - 1009);
    REG_TM1CNT_H = 0x0080;                  // start, no interrupt until a run enables it
    REG_IE = 0x0008;                        // timer 0
    REG_IME = 1;
    RESULT[0] = 0x45444745;                 // "EDGE"
    uint32_t sum = 0;
    for (uint32_t round = 1;; ++round) {
        REG_IE = 0x0008;                    // timer 1's request builds up in IF meanwhile
        sum = sum * 31 + edges_arm((volatile uint32_t*)scratch, round);
        REG_IE = 0x0008;
        sum = sum * 31 + edges_thumb((volatile uint32_t*)copy_area, sum);
        REG_WAITCNT = (round & 1) ? 0x4317 : 0x0000;  // the next run's fetches cost otherwise
        sum ^= copy_area[(round >> 1) & 63];
        if ((round & 7) == 0) halt();
        RESULT[1] = round;
        RESULT[2] = sum;
        RESULT[3] = irqs;
    }
}
