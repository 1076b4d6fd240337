#include "common/sha1.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

namespace tolvane {
namespace {

inline uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void compress(uint32_t h[5], const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
               (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
    }
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

void compress_blocks(uint32_t h[5], const uint8_t* data, std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i) compress(h, data + 64 * i);
}

} // namespace

void Sha1::update(const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || size == 0) return;
    total_ += size;
    if (pending_size_) {
        const std::size_t take = std::min(size, sizeof pending_ - pending_size_);
        std::memcpy(pending_ + pending_size_, p, take);
        pending_size_ += take;
        p += take;
        size -= take;
        if (pending_size_ < sizeof pending_) return;
        compress_blocks(state_, pending_, 1);
        pending_size_ = 0;
    }
    const std::size_t whole = size / 64;
    if (whole) compress_blocks(state_, p, whole);
    pending_size_ = size % 64;
    if (pending_size_) std::memcpy(pending_, p + 64 * whole, pending_size_);
}

Sha1Digest Sha1::finish() {
    uint8_t tail[128] = {};
    std::memcpy(tail, pending_, pending_size_);
    tail[pending_size_] = 0x80;
    const std::size_t blocks = pending_size_ <= 55 ? 1 : 2;
    const uint64_t bits = total_ * 8;
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
    compress_blocks(state_, tail, blocks);
    Sha1Digest d;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) d.bytes[std::size_t(4 * i + j)] = uint8_t(state_[i] >> (24 - 8 * j));
    *this = Sha1();
    return d;
}

std::string Sha1Digest::hex() const { return hex_lower(bytes.data(), bytes.size()); }

Sha1Digest sha1(const void* data, uint64_t size) {
    Sha1 h;
    if (data) h.update(data, std::size_t(size));
    return h.finish();
}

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

} // namespace tolvane
