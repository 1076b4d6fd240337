#pragma once
// The game screens the UI capture watches for, and the capture file layouts. Used by the
// capture itself, the launcher skin and their tests.
#include <cstdint>
#include <string>
#include <vector>

namespace gelvo::capture {

constexpr char kGvuiMagic[4] = {'G', 'V', 'U', 'I'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kIoBytes = 96;
constexpr uint32_t kVramBytes = 98304;
constexpr uint32_t kPaletteBytes = 1024;
constexpr uint32_t kGvuiBytes = 8 + kIoBytes + kVramBytes + kPaletteBytes;

// Screen classifiers over the 1 KiB I/O register store.
bool is_file_select(const uint8_t* io);
bool is_menu_page(const uint8_t* io);
bool is_pause_main(const uint8_t* io);
bool is_title(const uint8_t* io);
// False while a brightness fade is darkening or lightening the screen.
bool unfaded(const uint8_t* io);

// A whole GVUI file: magic, version, the first 96 I/O bytes, VRAM and palette.
std::vector<uint8_t> gvui_bytes(const uint8_t* io, const uint8_t* vram, const uint8_t* palette);

// An uncompressed true-colour TGA of `rows` top to bottom: 24-bit from RGB888 pixels, or 32-bit
// from RGBA pixels; the file holds blue, green, red (and alpha).
std::vector<uint8_t> tga_bytes(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t bytes_per_pixel,
                               uint32_t stride);

// One watched screen: how long it must stay on screen and how far it got.
struct UiTarget {
    const char* name;
    bool (*matches)(const uint8_t* io);
    int32_t frames_needed;
    bool as_image;
    int32_t stable;
    bool done;
};

// The capture's state for one run.
struct UiCapture {
    std::string dir;  // empty: capture off
    bool checked_disk = false;
    bool debug = false;  // GELVO_UI_DEBUG
    UiTarget targets[4] = {
        {"file_select", is_file_select, 20, false, 0, false},
        {"menu_page", is_menu_page, 20, false, 0, false},
        {"pause_main", is_pause_main, 20, false, 0, false},
        {"title", is_title, 90, true, 0, false},
    };
};

} // namespace gelvo::capture
