/*
 * Parses the bracketed address list into a sorted vector without duplicates, supplies the built-in
 * addresses, and picks the sites that fall in one code range. The parser trims the value, cuts it
 * at commas and checks each item; it stops at the first bad one and leaves the output untouched.
 */
#include "common/compare_sites.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace tolvane {

std::vector<uint32_t> default_compare_sites() {
    std::vector<uint32_t> pcs;
    for (const GameCompareSite& s : kGameCompareSites) pcs.push_back(s.pc);
    return pcs;
}

namespace {

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Decimal, or hexadecimal after "0x"; no sign, no octal.
bool parse_number(const std::string& text, unsigned long long* out) {
    // strtoull would skip leading spaces and take a sign, so the first character must be a digit.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex && !std::isxdigit(static_cast<unsigned char>(text[2]))) return false;
    char* end = nullptr;
    // strtoull leaves errno alone on success, so an old ERANGE would otherwise reject a good
    // number.
    errno = 0;
    *out = std::strtoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    return errno != ERANGE && end && *end == '\0' && *out <= 0xFFFFFFFFull;
}

bool fail(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
    return false;
}

} // namespace

bool parse_compare_sites(const std::string& value, std::vector<uint32_t>* out, std::string* reason) {
    const std::string v = trimmed(value);
    if (v.size() < 2 || v.front() != '[' || v.back() != ']')
        return fail(reason, "expected a list of addresses in brackets, e.g. [0x080010D6, 0x080010DA]");
    std::vector<uint32_t> sites;
    const std::string inner = trimmed(v.substr(1, v.size() - 2));
    size_t at = 0;
    // Empty brackets skip the loop and give an empty list. After the trailing comma of [0x10,] the
    // position equals the size, 5, and the item is empty, which ends the list; [,] fails at its
    // first item.
    while (!inner.empty() && at <= inner.size()) {
        const size_t comma = inner.find(',', at);
        const std::string item = trimmed(inner.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        // A trailing comma is allowed, as TOML allows it.
        if (item.empty() && comma == std::string::npos && !sites.empty()) break;
        unsigned long long n = 0;
        if (!parse_number(item, &n)) return fail(reason, "\"" + item + "\" is not a 32-bit address");
        if (n & 1u) return fail(reason, "\"" + item + "\" is not the address of a Thumb instruction (odd)");
        sites.push_back(uint32_t(n));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    std::sort(sites.begin(), sites.end());
    // unique drops only equal neighbours, so the sort must come first.
    sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
    *out = std::move(sites);
    return true;
}

std::vector<uint32_t> compare_sites_in(const CompareSites& sites, uint32_t start, uint32_t end) {
    std::vector<uint32_t> in;
    for (uint32_t a : sites)
        if (a >= start && a < end) in.push_back(a);
    // The set iterates in no fixed order; sorting gives equal sets the same list.
    std::sort(in.begin(), in.end());
    return in;
}

} // namespace tolvane
