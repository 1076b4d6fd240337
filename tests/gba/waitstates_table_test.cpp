#include <gtest/gtest.h>

#include <algorithm>

#include <cstddef>
#include <cstring>

#include "gba/gba_waitstates.h"

namespace {

RuntimeWaitTable power_on() {
    RuntimeWaitTable t;
    std::memset(&t, 0xCC, sizeof t);
    gba::waits_reset(t);
    return t;
}

TEST(WaitStates, PowerOnTable) {
    const RuntimeWaitTable t = power_on();
    struct Row {
        int index;
        int n16, s16, n32, s32;
    };
    const Row rows[] = {
        {0, 0, 0, 0, 0},   {1, 0, 0, 0, 0},   {2, 2, 2, 5, 5},   {3, 0, 0, 0, 0},
        {4, 0, 0, 0, 0},   {5, 0, 0, 1, 1},   {6, 0, 0, 1, 1},   {7, 0, 0, 0, 0},
        {8, 4, 2, 7, 5},   {9, 4, 2, 7, 5},   {10, 4, 4, 9, 9},  {11, 4, 4, 9, 9},
        {12, 4, 8, 13, 17}, {13, 4, 8, 13, 17}, {14, 4, 4, 9, 9},  {15, 4, 4, 9, 9},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(t.n16[r.index], r.n16);
        EXPECT_EQ(t.s16[r.index], r.s16);
        EXPECT_EQ(t.n32[r.index], r.n32);
        EXPECT_EQ(t.s32[r.index], r.s32);
    }
    EXPECT_EQ(t.prefetch_enabled, 0u);
    EXPECT_EQ(t.prefetch_head, 0u);
}

TEST(WaitStates, PowerOnCartridgeColumnsEqualWaitcntZero) {
    RuntimeWaitTable a = power_on();
    RuntimeWaitTable b = power_on();
    gba::waits_apply_waitcnt(b, 0);
    // Everything but the generation, which every change moves on.
    EXPECT_EQ(std::memcmp(&a, &b, offsetof(RuntimeWaitTable, generation)), 0);
}

// Translated code reads the table again after a runtime call only when the generation moved:
// every change moves it on, none takes it back to a value already seen, even one that leaves
// the entries as they were.
TEST(WaitStates, EveryChangeMovesTheGenerationOn) {
    struct Change {
        const char* name;
        void (*apply)(RuntimeWaitTable&);
    };
    const Change changes[] = {
        {"reset", [](RuntimeWaitTable& t) { gba::waits_reset(t); }},
        {"WAITCNT", [](RuntimeWaitTable& t) { gba::waits_apply_waitcnt(t, 0x4317); }},
        {"same WAITCNT again", [](RuntimeWaitTable& t) { gba::waits_apply_waitcnt(t, 0x4317); }},
        {"memory control", [](RuntimeWaitTable& t) { gba::waits_apply_memctl(t, 0x0E000020u); }},
        {"reset again", [](RuntimeWaitTable& t) { gba::waits_reset(t); }},
    };
    RuntimeWaitTable t = power_on();
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        const uint32_t before = t.generation;
        c.apply(t);
        EXPECT_EQ(t.generation, before + 1u);
    }
    // Memory control 15 in the EWRAM nibble changes nothing, so it moves nothing.
    const uint32_t before = t.generation;
    EXPECT_FALSE(gba::waits_apply_memctl(t, 0x0F000020u));
    EXPECT_EQ(t.generation, before);
}

// The console's documented WAITCNT fields: first-access (N) codes 0-3 give 4, 3, 2, 8 wait
// states in every area; the second-access (S) bit gives 2/1 (WS0), 4/1 (WS1), 8/1 (WS2).
TEST(WaitStates, WaitcntFieldDecode) {
    struct Field {
        int index;       // first table index of the area (both mirrors are checked)
        int n_shift;     // position of the 2-bit N code
        int s_shift;     // position of the S bit, -1 for SRAM
        int s_values[2]; // S wait states for bit 0 and 1
    };
    const Field fields[] = {
        {8, 2, 4, {2, 1}},
        {10, 5, 7, {4, 1}},
        {12, 8, 10, {8, 1}},
    };
    const int n_values[4] = {4, 3, 2, 8};
    for (const auto& f : fields) {
        for (int code = 0; code < 4; ++code) {
            for (int sbit = 0; sbit < 2; ++sbit) {
                RuntimeWaitTable t = power_on();
                gba::waits_apply_waitcnt(t, uint16_t((code << f.n_shift) | (sbit << f.s_shift)));
                const int n = n_values[code];
                const int s = f.s_values[sbit];
                for (int i = f.index; i < f.index + 2; ++i) {
                    SCOPED_TRACE(testing::Message() << "index " << i << " code " << code << " s " << sbit);
                    EXPECT_EQ(t.n16[i], n);
                    EXPECT_EQ(t.s16[i], s);
                    EXPECT_EQ(t.n32[i], n + s + 1);
                    EXPECT_EQ(t.s32[i], 2 * s + 1);
                }
            }
        }
    }
    for (int code = 0; code < 4; ++code) {
        RuntimeWaitTable t = power_on();
        gba::waits_apply_waitcnt(t, uint16_t(code));
        for (int i = 14; i < 16; ++i) {
            EXPECT_EQ(t.n16[i], n_values[code]);
            EXPECT_EQ(t.s16[i], n_values[code]);
            EXPECT_EQ(t.n32[i], 2 * n_values[code] + 1);
            EXPECT_EQ(t.s32[i], 2 * n_values[code] + 1);
        }
    }
}

TEST(WaitStates, Waitcnt4317) {
    RuntimeWaitTable t = power_on();
    gba::waits_apply_waitcnt(t, 0x4317);
    struct Row {
        int index;
        int n16, s16, n32, s32;
    };
    const Row rows[] = {{8, 3, 1, 5, 3},   {9, 3, 1, 5, 3},   {10, 4, 4, 9, 9},  {11, 4, 4, 9, 9},
                        {12, 8, 8, 17, 17}, {13, 8, 8, 17, 17}, {14, 8, 8, 17, 17}, {15, 8, 8, 17, 17},
                        {2, 2, 2, 5, 5}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(t.n16[r.index], r.n16);
        EXPECT_EQ(t.s16[r.index], r.s16);
        EXPECT_EQ(t.n32[r.index], r.n32);
        EXPECT_EQ(t.s32[r.index], r.s32);
    }
    EXPECT_EQ(t.prefetch_enabled, 1u);
}

TEST(WaitStates, UnusedWaitcntBitsChangeNothing) {
    RuntimeWaitTable a = power_on();
    RuntimeWaitTable b = power_on();
    a.prefetch_head = b.prefetch_head = 0x08001234;
    gba::waits_apply_waitcnt(a, 0x0000);
    gba::waits_apply_waitcnt(b, 0xB800);  // bits 11-13 and 15
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(WaitStates, MemoryControlDecode) {
    struct Case {
        uint32_t memctl;
        bool changed;
        int wait16, wait32;
    };
    const Case cases[] = {
        {0x0D000020, true, 2, 5},
        {0x0E000020, true, 1, 3},
        {0x00000020, true, 15, 31},
        {0x0F000020, false, 2, 5},  // nibble 15 leaves the previous values
        {0xFD000000, true, 2, 5},   // only bits 24-27 count
    };
    for (const auto& c : cases) {
        RuntimeWaitTable t = power_on();
        EXPECT_EQ(gba::waits_apply_memctl(t, c.memctl), c.changed) << std::hex << c.memctl;
        EXPECT_EQ(t.n16[2], c.wait16);
        EXPECT_EQ(t.s16[2], c.wait16);
        EXPECT_EQ(t.n32[2], c.wait32);
        EXPECT_EQ(t.s32[2], c.wait32);
    }
}

TEST(WaitStates, AccessAndCodeCycles) {
    const RuntimeWaitTable t = power_on();
    struct Case {
        uint32_t address;
        uint8_t width;
        bool seq;
        int cycles;
    };
    const Case access[] = {
        {0x02000000, 2, false, 3}, {0x02000000, 4, false, 6}, {0x02000000, 4, true, 6},
        {0x03000000, 4, false, 1}, {0x05000000, 2, false, 1}, {0x05000000, 4, false, 2},
        {0x06000000, 4, true, 2},  {0x07000000, 4, false, 1}, {0x08000000, 2, false, 5},
        {0x08000002, 2, true, 3},  {0x09000000, 4, false, 8}, {0x08000004, 4, true, 6},
        {0x0D000004, 4, true, 18}, {0x0E000000, 4, true, 5},  {0x0E000000, 1, false, 5},
        // The first access of each 128 KiB cartridge block is non-sequential, the start of a
        // mirror too; the last one before it and other memories are not.
        {0x08020000, 4, true, 8},  {0x0801FFFC, 4, true, 6},  {0x0A000000, 2, true, 5},
        {0x0DFE0000, 4, true, 14}, {0x02020000, 2, true, 3},
        {0x0F000000, 2, true, 5},  {0x10000000, 4, false, 1}, {0xFFFFFFFF, 2, true, 1},
    };
    for (const auto& c : access) {
        EXPECT_EQ(gba::waits_access_cycles(t, c.address, c.width, c.seq), c.cycles)
            << std::hex << c.address << " w" << int(c.width) << " s" << c.seq;
    }
    struct Code {
        uint32_t address;
        bool thumb, seq;
        int waits;
    };
    const Code code[] = {
        {0x08000000, true, false, 4}, {0x08000000, true, true, 2},  {0x08000000, false, false, 7},
        {0x08000000, false, true, 5}, {0x03000000, false, false, 0}, {0x02000000, true, true, 2},
        {0x10000000, false, false, 0}, {0xFF000000, true, true, 0},
    };
    for (const auto& c : code) {
        EXPECT_EQ(gba::waits_code(t, c.address, c.thumb, c.seq), c.waits) << std::hex << c.address;
    }
}

class PrefetchStall : public ::testing::Test {
protected:
    void SetUp() override {
        t = power_on();
        // Wait state 0 with N = 3, S = 1, prefetch on.
        gba::waits_apply_waitcnt(t, uint16_t((1 << 2) | (1 << 4) | (1 << 14)));
    }
    RuntimeWaitTable t;
    static constexpr uint32_t kPc = 0x08000100;
    static constexpr uint32_t kFetch = kPc + 4;  // Thumb
};

TEST_F(PrefetchStall, OutsideCartridgeOrDisabledIsUnchanged) {
    t.prefetch_head = 0x1234;
    EXPECT_EQ(gba::waits_prefetch_stall(t, 7, 0x03000100, true), 7);
    EXPECT_EQ(gba::waits_prefetch_stall(t, 7, 0x0E000100, true), 7);
    EXPECT_EQ(t.prefetch_head, 0x1234u);
    t.prefetch_enabled = 0;
    EXPECT_EQ(gba::waits_prefetch_stall(t, 7, kPc, true), 7);
    EXPECT_EQ(t.prefetch_head, 0x1234u);
}

TEST_F(PrefetchStall, BufferFillModel) {
    struct Case {
        uint32_t head_ahead;  // prefetch_head - next fetch address (> 15: empty)
        int cycles;
        int result;
        uint32_t new_head_ahead;
    };
    const Case cases[] = {
        {0x1000, 5, -2, 6},   // empty: 4 halfwords fit a 5-cycle access
        {0x1000, 1, -2, 0},   // shortest access still fetches one halfword
        {0x1000, 100, 89, 14}, // empty, long access: the whole buffer (8 halfwords)
        {6, 100, 92, 14},     // 3 already buffered: at most 5 more
        {14, 100, 96, 14},    // full: one fetch, head stays at the end
        {16, 5, -2, 6},       // 16 bytes ahead counts as empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ahead " << c.head_ahead << " cycles " << c.cycles);
        t.prefetch_head = kFetch + c.head_ahead;
        EXPECT_EQ(gba::waits_prefetch_stall(t, c.cycles, kPc, true), c.result);
        EXPECT_EQ(t.prefetch_head, kFetch + c.new_head_ahead);
    }
}

// The buffer fills one halfword per sequential wait until the access is covered or the buffer
// is full; the closed form the model uses must give what that walk gives, for every fill
// level, access length and wait setting.
int walked_prefetch_stall(RuntimeWaitTable& t, int cycles, uint32_t pc, bool thumb) {
    const uint32_t fetch = pc + (thumb ? 4u : 8u);
    const uint32_t ahead = t.prefetch_head - fetch;
    uint32_t half = 0, room = 8;
    if (ahead <= 15) {
        half = ahead / 2;
        room = 8 - half;
    }
    const int s = t.s16[pc >> 24], n = t.n16[pc >> 24];
    int g = 1;
    if (half != 7)
        for (g = 1; g < 8; ++g)
            if (uint32_t(g) == room || cycles <= g * s + 1) break;
    const int e = g * s + 1;
    t.prefetch_head = fetch + 2 * (half + uint32_t(g) - 1);
    return std::max(cycles, e) - e - (n - s);
}

TEST_F(PrefetchStall, ClosedFormMatchesTheFillWalk) {
    for (const uint16_t waitcnt : {0x4000, 0x4014, 0x4317, 0x5FFF, 0x4B6D}) {
        gba::waits_apply_waitcnt(t, waitcnt);
        for (uint32_t ahead = 0; ahead <= 18; ++ahead) {
            for (int cycles = 1; cycles <= 80; ++cycles) {
                for (const bool thumb : {true, false}) {
                    SCOPED_TRACE(testing::Message() << std::hex << waitcnt << std::dec << " ahead " << ahead << " cycles "
                                                    << cycles << (thumb ? " Thumb" : " ARM"));
                    RuntimeWaitTable a = t, b = t;
                    a.prefetch_head = b.prefetch_head = kPc + (thumb ? 4u : 8u) + ahead;
                    EXPECT_EQ(gba::waits_prefetch_stall(a, cycles, kPc, thumb), walked_prefetch_stall(b, cycles, kPc, thumb));
                    EXPECT_EQ(a.prefetch_head, b.prefetch_head);
                }
            }
        }
    }
}

TEST_F(PrefetchStall, ArmFetchesEightAhead) {
    t.prefetch_head = 0;
    EXPECT_EQ(gba::waits_prefetch_stall(t, 5, kPc, false), -2);
    EXPECT_EQ(t.prefetch_head, kPc + 8 + 6);
}

// Translated code tests its deadline once for a run of instructions whose cycles it bounds
// with the table's two words: no access may cost more than wait_max + 1, no prefetch
// adjustment may add more than prefetch_gain_max, under any WAITCNT and EWRAM setting, after
// the state loaded either way (all WAITCNT values, each with one of the EWRAM waits).
TEST(WaitStates, BoundsCoverEveryAccessAndPrefetchAdjustment) {
    for (uint32_t w = 0; w < 0x8000; ++w) {
        RuntimeWaitTable t = power_on();
        gba::waits_apply_waitcnt(t, uint16_t(w));
        gba::waits_apply_memctl(t, uint32_t(w % 15) << 24);
        SCOPED_TRACE(testing::Message() << "WAITCNT " << w);
        uint32_t top = 0;
        for (int r = 0; r < 16; ++r) top = std::max({top, uint32_t(t.n16[r]), uint32_t(t.s16[r]), uint32_t(t.n32[r]), uint32_t(t.s32[r])});
        ASSERT_EQ(t.wait_max, top);
        for (uint32_t r = 0; r < 17; ++r)
            for (uint8_t width : {1, 2, 4})
                for (bool seq : {false, true})
                    ASSERT_LE(uint32_t(gba::waits_access_cycles(t, r << 24, width, seq)), t.wait_max + 1);
        if (!(w & 0x4000) || w % 7 != 0) continue;  // the adjustment on a sample of the settings
        for (uint32_t pc : {0x08000100u, 0x0A000102u, 0x0C000200u})
            for (uint32_t head = pc - 4; head < pc + 24; head += 2)
                for (int cycles = 0; cycles < 40; ++cycles)
                    for (bool thumb : {false, true}) {
                        RuntimeWaitTable u = t;
                        u.prefetch_head = head;
                        const int gain = gba::waits_prefetch_stall(u, cycles, pc, thumb) - cycles;
                        ASSERT_LE(gain, int(t.prefetch_gain_max)) << "pc " << pc << " head " << head << " cycles " << cycles;
                    }
    }
}

} // namespace
