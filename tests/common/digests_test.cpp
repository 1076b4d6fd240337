// SHA-1 and CRC-32 against published answers, the CPU's instruction paths against the
// portable ones, and digests taken in pieces against one-shot ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/image_digests.h"
#include "common/sha1.h"
#include "gba/crc32.h"
#include "common/sha1.h"

namespace {

struct Vector {
    std::string input;
    const char* sha1;
    uint32_t crc;
};

// Published answers, plus runs of 'a' around the SHA-1 padding boundaries (55 bytes still fit
// the length into the last block, 56 do not; 63/64/65 straddle a whole block).
std::vector<Vector> known_answers() {
    return {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", 0x00000000},
        {"a", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8", 0xE8B7BE43},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", 0x352441C2},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         0x171A3F5F},
        {"123456789", "f7c3bc1d808e04732adf679965ccc34ca7ae3441", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12", 0x414FA339},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a", 0xAADFE34E},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699", 0x79790D37},
        {std::string(57, 'a'), "f08f24908d682555111be7ff6f004e78283d989a", 0x50736241},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5", 0x6824C5DE},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d", 0x89B46555},
        {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b", 0xF33FAF5D},
        {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56", 0x4144EBAE},
        {std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6", 0xD9987447},
        {std::string(128, 'a'), "ad5b3fdbcb526778c2839d2f151ea753995e26a0", 0xF12B368C},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f", 0xDC25BFBC},
    };
}

TEST(HashDigests, MatchKnownAnswers) {
    for (const auto& v : known_answers()) {
        SCOPED_TRACE("length " + std::to_string(v.input.size()));
        EXPECT_EQ(gba::sha1(v.input.data(), v.input.size()).hex(), v.sha1);
        EXPECT_EQ(gba::crc32(v.input.data(), v.input.size()), v.crc);
        const tolvane::ImageDigests both = tolvane::image_digests(v.input.data(), v.input.size());
        EXPECT_EQ(both.sha1.hex(), v.sha1);
        EXPECT_EQ(both.crc32, v.crc);
    }
}

std::vector<uint8_t> random_bytes(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// The compression in use (the CPU's instructions where it has them) agrees with the portable
// one on every length around the block edges, from unaligned starts, and on whole runs of
// blocks.
TEST(HashDigests, InstructionPathMatchesThePortableOne) {
    std::printf("SHA-1 compression: %s\n", gba::sha1_implementation());
    const auto native = gba::sha1_detail::native_blocks();
    if (!native) GTEST_SKIP() << "no SHA instructions on this CPU";
    const std::vector<uint8_t> data = random_bytes(64 * 70 + 3, 7);
    for (std::size_t offset : {0u, 1u, 3u}) {
        for (std::size_t blocks : {1u, 2u, 3u, 17u, 64u}) {
            uint32_t a[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
            uint32_t b[5] = {a[0], a[1], a[2], a[3], a[4]};
            gba::sha1_detail::portable_blocks(a, data.data() + offset, blocks);
            native(b, data.data() + offset, blocks);
            for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], b[i]) << "offset " << offset << ", " << blocks << " blocks";
        }
    }
}

// The carry-less multiply path agrees with the tables on every length from its minimum up
// past several folding steps, from unaligned starts and from any running register.
TEST(HashDigests, CrcInstructionPathMatchesTheTables) {
    const auto native = tolvane::crc32_detail::native_update();
    if (!native) GTEST_SKIP() << "no carry-less multiply on this CPU";
    const std::vector<uint8_t> data = random_bytes(4096 + 64, 13);
    for (std::size_t offset : {0u, 1u, 7u}) {
        for (std::size_t n = 64; n <= 400; ++n) {
            for (uint32_t state : {0xFFFFFFFFu, 0u, 0x12345678u}) {
                ASSERT_EQ(native(state, data.data() + offset, n), tolvane::crc32_detail::table_update(state, data.data() + offset, n))
                    << "offset " << offset << ", " << n << " bytes, register " << state;
            }
        }
    }
    EXPECT_EQ(native(0xFFFFFFFFu, data.data(), 4096), tolvane::crc32_detail::table_update(0xFFFFFFFFu, data.data(), 4096));
}

// Any split of the input gives the one-shot digests, and a finished digest starts over.
TEST(HashDigests, PiecesGiveTheOneShotDigest) {
    const std::vector<uint8_t> data = random_bytes(1000, 11);
    const std::string want = gba::sha1(data.data(), data.size()).hex();
    const uint32_t want_crc = tolvane::crc32(data.data(), data.size());
    for (std::size_t piece : {1u, 7u, 63u, 64u, 65u, 129u, 999u}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        gba::Sha1 h;
        uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t at = 0; at < data.size(); at += piece) {
            const std::size_t n = std::min(piece, data.size() - at);
            h.update(data.data() + at, n);
            crc = tolvane::crc32_update(crc, data.data() + at, n);
        }
        EXPECT_EQ(h.finish().hex(), want);
        EXPECT_EQ(crc ^ 0xFFFFFFFFu, want_crc);
        h.update("abc", 3);
        EXPECT_EQ(h.finish().hex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    }
}

TEST(HashDigests, DigestBytesAreBigEndianStateWords) {
    const gba::Sha1Digest d = gba::sha1("abc", 3);
    EXPECT_EQ(d.bytes[0], 0xA9);
    EXPECT_EQ(d.bytes[19], 0x9D);
}

TEST(HashDigests, HexIsLowercaseOnly) {
    gba::Sha1Digest d;
    for (std::size_t i = 0; i < d.bytes.size(); ++i) d.bytes[i] = uint8_t(0xAB + i);
    const std::string hex = d.hex();
    ASSERT_EQ(hex.size(), 40u);
    EXPECT_EQ(hex.substr(0, 4), "abac");
    for (char c : hex) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
}

TEST(HashDigests, NullInputIsTheEmptyMessage) {
    EXPECT_EQ(gba::sha1(nullptr, 0).hex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(gba::crc32(nullptr, 0), 0u);
}

TEST(HashDigests, DigestTextsCompareWithoutCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"a9993e36", "A9993E36", true},
        {"a9993e36", "a9993e36", true},
        {"a9993e36", "a9993e37", false},
        {"a9993e36", "a9993e3", false},
        {"", "", true},
        {"g", "G", true},
        {"@", "`", false},  // neighbours of the letter ranges are not letters
    };
    for (const auto& c : cases) EXPECT_EQ(gba::digest_text_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

} // namespace
