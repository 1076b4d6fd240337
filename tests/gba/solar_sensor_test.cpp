/*
 * Exercises the solar sensor both through the GPIO port, as a game would, and by calling it
 * directly. configure() picks up the switches, a reset samples the brightness and turns it into a
 * threshold, and clock pulses then count up until the flag pin rises. Brighter light gives a lower
 * threshold and so fewer pulses. The tests check each stage, then the edge cases of the counter.
 */
#include "gba/gba_gpio.h"
#include "gba/gba_solar.h"
#include "switches_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using gba::GbaSolarSensor;
using gba::GpioPort;

namespace {

// Shared by the tests that install provider(), so each of them sets it before the sensor reads a
// level.
uint8_t g_level = 0;
uint8_t provider() { return g_level; }

class SolarTest : public testing::Test {
protected:
};

// Pins: 0 clock, 1 reset, 2 select (low = selected), 3 flag.
struct Wire {
    GpioPort port;
    explicit Wire(GbaSolarSensor& s) {
        port.attach(&s);
        // Makes the port registers readable; flag() depends on it.
        port.write(0xC8, 1);
        // Pins 0 to 2 become outputs of the console. Pin 3 stays an input so that the sensor can
        // drive the flag.
        port.write(0xC6, 0x07);
    }
    void reset() {
        // Select stays low in both writes, so the sensor remains selected, and the clock stays
        // low, so the reset adds no count.
        port.write(0xC4, 0x02);
        port.write(0xC4, 0x00);
    }
    void pulse() {
        port.write(0xC4, 0x01);
        // The clock has to fall again, or the next pulse would have no rising edge to count.
        port.write(0xC4, 0x00);
    }
    int flag() { return (port.read(0xC4) >> 3) & 1; }
    // Pulses until the flag turns 1, as a game measures the light.
    int pulses_to_flag(int limit = 5000) {
        reset();
        for (int n = 0; n < limit; ++n) {
            // The flag is tested before pulsing, so a threshold of 0 returns 0. The result is -1
            // if the flag stays low for the whole limit.
            if (flag()) return n;
            pulse();
        }
        return -1;
    }
};

} // namespace

TEST_F(SolarTest, ConfigureReadsItsSwitches) {
    // A fixed value counts only if it is a number from 0 to 255, so "300", "abc" and "-1" leave
    // the sensor unpinned at level 0. The prefix sets the base: "0x40" is 64 and "010" is octal 8.
    // The last row shows that the value is still parsed when the sensor is disabled, though
    // nothing is printed.
    const struct {
        bool enabled;
        bool off_switch;
        const char* fixed_value;
        bool active, fixed;
        int level;
        const char* line;
    } cases[] = {
        {true, false, nullptr, true, false, 0, "solar_sensor=ENABLED\n"},
        {false, false, nullptr, false, false, 0, ""},
        {true, true, nullptr, false, false, 0, ""},
        {true, false, "300", true, false, 0, "solar_sensor=ENABLED\n"},
        {true, false, "abc", true, false, 0, "solar_sensor=ENABLED\n"},
        {true, false, "-1", true, false, 0, "solar_sensor=ENABLED\n"},
        {true, false, "0x40", true, true, 64, "solar_sensor=ENABLED (QUARN_SOLAR_FIXED pinned)\n"},
        {true, false, "010", true, true, 8, "solar_sensor=ENABLED (QUARN_SOLAR_FIXED pinned)\n"},
        {true, false, "255", true, true, 255, "solar_sensor=ENABLED (QUARN_SOLAR_FIXED pinned)\n"},
        {false, false, "12", false, true, 12, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << " " << c.off_switch << " " << (c.fixed_value ? c.fixed_value : "-"));
        std::map<std::string, std::string> env;
        if (c.off_switch) env["QUARN_SOLAR_OFF"] = "0"; // any value switches it off
        if (c.fixed_value) env["QUARN_SOLAR_FIXED"] = c.fixed_value;
        GbaSolarSensor s;
        testing::internal::CaptureStdout();
        s.configure(c.enabled, switches_test::switches_from(env));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(s.gpio_active(), c.active);
        EXPECT_EQ(s.fixed, c.fixed);
        EXPECT_EQ(s.fixed_level, c.level);
    }
}

TEST_F(SolarTest, BrightnessSourcesInOrder) {
    // The override wins over the fixed value, which wins over the provider; with none of them the
    // brightness is -1. An override of 0 is a real level, full darkness, and only -1 means unset.
    const struct {
        int override_level;
        const char* fixed_value;
        bool provider_installed;
        int provided;
        int brightness;
    } cases[] = {
        {-1, nullptr, false, 0, -1}, {-1, nullptr, true, 77, 77}, {-1, nullptr, true, 0x1F0, 0xF0},
        {-1, "9", true, 77, 9},      {200, "9", true, 77, 200},   {0, nullptr, true, 77, 0},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> env;
        if (c.fixed_value) env["QUARN_SOLAR_FIXED"] = c.fixed_value;
        GbaSolarSensor s;
        s.override_level = c.override_level;
        if (c.provider_installed) s.level_provider = provider;
        // The cast cuts 0x1F0 to 0xF0 before the sensor sees it.
        g_level = uint8_t(c.provided);
        testing::internal::CaptureStdout();
        s.configure(true, switches_test::switches_from(env));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.override_level, c.override_level); // configure keeps what the replay set
        EXPECT_EQ(s.diagnostic_brightness(), c.brightness);
        // A brightness of 77 gives a threshold of 178, while a missing source stays -1 instead of
        // becoming 256.
        EXPECT_EQ(s.sample_threshold(), c.brightness < 0 ? -1 : 255 - c.brightness);
    }
}

TEST_F(SolarTest, BrighterLightNeedsFewerPulses) {
    const struct {
        bool has_source;
        int level, pulses;
    } cases[] = {{true, 255, 0}, {true, 0, 255}, {false, 0, 255}, {true, 200, 55}, {true, 254, 1}};
    // Level 200 gives a threshold of 255 - 200 = 55, so the flag rises after 55 pulses. Without a
    // source the sensor behaves as in full darkness.
    for (const auto& c : cases) {
        GbaSolarSensor s;
        testing::internal::CaptureStdout();
        s.configure(true);
        testing::internal::GetCapturedStdout();
        // Set before pulses_to_flag(), whose reset is what samples the level.
        if (c.has_source) s.override_level = c.level;
        Wire w(s);
        EXPECT_EQ(w.pulses_to_flag(), c.pulses) << c.has_source << " " << c.level;
        EXPECT_EQ(s.threshold, c.has_source ? 255 - c.level : 0xFF);
    }
}

TEST_F(SolarTest, LevelIsSampledAtReset) {
    GbaSolarSensor s;
    testing::internal::CaptureStdout();
    s.configure(true);
    testing::internal::GetCapturedStdout();
    s.level_provider = provider;
    g_level = 250;
    Wire w(s);
    w.reset();
    g_level = 0; // a change after the reset waits for the next one
    for (int i = 0; i < 5; ++i) w.pulse();
    // Level 250 at the reset means a threshold of 5, reached by the five pulses. Had the sensor
    // followed the drop to 0, the flag would still be low.
    EXPECT_EQ(w.flag(), 1);
    // pulses_to_flag() resets first, so the new level 0 takes effect and the full 255 pulses are
    // needed.
    EXPECT_EQ(w.pulses_to_flag(), 255);
}

TEST_F(SolarTest, CounterProtocolEdges) {
    GbaSolarSensor s;
    testing::internal::CaptureStdout();
    s.configure(true);
    testing::internal::GetCapturedStdout();
    // Unselected: nothing counts and the flag pin is not driven.
    s.gpio_write(0x06);
    // Bit 2 is high in all three writes. This one raises the clock too, an edge that would count
    // if the sensor were selected.
    s.gpio_write(0x05);
    s.gpio_write(0x04);
    EXPECT_FALSE(s.selected);
    EXPECT_EQ(s.counter, 0);
    EXPECT_EQ(s.gpio_drive(3), -1);
    // A reset with the clock already high counts one pulse at once.
    s.gpio_write(0x03);
    // The previous write left the clock low, so 0x03 brings the reset and a rising edge together.
    // A count of 1 shows that the edge is counted after the clear.
    EXPECT_EQ(s.counter, 1);
    // Holding the clock high counts once; only rising edges count.
    s.gpio_write(0x01);
    s.gpio_write(0x01);
    EXPECT_EQ(s.counter, 1);
    // The 12-bit counter wraps.
    s.counter = 0x0FFF;
    // The clock was left high, so it must fall first for the next write to make an edge.
    s.gpio_write(0x00);
    s.gpio_write(0x01);
    EXPECT_EQ(s.counter, 0);
    // Selected, the sensor drives the flag even when it is low: 0 here is a driven level, while -1
    // means the pin is left alone, as for the clock and select inputs below.
    EXPECT_EQ(s.gpio_drive(3), 0);
    EXPECT_EQ(s.gpio_drive(0), -1);
    EXPECT_EQ(s.gpio_drive(2), -1);
}
