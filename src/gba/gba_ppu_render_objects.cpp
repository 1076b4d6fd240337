// The objects: regular and affine sprites with their mosaic, into the per-pixel layer stack
// and into the native renderer's object line, and the object window's coverage.
#include "gba/gba_ppu_render_internal.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gba::ppu_render {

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

// Columns and lines an object covers on screen (double size, or the focus scale v).
inline void object_span(uint32_t a0, uint32_t a1, int v, int* w, int* h) {
    object_box(a0, a1, w, h);
    if (a0 & 0x100) return;
    *w = *w * v > 383 ? (*w * v + 128) >> 8 : 1;
    *h = *h * v > 383 ? (*h * v + 128) >> 8 : 1;
}

// object_row for an object with the mosaic bit. The blocks are the screen's, counted from line
// 0 and column 0 for every object alike: a row shows the line at the start of its block and a
// column the column at the start of its block, and where that start lies before the object's
// own first line or column the object shows nothing. x is the object's first screen column.
template <class Emit>
bool object_row_mosaic(const uint8_t* vram, const uint8_t* oam, uint16_t dispcnt, uint32_t a0, uint32_t a1,
                       uint32_t a2, int y, int line, int v, int x, const Mosaic& mosaic, Emit&& emit) {
    if (!(a0 & 0x1000)) return object_row(vram, oam, dispcnt, a0, a1, a2, y, line, v, emit);
    int w = 0, h = 0;
    object_span(a0, a1, v, &w, &h);
    if (uint32_t(line - y) >= uint32_t(h)) return false;
    const int sampled = mosaic_snap(line, mosaic.obj_v);
    if (sampled < y) return true;
    constexpr int kMaxRow = 256;
    uint32_t row[kMaxRow] = {};
    object_row(vram, oam, dispcnt, a0, a1, a2, y, sampled, v, [&](int j, uint32_t index) {
        if (j >= 0 && j < kMaxRow) row[j] = index;
    });
    for (int j = 0; j < std::min(w, kMaxRow); ++j) {
        const int from = mosaic_snap(x + j, mosaic.obj_h) - x;
        if (from >= 0 && row[from]) emit(j, row[from]);
    }
    return true;
}

} // namespace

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

template void object_pass<false>(Row& R);
template void object_pass<true>(Row& R);

namespace {

ObjectRecord object_record(uint32_t n, uint32_t a0, uint32_t a1, uint32_t a2) {
    int bw, bh;
    object_box(a0, a1, &bw, &bh);
    ObjectRecord r;
    r.x = int16_t(object_hw_x(a1));
    r.y = int16_t(object_hw_y(a0));
    r.key = int16_t(((a2 >> 10) & 3) * 256 + n);
    r.bw = uint8_t(bw);
    r.bh = uint8_t(bh);
    r.bank = uint8_t((a2 >> 12) & 0xF);
    const bool flip_h = a1 & 0x1000, plain16 = !(a0 & 0x3100);
    r.flags = uint8_t((((a0 >> 10) & 3) == 1 ? kObjectSemi : 0) | (plain16 && (a1 & 0x2000) ? kObjectFlipV : 0) |
                      ((a0 & 0x2000) ? kObject256 : 0));
    const uint32_t tiles = uint32_t(bw) / 8, rows = uint32_t(bh) / 8, tile = a2 & 0x3FF;
    r.step = int16_t(flip_h ? -32 : 32);
    r.texture = 0x10000 + (tile + (flip_h ? tiles - 1 : 0)) * 32;
    if (plain16 && r.x >= 0 && r.x + bw <= kLineWidth) {
        // Tile numbers past 1023 lie beyond VRAM.
        if (tile + tiles * rows <= 1024) r.flags |= kObjectDirect1D;
        if (tile + (rows - 1) * 32 + tiles <= 1024) r.flags |= kObjectDirect2D;
    }
    return r;
}

// Object n's bit flipped on the lines it covers with these attributes, in the drawn or the
// window lines; false where it covers none.
bool flip_object_lines(ObjectLines& cache, uint32_t n, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t mode) {
    ObjectExtent e;
    if (!object_extent(a0, a1, a2, mode, &e)) return false;
    uint64_t(*lines)[2] = e.window ? cache.window : cache.drawn;
    const uint64_t bit = uint64_t(1) << (n & 63);
    for (int l = e.top; l < e.bottom; ++l) lines[l][n >> 6] ^= bit;
    return true;
}

// The lines kept for cache.oam brought to `oam` (the mode's class the same): only the objects
// whose first three attributes changed leave the lines they covered and take their new ones,
// which costs far less than counting all 128 again when a few change (or the affine
// parameters alone, which no line list depends on).
void update_object_lines(ObjectLines& cache, const uint8_t* oam, uint32_t mode) {
    for (uint32_t n = 0; n < 128; ++n) {
        const uint8_t* old = cache.oam + n * 8;
        if (std::memcmp(old, oam + n * 8, 6) == 0) continue;
        flip_object_lines(cache, n, rd16(old), rd16(old + 2), rd16(old + 4), mode);
        const uint32_t a0 = rd16(oam + n * 8), a1 = rd16(oam + n * 8 + 2), a2 = rd16(oam + n * 8 + 4);
        if (flip_object_lines(cache, n, a0, a1, a2, mode)) cache.record[n] = object_record(n, a0, a1, a2);
    }
}

// The lines counted from nothing: every object toggles its bit at its first and past-last line.
// Out of line, so that the check on every line keeps a small frame.
__attribute__((noinline)) void count_object_lines(ObjectLines& cache, const uint8_t* oam, uint32_t mode) {
    uint64_t toggles[2][kScreenHeight + 1][2] = {};
    for (uint32_t n = 0; n < 128; ++n) {
        const uint32_t a0 = rd16(oam + n * 8), a1 = rd16(oam + n * 8 + 2), a2 = rd16(oam + n * 8 + 4);
        ObjectExtent e;
        if (!object_extent(a0, a1, a2, mode, &e)) continue;
        cache.record[n] = object_record(n, a0, a1, a2);
        const uint64_t bit = uint64_t(1) << (n & 63);
        toggles[e.window][e.top][n >> 6] ^= bit;
        toggles[e.window][e.bottom][n >> 6] ^= bit;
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
}

} // namespace

const ObjectLines& object_lines(ObjectLines& cache, const uint8_t* oam, uint32_t mode, const uint64_t* count) {
    const bool bitmap_mode = mode >= 3 && mode <= 5;
    if (cache.valid && cache.bitmap_mode == bitmap_mode) {
        if (count_holds(cache.seen, count)) return cache;
        if (!same_bytes(cache.oam, oam, sizeof cache.oam)) {
            update_object_lines(cache, oam, mode);
            std::memcpy(cache.oam, oam, sizeof cache.oam);
        }
        cache.seen = count_seen(count);
        return cache;
    }
    count_object_lines(cache, oam, mode);
    std::memcpy(cache.oam, oam, sizeof cache.oam);
    cache.bitmap_mode = bitmap_mode;
    cache.valid = true;
    cache.seen = count_seen(count);
    return cache;
}

namespace {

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

// Bank b of the object palette converted from `pal`, its raw bytes kept with it.
__attribute__((noinline)) void convert_object_bank(ObjectPaletteCache& cache, const uint8_t* pal, uint32_t b) {
    std::memcpy(cache.raw + b * 32, pal + 512 + b * 32, 32);
    ObjectPalette& c = cache.converted;
    for (uint32_t i = b * 16; i < b * 16 + 16; ++i) {
        const uint16_t colour = pal16(pal, 256 + i);
        c.t16[i] = i % 16 ? colour : kClear;
        c.t256[i] = i ? colour : kClear;
        c.bank_bytes[b][0][i % 16] = uint8_t(c.t16[i]);
        c.bank_bytes[b][1][i % 16] = uint8_t(c.t16[i] >> 8);
    }
}

const ObjectPalette& object_palette(ObjectPaletteCache& cache, const uint8_t* pal, const uint64_t* count) {
    if (cache.valid && count_holds(cache.seen, count)) return cache.converted;
    if (!cache.valid || !same_bytes(cache.raw, pal + 512, sizeof cache.raw)) {
        for (uint32_t b = 0; b < 16; ++b) convert_object_bank(cache, pal, b);
        cache.valid = true;
    }
    cache.seen = count_seen(count);
    return cache.converted;
}

// Largest drawn width: a double-size affine object of 64 texels. Rows keep a group of eight
// zero texels past it, for the merge's last step.
constexpr int kObjectRowMax = 128;
constexpr int kObjectRowBytes = kObjectRowMax + 8;

// Drawn columns [j0, j1) of an affine object's row `r`, as palette indices (0 where
// transparent; 16-colour texels with their bank).
void affine_object_row(uint8_t* row, int j0, int j1, const uint8_t* vram, const uint8_t* oam, uint16_t dispcnt,
                       uint32_t a0, uint32_t a1, uint32_t a2, uint32_t r) {
    const uint32_t shape = a0 >> 14;
    const int32_t w = kSpriteWH[shape * 4 + (a1 >> 14)][0], h = kSpriteWH[shape * 4 + (a1 >> 14)][1];
    const bool colour256 = a0 & 0x2000;
    const uint32_t k = colour256 ? 2 : 1, tile = a2 & 0x3FF;
    const uint32_t row_tiles = (dispcnt & 0x40) ? uint32_t(w / 8) * k : 32;
    const uint32_t bank = ((a2 >> 12) & 0xF) * 16;
    const bool dbl = a0 & 0x200;
    const int bw = dbl ? 2 * w : w, bh = dbl ? 2 * h : h;
    const uint32_t g = (a1 >> 9) & 0x1F;
    const int32_t pa = int16_t(rd16(oam + g * 32 + 6)), pb = int16_t(rd16(oam + g * 32 + 14));
    const int32_t pc = int16_t(rd16(oam + g * 32 + 22)), pd = int16_t(rd16(oam + g * 32 + 30));
    const int32_t dy = int32_t(r) - bh / 2;
    int32_t xa = dy * pb + (j0 - bw / 2) * pa, ya = dy * pd + (j0 - bw / 2) * pc;
    for (int j = j0; j < j1; ++j, xa += pa, ya += pc) {
        const int32_t tx = w / 2 + (xa >> 8), ty = h / 2 + (ya >> 8);
        row[j] = 0;
        if (uint32_t(tx) >= uint32_t(w) || uint32_t(ty) >= uint32_t(h)) continue;
        const uint32_t addr = 0x10000 + (tile + uint32_t(ty >> 3) * row_tiles + uint32_t(tx >> 3) * k) * 32;
        if (colour256) {
            const uint32_t at = addr + uint32_t(ty & 7) * 8 + uint32_t(tx & 7);
            if (at < kVramBytes) row[j] = vram[at];
        } else {
            const uint32_t at = addr + uint32_t(ty & 7) * 4 + uint32_t((tx & 7) >> 1);
            const uint32_t nib = at < kVramBytes ? ((tx & 1) ? vram[at] >> 4 : vram[at] & 0xF) : 0;
            row[j] = uint8_t(nib ? bank + nib : 0);
        }
    }
}

#if defined(__x86_64__)
// affine_object_row eight columns a step, the texels gathered; writes whole groups of eight,
// up to 7 bytes past j1.
__attribute__((target("avx2"))) void affine_object_row_avx2(uint8_t* row, int j0, int j1, const uint8_t* vram,
                                                            const uint8_t* oam, uint16_t dispcnt, uint32_t a0,
                                                            uint32_t a1, uint32_t a2, uint32_t r) {
    const uint32_t shape = a0 >> 14;
    const int32_t w = kSpriteWH[shape * 4 + (a1 >> 14)][0], h = kSpriteWH[shape * 4 + (a1 >> 14)][1];
    const bool colour256 = a0 & 0x2000;
    const int32_t k = colour256 ? 2 : 1, tile = int32_t(a2 & 0x3FF);
    const int32_t row_tiles = (dispcnt & 0x40) ? w / 8 * k : 32;
    const bool dbl = a0 & 0x200;
    const int bw = dbl ? 2 * w : w, bh = dbl ? 2 * h : h;
    const uint32_t g = (a1 >> 9) & 0x1F;
    const int32_t pa = int16_t(rd16(oam + g * 32 + 6)), pb = int16_t(rd16(oam + g * 32 + 14));
    const int32_t pc = int16_t(rd16(oam + g * 32 + 22)), pd = int16_t(rd16(oam + g * 32 + 30));
    const int32_t dy = int32_t(r) - bh / 2;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i xa = _mm256_add_epi32(_mm256_set1_epi32(dy * pb + (j0 - bw / 2) * pa), _mm256_mullo_epi32(lane, _mm256_set1_epi32(pa)));
    __m256i ya = _mm256_add_epi32(_mm256_set1_epi32(dy * pd + (j0 - bw / 2) * pc), _mm256_mullo_epi32(lane, _mm256_set1_epi32(pc)));
    const __m256i step_x = _mm256_set1_epi32(pa * 8), step_y = _mm256_set1_epi32(pc * 8);
    const __m256i half_w = _mm256_set1_epi32(w / 2), half_h = _mm256_set1_epi32(h / 2);
    const __m256i width = _mm256_set1_epi32(w), height = _mm256_set1_epi32(h), before = _mm256_set1_epi32(-1);
    const __m256i seven = _mm256_set1_epi32(7), three = _mm256_set1_epi32(3), end = _mm256_set1_epi32(int32_t(kVramBytes));
    const __m256i bank = _mm256_set1_epi32(int32_t((a2 >> 12) & 0xF) * 16);
    const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    for (int j = j0; j < j1; j += 8, xa = _mm256_add_epi32(xa, step_x), ya = _mm256_add_epi32(ya, step_y)) {
        const __m256i tx = _mm256_add_epi32(half_w, _mm256_srai_epi32(xa, 8));
        const __m256i ty = _mm256_add_epi32(half_h, _mm256_srai_epi32(ya, 8));
        __m256i valid = _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(tx, before), _mm256_cmpgt_epi32(width, tx)),
                                         _mm256_and_si256(_mm256_cmpgt_epi32(ty, before), _mm256_cmpgt_epi32(height, ty)));
        const __m256i tiles = _mm256_add_epi32(
            _mm256_set1_epi32(tile), _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(ty, 3), _mm256_set1_epi32(row_tiles)),
                                                      _mm256_mullo_epi32(_mm256_srli_epi32(tx, 3), _mm256_set1_epi32(k))));
        const __m256i within = colour256
                                   ? _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(ty, seven), 3), _mm256_and_si256(tx, seven))
                                   : _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(ty, seven), 2),
                                                      _mm256_srli_epi32(_mm256_and_si256(tx, seven), 1));
        const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(0x10000), _mm256_add_epi32(_mm256_slli_epi32(tiles, 5), within));
        valid = _mm256_and_si256(valid, _mm256_cmpgt_epi32(end, at));
        // The aligned word that holds the byte lies inside VRAM whenever the byte does.
        const __m256i word = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(vram),
                                                         _mm256_andnot_si256(three, at), valid, 1);
        __m256i texel = _mm256_srlv_epi32(word, _mm256_slli_epi32(_mm256_and_si256(at, three), 3));
        if (colour256) {
            texel = _mm256_and_si256(texel, _mm256_set1_epi32(0xFF));
        } else {
            texel = _mm256_and_si256(_mm256_srlv_epi32(texel, _mm256_slli_epi32(_mm256_and_si256(tx, _mm256_set1_epi32(1)), 2)),
                                     _mm256_set1_epi32(0xF));
            texel = _mm256_or_si256(texel, _mm256_andnot_si256(_mm256_cmpeq_epi32(texel, _mm256_setzero_si256()), bank));
        }
        const __m256i bytes = _mm256_shuffle_epi8(texel, pick);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + j),
                         _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
    }
}
#endif

// Eight 4-bit texels, pixel 0 in the low nibble, as eight bytes, pixel 0 in the low byte, with
// `bank` added to every texel but 0.
inline uint64_t spread_banked(uint32_t w, uint32_t bank) {
    uint64_t t = w;
    t = (t | (t << 16)) & 0x0000FFFF0000FFFFull;
    t = (t | (t << 8)) & 0x00FF00FF00FF00FFull;
    t = (t | (t << 4)) & 0x0F0F0F0F0F0F0F0Full;
    return t | ((((t + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull) >> 7) * bank);
}

// Texture row `ty` of a regular object `w` texels wide as palette indices, a tile row (8
// texels) from one load, mirrored when the object is.
void regular_object_row(uint8_t* row, const uint8_t* vram, uint16_t dispcnt, uint32_t a0, uint32_t a1, uint32_t a2,
                        uint32_t w, uint32_t ty) {
    const bool colour256 = a0 & 0x2000, flip = a1 & 0x1000;
    const uint32_t k = colour256 ? 2 : 1;
    const uint32_t first = (a2 & 0x3FF) + (ty >> 3) * ((dispcnt & 0x40) ? (w / 8) * k : 32);
    const uint32_t tiles = w / 8, bank = ((a2 >> 12) & 0xF) * 16;
    for (uint32_t t = 0; t < tiles; ++t) {
        // Tiles are 32-byte aligned, so a tile row lies wholly inside VRAM or wholly outside.
        uint64_t texels = 0;
        if (colour256) {
            const uint32_t addr = 0x10000 + (first + t * 2) * 32 + (ty & 7) * 8;
            if (addr + 8 <= kVramBytes) std::memcpy(&texels, vram + addr, 8);
        } else {
            const uint32_t addr = 0x10000 + (first + t) * 32 + (ty & 7) * 4;
            if (addr + 4 <= kVramBytes) texels = spread_banked(rd32(vram + addr), bank);
        }
        if (flip) texels = __builtin_bswap64(texels);
        std::memcpy(row + 8 * (flip ? tiles - 1 - t : t), &texels, 8);
    }
}

// Object n's pixels on `line` as palette indices per drawn column j from 0 (0 where
// transparent), for the on-screen columns [j0, j1); the eight bytes past j1 are 0. With the
// mosaic bit (and `mosaic` set) its rows come from the first line of their block and its
// columns from the first screen column of theirs, the blocks counted from the screen's corner
// for every object alike; a block starting before the object's own first line or column shows
// nothing of it.
// `wide`: AVX2 may be taken.
void object_row_indices(uint8_t* row, int* j0_out, int* j1_out, const uint8_t* vram, const uint8_t* oam,
                        uint16_t dispcnt, uint32_t n, int line, const Mosaic* mosaic, bool wide) {
    const uint32_t a0 = rd16(oam + n * 8), a1 = rd16(oam + n * 8 + 2), a2 = rd16(oam + n * 8 + 4);
    const int y = object_hw_y(a0), x = object_hw_x(a1);
    int bw, bh;
    object_box(a0, a1, &bw, &bh);
    const bool mosaic_on = mosaic && (a0 & 0x1000);
    const int j0 = std::max(0, -x), j1 = std::min(bw, kLineWidth - x);
    *j0_out = j0;
    *j1_out = j1;
    const int sampled = mosaic_on ? mosaic_snap(line, mosaic->obj_v) : line;
    if (sampled < y) {
        // The block's first line lies above the object: nothing of it on this row.
        std::memset(row + j0, 0, std::size_t(std::max(j1 - j0, 0)) + 8);
        return;
    }
    const uint32_t r = uint32_t(sampled - y);
    if (a0 & 0x100) {
#if defined(__x86_64__)
        if (wide)
            affine_object_row_avx2(row, j0, j1, vram, oam, dispcnt, a0, a1, a2, r);
        else
#endif
            affine_object_row(row, j0, j1, vram, oam, dispcnt, a0, a1, a2, r);
    } else {
        const uint32_t h = uint32_t(bh);
        regular_object_row(row, vram, dispcnt, a0, a1, a2, uint32_t(bw), (a1 & 0x2000) ? h - 1 - r : r);
    }
    std::memset(row + j1, 0, 8);
    if (!mosaic_on || mosaic->obj_h <= 1) return;
    // In place from the left: a column's source is the start of its block, which keeps its own;
    // a block that starts left of the object shows nothing of it.
    for (int j = j0; j < j1; ++j) {
        const int from = mosaic_snap(x + j, mosaic->obj_h) - x;
        row[j] = from >= 0 ? row[from] : 0;
    }
}

// Eight 16-bit lanes: the object merge runs on them with the baseline's vectors.
using Lanes = int16_t __attribute__((vector_size(16)));
using Bytes8 = uint8_t __attribute__((vector_size(8)));

inline Lanes load_lanes(const void* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store_lanes(void* p, Lanes v) { std::memcpy(p, &v, sizeof v); }
inline Lanes widen_bytes(const uint8_t* p) {
    Bytes8 b;
    std::memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, Lanes);
}
inline Lanes select_lanes(Lanes m, Lanes a, Lanes b) { return (a & m) | (b & ~m); }

// One object's row of colours (kClear where transparent) merged into the object line over the
// columns [from, to), eight a step (kClear past `to` in the row, and the line's slack, absorb
// the last step): where a texel shows, it goes in front with its key or becomes the next one
// behind. `row` is the texel of column `from`. Returns all ones in lanes where a texel showed
// where effects may apply.
template <bool Masked>
inline __attribute__((always_inline)) Lanes merge_object(LineBuffers& L, const uint16_t* row, int from, int to, int16_t key, int16_t flags) {
    const Lanes zero = {}, k = zero + key;
    Lanes shown_effects = zero;
    for (int c = from; c < to; c += 8, row += 8) {
        const Lanes colour = load_lanes(row);
        Lanes shown = colour >= zero;
        Lanes effects = shown;
        if constexpr (Masked) {
            const Lanes mask = widen_bytes(L.mask + c);
            shown &= (mask & 0x10) != zero;
            effects = shown & ((mask & 0x20) != zero);
        }
        shown_effects |= effects;
        const Lanes k0 = load_lanes(L.obj_key + c), k1 = load_lanes(L.obj_key2 + c);
        const Lanes front = shown & (k < k0);
        const Lanes second = shown & ~front & (k < k1);
        store_lanes(L.obj_key2 + c, select_lanes(front, k0, select_lanes(second, k, k1)));
        store_lanes(L.obj_key + c, select_lanes(front, k, k0));
        store_lanes(L.obj_colour + c, select_lanes(front, colour | flags, load_lanes(L.obj_colour + c)));
    }
    return shown_effects;
}

// Colours of the texels row[0..count) (`count` rounded up to 8) through `table`, eight a step.
inline void texel_colours(uint16_t* out, const uint8_t* row, int count, const uint16_t* table) {
    for (int j = 0; j < count; j += 8)
        for (int i = 0; i < 8; ++i) out[j + i] = table[row[j + i]];
}

#if defined(__x86_64__)
// A 16-colour bank's colours (kClear first) as two tables of bytes, their low bytes and their
// high bytes, for one byte shuffle each to look up eight texels.
struct BankBytes {
    __m128i lo, hi;
    __attribute__((target("avx2"), always_inline)) explicit BankBytes(const uint16_t* bank) {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bank));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bank + 8));
        const __m128i low_bytes = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i high_bytes = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
        lo = _mm_unpacklo_epi64(_mm_shuffle_epi8(b0, low_bytes), _mm_shuffle_epi8(b1, low_bytes));
        hi = _mm_unpacklo_epi64(_mm_shuffle_epi8(b0, high_bytes), _mm_shuffle_epi8(b1, high_bytes));
    }
};

// texel_colours for a 16-colour object: its texels are its bank's 16 entries (the low nibble of
// the index, 0 transparent), so one byte shuffle each for the colours' low and high bytes
// looks up eight texels. `bank` is the bank's 16 colours, kClear first.
__attribute__((target("avx2"))) void texel_colours16_avx2(uint16_t* out, const uint8_t* row, int count,
                                                          const uint16_t* bank) {
    const BankBytes bytes(bank);
    const __m128i lo = bytes.lo, hi = bytes.hi;
    const __m128i nibble = _mm_set1_epi8(0x0F);
    for (int j = 0; j < count; j += 8) {
        const __m128i index = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + j)), nibble);
        const __m128i colours = _mm_unpacklo_epi8(_mm_shuffle_epi8(lo, index), _mm_shuffle_epi8(hi, index));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), colours);
    }
}

// A regular (not affine) 16-colour object's row without mosaic straight to colours, kClear
// where transparent, for the whole object width and the eight columns past `j1`: each tile
// row's nibbles interleaved into texel order by one unpack, mirrored by a byte shuffle and
// looked up in the bank by two more. Skips the palette indices, which for these objects only
// feed the same lookup.
__attribute__((target("avx2"))) void regular_object_colours16_avx2(uint16_t* out, int j1, const uint8_t* vram,
                                                                   uint16_t dispcnt, uint32_t a1, uint32_t a2,
                                                                   uint32_t w, uint32_t ty,
                                                                   const uint16_t* bank) {
    const BankBytes bytes(bank);
    const __m128i lo = bytes.lo, hi = bytes.hi;
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const bool flip = a1 & 0x1000;
    const __m128i order = flip ? _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15)
                               : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const uint32_t first = (a2 & 0x3FF) + (ty >> 3) * ((dispcnt & 0x40) ? w / 8 : 32);
    const uint32_t tiles = w / 8;
    for (uint32_t t = 0; t < tiles; ++t) {
        // Tiles are 32-byte aligned, so a tile row lies wholly inside VRAM or wholly outside.
        const uint32_t addr = 0x10000 + (first + t) * 32 + (ty & 7) * 4;
        const uint32_t word = addr + 4 <= kVramBytes ? rd32(vram + addr) : 0;
        const __m128i v = _mm_cvtsi32_si128(int(word));
        const __m128i texels = _mm_shuffle_epi8(
            _mm_unpacklo_epi8(_mm_and_si128(v, nibble), _mm_and_si128(_mm_srli_epi16(v, 4), nibble)), order);
        const __m128i colours = _mm_unpacklo_epi8(_mm_shuffle_epi8(lo, texels), _mm_shuffle_epi8(hi, texels));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * (flip ? tiles - 1 - t : t)), colours);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j1), _mm_set1_epi16(int16_t(kClear)));
}
#endif

#if defined(__x86_64__)
// The object line's first columns cleared sixteen a store; returns how many.
__attribute__((target("avx2"))) int clear_object_line_avx2(LineBuffers& L) {
    const __m256i empty = _mm256_set1_epi16(kEmptyKey16), clear = _mm256_set1_epi16(int16_t(kClear));
    int c = 0;
    for (; c + 16 <= kLineWidth + kMergeSlack; c += 16) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(L.obj_key + c), empty);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(L.obj_key2 + c), empty);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(L.obj_colour + c), clear);
    }
    return c;
}
#endif

// Every ordinary and semi-transparent object into the object line: per column the frontmost
// pixel and the key of the next one behind it (which hides the backgrounds from a blend). Each
// object's row is decoded to palette indices, turned into colours texel by texel and merged
// eight columns a step.
void object_line_pass(LineBuffers& L, PpuLineCache::Tables& T, const ObjectLines& lines, int line, uint16_t dispcnt,
                      const uint8_t* vram, const uint8_t* oam, const uint8_t* pal, const uint64_t* pal_count,
                      const Mosaic& mosaic, bool masked) {
    // The colour is read only under a key, but set anyway, in the same stores.
    const Lanes empty = Lanes{} + kEmptyKey16, clear = Lanes{} + int16_t(kClear);
    static_assert((kLineWidth + kMergeSlack) % 8 == 0, "the object line is cleared eight columns a step");
    for (int c = 0; c < kLineWidth + kMergeSlack; c += 8) {
        store_lanes(L.obj_key + c, empty);
        store_lanes(L.obj_key2 + c, empty);
        store_lanes(L.obj_colour + c, clear);
    }
    const ObjectPalette& op = object_palette(T.object_palette, pal, pal_count);
    Lanes semi_seen = {};
    for_each_object(lines.drawn[line], [&](int n) {
        uint8_t row[kObjectRowBytes];
        int j0, j1;
        // Whole groups of eight, as the merge reads them: index 0 reads kClear, so the zero
        // texels past j1 stay transparent.
        uint16_t colour[kObjectRowBytes];
        const uint32_t a0 = rd16(oam + n * 8), a1 = rd16(oam + n * 8 + 2), a2 = rd16(oam + n * 8 + 4);
        const int x = object_hw_x(a1);
        object_row_indices(row, &j0, &j1, vram, oam, dispcnt, uint32_t(n), line, &mosaic, false);
        texel_colours(colour + j0, row + j0, j1 - j0, op.t256);
        const int16_t key = int16_t(((a2 >> 10) & 3) * 256 + uint32_t(n));
        const bool semi = ((a0 >> 10) & 3) == 1;
        const int16_t flags = semi ? int16_t(0x8000) : int16_t(0);
        const Lanes seen = masked ? merge_object<true>(L, colour + j0, x + j0, x + j1, key, flags)
                                  : merge_object<false>(L, colour + j0, x + j0, x + j1, key, flags);
        if (semi) semi_seen |= seen;
    });
    bool any_semi = false;
    for (int i = 0; i < 8; ++i) any_semi = any_semi || semi_seen[i];
    L.any_semi = any_semi;
}

#if defined(__x86_64__)
// merge_object's step on the sixteen columns from `c`, `colour` theirs (kClear where
// transparent). Returns all ones in lanes where a texel showed where effects may apply.
// Window bits and kClear are read off by shifts, which need no constants.
template <bool Masked>
__attribute__((target("avx2"), always_inline)) inline __m256i merge16_avx2(LineBuffers& L, int c, __m256i colour,
                                                                          __m256i key, __m256i flags) {
    const __m256i clear = _mm256_srai_epi16(colour, 15);
    __m256i* const key0 = reinterpret_cast<__m256i*>(L.obj_key + c);
    __m256i* const key1 = reinterpret_cast<__m256i*>(L.obj_key2 + c);
    __m256i* const out = reinterpret_cast<__m256i*>(L.obj_colour + c);
    const __m256i k0 = _mm256_loadu_si256(key0), k1 = _mm256_loadu_si256(key1);
    __m256i shown, effects;
    if constexpr (Masked) {
        const __m256i mask = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(L.mask + c)));
        shown = _mm256_andnot_si256(clear, _mm256_srai_epi16(_mm256_slli_epi16(mask, 11), 15));
        effects = _mm256_and_si256(shown, _mm256_srai_epi16(_mm256_slli_epi16(mask, 10), 15));
    } else {
        shown = _mm256_cmpeq_epi16(clear, _mm256_setzero_si256());
        effects = shown;
    }
    const __m256i front = _mm256_and_si256(shown, _mm256_cmpgt_epi16(k0, key));
    const __m256i second = _mm256_andnot_si256(front, _mm256_and_si256(shown, _mm256_cmpgt_epi16(k1, key)));
    _mm256_storeu_si256(key1, _mm256_blendv_epi8(_mm256_blendv_epi8(k1, key, second), k0, front));
    _mm256_storeu_si256(key0, _mm256_blendv_epi8(k0, key, front));
    _mm256_storeu_si256(out, _mm256_blendv_epi8(_mm256_loadu_si256(out), _mm256_or_si256(colour, flags), front));
    return effects;
}

// merge16_avx2 on eight columns.
template <bool Masked>
__attribute__((target("avx2"), always_inline)) inline __m128i merge8_avx2(LineBuffers& L, int c, __m128i colour,
                                                                         __m128i key, __m128i flags) {
    const __m128i clear = _mm_srai_epi16(colour, 15);
    __m128i* const key0 = reinterpret_cast<__m128i*>(L.obj_key + c);
    __m128i* const key1 = reinterpret_cast<__m128i*>(L.obj_key2 + c);
    __m128i* const out = reinterpret_cast<__m128i*>(L.obj_colour + c);
    const __m128i k0 = _mm_loadu_si128(key0), k1 = _mm_loadu_si128(key1);
    __m128i shown, effects;
    if constexpr (Masked) {
        const __m128i mask = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(L.mask + c)));
        shown = _mm_andnot_si128(clear, _mm_srai_epi16(_mm_slli_epi16(mask, 11), 15));
        effects = _mm_and_si128(shown, _mm_srai_epi16(_mm_slli_epi16(mask, 10), 15));
    } else {
        shown = _mm_cmpeq_epi16(clear, _mm_setzero_si128());
        effects = shown;
    }
    const __m128i front = _mm_and_si128(shown, _mm_cmpgt_epi16(k0, key));
    const __m128i second = _mm_andnot_si128(front, _mm_and_si128(shown, _mm_cmpgt_epi16(k1, key)));
    _mm_storeu_si128(key1, _mm_blendv_epi8(_mm_blendv_epi8(k1, key, second), k0, front));
    _mm_storeu_si128(key0, _mm_blendv_epi8(k0, key, front));
    _mm_storeu_si128(out, _mm_blendv_epi8(_mm_loadu_si128(out), _mm_or_si128(colour, flags), front));
    return effects;
}

// A row of colours merged over the columns [from, to), sixteen a step and eight for a last
// step of eight or fewer: past `to` the row holds kClear up to the next multiple of eight.
template <bool Masked>
__attribute__((target("avx2"), always_inline)) inline __m256i merge_row_avx2(LineBuffers& L, const uint16_t* row,
                                                                            int from, int to, __m256i key,
                                                                            __m256i flags) {
    __m256i seen = _mm256_setzero_si256();
    int c = from;
    for (; to - c > 8; c += 16, row += 16)
        seen = _mm256_or_si256(seen, merge16_avx2<Masked>(L, c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)),
                                                          key, flags));
    if (c < to) {
        const __m128i s = merge8_avx2<Masked>(L, c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row)),
                                              _mm256_castsi256_si128(key), _mm256_castsi256_si128(flags));
        seen = _mm256_or_si256(seen, _mm256_zextsi128_si256(s));
    }
    return seen;
}

// Byte shuffles that put the texels of one or two tile rows, unpacked in VRAM order, in drawn
// order.
struct TexelOrder {
    __m128i nibble, order;
    __attribute__((target("avx2"), always_inline)) explicit TexelOrder(bool flip)
        : nibble(_mm_set1_epi8(0x0F)),
          order(flip ? _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8)
                     : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)) {}
    // One or two tile rows of 4-bit texels (the first in the low word) as a byte each.
    __attribute__((target("avx2"), always_inline)) __m128i texels(uint64_t words) const {
        const __m128i v = _mm_cvtsi64_si128(int64_t(words));
        return _mm_shuffle_epi8(
            _mm_unpacklo_epi8(_mm_and_si128(v, nibble), _mm_and_si128(_mm_srli_epi16(v, 4), nibble)), order);
    }
};

// A direct object (kObjectDirect1D or 2D as the mapping is) straight from its tile rows into
// the object line: two tile rows a step turned into sixteen colours by one unpack and two byte
// shuffles, with no row in between.
template <bool Masked>
__attribute__((target("avx2"), always_inline)) inline __m256i direct_object_avx2(LineBuffers& L, const ObjectRecord& o,
                                                                                const uint8_t* vram, bool one_d,
                                                                                int line, const ObjectPalette& op,
                                                                                const TexelOrder& order, __m256i key,
                                                                                __m256i flags) {
    const uint32_t tiles = o.bw / 8u, r = uint32_t(line - o.y);
    const uint32_t ty = (o.flags & kObjectFlipV) ? o.bh - 1u - r : r;
    const uint8_t* texture = vram + o.texture + (ty >> 3) * (one_d ? tiles * 32 : 1024) + (ty & 7) * 4;
    const ptrdiff_t step = o.step;
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(op.bank_bytes[o.bank][0]));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(op.bank_bytes[o.bank][1]));
    if (tiles == 1) {
        const __m128i t = order.texels(rd32(texture));
        const __m128i colours = _mm_unpacklo_epi8(_mm_shuffle_epi8(lo, t), _mm_shuffle_epi8(hi, t));
        return _mm256_zextsi128_si256(
            merge8_avx2<Masked>(L, o.x, colours, _mm256_castsi256_si128(key), _mm256_castsi256_si128(flags)));
    }
    __m256i seen = _mm256_setzero_si256();
    for (uint32_t t = 0; t < tiles; t += 2, texture += 2 * step) {
        const __m128i pair = order.texels(rd32(texture) | uint64_t(rd32(texture + step)) << 32);
        const __m128i clo = _mm_shuffle_epi8(lo, pair), chi = _mm_shuffle_epi8(hi, pair);
        const __m256i colours = _mm256_set_m128i(_mm_unpackhi_epi8(clo, chi), _mm_unpacklo_epi8(clo, chi));
        seen = _mm256_or_si256(seen, merge16_avx2<Masked>(L, o.x + int(8 * t), colours, key, flags));
    }
    return seen;
}

// An object object_line_wide does not draw directly: its row as colours first (kClear where
// transparent, and in the groups of eight past j1 the merge reads), then merged.
template <bool Masked>
__attribute__((target("avx2"), always_inline)) inline __m256i object_through_row_avx2(
    LineBuffers& L, const ObjectRecord& o, int n, int line, uint16_t dispcnt, const uint8_t* vram, const uint8_t* oam,
    const ObjectPalette& op, const Mosaic& mosaic, __m256i key, __m256i flags) {
    uint8_t row[kObjectRowBytes];
    uint16_t colour[kObjectRowBytes];
    int j0, j1;
    const uint32_t a0 = rd16(oam + n * 8), a1 = rd16(oam + n * 8 + 2), a2 = rd16(oam + n * 8 + 4);
    const uint16_t* bank = op.t16 + o.bank * 16;
    if (!(a0 & 0x3100)) {  // 16 colours, neither affine nor mosaic
        j0 = std::max(0, -o.x);
        j1 = std::min(int(o.bw), kLineWidth - o.x);
        const uint32_t r = uint32_t(line - o.y);
        regular_object_colours16_avx2(colour, j1, vram, dispcnt, a1, a2, o.bw, (a1 & 0x2000) ? o.bh - 1u - r : r,
                                      bank);
    } else {
        object_row_indices(row, &j0, &j1, vram, oam, dispcnt, uint32_t(n), line, &mosaic, true);
        if (a0 & 0x2000)
            texel_colours(colour + j0, row + j0, j1 - j0, op.t256);
        else
            texel_colours16_avx2(colour + j0, row + j0, j1 - j0, bank);
    }
    return merge_row_avx2<Masked>(L, colour + j0, o.x + j0, o.x + j1, key, flags);
}

// Bank b of the object palette brought up to date: while it is, one compare of its 32 bytes,
// where checking the whole palette on every line would take sixteen.
__attribute__((target("avx2"), always_inline)) inline void check_object_bank_avx2(ObjectPaletteCache& cache,
                                                                                 const uint8_t* pal, uint32_t b) {
    const __m256i was = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cache.raw + b * 32));
    const __m256i is = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pal + 512 + b * 32));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(was, is)) != -1) convert_object_bank(cache, pal, b);
}

// object_line_pass with AVX2, merging sixteen columns a step; each object checks the palette
// banks it reads unless they are all known current (`banks_current`).
template <bool Masked>
__attribute__((target("avx2"), always_inline)) inline void object_line_wide(LineBuffers& L, ObjectPaletteCache& palette,
                                                                           const uint8_t* pal, bool banks_current,
                                                                           const ObjectLines& lines, int line,
                                                                           uint16_t dispcnt, const uint8_t* vram,
                                                                           const uint8_t* oam, const Mosaic& mosaic) {
    const ObjectPalette& op = palette.converted;
    const bool one_d = dispcnt & 0x40;
    const uint8_t direct = one_d ? kObjectDirect1D : kObjectDirect2D;
    const TexelOrder forward(false), backward(true);
    __m256i semi_seen = _mm256_setzero_si256();
    // From object 127 down: the one with the smaller number lands last, in front of its equals.
    for (int w = 1; w >= 0; --w) {
        for (uint64_t b = lines.drawn[line][w]; b;) {
            const int top = 63 - __builtin_clzll(b);
            b &= ~(uint64_t(1) << top);
            const int n = w * 64 + top;
            const ObjectRecord& o = lines.record[n];
            if (!banks_current) {
                if (o.flags & kObject256) {
                    for (uint32_t bank = 0; bank < 16; ++bank) check_object_bank_avx2(palette, pal, bank);
                } else {
                    check_object_bank_avx2(palette, pal, o.bank);
                }
            }
            const __m256i key = _mm256_set1_epi16(o.key);
            const __m256i flags = _mm256_set1_epi16(int16_t(uint16_t(o.flags & kObjectSemi) << 15));
            const __m256i seen =
                (o.flags & direct)
                    ? direct_object_avx2<Masked>(L, o, vram, one_d, line, op, o.step < 0 ? backward : forward, key,
                                                 flags)
                    : object_through_row_avx2<Masked>(L, o, n, line, dispcnt, vram, oam, op, mosaic, key, flags);
            if (o.flags & kObjectSemi) semi_seen = _mm256_or_si256(semi_seen, seen);
        }
    }
    L.any_semi = !_mm256_testz_si256(semi_seen, semi_seen);
}

// With the palette's count, every bank is checked where the count has moved and none where
// it has not; without, each object checks its own.
__attribute__((target("avx2"))) void object_line_avx2(LineBuffers& L, PpuLineCache::Tables& T, const ObjectLines& lines,
                                                      int line, uint16_t dispcnt, const uint8_t* vram,
                                                      const uint8_t* oam, const uint8_t* pal, const uint64_t* pal_count,
                                                      const Mosaic& mosaic, bool masked) {
    const int cleared = clear_object_line_avx2(L);
    for (int c = cleared; c < kLineWidth + kMergeSlack; c += 8) {
        store_lanes(L.obj_key + c, Lanes{} + kEmptyKey16);
        store_lanes(L.obj_key2 + c, Lanes{} + kEmptyKey16);
        store_lanes(L.obj_colour + c, Lanes{} + int16_t(kClear));
    }
    ObjectPaletteCache& op = T.object_palette;
    if (!op.valid) {
        object_palette(op, pal, pal_count);
    } else if (pal_count && !count_holds(op.seen, pal_count)) {
        for (uint32_t bank = 0; bank < 16; ++bank) check_object_bank_avx2(op, pal, bank);
        op.seen = count_seen(pal_count);
    } else if (!pal_count) {
        op.seen = 0;  // banks brought up one by one hold for no count
    }
    const bool current = pal_count != nullptr;
    if (masked)
        object_line_wide<true>(L, op, pal, current, lines, line, dispcnt, vram, oam, mosaic);
    else
        object_line_wide<false>(L, op, pal, current, lines, line, dispcnt, vram, oam, mosaic);
}
#endif

} // namespace

void object_line(LineBuffers& L, PpuLineCache::Tables& T, const ObjectLines& lines, int line, uint16_t dispcnt,
                 const uint8_t* vram, const uint8_t* oam, const uint8_t* pal, const uint64_t* pal_count,
                 const Mosaic& mosaic, bool masked, bool wide) {
#if defined(__x86_64__)
    if (wide) {
        object_line_avx2(L, T, lines, line, dispcnt, vram, oam, pal, pal_count, mosaic, masked);
        return;
    }
#endif
    object_line_pass(L, T, lines, line, dispcnt, vram, oam, pal, pal_count, mosaic, masked);
}

// The object-window objects' opaque pixels on `line` marked in `coverage` (no mosaic: the
// window takes each object's own texels).
void object_window_line(bool* coverage, const ObjectLines& lines, int line, uint16_t dispcnt, const uint8_t* vram,
                        const uint8_t* oam, bool wide) {
    for_each_object(lines.window[line], [&](int n) {
        uint8_t row[kObjectRowBytes];
        int j0, j1;
        object_row_indices(row, &j0, &j1, vram, oam, dispcnt, uint32_t(n), line, nullptr, wide);
        const int x = object_hw_x(rd16(oam + n * 8 + 2));
        for (int j = j0; j < j1; ++j) coverage[x + j] = coverage[x + j] || row[j] != 0;
    });
}

} // namespace gba::ppu_render

namespace gba {

using namespace ppu_render;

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

} // namespace gba
