// Reading the devices' switches: each variable by its own rule.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "gba/device_switches.h"
#include "switches_fixture.h"

using switches_test::switches_from;

namespace {

// Builds the switches from a small map of environment variables through switches_from and checks
// how each value is read. The tests cover an empty environment, the three states of the audio
// shadow switch, and a table pairing one variable and value with a predicate on the result.
TEST(DeviceSwitches, NothingSetIsAllOff) {
    const gba::DeviceSwitches s = switches_from({});
    EXPECT_FALSE(s.log_unmapped || s.verbose_io_warnings || s.mmio_capture || s.rtc_off || s.rtc_trace ||
                 s.solar_off || s.gyro_sweep || s.audio_fifo_trace);
    EXPECT_FALSE(s.dma_watch || s.rtc_epoch || s.solar_fixed || s.gyro_offset || s.audio_shadow);
}

// The shadow switch: any set value but "0" forces it on; "0" forces it off.
TEST(DeviceSwitches, ShadowSwitchValues) {
    const struct {
        const char* value;  // null: unset
        std::optional<bool> forced;
    } cases[] = {{nullptr, std::nullopt}, {"0", false}, {"", true}, {"1", true}, {"00", true}};
    for (const auto& c : cases) {
        std::map<std::string, std::string> env;
        // An unset variable must be left out of the map, because an empty string is a value of its
        // own here and forces the switch on.
        if (c.value) env["TOLVANE_AUDIO_SHADOW"] = c.value;
        // Compares optionals, so unset (no value) and forced off (false) stay distinct.
        EXPECT_EQ(switches_from(env).audio_shadow, c.forced) << (c.value ? c.value : "(unset)");
    }
}

TEST(DeviceSwitches, RulesPerVariable) {
    // Presence alone is enough for some variables: QUARN_SOLAR_OFF turns on even with "0", while
    // TOLVANE_VERBOSE_IO_WARNINGS does not. Malformed numbers differ too: "12abc" gives an epoch
    // of 12 but no watch address, and "abc" gives a gyro offset of 0 but no epoch.
    const struct {
        const char* name;
        const char* value;
        bool (*holds)(const gba::DeviceSwitches&);
    } cases[] = {
        {"TOLVANE_LOG_UNMAPPED", "", [](const gba::DeviceSwitches& s) { return s.log_unmapped; }},
        {"TOLVANE_VERBOSE_IO_WARNINGS", "0", [](const gba::DeviceSwitches& s) { return !s.verbose_io_warnings; }},
        {"TOLVANE_VERBOSE_IO_WARNINGS", "yes", [](const gba::DeviceSwitches& s) { return s.verbose_io_warnings; }},
        {"TOLVANE_DMA_WATCH_ADDR", "0x03000004",
         [](const gba::DeviceSwitches& s) { return s.dma_watch == std::optional<uint32_t>(0x03000004u); }},
        {"TOLVANE_DMA_WATCH_ADDR", "12abc", [](const gba::DeviceSwitches& s) { return !s.dma_watch; }},
        {"QUARN_RTC_EPOCH", "86400", [](const gba::DeviceSwitches& s) { return s.rtc_epoch == std::optional<int64_t>(86400); }},
        {"QUARN_RTC_EPOCH", "12abc", [](const gba::DeviceSwitches& s) { return s.rtc_epoch == std::optional<int64_t>(12); }},
        {"QUARN_RTC_EPOCH", "abc", [](const gba::DeviceSwitches& s) { return !s.rtc_epoch; }},
        {"QUARN_RTC_OFF", "", [](const gba::DeviceSwitches& s) { return s.rtc_off; }},
        {"QUARN_SOLAR_OFF", "0", [](const gba::DeviceSwitches& s) { return s.solar_off; }},
        {"QUARN_SOLAR_FIXED", "300", [](const gba::DeviceSwitches& s) { return !s.solar_fixed; }},
        {"TOLVANE_GYRO_TEST", "", [](const gba::DeviceSwitches& s) { return !s.gyro_sweep && !s.gyro_offset; }},
        {"TOLVANE_GYRO_TEST", "abc", [](const gba::DeviceSwitches& s) { return s.gyro_offset == std::optional<int64_t>(0); }},
        {"TOLVANE_AUDIO_FIFO_TRACE", "1", [](const gba::DeviceSwitches& s) { return s.audio_fifo_trace; }},
    };
    // Each row gets an environment holding its variable alone, so rows cannot affect one another.
    for (const auto& c : cases) EXPECT_TRUE(c.holds(switches_from({{c.name, c.value}}))) << c.name << "=" << c.value;
}

} // namespace
