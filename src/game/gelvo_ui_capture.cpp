// Watches every frame for four of the game's own screens and, the first time each has been on
// screen steadily, saves what the launcher skin is later made from: the raw video state of the
// file-select, menu and pause screens, and a picture of the title screen.
#include "game/gelvo_ui_capture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "game/gelvo_guest_memory.h"
#include "game/gelvo_layer.h"
#include "gba/gba_bus.h"
#include "gba/gba_ppu.h"
#include "platform/platform.h"
#include "runtime/session/game_access.h"

namespace fs = std::filesystem;

namespace gelvo::capture {

namespace {

uint16_t reg(const uint8_t* io, uint32_t offset) { return guest::io16(io, offset); }

} // namespace

// The display control value must match exactly, while the background registers are compared only
// in the masked fields. For BG3 that is the map block, 0x1800 >> 8 = 24; for BG2 the tile base;
// for BG0 map block 20 and size 1, which is 512 x 256.
bool is_file_select(const uint8_t* io) {
    const uint16_t bg0 = reg(io, 0x08), bg2 = reg(io, 0x0C), bg3 = reg(io, 0x0E);
    return reg(io, 0x00) == 0x1F40 && (bg3 & 0x1F00) == 0x1800 && (bg2 & 0x000C) == 0x0008 &&
           (bg0 & 0x1F00) == 0x1400 && (bg0 >> 14) == 1;
}

bool is_menu_page(const uint8_t* io) {
    const uint16_t bg0 = reg(io, 0x08), bg2 = reg(io, 0x0C);
    return reg(io, 0x00) == 0x1540 && (bg0 & 0x1F00) == 0x1800 && (bg0 >> 14) == 1 && (bg2 & 0x000C) == 0x0008;
}

bool is_pause_main(const uint8_t* io) {
    const uint16_t bg2 = reg(io, 0x0C);
    return reg(io, 0x00) == 0x3D40 && (bg2 & 0x1F00) == 0x1C00 && (bg2 >> 14) == 1;
}

// The mask drops the mode and the four background enable bits, so the title matches whichever
// layers are on: 0x1F40 and 0x1140 both reduce to 0x1040. The file-select screen also passes this
// part, and the BG0 test tells them apart.
bool is_title(const uint8_t* io) {
    return (reg(io, 0x00) & 0xF0F8) == 0x1040 && reg(io, 0x08) == 0x1F42 && reg(io, 0x0E) == 0x9C42;
}

// Bit 7 of the blend control selects a brightness fade, and the low five bits at 0x54 are its
// strength. A fade with strength 0 changes nothing and counts as clear, as does plain alpha
// blending.
bool unfaded(const uint8_t* io) { return !((reg(io, 0x50) & 0x80) && (reg(io, 0x54) & 0x1F)); }

// The three sources must hold at least their full block sizes. skin::load_capture reads the same
// layout, so a change here needs the same change there and a new kVersion.
std::vector<uint8_t> gvui_bytes(const uint8_t* io, const uint8_t* vram, const uint8_t* palette) {
    std::vector<uint8_t> out(kGvuiBytes);
    std::memcpy(out.data(), kGvuiMagic, 4);
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(kVersion >> (8 * i));
    std::memcpy(out.data() + 8, io, kIoBytes);
    std::memcpy(out.data() + 8 + kIoBytes, vram, kVramBytes);
    std::memcpy(out.data() + 8 + kIoBytes + kVramBytes, palette, kPaletteBytes);
    return out;
}

// The stride is in bytes and may exceed a row's pixels, which lets a caller cut a block out of a
// wider picture. Pixels are 3 or 4 bytes, red first; TGA wants blue first, hence the swap. Width
// and height must fit 16 bits.
std::vector<uint8_t> tga_bytes(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t bytes_per_pixel,
                               uint32_t stride) {
    std::vector<uint8_t> out(18 + std::size_t(width) * height * bytes_per_pixel);
    out[2] = 2;  // uncompressed true-colour
    out[12] = uint8_t(width);
    out[13] = uint8_t(width >> 8);
    out[14] = uint8_t(height);
    out[15] = uint8_t(height >> 8);
    out[16] = uint8_t(8 * bytes_per_pixel);
    out[17] = bytes_per_pixel == 4 ? 0x28 : 0x20;  // top to bottom, alpha bits
    uint8_t* d = out.data() + 18;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = pixels + std::size_t(y) * stride;
        for (uint32_t x = 0; x < width; ++x, s += bytes_per_pixel, d += bytes_per_pixel) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            if (bytes_per_pixel == 4) d[3] = s[3];
        }
    }
    return out;
}

namespace {

fs::path target_path(const UiCapture& c, const UiTarget& t) {
    return fs::path(c.dir) / (std::string(t.name) + (t.as_image ? ".tga" : ".bin"));
}

void print_captured(const UiTarget& t, const fs::path& path) {
    std::printf("gelvo_ui: captured %s -> %s\n", t.name, path.string().c_str());
    std::fflush(stdout);
}

bool write_whole(const UiCapture& c, const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(c.dir, ec);
    std::string why;
    if (tolvane::platform::durable_replace(path, bytes.data(), bytes.size(), &why)) return true;
    if (c.debug) std::fprintf(stderr, "gelvo_ui dbg write failed: %s\n", why.c_str());
    return false;
}

// A missing bus or a failed write is not tried again until set_ui_capture_dir has the disk checked
// anew.
void capture_state(const UiCapture& c, UiTarget& t) {
    t.done = true;  // attempted once per directory setting, whatever happens
    const gba::GbaBus* bus = tolvane::game_bus();
    if (!bus) return;
    const fs::path path = target_path(c, t);
    if (write_whole(c, path, gvui_bytes(bus->io.regs, bus->vram, bus->palette))) print_captured(t, path);
}

// Unlike capture_state, a failure is tried again. Clearing the stable count makes the screen hold
// for the full number of frames first, so a failing disk is not written to on every frame.
void capture_picture(const UiCapture& c, UiTarget& t) {
    const gba::GbaPpu* ppu = tolvane::game_ppu();
    const gba::GbaBus* bus = tolvane::game_bus();
    if (!ppu || !bus) {
        t.done = false;
        t.stable = 0;
        return;
    }
    const uint32_t width = ppu->view_width();
    std::vector<uint8_t> rendered;
    // The latched picture is preferred; without one, the frame is drawn afresh from the current
    // video state into a local buffer that must outlive the write below.
    const uint8_t* image = ppu->framebuffer_latched ? ppu->latched_image() : nullptr;
    if (!image) {
        rendered.assign(ppu->view_bytes(), 0);
        ppu->render(rendered.data(), guest::io16(bus->io.regs, 0), bus->io.regs, bus->vram, bus->oam, bus->palette);
        image = rendered.data();
    }
    // The native 240 x 160 area inside the margins.
    const uint8_t* native = image + (std::size_t(ppu->margin_top()) * width + ppu->margin_left()) * 3;
    const fs::path path = target_path(c, t);
    // The stride is that of the whole view, so each row steps over the margins: with a view 320
    // wide, rows start 960 bytes apart and 720 are copied.
    if (write_whole(c, path, tga_bytes(240, 160, native, 3, width * 3))) {
        print_captured(t, path);
        t.done = true;
    } else {
        t.done = false;
        t.stable = 0;
    }
}

} // namespace

} // namespace gelvo::capture

namespace gelvo {

void set_ui_capture_dir(capture::UiCapture& c, const std::string& dir) {
    c.dir = dir;
    c.checked_disk = false;
}

void ui_capture_frame(capture::UiCapture& c, const uint8_t* io) {
    using namespace capture;
    if (c.dir.empty() || !io) return;
    if (!c.checked_disk) {
        c.checked_disk = true;
        for (UiTarget& t : c.targets) {
            std::error_code ec;
            // A file from an earlier run counts as done and is kept. If the check itself fails,
            // the screen is treated as not yet captured.
            t.done = fs::exists(target_path(c, t), ec) && !ec;
        }
    }
    const bool clear = unfaded(io);
    for (UiTarget& t : c.targets) {
        const bool match = t.matches(io);
        if (c.debug && (t.stable == 0 || t.stable % 30 == 0))
            std::fprintf(stderr,
                         "gelvo_ui dbg %s done=%d match=%d unfaded=%d stable=%d DISPCNT=%04X BG0=%04X BG2=%04X "
                         "BG3=%04X\n",
                         t.name, t.done ? 1 : 0, match ? 1 : 0, clear ? 1 : 0, t.stable, guest::io16(io, 0x00),
                         guest::io16(io, 0x08), guest::io16(io, 0x0C), guest::io16(io, 0x0E));
        if (t.done) continue;
        if (!match || !clear) {
            t.stable = 0;
            continue;
        }
        // The matching frames must be consecutive: with 30 needed, 29 good frames and one faded
        // one start the count again from 0.
        if (++t.stable < t.frames_needed) continue;
        if (t.as_image) capture_picture(c, t);
        else capture_state(c, t);
    }
}

} // namespace gelvo
