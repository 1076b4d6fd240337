// The game's capturable screens, one after another: the title (BG0 in four colour bands), the
// file select (a check pattern on BG3), the pause menu (a button on BG2) and a menu page, each
// with the DISPCNT and BG controls the UI capture recognises it by.
#include "gba.h"
#include "ui_screens.h"

__attribute__((used, aligned(4))) const char save_marker[32] = "SRAM_V113";

#define REG_BG2CNT REG16(0x0400000C)
#define REG_BG3CNT REG16(0x0400000E)
#define REG_BLDCNT REG16(0x04000050)

static void tile_solid(int tile, uint16_t c) {
    volatile uint16_t* t = VRAM + tile * 16;
    const uint16_t v = (uint16_t)(c | c << 4 | c << 8 | c << 12);
    for (int i = 0; i < 16; i++) t[i] = v;
}

static void fill_map(int block, uint16_t entry) {
    volatile uint16_t* m = VRAM + block * 1024;
    for (int i = 0; i < 1024; i++) m[i] = entry;
}

static void wait_vblank(void) {
    while (REG_VCOUNT >= 160) {
    }
    while (REG_VCOUNT < 160) {
    }
}

// Title: tiles 1..4 in colours 1..4, BG0 rows in bands of UI_TITLE_BAND_ROWS.
static void title(void) {
    for (int i = 0; i < 4; i++) {
        PALETTE_BG[1 + i] = UI_TITLE_BAND(i);
        tile_solid(1 + i, (uint16_t)(1 + i));
    }
    volatile uint16_t* m = VRAM + 31 * 1024;
    for (int r = 0; r < 32; r++)
        for (int c = 0; c < 32; c++) m[r * 32 + c] = (uint16_t)(1 + (r / UI_TITLE_BAND_ROWS) % 4);
    REG16(0x04000008) = 0x1F42;  // BG0: screen block 31
    REG_BG3CNT = 0x9C42;
    REG_DISPCNT = 0x1140;
}

// File select: tiles 5..8 in colours 5..8 as checks on BG3 (screen block 24).
static void file_select(void) {
    for (int i = 0; i < 4; i++) {
        PALETTE_BG[5 + i] = UI_CHECK(i);
        tile_solid(5 + i, (uint16_t)(5 + i));
    }
    volatile uint16_t* m = VRAM + 24 * 1024;
    for (int r = 0; r < 32; r++)
        for (int c = 0; c < 32; c++) m[r * 32 + c] = (uint16_t)(5 + (r + c) % 4);
    fill_map(20, 0);
    fill_map(21, 0);
    fill_map(26, 0);
    REG16(0x04000008) = 0x5400;  // BG0: screen blocks 20-21, 512x256
    REG_BG2CNT = 0x1A08;         // BG2: character base 2
    REG_BG3CNT = 0x1803;         // BG3: screen block 24
    REG_DISPCNT = 0x1F40;
}

static int button_colour(int x, int y) {
    if (x < UI_BUTTON_X0 || x > UI_BUTTON_X1 || y < UI_BUTTON_Y0 || y > UI_BUTTON_Y1) return 11;
    if (x == UI_BUTTON_X0 || x == UI_BUTTON_X1 || y == UI_BUTTON_Y0 || y == UI_BUTTON_Y1) return 9;
    return 10;
}

// Pause menu: BG2 (screen blocks 28-29, 512x256) with the button drawn pixel by pixel in
// tiles 32.. over cells x 0..3, y 11..16.
static void pause_menu(void) {
    PALETTE_BG[9] = UI_OUTLINE;
    PALETTE_BG[10] = UI_FILL;
    PALETTE_BG[11] = UI_AROUND;
    fill_map(28, 0);
    fill_map(29, 0);
    volatile uint16_t* m = VRAM + 28 * 1024;
    int tile = 32;
    for (int cy = 11; cy <= 16; cy++)
        for (int cx = 0; cx < 4; cx++, tile++) {
            volatile uint16_t* t = VRAM + tile * 16;
            for (int py = 0; py < 8; py++)
                for (int h = 0; h < 2; h++) {
                    uint16_t v = 0;
                    for (int k = 0; k < 4; k++)
                        v |= (uint16_t)(button_colour(cx * 8 + h * 4 + k, cy * 8 + py) << (4 * k));
                    t[py * 2 + h] = v;
                }
            m[cy * 32 + cx] = (uint16_t)tile;
        }
    REG_BG2CNT = 0x5C00;
    REG_DISPCNT = 0x3D40;
}

// Menu page: BG0 on screen blocks 24-25 (512x256), BG2 on character base 2.
static void menu_page(void) {
    REG16(0x04000008) = 0x5800;
    REG_BG2CNT = 0x1A08;
    REG_DISPCNT = 0x1540;
}

int main(void) {
    REG_BLDCNT = 0;
    title();
    for (int f = 0; f < UI_TITLE_FRAMES; f++) wait_vblank();
    file_select();
    for (int f = 0; f < UI_FILE_SELECT_FRAMES; f++) wait_vblank();
    pause_menu();
    for (int f = 0; f < UI_PAUSE_FRAMES; f++) wait_vblank();
    menu_page();
    for (;;) wait_vblank();
}
