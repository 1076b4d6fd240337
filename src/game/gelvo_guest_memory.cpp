/*
 * Maps guest addresses onto the bus's host arrays and reads little-endian values through them. The
 * IWRAM readers go through resolve, which applies one range check to each of the three regions;
 * the tilemap lookup works on VRAM directly and bounds its own offset.
 */
#include "game/gelvo_guest_memory.h"

#include "gba/gba_bus.h"

namespace gelvo::guest {

namespace {

const uint8_t* inside(const uint8_t* base, uint64_t region_size, uint64_t region_start, uint64_t address,
                      uint64_t size) {
    if (!base || address < region_start) return nullptr;
    const uint64_t offset = address - region_start;
    // Subtracting after the first test cannot wrap, while offset + size could: 4 bytes at offset
    // 32766 of a 32768-byte region compare 4 > 2 and fail.
    if (offset > region_size || size > region_size - offset) return nullptr;
    return base + offset;
}

} // namespace

const uint8_t* resolve(const gba::GbaBus& bus, uint32_t address, uint64_t size, unsigned regions) {
    const uint8_t* p = nullptr;
    if ((regions & kEwram) && (p = inside(bus.ewram, gba::kEwramSize, kEwramBase, address, size))) return p;
    if ((regions & kIwram) && (p = inside(bus.iwram, gba::kIwramSize, kIwramBase, address, size))) return p;
    if ((regions & kRom) && bus.rom && (p = inside(bus.rom, bus.rom_size, kRomBase, address, size))) return p;
    return nullptr;
}

uint16_t iwram16(const gba::GbaBus& bus, uint32_t address) {
    const uint8_t* p = resolve(bus, address, 2, kIwram);
    return p ? le16(p) : 0;
}

uint32_t iwram32(const gba::GbaBus& bus, uint32_t address) {
    const uint8_t* p = resolve(bus, address, 4, kIwram);
    return p ? le32(p) : 0;
}

uint16_t text_bg_entry(const uint8_t* vram, uint16_t cnt, uint32_t px, uint32_t py) {
    const bool wide = cnt & 0x4000, tall = cnt & 0x8000;
    px &= wide ? 511u : 255u;
    py &= tall ? 511u : 255u;
    // A 512x512 map keeps its lower half two blocks on, a 256x512 map one: pixel (256, 256) of the
    // former adds 3.
    uint32_t block = ((cnt >> 8) & 31u) + (px >= 256 ? 1u : 0u) + (py >= 256 ? (wide ? 2u : 1u) : 0u);
    const uint32_t offset = 2048 * block + 2 * (32 * ((py >> 3) & 31) + ((px >> 3) & 31));
    // Base block 31 plus 3 gives offset 69632, past the 64 KiB.
    if (offset + 1 > 0xFFFF) return 0;
    return le16(vram + offset);
}

} // namespace gelvo::guest
