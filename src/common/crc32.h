#pragma once
// CRC-32 of ISO-HDLC / IEEE 802.3 (reflected 0xEDB88320, initial and final complement).
#include <cstdint>

namespace tolvane {

uint32_t crc32(const void* data, uint64_t size);
// The running register without the initial and final complement, for checksums built in
// pieces (PNG chunks) or used raw.
uint32_t crc32_update(uint32_t state, const void* data, uint64_t size);

namespace crc32_detail {
using Update = uint32_t (*)(uint32_t state, const uint8_t* data, uint64_t size);
// Eight bytes a step through tables; any length.
uint32_t table_update(uint32_t state, const uint8_t* data, uint64_t size);
// The CPU's carry-less multiply, for 64 bytes or more, or nullptr where there is none.
Update native_update();
} // namespace crc32_detail

} // namespace tolvane
