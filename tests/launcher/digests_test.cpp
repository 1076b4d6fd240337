// The launcher's own digests against published test vectors, across the padding boundaries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/text.h"
#include "launcher/model/crc32.h"
#include "launcher/model/sha1.h"
#include "launcher/model/sha256.h"

using namespace tolvane::launcher;

namespace {

// The result has two digits for each byte, so a 20-byte digest gives 40 characters and a 32-byte
// one 64, the lengths of the strings in the table below. The caller must pass a buffer of at least
// n bytes.
std::string hex(const uint8_t* d, int n) { return tolvane::hex_lower(d, std::size_t(n)); }

struct Vector {
    std::string input;
    uint32_t crc;
    const char* sha1;
    const char* sha256;
};

std::string as(int n) { return std::string(std::size_t(n), 'a'); }

TEST(LauncherDigests, PublishedVectors) {
    // SHA-1 and SHA-256 both pad with one marker byte and an 8-byte length. 55 + 9 = 64 still
    // fills one block, while 56 + 9 = 65 spills into a second.
    const Vector cases[] = {
        {"", 0x00000000u, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 0x352441C2u, "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"123456789", 0xCBF43926u, "f7c3bc1d808e04732adf679965ccc34ca7ae3441",
         "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 0x171A3F5Fu,
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // 55, 56, 63, 64 and 65 bytes: one and two padding blocks.
        {as(55), 0xAADFE34Eu, "c1c8bbdc22796e28c0e15163d20899b65621d65a",
         "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {as(56), 0x79790D37u, "c2db330f6083854c99d4b5bfb6e8f29f201be699",
         "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {as(63), 0x6824C5DEu, "03f09f5b158a7a8cdad920bddc29b81c18a551f5",
         "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {as(64), 0x89B46555u, "0098ba824b5c16427bd7a1122a5a442a25ec644d",
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {as(65), 0xF33FAF5Du, "11655326c708d70319be2610e8a57d9a5b959d3b",
         "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {as(1000000), 0xDC25BFBCu, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Vector& v : cases) {
        SCOPED_TRACE(v.input.size());
        EXPECT_EQ(quarnui_crc32_compute(v.input.data(), v.input.size()), v.crc);
        // The digests are raw bytes with no terminator, so the array sizes here and the counts
        // given to hex must agree.
        uint8_t d1[20], d2[32];
        quarnui_sha1_compute(v.input.data(), v.input.size(), d1);
        quarnui_sha256_compute(v.input.data(), v.input.size(), d2);
        EXPECT_EQ(hex(d1, 20), v.sha1);
        EXPECT_EQ(hex(d2, 32), v.sha256);
    }
}

TEST(LauncherDigests, Sha1HexIsFortyLowerCaseDigitsAndNul) {
    uint8_t d[20];
    // The cast keeps the low byte: i = 0 gives 0xF0, i = 1 gives 0x101 and so 0x01, i = 11 gives
    // 0xAB. Over the first 16 bytes each hex digit turns up once as a high and once as a low half.
    for (int i = 0; i < 20; ++i) d[i] = uint8_t(0xF0 + i % 16 * 0x11);
    char out[48];
    // The filler makes a missing terminator show, and lets the last check see a write past the
    // 41st byte.
    std::memset(out, 'X', sizeof out);
    quarnui_sha1_hex(d, out);
    EXPECT_EQ(out[40], '\0');
    EXPECT_EQ(std::strlen(out), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_TRUE((out[i] >= '0' && out[i] <= '9') || (out[i] >= 'a' && out[i] <= 'f'));
    EXPECT_EQ(out[41], 'X');
}

} // namespace
