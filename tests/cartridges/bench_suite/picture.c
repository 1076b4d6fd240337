// Picture helpers of the suite cartridges.
#include "gba.h"
#include "picture.h"

// 3x5 hex glyphs, one row per nibble (bit 2 = left column).
static const uint8_t glyph_rows[16][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {7, 5, 7, 5, 5}, {6, 5, 6, 5, 6},
    {7, 4, 4, 4, 7}, {6, 5, 5, 5, 6}, {7, 4, 7, 4, 7}, {7, 4, 7, 4, 4},
};

// The low seven bits give half * (128 - half), at most 64 * 64 = 4096, which the shift makes 256;
// phase 32 gives 32 * 96 >> 4 = 192. Bit 7 negates, so 160 gives -192, and higher bits drop out,
// so a frame counter may wrap.
int32_t picture_sine(uint32_t phase) {
    const int32_t half = (int32_t)(phase & 127);
    const int32_t v = (half * (128 - half)) >> 4;
    return (phase & 128) ? -v : v;
}

void picture_palettes(uint32_t seed) {
    for (uint32_t bank = 0; bank < 16; ++bank)
        for (uint32_t c = 1; c < 16; ++c)
            PALETTE_BG[bank * 16 + c] = RGB5((c * 2 + bank * 3 + seed) & 31, (31 - c * 2 + seed * 5) & 31, (bank * 4 + c) & 31);
    PALETTE_BG[0] = RGB5(seed & 7, 2, 6);
    for (uint32_t bank = 0; bank < 15; ++bank)
        for (uint32_t c = 1; c < 16; ++c) PALETTE_OBJ[bank * 16 + c] = RGB5(31 - c, (bank * 8 + c + seed) & 31, c * 2);
    PALETTE_OBJ[15 * 16 + 1] = RGB5(31, 31, 31);
}

void picture_digits_load(void) {
    for (uint32_t g = 0; g < 16; ++g) {
        volatile uint16_t* t = OBJECT_TILE(PICTURE_DIGIT_TILE + g);
        for (uint32_t y = 0; y < 8; ++y) {
            // The glyph fills rows 1-5 and columns 1-3 of the tile, which leaves a gap between
            // neighbouring digits. A row of 6 sets x = 1 and 2, so lo becomes 0x0110.
            const uint32_t row = (y >= 1 && y <= 5) ? glyph_rows[g][y - 1] : 0;
            uint16_t lo = 0;
            for (uint32_t x = 1; x < 4; ++x)
                if ((row >> (3 - x)) & 1) lo |= (uint16_t)(1u << (x * 4));
            t[y * 2] = lo;
            t[y * 2 + 1] = 0;
        }
    }
}

// The colour index of shape s at (px, py) of its 16x16 pixels: a disc, a diamond, a checker
// and a square.
static uint32_t shape_pixel(uint32_t s, int32_t px, int32_t py) {
    const int32_t dx = px - 8, dy = py - 8;
    const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const int inside = s == 0 ? dx * dx + dy * dy < 50 : s == 1 ? ax + ay < 8 : s == 2 ? ((px ^ py) & 4) != 0 : ax < 6 && ay < 6;
    // The remainder is taken before the 1 is added, so pixels inside get 1 to 15, never the
    // transparent 0.
    return inside ? 1 + (uint32_t)(px + py + (int32_t)s) % 15 : 0;
}

void picture_object_tiles(void) {
    // Tile t of a shape holds its quarter (t & 1, t >> 1); a halfword holds four pixels.
    for (uint32_t i = 0; i < 16 * 16; ++i) {
        // i counts halfwords: bit 0 is the half row, bits 1-3 the row, 4-5 the quarter, 6-7 the
        // shape. i = 91 is shape 1, top right quarter, pixels 12-15 of row 5. The quarters are
        // consecutive tiles, so the shapes need one-dimensional mapping.
        const uint32_t s = i >> 6, t = (i >> 4) & 3, row = (i >> 1) & 7, half = i & 1;
        uint16_t v = 0;
        for (uint32_t k = 0; k < 4; ++k)
            v |= (uint16_t)(shape_pixel(s, (int32_t)((t & 1) * 8 + half * 4 + k), (int32_t)((t >> 1) * 8 + row)) << (k * 4));
        OBJECT_TILE(PICTURE_SHAPE_TILE + s * 4 + t)[row * 2 + half] = v;
    }
}

void picture_hide_objects(void) {
    for (uint32_t i = 0; i < 128; ++i) {
        // Bit 9 without bit 8 (affine) switches an object off.
        OAM[4 * i] = 0x0200;
        OAM[4 * i + 1] = 0;
        OAM[4 * i + 2] = 0;
        OAM[4 * i + 3] = 0;
    }
}

void picture_show_hex(uint32_t row, uint32_t value) {
    volatile uint16_t* o = OAM + 4 * (PICTURE_DIGIT_OBJECT + 8 * row);
    for (uint32_t i = 0; i < 8; ++i, o += 4) {
        o[0] = (uint16_t)(4 + 8 * row);
        o[1] = (uint16_t)(4 + 8 * i);
        // The highest nibble comes first: for 0x1A2B3C4D and i = 1 the shift is 24, the digit 10
        // and the tile 522.
        o[2] = (uint16_t)((PICTURE_DIGIT_TILE + ((value >> (28 - 4 * i)) & 15)) | 15u << 12);
    }
}

void picture_text_tiles(volatile uint16_t* at, uint32_t count, uint32_t seed) {
    for (uint32_t t = 0; t < count; ++t)
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; x += 4) {
                uint16_t v = 0;
                for (uint32_t k = 0; k < 4; ++k) {
                    const int32_t px = (int32_t)(x + k) - 4, py = (int32_t)y - 4;
                    // Odd tiles get stripes in colours 1-8, even ones rings in 1-14; without a 0,
                    // these tiles have no transparent pixel.
                    const uint32_t c = (t & 1) ? 1 + ((x + k + y + t + seed) & 7) : 1 + (uint32_t)(px * px + py * py + (int32_t)(t + seed)) % 14;
                    v |= (uint16_t)(c << (k * 4));
                }
                at[t * 16 + y * 2 + x / 4] = v;
            }
}

void picture_text_map(volatile uint16_t* map, uint32_t tiles, uint32_t seed) {
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            // tiles must be 1 to 1024: 0 divides by zero, and more would spill from the ten tile
            // bits into the flip bit.
            const uint32_t tile = (x * 3 + y * 5 + seed) % tiles;
            map[y * 32 + x] = (uint16_t)(tile | (((x ^ seed) & 1) << 10) | (((x + y) >> 2 & 7) << 12));
        }
}

void picture_affine_tiles(volatile uint16_t* at, uint32_t count, uint32_t seed) {
    for (uint32_t t = 0; t < count; ++t)
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; x += 2) {
                const uint32_t a = 1 + ((x * t + y + seed) & 63), b = 1 + (((x + 1) ^ y) * (t + 1) & 127);
                at[t * 32 + y * 4 + x / 2] = (uint16_t)(a | b << 8);
            }
}

void picture_affine_map(volatile uint16_t* map, uint32_t side, uint32_t tiles, uint32_t seed) {
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; x += 2) {
            const uint32_t a = (x + y * 7 + seed) % tiles, b = (x * 5 + y + seed) % tiles;
            // A map entry is one byte, so tiles must be 1 to 256 and side even.
            map[(y * side + x) / 2] = (uint16_t)(a | b << 8);
        }
}

// A division per row, not per pixel: per pixel, the start-up would last dozens of frames.
void picture_bitmap3(uint32_t seed) {
    volatile uint16_t* p = (volatile uint16_t*)0x06000000;
    for (uint32_t y = 0; y < 160; ++y) {
        const uint32_t fifth = y / 5;
        // For y = 20 this starts at 1 with 8 left over; four pixels later twelfth turns 2, which
        // is (4 + 20) / 12.
        uint32_t twelfth = y / 12, left = y % 12;  // (x + y) / 12 and its remainder at x = 0
        for (uint32_t x = 0; x < 240; ++x) {
            p[y * 240 + x] = RGB5(((x >> 3) + seed) & 31, fifth & 31, twelfth & 31);
            if (++left == 12) ++twelfth, left = 0;
        }
    }
}

void picture_bitmap4(uint32_t page, uint32_t seed) {
    volatile uint16_t* p = (volatile uint16_t*)(0x06000000u + 0xA000u * page);
    for (uint32_t y = 0; y < 160; ++y)
        for (uint32_t x = 0; x < 240; x += 2) {
            const int32_t dx = (int32_t)x - 120, dy = (int32_t)y - 80;
            const uint32_t r = (uint32_t)(dx * dx + dy * dy) >> (6 + page);
            p[(y * 240 + x) / 2] = (uint16_t)((1 + ((r + seed) & 127)) | (1 + ((r + x / 16) & 127)) << 8);
        }
}

// shadow must be word-aligned and hold count entries, 1 to 128, and no fewer than four per
// parameter set written: affine = 1 already stores into the fourth halfwords of entries 0 to 3.
void picture_move_objects(uint16_t* shadow, uint32_t count, uint32_t affine, uint32_t frame) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t x = (i * 41 + frame * (1 + (i & 3))) & 0x1FF;
        const uint32_t y = (8 + i * 19 + frame * (1 + (i >> 3 & 1))) & 0xFF;
        const uint32_t blend = (i % 5) == 0 ? 0x0400u : 0;
        uint16_t* o = shadow + 4 * i;
        if (i < affine) {
            o[0] = (uint16_t)(y | 0x0100u | blend);
            o[1] = (uint16_t)(x | 0x4000u | (i & 3) << 9);
        } else {
            o[0] = (uint16_t)(y | blend);
            o[1] = (uint16_t)(x | 0x4000u | (i & 8) << 9);
        }
        o[2] = (uint16_t)((PICTURE_SHAPE_TILE + (i & 3) * 4) | (i & 3) << 10 | (i % 15) << 12);
    }
    for (uint32_t g = 0; g < 4 && g < affine; ++g) {
        // s runs a quarter period ahead of c. At frame 0, set 0 has c = 0, s = 256 and scale =
        // 256: a quarter turn at full size. The scale swings between 128 and 384, and a larger one
        // shrinks the object, as the parameters map screen to picture.
        const int32_t c = picture_sine(frame * (g + 1)), s = picture_sine(frame * (g + 1) + 64);
        const int32_t scale = 256 + picture_sine(frame * 3 + g * 40) / 2;
        shadow[4 * (4 * g) + 3] = (uint16_t)((c * scale) >> 8);
        shadow[4 * (4 * g + 1) + 3] = (uint16_t)((-s * scale) >> 8);
        shadow[4 * (4 * g + 2) + 3] = (uint16_t)((s * scale) >> 8);
        shadow[4 * (4 * g + 3) + 3] = (uint16_t)((c * scale) >> 8);
    }
    REG_DMA3SAD = (uint32_t)shadow;
    REG_DMA3DAD = 0x07000000u;
    // This write starts the transfer, so both addresses must be set before it. An entry is two
    // words, so 32 objects take 64; a count of 0 would mean 65536 words.
    REG_DMA3CNT = 0x84000000u | (count * 2);  // 32-bit words, now
}
