/*
 * Checks that the snapshot writer and reader agree on a little-endian layout without padding, and
 * that running out of input clears ok while reads still return defined values.
 */
#include "gba/snapshot_codec.h"

#include <gtest/gtest.h>

using tolvane::debug::SnapshotReader;
using tolvane::debug::SnapshotWriter;

TEST(SnapshotCodec, WriterIsLittleEndian) {
    SnapshotWriter w;
    w.u16(0x1234);
    w.u64(1);
    w.u32(0x80000000u);
    const std::vector<uint8_t> want = {0x34, 0x12, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
    EXPECT_EQ(w.bytes, want);
}

TEST(SnapshotCodec, RoundTripKeepsValuesAndOk) {
    SnapshotWriter w;
    w.u8(0xAB);
    w.u16(0xBEEF);
    w.u32(0xDEADBEEF);
    w.u64(0x0123456789ABCDEFull);
    w.flag(true);
    SnapshotReader r(w.bytes.data(), w.bytes.size());
    EXPECT_EQ(r.u8(), 0xAB);
    EXPECT_EQ(r.u16(), 0xBEEF);
    EXPECT_EQ(r.u32(), 0xDEADBEEFu);
    EXPECT_EQ(r.u64(), 0x0123456789ABCDEFull);
    EXPECT_TRUE(r.flag());
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.at_end());
}

TEST(SnapshotCodec, ShortScalarReadsKeepTheLowBytes) {
    const uint8_t b[] = {0xAA, 0xBB, 0xCC};
    SnapshotReader r(b, sizeof b);
    // Three bytes fill the low end of the value and the missing five read as zero. The cursor
    // still moves to the end.
    EXPECT_EQ(r.u64(), 0xCCBBAAull);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cur, r.end);

    const uint8_t two[] = {0x34, 0x12};
    SnapshotReader r2(two, 2);
    EXPECT_EQ(r2.u32(), 0x1234u);
    EXPECT_FALSE(r2.ok);

    SnapshotReader empty;
    EXPECT_EQ(empty.u8(), 0);
    EXPECT_FALSE(empty.ok);
    // Reading again after a failure is allowed and keeps returning 0.
    EXPECT_EQ(empty.u8(), 0);
    EXPECT_FALSE(empty.ok);

    SnapshotReader zero(b, 0);
    EXPECT_EQ(zero.u8(), 0);
    EXPECT_FALSE(zero.ok);
}

TEST(SnapshotCodec, ShortRawReadZeroFillsAndKeepsTheCursor) {
    std::vector<uint8_t> src(39);
    // The source holds 1 to 39 and no zero, so zeros in dst can come only from the fill, not from
    // a partial copy.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i + 1);
    SnapshotReader r(src.data(), src.size());
    uint8_t dst[40];
    std::memset(dst, 0xFF, sizeof dst);
    EXPECT_FALSE(r.raw(dst, sizeof dst));
    for (uint8_t v : dst) EXPECT_EQ(v, 0);
    EXPECT_FALSE(r.ok);
    // Unlike a short scalar read, the failed raw read consumes nothing: the next read gets the
    // first byte even though ok is already false.
    EXPECT_EQ(r.u8(), 1);
}
