#pragma once
// Affine backgrounds drawn at 2x..16x the view: each rotated or scaled layer is sampled once
// per output sub-pixel from a cached, decoded surface; every other layer, the windows and the
// colour effects stay on the native pixel grid and are repeated over the sub-pixels.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gba/ppu_layers.h"

namespace gba {

class GbaHighResolutionFrame {
public:
    using Pixel = PpuLayerSlot;

    // Both high-resolution images together may take at most this much memory.
    static constexpr std::size_t kImageBudgetBytes = std::size_t(1) << 30;

    struct Surface {
        int32_t key = -1;   // BGCNT & 0xDF0C; -1 when empty
        uint32_t size = 0;  // 128, 256, 512 or 1024
        std::array<uint8_t, 16384> chars{};
        std::vector<uint8_t> map;
        std::vector<uint8_t> texels;
        void update(uint16_t bgcnt, const uint8_t* vram);
        void clear() { key = -1; }
    };

    struct AffineLine {
        uint8_t active = 0;
        uint16_t bgcnt = 0;
        uint32_t slot = 0;
        int32_t line = -2;
        int64_t start_x = 0, start_y = 0;
        int64_t pa = 0, pc = 0;
        int64_t x_step = 0, y_step = 0;
        int64_t pa_step = 0, pc_step = 0;
    };

    struct Stats {
        uint64_t latches = 0;
        uint64_t hires_lines = 0;
        uint64_t sampled_subpixels = 0;
    };

    // Scale outside 2..16 throws std::invalid_argument.
    explicit GbaHighResolutionFrame(uint32_t scale);

    // Bytes of one high-resolution image of a w x h view at `scale`.
    static std::size_t image_bytes(uint32_t w, uint32_t h, uint32_t scale);
    // Whether both images of that size stay within kImageBudgetBytes; the reason says why not.
    static bool fits_budget(uint32_t w, uint32_t h, uint32_t scale, std::string* reason);

    // Sizes outside 240..1280 x 160..864 throw std::invalid_argument. Returns false, leaving the
    // frame unconfigured, when the images exceed the budget or cannot be allocated.
    bool configure(uint32_t w, uint32_t h, std::string* reason = nullptr);
    void invalidate();
    void begin_frame();
    bool begin_line(int line, uint32_t left, uint32_t top, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                    const uint8_t* palette, AffineLinePredicate predicate, bool filter);
    void window(uint32_t x, uint8_t mask);
    void submit(uint32_t x, uint16_t colour, int key, uint8_t layer, bool first, bool second, bool semi = false);
    void set_blanked(uint32_t x) {
        if (x < width_) blanked_[x] = 1;
    }
    static void insert(Pixel& top, Pixel& under, const Pixel& candidate);
    void write_color(uint8_t* out, const Pixel& top, const Pixel& under) const;
    void resolve();
    void upscale_line(uint32_t row, const uint8_t* rgb);
    void wrote_line(uint32_t row);
    void latch();
    static const char* sampler_implementation();

    uint32_t scale() const { return scale_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    bool configured() const { return width_ != 0; }
    bool latched_valid() const { return latched_valid_; }
    uint32_t affine_layers() const { return affine_set_; }
    uint32_t rows_written() const { return rows_written_count_; }
    const uint8_t* image() const { return image_.data(); }
    const uint8_t* latched_image() const { return latched_image_.data(); }
    uint8_t* scratch_image() { return scratch_.data(); }
    const Surface& surface(int slot) const { return surfaces_[slot & 1]; }
    const Stats& stats() const { return stats_; }

private:
    uint32_t sample(int slot, int64_t x, int64_t y, uint16_t* colour);

    uint32_t scale_;
    uint32_t width_ = 0, height_ = 0;
    uint32_t left_ = 0, view_row_ = 0;
    uint16_t bldcnt_ = 0, bldalpha_ = 0;
    uint32_t evy_ = 0;
    uint32_t affine_set_ = 0;
    bool filter_ = false;
    bool latched_valid_ = false;
    const uint8_t* vram_ = nullptr;
    const uint8_t* palette_ = nullptr;
    AffineLine prev_[2];
    AffineLine cur_[2];
    Surface surfaces_[2];
    std::array<uint16_t, 256> pal_copy_{};
    std::array<uint64_t, 256> pal_packed_{};
    std::vector<Pixel> top_, under_;
    std::vector<uint8_t> masks_, blanked_, row_written_;
    uint32_t rows_written_count_ = 0;
    std::vector<uint8_t> image_, latched_image_, scratch_;
    Stats stats_;
};

} // namespace gba
