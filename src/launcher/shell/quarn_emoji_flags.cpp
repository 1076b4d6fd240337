// National flags from a sprite sheet of 26 x 26 cells, scaled with an alpha-weighted box filter.
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/shell/quarn_emoji.h"

namespace tolvane::launcher {

namespace {

// Cuts national flags out of a square grid indexed by two letters and scales them to a requested
// height. Loading decodes the picture to RGBA, checks that it divides into the grid and records
// which cells contain a visible pixel. Later lookups use that record, so an empty cell counts as
// no flag and the caller can turn to the font. The sheet is passed in by the caller and only the
// loader changes it; rendering reads it and returns a fresh malloc image that the caller frees.
int letter(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    return -1;
}

} // namespace

extern "C" {

int quarn_emoji_flags_load(QuarnFlagSheet* sheet, const char* path) {
    if (!sheet || !path || !*path) return 0;
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path, &w, &h, &n, 4);
    if (!px) return 0;
    // Cell sizes are whole pixels, so both sides must be multiples of 26: 1664 x 1248 gives cells
    // of 64 x 48, while 1665 is refused.
    if (w < 26 || h < 26 || w % 26 || h % 26) {
        stbi_image_free(px); // the sheet loaded before stays
        return 0;
    }
    // Built in a local and moved over at the end, so the caller's sheet changes only once
    // everything has succeeded.
    QuarnFlagSheet s;
    s.width = w;
    s.height = h;
    s.cw = w / 26;
    s.ch = h / 26;
    s.rgba.assign(px, px + std::size_t(w) * std::size_t(h) * 4);
    stbi_image_free(px);
    for (int r = 0; r < 26; ++r)
        for (int c = 0; c < 26; ++c) {
            // A cell holds a flag as soon as one pixel has alpha above 0; the loops stop at the
            // first one found.
            bool any = false;
            for (int y = r * s.ch; y < (r + 1) * s.ch && !any; ++y)
                for (int x = c * s.cw; x < (c + 1) * s.cw && !any; ++x)
                    any = s.rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + 3] != 0;
            s.present[r][c] = any;
        }
    s.loaded = true;
    *sheet = std::move(s);
    return 1;
}

int quarn_emoji_flags_available(const QuarnFlagSheet* sheet) { return sheet && sheet->loaded ? 1 : 0; }

int quarn_emoji_flags_has(const QuarnFlagSheet* sheet, char a, char b) {
    const int r = letter(a), c = letter(b);
    // The row and column checks come before the array access, because letter gives -1 for anything
    // but a letter.
    return quarn_emoji_flags_available(sheet) && r >= 0 && c >= 0 && sheet->present[r][c] ? 1 : 0;
}

int quarn_emoji_flags_code(const char* text, std::size_t length, char* a, char* b) {
    if (!text || length != 8) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < 2; ++i) {
        const unsigned char* q = p + i * 4;
        // F0 9F 87 A6 to F0 9F 87 BF are the UTF-8 forms of the 26 indicators, so the last byte
        // alone gives the letter: A9 - A6 = 3 is 'D'.
        if (q[0] != 0xF0 || q[1] != 0x9F || q[2] != 0x87 || q[3] < 0xA6 || q[3] > 0xBF) return 0;
    }
    if (a) *a = char('A' + (p[3] - 0xA6));
    if (b) *b = char('A' + (p[7] - 0xA6));
    return 1;
}

int quarn_emoji_flags_render(const QuarnFlagSheet* sheet, char a, char b, int32_t pixel_height, QuarnEmojiImage* out) {
    if (!out || !quarn_emoji_flags_has(sheet, a, b) || pixel_height <= 0) return 0;
    const QuarnFlagSheet& s = *sheet;
    const int H = pixel_height;
    // The width follows the cell's proportions, rounded: a 64 x 48 cell at height 24 becomes 32
    // wide.
    const int W = int(double(s.cw) * H / s.ch + 0.5);
    if (W <= 0) return 0;
    unsigned char* img = static_cast<unsigned char*>(std::malloc(std::size_t(W) * std::size_t(H) * 4));
    if (!img) return 0;
    const int ox = letter(b) * s.cw, oy = letter(a) * s.ch;
    // Maps output pixel i to source pixels lo up to but not including hi. Shrinking 48 rows to 24,
    // row 1 covers 2 and 3; enlarging to 96, lo + 1 still gives it one source row.
    auto span = [](int i, int cell, int out, int* lo, int* hi) {
        *lo = int(std::floor(double(i) * cell / out));
        *hi = std::max(*lo + 1, int(std::floor(double(i + 1) * cell / out)));
        if (*lo > cell) *lo = cell;
        if (*hi > cell) *hi = cell;
    };
    for (int y = 0; y < H; ++y) {
        int y0, y1;
        span(y, s.ch, H, &y0, &y1);
        for (int x = 0; x < W; ++x) {
            int x0, x1;
            span(x, s.cw, W, &x0, &x1);
            double sr = 0, sg = 0, sb = 0, sw = 0;
            int count = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const unsigned char* p =
                        &s.rgba[(std::size_t(oy + sy) * std::size_t(s.width) + std::size_t(ox + sx)) * 4];
                    // Weighting colour by alpha keeps the hidden colour of transparent pixels from
                    // bleeding into the edges.
                    const double w = p[3] / 255.0;
                    sr += p[0] * w;
                    sg += p[1] * w;
                    sb += p[2] * w;
                    sw += w;
                    ++count;
                }
            unsigned char* d = img + (std::size_t(y) * std::size_t(W) + std::size_t(x)) * 4;
            if (count == 0 || sw == 0) {
                d[0] = d[1] = d[2] = d[3] = 0;
            } else {
                d[0] = static_cast<unsigned char>(sr / sw + 0.5);
                d[1] = static_cast<unsigned char>(sg / sw + 0.5);
                d[2] = static_cast<unsigned char>(sb / sw + 0.5);
                // Alpha is averaged over all the pixels, colour only over the weight: two opaque
                // pixels of four give alpha 128 with their colour at full strength.
                d[3] = static_cast<unsigned char>(sw / count * 255.0 + 0.5);
            }
        }
    }
    out->width = W;
    out->height = H;
    out->rgba = img;
    return 1;
}

} // extern "C"

} // namespace tolvane::launcher
