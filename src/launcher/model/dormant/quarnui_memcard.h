#pragma once
// A blank PlayStation memory-card image (a freshly formatted card) written to a new file.
// Dormant: only a PlayStation descriptor reaches this, and this program's is a Game Boy Advance
// one. Kept with the shared launcher, which serves the other consoles' descriptors; the tests run
// it.

namespace tolvane::launcher {

extern "C" {
enum { QUARNUI_MEMCARD_BYTES = 131072 };
// 0 written; -1 for a null or empty path, an existing file, or any failure (a file left
// half written by a failure is removed).
int quarnui_memcard_format_file(const char* path);
}

} // namespace tolvane::launcher
