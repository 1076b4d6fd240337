// Colour emoji through FreeType (colour bitmap glyphs) and HarfBuzz (emoji sequences shaped
// into one glyph), from the colour emoji font of the Debian package.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/shell/quarn_emoji.h"

namespace tolvane::launcher {

namespace {

// Renders a piece of text into one RGBA image with a colour emoji font. The font is opened on
// first use and kept in s_ft for the rest of the run. HarfBuzz shapes the text into glyphs and
// positions, FreeType loads each glyph, and the glyphs are blended onto a premultiplied float
// canvas at the font's own size. That canvas is then averaged down to the requested height and
// converted to straight alpha in a malloc buffer owned by the caller. FreeType's single glyph slot
// is reused, so each glyph is drawn before the next is loaded.
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
};

struct Renderer {
    bool tried = false, ready = false;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
};

Renderer s_ft;

bool ensure() {
    // One attempt per process: a missing font is not looked for again, and later calls return the
    // first result.
    if (s_ft.tried) return s_ft.ready;
    s_ft.tried = true;
    if (FT_Init_FreeType(&s_ft.lib) != 0) return false;
    for (const char* file : kFontFiles) {
        FT_Face face = nullptr;
        if (FT_New_Face(s_ft.lib, file, 0, &face) != 0) continue;
        if (!FT_HAS_COLOR(face)) {
            FT_Done_Face(face);
            continue;
        }
        // Bitmap fonts come in fixed strikes: take the largest and scale down from it.
        bool sized = false;
        if (FT_HAS_FIXED_SIZES(face) && face->num_fixed_sizes > 0) {
            int best = 0;
            // Strikes are compared by height, and of equal heights the first wins.
            for (int i = 1; i < face->num_fixed_sizes; ++i)
                if (face->available_sizes[i].height > face->available_sizes[best].height) best = i;
            sized = FT_Select_Size(face, best) == 0;
        } else {
            sized = FT_Set_Pixel_Sizes(face, 0, 128) == 0;
        }
        if (!sized) {
            FT_Done_Face(face);
            continue;
        }
        s_ft.face = face;
        // The size has to be selected before this, since HarfBuzz takes its scale from the face as
        // it stands. The font holds its own reference to the face.
        s_ft.font = hb_ft_font_create_referenced(face);
        s_ft.ready = s_ft.font != nullptr;
        break;
    }
    return s_ft.ready;
}

// Premultiplied RGBA canvas in the font's own pixel size.
struct Canvas {
    int w = 0, h = 0;
    std::vector<float> px;
    // Source-over blending: r, g and b must already be multiplied by a. Pixels off the canvas are
    // dropped, so a glyph may overhang the edges.
    void over(int x, int y, float r, float g, float b, float a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        float* d = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
        const float k = 1.0f - a;
        d[0] = r + d[0] * k;
        d[1] = g + d[1] * k;
        d[2] = b + d[2] * k;
        d[3] = a + d[3] * k;
    }
};

void draw_glyph(Canvas& c, const FT_GlyphSlot slot, int x0, int y0) {
    const FT_Bitmap& bm = slot->bitmap;
    for (unsigned y = 0; y < bm.rows; ++y) {
        // Rows are pitch bytes apart, which can be more than the pixels need.
        const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
        for (unsigned x = 0; x < bm.width; ++x) {
            if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
                const unsigned char* p = row + x * 4; // premultiplied
                // The bytes are stored blue, green, red, alpha, hence the reversed indexes.
                c.over(x0 + int(x), y0 + int(y), p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f);
            } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                const float a = row[x] / 255.0f;
                c.over(x0 + int(x), y0 + int(y), a, a, a, a); // white, as an outline glyph would be drawn
            }
        }
    }
}

} // namespace

extern "C" {

const char* quarn_emoji_freetype_name(void) { return ensure() ? "freetype" : "none"; }

int quarn_emoji_render_freetype(const char* text, std::size_t length, int32_t pixel_height, QuarnEmojiImage* out) {
    if (!out) return 0;
    out->width = out->height = 0;
    out->rgba = nullptr;
    if (!text || length == 0 || pixel_height <= 0 || !ensure()) return 0;

    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text, int(length), 0, int(length));
    hb_buffer_guess_segment_properties(buf);
    // Shaping can merge a joined sequence into a single glyph, so count may be far smaller than
    // the number of characters. From here on, codepoint in info is a glyph index.
    hb_shape(s_ft.font, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);

    const FT_Size_Metrics& sm = s_ft.face->size->metrics;
    // FreeType metrics are in 1/64 pixel and the descender is negative: 6080 and -1472 give 95
    // above the baseline and 23 below, a canvas 118 high.
    const int ascent = int(sm.ascender >> 6), descent = int(-(sm.descender >> 6));
    Canvas c;
    c.h = ascent + descent;
    for (unsigned i = 0; i < count; ++i) c.w += pos[i].x_advance >> 6;
    bool drawn = false;
    if (c.w > 0 && c.h > 0) {
        c.px.assign(std::size_t(c.w) * std::size_t(c.h) * 4, 0.0f);
        int pen = 0;
        for (unsigned i = 0; i < count; ++i) {
            // Glyph 0 is the font's "missing" box: text the font cannot show is not an emoji.
            if (info[i].codepoint != 0 && FT_Load_Glyph(s_ft.face, info[i].codepoint, FT_LOAD_COLOR) == 0 &&
                (s_ft.face->glyph->format == FT_GLYPH_FORMAT_BITMAP ||
                 FT_Render_Glyph(s_ft.face->glyph, FT_RENDER_MODE_NORMAL) == 0)) {
                const FT_GlyphSlot g = s_ft.face->glyph;
                // The baseline is canvas row ascent. bitmap_top and y_offset count upwards while
                // rows count downwards, so both are subtracted.
                draw_glyph(c, g, pen + (pos[i].x_offset >> 6) + g->bitmap_left,
                           ascent - g->bitmap_top - (pos[i].y_offset >> 6));
                drawn = drawn || g->bitmap.rows > 0;
            }
            // The pen moves even when a glyph was skipped, so the ones after it keep their places.
            pen += pos[i].x_advance >> 6;
        }
    }
    // info and pos point into the buffer, so it is released only after the last glyph.
    hb_buffer_destroy(buf);
    if (!drawn) return 0;

    // Down to the asked height: a box filter over premultiplied values, then straight alpha.
    const int H = pixel_height, W = int(double(c.w) * H / c.h + 0.5);
    if (W < 1 || W > 1024 || H > 1024) return 0;
    unsigned char* img = static_cast<unsigned char*>(std::malloc(std::size_t(W) * std::size_t(H) * 4));
    if (!img) return 0;
    for (int y = 0; y < H; ++y) {
        // Row 1 of 32 from a canvas 128 high averages rows 4 to 7. When enlarging, y0 + 1 keeps at
        // least one source row.
        const int y0 = y * c.h / H, y1 = std::max(y0 + 1, (y + 1) * c.h / H);
        for (int x = 0; x < W; ++x) {
            const int x0 = x * c.w / W, x1 = std::max(x0 + 1, (x + 1) * c.w / W);
            float s[4] = {0, 0, 0, 0};
            int n = 0;
            for (int sy = y0; sy < std::min(y1, c.h); ++sy)
                for (int sx = x0; sx < std::min(x1, c.w); ++sx, ++n)
                    for (int k = 0; k < 4; ++k) s[k] += c.px[(std::size_t(sy) * std::size_t(c.w) + std::size_t(sx)) * 4 + std::size_t(k)];
            unsigned char* d = img + (std::size_t(y) * std::size_t(W) + std::size_t(x)) * 4;
            const float a = n ? s[3] / float(n) : 0.0f;
            d[3] = static_cast<unsigned char>(std::min(255.0f, a * 255.0f + 0.5f));
            for (int k = 0; k < 3; ++k) {
                // Dividing by the mean alpha undoes the premultiplication: white over half the box
                // has mean 0.5 and alpha 0.5, so it comes out as 255 with alpha 128.
                const float v = n && a > 0 ? (s[k] / float(n)) / a : 0.0f;
                d[k] = d[3] ? static_cast<unsigned char>(std::min(255.0f, v * 255.0f + 0.5f)) : 0;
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
