// SHA-1 compression with the x86 SHA extensions. Only this function is compiled for them;
// it is used after the CPU said it has them.
#include "common/sha1.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>

#include <utility>

namespace gba::sha1_detail {
namespace {

#define TOLVANE_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline

// One group of four rounds, k = 0..19. m[k % 4] holds the group's message words (W[4k] in
// the high lane); e holds E plus W[4k] for k = 0, and its rounds' E is derived from the
// state before the previous group otherwise. The schedule of later groups' words is advanced
// here too, so that each is ready two groups ahead.
template <int k>
TOLVANE_SHA_TARGET void group(__m128i& abcd, __m128i& e0, __m128i& e1, __m128i* m) {
    __m128i& cur = m[k % 4];
    __m128i& e_in = (k % 2 == 0) ? e0 : e1;
    __m128i& e_next = (k % 2 == 0) ? e1 : e0;
    if constexpr (k == 0)
        e_in = _mm_add_epi32(e_in, cur);
    else
        e_in = _mm_sha1nexte_epu32(e_in, cur);
    e_next = abcd;
    if constexpr (k >= 3 && k + 1 <= 19) m[(k + 1) % 4] = _mm_sha1msg2_epu32(m[(k + 1) % 4], cur);
    abcd = _mm_sha1rnds4_epu32(abcd, e_in, k / 5);
    if constexpr (k >= 2 && k + 2 <= 19) m[(k + 2) % 4] = _mm_xor_si128(m[(k + 2) % 4], cur);
    if constexpr (k >= 1 && k + 3 <= 19) m[(k + 3) % 4] = _mm_sha1msg1_epu32(m[(k + 3) % 4], cur);
}

template <int... k>
TOLVANE_SHA_TARGET void all_groups(__m128i& abcd, __m128i& e0, __m128i& e1, __m128i* m,
                                   std::integer_sequence<int, k...>) {
    (group<k>(abcd, e0, e1, m), ...);
}

__attribute__((target("sha,sse4.1,ssse3"))) void sha_ni_blocks(uint32_t state[5], const uint8_t* data,
                                                               std::size_t blocks) {
    // Message words are big-endian: reverse all 16 bytes so W[0] lands in the high lane.
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // A in the high lane, D in the low one.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (std::size_t b = 0; b < blocks; ++b, data += 64) {
        const __m128i abcd_before = abcd, e_before = e0;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), reverse);
        __m128i e1;
        all_groups(abcd, e0, e1, m, std::make_integer_sequence<int, 20>{});
        // After group 19 (odd) e0 holds the state before it: its A, turned, is the last E.
        e0 = _mm_sha1nexte_epu32(e0, e_before);
        abcd = _mm_add_epi32(abcd, abcd_before);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

#undef TOLVANE_SHA_TARGET

} // namespace

BlockFn native_blocks() {
    // cpuid directly: clang's __builtin_cpu_supports knows no "sha".
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3)) return nullptr;
    const bool has = __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
    return has ? sha_ni_blocks : nullptr;
}

} // namespace gba::sha1_detail

#else

namespace gba::sha1_detail {
BlockFn native_blocks() { return nullptr; }
} // namespace gba::sha1_detail

#endif
