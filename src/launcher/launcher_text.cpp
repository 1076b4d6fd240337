/*
 * Implements bounded string helpers that keep their buffers terminated and accept null source
 * strings.
 */
#include "launcher/launcher_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {

void safe_copy(char* dst, std::size_t size, const char* src) {
    if (!dst || size == 0) return;
    if (!src) src = "";
    std::size_t n = std::strlen(src);
    if (n >= size) n = size - 1;
    // The move allows src to overlap dst. With size 4, "hello" is cut to n = 3 and stored as
    // "hel".
    std::memmove(dst, src, n);
    dst[n] = '\0';
}

static char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

int lps_streq_ci(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    for (; *a && *b; ++a, ++b)
        if (lower_ascii(*a) != lower_ascii(*b)) return 0;
    // Equal only if both ended together: "ab" against "abc" gives 0.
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
    return std::strlen(buf);
}

} // extern "C"
