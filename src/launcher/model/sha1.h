#pragma once
// The launcher's C names for the one-shot SHA-1 (common/sha1.h) and its hex text.
#include <cstdint>

namespace tolvane::launcher {

extern "C" {
void quarnui_sha1_compute(const void* data, uint64_t size, uint8_t out[20]);
// 40 lower-case hex digits and a NUL into out (at least 41 chars).
void quarnui_sha1_hex(const uint8_t digest[20], char* out);
}

} // namespace tolvane::launcher
