#pragma once
// The fonts the launcher's screens and the in-game menu draw with. The design names the Lato
// family; the program ships no font files, so a font in the program's assets folder wins and
// the system's copies (Debian's fonts-lato for text, DejaVu Sans for the symbols Lato lacks)
// stand in, so every character the screens use has a glyph.
#include <imgui.h>

#include <string>

// The asset file when it can be read, else the system file when that can, else "".
std::string launcher_font_file(const std::string& asset_path, const char* system_path);

extern const char kSystemTextFont[];
extern const char kSystemSymbolFont[];
// Latin-1 and the general punctuation (dashes, quotes, the ellipsis).
extern const ImWchar kTextGlyphRanges[];
// Arrows, technical signs, shapes, dingbats (the cross), miscellaneous symbols.
extern const ImWchar kSymbolGlyphRanges[];

// The text font with the symbol font merged into it, added to the current ImGui context's atlas
// at pixel_size (the built-in font when no text font loads); the atlas is built by the caller.
ImFont* launcher_add_ui_font(float pixel_size);
