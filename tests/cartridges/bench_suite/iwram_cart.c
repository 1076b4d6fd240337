// IWRAM work over mode 4: two bitmap pages that the vertical blank flips between, 16 objects,
// and timer 0 interrupting about 23 times a frame to turn eight colours of the palette.
#include "gba.h"
#include "frame.h"
#include "picture.h"

enum { OBJECTS = 16 };
static uint16_t shadow_oam[OBJECTS * 4] __attribute__((aligned(4)));
static uint32_t turns;

void suite_start(void) {
    picture_palettes(12);
    picture_object_tiles();
    picture_bitmap4(0, 3);
    picture_bitmap4(1, 8);
    picture_move_objects(shadow_oam, OBJECTS, 0, 0);
    REG_TMCNT_L(0) = (uint16_t)(0x10000 - 12000);
    REG_TMCNT_H(0) = 0x00C0;  // every cycle, interrupt, start
    REG_IE |= IRQ_TIMER(0);
    REG_DISPCNT = 4 | DISPCNT_OBJ_1D | DISPCNT_BG(2) | DISPCNT_OBJ;
}

void suite_vblank(uint32_t n) {
    REG_DISPCNT = (uint16_t)(REG_DISPCNT ^ 0x0010);  // the other page
    picture_move_objects(shadow_oam, OBJECTS, 0, n);
}

void suite_other(uint32_t flags) {
    if (flags & IRQ_TIMER(0)) {
        ++turns;
        const uint16_t first = PALETTE_BG[1 + (turns & 7) * 16];
        for (uint32_t i = 0; i < 7; ++i) PALETTE_BG[1 + i + (turns & 7) * 16] = PALETTE_BG[2 + i + (turns & 7) * 16];
        PALETTE_BG[8 + (turns & 7) * 16] = first;
    }
}

const uint32_t suite_magic = SUITE_IWRAM_MAGIC;
void suite_init(void) { iwram_work_init(); }
uint32_t suite_round(uint32_t round) { return iwram_work_round(round); }
