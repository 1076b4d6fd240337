#include "common/image_digests.h"

#include <algorithm>

namespace tolvane {

ImageDigests image_digests(const void* data, uint64_t size) {
    // Pieces small enough to stay in the cache between the two digests.
    constexpr uint64_t kPiece = 64 * 1024;
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p) size = 0;
    gba::Sha1 sha;
    uint32_t crc = 0xFFFFFFFFu;
    for (uint64_t at = 0; at < size; at += kPiece) {
        const uint64_t n = std::min(kPiece, size - at);
        sha.update(p + at, std::size_t(n));
        crc = crc32_update(crc, p + at, n);
    }
    ImageDigests d;
    d.sha1 = sha.finish();
    d.crc32 = size ? crc ^ 0xFFFFFFFFu : 0;
    return d;
}

} // namespace tolvane
