/*
 * Settles which save type and size a session uses and refuses pairs that do not fit. A type comes
 * from the environment text if present, else from the configuration, else from detection; the size
 * is the configured one or the type's default. The pair is then checked against the sizes that
 * type allows, and the caller's result is written only after that check passes.
 */
#include "runtime/session/config_save_type.h"

#include <cctype>

namespace tolvane {

// The words count kilobits while the enumerators count kilobytes: "flash512" is 512 / 8 = 64,
// hence Flash64. On failure *out keeps its old value.
bool parse_save_type(std::string_view text, gba::SaveType* out) {
    if (!out || text.empty()) return false;
    std::string word(text);
    // Without the unsigned cast, a negative char passed to tolower would be undefined behaviour.
    for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
    gba::SaveType t;
    if (word == "sram") t = gba::SaveType::Sram;
    else if (word == "eeprom") t = gba::SaveType::Eeprom;
    else if (word == "flash512") t = gba::SaveType::Flash64;
    else if (word == "flash1m") t = gba::SaveType::Flash128;
    else return false;
    *out = t;
    return true;
}

uint64_t default_save_size(gba::SaveType type) {
    switch (type) {
    case gba::SaveType::Sram: return 32768;
    case gba::SaveType::Flash64: return 65536;
    case gba::SaveType::Flash128: return 131072;
    case gba::SaveType::Eeprom: return 8192;
    default: return 0;
    }
}

bool valid_save_size(gba::SaveType type, uint64_t size) {
    switch (type) {
    case gba::SaveType::Unknown: return size == 0;
    case gba::SaveType::Sram: return size == 32768;
    case gba::SaveType::Flash64: return size == 65536;
    case gba::SaveType::Flash128: return size == 131072;
    // EEPROM is the one type with two sizes; the default is the larger, so 512 has to be
    // configured explicitly.
    case gba::SaveType::Eeprom: return size == 512 || size == 8192;
    default: return false;
    }
}

const char* save_type_source_name(SaveTypeSource source) {
    switch (source) {
    case SaveTypeSource::rom_signature: return "rom-signature";
    case SaveTypeSource::game_config: return "game-config";
    case SaveTypeSource::environment: return "environment";
    default: return "unknown";
    }
}

namespace {
// Used just for the error text; keep it in step with valid_save_size.
const char* expected_size_text(gba::SaveType type) {
    switch (type) {
    case gba::SaveType::Sram: return "32768";
    case gba::SaveType::Flash64: return "65536";
    case gba::SaveType::Flash128: return "131072";
    case gba::SaveType::Eeprom: return "512 or 8192";
    default: return "0";
    }
}
} // namespace

bool resolve_save_configuration(gba::SaveType detected, std::optional<gba::SaveType> configured,
                                uint64_t configured_size, const char* environment_type,
                                SaveConfiguration* out, std::string* error) {
    if (!out) {
        if (error) *error = "save configuration output is null";
        return false;
    }
    SaveConfiguration r;
    // A variable that is set but empty is an error, not a fall back to the configured type.
    if (environment_type) {
        if (!parse_save_type(environment_type, &r.type)) {
            if (error)
                *error = std::string("unknown TOLVANE_SAVE_TYPE=\"") + environment_type +
                         "\" (expected sram|eeprom|flash512|flash1m)";
            return false;
        }
        r.source = SaveTypeSource::environment;
    } else if (configured) {
        r.type = *configured;
        r.source = SaveTypeSource::game_config;
    } else {
        r.type = detected;
        r.source = SaveTypeSource::rom_signature;
    }
    // Zero means no size was configured. A configured size stays even when the environment changes
    // the type: 131072 with "sram" fails below, since Sram takes only 32768.
    r.size = configured_size != 0 ? configured_size : default_save_size(r.type);
    // An Unknown type passes with size 0, so failed detection alone is no error here.
    if (!valid_save_size(r.type, r.size)) {
        if (error)
            *error = "save size " + std::to_string(r.size) + " is incompatible with " +
                     gba::save_type_name(r.type) + " (expected " + expected_size_text(r.type) + ")";
        return false;
    }
    *out = r;
    return true;
}

} // namespace tolvane
