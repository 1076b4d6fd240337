// The I/O unit's write capture ring.
#include <cstring>
#include <new>

#include "gba/gba_io.h"

namespace gba {

// Record numbers count from the last reset: after 0x40005 writes the oldest one kept is 5.
uint64_t MmioCapture::oldest() const {
    if (!enabled_ || written_ < kMmioCapCapacity) return 0;
    return written_ - kMmioCapCapacity;
}

uint64_t MmioCapture::query(uint64_t start, uint64_t max, MmioCapEntry* out, uint64_t& first) const {
    first = start;
    if (!enabled_ || !ring_ || max == 0 || !out) return 0;
    const uint64_t from = oldest();
    first = start > from ? start : from;
    if (first >= written_) return 0;
    const uint64_t count = max < written_ - first ? max : written_ - first;
    // The capacity is a power of two, so the mask turns a record number into its slot: 0x40005 is
    // in slot 5.
    for (uint64_t i = 0; i < count; ++i) out[i] = ring_[(first + i) & (kMmioCapCapacity - 1)];
    return count;
}

// An allocated ring is kept and zeroed for reuse, even when capture is turned off.
void MmioCapture::reset(bool enabled) {
    enabled_ = enabled;
    written_ = 0;
    if (ring_) std::memset(ring_.get(), 0, sizeof(MmioCapEntry) * kMmioCapCapacity);
}

void MmioCapture::record(const MmioCapEntry& entry) {
    if (!ring_) {
        // Eight megabytes only once a run asks for the capture; without them nothing is kept.
        ring_.reset(new (std::nothrow) MmioCapEntry[kMmioCapCapacity]());
        // written_ hasn't moved, so the next write tries the allocation again.
        if (!ring_) return;
    }
    ring_[written_ & (kMmioCapCapacity - 1)] = entry;
    written_ += 1;
}

// The enabled check sits here, as record stores whatever it is given.
void GbaIo::capture(uint32_t offset, uint32_t value, uint32_t size) {
    if (!write_capture.enabled()) return;
    write_capture.record(MmioCapEntry{guest_cycles(), 0x04000000u + offset, value, size, guest_pc()});
}

} // namespace gba
