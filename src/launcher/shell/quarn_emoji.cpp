// Emoji sequences in UTF-8 text, and the choice between the flag sheet and the font.
#include "launcher/shell/quarn_emoji.h"

#include <cstdlib>

namespace tolvane::launcher {

namespace {

// Walks UTF-8 text code point by code point to find the next emoji sequence, then turns one
// sequence into pixels. The scan decodes through Cursor, measures one element with scan_element
// and joins further elements across U+200D, so callers get byte offsets instead of characters.
// Rendering first asks the flag sheet, if the text is one regional pair, and otherwise goes to the
// font renderer. Whether the font works is found out once, by a trial render, and kept in two
// globals that the backend queries and the renderer share. Images come from malloc and belong to
// the caller until quarn_emoji_free.
struct Range {
    // Both ends are part of the range, so a single character is written with lo equal to hi.
    uint32_t lo, hi;
};

// Characters shown as emoji on their own.
const Range kEmojiPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Characters shown as emoji only with U+FE0F after them.
const Range kTextPresentation[] = {
    {0xA9, 0xA9},       {0xAE, 0xAE},       {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// A plain linear search; N is taken from the array itself, so a table can grow without a count to
// keep in step.
template <std::size_t N> bool in(const Range (&set)[N], uint32_t cp) {
    for (const Range& r : set)
        if (cp >= r.lo && cp <= r.hi) return true;
    return false;
}

// One code point at p (at most `left` bytes); U+FFFD and one byte for anything malformed.
uint32_t utf8_decode(const unsigned char* p, std::size_t left, std::size_t* used) {
    const unsigned char c = p[0];
    std::size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
        *used = 1;
        return c;
    }
    if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07;
    // n stays 0 for a stray continuation byte or an invalid lead byte. The test against left keeps
    // the loop below inside the text: E2 9A with two bytes left wants three, so it yields U+FFFD
    // and one byte is consumed.
    if (n == 0 || n > left) {
        *used = 1;
        return 0xFFFD;
    }
    // Each continuation byte adds six bits. For E2 9A A1, cp goes from 0x2 to 0x9A to 0x26A1.
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            *used = 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    *used = n;
    return cp;
}

// Exactly 26 code points, one for each letter A to Z.
bool regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
// These five modifiers also lie inside the 0x1F300 range of kEmojiPresentation, so a tone standing
// alone is an element too.
bool skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }

// A view of the caller's bytes; it owns nothing and must not outlive them.
struct Cursor {
    const unsigned char* text;
    std::size_t length;
    // The code point at pos and its size; 0 size at the end.
    uint32_t at(std::size_t pos, std::size_t* size) const {
        if (pos >= length) {
            *size = 0;
            return 0;
        }
        return utf8_decode(text + pos, length - pos, size);
    }
};

// The byte length of the emoji element at pos, or 0.
std::size_t scan_element(const Cursor& c, std::size_t pos) {
    // n and k hold the size of the last code point read. A size of 0 means the end of the text,
    // which is why lookaheads test k as well as the value.
    std::size_t n = 0;
    const uint32_t cp = c.at(pos, &n);
    if (n == 0) return 0;
    std::size_t end = pos + n, k = 0;
    // A digit, # or * counts only as a keycap, with U+FE0F optional before U+20E3. "1" with both
    // is 1 + 3 + 3 = 7 bytes; a bare "1" gives 0 and stays ordinary text.
    if (cp == '#' || cp == '*' || (cp >= '0' && cp <= '9')) {
        uint32_t next = c.at(end, &k);
        if (next == 0xFE0F) end += k, next = c.at(end, &k);
        return next == 0x20E3 && k ? end + k - pos : 0;
    }
    // Indicators are taken in pairs from the left, 8 bytes each. With three in a row, the first
    // two form one element and the third is a 4-byte element of its own.
    if (regional(cp)) {
        const uint32_t next = c.at(end, &k);
        return (k && regional(next) ? end + k : end) - pos;
    }
    if (in(kEmojiPresentation, cp)) {
        if (c.at(end, &k) == 0xFE0F && k) end += k;
        // A tone does not absorb a tone after it: two in a row are two elements.
        if (!skin_tone(cp) && skin_tone(c.at(end, &k)) && k) end += k;
        // A tag run counts only when it is closed by the cancel tag.
        std::size_t tags = end;
        // The run is measured in tags and end moves only on the cancel tag. Without it the element
        // stops before the first tag character.
        uint32_t t = c.at(tags, &k);
        bool any = false;
        while (k && t >= 0xE0020 && t <= 0xE007E) {
            tags += k;
            any = true;
            t = c.at(tags, &k);
        }
        if (any && k && t == 0xE007F) end = tags + k;
        return end - pos;
    }
    if (in(kTextPresentation, cp)) {
        if (c.at(end, &k) != 0xFE0F || !k) return 0;
        end += k;
        if (skin_tone(c.at(end, &k)) && k) end += k;
        return end - pos;
    }
    return 0;
}

} // namespace

extern "C" {

// On 0 the outputs are left untouched. To walk a whole text, call again with start set to the
// returned offset plus length.
int quarn_emoji_scan(const char* text, std::size_t length, std::size_t start, std::size_t* out_start,
                     std::size_t* out_length) {
    if (!text || !out_start || !out_length) return 0;
    const Cursor c{reinterpret_cast<const unsigned char*>(text), length};
    for (std::size_t pos = start; pos < length;) {
        const std::size_t first = scan_element(c, pos);
        // Nothing starts here, so step over one whole code point. A start in the middle of a
        // character recovers too, since each stray continuation byte is passed singly.
        if (first == 0) {
            std::size_t n = 0;
            c.at(pos, &n);
            pos += n ? n : 1;
            continue;
        }
        std::size_t end = pos + first, k = 0;
        // Each round takes a joiner (3 bytes) and the element after it. Three 4-byte emoji joined
        // by two joiners make 4 + 3 + 4 + 3 + 4 = 18 bytes.
        while (c.at(end, &k) == 0x200D && k) {
            const std::size_t next = scan_element(c, end + k);
            if (next == 0) break; // a joiner with nothing after it is not part of the sequence
            end += k + next;
        }
        *out_start = pos;
        *out_length = end - pos;
        return 1;
    }
    return 0;
}

// Clearing the pointer and size lets the same image be freed twice or used again. The pixels must
// come from malloc, as both renderers' do.
void quarn_emoji_free(QuarnEmojiImage* image) {
    if (!image) return;
    std::free(image->rgba);
    image->rgba = nullptr;
    image->width = image->height = 0;
}

} // extern "C"

namespace {
int g_probed = 0, g_available = 0;
void probe() {
    if (g_probed) return;
    // Set before the trial, so a failed one is remembered as well and not repeated on every query.
    g_probed = 1;
    QuarnEmojiImage img{};
    g_available = quarn_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &img);
    quarn_emoji_free(&img);
}
} // namespace

extern "C" {

const char* quarn_emoji_backend_name(void) {
    probe();
    return g_available ? "freetype" : "none";
}

int quarn_emoji_backend_available(void) {
    probe();
    return g_available;
}

int quarn_emoji_render(const QuarnFlagSheet* flags, const char* text, std::size_t length, int32_t pixel_height,
                       QuarnEmojiImage* out) {
    if (!text || length == 0 || pixel_height <= 0 || !out) return 0;
    // Clearing out first means a failed call leaves an empty image that can still go to
    // quarn_emoji_free. Pixels it held before are not freed here, so the caller releases them
    // first.
    out->width = out->height = 0;
    out->rgba = nullptr;
    char a = 0, b = 0;
    // A pair missing from the sheet, or a null sheet, falls through to the font. Once the sheet
    // has the flag its result is final: a failed flag render returns 0 without trying the font.
    if (quarn_emoji_flags_code(text, length, &a, &b) && quarn_emoji_flags_has(flags, a, b))
        return quarn_emoji_flags_render(flags, a, b, pixel_height, out);
    probe();
    return g_available ? quarn_emoji_render_freetype(text, length, pixel_height, out) : 0;
}

} // extern "C"

} // namespace tolvane::launcher
