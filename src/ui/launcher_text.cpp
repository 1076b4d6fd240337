/*
 * Bounded text handling for fixed C buffers, plus number formatting that ignores the locale.
 * Copies and formatted text go through copy_n, which relies on utf8_fit for the cut, while
 * lm_appendf writes in place and has terminate repair the tail afterwards.
 */
#include "ui/launcher_text.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace launcher_text {

// For the bytes 61 C3 A9 and max 2, s[2] is a continuation byte, so the cut moves back to 1 and
// the whole two-byte character is dropped.
std::size_t utf8_fit(const char* s, std::size_t len, std::size_t max) {
    if (len <= max) return len;
    std::size_t n = max;
    // Step back over continuation bytes to the lead byte of the character that was cut.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

std::size_t copy_n(char* dst, std::size_t cap, const char* src, std::size_t len) {
    if (!dst || cap == 0) return 0;
    if (!src) len = 0;
    const std::size_t n = utf8_fit(src ? src : "", len, cap - 1);
    // memmove allows src to overlap dst, as when a buffer is shortened in place.
    if (n) std::memmove(dst, src, n);
    dst[n] = '\0';
    return n;
}

std::size_t copy(char* dst, std::size_t cap, const char* src) {
    return copy_n(dst, cap, src, src ? std::strlen(src) : 0);
}

void terminate(char* buf, std::size_t cap) {
    if (!buf || cap == 0) return;
    buf[cap - 1] = '\0';
    const std::size_t n = std::strlen(buf);
    std::size_t start = n;
    while (start > 0 && (static_cast<unsigned char>(buf[start - 1]) & 0xC0) == 0x80) --start;
    if (start == 0) return;
    // A lead byte whose continuation bytes were lost at the end is dropped with them.
    const unsigned char lead = static_cast<unsigned char>(buf[start - 1]);
    if (lead < 0xC0) return;
    // Continuation bytes the lead calls for. A buffer ending in E2 80 has one of the two it needs,
    // so it is cut at the E2; a complete character stays.
    const std::size_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    if (n - start < need) buf[start - 1] = '\0';
}

std::size_t format(char* dst, std::size_t cap, const char* fmt, ...) {
    if (!dst || cap == 0) return 0;
    // Formatting goes to a scratch buffer first, so dst may itself be one of the arguments.
    char tmp[2048];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(tmp, sizeof tmp, fmt, ap);
    va_end(ap);
    if (n < 0) {
        dst[0] = '\0';
        return 0;
    }
    return copy(dst, cap, tmp);
}

bool has_line_break(const char* s) { return s && (std::strchr(s, '\r') || std::strchr(s, '\n')); }

std::string decimal(long long value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// 1.0 gives "1", 0.25 gives "0.25" and 1234567 gives "1.23457e+06".
std::string general6(double value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

std::string fixed6(double value) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0.000000");
}

} // namespace launcher_text

extern "C" {

void safe_copy(char* dst, std::size_t size, const char* src) { launcher_text::copy(dst, size, src); }

static char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

int lps_streq_ci(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    for (; *a && *b; ++a, ++b)
        if (lower_ascii(*a) != lower_ascii(*b)) return 0;
    // At least one string has ended here; they are equal only if both have, so "ab" does not match
    // "abc".
    return *a == *b;
}

std::size_t lm_appendf(char* buf, std::size_t size, const char* fmt, ...) {
    if (!buf || size == 0) return 0;
    std::size_t len = std::strlen(buf);
    if (len + 1 >= size) return len;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf + len, size - len, fmt, ap);
    va_end(ap);
    // vsnprintf cuts at a byte count, possibly inside a character, so the tail is trimmed and the
    // length measured again.
    launcher_text::terminate(buf, size);
    return std::strlen(buf);
}

} // extern "C"
