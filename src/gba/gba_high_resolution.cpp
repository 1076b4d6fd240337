// High-resolution affine frame: cached decoded affine surfaces sampled per sub-pixel.
#include "gba/gba_high_resolution.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "common/bytes.h"

namespace gba {

namespace {
inline uint32_t rd16(const uint8_t* p) { return tolvane::load_le16(p); }
constexpr auto& rd32 = tolvane::load_le32;
// The left shift drops bits 28-31 and puts bit 27 in the sign position; the arithmetic shift back
// extends it, so 0x0FFFFFFF becomes -1.
inline int64_t sext28(uint64_t v) { return int64_t(int32_t(uint32_t(v) << 4) >> 4); }

constexpr GbaHighResolutionFrame::Pixel kEmptyPixel{0, kEmptyKey, 5, 0, 0, 0, 0};
} // namespace

GbaHighResolutionFrame::GbaHighResolutionFrame(uint32_t scale) : scale_(scale) {
    if (scale < 2 || scale > 16) throw std::invalid_argument("internal resolution must be from 1 through 16");
}

std::size_t GbaHighResolutionFrame::image_bytes(uint32_t w, uint32_t h, uint32_t s) {
    return std::size_t(w) * s * std::size_t(h) * s * 3;
}

bool GbaHighResolutionFrame::fits_budget(uint32_t w, uint32_t h, uint32_t s, std::string* reason) {
    // Counts both full-size images, the one being drawn and the latched one; the per-column and
    // per-row buffers are left out.
    const std::size_t need = 2 * image_bytes(w, h, s);
    if (need <= kImageBudgetBytes) return true;
    if (reason) {
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "high-resolution images for a %ux%u view at scale %u need %zu MiB, over the %zu MiB budget", w, h,
                      s, need >> 20, kImageBudgetBytes >> 20);
        *reason = buf;
    }
    return false;
}

bool GbaHighResolutionFrame::configure(uint32_t w, uint32_t h, std::string* reason) {
    if (w == width_ && h == height_ && configured()) return true;
    if (w < kScreenWidth || w > kMaxViewWidth || h < kScreenHeight || h > kMaxViewHeight)
        throw std::invalid_argument("invalid high-resolution presentation dimensions");
    // Zeroed before anything can fail, so a later call with the same size does not take the early
    // return but tries again.
    width_ = 0;
    height_ = 0;
    if (!fits_budget(w, h, scale_, reason)) return false;
    try {
        top_.assign(w, kEmptyPixel);
        under_.assign(w, kEmptyPixel);
        masks_.assign(w, 0x3F);
        blanked_.assign(w, 0);
        row_written_.assign(h, 0);
        image_.assign(image_bytes(w, h, scale_), 0);
        latched_image_.assign(image_bytes(w, h, scale_), 0);
        scratch_.assign(std::size_t(w) * h * 3, 0);
    } catch (const std::bad_alloc&) {
        // A failed allocation may leave one large image behind; both are emptied.
        image_.clear();
        image_.shrink_to_fit();
        latched_image_.clear();
        latched_image_.shrink_to_fit();
        if (reason) *reason = "out of memory for the high-resolution images";
        return false;
    }
    width_ = w;
    height_ = h;
    // Needs the new buffers in place: it restarts the row count to match the cleared row flags.
    invalidate();
    return true;
}

void GbaHighResolutionFrame::invalidate() {
    latched_valid_ = false;
    surfaces_[0].clear();
    surfaces_[1].clear();
    begin_frame();
}

// Without a previous line, the first affine line of a frame takes its row steps from its own
// registers. The row flags and their count are reset together because latch relies on the count
// alone.
void GbaHighResolutionFrame::begin_frame() {
    prev_[0] = AffineLine{};
    prev_[1] = AffineLine{};
    std::fill(row_written_.begin(), row_written_.end(), 0);
    rows_written_count_ = 0;
}

// Returns true only when at least one affine background takes part in this line. Then window and
// submit fill the columns and resolve draws them; on false affine_set_ is 0 and resolve does
// nothing. The VRAM and palette pointers are kept, not copied, so they must stay valid until
// resolve.
bool GbaHighResolutionFrame::begin_line(int line, uint32_t left, uint32_t top, uint16_t dispcnt, const uint8_t* io,
                                        const uint8_t* vram, const uint8_t* palette, AffineLinePredicate predicate,
                                        bool filter) {
    cur_[0] = AffineLine{};
    cur_[1] = AffineLine{};
    affine_set_ = 0;
    if (!configured() || !predicate || line < 0 || line > 159 || (dispcnt & 0x80)) {
        prev_[0] = AffineLine{};
        prev_[1] = AffineLine{};
        return false;
    }
    const uint32_t mode = dispcnt & 7;
    for (int bg = 2; bg <= 3; ++bg) {
        const int slot = bg - 2;
        const bool enabled = dispcnt & (0x100 << bg);
        // Mode 2 has two affine backgrounds, mode 1 only background 2.
        const bool candidate = enabled && (mode == 2 || (mode == 1 && bg == 2));
        if (!candidate || !predicate(bg, line)) {
            prev_[slot] = AffineLine{};
            continue;
        }
        const uint32_t base = bg == 2 ? 0x20 : 0x30;
        AffineLine& c = cur_[slot];
        c.active = 1;
        c.line = line;
        c.slot = uint32_t(slot);
        c.bgcnt = uint16_t(rd16(io + 0x08 + 2 * bg));
        c.pa = int16_t(rd16(io + base));
        const int64_t pb = int16_t(rd16(io + base + 2));
        c.pc = int16_t(rd16(io + base + 4));
        const int64_t pd = int16_t(rd16(io + base + 6));
        c.start_x = sext28(rd32(io + base + 8) & 0x0FFFFFFF) + line * pb;
        c.start_y = sext28(rd32(io + base + 12) & 0x0FFFFFFF) + line * pd;
        c.x_step = pb;
        c.y_step = pd;
        const AffineLine& p = prev_[slot];
        // Between adjacent lines with the same control value, the movement actually seen replaces
        // pb and pd, so registers rewritten on each line still give smooth sub-rows. The
        // difference is wrapped to 28 signed bits like the registers themselves.
        if (p.active && p.line == line - 1 && p.bgcnt == c.bgcnt) {
            c.x_step = sext28(uint64_t(c.start_x - p.start_x) & 0x0FFFFFFF);
            c.y_step = sext28(uint64_t(c.start_y - p.start_y) & 0x0FFFFFFF);
            c.pa_step = c.pa - p.pa;
            c.pc_step = c.pc - p.pc;
        }
        prev_[slot] = c;
        affine_set_ |= 1u << bg;
    }
    if (!affine_set_) return false;
    ++stats_.hires_lines;
    view_row_ = uint32_t(line) + top;
    left_ = left;
    vram_ = vram;
    palette_ = palette;
    filter_ = filter;
    bldcnt_ = uint16_t(rd16(io + 0x50));
    bldalpha_ = uint16_t(rd16(io + 0x52));
    const uint32_t y = rd16(io + 0x54) & 31;
    // Values 16-31 all count as 16, the full weight.
    evy_ = (y & 16) ? 16 : y;
    const uint16_t backdrop = uint16_t(rd16(palette) & 0x7FFF);
    // The backdrop is layer 5, with its blend flags in BLDCNT bits 5 (first target) and 13 (second
    // target).
    const Pixel bd{backdrop, kBackdropKey, 5, uint8_t((bldcnt_ >> 5) & 1), uint8_t((bldcnt_ >> 13) & 1), 1, 0};
    std::fill(top_.begin(), top_.end(), bd);
    std::fill(under_.begin(), under_.end(), kEmptyPixel);
    std::fill(masks_.begin(), masks_.end(), 0x3F);
    std::fill(blanked_.begin(), blanked_.end(), 0);
    return true;
}

// Call before submit for the same column: it sets the top pixel's first-target flag from the
// backdrop's BLDCNT bit, which would be wrong for a pixel already submitted there.
void GbaHighResolutionFrame::window(uint32_t x, uint8_t mask) {
    if (x >= width_) return;
    masks_[x] = mask;
    top_[x].first = uint8_t(((mask >> 5) & 1) && ((bldcnt_ >> 5) & 1));
}

void GbaHighResolutionFrame::submit(uint32_t x, uint16_t colour, int key, uint8_t layer, bool first, bool second,
                                    bool semi) {
    if (x >= width_ || layer > 5) return;
    // resolve samples this layer per sub-pixel; taking its ordinary pixel as well would enter the
    // layer twice.
    if (layer < 4 && (affine_set_ & (1u << layer))) return;
    insert(top_[x], under_[x], Pixel{colour, key, layer, uint8_t(first), uint8_t(second), 1, uint8_t(semi)});
}

// Keeps the two lowest keys, the lowest in front. With 300 on top and 500 under, a new 200 gives
// 200 over 300 and 500 drops out. On equal keys the pixel already held stays ahead.
void GbaHighResolutionFrame::insert(Pixel& top, Pixel& under, const Pixel& c) {
    if (c.key < top.key) {
        under = top;
        top = c;
    } else if (c.key < under.key) {
        under = c;
    }
}

void GbaHighResolutionFrame::write_color(uint8_t* out, const Pixel& top, const Pixel& under) const {
    ppu_write_color(out, top, under, bldcnt_, bldalpha_, uint16_t(evy_));
}

// Keeps a background decoded as one colour index per texel. Copies of the tile data and map from
// the last update tell which cells must be decoded again.
void GbaHighResolutionFrame::Surface::update(uint16_t bgcnt, const uint8_t* vram) {
    // Sizes run from 128 to 1024 texels a side; the largest has 128 x 128 cells, which is exactly
    // what map_now holds.
    const uint32_t s = 128u << ((bgcnt >> 14) & 3);
    const uint32_t cells_per_row = s / 8;
    const uint32_t cells = cells_per_row * cells_per_row;
    const uint32_t char_base = ((bgcnt >> 2) & 3) * 0x4000;
    const uint32_t screen_base = ((bgcnt >> 8) & 31) * 0x800;
    // Character base, screen base and size only. Priority and the wrap bit do not alter the
    // texels, so changing them keeps the surface.
    const int32_t k = int32_t(bgcnt & 0xDF0C);
    // A map running past the end of VRAM reads as tile 0 there.
    uint8_t map_now[128 * 128];
    for (uint32_t i = 0; i < cells; ++i) map_now[i] = screen_base + i < kVramBytes ? vram[screen_base + i] : 0;
    const uint8_t* block = vram + char_base;  // char_base + 16 KiB <= 64 KiB, always inside VRAM

    bool changed_tile[256];
    bool all = k != key || map.size() != cells;
    if (!all) {
        const bool chars_same = std::memcmp(chars.data(), block, chars.size()) == 0;
        const bool map_same = std::memcmp(map.data(), map_now, cells) == 0;
        if (chars_same && map_same) return;
        for (int t = 0; t < 256; ++t) changed_tile[t] = std::memcmp(chars.data() + t * 64, block + t * 64, 64) != 0;
    }
    // Sizes change only with the key, so an unchanged key leaves `map` holding the old cells.
    map.resize(cells);
    texels.resize(std::size_t(s) * s);
    for (uint32_t c = 0; c < cells; ++c) {
        const uint8_t tile = map_now[c];
        // The order of the tests matters: changed_tile is filled only when all is false, and is
        // not looked at otherwise.
        if (!all && map[c] == tile && !changed_tile[tile]) continue;
        // In a 128-texel map, with 16 cells per row, cell 17 starts at row 8, column 8.
        const uint32_t row0 = (c / cells_per_row) * 8, col0 = (c % cells_per_row) * 8;
        for (uint32_t r = 0; r < 8; ++r)
            std::memcpy(&texels[std::size_t(row0 + r) * s + col0], block + tile * 64 + r * 8, 8);
    }
    // Stored after the loop, which still compares against the old map.
    std::memcpy(chars.data(), block, chars.size());
    std::memcpy(map.data(), map_now, cells);
    key = k;
    size = s;
}

// Samples one affine background; returns 0 for transparent, else 1 with *colour.
uint32_t GbaHighResolutionFrame::sample(int slot, int64_t x, int64_t y, uint16_t* colour) {
    ++stats_.sampled_subpixels;
    const Surface& sf = surfaces_[slot];
    const int64_t s = sf.size;
    const bool wrap = cur_[slot].bgcnt & 0x2000;
    // The arithmetic shift rounds down, so -1 becomes texel -1, which wraps to the far edge or is
    // rejected; a division would turn it into texel 0.
    int64_t tx = x >> 8, ty = y >> 8;
    if (wrap) {
        tx &= s - 1;
        ty &= s - 1;
    } else if (tx < 0 || ty < 0 || tx >= s || ty >= s) {
        return 0;
    }
    const uint8_t l = sf.texels[std::size_t(ty * s + tx)];
    if (!l) return 0;
    *colour = pal_copy_[l];
    if (filter_) {
        int64_t tx1 = tx + 1, ty1 = ty + 1;
        bool ok = true;
        if (wrap) {
            tx1 &= s - 1;
            ty1 &= s - 1;
        } else {
            // Without wrapping, the last column and row lack a neighbour and keep the unfiltered
            // colour.
            ok = tx1 != s && ty1 != s;
        }
        if (ok) {
            const uint8_t l10 = sf.texels[std::size_t(ty * s + tx1)], l01 = sf.texels[std::size_t(ty1 * s + tx)];
            const uint8_t l11 = sf.texels[std::size_t(ty1 * s + tx1)];
            // Any transparent neighbour also leaves the colour unfiltered, since index 0 has no
            // colour to blend in.
            if (l10 && l01 && l11) {
                const uint64_t fx = uint64_t(x & 0xFF), fy = uint64_t(y & 0xFF);
                // Blends three channels in one sum. The weights add up to 65536, so a 5-bit
                // channel with its rounding half reaches at most 31 * 65536 + 32768 = 2064384,
                // below 2^21, and never carries into the next field.
                const uint64_t sum = pal_packed_[l] * ((256 - fx) * (256 - fy)) + pal_packed_[l10] * (fx * (256 - fy)) +
                                     pal_packed_[l01] * ((256 - fx) * fy) + pal_packed_[l11] * (fx * fy) +
                                     ((uint64_t(1) << 15) | (uint64_t(1) << 36) | (uint64_t(1) << 57));
                *colour = uint16_t(((sum >> 16) & 31) | (((sum >> 37) & 31) << 5) | (((sum >> 58) & 31) << 10));
            }
        }
    }
    return 1;
}

void GbaHighResolutionFrame::resolve() {
    if (!configured() || !affine_set_ || view_row_ >= height_) return;
    for (int slot = 0; slot < 2; ++slot)
        if (cur_[slot].active) surfaces_[slot].update(cur_[slot].bgcnt, vram_);
    // Copied once per line, before any sampling, so every sub-row sees the same palette.
    for (int i = 0; i < 256; ++i) {
        const uint16_t c = uint16_t(rd16(palette_ + i * 2) & 0x7FFF);
        pal_copy_[i] = c;
        pal_packed_[i] = uint64_t(c & 31) | (uint64_t((c >> 5) & 31) << 21) | (uint64_t((c >> 10) & 31) << 42);
    }
    const int64_t s = scale_;
    const std::size_t out_stride = std::size_t(width_) * scale_ * 3;
    const bool bg2 = affine_set_ & 4, bg3 = affine_set_ & 8;
    // Priority leads and background 2 wins ties: at priority 1 the keys are 386 and 387.
    const int32_t key2 = int32_t((cur_[0].bgcnt & 3) * 256 + 130), key3 = int32_t((cur_[1].bgcnt & 3) * 256 + 131);
    const uint32_t effect = (bldcnt_ >> 6) & 3;
    for (int64_t n = 0; n < s; ++n) {
        // A slot that is not active keeps zeros: its layer is never sampled.
        int64_t pan[2] = {}, pcn[2] = {}, xn[2] = {}, yn[2] = {};
        for (int slot = 0; slot < 2; ++slot) {
            const AffineLine& a = cur_[slot];
            if (!a.active) continue;
            // Carries the last line's change on through the sub-rows: pa = 260 with a step of 4 at
            // scale 4 gives 260, 261, 262, 263.
            pan[slot] = a.pa + n * a.pa_step / s;
            pcn[slot] = a.pc + n * a.pc_step / s;
            // Moves the start back to the view's first column, left_ columns before screen column
            // 0.
            xn[slot] = a.start_x + n * a.x_step / s - int64_t(left_) * pan[slot];
            yn[slot] = a.start_y + n * a.y_step / s - int64_t(left_) * pcn[slot];
        }
        uint8_t* out_row = image_.data() + std::size_t(view_row_ * scale_ + uint32_t(n)) * out_stride;
        for (uint32_t i = 0; i < width_; ++i) {
            uint8_t* px = out_row + std::size_t(i) * scale_ * 3;
            if (blanked_[i]) {
                std::memset(px, 0, std::size_t(scale_) * 3);
                continue;
            }
            const Pixel& T = top_[i];
            const Pixel& U = under_[i];
            const uint8_t m = masks_[i];
            const bool use2 = bg2 && (m & 4), use3 = bg3 && (m & 8);
            // Sampling is needed when an affine layer could come in front of the top pixel, or
            // when that pixel may blend with what lies beneath: effect 1, or an object pixel
            // (layer 4), flagged as first target. Otherwise one colour fills the whole column.
            const bool sampled = ((effect == 1 || T.layer == 4) && T.first) || (use2 && key2 < T.key) || (use3 && key3 < T.key);
            if (!sampled) {
                uint8_t rgb[3];
                write_color(rgb, T, U);
                for (uint32_t k = 0; k < scale_; ++k) std::memcpy(px + k * 3, rgb, 3);
                continue;
            }
            for (int64_t k = 0; k < s; ++k) {
                // Fresh copies, so one sub-pixel's affine colours do not reach the next.
                Pixel t = T, u = U;
                for (int slot = 0; slot < 2; ++slot) {
                    if (!(slot == 0 ? use2 : use3)) continue;
                    // Multiplying before dividing keeps the fraction: pan = 256 at scale 4
                    // advances by 0, 64, 128 and 192, a quarter texel each.
                    const int64_t X = xn[slot] + int64_t(i) * pan[slot] + k * pan[slot] / s;
                    const int64_t Y = yn[slot] + int64_t(i) * pcn[slot] + k * pcn[slot] / s;
                    uint16_t colour;
                    // A transparent sample inserts nothing, so the layers behind show through.
                    if (!sample(slot, X, Y, &colour)) continue;
                    const int bg = slot + 2;
                    insert(t, u,
                           Pixel{colour, slot == 0 ? key2 : key3, uint8_t(bg),
                                 uint8_t(((m >> 5) & 1) && ((bldcnt_ >> bg) & 1)), uint8_t((bldcnt_ >> (8 + bg)) & 1), 1, 0});
                }
                write_color(px + k * 3, t, u);
            }
        }
    }
    wrote_line(view_row_);
}

// Fills a view row from ordinary RGB pixels, three bytes for each of width_ columns, and marks it
// written, so rows that resolve does not draw can still complete the frame.
void GbaHighResolutionFrame::upscale_line(uint32_t row, const uint8_t* rgb) {
    if (!configured() || row >= height_) return;
    const std::size_t out_stride = std::size_t(width_) * scale_ * 3;
    uint8_t* r0 = image_.data() + std::size_t(row) * scale_ * out_stride;
    for (uint32_t i = 0; i < width_; ++i)
        for (uint32_t k = 0; k < scale_; ++k) std::memcpy(r0 + (std::size_t(i) * scale_ + k) * 3, rgb + i * 3, 3);
    // The first sub-row is already widened; the others are copies of it.
    for (uint32_t n = 1; n < scale_; ++n) std::memcpy(r0 + n * out_stride, r0, out_stride);
    wrote_line(row);
}

void GbaHighResolutionFrame::wrote_line(uint32_t row) {
    if (row >= height_) return;
    // Counts a row once however often it is drawn, so the count reaches height_ only when every
    // row is present.
    if (!row_written_[row]) {
        row_written_[row] = 1;
        ++rows_written_count_;
    }
}

// Publishes only complete frames: one missing row makes the latched image invalid, though its old
// bytes remain. The row flags are left alone, so begin_frame must run before the next frame is
// drawn.
void GbaHighResolutionFrame::latch() {
    if (configured() && rows_written_count_ == height_) {
        std::memcpy(latched_image_.data(), image_.data(), image_.size());
        ++stats_.latches;
        latched_valid_ = true;
    } else {
        latched_valid_ = false;
    }
}

const char* GbaHighResolutionFrame::sampler_implementation() { return "HLE (cached indexed affine surface)"; }

} // namespace gba
