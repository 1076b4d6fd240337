#pragma once
// Message padding shared by the one-shot SHA digests: whole blocks are compressed in place
// from the caller's buffer, only the tail is copied into a fixed buffer on the stack.
#include <cstdint>
#include <cstring>

namespace tolvane::launcher {

namespace quarnui_detail {

template <typename Block, typename State>
void digest_blocks(const void* data, uint64_t size, State* state, Block block) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t whole = size / 64;
    for (uint64_t i = 0; i < whole; ++i) block(state, p + i * 64);
    uint8_t tail[128] = {};
    uint64_t rest = size % 64;
    if (rest) std::memcpy(tail, p + whole * 64, std::size_t(rest));
    tail[rest] = 0x80;
    std::size_t blocks = rest <= 55 ? 1 : 2;
    uint64_t bits = size * 8;
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
    for (std::size_t i = 0; i < blocks; ++i) block(state, tail + i * 64);
}

inline uint32_t load_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void store_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
inline uint32_t rotr(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

} // namespace quarnui_detail

} // namespace tolvane::launcher
