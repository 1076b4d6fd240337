#pragma once
// A link-cable partner. When attached to an I/O unit it takes over the serial registers
// (0x120-0x12B, 0x134-0x135) and the port's timing. The program has no concrete device.
#include <cstdint>

namespace gba {

class GbaIo;

class GbaSerialDevice {
public:
    GbaSerialDevice() = default;
    GbaSerialDevice(const GbaSerialDevice&) = delete;
    GbaSerialDevice& operator=(const GbaSerialDevice&) = delete;
    // Detaches itself from its owner.
    virtual ~GbaSerialDevice();

    virtual uint16_t read16(uint32_t offset) = 0;
    // mask: 0xFFFF for 16-bit writes, 0x00FF or 0xFF00 (byte in place) for 8-bit writes.
    virtual void write16(uint32_t offset, uint16_t value, uint16_t mask) = 0;
    virtual void tick(uint32_t cycles) = 0;
    virtual uint32_t cycles_until_next_event() = 0;
    virtual void connection_changed() {}

    // Raises the serial interrupt on the owner, when attached.
    void request_irq();

    GbaIo* owner = nullptr;
};

} // namespace gba
