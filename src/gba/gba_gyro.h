#pragma once
// Rotation sensor on the cartridge port: a 12-bit reading shifted out most significant bit
// first. Only a few cartridges carry it.
#include <cstdint>

#include "gba/device_switches.h"
#include "gba/gba_gpio.h"

namespace gba {

class GbaGyro final : public GpioDevice {
public:
    static constexpr int32_t kMinOffset = -1792;
    static constexpr int32_t kMaxOffset = 2303;
    static constexpr uint16_t kCentre = 0x700;

    // Active only for the cartridge codes that carry the sensor; takes the test sweep or the
    // fixed offset from the switches.
    void configure(const uint8_t* rom, uint64_t size, const DeviceSwitches& switches = {});
    void set_sample_offset(int32_t offset);
    void capture_sample();

    bool gpio_active() const override { return active; }
    void gpio_write(uint8_t pins) override;
    int gpio_drive(uint8_t pin) const override;

    bool active = false;
    bool prev_clock = false;
    bool sample_latched = false;
    uint8_t out_bit = 0;
    bool sweep = false;
    int32_t sample_offset = 0;
    uint16_t shift = 0;
    uint32_t sweep_count = 0;

private:
    uint16_t next_reading();
};

} // namespace gba
