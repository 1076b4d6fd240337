/*
 * Plays the light sensor as a pulse counter behind the GPIO pins. Raising pin 1 clears the count
 * and samples the brightness into a threshold, then each rising clock on pin 0 adds one. Pin 3
 * reads 1 once the count reaches the threshold.
 */
#include "gba/gba_solar.h"

#include <cstdio>


namespace gba {

void GbaSolarSensor::configure(bool enabled, const DeviceSwitches& switches) {
    active = enabled && !switches.solar_off;
    counter = 0;
    threshold = 0xFF;
    prev_clock_low = false;
    selected = false;
    fixed = switches.solar_fixed.has_value();
    fixed_level = switches.solar_fixed.value_or(0);
    if (active) std::printf("solar_sensor=ENABLED%s\n", fixed ? " (QUARN_SOLAR_FIXED pinned)" : "");
}

int GbaSolarSensor::diagnostic_brightness() const {
    if (override_level >= 0) return override_level;
    if (fixed) return fixed_level;
    if (level_provider) return level_provider();
    return -1;
}

int GbaSolarSensor::sample_threshold() {
    const int b = diagnostic_brightness();
    // Inverted, so more light needs fewer pulses: brightness 200 gives a threshold of 55.
    return b < 0 ? -1 : (~b & 0xFF);
}

void GbaSolarSensor::gpio_write(uint8_t pins) {
    selected = !(pins & 4);
    if (!selected) return;
    if (pins & 2) {
        prev_clock_low = true;
        counter = 0;
        const int t = sample_threshold();
        threshold = t < 0 ? 0xFF : uint8_t(t);
    }
    // Only a low-to-high clock counts; the count wraps to 0 after 4095.
    if ((pins & 1) && prev_clock_low) counter = uint16_t((counter + 1) & 0x0FFF);
    prev_clock_low = !(pins & 1);
}

int GbaSolarSensor::gpio_drive(uint8_t pin) const {
    if (pin != 3 || !selected) return -1;
    return counter >= threshold ? 1 : 0;
}

} // namespace gba
