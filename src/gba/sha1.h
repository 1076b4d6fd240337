#pragma once
// SHA-1 (FIPS 180-4) over a byte range; identifies cartridge and BIOS images.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace gba {

struct Sha1Digest {
    std::array<uint8_t, 20> bytes{};
    // 40 lowercase hexadecimal characters, first byte first.
    std::string hex() const;
    bool operator==(const Sha1Digest&) const = default;
};

Sha1Digest sha1(const void* data, uint64_t size);

// Digest texts compare without regard to letter case.
bool digest_text_equal(std::string_view a, std::string_view b);

} // namespace gba
