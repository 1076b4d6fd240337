// Objects switched on in DISPCNT show two lines after the write, and so does the picture when
// forced blank is left (white till then); forced blank entered acts at once. An object with
// mosaic takes the screen's blocks, counted from line 0 and column 0, and a block that starts
// before the object's first column or line shows nothing of it.
//
// Every frame the cartridge switches objects on at line 40, enters forced blank at line 100 and
// leaves it at line 110; in VBlank it switches everything off again. EWRAM keeps the lines the
// writes landed on (object_timing.h).
#include "gba.h"
#include "object_timing.h"

#define REG_MOSAIC REG16(0x0400004C)

#define SLOT ((volatile uint32_t*)OBJT_RESULT_BASE)

static void wait_line(uint16_t line) {
    while (REG_VCOUNT == line) {}
    while (REG_VCOUNT != line) {}
}

static void draw_scene(void) {
    PALETTE_BG[0] = RGB5(0, 0, 0);
    PALETTE_OBJ[1] = RGB5(31, 31, 0);
    PALETTE_OBJ[2] = RGB5(31, 0, 0);
    PALETTE_OBJ[3] = RGB5(0, 31, 0);
    PALETTE_OBJ[4] = RGB5(0, 0, 31);
    PALETTE_OBJ[5] = RGB5(0, 31, 31);
    volatile uint16_t* tiles = VRAM + 0x10000 / 2;
    for (int i = 0; i < 64 * 16; ++i) tiles[i] = 0x1111;  // tiles 0-63: colour 1
    for (int r = 0; r < 8; ++r) {                         // tile 64: the mosaic object's
        const uint16_t left = r < 4 ? 0x2222 : 0x4444, right = r < 4 ? 0x3333 : 0x5555;
        tiles[64 * 16 + r * 2] = left;
        tiles[64 * 16 + r * 2 + 1] = right;
    }
    for (int n = 0; n < 128; ++n) OAM[n * 4] = 0x0200;  // hidden
    for (int n = 0; n < 3; ++n) {
        OAM[n * 4] = (uint16_t)(n * 64);  // 64x64, square, 16 colours
        OAM[n * 4 + 1] = 0xC000;
        OAM[n * 4 + 2] = 0;
    }
    OAM[3 * 4] = (uint16_t)(0x1000 | OBJT_MOSAIC_Y);  // mosaic, 8x8
    OAM[3 * 4 + 1] = OBJT_MOSAIC_X;
    OAM[3 * 4 + 2] = 64;
    REG_MOSAIC = (uint16_t)(((OBJT_MOSAIC_SIZE - 1) << 12) | ((OBJT_MOSAIC_SIZE - 1) << 8));
    REG_DISPCNT = 0x0040;  // mode 0, one-dimensional object tiles, nothing shown
}

int main(void) {
    SLOT[OBJT_SLOT_FRAMES] = 0;
    SLOT[OBJT_SLOT_MAGIC] = OBJT_MAGIC;
    draw_scene();
    for (;;) {
        wait_line(160);
        REG_DISPCNT = 0x0040;
        wait_line(OBJT_OBJ_LINE);
        REG_DISPCNT = 0x1040;
        SLOT[OBJT_SLOT_OBJ_LINE] = REG_VCOUNT;
        wait_line(OBJT_BLANK_LINE);
        REG_DISPCNT = 0x10C0;
        SLOT[OBJT_SLOT_BLANK_LINE] = REG_VCOUNT;
        wait_line(OBJT_PICTURE_LINE);
        REG_DISPCNT = 0x1040;
        SLOT[OBJT_SLOT_PICTURE_LINE] = REG_VCOUNT;
        SLOT[OBJT_SLOT_FRAMES] = SLOT[OBJT_SLOT_FRAMES] + 1;
    }
}
