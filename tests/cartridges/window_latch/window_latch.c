// A window whose top edge is written after its line has passed does not open for the rest of
// the frame. The console keeps one vertical flag per window and updates it once per line, as
// VCOUNT reaches the line: set when the line equals the top edge (WINnV bits 8-15), cleared
// when it equals the bottom edge (bits 0-7); the edges are never compared as a range.
//
// Figure expected, from published hardware behaviour: window 0, given top 40 and bottom 120 on
// line 80, shows on no row of that frame (0 rows), while window 1, given the same edges on
// line 10, shows on rows 40-119 (80 rows). The per-line flag, never a range, is the console's
// behaviour as published by fleroviux (author of the NanoBoyAdvance emulator) from tests on the
// hardware. mGBA 0.10, Debian 12's, still compares a range and shows window 0 on rows 80-119.
//
// Every frame, in VBlank both windows get edges no line reaches (240), which leaves them shut;
// then window 1 gets its edges on line 10 and window 0 on line 80. EWRAM keeps the lines the
// writes landed on and the rows each window is expected to open (window_latch.h).
#include "gba.h"
#include "window_latch.h"

#define REG_WIN0H  REG16(0x04000040)
#define REG_WIN1H  REG16(0x04000042)
#define REG_WIN0V  REG16(0x04000044)
#define REG_WIN1V  REG16(0x04000046)
#define REG_WININ  REG16(0x04000048)
#define REG_WINOUT REG16(0x0400004A)

#define SLOT ((volatile uint32_t*)WLATCH_RESULT_BASE)

static void wait_line(uint16_t line) {
    while (REG_VCOUNT == line) {}
    while (REG_VCOUNT != line) {}
}

static void draw_scene(void) {
    PALETTE_BG[0] = RGB5(0, 0, 0);
    PALETTE_BG[1] = RGB5(0, 31, 0);
    for (int i = 0; i < 16; ++i) VRAM[16 + i] = 0x1111;          // tile 1: colour 1
    for (int i = 0; i < 1024; ++i) VRAM[8 * 0x400 + i] = 1;      // screen block 8: tile 1
    REG_BG0CNT = 8 << 8;
    REG_WIN0H = (0 << 8) | WLATCH_SPLIT_X;
    REG_WIN1H = (WLATCH_SPLIT_X << 8) | 240;
    REG_WIN0V = 0xF0F0;
    REG_WIN1V = 0xF0F0;
    REG_WININ = 0x0101;   // BG0 inside both windows
    REG_WINOUT = 0x0000;  // the backdrop outside
    REG_DISPCNT = 0x6100; // mode 0, BG0, windows 0 and 1
}

int main(void) {
    SLOT[WLATCH_SLOT_FRAMES] = 0;
    SLOT[WLATCH_SLOT_LATE_OPEN_ROWS] = 0;
    SLOT[WLATCH_SLOT_EARLY_OPEN_ROWS] = WLATCH_BOTTOM - WLATCH_TOP;
    SLOT[WLATCH_SLOT_MAGIC] = WLATCH_MAGIC;
    draw_scene();
    const uint16_t edges = (WLATCH_TOP << 8) | WLATCH_BOTTOM;
    for (;;) {
        wait_line(160);
        REG_WIN0V = 0xF0F0;
        REG_WIN1V = 0xF0F0;
        wait_line(WLATCH_EARLY_LINE);
        REG_WIN1V = edges;
        SLOT[WLATCH_SLOT_EARLY_LINE] = REG_VCOUNT;
        wait_line(WLATCH_LATE_LINE);
        REG_WIN0V = edges;
        SLOT[WLATCH_SLOT_LATE_LINE] = REG_VCOUNT;
        SLOT[WLATCH_SLOT_FRAMES] = SLOT[WLATCH_SLOT_FRAMES] + 1;
    }
}
