// The scene of palette entries and VRAM blocks the displayed layers and shown objects read: a
// write it calls hidden must show nowhere, and once it is brought up it must call hidden every
// write shows() finds showing nowhere. Random registers and object memory changing between
// the writes, as a cartridge changes them, with the object summary outdated by OAM writes and
// by the periods in which memory changes unasked.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>

#include "gba/gba_ppu_write_reach.h"

namespace {

using gba::PpuColumns;
using gba::PpuWrite;
using gba::PpuWriteReach;

constexpr PpuColumns kEveryLine{-1, 0, 240};

struct Scene {
    uint8_t io[0x60] = {};
    uint8_t oam[0x400] = {};
    uint64_t period = 0;
    uint16_t dispcnt() const { return uint16_t(io[0] | io[1] << 8); }
};

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// DISPCNT mostly in the modes that draw, seldom in forced blank.
uint16_t random_dispcnt(std::mt19937& rng) {
    uint16_t d = uint16_t(rng() & ~0x87u);
    d = uint16_t(d | (rng() % 6));
    if (rng() % 8 == 0) d = uint16_t(d | 0x80);
    return d;
}

// How a run's object memory looks: how many entries in 64 are shown at all, and in 16 have
// 256 colours (few objects and one kind of them leave most tiles and banks unread).
struct Objects {
    uint32_t shown, colours256;
};
constexpr Objects kObjectKinds[] = {{0, 0}, {1, 0}, {1, 8}, {8, 0}, {8, 4}, {64, 8}};

// An entry, shown in `kind.shown` cases of 64: then small and on screen more often than not.
void random_entry(std::mt19937& rng, const Objects& kind, uint8_t* entry) {
    uint32_t a0 = rng() & 0xFFFF, a1 = rng() & 0xFFFF;
    if (rng() % 64 >= kind.shown) a0 = (a0 & ~0x0100u) | 0x0200u;  // hidden
    else if (rng() % 2) a0 &= ~0x0300u;                          // regular and shown
    a0 = rng() % 16 < kind.colours256 ? a0 | 0x2000u : a0 & ~0x2000u;
    if (rng() % 2) a1 &= 0x3FFFu;  // the smallest sizes
    put16(entry, a0);
    put16(entry + 2, a1);
    put16(entry + 4, rng() & 0xFFFF);
}

void randomize(std::mt19937& rng, const Objects& kind, Scene& s) {
    put16(s.io, random_dispcnt(rng));
    for (uint32_t n = 0; n < 4; ++n) put16(s.io + 8 + 2 * n, rng() & 0xFFFF);
    for (uint32_t e = 0; e < 128; ++e) {
        random_entry(rng, kind, s.oam + e * 8);
        put16(s.oam + e * 8 + 6, rng() & 0xFFFF);
    }
}

PpuWrite random_video_write(std::mt19937& rng) {
    const uint32_t widths[3] = {1, 2, 4};
    const uint32_t width = widths[rng() % 3];
    if (rng() % 4 == 0) return PpuWrite{5, uint32_t(rng() % 0x400) & ~(width - 1), width, uint32_t(rng())};
    return PpuWrite{6, uint32_t(rng() % 0x18000) & ~(width - 1), width, uint32_t(rng())};
}

TEST(PpuWriteReachScene, HiddenWritesShowNowhereAndShowingNowhereIsHidden) {
    uint64_t hidden_seen = 0, shown_seen = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        const Objects& kind = kObjectKinds[seed % std::size(kObjectKinds)];
        Scene s;
        randomize(rng, kind, s);
        PpuWriteReach reach;
        for (int op = 0; op < 3000; ++op) {
            const uint32_t pick = rng() % 100;
            if (pick < 2) {
                put16(s.io, random_dispcnt(rng));
            } else if (pick < 4) {
                put16(s.io, s.dispcnt() ^ (1u << (rng() % 16)));  // one bit of it
            } else if (pick < 8) {
                put16(s.io + 8 + 2 * (rng() % 4), rng() & 0xFFFF);
            } else if (pick < 16) {
                // An OAM write as the bus makes it: asked first, then stored.
                const uint32_t entry = rng() % 128, half = rng() % 4;
                uint8_t changed[8];
                std::memcpy(changed, s.oam + entry * 8, 8);
                random_entry(rng, kind, changed);
                const uint32_t value = half == 3 ? rng() & 0xFFFF : uint32_t(changed[2 * half] | changed[2 * half + 1] << 8);
                const PpuWrite w{7, entry * 8 + half * 2, 2, value};
                reach.shows(w, s.dispcnt(), s.io, s.oam, s.period, kEveryLine);
                put16(s.oam + w.offset, value);
            } else if (pick < 18) {
                // Between line 160 and line 227 object memory changes with nobody asking.
                for (uint32_t e = 0; e < 128; ++e) random_entry(rng, kind, s.oam + e * 8);
                ++s.period;
            } else {
                const PpuWrite w = random_video_write(rng);
                // The bus asks the scene first.
                const bool hidden = reach.hidden(w.region, w.offset, w.width, s.dispcnt(), s.io, s.period);
                const bool shows = reach.shows(w, s.dispcnt(), s.io, s.oam, s.period, kEveryLine);
                ASSERT_FALSE(hidden && shows) << "seed " << seed << " op " << op << " region " << w.region << " offset 0x"
                                              << std::hex << w.offset << " width " << w.width << " DISPCNT 0x" << s.dispcnt();
                // Brought up after a summary is in (an object palette entry asks for one).
                reach.shows(PpuWrite{5, 0x3FE, 2, 1}, s.dispcnt(), s.io, s.oam, s.period, kEveryLine);
                reach.keep_scene(s.dispcnt(), s.io, s.oam, s.period);
                const bool objects_only_as_window = (s.dispcnt() & 0x9000) == 0x8000;
                const bool object_byte = w.region == 6 && w.width == 1 && w.offset >= 0x10000;
                if (objects_only_as_window || object_byte) continue;
                const bool hidden_now = reach.hidden(w.region, w.offset, w.width, s.dispcnt(), s.io, s.period);
                ASSERT_EQ(hidden_now, !shows) << "seed " << seed << " op " << op << " region " << w.region << " offset 0x"
                                              << std::hex << w.offset << " width " << w.width << " DISPCNT 0x" << s.dispcnt();
                ++(shows ? shown_seen : hidden_seen);
            }
        }
    }
    // Both answers came up often.
    EXPECT_GT(hidden_seen, 5000u);
    EXPECT_GT(shown_seen, 5000u);
}

} // namespace
