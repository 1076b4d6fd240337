#pragma once
// Light sensor on the cartridge port: the game counts clock pulses until the flag on pin 3
// flips; the brighter the light, the fewer pulses.
#include <cstdint>

#include "gba/device_switches.h"
#include "gba/gba_gpio.h"

namespace gba {

class GbaSolarSensor final : public GpioDevice {
public:
    using LevelProvider = uint8_t (*)(); // brightness 0 (dark) .. 255 (bright)

    // Takes the off switch and the pinned level from the switches; keeps override_level and
    // level_provider.
    void configure(bool enabled, const DeviceSwitches& switches = {});
    // Current brightness 0..255, or -1 when there is no source.
    int diagnostic_brightness() const;
    int sample_threshold();

    bool gpio_active() const override { return active; }
    void gpio_write(uint8_t pins) override;
    int gpio_drive(uint8_t pin) const override;

    bool active = false;
    LevelProvider level_provider = nullptr;
    uint16_t counter = 0;
    uint8_t threshold = 0xFF;
    bool prev_clock_low = false;
    bool selected = false;
    bool fixed = false;
    int32_t override_level = -1;
    uint8_t fixed_level = 0;
};

} // namespace gba
