// Dormant: only a PlayStation descriptor reaches this, and this program's is a Game Boy Advance
// one. Kept with the shared launcher, which serves the other consoles' descriptors; the tests run
// it.
#include "launcher/model/dormant/quarnui_memcard.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace tolvane::launcher {

namespace {

constexpr int kFrame = 128;

void seal(uint8_t* frame) {
    uint8_t x = 0;
    for (int i = 0; i < kFrame - 1; ++i) x ^= frame[i];
    frame[kFrame - 1] = x;
}

} // namespace

extern "C" int quarnui_memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    std::vector<uint8_t> img(QUARNUI_MEMCARD_BYTES, 0);
    uint8_t* f = img.data();
    f[0] = 'M';
    f[1] = 'C';
    seal(f);
    for (int i = 1; i <= 15; ++i) { // directory entries: free, no next block
        uint8_t* e = f + i * kFrame;
        e[0] = 0xA0;
        e[8] = e[9] = 0xFF;
        seal(e);
    }
    for (int i = 16; i <= 35; ++i) { // broken-sector list: none
        uint8_t* e = f + i * kFrame;
        std::memset(e, 0xFF, 4);
        e[8] = e[9] = 0xFF;
        seal(e);
    }
    std::memcpy(f + 63 * kFrame, f, kFrame); // write-test frame
    std::memset(f + 8192, 0xFF, QUARNUI_MEMCARD_BYTES - 8192);
    return tolvane::platform::create_file_exclusive(path, img.data(), img.size()) ? 0 : -1;
}

} // namespace tolvane::launcher
