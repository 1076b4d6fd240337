/*
 * Builds the environment for a program a test starts, and reduces a state dump to the bytes two
 * runs should share. The dump is a 0x3C-byte header followed by chunks, each a four-byte tag, a
 * little-endian 32-bit length and the payload.
 */
#include "support/program_runs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern char** environ;

namespace tolvane_test {

std::vector<std::string> environment_with(const std::vector<std::string>& settings) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        // The name keeps its '=', so a setting "PATH=x" replaces PATH but leaves PATHEXT alone.
        const std::string entry = *e, name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(settings.begin(), settings.end(), [&](const std::string& s) { return s.rfind(name, 0) == 0; }))
            out.push_back(entry);
    }
    out.insert(out.end(), settings.begin(), settings.end());
    return out;
}

std::string comparable_state(std::string state) {
    constexpr size_t kLastBiosWord = 0x40000 + 0x8000 + 0x400 + 0x18000 + 0x400;  // after the memories
    size_t off = 0x3C;
    while (off + 8 <= state.size()) {
        const std::string tag = state.substr(off, 4);
        const uint32_t len = uint8_t(state[off + 4]) | uint32_t(uint8_t(state[off + 5])) << 8 |
                             uint32_t(uint8_t(state[off + 6])) << 16 | uint32_t(uint8_t(state[off + 7])) << 24;
        // Fields are zeroed in place, so later offsets hold; a payload too short for them is left
        // as it is.
        if (tag == "BUS0" && off + 8 + 395328 <= state.size()) {
            std::fill_n(state.begin() + long(off + 8 + kLastBiosWord), 4, '\0');
            std::fill_n(state.begin() + long(off + 8 + 395296), 32, '\0');
        }
        if (tag == "META" && off + 16 <= state.size()) std::fill_n(state.begin() + long(off + 8), 8, '\0');
        off += 8 + len;
    }
    return state.size() > 0x3C ? state.substr(0x3C) : state;
}

} // namespace tolvane_test
