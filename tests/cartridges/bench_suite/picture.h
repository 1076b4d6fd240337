// Picture helpers of the suite cartridges: palettes, tiles, maps, bitmaps and objects. Object
// tiles start at tile 512 (0x06014000), which every mode can show, the bitmap modes included.
#pragma once
#include <stdint.h>

#define DISPCNT_OBJ_1D 0x0040u
#define DISPCNT_BG(n) (0x0100u << (n))
#define DISPCNT_OBJ 0x1000u
#define DISPCNT_WIN0 0x2000u

// Tile addresses: character block c, tile t (4-bit tiles); screen block s.
#define CHAR_BLOCK(c) ((volatile uint16_t*)(0x06000000u + 0x4000u * (c)))
#define SCREEN_BLOCK(s) ((volatile uint16_t*)(0x06000000u + 0x800u * (s)))
#define OBJECT_TILE(t) ((volatile uint16_t*)(0x06010000u + 32u * (t)))

enum { PICTURE_DIGIT_TILE = 512, PICTURE_SHAPE_TILE = 528, PICTURE_DIGIT_OBJECT = 112 };

// -256..256 over a period of 256 steps: a parabola per half wave, no table and no division.
int32_t picture_sine(uint32_t phase);
// Background banks 0-15 and object banks 0-14 as colour ramps that the seed varies; object bank
// 15 holds the digits' white.
void picture_palettes(uint32_t seed);
// The hexadecimal digits as object tiles 512-527, and four 16x16 shapes as tiles 528-543.
void picture_object_tiles(void);
// Every object entry hidden, affine parameters zero.
void picture_hide_objects(void);
// Eight digit objects on row 0 or 1 (objects 112-127) show the value.
void picture_show_hex(uint32_t row, uint32_t value);
void picture_digits_load(void);
// 4-bit tiles of stripes and rings, and a 32x32 text map of them over palette banks 0-7.
void picture_text_tiles(volatile uint16_t* at, uint32_t count, uint32_t seed);
void picture_text_map(volatile uint16_t* map, uint32_t tiles, uint32_t seed);
// 8-bit tiles and an affine map of side x side tiles (written as halfwords, as video memory needs).
void picture_affine_tiles(volatile uint16_t* at, uint32_t count, uint32_t seed);
void picture_affine_map(volatile uint16_t* map, uint32_t side, uint32_t tiles, uint32_t seed);
// Mode 3's picture: bands of colour; mode 4's page (0 or 1): index rings.
void picture_bitmap3(uint32_t seed);
void picture_bitmap4(uint32_t page, uint32_t seed);
// Objects 0..count-1 on their own paths at the frame, 16x16 shapes; the first `affine` of them
// rotate and scale through parameter sets 0-3. Then copied into the object memory by DMA.
void picture_move_objects(uint16_t* shadow, uint32_t count, uint32_t affine, uint32_t frame);
