#include "gba/gba_bios.h"

#include <cstdio>
#include <sys/types.h>

#include "gba/sha1.h"

namespace gba {

bool GbaBios::load_from_file(const std::string& path, const std::string& expected_sha1_hex, std::string* error) {
    loaded = false;
    sha1_hex.clear();
    auto fail = [&](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };

    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail("open failed: " + path);
    // 64-bit positions: a file of several GiB must report its real size, not a wrapped one.
    off_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return fail("BIOS size mismatch: expected 16384 bytes, got <seek failed>");
    }
    if (uint64_t(size) != kSize) {
        std::fclose(f);
        return fail("BIOS size mismatch: expected 16384 bytes, got " + std::to_string(static_cast<long long>(size)));
    }
    const std::size_t got = std::fread(image, 1, kSize, f);
    std::fclose(f);
    if (got != kSize) return fail("short read from BIOS file: " + path);

    sha1_hex = sha1(image, kSize).hex();
    if (expected_sha1_hex.empty() || digest_text_equal(expected_sha1_hex, sha1_hex)) {
        loaded = true;
        return true;
    }
    return fail("BIOS SHA-1 mismatch: got " + sha1_hex + " expected " + expected_sha1_hex);
}

} // namespace gba
