/*
 * Exercises the cartridge mapper that shows a 0x2000-byte window, in pages of 0x200 bytes, onto a
 * larger ROM image. The tests configure it with an image buffer and a size, program source,
 * destination and size registers, and then write the command register, which acts on those three.
 * Results are read back through translate, which turns a window offset into an image offset, or
 * through the public fields. The snapshot tests feed serialized state, intact or damaged, into
 * freshly configured mappers and check which state survives.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gba/gba_matrix_memory.h"

namespace {

using gba::GbaMatrixMemory;

// Puts the letter at 0xAC, the first byte of the game code in a GBA cartridge header. The size
// must exceed 0xAC, or the write lands outside the vector.
std::vector<uint8_t> image_of(uint64_t size, char code_letter) {
    std::vector<uint8_t> img(size, 0);
    img[0xAC] = uint8_t(code_letter);
    return img;
}

constexpr uint64_t k48M = 48ull << 20;

TEST(MatrixMapper, ConfigureEnablesOnlyLargeMImages) {
    struct Case {
        uint64_t size;
        char letter;
        bool null_image;
        bool enabled;
    };
    const Case cases[] = {
        {16ull << 20, 'M', false, false},
        {32ull << 20, 'M', false, false},  // exactly the window: no mapper needed
        {k48M, 'A', false, false},
        {k48M, 'M', true, false},
        {k48M, 'M', false, true},
    };
    for (const auto& c : cases) {
        const auto img = image_of(0x100, c.letter);
        GbaMatrixMemory m;
        // The mapper only reads the game code; the size is what the caller says.
        m.configure(c.null_image ? nullptr : img.data(), c.size);
        EXPECT_EQ(m.enabled, c.enabled) << c.size << " " << c.letter;
        EXPECT_EQ(m.image_size, c.size);
        if (c.enabled) {
            // The starting layout: entries 8 to 15 climb from 0x200 to 0x1000 in 0x200 steps, and
            // extent is the end of the highest mapped page, 0x1000 + 0x200 = 0x1200.
            EXPECT_EQ(m.pages[0], 0u);
            EXPECT_EQ(m.pages[8], 0x200u);
            EXPECT_EQ(m.pages[15], 0x1000u);
            EXPECT_EQ(m.extent, 0x1200u);
        } else {
            EXPECT_EQ(m.size, 0x1000u);
            EXPECT_EQ(m.pages[15], 0u);
        }
    }
}

TEST(MatrixMapper, TranslateWithoutMapperIsBoundsCheckedIdentity) {
    const auto img = image_of(0x100, 'M');
    GbaMatrixMemory m;
    m.configure(img.data(), 16ull << 20);
    struct Case {
        uint64_t offset, length;
        bool ok;
    };
    // The image is 0x1000000 bytes. Two bytes at 0xFFFFFE end exactly there and pass; at 0xFFFFFF
    // they run one over. An empty range is refused. In the last case offset plus length wraps to
    // 2, so a plain sum compared with the size would wrongly accept it.
    const Case cases[] = {{0x123, 2, true},       {0xFFFFFE, 2, true}, {0xFFFFFF, 2, false},
                          {0xFFFFFF, 1, true},    {0, 0, false},       {0x1000000, 1, false},
                          {~0ull - 1, 4, false}};
    for (const auto& c : cases) {
        uint64_t out = 0xDEAD;
        EXPECT_EQ(m.translate(c.offset, c.length, &out), c.ok) << std::hex << c.offset;
        if (c.ok) {
            EXPECT_EQ(out, c.offset);
        }
    }
    EXPECT_FALSE(m.translate(0, 1, nullptr));
}

TEST(MatrixMapper, RegisterWritesMapPages) {
    const auto img = image_of(0x100, 'M');
    GbaMatrixMemory m;
    m.configure(img.data(), k48M);
    uint64_t out = 0;
    ASSERT_TRUE(m.translate(0x1000, 1, &out));
    EXPECT_EQ(out, 0x200u);
    m.write32(0x08800108, 0);          // destination
    m.write32(0x08800104, 0x1000000);  // source
    m.write32(0x0880010C, 8);          // size: 8 pages = 4 KiB
    // The command goes last because it maps with whatever the other registers hold at that moment.
    m.write32(0x08800100, 1);          // map
    EXPECT_EQ(m.map_count, 1u);
    ASSERT_TRUE(m.translate(0x10, 2, &out));
    EXPECT_EQ(out, 0x1000010u);
    // Offset 0xFFF is byte 0x1FF of page 7, and 0x1000000 + 7 * 0x200 + 0x1FF = 0x1000FFF, so this
    // checks the last of the eight pages.
    ASSERT_TRUE(m.translate(0xFFF, 1, &out));
    EXPECT_EQ(out, 0x1000FFFu);
    ASSERT_TRUE(m.translate(0x1000, 1, &out));  // second half untouched
    EXPECT_EQ(out, 0x200u);
    EXPECT_EQ(m.extent, 0x1001000u);
    // Mirrors of the register block reach the same registers.
    m.write32(0x0A800104 + 0x40 * 0, 0x2000000);
    EXPECT_EQ(m.source, 0x2000000u);
}

TEST(MatrixMapper, InvalidMappingsAreRefused) {
    struct Case {
        uint32_t destination, size_pages;
    };
    // In order: 0x1E00 + 0x400 runs past the window's end at 0x2000; 0x100 is not on a page
    // boundary; 16 pages are refused although they would just fill the window; 0x2000 starts
    // beyond the last page.
    const Case cases[] = {{0x1E00, 2}, {0x100, 1}, {0x0, 16}, {0x2000, 1}};
    for (const auto& c : cases) {
        const auto img = image_of(0x100, 'M');
        GbaMatrixMemory m;
        m.configure(img.data(), k48M);
        // Configuring already fills the page table, so a refusal is judged against this copy and
        // not against zeros.
        const GbaMatrixMemory before = m;
        m.write_register(2, c.destination);
        m.write_register(1, 0x400000);
        m.write_register(3, c.size_pages);
        m.write_register(0, 0x11);
        EXPECT_EQ(m.map_count, 0u) << std::hex << c.destination;
        EXPECT_EQ(m.command, 0x11u);  // the command stays stored
        EXPECT_TRUE(std::equal(std::begin(m.pages), std::end(m.pages), std::begin(before.pages)));
    }
}

TEST(MatrixMapper, HalfwordWritesKeepHighRegisterBits) {
    const auto img = image_of(0x100, 'M');
    GbaMatrixMemory m;
    m.configure(img.data(), k48M);
    m.write32(0x08800104, 0x3ABCDEF);
    m.write16(0x08800104, 0x1234);
    // Only the low 16 bits are replaced: 0x3ABCDEF becomes 0x3AB1234.
    EXPECT_EQ(m.source, 0x3AB1234u);
    m.write16(0x08800106, 0x5678);  // upper half selects the same register
    EXPECT_EQ(m.source, 0x3AB5678u);
    m.write32(0x08800108, 0x7F1234);
    m.write16(0x08800108, 0x0200);
    EXPECT_EQ(m.destination, 0x7F0200u);
    m.write16(0x0880010C, 0);  // zero keeps the size
    EXPECT_EQ(m.size, 0x1000u);
    m.write16(0x0880010C, 2);
    EXPECT_EQ(m.size, 0x400u);
    m.write16(0x08800108, 0);  // keeps 0x7F0000: no valid destination yet
    m.write16(0x08800100, 0x11);
    EXPECT_EQ(m.map_count, 0u);
    m.write32(0x08800108, 0);
    m.write16(0x08800100, 0x11);
    // The source is still 0x3AB5678, past the end of the 0x3000000-byte image, so a map is not
    // refused for that; the bounds are left to translate.
    EXPECT_EQ(m.map_count, 1u);
    // Writes to a disabled mapper do nothing.
    GbaMatrixMemory off;
    off.write32(0x08800104, 0x1234);
    EXPECT_EQ(off.source, 0u);
    // The register block stops before 0x08800200, while 0x0C8001FC is its last word seen through a
    // mirror 0x04000000 higher.
    EXPECT_FALSE(GbaMatrixMemory::is_register_address(0x08800200));
    EXPECT_TRUE(GbaMatrixMemory::is_register_address(0x0C8001FC));
}

TEST(MatrixMapper, SnapshotRoundTripNeedsTheSameImage) {
    const auto img = image_of(0x100, 'M');
    GbaMatrixMemory m;
    m.configure(img.data(), k48M);
    m.write_register(2, 0x200);
    m.write_register(1, 0x30000);
    m.write_register(3, 1);
    m.write_register(0, 1);
    tolvane::debug::SnapshotWriter w;
    m.serialize(w);
    ASSERT_EQ(w.bytes.size(), GbaMatrixMemory::kPayloadSize);

    GbaMatrixMemory same;
    same.configure(img.data(), k48M);
    tolvane::debug::SnapshotReader r(w.bytes.data(), w.bytes.size());
    same.deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.at_end());
    EXPECT_TRUE(same.enabled);
    EXPECT_EQ(same.pages[1], 0x30000u);
    EXPECT_EQ(same.map_count, 1u);

    GbaMatrixMemory other;
    other.configure(img.data(), k48M + 0x1000);
    tolvane::debug::SnapshotReader r2(w.bytes.data(), w.bytes.size());
    // An image size that differs from the payload's is not a read error: the reader stays ok, but
    // the mapper ends up disabled.
    other.deserialize(r2);
    EXPECT_TRUE(r2.ok);
    EXPECT_FALSE(other.enabled);
    EXPECT_EQ(other.image_size, k48M + 0x1000);  // never adopted from the payload
    EXPECT_EQ(other.pages[1], 0u);
}

// Random and truncated payloads: the reader flags them and the mapper keeps a state it
// could have reached through register writes.
TEST(MatrixMapper, HostilePayloadsNeverLeaveAnImpossibleState) {
    const auto img = image_of(0x100, 'M');
    GbaMatrixMemory good;
    good.configure(img.data(), k48M);
    tolvane::debug::SnapshotWriter w;
    good.serialize(w);
    // The fixed seed repeats the same payloads on every run, so a failing iteration can be
    // reproduced.
    std::mt19937 rng(1234);
    for (int iter = 0; iter < 3000; ++iter) {
        std::vector<uint8_t> bytes;
        if (iter % 3 == 0) {
            // The + 1 lets the prefix be anything from empty to the complete payload.
            bytes.assign(w.bytes.begin(), w.bytes.begin() + long(rng() % (w.bytes.size() + 1)));
        } else {
            bytes.resize(rng() % 160);
            for (auto& b : bytes) b = uint8_t(rng());
            if (iter % 3 == 1 && bytes.size() >= 9) {
                bytes[0] = 1;  // claim enabled with the right image size
                // Little-endian size in bytes 1 to 8, so that the random remainder is not
                // dismissed for belonging to another image.
                for (int i = 0; i < 8; ++i) bytes[1 + i] = uint8_t(k48M >> (8 * i));
            }
        }
        GbaMatrixMemory m;
        m.configure(img.data(), k48M);
        const GbaMatrixMemory before = m;
        tolvane::debug::SnapshotReader r(bytes.data(), bytes.size());
        m.deserialize(r);
        // A failed read must leave the earlier state in place, not a half-loaded one.
        if (!r.ok) {
            EXPECT_EQ(m.enabled, before.enabled);
            EXPECT_EQ(m.source, before.source);
            EXPECT_TRUE(std::equal(std::begin(m.pages), std::end(m.pages), std::begin(before.pages)));
        }
        // These limits hold whether or not the read succeeded: 26 bits of source, 23 of
        // destination, and a size in whole pages.
        EXPECT_LE(m.source, 0x3FFFFFFu);
        EXPECT_LE(m.destination, 0x7FFFFFu);
        EXPECT_EQ(m.size & 0x1FFu, 0u);
        EXPECT_LE(r.cur, r.end);
        uint64_t out = 0;
        // One probe per page. Translate may refuse a page, but an offset it does return must leave
        // room for all four bytes inside the image.
        for (uint32_t off = 0; off < 0x2000; off += 0x200) {
            if (m.translate(off, 4, &out)) {
                EXPECT_LE(out + 4, m.image_size);
            }
        }
    }
}

} // namespace
