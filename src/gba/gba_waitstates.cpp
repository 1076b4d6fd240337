#include "gba/gba_waitstates.h"

#include <algorithm>
#include <cstring>

namespace gba {
namespace {

constexpr uint8_t kRomN[4] = {4, 3, 2, 8};
constexpr uint8_t kRomS[6] = {2, 1, 4, 1, 8, 1};

constexpr uint8_t kPowerOnN16[16] = {0, 0, 2, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4};
constexpr uint8_t kPowerOnS16[16] = {0, 0, 2, 0, 0, 0, 0, 0, 2, 2, 4, 4, 8, 8, 4, 4};
constexpr uint8_t kPowerOnN32[16] = {0, 0, 5, 0, 0, 1, 1, 0, 7, 7, 9, 9, 13, 13, 9, 9};
constexpr uint8_t kPowerOnS32[16] = {0, 0, 5, 0, 0, 1, 1, 0, 5, 5, 9, 9, 17, 17, 9, 9};

} // namespace

void waits_reset(RuntimeWaitTable& t) {
    std::memcpy(t.n16, kPowerOnN16, 16);
    std::memcpy(t.s16, kPowerOnS16, 16);
    std::memcpy(t.n32, kPowerOnN32, 16);
    std::memcpy(t.s32, kPowerOnS32, 16);
    t.prefetch_enabled = 0;
    t.prefetch_head = 0;
}

void waits_apply_waitcnt(RuntimeWaitTable& t, uint16_t w) {
    const uint8_t sram = kRomN[w & 3];
    const uint8_t n[3] = {kRomN[(w >> 2) & 3], kRomN[(w >> 5) & 3], kRomN[(w >> 8) & 3]};
    const uint8_t s[3] = {kRomS[(w >> 4) & 1], kRomS[2 + ((w >> 7) & 1)], kRomS[4 + ((w >> 10) & 1)]};
    for (int ws = 0; ws < 3; ++ws) {
        for (int i = 8 + 2 * ws; i < 10 + 2 * ws; ++i) {
            t.n16[i] = n[ws];
            t.s16[i] = s[ws];
            t.n32[i] = uint8_t(n[ws] + s[ws] + 1);
            t.s32[i] = uint8_t(2 * s[ws] + 1);
        }
    }
    for (int i = 14; i < 16; ++i) {
        t.n16[i] = t.s16[i] = sram;
        t.n32[i] = t.s32[i] = uint8_t(2 * sram + 1);
    }
    t.prefetch_enabled = (w >> 14) & 1;
}

bool waits_apply_memctl(RuntimeWaitTable& t, uint32_t memctl) {
    const uint8_t b = uint8_t(15 - ((memctl >> 24) & 0xF));
    if (b == 0) return false;
    t.n16[2] = t.s16[2] = b;
    t.n32[2] = t.s32[2] = uint8_t(2 * b + 1);
    return true;
}

int waits_access_cycles(const RuntimeWaitTable& t, uint32_t address, uint8_t width, bool sequential) {
    if (address > 0x0FFFFFFF) return 1;
    const uint32_t r = address >> 24;
    // The cartridge's address counter covers 128 KiB: the first access of each block (the
    // start of every ROM mirror too) is non-sequential whatever came before it.
    if (sequential && (address & 0x1FFFFu) == 0 && r >= 8 && r <= 13) sequential = false;
    // The SRAM bus is 8 bits wide: every access costs one byte access.
    if (r == 14 || r == 15) return t.n16[r] + 1;
    if (width == 4) return (sequential ? t.s32[r] : t.n32[r]) + 1;
    return (sequential ? t.s16[r] : t.n16[r]) + 1;
}

int waits_code(const RuntimeWaitTable& t, uint32_t address, bool thumb, bool sequential) {
    const uint32_t r = address >> 24;
    if (r > 15) return 0;
    if (thumb) return sequential ? t.s16[r] : t.n16[r];
    return sequential ? t.s32[r] : t.n32[r];
}

int waits_prefetch_stall(RuntimeWaitTable& t, int cycles, uint32_t pc, bool thumb) {
    const uint32_t r = pc >> 24;
    if (r < 8 || r > 13 || t.prefetch_enabled == 0) return cycles;
    const uint32_t fetch = pc + (thumb ? 4u : 8u);
    const uint32_t ahead = t.prefetch_head - fetch;
    uint32_t half = 0;
    uint32_t room = 8;
    if (ahead <= 15) {
        half = ahead / 2;
        room = 8 - half;
    }
    const int s = t.s16[r];
    const int n = t.n16[r];
    // The halfwords the buffer fetches while the access takes its cycles: the fewest that cover
    // them (none past seven), no more than there is room for.
    int g = 1;
    if (half != 7) {
        g = cycles <= s + 1 ? 1 : s == 0 ? 8 : std::min(8, (cycles - 2) / s + 1);
        g = std::min(g, int(room));
    }
    const int e = g * s + 1;
    t.prefetch_head = fetch + 2 * (half + uint32_t(g) - 1);
    return std::max(cycles, e) - e - (n - s);
}

} // namespace gba
