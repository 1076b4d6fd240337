// Memory traffic: byte and halfword stores to EWRAM, copies between EWRAM and IWRAM by words,
// halfwords and bytes, column walks and a transpose (strided access), gathers and scatters,
// read-modify-write counters, a ring on the stack and DMA copies and fills, from Thumb code in
// ROM and ARM code in IWRAM. The copies go through volatile pointers so that they stay the
// accesses they are written as rather than a library call.
#include "suite.h"

#ifdef __arm__
#define REG32(a) (*(volatile uint32_t*)(a))
// The DMA reads and writes memory the compiler does not see it touch.
#define DMA_FENCE() __asm__ volatile("" ::: "memory")
#endif

enum { BYTES = 8192, WORDS = 1024, SIDE = 48, GATHERS = 768 };

WORK_EWRAM static uint8_t ew_bytes[BYTES];
WORK_EWRAM static uint16_t ew_matrix[SIDE * SIDE];
WORK_EWRAM static uint32_t ew_words[WORDS];
WORK_EWRAM static uint32_t ew_copy[WORDS];
static uint32_t iw_words[WORDS];
static uint8_t iw_bytes[1024];
static uint16_t iw_counts[256];
static uint16_t iw_index[GATHERS];
static uint16_t iw_pattern;

WORK_ROM_THUMB static void fill_bytes(volatile uint8_t* p, uint32_t n, uint32_t seed) {
    for (uint32_t i = 0; i < n; ++i) p[i] = (uint8_t)((seed + i * 7) ^ (i >> 3));
}

WORK_IWRAM_ARM static void fill_halves(volatile uint16_t* p, uint32_t n, uint32_t seed) {
    for (uint32_t i = 0; i < n; ++i) p[i] = (uint16_t)(seed * (i + 1) ^ (i << 5));
}

WORK_IWRAM_ARM static void copy_words(volatile uint32_t* dst, const volatile uint32_t* src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) dst[i] = src[i] + i;
}

WORK_ROM_THUMB static void copy_halves(volatile uint16_t* dst, const volatile uint16_t* src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) dst[i] = (uint16_t)(src[i] ^ 0x5A5Au);
}

// From an odd offset: byte loads and stores only.
WORK_ROM_THUMB static void copy_bytes(volatile uint8_t* dst, const volatile uint8_t* src, uint32_t n) {
    while (n--) *dst++ = *src++;
}

// Bytes moved down over themselves, by a few places.
WORK_IWRAM_ARM static void slide_down(volatile uint8_t* p, uint32_t n, uint32_t by) {
    for (uint32_t i = 0; i + by < n; ++i) p[i] = p[i + by];
}

WORK_ROM_THUMB static uint32_t column_sums(const volatile uint16_t* m) {
    uint32_t s = 0;
    for (uint32_t x = 0; x < SIDE; ++x) {
        uint32_t column = 0;
        for (uint32_t y = 0; y < SIDE; ++y) column += m[y * SIDE + x];
        s = suite_rotl(s, 3) ^ column;
    }
    return s;
}

// 32x32 words: rows read in order, columns written.
WORK_IWRAM_ARM static void transpose(volatile uint32_t* dst, const volatile uint32_t* src) {
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) dst[x * 32 + y] = src[y * 32 + x];
}

WORK_ROM_THUMB static uint32_t gather_scatter(volatile uint8_t* p, uint16_t* index, uint32_t seed) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < GATHERS; ++i) index[i] = (uint16_t)((i * 613u + seed) & (BYTES - 1));
    for (uint32_t i = 0; i < GATHERS; ++i) s = s * 31 + p[index[i]];
    for (uint32_t i = 0; i < GATHERS; i += 2) p[index[i]] ^= (uint8_t)i;
    return s;
}

WORK_IWRAM_ARM static uint32_t histogram(volatile uint16_t* counts, const volatile uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < 256; ++i) counts[i] = 0;
    for (uint32_t i = 0; i < n; ++i) counts[p[i]] = (uint16_t)(counts[p[i]] + 1);
    uint32_t s = 0;
    for (uint32_t i = 0; i < 256; ++i) s += counts[i] * (i | 1);
    return s;
}

// A byte ring on the stack that wraps every 64 stores.
WORK_ROM_THUMB static uint32_t stack_ring(const volatile uint8_t* p, uint32_t n) {
    volatile uint8_t ring[64];
    for (uint32_t i = 0; i < 64; ++i) ring[i] = (uint8_t)i;
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t v = (uint8_t)(ring[(i + 17) & 63] + p[i]);
        ring[i & 63] = v;
        s += v;
    }
    return s;
}

WORK_ROM_THUMB static void dma_words(uint32_t* dst, const uint32_t* src, uint32_t words) {
#ifdef __arm__
    DMA_FENCE();
    REG32(0x040000D4) = (uint32_t)src;
    REG32(0x040000D8) = (uint32_t)dst;
    REG32(0x040000DC) = 0x84000000u | words;  // 32-bit, now
    DMA_FENCE();
#else
    for (uint32_t i = 0; i < words; ++i) dst[i] = src[i];
#endif
}

WORK_ROM_THUMB static void dma_fill_halves(uint16_t* dst, const uint16_t* value, uint32_t halves) {
#ifdef __arm__
    DMA_FENCE();
    REG32(0x040000D4) = (uint32_t)value;
    REG32(0x040000D8) = (uint32_t)dst;
    REG32(0x040000DC) = 0x81000000u | halves;  // 16-bit, fixed source, now
    DMA_FENCE();
#else
    for (uint32_t i = 0; i < halves; ++i) dst[i] = *value;
#endif
}

WORK_ROM_THUMB static uint32_t fold_bytes(const volatile uint8_t* p, uint32_t n, uint32_t stride) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; i += stride) s = (s << 1 | s >> 31) + p[i];
    return s;
}

WORK_ROM_THUMB static uint32_t fold_words(const volatile uint32_t* p, uint32_t n) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; ++i) s = suite_rotl(s, 5) ^ p[i];
    return s;
}

void memory_work_init(void) {}

WORK_ROM_THUMB uint32_t memory_work_round(uint32_t round) {
    uint32_t sum = round;
    fill_bytes(ew_bytes, BYTES, round * 13);
    fill_halves(ew_matrix, SIDE * SIDE, round | 1);
    sum = suite_mix(sum, column_sums(ew_matrix));
    copy_bytes(iw_bytes, ew_bytes + 1 + (round & 7), sizeof iw_bytes);
    for (uint32_t i = 0; i < WORDS; ++i) ew_words[i] = (uint32_t)iw_bytes[i] << (i & 24) | i;
    copy_words(iw_words, ew_words, WORDS);
    transpose(ew_copy, iw_words);
    sum = suite_mix(sum, fold_words(ew_copy, WORDS));
    copy_halves(ew_matrix, iw_counts, 256);
    sum = suite_mix(sum, gather_scatter(ew_bytes, iw_index, round * 101));
    sum = suite_mix(sum, histogram(iw_counts, ew_bytes, BYTES / 2));
    slide_down(ew_bytes, BYTES / 4, 3 + (round & 3));
    sum = suite_mix(sum, stack_ring(ew_bytes, 1024));
    dma_words(ew_words, ew_copy, WORDS);
    iw_pattern = (uint16_t)(round * 0x3131u);
    dma_fill_halves(ew_matrix + SIDE, &iw_pattern, SIDE * 4);
    sum = suite_mix(sum, fold_bytes(ew_bytes, BYTES, 5) ^ fold_words(ew_words, WORDS / 2));
    sum = suite_mix(sum, column_sums(ew_matrix));
    return sum;
}
