#pragma once
// Wait-state table: the cycle costs of every memory region, kept in a flat record that
// generated code and overlays index with constant offsets. Field order and widths are a
// binary contract; do not reorder.
#include <algorithm>
#include <cstdint>

extern "C" {
struct RuntimeWaitTable {
    uint8_t n16[16];  // non-sequential 8/16-bit access, wait states (cycles - 1), by address >> 24
    uint8_t s16[16];  // sequential 8/16-bit
    uint8_t n32[16];  // non-sequential 32-bit
    uint8_t s32[16];  // sequential 32-bit
    uint32_t prefetch_enabled;  // WAITCNT bit 14
    uint32_t prefetch_head;     // guest address the prefetch buffer has fetched up to
    // Bounds that let translated code test a deadline once for a run of instructions: the
    // largest entry of the four arrays, and the most one prefetch adjustment can add to an
    // instruction's cycles (the largest s16 - n16 of the cartridge regions, or 0).
    uint32_t wait_max;
    uint32_t prefetch_gain_max;
    // Moves on with every change of the table and of what translated code keeps beside it
    // (the work-RAM pointers and the read override): code that holds them in locals reads
    // them again only when it moved while the runtime ran. Never reset, only advanced.
    uint32_t generation;
};

// The work RAMs generated code reads and writes in place: the bound console's, or null (no
// console), when every access goes through the bus functions. Writes go through the bus too
// while the bus has a write observer (the pointer is the bus's observer field); video memory
// writes go through video_store, which takes the bus's path only for one that may split the
// line being drawn (video_timed says when one may).
struct RuntimeDirectMemory {
    uint8_t* ewram;
    uint8_t* iwram;
    void* const* write_observer;
    const uint32_t* video_timed;
    // The cartridge as the bus holds it, looked at on every read translated code in the
    // cartridge makes of it in place: the image, its size, the page mapper's switch and the
    // bus's read overrides. Null rom: every cartridge read goes to the bus.
    const uint8_t* const* rom;
    const uint64_t* rom_size;
    const bool* rom_mapped;
    int (*const* rom_read16_override)(uint32_t, uint16_t, uint16_t*);
    int (*const* rom_read32_override)(uint32_t, uint32_t, uint32_t*);
    // A store of palette, VRAM or OAM (width 1, 2 or 4) made in place where it can split no
    // line, as the bus makes it: nothing then looks at the registers or the clock. 0, nothing
    // stored, where the whole bus path must run with the clock brought to the store.
    uint32_t (*video_store)(uint32_t addr, uint32_t value, uint32_t width);
};
}

static_assert(sizeof(RuntimeWaitTable) == 84, "RuntimeWaitTable layout is read by generated code");

namespace gba {

// The table with its two bounds worked out from its arrays; every change of the arrays goes
// through it.
constexpr RuntimeWaitTable waits_with_bounds(RuntimeWaitTable t) {
    uint32_t top = 0;
    for (int r = 0; r < 16; ++r) {
        const uint8_t e[4] = {t.n16[r], t.s16[r], t.n32[r], t.s32[r]};
        for (uint8_t v : e) top = v > top ? v : top;
    }
    int gain = 0;
    for (int r = 8; r <= 13; ++r) gain = t.s16[r] - t.n16[r] > gain ? t.s16[r] - t.n16[r] : gain;
    t.wait_max = top;
    t.prefetch_gain_max = uint32_t(gain);
    return t;
}

// Power-on values (WAITCNT 0, memory control 0x0D000020), prefetch off, head 0.
inline constexpr RuntimeWaitTable kPowerOnWaits = waits_with_bounds({
    {0, 0, 2, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4},
    {0, 0, 2, 0, 0, 0, 0, 0, 2, 2, 4, 4, 8, 8, 4, 4},
    {0, 0, 5, 0, 0, 1, 1, 0, 7, 7, 9, 9, 13, 13, 9, 9},
    {0, 0, 5, 0, 0, 1, 1, 0, 5, 5, 9, 9, 17, 17, 9, 9},
    0,
    0,
    0,
    0,
    0,
});
void waits_reset(RuntimeWaitTable& t);
// Cartridge and SRAM entries and prefetch_enabled from a WAITCNT value.
void waits_apply_waitcnt(RuntimeWaitTable& t, uint16_t waitcnt);
// EWRAM entries from the memory-control register; false when nothing changed (nibble 15).
bool waits_apply_memctl(RuntimeWaitTable& t, uint32_t memctl);
// Inline: the interpreter asks these on every access it makes.
// Cycles (including the access itself) of one data access.
inline int waits_access_cycles(const RuntimeWaitTable& t, uint32_t address, uint8_t width, bool sequential) {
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

// Wait states (no +1) of one code fetch.
inline int waits_code(const RuntimeWaitTable& t, uint32_t address, bool thumb, bool sequential) {
    const uint32_t r = address >> 24;
    if (r > 15) return 0;
    if (thumb) return sequential ? t.s16[r] : t.n16[r];
    return sequential ? t.s32[r] : t.n32[r];
}

// waits_prefetch_stall() for code in the cartridge with the buffer on.
inline int waits_prefetch_stall_buffered(RuntimeWaitTable& t, int cycles, uint32_t pc, bool thumb) {
    const uint32_t r = pc >> 24;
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
    // them (none past seven), no more than there is room for. (cycles - 2) / s + 1 is counted
    // by compares: below 7 * s the quotient is under 7, and the interpreter asks this at every
    // data access from cartridge code.
    int g = 1;
    if (half != 7) {
        if (cycles > s + 1) {
            const int d = cycles - 2;
            if (s == 0 || d >= 7 * s)
                g = 8;
            else
                g = 1 + (d >= s) + (d >= 2 * s) + (d >= 3 * s) + (d >= 4 * s) + (d >= 5 * s) + (d >= 6 * s);
        }
        g = std::min(g, int(room));
    }
    const int e = g * s + 1;
    t.prefetch_head = fetch + 2 * (half + uint32_t(g) - 1);
    return std::max(cycles, e) - e - (n - s);
}

// Data-access cycles adjusted for the cartridge prefetch buffer; advances prefetch_head.
[[gnu::always_inline]] inline int waits_prefetch_stall(RuntimeWaitTable& t, int cycles, uint32_t pc, bool thumb) {
    const uint32_t r = pc >> 24;
    if (r < 8 || r > 13 || t.prefetch_enabled == 0) return cycles;
    return waits_prefetch_stall_buffered(t, cycles, pc, thumb);
}

} // namespace gba
