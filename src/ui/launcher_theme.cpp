// The built-in launcher themes and the rule that picks one from a short id.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/launcher_theme.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The loop stops at the end of the shorter string, so the last comparison is true only when both
// end together: "GELVO" matches "gelvo", "gel" does not. Neither argument may be null.
bool equals_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

// The first two or three characters name the console; letters without regard to case.
LauncherThemeFamily by_prefix(const char* id) {
    // This game's own id: the "GE" rule below would otherwise read it as another console.
    if (equals_ignoring_case(id, "gelvo")) return LauncherThemeFamily::gelvo;
    // Each character is read only if the one before it was not the terminator, so ids shorter than
    // three characters are never read past their end. For "g", b becomes '\0' and id[2] is not
    // touched.
    const char a = lower(id[0]);
    const char b = a ? lower(id[1]) : '\0';
    const char c = b ? lower(id[2]) : '\0';
    switch (a) {
    case 'p': return b == 's' ? LauncherThemeFamily::playstation : LauncherThemeFamily::standard;
    case 'g':
        // "gba" and "gbc" are told apart by the third character; any other id starting with "gb",
        // including plain "gb", takes the gb family.
        if (b == 'b') return c == 'a' ? LauncherThemeFamily::gba : c == 'c' ? LauncherThemeFamily::gbc : LauncherThemeFamily::gb;
        if (b == 'e') return LauncherThemeFamily::genesis;
        return LauncherThemeFamily::standard;
    case 'n':
        // Ids starting with 'n' need all three characters to match, so "ne" alone falls through to
        // standard.
        if (b == 'd' && c == 's') return LauncherThemeFamily::nds;
        if (b == '6' && c == '4') return LauncherThemeFamily::n64;
        if (b == 'e' && c == 's') return LauncherThemeFamily::nes;
        return LauncherThemeFamily::standard;
    default: return LauncherThemeFamily::standard;
    }
}

// Colours as 0xRRGGBB, in the order of the record's members up to focus.
struct Palette {
    // Position is the only link between a colour and its member: the pointer list in
    // launcher_theme_by_name must keep the same order and length.
    uint32_t c[16];
    float radius_control;
    float radius_window;
    int32_t scanlines;
};

// Status and focus colours shared by every palette except the first, which sets its own.
constexpr uint32_t kOk = 0x46E39B, kWarn = 0xF5B23C, kFocus = 0x38E1E6;

// Indexed by the integer value of LauncherThemeFamily, so the rows must stay in the order of its
// enumerators. A new family needs a row at the matching place, or later families would pick up the
// wrong colours.
const Palette kPalettes[] = {
    // gelvo
    {{0x78D0E8, 0x90DCF0, 0xF8E8A8, 0xF0D890, 0xE0B870, 0xE8C888, 0x805020, 0x3080E8, 0x2060C0, 0x402810,
      0x288828, 0x282018, 0x706048, 0x289828, 0xC86600, 0xE04820}, 3, 6, 0},
    // PlayStation
    {{0x0A0C14, 0x10141F, 0x121826, 0x1C2740, 0x161D2E, 0x212D45, 0x283248, 0x2E7DFF, 0x1A5AD6, 0xFFFFFF,
      0x2E7DFF, 0xE8ECF5, 0x7E8AA3, kOk, kWarn, kFocus}, 6, 14, 0},
    // Game Boy Advance
    {{0x0C0B17, 0x151325, 0x18162A, 0x25223F, 0x1E1C33, 0x292645, 0x343053, 0x766DF1, 0x534ABD, 0xFFFFFF,
      0x766DF1, 0xEBEAF4, 0x8682A5, kOk, kWarn, kFocus}, 6, 14, 0},
    // Game Boy Color
    {{0x0E0A10, 0x17101A, 0x1A121D, 0x281B2D, 0x211725, 0x2E2034, 0x3C2943, 0xDB3D9D, 0xA42873, 0xFFFFFF,
      0x9A5CFF, 0xEFEAF1, 0x988A9E, kOk, kWarn, kFocus}, 6, 14, 0},
    // Game Boy
    {{0x0B0E08, 0x12170D, 0x151A0F, 0x1F2716, 0x192012, 0x242D19, 0x2E3820, 0x8BAC0F, 0x608219, 0x0B0E08,
      0x9A5CFF, 0xE9EDE0, 0x8B9279, kOk, kWarn, kFocus}, 6, 14, 0},
    // Genesis
    {{0x090C13, 0x0F1521, 0x111826, 0x1B273C, 0x151D2D, 0x1F2C43, 0x26344C, 0x17A2E6, 0x0E73B3, 0xFFFFFF,
      0x17A2E6, 0xE9EDF5, 0x7F8BA4, kOk, kWarn, kFocus}, 6, 14, 1},
    // Nintendo DS
    {{0x090B0E, 0x0F1216, 0x13161A, 0x1D2228, 0x181C21, 0x222A31, 0x343C44, 0x14C9E2, 0x0C8DAA, 0x050B0E,
      0x5492ED, 0xECF0F4, 0x8E98A3, kOk, kWarn, kFocus}, 6, 14, 0},
    // Nintendo 64
    {{0x131416, 0x1B1C1F, 0x191A1D, 0x25272B, 0x202125, 0x2D2F34, 0x34363C, 0xE03A2F, 0xAF251D, 0xFFFFFF,
      0x3473E0, 0xEDEEF1, 0x8A8E98, kOk, kWarn, kFocus}, 6, 14, 0},
    // NES
    {{0x0D0E10, 0x16181B, 0x191B1E, 0x26292E, 0x202327, 0x2C3036, 0x33373D, 0xE53227, 0xA81E17, 0xFFFFFF,
      0xE53227, 0xECECEE, 0x8A8E96, kOk, kWarn, kFocus}, 6, 14, 1},
    // default
    {{0x0A0D16, 0x121725, 0x141A28, 0x202A3E, 0x1B2335, 0x253047, 0x2B3550, 0x9A5CFF, 0x6E3FCF, 0xFFFFFF,
      0x9A5CFF, 0xECEEF6, 0x8790A8, kOk, kWarn, kFocus}, 6, 14, 1},
};

// Each channel is its 8-bit value over 255, rounded to three decimals.
float channel(uint32_t rgb, int shift) { return std::round(float((rgb >> shift) & 0xFF) / 255.0f * 1000.0f) / 1000.0f; }

// Splits the packed value into red, green and blue and makes it opaque. 0x78D0E8 has the channels
// 120, 208 and 232, which become 0.471, 0.816 and 0.91.
LauncherThemeColor colour(uint32_t rgb) { return {channel(rgb, 16), channel(rgb, 8), channel(rgb, 0), 1.0f}; }

} // namespace

// A non-empty switch overrides the id; null and "" both count as not given. The result is one of
// the two arguments, not a copy, so it lives only as long as that string and may be null.
const char* launcher_theme_choice(const char* theme_id, const char* theme_switch) {
    return theme_switch && *theme_switch ? theme_switch : theme_id;
}

LauncherThemeFamily launcher_theme_family(const char* theme_id) {
    // by_prefix reads the string at once, so null has to be answered here. An empty id passes
    // through and reaches standard by the default case.
    if (!theme_id) return LauncherThemeFamily::standard;
    return by_prefix(theme_id);
}

// Fills a record owned by the caller and returns the same pointer; a null out is handed straight
// back. An unknown or null id still gives a complete theme, the standard one.
extern "C" LauncherTheme* launcher_theme_by_name(LauncherTheme* out, const char* theme_id) {
    if (!out) return out;
    const Palette& p = kPalettes[int(launcher_theme_family(theme_id))];
    // Listed in the order of Palette::c, so that entry i of the palette lands in the member that
    // c[i] points to.
    LauncherThemeColor* c[] = {&out->window_bg, &out->window_bg_alt, &out->panel_bg, &out->panel_raised,
                               &out->control_bg, &out->control_hover, &out->border, &out->accent,
                               &out->accent_dim, &out->on_accent, &out->accent_text, &out->text,
                               &out->text_muted, &out->ok, &out->warn, &out->focus};
    for (int i = 0; i < 16; ++i) *c[i] = colour(p.c[i]);
    // The line colour is the same black at 18 % opacity in all themes; whether a theme asks for
    // scanlines comes from its palette below.
    out->scanline = {0.0f, 0.0f, 0.0f, 0.18f};
    // Spacing, row height, font size and focus width are common to all themes. Besides the
    // colours, only the two radii and the scanline setting vary by palette.
    out->space_xs = 4;
    out->space_sm = 8;
    out->space_md = 16;
    out->space_lg = 24;
    out->radius_control = p.radius_control;
    out->radius_window = p.radius_window;
    out->row_height = 44;
    out->font_size = 18;
    out->focus_width = 2.5f;
    out->scanlines = p.scanlines;
    return out;
}
