#pragma once
// The cartridge's 192-byte header and the save library's identification string.
#include <cstdint>
#include <string>

namespace gba {

enum class SaveType : uint32_t {
    Unknown = 0,
    Sram = 1,
    Flash64 = 2,
    Flash128 = 3,
    Eeprom = 4,
};

struct RomHeader {
    uint32_t entry_word = 0;
    uint32_t entry_target = 0;
    bool entry_is_branch = false;
    std::string title;
    std::string game_code;
    std::string maker_code;
    uint8_t fixed_byte = 0;
    uint8_t unit_code = 0;
    uint8_t version = 0;
    uint8_t header_checksum = 0;
    uint8_t computed_checksum = 0;
    bool checksum_ok = false;
    bool logo_plausible = false;
    SaveType save_type = SaveType::Unknown;
    uint32_t save_signature_offset = 0;
    std::string save_signature;
    bool valid = false;
    std::string error;
};

constexpr uint64_t kRomHeaderSize = 0xC0;

RomHeader parse_rom(const uint8_t* data, uint64_t size);
// Scans word-aligned positions for the identification strings; outputs may be null and are
// left alone when nothing is found.
SaveType detect_save_type(const uint8_t* data, uint64_t size, uint32_t* offset_out, std::string* signature_out);
const char* save_type_name(SaveType type);

} // namespace gba
