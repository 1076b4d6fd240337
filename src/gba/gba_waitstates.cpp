/*
 * Rewrites the cycle costs when a wait-state register changes. Both updates fill the arrays first,
 * then work out the bounds from them, then advance generation so that translated code reads the
 * table again.
 */
#include "gba/gba_waitstates.h"

#include <algorithm>
#include <cstring>

namespace gba {
namespace {

constexpr uint8_t kRomN[4] = {4, 3, 2, 8};
constexpr uint8_t kRomS[6] = {2, 1, 4, 1, 8, 1};


} // namespace

void waits_reset(RuntimeWaitTable& t) {
    // Kept across the copy, whose own generation is 0: the number must not fall back to one
    // already seen.
    const uint32_t generation = t.generation;
    t = kPowerOnWaits;
    t.generation = generation + 1u;
}

void waits_apply_waitcnt(RuntimeWaitTable& t, uint16_t w) {
    const uint8_t sram = kRomN[w & 3];
    const uint8_t n[3] = {kRomN[(w >> 2) & 3], kRomN[(w >> 5) & 3], kRomN[(w >> 8) & 3]};
    const uint8_t s[3] = {kRomS[(w >> 4) & 1], kRomS[2 + ((w >> 7) & 1)], kRomS[4 + ((w >> 10) & 1)]};
    for (int ws = 0; ws < 3; ++ws) {
        for (int i = 8 + 2 * ws; i < 10 + 2 * ws; ++i) {
            t.n16[i] = n[ws];
            t.s16[i] = s[ws];
            // Two halfword accesses, the second sequential, less one cycle: n 3 and s 1 take 4 + 2
            // cycles, stored as 5.
            t.n32[i] = uint8_t(n[ws] + s[ws] + 1);
            t.s32[i] = uint8_t(2 * s[ws] + 1);
        }
    }
    for (int i = 14; i < 16; ++i) {
        t.n16[i] = t.s16[i] = sram;
        t.n32[i] = t.s32[i] = uint8_t(2 * sram + 1);
    }
    t.prefetch_enabled = (w >> 14) & 1;
    t = waits_with_bounds(t);
    ++t.generation;
}

bool waits_apply_memctl(RuntimeWaitTable& t, uint32_t memctl) {
    const uint8_t b = uint8_t(15 - ((memctl >> 24) & 0xF));
    if (b == 0) return false;
    t.n16[2] = t.s16[2] = b;
    t.n32[2] = t.s32[2] = uint8_t(2 * b + 1);
    t = waits_with_bounds(t);
    ++t.generation;
    return true;
}

} // namespace gba
