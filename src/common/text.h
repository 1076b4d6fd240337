#pragma once
// Small text helpers shared by every parser of settings and reports.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// White space as the C locale's isspace sees it.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// The text without the leading and trailing characters that are in `chars`.
std::string trim(std::string_view text, std::string_view chars = kWhiteSpace);

// Two lower-case hexadecimal digits per byte, first byte first.
std::string hex_lower(const uint8_t* bytes, std::size_t size);

} // namespace tolvane
