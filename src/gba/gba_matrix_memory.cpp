/*
 * Shows 512-byte pages of a large cartridge image in the first 8 KiB of its window, through a
 * table that translate consults for offsets below that limit. Writes to source, destination and
 * size only latch values; the table changes when a command of 1 or 0x11 reaches remap, so the
 * other three must be set first. Snapshots carry the table as well as the registers, because it is
 * the sum of earlier commands and the latest values can't rebuild it.
 */
#include "gba/gba_matrix_memory.h"

#include <algorithm>

namespace gba {
namespace {

// Slots 8-15 are what remap would build from set_power_on's source 0x200, destination 0x1000 and
// size 0x1000.
constexpr uint32_t kPowerOnPages[16] = {0x000, 0x200, 0x400, 0x600, 0x800, 0xA00, 0xC00, 0xE00,
                                        0x200, 0x400, 0x600, 0x800, 0xA00, 0xC00, 0xE00, 0x1000};
// Highest page origin a mapping can produce: the largest source plus the last page offset.
constexpr uint32_t kMaxPageOrigin = 0x3FFFFFF + 0x1E00;

} // namespace

// image_size is left alone: translate checks ranges against it even with the mapper off.
void GbaMatrixMemory::set_disabled() {
    enabled = false;
    command = 0;
    source = 0;
    destination = 0;
    size = 0x1000;
    map_count = 0;
    extent = 0;
    std::fill(std::begin(pages), std::end(pages), 0u);
}

void GbaMatrixMemory::set_power_on() {
    enabled = true;
    command = 0;
    source = 0x200;
    destination = 0x1000;
    size = 0x1000;
    map_count = 0;
    extent = 0x1200;
    std::copy(std::begin(kPowerOnPages), std::end(kPowerOnPages), pages);
}

void GbaMatrixMemory::configure(const uint8_t* image, uint64_t image_bytes) {
    image_size = image_bytes;
    if (maps(image, image_bytes)) {
        set_power_on();
    } else {
        set_disabled();
    }
}

void GbaMatrixMemory::reset() {
    if (enabled) {
        set_power_on();
    } else {
        set_disabled();
    }
}

void GbaMatrixMemory::remap() {
    // Destination and size must be multiples of 0x200 no higher than 0x1E00, so one command can't
    // cover all 8 KiB. A refused command leaves the table, extent and count as they were.
    if ((destination & ~0x1E00u) != 0 || (size & ~0x1E00u) != 0 || size == 0 || destination + size > kMappedSize) {
        return;
    }
    const uint32_t first = destination / kPageSize;
    const uint32_t last = (destination + size) / kPageSize;
    // Destination 0x400, size 0x600 and source 0x10000 give first 2 and last 5: slots 2 to 4 get
    // 0x10000, 0x10200 and 0x10400.
    for (uint32_t i = first; i < last; ++i) pages[i & 15] = source + kPageSize * (i - first);
    const uint64_t end = uint64_t(source) + size;
    extent = std::max<uint32_t>(extent, uint32_t(std::min<uint64_t>(end, 0xFFFFFFFFu)));
    map_count += 1;
}

void GbaMatrixMemory::write_register(uint32_t index, uint32_t value) {
    if (!enabled) return;
    switch (index) {
    case 0:
        command = value;
        if (value == 1 || value == 0x11) remap();
        break;
    case 1: source = value & 0x3FFFFFF; break;
    case 2: destination = value & 0x7FFFFF; break;
    case 3:
        if (value != 0) size = value << 9;
        break;
    default: break;
    }
}

void GbaMatrixMemory::write32(uint32_t address, uint32_t value) {
    if (!enabled || !is_register_address(address)) return;
    // The four registers repeat every 0x40 bytes; the words between the copies are ignored.
    const uint32_t sel = address & 0x3C;
    if (sel > 12) return;
    write_register(sel / 4, value);
}

void GbaMatrixMemory::write16(uint32_t address, uint16_t value) {
    if (!enabled || !is_register_address(address)) return;
    const uint32_t sel = address & 0x3C;  // bit 1 (upper half) selects the same register
    switch (sel) {
    case 0:
        command = (command & 0xFFFF0000u) | value;
        // The whole word is compared, so a high half left by an earlier write32 keeps a halfword 1
        // from mapping.
        if (command == 1 || command == 0x11) remap();
        break;
    case 4: source = (source & 0x3FF0000u) | value; break;
    case 8: destination = (destination & 0x7F0000u) | value; break;
    case 12:
        if (value != 0) size = uint32_t(value) * kPageSize;
        break;
    default: break;
    }
}

void GbaMatrixMemory::serialize(tolvane::debug::SnapshotWriter& w) const {
    w.flag(enabled);
    w.u64(image_size);
    w.u32(command);
    w.u32(source);
    w.u32(destination);
    w.u32(size);
    w.u32(map_count);
    w.u32(extent);
    for (uint32_t p : pages) w.u32(p);
}

void GbaMatrixMemory::deserialize(tolvane::debug::SnapshotReader& r) {
    if (r.remaining() < kPayloadSize) {
        // Consume what is there so the caller's cursor stays consistent, change nothing.
        r.cur = r.end;
        r.ok = false;
        return;
    }
    const bool saved_enabled = r.flag();
    const uint64_t saved_size = r.u64();
    // Fields are read into a separate object, so a failed check leaves the live mapper untouched.
    GbaMatrixMemory next;
    next.command = r.u32();
    next.source = r.u32();
    next.destination = r.u32();
    next.size = r.u32();
    next.map_count = r.u32();
    next.extent = r.u32();
    bool sane = next.source <= 0x3FFFFFF && next.destination <= 0x7FFFFF && (next.size & (kPageSize - 1)) == 0;
    for (uint32_t& p : next.pages) {
        p = r.u32();
        sane = sane && p <= kMaxPageOrigin;
    }
    if (!r.ok) return;
    if (!sane) {
        r.ok = false;
        return;
    }
    // A sound state from another image size, or one saved with the mapper off, still loads but
    // leaves it disabled.
    if (saved_enabled && saved_size == image_size && image_size > kWindowSize) {
        next.enabled = true;
        next.image_size = image_size;
        *this = next;
    } else {
        set_disabled();
    }
}

} // namespace gba
