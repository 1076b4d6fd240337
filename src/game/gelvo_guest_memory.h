#pragma once
// Bounded reads of guest memory for the game layer. The game's pointers, sizes and offsets are
// outside input: every range is checked in 64-bit arithmetic against the one host array it must
// lie in before a byte is touched.
#include <cstdint>

#include "common/bytes.h"

namespace gba {
class GbaBus;
}

namespace gelvo::guest {

constexpr uint32_t kEwramBase = 0x02000000;
constexpr uint32_t kIwramBase = 0x03000000;
constexpr uint32_t kRomBase = 0x08000000;

// Regions a guest range may resolve into, tried in this order.
enum Regions : unsigned { kEwram = 1, kIwram = 2, kRom = 4 };

inline constexpr auto& le16 = tolvane::load_le16;
inline constexpr auto& le32 = tolvane::load_le32;

// Host pointer to `size` bytes at guest `address`, or null unless the whole range lies inside
// one of the allowed regions (EWRAM, then IWRAM, then the loaded ROM image).
const uint8_t* resolve(const gba::GbaBus& bus, uint32_t address, uint64_t size, unsigned regions);

// Little-endian values at a guest address; 0 when the value does not lie inside IWRAM.
uint16_t iwram16(const gba::GbaBus& bus, uint32_t address);
uint32_t iwram32(const gba::GbaBus& bus, uint32_t address);

// A 16-bit I/O register from the 1 KiB register store; 0 past its end.
inline uint16_t io16(const uint8_t* io, uint32_t offset) { return offset + 1 < 1024 ? le16(io + offset) : 0; }

// Tilemap entry of a text background with control word `cnt` at pixel (px, py) of its scroll
// space, by the console's addressing rule; an entry past the first 64 KiB of VRAM reads as 0.
uint16_t text_bg_entry(const uint8_t* vram, uint16_t cnt, uint32_t px, uint32_t py);

// Entry (column, row) of the 32x32 screen block `block` (0..31); always inside VRAM.
inline uint16_t screen_block_entry(const uint8_t* vram, uint32_t block, uint32_t column, uint32_t row) {
    return le16(vram + (block & 31) * 2048 + 2 * (32 * (row & 31) + (column & 31)));
}

} // namespace gelvo::guest
