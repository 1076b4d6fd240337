#pragma once
// Address decoding shared by the bus and its tools: regions, mirroring, names, and the
// optional observer of guest memory traffic.
#include <cstdint>

#include "armv4t/bus.h"

namespace gba {

enum class Region : uint8_t {
    BIOS = 0,
    EWRAM = 1,
    IWRAM = 2,
    IO = 3,
    PAL = 4,
    VRAM = 5,
    OAM = 6,
    ROM = 7,
    SAVE = 8,
    OPENBUS = 9,
    UNKNOWN = 10,
};

constexpr uint32_t kBiosSize = 0x4000;
constexpr uint32_t kEwramSize = 0x40000;
constexpr uint32_t kIwramSize = 0x8000;
constexpr uint32_t kPaletteSize = 0x400;
constexpr uint32_t kVramSize = 0x18000;
constexpr uint32_t kOamSize = 0x400;
constexpr uint32_t kIoSize = 0x400;

Region classify(uint32_t address);
// Offset of the address inside its region, mirrors applied (0 for OPENBUS/UNKNOWN).
uint32_t resolve_offset(uint32_t address, Region region);
const char* region_name(Region region);

// VRAM offset after the 32 KiB object-tile mirror: 0x18000-0x1FFFF show 0x10000-0x17FFF.
inline uint32_t vram_offset(uint32_t address) {
    uint32_t off = address & 0x1FFFF;
    return off >= 0x18000 ? off - 0x8000 : off;
}

// Watches guest traffic. Nothing in the program installs one; when installed, work-RAM
// writes must go through the bus.
class BusWriteObserver {
public:
    // Region codes handed to on_bus_write.
    enum : uint8_t { kEwram = 0, kIwram = 1, kPalette = 2, kVram = 3, kOam = 4, kOther = 5 };

    virtual ~BusWriteObserver() = default;
    // True: the write is consumed and the bus does nothing more.
    virtual bool on_bus_write(uint8_t region, uint32_t offset, uint32_t address, uint8_t size, uint32_t old_value,
                              uint32_t new_value) = 0;
    virtual void on_bus_read(uint32_t address) { (void)address; }
};

// The console's memory system as the interpreter sees it; adds nothing of its own.
class MemoryBus : public armv4t::Bus {};

} // namespace gba
