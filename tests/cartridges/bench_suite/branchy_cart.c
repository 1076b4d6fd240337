// Branchy work over mode 2: two affine backgrounds, one turning, one split in two by a
// vertical-count interrupt at line 80 that moves its lower half, and 24 objects.
#include "gba.h"
#include "frame.h"
#include "picture.h"

enum { OBJECTS = 24, SPLIT_LINE = 80 };
static uint16_t shadow_oam[OBJECTS * 4] __attribute__((aligned(4)));
static uint32_t split_frame;

void suite_start(void) {
    picture_palettes(6);
    picture_object_tiles();
    picture_affine_tiles(CHAR_BLOCK(0), 48, 9);
    picture_affine_map(SCREEN_BLOCK(28), 32, 48, 1);  // 256x256 pixels
    picture_affine_map(SCREEN_BLOCK(30), 64, 48, 5);  // 512x512 pixels
    picture_move_objects(shadow_oam, OBJECTS, 4, 0);
    REG_BG2CNT = (uint16_t)(28 << 8 | 1 << 13 | 1 << 14 | 1);
    REG_BG3CNT = (uint16_t)(30 << 8 | 1 << 13 | 2 << 14 | 2);
    REG_BG3PA = 256;
    REG_BG3PD = 256;
    REG_DISPSTAT = (uint16_t)(SPLIT_LINE << 8 | 0x0020);  // vertical-count interrupt at the split
    REG_IE |= IRQ_VCOUNT;
    REG_DISPCNT = 2 | DISPCNT_OBJ_1D | DISPCNT_BG(2) | DISPCNT_BG(3) | DISPCNT_OBJ;
}

void suite_vblank(uint32_t n) {
    const int32_t c = picture_sine(n * 2), s = picture_sine(n * 2 + 64);
    REG_BG2PA = (uint16_t)c;
    REG_BG2PB = (uint16_t)-s;
    REG_BG2PC = (uint16_t)s;
    REG_BG2PD = (uint16_t)c;
    REG_BG2X = (uint32_t)((128 << 8) - 120 * c + 80 * s);
    REG_BG2Y = (uint32_t)((128 << 8) - 120 * s - 80 * c);
    REG_BG3X = n << 8;
    REG_BG3Y = (n / 2) << 8;
    picture_move_objects(shadow_oam, OBJECTS, 4, n);
    split_frame = n;
}

void suite_other(uint32_t flags) {
    if (flags & IRQ_VCOUNT) {
        REG_BG3X = (0u - split_frame * 3) << 8;
        REG_BG3Y = (split_frame + SPLIT_LINE) << 8;
    }
}

const uint32_t suite_magic = SUITE_BRANCHY_MAGIC;
void suite_init(void) { branchy_work_init(); }
uint32_t suite_round(uint32_t round) { return branchy_work_round(round); }
