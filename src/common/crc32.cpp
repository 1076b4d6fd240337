#include "common/crc32.h"

#include <array>

#include "common/bytes.h"

namespace tolvane {
namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// Table k gives the register's change for a byte followed by k zero bytes, so eight bytes
// are folded in with eight look-ups at once.
constexpr Tables make_tables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < t.size(); ++k)
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = make_tables();

} // namespace

namespace crc32_detail {

uint32_t table_update(uint32_t state, const uint8_t* p, uint64_t size) {
    const auto& t = kTables;
    for (; size >= 8; size -= 8, p += 8) {
        const uint32_t lo = load_le32(p) ^ state, hi = load_le32(p + 4);
        state = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
                t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; size; --size, ++p) state = t[0][(state ^ *p) & 0xFF] ^ (state >> 8);
    return state;
}

} // namespace crc32_detail

uint32_t crc32_update(uint32_t state, const void* data, uint64_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p) return state;
    // Short runs (PNG chunk headers, small records) stay with the tables.
    if (size >= 256)
        if (const crc32_detail::Update native = crc32_detail::native_update()) return native(state, p, size);
    return crc32_detail::table_update(state, p, size);
}

uint32_t crc32(const void* data, uint64_t size) {
    if (!data || size == 0) return 0;
    return crc32_update(0xFFFFFFFFu, data, size) ^ 0xFFFFFFFFu;
}

} // namespace tolvane
