#pragma once
// The launcher's colour and metric set. A plain value, copied freely; the themes themselves
// are pure data chosen by a short theme id.
#include <cstdint>

extern "C" {

struct LauncherThemeColor {
    float r, g, b, a; // 0..1
};

struct LauncherTheme {
    LauncherThemeColor window_bg;     // window background; backdrop gradient ends
    LauncherThemeColor window_bg_alt; // backdrop gradient middle band
    LauncherThemeColor panel_bg;      // panels, popups, scroll-bar tracks
    LauncherThemeColor panel_raised;  // raised panel shade (cards)
    LauncherThemeColor control_bg;    // frames and buttons; meter fills
    LauncherThemeColor control_hover; // hovered frames and buttons
    LauncherThemeColor border;        // outlines and separators
    LauncherThemeColor accent;        // highlighted buttons, bars, markers
    LauncherThemeColor accent_dim;    // accent shade
    LauncherThemeColor on_accent;     // text on the accent colour
    LauncherThemeColor accent_text;   // eyebrows and panel headings
    LauncherThemeColor text;          // primary text
    LauncherThemeColor text_muted;    // labels and secondary text
    LauncherThemeColor ok;            // success
    LauncherThemeColor warn;          // warnings
    LauncherThemeColor focus;         // navigation cursor, second accent
    LauncherThemeColor scanline;      // CRT scanline colour
    float space_xs;       // 4
    float space_sm;       // 8
    float space_md;       // 16, the row gap
    float space_lg;       // 24
    float radius_control; // corner rounding of frames and buttons
    float radius_window;  // corner rounding of windows and child windows
    float row_height;     // in-game menu row height
    float font_size;      // base font size
    float focus_width;    // focus ring thickness
    int32_t scanlines;    // non-zero: scanlines over the backdrop
};

} // extern "C"

// ---- theme selection (added with the launcher shell) ----------------------------------------
extern "C" {

// Fills every member of *out with the theme the id names; returns out.
LauncherTheme* launcher_theme_by_name(LauncherTheme* out, const char* theme_id);

} // extern "C"

// The theme id that wins: the QUARN_UI_THEME value the caller's settings hold when it is not
// empty (null: unset), else its own id.
const char* launcher_theme_choice(const char* theme_id, const char* theme_switch);

// The console family a theme id stands for, by the same rules; the in-game menu's pixel
// renderer picks its palette by it.
enum class LauncherThemeFamily { gelvo, playstation, gba, gbc, gb, genesis, nds, n64, nes, standard };
LauncherThemeFamily launcher_theme_family(const char* theme_id);
