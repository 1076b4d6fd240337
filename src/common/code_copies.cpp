/*
 * Builds a CodeCopy from one entry's text keys and tests whether a copy fits a cartridge image.
 * The two checks are separate calls, so an entry that parses can still name bytes outside the
 * cartridge.
 */
#include "common/code_copies.h"

#include <cstdlib>

namespace tolvane {

namespace {

bool parse_u32(const std::string& text, uint32_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

bool fail(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
    return false;
}

} // namespace

bool code_copy_from_keys(const std::map<std::string, std::string>& keys, CodeCopy* out, std::string* reason) {
    CodeCopy c;
    const struct {
        const char* key;
        uint32_t* field;
    } fields[] = {{"run_address", &c.run_address}, {"source_address", &c.source_address}, {"length", &c.length}};
    for (const auto& f : fields) {
        const auto it = keys.find(f.key);
        if (it == keys.end() || !parse_u32(it->second, f.field))
            return fail(reason, std::string(f.key) + " is missing or not a 32-bit number");
    }
    if (c.length == 0) return fail(reason, "length is 0");
    // The end is summed in 64 bits: in 32 bits, 0x03000000 plus 0xFF000000 would wrap to
    // 0x02000000 and pass.
    if (c.run_address < 0x02000000u || uint64_t(c.run_address) + c.length > 0x04000000ull)
        return fail(reason, "the copy does not run in work RAM (0x02000000 to 0x03FFFFFF)");
    if (const auto n = keys.find("name"); n != keys.end()) c.name = n->second;
    *out = c;
    return true;
}

bool code_copy_in_cartridge(const CodeCopy& copy, uint64_t rom_size) {
    // The lower bound comes first, since the subtraction would wrap for a source below 0x08000000.
    // A source of 0x08000100 with length 0x100 needs an image of at least 0x200 bytes.
    return copy.source_address >= 0x08000000u && uint64_t(copy.source_address) - 0x08000000u + copy.length <= rom_size;
}

} // namespace tolvane
