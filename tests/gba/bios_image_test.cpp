/*
 * Loads 16 KiB BIOS images from scratch files and from memory, and checks what is accepted, which
 * error text comes back and what reads return afterwards. The fixture writes patterned bytes, a
 * test hands them or their path to a GbaBios, and the outcome shows in the return value, the error
 * string, loaded and sha1_hex. Size is judged before the digest, so a wrong size leaves sha1_hex
 * empty while a wrong digest still fills it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cctype>
#include <unistd.h>

#include "gba/gba_bios.h"
#include "common/sha1.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class BiosImage : public ::testing::Test {
protected:
    // The stream is destroyed on return, which flushes and closes it, so the file is complete
    // before the caller loads it. Writing the same name again replaces the contents.
    std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
    // The i >> 8 term makes the 256-byte blocks of an image differ: byte 0 is 0, but byte 256 is
    // 1792 + 1, which truncates to 1.
    static std::vector<uint8_t> pattern(std::size_t n) {
        std::vector<uint8_t> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + (i >> 8));
        return v;
    }
    tolvane_test::ScratchDir scratch_{"bios_image_test"};
    // Must stay below scratch_: members are initialised in declaration order, and this one reads
    // scratch_.path().
    fs::path dir_ = scratch_.path();
};

TEST_F(BiosImage, WrongSizesFailBeforeHashing) {
    struct Case {
        std::size_t size;
        const char* message;
    };
    const Case cases[] = {
        {16383, "BIOS size mismatch: expected 16384 bytes, got 16383"},
        {16385, "BIOS size mismatch: expected 16384 bytes, got 16385"},
        {0, "BIOS size mismatch: expected 16384 bytes, got 0"},
    };
    for (const auto& c : cases) {
        gba::GbaBios bios;
        std::string error;
        const std::string path = write_file("size" + std::to_string(c.size), pattern(c.size));
        EXPECT_FALSE(bios.load_from_file(path, "", &error));
        EXPECT_EQ(error, c.message);
        EXPECT_FALSE(bios.loaded);
        EXPECT_TRUE(bios.sha1_hex.empty());
        // Bytes already in memory are refused with the same words.
        const auto bytes = pattern(c.size);
        // Emptied so that the text compared next has to come from the in-memory load.
        error.clear();
        EXPECT_FALSE(bios.load_from_bytes(bytes.data(), bytes.size(), "", &error));
        EXPECT_EQ(error, c.message);
        EXPECT_FALSE(bios.loaded);
    }
}

TEST_F(BiosImage, BytesLoadLikeTheFile) {
    const auto bytes = pattern(16384);
    const std::string path = write_file("bios.bin", bytes);
    gba::GbaBios from_file, from_bytes;
    ASSERT_TRUE(from_file.load_from_file(path, "", nullptr));
    ASSERT_TRUE(from_bytes.load_from_bytes(bytes.data(), bytes.size(), from_file.sha1_hex, nullptr));
    EXPECT_EQ(from_bytes.sha1_hex, from_file.sha1_hex);
    EXPECT_EQ(std::vector<uint8_t>(from_bytes.image, from_bytes.image + 16384), bytes);
    std::string error;
    // A null pointer counts as zero bytes whatever length is passed, hence "got 0" despite the
    // 16384.
    EXPECT_FALSE(from_bytes.load_from_bytes(nullptr, 16384, "", &error));
    EXPECT_EQ(error, "BIOS size mismatch: expected 16384 bytes, got 0");
}

TEST_F(BiosImage, MissingFileReportsThePath) {
    gba::GbaBios bios;
    std::string error;
    const std::string path = (dir_ / "absent.bin").string();
    EXPECT_FALSE(bios.load_from_file(path, "", &error));
    EXPECT_EQ(error, "open failed: " + path);
    EXPECT_FALSE(bios.load_from_file(path, "", nullptr));  // no error text wanted
}

TEST_F(BiosImage, DigestCheckIgnoresCaseAndReportsMismatch) {
    const auto bytes = pattern(16384);
    const std::string path = write_file("bios.bin", bytes);
    const std::string digest = gba::sha1(bytes.data(), bytes.size()).hex();
    std::string upper = digest;
    // The cast matters because std::toupper is undefined for negative values, which a plain char
    // may hold.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));

    struct Case {
        std::string expected;
        bool ok;
    };
    const Case cases[] = {{"", true}, {digest, true}, {upper, true}, {std::string(40, '0'), false}};
    for (const auto& c : cases) {
        gba::GbaBios bios;
        std::string error;
        EXPECT_EQ(bios.load_from_file(path, c.expected, &error), c.ok) << c.expected;
        EXPECT_EQ(bios.loaded, c.ok);
        EXPECT_EQ(bios.sha1_hex, digest);
        if (!c.ok) {
            EXPECT_EQ(error, "BIOS SHA-1 mismatch: got " + digest + " expected " + c.expected);
        }
    }
}

TEST_F(BiosImage, ReadsStayInsideTheImage) {
    auto bytes = pattern(16384);
    bytes[0x3FFC] = 0x11;
    bytes[0x3FFD] = 0x22;
    bytes[0x3FFE] = 0x33;
    bytes[0x3FFF] = 0x44;
    const std::string path = write_file("bios.bin", bytes);
    gba::GbaBios bios;
    EXPECT_EQ(bios.read8(0), 0);  // nothing loaded yet
    EXPECT_EQ(bios.read32(0), 0u);
    ASSERT_TRUE(bios.load_from_file(path, "", nullptr));
    EXPECT_EQ(bios.read8(0x3FFF), 0x44);
    EXPECT_EQ(bios.read8(0x4000), 0);
    EXPECT_EQ(bios.read16(0x3FFE), 0x4433);
    // The second byte of this halfword would lie at 0x4000, so the whole read gives 0 and not a
    // partial 0x44.
    EXPECT_EQ(bios.read16(0x3FFF), 0);
    EXPECT_EQ(bios.read32(0x3FFC), 0x44332211u);
    EXPECT_EQ(bios.read32(0x3FFD), 0u);
    // In 32 bits this address plus 4 wraps to 3, so a bounds check that adds the width first would
    // let it through.
    EXPECT_EQ(bios.read32(0xFFFFFFFFu), 0u);
}

TEST_F(BiosImage, FailedDigestLeavesReadsAtZero) {
    const std::string path = write_file("bios.bin", pattern(16384));
    gba::GbaBios bios;
    ASSERT_FALSE(bios.load_from_file(path, "nope", nullptr));
    // Byte 4 of the pattern is 28, so a zero here comes from the refused load and not from the
    // data.
    EXPECT_EQ(bios.read32(4), 0u);
    EXPECT_NE(bios.image[4], 0);  // the bytes are kept, just not served
}

} // namespace
