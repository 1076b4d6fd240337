/*
 * Wraps the shared SHA-1 and hex helpers in C-linkage functions that write into caller-supplied
 * buffers.
 */
#include "launcher/model/sha1.h"

#include <cstring>

#include "common/sha1.h"
#include "common/text.h"

namespace tolvane::launcher {

extern "C" void quarnui_sha1_compute(const void* data, uint64_t size, uint8_t out[20]) {
    const gba::Sha1Digest d = gba::sha1(data, size);
    std::memcpy(out, d.bytes.data(), d.bytes.size());
}

extern "C" void quarnui_sha1_hex(const uint8_t digest[20], char* out) {
    const std::string hex = tolvane::hex_lower(digest, 20);
    // The + 1 copies the terminating NUL: 20 digest bytes give 40 digits, so 41 bytes are written.
    std::memcpy(out, hex.c_str(), hex.size() + 1);
}

} // namespace tolvane::launcher
