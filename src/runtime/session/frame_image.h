#pragma once
// Frame dumps: an uncompressed PNG and a 24-bit BMP, both from packed RGB rows
// (3 bytes per pixel, top row first, no padding). Neither prints anything.
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// Builds the whole PNG file in memory (stored deflate blocks inside a zlib stream).
std::vector<uint8_t> encode_png(const uint8_t* rgb, uint32_t width, uint32_t height);
// Builds the whole BMP file in memory (bottom-up rows, BGR, rows padded to 4 bytes).
std::vector<uint8_t> encode_bmp(const uint8_t* rgb, uint32_t width, uint32_t height);

// false when the file cannot be opened or the write fails.
bool write_png(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height);
bool write_bmp(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height);

} // namespace tolvane
