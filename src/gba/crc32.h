#pragma once
// CRC-32 of ISO-HDLC / IEEE 802.3 (reflected 0xEDB88320, init and final complement).
#include <cstdint>

namespace gba {

uint32_t crc32(const void* data, uint64_t size);

} // namespace gba
