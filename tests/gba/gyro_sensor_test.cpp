/*
 * Drives a gyro sensor by pin writes, as a game would, and checks the readings that come back.
 * Tests configure the sensor from a zeroed image holding a four-letter code, then toggle pins 0
 * and 1 and look at pin 2, either on the device itself or through a GpioPort. The latch write has
 * to come first, since it fixes the reading that the later clock edges shift out. What is read
 * depends on the offset or the sweep chosen at configure time.
 */
#include "gba/gba_gpio.h"
#include "gba/gba_gyro.h"
#include "switches_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using gba::GbaGyro;
using gba::GpioPort;

namespace {

std::vector<uint8_t> image_with_code(const char* code, std::size_t size = 0xC0) {
    std::vector<uint8_t> rom(size, 0);
    // The code fills 0xAC to 0xAF, so an image below 0xB0 bytes is left all zero rather than
    // written past its end.
    if (size >= 0xB0) std::memcpy(rom.data() + 0xAC, code, 4);
    return rom;
}

class GyroTest : public testing::Test {
protected:
    GbaGyro make(const char* test_switch = nullptr) {
        std::map<std::string, std::string> env;
        // A null switch leaves the variable out of the map, while "" puts it there with an empty
        // value.
        if (test_switch) env["TOLVANE_GYRO_TEST"] = test_switch;
        GbaGyro g;
        const auto rom = image_with_code("RZWE");
        g.configure(rom.data(), rom.size(), switches_test::switches_from(env));
        // The image is destroyed on return, so the sensor handed back must not depend on its bytes
        // any more.
        return g;
    }
};

// Reads one value through the port: latch, then one bit per falling clock edge.
uint16_t read_through_port(GpioPort& port, int bits = 16) {
    port.write(0xC8, 1);
    port.write(0xC6, 0x03); // pins 0 and 1 out, pin 2 in
    port.write(0xC4, 0x01); // latch
    // Ends the latch and raises the clock; the first bit is read here before any falling edge, so
    // 16 bits take 15 edges.
    port.write(0xC4, 0x02);
    uint16_t v = uint16_t((port.read(0xC4) >> 2) & 1);
    for (int i = 1; i < bits; ++i) {
        port.write(0xC4, 0x00); // falling edge shifts the next bit out
        v = uint16_t(v << 1 | ((port.read(0xC4) >> 2) & 1));
        port.write(0xC4, 0x02);
    }
    return v;
}

} // namespace

TEST_F(GyroTest, OnlyItsCartridgesCarryIt) {
    const gba::DeviceSwitches sweep = switches_test::switches_from({{"TOLVANE_GYRO_TEST", "sweep"}});
    const struct {
        std::vector<uint8_t> rom;
        bool active;
    } cases[] = {
        {image_with_code("RZWJ"), true},        {image_with_code("RZWE"), true},
        {image_with_code("RZWP"), true},        {image_with_code("RZWD"), false},
        {image_with_code("AZWE"), false},       {image_with_code("RZWE", 0xB0), true},
        {image_with_code("RZWE", 0xAF), false}, // too short to hold the header code
    };
    for (const auto& c : cases) {
        GbaGyro g;
        g.configure(c.rom.data(), c.rom.size(), sweep);
        EXPECT_EQ(g.gpio_active(), c.active) << c.rom.size();
        // The sweep switch is given in every case, so this also shows that it has no effect on a
        // cartridge without the sensor.
        EXPECT_EQ(g.sweep, c.active);
    }
    GbaGyro none;
    none.configure(nullptr, 0x1000);
    EXPECT_FALSE(none.gpio_active());
}

TEST_F(GyroTest, ConfigureStartsClean) {
    GbaGyro g = make();
    // Offset, latch and sweep count are all made non-default first, so that a field the second
    // configure forgot would show.
    g.set_sample_offset(100);
    g.gpio_write(0x01);
    g.sweep_count = 7;
    const auto rom = image_with_code("RZWJ");
    g.configure(rom.data(), rom.size());
    EXPECT_EQ(g.sample_offset, 0);
    EXPECT_FALSE(g.sample_latched);
    EXPECT_EQ(g.sweep_count, 0u);
    EXPECT_EQ(g.gpio_drive(2), -1);
}

TEST_F(GyroTest, TestSwitchSetsTheReading) {
    const struct {
        const char* value;
        bool sweep;
        int32_t offset;
    } cases[] = {{"", false, 0},         {"sweep", true, 0},   {"100", false, 100},    {"-20", false, -20},
                 {"0x10", false, 16},    {"010", false, 8},    {"99999", false, 2303}, {"-99999999999", false, -1792},
                 {"abc", false, 0}};
    // The number's prefix selects its base: "0x10" is 16 and "010" is octal 8. Values outside the
    // range, even one too big for 32 bits, end at the nearest limit.
    for (const auto& c : cases) {
        GbaGyro g = make(c.value);
        EXPECT_EQ(g.sweep, c.sweep) << c.value;
        EXPECT_EQ(g.sample_offset, c.offset) << c.value;
    }
}

TEST_F(GyroTest, OffsetsAreClampedToTwelveBits) {
    const struct {
        int32_t asked, kept;
        uint16_t reading;
    } cases[] = {{-5000, -1792, 0x000}, {5000, 2303, 0xFFF}, {0, 0, 0x700}, {-1792, -1792, 0x000}, {256, 256, 0x800}};
    for (const auto& c : cases) {
        GbaGyro g = make();
        g.set_sample_offset(c.asked);
        EXPECT_EQ(g.sample_offset, c.kept);
        GpioPort port;
        port.attach(&g);
        // The reading is 0x700 plus the kept offset: 1792 - 1792 = 0 and 1792 + 2303 = 4095 =
        // 0xFFF.
        EXPECT_EQ(read_through_port(port), c.reading) << c.asked;
    }
}

TEST_F(GyroTest, BitsComeOutMostSignificantFirst) {
    GbaGyro g = make();
    std::vector<int> bits;
    g.gpio_write(0x01);
    g.gpio_write(0x02);
    bits.push_back(g.gpio_drive(2));
    for (int i = 0; i < 15; ++i) {
        g.gpio_write(0x00);
        bits.push_back(g.gpio_drive(2));
        g.gpio_write(0x02);
        EXPECT_EQ(g.gpio_drive(2), bits.back()); // rising edges change nothing
    }
    // 0x700 as 16 bits: four leading zeros, then the twelve bits of the value.
    EXPECT_EQ(bits, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(g.gpio_drive(0), -1);
    EXPECT_EQ(g.gpio_drive(1), -1);
}

TEST_F(GyroTest, SweepRunsUpAndBack) {
    GbaGyro g = make("sweep");
    GpioPort port;
    port.attach(&g);
    std::vector<uint16_t> readings;
    for (int i = 0; i < 481; ++i) readings.push_back(read_through_port(port, 16));
    const struct {
        int index;
        uint16_t value;
    } cases[] = {{0, 0x200}, {1, 0x215}, {119, 0xC00}, {120, 0xC00}, {239, 0x200}, {240, 0x200}, {480, 0x200}};
    // 119 steps climb from 512 to 3072, about 21.5 each, so reading 1 is 533 = 0x215. Both ends
    // are held for two readings, which gives a period of 240 and is why the strict loops below
    // start at 1 and 121.
    for (const auto& c : cases) EXPECT_EQ(readings[c.index], c.value) << c.index;
    for (int i = 1; i < 120; ++i) EXPECT_GT(readings[i], readings[i - 1]) << i;
    for (int i = 121; i < 240; ++i) EXPECT_LT(readings[i], readings[i - 1]) << i;
    EXPECT_EQ(g.sweep_count, 481u);
}
