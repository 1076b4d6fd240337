// The demo cartridge: a tiled picture, a sprite that moves with the D-pad, a tone while A
// is held (and a short one at boot), and a boot counter kept in battery-backed SRAM.
#include "gba.h"

// The save-type marker the header scan looks for.
// The scan skips the last 16 bytes of an image, so the marker carries room behind it.
__attribute__((used, aligned(4))) const char save_marker[32] = "SRAM_V113";

// 3x5 digit glyphs, one row per nibble (bit 2 = left column).
static const uint8_t digit_rows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

static volatile uint32_t frames;

// The BIOS enters the handler with "ldr pc", which does not switch instruction sets: it must
// be ARM code.
__attribute__((target("arm"), noinline)) static void irq_handler(void) {
    uint16_t f = REG_IF;
    if (f & 1) frames++;
    BIOS_IF |= f;
    REG_IF = f;
}

// One 4bpp tile (8 words) filled with colour index c.
static void tile_solid(volatile uint16_t* t, uint16_t c) {
    uint16_t v = (uint16_t)(c | c << 4 | c << 8 | c << 12);
    for (int i = 0; i < 16; i++) t[i] = v;
}

// A digit tile: glyph pixels in colour 3 on colour 0, drawn 2x in the 8x8 cell.
static void tile_digit(volatile uint16_t* t, int d) {
    for (int y = 0; y < 8; y++) {
        int row = (y >= 1 && y <= 5) ? digit_rows[d][y - 1] : 0;
        uint16_t lo = 0, hi = 0;
        for (int x = 0; x < 4; x++) {
            int col = x - 1;
            int on = (col >= 0 && col < 3) && ((row >> (2 - col)) & 1);
            if (on) lo |= (uint16_t)(3 << (x * 4));
        }
        t[y * 2] = lo;
        t[y * 2 + 1] = hi;
    }
}

static uint32_t sram_read32(int off) {
    return (uint32_t)SRAM[off] | (uint32_t)SRAM[off + 1] << 8 | (uint32_t)SRAM[off + 2] << 16 |
           (uint32_t)SRAM[off + 3] << 24;
}

static void sram_write32(int off, uint32_t v) {
    for (int i = 0; i < 4; i++) SRAM[off + i] = (uint8_t)(v >> (8 * i));
}

static void beep(int on) {
    if (on) {
        REG_SOUND1CNT_L = 0;           // no sweep
        REG_SOUND1CNT_H = 0xF080;      // volume 15, duty 50%
        REG_SOUND1CNT_X = 0x8000 | 1750; // 131072 / (2048 - 1750) = 440 Hz, restart
    } else {
        REG_SOUND1CNT_H = 0x0080;      // volume 0
        REG_SOUND1CNT_X = 0x8000 | 1750;
    }
}

int main(void) {
    // Boot counter in SRAM: "TLVN" then the count.
    uint32_t count = 0;
    if (sram_read32(0) == 0x4E564C54u) count = sram_read32(4);
    count++;
    sram_write32(0, 0x4E564C54u);
    sram_write32(4, count);

    PALETTE_BG[0] = RGB5(2, 4, 10);
    PALETTE_BG[1] = RGB5(6, 12, 22);
    PALETTE_BG[2] = RGB5(10, 20, 8);
    PALETTE_BG[3] = RGB5(31, 31, 31);
    PALETTE_OBJ[1] = RGB5(31, 20, 0);
    PALETTE_OBJ[2] = RGB5(31, 0, 0);

    volatile uint16_t* tiles = VRAM;           // char base 0
    tile_solid(tiles + 0 * 16, 1);
    tile_solid(tiles + 1 * 16, 2);
    for (int d = 0; d < 10; d++) tile_digit(tiles + (2 + d) * 16, d);

    volatile uint16_t* map = VRAM + 0x4000;    // screen base 16 (0x06008000)
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) map[y * 32 + x] = (uint16_t)(((x >> 2) + (y >> 2)) & 1);
    // The boot count, right-aligned in the top-left corner.
    uint32_t c = count;
    for (int i = 5; i >= 0; i--) {
        map[1 * 32 + 1 + i] = (uint16_t)(2 + c % 10);
        c /= 10;
    }

    // Sprite tile 0 in OBJ VRAM: an orange square with a red border.
    volatile uint16_t* obj = VRAM + 0x8000;    // 0x06010000
    for (int y = 0; y < 8; y++)
        for (int w = 0; w < 2; w++) {
            uint16_t v = 0;
            for (int x = 0; x < 4; x++) {
                int px = w * 4 + x;
                int edge = (y == 0 || y == 7 || px == 0 || px == 7);
                v |= (uint16_t)((edge ? 2 : 1) << (x * 4));
            }
            obj[y * 2 + w] = v;
        }
    for (int i = 1; i < 128; i++) OAM[i * 4] = 0x0200; // hide the other sprites

    REG_BG0CNT = (16 << 8) | 0;                // screen base 16, char base 0, 4bpp
    REG_DISPCNT = 0x1000 | 0x0100 | 0x0040;    // OBJ on, BG0 on, 1D OBJ mapping

    REG_SOUNDCNT_X = 0x80;                     // sound on
    REG_SOUNDCNT_L = 0x1177;                   // channel 1 left and right, full volume
    REG_SOUNDCNT_H = 0x0002;                   // PSG at 100%
    beep(1);

    IRQ_HANDLER = irq_handler;
    REG_DISPSTAT = 0x0008;                     // VBlank IRQ
    REG_IE = 1;
    REG_IME = 1;

    int x = 116, y = 76;
    uint32_t beep_frames = 30;
    for (;;) {
        vblank_intr_wait();
        uint16_t keys = (uint16_t)~REG_KEYINPUT;
        if (keys & 0x10) x++;
        if (keys & 0x20) x--;
        if (keys & 0x40) y--;
        if (keys & 0x80) y++;
        if (x < 0) x = 0;
        if (x > 232) x = 232;
        if (y < 0) y = 0;
        if (y > 152) y = 152;
        OAM[0] = (uint16_t)(y & 0xFF);
        OAM[1] = (uint16_t)(x & 0x1FF);
        OAM[2] = 0;
        if (beep_frames) {
            if (--beep_frames == 0) beep(0);
        } else if (keys & 1) {
            beep(1);
            beep_frames = 2;
        }
    }
}
