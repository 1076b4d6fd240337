#pragma once
// The serial (link) port. Without a partner a transfer on the internal clock completes after
// the time the console needs and reads back all ones, like a disconnected cable; an attached
// device takes over the serial registers and the port's timing.
#include <cstdint>

namespace gba {

class GbaIo;
class GbaSerialDevice;

class SerialPort {
public:
    // SIO registers the attached device answers (offset from 0x04000000).
    static bool is_device_offset(uint32_t o) { return (o >= 0x120 && o <= 0x12B) || (o >= 0x134 && o <= 0x135); }

    void control_write(GbaIo& io, uint16_t value);
    void tick(GbaIo& io, uint32_t cycles) {
        if (!at_rest()) tick_busy(io, cycles);
    }
    uint32_t cycles_until_next_event() const;
    // Neither a link device nor a transfer of its own: a tick would change nothing.
    bool at_rest() const { return !device && !active; }
    // Forgets a partner-less transfer (a device came or went).
    void cancel() {
        active = false;
        cycles_left = 0;
    }

    GbaSerialDevice* device = nullptr;
    bool active = false;  // a partner-less transfer is running
    uint32_t cycles_left = 0;

private:
    [[gnu::noinline]] void tick_busy(GbaIo& io, uint32_t cycles);  // out of line: rarely busy
};

} // namespace gba
