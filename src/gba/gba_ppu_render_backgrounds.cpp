// The backgrounds: text, affine and bitmap layers, into the per-pixel layer stack (the extended
// view and the native rows under foreign hooks) and into the native renderer's line buffers,
// and a lone background drawn straight into its output row.
#include "gba/gba_ppu_render_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gba::ppu_render {

namespace {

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

} // namespace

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
void background_pass(Row& R, bool onscreen) {
    const uint32_t mode = R.dispcnt & 7;
    const uint16_t en = R.dispcnt;
    auto text = [&](int n) { text_background<Wide>(R, n); };
    auto affine = [&](int n) { affine_background<Wide>(R, n); };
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

template void background_pass<false>(Row& R, bool onscreen);
template void background_pass<true>(Row& R, bool onscreen);

namespace {

// Entry i in every form. A bank's transparent index keeps kClear in bank_bytes and the
// backdrop's colour (entry 0) in rgb16, so the backdrop goes out to all sixteen of those.
inline void convert_entry(ConvertedPalette& c, uint32_t i, uint16_t colour) {
    const uint32_t rgb = packed_rgb(colour);
    c.rgb[i] = rgb;
    c.colour[i] = colour;
    c.clear0[i] = i ? colour : kClear;
    if (i % 16) {
        c.rgb16[i] = rgb;
        c.bank_bytes[i / 16][0][i % 16] = uint8_t(colour);
        c.bank_bytes[i / 16][1][i % 16] = uint8_t(colour >> 8);
    } else if (i == 0) {
        for (uint32_t b = 0; b < 16; ++b) c.rgb16[b * 16] = rgb;
    }
}

// Bits 2i and 2i + 1 of word b set where entry 16b + i differs between the two palettes, and
// bit b of the result where any of bank b does; 0, the words left, where none does.
uint32_t changed_entries_portable(const uint8_t* a, const uint8_t* b, uint32_t* banks) {
    if (std::memcmp(a, b, 512) == 0) return 0;
    uint32_t changed = 0;
    for (uint32_t bank = 0; bank < 16; ++bank) {
        uint32_t m = 0;
        for (uint32_t i = 0; i < 16; ++i)
            if (rd16(a + 32 * bank + 2 * i) != rd16(b + 32 * bank + 2 * i)) m |= 3u << (2 * i);
        banks[bank] = m;
        changed |= (m ? 1u : 0u) << bank;
    }
    return changed;
}

#if defined(__x86_64__)
// A bank to a vector: one pass of xors finds whether anything changed, and only then does a
// compare per bank give its entries' bits.
__attribute__((target("avx2"))) uint32_t changed_entries_avx2(const uint8_t* a, const uint8_t* b, uint32_t* banks) {
    const __m256i* x = reinterpret_cast<const __m256i*>(a);
    const __m256i* y = reinterpret_cast<const __m256i*>(b);
    __m256i diff = _mm256_setzero_si256();
    for (int k = 0; k < 16; ++k) diff = _mm256_or_si256(diff, _mm256_xor_si256(_mm256_loadu_si256(x + k), _mm256_loadu_si256(y + k)));
    if (_mm256_testz_si256(diff, diff)) return 0;
    uint32_t changed = 0;
    for (int k = 0; k < 16; ++k) {
        banks[k] = ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_loadu_si256(x + k), _mm256_loadu_si256(y + k))));
        changed |= (banks[k] ? 1u : 0u) << k;
    }
    return changed;
}

bool has_avx2() {
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return avx2;
}

// Xors into four sums, which takes fewer instructions than a byte compare does.
__attribute__((target("avx2"))) bool same_bytes_avx2(const uint8_t* a, const uint8_t* b, std::size_t n) {
    const __m256i* x = reinterpret_cast<const __m256i*>(a);
    const __m256i* y = reinterpret_cast<const __m256i*>(b);
    __m256i d[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    std::size_t k = 0;
    for (; k + 4 <= n / 32; k += 4)
        for (int j = 0; j < 4; ++j)
            d[j] = _mm256_or_si256(d[j], _mm256_xor_si256(_mm256_loadu_si256(x + k + j), _mm256_loadu_si256(y + k + j)));
    for (; k < n / 32; ++k) d[0] = _mm256_or_si256(d[0], _mm256_xor_si256(_mm256_loadu_si256(x + k), _mm256_loadu_si256(y + k)));
    const __m256i all = _mm256_or_si256(_mm256_or_si256(d[0], d[1]), _mm256_or_si256(d[2], d[3]));
    return _mm256_testz_si256(all, all);
}
#endif

uint32_t changed_entries(const uint8_t* a, const uint8_t* b, uint32_t* banks) {
#if defined(__x86_64__)
    if (has_avx2()) return changed_entries_avx2(a, b, banks);
#endif
    return changed_entries_portable(a, b, banks);
}

} // namespace

bool same_bytes(const uint8_t* a, const uint8_t* b, std::size_t n) {
#if defined(__x86_64__)
    if (has_avx2()) return same_bytes_avx2(a, b, n);
#endif
    return std::memcmp(a, b, n) == 0;
}

// A game that changes colours during the frame mostly changes a few, and a line split by
// such a write is drawn once before it and once after: only the entries that changed are
// converted again.
const ConvertedPalette& converted_palette(PaletteCache& cache, const uint8_t* pal, const uint64_t* count) {
    ConvertedPalette& c = cache.converted;
    if (cache.valid && count_holds(cache.seen, count)) return c;
    cache.seen = count_seen(count);
    if (!cache.valid) {
        for (uint32_t b = 0; b < 16; ++b) {
            c.bank_bytes[b][0][0] = uint8_t(kClear);
            c.bank_bytes[b][1][0] = uint8_t(kClear >> 8);
        }
        for (uint32_t i = 0; i < 256; ++i) convert_entry(c, i, pal16(pal, i));
        std::memcpy(cache.raw, pal, sizeof cache.raw);
        cache.valid = true;
        return c;
    }
    // The changed banks by their bits: a test of each bank's word mispredicts where a few change
    // from line to line.
    uint32_t banks[16];
    for (uint32_t changed = changed_entries(cache.raw, pal, banks); changed; changed &= changed - 1) {
        const uint32_t b = uint32_t(__builtin_ctz(changed));
        for (uint32_t m = banks[b] & 0x55555555u; m; m &= m - 1) {
            const uint32_t i = b * 16 + uint32_t(__builtin_ctz(m)) / 2;
            convert_entry(c, i, pal16(pal, i));
        }
        std::memcpy(cache.raw + 32 * b, pal + 32 * b, 32);
    }
    return c;
}

namespace {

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

// Eight 4-bit texels, pixel 0 in the low nibble, as eight bytes, pixel 0 in the low byte.
inline uint64_t spread_nibbles(uint32_t w) {
    uint64_t t = w;
    t = (t | (t << 16)) & 0x0000FFFF0000FFFFull;
    t = (t | (t << 8)) & 0x00FF00FF00FF00FFull;
    return (t | (t << 4)) & 0x0F0F0F0F0F0F0F0Full;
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
    // The row's map entries and zeros to the end of the last group of eight; room for the
    // whole screen-block rows text_row copies.
    uint16_t entries[64];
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
    // At most 31 entries: a run to the end of one screen block's row, then one from the start
    // of the next. Each goes as a whole row of 32 in fixed-size copies, the second over what
    // the first took past its row's end (still inside VRAM).
    static_assert((kLineWidth + 7 + 7) / 8 < 32, "a row's entries span two screen-block rows at most");
    const uint32_t columns = mw / 8;
    const uint32_t column = (hofs & (mw - 1)) >> 3;
    const uint32_t run = 32 - (column & 31);
    std::memcpy(t.entries, map_row[(column >> 5) & 1] + (column & 31) * 2, 64);
    std::memcpy(t.entries + run, map_row[((column + run) & (columns - 1)) >> 5], 64);
    std::memset(t.entries + t.count, 0, 16);
    return t;
}

#if defined(__x86_64__)
#define PPU_AVX2 __attribute__((target("avx2")))

// 256-colour tiles four at a time: the tile rows' addresses from four map entries, their
// texels gathered and a horizontal flip as a byte shuffle. Writes whole groups of four tiles,
// up to 32.
PPU_AVX2 void text_tiles256_avx2(uint8_t* first, const uint8_t* vram, uint32_t chars, const uint16_t* entries, int count,
                                 uint32_t r) {
    const __m128i seven = _mm_set1_epi32(7), row = _mm_set1_epi32(int(r));
    // Byte k of every tile row, and per tile the byte of its group of four that holds its flip
    // (byte 1 of the tile's lane).
    const __m256i identity = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6,
                                              7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i flip_of = _mm256_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 5, 5, 5, 5, 5, 5, 5, 5, 9, 9, 9, 9, 9, 9, 9, 9, 13,
                                             13, 13, 13, 13, 13, 13, 13);
    for (int i = 0; i < count; i += 4) {
        const __m128i e = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(entries + i)));
        const __m128i vflip = _mm_and_si128(_mm_srai_epi32(_mm_slli_epi32(e, 20), 31), seven);
        const __m128i hflip = _mm_and_si128(_mm_srai_epi32(_mm_slli_epi32(e, 21), 31), seven);
        const __m128i tile = _mm_and_si128(e, _mm_set1_epi32(0x3FF));
        const __m128i line = _mm_xor_si128(row, vflip);
        const __m128i at = _mm_add_epi32(_mm_set1_epi32(int(chars)),
                                         _mm_add_epi32(_mm_slli_epi32(tile, 6), _mm_slli_epi32(line, 3)));
        // Rows are 8-aligned: one starting inside VRAM ends inside it; the others read as 0.
        const __m128i inside = _mm_cmpgt_epi32(_mm_set1_epi32(int(kVramBytes)), at);
        const __m256i texels = _mm256_mask_i32gather_epi64(_mm256_setzero_si256(), reinterpret_cast<const long long*>(vram),
                                                           at, _mm256_cvtepi32_epi64(inside), 1);
        const __m128i info = _mm_slli_epi32(hflip, 8);
        const __m256i both = _mm256_set_m128i(info, info);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + 8 * i),
                            _mm256_shuffle_epi8(texels, _mm256_xor_si256(identity, _mm256_shuffle_epi8(both, flip_of))));
    }
}

// Four 16-colour tiles' texels flipped and banked from their lanes of `both` (their `info`
// lanes in both halves), picked by `flip_of` and `bank_of`.
PPU_AVX2 inline __m256i flip_and_bank(__m256i texels, __m256i both, __m256i identity, __m256i flip_of, __m256i bank_of) {
    texels = _mm256_shuffle_epi8(texels, _mm256_xor_si256(identity, _mm256_shuffle_epi8(both, flip_of)));
    const __m256i bank = _mm256_shuffle_epi8(both, bank_of);
    return _mm256_or_si256(texels, _mm256_andnot_si256(_mm256_cmpeq_epi8(texels, _mm256_setzero_si256()), bank));
}

// 16-colour tiles eight at a time: one gather of eight tile rows, their nibbles spread into two
// groups of four tiles, a horizontal flip as a byte shuffle and the bank added where a texel is
// not 0. Writes whole groups of eight tiles, up to 32.
PPU_AVX2 void text_tiles16_avx2(uint8_t* first, const uint8_t* vram, uint32_t chars, const uint16_t* entries, int count,
                                uint32_t r) {
    const __m256i seven = _mm256_set1_epi32(7), row = _mm256_set1_epi32(int(r));
    const __m256i identity = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6,
                                              7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i bank_of = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 12,
                                             12, 12, 12, 12, 12, 12, 12);
    // Per tile the byte of its group of four that holds its bank (byte 0 of the tile's lane) or
    // its flip (byte 1).
    const __m256i flip_of = _mm256_add_epi8(bank_of, _mm256_set1_epi8(1));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    for (int i = 0; i < count; i += 8) {
        const __m256i e = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + i)));
        const __m256i vflip = _mm256_and_si256(_mm256_srai_epi32(_mm256_slli_epi32(e, 20), 31), seven);
        const __m256i hflip = _mm256_and_si256(_mm256_srai_epi32(_mm256_slli_epi32(e, 21), 31), seven);
        const __m256i tile = _mm256_and_si256(e, _mm256_set1_epi32(0x3FF));
        // 16-colour rows never pass the end of VRAM: 0xC000 + 1023 * 32 + 28 is below 0x18000.
        const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(int(chars)),
                                            _mm256_add_epi32(_mm256_slli_epi32(tile, 5),
                                                             _mm256_slli_epi32(_mm256_xor_si256(row, vflip), 2)));
        const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(vram), at, 1);
        const __m256i info = _mm256_or_si256(_mm256_slli_epi32(hflip, 8), _mm256_slli_epi32(_mm256_srli_epi32(e, 12), 4));
        const __m256i lo = _mm256_and_si256(w, nibble), hi = _mm256_and_si256(_mm256_srli_epi16(w, 4), nibble);
        // Within each half: tiles 0 and 1 (4 and 5) low, 2 and 3 (6 and 7) high.
        const __m256i a = _mm256_unpacklo_epi8(lo, hi), b = _mm256_unpackhi_epi8(lo, hi);
        const __m256i first4 = flip_and_bank(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(info, info, 0x00),
                                             identity, flip_of, bank_of);
        const __m256i last4 = flip_and_bank(_mm256_permute2x128_si256(a, b, 0x31), _mm256_permute2x128_si256(info, info, 0x11),
                                            identity, flip_of, bank_of);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + 8 * i), first4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + 8 * i + 32), last4);
    }
}

// A 16-colour text row's palette indices to colours, two tiles a step: the low nibbles pick
// from the tile's bank by one byte shuffle for the colours' low bytes and one for their high
// bytes (kClear's at nibble 0). Writes whole pairs of tiles, up to 32.
PPU_AVX2 void text_colours16_avx2(uint16_t* first, const uint8_t* index, const uint16_t* entries, int count,
                                  const uint8_t (*banks)[2][16]) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    for (int i = 0; i < count; i += 2) {
        const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index + 8 * i));
        // Tile i's texels in the low half, tile i + 1's in the high one.
        const __m256i texels = _mm256_and_si256(_mm256_permute4x64_epi64(_mm256_castsi128_si256(pair), 0x50), nibble);
        const uint8_t(*a)[16] = banks[entries[i] >> 12];
        const uint8_t(*b)[16] = banks[entries[i + 1] >> 12];
        const __m256i low = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(b[0]), reinterpret_cast<const __m128i*>(a[0]));
        const __m256i high = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(b[1]), reinterpret_cast<const __m128i*>(a[1]));
        const __m256i colours = _mm256_unpacklo_epi8(_mm256_shuffle_epi8(low, texels), _mm256_shuffle_epi8(high, texels));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + 8 * i), colours);
    }
}
#endif

// Background n's row as palette indices (0 transparent) into `out`, which has 7 columns of
// slack before the row and 23 after it. A tile row is one load: a horizontal flip reverses its
// eight bytes, a vertical one picks row 7 - r.
void text_line_indices(uint8_t* out, const TextRow& t, const uint8_t* vram, const Mosaic& mosaic, bool wide) {
    uint8_t* first = out + t.first;
    const uint32_t r = t.my & 7, chars = ((t.cnt >> 2) & 3) * 0x4000;
#if defined(__x86_64__)
    if (wide) {
        if (t.cnt & 0x80)
            text_tiles256_avx2(first, vram, chars, t.entries, t.count, r);
        else
            text_tiles16_avx2(first, vram, chars, t.entries, t.count, r);
        if (t.mosaic_on) mosaic_line(out, mosaic.bg_h);
        return;
    }
#endif
    if (t.cnt & 0x80) {
        for (int i = 0; i < t.count; ++i) {
            const uint32_t e = t.entries[i];
            const uint32_t addr = chars + (e & 0x3FF) * 64 + (r ^ ((e & 0x800) ? 7 : 0)) * 8;
            uint64_t texels = 0;
            // Rows are 8-aligned: one starting inside VRAM ends inside it.
            if (addr < kVramBytes) std::memcpy(&texels, vram + addr, 8);
            if (e & 0x400) texels = __builtin_bswap64(texels);
            std::memcpy(first + 8 * i, &texels, 8);
        }
    } else {
        // 16-colour rows never pass the end of VRAM: 0xC000 + 1023 * 32 + 28 is below 0x18000.
        const uint8_t* tiles = vram + chars;
        for (int i = 0; i < t.count; ++i) {
            const uint32_t e = t.entries[i];
            uint64_t texels = spread_nibbles(rd32(tiles + (e & 0x3FF) * 32 + (r ^ ((e & 0x800) ? 7 : 0)) * 4));
            // The bank added to every texel but 0: 0x01 in the bytes that hold one, times the bank.
            texels |= (((texels + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull) >> 7) * ((e >> 12) << 4);
            if (e & 0x400) texels = __builtin_bswap64(texels);
            std::memcpy(first + 8 * i, &texels, 8);
        }
    }
    if (t.mosaic_on) mosaic_line(out, mosaic.bg_h);
}

// A row of an affine or bitmap layer walked through its texture: the point (8.8) of the first
// column and the step a column. Every coordinate a row reaches fits 32 bits: a 28-bit reference
// point plus at most 160 line steps and 240 column steps of 16 bits each.
struct AffineWalk {
    int32_t x, y, pa, pc;
};

// Affine background n's map and tiles: a square of 1 << size_log2 texels.
struct AffineTiles {
    uint32_t size_log2;
    bool wrap;
    uint32_t screen, chars;
};

#if defined(__x86_64__)
// The eight columns' points of the walk from column c on, and their steps over eight columns.
PPU_AVX2 inline void walk_lanes(const AffineWalk& w, __m256i* x, __m256i* y, __m256i* dx, __m256i* dy) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    *x = _mm256_add_epi32(_mm256_set1_epi32(w.x), _mm256_mullo_epi32(lane, _mm256_set1_epi32(w.pa)));
    *y = _mm256_add_epi32(_mm256_set1_epi32(w.y), _mm256_mullo_epi32(lane, _mm256_set1_epi32(w.pc)));
    *dx = _mm256_set1_epi32(w.pa * 8);
    *dy = _mm256_set1_epi32(w.pc * 8);
}

// Eight 32-bit lanes as four pairs, lane 2k in the low half of out[k]: moving two lanes a
// register out of the vector costs fewer instructions than one lane each.
PPU_AVX2 inline void lane_pairs4(__m256i v, uint64_t* out) {
    const __m128i a = _mm256_castsi256_si128(v), b = _mm256_extracti128_si256(v, 1);
    out[0] = uint64_t(_mm_cvtsi128_si64(a));
    out[1] = uint64_t(_mm_extract_epi64(a, 1));
    out[2] = uint64_t(_mm_cvtsi128_si64(b));
    out[3] = uint64_t(_mm_extract_epi64(b, 1));
}

// All ones in the lanes whose texel (tx, ty) lies inside a w x h picture.
PPU_AVX2 inline __m256i inside_picture(__m256i tx, __m256i ty, int32_t w, int32_t h) {
    const __m256i before = _mm256_set1_epi32(-1);
    const __m256i in_x = _mm256_and_si256(_mm256_cmpgt_epi32(tx, before), _mm256_cmpgt_epi32(_mm256_set1_epi32(w), tx));
    const __m256i in_y = _mm256_and_si256(_mm256_cmpgt_epi32(ty, before), _mm256_cmpgt_epi32(_mm256_set1_epi32(h), ty));
    return _mm256_and_si256(in_x, in_y);
}

// Eight lanes of `low` and `high` as eight 64-bit pairs (low in the low half): moving two
// lanes a register out of the vector costs fewer instructions than one lane each.
PPU_AVX2 inline void lane_pairs(__m256i low, __m256i high, uint64_t* out) {
    const __m256i a = _mm256_unpacklo_epi32(low, high), b = _mm256_unpackhi_epi32(low, high);
    const __m128i a0 = _mm256_castsi256_si128(a), b0 = _mm256_castsi256_si128(b);
    const __m128i a1 = _mm256_extracti128_si256(a, 1), b1 = _mm256_extracti128_si256(b, 1);
    out[0] = uint64_t(_mm_cvtsi128_si64(a0));
    out[1] = uint64_t(_mm_extract_epi64(a0, 1));
    out[2] = uint64_t(_mm_cvtsi128_si64(b0));
    out[3] = uint64_t(_mm_extract_epi64(b0, 1));
    out[4] = uint64_t(_mm_cvtsi128_si64(a1));
    out[5] = uint64_t(_mm_extract_epi64(a1, 1));
    out[6] = uint64_t(_mm_cvtsi128_si64(b1));
    out[7] = uint64_t(_mm_extract_epi64(b1, 1));
}

// The points, bounds and addresses go eight columns a step in vectors; the two reads a texel
// takes (its map entry, then the texel) are plain loads, which on the AMD processors measured
// beat two dependent gathers (and beat reading each entry once for the columns that share it).
// On Zen 4 the sixteen-lane AVX-512 gathers lost too, as did this loop sixteen columns a step
// and an entry read once a run (packed and spread back by compress and expand): the loop is
// bound by its loads, and those forms add a longer chain or more moves. Reading each run's
// whole tile once and picking its texels by one byte permute (32 columns a step) won on one
// turned layer alone, but not in the suite's turning cartridges: they cross more tiles a step.
// A lane off the picture reads its wrapped texel and is cleared afterwards; a wrapping picture
// has none, and its loop leaves the bounds out. Groups of eight columns set in `skip`, or wholly
// off a picture that does not wrap, come out transparent without being read (a gather of the map
// entries alone measured slower too). With a `table` (kClear at index 0) the row comes out as
// colours into `colour`, each looked up while its index is at hand in a register: cheaper than
// looking the stacked pixels up afterwards.
template <bool Colours, bool Wrap>
PPU_AVX2 void affine_tiles_avx2(uint8_t* index, uint16_t* colour, const uint16_t* table, const uint8_t* vram,
                                const AffineWalk& w, const AffineTiles& t, uint32_t skip) {
    __m256i x, y, dx, dy;
    walk_lanes(w, &x, &y, &dx, &dy);
    const int32_t size = 1 << t.size_log2;
    const __m256i low = _mm256_set1_epi32(size - 1), texel_mask = _mm256_set1_epi32((size - 1) * 0x10001);
    // Per lane the texel (tx, ty) as two 16-bit halves, so that one multiply-add gives the
    // offset in the tile ((ty & 7) * 8 + (tx & 7)) and another the map entry's offset
    // ((ty >> 3) * tiles + (tx >> 3), below 0x4000).
    const __m256i in_tile = _mm256_set1_epi32(0x00080001), seven = _mm256_set1_epi16(7);
    const __m256i in_map = _mm256_set1_epi32(((size >> 3) << 16) | 1);
    const uint8_t* map = vram + t.screen;
    const uint8_t* chars = vram + t.chars;
    const __m128i clear = _mm_set1_epi16(int16_t(kClear));
    auto blank = [&](int c) {
        if constexpr (Colours)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(colour + c), clear);
        else
            std::memset(index + c, 0, 8);
    };
    for (int c = 0; c < kLineWidth; c += 8, x = _mm256_add_epi32(x, dx), y = _mm256_add_epi32(y, dy)) {
        if (skip & (1u << (c / 8))) {
            blank(c);
            continue;
        }
        __m256i valid = _mm256_set1_epi32(-1);
        if constexpr (!Wrap) {
            const __m256i tx = _mm256_srai_epi32(x, 8), ty = _mm256_srai_epi32(y, 8);
            valid = _mm256_cmpeq_epi32(_mm256_andnot_si256(low, _mm256_or_si256(tx, ty)), _mm256_setzero_si256());
            if (_mm256_testz_si256(valid, valid)) {  // all eight off the picture
                blank(c);
                continue;
            }
        }
        // Wrapped into the picture either way, so every lane reads inside VRAM: the largest map
        // (screen block 31, 128 x 128 tiles) ends below 0x13800, the last tile below 0x10000.
        const __m256i texel = _mm256_and_si256(
            _mm256_blend_epi16(_mm256_srli_epi32(x, 8), _mm256_slli_epi32(y, 8), 0xAA), texel_mask);
        const __m256i within = _mm256_madd_epi16(_mm256_and_si256(texel, seven), in_tile);
        const __m256i entry = _mm256_madd_epi16(_mm256_srli_epi16(texel, 3), in_map);
        // Per column its map entry's offset (low half) and its offset in the tile (high half),
        // summed in 64 bits so that no zero extension comes between.
        uint64_t at[8];
        lane_pairs(entry, within, at);
        auto texel_of = [&](int i) -> uint32_t { return chars[(at[i] >> 32) + (uint64_t(map[uint32_t(at[i])]) << 6)]; };
        // Stored one by one: putting them together in registers costs more.
        if constexpr (Colours)
            for (int i = 0; i < 8; ++i) colour[c + i] = table[texel_of(i)];
        else
            for (int i = 0; i < 8; ++i) index[c + i] = uint8_t(texel_of(i));
        if constexpr (!Wrap) {
            // Only a step across the picture's edge has columns off it to clear.
            const uint32_t off = ~uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(valid))) & 0xFF;
            for (uint32_t m = off; m; m &= m - 1) {
                if constexpr (Colours)
                    colour[c + __builtin_ctz(m)] = kClear;
                else
                    index[c + __builtin_ctz(m)] = 0;
            }
        }
    }
}

// A rotated or scaled bitmap row: palette indices (mode 4, 0 off the picture) or direct colours
// (modes 3 and 5, kClear off it) of the w x h picture at `base`. The points go in vectors, the
// texels are plain loads: gathers measured slower on the AMD processors measured. A column off
// the picture reads texel 0 and is cleared afterwards.
PPU_AVX2 void affine_bitmap_avx2(uint8_t* index, uint16_t* colour, const uint8_t* vram, const AffineWalk& w,
                                 uint32_t base, int32_t bw, int32_t bh) {
    __m256i x, y, dx, dy;
    walk_lanes(w, &x, &y, &dx, &dy);
    const __m256i width = _mm256_set1_epi32(bw);
    const uint8_t* picture = vram + base;
    for (int c = 0; c < kLineWidth; c += 8, x = _mm256_add_epi32(x, dx), y = _mm256_add_epi32(y, dy)) {
        const __m256i tx = _mm256_srai_epi32(x, 8), ty = _mm256_srai_epi32(y, 8);
        const __m256i valid = inside_picture(tx, ty, bw, bh);
        const uint32_t off = ~uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(valid))) & 0xFF;
        if (off == 0xFF) {
            if (index)
                std::memset(index + c, 0, 8);
            else
                std::fill(colour + c, colour + c + 8, kClear);
            continue;
        }
        uint64_t at[4];
        lane_pairs4(_mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(ty, width), tx), valid), at);
        if (index) {
            for (int k = 0; k < 4; ++k) {
                index[c + 2 * k] = picture[uint32_t(at[k])];
                index[c + 2 * k + 1] = picture[at[k] >> 32];
            }
            for (uint32_t m = off; m; m &= m - 1) index[c + __builtin_ctz(m)] = 0;
            continue;
        }
        // Bitmaps 3 and 5 lie wholly inside VRAM.
        for (int k = 0; k < 4; ++k) {
            colour[c + 2 * k] = uint16_t(rd16(picture + 2 * uint32_t(at[k])) & 0x7FFF);
            colour[c + 2 * k + 1] = uint16_t(rd16(picture + 2 * (at[k] >> 32)) & 0x7FFF);
        }
        for (uint32_t m = off; m; m &= m - 1) colour[c + __builtin_ctz(m)] = kClear;
    }
}

#define PPU_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

// A row of indices as colours through a 256-entry table (kClear at index 0), 32 a step in four
// two-register word permutes: far fewer instructions than a table read a column. Groups of
// eight columns set in `skip` come out kClear.
PPU_AVX512 void table_colours_avx512(uint16_t* colour, const uint8_t* index, const uint16_t* table, uint32_t skip) {
    __m512i part[8];
    for (int k = 0; k < 8; ++k) part[k] = _mm512_loadu_si512(table + 32 * k);
    const __m512i bit6 = _mm512_set1_epi16(0x40), bit7 = _mm512_set1_epi16(0x80);
    // Whole loads and stores, no masked ones: what reads the row next takes its colours
    // straight from the stores. The last step starts 32 columns from the end and draws 16 of
    // them again, alike.
    for (int step = 0; step < (kLineWidth + 31) / 32; ++step) {
        const int c = std::min(32 * step, kLineWidth - 32);
        // The step's four skip bits spread to their bytes.
        const uint32_t skipped = (((skip >> (c / 8)) & 15) * 0x204081u & 0x01010101u) * 0xFF;
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + c));
        const __m512i i = _mm512_cvtepu8_epi16(_mm256_maskz_mov_epi8(~skipped, bytes));
        const __mmask32 upper = _mm512_test_epi16_mask(i, bit6), top = _mm512_test_epi16_mask(i, bit7);
        const __m512i low = _mm512_mask_blend_epi16(upper, _mm512_permutex2var_epi16(part[0], i, part[1]),
                                                    _mm512_permutex2var_epi16(part[2], i, part[3]));
        const __m512i high = _mm512_mask_blend_epi16(upper, _mm512_permutex2var_epi16(part[4], i, part[5]),
                                                     _mm512_permutex2var_epi16(part[6], i, part[7]));
        _mm512_storeu_si512(colour + c, _mm512_mask_blend_epi16(top, low, high));
    }
}

// The first colours of a direct bitmap's row, bit 15 cleared, sixteen a step; returns how many
// (the rest left).
PPU_AVX2 int64_t picture_colours_avx2(uint16_t* out, const uint8_t* src, int64_t n) {
    const __m256i colour = _mm256_set1_epi16(0x7FFF);
    int64_t c = 0;
    for (; c + 16 <= n; c += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c),
                            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * c)), colour));
    return c;
}
#endif

// A row stepping one texel along x a column (neither turned nor scaled) reads like a text row:
// each tile it crosses once, its texel row as one 8-byte load, instead of two dependent reads a
// column. Groups set in `skip` come out transparent.
void unscaled_affine_row(uint8_t* index, uint16_t* colour, const uint16_t* table, const uint8_t* vram,
                         const AffineWalk& w, const AffineTiles& t, uint32_t skip) {
    constexpr uint32_t kEveryGroup = (1u << (kLineWidth / 8)) - 1;
    const int32_t size = 1 << t.size_log2, tiles = size >> 3;
    const int32_t ty = w.y >> 8, tx0 = w.x >> 8;
    if ((skip & kEveryGroup) == kEveryGroup || (!t.wrap && (ty < 0 || ty >= size))) {
        if (table)
            std::fill(colour, colour + kLineWidth, kClear);
        else
            std::memset(index, 0, kLineWidth);
        return;
    }
    const uint32_t row = uint32_t(ty & (size - 1));
    const uint8_t* map = vram + t.screen + (row >> 3) * uint32_t(tiles);
    const uint8_t* chars = vram + t.chars + (row & 7) * 8;
    // The tiles from the one column 0 lies in: 31 of them cover 240 columns from any offset.
    uint8_t texels[kLineWidth + 8];
    const int32_t first = tx0 >> 3;
    for (int k = 0; k < kLineWidth / 8 + 1; ++k) {
        int32_t column = first + k;
        if (t.wrap) column &= tiles - 1;
        uint64_t bytes = 0;
        // The largest map (screen block 31, 128 x 128 tiles) and tile rows stay inside VRAM.
        if (column >= 0 && column < tiles) std::memcpy(&bytes, chars + uint32_t(map[column]) * 64, 8);
        std::memcpy(texels + 8 * k, &bytes, 8);
    }
    const uint8_t* from = texels + (tx0 & 7);
    if (!table) {
        std::memcpy(index, from, kLineWidth);
        return;
    }
    for (int c = 0; c < kLineWidth; c += 8) {
        if (skip & (1u << (c / 8)))
            std::fill(colour + c, colour + c + 8, kClear);
        else
            for (int i = 0; i < 8; ++i) colour[c + i] = table[from[c + i]];
    }
}

// An affine row as palette indices into `index` (0 transparent), or with a `table` (kClear at
// index 0) as colours into `colour` (`index` may then be overwritten). Kept out of line:
// inlined, its baseline loop grows the line renderer that runs around it, which measured slower.
__attribute__((noinline)) void affine_tiles_line(uint8_t* index, uint16_t* colour, const uint16_t* table,
                                                 const uint8_t* vram, const AffineWalk& w, const AffineTiles& t,
                                                 bool wide, bool widest, uint32_t skip) {
    if (w.pa == 256 && w.pc == 0) {
#if defined(__x86_64__)
        if (widest && table && __builtin_popcount(skip) < 15) {
            unscaled_affine_row(index, colour, nullptr, vram, w, t, skip);
            table_colours_avx512(colour, index, table, skip);
            return;
        }
#endif
        unscaled_affine_row(index, colour, table, vram, w, t, skip);
        return;
    }
#if defined(__x86_64__)
    // Indices first, then their colours in one pass; with most groups skipped, looking up the
    // few it draws as it goes costs less than the pass over the whole row.
    if (widest && table && __builtin_popcount(skip) < 15) {
        if (t.wrap)
            affine_tiles_avx2<false, true>(index, colour, table, vram, w, t, skip);
        else
            affine_tiles_avx2<false, false>(index, colour, table, vram, w, t, skip);
        table_colours_avx512(colour, index, table, skip);
        return;
    }
    if (wide) {
        if (table && t.wrap)
            affine_tiles_avx2<true, true>(index, colour, table, vram, w, t, skip);
        else if (table)
            affine_tiles_avx2<true, false>(index, colour, table, vram, w, t, skip);
        else if (t.wrap)
            affine_tiles_avx2<false, true>(index, colour, table, vram, w, t, skip);
        else
            affine_tiles_avx2<false, false>(index, colour, table, vram, w, t, skip);
        return;
    }
#endif
    (void)skip;
    const int32_t s = 1 << t.size_log2;
    int32_t X = w.x, Y = w.y;
    for (int c = 0; c < kLineWidth; ++c, X += w.pa, Y += w.pc) {
        index[c] = 0;
        int32_t tx = X >> 8, ty = Y >> 8;
        if (t.wrap) {
            tx &= s - 1;
            ty &= s - 1;
        } else if (tx < 0 || ty < 0 || tx >= s || ty >= s) {
            continue;
        }
        // The largest map (screen block 31, 128 x 128 tiles) and tile offsets stay inside VRAM.
        const uint32_t maddr = t.screen + uint32_t(ty >> 3) * uint32_t(s / 8) + uint32_t(tx >> 3);
        index[c] = vram[t.chars + uint32_t(vram[maddr]) * 64 + uint32_t(ty & 7) * 8 + uint32_t(tx & 7)];
    }
    if (table)
        for (int c = 0; c < kLineWidth; ++c) colour[c] = table[index[c]];
}

// Affine background n's row as palette indices into `index`, or with a `table` as colours into
// `colour` (see affine_tiles_line). `skip`: groups of eight columns (bit g for columns 8g to
// 8g + 7) that may be left transparent.
void affine_line(uint8_t* index, uint16_t* colour, const uint16_t* table, int n, int line, const uint8_t* io,
                 const uint8_t* vram, const Mosaic& mosaic, bool wide, bool widest, uint32_t skip) {
    const uint32_t cnt = rd16(io + 0x08 + 2 * n);
    const uint32_t base = (n == 2) ? 0x20 : 0x30;
    const int32_t pa = int16_t(rd16(io + base)), pb = int16_t(rd16(io + base + 2));
    const int32_t pc = int16_t(rd16(io + base + 4)), pd = int16_t(rd16(io + base + 6));
    const bool mosaic_on = cnt & 0x40;
    const int32_t y_line = mosaic_on ? mosaic_snap(line, mosaic.bg_v) : line;
    const AffineWalk walk{sext28(rd32(io + base + 8) & 0x0FFFFFFF) + y_line * pb,
                          sext28(rd32(io + base + 12) & 0x0FFFFFFF) + y_line * pd, pa, pc};
    const AffineTiles tiles{7 + ((cnt >> 14) & 3), (cnt & 0x2000) != 0, ((cnt >> 8) & 31) * 0x800,
                            ((cnt >> 2) & 3) * 0x4000};
    // Mosaic columns copy from others, which a skipped group may hold.
    affine_tiles_line(index, colour, table, vram, walk, tiles, wide, widest, mosaic_on ? 0 : skip);
    if (!mosaic_on) return;
    if (table)
        mosaic_line(colour, mosaic.bg_h);
    else
        mosaic_line(index, mosaic.bg_h);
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
    AffineWalk walk() const { return AffineWalk{int32_t(X), int32_t(Y), int32_t(pa), int32_t(pc)}; }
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
void mode4_indices(uint8_t* index, const BitmapRow& b, const uint8_t* vram, bool wide) {
    const uint8_t* picture = vram + b.base;
    int64_t ty, tx0, from, to;
    if (!b.unscaled()) {
#if defined(__x86_64__)
        if (wide) {
            affine_bitmap_avx2(index, nullptr, vram, b.walk(), b.base, b.bw, b.bh);
            return;
        }
#endif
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

} // namespace

// A mode 4 row wholly inside the picture, unscaled and without mosaic, is read where it lies;
// any other is drawn into `index`.
const uint8_t* mode4_line(uint8_t* index, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                          const Mosaic& mosaic, bool wide) {
    const BitmapRow b(4, line, dispcnt, io, mosaic);
    int64_t ty, tx0, from, to;
    if (!b.mosaic_on && b.unscaled() && b.span(&ty, &tx0, &from, &to) && from == 0 && to == kLineWidth)
        return vram + b.base + ty * 240 + tx0;
    mode4_indices(index, b, vram, wide);
    if (b.mosaic_on) mosaic_line(index, mosaic.bg_h);
    return index;
}

namespace {

// `n` colours of a direct bitmap from `src`, bit 15 cleared.
void picture_colours(uint16_t* out, const uint8_t* src, int64_t n, bool wide) {
    int64_t c = 0;
#if defined(__x86_64__)
    if (wide) c = picture_colours_avx2(out, src, n);
#else
    (void)wide;
#endif
    for (; c < n; ++c) out[c] = uint16_t(rd16(src + c * 2) & 0x7FFF);
}

// The direct colours of a mode 3 or 5 row, kClear where off the picture.
void direct_bitmap_line(uint16_t* out, uint32_t mode, int line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                        const Mosaic& mosaic, bool wide) {
    const BitmapRow b(mode, line, dispcnt, io, mosaic);
    int64_t ty, tx0, from, to;
    if (b.unscaled()) {
        // Only the columns off the picture are cleared: mostly none.
        if (!b.span(&ty, &tx0, &from, &to)) from = to = 0;
        std::fill(out, out + from, kClear);
        // Bitmaps 3 and 5 lie wholly inside VRAM, so no texel needs the bounds check.
        if (from < to) picture_colours(out + from, vram + b.base + (ty * b.bw + tx0 + from) * 2, to - from, wide);
        std::fill(out + to, out + kLineWidth, kClear);
#if defined(__x86_64__)
    } else if (wide) {
        affine_bitmap_avx2(nullptr, out, vram, b.walk(), b.base, b.bw, b.bh);
#endif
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

} // namespace

bool colour_layers_pay(uint16_t dispcnt, const uint8_t* io, bool second_shows) {
#if defined(__x86_64__)
    const uint32_t mode = dispcnt & 7;
    if (mode > 2) return false;
    const uint32_t text = (dispcnt >> 8) & (mode == 0 ? 0xF : mode == 1 ? 0x3 : 0);
    if (!text) return true;
    if (!second_shows) return false;
    for (int n = 0; n < 4; ++n)
        if ((text >> n) & 1 && (rd16(io + 0x08 + 2 * n) & 0xC0)) return false;  // 256 colours or mosaic
    return true;
#else
    (void)dispcnt;
    (void)io;
    (void)second_shows;
    return false;
#endif
}

// One bit per group of eight columns (bit g for columns 8g to 8g + 7) whose eight column bits
// are all set, from one 16-bit word per 16 columns.
uint32_t whole_groups(const uint16_t* bits) {
    uint32_t g = 0;
    for (int i = 0; i < kLineWidth / 16; ++i) {
        if ((bits[i] & 0xFF) == 0xFF) g |= 1u << (2 * i);
        if ((bits[i] >> 8) == 0xFF) g |= 2u << (2 * i);
    }
    return g;
}

#if defined(__x86_64__)
// Bit i set where column c + i of a row is opaque and its window mask (null: no window) shows
// layer `bit`, for the 32 columns from c: a byte of the row per column, 0 transparent, or with
// `Colours` a 16-bit colour, kClear transparent.
template <bool Colours, class T>
PPU_AVX2 inline uint32_t shown_opaque32(const T* row, const uint8_t* mask, uint8_t bit, int c) {
    __m256i hidden;
    if constexpr (Colours) {
        const __m256i a = _mm256_srai_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + c)), 15);
        const __m256i b = _mm256_srai_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + c + 16)), 15);
        hidden = _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8);  // the packs go lane by lane
    } else {
        hidden = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + c)), _mm256_setzero_si256());
    }
    if (mask) {
        const __m256i shown = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + c)),
                                               _mm256_set1_epi8(char(bit)));
        hidden = _mm256_or_si256(hidden, _mm256_cmpeq_epi8(shown, _mm256_setzero_si256()));
    }
    return ~uint32_t(_mm256_movemask_epi8(hidden));
}

// The row's columns 32 at a time, the last 16 from an overlapping step.
constexpr int kLastStep32 = kLineWidth - 32;
static_assert(kLineWidth % 32 == 16, "seven steps of 32 columns and a last one of 16");

template <bool Colours, class T>
PPU_AVX2 void add_covered(uint16_t* bits, const T* row, const uint8_t* mask, uint8_t bit) {
    for (int c = 0; c < kLastStep32; c += 32) {
        const uint32_t m = shown_opaque32<Colours>(row, mask, bit, c);
        bits[c / 16] = uint16_t(bits[c / 16] | m);
        bits[c / 16 + 1] = uint16_t(bits[c / 16 + 1] | (m >> 16));
    }
    bits[kLineWidth / 16 - 1] = uint16_t(bits[kLineWidth / 16 - 1] | (shown_opaque32<Colours>(row, mask, bit, kLastStep32) >> 16));
}
#endif

// Columns where a shown, opaque pixel of a layer already drawn lies in front, one bit each. Only
// the AVX2 line paths keep them (PpuLineCache::wide_vectors).
struct CoveredColumns {
    uint16_t bits[kLineWidth / 16];  // cleared by the first add: most lines add none
    bool any = false;  // whether a layer was added: until then nothing is covered

    void start() {
        if (!any) std::memset(bits, 0, sizeof bits);
        any = true;
    }
    // `mask`: the row's window mask, null with no window on.
    void add(const uint8_t* index, const uint8_t* mask, uint8_t bit) {
        start();
#if defined(__x86_64__)
        add_covered<false>(bits, index, mask, bit);
#else
        for (int c = 0; c < kLineWidth; ++c)
            if (index[c] && (!mask || (mask[c] & bit))) bits[c / 16] = uint16_t(bits[c / 16] | (1u << (c % 16)));
#endif
    }
    // A layer drawn as colours: kClear (bit 15) is transparent.
    void add(const uint16_t* colour, const uint8_t* mask, uint8_t bit) {
        start();
#if defined(__x86_64__)
        add_covered<true>(bits, colour, mask, bit);
#else
        for (int c = 0; c < kLineWidth; ++c)
            if (!(colour[c] & kClear) && (!mask || (mask[c] & bit)))
                bits[c / 16] = uint16_t(bits[c / 16] | (1u << (c % 16)));
#endif
    }
    // One bit per group of eight columns wholly covered.
    uint32_t groups() const { return any ? whole_groups(bits) : 0; }
    bool every_column() const {
        if (!any) return false;
        for (uint16_t b : bits)
            if (b != 0xFFFF) return false;
        return true;
    }
};

// Whether a text row shows an opaque pixel of layer `bit` in every column (`mask` as for
// CoveredColumns; AVX2 only). The test stops at the first group of 32 columns with a gap, which
// on most lines is the first: cheaper than keeping which columns text layers cover, which
// rarely hides a whole layer.
#if defined(__x86_64__)
PPU_AVX2 bool text_covers_row(const uint8_t* index, const uint8_t* mask, uint8_t bit) {
    for (int c = 0; c < kLastStep32; c += 32)
        if (shown_opaque32<false>(index, mask, bit, c) != ~0u) return false;
    return shown_opaque32<false>(index, mask, bit, kLastStep32) == ~0u;
}
#else
bool text_covers_row(const uint8_t* index, const uint8_t* mask, uint8_t bit) {
    for (int c = 0; c < kLineWidth; ++c)
        if (!index[c] || (mask && !(mask[c] & bit))) return false;
    return true;
}
#endif

// The groups of eight columns where the window mask shows no pixel of layer `bit`.
uint32_t masked_out_groups(const uint8_t* mask, uint8_t bit) {
    uint16_t bits[kLineWidth / 16] = {};
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), layer = _mm_set1_epi8(char(bit));
    for (int c = 0; c < kLineWidth; c += 16) {
        const __m128i shown = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + c)), layer);
        bits[c / 16] = uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(shown, zero)));
    }
#else
    for (int c = 0; c < kLineWidth; ++c)
        if (!(mask[c] & bit)) bits[c / 16] = uint16_t(bits[c / 16] | (1u << (c % 16)));
#endif
    return whole_groups(bits);
}

// Draws the backgrounds the mode shows into L.bg (and, with `colours`, the text and affine
// layers into L.colour) and lists them front to back. With `hide_covered` (only the frontmost
// pixel of each column counts) every layer hides what lies behind it; under an alpha blend the
// layers that are not first targets do (only a first target shows the pixel behind it). An
// affine layer leaves out (as transparent) the groups of eight columns so covered and those the
// window hides it in, and a layer covered in every column is left out of the list.
int background_lines(LineBuffers& L, LineLayer* layers, int line, uint16_t dispcnt, const uint8_t* io,
                     const uint8_t* vram, const Mosaic& mosaic, bool wide, bool widest,
                     const ConvertedPalette* colours, bool hide_covered) {
    const uint32_t mode = dispcnt & 7;
    // Front to back by priority, then number: bit 4 * priority + n of `order` for each layer,
    // taken from the lowest (sorting the records themselves stalled on their copies).
    uint32_t order = 0;
    const uint32_t shown = (dispcnt >> 8) & mode_backgrounds(mode);
    for (uint32_t n = 0; n < 4; ++n)
        if ((shown >> n) & 1) order |= 1u << ((rd16(io + 0x08 + 2 * n) & 3) * 4 + n);
    int count = 0;
    for (; order; order &= order - 1) {
        const uint32_t k = uint32_t(__builtin_ctz(order)), n = k & 3;
        layers[count++] = LineLayer{nullptr, nullptr, int32_t((k >> 2) * 256 + 128 + (1u << n)), uint8_t(n),
                                    uint8_t(1 << n)};
    }
    const uint32_t bldcnt = rd16(io + 0x50);
    const uint32_t covering = !wide ? 0 : hide_covered ? 0xF : ((bldcnt >> 6) & 3) == 1 ? ~bldcnt & 0xF : 0;
    // Front to back, so what covers a layer is drawn before it. What covers is gathered from the
    // layers in front of an affine one (which skips the groups they cover) and from affine layers
    // (often opaque, hiding whole text layers behind them); among text layers alone it would cost
    // every line more than the rare wholly hidden layer saves, so a text layer only ends the
    // list where it covers the whole row.
    int last_affine = -1;
    for (int i = 0; i < count; ++i)
        if (mode == 2 || (mode == 1 && layers[i].layer == 2)) last_affine = i;
    CoveredColumns covered;
    const uint8_t* mask = (dispcnt & 0xE000) ? L.mask : nullptr;  // null: every layer shows everywhere
    for (int i = 0; i < count; ++i) {
        if (covered.every_column()) return i;
        LineLayer& layer = layers[i];
        const int n = layer.layer;
        uint8_t* index = L.bg[n] + kLineSlack;
        const uint8_t* indices = index;  // where the layer's palette indices are
        const bool text = mode == 0 || (mode == 1 && n < 2);
        const bool affine = mode == 1 || mode == 2;
        if (text) {
            const TextRow t = text_row(n, line, io, vram, mosaic);
            text_line_indices(index, t, vram, mosaic, wide);
#if defined(__x86_64__)
            if (colours) {
                layer.colour = L.colour[n] + kLineSlack;
                text_colours16_avx2(L.colour[n] + kLineSlack + t.first, index + t.first, t.entries, t.count,
                                    colours->bank_bytes);
            }
#endif
        } else if (affine) {
            // What the windows hide needs no texels either.
            uint32_t skip = covered.groups();
            if (wide && (dispcnt & 0xE000)) skip |= masked_out_groups(L.mask, layer.bit);
            if (colours) layer.colour = L.colour[n] + kLineSlack;
            affine_line(index, L.colour[n] + kLineSlack, colours ? colours->clear0 : nullptr, n, line, io, vram, mosaic,
                        wide, widest, skip);
        } else if (mode == 4) {
            indices = mode4_line(index, line, dispcnt, io, vram, mosaic, wide);
        } else {
            direct_bitmap_line(L.direct, mode, line, dispcnt, io, vram, mosaic, wide);
            layer.colour = L.direct;
        }
        if (!layer.colour) layer.index = indices;
        if (!(covering & layer.bit) || i + 1 == count) continue;
        if (text && text_covers_row(index, mask, layer.bit)) return i + 1;
        if (text && i >= last_affine) continue;
        if (affine && colours)
            covered.add(layer.colour, mask, layer.bit);
        else
            covered.add(indices, mask, layer.bit);
    }
    return count;
}

// One text background alone on its line, without objects, windows or effects: its tiles
// decode straight to output colours, the backdrop's at transparent texels.
void plain_text_line(uint8_t* row, PaletteCache& cache, int n, int line, const uint8_t* io, const uint8_t* vram,
                     const uint8_t* pal, const uint64_t* pal_count, const Mosaic& mosaic) {
    const ConvertedPalette& cp = converted_palette(cache, pal, pal_count);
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
                      const uint8_t* vram, const uint8_t* pal, const uint64_t* pal_count, const Mosaic& mosaic,
                      bool wide) {
    uint8_t buffer[kLineWidth];
    const uint8_t* index = mode4_line(buffer, line, dispcnt, io, vram, mosaic, wide);
    const uint32_t* palette_rgb = converted_palette(cache, pal, pal_count).rgb;
    for (int x = 0; x < kLineWidth; x += 4)
        store_packed4(row + 3 * x, palette_rgb[index[x]], palette_rgb[index[x + 1]], palette_rgb[index[x + 2]],
                      palette_rgb[index[x + 3]]);
}

} // namespace gba::ppu_render
