// The scanline renderers. The native 240-pixel row is drawn layer by layer into line buffers
// and composed in one pass. A per-pixel engine (window mask, two-deep layer stack of backdrop,
// backgrounds and objects, colour effects, RGB888 output) serves the extended view and the
// native rows under foreign presentation hooks; the extended-view hooks are compiled out of
// its native instance.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "common/bytes.h"
#include "gba/gba_high_resolution.h"
#include "gba/gba_ppu.h"

namespace gba {

namespace {

// The row composition passes are compiled twice, for the baseline x86-64 vector width and for
// AVX2 where the processor has it (the same integer arithmetic, so the same pixels); what they
// call is inlined into each.
#define PPU_COMPOSE_PASS inline __attribute__((always_inline))

inline uint32_t rd16(const uint8_t* p) { return tolvane::load_le16(p); }
inline uint32_t rd32(const uint8_t* p) { return tolvane::load_le32(p); }
inline int32_t sext28(uint32_t v) { return int32_t(v << 4) >> 4; }
inline uint16_t pal16(const uint8_t* pal, uint32_t index) { return uint16_t(rd16(pal + index * 2) & 0x7FFF); }

constexpr uint8_t kSpriteWH[12][2] = {{8, 8},  {16, 16}, {32, 32}, {64, 64}, {16, 8},  {32, 8},
                                      {32, 16}, {64, 32}, {8, 16},  {8, 32},  {16, 32}, {32, 64}};

constexpr PpuLayerSlot kEmptySlot{0, kEmptyKey, 5, 0, 0, 0, 0};

inline void insert_slot(PpuLayerSlot& top, PpuLayerSlot& under, const PpuLayerSlot& c) {
    if (c.key < top.key) {
        under = top;
        top = c;
    } else if (c.key < under.key) {
        under = c;
    }
}

inline uint8_t expand5(uint32_t c) { return uint8_t((c << 3) | (c >> 2)); }

// Mosaic blocks start at screen column 0 and line 0: a coordinate shows the one at the start
// of its block.
inline int mosaic_snap(int v, int size) {
    const int m = v % size;
    return v - (m < 0 ? m + size : m);
}

// MOSAIC (0x4C): block sizes of the backgrounds and of the objects that ask for it.
struct Mosaic {
    int bg_h = 1, bg_v = 1, obj_h = 1, obj_v = 1;
    explicit Mosaic(uint32_t reg = 0)
        : bg_h(int(reg & 15) + 1), bg_v(int((reg >> 4) & 15) + 1), obj_h(int((reg >> 8) & 15) + 1),
          obj_v(int((reg >> 12) & 15) + 1) {}
};

// The hardware window flag switches on at the first edge and off at the second, so an edge
// pair given backwards wraps around the end of the line (or frame).
inline bool span_inside(uint32_t a, uint32_t b, uint32_t v) { return a <= b ? (v >= a && v < b) : (v >= a || v < b); }

struct Windows {
    bool any = false;
    bool active[2] = {false, false};
    bool obj_enabled = false;
    uint8_t x1[2] = {0, 0}, x2[2] = {0, 0}, y1[2] = {0, 0}, y2[2] = {0, 0};
    uint8_t in[2] = {0x3F, 0x3F};
    uint8_t out = 0x3F, obj = 0x3F;

    // `window_v`: the latched vertical flags, or kWindowVFromEdges to compare the edges.
    void setup(uint16_t dispcnt, const uint8_t* io, int line, uint8_t window_v) {
        any = (dispcnt & 0xE000) != 0;
        enabled_bits = (dispcnt >> 13) & 3;
        obj_enabled = (dispcnt & 0x8000) != 0;
        for (int n = 0; n < 2; ++n) {
            uint32_t h = rd16(io + 0x40 + 2 * n), v = rd16(io + 0x44 + 2 * n);
            x1[n] = uint8_t(h >> 8);
            x2[n] = uint8_t(h);
            y1[n] = uint8_t(v >> 8);
            y2[n] = uint8_t(v);
            const bool inside_v =
                window_v == kWindowVFromEdges ? span_inside(y1[n], y2[n], uint32_t(line)) : ((window_v >> n) & 1) != 0;
            active[n] = (dispcnt & (0x2000 << n)) && line >= 0 && line < int(kScreenHeight) && inside_v;
        }
        uint32_t winin = rd16(io + 0x48), winout = rd16(io + 0x4A);
        in[0] = uint8_t(winin & 0x3F);
        in[1] = uint8_t((winin >> 8) & 0x3F);
        out = uint8_t(winout & 0x3F);
        obj = uint8_t((winout >> 8) & 0x3F);
    }
    bool inside_h(int n, int x) const { return x >= 0 && x < int(kScreenWidth) && span_inside(x1[n], x2[n], uint32_t(x)); }
    // Mask at screen x on this row; coverage holds the 240 native columns' object-window bits.
    uint8_t at(int x, const bool* coverage) const {
        if (!any) return 0x3F;
        for (int n = 0; n < 2; ++n)
            if (active[n] && inside_h(n, x)) return in[n];
        if (obj_enabled && x >= 0 && x < int(kScreenWidth) && coverage[x]) return obj;
        return out;
    }
    // Mask at a point on another line (mapped pixels); -1 when the pixel must be skipped.
    int at_point(int x, int y) const {
        if (!any) return 0x3F;
        for (int n = 0; n < 2; ++n) {
            if (!(enabled_bits & (1 << n))) continue;
            if (y >= 0 && y < int(kScreenHeight) && span_inside(y1[n], y2[n], uint32_t(y)) && inside_h(n, x)) return in[n];
        }
        if (obj_enabled) return -1;
        return out;
    }
    uint32_t enabled_bits = 0;
};

} // namespace

void WindowVerticalLatch::advance(uint64_t line, const uint8_t* io) {
    constexpr uint32_t kLines = 228;  // a frame's line starts, VBlank's included
    const uint8_t top[2] = {io[0x45], io[0x47]}, bottom[2] = {io[0x44], io[0x46]};
    if (!known_) {
        const uint32_t v = uint32_t(line % kLines);
        flags_ = uint8_t((span_inside(top[0], bottom[0], v) ? 1 : 0) | (span_inside(top[1], bottom[1], v) ? 2 : 0));
        line_ = line;
        known_ = true;
        return;
    }
    // Each edge comes once a frame: with the edges unchanged, the last frame's starts decide.
    for (uint64_t l = std::max(line_ + 1, line >= kLines ? line - kLines + 1 : 0); l <= line; ++l) {
        const uint32_t v = uint32_t(l % kLines);
        for (int n = 0; n < 2; ++n) {
            if (v == top[n]) flags_ = uint8_t(flags_ | (1 << n));
            if (v == bottom[n]) flags_ = uint8_t(flags_ & ~(1 << n));
        }
    }
    line_ = line;
}

namespace {

// Texture row `r` (0..7 within its tile row) of an object `w` texels wide whose tile row starts
// at tile `first`: palette indices, 0 where transparent or outside VRAM.
inline void object_texture_row(const uint8_t* vram, uint32_t first, uint32_t bank, bool colour256, uint32_t w, uint32_t r,
                               uint32_t* texels) {
    for (uint32_t tx = 0; tx < w; tx += 8) {
        // Tiles are 32-byte aligned, so a tile row lies wholly inside VRAM or wholly outside.
        if (colour256) {
            const uint32_t addr = 0x10000 + (first + (tx >> 3) * 2) * 32 + r * 8;
            for (uint32_t i = 0; i < 8; ++i) texels[tx + i] = addr + 8 <= kVramBytes ? vram[addr + i] : 0;
            continue;
        }
        const uint32_t addr = 0x10000 + (first + (tx >> 3)) * 32 + r * 4;
        const uint32_t bits = addr + 4 <= kVramBytes ? rd32(vram + addr) : 0;
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t nib = (bits >> (4 * i)) & 0xF;
            texels[tx + i] = nib ? bank * 16 + nib : 0;
        }
    }
}

// Geometry of one object on one row. Calls emit(j, palette index) for every opaque texel,
// j counted from 0 across the drawn width. Returns false when the row misses the object.
template <class Emit>
bool object_row(const uint8_t* vram, const uint8_t* oam, uint16_t dispcnt, uint32_t a0, uint32_t a1, uint32_t a2,
                int y, int line, int v, Emit&& emit) {
    const uint32_t shape = a0 >> 14;
    const uint32_t w = kSpriteWH[shape * 4 + (a1 >> 14)][0];
    const uint32_t h = kSpriteWH[shape * 4 + (a1 >> 14)][1];
    const bool colour256 = a0 & 0x2000;
    const uint32_t k = colour256 ? 2 : 1;
    const bool one_d = dispcnt & 0x40;
    const uint32_t tile = a2 & 0x3FF;
    const uint32_t bank = (a2 >> 12) & 0xF;
    auto texel = [&](uint32_t tx, uint32_t ty) -> uint32_t {
        uint32_t trow = ty >> 3, tcol = tx >> 3;
        uint32_t index = one_d ? tile + (trow * (w / 8) + tcol) * k : tile + trow * 32 + tcol * k;
        uint32_t addr = 0x10000 + index * 32;
        if (colour256) {
            addr += (ty & 7) * 8 + (tx & 7);
            if (addr + 1 > kVramBytes) return 0;
            return vram[addr];
        }
        addr += (ty & 7) * 4 + ((tx & 7) >> 1);
        if (addr + 1 > kVramBytes) return 0;
        uint32_t nib = (tx & 1) ? (vram[addr] >> 4) : (vram[addr] & 0xF);
        return nib ? bank * 16 + nib : 0;
    };
    if (a0 & 0x100) {
        const bool dbl = a0 & 0x200;
        const int bw = int(dbl ? 2 * w : w), bh = int(dbl ? 2 * h : h);
        const uint32_t r = uint32_t(line - y);
        if (r >= uint32_t(bh)) return false;
        const uint32_t g = (a1 >> 9) & 0x1F;
        const int32_t pa = int16_t(rd16(oam + g * 32 + 6)), pb = int16_t(rd16(oam + g * 32 + 14));
        const int32_t pc = int16_t(rd16(oam + g * 32 + 22)), pd = int16_t(rd16(oam + g * 32 + 30));
        const int32_t dy = int32_t(r) - bh / 2;
        int32_t xa = dy * pb - (bw / 2) * pa, ya = dy * pd - (bw / 2) * pc;
        for (int j = 0; j < bw; ++j, xa += pa, ya += pc) {
            int32_t tx = int32_t(w / 2) + (xa >> 8), ty = int32_t(h / 2) + (ya >> 8);
            if (tx < 0 || ty < 0 || tx >= int32_t(w) || ty >= int32_t(h)) continue;
            uint32_t t = texel(uint32_t(tx), uint32_t(ty));
            if (t) emit(j, t);
        }
        return true;
    }
    const uint32_t hs = h * uint32_t(v) > 383 ? (h * uint32_t(v) + 128) >> 8 : 1;
    const uint32_t ws = w * uint32_t(v) > 383 ? (w * uint32_t(v) + 128) >> 8 : 1;
    const uint32_t r = uint32_t(line - y);
    if (r >= hs) return false;
    // Unscaled (the usual case) the sample is the drawn row and column themselves, and the row
    // is decoded a tile at a time.
    const uint32_t sr = hs == h ? r : h * (2 * r + 1) / (2 * hs);
    const uint32_t ty = (a1 & 0x2000) ? h - 1 - sr : sr;
    if (ws == w) {
        uint32_t texels[64];
        object_texture_row(vram, tile + (ty >> 3) * (one_d ? (w / 8) * k : 32), bank, colour256, w, ty & 7, texels);
        const uint32_t flip = (a1 & 0x1000) ? w - 1 : 0;
        for (uint32_t j = 0; j < w; ++j)
            if (const uint32_t t = texels[j ^ flip]) emit(int(j), t);
        return true;
    }
    for (uint32_t j = 0; j < ws; ++j) {
        const uint32_t sc = w * (2 * j + 1) / (2 * ws);
        uint32_t tx = (a1 & 0x1000) ? w - 1 - sc : sc;
        uint32_t t = texel(tx, ty);
        if (t) emit(int(j), t);
    }
    return true;
}

inline bool object_skipped(uint32_t a0, uint32_t a2, uint32_t mode) {
    if ((a0 & 0x300) == 0x200) return true;
    if (((a0 >> 14) & 3) == 3) return true;
    if (mode >= 3 && mode <= 5 && (a2 & 0x3FF) < 512) return true;
    return false;
}

inline int object_hw_y(uint32_t a0) {
    int y = int(a0 & 0xFF);
    return y >= 160 ? y - 256 : y;
}
inline int object_hw_x(uint32_t a1) {
    int x = int(a1 & 0x1FF);
    return (x & 0x100) ? x - 512 : x;
}
inline void object_box(uint32_t a0, uint32_t a1, int* w, int* h) {
    uint32_t shape = a0 >> 14;
    *w = kSpriteWH[shape * 4 + (a1 >> 14)][0];
    *h = kSpriteWH[shape * 4 + (a1 >> 14)][1];
    if ((a0 & 0x300) == 0x300) {
        *w *= 2;
        *h *= 2;
    }
}

// Columns and lines an object covers on screen (double size, or the focus scale v).
inline void object_span(uint32_t a0, uint32_t a1, int v, int* w, int* h) {
    object_box(a0, a1, w, h);
    if (a0 & 0x100) return;
    *w = *w * v > 383 ? (*w * v + 128) >> 8 : 1;
    *h = *h * v > 383 ? (*h * v + 128) >> 8 : 1;
}

// object_row for an object with the mosaic bit: its rows come from the first line of their
// mosaic block and its columns from the first screen column of theirs (never from before the
// object's own first line or column). x is the object's first screen column.
template <class Emit>
bool object_row_mosaic(const uint8_t* vram, const uint8_t* oam, uint16_t dispcnt, uint32_t a0, uint32_t a1,
                       uint32_t a2, int y, int line, int v, int x, const Mosaic& mosaic, Emit&& emit) {
    if (!(a0 & 0x1000)) return object_row(vram, oam, dispcnt, a0, a1, a2, y, line, v, emit);
    int w = 0, h = 0;
    object_span(a0, a1, v, &w, &h);
    if (uint32_t(line - y) >= uint32_t(h)) return false;
    constexpr int kMaxRow = 256;
    uint32_t row[kMaxRow] = {};
    object_row(vram, oam, dispcnt, a0, a1, a2, y, std::max(y, mosaic_snap(line, mosaic.obj_v)), v,
               [&](int j, uint32_t index) {
                   if (j >= 0 && j < kMaxRow) row[j] = index;
               });
    for (int j = 0; j < std::min(w, kMaxRow); ++j) {
        const int from = std::max(x, mosaic_snap(x + j, mosaic.obj_h)) - x;
        if (row[from]) emit(j, row[from]);
    }
    return true;
}

// Text-background texel at map coordinates (mx, my) for an already fetched map entry.
inline bool text_texel(const uint8_t* vram, const uint8_t* pal, uint32_t cnt, uint32_t entry, uint32_t mx, uint32_t my,
                       uint16_t* colour) {
    const uint32_t tile = entry & 0x3FF;
    const uint32_t r = (entry & 0x800) ? 7 - (my & 7) : (my & 7);
    const uint32_t c = (entry & 0x400) ? 7 - (mx & 7) : (mx & 7);
    const uint32_t chars = ((cnt >> 2) & 3) * 0x4000;
    if (cnt & 0x80) {
        uint32_t addr = chars + tile * 64 + r * 8 + c;
        if (addr > 0x17FFF) return false;
        uint32_t idx = vram[addr];
        if (!idx) return false;
        *colour = pal16(pal, idx);
        return true;
    }
    uint32_t addr = chars + tile * 32 + r * 4 + (c >> 1);
    if (addr > 0x17FFF) return false;
    uint32_t nib = (c & 1) ? (vram[addr] >> 4) : (vram[addr] & 0xF);
    if (!nib) return false;
    *colour = pal16(pal, ((entry >> 12) & 0xF) * 16 + nib);
    return true;
}

// Line-buffer colour of a transparent texel: every real colour has bit 15 clear.
constexpr uint16_t kClear = 0x8000;

// One row of a text tile as colours, indexed by the map x's low 3 bits (flips applied);
// transparent texels come out as kClear.
inline void decode_tile_row(const uint8_t* vram, const uint8_t* pal, uint32_t cnt, uint32_t entry, uint32_t my,
                            uint16_t* colour) {
    const uint32_t tile = entry & 0x3FF;
    const uint32_t r = (entry & 0x800) ? 7 - (my & 7) : (my & 7);
    const uint32_t flip = (entry & 0x400) ? 7 : 0;
    const uint32_t chars = ((cnt >> 2) & 3) * 0x4000;
    if (cnt & 0x80) {
        const uint32_t addr = chars + tile * 64 + r * 8;  // 8-aligned: the row is wholly inside or outside
        if (addr > 0x17FFF) {
            for (uint32_t c = 0; c < 8; ++c) colour[c] = kClear;
            return;
        }
        for (uint32_t c = 0; c < 8; ++c) {
            const uint32_t idx = vram[addr + c];
            colour[c ^ flip] = idx ? pal16(pal, idx) : kClear;
        }
        return;
    }
    const uint32_t addr = chars + tile * 32 + r * 4;
    if (addr > 0x17FFF) {
        for (uint32_t c = 0; c < 8; ++c) colour[c] = kClear;
        return;
    }
    const uint32_t bank = ((entry >> 12) & 0xF) * 16;
    const uint32_t texels = rd32(vram + addr);
    for (uint32_t c = 0; c < 8; ++c) {
        const uint32_t nib = (texels >> (4 * c)) & 0xF;
        colour[c ^ flip] = nib ? pal16(pal, bank + nib) : kClear;
    }
}

inline uint32_t text_entry(const uint8_t* vram, uint32_t cnt, uint32_t mx, uint32_t my) {
    uint32_t addr = ((cnt >> 8) & 31) * 0x800 + ((my >> 3) & 31) * 64 + ((mx >> 3) & 31) * 2;
    if (mx >= 256) addr += 2048;
    if (my >= 256) addr += (cnt & 0x4000) ? 4096 : 2048;
    return rd16(vram + addr);
}

// Bilinear mix of four BGR555 colours with 8-bit fractions.
inline uint16_t bilinear(uint16_t c00, uint16_t c10, uint16_t c01, uint16_t c11, uint32_t fx, uint32_t fy) {
    const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
    uint16_t outc = 0;
    for (int sh = 0; sh <= 10; sh += 5) {
        uint32_t v = ((c00 >> sh) & 31) * w00 + ((c10 >> sh) & 31) * w10 + ((c01 >> sh) & 31) * w01 +
                     ((c11 >> sh) & 31) * w11 + 0x8000;
        outc = uint16_t(outc | (((v >> 16) & 31) << sh));
    }
    return outc;
}

struct Row {
    uint8_t* out = nullptr;  // first byte of the row
    int line = 0;
    uint16_t dispcnt = 0;
    const uint8_t* io = nullptr;
    const uint8_t* vram = nullptr;
    const uint8_t* oam = nullptr;
    const uint8_t* pal = nullptr;
    int width = 240;
    int left = 0;
    bool onscreen = true;
    bool margin_row = false;
    GbaHighResolutionFrame* frame = nullptr;
    const PpuHooks* hooks = &kNoPpuHooks;
    uint16_t bldcnt = 0;
    bool authored = false;
    Mosaic mosaic;
    Windows win;
    bool coverage[kScreenWidth];
    uint8_t mask[kMaxViewWidth];
    PpuLayerSlot top[kMaxViewWidth];
    PpuLayerSlot under[kMaxViewWidth];
    // Focus layer of the foreign presentation (native rows only).
    PpuLayerSlot focus[kScreenWidth];
    bool focus_set[kScreenWidth];

    bool any_semi = false;  // a semi-transparent object pixel was offered
    void offer(int c, uint16_t colour, int32_t key, uint8_t layer, bool first, bool second, bool semi = false) {
        if (frame) frame->submit(uint32_t(c), colour, key, layer, first, second, semi);
        any_semi = any_semi || semi;
        insert_slot(top[c], under[c], PpuLayerSlot{colour, key, layer, uint8_t(first), uint8_t(second), 1, uint8_t(semi)});
    }
    bool first_bit(int n) const { return (bldcnt >> n) & 1; }
    // The line and view column a background with the mosaic bit samples for this row and c.
    int bg_line(bool mosaic_on) const { return mosaic_on ? mosaic_snap(line, mosaic.bg_v) : line; }
    int bg_column(bool mosaic_on, int c) const { return mosaic_on ? left + mosaic_snap(c - left, mosaic.bg_h) : c; }
    bool second_bit(int n) const { return (bldcnt >> (8 + n)) & 1; }
    bool native_column(int c) const { return c >= left && c < left + int(kScreenWidth); }
};

template <bool Wide>
void text_background(Row& R, int n) {
    const uint32_t cnt = rd16(R.io + 0x08 + 2 * n);
    const uint32_t hofs = rd16(R.io + 0x10 + 4 * n) & 0x1FF;
    const uint32_t vofs = rd16(R.io + 0x12 + 4 * n) & 0x1FF;
    const uint32_t mw = (cnt & 0x4000) ? 512 : 256, mh = (cnt & 0x8000) ? 512 : 256;
    const int32_t key = int32_t((cnt & 3) * 256 + 128 + n);
    const uint8_t bit = uint8_t(1 << n);
    const bool second = R.second_bit(n);

    const GbaForeignObjFocusTransform* focus = nullptr;
    if constexpr (!Wide) {
        const GbaForeignObjFocusTransform* f = R.hooks->foreign_obj_focus;
        if (f && f->source_present && (f->background_mask & bit) && valid_foreign_obj_focus(f)) focus = f;
    }

    // The row's providers, read once: nothing a provider does changes the hooks.
    [[maybe_unused]] const WsTilemapProvider tilemap = R.hooks->tilemap_provider;
    [[maybe_unused]] const WsBgXyProvider map_xy = (R.hooks->bg_xy_provider_layers & bit) ? R.hooks->bg_xy_provider : nullptr;
    [[maybe_unused]] const WsBgXProvider map_x = (R.hooks->bg_x_provider_layers & bit) ? R.hooks->bg_x_provider : nullptr;
    int span_begin = 0, span_end = R.width;
    bool run_based = true;
    if constexpr (Wide) {
        if (tilemap) {
            span_begin = R.left;
            span_end = std::min(R.width, R.left + int(kScreenWidth));
        }
        if (R.margin_row || map_xy || map_x) run_based = false;
    }

    const bool mosaic_on = cnt & 0x40;
    if (run_based) {
        const uint32_t my = uint32_t(int(vofs) + R.bg_line(mosaic_on)) & (mh - 1);
        int last_tile = -1;
        // The 8 texels of the current tile row, decoded once per run of columns on that tile.
        uint16_t run_colour[8];
        for (int c = span_begin; c < span_end; ++c) {
            const int x = c - R.left;
            if (!(R.mask[c] & bit) && !(Wide && R.authored && !R.native_column(c))) continue;
            const uint32_t mx = uint32_t(R.bg_column(mosaic_on, c) - R.left + int(hofs)) & (mw - 1);
            if (int(mx >> 3) != last_tile) {
                last_tile = int(mx >> 3);
                decode_tile_row(R.vram, R.pal, cnt, text_entry(R.vram, cnt, mx, my), my, run_colour);
            }
            const uint16_t colour = run_colour[mx & 7];
            if (colour & kClear) continue;
            const bool first = R.first_bit(n) && (R.mask[c] & 0x20);
            R.offer(c, colour, key, uint8_t(n), first, second);
            if constexpr (!Wide) {
                if (focus && (mx >> 3) >= focus->source_x && (mx >> 3) < uint32_t(focus->source_x + focus->source_width) &&
                    (my >> 3) >= focus->source_y && (my >> 3) < uint32_t(focus->source_y + focus->source_height) &&
                    x >= focus->dest_x && x < focus->dest_x + focus->dest_width && R.line >= focus->dest_y &&
                    R.line < focus->dest_y + focus->dest_height) {
                    R.focus[x] = PpuLayerSlot{colour, key, uint8_t(n), uint8_t(first), uint8_t(second), 1, 0};
                    R.focus_set[x] = true;
                }
            }
        }
    }
    if constexpr (!Wide) {
        return;
    } else {
        for (int c = 0; c < R.width; ++c) {
            if (run_based && c >= span_begin && c < span_end) continue;
            int x = R.bg_column(mosaic_on, c) - R.left, y = R.bg_line(mosaic_on);
            const bool authored_px = R.authored && (R.margin_row || x < 0 || x >= int(kScreenWidth));
            bool effects = R.mask[c] & 0x20;
            bool mapped = false;
            if (map_xy) {
                int xo = x, yo = R.line;
                int r = map_xy(n, x, R.line, &xo, &yo);
                if (r < 0) continue;
                if (r > 0) {
                    mapped = true;
                    x = xo;
                    y = yo;
                    int m = yo == R.line ? R.win.at(xo, R.coverage) : R.win.at_point(xo, yo);
                    if (xo >= 0 && xo < int(kScreenWidth) && (m < 0 || !(m & bit))) continue;
                    effects = m >= 0 && (m & 0x20);
                }
            }
            if (!mapped) {
                if (!(R.mask[c] & bit) && !authored_px) continue;
                if (map_x) {
                    int xn = x;
                    int r = map_x(n, c, R.line, &xn);
                    if (r < 0) continue;
                    if (r > 0) {
                        const bool was_outside = x < 0 || x >= int(kScreenWidth);
                        if (was_outside && xn >= 0 && xn < int(kScreenWidth)) {
                            const int vc = R.left + xn;
                            if (vc < 0 || vc >= R.width || !(R.mask[vc] & bit)) continue;
                        }
                        x = xn;
                    }
                }
            }
            const uint32_t mx = uint32_t(x + int(hofs)) & (mw - 1);
            const uint32_t my = uint32_t(y + int(vofs)) & (mh - 1);
            uint32_t entry = text_entry(R.vram, cnt, mx, my);
            if (tilemap && (x < 0 || x >= int(kScreenWidth) || y < 0 || y >= int(kScreenHeight))) {
                uint16_t supplied = 0;
                int r = tilemap(n, x, y, &supplied);
                if (r == 1)
                    entry = supplied;
                else if (r != 2)
                    continue;
            }
            uint16_t colour;
            if (!text_texel(R.vram, R.pal, cnt, entry, mx, my, &colour)) continue;
            R.offer(c, colour, key, uint8_t(n), R.first_bit(n) && effects, second);
        }
    }
}

template <bool Wide>
void affine_background(Row& R, int n) {
    const uint32_t cnt = rd16(R.io + 0x08 + 2 * n);
    const uint32_t base = (n == 2) ? 0x20 : 0x30;
    const int64_t pa = int16_t(rd16(R.io + base)), pb = int16_t(rd16(R.io + base + 2));
    const int64_t pc = int16_t(rd16(R.io + base + 4)), pd = int16_t(rd16(R.io + base + 6));
    const int64_t refx = sext28(rd32(R.io + base + 8) & 0x0FFFFFFF);
    const int64_t refy = sext28(rd32(R.io + base + 12) & 0x0FFFFFFF);
    const bool mosaic_on = cnt & 0x40;
    const int64_t line = R.bg_line(mosaic_on);
    const int64_t x0 = refx + line * pb - R.left * pa, y0 = refy + line * pd - R.left * pc;
    const int32_t s = 128 << ((cnt >> 14) & 3);
    const bool wrap = cnt & 0x2000;
    const uint32_t screen = ((cnt >> 8) & 31) * 0x800, chars = ((cnt >> 2) & 3) * 0x4000;
    const int32_t key = int32_t((cnt & 3) * 256 + 128 + n);
    const uint8_t bit = uint8_t(1 << n);
    bool filter = false;
    if constexpr (Wide) {
        filter = R.hooks->affine_filter_enabled && R.hooks->affine_filter_provider && R.hooks->affine_filter_provider(n, R.line);
    }
    auto texel = [&](int32_t tx, int32_t ty) -> uint32_t {
        uint32_t maddr = screen + uint32_t(ty >> 3) * uint32_t(s / 8) + uint32_t(tx >> 3);
        if (maddr >= kVramBytes) return 0;
        uint32_t taddr = chars + uint32_t(R.vram[maddr]) * 64 + uint32_t(ty & 7) * 8 + uint32_t(tx & 7);
        return taddr < kVramBytes ? R.vram[taddr] : 0;
    };
    for (int c = 0; c < R.width; ++c) {
        if (!(R.mask[c] & bit)) continue;
        const int64_t at = R.bg_column(mosaic_on, c);
        const int64_t X = x0 + at * pa, Y = y0 + at * pc;
        int32_t tx = int32_t(X >> 8), ty = int32_t(Y >> 8);
        if (wrap) {
            tx &= s - 1;
            ty &= s - 1;
        } else if (tx < 0 || ty < 0 || tx >= s || ty >= s) {
            continue;
        }
        const uint32_t t = texel(tx, ty);
        if (!t) continue;
        uint16_t colour = pal16(R.pal, t);
        if (filter) {
            int32_t tx1 = tx + 1, ty1 = ty + 1;
            bool ok = true;
            if (wrap) {
                tx1 &= s - 1;
                ty1 &= s - 1;
            } else {
                ok = tx1 < s && ty1 < s;
            }
            if (ok) {
                uint32_t t10 = texel(tx1, ty), t01 = texel(tx, ty1), t11 = texel(tx1, ty1);
                if (t10 && t01 && t11)
                    colour = bilinear(colour, pal16(R.pal, t10), pal16(R.pal, t01), pal16(R.pal, t11),
                                      uint32_t(X & 0xFF), uint32_t(Y & 0xFF));
            }
        }
        R.offer(c, colour, key, uint8_t(n), R.first_bit(n) && (R.mask[c] & 0x20), R.second_bit(n));
    }
}

void bitmap_background(Row& R, uint32_t mode) {
    const uint32_t cnt = rd16(R.io + 0x0C);
    const int64_t pa = int16_t(rd16(R.io + 0x20)), pb = int16_t(rd16(R.io + 0x22));
    const int64_t pc = int16_t(rd16(R.io + 0x24)), pd = int16_t(rd16(R.io + 0x26));
    const int64_t refx = sext28(rd32(R.io + 0x28) & 0x0FFFFFFF), refy = sext28(rd32(R.io + 0x2C) & 0x0FFFFFFF);
    const bool mosaic_on = cnt & 0x40;
    const int64_t line = R.bg_line(mosaic_on);
    const int64_t x0 = refx + line * pb - R.left * pa, y0 = refy + line * pd - R.left * pc;
    const int32_t bw = mode == 5 ? 160 : 240, bh = mode == 5 ? 128 : 160;
    const uint32_t base = (mode != 3 && (R.dispcnt & 0x10)) ? 0xA000 : 0;
    const int32_t key = int32_t((cnt & 3) * 256 + 130);
    for (int c = 0; c < R.width; ++c) {
        if (!(R.mask[c] & 0x04)) continue;
        const int64_t at = R.bg_column(mosaic_on, c);
        const int64_t X = x0 + at * pa, Y = y0 + at * pc;
        const int32_t tx = int32_t(X >> 8), ty = int32_t(Y >> 8);
        if (tx < 0 || ty < 0 || tx >= bw || ty >= bh) continue;
        uint16_t colour;
        if (mode == 4) {
            uint32_t idx = R.vram[base + uint32_t(ty) * 240 + uint32_t(tx)];
            if (!idx) continue;
            colour = pal16(R.pal, idx);
        } else {
            uint32_t addr = base + (uint32_t(ty) * uint32_t(bw) + uint32_t(tx)) * 2;
            if (addr + 2 > kVramBytes) continue;
            colour = uint16_t(rd16(R.vram + addr) & 0x7FFF);
        }
        R.offer(c, colour, key, 2, R.first_bit(2) && (R.mask[c] & 0x20), R.second_bit(2));
    }
}

// Mixes a foreign overlay colour into the top slot and pushes the old top down.
void overlay_mix(Row& R, int c, uint16_t o, uint32_t a) {
    const PpuLayerSlot t = R.top[c];
    auto ch = [&](uint32_t ov, uint32_t tv, uint32_t cap) { return std::min(cap, (ov * a + tv * (16 - a) + 8) >> 4); };
    uint32_t red = ch(o & 31, t.colour & 31, 31);
    uint32_t blue = ch((o >> 10) & 31, (t.colour >> 10) & 31, 31);
    uint32_t g6 = ch(((o >> 5) & 31) << 1, ((t.colour >> 5) & 31) << 1, 63);
    PpuLayerSlot n{uint16_t(red | ((g6 >> 1) << 5) | (blue << 10)), kForeignKey, 2,
                   uint8_t(R.first_bit(2) && (R.mask[c] & 0x20)), uint8_t(R.second_bit(2)), 1, 0};
    R.under[c] = t;
    R.top[c] = n;
}

void foreign_overlay(Row& R) {
    const GbaForeignScreenOverlay* o = R.hooks->foreign_screen_overlay;
    if (!valid_foreign_screen_overlay(o)) return;
    const int k = R.line - o->y;
    if (k < 0 || k >= o->height) return;
    for (int j = 0; j < o->width; ++j) {
        const int c = o->x + R.left + j;
        if (c < 0 || c >= R.width || !(R.mask[c] & 0x04)) continue;
        const uint32_t a = o->alpha[k * o->stride + j];
        if (a < 1 || a > 16) continue;
        overlay_mix(R, c, uint16_t(o->colours[k * o->stride + j] & 0x7FFF), a);
    }
}

template <bool Wide>
void object_pass(Row& R) {
    const uint32_t mode = R.dispcnt & 7;
    const PpuHooks& hooks = *R.hooks;
    [[maybe_unused]] const WsObjAttrProvider attr_y = hooks.obj_attr_y_provider, attr_x = hooks.obj_attr_x_provider;
    [[maybe_unused]] const WsObjXProvider obj_x = hooks.obj_x_provider;
    [[maybe_unused]] const bool native_clip = hooks.obj_native_clip != 0;
    const GbaForeignObjFocusTransform* focus = hooks.foreign_obj_focus;
    const bool focus_valid = focus && valid_foreign_obj_focus(focus);
    const bool obj_first = R.first_bit(4);
    const bool obj_second = R.second_bit(4);
    for (int n = 127; n >= 0; --n) {
        const uint32_t a0 = rd16(R.oam + n * 8), a1 = rd16(R.oam + n * 8 + 2), a2 = rd16(R.oam + n * 8 + 4);
        if (object_skipped(a0, a2, mode)) continue;
        const uint32_t objmode = (a0 >> 10) & 3;
        if (objmode >= 2) continue;
        int y = object_hw_y(a0);
        bool y_from_provider = false;
        if constexpr (Wide) {
            if (attr_y) {
                int py = y;
                if (attr_y(n, uint16_t(a0), uint16_t(a1), uint16_t(a2), &py)) {
                    y = py;
                    y_from_provider = true;
                }
            }
            if (!y_from_provider && R.margin_row) continue;
        }
        int bw, bh;
        object_box(a0, a1, &bw, &bh);
        const bool affine = a0 & 0x100;
        auto resolve_x = [&]() -> int {
            if constexpr (Wide) {
                const int raw = int(a1 & 0x1FF);
                int x = raw;
                if (attr_x && attr_x(n, uint16_t(a0), uint16_t(a1), uint16_t(a2), &x))
                    return x;
                x = raw;
                if (obj_x && obj_x(raw, &x)) return x;
            }
            return object_hw_x(a1);
        };
        int x = 0, v = 256;
        if (focus_valid) {
            x = resolve_x();
            int32_t fx = x, fy = y;
            ForeignObjFocusResult res = apply_foreign_obj_focus(focus, &fx, &fy, bw, bh, a2 & 0x3FF, !affine, uint32_t(n));
            if (res.status == 2) continue;
            x = fx;
            y = fy;
            v = res.scale;
        } else {
            if (uint32_t(R.line - y) >= uint32_t(bh)) continue;
            x = resolve_x();
        }
        const bool semi = objmode == 1;
        const int32_t key = int32_t(((a2 >> 10) & 3) * 256 + uint32_t(n));
        const bool margin_rule = Wide && R.authored && (affine || y_from_provider);
        object_row_mosaic(R.vram, R.oam, R.dispcnt, a0, a1, a2, y, R.line, v, x, R.mosaic, [&](int j, uint32_t index) {
            const int sx = x + j;
            const int c = R.left + sx;
            if (c < 0 || c >= R.width) return;
            bool forced = false;
            if constexpr (Wide) {
                if (native_clip && (c < R.left || sx >= int(kScreenWidth))) return;
                if (margin_rule) {
                    if (R.margin_row || c < R.left) {
                        forced = true;
                    } else if (sx >= int(kScreenWidth)) {
                        forced = y_from_provider;
                    } else if (!(R.mask[c] & 0x10)) {
                        return;
                    }
                } else if (!(R.mask[c] & 0x10)) {
                    return;
                }
            } else {
                if (!(R.mask[c] & 0x10)) return;
            }
            const bool effects = (R.mask[c] & 0x20) || forced;
            R.offer(c, pal16(R.pal, 256 + index), key, 4, (semi || obj_first) && effects, obj_second, semi && effects);
        });
    }
    if constexpr (Wide) {
        if (!hooks.obj_margin_provider || hooks.pillarbox) return;
        int first_x = 0, count = 0;
        const WsObjMarginPixel* px = hooks.obj_margin_provider(R.line, &first_x, &count);
        if (!px || count < 1 || count > 1280 || first_x < -1280 || first_x > 1280) return;
        for (int k = 0; k < count; ++k) {
            const int sx = first_x + k;
            if (R.onscreen && sx >= 0 && sx < int(kScreenWidth)) continue;
            const int c = sx + R.left;
            if (c < 0 || c >= R.width) continue;
            const WsObjMarginPixel& p = px[k];
            if (p.colour < 0 || p.priority > 3) continue;
            if (!R.authored && !(R.mask[c] & 0x10)) continue;
            const bool effects = R.mask[c] & 0x20;
            R.offer(c, uint16_t(p.colour & 0x7FFF), int32_t(p.priority) * 256 + (p.order & 0x7F), 4,
                    p.semi && effects, obj_second, p.semi && effects);
        }
    }
}

inline void background_pass_native_order(Row& R, bool onscreen, auto&& text, auto&& affine) {
    const uint32_t mode = R.dispcnt & 7;
    const uint16_t en = R.dispcnt;
    switch (mode) {
    case 0:
        for (int n = 3; n >= 0; --n)
            if (en & (0x100 << n)) text(n);
        break;
    case 1:
        if (onscreen && (en & 0x400)) affine(2);
        if (en & 0x200) text(1);
        if (en & 0x100) text(0);
        break;
    case 2:
        if (onscreen && (en & 0x800)) affine(3);
        if (onscreen && (en & 0x400)) affine(2);
        break;
    case 3:
    case 4:
    case 5:
        if (onscreen && (en & 0x400)) bitmap_background(R, mode);
        break;
    default:
        break;
    }
}

void stack_start(Row& R) {
    const PpuLayerSlot lit{pal16(R.pal, 0), kBackdropKey, 5, uint8_t(R.first_bit(5)), uint8_t(R.second_bit(5)), 1, 0};
    PpuLayerSlot plain = lit;
    plain.first = 0;
    for (int c = 0; c < R.width; ++c) {
        R.under[c] = kEmptySlot;
        R.top[c] = (R.mask[c] & 0x20) ? lit : plain;
    }
}

// Whether any pixel of the row can come out of a colour effect: only a semi-transparent
// object, or an effect with a first target and (for brightness) a non-zero EVY. Otherwise
// every pixel is its top slot's colour.
bool effects_apply(uint16_t bldcnt, uint16_t bldy, bool any_semi) {
    if (any_semi) return true;
    const uint32_t effect = (bldcnt >> 6) & 3;
    if (effect == 0 || (bldcnt & 0x3F) == 0) return false;
    return effect == 1 || (bldy & 31) != 0;
}

inline void write_plain(uint8_t* out, uint16_t colour) {
    out[0] = expand5(colour & 31);
    out[1] = expand5((colour >> 5) & 31);
    out[2] = expand5((colour >> 10) & 31);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packed colours are stored low byte first");

// BGR555 as the three output bytes R, G, B in the low 24 bits: write_plain's bytes without
// per-channel work, so a row of them converts in vector registers.
// The top byte stays clear.
PPU_COMPOSE_PASS uint32_t packed_rgb(uint32_t colour) {
    const uint32_t spread = (colour & 0x1F) | ((colour & 0x3E0) << 3) | ((colour & 0x7C00) << 6);
    return (spread << 3) | ((spread >> 2) & 0x070707);
}

// Four packed colours out as 12 bytes in two stores.
PPU_COMPOSE_PASS void store_packed4(uint8_t* out, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint64_t low = uint64_t(a) | (uint64_t(b) << 24) | (uint64_t(c) << 48);
    const uint32_t high = (c >> 16) | (d << 8);
    std::memcpy(out, &low, 8);
    std::memcpy(out + 8, &high, 4);
}

// A row of packed colours out as 3-byte pixels; the width is a multiple of 4.
PPU_COMPOSE_PASS void store_packed_row(uint8_t* row, const uint32_t* rgb, int width) {
    for (int x = 0; x < width; x += 4) store_packed4(row + 3 * x, rgb[x], rgb[x + 1], rgb[x + 2], rgb[x + 3]);
}

void fill_row(uint8_t* row, int width, uint8_t value) { std::memset(row, value, std::size_t(width) * 3); }

// Colour-effect registers of one row, decoded once.
struct EffectRegs {
    uint32_t effect, eva, evb, evy;
    bool bright;
    EffectRegs(uint16_t bldcnt, uint16_t bldalpha, uint16_t bldy)
        : effect((bldcnt >> 6) & 3), eva(std::min<uint32_t>(bldalpha & 31, 16)),
          evb(std::min<uint32_t>((bldalpha >> 8) & 31, 16)), evy(std::min<uint32_t>(bldy & 31, 16)),
          bright(effect >= 2 && (bldy & 31) != 0) {}
};

// The colour effect on one column, BGR555 out. The top pixel comes from `top_layer` (4 object,
// 5 backdrop) and may be a first target; `semi` is a semi-transparent object that may be one.
// `under_target`: a pixel lies under it and is a second target.
inline uint16_t effect_colour(const EffectRegs& e, uint16_t top, uint32_t top_layer, bool first, bool semi,
                              uint16_t under, uint32_t under_layer, bool under_target) {
    uint32_t r = top & 31, g = (top >> 5) & 31, b = (top >> 10) & 31;
    bool alpha = false, fade = false;
    if (semi) {
        alpha = under_target && under_layer != 4;
        fade = !alpha && e.bright;
    } else if (e.effect == 1) {
        alpha = first && under_target && !(top_layer == 4 && under_layer == 4);
    } else {
        fade = e.bright && first;
    }
    if (alpha) {
        const uint32_t ur = under & 31, ug = (under >> 5) & 31, ub = (under >> 10) & 31;
        r = std::min<uint32_t>(31, (r * e.eva + ur * e.evb) >> 4);
        g = std::min<uint32_t>(31, (g * e.eva + ug * e.evb) >> 4);
        b = std::min<uint32_t>(31, (b * e.eva + ub * e.evb) >> 4);
    } else if (fade && e.effect == 2) {
        r += ((31 - r) * e.evy) >> 4;
        g += ((31 - g) * e.evy) >> 4;
        b += ((31 - b) * e.evy) >> 4;
    } else if (fade) {
        r -= (r * e.evy) >> 4;
        g -= (g * e.evy) >> 4;
        b -= (b * e.evy) >> 4;
    }
    return uint16_t(r | (g << 5) | (b << 10));
}


// ---- Line renderer of the native row: one pass per layer into line buffers, then one
// composition pass. Used whenever no foreign presentation hook is installed; the per-pixel
// layer stack above stays for those hooks and for the extended view.

constexpr int kLineWidth = int(kScreenWidth);
static_assert(kLineWidth % 4 == 0, "rows are stored four pixels at a time");
constexpr int kLineSlack = 8;
// Keys in 16 bits for the line buffers, smaller in front. An object's is its priority * 256 plus
// its number; a background's its priority * 256 + 128 plus its layer bit (1 << n), which keeps
// their order and lets the layer bit (BG0-BG3 1 to 8, backdrop 0x20) be read off the low six
// bits of any key but an object's. Nothing (under a lone backdrop) has none of those bits.
constexpr int16_t kBackdropKey16 = 0x7F20;
constexpr int16_t kNothingKey16 = 0x7FC0;
constexpr int16_t kEmptyKey16 = 0x7FFF;  // no object pixel

// All ones where `c` holds, for selects written as masks (which keep loops branch-free).
PPU_COMPOSE_PASS uint16_t ones_if(bool c) { return uint16_t(-uint16_t(c)); }
// All ones where any bit of `v` is set; taking a 16-bit value keeps the test in 16-bit lanes.
PPU_COMPOSE_PASS uint16_t any_bit(uint16_t v) { return ones_if(v != 0); }
PPU_COMPOSE_PASS uint16_t select16(uint16_t m, uint16_t a, uint16_t b) { return uint16_t((a & m) | (b & ~m)); }

struct LineBuffers {
    uint8_t mask[kScreenWidth];
    bool coverage[kScreenWidth];
    // Palette indices, 0 where transparent; row x of background n at bg[n][kLineSlack + x].
    uint8_t bg[4][kLineSlack + kScreenWidth + kLineSlack];
    // The direct colours of a mode 3 or 5 picture, kClear where transparent.
    uint16_t direct[kScreenWidth];
    // Frontmost object pixel per column and the key of the next object pixel behind it
    // (kEmptyKey16 where none); object keys are below 1024.
    int16_t obj_key[kScreenWidth];
    int16_t obj_key2[kScreenWidth];
    uint16_t obj_colour[kScreenWidth];  // bit 15 set for a semi-transparent object
    bool any_semi = false;  // a semi-transparent object pixel landed where effects may apply
};

// One background in front-to-back order: palette indices, or (modes 3 and 5) direct colours.
struct LineLayer {
    const uint8_t* index;
    const uint16_t* colour;
    int32_t key;
    uint8_t layer;
    uint8_t bit;
};

inline void paint_span(uint8_t* mask, uint32_t a, uint32_t b, uint8_t value) {
    const uint32_t end = std::min<uint32_t>(b, kScreenWidth);
    if (a <= b) {
        for (uint32_t x = a; x < end; ++x) mask[x] = value;
        return;
    }
    for (uint32_t x = a; x < kScreenWidth; ++x) mask[x] = value;
    for (uint32_t x = 0; x < end; ++x) mask[x] = value;
}

// The row's window mask as spans: outside, then the object window, then window 1 and window 0
// over it (window 0 wins where they overlap).
void window_line(const Windows& win, const bool* coverage, uint8_t* mask) {
    if (!win.any) {
        std::memset(mask, 0x3F, kScreenWidth);
        return;
    }
    std::memset(mask, win.out, kScreenWidth);
    if (win.obj_enabled)
        for (int x = 0; x < kLineWidth; ++x)
            if (coverage[x]) mask[x] = win.obj;
    for (int n = 1; n >= 0; --n)
        if (win.active[n]) paint_span(mask, win.x1[n], win.x2[n], win.in[n]);
}

// The background palette in the forms the line paths read: its BGR555 colours (what the
// composition turns palette indices into), and packed output colours, with the backdrop's
// (entry 0) at the transparent indices of 16-colour tiles in rgb16.
struct ConvertedPalette {
    uint16_t colour[256];
    uint32_t rgb16[256];
    uint32_t rgb[256];
};

// Kept while the palette's 512 bytes stay the same: comparing them costs far less than
// converting on every line.
struct PaletteCache {
    uint8_t raw[512];
    ConvertedPalette converted;
    bool valid = false;
};

const ConvertedPalette& converted_palette(PaletteCache& cache, const uint8_t* pal) {
    if (!cache.valid || std::memcmp(cache.raw, pal, sizeof cache.raw) != 0) {
        std::memcpy(cache.raw, pal, sizeof cache.raw);
        ConvertedPalette& c = cache.converted;
        for (uint32_t i = 0; i < 256; ++i) {
            const uint16_t colour = pal16(pal, i);
            c.rgb[i] = packed_rgb(colour);
            c.colour[i] = colour;
        }
        for (uint32_t i = 0; i < 256; ++i) c.rgb16[i] = i % 16 ? c.rgb[i] : c.rgb[0];
        cache.valid = true;
    }
    return cache.converted;
}

inline uint32_t reverse_nibbles(uint32_t v) {
    v = __builtin_bswap32(v);
    return ((v >> 4) & 0x0F0F0F0F) | ((v & 0x0F0F0F0F) << 4);
}

// The colours of one text tile row from tables of a converted palette (t256 for 256-colour
// tiles, t16 for 16-colour ones; `clear` off VRAM). One table load per texel, and a horizontal
// flip reverses the texel word so the colours still go out in order.
template <class T>
struct TileTables {
    const T* t256;
    const T* t16;
    T clear;
};

template <class T>
inline void decode_converted_tile_row(const uint8_t* vram, const TileTables<T>& tables, uint32_t cnt, uint32_t entry,
                                      uint32_t my, T* colour) {
    const uint32_t tile = entry & 0x3FF;
    const uint32_t r = (entry & 0x800) ? 7 - (my & 7) : (my & 7);
    const bool flip = entry & 0x400;
    const uint32_t chars = ((cnt >> 2) & 3) * 0x4000;
    const uint32_t addr = (cnt & 0x80) ? chars + tile * 64 + r * 8 : chars + tile * 32 + r * 4;
    if (addr > 0x17FFF) {  // aligned: the row is wholly inside or outside
        std::fill(colour, colour + 8, tables.clear);
        return;
    }
    if (cnt & 0x80) {
        uint64_t texels;
        std::memcpy(&texels, vram + addr, 8);
        if (flip) texels = __builtin_bswap64(texels);
        for (uint32_t c = 0; c < 8; ++c) colour[c] = tables.t256[(texels >> (8 * c)) & 0xFF];
        return;
    }
    uint32_t texels = rd32(vram + addr);
    if (flip) texels = reverse_nibbles(texels);
    const T* bank = tables.t16 + ((entry >> 12) & 0xF) * 16;
    for (uint32_t c = 0; c < 8; ++c) colour[c] = bank[(texels >> (4 * c)) & 0xF];
}

// The address of a text tile's row for map entry `entry` at map line `my`; past 0x17FFF when the
// row lies off VRAM (rows are aligned, so a row is wholly inside or outside).
inline uint32_t tile_row_address(uint32_t cnt, uint32_t entry, uint32_t my) {
    const uint32_t tile = entry & 0x3FF;
    const uint32_t r = (entry & 0x800) ? 7 - (my & 7) : (my & 7);
    const uint32_t chars = ((cnt >> 2) & 3) * 0x4000;
    return (cnt & 0x80) ? chars + tile * 64 + r * 8 : chars + tile * 32 + r * 4;
}

// A 256-colour tile row as eight palette indices in one word, pixel 0 in the low byte (0 where
// transparent or off VRAM); a flip reverses the bytes.
inline uint64_t tile_row_indices256(const uint8_t* vram, uint32_t cnt, uint32_t entry, uint32_t my) {
    const uint32_t addr = tile_row_address(cnt, entry, my);
    if (addr > 0x17FFF) return 0;
    uint64_t texels;
    std::memcpy(&texels, vram + addr, 8);
    return (entry & 0x400) ? __builtin_bswap64(texels) : texels;
}

// A 16-colour tile row's texel word, pixel 0 in the low nibble (0 off VRAM); a flip reverses
// the nibbles.
inline uint32_t tile_row_word16(const uint8_t* vram, uint32_t cnt, uint32_t entry, uint32_t my) {
    const uint32_t addr = tile_row_address(cnt, entry, my);
    if (addr > 0x17FFF) return 0;
    const uint32_t texels = rd32(vram + addr);
    return (entry & 0x400) ? reverse_nibbles(texels) : texels;
}

// `count` 16-colour tile rows to palette indices, eight a row: each 4-bit texel to a byte, its
// bank (a multiple of 16) added where it is not 0. Two rows a vector where SSE2 is there.
inline void spread_tile_rows16(uint8_t* out, const uint32_t* words, const uint8_t* banks, int count) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i low_nibbles = _mm_set1_epi8(0x0F), zero = _mm_setzero_si128();
    for (; i + 2 <= count; i += 2) {
        const __m128i x = _mm_cvtsi64_si128(int64_t(words[i] | uint64_t(words[i + 1]) << 32));
        const __m128i t = _mm_unpacklo_epi8(_mm_and_si128(x, low_nibbles), _mm_and_si128(_mm_srli_epi16(x, 4), low_nibbles));
        const __m128i bank = _mm_set_epi64x(int64_t(banks[i + 1] * 0x0101010101010101ull),
                                            int64_t(banks[i] * 0x0101010101010101ull));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * i),
                         _mm_or_si128(t, _mm_andnot_si128(_mm_cmpeq_epi8(t, zero), bank)));
    }
#endif
    for (; i < count; ++i) {
        uint64_t t = words[i];
        t = (t | (t << 16)) & 0x0000FFFF0000FFFFull;
        t = (t | (t << 8)) & 0x00FF00FF00FF00FFull;
        t = (t | (t << 4)) & 0x0F0F0F0F0F0F0F0Full;
        // 0x01 in every byte holding a texel other than 0.
        const uint64_t opaque = ((t + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull) >> 7;
        t |= opaque * banks[i];
        std::memcpy(out + 8 * i, &t, 8);
    }
}

// Horizontal background mosaic: every column shows the first column of its block.
template <class T>
void mosaic_line(T* px, int size) {
    if (size <= 1) return;
    for (int c = 0; c < kLineWidth; c += size) {
        const int end = std::min(c + size, kLineWidth);
        for (int x = c + 1; x < end; ++x) px[x] = px[c];
    }
}

// The map entries of the tiles background n's row shows, left to right: the first tile's
// column 0 lands on screen column `first` (0 to -7), so whole tile rows land in place and the
// last may end up to 7 columns past the row.
struct TextRow {
    uint32_t cnt, my;
    int first, count;
    bool mosaic_on;
    uint16_t entries[kLineWidth / 8 + 1];
};

TextRow text_row(int n, int line, const uint8_t* io, const uint8_t* vram, const Mosaic& mosaic) {
    TextRow t;
    t.cnt = rd16(io + 0x08 + 2 * n);
    const uint32_t hofs = rd16(io + 0x10 + 4 * n) & 0x1FF;
    const uint32_t vofs = rd16(io + 0x12 + 4 * n) & 0x1FF;
    const uint32_t mw = (t.cnt & 0x4000) ? 512 : 256, mh = (t.cnt & 0x8000) ? 512 : 256;
    t.mosaic_on = t.cnt & 0x40;
    t.my = uint32_t(int(vofs) + (t.mosaic_on ? mosaic_snap(line, mosaic.bg_v) : line)) & (mh - 1);
    const uint32_t from = hofs & 7;
    t.first = -int(from);
    t.count = int(kLineWidth + from + 7) / 8;
    // The map row in each of the two screen blocks side by side (one when the map is 256 wide).
    const uint8_t* map_row[2];
    for (uint32_t half = 0; half < 2; ++half) {
        uint32_t addr = ((t.cnt >> 8) & 31) * 0x800 + ((t.my >> 3) & 31) * 64;
        if (half && mw == 512) addr += 2048;
        if (t.my >= 256) addr += (t.cnt & 0x4000) ? 4096 : 2048;
        map_row[half] = vram + addr;
    }
    uint32_t mx = (hofs & (mw - 1)) - from;
    for (int i = 0; i < t.count; ++i, mx = (mx + 8) & (mw - 1))
        t.entries[i] = uint16_t(rd16(map_row[mx >> 8] + ((mx >> 3) & 31) * 2));
    return t;
}

// Background n's row as palette indices (0 transparent) into `out`, which has 7 columns of
// slack on either side.
void text_line_indices(uint8_t* out, int n, int line, const uint8_t* io, const uint8_t* vram, const Mosaic& mosaic) {
    const TextRow t = text_row(n, line, io, vram, mosaic);
    uint8_t* first = out + t.first;
    if (t.cnt & 0x80) {
        for (int i = 0; i < t.count; ++i) {
            const uint64_t texels = tile_row_indices256(vram, t.cnt, t.entries[i], t.my);
            std::memcpy(first + 8 * i, &texels, 8);
        }
    } else {
        uint32_t words[kLineWidth / 8 + 1];
        uint8_t banks[kLineWidth / 8 + 1];
        for (int i = 0; i < t.count; ++i) {
            words[i] = tile_row_word16(vram, t.cnt, t.entries[i], t.my);
            banks[i] = uint8_t((t.entries[i] >> 12) * 16);
        }
        spread_tile_rows16(first, words, banks, t.count);
    }
    if (t.mosaic_on) mosaic_line(out, mosaic.bg_h);
}

void affine_line(uint8_t* out, int n, int line, const uint8_t* io, const uint8_t* vram, const Mosaic& mosaic) {
    const uint32_t cnt = rd16(io + 0x08 + 2 * n);
    const uint32_t base = (n == 2) ? 0x20 : 0x30;
    const int64_t pa = int16_t(rd16(io + base)), pb = int16_t(rd16(io + base + 2));
    const int64_t pc = int16_t(rd16(io + base + 4)), pd = int16_t(rd16(io + base + 6));
    const int64_t refx = sext28(rd32(io + base + 8) & 0x0FFFFFFF);
    const int64_t refy = sext28(rd32(io + base + 12) & 0x0FFFFFFF);
    const bool mosaic_on = cnt & 0x40;
    const int64_t y_line = mosaic_on ? mosaic_snap(line, mosaic.bg_v) : line;
    int64_t X = refx + y_line * pb, Y = refy + y_line * pd;
    const int32_t s = 128 << ((cnt >> 14) & 3);
    const bool wrap = cnt & 0x2000;
    const uint32_t screen = ((cnt >> 8) & 31) * 0x800, chars = ((cnt >> 2) & 3) * 0x4000;
    for (int c = 0; c < kLineWidth; ++c, X += pa, Y += pc) {
        out[c] = 0;
        int32_t tx = int32_t(X >> 8), ty = int32_t(Y >> 8);
        if (wrap) {
            tx &= s - 1;
            ty &= s - 1;
        } else if (tx < 0 || ty < 0 || tx >= s || ty >= s) {
            continue;
        }
        const uint32_t maddr = screen + uint32_t(ty >> 3) * uint32_t(s / 8) + uint32_t(tx >> 3);
        if (maddr >= kVramBytes) continue;
        const uint32_t taddr = chars + uint32_t(vram[maddr]) * 64 + uint32_t(ty & 7) * 8 + uint32_t(tx & 7);
        if (taddr < kVramBytes) out[c] = vram[taddr];
    }
    if (mosaic_on) mosaic_line(out, mosaic.bg_h);
}

// Where row `line` of the bitmap background starts in the picture and how it steps.
struct BitmapRow {
    int64_t pa, pc, X, Y;
    int32_t bw, bh;
    uint32_t base;
    bool mosaic_on;
    BitmapRow(uint32_t mode, int line, uint16_t dispcnt, const uint8_t* io, const Mosaic& mosaic)
        : pa(int16_t(rd16(io + 0x20))), pc(int16_t(rd16(io + 0x24))), bw(mode == 5 ? 160 : 240),
          bh(mode == 5 ? 128 : 160), base((mode != 3 && (dispcnt & 0x10)) ? 0xA000 : 0),
          mosaic_on(rd16(io + 0x0C) & 0x40) {
        const int64_t pb = int16_t(rd16(io + 0x22)), pd = int16_t(rd16(io + 0x26));
        const int64_t y_line = mosaic_on ? mosaic_snap(line, mosaic.bg_v) : line;
        X = sext28(rd32(io + 0x28) & 0x0FFFFFFF) + y_line * pb;
        Y = sext28(rd32(io + 0x2C) & 0x0FFFFFFF) + y_line * pd;
    }
    bool unscaled() const { return pa == 256 && pc == 0; }
    // Unscaled: the picture row and the columns [from, to) of the line it covers; false when
    // the line misses the picture.
    bool span(int64_t* ty, int64_t* tx0, int64_t* from, int64_t* to) const {
        *ty = Y >> 8;
        *tx0 = X >> 8;
        *from = std::clamp<int64_t>(-*tx0, 0, kLineWidth);
        *to = std::clamp<int64_t>(bw - *tx0, 0, kLineWidth);
        return *ty >= 0 && *ty < bh && *from < *to;
    }
};

// Palette indices of a mode 4 row (0 where transparent or off the picture), before mosaic.
void mode4_indices(uint8_t* index, const BitmapRow& b, const uint8_t* vram) {
    const uint8_t* picture = vram + b.base;
    int64_t ty, tx0, from, to;
    if (!b.unscaled()) {
        int64_t X = b.X, Y = b.Y;
        for (int c = 0; c < kLineWidth; ++c, X += b.pa, Y += b.pc) {
            const int32_t tx = int32_t(X >> 8), ty1 = int32_t(Y >> 8);
            index[c] = tx < 0 || ty1 < 0 || tx >= b.bw || ty1 >= b.bh ? 0 : picture[uint32_t(ty1) * 240 + uint32_t(tx)];
        }
    } else if (!b.span(&ty, &tx0, &from, &to)) {
        std::memset(index, 0, kLineWidth);
    } else {
        std::memset(index, 0, std::size_t(from));
        std::memcpy(index + from, picture + ty * 240 + tx0 + from, std::size_t(to - from));
        std::memset(index + to, 0, std::size_t(kLineWidth - to));
    }
}

// The direct colours of a mode 3 or 5 row, kClear where off the picture.
void direct_bitmap_line(uint16_t* out, uint32_t mode, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                        const Mosaic& mosaic) {
    const BitmapRow b(mode, line, dispcnt, io, mosaic);
    int64_t ty, tx0, from, to;
    if (b.unscaled()) {
        std::fill(out, out + kLineWidth, kClear);
        if (b.span(&ty, &tx0, &from, &to)) {
            // Bitmaps 3 and 5 lie wholly inside VRAM, so no texel needs the bounds check.
            const uint8_t* src = vram + b.base + (ty * b.bw + tx0) * 2;
            for (int64_t c = from; c < to; ++c) out[c] = uint16_t(rd16(src + c * 2) & 0x7FFF);
        }
    } else {
        int64_t X = b.X, Y = b.Y;
        for (int c = 0; c < kLineWidth; ++c, X += b.pa, Y += b.pc) {
            out[c] = kClear;
            const int32_t tx = int32_t(X >> 8), ty1 = int32_t(Y >> 8);
            if (tx < 0 || ty1 < 0 || tx >= b.bw || ty1 >= b.bh) continue;
            const uint32_t addr = b.base + (uint32_t(ty1) * uint32_t(b.bw) + uint32_t(tx)) * 2;
            if (addr + 2 <= kVramBytes) out[c] = uint16_t(rd16(vram + addr) & 0x7FFF);
        }
    }
    if (b.mosaic_on) mosaic_line(out, mosaic.bg_h);
}

// Draws the backgrounds the mode shows into L.bg and lists them front to back.
int background_lines(LineBuffers& L, LineLayer* layers, int line, uint16_t dispcnt, const uint8_t* io,
                     const uint8_t* vram, const Mosaic& mosaic) {
    const uint32_t mode = dispcnt & 7;
    int count = 0;
    for (int n = 0; n < 4; ++n) {
        if (!(dispcnt & (0x100 << n))) continue;
        const bool text = mode == 0 || (mode == 1 && n < 2);
        const bool affine = (mode == 1 && n == 2) || (mode == 2 && n >= 2);
        const bool bitmap = mode >= 3 && mode <= 5 && n == 2;
        uint8_t* index = L.bg[n] + kLineSlack;
        const uint16_t* colour = nullptr;
        if (text) {
            text_line_indices(index, n, line, io, vram, mosaic);
        } else if (affine) {
            affine_line(index, n, line, io, vram, mosaic);
        } else if (bitmap && mode == 4) {
            const BitmapRow b(4, line, dispcnt, io, mosaic);
            mode4_indices(index, b, vram);
            if (b.mosaic_on) mosaic_line(index, mosaic.bg_h);
        } else if (bitmap) {
            direct_bitmap_line(L.direct, mode, line, dispcnt, io, vram, mosaic);
            colour = L.direct;
        } else {
            continue;
        }
        const uint32_t cnt = rd16(io + 0x08 + 2 * n);
        layers[count++] = LineLayer{colour ? nullptr : index, colour, int32_t((cnt & 3) * 256 + 128 + (1u << n)),
                                    uint8_t(n), uint8_t(1 << n)};
    }
    for (int i = 1; i < count; ++i)  // at most four: an insertion sort
        for (int j = i; j > 0 && layers[j].key < layers[j - 1].key; --j) std::swap(layers[j], layers[j - 1]);
    return count;
}

// The objects each native line shows, found once per change of object memory (or of the mode's
// class: bitmap modes hide the low object tiles) instead of testing all 128 on every line. Per
// line one bit per object, the drawn ones (ordinary and semi-transparent) and the object-window
// ones apart; the lines covered come from toggles at each object's first and past-last line.
struct ObjectLines {
    uint8_t oam[0x400];
    bool bitmap_mode = false;
    bool valid = false;
    uint64_t drawn[kScreenHeight][2];
    uint64_t window[kScreenHeight][2];
};

const ObjectLines& object_lines(ObjectLines& cache, const uint8_t* oam, uint32_t mode) {
    const bool bitmap_mode = mode >= 3 && mode <= 5;
    if (cache.valid && cache.bitmap_mode == bitmap_mode && std::memcmp(cache.oam, oam, sizeof cache.oam) == 0)
        return cache;
    std::memcpy(cache.oam, oam, sizeof cache.oam);
    cache.bitmap_mode = bitmap_mode;
    cache.valid = true;
    uint64_t toggles[2][kScreenHeight + 1][2] = {};
    for (uint32_t n = 0; n < 128; ++n) {
        const uint32_t a0 = rd16(oam + n * 8), a1 = rd16(oam + n * 8 + 2), a2 = rd16(oam + n * 8 + 4);
        const uint32_t objmode = (a0 >> 10) & 3;
        if (object_skipped(a0, a2, mode) || objmode == 3) continue;
        const int y = object_hw_y(a0), x = object_hw_x(a1);
        int bw, bh;
        object_box(a0, a1, &bw, &bh);
        if (x >= kLineWidth || x + bw <= 0) continue;
        const int from = std::max(y, 0), to = std::min(y + bh, int(kScreenHeight));
        if (from >= to) continue;
        const uint64_t bit = uint64_t(1) << (n & 63);
        toggles[objmode == 2][from][n >> 6] ^= bit;
        toggles[objmode == 2][to][n >> 6] ^= bit;
    }
    for (int kind = 0; kind < 2; ++kind) {
        uint64_t(*lines)[2] = kind ? cache.window : cache.drawn;
        uint64_t run[2] = {0, 0};
        for (uint32_t l = 0; l < kScreenHeight; ++l) {
            run[0] ^= toggles[kind][l][0];
            run[1] ^= toggles[kind][l][1];
            lines[l][0] = run[0];
            lines[l][1] = run[1];
        }
    }
    return cache;
}

// Calls f(n) for every object set in `bits`, from object 127 down: the order the objects are
// drawn in, the one with the smaller number last.
template <class F>
inline void for_each_object(const uint64_t* bits, F&& f) {
    for (int w = 1; w >= 0; --w) {
        for (uint64_t b = bits[w]; b;) {
            const int top = 63 - __builtin_clzll(b);
            b &= ~(uint64_t(1) << top);
            f(w * 64 + top);
        }
    }
}

// The object palette with kClear at the transparent indices, kept while its 512 bytes stay.
struct ObjectPalette {
    uint16_t t16[256];
    uint16_t t256[256];
};

struct ObjectPaletteCache {
    uint8_t raw[512];
    ObjectPalette converted;
    bool valid = false;
};

const ObjectPalette& object_palette(ObjectPaletteCache& cache, const uint8_t* pal) {
    if (!cache.valid || std::memcmp(cache.raw, pal + 512, sizeof cache.raw) != 0) {
        std::memcpy(cache.raw, pal + 512, sizeof cache.raw);
        for (uint32_t i = 0; i < 256; ++i) {
            const uint16_t colour = pal16(pal, 256 + i);
            cache.converted.t16[i] = i % 16 ? colour : kClear;
            cache.converted.t256[i] = i ? colour : kClear;
        }
        cache.valid = true;
    }
    return cache.converted;
}

} // namespace

struct PpuLineCache::Tables {
    PaletteCache palette;
    ObjectLines objects;
    ObjectPaletteCache object_palette;
};

namespace {

// Largest drawn width: a double-size affine object of 64 texels.
constexpr int kObjectRowMax = 128;

// Drawn columns [j0, j1) of an affine object's row `r`, as colours (kClear where transparent).
void affine_object_row(uint16_t* row, int j0, int j1, const uint8_t* vram, const uint8_t* oam, const ObjectPalette& op,
                       uint16_t dispcnt, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t r) {
    const uint32_t shape = a0 >> 14;
    const int32_t w = kSpriteWH[shape * 4 + (a1 >> 14)][0], h = kSpriteWH[shape * 4 + (a1 >> 14)][1];
    const bool colour256 = a0 & 0x2000;
    const uint32_t k = colour256 ? 2 : 1, tile = a2 & 0x3FF;
    const uint32_t row_tiles = (dispcnt & 0x40) ? uint32_t(w / 8) * k : 32;
    const uint16_t* bank = op.t16 + ((a2 >> 12) & 0xF) * 16;
    const bool dbl = a0 & 0x200;
    const int bw = dbl ? 2 * w : w, bh = dbl ? 2 * h : h;
    const uint32_t g = (a1 >> 9) & 0x1F;
    const int32_t pa = int16_t(rd16(oam + g * 32 + 6)), pb = int16_t(rd16(oam + g * 32 + 14));
    const int32_t pc = int16_t(rd16(oam + g * 32 + 22)), pd = int16_t(rd16(oam + g * 32 + 30));
    const int32_t dy = int32_t(r) - bh / 2;
    int32_t xa = dy * pb + (j0 - bw / 2) * pa, ya = dy * pd + (j0 - bw / 2) * pc;
    for (int j = j0; j < j1; ++j, xa += pa, ya += pc) {
        const int32_t tx = w / 2 + (xa >> 8), ty = h / 2 + (ya >> 8);
        row[j] = kClear;
        if (uint32_t(tx) >= uint32_t(w) || uint32_t(ty) >= uint32_t(h)) continue;
        const uint32_t addr = 0x10000 + (tile + uint32_t(ty >> 3) * row_tiles + uint32_t(tx >> 3) * k) * 32;
        if (colour256) {
            const uint32_t at = addr + uint32_t(ty & 7) * 8 + uint32_t(tx & 7);
            if (at < kVramBytes) row[j] = op.t256[vram[at]];
        } else {
            const uint32_t at = addr + uint32_t(ty & 7) * 4 + uint32_t((tx & 7) >> 1);
            if (at < kVramBytes) row[j] = bank[(tx & 1) ? vram[at] >> 4 : vram[at] & 0xF];
        }
    }
}

// Texture row `ty` of a regular object `w` texels wide as colours, a tile row (8 texels) from one
// load, mirrored when the object is.
void regular_object_row(uint16_t* row, const uint8_t* vram, const ObjectPalette& op, uint16_t dispcnt, uint32_t a0,
                        uint32_t a1, uint32_t a2, uint32_t w, uint32_t ty) {
    const bool colour256 = a0 & 0x2000, flip = a1 & 0x1000;
    const uint32_t k = colour256 ? 2 : 1;
    const uint32_t first = (a2 & 0x3FF) + (ty >> 3) * ((dispcnt & 0x40) ? (w / 8) * k : 32);
    const uint32_t tiles = w / 8;
    for (uint32_t t = 0; t < tiles; ++t) {
        uint16_t* out = row + 8 * (flip ? tiles - 1 - t : t);
        // Tiles are 32-byte aligned, so a tile row lies wholly inside VRAM or wholly outside.
        if (colour256) {
            const uint32_t addr = 0x10000 + (first + t * 2) * 32 + (ty & 7) * 8;
            uint64_t texels = 0;
            if (addr + 8 <= kVramBytes) std::memcpy(&texels, vram + addr, 8);
            if (flip) texels = __builtin_bswap64(texels);
            for (uint32_t i = 0; i < 8; ++i) out[i] = op.t256[(texels >> (8 * i)) & 0xFF];
            continue;
        }
        const uint32_t addr = 0x10000 + (first + t) * 32 + (ty & 7) * 4;
        uint32_t texels = addr + 4 <= kVramBytes ? rd32(vram + addr) : 0;
        if (flip) texels = reverse_nibbles(texels);
        // A transparent texel reads the bank's entry 0, kClear like every multiple of 16.
        const uint16_t* bank = op.t16 + ((a2 >> 12) & 0xF) * 16;
        for (uint32_t i = 0; i < 8; ++i) out[i] = bank[(texels >> (4 * i)) & 0xF];
    }
}

// Object n's pixels on `line` as colours per drawn column j from 0 (kClear where transparent),
// for the on-screen columns [j0, j1). With the mosaic bit (and `mosaic` set) its rows come from
// the first line of their block and its columns from the first screen column of theirs, never
// from before the object's own first line or column.
void object_row_colours(uint16_t* row, int* j0_out, int* j1_out, const uint8_t* vram, const uint8_t* oam,
                        const ObjectPalette& op, uint16_t dispcnt, uint32_t n, int line, const Mosaic* mosaic) {
    const uint32_t a0 = rd16(oam + n * 8), a1 = rd16(oam + n * 8 + 2), a2 = rd16(oam + n * 8 + 4);
    const int y = object_hw_y(a0), x = object_hw_x(a1);
    int bw, bh;
    object_box(a0, a1, &bw, &bh);
    const bool mosaic_on = mosaic && (a0 & 0x1000);
    const int j0 = std::max(0, -x), j1 = std::min(bw, kLineWidth - x);
    *j0_out = j0;
    *j1_out = j1;
    const uint32_t r = uint32_t((mosaic_on ? std::max(y, mosaic_snap(line, mosaic->obj_v)) : line) - y);
    if (a0 & 0x100) {
        affine_object_row(row, j0, j1, vram, oam, op, dispcnt, a0, a1, a2, r);
    } else {
        const uint32_t h = uint32_t(bh);
        regular_object_row(row, vram, op, dispcnt, a0, a1, a2, uint32_t(bw), (a1 & 0x2000) ? h - 1 - r : r);
    }
    if (!mosaic_on || mosaic->obj_h <= 1) return;
    // In place from the left: a column's source is the start of its block, which keeps its own.
    for (int j = j0; j < j1; ++j) row[j] = row[std::max(x, mosaic_snap(x + j, mosaic->obj_h)) - x];
}

// Every ordinary and semi-transparent object into the object line: per column the frontmost
// pixel and the key of the next one behind it (which hides the backgrounds from a blend). Each
// object's row is decoded first and merged in one select pass over its columns.
void object_line(LineBuffers& L, PpuLineCache::Tables& T, int line, uint16_t dispcnt, const uint8_t* vram,
                 const uint8_t* oam, const uint8_t* pal, const Mosaic& mosaic) {
    // The colour is read only under a key, but set anyway, in the same pass.
    for (int x = 0; x < kLineWidth; ++x) L.obj_key[x] = L.obj_key2[x] = int16_t(L.obj_colour[x] = uint16_t(kEmptyKey16));
    const ObjectLines& lines = object_lines(T.objects, oam, dispcnt & 7);
    const ObjectPalette& op = object_palette(T.object_palette, pal);
    uint16_t semi_seen = 0;
    for_each_object(lines.drawn[line], [&](int n) {
        uint16_t row[kObjectRowMax];
        int j0, j1;
        object_row_colours(row, &j0, &j1, vram, oam, op, dispcnt, uint32_t(n), line, &mosaic);
        const uint32_t a0 = rd16(oam + n * 8), a1 = rd16(oam + n * 8 + 2), a2 = rd16(oam + n * 8 + 4);
        const int x = object_hw_x(a1);
        const int16_t key = int16_t(((a2 >> 10) & 3) * 256 + uint32_t(n));
        const uint16_t semi = ((a0 >> 10) & 3) == 1, semi_bit = uint16_t(semi << 15);
        const uint16_t* src = row - x;
        for (int c = x + j0; c < x + j1; ++c) {
            const uint16_t px = src[c];
            const uint16_t shown = uint16_t(((px >> 15) - 1) & any_bit(L.mask[c] & 0x10));
            const uint16_t front = uint16_t(shown & ones_if(key < L.obj_key[c]));
            const uint16_t second = uint16_t(shown & ~front & ones_if(key < L.obj_key2[c]));
            semi_seen = uint16_t(semi_seen | (shown & semi & (L.mask[c] >> 5)));
            L.obj_key2[c] = int16_t(select16(front, uint16_t(L.obj_key[c]), select16(second, uint16_t(key), uint16_t(L.obj_key2[c]))));
            L.obj_key[c] = int16_t(select16(front, uint16_t(key), uint16_t(L.obj_key[c])));
            L.obj_colour[c] = select16(front, px | semi_bit, L.obj_colour[c]);
        }
    });
    L.any_semi = semi_seen & 1;
}

// The object-window objects' opaque pixels on `line` marked in `coverage` (no mosaic: the
// window takes each object's own texels).
void object_window_line(bool* coverage, PpuLineCache::Tables& T, int line, uint16_t dispcnt, const uint8_t* vram,
                        const uint8_t* oam, const uint8_t* pal) {
    const ObjectLines& lines = object_lines(T.objects, oam, dispcnt & 7);
    const ObjectPalette& op = object_palette(T.object_palette, pal);
    for_each_object(lines.window[line], [&](int n) {
        uint16_t row[kObjectRowMax];
        int j0, j1;
        object_row_colours(row, &j0, &j1, vram, oam, op, dispcnt, uint32_t(n), line, nullptr);
        const int x = object_hw_x(rd16(oam + n * 8 + 2));
        for (int j = j0; j < j1; ++j) coverage[x + j] = coverage[x + j] || !(row[j] & kClear);
    });
}

// What composition needs besides the line buffers.
struct LineScene {
    const LineLayer* layers;
    int count;
    bool objects;
    uint16_t backdrop;
    const uint16_t* palette;  // the background palette's colours
    uint16_t bldcnt;
    EffectRegs effects;
};

// A row of BGR555 colours out as RGB888.
PPU_COMPOSE_PASS void write_colour_row(uint8_t* row, const uint16_t* colour) {
    uint32_t rgb[kLineWidth];
    for (int x = 0; x < kLineWidth; ++x) rgb[x] = packed_rgb(colour[x]);
    store_packed_row(row, rgb, kLineWidth);
}

// The two frontmost background or backdrop pixels of each column: colour (or palette index)
// and key.
struct TwoDeep {
    uint16_t c0[kLineWidth], c1[kLineWidth];
    int16_t k0[kLineWidth], k1[kLineWidth];
};

constexpr uint16_t kObjectBit = 0x10;

// A layer's pixel as the stack holds it, and all ones where it is opaque: palette indices (0
// transparent) in the indexed modes, colours (kClear transparent) in modes 3 and 5.
template <bool Direct>
PPU_COMPOSE_PASS uint16_t layer_pixel(const LineLayer& layer, int x, uint16_t* opaque) {
    if constexpr (Direct) {
        const uint16_t px = layer.colour[x];
        *opaque = uint16_t((px >> 15) - 1);
        return px;
    } else {
        const uint16_t px = layer.index[x];
        *opaque = ones_if(px != 0);
        return px;
    }
}

// Stacked pixels to colours: palette indices through the background palette (the backdrop is
// index 0); direct colours stay.
template <bool Direct>
PPU_COMPOSE_PASS void resolve_colours(uint16_t* v, const uint16_t* palette) {
    if constexpr (!Direct)
        for (int x = 0; x < kLineWidth; ++x) v[x] = palette[v[x]];
}

template <bool Direct>
PPU_COMPOSE_PASS void resolve_colours(uint16_t* a, uint16_t* b, const uint16_t* palette) {
    if constexpr (!Direct) {
        for (int x = 0; x < kLineWidth; ++x) {
            a[x] = palette[a[x]];
            b[x] = palette[b[x]];
        }
    }
}

// The N backgrounds stacked column by column, back to front: where one shows, the top pixel
// moves under it. N is fixed so the layers unroll inside one loop over the row, which keeps the
// stack in vector registers; selects written as masks keep it branch-free.
template <bool Direct, bool Masked, int N>
PPU_COMPOSE_PASS void stack_layers(TwoDeep& s, const LineLayer* layers, const uint16_t* mask, uint16_t backdrop) {
    // Copies, so the stores into the stack cannot be taken to change them.
    LineLayer layer[N > 0 ? N : 1];
    for (int i = 0; i < N; ++i) layer[i] = layers[i];
    for (int x = 0; x < kLineWidth; ++x) {
        uint16_t c0 = backdrop, c1 = backdrop;
        uint16_t k0 = uint16_t(kBackdropKey16), k1 = uint16_t(kNothingKey16);
        for (int i = N - 1; i >= 0; --i) {
            uint16_t shown;
            const uint16_t px = layer_pixel<Direct>(layer[i], x, &shown);
            if constexpr (Masked) shown = uint16_t(shown & any_bit(uint16_t(mask[x] & layer[i].bit)));
            c1 = select16(shown, c0, c1);
            k1 = select16(shown, k0, k1);
            c0 = select16(shown, px, c0);
            k0 = select16(shown, uint16_t(layer[i].key), k0);
        }
        s.c0[x] = c0;
        s.c1[x] = c1;
        s.k0[x] = int16_t(k0);
        s.k1[x] = int16_t(k1);
    }
}

template <bool Direct, bool Masked>
PPU_COMPOSE_PASS void stack_layers(TwoDeep& s, const LineLayer* layers, int count, const uint16_t* mask, uint16_t backdrop) {
    switch (count) {
    case 0: stack_layers<Direct, Masked, 0>(s, layers, mask, backdrop); break;
    case 1: stack_layers<Direct, Masked, 1>(s, layers, mask, backdrop); break;
    case 2: stack_layers<Direct, Masked, 2>(s, layers, mask, backdrop); break;
    case 3: stack_layers<Direct, Masked, 3>(s, layers, mask, backdrop); break;
    default: stack_layers<Direct, Masked, 4>(s, layers, mask, backdrop); break;
    }
}

// The object line into the two frontmost pixels, then the colour effect on them; Kind is
// BLDCNT's effect field. Selects on 16-bit lanes, so the compiler vectorises it.
template <uint32_t Kind, bool Objects>
PPU_COMPOSE_PASS void finish_effects(uint16_t* out, const TwoDeep& s, const LineBuffers& L, const uint16_t* mask,
                                     const EffectRegs& e, uint16_t bldcnt) {
    const uint16_t firsts = bldcnt & 0x3F, seconds = (bldcnt >> 8) & 0x3F;
    const uint16_t eva = uint16_t(e.eva), evb = uint16_t(e.evb), evy = uint16_t(e.evy);
    const uint16_t bright = ones_if(e.bright);
    for (int x = 0; x < kLineWidth; ++x) {
        uint16_t c0 = s.c0[x], c1 = s.c1[x], b0 = s.k0[x] & 0x3F, b1 = s.k1[x] & 0x3F;
        uint16_t semi = 0;
        if constexpr (Objects) {
            const int16_t ok = L.obj_key[x], ok2 = L.obj_key2[x], k0 = s.k0[x], k1 = s.k1[x];
            const uint16_t oc = L.obj_colour[x] & 0x7FFF;
            // In front: the top moves under the object, unless a second object lies between.
            // Behind the top: the object may still be the one under it.
            const uint16_t front = ones_if(ok < k0);
            const uint16_t behind = select16(front, ones_if(ok2 < k0), ones_if(ok < k1));
            c1 = select16(front, select16(behind, c1, c0), select16(behind, oc, c1));
            b1 = select16(behind, kObjectBit, select16(front, b0, b1));
            c0 = select16(front, oc, c0);
            b0 = select16(front, kObjectBit, b0);
            semi = uint16_t(front & -(L.obj_colour[x] >> 15));
        }
        const uint16_t effects = any_bit(uint16_t(mask[x] & 0x20));
        const uint16_t semi_on = uint16_t(semi & effects);
        const uint16_t first = uint16_t(effects & (any_bit(uint16_t(firsts & b0)) | semi_on));
        const uint16_t under_target = any_bit(uint16_t(seconds & b1));
        const uint16_t semi_alpha = uint16_t(under_target & ones_if(b1 != kObjectBit));
        uint16_t alpha = uint16_t(semi_on & semi_alpha);
        if constexpr (Kind == 1)
            alpha = uint16_t(alpha | (~semi_on & first & under_target & ~(ones_if(b0 == kObjectBit) & ones_if(b1 == kObjectBit))));
        const uint16_t r = c0 & 31, g = (c0 >> 5) & 31, b = (c0 >> 10) & 31;
        const uint16_t ur = c1 & 31, ug = (c1 >> 5) & 31, ub = (c1 >> 10) & 31;
        // Products and sums fit 16 bits (31 * 16 * 2); saying so keeps the lanes 16 bits wide.
        auto mix = [&](uint16_t t, uint16_t u) {
            const uint16_t v = uint16_t(uint16_t(uint16_t(t * eva) + uint16_t(u * evb)) >> 4);
            return v > 31 ? uint16_t(31) : v;
        };
        uint16_t colour = select16(alpha, uint16_t(mix(r, ur) | (mix(g, ug) << 5) | (mix(b, ub) << 10)), c0);
        if constexpr (Kind >= 2) {
            const uint16_t fade = uint16_t(bright & select16(semi_on, ~semi_alpha, first));
            auto step = [&](uint16_t t) {
                return Kind == 2 ? uint16_t(t + (uint16_t((31 - t) * evy) >> 4)) : uint16_t(t - (uint16_t(t * evy) >> 4));
            };
            colour = select16(fade, uint16_t(step(r) | (step(g) << 5) | (step(b) << 10)), colour);
        }
        out[x] = colour;
    }
}

template <uint32_t Kind>
PPU_COMPOSE_PASS void finish_effects(uint16_t* out, const TwoDeep& s, const LineBuffers& L, const uint16_t* mask,
                                     const LineScene& S) {
    if (S.objects)
        finish_effects<Kind, true>(out, s, L, mask, S.effects, S.bldcnt);
    else
        finish_effects<Kind, false>(out, s, L, mask, S.effects, S.bldcnt);
}

// The two frontmost pixels of every column, then the colour effect on them.
template <bool Direct>
PPU_COMPOSE_PASS void compose_effects(uint16_t* out, const LineBuffers& L, const LineScene& S, bool masked) {
    TwoDeep s;
    uint16_t mask[kLineWidth];
    for (int x = 0; x < kLineWidth; ++x) mask[x] = L.mask[x];
    const uint16_t backdrop = Direct ? S.backdrop : 0;
    if (masked)
        stack_layers<Direct, true>(s, S.layers, S.count, mask, backdrop);
    else
        stack_layers<Direct, false>(s, S.layers, S.count, mask, backdrop);
    resolve_colours<Direct>(s.c0, s.c1, S.palette);
    switch (S.effects.effect) {
    case 0: finish_effects<0>(out, s, L, mask, S); break;
    case 1: finish_effects<1>(out, s, L, mask, S); break;
    case 2: finish_effects<2>(out, s, L, mask, S); break;
    default: finish_effects<3>(out, s, L, mask, S); break;
    }
}

// The N backgrounds painted column by column, back to front, each pixel over what lies behind
// it: a plain select, and the key of what shows where objects are to be merged.
template <bool Direct, bool Masked, bool Keys, int N>
PPU_COMPOSE_PASS void paint_layers(uint16_t* value, uint16_t* key, const LineLayer* layers, const uint8_t* mask,
                                   uint16_t backdrop) {
    LineLayer layer[N > 0 ? N : 1];
    for (int i = 0; i < N; ++i) layer[i] = layers[i];
    for (int x = 0; x < kLineWidth; ++x) {
        uint16_t v = backdrop, k = uint16_t(kBackdropKey16);
        for (int i = N - 1; i >= 0; --i) {
            uint16_t shown;
            const uint16_t px = layer_pixel<Direct>(layer[i], x, &shown);
            if constexpr (Masked) shown = uint16_t(shown & any_bit(uint16_t(mask[x] & layer[i].bit)));
            v = select16(shown, px, v);
            if constexpr (Keys) k = select16(shown, uint16_t(layer[i].key), k);
        }
        value[x] = v;
        if constexpr (Keys) key[x] = k;
    }
}

template <bool Direct, bool Masked, bool Keys>
PPU_COMPOSE_PASS void paint_layers(uint16_t* value, uint16_t* key, const LineScene& S, const uint8_t* mask) {
    const uint16_t backdrop = Direct ? S.backdrop : 0;
    switch (S.count) {
    case 0: paint_layers<Direct, Masked, Keys, 0>(value, key, S.layers, mask, backdrop); break;
    case 1: paint_layers<Direct, Masked, Keys, 1>(value, key, S.layers, mask, backdrop); break;
    case 2: paint_layers<Direct, Masked, Keys, 2>(value, key, S.layers, mask, backdrop); break;
    case 3: paint_layers<Direct, Masked, Keys, 3>(value, key, S.layers, mask, backdrop); break;
    default: paint_layers<Direct, Masked, Keys, 4>(value, key, S.layers, mask, backdrop); break;
    }
}

// No colour effect can show: every column is its frontmost pixel. The backgrounds are painted
// back to front, and an object pixel replaces the result where its key is the smaller.
template <bool Direct, bool Masked>
PPU_COMPOSE_PASS void compose_plain(uint16_t* colour, const LineBuffers& L, const LineScene& S) {
    uint16_t key[kLineWidth];
    if (!S.objects) {
        paint_layers<Direct, Masked, false>(colour, key, S, L.mask);
        resolve_colours<Direct>(colour, S.palette);
    } else {
        paint_layers<Direct, Masked, true>(colour, key, S, L.mask);
        resolve_colours<Direct>(colour, S.palette);
        for (int x = 0; x < kLineWidth; ++x)
            colour[x] = select16(ones_if(L.obj_key[x] < int16_t(key[x])), L.obj_colour[x] & 0x7FFF, colour[x]);
    }
}

// The row's BGR555 colours.
template <bool Direct>
PPU_COMPOSE_PASS void compose(uint16_t* colour, const LineBuffers& L, const LineScene& S, bool effects, bool masked) {
    if (effects)
        compose_effects<Direct>(colour, L, S, masked);
    else if (masked)
        compose_plain<Direct, true>(colour, L, S);
    else
        compose_plain<Direct, false>(colour, L, S);
}

template <bool Direct>
void compose_baseline(uint8_t* row, const LineBuffers& L, const LineScene& S, bool effects, bool masked) {
    uint16_t colour[kLineWidth];
    compose<Direct>(colour, L, S, effects, masked);
    write_colour_row(row, colour);
}

#if defined(__x86_64__)
// write_colour_row with one byte shuffle per four pixels (SSSE3 and up, which the baseline
// lacks). The last four go out as 12 bytes, so nothing past the row is written.
__attribute__((target("avx2"))) inline void write_colour_row_shuffled(uint8_t* row, const uint16_t* colour) {
    uint32_t rgb[kLineWidth];
    for (int x = 0; x < kLineWidth; ++x) rgb[x] = packed_rgb(colour[x]);
    const __m128i drop_top = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
    int x = 0;
    for (; x + 4 < kLineWidth; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * x), _mm_shuffle_epi8(v, drop_top));
    }
    store_packed4(row + 3 * x, rgb[x], rgb[x + 1], rgb[x + 2], rgb[x + 3]);
}

template <bool Direct>
__attribute__((target("avx2"))) void compose_avx2(uint8_t* row, const LineBuffers& L, const LineScene& S, bool effects,
                                                  bool masked) {
    uint16_t colour[kLineWidth];
    compose<Direct>(colour, L, S, effects, masked);
    write_colour_row_shuffled(row, colour);
}
#endif

template <bool Direct>
void compose_row(uint8_t* row, const LineBuffers& L, const LineScene& S, bool effects, bool masked, bool wide) {
#if defined(__x86_64__)
    if (wide) {
        compose_avx2<Direct>(row, L, S, effects, masked);
        return;
    }
#endif
    compose_baseline<Direct>(row, L, S, effects, masked);
}

// One text background alone on its line, without objects, windows or effects: its tiles
// decode straight to output colours, the backdrop's at transparent texels.
void plain_text_line(uint8_t* row, PaletteCache& cache, int n, int line, const uint8_t* io, const uint8_t* vram,
                     const uint8_t* pal, const Mosaic& mosaic) {
    const ConvertedPalette& cp = converted_palette(cache, pal);
    uint32_t rgb[kLineSlack + kLineWidth + kLineSlack];
    const TileTables<uint32_t> tables{cp.rgb, cp.rgb16, cp.rgb[0]};
    const TextRow t = text_row(n, line, io, vram, mosaic);
    for (int i = 0; i < t.count; ++i)
        decode_converted_tile_row(vram, tables, t.cnt, t.entries[i], t.my, rgb + kLineSlack + t.first + 8 * i);
    if (t.mosaic_on) mosaic_line(rgb + kLineSlack, mosaic.bg_h);
    store_packed_row(row, rgb + kLineSlack, kLineWidth);
}

// Mode 4 alone on its line, without objects, windows or effects: index 0 is both transparent
// and the backdrop's palette entry, so each pixel is the converted palette entry of its index.
void plain_mode4_line(uint8_t* row, PaletteCache& cache, int line, uint16_t dispcnt, const uint8_t* io,
                      const uint8_t* vram, const uint8_t* pal, const Mosaic& mosaic) {
    const BitmapRow b(4, line, dispcnt, io, mosaic);
    uint8_t index[kLineWidth];
    mode4_indices(index, b, vram);
    if (b.mosaic_on) mosaic_line(index, mosaic.bg_h);
    const uint32_t* palette_rgb = converted_palette(cache, pal).rgb;
    for (int x = 0; x < kLineWidth; x += 4)
        store_packed4(row + 3 * x, palette_rgb[index[x]], palette_rgb[index[x + 1]], palette_rgb[index[x + 2]],
                      palette_rgb[index[x + 3]]);
}

void render_line_buffers(PpuLineCache& cache, uint8_t* row, uint32_t line, uint16_t dispcnt, const uint8_t* io,
                         const uint8_t* vram, const uint8_t* oam, const uint8_t* palette, uint8_t window_v) {
    PpuLineCache::Tables& T = cache.tables();
    const uint16_t bldcnt = uint16_t(rd16(io + 0x50)), bldy = uint16_t(rd16(io + 0x54));
    const bool objects = dispcnt & 0x1000;
    const bool windows = dispcnt & 0xE000;
    const Mosaic mosaic(rd16(io + 0x4C));
    if (!objects && !windows && !effects_apply(bldcnt, bldy, false)) {
        const uint32_t mode = dispcnt & 7, shown = dispcnt & 0x0F00;
        if (mode == 4 && (shown & 0x0400)) {
            plain_mode4_line(row, T.palette, int(line), dispcnt, io, vram, palette, mosaic);
            return;
        }
        // A single background of mode 0, or BG0 or BG1 alone in mode 1 (its BG2 is affine).
        const bool single = shown && !(shown & (shown - 1));
        const int n = __builtin_ctz(shown | 0x1000) - 8;
        if (single && (mode == 0 || (mode == 1 && n < 2))) {
            plain_text_line(row, T.palette, n, int(line), io, vram, palette, mosaic);
            return;
        }
    }
    LineBuffers L;
    Windows win;
    win.setup(dispcnt, io, int(line), window_v);
    if (dispcnt & 0x8000) {
        std::memset(L.coverage, 0, sizeof L.coverage);
        object_window_line(L.coverage, T, int(line), dispcnt, vram, oam, palette);
    }
    window_line(win, L.coverage, L.mask);
    LineLayer layers[4];
    const int count = background_lines(L, layers, int(line), dispcnt, io, vram, mosaic);
    if (objects) object_line(L, T, int(line), dispcnt, vram, oam, palette, mosaic);
    const LineScene scene{layers, count, objects, pal16(palette, 0), converted_palette(T.palette, palette).colour, bldcnt,
                          EffectRegs(bldcnt, uint16_t(rd16(io + 0x52)), bldy)};
    const uint32_t mode = dispcnt & 7;
    if (mode == 3 || mode == 5)
        compose_row<true>(row, L, scene, effects_apply(bldcnt, bldy, L.any_semi), windows, cache.wide_vectors());
    else
        compose_row<false>(row, L, scene, effects_apply(bldcnt, bldy, L.any_semi), windows, cache.wide_vectors());
}

} // namespace

PpuLineCache::PpuLineCache() : tables_(std::make_unique<Tables>()) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    wide_supported_ = __builtin_cpu_supports("avx2");
#endif
    wide_ = wide_supported_;
}

PpuLineCache::~PpuLineCache() = default;

void PpuLineCache::allow_wide_vectors(bool allowed) { wide_ = allowed && wide_supported_; }

void ppu_write_color(uint8_t* out, const PpuLayerSlot& t, const PpuLayerSlot& u, uint16_t bldcnt, uint16_t bldalpha,
                     uint16_t bldy) {
    const EffectRegs e(bldcnt, bldalpha, bldy);
    write_plain(out, effect_colour(e, t.colour, t.layer, t.first, t.layer == 4 && t.semi && t.first, u.colour, u.layer,
                                   u.valid && u.second));
}

void mark_obj_window_scanline(bool* coverage, uint32_t line, uint16_t dispcnt, const uint8_t* vram, const uint8_t* oam) {
    const uint32_t mode = dispcnt & 7;
    for (int n = 127; n >= 0; --n) {
        const uint32_t a0 = rd16(oam + n * 8), a1 = rd16(oam + n * 8 + 2), a2 = rd16(oam + n * 8 + 4);
        if (object_skipped(a0, a2, mode) || ((a0 >> 10) & 3) != 2) continue;
        const int x = object_hw_x(a1);
        object_row(vram, oam, dispcnt, a0, a1, a2, object_hw_y(a0), int(line), 256, [&](int j, uint32_t) {
            const int sx = x + j;
            if (sx >= 0 && sx < int(kScreenWidth)) coverage[sx] = true;
        });
    }
}

void render_scanline_internal(PpuLineCache& cache, uint8_t* out, uint32_t line, uint16_t dispcnt, const uint8_t* io,
                              const uint8_t* vram, const uint8_t* oam, const uint8_t* palette, uint8_t window_v,
                              const PpuHooks& hooks) {
    if (line >= kScreenHeight) return;
    if (hooks.any_foreign()) {
        render_scanline_stack(out, line, dispcnt, io, vram, oam, palette, window_v, hooks);
        return;
    }
    uint8_t* row = out + std::size_t(line) * kScreenWidth * 3;
    if (dispcnt & 0x80) {
        fill_row(row, kScreenWidth, 0xFF);
        return;
    }
    render_line_buffers(cache, row, line, dispcnt, io, vram, oam, palette, window_v);
}

void render_scanline_stack(uint8_t* out, uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                           const uint8_t* oam, const uint8_t* palette, uint8_t window_v, const PpuHooks& hooks) {
    if (line >= kScreenHeight) return;
    uint8_t* row = out + std::size_t(line) * kScreenWidth * 3;
    if (dispcnt & 0x80) {
        fill_row(row, kScreenWidth, 0xFF);
        return;
    }
    const uint16_t bldcnt = uint16_t(rd16(io + 0x50)), bldalpha = uint16_t(rd16(io + 0x52)), bldy = uint16_t(rd16(io + 0x54));
    if (!(dispcnt & 0x1F00) && !effects_apply(bldcnt, bldy, false) && !hooks.foreign_background &&
        !hooks.foreign_screen_overlay) {
        // Nothing but the backdrop, as it is.
        write_plain(row, pal16(palette, 0));
        for (uint32_t x = 1; x < kScreenWidth; ++x) std::memcpy(row + x * 3, row, 3);
        return;
    }
    Row R;
    R.out = row;
    R.line = int(line);
    R.dispcnt = dispcnt;
    R.io = io;
    R.vram = vram;
    R.oam = oam;
    R.pal = palette;
    R.hooks = &hooks;
    R.bldcnt = uint16_t(rd16(io + 0x50));
    R.mosaic = Mosaic(rd16(io + 0x4C));
    R.win.setup(dispcnt, io, R.line, window_v);
    std::memset(R.coverage, 0, sizeof R.coverage);
    std::memset(R.focus_set, 0, sizeof R.focus_set);
    if (dispcnt & 0x8000) mark_obj_window_scanline(R.coverage, line, dispcnt, vram, oam);
    for (int x = 0; x < int(kScreenWidth); ++x) R.mask[x] = R.win.at(x, R.coverage);
    stack_start(R);
    background_pass_native_order(
        R, true, [&](int n) { text_background<false>(R, n); }, [&](int n) { affine_background<false>(R, n); });
    if (const uint16_t* bg = hooks.foreign_background) {
        for (int x = 0; x < int(kScreenWidth); ++x) {
            R.top[x] = R.focus_set[x] ? R.focus[x]
                                      : PpuLayerSlot{uint16_t(bg[line * kScreenWidth + x] & 0x7FFF), kForeignKey, 2,
                                                     uint8_t(R.first_bit(2) && (R.mask[x] & 0x20)),
                                                     uint8_t(R.second_bit(2)), 1, 0};
            R.under[x] = kEmptySlot;
        }
    } else {
        foreign_overlay(R);
    }
    if (dispcnt & 0x1000) object_pass<false>(R);
    if (!effects_apply(bldcnt, bldy, R.any_semi)) {
        for (int x = 0; x < int(kScreenWidth); ++x) write_plain(row + x * 3, R.top[x].colour);
        return;
    }
    for (int x = 0; x < int(kScreenWidth); ++x) ppu_write_color(row + x * 3, R.top[x], R.under[x], bldcnt, bldalpha, bldy);
}

void render_scanline_wide(uint8_t* out, int32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                          const uint8_t* oam, const uint8_t* palette, uint32_t width, uint32_t left_arg, uint32_t top,
                          GbaHighResolutionFrame* frame, uint8_t window_v, const PpuHooks& hooks) {
    if (width > kMaxViewWidth) width = kMaxViewWidth;
    if (width < kScreenWidth) width = kScreenWidth;
    uint32_t left = std::min(left_arg, width - kScreenWidth);
    if (hooks.native_view_left >= 0) left = std::min(uint32_t(hooks.native_view_left), width - kScreenWidth);
    uint8_t* row = out + std::size_t(int64_t(line) + top) * width * 3;
    const bool onscreen = line >= 0 && line < int(kScreenHeight);
    if (!onscreen && !(hooks.authored_margin_layers && hooks.tilemap_provider && !hooks.pillarbox)) {
        fill_row(row, int(width), 0);
        return;
    }
    if (dispcnt & 0x80) {
        fill_row(row, int(width), 0xFF);
        return;
    }
    Row R;
    R.out = row;
    R.line = line;
    R.dispcnt = dispcnt;
    R.io = io;
    R.vram = vram;
    R.oam = oam;
    R.pal = palette;
    R.width = int(width);
    R.left = int(left);
    R.onscreen = onscreen;
    R.margin_row = !onscreen;
    R.frame = frame;
    R.hooks = &hooks;
    R.bldcnt = uint16_t(rd16(io + 0x50));
    R.mosaic = Mosaic(rd16(io + 0x4C));
    R.authored = hooks.authored_margin_layers != 0;
    R.win.setup(dispcnt, io, line, window_v);
    std::memset(R.coverage, 0, sizeof R.coverage);
    if (onscreen && (dispcnt & 0x8000)) mark_obj_window_scanline(R.coverage, uint32_t(line), dispcnt, vram, oam);

    // Margin window rules depend on whether the 240 native columns agree on one mask.
    bool uniform = true;
    uint8_t uniform_mask = 0x3F;
    if (R.win.any && hooks.tilemap_provider) {
        uniform_mask = R.win.at(0, R.coverage);
        for (int x = 1; x < int(kScreenWidth) && uniform; ++x) uniform = R.win.at(x, R.coverage) == uniform_mask;
    }
    for (int c = 0; c < R.width; ++c) {
        const int x = c - R.left;
        uint8_t m;
        if ((x >= 0 && x < int(kScreenWidth)) || !hooks.tilemap_provider)
            m = R.win.at(x, R.coverage);
        else if (hooks.window_clamp_margins)
            m = R.win.at(x < 0 ? 0 : int(kScreenWidth) - 1, R.coverage);
        else if (R.authored)
            m = R.win.at(x, R.coverage);
        else
            m = uniform ? uniform_mask : 0;
        R.mask[c] = m;
        if (frame) frame->window(uint32_t(c), m);
    }
    // Clamped margins have a mask of their own, so only unclamped ones need blanking.
    const bool nonuniform = hooks.tilemap_provider && R.win.any && !uniform && !R.authored && !hooks.window_clamp_margins;

    stack_start(R);
    background_pass_native_order(
        R, onscreen, [&](int n) { text_background<true>(R, n); }, [&](int n) { affine_background<true>(R, n); });
    if (!hooks.foreign_background) foreign_overlay(R);
    // On a margin row without a Y provider every object is skipped, but the margin provider's
    // pixels still arrive, so the pass runs on every row.
    if (dispcnt & 0x1000) object_pass<true>(R);

    const uint16_t bldalpha = uint16_t(rd16(io + 0x52)), bldy = uint16_t(rd16(io + 0x54));
    const bool plain = !effects_apply(R.bldcnt, bldy, R.any_semi);
    const bool any_bg = dispcnt & 0x0F00;
    const bool blank_left = nonuniform || (any_bg && (hooks.pillarbox || hooks.pillarbox_left));
    const bool blank_right = nonuniform || (any_bg && (hooks.pillarbox || hooks.pillarbox_right));
    for (int c = 0; c < R.width; ++c) {
        if (hooks.ui_pixel_provider) {
            uint16_t colour = 0;
            if (hooks.ui_pixel_provider(c - R.left, line, &colour)) {
                colour &= 0x7FFF;
                if (frame) frame->submit(uint32_t(c), colour, -1, 0, false, false);
                R.under[c] = R.top[c];
                R.top[c] = PpuLayerSlot{colour, -1, 0, 0, 0, 1, 0};
            }
        }
        if ((c < R.left && blank_left) || (c >= R.left + int(kScreenWidth) && blank_right)) {
            row[c * 3] = row[c * 3 + 1] = row[c * 3 + 2] = 0;
            if (frame) frame->set_blanked(uint32_t(c));
            continue;
        }
        if (plain) {
            write_plain(row + c * 3, R.top[c].colour);
        } else {
            ppu_write_color(row + c * 3, R.top[c], R.under[c], R.bldcnt, bldalpha, bldy);
        }
    }

    if (onscreen && !frame && hooks.pillarbox_edge_fill && (hooks.pillarbox || (hooks.pillarbox_left && hooks.pillarbox_right))) {
        auto uniform_run = [&](int from) {
            for (int c = from + 1; c < from + 8; ++c)
                if (std::memcmp(row + c * 3, row + from * 3, 3) != 0) return false;
            return true;
        };
        const int lc = R.left, rc = R.left + int(kScreenWidth) - 8;
        if (uniform_run(lc) && uniform_run(rc)) {
            for (int c = 0; c < R.left; ++c) std::memcpy(row + c * 3, row + lc * 3, 3);
            for (int c = R.left + int(kScreenWidth); c < R.width; ++c)
                std::memcpy(row + c * 3, row + (R.left + int(kScreenWidth) - 1) * 3, 3);
        }
    }
    if (frame) frame->resolve();
}

} // namespace gba
