#pragma once
// The launcher's own one-shot SHA-256.
#include <cstdint>

namespace tolvane::launcher {

extern "C" void quarnui_sha256_compute(const void* data, uint64_t size, uint8_t out[32]);

} // namespace tolvane::launcher
