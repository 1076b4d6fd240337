// Save-type resolution: which source wins, and the size each kind allows.
#include "runtime/session/config_save_type.h"

#include <gtest/gtest.h>

using gba::SaveType;
using tolvane::SaveConfiguration;
using tolvane::SaveTypeSource;

// Matching ignores letter case but nothing else: a leading space, an empty string and the bare
// "flash", which leaves the size open, are all refused. The flash words count bits and the enum
// counts bytes, so 512 Kbit is Flash64 and 1 Mbit is Flash128.
TEST(SaveTypeWords, ExactWordsOnly) {
    struct Case { const char* text; bool ok; SaveType type; };
    for (Case c : {Case{"sram", true, SaveType::Sram}, Case{"EEPROM", true, SaveType::Eeprom},
                   Case{"Flash512", true, SaveType::Flash64}, Case{"flash1M", true, SaveType::Flash128},
                   Case{" sram", false, {}}, Case{"", false, {}}, Case{"flash", false, {}}}) {
        // Starting from Unknown lets the second check show that a refused word yields no type.
        SaveType t = SaveType::Unknown;
        EXPECT_EQ(tolvane::parse_save_type(c.text, &t), c.ok) << c.text;
        EXPECT_EQ(t, c.ok ? c.type : SaveType::Unknown) << c.text;
    }
    // A null output fails even with a valid word.
    EXPECT_FALSE(tolvane::parse_save_type("sram", nullptr));
    EXPECT_STREQ(tolvane::save_type_source_name(SaveTypeSource(9)), "unknown");
}

TEST(SaveTypeResolution, SourcesAndSizes) {
    struct Case {
        SaveType detected;
        std::optional<SaveType> configured;
        // Zero stands for no size given and takes the resolved type's default, such as 8192 for
        // EEPROM; any other value must fit that type.
        uint64_t size;
        // Null means the variable is unset; an empty string counts as set and is refused, not
        // skipped.
        const char* env;
        bool ok;
        SaveType type;
        uint64_t want_size;
        SaveTypeSource source;
        const char* error;
    };
    // The environment beats the game config, which beats the ROM signature. The size is judged
    // against the winning type: 512 passes with detected SRAM because "eeprom" overrides it.
    const Case cases[] = {
        {SaveType::Unknown, {}, 0, nullptr, true, SaveType::Unknown, 0, SaveTypeSource::rom_signature, ""},
        {SaveType::Sram, {}, 0, nullptr, true, SaveType::Sram, 32768, SaveTypeSource::rom_signature, ""},
        {SaveType::Sram, SaveType::Flash128, 0, nullptr, true, SaveType::Flash128, 131072,
         SaveTypeSource::game_config, ""},
        {SaveType::Sram, SaveType::Flash64, 0, "EEPROM", true, SaveType::Eeprom, 8192,
         SaveTypeSource::environment, ""},
        {SaveType::Sram, {}, 512, "eeprom", true, SaveType::Eeprom, 512, SaveTypeSource::environment, ""},
        {SaveType::Sram, {}, 0, "", false, {}, 0, {}, "unknown TOLVANE_SAVE_TYPE=\"\" (expected sram|eeprom|flash512|flash1m)"},
        {SaveType::Sram, {}, 65536, "sram", false, {}, 0, {}, "save size 65536 is incompatible with SRAM (expected 32768)"},
        {SaveType::Unknown, {}, 1024, nullptr, false, {}, 0, {}, "save size 1024 is incompatible with unknown (expected 0)"},
        {SaveType::Eeprom, {}, 1024, nullptr, false, {}, 0, {},
         "save size 1024 is incompatible with EEPROM (expected 512 or 8192)"},
    };
    for (const Case& c : cases) {
        SaveConfiguration out;
        // No row expects 99, so finding it after a failure proves the output was not written.
        out.size = 99;
        std::string err = "untouched";
        const bool ok = tolvane::resolve_save_configuration(c.detected, c.configured, c.size, c.env, &out, &err);
        ASSERT_EQ(ok, c.ok) << err;
        if (ok) {
            EXPECT_EQ(out.type, c.type);
            EXPECT_EQ(out.size, c.want_size);
            EXPECT_EQ(out.source, c.source);
            EXPECT_EQ(err, "untouched");
        } else {
            EXPECT_EQ(err, c.error);
            EXPECT_EQ(out.size, 99u); // untouched on failure
        }
    }
    std::string err;
    // The same inputs resolve in the second row, so only the null output can cause this failure.
    EXPECT_FALSE(tolvane::resolve_save_configuration(SaveType::Sram, {}, 0, nullptr, nullptr, &err));
    EXPECT_EQ(err, "save configuration output is null");
}
