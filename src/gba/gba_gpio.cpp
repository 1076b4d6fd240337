/*
 * Routes byte accesses to the port registers at ROM offsets 0xC4, 0xC6 and 0xC8 to the active
 * attached devices. A data or direction write samples the levels the devices drive and stores
 * them, so a read combines stored bits without asking a device.
 */
#include "gba/gba_gpio.h"

namespace gba {

void GpioPort::attach(GpioDevice* device) {
    if (device == nullptr || device_count >= kMaxDevices) return;
    for (int i = 0; i < device_count; ++i)
        if (devices[i] == device) return;
    devices[device_count++] = device;
}

bool GpioPort::active() const {
    for (int i = 0; i < device_count; ++i)
        if (devices[i]->gpio_active()) return true;
    return false;
}

uint8_t GpioPort::read(uint32_t rom_offset) const {
    if (!read_enable) return 0;
    switch (rom_offset) {
    case 0xC4: return read_data();
    case 0xC6: return pin_direction;
    case 0xC8: return 1;
    default: return 0;
    }
}

void GpioPort::write(uint32_t rom_offset, uint8_t value) {
    switch (rom_offset) {
    case 0xC4:
        pin_data = value & 0x0F;
        for (int i = 0; i < device_count; ++i)
            if (devices[i]->gpio_active()) devices[i]->gpio_write(pin_data);
        // Runs after the devices have seen the new pins, so the stored levels include their answer
        // to this write.
        latch_driven();
        break;
    case 0xC6:
        pin_direction = value & 0x0F;
        latch_driven();
        break;
    case 0xC8:
        read_enable = value & 1;
        break;
    default:
        break;
    }
}

uint8_t GpioPort::read_data() const {
    // With direction 0b0011, data 0b0101 and driven 0b0100, this gives 0b0001 | 0b0100 = 0b0101.
    return uint8_t((pin_data & pin_direction) | (pin_driven & ~pin_direction & 0x0F));
}

void GpioPort::latch_driven() {
    uint8_t driven = 0;
    for (uint8_t pin = 0; pin < 4; ++pin) {
        if (pin_direction & (1u << pin)) continue;
        for (int i = 0; i < device_count; ++i) {
            if (!devices[i]->gpio_active()) continue;
            const int level = devices[i]->gpio_drive(pin);
            if (level < 0) continue;
            if (level & 1) driven |= uint8_t(1u << pin);
            // The first device in attach order that drives the pin decides its level.
            break;
        }
    }
    pin_driven = driven;
}

} // namespace gba
