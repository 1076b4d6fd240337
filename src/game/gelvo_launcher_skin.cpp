// The launcher skin: from the screen captures of earlier runs, a tiling background taken from
// the file-select screen and a button piece cut out of the pause screen along its dark outline.
// The launchers find them through QUARN_UI_THEME and QUARN_UI_SKIN_DIR.
#include "game/gelvo_launcher_skin.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "game/gelvo_guest_memory.h"
#include "game/gelvo_layer.h"
#include "game/gelvo_ui_capture.h"
#include "platform/platform.h"
#include "platform/settings.h"

namespace fs = std::filesystem;

namespace gelvo::skin {

// The file is a 4-byte magic, a little-endian 32-bit version, then the I/O, video and palette
// blocks in the order capture::gvui_bytes writes them. Every check comes before the first assign,
// so *out is unchanged when this returns false. Bytes after the palette are ignored.
bool load_capture(const fs::path& path, Capture* out) {
    // An ordinary file of the capture's size at most (a pipe or a device is not read).
    constexpr std::size_t kHead = 8, kBody = capture::kIoBytes + capture::kVramBytes + capture::kPaletteBytes;
    std::vector<uint8_t> bytes;
    if (tolvane::platform::read_file_bounded(path, &bytes, 1u << 20) != tolvane::platform::ReadStatus::ok) return false;
    if (bytes.size() < kHead + kBody || std::memcmp(bytes.data(), capture::kGvuiMagic, 4) != 0) return false;
    if (guest::le32(bytes.data() + 4) != capture::kVersion) return false;
    const uint8_t* p = bytes.data() + kHead;
    out->io.assign(p, p + capture::kIoBytes);
    p += capture::kIoBytes;
    out->vram.assign(p, p + capture::kVramBytes);
    p += capture::kVramBytes;
    out->palette.assign(p, p + capture::kPaletteBytes);
    return true;
}

// Palette reads are not bounds-checked, so the capture must hold full blocks, as load_capture
// gives. Map place, size and colour depth come from the background's control register, stored low
// byte first at 8 + 2 * bg: background 3 is at 14. Pixels of colour index 0 are skipped and keep
// the transparent black the image starts with.
Image render_bg(const Capture& capture, int bg) {
    const uint8_t* io = capture.io.data();
    const uint16_t C = uint16_t(io[8 + 2 * bg] | (io[9 + 2 * bg] << 8));
    Image img;
    img.width = (C & 0x4000) ? 512 : 256;
    img.height = (C & 0x8000) ? 512 : 256;
    img.rgba.assign(std::size_t(img.width) * img.height * 4, 0);
    const uint8_t* vram = capture.vram.data();
    const uint64_t vram_size = capture.vram.size();
    const uint32_t cb = ((C >> 2) & 3u) * 16384;
    const bool colours256 = C & 0x80;
    for (uint32_t ty = 0; ty < img.height / 8; ++ty) {
        for (uint32_t tx = 0; tx < img.width / 8; ++tx) {
            // The map is stored in blocks of 32 x 32 entries, the right neighbour first and then
            // the lower row. In a 512 x 512 map, tile (33, 34) is in block base + 1 + 2; in a 256
            // x 512 one the lower half is base + 1.
            const uint32_t block = ((C >> 8) & 31u) + (tx >> 5) + (ty >= 32 ? img.width / 256 : 0);
            const uint64_t offset = 2 * (1024 * uint64_t(block) + 32 * (ty & 31) + (tx & 31));
            if (offset + 1 >= vram_size) continue;
            const uint16_t e = guest::le16(vram + offset);
            const uint32_t tile = e & 0x3FF, bank = e >> 12;
            const bool hflip = e & 0x400, vflip = e & 0x800;
            for (uint32_t row = 0; row < 8; ++row) {
                for (uint32_t col = 0; col < 8; ++col) {
                    const uint32_t sr = vflip ? 7 - row : row, sc = hflip ? 7 - col : col;
                    uint32_t index = 0;
                    if (colours256) {
                        const uint32_t at = cb + 64 * tile + 8 * sr + sc;
                        // Text backgrounds take their tiles from the first 64 KiB of video memory,
                        // so a tile that would lie past it draws nothing.
                        if (at > 0xFFFF || vram[at] == 0) continue;
                        index = vram[at];
                    } else {
                        const uint32_t at = cb + 32 * tile + 4 * sr + (sc >> 1);
                        if (at > 0xFFFF) continue;
                        // Two pixels share a byte, the left one in the low four bits. Index 0 is
                        // transparent in every bank, so it is tested before the bank is added:
                        // nibble 5 in bank 3 gives colour 53.
                        const uint32_t nibble = (sc & 1) ? vram[at] >> 4 : vram[at] & 15;
                        if (nibble == 0) continue;
                        index = nibble + 16 * bank;
                    }
                    const uint16_t c = guest::le16(capture.palette.data() + 2 * index);
                    uint8_t* p = &img.rgba[(std::size_t(ty * 8 + row) * img.width + tx * 8 + col) * 4];
                    p[0] = uint8_t((c & 31) * 8);
                    p[1] = uint8_t(((c >> 5) & 31) * 8);
                    p[2] = uint8_t(((c >> 10) & 31) * 8);
                    p[3] = 255;
                }
            }
        }
    }
    return img;
}

bool write_tga(const fs::path& path, const Image& image) {
    const std::vector<uint8_t> bytes = capture::tga_bytes(image.width, image.height, image.rgba.data(), 4, image.width * 4);
    // The folder is made when there is something to put in it.
    std::error_code ec;
    // The error is dropped here, since a folder that could not be made shows up as a failed write
    // below.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    return tolvane::platform::durable_replace(path, bytes.data(), bytes.size());
}

Image crop(const Image& from, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height) {
    Image out;
    out.width = width;
    out.height = height;
    out.rgba.assign(std::size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height && y0 + y < from.height; ++y)
        for (uint32_t x = 0; x < width && x0 + x < from.width; ++x)
            std::memcpy(&out.rgba[(std::size_t(y) * width + x) * 4],
                        &from.rgba[(std::size_t(y0 + y) * from.width + x0 + x) * 4], 4);
    return out;
}

// Only straight lines along rows and columns are followed, so a hollow that none of the four
// directions reaches stays opaque. A row or column with no outline pixel is cleared from end to
// end, so the outline must be closed for the inside to survive.
void cut_out_outline(Image* image) {
    const uint32_t w = image->width, h = image->height;
    auto px = [&](uint32_t x, uint32_t y) { return &image->rgba[(std::size_t(y) * w + x) * 4]; };
    auto outline = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = px(x, y);
        // 24 is 3 * 8, so a channel passes when its five-bit value was 0, 1 or 2. The alpha test
        // keeps the transparent black left by render_bg and crop from passing as outline.
        return p[3] != 0 && p[0] < 24 && p[1] < 24 && p[2] < 24;
    };
    std::vector<uint8_t> outside(std::size_t(w) * h, 0);
    // Walk from each edge inwards until the first outline pixel.
    auto walk = [&](uint32_t x, uint32_t y, int dx, int dy, uint32_t steps) {
        // A step of -1 becomes 0xFFFFFFFF, and unsigned addition wraps that to one less. The step
        // count ends the walk before a wrapped position is read.
        for (uint32_t i = 0; i < steps; ++i, x += uint32_t(dx), y += uint32_t(dy)) {
            if (outline(x, y)) return;
            outside[std::size_t(y) * w + x] = 1;
        }
    };
    for (uint32_t y = 0; y < h; ++y) {
        walk(0, y, 1, 0, w);
        walk(w - 1, y, -1, 0, w);
    }
    for (uint32_t x = 0; x < w; ++x) {
        walk(x, 0, 0, 1, h);
        walk(x, h - 1, 0, -1, h);
    }
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (outside[std::size_t(y) * w + x]) px(x, y)[3] = 0;
}

} // namespace gelvo::skin

namespace gelvo {

// The theme is set with or without captures, but the skin folder is named only when this call
// wrote at least one piece; pieces left there by an earlier run do not count.
void prepare_launcher_skin(const std::string& capture_dir, tolvane::platform::Settings* settings) {
    using namespace skin;
    namespace platform = tolvane::platform;
    if (!settings->launcher.quarn_ui_theme.text()) {
        platform::env_set("QUARN_UI_THEME", "gelvo", false);
        settings->launcher.quarn_ui_theme.value = "gelvo";
    }
    const fs::path dir = capture_dir;
    const fs::path skin_dir = dir / "skin";

    bool wrote_background = false, wrote_cta = false;
    Capture cap;
    if (load_capture(dir / "file_select.bin", &cap)) {
        const Image img = render_bg(cap, 3);
        wrote_background = write_tga(skin_dir / "background.tga", crop(img, 0, 0, 32, 32));
    }
    if (load_capture(dir / "pause_main.bin", &cap)) {
        // Takes columns 6 to 22 and rows 92 to 131. These are places in the stored map, not on the
        // screen, so scrolling does not move them.
        Image piece = crop(render_bg(cap, 2), 6, 92, 17, 40);
        cut_out_outline(&piece);
        wrote_cta = write_tga(skin_dir / "cta.tga", piece);
    }
    if ((wrote_background || wrote_cta) && !settings->launcher.quarn_ui_skin_dir.text()) {
        platform::env_set("QUARN_UI_SKIN_DIR", skin_dir.string().c_str(), false);
        settings->launcher.quarn_ui_skin_dir.value = skin_dir.string();
    }
}

} // namespace gelvo
