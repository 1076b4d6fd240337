/*
 * Parses the header at the start of a cartridge image and decides from the entry word, fixed byte
 * and unit code whether it is valid. parse_rom returns a RomHeader by value and has
 * detect_save_type scan the same bytes, so the save type is filled in even when those fields then
 * fail. Nothing is kept between calls.
 */
#include "gba/gba_rom_header.h"

#include <cstring>

#include "common/bytes.h"

namespace gba {
namespace {

struct SaveSignature {
    const char* text;
    SaveType type;
};

// Each first letter here must be among those detect_save_type tests for, or the entry is never
// compared. No text is a prefix of another, so their order does not matter.
constexpr SaveSignature kSaveSignatures[] = {
    {"EEPROM_V", SaveType::Eeprom},
    {"SRAM_V", SaveType::Sram},
    {"FLASH1M_V", SaveType::Flash128},
    {"FLASH512_V", SaveType::Flash64},
    {"FLASH_V", SaveType::Flash64},
};

} // namespace

SaveType detect_save_type(const uint8_t* data, uint64_t size, uint32_t* offset_out, std::string* signature_out) {
    if (!data) return SaveType::Unknown;
    // Every word-aligned position of the whole image: a string that ends exactly at the end
    // of the image counts as much as one at its start.
    for (uint64_t pos = 0; pos < size; pos += 4) {
        // Every signature starts with one of three letters: the rest of the image is passed
        // over at one test a word.
        const uint8_t c = data[pos];
        if (c != 'E' && c != 'S' && c != 'F') continue;
        for (const auto& sig : kSaveSignatures) {
            const std::size_t len = std::strlen(sig.text);
            // The length test comes first to keep memcmp inside the image; pos is below size, so
            // the subtraction cannot wrap.
            if (len <= size - pos && std::memcmp(data + pos, sig.text, len) == 0) {
                if (offset_out) *offset_out = uint32_t(pos);
                if (signature_out) *signature_out = sig.text;
                return sig.type;
            }
        }
    }
    return SaveType::Unknown;
}

RomHeader parse_rom(const uint8_t* data, uint64_t size) {
    RomHeader h;
    if (!data || size < kRomHeaderSize) {
        h.error = "rom smaller than header (need at least 0xC0 bytes)";
        return h;
    }
    h.entry_word = tolvane::load_le32(data);
    if ((h.entry_word >> 28) == 0xE && ((h.entry_word >> 25) & 7) == 5) {
        h.entry_is_branch = true;
        // The shifts drop the top byte and sign-extend the 24-bit word offset. For 0xEA00002E it
        // is 46, and the target is 0x08000008 + 184 = 0x080000C0.
        int32_t imm = int32_t(h.entry_word << 8) >> 8;
        h.entry_target = 0x08000008u + uint32_t(imm) * 4u;
    }
    int zeros = 0, ones = 0;
    for (int i = 0x04; i <= 0x9F; ++i) {
        zeros += data[i] == 0x00;
        ones += data[i] == 0xFF;
    }
    // Of these 156 bytes, more than 140 zeros or more than 140 0xFF bytes mean a blank area.
    h.logo_plausible = zeros <= 140 && ones <= 140;

    std::size_t title_len = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        const uint8_t c = data[0xA0 + i];
        if (c != 0x00 && c != 0x20) title_len = i + 1;
    }
    h.title.assign(reinterpret_cast<const char*>(data + 0xA0), title_len);
    h.game_code.assign(reinterpret_cast<const char*>(data + 0xAC), 4);
    h.maker_code.assign(reinterpret_cast<const char*>(data + 0xB0), 2);
    h.fixed_byte = data[0xB2];
    h.unit_code = data[0xB3];
    h.version = data[0xBC];
    h.header_checksum = data[0xBD];
    uint32_t sum = 0;
    for (int i = 0xA0; i <= 0xBC; ++i) sum += data[i];
    // With only 0x96 at 0xB2 set, the sum is 0x96 and the result 0x51.
    h.computed_checksum = uint8_t(0u - sum - 0x19u);
    h.checksum_ok = h.header_checksum == h.computed_checksum;

    h.save_type = detect_save_type(data, size, &h.save_signature_offset, &h.save_signature);

    // The first failing test names the error. A checksum mismatch or an implausible logo is only
    // reported in its own field and leaves valid alone.
    if (!h.entry_is_branch) {
        h.error = "entry word is not an ARM B/BL";
    } else if (h.fixed_byte != 0x96) {
        h.error = "fixed byte 0xB2 != 0x96";
    } else if (h.unit_code != 0) {
        h.error = "main unit code != 0";
    } else {
        h.valid = true;
    }
    return h;
}

const char* save_type_name(SaveType type) {
    switch (type) {
    case SaveType::Unknown: return "unknown";
    case SaveType::Sram: return "SRAM";
    case SaveType::Flash64: return "Flash 64KB (512 Kbit)";
    case SaveType::Flash128: return "Flash 128KB (1 Mbit)";
    case SaveType::Eeprom: return "EEPROM";
    }
    return "?";
}

} // namespace gba
