#pragma once
// Code a cartridge copies from its image into work RAM and runs there: the [[code_copy]]
// entries of a game TOML. The module generator translates it ahead of time; the program's
// overlays compile it from the cartridge's bytes.
#include <cstdint>
#include <map>
#include <string>

namespace tolvane {

struct CodeCopy {
    uint32_t run_address = 0;     // where the copied code runs
    uint32_t source_address = 0;  // image address its bytes come from
    uint32_t length = 0;
    std::string name;
};

// One entry from its keys (run_address, source_address, length: 32-bit numbers, 0x for
// hexadecimal; name optional). False with a one-line reason when a number is missing or
// malformed, the length is 0 or the copy does not run in work RAM (0x02000000 to 0x03FFFFFF).
bool code_copy_from_keys(const std::map<std::string, std::string>& keys, CodeCopy* out, std::string* reason);

// The copy's bytes lie in a cartridge image of rom_size bytes mapped at 0x08000000.
bool code_copy_in_cartridge(const CodeCopy& copy, uint64_t rom_size);

} // namespace tolvane
