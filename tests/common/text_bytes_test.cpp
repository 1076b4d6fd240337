// The shared text and byte helpers: trimming with the default and with narrower sets, digit
// values, hex text, and little-endian loads and stores.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/text.h"

namespace {

TEST(Text, TrimTakesOnlyTheGivenCharactersFromBothEnds) {
    struct Case {
        std::string text, chars, want;
    };
    const Case cases[] = {
        {"  a b \t", std::string(tolvane::kWhiteSpace), "a b"},
        {"\v\f\r\n x\n", std::string(tolvane::kWhiteSpace), "x"},
        {" \t \r\n", std::string(tolvane::kWhiteSpace), ""},
        {"", std::string(tolvane::kWhiteSpace), ""},
        {"x", std::string(tolvane::kWhiteSpace), "x"},
        {"\r value\t\r", " \t", "\r value\t\r"},  // a narrower set keeps what it does not name
        {" \tvalue \t", " \t", "value"},
        {"--a-b--", "-", "a-b"},
    };
    // The quotes in the failure message make blanks left at either end of the input visible.
    for (const Case& c : cases) EXPECT_EQ(tolvane::trim(c.text, c.chars), c.want) << '"' << c.text << '"';
    EXPECT_EQ(tolvane::trim("\t x \n"), "x") << "white space by default";
}

TEST(Text, HexIsTwoLowerCaseDigitsPerByte) {
    const uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
    // 0x0F must give "0f": the leading zero stays, so the text is twice as long as the byte count.
    EXPECT_EQ(tolvane::hex_lower(bytes, 4), "000fa5ff");
    EXPECT_EQ(tolvane::hex_lower(bytes, 0), "");
}

TEST(Bytes, HexDigitValuesOfEitherCaseAndNothingElse) {
    // An int counter can reach 256 and end the loop. Where char is signed, 128 to 255 turn
    // negative in the cast, and those must give -1 too.
    for (int c = 0; c < 256; ++c) {
        const char ch = char(c);
        int want = -1;
        if (ch >= '0' && ch <= '9') want = ch - '0';
        else if (ch >= 'a' && ch <= 'f') want = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') want = ch - 'A' + 10;
        EXPECT_EQ(tolvane::hex_digit(ch), want) << c;
    }
}

TEST(Bytes, LittleEndianLoadsAndStoresRoundTrip) {
    // The bytes all differ, so a swapped or shifted load shows up: 0x01 is the low byte and 0x23
    // the next, which makes 0x2301.
    const uint8_t b[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(tolvane::load_le16(b), 0x2301);
    EXPECT_EQ(tolvane::load_le16(b + 6), 0xEFCD);
    EXPECT_EQ(tolvane::load_le32(b), 0x67452301u);
    EXPECT_EQ(tolvane::load_le32(b + 4), 0xEFCDAB89u);
    EXPECT_EQ(tolvane::load_le64(b), 0xEFCDAB8967452301ull);
    uint8_t out[8] = {};
    tolvane::store_le64(out, 0xEFCDAB8967452301ull);
    EXPECT_EQ(std::string(out, out + 8), std::string(b, b + 8));
    // These narrower stores go over the eight bytes already in place: four at offset 0, two at
    // offset 4. Byte 6 must therefore still hold 0xCD from the 64-bit store.
    tolvane::store_le32(out, 0xA1B2C3D4u);
    tolvane::store_le16(out + 4, 0xE5F6);
    EXPECT_EQ(tolvane::load_le32(out), 0xA1B2C3D4u);
    EXPECT_EQ(tolvane::load_le16(out + 4), 0xE5F6);
    EXPECT_EQ(out[6], 0xCD) << "stores write their own width only";
}

TEST(Bytes, FindBytesGivesTheFirstPlaceOrNothing) {
    const std::string hay = "xxSIIRTSIIRTC_VyySIIRTC_V";
    auto find = [&](const std::string& h, const std::string& needle) -> long {
        const auto* d = reinterpret_cast<const uint8_t*>(h.data());
        const uint8_t* hit = tolvane::find_bytes(d, h.size(), reinterpret_cast<const uint8_t*>(needle.data()), needle.size());
        // A miss comes back as a null pointer and becomes -1 here, which keeps it apart from a hit
        // at offset 0.
        return hit ? long(hit - d) : -1;
    };
    // The run at 2 breaks off at offset 7, where an S stands instead of C. That S starts the real
    // match, and the later copy at 17 must not win.
    EXPECT_EQ(find(hay, "SIIRTC_V"), 7) << "a false start one byte short is passed over";
    EXPECT_EQ(find(hay, "C_Vyy"), 12);
    // At 7 the first eight characters match and then y meets z. The copy at 17 ends with the data,
    // leaving no room for a ninth.
    EXPECT_EQ(find(hay, "SIIRTC_V" + std::string(1, 'z')), -1);
    EXPECT_EQ(find("abc", "bc"), 1) << "a pattern ending at the last byte";
    EXPECT_EQ(find("abc", "abcd"), -1) << "longer than the data";
    EXPECT_EQ(find("", "a"), -1);
    // An empty pattern matches at the very start, so the result is the data pointer and not null.
    EXPECT_EQ(find("abc", ""), 0);
}

} // namespace
