/*
 * Computes a SHA-1 digest in one call and formats a digest as hex; digest_blocks gets the input,
 * the five state words and sha1_block as the step to apply.
 */
#include "launcher/sha1.h"

#include "launcher/digest_pad.h"

using namespace quarnui_detail;

namespace {

void sha1_block(uint32_t* h, const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    // Must run upwards: w[i] needs words as recent as w[i - 3].
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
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
        uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    // Adding to the old state, rather than replacing it, chains this block to those before it.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

} // namespace

extern "C" void quarnui_sha1_compute(const void* data, uint64_t size, uint8_t out[20]) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    digest_blocks(data, size, h, sha1_block);
    for (int i = 0; i < 5; ++i) store_be32(out + 4 * i, h[i]);
}

// out needs 41 bytes: two lowercase digits per byte, high half first (0x3A gives "3a"), then the
// terminator.
extern "C" void quarnui_sha1_hex(const uint8_t digest[20], char* out) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[40] = '\0';
}
