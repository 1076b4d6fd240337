// Emoji text: the sprites the shell's record keeps for emoji sequences, the display and restore
// of text through them, and the edit callback that keeps an input showing them.
#include "launcher/shell/launcher_emoji_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher/shell/launcher_shell.h"
#include "launcher/shell/quarn_emoji.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// The sprites take code points of the 16-bit private-use area: ImGui's characters are 16 bits
// wide, so a glyph beyond U+FFFF would never be found and draw as "?".
constexpr uint32_t kSpriteBase = 0xE000;
static_assert(kSpriteBase + kEmojiMaxSprites - 1 <= 0xF8FF, "the sprites fit the private-use area");

// Length of the UTF-8 unit at s (at most left bytes) and its code point; 1 and the byte for
// anything that is not a whole, well-formed unit.
std::size_t utf8_unit(const unsigned char* s, std::size_t left, uint32_t* cp) {
    const unsigned char c = s[0];
    const std::size_t n = c >= 0xF0 && c <= 0xF7 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 1) : c >= 0xC0 ? 2 : 1;
    if (n == 1 || n > left) {
        *cp = c;
        return 1;
    }
    uint32_t v = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            *cp = c;
            return 1;
        }
        v = (v << 6) | (s[i] & 0x3F);
    }
    *cp = v;
    return n;
}

// The private-use area and the two private-use planes, with the planes' last two
// noncharacters: nothing a peer needs to send, and the sprites live there.
bool private_use(uint32_t cp) { return (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000; }

// The UTF-8 form of a code point from U+0800 up; its length (3 or 4 bytes).
std::size_t put_utf8(uint32_t cp, char* out) {
    if (cp <= 0xFFFF) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

bool sprite_code_point(const LauncherShell& sh, uint32_t cp) { return cp >= kSpriteBase && cp < kSpriteBase + sh.emoji_sprites.size(); }

// The sprite standing for a sequence: found or newly made (and rendered once); -1 when the
// sequence stays as text.
int sprite_for(LauncherShell& sh, const std::string& sequence) {
    if (sh.emoji_px <= 0) return -1;
    auto it = sh.emoji_lookup.find(sequence);
    if (it != sh.emoji_lookup.end()) return sh.emoji_sprites[size_t(it->second)].ready ? it->second : -1;
    if (sh.emoji_sprites.size() >= kEmojiMaxSprites || sh.emoji_sprite_bytes > kEmojiMaxSpriteBytes) return -1;
    EmojiSprite s;
    s.sequence = sequence;
    s.code_point = kSpriteBase + uint32_t(sh.emoji_sprites.size());
    QuarnEmojiImage img{};
    const EmojiRenderFn render = sh.emoji_render;
    const int drawn = render ? render(sequence.data(), sequence.size(), sh.emoji_px, &img)
                             : quarn_emoji_render(&sh.flags, sequence.data(), sequence.size(),
                                                  sh.emoji_px, &img);
    if (drawn && img.rgba && img.width > 0 && img.height > 0) {
        s.width = img.width;
        s.height = img.height;
        s.rgba.assign(img.rgba, img.rgba + std::size_t(img.width) * std::size_t(img.height) * 4);
        s.ready = true;
        sh.emoji_sprite_bytes += s.rgba.size();
        sh.emoji_atlas_dirty = true;
    }
    quarn_emoji_free(&img);
    const int index = int(sh.emoji_sprites.size());
    sh.emoji_lookup[sequence] = index;
    sh.emoji_sprites.push_back(std::move(s));
    return sh.emoji_sprites.back().ready ? index : -1;
}

// Appends [s, s + n) cut to whole code points within the room; false when it was cut.
bool append_cut(char* out, std::size_t size, std::size_t* at, const char* s, std::size_t n) {
    const std::size_t room = size - 1 - *at;
    const std::size_t fit = launcher_text::utf8_fit(s, n, room);
    std::memcpy(out + *at, s, fit);
    *at += fit;
    out[*at] = '\0';
    return fit == n;
}

} // namespace

void np_clean_peer_text(char* text, std::size_t size) {
    if (!text || size == 0) return;
    const std::size_t len = strnlen(text, size - 1);
    std::size_t r = 0, w = 0;
    while (r < len) {
        uint32_t cp = 0;
        const std::size_t n = utf8_unit(reinterpret_cast<const unsigned char*>(text + r), len - r, &cp);
        if (n > 1 && private_use(cp)) {
            std::memcpy(text + w, "\xEF\xBF\xBD", 3); // never longer: private-use units are 3 or 4 bytes
            w += 3;
        } else {
            std::memmove(text + w, text + r, n);
            w += n;
        }
        r += n;
    }
    text[w] = '\0';
}

std::size_t emoji_display(LauncherShell& sh, const char* text, char* out, std::size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!text || !text[0]) return 0;
    std::string src(text);
    np_clean_peer_text(src.data(), src.size() + 1);
    src.resize(std::strlen(src.c_str()));
    std::size_t pos = 0, at = 0;
    while (pos < src.size() && at + 1 < size) {
        std::size_t start = 0, length = 0;
        const bool found = quarn_emoji_scan(src.data(), src.size(), pos, &start, &length) != 0;
        if (!found) start = src.size();
        if (!append_cut(out, size, &at, src.data() + pos, start - pos) || !found) break;
        const std::string sequence = src.substr(start, length);
        const int sprite = sprite_for(sh, sequence);
        if (sprite >= 0) {
            if (size - 1 - at < 4) break;
            at += put_utf8(sh.emoji_sprites[size_t(sprite)].code_point, out + at);
            out[at] = '\0';
        } else if (!append_cut(out, size, &at, sequence.data(), sequence.size())) {
            break;
        }
        pos = start + length;
    }
    return at;
}

std::size_t emoji_restore(const LauncherShell& sh, const char* text, char* out) {
    out[0] = '\0';
    if (!text) return 0;
    const std::size_t len = std::strlen(text);
    std::size_t r = 0, at = 0;
    while (r < len) {
        uint32_t cp = 0;
        const std::size_t n = utf8_unit(reinterpret_cast<const unsigned char*>(text + r), len - r, &cp);
        const char* piece = text + r;
        std::size_t piece_len = n;
        if (n > 1 && sprite_code_point(sh, cp)) {
            const std::string& seq = sh.emoji_sprites[cp - kSpriteBase].sequence;
            piece = seq.data();
            piece_len = seq.size();
        }
        if (at + piece_len > kEmojiRestoreSize - 1) break;
        std::memcpy(out + at, piece, piece_len);
        at += piece_len;
        r += n;
    }
    out[at] = '\0';
    return at;
}

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit || !data->Buf || !data->UserData) return 0;
    LauncherShell& sh = *static_cast<LauncherShell*>(data->UserData);
    char restored[kEmojiRestoreSize], shown[kEmojiRestoreSize];
    emoji_restore(sh, data->Buf, restored);
    const std::size_t shown_len = emoji_display(sh, restored, shown, sizeof shown);
    if (std::strcmp(shown, data->Buf) == 0 || int(shown_len) >= data->BufSize) return 0;
    char before[kEmojiRestoreSize];
    launcher_text::copy_n(before, sizeof before, data->Buf, std::size_t(std::clamp(data->CursorPos, 0, data->BufTextLen)));
    char before_restored[kEmojiRestoreSize], before_shown[kEmojiRestoreSize];
    emoji_restore(sh, before, before_restored);
    const int cursor = int(emoji_display(sh, before_restored, before_shown, sizeof before_shown));
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = std::min(cursor, data->BufTextLen);
    return 0;
}

void emoji_set_renderer(LauncherShell& sh, EmojiRenderFn render) { sh.emoji_render = render; }

void emoji_reset_cache_for_tests(LauncherShell& sh) {
    sh.emoji_sprites.clear();
    sh.emoji_lookup.clear();
    sh.emoji_sprite_bytes = 0;
    sh.emoji_atlas_dirty = false;
}

} // namespace tolvane::launcher
