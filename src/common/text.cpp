/*
 * Trims text and prints bytes as hexadecimal, returning new strings that own their characters.
 */
#include "common/text.h"

namespace tolvane {

std::string trim(std::string_view text, std::string_view chars) {
    const std::size_t first = text.find_first_not_of(chars);
    // Empty text and text made only of the given characters end here, so the second search below
    // always finds one.
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(chars) - first + 1));
}

std::string hex_lower(const uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(2 * size, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    return out;
}

} // namespace tolvane
