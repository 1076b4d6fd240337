#pragma once
// SHA-1 (FIPS 180-4): the identity of cartridge and BIOS images, in one call or in pieces. One
// name everywhere, the console's (gba::sha1), also for the launcher and the tools.
#include <array>
#include <cstddef>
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

class Sha1 {
public:
    void update(const void* data, std::size_t size);
    // The digest of everything given so far; the object starts over afterwards.
    Sha1Digest finish();

private:
    uint32_t state_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint8_t pending_[64] = {};
    std::size_t pending_size_ = 0;
    uint64_t total_ = 0;
};

Sha1Digest sha1(const void* data, uint64_t size);

// Digest texts compare without regard to letter case.
bool digest_text_equal(std::string_view a, std::string_view b);

// Which compression runs here: "x86 SHA extensions" or "portable".
const char* sha1_implementation();

namespace sha1_detail {
// Compresses `blocks` 64-byte blocks into state.
using BlockFn = void (*)(uint32_t state[5], const uint8_t* data, std::size_t blocks);
void portable_blocks(uint32_t state[5], const uint8_t* data, std::size_t blocks);
// The CPU's SHA instructions, or nullptr when this CPU or compiler has none.
BlockFn native_blocks();
} // namespace sha1_detail

} // namespace gba
