#pragma once
// The launcher's own one-shot CRC-32 (IEEE 802.3, reflected), kept apart from the console's.
#include <cstdint>

extern "C" uint32_t quarnui_crc32_compute(const void* data, uint64_t size);
