#pragma once
// Page mapper for cartridges larger than the 32 MiB window: 512-byte pages of the image are
// mapped into the window's first 8 KiB under control of four registers.
#include <cstdint>

#include "gba/snapshot_codec.h"

namespace gba {

class GbaMatrixMemory {
public:
    static constexpr uint64_t kWindowSize = 0x2000000;  // 32 MiB
    static constexpr uint32_t kMappedSize = 0x2000;     // 8 KiB mapped area
    static constexpr uint32_t kPageSize = 0x200;
    static constexpr uint32_t kPayloadSize = 97;

    // Whether an image gets the mapper: above 32 MiB, its game code starting with 'M'.
    static bool maps(const uint8_t* image, uint64_t size) {
        return image && size > kWindowSize && image[0xAC] == 'M';
    }
    // Enables the mapper for images that get it.
    void configure(const uint8_t* image, uint64_t size);
    // Power-on mapping when enabled, else the disabled state.
    void reset();
    // Cartridge offset -> image offset; false when the range does not lie inside the image.
    bool translate(uint64_t offset, uint64_t length, uint64_t* out) const {
        if (length == 0 || !out) return false;
        if (enabled && offset < kMappedSize) offset = (offset & (kPageSize - 1)) + pages[offset >> 9];
        if (offset > image_size || length > image_size - offset) return false;
        *out = offset;
        return true;
    }
    static bool is_register_address(uint32_t address) { return (address & 0x1FFFF00u) == 0x800100u; }

    void write16(uint32_t address, uint16_t value);
    void write32(uint32_t address, uint32_t value);
    void write_register(uint32_t index, uint32_t value);
    void remap();

    void serialize(tolvane::debug::SnapshotWriter& w) const;
    // Checks every field against the mapper's limits; a bad payload changes nothing and
    // clears r.ok.
    void deserialize(tolvane::debug::SnapshotReader& r);

    bool enabled = false;
    uint64_t image_size = 0;
    uint32_t command = 0;
    uint32_t source = 0;
    uint32_t destination = 0;
    uint32_t size = 0x1000;
    uint32_t map_count = 0;
    uint32_t extent = 0;
    uint32_t pages[16] = {};

private:
    void set_disabled();
    void set_power_on();
};

} // namespace gba
