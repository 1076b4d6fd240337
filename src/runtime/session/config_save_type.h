#pragma once
// Save type and size of a session: the cartridge header's detection, the per-game TOML and
// the TOLVANE_SAVE_TYPE override, checked against the sizes each kind allows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gba/gba_rom_header.h"

namespace tolvane {

enum class SaveTypeSource : uint8_t { rom_signature = 0, game_config = 1, environment = 2 };

struct SaveConfiguration {
    gba::SaveType type = gba::SaveType::Unknown;
    uint64_t size = 0;
    SaveTypeSource source = SaveTypeSource::rom_signature;
};

// "sram", "eeprom", "flash512", "flash1m" in any letter case; nothing else (no trimming).
bool parse_save_type(std::string_view text, gba::SaveType* out);
uint64_t default_save_size(gba::SaveType type);
bool valid_save_size(gba::SaveType type, uint64_t size);
const char* save_type_source_name(SaveTypeSource source);
// environment_type is TOLVANE_SAVE_TYPE's value, or null when the variable is unset.
bool resolve_save_configuration(gba::SaveType detected, std::optional<gba::SaveType> configured,
                                uint64_t configured_size, const char* environment_type,
                                SaveConfiguration* out, std::string* error);

} // namespace tolvane
