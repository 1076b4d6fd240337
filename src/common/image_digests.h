#pragma once
// The SHA-1 and CRC-32 of one image, both taken in one pass over it.
#include <cstdint>

#include "common/crc32.h"
#include "common/sha1.h"

namespace tolvane {

struct ImageDigests {
    gba::Sha1Digest sha1;
    uint32_t crc32 = 0;
};

ImageDigests image_digests(const void* data, uint64_t size);

} // namespace tolvane
