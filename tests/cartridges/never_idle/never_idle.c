// A cartridge that never waits: its main loop runs rounds of work back to back (work.c), with
// no halt, no BIOS wait and no polling of the display. The vertical-blank interrupt moves 64
// objects, the scroll, a window and the blend weights over three tiled backgrounds. The
// number of rounds done and their checksum are kept in a fixed EWRAM block and shown on screen.
#include "gba.h"
#include "work.h"

// The result block: magic, rounds done and their checksum, then as the last vertical blank
// found them: its number, rounds done and checksum. The main loop's pair changes at any
// instruction, the vertical blank's once a frame. The history keeps the pair each vertical
// blank found, by its number modulo 256, so runs stopped at different points of a frame can
// still be compared frame by frame.
#define RESULT ((volatile uint32_t*)0x0203FF00)
#define HISTORY ((volatile uint32_t*)0x0203F000)
#define RESULT_MAGIC 0x4C44494Eu  // "NIDL"

#define OBJECTS 64
#define TEXT_MAP ((volatile uint16_t*)0x0600F800)     // screen block 31
#define STRIPE_MAP ((volatile uint16_t*)0x0600F000)   // screen block 30
#define CHECKER_MAP ((volatile uint16_t*)0x0600E800)  // screen block 29
#define PATTERN_TILES ((volatile uint16_t*)0x06004000)
#define OBJECT_TILES ((volatile uint16_t*)0x06010000)

static volatile uint32_t frames;
static uint16_t shadow_oam[OBJECTS * 4] __attribute__((aligned(4)));

// 3x5 hex glyphs, one row per nibble (bit 2 = left column).
static const uint8_t glyph_rows[16][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {7, 5, 7, 5, 5}, {6, 5, 6, 5, 6},
    {7, 4, 4, 4, 7}, {6, 5, 5, 5, 6}, {7, 4, 7, 4, 7}, {7, 4, 7, 4, 4},
};

// Objects move on their own paths: the picture at a frame depends on the frame alone.
__attribute__((section(".iwram.code"), target("arm"), noinline)) static void place_objects(uint32_t f) {
    for (uint32_t i = 0; i < OBJECTS; ++i) {
        const uint32_t x = (i * 37 + f * (1 + (i & 3))) & 0xFF;
        const uint32_t y = 8 + ((i * 23 + f * (1 + (i >> 4))) & 0x7F);
        const uint32_t blend = (i & 3) == 0 ? 0x0400u : 0;  // every fourth one semi-transparent
        shadow_oam[4 * i] = (uint16_t)(y | blend);
        shadow_oam[4 * i + 1] = (uint16_t)(x | 0x4000u | ((i & 8) << 9));  // 16x16, some flipped
        shadow_oam[4 * i + 2] = (uint16_t)(((i & 3) * 4) | ((i & 3) << 10) | ((i & 3) << 12));
    }
}

// The BIOS enters the handler with "ldr pc", which keeps ARM state: ARM code, in IWRAM.
__attribute__((section(".iwram.code"), target("arm"), noinline)) static void irq_handler(void) {
    const uint16_t f = REG_IF & REG_IE;
    if (f & 1) {
        const uint32_t n = ++frames;
        REG_BG1HOFS = (uint16_t)n;
        REG_BG1VOFS = (uint16_t)(n >> 1);
        REG_BG2HOFS = (uint16_t)(0u - n / 3);
        REG_BG2VOFS = (uint16_t)(n >> 2);
        const uint32_t left = 40 + (n & 63);
        REG_WIN0H = (uint16_t)(left << 8 | (left + 96));
        REG_WIN0V = (uint16_t)(24 << 8 | 136);
        const uint32_t a = (n >> 2) & 15;
        REG_BLDALPHA = (uint16_t)(a | (16 - a) << 8);
        place_objects(n);
        REG_DMA3SAD = (uint32_t)shadow_oam;
        REG_DMA3DAD = 0x07000000u;
        REG_DMA3CNT = 0x84000000u | (OBJECTS * 2);  // 32-bit words, now
        RESULT[3] = n;
        RESULT[4] = RESULT[1];
        RESULT[5] = RESULT[2];
        HISTORY[2 * (n & 255)] = RESULT[1];
        HISTORY[2 * (n & 255) + 1] = RESULT[2];
    }
    BIOS_IF |= f;
    REG_IF = f;
}

static void glyph_tile(volatile uint16_t* t, int g) {
    for (int y = 0; y < 8; ++y) {
        const int row = (y >= 1 && y <= 5) ? glyph_rows[g][y - 1] : 0;
        uint16_t lo = 0;
        for (int x = 1; x < 4; ++x)
            if ((row >> (3 - x)) & 1) lo |= (uint16_t)(15 << (x * 4));
        t[y * 2] = lo;
        t[y * 2 + 1] = 0;
    }
}

static void set_up_picture(void) {
    // Text: glyphs 0-15 in character block 0, tile 16 empty.
    for (int g = 0; g < 16; ++g) glyph_tile(VRAM + g * 16, g);
    for (int i = 0; i < 16; ++i) VRAM[16 * 16 + i] = 0;
    for (int i = 0; i < 32 * 32; ++i) TEXT_MAP[i] = 16;
    // Eight pattern tiles: diagonal stripes and rings of colour indices.
    for (int t = 0; t < 8; ++t)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; x += 4) {
                uint16_t v = 0;
                for (int k = 0; k < 4; ++k) {
                    const int px = x + k;
                    const int c = t < 4 ? 1 + ((px + y + t) & 7) : 1 + (((px - 4) * (px - 4) + (y - 4) * (y - 4) + t) % 14);
                    v |= (uint16_t)(c << (k * 4));
                }
                PATTERN_TILES[t * 16 + y * 2 + x / 4] = v;
            }
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            STRIPE_MAP[y * 32 + x] = (uint16_t)(((x + y) & 3) | (((x >> 2) & 1) << 10) | (((x + y) >> 3 & 3) << 12));
            CHECKER_MAP[y * 32 + x] = (uint16_t)((4 + ((x ^ y) & 3)) | (((y >> 1) & 1) << 11) | ((4 + (y >> 3)) << 12));
        }
    // Background palettes 0-7: ramps; object palettes 0-3.
    for (int bank = 0; bank < 8; ++bank)
        for (int c = 1; c < 16; ++c)
            PALETTE_BG[bank * 16 + c] = RGB5((c * 2 + bank * 3) & 31, (31 - c * 2) & 31, (bank * 4 + c) & 31);
    PALETTE_BG[0] = RGB5(2, 2, 6);
    PALETTE_BG[15] = RGB5(31, 31, 31);
    for (int bank = 0; bank < 4; ++bank)
        for (int c = 1; c < 16; ++c) PALETTE_OBJ[bank * 16 + c] = RGB5(31 - c, (bank * 8 + c) & 31, c * 2);
    // Four 16x16 object shapes, four tiles each.
    for (int s = 0; s < 4; ++s)
        for (int t = 0; t < 4; ++t)
            for (int y = 0; y < 8; ++y)
                for (int h = 0; h < 2; ++h) {
                    uint16_t v = 0;
                    for (int k = 0; k < 4; ++k) {
                        const int px = (t & 1) * 8 + h * 4 + k, py = (t >> 1) * 8 + y;
                        const int dx = px - 8, dy = py - 8;
                        const int inside = s == 0 ? dx * dx + dy * dy < 56 : s == 1 ? (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) < 8
                                                                           : s == 2 ? ((px ^ py) & 4) != 0
                                                                                    : px > 1 && px < 14 && py > 1 && py < 14;
                        if (inside) v |= (uint16_t)((1 + ((px + py + s) % 15)) << (k * 4));
                    }
                    OBJECT_TILES[(s * 4 + t) * 16 + y * 2 + h] = v;
                }
    // Every object entry hidden until the first vertical blank.
    for (int i = 0; i < 128; ++i) {
        OAM[4 * i] = 0x0200;
        OAM[4 * i + 1] = 0;
        OAM[4 * i + 2] = 0;
    }
    place_objects(0);

    REG_BG0CNT = (uint16_t)(31 << 8);
    REG_BG1CNT = (uint16_t)(30 << 8 | 1 << 2 | 1);
    REG_BG2CNT = (uint16_t)(29 << 8 | 1 << 2 | 2);
    REG_WININ = 0x003F;   // inside: every layer, colour effects
    REG_WINOUT = 0x0017;  // outside: text, checker and objects, no effects
    REG_BLDCNT = 0x2442;  // stripes over the checker and the backdrop
    REG_BLDALPHA = 10 | 6 << 8;
    REG_WIN0H = 40 << 8 | 136;
    REG_WIN0V = 24 << 8 | 136;
    // Mode 0, one-dimensional object tiles, BG0-BG2, objects, window 0.
    REG_DISPCNT = 0x0040 | 0x0100 | 0x0200 | 0x0400 | 0x1000 | 0x2000;
}

static void show_hex(int row, uint32_t v) {
    for (int i = 0; i < 8; ++i) TEXT_MAP[row * 32 + 1 + i] = (uint16_t)((v >> (28 - 4 * i)) & 15);
}

int main(void) {
    REG_WAITCNT = 0x4317;  // the wait states most games set: ROM 3/1, prefetch on
    const WorkMemory memory = {(volatile uint16_t*)0x06014000, OAM + 64 * 4, PALETTE_OBJ + 8 * 16};
    work_init(&memory);
    set_up_picture();
    RESULT[0] = RESULT_MAGIC;
    RESULT[1] = 0;
    RESULT[2] = 0;
    RESULT[3] = 0;
    RESULT[4] = 0;
    RESULT[5] = 0;

    IRQ_HANDLER = irq_handler;
    REG_DISPSTAT = 0x0008;  // vertical-blank interrupt
    REG_IE = 0x0001;
    REG_IME = 1;

    uint32_t total = 0;
    for (uint32_t round = 0;; ++round) {
        total = work_mix(total, work_round(round));
        REG_IME = 0;  // the pair changes at once for the interrupt
        RESULT[1] = round + 1;
        RESULT[2] = total;
        REG_IME = 1;
        show_hex(1, round + 1);
        show_hex(2, total);
    }
}
