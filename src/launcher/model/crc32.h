#pragma once
// The launcher's C name for the one-shot CRC-32 (IEEE 802.3, reflected; common/crc32.h).
#include <cstdint>

namespace tolvane::launcher {

extern "C" uint32_t quarnui_crc32_compute(const void* data, uint64_t size);

} // namespace tolvane::launcher
