/*
 * Fills the boot ROM image from a file or from memory and accepts it by size and SHA-1. The file
 * route only does a bounded read and then hands its bytes to load_from_bytes, so both share one
 * check. Each load first clears loaded and sha1_hex, and loaded is set again only after the check
 * passes.
 */
#include "gba/gba_bios.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/sha1.h"
#include "platform/platform.h"

namespace gba {

bool GbaBios::load_from_bytes(const uint8_t* data, uint64_t size, const std::string& expected_sha1_hex,
                              std::string* error) {
    loaded = false;
    sha1_hex.clear();
    if (!data || size != kSize) {
        if (error) *error = "BIOS size mismatch: expected 16384 bytes, got " + std::to_string(data ? size : 0);
        return false;
    }
    std::copy(data, data + kSize, image);
    sha1_hex = sha1(image, kSize).hex();
    if (expected_sha1_hex.empty() || digest_text_equal(expected_sha1_hex, sha1_hex)) {
        loaded = true;
        return true;
    }
    // The refused bytes stay in image and sha1_hex keeps their digest for display, but loaded
    // remains false, so the read methods return 0.
    if (error) *error = "BIOS SHA-1 mismatch: got " + sha1_hex + " expected " + expected_sha1_hex;
    return false;
}

bool GbaBios::load_from_file(const std::string& path, const std::string& expected_sha1_hex, std::string* error) {
    loaded = false;
    sha1_hex.clear();
    // It returns false itself, so each failing case can report and leave in one statement.
    auto fail = [&](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    switch (tolvane::platform::read_file_bounded(path, &bytes, kSize, &size)) {
    case tolvane::platform::ReadStatus::ok: break;
    case tolvane::platform::ReadStatus::open_failed: return fail("open failed: " + path);
    case tolvane::platform::ReadStatus::size_failed:
        return fail("BIOS size mismatch: expected 16384 bytes, got <seek failed>");
    case tolvane::platform::ReadStatus::too_large:
        return fail("BIOS size mismatch: expected 16384 bytes, got " + std::to_string(size));
    case tolvane::platform::ReadStatus::short_read:
    case tolvane::platform::ReadStatus::not_regular: return fail("short read from BIOS file: " + path);
    }
    return load_from_bytes(bytes.data(), bytes.size(), expected_sha1_hex, error);
}

} // namespace gba
