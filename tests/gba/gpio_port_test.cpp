#include "gba/gba_gpio.h"

#include <gtest/gtest.h>

#include <vector>

using gba::GpioDevice;
using gba::GpioPort;

namespace {

// A device that records what it was given and drives fixed levels.
struct FakeDevice final : GpioDevice {
    bool on = true;
    int levels[4] = {-1, -1, -1, -1};
    std::vector<uint8_t> writes;

    bool gpio_active() const override { return on; }
    void gpio_write(uint8_t pins) override { writes.push_back(pins); }
    int gpio_drive(uint8_t pin) const override { return pin < 4 ? levels[pin] : -1; }
};

} // namespace

TEST(GpioPort, AttachRefusesNullDuplicatesAndAFifth) {
    GpioPort port;
    FakeDevice d[5];
    port.attach(nullptr);
    EXPECT_EQ(port.device_count, 0);
    port.attach(&d[0]);
    port.attach(&d[0]);
    EXPECT_EQ(port.device_count, 1);
    for (int i = 1; i < 5; ++i) port.attach(&d[i]);
    EXPECT_EQ(port.device_count, 4);
    EXPECT_EQ(port.devices[3], &d[3]);
    port.write(0xC4, 0x3);
    EXPECT_TRUE(d[4].writes.empty());
}

TEST(GpioPort, ActiveWhenAnyDeviceIs) {
    GpioPort port;
    EXPECT_FALSE(port.active());
    FakeDevice a, b;
    a.on = false;
    b.on = false;
    port.attach(&a);
    port.attach(&b);
    EXPECT_FALSE(port.active());
    b.on = true;
    EXPECT_TRUE(port.active());
}

TEST(GpioPort, RegisterReads) {
    GpioPort port;
    FakeDevice d;
    d.levels[1] = 1;
    port.attach(&d);
    port.write(0xC6, 0xF5); // pins 0 and 2 driven by the game
    port.write(0xC4, 0xFF);
    const struct {
        bool enabled;
        uint32_t offset;
        uint8_t value;
    } cases[] = {
        {false, 0xC4, 0}, {false, 0xC6, 0}, {false, 0xC8, 0},   {true, 0xC4, 0x7}, {true, 0xC5, 0},
        {true, 0xC6, 0x5}, {true, 0xC7, 0}, {true, 0xC8, 1},    {true, 0xC9, 0},   {true, 0xC3, 0},
    };
    for (const auto& c : cases) {
        port.write(0xC8, c.enabled ? 0xFF : 0xFE);
        EXPECT_EQ(port.read(c.offset), c.value) << std::hex << c.offset << " enabled " << c.enabled;
    }
    EXPECT_EQ(port.read_enable, 1);
}

TEST(GpioPort, DataPinsMixGameAndDeviceLevels) {
    // Direction 0b0101: pins 0 and 2 come from the data register, pins 1 and 3 from devices.
    const struct {
        uint8_t written;
        int drive1, drive3;
        uint8_t expected;
    } cases[] = {
        {0x0F, 0, 0, 0x05}, {0x0F, 1, 1, 0x0F}, {0x00, 1, 0, 0x02},
        {0x0A, -1, -1, 0x00}, // undriven inputs read 0, game bits on inputs do not show
        {0x04, 0, 3, 0x0C},   // a level counts by its bit 0
    };
    for (const auto& c : cases) {
        GpioPort port;
        FakeDevice d;
        d.levels[1] = c.drive1;
        d.levels[3] = c.drive3;
        d.levels[0] = 0; // a device driving an output pin is ignored there
        port.attach(&d);
        port.write(0xC8, 1);
        port.write(0xC6, 0x05);
        port.write(0xC4, c.written);
        EXPECT_EQ(port.read(0xC4), c.expected) << int(c.written);
        EXPECT_EQ(port.pin_driven & 0x05, 0);
    }
}

TEST(GpioPort, FirstActiveDriverWinsAndInactiveDevicesAreSkipped) {
    GpioPort port;
    FakeDevice sleeping, silent, first, second;
    sleeping.on = false;
    sleeping.levels[1] = 1;
    first.levels[1] = 0;
    second.levels[1] = 1;
    second.levels[3] = 1;
    port.attach(&sleeping);
    port.attach(&silent);
    port.attach(&first);
    port.attach(&second);
    port.write(0xC8, 1);
    port.write(0xC4, 0x09);
    EXPECT_EQ(port.read(0xC4), 0x08);
    EXPECT_TRUE(sleeping.writes.empty());
    EXPECT_EQ(first.writes, std::vector<uint8_t>{0x09});
    EXPECT_EQ(second.writes, std::vector<uint8_t>{0x09});
}

TEST(GpioPort, WhatLatchesWhen) {
    GpioPort port;
    FakeDevice d;
    port.attach(&d);
    port.write(0xC8, 1);
    port.write(0xC4, 0x1F); // the data register keeps only the four pins
    EXPECT_EQ(port.pin_data, 0x0F);
    EXPECT_EQ(d.writes.back(), 0x0F);
    d.levels[2] = 1;
    port.write(0xC8, 1); // control writes do not latch
    EXPECT_EQ(port.read(0xC4), 0x00);
    port.write(0xC6, 0x00); // direction writes do, without a device write
    EXPECT_EQ(port.read(0xC4), 0x04);
    EXPECT_EQ(d.writes.size(), 1u);
    port.write(0xC5, 0xFF);
    port.write(0xC7, 0xFF);
    EXPECT_EQ(port.pin_direction, 0);
    EXPECT_EQ(d.writes.size(), 1u);
}
