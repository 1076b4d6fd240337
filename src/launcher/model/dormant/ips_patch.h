#pragma once
// ROM patch engines: IPS, IPS32 and BPS. Every size and offset of a patch is checked before
// anything is allocated or written, and the output is capped, so a malformed patch is an
// error result, never a crash or a huge allocation. Results are malloc'd: free() them.
// Dormant: only the ROM patch of a descriptor that offers one uses them, and this program's game
// offers none. Kept with the shared launcher, which serves descriptors that do; the tests run it.
#include <cstddef>
#include <cstdint>

namespace tolvane::launcher {

// Largest patched image for this console's cartridges.
constexpr uint64_t kRomPatchMaxOutput = 64ull << 20;

enum { ROM_PATCH_UNKNOWN = 0, ROM_PATCH_IPS = 1, ROM_PATCH_IPS32 = 2, ROM_PATCH_BPS = 3 };

extern "C" {
int ips_detect_format(const uint8_t* patch, std::size_t size);
// Each returns 1 with *out (malloc'd, owned by the caller) and *out_size, else 0 with *out null.
int rom_patch_apply(const uint8_t* src, std::size_t src_size, const uint8_t* patch, std::size_t patch_size,
                    uint8_t** out, std::size_t* out_size, uint64_t max_out = kRomPatchMaxOutput);
int ips_apply(const uint8_t* src, std::size_t src_size, const uint8_t* patch, std::size_t patch_size,
              uint8_t** out, std::size_t* out_size, uint64_t max_out = kRomPatchMaxOutput);
int bps_apply(const uint8_t* src, std::size_t src_size, const uint8_t* patch, std::size_t patch_size,
              uint8_t** out, std::size_t* out_size, uint64_t max_out = kRomPatchMaxOutput);
}

} // namespace tolvane::launcher
