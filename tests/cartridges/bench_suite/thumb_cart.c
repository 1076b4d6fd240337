// Thumb work from ROM over mode 0: two scrolling tiled backgrounds and 32 moving objects; the
// vertical blank scrolls them and copies the objects in.
#include "gba.h"
#include "frame.h"
#include "picture.h"

enum { OBJECTS = 32 };
static uint16_t shadow_oam[OBJECTS * 4] __attribute__((aligned(4)));

void suite_start(void) {
    picture_palettes(3);
    picture_object_tiles();
    picture_text_tiles(CHAR_BLOCK(0), 24, 1);
    picture_text_map(SCREEN_BLOCK(30), 24, 5);
    picture_text_map(SCREEN_BLOCK(31), 24, 11);
    picture_move_objects(shadow_oam, OBJECTS, 0, 0);
    REG_BG1CNT = (uint16_t)(30 << 8 | 1);
    REG_BG2CNT = (uint16_t)(31 << 8 | 2);
    REG_DISPCNT = DISPCNT_OBJ_1D | DISPCNT_BG(1) | DISPCNT_BG(2) | DISPCNT_OBJ;
}

void suite_vblank(uint32_t n) {
    REG_BG1HOFS = (uint16_t)n;
    REG_BG1VOFS = (uint16_t)(n >> 1);
    REG_BG2HOFS = (uint16_t)(0u - n / 3);
    REG_BG2VOFS = (uint16_t)(n >> 2);
    picture_move_objects(shadow_oam, OBJECTS, 0, n);
}

void suite_other(uint32_t flags) { (void)flags; }

const uint32_t suite_magic = SUITE_THUMB_MAGIC;
void suite_init(void) { thumb_work_init(); }
uint32_t suite_round(uint32_t round) { return thumb_work_round(round); }
