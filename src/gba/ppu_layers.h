#pragma once
// What the native, extended-view and high-resolution renderers share: the view limits, the
// layer-stack pixel and the colour-effect step that turns two of them into one colour.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gba/gba_ppu_hooks.h"

namespace gba {

constexpr uint32_t kScreenWidth = 240;
constexpr uint32_t kScreenHeight = 160;
constexpr uint32_t kMaxSideMargin = 520;
constexpr uint32_t kMaxVerticalMargin = 352;
constexpr uint32_t kMaxViewWidth = kScreenWidth + 2 * kMaxSideMargin;        // 1280
constexpr uint32_t kMaxViewHeight = kScreenHeight + 2 * kMaxVerticalMargin;  // 864
constexpr std::size_t kPpuImageBytes = std::size_t(kMaxViewWidth) * kMaxViewHeight * 3;
constexpr std::size_t kNativeImageBytes = std::size_t(kScreenWidth) * kScreenHeight * 3;  // 115200

constexpr uint32_t kVramBytes = 0x18000;

// A renderer's `window_v` argument: the vertical window flags (bit n, window n open on the row)
// that the picture unit latches line by line, or this to compare the edges as a range on the
// row (callers without the frame's history).
constexpr uint8_t kWindowVFromEdges = 0xFF;

// Decides per (background 2 or 3, line) whether the high-resolution frame samples that layer.
using AffineLinePredicate = bool (*)(int bg, int line);

// One candidate pixel of the two-deep layer stack shared by every renderer.
struct PpuLayerSlot {
    uint16_t colour;  // BGR555, bit 15 ignored
    int32_t key;      // smaller is in front
    uint8_t layer;    // 0-3 BG0-BG3, 4 object, 5 backdrop
    uint8_t first;    // may be the upper layer of an effect
    uint8_t second;   // may be the lower layer of an alpha blend
    uint8_t valid;
    uint8_t semi;     // semi-transparent object: alpha blends whatever the effect field says
};

constexpr int32_t kBackdropKey = 0x70000000;
constexpr int32_t kEmptyKey = 0x7FFFFFFF;
constexpr int32_t kForeignKey = 0x10000;

// The native row drawn through the per-pixel two-deep layer stack (the path the foreign
// presentation hooks need): the picture render_scanline_internal draws from the same memory,
// with no cache.
void render_scanline_stack(uint8_t* out, uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                           const uint8_t* oam, const uint8_t* palette, uint8_t window_v = kWindowVFromEdges,
                           const PpuHooks& hooks = kNoPpuHooks);

// Stores into the console's palette and object memory, counted each after its bytes have
// landed (a loaded state, a debugger's write count too): while a count stands where it stood
// when a line cache compared its copy, the copy still holds.
struct PpuMemoryCounts {
    uint64_t palette = 0;
    uint64_t oam = 0;
};

// What the native renderer keeps from one line to the next: the palettes and per-line object
// lists converted from memory, reused while those bytes stay the same, and whether its rows
// may take the processor's wider vectors. Each picture unit has its own, so two units drawing
// in turn never throw out each other's.
class PpuLineCache {
public:
    struct Tables;

    PpuLineCache();
    ~PpuLineCache();
    PpuLineCache(const PpuLineCache&) = delete;
    PpuLineCache& operator=(const PpuLineCache&) = delete;

    // AVX2 where the processor has it, and for the composition of a row and an affine row's
    // colours AVX-512 (with its byte permutes) where it has that too; the baseline passes give
    // the same picture. On by default; tests of every path switch them.
    void allow_wide_vectors(bool allowed);
    void allow_widest_vectors(bool allowed);
    bool wide_vectors() const { return wide_; }
    bool widest_vectors() const { return widest_; }
    Tables& tables() { return *tables_; }
    // The console's memories and their counts: rows drawn from those very bytes check them by
    // the counts, where comparing them took a pass over 1.5 KiB on every line.
    void watch(const uint8_t* palette, const uint8_t* oam, const PpuMemoryCounts* counts) {
        palette_ = palette;
        oam_ = oam;
        counts_ = counts;
    }
    // The count of the palette or object memory at `p`; null for memory nobody counts.
    const uint64_t* palette_count(const uint8_t* p) const { return counts_ && p == palette_ ? &counts_->palette : nullptr; }
    const uint64_t* oam_count(const uint8_t* p) const { return counts_ && p == oam_ ? &counts_->oam : nullptr; }

private:
    std::unique_ptr<Tables> tables_;
    const uint8_t* palette_ = nullptr;
    const uint8_t* oam_ = nullptr;
    const PpuMemoryCounts* counts_ = nullptr;
    bool wide_supported_ = false;
    bool widest_supported_ = false;
    bool wide_ = false;
    bool widest_ = false;
    bool widest_allowed_ = true;
};

// The colour-effect step on one column: writes 3 bytes R, G, B.
void ppu_write_color(uint8_t* out, const PpuLayerSlot& top, const PpuLayerSlot& under, uint16_t bldcnt,
                     uint16_t bldalpha, uint16_t bldy);

} // namespace gba
