#pragma once
// Colour emoji for the chat and lobby screens: a scanner for emoji sequences in UTF-8 text, a
// renderer that turns one sequence into an RGBA image through a colour emoji font (FreeType
// and HarfBuzz over the Noto Color Emoji font of the Debian package), and national flags drawn
// from a sprite sheet of flags. Launcher main thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane::launcher {

// A loaded flag sheet: its pixels, the cell size and which cells hold a flag. Empty until
// quarn_emoji_flags_load takes a sheet; the launcher run keeps one.
struct QuarnFlagSheet {
    std::vector<unsigned char> rgba;
    int width = 0, height = 0, cw = 0, ch = 0;
    bool present[26][26] = {};
    bool loaded = false;
};

extern "C" {

// RGBA, straight alpha, rows top to bottom, no padding; pixels from the C allocator.
struct QuarnEmojiImage {
    int32_t width;
    int32_t height;
    unsigned char* rgba;
};

// The next emoji sequence at or after start: 1 with its byte offset and length, else 0.
int quarn_emoji_scan(const char* text, std::size_t length, std::size_t start, std::size_t* out_start,
                     std::size_t* out_length);
// "freetype" when a colour emoji font renders, else "none".
const char* quarn_emoji_backend_name(void);
int quarn_emoji_backend_available(void);
// A flag from the sheet (null: none) when the text is one regional-indicator pair the sheet
// has, else the font. 1 rendered.
int quarn_emoji_render(const QuarnFlagSheet* flags, const char* text, std::size_t length, int32_t pixel_height, QuarnEmojiImage* out);
void quarn_emoji_free(QuarnEmojiImage* image);
// The font renderer alone; its image is pixel_height rows high.
int quarn_emoji_render_freetype(const char* text, std::size_t length, int32_t pixel_height, QuarnEmojiImage* out);
const char* quarn_emoji_freetype_name(void);

// ---- flag sheet: 26 x 26 cells, row = first letter, column = second letter ----
// 1 loaded into the sheet; a refused file leaves the sheet as it was. Null sheets have no flag.
int quarn_emoji_flags_load(QuarnFlagSheet* sheet, const char* path);
int quarn_emoji_flags_available(const QuarnFlagSheet* sheet);
int quarn_emoji_flags_has(const QuarnFlagSheet* sheet, char a, char b);
// 1 when the text is exactly two regional indicators; the letters 'A'..'Z' go out.
int quarn_emoji_flags_code(const char* text, std::size_t length, char* a, char* b);
int quarn_emoji_flags_render(const QuarnFlagSheet* sheet, char a, char b, int32_t pixel_height, QuarnEmojiImage* out);
}

} // namespace tolvane::launcher
