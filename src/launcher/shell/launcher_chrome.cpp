// The shell's chrome: the backdrop and the call to action, fonts and style, asset paths and
// the row widgets the screens share.
#include <SDL.h>
#include "launcher/model/launcher_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "launcher/shell/launcher_shell.h"
#include "ui/imgui_compat.h"
#include "ui/launcher_fonts.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// alpha multiplies the theme colour's own alpha, so a half-transparent colour drawn at 0.5 ends up
// at 0.25.
ImVec4 v4(const LauncherThemeColor& c, float alpha = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha); }
ImU32 u32(const LauncherThemeColor& c, float alpha = 1.0f) { return ImGui::ColorConvertFloat4ToU32(v4(c, alpha)); }
ImTextureID tex_id(const LauncherTexture& t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)); }

// The theme given; the default one for none (a screen drawn outside a run).
LauncherTheme theme(const LauncherTheme* given) {
    if (given) return *given;
    LauncherTheme t;
    launcher_theme_by_name(&t, launcher_theme_choice(nullptr, tolvane::launcher_settings().quarn_ui_theme.raw()));
    return t;
}

const char* tr(const char* text) { return launcher_i18n_text(text); }
} // namespace

// Turns an asset path into one under the program's own directory, so the working directory does
// not matter: with base "/opt/app/", "img\a.png" gives "/opt/app/img/a.png". Null counts as empty
// and yields the base directory itself.
std::string asset(const char* path) {
    std::string p = path ? path : "";
    std::replace(p.begin(), p.end(), '\\', '/');
    // A drive needs the slash after the colon, as in "C:/x"; "C:x" is treated as relative and gets
    // the base in front.
    const bool drive = p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
                       p[2] == '/';
    if ((!p.empty() && p[0] == '/') || drive) return p;
    char* base = SDL_GetBasePath();
    // Without a base directory the path stays relative to the working directory.
    if (!base) return p;
    std::string b = base;
    SDL_free(base);
    std::replace(b.begin(), b.end(), '\\', '/');
    if (b.empty() || b.back() != '/') b += '/';
    return b + p;
}

// Loads the optional skin images on first use. The flag is set before anything can fail, so an
// absent directory or image is not tried again each frame; a later change of the setting has no
// effect on this shell. Drawing code tests the texture ids to choose between skin and theme
// colours.
void ensure_skin(LauncherShell& sh) {
    if (sh.skin_loaded) return;
    sh.skin_loaded = true;
    const char* dir = tolvane::launcher_settings().quarn_ui_skin_dir.raw();
    if (!dir || !*dir) return;
    std::string d = dir;
    if (d.back() != '/' && d.back() != '\\') d += '/';
    launcher_texture_load_pixelart(&sh.skin_background, (d + "background.tga").c_str(), 1);
    launcher_texture_load_pixelart(&sh.skin_cta, (d + "cta.tga").c_str(), 0);
}

void draw_crt_background(LauncherShell& sh, ImVec2 pos, ImVec2 size) {
    ensure_skin(sh);
    const LauncherTheme th = theme(sh.th);
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    if (sh.skin_background.id) {
        // Each texel covers 3 by 3 units and the image repeats: 960 units across a 160-pixel image
        // give u = 2, two copies. Coordinates above 1 need a texture that wraps.
        const ImVec2 uv(size.x / (3.0f * float(sh.skin_background.width)), size.y / (3.0f * float(sh.skin_background.height)));
        dl->AddImage(tex_id(sh.skin_background), pos, end, ImVec2(0, 0), uv);
        // A skin image replaces the whole themed look, so the gradients, the glow and the
        // scanlines below are skipped.
        return;
    }
    // Two gradients meet here and share the alt colour at the seam, so no edge shows: for a height
    // of 1000 the backdrop goes from bg at 0 to alt at 420 and back to bg at 1000.
    const float mid = pos.y + 0.42f * size.y;
    const ImU32 bg = u32(th.window_bg), alt = u32(th.window_bg_alt);
    dl->AddRectFilledMultiColor(pos, ImVec2(end.x, mid), bg, bg, alt, alt);
    dl->AddRectFilledMultiColor(ImVec2(pos.x, mid), end, alt, alt, bg, bg);
    const ImU32 glow = u32(th.accent, 0.10f), clear = u32(th.accent, 0.0f);
    dl->AddRectFilledMultiColor(pos, ImVec2(end.x, pos.y + 90.0f), glow, glow, clear, clear);
    if (th.scanlines) {
        // The foreground list is drawn over the windows, so the scanlines cover the controls too,
        // while the gradients stay behind them. Each line is 1 unit thick with 2 units left open.
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImU32 line = u32(th.scanline);
        for (float y = pos.y; y < end.y; y += 3.0f) fg->AddRectFilled(ImVec2(pos.x, y), ImVec2(end.x, y + 1.0f), line);
    }
}

// An invisible button supplies layout, input and focus, and the visible button is then painted
// over its rectangle, either from the skin or from theme colours. The item queries must directly
// follow InvisibleButton, since they refer to the last item submitted. The label is drawn as
// given, so a caller passes it already translated.
bool neon_cta(LauncherShell& sh, const char* id, const char* label, ImVec2 size, bool enabled, bool play_icon) {
    const LauncherTheme th = theme(sh.th);
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::InvisibleButton(id, size) && enabled;
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    const bool active = ImGui::IsItemActive();
    const bool focused = ImGui::IsItemFocused();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = th.radius_control;
    ensure_skin(sh);
    if (sh.skin_cta.id && sh.skin_cta.width > 1 && sh.skin_cta.height > 0) {
        const float tw = float(sh.skin_cta.width), th_px = float(sh.skin_cta.height);
        // The skin is cut into a left cap, one middle column and a right cap, and only that column
        // is stretched, so the ends keep their shape. A 33 by 24 image has middle column 16; on a
        // button 48 high each cap is 48 / 24 * 16 = 32 wide, limited to half the button so the
        // caps cannot overlap.
        const float mid_col = float((sh.skin_cta.width - 1) / 2);
        const float cap = std::min(size.y / th_px * mid_col, size.x * 0.5f);
        const ImU32 tint = enabled ? (active ? 0xFFC8C8C8u : hovered ? 0xFFFFFFFFu : 0xFFE8E8E8u)
                                   : (active ? 0xFFC8C8C8u : 0xFFE8E8E8u);
        const float u_mid0 = mid_col / tw, u_mid1 = (mid_col + 1.0f) / tw;
        dl->AddImage(tex_id(sh.skin_cta), a, ImVec2(a.x + cap, b.y), ImVec2(0, 0), ImVec2(u_mid0, 1), tint);
        dl->AddImage(tex_id(sh.skin_cta), ImVec2(a.x + cap, a.y), ImVec2(b.x - cap, b.y), ImVec2(u_mid0, 0),
                     ImVec2(u_mid1, 1), tint);
        dl->AddImage(tex_id(sh.skin_cta), ImVec2(b.x - cap, a.y), b, ImVec2(u_mid1, 0), ImVec2(1, 1), tint);
    } else {
        // A disabled button looks it: the player must not take it for one that does nothing.
        const float fade = enabled ? 1.0f : ImGui::GetStyle().DisabledAlpha;
        const float g = hovered && enabled ? 0.16f : 0.10f;
        // The glow is six stacked rectangles from the widest inwards. With g = 0.10 the outermost
        // reaches 12 units out at about 0.017 alpha and the innermost 2 units at 0.10; the layers
        // add up, so it brightens towards the button.
        for (int n = 6; n >= 1; --n) {
            const float e = 2.0f * float(n);
            dl->AddRectFilled(ImVec2(a.x - e, a.y - e), ImVec2(b.x + e, b.y + e),
                              u32(th.accent, fade * float(7 - n) * g / 6.0f), r + e);
        }
        dl->AddRectFilled(a, b, u32(th.accent_dim, fade), r);
        dl->PushClipRect(a, b, true);
        dl->AddRectFilledMultiColor(a, b, u32(th.accent, fade), u32(th.accent, fade), u32(th.accent_dim, fade),
                                    u32(th.accent_dim, fade));
        dl->PopClipRect();
        dl->AddRect(a, b, u32(th.accent, fade * (hovered ? 0.9f : 0.5f)), r, 0, 1.0f);
    }
    // The focus ring sits outside both looks, so pad and keyboard users see it with a skin as
    // well.
    if (focused)
        dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), u32(th.focus), r + 2.0f, 0, th.focus_width);
    const ImVec2 ts = ImGui::CalcTextSize(label);
    const float icon = play_icon ? 11.0f + 10.0f : 0.0f;
    // Icon, gap and label are centred as one block: on a 200-wide button with a 79-wide label, the
    // 21 units of icon and gap put the triangle at 50 and the text at 71.
    const float x = a.x + (size.x - ts.x - icon) * 0.5f;
    const float cy = (a.y + b.y) * 0.5f;
    // Colours handed straight to the draw list do not pick up the alpha of BeginDisabled, so the
    // fade is applied by hand.
    const float label_alpha = enabled ? 1.0f : ImGui::GetStyle().DisabledAlpha;
    if (play_icon)
        dl->AddTriangleFilled(ImVec2(x + 11.0f, cy), ImVec2(x, cy + 6.05f), ImVec2(x, cy - 6.05f),
                              u32(th.on_accent, label_alpha));
    dl->AddText(ImVec2(x + icon, cy - ts.y * 0.5f), u32(th.on_accent, label_alpha), label);
    if (!enabled) ImGui::EndDisabled();
    return pressed;
}

// Rebuilds the font atlas and the style for a theme and scale. Call it between frames: ImGui locks
// the atlas from NewFrame to Render, and Clear invalidates ImFont pointers held elsewhere. The
// order matters: add fonts, reserve emoji rectangles, build, paint the sprites into the pixels,
// then upload the texture.
void apply_scale(LauncherShell& sh, const LauncherTheme* th, float ui_scale, const char* main_font, const char* jp_font,
                 const char* symbol_font, const char* emoji_font) {
    bool& reported = sh.fonts_reported;
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    const float scale = ui_scale > 0.0f ? ui_scale : 1.0f;
    const float size = th->font_size;
    // Files are probed first because ImGui asserts when asked to load a font it cannot open; a
    // null, empty or unreadable path just means that font is left out.
    auto readable = [](const char* p) {
        if (!p || !*p) return false;
        std::FILE* f = std::fopen(p, "rb");
        if (f) std::fclose(f);
        return f != nullptr;
    };
    const ImWchar* kMain = kTextGlyphRanges;
    const ImWchar* kSymbols = kSymbolGlyphRanges;
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    imgui_compat::font_density(cfg, size, scale);
    ImFont* font = nullptr;
    if (readable(main_font)) font = io.Fonts->AddFontFromFileTTF(main_font, cfg.SizePixels, &cfg, kMain);
    // The merges below need a font to merge into, so the built-in one stands in when the main font
    // did not load.
    if (!font) {
        ImFontConfig def = cfg;
        font = io.Fonts->AddFontDefault(&def);
    }
    auto merge = [&](const char* path, const ImWchar* ranges, bool snap) {
        if (!readable(path)) return;
        ImFontConfig m = cfg;
        m.MergeMode = true;
        m.PixelSnapH = snap;
        io.Fonts->AddFontFromFileTTF(path, m.SizePixels, &m, ranges);
    };
    // Merge order is priority: a glyph that an earlier font already supplied is kept, and later
    // fonts only fill gaps.
    merge(jp_font, io.Fonts->GetGlyphRangesJapanese(), false);
    merge(symbol_font, kSymbols, true);
    // These code points lie above 0xFFFF and do not fit a 16-bit ImWchar, so the range is used
    // only with wide glyphs. The array is static because ImGui keeps the pointer until the atlas
    // is built.
    if (imgui_compat::kWideGlyphs) {
        static const ImWchar kEmoji[] = {ImWchar(0x1F300), ImWchar(0x1F5FF), ImWchar(0x1F600), ImWchar(0x1F64F),
                                         ImWchar(0x1F680), ImWchar(0x1F6FF), ImWchar(0x1F900), ImWchar(0x1F9FF), 0};
        merge(emoji_font, kEmoji, true);
    }

    // Colour emoji sprites become custom glyphs of the main font.
    const int32_t px = int32_t(std::lround(size));
    // Rendered sprites are kept between calls; a new rounded font size drops them and restarts the
    // byte count, which must always match the sprites held.
    if (px != sh.emoji_px) {
        sh.emoji_px = px;
        sh.emoji_sprite_bytes = 0;
        for (EmojiSprite& s : sh.emoji_sprites) {
            s.ready = false;
            s.rgba.clear();
        }
    }
    for (EmojiSprite& s : sh.emoji_sprites) {
        // The 8 MiB limit is tested before rendering, so the last sprite may pass it. At 48 by 48
        // a sprite takes 9216 bytes: 910 of them stay just under, the 911th is still rendered and
        // the 912th is not. A sprite that failed to render is tried again on the next call.
        if (!s.ready && sh.emoji_sprite_bytes < 8388608u && !s.sequence.empty()) {
            QuarnEmojiImage img{};
            if (quarn_emoji_render(&sh.flags, s.sequence.data(), s.sequence.size(), int32_t(float(px) * scale), &img) && img.rgba) {
                s.width = img.width;
                s.height = img.height;
                s.rgba.assign(img.rgba, img.rgba + size_t(img.width) * size_t(img.height) * 4);
                s.ready = true;
                sh.emoji_sprite_bytes += s.rgba.size();
            }
            // The pixels were copied into s.rgba above, so the image can be released here whether
            // or not rendering succeeded; img starts zeroed for that reason.
            quarn_emoji_free(&img);
        }
        // Clear dropped the earlier rectangles, so cached sprites must be registered again too.
        // The advance leaves one pixel after the sprite, and the offset centres it in the line:
        // font size 16 at scale 2 with a 28-pixel sprite gives (32 - 28) / 2 = 2.
        if (s.ready)
            s.atlas_rect = io.Fonts->AddCustomRectFontGlyph(font, ImWchar(s.code_point), s.width, s.height,
                                                            float(s.width + 1), ImVec2(0.0f, (size * scale - float(s.height)) / 2.0f));
    }
    // Rectangles have no position, and glyphs cannot be looked up, until the atlas is built.
    io.Fonts->Build();
    // Sprites keep their own colours: ImGui tints glyphs with the text colour unless marked.
    for (const EmojiSprite& s : sh.emoji_sprites)
        if (s.ready && s.atlas_rect >= 0)
            if (const ImFontGlyph* g = font->FindGlyphNoFallback(ImWchar(s.code_point))) const_cast<ImFontGlyph*>(g)->Colored = 1;
    unsigned char* pixels = nullptr;
    int aw = 0, ah = 0;
    // The atlas owns this buffer. Sprites are written straight into it, so this has to precede the
    // texture upload below.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &aw, &ah);
    for (const EmojiSprite& s : sh.emoji_sprites) {
        if (!s.ready || s.atlas_rect < 0) continue;
        // Rows are copied one by one because the atlas is wider than the sprite: in a 512-wide
        // atlas with the rectangle at X 10, Y 5, row 2 starts at pixel 7 * 512 + 10 = 3594, byte
        // 14376.
        const ImFontAtlasCustomRect* r = io.Fonts->GetCustomRectByIndex(s.atlas_rect);
        for (int y = 0; y < s.height; ++y)
            std::memcpy(pixels + (size_t(r->Y + y) * size_t(aw) + r->X) * 4, s.rgba.data() + size_t(y) * size_t(s.width) * 4,
                        size_t(s.width) * 4);
    }
    sh.emoji_atlas_dirty = false;
    imgui_compat::apply_font_density(scale);
    if (!reported) {
        reported = true;
        std::fprintf(stderr, "[zui] color emoji backend: %s; flags: %s\n", quarn_emoji_backend_name(),
                     quarn_emoji_flags_available(&sh.flags) ? "bundled sheet" : "provider");
    }
    imgui_compat::gl_recreate_fonts_texture();

    // The style is built from defaults and assigned whole at the end, so repeated calls do not
    // accumulate, and style changes made elsewhere are lost.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(th->space_lg, th->space_lg);
    style.WindowRounding = th->radius_window;
    style.ChildRounding = th->radius_window;
    style.FrameRounding = th->radius_control;
    style.GrabRounding = th->radius_control;
    style.FramePadding = ImVec2(th->space_md, th->space_sm);
    style.ItemSpacing = ImVec2(th->space_md, th->space_sm);
    style.ChildBorderSize = 1.0f;
    style.FrameBorderSize = 1.0f;
    ImVec4* c = style.Colors;
    c[ImGuiCol_WindowBg] = v4(th->window_bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = v4(th->panel_bg);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = v4(th->control_bg);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] =
        c[ImGuiCol_HeaderHovered] = c[ImGuiCol_ScrollbarGrabHovered] = v4(th->control_hover);
    c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = v4(th->border);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = v4(th->accent);
    c[ImGuiCol_Text] = v4(th->text);
    c[ImGuiCol_TextDisabled] = v4(th->text_muted);
    c[ImGuiCol_PlotLines] = v4(th->accent_text); // links
    c[ImGuiCol_NavHighlight] = v4(th->focus);
    ImGui::GetStyle() = style;
}

// ---- widgets -----------------------------------------------------------------------------------

void row_label(const char* label, const LauncherTheme* th) {
    // Lowers the text to the baseline of a framed control; the closing SameLine leaves the cursor
    // where that control goes.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(th->text_muted), "%s", tr(label));
    ImGui::SameLine(0.0f, th->space_md);
}

void row_label_right(const char* label, const LauncherTheme* th, float control_width) {
    // Tips are looked up by the untranslated label, so a reworded label at a call site silently
    // loses its tip until the table is changed to match. A label with no entry shows none.
    static const char* const kTips[][2] = {
        {"Volume", "Adjust output volume without changing game speed."},
        {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
        {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
        {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed."},
        {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
        {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
        {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
        {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
        {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
        {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
        {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
    };
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(th->text_muted), "%s", tr(label));
    if (ImGui::IsItemHovered())
        for (const auto& t : kTips)
            if (label && std::strcmp(label, t[0]) == 0) ImGui::SetTooltip("%s", tr(t[1]));
    ImGui::SameLine();
    const float avail = ImGui::GetContentRegionAvail().x;
    // Pushes the control to the right edge: with 300 units left and a 120-wide control the cursor
    // moves 180. When the space is too small it still keeps the theme's gap, and the control runs
    // past the edge.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(th->space_md, avail - control_width));
}

// Draws a tick or a cross in a square as high as a text line, so the state can be told by shape as
// well as by colour. Points are fractions of that height.
void state_mark(bool ok, const LauncherTheme* th) {
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    auto pt = [&](float x, float y) { return ImVec2(p.x + x * h, p.y + y * h); };
    if (ok) {
        const ImVec2 tick[] = {pt(0.16f, 0.5f), pt(0.4f, 0.76f), pt(0.84f, 0.24f)};
        dl->AddPolyline(tick, 3, u32(th->ok), 0, 2.0f);
    } else {
        dl->AddLine(pt(0.22f, 0.26f), pt(0.78f, 0.74f), u32(th->warn), 2.0f);
        dl->AddLine(pt(0.22f, 0.74f), pt(0.78f, 0.26f), u32(th->warn), 2.0f);
    }
    // Draw list calls take no layout space, so the square is reserved here.
    ImGui::Dummy(ImVec2(h, h));
}

// Needs an open table with two columns, or three with the mark. The key is translated; the value
// is shown literally, so percent signs in it are harmless, and null leaves the cell blank.
void kv_row(const char* key, const char* value, const LauncherTheme* th, bool with_mark, bool ok) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextColored(v4(th->text_muted), "%s", tr(key));
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(value ? value : "");
    if (with_mark) {
        ImGui::TableNextColumn();
        state_mark(ok, th);
    }
}

// Draws a heading with widened letter spacing, which ImGui text lacks, by placing the characters
// singly behind a small accent bar.
void eyebrow_tracked(const LauncherTheme* given, const char* text) {
    const LauncherTheme th = theme(given);
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 c = u32(th.accent_text);
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3.0f, p.y + 0.9f * h), c, 1.5f);
    float x = p.x + 10.0f;
    const char* s = text ? text : "";
    while (*s) {
        // One UTF-8 character at a time.
        const char* e = s + 1;
        while (*e && (static_cast<unsigned char>(*e) & 0xC0) == 0x80) ++e;
        dl->AddText(ImVec2(x, p.y), c, s, e);
        // The gap of 2.2 follows the last character too and so counts in the width reserved below.
        x += ImGui::CalcTextSize(s, e).x + 2.2f;
        s = e;
    }
    ImGui::Dummy(ImVec2(x - p.x, h));
    ImGui::Spacing();
}

// Opens a child window as a panel. ImGui requires EndChild after BeginChild even when it returns
// false, so callers close the panel in both cases.
bool begin_panel(const LauncherTheme* given, const char* name, float width, bool fill_height, bool no_scroll) {
    const LauncherTheme th = theme(given);
    const char* env = tolvane::launcher_settings().quarn_ui_theme.raw();
    const bool themed = env && *env;
    const ImGuiWindowFlags flags =
        (no_scroll ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse : 0) | imgui_compat::kNavFlattened;
    if (themed) ImGui::PushStyleColor(ImGuiCol_ChildBg, v4(th.panel_bg));
    const bool open = fill_height ? ImGui::BeginChild(name, ImVec2(width, 0.0f), true, flags)
                                  : imgui_compat::begin_child_fit(name, width, true, flags);
    if (themed) {
        // The colour is read as the child begins, so it is popped at once and panels nested inside
        // do not inherit it. The current window is now the child, and the black frame is drawn
        // just inside its edge.
        ImGui::PopStyleColor();
        const ImVec2 a = ImGui::GetWindowPos();
        const ImVec2 s = ImGui::GetWindowSize();
        ImGui::GetWindowDrawList()->AddRect(ImVec2(a.x + 1, a.y + 1), ImVec2(a.x + s.x - 1, a.y + s.y - 1), 0xFF000000u,
                                            ImGui::GetStyle().ChildRounding);
    }
    return open;
}

// The transparent background stays pushed on return: whoever closes the container must pop one
// style colour as well as call EndChild.
void begin_container(const char* name, ImVec2 size, int child_flags) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild(name, size, false, child_flags | imgui_compat::kNavFlattened);
}

// Shortens from the left so the end of a path, its most telling part, stays visible. It drops one
// leading character at a time until the ellipsis and the rest fit, measuring the text anew each
// time. If nothing fits, the ellipsis stands alone, even when wider than width.
int elide_left(const char* text, float width, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    const char* t = text ? text : "";
    if (ImGui::CalcTextSize(t).x <= width) return int(launcher_text::copy(buffer, size, t));
    static const char kEllipsis[] = "\xE2\x80\xA6";
    const float ew = ImGui::CalcTextSize(kEllipsis).x;
    for (const char* tail = t + 1; *tail; ++tail) {
        if ((static_cast<unsigned char>(*tail) & 0xC0) == 0x80) continue; // whole characters only
        if (ew + ImGui::CalcTextSize(tail).x <= width) return int(launcher_text::format(buffer, size, "%s%s", kEllipsis, tail));
    }
    return int(launcher_text::copy(buffer, size, kEllipsis));
}

// Scales to fit without distortion: 320 by 240 in a 200 by 200 box gives min(0.625, 0.833) =
// 0.625, so 200 by 125 + 25 = 150. The image takes only its scaled size in the layout, while a
// missing texture reserves the full box.
void image_fit(const LauncherTexture& texture, float box_w, float box_h) {
    if (!texture.id || texture.width <= 0 || texture.height <= 0) {
        ImGui::Dummy(ImVec2(box_w, box_h));
        return;
    }
    const float s = std::min(box_w / float(texture.width), box_h / float(texture.height));
    ImGui::Image(tex_id(texture), ImVec2(float(texture.width) * s, float(texture.height) * s));
}

} // namespace tolvane::launcher
