/*
 * Resolves a font path by trying to open the candidates in order, then loads a text face and
 * merges a symbol face into it. A missing font never stops the launcher: without text it falls
 * back to the built-in font, without symbols the text font is returned alone.
 */
#include "ui/launcher_fonts.h"

#include <cstdio>

const char kSystemTextFont[] = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";
const char kSystemSymbolFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Inclusive first/last pairs closed by 0. ImGui keeps the pointer instead of copying, so the
// arrays must outlive the atlas build.
const ImWchar kTextGlyphRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolGlyphRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                      0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

namespace {

bool readable(const std::string& path) {
    if (path.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

} // namespace

std::string launcher_font_file(const std::string& asset_path, const char* system_path) {
    if (readable(asset_path)) return asset_path;
    if (system_path && readable(system_path)) return system_path;
    return {};
}

ImFont* launcher_add_ui_font(float pixel_size) {
    ImGuiIO& io = ImGui::GetIO();
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    cfg.SizePixels = pixel_size;
    ImFont* font = nullptr;
    const std::string text = launcher_font_file("", kSystemTextFont);
    if (!text.empty()) font = io.Fonts->AddFontFromFileTTF(text.c_str(), pixel_size, &cfg, kTextGlyphRanges);
    if (!font) return io.Fonts->AddFontDefault(&cfg);
    const std::string symbols = launcher_font_file("", kSystemSymbolFont);
    if (!symbols.empty()) {
        ImFontConfig merge = cfg;
        // Merge mode adds glyphs to the font added last, so the text font has to be loaded first.
        merge.MergeMode = true;
        merge.PixelSnapH = true;
        io.Fonts->AddFontFromFileTTF(symbols.c_str(), pixel_size, &merge, kSymbolGlyphRanges);
    }
    return font;
}
