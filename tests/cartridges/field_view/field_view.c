// A field screen for the wide view: the field map and metatile table in EWRAM, the descriptor
// the game layer reads at 0x03007210..0x0300722F and the camera at 0x03002D94 / 0x03002FD0,
// BG0 (256x256) holding the map around the camera as the game's tilemap ring would, and HUD
// panels on BG2 hugging the native edges. Then it waits, frame after frame.
#include "gba.h"
#include "field_view.h"

__attribute__((used, aligned(4))) const char save_marker[32] = "SRAM_V113";

#define EW16(a) (*(volatile uint16_t*)(a))

static const uint16_t colours[11] = {
    0,
    RGB5(31, 0, 0), RGB5(0, 31, 0), RGB5(0, 0, 31), RGB5(31, 31, 0),
    RGB5(31, 0, 31), RGB5(0, 31, 31), RGB5(16, 8, 0), RGB5(8, 16, 24),
    RGB5(31, 31, 31), RGB5(20, 20, 20),
};

static void tile_solid(int tile, uint16_t c) {
    volatile uint16_t* t = VRAM + tile * 16;
    const uint16_t v = (uint16_t)(c | c << 4 | c << 8 | c << 12);
    for (int i = 0; i < 16; i++) t[i] = v;
}

// The tilemap entry of map pixel (x, y) of layer 0.
static uint16_t map_entry(int x, int y) {
    const uint16_t m = EW16(FIELD_MAP0 + 2u * (uint32_t)((y >> 4) * FIELD_W + (x >> 4)));
    return EW16(FIELD_METATILES + m + 2u * ((x >> 3) & 1) + 4u * ((y >> 3) & 1));
}

static void wait_vblank(void) {
    while (REG_VCOUNT >= 160) {
    }
    while (REG_VCOUNT < 160) {
    }
}

int main(void) {
    REG_DISPCNT = 0x0080;  // forced blank while drawing
    for (int i = 0; i < 11; i++) PALETTE_BG[i] = colours[i];
    for (int t = 1; t <= 10; t++) tile_solid(t, (uint16_t)t);

    for (int m = 0; m < 64; m++)
        for (int q = 0; q < 4; q++) EW16(FIELD_METATILES + 8u * m + 2u * q) = (uint16_t)FIELD_QUARTER_TILE(m, q);
    for (int my = 0; my < FIELD_H; my++)
        for (int mx = 0; mx < FIELD_W; mx++)
            EW16(FIELD_MAP0 + 2u * (uint32_t)(my * FIELD_W + mx)) = (uint16_t)(8 * FIELD_METATILE(mx, my));

    REG32(0x03007210) = FIELD_METATILES;
    REG16(0x0300721C) = FIELD_W;
    REG16(0x0300721E) = FIELD_H;
    REG32(0x03007224) = FIELD_MAP0;
    REG32(0x03007228) = 0;
    REG32(0x0300722C) = 0;
    REG32(0x03002D94) = (uint32_t)FIELD_CAM_X << 8;
    REG32(0x03002FD0) = (uint32_t)FIELD_CAM_Y << 8;

    // BG0: screen block 28, the 256x256 pixels of the map from the camera on, each at its
    // place modulo 256 (the scroll registers hold the camera).
    volatile uint16_t* bg0 = VRAM + 0xE000 / 2;
    for (int y = FIELD_CAM_Y; y < FIELD_CAM_Y + 256; y += 8)
        for (int x = FIELD_CAM_X; x < FIELD_CAM_X + 256; x += 8) bg0[((y >> 3) & 31) * 32 + ((x >> 3) & 31)] = map_entry(x, y);
    REG_BG0CNT = (28 << 8) | 1;
    REG_BG0HOFS = FIELD_CAM_X;
    REG_BG0VOFS = FIELD_CAM_Y;

    // BG2: screen block 30, in front of BG0.
    volatile uint16_t* bg2 = VRAM + 0xF000 / 2;
    for (int i = 0; i < 32 * 32; i++) bg2[i] = 0;
    for (int r = 0; r < HUD_LEFT_ROWS; r++)
        for (int c = 0; c < HUD_LEFT_COLS; c++) bg2[(HUD_LEFT_ROW0 + r) * 32 + c] = 9;
    for (int r = 0; r < HUD_RIGHT_ROWS; r++)
        for (int c = HUD_RIGHT_COL0; c < 30; c++) bg2[(HUD_RIGHT_ROW0 + r) * 32 + c] = 10;
    REG16(0x0400000C) = (30 << 8) | 0;  // BG2CNT
    REG16(0x04000018) = 0;               // BG2HOFS
    REG16(0x0400001A) = 0;               // BG2VOFS

    REG_DISPCNT = 0x0100 | 0x0400;  // mode 0, BG0 and BG2
    for (;;) wait_vblank();
}
