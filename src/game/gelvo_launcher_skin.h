#pragma once
// The pieces of the launcher skin builder, for its tests.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace gelvo::skin {

// The contents of one GVUI capture file.
struct Capture {
    std::vector<uint8_t> io;       // 96 bytes
    std::vector<uint8_t> vram;     // 98,304 bytes
    std::vector<uint8_t> palette;  // 1,024 bytes
};

// Rows top to bottom, 4 bytes a pixel: red, green, blue, alpha.
struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

bool load_capture(const std::filesystem::path& path, Capture* out);
// The whole tilemap of text background bg (0..3) as stored, independent of scrolling.
Image render_bg(const Capture& capture, int bg);
// Through a temporary file and a rename; false unless the whole file is in place.
bool write_tga(const std::filesystem::path& path, const Image& image);
// A width x height block at (x0, y0); pixels past `from` stay transparent black.
Image crop(const Image& from, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height);
// Makes transparent everything reached from an edge before the first dark outline pixel.
void cut_out_outline(Image* image);

} // namespace gelvo::skin
