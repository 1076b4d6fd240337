// CRC-32 of long runs with the x86 carry-less multiply: 64 bytes a step are folded into four
// 128-bit remainders that keep the same value modulo the polynomial, and the last remainder is
// finished by the table code. Only these functions are compiled for the instruction; they
// run after the CPU said it has it.
#include "common/crc32.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>

namespace tolvane::crc32_detail {
namespace {

// x^n modulo the polynomial (0x104C11DB7, normal bit order), without the x^32 term.
constexpr uint32_t x_power_mod(int n) {
    uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (uint64_t(1) << 32)) r ^= 0x104C11DB7ull;
    }
    return uint32_t(r);
}

constexpr uint64_t reflect32(uint32_t v) {
    uint64_t r = 0;
    for (int i = 0; i < 32; ++i)
        if (v & (uint32_t(1) << i)) r |= uint64_t(1) << (31 - i);
    return r;
}

// In the reflected order a 64-bit half holds the coefficient of x^(63-i) at bit i, and a
// carry-less product of two halves comes out multiplied by x once more. Folding a 128-bit
// remainder (high-degree half first) over d bits multiplies that half by x^(d+64) and the other
// by x^d: the constants are x^(d+63) and x^(d-1), each in the upper half of its word.
constexpr uint64_t fold_constant(int n) { return reflect32(x_power_mod(n)) << 32; }
constexpr uint64_t kFold512High = fold_constant(575), kFold512Low = fold_constant(511);
constexpr uint64_t kFold128High = fold_constant(191), kFold128Low = fold_constant(127);

#define TOLVANE_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

TOLVANE_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

TOLVANE_CLMUL_TARGET inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// At least 64 bytes.
TOLVANE_CLMUL_TARGET uint32_t clmul_update(uint32_t state, const uint8_t* p, uint64_t size) {
    // The low lane multiplies the remainder's high-degree half.
    const __m128i k512 = _mm_set_epi64x(int64_t(kFold512Low), int64_t(kFold512High));
    const __m128i k128 = _mm_set_epi64x(int64_t(kFold128Low), int64_t(kFold128High));
    // The register goes into the first four message bytes; the rest is then a plain remainder.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(state)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; size -= 64, p += 64) {
        x0 = fold(x0, k512, load(p));
        x1 = fold(x1, k512, load(p + 16));
        x2 = fold(x2, k512, load(p + 32));
        x3 = fold(x3, k512, load(p + 48));
    }
    __m128i x = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
    for (; size >= 16; size -= 16, p += 16) x = fold(x, k128, load(p));
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    return table_update(table_update(0, rest, 16), p, size);
}

#undef TOLVANE_CLMUL_TARGET

} // namespace

Update native_update() {
    // cpuid directly: clang's __builtin_cpu_supports knows no "pclmul".
    unsigned a = 0, b = 0, c = 0, d = 0;
    const bool has = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (c & bit_SSE4_1);
    return has ? clmul_update : nullptr;
}

} // namespace tolvane::crc32_detail

#else

namespace tolvane::crc32_detail {
Update native_update() { return nullptr; }
} // namespace tolvane::crc32_detail

#endif
