#pragma once
// Small text helpers shared by the launcher's C-style units: bounded copies and appends into
// fixed buffers, and ASCII case-insensitive comparisons.
#include <cstddef>

extern "C" {

// Copies src (null counts as "") into dst of the given size, cut to size - 1 and terminated.
void safe_copy(char* dst, std::size_t size, const char* src);
// ASCII case-insensitive equality; null counts as "".
int lps_streq_ci(const char* a, const char* b);
// Appends formatted text; does nothing once the buffer is full. Returns the new length.
std::size_t lm_appendf(char* buf, std::size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// True for null or "".
inline bool lm_empty(const char* s) { return !s || !s[0]; }

} // extern "C"
