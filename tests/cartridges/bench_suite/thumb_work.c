// Thumb code from ROM: shift and logic sequences, checksums, bit loops, fixed-point products,
// byte searches and small sorts, over IWRAM and EWRAM data and tables in ROM.
#include "suite.h"

// Each round fills the words from a seed made of the round number and passes them through a chain
// of integer kernels, folding every returned value into one running checksum. Data flows from
// words to bytes, from bytes through the filter to samples, and from there to the running sums.
// All four arrays are rewritten before they are read, so nothing carries over between rounds. The
// order of calls is part of the result: the sort and the reversal change their input in place and
// therefore follow the kernels that read it unsorted.
enum { WORDS = 384, BYTES = 1024, HALVES = 256 };

static uint32_t words[WORDS];
static uint8_t bytes[BYTES];
WORK_EWRAM static int16_t samples[HALVES];
WORK_EWRAM static uint16_t sums[HALVES];

// CRC-16 (CCITT polynomial) a nibble at a time.
static const uint16_t crc16_nibbles[16] = {0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
                                           0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF};
static const int16_t taps[8] = {-3, 11, -29, 101, 101, -29, 11, -3};
static const uint8_t needle[3] = {0x5A, 0x3C, 0x0F};

// A state of 0 would stay 0 for the whole fill; the + 1 in the caller's seed avoids that for round
// 0. From s = 1 the first word is 0x00042021.
WORK_ROM_THUMB static uint32_t xorshift_fill(uint32_t* p, uint32_t n, uint32_t s) {
    for (uint32_t i = 0; i < n; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        p[i] = s;
    }
    return s;
}

WORK_ROM_THUMB static void spread_bytes(uint8_t* dst, const uint32_t* src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t w = src[i];
        dst[4 * i] = (uint8_t)w;
        dst[4 * i + 1] = (uint8_t)(w >> 9);
        dst[4 * i + 2] = (uint8_t)(w >> 18);
        // The fourth byte wraps round: bits 27-31 of w at the bottom, bits 0-2 on top, so
        // 0x80000001 gives 0x30.
        dst[4 * i + 3] = (uint8_t)(w >> 27 | w << 5);
    }
}

// Clearing the lowest set bit each time makes the inner loop run once per set bit, at most 20
// times under this mask.
WORK_ROM_THUMB static uint32_t population(const uint32_t* p, uint32_t n) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t v = p[i] & 0x0F0F0FFFu; v; v &= v - 1) ++total;
    return total;
}

WORK_ROM_THUMB static uint32_t adler(const uint8_t* p, uint32_t n) {
    uint32_t a = 1, b = 0;
    for (uint32_t i = 0; i < n; ++i) {
        a += p[i];
        // One subtraction is enough instead of a division: a byte adds at most 255 to a, and b and
        // a are both below 65521 when added.
        if (a >= 65521) a -= 65521;
        b += a;
        if (b >= 65521) b -= 65521;
    }
    return b << 16 | a;
}

WORK_ROM_THUMB static uint32_t crc16(const uint8_t* p, uint32_t n) {
    uint32_t c = 0xFFFF;
    for (uint32_t i = 0; i < n; ++i) {
        // The mask keeps c to 16 bits, so c >> 12 stays a valid index into the 16 entries.
        c = (c << 4 & 0xFFFF) ^ crc16_nibbles[(c >> 12) ^ (p[i] >> 4)];
        c = (c << 4 & 0xFFFF) ^ crc16_nibbles[(c >> 12) ^ (p[i] & 15)];
    }
    return c;
}

WORK_ROM_THUMB static uint32_t square_root(uint32_t v) {
    uint32_t root = 0, bit = 1u << 30;
    while (bit > v) bit >>= 2;
    // One result bit per pass, rounded down. For v = 10, bit 4 leaves v = 6 and root = 4, then bit
    // 1 leaves v = 1 and root = 3. A v of 0 skips the loop.
    while (bit) {
        if (v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

WORK_ROM_THUMB static uint32_t bit_reverse(uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i) {
        r = r << 1 | (v & 1);
        v >>= 1;
    }
    return r;
}

WORK_ROM_THUMB static uint32_t roots_and_reversals(const uint32_t* p, uint32_t n) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; i += 3) s += square_root(p[i] >> (i & 7)) ^ bit_reverse(p[i + 1]);
    return s;
}

// An 8-tap filter in Q7 over signed halfwords, with arithmetic shifts.
WORK_ROM_THUMB static uint32_t filter(int16_t* out, const uint8_t* in, uint32_t n) {
    uint32_t s = 0;
    // n counts input bytes and the window needs eight, so n - 7 samples come out: the caller's
    // HALVES + 7 fills exactly HALVES.
    for (uint32_t i = 0; i + 8 <= n; ++i) {
        int32_t acc = 0;
        for (uint32_t k = 0; k < 8; ++k) acc += ((int32_t)in[i + k] - 128) * taps[k];
        out[i] = (int16_t)(acc >> 7);
        s += (uint32_t)(acc >> 3) ^ i;
    }
    return s;
}

WORK_ROM_THUMB static uint32_t prefix_sums(uint16_t* out, const int16_t* in, uint32_t n) {
    uint16_t running = 0;
    for (uint32_t i = 0; i < n; ++i) {
        running = (uint16_t)(running + (uint16_t)in[i]);
        out[i] = running;
    }
    return running;
}

WORK_ROM_THUMB static uint32_t count_needles(const uint8_t* p, uint32_t n) {
    uint32_t found = 0, near = 0;
    for (uint32_t i = 0; i + 3 <= n; ++i) {
        if ((p[i] & 0xF0) != (needle[0] & 0xF0)) continue;
        ++near;
        if ((p[i + 1] ^ needle[1]) < 0x40 && (p[i + 2] & 0x0F) == needle[2]) ++found;
    }
    return found << 16 | near;
}

WORK_ROM_THUMB static uint32_t galois(uint32_t s, uint32_t steps) {
    // The negated low bit is an all-ones or zero mask, which saves a branch. A state of 0 would
    // never change, hence the caller's sum | 1.
    for (uint32_t i = 0; i < steps; ++i) s = (s >> 1) ^ ((0u - (s & 1)) & 0xD0000001u);
    return s;
}

WORK_ROM_THUMB static uint32_t rotations(const uint32_t* p, uint32_t n) {
    uint32_t s = 0x6A09E667u;
    for (uint32_t i = 0; i < n; ++i) s = suite_rotl(s ^ p[i], p[i]) + (s >> 3);
    return s;
}

// Insertion sort of each group of 24 bytes.
WORK_ROM_THUMB static uint32_t sort_groups(uint8_t* p, uint32_t n) {
    uint32_t moves = 0;
    // A tail shorter than 24 stays unsorted: 512 bytes make 21 groups and leave 8.
    for (uint32_t g = 0; g + 24 <= n; g += 24) {
        uint8_t* a = p + g;
        for (uint32_t i = 1; i < 24; ++i) {
            const uint8_t v = a[i];
            uint32_t j = i;
            while (j > 0 && a[j - 1] > v) {
                a[j] = a[j - 1];
                --j;
                ++moves;
            }
            a[j] = v;
        }
    }
    return moves;
}

WORK_ROM_THUMB static void reverse_words(uint32_t* p, uint32_t n) {
    // n must be at least 1, or j wraps to the largest index.
    for (uint32_t i = 0, j = n - 1; i < j; ++i, --j) {
        const uint32_t t = p[i];
        p[i] = p[j] ^ 0x55u;
        p[j] = t;
    }
}

void thumb_work_init(void) {}

WORK_ROM_THUMB uint32_t thumb_work_round(uint32_t round) {
    uint32_t sum = suite_mix(round, xorshift_fill(words, WORDS, round * 0x9E3779B9u + 1));
    spread_bytes(bytes, words, BYTES / 4);
    sum = suite_mix(sum, population(words, WORDS));
    sum = suite_mix(sum, adler(bytes, BYTES));
    sum = suite_mix(sum, crc16(bytes, BYTES / 2));
    sum = suite_mix(sum, roots_and_reversals(words, WORDS - 1));
    sum = suite_mix(sum, filter(samples, bytes, HALVES + 7));
    sum = suite_mix(sum, prefix_sums(sums, samples, HALVES));
    sum = suite_mix(sum, count_needles(bytes, BYTES));
    sum = suite_mix(sum, galois(sum | 1, 200 + (round & 63)));
    sum = suite_mix(sum, rotations(words, WORDS));
    sum = suite_mix(sum, sort_groups(bytes, BYTES / 2));
    reverse_words(words, WORDS);
    sum = suite_mix(sum, adler(bytes, BYTES / 2) ^ words[round % WORDS] ^ sums[round & (HALVES - 1)]);
    return sum;
}
