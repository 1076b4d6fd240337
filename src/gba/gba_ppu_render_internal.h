#pragma once
// What the renderer's files share: the register helpers, mosaic and window setup, the
// per-pixel row record of the layer-stack renderer, and the line buffers, palette and object
// caches of the native line renderer, with the passes each file provides to the others.
#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "gba/gba_high_resolution.h"
#include "gba/gba_ppu.h"

namespace gba::ppu_render {

// The row composition passes are compiled three times, for the baseline x86-64 vector width,
// for AVX2 and for AVX-512 where the processor has them (the same integer arithmetic, so the
// same pixels); what they call is inlined into each.
#define PPU_COMPOSE_PASS inline __attribute__((always_inline))

inline uint32_t rd16(const uint8_t* p) { return tolvane::load_le16(p); }
inline uint32_t rd32(const uint8_t* p) { return tolvane::load_le32(p); }
inline int32_t sext28(uint32_t v) { return int32_t(v << 4) >> 4; }
inline uint16_t pal16(const uint8_t* pal, uint32_t index) { return uint16_t(rd16(pal + index * 2) & 0x7FFF); }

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

// The backgrounds a display mode draws, one bit each (BG0 bit 0).
inline uint16_t mode_backgrounds(uint32_t mode) {
    constexpr uint16_t kDrawn[8] = {0xF, 0x7, 0xC, 0x4, 0x4, 0x4, 0, 0};
    return kDrawn[mode & 7];
}

// Line-buffer colour of a transparent texel: every real colour has bit 15 clear.
constexpr uint16_t kClear = 0x8000;

// One row of the per-pixel layer stack: its geometry, hooks, window mask and two slots a column.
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

// The native row's line renderer: one pass per layer into line buffers, then one composition
// pass. It draws every native row no foreign presentation hook asks the per-pixel stack for.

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
// All ones where any bit of `v`, below 0x8000, is set: as a signed 16-bit value it is then
// above zero, one compare in 16-bit lanes (a test for non-zero takes two).
PPU_COMPOSE_PASS uint16_t any_bit(uint16_t v) { return ones_if(int16_t(v) > 0); }
PPU_COMPOSE_PASS uint16_t select16(uint16_t m, uint16_t a, uint16_t b) { return uint16_t((a & m) | (b & ~m)); }

// Columns past the row's end that the object merge's last eight-column step may touch.
constexpr int kMergeSlack = 8;

struct LineBuffers {
    uint8_t mask[kScreenWidth + kMergeSlack];  // the slack 0
    bool coverage[kScreenWidth];
    // Palette indices, 0 where transparent; row x of background n at bg[n][kLineSlack + x]. Text
    // rows are decoded four tiles a step, so up to 32 tiles land from 7 columns before the row.
    uint8_t bg[4][kLineSlack + kScreenWidth + 2 * kLineSlack];
    // The direct colours of a mode 3 or 5 picture, kClear where transparent.
    uint16_t direct[kScreenWidth];
    // Frontmost object pixel per column and the key of the next object pixel behind it
    // (kEmptyKey16 where none); object keys are below 1024. The frontmost pixel's colour has
    // bit 15 set for a semi-transparent object.
    int16_t obj_key[kScreenWidth + kMergeSlack];
    int16_t obj_key2[kScreenWidth + kMergeSlack];
    uint16_t obj_colour[kScreenWidth + kMergeSlack];
    bool any_semi = false;  // a semi-transparent object pixel landed where effects may apply
    // Rows of backgrounds drawn as colours (kClear transparent), laid out as `bg`.
    uint16_t colour[4][kLineSlack + kScreenWidth + 2 * kLineSlack];
};

// One background in front-to-back order: palette indices, or (modes 3 and 5) direct colours.
struct LineLayer {
    const uint8_t* index;
    const uint16_t* colour;
    int32_t key;
    uint8_t layer;
    uint8_t bit;
};

// The background palette in the forms the line paths read: its BGR555 colours (what the
// composition turns palette indices into), and packed output colours, with the backdrop's
// (entry 0) at the transparent indices of 16-colour tiles in rgb16. `bank_bytes` holds each
// 16-colour bank's low and high colour bytes (kClear's at entry 0), for a byte shuffle to look
// a tile row up; `clear0` the colours with kClear at the transparent index 0, for the texels of
// 256-colour layers.
struct ConvertedPalette {
    uint16_t colour[256];
    uint16_t clear0[256];
    uint32_t rgb16[256];
    uint32_t rgb[256];
    uint8_t bank_bytes[16][2][16];
};

// A cache's copy of memory the console counts the stores of (PpuMemoryCounts): `seen` is the
// count, plus one, at which the copy was last found the same as the memory (0: never, or the
// memory was not counted); the copy holds while the count stays there.
inline bool count_holds(uint64_t seen, const uint64_t* count) { return count && seen == *count + 1; }
inline uint64_t count_seen(const uint64_t* count) { return count ? *count + 1 : 0; }

// Kept while the palette's 512 bytes stay the same: comparing them costs far less than
// converting on every line.
struct PaletteCache {
    uint8_t raw[512];
    ConvertedPalette converted;
    bool valid = false;
    uint64_t seen = 0;
};

inline uint32_t reverse_nibbles(uint32_t v) {
    v = __builtin_bswap32(v);
    return ((v >> 4) & 0x0F0F0F0F) | ((v & 0x0F0F0F0F) << 4);
}

// An object's attributes as the object line reads them, decoded with the lines that show it.
struct ObjectRecord {
    int16_t x, y;      // first screen column and line
    int16_t key;       // priority * 256 + number, as the object line orders pixels
    uint8_t bw, bh;    // the drawn box
    uint8_t bank;      // 16-colour bank
    uint8_t flags;     // kObject* below
    int16_t step;      // VRAM bytes from one drawn tile to the next (regular 16-colour objects)
    uint32_t texture;  // VRAM offset of the drawn first tile's top row (the same objects)
};
constexpr uint8_t kObjectSemi = 1;
constexpr uint8_t kObjectFlipV = 2;  // mirrored top to bottom (regular 16-colour objects only)
// 16 colours, neither affine nor mosaic, wholly on the line, and every texel in VRAM with one-
// or two-dimensional tile mapping: drawn straight from its tile rows.
constexpr uint8_t kObjectDirect1D = 4;
constexpr uint8_t kObjectDirect2D = 8;
constexpr uint8_t kObject256 = 16;  // 256 colours: every bank of the palette

// The objects each native line shows, found once per change of object memory (or of the mode's
// class: bitmap modes hide the low object tiles) instead of testing all 128 on every line. Per
// line one bit per object, the drawn ones (ordinary and semi-transparent) and the object-window
// ones apart; the lines covered come from toggles at each object's first and past-last line,
// and after a change of object memory only the objects whose attributes changed move; each
// object's attributes are decoded with them.
struct ObjectLines {
    uint8_t oam[0x400];
    bool bitmap_mode = false;
    bool valid = false;
    uint64_t seen = 0;
    uint64_t drawn[kScreenHeight][2];
    uint64_t window[kScreenHeight][2];
    ObjectRecord record[128];
};

// The object palette with kClear at the transparent indices, kept while its 512 bytes stay.
struct ObjectPalette {
    uint16_t t16[256];
    uint16_t t256[256];
    // Each 16-colour bank of t16 as its low and its high colour bytes, for a byte shuffle to
    // look a tile row up.
    uint8_t bank_bytes[16][2][16];
};

// Each 16-entry bank of `converted` matches its 32 bytes of `raw`, so a bank can be checked
// and converted alone. `seen` stands for all sixteen at once: banks brought up one by one
// (memory nobody counts) leave it 0.
struct ObjectPaletteCache {
    uint8_t raw[512];
    ObjectPalette converted;
    bool valid = false;
    uint64_t seen = 0;
};

// Objects' attributes: the sizes by shape and size, and what the hardware makes of them.
inline constexpr uint8_t kSpriteWH[12][2] = {{8, 8},  {16, 16}, {32, 32}, {64, 64}, {16, 8},  {32, 8},
                                      {32, 16}, {64, 32}, {8, 16},  {8, 32},  {16, 32}, {32, 64}};

// Objects no line shows: disabled, the prohibited shape, or in the bitmap modes tiles below 512.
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

// Where an object lands on the screen, clipped to it: lines [top, bottom), columns [left, right).
struct ObjectExtent {
    int top, bottom, left, right;
    bool window;  // an object-window object
};
// False for an object no line shows: skipped, of the hidden mode, or wholly off the screen.
inline bool object_extent(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t mode, ObjectExtent* e) {
    const uint32_t objmode = (a0 >> 10) & 3;
    if (object_skipped(a0, a2, mode) || objmode == 3) return false;
    const int y = object_hw_y(a0), x = object_hw_x(a1);
    int bw, bh;
    object_box(a0, a1, &bw, &bh);
    if (x >= kLineWidth || x + bw <= 0) return false;
    e->top = std::max(y, 0);
    e->bottom = std::min(y + bh, int(kScreenHeight));
    e->left = std::max(x, 0);
    e->right = std::min(x + bw, kLineWidth);
    e->window = objmode == 2;
    return e->top < e->bottom;
}

// Backgrounds (gba_ppu_render_backgrounds.cpp).

// The mode's backgrounds into the layer stack in the order the hardware stacks them; the
// affine and bitmap ones only on the screen's own lines.
template <bool Wide>
void background_pass(Row& R, bool onscreen);
// The foreign screen overlay mixed into the top slots.
void foreign_overlay(Row& R);
// `count`: the palette's store count, where it has one.
const ConvertedPalette& converted_palette(PaletteCache& cache, const uint8_t* pal, const uint64_t* count = nullptr);
// Whether the `n` bytes at `a` and `b` are the same, `n` a multiple of 32: the check the caches
// of palette and object memory make on every line.
bool same_bytes(const uint8_t* a, const uint8_t* b, std::size_t n);
// `wide`: the affine and bitmap layers may take AVX2 (PpuLineCache::wide_vectors).
// `colours`: the text and affine layers come as colours through that palette rather than as
// palette indices (null: indices); only where colour_layers_pay. `hide_covered`: nothing but
// the frontmost background pixel of a column shows, so what lies wholly behind others may be
// left out.
int background_lines(LineBuffers& L, LineLayer* layers, int line, uint16_t dispcnt, const uint8_t* io,
                     const uint8_t* vram, const Mosaic& mosaic, bool wide, bool widest,
                     const ConvertedPalette* colours, bool hide_covered);
// Whether a line's backgrounds are best drawn as colours (AVX2 only): an affine layer looks its
// texels' colours up as it reads them, for less than looking the stacked pixels up afterwards,
// and 16-colour text layers without mosaic turn into colours a tile row a byte shuffle, which
// pays only where a blend shows both frontmost pixels (`second_shows`).
bool colour_layers_pay(uint16_t dispcnt, const uint8_t* io, bool second_shows);
void plain_text_line(uint8_t* row, PaletteCache& cache, int n, int line, const uint8_t* io, const uint8_t* vram,
                     const uint8_t* pal, const uint64_t* pal_count, const Mosaic& mosaic);
// The palette indices of a mode 4 line: straight from VRAM where the row lies there as it
// shows, else drawn into `index` (kLineWidth bytes).
const uint8_t* mode4_line(uint8_t* index, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                          const Mosaic& mosaic, bool wide);
void plain_mode4_line(uint8_t* row, PaletteCache& cache, int line, uint16_t dispcnt, const uint8_t* io,
                      const uint8_t* vram, const uint8_t* pal, const uint64_t* pal_count, const Mosaic& mosaic,
                      bool wide);

// Objects (gba_ppu_render_objects.cpp).

// Every drawn object of the row into the layer stack, 127 down to 0.
template <bool Wide>
void object_pass(Row& R);
// The objects each native line shows, from the cache while object memory and the mode's class
// stay the same; valid until the next call. `count`: object memory's store count, where it has one.
const ObjectLines& object_lines(ObjectLines& cache, const uint8_t* oam, uint32_t mode, const uint64_t* count = nullptr);
// `masked`: the row's window mask applies (L.mask); `wide`: AVX2 may be taken; `pal_count`: the
// palette's store count, where it has one.
void object_line(LineBuffers& L, PpuLineCache::Tables& T, const ObjectLines& lines, int line, uint16_t dispcnt,
                 const uint8_t* vram, const uint8_t* oam, const uint8_t* pal, const uint64_t* pal_count,
                 const Mosaic& mosaic, bool masked, bool wide);
void object_window_line(bool* coverage, const ObjectLines& lines, int line, uint16_t dispcnt, const uint8_t* vram,
                        const uint8_t* oam, bool wide);

} // namespace gba::ppu_render

namespace gba {

struct PpuLineCache::Tables {
    ppu_render::PaletteCache palette;
    ppu_render::ObjectLines objects;
    ppu_render::ObjectPaletteCache object_palette;
};

} // namespace gba
