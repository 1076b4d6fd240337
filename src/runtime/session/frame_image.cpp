/*
 * Encodes packed RGB pixels as complete PNG or BMP files in memory and writes them out. Both
 * encoders append to one growing byte vector through the small big-endian and little-endian
 * helpers, so the order of the pushes is the file layout. The write functions encode first and
 * pass the finished bytes on in a single call, whose result they return.
 */
#include "runtime/session/frame_image.h"

#include "gba/crc32.h"
#include "platform/platform.h"

#include <algorithm>
#include <array>

namespace tolvane {
namespace {

uint32_t crc_update(uint32_t crc, const uint8_t* p, std::size_t n) { return gba::crc32_update(crc, p, n); }

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void put_le16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    put_le16(out, v & 0xFFFF);
    put_le16(out, v >> 16);
}

void write_png_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put_be32(out, uint32_t(data.size()));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The checksum covers the type and the data but not the length, so it starts at type_at.
    uint32_t crc = crc_update(0xFFFFFFFFu, out.data() + type_at, 4 + data.size());
    put_be32(out, crc ^ 0xFFFFFFFFu);
}

} // namespace

std::vector<uint8_t> encode_png(const uint8_t* rgb, uint32_t width, uint32_t height) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> out(kSignature, kSignature + 8);

    std::vector<uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    // Eight bits per channel, colour type 2 (RGB), then the standard compression and filter
    // methods and no interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    write_png_chunk(out, "IHDR", ihdr);

    const std::size_t row = std::size_t(width) * 3;
    std::vector<uint8_t> raw;
    raw.reserve(std::size_t(height) * (row + 1));
    for (uint32_t y = 0; y < height; ++y) {
        // Every PNG row starts with a filter number; 0 means the bytes follow unfiltered.
        raw.push_back(0);
        raw.insert(raw.end(), rgb + std::size_t(y) * row, rgb + std::size_t(y + 1) * row);
    }

    std::vector<uint8_t> z;
    z.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
    z.push_back(0x78);
    z.push_back(0x01);
    std::size_t pos = 0;
    // A stored block holds at most 65535 bytes. A 240x160 picture has 160 * 721 = 115360 raw bytes
    // and gives blocks of 65535 and 49825. The test stands at the end so that empty data still
    // gets the final block the stream must have.
    do {
        const std::size_t len = std::min<std::size_t>(65535, raw.size() - pos);
        const bool last = pos + len == raw.size();
        z.push_back(last ? 1 : 0);
        put_le16(z, uint32_t(len));
        // The length is followed by its complement, which decoders check.
        put_le16(z, uint32_t(~len & 0xFFFF));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(pos), raw.begin() + std::ptrdiff_t(pos + len));
        pos += len;
    } while (pos < raw.size());
    // Adler-32 over the uncompressed bytes, filter bytes included; both sums stay below 65521, so
    // each fits its 16-bit half.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(z, b << 16 | a);

    write_png_chunk(out, "IDAT", z);
    write_png_chunk(out, "IEND", {});
    return out;
}

std::vector<uint8_t> encode_bmp(const uint8_t* rgb, uint32_t width, uint32_t height) {
    // Rounds up to a multiple of 4: a width of 5 gives 15 bytes, padded to 16.
    const uint32_t row_size = (width * 3 + 3) & ~3u;
    const uint32_t image_size = row_size * height;
    std::vector<uint8_t> out;
    out.reserve(54 + std::size_t(image_size));
    out.push_back('B');
    out.push_back('M');
    put_le32(out, 54 + image_size);
    put_le16(out, 0);
    put_le16(out, 0);
    put_le32(out, 54);
    put_le32(out, 40);
    put_le32(out, width);
    put_le32(out, height);
    put_le16(out, 1);
    put_le16(out, 24);
    put_le32(out, 0);
    put_le32(out, image_size);
    put_le32(out, 2835);
    put_le32(out, 2835);
    put_le32(out, 0);
    put_le32(out, 0);
    // y is unsigned, so it is tested before the decrement; a height of 0 runs no pass.
    for (uint32_t y = height; y-- > 0;) {
        const uint8_t* src = rgb + std::size_t(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            out.push_back(src[x * 3 + 2]);
            out.push_back(src[x * 3 + 1]);
            out.push_back(src[x * 3 + 0]);
        }
        for (uint32_t p = width * 3; p < row_size; ++p) out.push_back(0);
    }
    return out;
}

namespace {
bool write_all(const std::string& path, const std::vector<uint8_t>& bytes) {
    return platform::write_regular_file(path, bytes.data(), bytes.size());
}
} // namespace

bool write_png(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height) {
    return write_all(path, encode_png(rgb, width, height));
}

bool write_bmp(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height) {
    return write_all(path, encode_bmp(rgb, width, height));
}

} // namespace tolvane
