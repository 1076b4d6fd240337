#include "common/crc32.h"

#include <array>

namespace tolvane {
namespace {

constexpr std::array<uint32_t, 256> make_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> kTable = make_table();

} // namespace

uint32_t crc32_update(uint32_t state, const void* data, uint64_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint64_t i = 0; i < size; ++i) state = kTable[(state ^ p[i]) & 0xFF] ^ (state >> 8);
    return state;
}

uint32_t crc32(const void* data, uint64_t size) {
    if (!data || size == 0) return 0;
    return crc32_update(0xFFFFFFFFu, data, size) ^ 0xFFFFFFFFu;
}

} // namespace tolvane
