/*
 * Gives the shared CRC-32 a C-linkage name by plain forwarding.
 */
#include "launcher/model/crc32.h"

#include "common/crc32.h"

namespace tolvane::launcher {

extern "C" uint32_t quarnui_crc32_compute(const void* data, uint64_t size) { return tolvane::crc32(data, size); }

} // namespace tolvane::launcher
