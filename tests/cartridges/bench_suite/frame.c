// The frame every suite cartridge shares: start-up, the result block, the interrupt handler and
// the main loop, which runs rounds of the cartridge's work back to back with no halt, no BIOS
// wait and no polling of the display. The rounds done and their checksum are shown as objects.
#include "gba.h"
#include "frame.h"
#include "picture.h"

#define RESULT ((volatile uint32_t*)(0x02000000u + SUITE_RESULT_OFFSET))
#define HISTORY ((volatile uint32_t*)(0x02000000u + SUITE_HISTORY_OFFSET))

static volatile uint32_t vblanks;

// What the vertical blank found; the main loop changes its pair with interrupts off, so the
// two words always belong together.
__attribute__((section(".iwram.code"), target("arm"), noinline)) static void note_vblank(uint32_t n) {
    const uint32_t rounds = RESULT[1], checksum = RESULT[2];
    volatile uint32_t* slot = HISTORY + 2 * (n & 255);
    slot[0] = rounds;
    slot[1] = checksum;
    RESULT[3] = n;
    RESULT[4] = rounds;
    RESULT[5] = checksum;
}

// The BIOS enters the handler with "ldr pc", which keeps ARM state: ARM code, in IWRAM.
__attribute__((section(".iwram.code"), target("arm"), noinline)) static void irq_handler(void) {
    const uint32_t pending = REG_IF & REG_IE;
    if (pending & IRQ_VBLANK) {
        const uint32_t n = vblanks + 1;
        vblanks = n;
        suite_vblank(n);
        note_vblank(n);
    }
    if (pending & ~IRQ_VBLANK) suite_other(pending);
    BIOS_IF |= (uint16_t)pending;
    REG_IF = (uint16_t)pending;
}

int main(void) {
    REG_WAITCNT = 0x4317;  // the wait states most games set: ROM 3/1, prefetch on
    for (uint32_t i = 0; i < 512; ++i) HISTORY[i] = 0;
    for (uint32_t i = 1; i < 6; ++i) RESULT[i] = 0;
    RESULT[0] = suite_magic;
    suite_init();
    picture_hide_objects();
    picture_digits_load();
    suite_start();

    IRQ_HANDLER = irq_handler;
    REG_DISPSTAT |= 0x0008;  // vertical-blank interrupt
    REG_IE |= IRQ_VBLANK;
    REG_IME = 1;

    uint32_t total = 0;
    for (uint32_t round = 0;; ++round) {
        total = suite_mix(total, suite_round(round));
        REG_IME = 0;
        RESULT[1] = round + 1;
        RESULT[2] = total;
        REG_IME = 1;
        picture_show_hex(0, round + 1);
        picture_show_hex(1, total);
    }
}
