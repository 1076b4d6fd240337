// One round of the never-idle cartridge's work, in ARM and Thumb code from ROM and IWRAM.
// Built for the console and, by the tests, for the host, where it gives the checksum the
// console must reach.
#include "work.h"

// Each round regenerates 256 source words from the round number, pushes them through copies, a key
// scramble and arithmetic kernels, and chains the kernels' results into a checksum with work_mix.
// Buffers flow from one stage to the next: ew_source feeds iw_buffer, which feeds ew_copy, and the
// matrices, the sort and the pointer calls read that copy, so a wrong early step shows in later
// results too. work_init must run before the first work_round, as it supplies the CRC table and
// the video memory pointers.
enum { WORDS = 256, SORT_COUNT = 160, MATRIX = 8 };

// Holds the pointers handed to work_init, not the memory behind them, so the areas must stay valid
// for as long as rounds run.
static WorkMemory g_memory;

WORK_EWRAM static uint32_t ew_source[WORDS];
WORK_EWRAM static uint32_t ew_copy[WORDS];
WORK_EWRAM static uint16_t ew_sort[SORT_COUNT];
static uint32_t iw_buffer[WORDS];
static uint32_t crc_table[256];
static uint32_t matrix_a[MATRIX * MATRIX], matrix_b[MATRIX * MATRIX], matrix_c[MATRIX * MATRIX];

static inline __attribute__((always_inline)) uint32_t rotl(uint32_t v, uint32_t n) {
    // Masking lets callers pass a bare loop index or data word: 35 rotates by 3. The zero case
    // needs its own branch because v >> 32 is undefined in C.
    n &= 31;
    return n ? (v << n) | (v >> (32 - n)) : v;
}

// The rotate and multiply make the result depend on the order of the parts, so swapped stages
// change it. The multiplier is odd, hence invertible modulo 2^32: for a given total, two different
// parts cannot give the same result.
uint32_t work_mix(uint32_t total, uint32_t part) { return (rotl(total, 5) ^ part) * 0x9E3779B1u; }

WORK_ROM_THUMB static void fill(uint32_t seed) {
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < WORDS; ++i) {
        x = x * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the high bits are folded
        // into them.
        ew_source[i] = x ^ (x >> 15);
    }
}

// The reflected table-driven CRC-32, with the usual inverted start and end. The words are read as
// bytes, so a host must be little-endian to reach the console's value.
WORK_IWRAM_ARM static uint32_t crc32(const uint8_t* p, uint32_t n) {
    uint32_t c = 0xFFFFFFFFu;
    while (n--) c = crc_table[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

// Eight words a step, as block loads and stores.
WORK_IWRAM_ARM static void copy_blocks(uint32_t* dst, const uint32_t* src, uint32_t words) {
#ifdef __arm__
    // The count is tested after the transfer, so words must be a positive multiple of 8; 256 takes
    // 32 passes. A count of 12 would move 16 words.
    __asm__ volatile("1: ldmia %1!, {r3-r10}\n"
                     "   stmia %0!, {r3-r10}\n"
                     "   subs  %2, %2, #8\n"
                     "   bgt   1b\n"
                     : "+r"(dst), "+r"(src), "+r"(words)
                     :
                     : "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "memory", "cc");
#else
    for (uint32_t i = 0; i < words; ++i) dst[i] = src[i];
#endif
}

// Each word is rotated by its index modulo 32 and then offset by a multiple of it, so equal words
// at different places come out different.
WORK_IWRAM_THUMB static void scramble(uint32_t* p, uint32_t n, uint32_t key) {
    for (uint32_t i = 0; i < n; ++i) p[i] = rotl(p[i] ^ key, i) + i * 0x01000193u;
}

// Volatile, so the copies stay halfword and byte accesses rather than a library call.
WORK_ROM_THUMB static void copy_halves(volatile uint16_t* dst, const volatile uint16_t* src, uint32_t n) {
    while (n--) *dst++ = *src++;
}

WORK_ROM_THUMB static void copy_bytes(volatile uint8_t* dst, const volatile uint8_t* src, uint32_t n) {
    while (n--) *dst++ = *src++;
}

// Signed byte and halfword loads.
WORK_ROM_THUMB static uint32_t fold_signed(const void* p, uint32_t bytes) {
    const int8_t* b = (const int8_t*)p;
    const int16_t* h = (const int16_t*)p;
    uint32_t s = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        s += (uint32_t)(int32_t)b[i];
        // Each halfword is loaded twice, at an even i and the odd one after it, with different
        // shifts. Both loads must extend the sign: byte 0x80 adds 0xFFFFFF80, and a zero-extending
        // load would change the sum.
        s ^= (uint32_t)(int32_t)h[i >> 1] << (i & 7);
    }
    return s;
}

// Row by column product modulo 2^32. c must not overlap a or b, since its cells are written while
// later cells still need the inputs.
WORK_IWRAM_ARM static void matrix_multiply(uint32_t* c, const uint32_t* a, const uint32_t* b) {
    for (int i = 0; i < MATRIX; ++i)
        for (int j = 0; j < MATRIX; ++j) {
            uint32_t s = 0;
            for (int k = 0; k < MATRIX; ++k) s += a[i * MATRIX + k] * b[k * MATRIX + j];
            c[i * MATRIX + j] = s;
        }
}

WORK_ROM_ARM static uint32_t long_multiplies(const uint32_t* v, uint32_t n) {
    uint64_t u = 0, s = 0;
    uint32_t high = 0;
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        const uint64_t p = (uint64_t)v[i] * v[i + 1];
        u += p;
        // The signed product fits 64 bits, but it is summed as unsigned so that the running total
        // wraps instead of overflowing a signed type.
        s += (uint64_t)((int64_t)(int32_t)v[i] * (int32_t)v[i + 1]);
        high ^= (uint32_t)(p >> 32);
    }
    return (uint32_t)u ^ (uint32_t)(u >> 32) ^ (uint32_t)s * 3 ^ (uint32_t)(s >> 32) ^ high;
}

// Library division, unsigned and signed.
WORK_ROM_THUMB static uint32_t divisions(const uint32_t* v, uint32_t n) {
    uint32_t q = 0;
    for (uint32_t i = 0; i < n; ++i) {
        q += v[i] / (i + 3) + v[i] % (i * 7 + 5);
        // The divisor runs from -40 up, so n has to stay below 40: i = 40 would divide by zero,
        // and i = 39 divides by -1, which overflows for the most negative value. The 32 words
        // passed in end at -9.
        q ^= (uint32_t)((int32_t)v[i] / ((int32_t)i - 40));
    }
    return q;
}

WORK_ROM_THUMB static void quicksort(uint16_t* a, int lo, int hi) {
    while (lo < hi) {
        const uint16_t pivot = a[(lo + hi) >> 1];
        int i = lo, j = hi;
        while (i <= j) {
            while (a[i] < pivot) ++i;
            while (a[j] > pivot) --j;
            // Equal elements are swapped too, which moves both indices on past a run of duplicates
            // and keeps the scans inside the range.
            if (i <= j) {
                const uint16_t t = a[i];
                a[i++] = a[j];
                a[j--] = t;
            }
        }
        // Recursing into the smaller part and looping on the larger keeps the stack depth near
        // log2 of the count, about 7 for 160 elements, even with bad pivots.
        if (j - lo < hi - i) {
            quicksort(a, lo, j);
            lo = i;
        } else {
            quicksort(a, i, hi);
            hi = j;
        }
    }
}

// Two calls per level make a full binary tree: depth 7 takes 255 calls, 128 of them leaves.
WORK_IWRAM_THUMB static uint32_t tree(uint32_t depth, uint32_t x) {
    if (depth == 0) return (x * 2654435761u) >> 7;
    return tree(depth - 1, x * 3 + 1) ^ (tree(depth - 1, x + depth) + depth);
}

WORK_ROM_ARM static uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

typedef uint32_t (*Op)(uint32_t, uint32_t);
WORK_ROM_THUMB static uint32_t op_add(uint32_t a, uint32_t b) { return a + b * 3; }
WORK_ROM_ARM static uint32_t op_rotate(uint32_t a, uint32_t b) { return rotl(a, b) ^ b; }
WORK_IWRAM_ARM static uint32_t op_multiply(uint32_t a, uint32_t b) { return a * (b | 1) + 7; }
WORK_IWRAM_THUMB static uint32_t op_subtract(uint32_t a, uint32_t b) { return (a - b) ^ (a >> 3); }
// The entries mix ARM and Thumb, ROM and IWRAM, so the indirect calls change instruction set and
// memory from one word to the next. The length must match the & 3 in call_ops.
static Op const ops[4] = {op_add, op_rotate, op_multiply, op_subtract};

WORK_ROM_THUMB static uint32_t call_ops(const uint32_t* v, uint32_t n) {
    uint32_t acc = 1;
    for (uint32_t i = 0; i < n; ++i) acc = ops[(v[i] >> 7) & 3](acc, v[i]);
    return acc;
}

// A small stack machine whose opcodes are a switch.
enum { OP_PUSH, OP_LOAD, OP_ADD, OP_SUB, OP_MUL, OP_XOR, OP_DUP, OP_SWAP, OP_SHR, OP_LOOP, OP_END };
// A pass takes two data words, d0 and d1: t = 7 * d0 + 3, t ^= t >> 5, and d1 - t is left for
// OP_LOOP to pop. The stack is empty again after each pass; 48 passes read 96 words.
static const uint8_t vm_program[] = {OP_PUSH, 7,  OP_LOAD, OP_MUL, OP_PUSH, 3,  OP_ADD,  OP_DUP,  OP_SHR, 5,
                                     OP_XOR,  OP_LOAD, OP_SWAP, OP_SUB, OP_LOOP, 0, OP_END};

WORK_ROM_THUMB static uint32_t vm_run(const uint8_t* code, const uint32_t* data, uint32_t iterations) {
    uint32_t stack[8];
    uint32_t sp = 0, pc = 0, index = 0, acc = 0;
    for (;;) {
        const uint8_t op = code[pc++];
        switch (op) {
        // Masking with 7 keeps each stack access inside the eight entries whatever sp holds.
        case OP_PUSH: stack[sp++ & 7] = code[pc++]; break;
        case OP_LOAD: stack[sp++ & 7] = data[index++ & (WORDS - 1)]; break;
        case OP_ADD: --sp; stack[(sp - 1) & 7] += stack[sp & 7]; break;
        case OP_SUB: --sp; stack[(sp - 1) & 7] -= stack[sp & 7]; break;
        case OP_MUL: --sp; stack[(sp - 1) & 7] *= stack[sp & 7]; break;
        case OP_XOR: --sp; stack[(sp - 1) & 7] ^= stack[sp & 7]; break;
        case OP_DUP: stack[sp & 7] = stack[(sp - 1) & 7]; ++sp; break;
        case OP_SWAP: {
            const uint32_t t = stack[(sp - 1) & 7];
            stack[(sp - 1) & 7] = stack[(sp - 2) & 7];
            stack[(sp - 2) & 7] = t;
            break;
        }
        case OP_SHR: stack[(sp - 1) & 7] >>= code[pc++]; break;
        case OP_LOOP:
            acc = acc * 33 + stack[--sp & 7];
            // The operand is the jump target, here 0, and has to be stepped over when the loop
            // ends. The count drops before the test, so iterations must be at least 1.
            if (--iterations) pc = code[pc];
            else ++pc;
            break;
        case OP_END: return acc ^ sp;
        default: return 0xDEADu;
        }
    }
}

// Word stores and halfword loads in object tile memory, whole hidden object entries and
// object palettes.
WORK_ROM_THUMB static uint32_t video_memory(uint32_t x) {
    volatile uint32_t* vram32 = (volatile uint32_t*)g_memory.vram;
    for (uint32_t i = 0; i < WORK_VRAM_HALFWORDS / 2; i += 2) {
        x = x * 69069u + 1;
        // Each step fills four halfwords, two by a word store and two by halfword stores: i = 2
        // covers 4-5, then 6 and 7.
        vram32[i] = x;
        g_memory.vram[2 * i + 2] = (uint16_t)(x >> 16);
        g_memory.vram[2 * i + 3] = (uint16_t)x;
    }
    uint32_t s = 0;
    // A stride of 3 alternates even and odd halfwords, so both halves of words are loaded.
    for (uint32_t i = 0; i < WORK_VRAM_HALFWORDS; i += 3) s = s * 31 + g_memory.vram[i];
    for (uint32_t e = 0; e < WORK_OAM_HALFWORDS / 4; ++e) {
        volatile uint16_t* o = g_memory.oam + 4 * e;
        x = x * 69069u + 1;
        o[0] = (uint16_t)(((x >> 16) & 0xFCFFu) | 0x0200u);  // not affine, disabled
        o[1] = (uint16_t)x;
        o[2] = (uint16_t)(x >> 8);
        o[3] = (uint16_t)(x ^ e);
    }
    for (uint32_t i = 0; i < WORK_OAM_HALFWORDS; ++i) s ^= (uint32_t)g_memory.oam[i] << (i & 15);
    for (uint32_t i = 0; i < WORK_PALETTE_HALFWORDS; ++i) {
        x = x * 69069u + 1;
        g_memory.palette[i] = (uint16_t)((x >> 9) & 0x7FFFu);
    }
    const volatile uint32_t* palette32 = (const volatile uint32_t*)g_memory.palette;
    for (uint32_t i = 0; i < WORK_PALETTE_HALFWORDS / 2; ++i) s = rotl(s, 3) + palette32[i];
    return s;
}

void work_init(const WorkMemory* memory) {
    g_memory = *memory;
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // Eight shifts of the reflected polynomial give the CRC of one byte value, which crc32
        // then looks up.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

uint32_t work_round(uint32_t round) {
    uint32_t sum = round;
    fill(round);
    sum = work_mix(sum, crc32((const uint8_t*)ew_source, sizeof ew_source));
    copy_blocks(iw_buffer, ew_source, WORDS);  // EWRAM to IWRAM
    scramble(iw_buffer, WORDS, round);
    copy_halves((volatile uint16_t*)ew_copy, (const volatile uint16_t*)iw_buffer, WORDS * 2);  // and back
    // Replaces bytes 64 to 164 of the copy from a source that is off word alignment, so ew_copy no
    // longer equals iw_buffer there.
    copy_bytes((volatile uint8_t*)ew_copy + 64, (const volatile uint8_t*)iw_buffer + 3, 101);
    sum = work_mix(sum, fold_signed(ew_copy, sizeof ew_copy));

    for (int i = 0; i < MATRIX * MATRIX; ++i) {
        matrix_a[i] = ew_copy[i] & 0xFFFFu;
        matrix_b[i] = ew_source[i] >> 16;
    }
    matrix_multiply(matrix_c, matrix_a, matrix_b);
    // The result can go to matrix_a because this call reads only matrix_c and matrix_b.
    matrix_multiply(matrix_a, matrix_c, matrix_b);
    sum = work_mix(sum, crc32((const uint8_t*)matrix_a, sizeof matrix_a));

    sum = work_mix(sum, long_multiplies(ew_source, WORDS));
    sum = work_mix(sum, divisions(iw_buffer, 32));

    for (int i = 0; i < SORT_COUNT; ++i) ew_sort[i] = (uint16_t)(ew_copy[i] >> 8);
    quicksort(ew_sort, 0, SORT_COUNT - 1);
    uint32_t order = 0;
    // Counts neighbours in order: 159 for a sorted array, so a failed sort alters this term as
    // well as the CRC.
    for (int i = 1; i < SORT_COUNT; ++i) order += ew_sort[i - 1] <= ew_sort[i];
    sum = work_mix(sum, crc32((const uint8_t*)ew_sort, sizeof ew_sort) + order);

    sum = work_mix(sum, tree(7, round));
    // The argument cycles through 12 to 15, so the number of recursive calls varies from round to
    // round.
    sum = work_mix(sum, fib(12 + (round & 3)));
    sum = work_mix(sum, call_ops(ew_copy, WORDS));
    sum = work_mix(sum, vm_run(vm_program, ew_source, 48));
    sum = work_mix(sum, video_memory(round * 7 + 1));
    return sum;
}
