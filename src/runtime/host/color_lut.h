#pragma once
// Colour correction from the console's BGR555 colours to what a modern screen should show so
// the picture looks like a chosen handheld LCD. One table per window opening; one lookup per
// pixel per frame.
#include <cstdint>
#include <memory>
#include <string_view>

namespace tolvane::runtime {

enum class ScreenKind : int32_t { raw = 0, unlit = 1, frontlit = 2, backlit = 3, classic = 4 };

struct ColorSettings {
    ScreenKind kind = ScreenKind::raw;
    double strength = -1.0; // negative: the model's default
    int32_t target = 0;     // 1 = Display P3, anything else sRGB
};

enum class UploadPixelOrder : int32_t { rgb24 = 0, argb8888 = 1, abgr8888 = 2 };

class ColorLut {
public:
    ColorLut(const ColorSettings& settings, UploadPixelOrder order);

    void map_rgb888(const uint8_t* src, uint8_t* dst, int w, int h) const;
    void map_packed8888(const uint8_t* src, uint32_t* dst, int w, int h, bool abgr) const;
    void build_upload_table(UploadPixelOrder order);

    bool identity() const { return identity_; }
    // Entry of a BGR555 index, or nullptr when the kind is raw.
    const uint8_t* entry(uint32_t index) const { return table_ ? &table_[(index & 0x7FFF) * 3] : nullptr; }
    UploadPixelOrder packed_order() const { return packed_order_; }
    bool has_packed_table() const { return packed_ != nullptr; }

    static const char* upload_implementation();

    static uint32_t index_of(uint8_t r, uint8_t g, uint8_t b) {
        return uint32_t(r >> 3) | uint32_t(g >> 3) << 5 | uint32_t(b >> 3) << 10;
    }

private:
    std::unique_ptr<uint8_t[]> table_;
    bool identity_ = true;
    std::unique_ptr<uint32_t[]> packed_;
    UploadPixelOrder packed_order_ = UploadPixelOrder::rgb24;
};

bool screen_kind_from_name(std::string_view name, ScreenKind& kind);

} // namespace tolvane::runtime
