#pragma once
// Private to the I/O unit's sources: the neighbours it calls into and the DMA constants.
#include <cstdint>

#include "gba/gba_audio.h"
#include "gba/gba_io.h"
#include "gba/gba_ppu.h"

namespace gba::io_link {

// Per-channel address widths of the DMA controller (27 or 28 bits).
constexpr uint32_t kDmaSourceMask[4] = {0x07FFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF};
constexpr uint32_t kDmaDestMask[4] = {0x07FFFFFF, 0x07FFFFFF, 0x07FFFFFF, 0x0FFFFFFF};

inline uint32_t dma_base(int n) { return 0x0B0u + 12u * uint32_t(n); }

} // namespace gba::io_link
