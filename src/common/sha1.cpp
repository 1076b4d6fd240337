/*
 * Computes SHA-1 over input that arrives in pieces of any length. Bytes short of a 64-byte block
 * wait in the pending buffer until a later update fills it or finish pads it. Full blocks go
 * through a block function picked at each call, native or portable, which folds them into the five
 * state words. The total length is counted along the way because the padding ends with it.
 */
#include "common/sha1.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

namespace gba {
namespace sha1_detail {
namespace {

// n must be 1 to 31, since a shift by 32 is undefined; the rounds use 1, 5 and 30.
constexpr uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// SHA-1 reads its words most significant byte first, so the bytes 01 02 03 04 give 0x01020304.
constexpr uint32_t load_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

constexpr uint32_t choose(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
constexpr uint32_t parity(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
constexpr uint32_t majority(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }

// Word i of the schedule, kept in a ring of sixteen: the first sixteen come from the block,
// each later one replaces the word sixteen before it.
#define TOLVANE_SHA1_WORD(i)                                                                                           \
    ((i) < 16 ? (w[(i)] = load_be32(block + 4 * (i)))                                                                  \
              : (w[(i) & 15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1)))

// One round; the caller rotates the roles of a..e instead of moving the values.
#define TOLVANE_SHA1_ROUND(a, b, c, d, e, f, k, i)                                                                     \
    do {                                                                                                               \
        e += rol(a, 5) + (f) + (k) + TOLVANE_SHA1_WORD(i);                                                             \
        b = rol(b, 30);                                                                                                \
    } while (0)

// Five rounds with the roles rotated back to where they started.
#define TOLVANE_SHA1_FIVE(F, k, i)                                                                                     \
    do {                                                                                                               \
        TOLVANE_SHA1_ROUND(a, b, c, d, e, F(b, c, d), k, (i) + 0);                                                     \
        TOLVANE_SHA1_ROUND(e, a, b, c, d, F(a, b, c), k, (i) + 1);                                                     \
        TOLVANE_SHA1_ROUND(d, e, a, b, c, F(e, a, b), k, (i) + 2);                                                     \
        TOLVANE_SHA1_ROUND(c, d, e, a, b, F(d, e, a), k, (i) + 3);                                                     \
        TOLVANE_SHA1_ROUND(b, c, d, e, a, F(c, d, e), k, (i) + 4);                                                     \
    } while (0)

void compress(uint32_t h[5], const uint8_t* block) {
    // Each schedule word is made as its round runs, so the rounds must go in order. Word 16
    // replaces w[0], from w[13], w[8], w[2] and the old w[0].
    uint32_t w[16];
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
#pragma GCC unroll 4
    for (int i = 0; i < 20; i += 5) TOLVANE_SHA1_FIVE(choose, 0x5A827999u, i);
#pragma GCC unroll 4
    for (int i = 20; i < 40; i += 5) TOLVANE_SHA1_FIVE(parity, 0x6ED9EBA1u, i);
#pragma GCC unroll 4
    for (int i = 40; i < 60; i += 5) TOLVANE_SHA1_FIVE(majority, 0x8F1BBCDCu, i);
#pragma GCC unroll 4
    for (int i = 60; i < 80; i += 5) TOLVANE_SHA1_FIVE(parity, 0xCA62C1D6u, i);
    // Adding the working values to the old state, rather than storing them, chains this block to
    // those before it.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

#undef TOLVANE_SHA1_FIVE
#undef TOLVANE_SHA1_ROUND
#undef TOLVANE_SHA1_WORD

// Asked at every call (a test of a word the C library filled in at start-up), so that no
// state is kept.
BlockFn blocks_fn() {
    const BlockFn native = native_blocks();
    return native ? native : portable_blocks;
}

} // namespace

void portable_blocks(uint32_t state[5], const uint8_t* data, std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i) compress(state, data + 64 * i);
}

} // namespace sha1_detail

void Sha1::update(const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || size == 0) return;
    total_ += size;
    // Older bytes must be hashed first, so the pending block is filled before input is hashed
    // directly. With 60 bytes waiting and 10 arriving, 4 complete the block and 6 become the new
    // remainder.
    if (pending_size_) {
        const std::size_t take = std::min(size, sizeof pending_ - pending_size_);
        std::memcpy(pending_ + pending_size_, p, take);
        pending_size_ += take;
        p += take;
        size -= take;
        if (pending_size_ < sizeof pending_) return;
        sha1_detail::blocks_fn()(state_, pending_, 1);
        pending_size_ = 0;
    }
    const std::size_t whole = size / 64;
    if (whole) sha1_detail::blocks_fn()(state_, p, whole);
    pending_size_ = size % 64;
    if (pending_size_) std::memcpy(pending_, p + 64 * whole, pending_size_);
}

// Leaves the object in its initial state, so it can hash another message; a second finish straight
// after gives the digest of empty input.
Sha1Digest Sha1::finish() {
    uint8_t tail[128] = {};
    std::memcpy(tail, pending_, pending_size_);
    tail[pending_size_] = 0x80;
    // The 0x80 byte and the 8-byte length must fit after the data: 55 + 1 + 8 is exactly 64, so 56
    // waiting bytes need a second block.
    const std::size_t blocks = pending_size_ <= 55 ? 1 : 2;
    const uint64_t bits = total_ * 8;
    // The bit count is stored big-endian at the very end; a 3-byte message puts 24 in tail[63].
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
    sha1_detail::blocks_fn()(state_, tail, blocks);
    Sha1Digest d;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) d.bytes[std::size_t(4 * i + j)] = uint8_t(state_[i] >> (24 - 8 * j));
    *this = Sha1();
    return d;
}

std::string Sha1Digest::hex() const { return tolvane::hex_lower(bytes.data(), bytes.size()); }

// Null data gives the digest of an empty message, whatever the size.
Sha1Digest sha1(const void* data, uint64_t size) {
    Sha1 h;
    if (data) h.update(data, std::size_t(size));
    return h.finish();
}

// Folds ASCII letters only, so hexadecimal digests match in either case whatever the locale.
bool digest_text_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

const char* sha1_implementation() {
    return sha1_detail::blocks_fn() == sha1_detail::portable_blocks ? "portable" : "x86 SHA extensions";
}

} // namespace gba
