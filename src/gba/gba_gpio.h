#pragma once
// The cartridge's 4-pin general-purpose port at ROM offsets 0xC4-0xC9, fanned out to up to
// four attached devices (clock, gyro, light sensor).
#include <cstdint>

namespace gba {

class GpioDevice {
public:
    virtual ~GpioDevice() = default;
    // The device takes part in the port.
    virtual bool gpio_active() const = 0;
    // The four data pins as the game last wrote them (bits 0-3).
    virtual void gpio_write(uint8_t pins) = 0;
    // Level 0 or 1 the device puts on the pin, or -1 when it does not drive it.
    virtual int gpio_drive(uint8_t pin) const = 0;
};

class GpioPort {
public:
    static constexpr int kMaxDevices = 4;

    // Appends unless null, already attached, or four are attached. Not owned.
    void attach(GpioDevice* device);
    // Any attached device active.
    bool active() const;
    uint8_t read(uint32_t rom_offset) const;
    void write(uint32_t rom_offset, uint8_t value);
    uint8_t read_data() const;
    void latch_driven();

    uint8_t pin_data = 0;
    uint8_t pin_driven = 0;
    uint8_t pin_direction = 0; // 1 = pin driven by the game
    uint8_t read_enable = 0;
    GpioDevice* devices[kMaxDevices] = {nullptr, nullptr, nullptr, nullptr};
    int32_t device_count = 0;
};

} // namespace gba
