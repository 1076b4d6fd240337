// Theme selection by QUARN_UI_THEME and the theme id, and the values of the built-in themes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/launcher_theme.h"

namespace {

using F = LauncherThemeFamily;

// Checks how a theme is picked from an environment value and an id, and which colours and sizes
// the built-in themes carry. The selection test passes the variable's value as an argument, so it
// never touches the real environment. The value test looks themes up by name, and there this guard
// keeps QUARN_UI_THEME unset from its construction to the end of the scope, so a setting in the
// shell cannot change the result.
struct EnvGuard {
    EnvGuard() { unsetenv("QUARN_UI_THEME"); }
    ~EnvGuard() { unsetenv("QUARN_UI_THEME"); }
};

} // namespace

TEST(LauncherTheme, SelectionByVariableAndId) {
    struct Case {
        const char* env; // null: unset
        const char* id;
        F want;
    };
    // Ids match by prefix and without regard to case: GBx is gb, while GBC has its own family. A
    // prefix cut short, such as nd, falls back to standard.
    const Case cases[] = {
        {nullptr, "gba", F::gba},
        {nullptr, nullptr, F::standard},
        {"", "gba", F::gba},             // an empty variable is ignored
        {"gelvo", "psx", F::gelvo},      // the variable wins over any id
        {"nes", "gba", F::nes},
        {"psx", nullptr, F::playstation},
        {nullptr, "PS5", F::playstation},
        {nullptr, "ps1", F::playstation},
        {nullptr, "pc", F::standard},
        {nullptr, "GBx", F::gb},
        {nullptr, "gb", F::gb},
        {nullptr, "GBC", F::gbc},
        {nullptr, "gx", F::standard},
        {nullptr, "genesis", F::genesis},
        {nullptr, "gen", F::genesis},
        {nullptr, "N64x", F::n64},
        {nullptr, "nds", F::nds},
        {nullptr, "nd", F::standard},
        {nullptr, "NES", F::nes},
        {nullptr, "snes", F::standard},
        {nullptr, "", F::standard},
        // This game's own id is never read as another console's "GE" prefix, in any case and
        // from either source.
        {"Gelvo", nullptr, F::gelvo},
        {nullptr, "gelvo", F::gelvo},
        {nullptr, "GELVO", F::gelvo},
        {nullptr, "gelvox", F::genesis},
    };
    for (const Case& c : cases) {
        // The enum values are compared as int so that a failure prints numbers. The message
        // replaces null strings with text, because they must not be streamed as C strings.
        EXPECT_EQ(int(launcher_theme_family(launcher_theme_choice(c.id, c.env))), int(c.want))
            << "env=" << (c.env ? c.env : "(unset)") << " id=" << (c.id ? c.id : "(null)");
    }
}

TEST(LauncherTheme, ValuesOfTheBuiltInThemes) {
    EnvGuard guard;
    LauncherTheme t{};
    // The call fills the caller's struct and returns that same pointer.
    ASSERT_EQ(launcher_theme_by_name(&t, "gelvo"), &t);
    // 0x78 / 255 rounded to three decimals.
    EXPECT_FLOAT_EQ(t.window_bg.r, 0.471f);
    EXPECT_FLOAT_EQ(t.window_bg.g, 0.816f);
    EXPECT_FLOAT_EQ(t.window_bg.b, 0.910f);
    EXPECT_FLOAT_EQ(t.window_bg.a, 1.0f);
    // 224 / 255 is 0.8784, stored as 0.878.
    EXPECT_FLOAT_EQ(t.focus.r, 0.878f); // E0
    EXPECT_FLOAT_EQ(t.radius_control, 3.0f);
    EXPECT_FLOAT_EQ(t.radius_window, 6.0f);
    EXPECT_EQ(t.scanlines, 0);

    struct Case {
        const char* id;
        float accent_r;
        int32_t scanlines;
    };
    // An unknown name such as "other" still fills in a complete theme.
    const Case cases[] = {
        {"gba", 0.463f, 0}, {"nes", 0.898f, 1}, {"genesis", 0.090f, 1}, {"other", 0.604f, 1}, {"n64", 0.878f, 0},
    };
    // The same struct is refilled on each pass, so a field that a theme left unwritten would keep
    // the previous theme's value. Scanlines going from 1 back to 0 for n64 would show that.
    for (const Case& c : cases) {
        launcher_theme_by_name(&t, c.id);
        EXPECT_FLOAT_EQ(t.accent.r, c.accent_r) << c.id;
        EXPECT_EQ(t.scanlines, c.scanlines) << c.id;
        // The window radius is 14 for all five names here, against 6 for gelvo above.
        EXPECT_FLOAT_EQ(t.radius_window, 14.0f) << c.id;
        EXPECT_FLOAT_EQ(t.ok.g, 0.890f) << c.id;
        EXPECT_FLOAT_EQ(t.scanline.a, 0.18f) << c.id;
        EXPECT_FLOAT_EQ(t.scanline.r, 0.0f) << c.id;
        EXPECT_FLOAT_EQ(t.space_xs, 4.0f);
        EXPECT_FLOAT_EQ(t.space_lg, 24.0f);
        EXPECT_FLOAT_EQ(t.row_height, 44.0f);
        EXPECT_FLOAT_EQ(t.font_size, 18.0f);
        EXPECT_FLOAT_EQ(t.focus_width, 2.5f);
    }
    // With no struct to fill, even a known name gives null.
    EXPECT_EQ(launcher_theme_by_name(nullptr, "gba"), nullptr);
}
