// ARM code from ROM: block loads and stores (copies up and down, fills, transforms, sums),
// recursive calls that save many registers, calls with arguments on the stack, conditional
// execution, shifted operands and long multiplies.
#include "suite.h"

// Each round fills a buffer, transforms it into EWRAM, moves it up, transforms it back and feeds
// it to the recursive, stack-argument, conditional and multiply routines, folding every result
// into one checksum. The assembly loops test their count only after a whole step of 4, 6 or 8
// words, so WORDS must be a positive multiple of 24; 480 gives 120, 80 and 60 steps. Other targets
// use plain C loops with the same results.
enum { WORDS = 480 };

static uint32_t iw_a[WORDS];
// The 12 spare words are the room the block needs when it is moved up.
WORK_EWRAM static uint32_t ew_b[WORDS + 12];
WORK_EWRAM static int32_t ew_values[WORDS / 2];
static const uint32_t fill_pattern[8] = {0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u,
                                         0x0F1E2D3Cu, 0x4B5A6978u, 0x8796A5B4u, 0xC3D2E1F0u};

// Six words a step from the ends down, as a move to higher addresses needs.
WORK_ROM_ARM static void copy_down(uint32_t* dst_end, const uint32_t* src_end, uint32_t words) {
#ifdef __arm__
    // Both pointers start one past the end and are lowered before each access. Going down reads
    // the overlapping source words before they are overwritten; a count that is no multiple of six
    // would run past the start.
    __asm__ volatile("1: ldmdb %1!, {r3-r8}\n"
                     "   stmdb %0!, {r3-r8}\n"
                     "   subs  %2, %2, #6\n"
                     "   bgt   1b\n"
                     : "+r"(dst_end), "+r"(src_end), "+r"(words)
                     :
                     : "r3", "r4", "r5", "r6", "r7", "r8", "memory", "cc");
#else
    for (uint32_t i = 1; i <= words; ++i) dst_end[-(int32_t)i] = src_end[-(int32_t)i];
#endif
}

// Four words a step, mixed through shifted operands on the way.
WORK_ROM_ARM static void transform(uint32_t* dst, const uint32_t* src, uint32_t words) {
#ifdef __arm__
    // Each line uses the value the one before it just made, so their order matters. From a = b = c
    // = 0 and d = 0x80, a becomes 1, b 4, c stays 0 and d ends as 0xFFFFFF80.
    __asm__ volatile("1: ldmia %1!, {r3-r6}\n"
                     "   eor   r3, r3, r6, ror #7\n"
                     "   add   r4, r4, r3, lsl #2\n"
                     "   sub   r5, r5, r4, lsr #3\n"
                     "   rsb   r6, r6, r5, asr #5\n"
                     "   stmia %0!, {r3-r6}\n"
                     "   subs  %2, %2, #4\n"
                     "   bgt   1b\n"
                     : "+r"(dst), "+r"(src), "+r"(words)
                     :
                     : "r3", "r4", "r5", "r6", "memory", "cc");
#else
    for (uint32_t i = 0; i < words; i += 4) {
        uint32_t a = src[i], b = src[i + 1], c = src[i + 2], d = src[i + 3];
        a ^= suite_rotl(d, 25);
        b += a << 2;
        c -= b >> 3;
        d = (uint32_t)((int32_t)c >> 5) - d;
        dst[i] = a;
        dst[i + 1] = b;
        dst[i + 2] = c;
        dst[i + 3] = d;
    }
#endif
}

// Eight registers stored a step.
WORK_ROM_ARM static void fill(uint32_t* dst, uint32_t words) {
#ifdef __arm__
    // The pattern is loaded once, outside the loop, and only the destination pointer advances.
    __asm__ volatile("   ldmia %2, {r3-r10}\n"
                     "1: stmia %0!, {r3-r10}\n"
                     "   subs  %1, %1, #8\n"
                     "   bgt   1b\n"
                     : "+r"(dst), "+r"(words)
                     : "r"(fill_pattern)
                     : "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "memory", "cc");
#else
    for (uint32_t i = 0; i < words; ++i) dst[i] = fill_pattern[i & 7];
#endif
}

// A 64-bit sum of four words a step, through the carry.
WORK_ROM_ARM static uint32_t sum64(const uint32_t* src, uint32_t words) {
    uint32_t lo = 0, hi = 0;
#ifdef __arm__
    // Every adc must directly follow its adds, as it takes that carry into the high word. The subs
    // replaces the flags only after the last carry is used.
    __asm__ volatile("1: ldmia %2!, {r3-r6}\n"
                     "   adds  %0, %0, r3\n"
                     "   adc   %1, %1, #0\n"
                     "   adds  %0, %0, r4\n"
                     "   adc   %1, %1, #0\n"
                     "   adds  %0, %0, r5\n"
                     "   adc   %1, %1, #0\n"
                     "   adds  %0, %0, r6\n"
                     "   adc   %1, %1, #0\n"
                     "   subs  %3, %3, #4\n"
                     "   bgt   1b\n"
                     : "+r"(lo), "+r"(hi), "+r"(src), "+r"(words)
                     :
                     : "r3", "r4", "r5", "r6", "memory", "cc");
#else
    uint64_t s = 0;
    for (uint32_t i = 0; i < words; ++i) s += src[i];
    lo = (uint32_t)s;
    hi = (uint32_t)(s >> 32);
#endif
    return lo ^ hi * 0x01000193u;
}

// The ChaCha quarter round, with its four words folded into one by exclusive or.
WORK_ROM_ARM static uint32_t quarter(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    a += b;
    d = suite_rotl(d ^ a, 16);
    c += d;
    b = suite_rotl(b ^ c, 12);
    a += b;
    d = suite_rotl(d ^ a, 8);
    c += d;
    b = suite_rotl(b ^ c, 7);
    return a ^ b ^ c ^ d;
}

// Recursion that keeps several values across each call.
WORK_ROM_ARM static uint32_t weave(uint32_t depth, uint32_t a, uint32_t b, uint32_t c) {
    // A call at depth d makes 2^(d+1) - 1 calls in all, itself included: 255 for depth 7 and 511
    // for depth 8.
    if (depth == 0) return quarter(a, b, c, 0x61707865u);
    const uint32_t x = a * 3 + b, y = b ^ (c >> 2), z = c + (a << 4);
    const uint32_t left = weave(depth - 1, x, y, z);
    // Needs left, so the two calls cannot be swapped, and x, y, z and a must survive the first
    // one.
    const uint32_t right = weave(depth - 1, y, z, x ^ left);
    return quarter(left, right, x, y + z) ^ a;
}

// Six arguments: two of them on the stack.
WORK_ROM_ARM static uint32_t blend6(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
    return (a + (b << 1)) ^ (c - (d >> 2)) ^ suite_rotl(e, f);
}

WORK_ROM_ARM static uint32_t stages(const uint32_t* p, uint32_t n) {
    uint32_t s0 = 1, s1 = 2, s2 = 3, s3 = 5, s4 = 8, s5 = 13;
    // The bound keeps p[i + 2] inside the array; for 480 words the last step starts at 477.
    for (uint32_t i = 0; i + 2 < n; i += 3) {
        const uint32_t t = blend6(s0, s1, s2, p[i], p[i + 1], s3);
        s0 = s1 + t;
        s1 = quarter(s2, s3, s4, p[i + 2]);
        // Takes s0 and s1 as just updated, not their values from the start of the step.
        s2 = blend6(s4, s5, t, s0, s1, i);
        s3 ^= s2;
        s4 += s3 >> 1;
        s5 = s5 * 5 + t;
    }
    return s0 ^ s1 ^ s2 ^ s3 ^ s4 ^ s5;
}

// Conditional execution: saturation, absolute values, minimum and maximum.
WORK_ROM_ARM static uint32_t saturate(int32_t* v, const uint32_t* src, uint32_t n) {
    uint32_t s = 0;
    // Each starts at the opposite extreme, so the first value replaces both.
    int32_t lo = 0x7FFFFFFF, hi = -0x7FFFFFFF - 1;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t x = (int32_t)src[i] >> 13;
        // The shift leaves 19 signed bits, so the product stays far inside 32 bits: 1000 gives
        // 5000 - 250 = 4750, and 262143 gives 1245180, which is clamped to 32767.
        x = x * 5 - (x >> 2);
        if (x > 32767) x = 32767;
        else if (x < -32768) x = -32768;
        v[i] = x;
        s += (uint32_t)(x < 0 ? -x : x);
        if (x < lo) lo = x;
        if (x > hi) hi = x;
    }
    return s ^ (uint32_t)lo ^ (uint32_t)hi << 16;
}

// Q16 rotation of vectors: multiply-accumulates and 64-bit products.
WORK_ROM_ARM static uint32_t rotate_vectors(const int32_t* v, uint32_t n, uint32_t round) {
    const int32_t c = 0xB505 + (int32_t)(round & 255), s = 0xB505 - (int32_t)(round & 127);
    uint32_t acc = 0;
    int64_t wide = 0;
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        const int32_t x = v[i], y = v[i + 1];
        // One product can reach 32768 * 46596, about 1.53 billion, so the sum of two may not fit
        // in 32 bits and is formed in 64.
        const int32_t rx = (int32_t)(((int64_t)x * c - (int64_t)y * s) >> 16);
        const int32_t ry = (int32_t)(((int64_t)x * s + (int64_t)y * c) >> 16);
        acc = acc * 33u + (uint32_t)rx * 7u + (uint32_t)ry;
        wide += (int64_t)rx * ry;
    }
    return acc ^ (uint32_t)wide ^ (uint32_t)((uint64_t)wide >> 32);
}

// Nothing to prepare: each round rebuilds the buffers before reading them.
void arm_work_init(void) {}

WORK_ROM_ARM uint32_t arm_work_round(uint32_t round) {
    uint32_t sum = round;
    fill(iw_a, WORDS);
    // Changes one word so that rounds work on different data; round 0 leaves the pattern as it is.
    iw_a[round % WORDS] ^= round * 0x2545F491u;
    transform(ew_b, iw_a, WORDS);
    sum = suite_mix(sum, sum64(ew_b, WORDS));
    // Move the block up by 12 words, then mix it back into IWRAM.
    copy_down(ew_b + WORDS + 12, ew_b + WORDS, WORDS);
    transform(iw_a, ew_b + 12, WORDS);
    sum = suite_mix(sum, sum64(iw_a, WORDS));
    // Odd rounds recurse one level deeper, about twice the calls.
    sum = suite_mix(sum, weave(7 + (round & 1), round, sum, 0x3C6EF372u));
    sum = suite_mix(sum, stages(iw_a, WORDS));
    sum = suite_mix(sum, saturate(ew_values, iw_a, WORDS / 2));
    sum = suite_mix(sum, rotate_vectors(ew_values, WORDS / 2, round));
    copy_down(iw_a + WORDS, ew_b + WORDS + 12, WORDS);
    // Words 0 to 7 lie below the moved block, which starts at word 12, so they still hold the
    // first transform's output.
    sum = suite_mix(sum, sum64(iw_a, WORDS) ^ ew_b[round & 7]);
    return sum;
}
