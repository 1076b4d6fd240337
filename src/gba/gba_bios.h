#pragma once
// The 16 KiB boot ROM image, loaded from the user's file (or bytes already read from it) and
// identified by its SHA-1.
#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace gba {

class GbaBios {
public:
    static constexpr uint32_t kSize = 0x4000;

    // An empty expected digest accepts any image of the right size; digests compare without
    // regard to case.
    bool load_from_file(const std::string& path, const std::string& expected_sha1_hex, std::string* error);
    // The same check over an image in memory (the session has read and hashed the file already).
    bool load_from_bytes(const uint8_t* data, uint64_t size, const std::string& expected_sha1_hex, std::string* error);

    uint8_t read8(uint32_t offset) const { return loaded && offset <= 0x3FFF ? image[offset] : 0; }
    uint16_t read16(uint32_t offset) const {
        return loaded && offset <= 0x3FFE ? tolvane::load_le16(image + offset) : 0;
    }
    uint32_t read32(uint32_t offset) const {
        if (!loaded || offset > 0x3FFC) return 0;
        return tolvane::load_le32(image + offset);
    }

    bool loaded = false;
    uint8_t image[kSize] = {};
    std::string sha1_hex;
};

} // namespace gba
