// The rows: the window masks, the colour effects and the composition of the layers into RGB888,
// and the three row renderers. The native 240-pixel row is drawn layer by layer into line
// buffers and composed in one pass. A per-pixel engine (window mask, two-deep layer stack of
// backdrop, backgrounds and objects, colour effects, RGB888 output) serves the extended view and
// the native rows under foreign presentation hooks; the extended-view hooks are compiled out of
// its native instance.
#include "gba/gba_ppu_render_internal.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gba {

void WindowVerticalLatch::advance(uint64_t line, const uint8_t* io) {
    constexpr uint32_t kLines = 228;  // a frame's line starts, VBlank's included
    const uint8_t top[2] = {io[0x45], io[0x47]}, bottom[2] = {io[0x44], io[0x46]};
    if (!known_) {
        const uint32_t v = uint32_t(line % kLines);
        flags_ = uint8_t((ppu_render::span_inside(top[0], bottom[0], v) ? 1 : 0) |
                         (ppu_render::span_inside(top[1], bottom[1], v) ? 2 : 0));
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

namespace ppu_render {

namespace {

void stack_start(Row& R) {
    const PpuLayerSlot lit{pal16(R.pal, 0), kBackdropKey, 5, uint8_t(R.first_bit(5)), uint8_t(R.second_bit(5)), 1, 0};
    PpuLayerSlot plain = lit;
    plain.first = 0;
    for (int c = 0; c < R.width; ++c) {
        R.under[c] = kEmptySlot;
        R.top[c] = (R.mask[c] & 0x20) ? lit : plain;
    }
}

// Whether any pixel of the row can come out of a colour effect. What changes is a
// semi-transparent object or a first target of the effect; a blend of either needs a second
// target under it, a brightness change a non-zero EVY. Otherwise every pixel is its top slot's
// colour.
bool effects_apply(uint16_t bldcnt, uint16_t bldy, bool any_semi) {
    const uint32_t effect = (bldcnt >> 6) & 3;
    if (!any_semi && (effect == 0 || (bldcnt & 0x3F) == 0)) return false;
    if (effect >= 2 && (bldy & 31) != 0) return true;
    return (bldcnt & 0x3F00) != 0 && (any_semi || effect == 1);
}

inline void write_plain(uint8_t* out, uint16_t colour) {
    out[0] = expand5(colour & 31);
    out[1] = expand5((colour >> 5) & 31);
    out[2] = expand5((colour >> 10) & 31);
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

// Columns [from, to) of a row, in whole groups of 16 where a pass runs over part of it.
struct Span {
    int from, to;
};

// Whether any column of group g (16g to 16g + 15) has the effects bit in its window mask.
inline bool effects_in_group(const uint8_t* mask, int g) {
#if defined(__x86_64__)
    // Shifted up two, bit 5 of each byte is its top bit, which the byte mask reads.
    return _mm_movemask_epi8(_mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 16 * g)), 2)) != 0;
#else
    for (int x = 16 * g; x < 16 * g + 16; ++x)
        if (mask[x] & 0x20) return true;
    return false;
#endif
}

// The columns whose window mask has the effects bit, widened to groups of 16; empty where none.
// Searched from both ends, so a line with effects at its ends (most) reads two groups.
Span effect_span(const uint8_t* mask) {
    static_assert(kLineWidth % 16 == 0, "a row is whole groups of 16");
    constexpr int kGroups = kLineWidth / 16;
    int first = 0;
    while (first < kGroups && !effects_in_group(mask, first)) ++first;
    if (first == kGroups) return Span{0, 0};
    int last = kGroups - 1;
    while (!effects_in_group(mask, last)) --last;
    return Span{16 * first, 16 * (last + 1)};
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

// The columns `span` of a row of BGR555 colours out as RGB888.
PPU_COMPOSE_PASS void write_colour_row(uint8_t* row, const uint16_t* colour, const Span& span) {
    uint32_t rgb[kLineWidth];
    for (int x = span.from; x < span.to; ++x) rgb[x] = packed_rgb(colour[x]);
    store_packed_row(row + 3 * span.from, rgb + span.from, span.to - span.from);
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
        *opaque = ones_if(int16_t(px) >= 0);
        return px;
    } else {
        const uint16_t px = layer.index[x];
        *opaque = ones_if(px != 0);
        return px;
    }
}

// Palette indices to colours one by one, what the compiler vectorises as far as it can.
struct ScalarLookup {
    PPU_COMPOSE_PASS static void resolve(uint16_t* v, const uint16_t* palette, const Span& span) {
        for (int x = span.from; x < span.to; ++x) v[x] = palette[v[x]];
    }
    PPU_COMPOSE_PASS static void resolve(uint16_t* a, uint16_t* b, const uint16_t* palette, const Span& span) {
        for (int x = span.from; x < span.to; ++x) {
            a[x] = palette[a[x]];
            b[x] = palette[b[x]];
        }
    }
};

// Stacked pixels to colours: palette indices through the background palette (the backdrop is
// index 0); direct colours stay.
template <bool Direct, class Lookup>
PPU_COMPOSE_PASS void resolve_colours(uint16_t* v, const uint16_t* palette, const Span& span) {
    if constexpr (!Direct) Lookup::resolve(v, palette, span);
}

template <bool Direct, class Lookup>
PPU_COMPOSE_PASS void resolve_colours(uint16_t* a, uint16_t* b, const uint16_t* palette, const Span& span) {
    if constexpr (!Direct) Lookup::resolve(a, b, palette, span);
}

// The N backgrounds stacked column by column, back to front: where one shows, the top pixel
// moves under it. N is fixed so the layers unroll inside one loop over the row, which keeps the
// stack in vector registers; selects written as masks keep it branch-free.
template <bool Direct, bool Masked, int N>
PPU_COMPOSE_PASS void stack_layers(TwoDeep& s, const LineLayer* layers, const uint16_t* mask, uint16_t backdrop,
                                   const Span& span) {
    // Copies, so the stores into the stack cannot be taken to change them.
    LineLayer layer[N > 0 ? N : 1];
    for (int i = 0; i < N; ++i) layer[i] = layers[i];
    for (int x = span.from; x < span.to; ++x) {
        uint16_t c0 = backdrop, c1 = backdrop;
        uint16_t k0 = uint16_t(kBackdropKey16), k1 = uint16_t(kNothingKey16);
        for (int i = N - 1; i >= 0; --i) {
            uint16_t shown;
            const uint16_t px = layer_pixel<Direct>(layer[i], x, &shown);
            if constexpr (Masked) shown = uint16_t(shown & any_bit(uint16_t(mask[x] & layer[i].bit)));
            // Tested by its sign, the mask takes one compare for the four selects, which
            // vectorise to byte blends where the processor has them.
            const bool on = int16_t(shown) < 0;
            c1 = on ? c0 : c1;
            k1 = on ? k0 : k1;
            c0 = on ? px : c0;
            k0 = on ? uint16_t(layer[i].key) : k0;
        }
        s.c0[x] = c0;
        s.c1[x] = c1;
        s.k0[x] = int16_t(k0);
        s.k1[x] = int16_t(k1);
    }
}

template <bool Direct, bool Masked>
PPU_COMPOSE_PASS void stack_layers(TwoDeep& s, const LineLayer* layers, int count, const uint16_t* mask, uint16_t backdrop,
                                   const Span& span) {
    switch (count) {
    case 0: stack_layers<Direct, Masked, 0>(s, layers, mask, backdrop, span); break;
    case 1: stack_layers<Direct, Masked, 1>(s, layers, mask, backdrop, span); break;
    case 2: stack_layers<Direct, Masked, 2>(s, layers, mask, backdrop, span); break;
    case 3: stack_layers<Direct, Masked, 3>(s, layers, mask, backdrop, span); break;
    default: stack_layers<Direct, Masked, 4>(s, layers, mask, backdrop, span); break;
    }
}

// The object line into the two frontmost pixels, then the colour effect on them; Kind is
// BLDCNT's effect field. Selects on 16-bit lanes, so the compiler vectorises it.
template <uint32_t Kind, bool Objects>
PPU_COMPOSE_PASS void finish_effects(uint16_t* out, const TwoDeep& s, const LineBuffers& L, const uint16_t* mask,
                                     const EffectRegs& e, uint16_t bldcnt, const Span& span) {
    const uint16_t firsts = bldcnt & 0x3F, seconds = (bldcnt >> 8) & 0x3F;
    const uint16_t eva = uint16_t(e.eva), evb = uint16_t(e.evb), evy = uint16_t(e.evy);
    const uint16_t bright = ones_if(e.bright);
    for (int x = span.from; x < span.to; ++x) {
        uint16_t c0 = s.c0[x], c1 = s.c1[x], b0 = s.k0[x] & 0x3F, b1 = s.k1[x] & 0x3F;
        uint16_t semi = 0, front = 0, behind = 0;
        if constexpr (Objects) {
            const int16_t ok = L.obj_key[x], ok2 = L.obj_key2[x], k0 = s.k0[x], k1 = s.k1[x];
            const uint16_t oc = L.obj_colour[x] & 0x7FFF;
            // In front: the top moves under the object, unless a second object lies between.
            // Behind the top: the object may still be the one under it.
            front = ones_if(ok < k0);
            behind = select16(front, ones_if(ok2 < k0), ones_if(ok < k1));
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
        // An object is second (or both) exactly where `behind` holds: no background key has
        // kObjectBit.
        const uint16_t semi_alpha = uint16_t(under_target & ~behind);
        uint16_t alpha = uint16_t(semi_on & semi_alpha);
        if constexpr (Kind == 1) alpha = uint16_t(alpha | (~semi_on & first & under_target & ~(front & behind)));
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
                                     const LineScene& S, const Span& span) {
    if (S.objects)
        finish_effects<Kind, true>(out, s, L, mask, S.effects, S.bldcnt, span);
    else
        finish_effects<Kind, false>(out, s, L, mask, S.effects, S.bldcnt, span);
}

// The two frontmost pixels of every column of the span, then the colour effect on them.
template <bool Direct, class Lookup>
PPU_COMPOSE_PASS void compose_effects(uint16_t* out, const LineBuffers& L, const LineScene& S, bool masked,
                                      const Span& span) {
    TwoDeep s;
    uint16_t mask[kLineWidth];
    for (int x = span.from; x < span.to; ++x) mask[x] = L.mask[x];
    const uint16_t backdrop = Direct ? S.backdrop : 0;
    if (masked)
        stack_layers<Direct, true>(s, S.layers, S.count, mask, backdrop, span);
    else
        stack_layers<Direct, false>(s, S.layers, S.count, mask, backdrop, span);
    // The second pixel's colour shows only in a blend whose top is a first-target background
    // (under an object in front it is the top's own colour): without one its palette lookups
    // are left out.
    uint16_t shown_bits = 0;
    for (int i = 0; i < S.count; ++i) shown_bits = uint16_t(shown_bits | S.layers[i].bit);
    if (S.effects.effect == 1 && (S.bldcnt & shown_bits))
        resolve_colours<Direct, Lookup>(s.c0, s.c1, S.palette, span);
    else
        resolve_colours<Direct, Lookup>(s.c0, S.palette, span);
    switch (S.effects.effect) {
    case 0: finish_effects<0>(out, s, L, mask, S, span); break;
    case 1: finish_effects<1>(out, s, L, mask, S, span); break;
    case 2: finish_effects<2>(out, s, L, mask, S, span); break;
    default: finish_effects<3>(out, s, L, mask, S, span); break;
    }
}

// The N backgrounds painted column by column, back to front, each pixel over what lies behind
// it: a plain select, and the key of what shows where objects are to be merged.
template <bool Direct, bool Masked, bool Keys, int N>
PPU_COMPOSE_PASS void paint_layers(uint16_t* value, uint16_t* key, const LineLayer* layers, const uint8_t* mask,
                                   uint16_t backdrop, const Span& span) {
    LineLayer layer[N > 0 ? N : 1];
    for (int i = 0; i < N; ++i) layer[i] = layers[i];
    for (int x = span.from; x < span.to; ++x) {
        uint16_t v = backdrop, k = uint16_t(kBackdropKey16);
        for (int i = N - 1; i >= 0; --i) {
            uint16_t shown;
            const uint16_t px = layer_pixel<Direct>(layer[i], x, &shown);
            if constexpr (Masked) shown = uint16_t(shown & any_bit(uint16_t(mask[x] & layer[i].bit)));
            const bool on = int16_t(shown) < 0;  // as in stack_layers
            v = on ? px : v;
            if constexpr (Keys) k = on ? uint16_t(layer[i].key) : k;
        }
        value[x] = v;
        if constexpr (Keys) key[x] = k;
    }
}

template <bool Direct, bool Masked, bool Keys>
PPU_COMPOSE_PASS void paint_layers(uint16_t* value, uint16_t* key, const LineScene& S, const uint8_t* mask,
                                   const Span& span) {
    const uint16_t backdrop = Direct ? S.backdrop : 0;
    switch (S.count) {
    case 0: paint_layers<Direct, Masked, Keys, 0>(value, key, S.layers, mask, backdrop, span); break;
    case 1: paint_layers<Direct, Masked, Keys, 1>(value, key, S.layers, mask, backdrop, span); break;
    case 2: paint_layers<Direct, Masked, Keys, 2>(value, key, S.layers, mask, backdrop, span); break;
    case 3: paint_layers<Direct, Masked, Keys, 3>(value, key, S.layers, mask, backdrop, span); break;
    default: paint_layers<Direct, Masked, Keys, 4>(value, key, S.layers, mask, backdrop, span); break;
    }
}

// No colour effect can show: every column is its frontmost pixel. The backgrounds are painted
// back to front, and an object pixel replaces the result where its key is the smaller.
template <bool Direct, bool Masked, class Lookup>
PPU_COMPOSE_PASS void compose_plain(uint16_t* colour, const LineBuffers& L, const LineScene& S, const Span& span) {
    uint16_t key[kLineWidth];
    if (!S.objects) {
        paint_layers<Direct, Masked, false>(colour, key, S, L.mask, span);
        resolve_colours<Direct, Lookup>(colour, S.palette, span);
    } else {
        paint_layers<Direct, Masked, true>(colour, key, S, L.mask, span);
        resolve_colours<Direct, Lookup>(colour, S.palette, span);
        for (int x = span.from; x < span.to; ++x)
            colour[x] = select16(ones_if(L.obj_key[x] < int16_t(key[x])), L.obj_colour[x] & 0x7FFF, colour[x]);
    }
}

template <bool Direct, class Lookup>
PPU_COMPOSE_PASS void compose_plain(uint16_t* colour, const LineBuffers& L, const LineScene& S, bool masked,
                                    const Span& span) {
    if (span.from >= span.to) return;
    if (masked)
        compose_plain<Direct, true, Lookup>(colour, L, S, span);
    else
        compose_plain<Direct, false, Lookup>(colour, L, S, span);
}

// The BGR555 colours of the columns `need` of the row: the colour effect over those it may
// reach, the frontmost pixels alone elsewhere.
template <bool Direct, class Lookup>
PPU_COMPOSE_PASS void compose(uint16_t* colour, const LineBuffers& L, const LineScene& S, const Span& effects,
                              const Span& need, bool masked) {
    const Span fx{std::max(effects.from, need.from), std::min(effects.to, need.to)};
    const bool whole = need.from == 0 && need.to == kLineWidth;
    if (fx.from >= fx.to) {
        // A whole row, the common case, with bounds the compiler sees: its loops unroll.
        if (whole)
            compose_plain<Direct, Lookup>(colour, L, S, masked, Span{0, kLineWidth});
        else
            compose_plain<Direct, Lookup>(colour, L, S, masked, need);
        return;
    }
    compose_plain<Direct, Lookup>(colour, L, S, masked, Span{need.from, fx.from});
    compose_effects<Direct, Lookup>(colour, L, S, masked, fx);
    compose_plain<Direct, Lookup>(colour, L, S, masked, Span{fx.to, need.to});
}

// The row composed into BGR555 colours, then out as RGB888 by `Out::write`.
template <bool Direct, class Lookup, class Out>
PPU_COMPOSE_PASS void compose_out(uint8_t* row, const LineBuffers& L, const LineScene& S, const Span& effects,
                                  const Span& need, bool masked) {
    uint16_t colour[kLineWidth];
    compose<Direct, Lookup>(colour, L, S, effects, need, masked);
    // A whole row with bounds the compiler sees.
    if (need.from == 0 && need.to == kLineWidth)
        Out::write(row, colour, Span{0, kLineWidth});
    else
        Out::write(row, colour, need);
}

struct BaselineOut {
    PPU_COMPOSE_PASS static void write(uint8_t* row, const uint16_t* colour, const Span& span) {
        write_colour_row(row, colour, span);
    }
};

template <bool Direct>
void compose_baseline(uint8_t* row, const LineBuffers& L, const LineScene& S, const Span& effects, const Span& need,
                      bool masked) {
    compose_out<Direct, ScalarLookup, BaselineOut>(row, L, S, effects, need, masked);
}

#if defined(__x86_64__)
// Sixteen BGR555 colours as 48 output bytes, in 16-bit lanes: R and G side by side in one lane,
// B in another, interleaved into 4-byte pixels and packed to 3 by one byte shuffle per lane.
// Each channel widens as expand5 does, c * 33 / 4, by one high multiply of the channel at the
// bits it has in the lane (or shifted to the top). Each 16-byte store runs 4 bytes into the next
// four pixels, which the next store (or the next group) puts right; `last` keeps the final store
// inside the row.
__attribute__((target("avx2"))) inline void store_colours16(uint8_t* out, __m256i c, bool last) {
    const __m256i r = _mm256_mulhi_epu16(_mm256_slli_epi16(c, 11), _mm256_set1_epi16(33 << 3));
    const __m256i g = _mm256_slli_epi16(
        _mm256_mulhi_epu16(_mm256_and_si256(c, _mm256_set1_epi16(0x03E0)), _mm256_set1_epi16(33 << 9)), 8);
    const __m256i b = _mm256_mulhi_epu16(_mm256_and_si256(c, _mm256_set1_epi16(0x7C00)), _mm256_set1_epi16(33 << 4));
    const __m256i rg = _mm256_or_si256(r, g);
    const __m256i drop_top = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15, 0, 1, 2, 4, 5, 6,
                                              8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
    // Pixels 0-3 and 8-11, then 4-7 and 12-15, one 128-bit lane each.
    const __m256i lo = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(rg, b), drop_top);
    const __m256i hi = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(rg, b), drop_top);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_castsi256_si128(hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(lo, 1));
    const __m128i tail = _mm256_extracti128_si256(hi, 1);
    if (!last) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36), tail);
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 36), tail);
    const uint32_t end = uint32_t(_mm_extract_epi32(tail, 2));
    std::memcpy(out + 44, &end, 4);
}

// The columns `span` of a row of BGR555 colours out as RGB888, sixteen pixels a step; the
// four bytes past the span may be written too, nothing past the row.
__attribute__((target("avx2"))) inline void write_colour_row_shuffled(uint8_t* row, const uint16_t* colour,
                                                                      const Span& span) {
    static_assert(kLineWidth % 16 == 0, "rows go out sixteen pixels at a time");
    // The row's last group apart, so the loop's stores need no test.
    const int end = span.to == kLineWidth ? span.to - 16 : span.to;
    for (int x = span.from; x < end; x += 16)
        store_colours16(row + 3 * x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colour + x)), false);
    if (end < span.to && span.from <= end)
        store_colours16(row + 3 * end, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colour + end)), true);
}

struct Avx2Out {
    __attribute__((target("avx2"))) static void write(uint8_t* row, const uint16_t* colour, const Span& span) {
        write_colour_row_shuffled(row, colour, span);
    }
};

template <bool Direct>
__attribute__((target("avx2"))) void compose_avx2(uint8_t* row, const LineBuffers& L, const LineScene& S,
                                                  const Span& effects, const Span& need, bool masked) {
    compose_out<Direct, ScalarLookup, Avx2Out>(row, L, S, effects, need, masked);
}

#define PPU_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

// Where the output bytes of 32 pixels take their bits from, as two 64-byte halves. Each 8-byte
// group of the output gets the (up to four) pixels it holds into its 64-bit lane, each pixel in
// a 16-bit slot; a byte then takes the 8 bits of its lane from 3 below its channel's five up,
// whose top five are the channel (expand5's shift left) and whose low three are left for the
// channel's top three.
struct Rgb888Fields {
    alignas(64) uint16_t spread[2][32];  // the pixel in each slot
    alignas(64) uint8_t field[2][64];    // the first bit each byte takes from its lane
};

constexpr Rgb888Fields rgb888_fields() {
    Rgb888Fields f{};
    for (int half = 0; half < 2; ++half) {
        for (int q = 0; q < 8; ++q) {
            const int first = (8 * (8 * half + q)) / 3;  // the first pixel of the group
            for (int slot = 0; slot < 4; ++slot) f.spread[half][4 * q + slot] = uint16_t(std::min(first + slot, 31));
            for (int b = 0; b < 8; ++b) {
                const int at = 64 * half + 8 * q + b, slot = at / 3 - first;
                f.field[half][8 * q + b] = uint8_t((16 * slot + 5 * (at % 3) - 3) & 63);
            }
        }
    }
    return f;
}

constexpr Rgb888Fields kRgb888Fields = rgb888_fields();

// Thirty-two BGR555 colours as the 64 output bytes of half 0, or the 32 of half 1 (in the low
// half of the register).
PPU_AVX512 inline __m512i rgb888_half(__m512i colours, int half) {
    const __m512i lanes = _mm512_permutexvar_epi16(_mm512_load_si512(kRgb888Fields.spread[half]), colours);
    // (The masked forms: GCC 12's plain ones start from an undefined register it then warns of.)
    const __m512i bits =
        _mm512_maskz_multishift_epi64_epi8(~__mmask64(0), _mm512_load_si512(kRgb888Fields.field[half]), lanes);
    // Each byte's low three bits from its own top three: a 16-bit shift by 5 moves no bit across
    // the byte boundary into them. 0xE4: the top five ? bits : shifted.
    return _mm512_ternarylogic_epi32(bits, _mm512_srli_epi16(bits, 5), _mm512_set1_epi8(int8_t(0xF8)), 0xE4);
}

// Thirty-two BGR555 colours out as 96 bytes of RGB888, or the first sixteen as 48 (`half`).
PPU_AVX512 inline void store_rgb888(uint8_t* out, __m512i c, bool half) {
    if (half) {
        _mm512_mask_storeu_epi8(out, 0xFFFFFFFFFFFFull, rgb888_half(c, 0));
        return;
    }
    _mm512_storeu_si512(out, rgb888_half(c, 0));
    _mm512_mask_storeu_epi8(out + 64, 0xFFFFFFFFull, rgb888_half(c, 1));
}

// The columns `span` of a row of BGR555 colours out as RGB888, 32 pixels a step and a last 16
// where the span ends on one; nothing past the span is written.
PPU_AVX512 inline void write_colour_row_avx512(uint8_t* row, const uint16_t* colour, const Span& span) {
    int x = span.from;
    for (; x + 32 <= span.to; x += 32) store_rgb888(row + 3 * x, _mm512_loadu_si512(colour + x), false);
    if (x < span.to) store_rgb888(row + 3 * x, _mm512_maskz_loadu_epi16(0xFFFF, colour + x), true);
}

// Palette indices to colours 32 at a time: the 256 colours in eight registers, each index's
// low six bits choosing among 64 of them and its top two between the four choices.
struct Avx512Lookup {
    struct Palette {
        __m512i p[8];
        PPU_AVX512 explicit Palette(const uint16_t* palette) {
            for (int i = 0; i < 8; ++i) p[i] = _mm512_loadu_si512(palette + 32 * i);
        }
        PPU_AVX512 __m512i operator()(__m512i index) const {
            const __m512i a = _mm512_permutex2var_epi16(p[0], index, p[1]);
            const __m512i b = _mm512_permutex2var_epi16(p[2], index, p[3]);
            const __m512i c = _mm512_permutex2var_epi16(p[4], index, p[5]);
            const __m512i d = _mm512_permutex2var_epi16(p[6], index, p[7]);
            const __mmask32 upper = _mm512_test_epi16_mask(index, _mm512_set1_epi16(64));
            const __mmask32 high = _mm512_test_epi16_mask(index, _mm512_set1_epi16(128));
            return _mm512_mask_blend_epi16(high, _mm512_mask_blend_epi16(upper, a, b), _mm512_mask_blend_epi16(upper, c, d));
        }
    };
    // The span's columns in steps of 32, the last one masked to what is left of it.
    PPU_AVX512 static __mmask32 step_mask(int x, const Span& span) {
        const int left = span.to - x;
        return left >= 32 ? ~__mmask32(0) : __mmask32((1u << left) - 1);
    }
    PPU_AVX512 static void resolve(uint16_t* v, const uint16_t* palette, const Span& span) {
        const Palette pal(palette);
        for (int x = span.from; x < span.to; x += 32) {
            const __mmask32 m = step_mask(x, span);
            _mm512_mask_storeu_epi16(v + x, m, pal(_mm512_maskz_loadu_epi16(m, v + x)));
        }
    }
    PPU_AVX512 static void resolve(uint16_t* a, uint16_t* b, const uint16_t* palette, const Span& span) {
        const Palette pal(palette);
        for (int x = span.from; x < span.to; x += 32) {
            const __mmask32 m = step_mask(x, span);
            _mm512_mask_storeu_epi16(a + x, m, pal(_mm512_maskz_loadu_epi16(m, a + x)));
            _mm512_mask_storeu_epi16(b + x, m, pal(_mm512_maskz_loadu_epi16(m, b + x)));
        }
    }
};

struct Avx512Out {
    PPU_AVX512 static void write(uint8_t* row, const uint16_t* colour, const Span& span) {
        write_colour_row_avx512(row, colour, span);
    }
};

// Mode 4 alone on its line (see plain_mode4_line) in one pass: 32 indices a step looked up
// in registers and out as RGB888, where the scalar form loads each pixel's colour alone.
PPU_AVX512 void plain_mode4_avx512(uint8_t* row, const uint8_t* index, const uint16_t* colours) {
    static_assert(kLineWidth % 32 == 16, "seven steps of 32 columns and a last one of 16");
    const Avx512Lookup::Palette pal(colours);
    int x = 0;
    for (; x + 32 <= kLineWidth; x += 32)
        store_rgb888(row + 3 * x, pal(_mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + x)))), false);
    store_rgb888(row + 3 * x, pal(_mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(0xFFFF, index + x))), true);
}

template <bool Direct>
PPU_AVX512 void compose_avx512(uint8_t* row, const LineBuffers& L, const LineScene& S, const Span& effects,
                               const Span& need, bool masked) {
    compose_out<Direct, Avx512Lookup, Avx512Out>(row, L, S, effects, need, masked);
}
#endif

template <bool Direct>
void compose_row(uint8_t* row, const LineBuffers& L, const LineScene& S, const Span& effects, const Span& need,
                 bool masked, bool wide, bool widest) {
#if defined(__x86_64__)
    if (widest) {
        compose_avx512<Direct>(row, L, S, effects, need, masked);
        return;
    }
    if (wide) {
        compose_avx2<Direct>(row, L, S, effects, need, masked);
        return;
    }
#endif
    compose_baseline<Direct>(row, L, S, effects, need, masked);
}

// `need`: the columns that must come out right; the others may be left or drawn.
void render_line_buffers(PpuLineCache& cache, uint8_t* row, uint32_t line, uint16_t dispcnt, const uint8_t* io,
                         const uint8_t* vram, const uint8_t* oam, const uint8_t* palette, uint8_t window_v,
                         const Span& need) {
    PpuLineCache::Tables& T = cache.tables();
    const uint16_t bldcnt = uint16_t(rd16(io + 0x50)), bldy = uint16_t(rd16(io + 0x54));
    // A frame's first line compares the bytes whatever the counts say: tools and tests set the
    // memories in place, between frames.
    const uint64_t* pal_count = line ? cache.palette_count(palette) : nullptr;
    const uint64_t* oam_count = line ? cache.oam_count(oam) : nullptr;
    // Looked up once for the line: checking the cache may compare all of object memory.
    const ObjectLines* lines = (dispcnt & 0x9000) ? &object_lines(T.objects, oam, dispcnt & 7, oam_count) : nullptr;
    // A line no object reaches is drawn as if objects were off.
    const bool objects = (dispcnt & 0x1000) && (lines->drawn[line][0] | lines->drawn[line][1]);
    const bool windows = dispcnt & 0xE000;
    const Mosaic mosaic(rd16(io + 0x4C));
    if (!objects && !windows && !effects_apply(bldcnt, bldy, false)) {
        const uint32_t mode = dispcnt & 7, shown = dispcnt & 0x0F00;
        if (mode == 4 && (shown & 0x0400)) {
#if defined(__x86_64__)
            if (cache.widest_vectors()) {
                uint8_t buffer[kLineWidth];
                const uint8_t* index = mode4_line(buffer, int(line), dispcnt, io, vram, mosaic, true);
                plain_mode4_avx512(row, index, converted_palette(T.palette, palette, pal_count).colour);
                return;
            }
#endif
            plain_mode4_line(row, T.palette, int(line), dispcnt, io, vram, palette, pal_count, mosaic, cache.wide_vectors());
            return;
        }
        // A single background of mode 0, or BG0 or BG1 alone in mode 1 (its BG2 is affine).
        const bool single = shown && !(shown & (shown - 1));
        const int n = __builtin_ctz(shown | 0x1000) - 8;
        if (single && (mode == 0 || (mode == 1 && n < 2))) {
            plain_text_line(row, T.palette, n, int(line), io, vram, palette, pal_count, mosaic);
            return;
        }
    }
    LineBuffers L;
    Windows win;  // with none on, what it holds by default
    if (windows) win.setup(dispcnt, io, int(line), window_v);
    if (dispcnt & 0x8000) {
        std::memset(L.coverage, 0, sizeof L.coverage);
        object_window_line(L.coverage, *lines, int(line), dispcnt, vram, oam, cache.wide_vectors());
    }
    window_line(win, L.coverage, L.mask);
    std::memset(L.mask + kLineWidth, 0, kMergeSlack);
    const ConvertedPalette& converted = converted_palette(T.palette, palette, pal_count);
    // An alpha blend over first-target backgrounds reads both frontmost pixels' colours: with
    // AVX2 the layers may come as colours, which takes those lookups after stacking away.
    const uint32_t mode = dispcnt & 7;
    const uint16_t shown = uint16_t((dispcnt >> 8) & mode_backgrounds(mode));
    // A window may keep the effects off part of the line, or all of it.
    const Span effect_columns = windows ? effect_span(L.mask) : Span{0, kLineWidth};
    const bool second_shows = effect_columns.from < effect_columns.to && ((bldcnt >> 6) & 3) == 1 && (bldcnt & shown) && (bldcnt & 0x3F00);
    const bool as_colours = cache.wide_vectors() && colour_layers_pay(dispcnt, io, second_shows);
    // Without such a blend only each column's frontmost background pixel counts (objects are
    // ordered against it alone): what lies wholly behind the layers in front may be skipped.
    LineLayer layers[4];
    const int count = background_lines(L, layers, int(line), dispcnt, io, vram, mosaic, cache.wide_vectors(),
                                       cache.widest_vectors(), as_colours ? &converted : nullptr, cache.wide_vectors() && !second_shows);
    if (objects)
        object_line(L, T, *lines, int(line), dispcnt, vram, oam, palette, pal_count, mosaic, windows, cache.wide_vectors());
    const LineScene scene{layers, count, objects, pal16(palette, 0), converted.colour, bldcnt,
                          EffectRegs(bldcnt, uint16_t(rd16(io + 0x52)), bldy)};
    // A first target the line does not draw (left out, or hidden behind the layers in front)
    // changes no pixel.
    uint16_t present = uint16_t(0xFFE0 | (objects ? 0x10 : 0));
    for (int i = 0; i < count; ++i) present = uint16_t(present | layers[i].bit);
    const bool effects = effects_apply(uint16_t(bldcnt & present), bldy, L.any_semi);
    const Span span = effects ? effect_columns : Span{0, 0};
    if (mode == 3 || mode == 5 || as_colours)
        compose_row<true>(row, L, scene, span, need, windows, cache.wide_vectors(), cache.widest_vectors());
    else
        compose_row<false>(row, L, scene, span, need, windows, cache.wide_vectors(), cache.widest_vectors());
}

} // namespace

} // namespace ppu_render

using namespace ppu_render;

PpuLineCache::PpuLineCache() : tables_(std::make_unique<Tables>()) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    wide_supported_ = __builtin_cpu_supports("avx2");
    widest_supported_ = wide_supported_ && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
#endif
    wide_ = wide_supported_;
    widest_ = widest_supported_;
}

PpuLineCache::~PpuLineCache() = default;

void PpuLineCache::allow_wide_vectors(bool allowed) {
    wide_ = allowed && wide_supported_;
    widest_ = wide_ && widest_allowed_ && widest_supported_;
}

void PpuLineCache::allow_widest_vectors(bool allowed) {
    widest_allowed_ = allowed;
    widest_ = wide_ && allowed && widest_supported_;
}

void ppu_write_color(uint8_t* out, const PpuLayerSlot& t, const PpuLayerSlot& u, uint16_t bldcnt, uint16_t bldalpha,
                     uint16_t bldy) {
    const EffectRegs e(bldcnt, bldalpha, bldy);
    write_plain(out, effect_colour(e, t.colour, t.layer, t.first, t.layer == 4 && t.semi && t.first, u.colour, u.layer,
                                   u.valid && u.second));
}

void render_scanline_internal(PpuLineCache& cache, uint8_t* out, uint32_t line, uint16_t dispcnt, const uint8_t* io,
                              const uint8_t* vram, const uint8_t* oam, const uint8_t* palette, uint8_t window_v,
                              const PpuHooks& hooks, uint32_t from, uint32_t to) {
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
    // Composed in whole groups of 16 columns.
    const int first = int(std::min<uint32_t>(from, kScreenWidth)) & ~15;
    const int end = std::min(kLineWidth, (int(std::min<uint32_t>(to, kScreenWidth)) + 15) & ~15);
    if (first >= end) return;
    render_line_buffers(cache, row, line, dispcnt, io, vram, oam, palette, window_v, Span{first, end});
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
    background_pass<false>(R, true);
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
    background_pass<true>(R, onscreen);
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
