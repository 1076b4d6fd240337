/*
 * Serves a reading as a 16-bit word on pin 2, one bit at a time. A port write with pin 0 high
 * loads a new word and presents its top bit; with pin 0 low, a falling edge on pin 1 presents the
 * next bit.
 */
#include "gba/gba_gyro.h"

#include <algorithm>
#include <cstring>


namespace gba {

void GbaGyro::configure(const uint8_t* rom, uint64_t size, const DeviceSwitches& switches) {
    *this = GbaGyro{};
    // The four code bytes end at 0xAF, so a smaller image is not read.
    if (rom == nullptr || size <= 0xAF) return;
    const uint8_t* code = rom + 0xAC;
    static const char* const kCodes[] = {"RZWJ", "RZWE", "RZWP"};
    for (const char* c : kCodes)
        if (std::memcmp(code, c, 4) == 0) active = true;
    if (!active) return;
    if (switches.gyro_sweep) {
        sweep = true;
        return;
    }
    if (switches.gyro_offset)
        set_sample_offset(int32_t(std::clamp<int64_t>(*switches.gyro_offset, kMinOffset, kMaxOffset)));
}

void GbaGyro::set_sample_offset(int32_t offset) { sample_offset = std::clamp(offset, kMinOffset, kMaxOffset); }

uint16_t GbaGyro::next_reading() {
    int32_t offset = sample_offset;
    if (sweep) {
        const uint32_t t = sweep_count % 240;
        ++sweep_count;
        // A triangle: t = 0, 119, 120, 239 gives u = 0, 119, 119, 0, thus offsets -1280, 1280,
        // 1280, -1280.
        const int32_t u = int32_t(t < 120 ? t : 239 - t);
        offset = u * 2560 / 119 - 1280;
    }
    return uint16_t(kCentre + offset);
}

void GbaGyro::capture_sample() {
    const uint16_t v = next_reading();
    out_bit = uint8_t(v >> 15);
    shift = uint16_t(v << 1);
    sample_latched = true;
}

void GbaGyro::gpio_write(uint8_t pins) {
    const bool clock = pins & 2;
    if (pins & 1) {
        capture_sample();
    } else if (prev_clock && !clock) {
        out_bit = uint8_t(shift >> 15);
        shift = uint16_t(shift << 1);
        sample_latched = true;
    }
    prev_clock = clock;
}

int GbaGyro::gpio_drive(uint8_t pin) const { return (pin == 2 && sample_latched) ? out_bit : -1; }

} // namespace gba
