// Known answers of the native BIOS calls, with their cycle counts, and the decompressors
// round-tripped against encoders written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include "armv4t/bus.h"
#include "gba/gba_console.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/bios_hle.h"
#include "runtime/guest/runtime_state.h"

namespace {

// Byte-addressed sparse memory that records the width of every write.
class FlatBus : public armv4t::Bus {
public:
    // A read counts once whatever its width, so a word read adds 1 and not 4. Tests can then
    // compare the counter with a number of units.
    uint8_t read8(uint32_t a) override {
        ++reads;
        return get(a);
    }
    uint16_t read16(uint32_t a) override {
        ++reads;
        return uint16_t(get(a) | get(a + 1) << 8);
    }
    uint32_t read32(uint32_t a) override {
        ++reads;
        // The bytes are widened to unsigned before the shift; as promoted ints, a top byte of 0x80
        // or more would be shifted into the sign bit.
        return uint32_t(get(a)) | uint32_t(get(a + 1)) << 8 | uint32_t(get(a + 2)) << 16 | uint32_t(get(a + 3)) << 24;
    }
    void write8(uint32_t a, uint8_t v) override {
        // The index is the width of the access: 0 for bytes, 1 for halfwords, 2 for words. Tests
        // use it to prove that a call stored with the width it should.
        ++writes[0];
        mem[a] = v;
    }
    void write16(uint32_t a, uint16_t v) override {
        ++writes[1];
        mem[a] = uint8_t(v);
        mem[a + 1] = uint8_t(v >> 8);
    }
    void write32(uint32_t a, uint32_t v) override {
        ++writes[2];
        // Bytes are laid down lowest first, the little-endian order that read32 puts together
        // again.
        for (int i = 0; i < 4; ++i) mem[a + i] = uint8_t(v >> (8 * i));
    }
    // Looks the address up with find, because operator[] would insert an entry on a mere read and
    // spoil the test that expects mem to stay empty. An address never stored to reads as 0.
    uint8_t get(uint32_t a) const {
        auto it = mem.find(a);
        return it == mem.end() ? 0 : it->second;
    }
    // The put functions store straight into the map and leave the counters alone, so preparing a
    // test's input does not disturb the access counts it checks later.
    void put(uint32_t a, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) mem[a + uint32_t(i)] = bytes[i];
    }
    void put32(uint32_t a, uint32_t v) {
        for (int i = 0; i < 4; ++i) mem[a + i] = uint8_t(v >> (8 * i));
    }
    void put16(uint32_t a, uint16_t v) {
        mem[a] = uint8_t(v);
        mem[a + 1] = uint8_t(v >> 8);
    }
    // Copies through get, so the result has n bytes even where nothing was written, and the read
    // counter does not move.
    std::vector<uint8_t> bytes(uint32_t a, size_t n) const {
        std::vector<uint8_t> out(n);
        for (size_t i = 0; i < n; ++i) out[i] = get(a + uint32_t(i));
        return out;
    }
    std::map<uint32_t, uint8_t> mem;
    uint64_t reads = 0;
    uint64_t writes[3] = {};
};

struct Call {
    // Holds r0 to r3 on the way in and, after the call, what the native BIOS left in them.
    uint32_t r[4];
    uint32_t cycles;
};

// Runs one native call and returns the registers and cycles. Without a bus the call gets an empty
// temporary one, which suits calls whose memory effects are not checked; a test that inspects
// memory must pass its own. An unhandled number is reported as a failure, but the test goes on.
Call run(uint32_t swi, uint32_t r0, uint32_t r1 = 0, uint32_t r2 = 0, uint32_t r3 = 0, FlatBus* bus = nullptr) {
    FlatBus local;
    Call c{{r0, r1, r2, r3}, 0};
    EXPECT_TRUE(gba::bios_hle_call(swi, c.r, bus ? *bus : local, &c.cycles)) << "swi " << swi;
    return c;
}

// The conversion is modulo 2^32, so u(-3) is 0xFFFFFFFD, the bit pattern a register holds for -3.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// ---- arithmetic ---------------------------------------------------------------------------

TEST(BiosHleArithmetic, DivisionKnownAnswers) {
    struct Case {
        uint32_t swi;
        int32_t r0, r1;
        // Cycles follow 11 + 13 * k, where k is the denominator's leading zeros minus the
        // numerator's, raised to at least 1. For 100 / 7 that is 29 - 25 = 4, so 63. The raw word
        // of -100 has no leading zeros, so -100 / 7 takes 11 + 13 * 29 = 388.
        uint32_t q, rem, abs, cycles;
    } cases[] = {
        {0x06, 7, -2, u(-3), 1, 3, 24},                               // k = 0 - 29 raised to 1
        {0x06, -5, 0, 0xFFFFFFFFu, u(-5), 1, 427},                    // zero denominator, negative
        {0x06, 5, 0, 1, 5, 1, 50},                                    // zero denominator, clz(0) = 32
        {0x06, 0, 0, 1, 0, 1, 24},                                    // 0 / 0
        {0x06, INT32_MIN, -1, 0x80000000u, 0, 0x80000000u, 24},       // the one overflowing division
        {0x06, 100, 7, 14, 2, 14, 11 + 13 * (29 - 25)},
        {0x06, -100, 7, u(-14), u(-2), 14, 11 + 13 * (29 - 0)},  // counts of the raw 32-bit values
        {0x06, 0, 5, 0, 0, 0, 24},
        {0x07, 7, 100, 14, 2, 14, 3 + 11 + 13 * (29 - 25)},           // operands swapped first: 3 moves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "swi " << c.swi << " " << c.r0 << "/" << c.r1);
        const Call r = run(c.swi, u(c.r0), u(c.r1));
        EXPECT_EQ(r.r[0], c.q);
        EXPECT_EQ(r.r[1], c.rem);
        // r3 receives the quotient's magnitude, so -100 / 7 leaves -14 in r0 and 14 here. For
        // INT32_MIN / -1 both hold 0x80000000, which is the magnitude read as unsigned.
        EXPECT_EQ(r.r[3], c.abs);
        EXPECT_EQ(r.cycles, c.cycles);
    }
}

TEST(BiosHleArithmetic, SquareRootKnownAnswers) {
    struct Case {
        // The cost depends on the value and does not simply grow with it: 0x80000000 takes 1176
        // cycles and the larger 0xFFFFFFFF takes 552.
        uint32_t n, root, cycles;
    } cases[] = {
        {0, 0, 53}, {1, 1, 34}, {2, 1, 67}, {100, 10, 200}, {0x80000000u, 46340, 1176}, {0xFFFFFFFFu, 0xFFFF, 552},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const Call r = run(0x08, c.n);
        EXPECT_EQ(r.r[0], c.root);
        EXPECT_EQ(r.cycles, c.cycles);
    }
}

TEST(BiosHleArithmetic, SquareRootIsFloorOfRoot) {
    // The fixed seed gives the same 2000 inputs on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const uint32_t n = rng();
        const Call r = run(0x08, n);
        // The root is widened to 64 bits because x + 1 can reach 0x10000, whose square,
        // 0x100000000, would wrap to 0 in 32 bits and fail the upper bound.
        const uint64_t x = r.r[0];
        EXPECT_LE(x * x, n);
        EXPECT_GT((x + 1) * (x + 1), n);
    }
}

TEST(BiosHleArithmetic, ArcTanKnownAnswers) {
    struct Case {
        // The argument has 14 fraction bits, so 0x1000 is 0.25. The rows tie the registers
        // together: r1 is -(0x1000 * 0x1000 >> 14) = -0x400, and r0 is 0x1000 * 0x9FB3 >> 16 =
        // 0x09FB. For -0x1000 the same shift rounds downwards, which gives -0x09FC rather than
        // -0x09FB.
        uint32_t i, r0, r1, r3, cycles;
    } cases[] = {
        {0x1000, 0x09FB, 0xFFFFFC00u, 0x9FB3, 62},
        {0, 0, 0, 0xA2F9, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i);
        const Call r = run(0x09, c.i);
        EXPECT_EQ(r.r[0], c.r0);
        EXPECT_EQ(r.r[1], c.r1);
        EXPECT_EQ(r.r[3], c.r3);
        EXPECT_EQ(r.cycles, c.cycles);
    }
    // A negative argument gives a negative angle, sign-extended from 16 bits.
    EXPECT_EQ(run(0x09, u(-0x1000)).r[0], 0xFFFFF604u);
}

TEST(BiosHleArithmetic, ArcTan2Quadrants) {
    // Angles are 0x10000 per turn; the axes are exact, the diagonals near 1/8 turn steps.
    struct Case {
        int32_t x, y;
        // The angles off the diagonals are reflections of 0x12E4: (50, 100) is 0x4000 - 0x12E4 =
        // 0x2D1C, and (-50, 100) is 0x4000 + 0x12E4 = 0x52E4.
        uint32_t angle;
        uint32_t tolerance;
        uint32_t r1;
        // r1 is compared on the axes, where no polynomial runs. The other rows leave it unchecked
        // and carry 0 as a filler.
        bool check_r1;
        uint32_t cycles; // 0 = the polynomial's cost
    } cases[] = {
        {5, 0, 0x0000, 0, 0, true, 11},
        {-5, 0, 0x8000, 0, 0, true, 11},
        {0, 5, 0x4000, 0, 5, true, 11},
        {0, -5, 0xC000, 0, u(-5), true, 11},
        {100, 100, 0x2000, 0x20, 0, false, 0},
        {-100, 100, 0x6000, 0x20, 0, false, 0},
        {-100, -100, 0xA000, 0x20, 0, false, 0},
        {100, -100, 0xE000, 0x20, 0, false, 0},
        {100, 50, 0x12E4, 0x20, 0, false, 0},  // atan(0.5) = 26.565 deg
        {50, 100, 0x2D1C, 0x20, 0, false, 0},
        {-50, 100, 0x52E4, 0x20, 0, false, 0},
        {-100, 50, 0x6D1C, 0x20, 0, false, 0},
        {-100, -50, 0x92E4, 0x20, 0, false, 0},
        {-50, -100, 0xAD1C, 0x20, 0, false, 0},
        {50, -100, 0xD2E4, 0x20, 0, false, 0},
        {100, -50, 0xED1C, 0x20, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const Call r = run(0x0A, u(c.x), u(c.y));
        // The difference is reduced to a signed 16-bit value, so angles on both sides of the wrap
        // count as close: 0xFFFE against 0x0000 is -2, not 65534.
        const int32_t diff = int16_t(uint16_t(r.r[0] - c.angle));
        EXPECT_LE(uint32_t(std::abs(diff)), c.tolerance) << std::hex << r.r[0];
        // Unlike ArcTan, whose negative results are sign-extended to 32 bits, this call keeps its
        // angle within 16 bits.
        EXPECT_LE(r.r[0], 0xFFFFu);
        EXPECT_EQ(r.r[3], 0x170u);
        if (c.check_r1) {
            EXPECT_EQ(r.r[1], c.r1);
        }
        if (c.cycles) {
            EXPECT_EQ(r.cycles, c.cycles);
        } else {
            // 45 is what ArcTan takes for an argument of 0, used here as a lower bound where the
            // table gives no exact cost.
            EXPECT_GE(r.cycles, 45u);
        }
    }
}

TEST(BiosHleArithmetic, ArcTan2UsesTheArcTanOfTheRatio) {
    // x > 0, y > 0, y <= x: the angle is exactly ArcTan((y << 14) / x).
    const Call at2 = run(0x0A, 300, 100);
    // The ratio with 14 fraction bits: 1638400 / 300 = 5461 after truncation. Both calls must
    // start from the same truncated value for the registers to agree exactly.
    const Call at = run(0x09, (100u << 14) / 300u);
    EXPECT_EQ(at2.r[0], at.r[0] & 0xFFFF);
    EXPECT_EQ(at2.r[1], at.r[1]);
    // Equal cycles mean that in this octant the quadrant choice and the division add nothing to
    // ArcTan's count.
    EXPECT_EQ(at2.cycles, at.cycles);
}

TEST(BiosHleArithmetic, ChecksumSoundBiasAndKeyToFrequency) {
    const Call sum = run(0x0D, 0);
    EXPECT_EQ(sum.r[0], gba::kBiosChecksum);
    EXPECT_EQ(sum.r[1], 1u);
    EXPECT_EQ(sum.r[3], 0x4000u);
    // 4096 words are 16 KB. The total is 7 + 32768 - 2 = 32773, the 2 being saved where the last
    // loop branch falls through.
    EXPECT_EQ(sum.cycles, 7u + 4096 * 8 - 2) << "the BIOS added up a word at a time";

    FlatBus bus;
    run(0x19, 1, 0, 0, 0, &bus);
    // This is the upper byte of the sound bias register at 0x04000088, so 0x02 belongs to a level
    // of 0x200. An argument of 0 brings it back to 0.
    EXPECT_EQ(bus.get(0x04000089), 0x02);
    run(0x19, 0, 0, 0, 0, &bus);
    EXPECT_EQ(bus.get(0x04000089), 0x00);

    // key 180 with no fine adjust: the frequency comes back unchanged; an octave below halves it
    bus.put32(0x02000004, 44100u * 1024u);
    EXPECT_EQ(run(0x1F, 0x02000000, 180, 0, 0, &bus).r[0], 44100u * 1024u);
    EXPECT_EQ(run(0x1F, 0x02000000, 168, 0, 0, &bus).r[0], 44100u * 512u);
    // The extra 1 is the single read of the frequency word at r0 + 4.
    EXPECT_EQ(run(0x1F, 0x02000000, 168, 0, 0, &bus).cycles, 24u + 1) << "its code and the frequency's load";
}

TEST(BiosHleArithmetic, UnhandledNumbersChangeNothing) {
    for (uint32_t swi : {0x00u, 0x01u, 0x02u, 0x03u, 0x04u, 0x05u, 0x1Au, 0x1Bu, 0x1Cu, 0x1Du, 0x1Eu, 0x20u, 0x2Au, 0xFFu}) {
        FlatBus bus;
        uint32_t r[4] = {1, 2, 3, 4};
        // A marker rather than 0, so that a refused call which still stored a cycle count of 0
        // would be noticed.
        uint32_t cycles = 99;
        EXPECT_FALSE(gba::bios_hle_call(swi, r, bus, &cycles)) << swi;
        EXPECT_EQ(r[0], 1u);
        EXPECT_EQ(r[3], 4u);
        EXPECT_EQ(cycles, 99u);
        // Holds only if the refused call wrote nothing; reads do not add entries to the map.
        EXPECT_TRUE(bus.mem.empty());
    }
}

TEST(BiosHleArithmetic, MulWaitBySignificantBytes) {
    struct Case {
        // The wait is the number of low bytes that matter once the bits above them are all zeros
        // or all ones. 0xFFFFFF80 has ones from bit 8 up and waits 1, while 0x100 needs a second
        // byte and waits 2. With 0x80000000 the top byte itself is mixed, so it waits 4.
        uint32_t x, wait;
    } cases[] = {{0, 1}, {0xFF, 1}, {0xFFFFFF80u, 1}, {0x100, 2}, {0xFFFF0000u, 2}, {0x10000, 3}, {0xFF000000u, 3},
                 {0x01000000u, 4}, {0x80000000u, 4}};
    for (const Case& c : cases) EXPECT_EQ(gba::bios_hle_mul_wait(c.x), c.wait) << std::hex << c.x;
}

// ---- copies ---------------------------------------------------------------------------------

TEST(BiosHleCopy, CpuSetModes) {
    struct Case {
        const char* name;
        // The low bits hold the number of units, bit 24 selects a fill and bit 26 selects words.
        // 0x05000004 sets both bits and asks for four units.
        uint32_t control;
        uint32_t units_written;
        int width_index; // 1 halfword, 2 word
    } cases[] = {
        {"halfword copy", 5, 5, 1},
        {"word copy", (1u << 26) | 3, 3, 2},
        {"word fill", 0x05000004u, 4, 2},
        {"halfword fill", (1u << 24) | 6, 6, 1},
        {"nothing", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlatBus bus;
        // Source bytes start at 1, so none of them can be mistaken for the 0 that an unwritten
        // address returns.
        for (uint32_t i = 0; i < 64; ++i) bus.mem[0x02000000 + i] = uint8_t(i + 1);
        const uint64_t reads_before = bus.reads;
        const Call r = run(0x0B, 0x02000000, 0x03000000, c.control, 0, &bus);
        // Set-up and return 16; a unit's load, store and loop 7 and its two accesses at 1; the
        // last unit's branch falls through.
        EXPECT_EQ(r.cycles, 16 + 9 * c.units_written - (c.units_written ? 2 : 0));
        EXPECT_EQ(bus.writes[c.width_index], c.units_written);
        // This holds for the fills too: the source unit is read again for each unit stored, which
        // also keeps the cycle formula the same for copies and fills.
        EXPECT_EQ(bus.reads - reads_before, c.units_written);
        // Both pointers come back as they were passed, not advanced past the data.
        EXPECT_EQ(r.r[0], 0x02000000u);
        EXPECT_EQ(r.r[1], 0x03000000u);
        const bool fill = c.control & (1u << 24);
        const uint32_t unit = c.width_index == 2 ? 4 : 2;
        // A fill repeats the first source unit, so the expected pattern restarts at each unit: in
        // the word fill, byte 5 is 5 % 4 + 1 = 2. In a copy, byte 5 is 6.
        for (uint32_t i = 0; i < c.units_written * unit; ++i)
            EXPECT_EQ(bus.get(0x03000000 + i), fill ? uint8_t((i % unit) + 1) : uint8_t(i + 1)) << i;
        // The byte just past the last unit must still be unwritten, which catches a loop that runs
        // once too often.
        EXPECT_EQ(bus.get(0x03000000 + c.units_written * unit), 0);
    }
}

TEST(BiosHleCopy, CpuFastSetMovesWholeBlocksOfEight) {
    struct Case {
        // Counts are in words and round up to a multiple of eight, so 9 moves 16 and 20 moves 24.
        // A count of 0 moves nothing.
        uint32_t count, moved;
    } cases[] = {{0, 0}, {1, 8}, {8, 8}, {9, 16}, {20, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        FlatBus bus;
        for (uint32_t i = 0; i < 128; ++i) bus.mem[0x02000000 + i] = uint8_t(0x80 + i);
        const Call copy = run(0x0C, 0x02000000, 0x03000000, c.count, 0, &bus);
        EXPECT_EQ(bus.writes[2], c.moved);
        // Set-up and return 16; a block's LDM, STM and loop 7 and its sixteen accesses at 1.
        const uint32_t blocks = c.moved / 8;
        // For a count of 20 there are three blocks: 16 + 69 - 2 = 83. Without a block there is no
        // loop branch to fall through, so the 2 is not taken off and 16 remains.
        EXPECT_EQ(copy.cycles, 16 + 23 * blocks - (blocks ? 2 : 0));
        for (uint32_t i = 0; i < c.moved * 4; ++i) EXPECT_EQ(bus.get(0x03000000 + i), uint8_t(0x80 + i));
        EXPECT_EQ(bus.get(0x03000000 + c.moved * 4), 0);

        // A second bus starts the write counters at 0 again, so the fill is measured apart from
        // the copy.
        FlatBus fill;
        fill.put32(0x02000000, 0xDEADBEEF);
        const Call filled = run(0x0C, 0x02000000, 0x03000000, (1u << 24) | c.count, 0, &fill);
        EXPECT_EQ(fill.writes[2], c.moved);
        // The value loaded once and spread over eight registers (9 and its access), then a
        // block's STM and loop 5 and its eight accesses.
        if (blocks) {
            // Three blocks take 16 + 10 + 39 - 2 = 63. The case of no blocks is left out of this
            // check.
            EXPECT_EQ(filled.cycles, 16 + 10 + 13 * blocks - 2);
        }
        for (uint32_t i = 0; i < c.moved; ++i) EXPECT_EQ(fill.read32(0x03000000 + 4 * i), 0xDEADBEEFu);
    }
}

// ---- affine set-up --------------------------------------------------------------------------

TEST(BiosHleAffine, BgAffineSetKnownAnswers) {
    FlatBus bus;
    // entry 0: origin (10.0, 20.0), centre (120, 80), scale 1.0 and 2.0, angle 0
    bus.put32(0x02000000, 10 << 8);
    // A source entry takes 20 bytes: two origin words with 8 fraction bits, the two centre
    // halfwords, two scales where 0x100 is 1.0, and the angle. The second entry therefore starts
    // at 0x02000014.
    bus.put32(0x02000004, 20 << 8);
    bus.put16(0x02000008, 120);
    bus.put16(0x0200000A, 80);
    bus.put16(0x0200000C, 0x100);
    bus.put16(0x0200000E, 0x200);
    bus.put16(0x02000010, 0);
    // entry 1: quarter turn (angle high byte 64), scale 1.0
    bus.put32(0x02000014, 0);
    bus.put32(0x02000018, 0);
    bus.put16(0x0200001C, 0);
    bus.put16(0x0200001E, 0);
    bus.put16(0x02000020, 0x100);
    bus.put16(0x02000022, 0x100);
    // The angle's high byte counts 256 steps a turn, so 0x40 there is 64 steps, or 90 degrees.
    bus.put16(0x02000024, 0x4000);
    const Call r = run(0x0E, 0x02000000, 0x03000000, 2, 0, &bus);
    // Per entry 41 of code and 13 accesses, the four multiplies by the sine and cosine (angle 0:
    // 0 and 0x4000, 2 + 2 + 3 + 3; a quarter turn the other way round) and the four by the
    // centre (2 + 1 each: every centre fits a byte).
    EXPECT_EQ(r.cycles, 10u + 2 * (41 + 13 + 10 + 12));
    EXPECT_EQ(bus.read16(0x03000000), 0x100);
    EXPECT_EQ(bus.read16(0x03000002), 0);
    EXPECT_EQ(bus.read16(0x03000004), 0);
    EXPECT_EQ(bus.read16(0x03000006), 0x200);
    // The start point is the origin minus the centre passed through the matrix. At angle 0 that
    // leaves 10 - 1.0 * 120 = -110 horizontally and 20 - 2.0 * 80 = -140 vertically, each times
    // 256.
    EXPECT_EQ(int32_t(bus.read32(0x03000008)), (10 - 120) * 256);
    EXPECT_EQ(int32_t(bus.read32(0x0300000C)), (20 - 160) * 256);
    // cos(90 deg) is not exactly 0 in single precision; truncation toward zero gives 0
    EXPECT_EQ(bus.read16(0x03000010), 0);
    // At a quarter turn the scale moves from the diagonal to the sine terms, with opposite signs:
    // -0x100 in the second halfword and 0x100 in the third.
    EXPECT_EQ(bus.read16(0x03000012), uint16_t(-0x100));
    EXPECT_EQ(bus.read16(0x03000014), 0x100);
    EXPECT_EQ(bus.read16(0x03000016), 0);

    // The count is taken as signed. Read as unsigned, -3 would be over four billion entries; here
    // it ends like 0, with nothing stored and the fixed 10 cycles.
    for (int32_t count : {0, -3}) {
        FlatBus none;
        EXPECT_EQ(run(0x0E, 0x02000000, 0x03000000, u(count), 0, &none).cycles, 10u);
        EXPECT_EQ(none.writes[1] + none.writes[2], 0u);
    }
}

TEST(BiosHleAffine, ObjAffineSetStridesTheDestination) {
    FlatBus bus;
    bus.put16(0x02000000, 0x100);
    // The vertical scale is 0.5, so the fourth parameter at angle 0 is 0x80 and can be told from
    // the first, 0x100.
    bus.put16(0x02000002, 0x80);
    bus.put16(0x02000004, 0);
    bus.put16(0x02000008, 0x100);
    bus.put16(0x0200000A, 0x100);
    bus.put16(0x0200000C, 0x8000); // half turn
    // r3 is the distance between stored parameters. With 8 they land at offsets 0x06, 0x0E, 0x16
    // and 0x1E, the last halfword of four successive 8-byte object entries, and the second matrix
    // starts at 0x26.
    const Call r = run(0x0F, 0x02000000, 0x07000006, 2, 8, &bus);
    // Per entry 32 of code and 7 accesses and the four multiplies (a half turn: 0 and -0x4000).
    EXPECT_EQ(r.cycles, 10u + 2 * (32 + 7 + 10));
    EXPECT_EQ(bus.read16(0x07000006), 0x100);
    EXPECT_EQ(bus.read16(0x0700000E), 0);
    EXPECT_EQ(bus.read16(0x07000016), 0);
    EXPECT_EQ(bus.read16(0x0700001E), 0x80);
    EXPECT_EQ(int16_t(bus.read16(0x07000026)), -0x100);
    EXPECT_EQ(int16_t(bus.read16(0x0700003E)), -0x100);
    // Two entries of four halfwords; the memory between the strides receives no store.
    EXPECT_EQ(bus.writes[1], 8u);
}

// ---- bit unpacking ----------------------------------------------------------------------------

TEST(BiosHleUnpack, BitUnpackKnownAnswers) {
    struct Case {
        const char* name;
        std::vector<uint8_t> src;
        uint8_t sw, dw;
        // The low bits are added to the fields that are not zero. Bit 31 extends the addition to
        // zero fields, so with 2 a clear bit becomes 2 instead of staying 0.
        uint32_t offset;
        // Fields are taken from the low end of a byte and packed from the low end of a word: 0xA5
        // gives 1, 0, 1, 0, 0, 1, 0, 1 and so 0x10100101.
        std::vector<uint32_t> words;
    } cases[] = {
        {"1 to 4 bits", {0xA5, 0x0F}, 1, 4, 0, {0x10100101u, 0x00001111u}},
        {"1 to 4 bits plus 2", {0xA5, 0x0F}, 1, 4, 2, {0x30300303u, 0x00003333u}},
        {"1 to 4 bits plus 2 on zeros too", {0xA5, 0x0F}, 1, 4, 0x80000002u, {0x32322323u, 0x22223333u}},
        {"4 to 8 bits", {0x21, 0x43}, 4, 8, 0, {0x04030201u}},
        {"8 to 32 bits", {7, 9}, 8, 32, 0, {7u, 9u}},
        {"2 to 16 bits", {0xE4, 0x01}, 2, 16, 0, {0x00010000u, 0x00030002u, 0x00000001u, 0u}},
        {"8 to 16 bits, partial last word dropped", {5, 6, 7}, 8, 16, 0, {0x00060005u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlatBus bus;
        bus.put(0x02000000, c.src);
        // The record that r2 points to holds the source length in bytes, the two widths as single
        // bytes and the offset word.
        bus.put16(0x02000100, uint16_t(c.src.size()));
        bus.mem[0x02000102] = c.sw;
        bus.mem[0x02000103] = c.dw;
        bus.put32(0x02000104, c.offset);
        const Call r = run(0x10, 0x02000000, 0x03000000, 0x02000100, 0, &bus);
        // The record (19 and four accesses), per source byte 6 and its access, per field 13,
        // per word written 5 and its access.
        const uint32_t bytes = uint32_t(c.src.size()), fields = bytes * (8 / c.sw);
        // The first case has 2 bytes, 16 fields and 2 words: 23 + 14 + 208 + 12 = 257.
        EXPECT_EQ(r.cycles, 23 + 7 * bytes + 13 * fields + 6 * uint32_t(c.words.size()));
        // The source pointer moves past all the input, including a byte whose field never reached
        // memory, while the destination pointer counts full words stored. In the partial case r0
        // advances by 3 and r1 by 4.
        EXPECT_EQ(r.r[0], 0x02000000u + c.src.size());
        EXPECT_EQ(r.r[1], 0x03000000u + 4 * bus.writes[2]);
        std::vector<uint32_t> got;
        for (uint32_t i = 0; i < bus.writes[2]; ++i) got.push_back(bus.read32(0x03000000 + 4 * i));
        EXPECT_EQ(got, c.words);
    }
}

TEST(BiosHleUnpack, InvalidWidthsDoNothing) {
    // The pairs break one side at a time: source widths 3, 16 and 0 with a valid destination
    // width, and destination width 3 with a valid source width.
    for (auto [sw, dw] : {std::pair{3, 8}, std::pair{1, 3}, std::pair{16, 32}, std::pair{0, 8}}) {
        FlatBus bus;
        bus.put16(0x02000100, 4);
        bus.mem[0x02000102] = uint8_t(sw);
        bus.mem[0x02000103] = uint8_t(dw);
        const Call r = run(0x10, 0x02000000, 0x03000000, 0x02000100, 0, &bus);
        EXPECT_EQ(r.cycles, 23u) << "the record read and checked";
        EXPECT_EQ(r.r[0], 0x02000000u);
        EXPECT_EQ(r.r[1], 0x03000000u);
        EXPECT_EQ(bus.writes[2], 0u);
    }
}

// ---- encoders -------------------------------------------------------------------------------

std::vector<uint8_t> header(uint8_t type, uint32_t size) {
    // A type byte, then the unpacked size in 24 bits, lowest byte first: 300 becomes 0x2C, 0x01,
    // 0x00. The size must fit those three bytes.
    return {type, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16)};
}

// Greedy LZ77 with the console's token format; min_distance 2 keeps halfword output valid.
std::vector<uint8_t> lz77_encode(const std::vector<uint8_t>& in, uint32_t min_distance) {
    std::vector<uint8_t> out = header(0x10, uint32_t(in.size()));
    size_t i = 0;
    while (i < in.size()) {
        // The flag byte's place is kept as an index, because the token bytes appended after it may
        // move the vector's storage.
        const size_t flag_pos = out.size();
        out.push_back(0);
        // Tokens take the flag bits from bit 7 down. The loop also stops at the end of the input,
        // leaving the unused flags 0.
        for (int bit = 7; bit >= 0 && i < in.size(); --bit) {
            size_t best_len = 0, best_dist = 0;
            // A distance is stored minus one in 12 bits, hence the limit of 4096, and it may not
            // reach back before the first byte. At the start of the input no distance qualifies
            // and the byte goes out as a literal.
            for (size_t dist = min_distance; dist <= 4096 && dist <= i; ++dist) {
                // The match may run past position i into bytes it produces itself. In "abcabcabcX"
                // the match at position 3 has distance 3 but length 6, which works because a
                // decoder copies one byte at a time.
                size_t len = 0;
                while (len < 18 && i + len < in.size() && in[i + len] == in[i + len - dist]) ++len;
                // The strict comparison keeps the nearest of several equally long matches, since
                // distances are tried in rising order.
                if (len > best_len) {
                    best_len = len;
                    best_dist = dist;
                }
            }
            // A reference takes two bytes and stores its length minus 3 in four bits, which gives
            // the range 3 to 18. Shorter matches go out as literals.
            if (best_len >= 3) {
                out[flag_pos] |= uint8_t(1u << bit);
                const uint32_t d = uint32_t(best_dist - 1);
                // The upper four bits of the distance share this byte with the length: length 6 at
                // distance 3 is written as 0x30, 0x02.
                out.push_back(uint8_t(((best_len - 3) << 4) | (d >> 8)));
                out.push_back(uint8_t(d));
                i += best_len;
            } else {
                out.push_back(in[i++]);
            }
        }
    }
    while (out.size() % 4) out.push_back(0);
    return out;
}

std::vector<uint8_t> rle_encode(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out = header(0x30, uint32_t(in.size()));
    size_t i = 0;
    std::vector<uint8_t> lit;
    // Writes the pending literals as one block whose first byte is the count minus 1, with bit 7
    // clear to tell it from a run. Nothing pending writes nothing; a count of 0 has no encoding.
    auto flush = [&] {
        if (lit.empty()) return;
        out.push_back(uint8_t(lit.size() - 1));
        out.insert(out.end(), lit.begin(), lit.end());
        lit.clear();
    };
    while (i < in.size()) {
        size_t run = 1;
        while (i + run < in.size() && in[i + run] == in[i] && run < 130) ++run;
        if (run >= 3) {
            // Pending literals come before the run in the data, so they have to be written first.
            flush();
            // Seven bits hold the length minus 3, so runs go from 3 to 130; the search above stops
            // at 130, which is written as 0xFF.
            out.push_back(uint8_t(0x80 | (run - 3)));
            out.push_back(in[i]);
            i += run;
        } else {
            lit.push_back(in[i++]);
            // 128 literals give the count byte 0x7F; one more would reach bit 7 and be read as a
            // run.
            if (lit.size() == 128) flush();
        }
    }
    // Literals still waiting when the input ends are written here.
    flush();
    while (out.size() % 4) out.push_back(0);
    return out;
}

std::vector<uint8_t> diff_encode(const std::vector<uint8_t>& in, bool sixteen) {
    std::vector<uint8_t> out = header(sixteen ? 0x82 : 0x81, uint32_t(in.size()));
    if (!sixteen) {
        uint8_t prev = 0;
        for (uint8_t b : in) {
            // Starting from a previous value of 0 stores the first byte as it is. Differences wrap
            // modulo 256, so 5 followed by 3 stores 0xFE, and adding with the same wrap gives 3
            // again.
            out.push_back(uint8_t(b - prev));
            prev = b;
        }
    } else {
        uint16_t prev = 0;
        // Takes whole halfwords, so the caller must pass an even number of bytes; the sizes used
        // with it are 100 and 6.
        for (size_t i = 0; i + 1 < in.size(); i += 2) {
            const uint16_t v = uint16_t(in[i] | in[i + 1] << 8);
            const uint16_t d = uint16_t(v - prev);
            out.push_back(uint8_t(d));
            out.push_back(uint8_t(d >> 8));
            prev = v;
        }
    }
    while (out.size() % 4) out.push_back(0);
    return out;
}

// Huffman with the console's tree layout: child pairs in breadth-first order.
std::vector<uint8_t> huffman_encode(const std::vector<uint8_t>& in, uint32_t bits) {
    std::vector<uint32_t> symbols;
    for (uint8_t b : in) {
        // Narrower symbols are split off from the low end in the loop below: with 4 bits, 0x21
        // yields 1 and then 2.
        if (bits == 8) symbols.push_back(b);
        else for (uint32_t s = 0; s < 8; s += bits) symbols.push_back((b >> s) & ((1u << bits) - 1));
    }
    struct Node {
        uint64_t weight;
        // A negative left child marks a leaf; inner nodes are created with both children.
        int left = -1, right = -1;
        uint32_t symbol = 0;
    };
    std::vector<Node> nodes;
    std::map<uint32_t, uint64_t> freq;
    for (uint32_t s : symbols) ++freq[s];
    // With a single distinct symbol the root would be a leaf and its code would be empty. A
    // neighbour of weight 0 gives the tree two leaves, and the mask keeps that neighbour inside
    // the symbol width.
    if (freq.size() == 1) freq[(freq.begin()->first + 1) & ((1u << bits) - 1)] = 0;
    using Item = std::pair<uint64_t, int>;
    // std::greater turns the queue into a min-heap, so the two lightest nodes are merged first.
    // Equal weights are ordered by node index, which makes the tree the same on each run.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> pq;
    for (auto [s, w] : freq) {
        nodes.push_back({w, -1, -1, s});
        pq.push({w, int(nodes.size() - 1)});
    }
    while (pq.size() > 1) {
        auto a = pq.top();
        pq.pop();
        auto b = pq.top();
        pq.pop();
        nodes.push_back({a.first + b.first, a.second, b.second, 0});
        pq.push({a.first + b.first, int(nodes.size() - 1)});
    }
    const int root = pq.top().second;
    std::map<uint32_t, std::string> codes;
    // Follows the tree from the root, adding 0 for left and 1 for right, and records the path at
    // each leaf as that symbol's code. It is a std::function because the lambda calls itself.
    std::function<void(int, std::string)> walk = [&](int n, std::string code) {
        if (nodes[n].left < 0) {
            codes[nodes[n].symbol] = code;
            return;
        }
        walk(nodes[n].left, code + "0");
        walk(nodes[n].right, code + "1");
    };
    walk(root, "");

    // tree bytes: [root][pair 0 left][pair 0 right][pair 1 ...]
    std::vector<uint8_t> tree(1, 0);
    std::vector<std::pair<int, size_t>> queue; // (node, byte index in tree)
    queue.push_back({root, 0});
    size_t next_pair = 0;
    for (size_t q = 0; q < queue.size(); ++q) {
        // The entry is copied, not referenced: the pushes at the end of the loop body may move the
        // queue's storage.
        auto [n, at] = queue[q];
        if (nodes[n].left < 0) {
            // A leaf is stored as the bare symbol. Nothing in the byte marks it as a leaf; the
            // flag in its parent does that.
            tree[at] = uint8_t(nodes[n].symbol);
            continue;
        }
        const size_t pair = next_pair++;
        // The root lies before the first pair, so it gets the largest size_t. Adding 1 below wraps
        // that to 0, and the root's offset is simply the number of its child pair.
        const size_t own_pair = at == 0 ? size_t(-1) : (at - 1) / 2;
        // The offset counts the pairs skipped between the node's own pair and its children's. It
        // cannot be negative, since breadth-first order gives the children a later pair.
        const size_t offset = pair - (own_pair + 1);
        // Six bits are left for the offset, because bits 7 and 6 of the byte are the leaf flags. A
        // tree too spread out for this is reported here.
        EXPECT_LT(offset, 64u);
        tree.resize(std::max(tree.size(), 1 + 2 * pair + 2));
        uint8_t flags = uint8_t(offset);
        // Bit 7 says that the left child is a leaf and bit 6 the right, so a root with two leaves
        // right behind it is 0xC0.
        if (nodes[nodes[n].left].left < 0) flags |= 0x80;
        if (nodes[nodes[n].right].left < 0) flags |= 0x40;
        tree[at] = flags;
        queue.push_back({nodes[n].left, 1 + 2 * pair});
        queue.push_back({nodes[n].right, 2 + 2 * pair});
    }
    std::vector<uint8_t> out = header(uint8_t(0x20 | bits), uint32_t(in.size()));
    out.push_back(uint8_t(tree.size() / 2)); // N: the tree is 2N + 1 bytes
    if (tree.size() % 2 == 0) tree.push_back(0);
    out.insert(out.end(), tree.begin(), tree.end());
    std::string stream;
    for (uint32_t s : symbols) stream += codes[s];
    while (stream.size() % 32) stream += '0';
    for (size_t w = 0; w < stream.size(); w += 32) {
        uint32_t word = 0;
        // The first code bit goes to bit 31 of the word, while the bytes of the word are then
        // stored lowest first.
        for (int b = 0; b < 32; ++b) word |= uint32_t(stream[w + b] == '1') << (31 - b);
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(word >> (8 * k)));
    }
    return out;
}

// Builds repeatable test input from short stretches: a repeated byte, random bytes, or bytes taken
// from at most five places back, so that the encoders meet both runs and literals. The alphabet
// sets how many byte values occur; with 1 the data is all zeros.
std::vector<uint8_t> sample_data(size_t n, uint32_t seed, int alphabet) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        const int mode = int(rng() % 3);
        const uint8_t b = uint8_t(rng() % alphabet);
        const size_t len = 1 + rng() % 12;
        // The lookback is limited to the bytes present, and while there are none the stretch takes
        // b instead, so the index stays inside the vector.
        for (size_t i = 0; i < len && v.size() < n; ++i) v.push_back(mode == 0 ? b : mode == 1 ? uint8_t(rng() % alphabet) : v.empty() ? b : v[v.size() - 1 - (i % std::min<size_t>(v.size(), 5))]);
    }
    return v;
}

struct Decoded {
    Call call;
    // Kept next to the registers so that a test can look at the output bytes and at the widths of
    // the stores after the call.
    FlatBus bus;
};

Decoded decode(uint32_t swi, const std::vector<uint8_t>& packed, uint32_t src, uint32_t dst) {
    Decoded d;
    // The packed data goes in without touching the write counters, so those count the
    // decompressor's stores alone.
    d.bus.put(src, packed);
    d.call = run(swi, src, dst, 0, 0, &d.bus);
    return d;
}

TEST(BiosHleDecompress, RoundTripsAgainstEncoders) {
    struct Case {
        const char* name;
        uint32_t swi;
        size_t size;
        int alphabet;
        bool halfwords;
    } cases[] = {
        {"lz77 bytes", 0x11, 301, 6, false},     {"lz77 halfwords", 0x12, 300, 6, true},
        {"rle bytes", 0x14, 257, 4, false},      {"rle halfwords", 0x15, 258, 4, true},
        {"huffman 8", 0x13, 256, 12, false},     {"huffman 4", 0x13, 128, 16, false},
        {"diff8 bytes", 0x16, 99, 256, false},   {"diff8 halfwords", 0x17, 100, 256, true},
        {"diff16", 0x18, 100, 256, true},        {"lz77 tiny", 0x11, 2, 3, false},
        {"huffman one symbol", 0x13, 16, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seed mixes size and call number, so the cases get different data that stays the same
        // from run to run: "lz77 bytes" uses 301 * 31 + 17 = 9348.
        const std::vector<uint8_t> data = sample_data(c.size, uint32_t(c.size * 31 + c.swi), c.alphabet);
        std::vector<uint8_t> packed;
        switch (c.swi) {
        case 0x11: packed = lz77_encode(data, 1); break;
        // A halfword decoder holds an even byte back until its partner arrives. A reference at
        // distance 1 could ask for a byte that has not reached memory yet, so the encoder avoids
        // it.
        case 0x12: packed = lz77_encode(data, 2); break;
        // Both symbol widths go through the same call, which reads the width from the header, so
        // the case name has to choose here.
        case 0x13: packed = huffman_encode(data, std::string(c.name) == "huffman 4" ? 4 : 8); break;
        case 0x14: case 0x15: packed = rle_encode(data); break;
        case 0x16: case 0x17: packed = diff_encode(data, false); break;
        case 0x18: packed = diff_encode(data, true); break;
        }
        const Decoded d = decode(c.swi, packed, 0x08000000, 0x06000000);
        EXPECT_EQ(d.bus.bytes(0x06000000, data.size()), data);
        if (c.halfwords) {
            EXPECT_EQ(d.bus.writes[0], 0u) << "video memory takes no byte writes";
            EXPECT_EQ(d.bus.writes[2], 0u);
        }
    }
}

TEST(BiosHleDecompress, Lz77RegistersAndCost) {
    // "abcabcabcX": three literals, one reference of 6, one literal
    const std::vector<uint8_t> data = {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'X'};
    const std::vector<uint8_t> packed = lz77_encode(data, 1);
    ASSERT_EQ(packed[4], 0x10); // flags: 0 0 0 1 0
    const Decoded d = decode(0x11, packed, 0x08000000, 0x02000000);
    EXPECT_EQ(d.bus.bytes(0x02000000, data.size()), data);
    // The header, flag byte, three literals, reference and last literal make 11 bytes. The
    // encoder's zero byte that fills up the word is not consumed.
    EXPECT_EQ(d.call.r[0], 0x08000000u + 4 + 1 + 3 + 2 + 1);
    EXPECT_EQ(d.call.r[1], 0x02000000u + 10);
    EXPECT_EQ(d.call.r[3], 0u);
    // The header (10 and its access), the flag byte (3 and its access), four literals (13 and
    // two accesses), the reference (20 and two accesses) and its six bytes (11 and two).
    EXPECT_EQ(d.call.cycles, 11u + 4 + 4 * 15 + 22 + 6 * 13);
    // Halfwords: 4 more a byte; the byte accesses of the output become a halfword read per
    // copied byte and a halfword write per odd byte (five of them).
    const Decoded h = decode(0x12, lz77_encode(data, 2), 0x08000000, 0x06000000);
    // The halfword total is 11 + 4 + 72 + 22 + 96 + 5 = 210, against 175 for the byte variant on
    // the same data.
    EXPECT_EQ(h.call.cycles, 11u + 4 + 4 * (1 + 13 + 4) + 22 + 6 * (1 + 11 + 4) + 5);

    // A size of 0 ends after the header: the source moves by 4 even from an odd address, and the
    // cost is the header's 11 cycles alone.
    const Decoded empty = decode(0x11, header(0x10, 0), 0x08000001, 0x02000000);
    EXPECT_EQ(empty.call.r[0], 0x08000005u);
    EXPECT_EQ(empty.call.r[1], 0x02000000u);
    EXPECT_EQ(empty.call.cycles, 11u);
}

TEST(BiosHleDecompress, Lz77CopiesAWholeReferencePastTheSize) {
    // size 4: one literal then a reference of 18 bytes, all copied
    std::vector<uint8_t> packed = header(0x10, 4);
    // Flag byte 0x40 makes the second token a reference. 0xF0, 0x00 is length 15 + 3 = 18 at
    // distance 1, which repeats the literal: 19 bytes in all, although the header says 4.
    packed.insert(packed.end(), {0x40, 'z', 0xF0, 0x00});
    const Decoded d = decode(0x11, packed, 0x08000000, 0x02000000);
    EXPECT_EQ(d.bus.bytes(0x02000000, 19), std::vector<uint8_t>(19, 'z'));
    EXPECT_EQ(d.bus.get(0x02000013), 0);
    EXPECT_EQ(d.call.r[1], 0x02000013u);
}

// Where each decompressor's output ends: LZ77 copies a whole reference even past the size
// (the halfword variant holds a last even byte unwritten), run length pads to a word, and
// Huffman writes whole words. Nothing past the end changes.
TEST(BiosHleDecompress, OutputEndsAtTheUnitTheConsoleWrites) {
    auto packed = [](uint8_t type, uint32_t size, std::vector<uint8_t> body) {
        std::vector<uint8_t> v = header(type, size);
        v.insert(v.end(), body.begin(), body.end());
        return v;
    };
    // LZ77 bodies: literals, then a reference of 18 bytes at distance 2
    const std::vector<uint8_t> ab_ref = {0x20, 'a', 'b', 0xF0, 0x01};
    // Three literals and 18 copied bytes make 21. The last one has an even offset, 20, and no
    // partner, so the halfword variant counts it in r1 but stores only 20 bytes.
    const std::vector<uint8_t> abc_ref = {0x10, 'a', 'b', 'c', 0xF0, 0x01};
    // Huffman tree: root with two leaves 'A' (bit 0) and 'B' (bit 1), then one stream word
    const std::vector<uint8_t> tree_ab = {1, 0xC0, 'A', 'B', 0xFF, 0xFF, 0xFF, 0xFF};
    struct Case {
        const char* name;
        uint32_t swi;
        std::vector<uint8_t> data;
        uint32_t written;  // bytes from the destination that the call may change
        uint32_t r1;       // destination register after the call, from the destination
    } cases[] = {
        {"lz77 bytes, size 0", 0x11, packed(0x10, 0, {0x00, 'x'}), 0, 0},
        {"lz77 halfwords, size 0", 0x12, packed(0x10, 0, {0x00, 'x'}), 0, 0},
        {"lz77 bytes, odd size", 0x11, packed(0x10, 3, {0x00, 'a', 'b', 'c'}), 3, 3},
        {"lz77 halfwords, odd size holds the last byte", 0x12, packed(0x10, 3, {0x00, 'a', 'b', 'c'}), 2, 3},
        {"lz77 bytes, reference across the end", 0x11, packed(0x10, 4, ab_ref), 20, 20},
        {"lz77 halfwords, reference across the end", 0x12, packed(0x10, 4, ab_ref), 20, 20},
        {"lz77 bytes, odd reference end", 0x11, packed(0x10, 5, abc_ref), 21, 21},
        {"lz77 halfwords, odd reference end", 0x12, packed(0x10, 5, abc_ref), 20, 21},
        {"rle bytes, size 0", 0x14, packed(0x30, 0, {0xFF, 'r'}), 0, 0},
        {"rle bytes, run cut at the size", 0x14, packed(0x30, 5, {0xFF, 'r'}), 8, 8},
        {"rle halfwords, run cut at an odd size", 0x15, packed(0x30, 5, {0xFF, 'r'}), 8, 8},
        {"rle halfwords, size 2", 0x15, packed(0x30, 2, {0xFF, 'r'}), 4, 4},
        {"huffman, size 0", 0x13, packed(0x28, 0, tree_ab), 0, 0},
        {"huffman, size 4", 0x13, packed(0x28, 4, tree_ab), 4, 4},
        {"huffman, size 5 ends on a word", 0x13, packed(0x28, 5, tree_ab), 8, 8},
    };
    constexpr uint32_t kDst = 0x06000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlatBus bus;
        // 0xEE differs from the bytes these cases produce, zero padding included, so a changed
        // byte shows that it was written and an unchanged one that it was not.
        for (uint32_t i = 0; i < 64; ++i) bus.mem[kDst + i] = 0xEE;
        bus.put(0x08000000, c.data);
        const Call call = run(c.swi, 0x08000000, kDst, 0, 0, &bus);
        EXPECT_EQ(call.r[1], kDst + c.r1);
        for (uint32_t i = 0; i < c.written; ++i) EXPECT_NE(bus.get(kDst + i), 0xEE) << "byte " << i;
        for (uint32_t i = c.written; i < 64; ++i) EXPECT_EQ(bus.get(kDst + i), 0xEE) << "byte " << i;
        if (c.swi == 0x12 || c.swi == 0x15) {
            EXPECT_EQ(bus.writes[0], 0u) << "halfword variant wrote a byte";
        }
    }
}

// On the console's own bus an output that runs past the end of a memory wraps into its mirror,
// and one that runs past the top of the address space goes nowhere: the host never writes
// outside guest memory.
TEST(BiosHleDecompress, OutputAtTheEndOfMemoryStaysInGuestMemory) {
    struct Case {
        const char* name;
        uint32_t swi;
        uint32_t dst;
        uint32_t mirror;  // where the bytes past the end land, or 0: nowhere
    } cases[] = {
        {"lz77 bytes past work RAM", 0x11, 0x0203FFFE, 0x02000000},
        {"lz77 halfwords past video RAM", 0x12, 0x0601FFFE, 0x06000000},
        {"lz77 bytes past the address space", 0x11, 0xFFFFFFFE, 0},
        {"lz77 halfwords past the address space", 0x12, 0xFFFFFFFE, 0},
        {"rle bytes past internal RAM", 0x14, 0x03007FFE, 0x03000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The real console bus is used here instead of the flat map, because the mirrors and the
        // unmapped top of the address space are what is being tested.
        auto console = std::make_unique<gba::GbaConsole>(std::vector<uint8_t>(0x100, 0), gba::GbaBios{});
        gba::GbaBus& bus = console->bus();
        // 20 bytes: "ab" then a reference of 18 at distance 2, or a run of 20 'a'
        std::vector<uint8_t> data = header(c.swi == 0x14 ? 0x30 : 0x10, 20);
        // 0x91 is the run flag with 17 in the length bits, and 17 + 3 = 20 bytes of 'a'.
        if (c.swi == 0x14) data.insert(data.end(), {0x91, 'a'});
        else data.insert(data.end(), {0x20, 'a', 'b', 0xF0, 0x01});
        // The packed data sits 0x1000 into work RAM, clear of the 18 bytes that wrap round to
        // 0x02000000 in the first case.
        for (size_t i = 0; i < data.size(); ++i) bus.write8(0x02001000 + uint32_t(i), data[i]);
        uint32_t r[4] = {0x02001000, c.dst, 0, 0};
        uint32_t cycles = 0;
        ASSERT_TRUE(gba::bios_hle_call(c.swi, r, bus, &cycles));
        // The sum wraps in 32 bits just as the register does: 0xFFFFFFFE + 20 is 0x12.
        EXPECT_EQ(r[1], c.dst + 20);
        // Without a mirror there is no place to read the output back from, so those cases end once
        // the call has returned with the right pointer.
        if (c.mirror == 0) continue;
        const uint8_t first = 'a', second = c.swi == 0x14 ? 'a' : 'b';
        EXPECT_EQ(bus.read8(c.dst), first);
        EXPECT_EQ(bus.read8(c.dst + 1), second);
        // The destination lies two bytes before the end of the memory, so 2 bytes fit and the
        // other 18 appear at the mirror. They begin on an even offset and so start with the first
        // letter again.
        for (uint32_t i = 0; i < 18; ++i) EXPECT_EQ(bus.read8(c.mirror + i), i % 2 ? second : first) << "byte " << i;
        EXPECT_EQ(bus.read8(c.mirror + 18), 0);
    }
}

TEST(BiosHleDecompress, HuffmanInvalidWidthsDoNothing) {
    for (uint8_t bits : {1, 3, 5, 7}) {
        std::vector<uint8_t> packed = header(uint8_t(0x20 | bits), 8);
        // A tree and a stream word follow the header, so a decoder that skipped the width check
        // would have something to decode and would store it.
        packed.insert(packed.end(), {1, 0xC0, 0, 1, 0, 0, 0, 0, 0});
        const Decoded d = decode(0x13, packed, 0x08000000, 0x02000000);
        // The refused call leaves both pointers alone, without even moving the source past the
        // header.
        EXPECT_EQ(d.call.r[0], 0x08000000u);
        EXPECT_EQ(d.call.r[1], 0x02000000u);
        EXPECT_EQ(d.call.cycles, 14u) << "the header read and checked";
        EXPECT_EQ(d.bus.writes[2], 0u);
    }
}

TEST(BiosHleDecompress, RunLengthPadsToAWord) {
    struct Case {
        uint32_t swi;
        uint32_t dst;
        size_t size;
        uint32_t end;
    } cases[] = {
        {0x14, 0x02000000, 5, 0x02000008}, {0x14, 0x02000000, 8, 0x02000008},
        {0x15, 0x06000000, 6, 0x06000008}, {0x15, 0x06000000, 5, 0x06000008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.swi << " size " << c.size);
        std::vector<uint8_t> data(c.size);
        // The values run from 0x11 to at most 0x88 without repeats, so they encode as literals and
        // cannot be confused with zero padding or the 0xEE background.
        for (size_t i = 0; i < c.size; ++i) data[i] = uint8_t(0x11 * (i + 1));
        FlatBus bus;
        for (uint32_t i = 0; i < 16; ++i) bus.mem[c.dst + i] = 0xEE;
        bus.put(0x08000000, rle_encode(data));
        const Call r = run(c.swi, 0x08000000, c.dst, 0, 0, &bus);
        EXPECT_EQ(bus.bytes(c.dst, c.size), data);
        EXPECT_EQ(r.r[1], c.end);
        // For size 5 this covers offsets 5 to 7. For size 8 the output already ends on a word and
        // the loop does not run.
        for (uint32_t a = c.dst + uint32_t(c.size); a < c.end; ++a) EXPECT_EQ(bus.get(a), 0) << "padding at " << a - c.dst;
        // The background byte behind the last word must survive, so the padding stops exactly at
        // the word boundary.
        EXPECT_EQ(bus.get(c.end), 0xEE);
    }
}

TEST(BiosHleDecompress, DifferenceUnfilterRegisters) {
    const std::vector<uint8_t> data = {1, 2, 4, 8, 16, 32};
    const Decoded d8 = decode(0x16, diff_encode(data, false), 0x08000000, 0x02000000);
    // The source moves past the header and the 6 data bytes, not past the two zero bytes the
    // encoder added to fill the word.
    EXPECT_EQ(d8.call.r[0], 0x08000004u + 6);
    // Unlike run length, this output is not padded to a word: the destination stops after 6 bytes.
    EXPECT_EQ(d8.call.r[1], 0x02000006u);
    const Decoded d16 = decode(0x18, diff_encode(data, true), 0x08000000, 0x02000000);
    EXPECT_EQ(d16.call.r[0], 0x08000004u + 6);
    EXPECT_EQ(d16.call.r[1], 0x02000006u);
    // An empty block moves the source past its 4-byte header and stores nothing.
    const Decoded empty = decode(0x18, header(0x82, 0), 0x08000000, 0x02000000);
    EXPECT_EQ(empty.call.r[0], 0x08000004u);
    EXPECT_EQ(empty.bus.writes[1], 0u);
}

// ---- the installed handler ---------------------------------------------------------------------

TEST(BiosHleMode, ModeSelectsTheHook) {
    gba::bios_hle_set_mode(gba::kBiosHleHle);
    EXPECT_NE(tolvane::g_exceptions.bios_hle_hook, nullptr);
    EXPECT_EQ(gba::bios_hle_mode(), gba::kBiosHleHle);
    gba::bios_hle_set_mode(gba::kBiosHleLle);
    // Going back to LLE removes the hook that HLE installed, so the hook pointer follows the mode
    // in both directions.
    EXPECT_EQ(tolvane::g_exceptions.bios_hle_hook, nullptr);
    // A value outside the two named modes installs no hook either, and its name comes back as
    // "unknown".
    gba::bios_hle_set_mode(gba::BiosHleMode(2));
    EXPECT_EQ(tolvane::g_exceptions.bios_hle_hook, nullptr);
    EXPECT_STREQ(gba::bios_hle_mode_name(gba::kBiosHleLle), "LLE (recompiled BIOS)");
    EXPECT_STREQ(gba::bios_hle_mode_name(gba::kBiosHleHle), "HLE (with LLE fallback)");
    EXPECT_STREQ(gba::bios_hle_mode_name(gba::BiosHleMode(2)), "unknown");
}

} // namespace
