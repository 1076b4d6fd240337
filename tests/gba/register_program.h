#pragma once
// Register programs for the console's stepping tests: I/O writes at fixed CPU cycles, applied
// as the CPU would once the devices are caught up to them, and a hash to compare memory by.
#include <cstddef>
#include <cstdint>

#include "gba/gba_io.h"

namespace register_program {

struct Write {
    uint32_t at;  // CPU cycles from the start
    uint32_t offset;
    uint32_t value;
    int width;  // 2 or 4
};

inline void apply(gba::GbaIo& io, const Write& w) {
    if (w.width == 4) io.write32(w.offset, w.value);
    else io.write16(w.offset, uint16_t(w.value));
}

inline uint32_t fnv(const uint8_t* p, std::size_t n) {
    uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

} // namespace register_program
