// A ROM patch (IPS, IPS32, BPS) applied to a cartridge image, as the launcher applies the
// player's patch file. The input is a flag byte, the image's length (two bytes, little
// endian), the image, then the patch. When the flag's low bit is set the target writes a BPS
// patch's source and patch checksums itself, so the runs reach the commands behind them (the
// result's checksum still has to match for a patch to be taken). An applied patch never
// yields more than the cap, and a refused one yields nothing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "launcher/model/crc32.h"
#include "launcher/model/dormant/ips_patch.h"

using namespace tolvane::launcher;

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "ROM patch fuzz: %s\n", what);
    std::abort();
}

constexpr auto& put_le32 = tolvane::store_le32;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t flags = data[0];
    const std::size_t image_size = std::min<std::size_t>(std::size_t(data[1] | data[2] << 8), size - 3);
    const std::vector<uint8_t> image(data + 3, data + 3 + image_size);
    std::vector<uint8_t> patch(data + 3 + image_size, data + size);
    if ((flags & 1) && patch.size() > 18 && std::memcmp(patch.data(), "BPS1", 4) == 0) {
        put_le32(&patch[patch.size() - 12], quarnui_crc32_compute(image.data(), image.size()));
        put_le32(&patch[patch.size() - 4], quarnui_crc32_compute(patch.data(), patch.size() - 4));
    }
    // A small cap keeps each input quick; the second one lies below most images.
    const uint64_t cap = (flags & 2) ? 0x400 : 0x100000;

    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    std::size_t out_size = 0;
    const int applied = rom_patch_apply(image.data(), image.size(), patch.data(), patch.size(), &out, &out_size, cap);
    if (!applied) {
        require(out == nullptr, "a refused patch left an output");
        return 0;
    }
    require(out != nullptr, "an applied patch gave no output");
    require(out_size <= cap, "an applied patch grew the image past the cap");
    // A patch with nothing in it leaves the image as it was.
    if (patch.size() == 8 && std::memcmp(patch.data(), "PATCHEOF", 8) == 0)
        require(out_size == image.size() && (image.empty() || std::memcmp(out, image.data(), image.size()) == 0),
                "an empty patch changed the image");
    std::free(out);
    return 0;
}
