#pragma once
// Small text helpers shared by the launcher's C-style units: bounded copies and appends into
// fixed buffers, and ASCII case-insensitive comparisons. A text that does not fit is cut at a
// UTF-8 code point boundary, never inside a multi-byte character, and is always terminated.
#include <cstddef>
#include <string>

extern "C" {

// Copies src (null counts as "") into dst of the given size, cut to fit and terminated.
void safe_copy(char* dst, std::size_t size, const char* src);
// ASCII case-insensitive equality; null counts as "".
int lps_streq_ci(const char* a, const char* b);
// Appends formatted text; does nothing once the buffer is full. Returns the new length.
std::size_t lm_appendf(char* buf, std::size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// True for null or "".
inline bool lm_empty(const char* s) { return !s || !s[0]; }

} // extern "C"

namespace launcher_text {

// The longest prefix of s[0..len) of at most max bytes that ends on a code point boundary.
std::size_t utf8_fit(const char* s, std::size_t len, std::size_t max);

// Copies src (null counts as "") into dst of cap bytes; returns the bytes copied.
std::size_t copy(char* dst, std::size_t cap, const char* src);
// Copies the first len bytes of src.
std::size_t copy_n(char* dst, std::size_t cap, const char* src, std::size_t len);
// Cuts a buffer that a callback may have filled to the brim back to a whole code point.
void terminate(char* buf, std::size_t cap);

// printf into a fixed buffer, then cut as above.
std::size_t format(char* dst, std::size_t cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// True when the text holds a carriage return or a line feed.
bool has_line_break(const char* s);

// Numbers for settings files and command lines, the same whatever the process locale says:
// a decimal integer, the shortest general form with six significant digits (1 for 1.0), and
// six digits after the point (1.000000).
std::string decimal(long long value);
std::string general6(double value);
std::string fixed6(double value);

} // namespace launcher_text
