// ARM work from ROM over mode 1: two tiled backgrounds, a rotating and zooming affine one and
// 24 objects, 8 of them affine; the vertical blank moves them all, and timer 2 interrupts about
// 15 times a frame to cycle a colour.
#include "gba.h"
#include "frame.h"
#include "picture.h"

enum { OBJECTS = 24 };
static uint16_t shadow_oam[OBJECTS * 4] __attribute__((aligned(4)));
static uint32_t timer_ticks;

void suite_start(void) {
    picture_palettes(9);
    picture_object_tiles();
    picture_text_tiles(CHAR_BLOCK(0), 16, 4);
    picture_text_map(SCREEN_BLOCK(28), 16, 2);
    picture_text_map(SCREEN_BLOCK(29), 16, 7);
    picture_affine_tiles(CHAR_BLOCK(1), 32, 3);
    picture_affine_map(SCREEN_BLOCK(30), 32, 32, 6);  // 256x256 pixels
    picture_move_objects(shadow_oam, OBJECTS, 8, 0);
    REG_BG0CNT = (uint16_t)(28 << 8 | 3);
    REG_BG1CNT = (uint16_t)(29 << 8 | 2);
    REG_BG2CNT = (uint16_t)(30 << 8 | 1 << 2 | 1 << 13 | 1 << 14 | 1);  // wraps, 256x256
    REG_BLDCNT = 0x2441;  // BG0 blended over the affine background and the backdrop
    REG_BLDALPHA = 9 | 7 << 8;
    REG_TMCNT_L(2) = (uint16_t)(0x10000 - 300);
    REG_TMCNT_H(2) = 0x00C1;  // 64-cycle steps, interrupt, start
    REG_IE |= IRQ_TIMER(2);
    REG_DISPCNT = 1 | DISPCNT_OBJ_1D | DISPCNT_BG(0) | DISPCNT_BG(1) | DISPCNT_BG(2) | DISPCNT_OBJ;
}

void suite_vblank(uint32_t n) {
    REG_BG0HOFS = (uint16_t)(n * 2);
    REG_BG1VOFS = (uint16_t)(0u - n);
    const int32_t c = picture_sine(n), s = picture_sine(n + 64), zoom = 256 + picture_sine(n / 2) / 2;
    REG_BG2PA = (uint16_t)((c * zoom) >> 8);
    REG_BG2PB = (uint16_t)((-s * zoom) >> 8);
    REG_BG2PC = (uint16_t)((s * zoom) >> 8);
    REG_BG2PD = (uint16_t)((c * zoom) >> 8);
    // Turn about the screen's middle: the reference point is where (120, 80) comes from.
    REG_BG2X = (uint32_t)((128 << 8) - 120 * ((c * zoom) >> 8) - 80 * ((-s * zoom) >> 8));
    REG_BG2Y = (uint32_t)((128 << 8) - 120 * ((s * zoom) >> 8) - 80 * ((c * zoom) >> 8));
    picture_move_objects(shadow_oam, OBJECTS, 8, n);
}

void suite_other(uint32_t flags) {
    if (flags & IRQ_TIMER(2)) {
        ++timer_ticks;
        PALETTE_BG[1] = RGB5(timer_ticks & 31, (timer_ticks >> 2) & 31, 31 - (timer_ticks & 31));
    }
}

const uint32_t suite_magic = SUITE_ARM_MAGIC;
void suite_init(void) { arm_work_init(); }
uint32_t suite_round(uint32_t round) { return arm_work_round(round); }
