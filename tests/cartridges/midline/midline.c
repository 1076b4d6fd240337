// Writes while a line is put out show from the column the picture unit has reached: the columns
// before keep what they showed. Every frame the cartridge changes a palette colour in mode 4,
// BG2X in mode 2, OAM and DISPCNT, each a while into its line (midline.h); VBlank undoes them.
// EWRAM keeps the line each write landed on.
#include "gba.h"
#include "midline.h"

#define SLOT ((volatile uint32_t*)MIDL_RESULT_BASE)

static void wait_line(uint16_t line) {
    while (REG_VCOUNT == line) {}
    while (REG_VCOUNT != line) {}
}

// Into line `line`, by the same delay on every case.
static void reach(uint16_t line) {
    wait_line(line);
    for (volatile int i = 0; i < MIDL_DELAY; ++i) {}
}

// The line's HBlank, ahead of the next line.
static void hblank_of(uint16_t line) {
    wait_line(line);
    while (!(REG_DISPSTAT & 2)) {}
}

static void draw_scene(void) {
    for (int i = 0; i < 240 * 160 / 2; ++i) VRAM[i] = 0x0101;  // mode 4: colour 1
    volatile uint16_t* tiles = VRAM + 0xC000 / 2;               // char block 3
    for (int i = 0; i < 32; ++i) tiles[i] = 0x0303;             // tile 0: colour 3
    for (int i = 32; i < 64; ++i) tiles[i] = 0x0404;            // tile 1: colour 4
    volatile uint16_t* map = VRAM + 0xE000 / 2;                 // screen block 28: 16x16 bytes
    for (int i = 0; i < 128; ++i) map[i] = (i & 7) < 4 ? 0x0000 : 0x0101;
    volatile uint16_t* obj_tiles = VRAM + 0x10000 / 2;
    for (int i = 0; i < 64 * 16; ++i) obj_tiles[i] = 0x5555;    // tiles 0-63: colour 5
    PALETTE_BG[0] = RGB5(0, 0, 0);
    PALETTE_BG[3] = RGB5(31, 0, 0);
    PALETTE_BG[4] = RGB5(0, 0, 31);
    PALETTE_OBJ[5] = RGB5(0, 31, 0);
    for (int n = 4; n < 128; ++n) OAM[n * 4] = 0x0200;          // hidden
    REG_BG2CNT = (uint16_t)(0x2000 | (28 << 8) | (3 << 2));     // wrapping, 128x128
    REG_BG2PA = 0x100;
    REG_BG2PD = 0x100;
}

// Everything as line 0 shows it.
static void frame_start(void) {
    PALETTE_BG[1] = RGB5(31, 0, 0);
    REG_BG2X = 0;
    for (int n = 0; n < 4; ++n) {
        OAM[n * 4] = MIDL_OBJ_TOP;                  // 64x64, square, 16 colours
        OAM[n * 4 + 1] = (uint16_t)(0xC000 | (n * 64));
        OAM[n * 4 + 2] = 0;
    }
    REG_DISPCNT = 0x1444;  // mode 4, BG2, objects (one-dimensional tiles)
}

int main(void) {
    SLOT[MIDL_SLOT_FRAMES] = 0;
    SLOT[MIDL_SLOT_MAGIC] = MIDL_MAGIC;
    draw_scene();
    for (;;) {
        wait_line(160);
        frame_start();
        reach(MIDL_PALETTE_LINE);
        PALETTE_BG[1] = RGB5(0, 0, 31);
        SLOT[MIDL_SLOT_LINES + 0] = REG_VCOUNT;
        hblank_of(MIDL_MODE2_LINE - 1);
        REG_DISPCNT = 0x1442;
        reach(MIDL_BG2X_LINE);
        REG_BG2X = 64 << 8;
        SLOT[MIDL_SLOT_LINES + 1] = REG_VCOUNT;
        reach(MIDL_OAM_LINE);
        for (int n = 0; n < 4; ++n) OAM[n * 4] = 0x0200;
        SLOT[MIDL_SLOT_LINES + 2] = REG_VCOUNT;
        reach(MIDL_BLANK_LINE);
        REG_DISPCNT = 0x14C2;
        SLOT[MIDL_SLOT_LINES + 3] = REG_VCOUNT;
        SLOT[MIDL_SLOT_FRAMES] = SLOT[MIDL_SLOT_FRAMES] + 1;
    }
}
