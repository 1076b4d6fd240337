/*
 * Computes a CRC-32 over one buffer in a single call, one lookup per byte in a shared 256-entry
 * table.
 */
#include "launcher/crc32.h"

#include <array>

namespace {

// Built once, thread-safely, on first use: background jobs may digest too.
const std::array<uint32_t, 256>& crc_table() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

} // namespace

extern "C" uint32_t quarnui_crc32_compute(const void* data, uint64_t size) {
    const auto& table = crc_table();
    const auto* p = static_cast<const uint8_t*>(data);
    // Starting from all ones makes leading zero bytes affect the result; with size 0 nothing is
    // read and ~c is 0.
    uint32_t c = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < size; ++i) c = (c >> 8) ^ table[(c ^ p[i]) & 0xFF];
    return ~c;
}
