/*
 * Splits a guest address into a region, chosen by its top byte, and an offset inside that region.
 * resolve_offset trusts the region it is given, so pass it what classify returned for the same
 * address.
 */
#include "gba/gba_memory.h"

namespace gba {

Region classify(uint32_t address) {
    if (address > 0x0FFFFFFF) return Region::OPENBUS;
    switch (address >> 24) {
    case 0x00: return address < kBiosSize ? Region::BIOS : Region::OPENBUS;
    case 0x01: return Region::OPENBUS;
    case 0x02: return Region::EWRAM;
    case 0x03: return Region::IWRAM;
    case 0x04: return Region::IO;
    case 0x05: return Region::PAL;
    case 0x06: return Region::VRAM;
    case 0x07: return Region::OAM;
    case 0x0E:
    case 0x0F: return Region::SAVE;
    default: return Region::ROM;
    }
}

// Power-of-two regions mirror by masking: 0x02040004 gives EWRAM offset 4. IO and SAVE are only
// rebased, so 0x04000400 gives 0x400, past the register file, and the caller must check the range.
uint32_t resolve_offset(uint32_t address, Region region) {
    switch (region) {
    case Region::BIOS: return address;
    case Region::EWRAM: return address & (kEwramSize - 1);
    case Region::IWRAM: return address & (kIwramSize - 1);
    case Region::IO: return address - 0x04000000;
    case Region::PAL: return address & (kPaletteSize - 1);
    case Region::VRAM: return vram_offset(address);
    case Region::OAM: return address & (kOamSize - 1);
    // The 32 MiB mask gives 0x08000000, 0x0A000000 and 0x0C000000 the same offset 0.
    case Region::ROM: return address & 0x1FFFFFF;
    case Region::SAVE: return address - 0x0E000000;
    default: return 0;
    }
}

const char* region_name(Region region) {
    switch (region) {
    case Region::BIOS: return "BIOS";
    case Region::EWRAM: return "EWRAM";
    case Region::IWRAM: return "IWRAM";
    case Region::IO: return "IO";
    case Region::PAL: return "PAL";
    case Region::VRAM: return "VRAM";
    case Region::OAM: return "OAM";
    case Region::ROM: return "ROM";
    case Region::SAVE: return "SAVE";
    case Region::OPENBUS: return "OPENBUS";
    case Region::UNKNOWN: return "UNKNOWN";
    }
    // Reached only by a value outside the enum.
    return "??";
}

} // namespace gba
