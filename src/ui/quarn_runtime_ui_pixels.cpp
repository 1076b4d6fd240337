// The in-game menu drawn into a plain 32-bit pixel buffer with a built-in 5x7 font, for hosts
// without an immediate-mode UI.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/launcher_text.h"
#include "ui/launcher_theme.h"
#include "ui/quarn_runtime_ui_internal.h"

namespace {

// Rows of the glyphs for the characters 32 to 95; bit 4 is the leftmost column.
const uint8_t kFont[64][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},
    {0x0A, 0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00}, {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A},
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}, {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}, {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00},
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}, {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}, {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}, {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}, {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00},
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}, {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08},
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}, {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}, {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E}, {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11},
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}, {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}, {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}, {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}, {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},
    {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00}, {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E},
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},
};
// Same row format as kFont: 0x1F sets all five columns and 0x11 just the two outer ones, which
// makes a hollow box.
const uint8_t kPlaceholder[7] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};

// Fallback for the bottom line: it shows in the section list, and on a page when the selected item
// has no description.
const char kNavHint[] = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
const char kFolderHint[] = "ENTER OPEN  ESC BACK";

struct Rgb {
    uint8_t r, g, b;
};

// Rounds to the nearest byte after clamping, so 0.5 becomes 128 and values outside 0..1 cannot
// wrap. The theme colour's own alpha is dropped; callers pass an alpha to blend instead.
Rgb rgb(const LauncherThemeColor& c) {
    auto u = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {u(c.r), u(c.g), u(c.b)};
}

// Draws into a buffer it does not own. Fills, outlines and glyphs all end in blend, the one place
// that clips, so callers may pass coordinates outside the picture.
class Canvas {
public:
    // The stride arrives in bytes while px_ is indexed in pixels: 1280 bytes become 320 pixels per
    // row.
    Canvas(uint32_t* px, int w, int h, int stride) : px_(px), w_(w), h_(h), stride_(stride / 4) {}

    // The rectangle is half-open: x1 and y1 are not painted. After clipping, an empty or inverted
    // rectangle simply runs no loop.
    void blend(int x0, int y0, int x1, int y1, Rgb c, int alpha) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, w_);
        y1 = std::min(y1, h_);
        // Keeps the weighted sum in mix within 0..255; a larger result would spill into the
        // neighbouring channel once shifted.
        alpha = std::clamp(alpha, 0, 255);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                uint32_t& d = px_[std::size_t(y) * std::size_t(stride_) + std::size_t(x)];
                auto mix = [&](int shift, uint8_t s) {
                    const int old = int((d >> shift) & 0xFF);
                    // Weighted average with 127 added to round to nearest: a source of 200 over
                    // 100 at alpha 238 gives (47600 + 1700 + 127) / 255 = 193.
                    return uint32_t((s * alpha + old * (255 - alpha) + 127) / 255) << shift;
                };
                // The old pixel is read by all three mixes before the result is stored. The top
                // byte is forced to 0xFF, so the destination's previous alpha is lost.
                d = 0xFF000000u | mix(16, c.r) | mix(8, c.g) | mix(0, c.b);
            }
    }
    void fill(int x0, int y0, int x1, int y1, Rgb c) { blend(x0, y0, x1, y1, c, 255); }
    // The border grows inwards by t, so the outer size stays the given rectangle. The strips
    // overlap in the corners, which does not show because fill is opaque.
    void outline(int x0, int y0, int x1, int y1, int t, Rgb c) {
        fill(x0, y0, x1, y0 + t, c);
        fill(x0, y1 - t, x1, y1, c);
        fill(x0, y0, x0 + t, y1, c);
        fill(x1 - t, y0, x1, y1, c);
    }

    // Glyphs of a UTF-8 text; every character outside 32..95 (after upper-casing) is the box.
    static int glyph_count(const char* s) {
        int n = 0;
        // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter
        // counts once. text skips the same bytes, which keeps measured and drawn widths equal.
        for (; *s; ++s) n += (static_cast<unsigned char>(*s) & 0xC0) != 0x80 ? 1 : 0;
        return n;
    }
    // Draws at most max_glyphs glyphs; returns the width drawn.
    int text(int x, int y, int s, const char* str, Rgb c, int max_glyphs) {
        int drawn = 0;
        for (const char* p = str; *p && drawn < max_glyphs; ++p) {
            unsigned char ch = static_cast<unsigned char>(*p);
            if ((ch & 0xC0) == 0x80) continue;
            if (ch >= 'a' && ch <= 'z') ch = uint8_t(ch - 'a' + 'A');
            const uint8_t* g = ch >= 32 && ch <= 95 ? kFont[ch - 32] : kPlaceholder;
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g[row] & (0x10 >> col))
                        fill(x + col * s, y + row * s, x + (col + 1) * s, y + (row + 1) * s, c);
            // Five columns and one blank one per glyph. The returned width includes that last gap:
            // three glyphs at scale 2 give 36 pixels.
            x += 6 * s;
            ++drawn;
        }
        return drawn * 6 * s;
    }

private:
    uint32_t* px_;
    int w_, h_, stride_;
};

// Theme colours already reduced to bytes. A selected row is filled with select and its text drawn
// in panel, the reverse of the usual contrast.
struct Colours {
    Rgb panel, border, title, text, muted, select;
};

// One line each for title and body, cut at cols instead of wrapped. At scale 1 and width 320 the
// box may be min(308, 300) = 300 wide, which leaves (300 - 12) / 6 = 48 glyphs; a shorter text
// shrinks the box.
void draw_toast(Canvas& cv, QuarnRuntimeUi* ui, int width, int s, const Colours& c) {
    const int cols = std::max(1, (std::min(width - 12 * s, 300 * s) - 12 * s) / (6 * s));
    const bool two = ui->toast_title[0] && ui->toast_body[0];
    const int lines = two ? 2 : 1;
    const int w = 12 * s + 6 * s * std::min(cols, std::max(Canvas::glyph_count(ui->toast_title),
                                                           Canvas::glyph_count(ui->toast_body)));
    const int h = 8 * s + lines * 10 * s;
    const int x = (width - w) / 2, y = 6 * s;
    cv.blend(x, y, x + w, y + h, c.panel, int(238.0f * ui->opacity));
    cv.outline(x, y, x + w, y + h, s, c.title);
    int ty = y + 5 * s;
    if (ui->toast_title[0]) {
        cv.text(x + 6 * s, ty, s, ui->toast_title, c.title, cols);
        ty += 10 * s;
    }
    if (ui->toast_body[0]) cv.text(x + 6 * s, ty, s, ui->toast_body, c.text, cols);
}

} // namespace

extern "C" void quarn_runtime_ui_render_argb8888(QuarnRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                                int stride) {
    // A stride below four bytes per pixel would make the rows overlap, so such a buffer is left
    // untouched, as is one with no area.
    if (!ui || !pixels || width <= 0 || height <= 0 || stride < 4 * width) return;
    // Whole-number scale, one step per 224 lines: a height of 720 gives 3, and anything under 448
    // gives 1.
    const int s = std::max(1, height / 224);
    Canvas cv(pixels, width, height, stride);
    LauncherTheme theme;
    launcher_theme_by_name(&theme, ui->config.theme_id);
    const Colours c{rgb(theme.window_bg), rgb(theme.border), rgb(theme.accent_text),
                    rgb(theme.text),      rgb(theme.text_muted), rgb(theme.accent)};
    // With the menu closed the picture stays as it is, apart from a visible toast.
    if (!ui->open) {
        if (quarn_runtime_ui_toast_visible(ui)) draw_toast(cv, ui, width, s, c);
        return;
    }

    // A dim of 0.5882353 gives alpha 130 and a dim of 1 gives 221, so even full dimming lets some
    // of the picture through.
    cv.blend(0, 0, width, height, Rgb{0, 0, 0}, std::min(255, int(std::lround(130.0f * ui->dim / 0.5882353f))));
    const int pw = std::min(244 * s, width - 12 * s);
    const int ph = height - 12 * s;
    // A buffer too small for the margins is darkened but gets no panel; the sizes computed below
    // need a positive width and height.
    if (pw <= 0 || ph <= 0) return;
    const int px = (width - pw) / 2, py = 6 * s;
    cv.blend(px, py, px + pw, py + ph, c.panel, int(238.0f * ui->opacity));
    cv.outline(px, py, px + pw, py + ph, s, c.border);

    const int cols = std::max(1, (pw - 12 * s) / (6 * s));
    char title[160];
    // The page title replaces the menu title just inside a folder; a section's top page keeps the
    // menu title.
    if (ui->in_section && ui->folder_depth > 0) quarn_runtime_ui_page_title(ui, title, sizeof title);
    else launcher_text::copy(title, sizeof title, ui->config.title ? ui->config.title : "Settings");
    cv.text(px + 6 * s, py + 6 * s, s, title, c.title, cols);
    cv.fill(px + 6 * s, py + 16 * s, px + pw - 6 * s, py + 17 * s, c.border);

    // Rows between the title and the hint lines, scrolled so the selection stays in view.
    const int line = 11 * s;
    const int top = py + 20 * s;
    const int bottom = py + ph - 26 * s;
    // At height 224 the scale is 1, top is 26 and bottom 192, so 166 / 11 = 15 rows fit. At least
    // one row is tried however low the panel is.
    const int visible = std::max(1, (bottom - top) / line);
    const uint64_t count = quarn_runtime_ui_view_row_count(ui);
    const uint64_t selected = quarn_runtime_ui_view_selected_row(ui);
    // Derived from the selection alone, with no stored scroll position. With 15 visible rows,
    // selecting row 14 keeps first at 0, and selecting row 20 gives 6, which puts the selection on
    // the last line.
    const uint64_t first = selected >= uint64_t(visible) ? selected - uint64_t(visible) + 1 : 0;
    for (uint64_t i = first; i < count && i < first + uint64_t(visible); ++i) {
        QuarnRuntimeUiViewRow row;
        if (!quarn_runtime_ui_view_row(ui, i, &row)) break;
        const int y = top + int(i - first) * line;
        const bool sel = i == selected;
        // The bar runs from 2 units above the 7-unit glyphs to 2 below them, 11 in all, exactly
        // one line, so it never covers a neighbouring row's text.
        if (sel) cv.fill(px + 3 * s, y - 2 * s, px + pw - 3 * s, y + 9 * s, c.select);
        // Disabled is tested first, so a disabled row stays muted even while selected.
        const Rgb text_c = !row.enabled ? c.muted : sel ? c.panel : c.text;
        // The value may take up to half the columns and the label gets the rest less one gap. Of
        // 38 columns, a 25-glyph value is cut to 19 and the label to 18.
        const int value_glyphs = std::min(cols / 2, Canvas::glyph_count(row.value));
        cv.text(px + 6 * s, y, s, row.label, text_c, cols - value_glyphs - (value_glyphs ? 1 : 0));
        if (value_glyphs)
            cv.text(px + pw - 6 * s - value_glyphs * 6 * s, y, s, row.value, sel ? c.panel : c.title, value_glyphs);
    }

    // A folder row has no item and gets the folder hint; an item's description, when not empty,
    // takes the place of the key help.
    const char* hint = kNavHint;
    if (ui->in_section) {
        QuarnRuntimeUiViewRow row;
        if (quarn_runtime_ui_view_row(ui, ui->row, &row)) {
            if (!row.item) hint = kFolderHint;
            else if (row.item->description && *row.item->description) hint = row.item->description;
        }
    }
    if (ui->status_text[0]) cv.text(px + 6 * s, py + ph - 22 * s, s, ui->status_text, c.title, cols);
    cv.text(px + 6 * s, py + ph - 11 * s, s, hint, c.muted, cols);
    // Drawn last so that it lies over the panel.
    if (quarn_runtime_ui_toast_visible(ui)) draw_toast(cv, ui, width, s, c);
}
