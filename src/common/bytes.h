#pragma once
// Little-endian loads and stores of byte buffers (the console's byte order, and that of every
// file format here), and hexadecimal digit values.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tolvane {

constexpr uint16_t load_le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
constexpr uint32_t load_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
constexpr uint64_t load_le64(const uint8_t* p) { return uint64_t(load_le32(p)) | uint64_t(load_le32(p + 4)) << 32; }

constexpr void store_le16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
constexpr void store_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
constexpr void store_le64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// 0-15 for a hexadecimal digit of either case, -1 for anything else.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The first place the n bytes of `pattern` stand in the size bytes of `data`, or nullptr. The
// scan for the pattern's first byte runs at the C library's memchr speed, for searches over a
// whole cartridge image.
inline const uint8_t* find_bytes(const uint8_t* data, std::size_t size, const uint8_t* pattern, std::size_t n) {
    if (n == 0) return data;
    if (!data || size < n) return nullptr;
    const uint8_t* const last = data + (size - n);
    for (const uint8_t* p = data; p <= last; ++p) {
        p = static_cast<const uint8_t*>(std::memchr(p, pattern[0], std::size_t(last - p) + 1));
        if (!p) return nullptr;
        if (std::memcmp(p + 1, pattern + 1, n - 1) == 0) return p;
    }
    return nullptr;
}

} // namespace tolvane
