/*
 * Computes SHA-1 over a byte range in one call, and turns digests into hex text or compares such
 * text. The five words in h are the only state carried from block to block, so blocks must be
 * compressed in message order. Full 64-byte blocks are read straight from the caller's memory;
 * only the tail is copied, to be padded.
 */
#include "gba/sha1.h"

#include <cstring>

namespace gba {
namespace {

// n must stay within 1 to 31: at 0 the right shift would be by 32, which is undefined.
inline uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void compress(uint32_t h[5], const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        // Assembling big-endian words by shifts works on any host byte order and at any alignment.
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

} // namespace

std::string Sha1Digest::hex() const {
    static const char kDigits[] = "0123456789abcdef";
    std::string out(40, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    return out;
}

Sha1Digest sha1(const void* data, uint64_t size) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* p = static_cast<const uint8_t*>(data);
    // A null pointer hashes as the empty message, whatever size was passed.
    if (!p) size = 0;
    const uint64_t whole = size / 64;
    for (uint64_t i = 0; i < whole; ++i) compress(h, p + 64 * i);
    const uint64_t tail = size % 64;
    uint8_t buf[128] = {};
    if (tail) std::memcpy(buf, p + 64 * whole, std::size_t(tail));
    buf[tail] = 0x80;
    // The 0x80 marker and the 8-byte length need 9 bytes: a tail of 55 just fills 64, while 56
    // spills into a second block.
    const std::size_t total = tail <= 55 ? 64 : 128;
    const uint64_t bits = size * 8;
    // The bit count goes last, high byte first: 3 bytes of input give 24, so buf[63] is 0x18.
    for (int i = 0; i < 8; ++i) buf[total - 1 - i] = uint8_t(bits >> (8 * i));
    compress(h, buf);
    if (total == 128) compress(h, buf + 64);
    Sha1Digest d;
    for (int i = 0; i < 5; ++i) {
        d.bytes[4 * i] = uint8_t(h[i] >> 24);
        d.bytes[4 * i + 1] = uint8_t(h[i] >> 16);
        d.bytes[4 * i + 2] = uint8_t(h[i] >> 8);
        d.bytes[4 * i + 3] = uint8_t(h[i]);
    }
    return d;
}

// Folds only ASCII letters and does not check for hex digits; two empty texts compare equal.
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

} // namespace gba
