// Memory work over mode 3: a bitmap that the vertical blank paints a moving band into, made to
// wave line by line by a repeating horizontal-blank DMA into the background's reference point,
// and 8 objects.
#include "gba.h"
#include "frame.h"
#include "picture.h"

enum { OBJECTS = 8, LINES = 160 };
static uint16_t shadow_oam[OBJECTS * 4] __attribute__((aligned(4)));
static uint32_t wave[LINES + 1];

void suite_start(void) {
    picture_palettes(1);
    picture_object_tiles();
    picture_bitmap3(4);
    picture_move_objects(shadow_oam, OBJECTS, 0, 0);
    REG_BG2PA = 256;
    REG_BG2PD = 256;
    REG_DISPCNT = 3 | DISPCNT_OBJ_1D | DISPCNT_BG(2) | DISPCNT_OBJ;
}

void suite_vblank(uint32_t n) {
    REG_DMA0CNT = 0;
    for (uint32_t y = 0; y <= LINES; ++y) wave[y] = (uint32_t)(picture_sine(y * 3 + n * 2) / 32) << 8;
    REG_BG2X = wave[0];
    REG_DMA0SAD = (uint32_t)(wave + 1);
    REG_DMA0DAD = 0x04000028u;
    // Horizontal blank, repeated, 32-bit, destination reloaded, one word a line.
    REG_DMA0CNT = 0xA6600001u;
    volatile uint16_t* bitmap = (volatile uint16_t*)0x06000000;
    const uint32_t x = (n * 3) % 238;
    for (uint32_t y = 0; y < LINES; ++y) {
        const uint16_t c = RGB5((n + y) & 31, 31 - (y & 31), n >> 3 & 31);
        bitmap[y * 240 + x] = c;
        bitmap[y * 240 + x + 1] = c;
    }
    picture_move_objects(shadow_oam, OBJECTS, 0, n);
}

void suite_other(uint32_t flags) { (void)flags; }

const uint32_t suite_magic = SUITE_MEMORY_MAGIC;
void suite_init(void) { memory_work_init(); }
uint32_t suite_round(uint32_t round) { return memory_work_round(round); }
