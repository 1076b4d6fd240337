// The serial (link) port of the I/O unit and the link-device attachment. Without a partner a
// transfer on the internal clock completes after the time the console needs and reads back
// all ones, like a disconnected cable.
#include <stdexcept>

#include "gba/gba_io.h"
#include "gba/gba_serial_device.h"

namespace gba {
namespace {

// Partner-less transfer length by SIOCNT bit 1 + 2 x bit 12.
constexpr uint32_t kSioCycles[4] = {512, 64, 2048, 256};

} // namespace

GbaSerialDevice::~GbaSerialDevice() {
    if (owner) {
        GbaIo* io = owner;
        owner = nullptr;
        io->serial = nullptr;
        io->sio_active = false;
        io->sio_cycles_left = 0;
        ++io->schedule_changes;
    }
}

void GbaSerialDevice::request_irq() {
    if (owner) owner->request_irq(0x80);
}

void GbaIo::set_serial_device(GbaSerialDevice* device) {
    if (device == serial) return;
    if (device && device->owner) throw std::logic_error("serial device already belongs to a GBA");
    if (serial) {
        GbaSerialDevice* old = serial;
        serial = nullptr;
        old->owner = nullptr;
        old->connection_changed();
    }
    sio_active = false;
    sio_cycles_left = 0;
    ++schedule_changes;
    if (device) {
        serial = device;
        device->owner = this;
        device->connection_changed();
    }
}

void GbaIo::sio_control_write(uint16_t v) {
    const uint16_t old = load16(0x128);
    store16(0x128, v);
    if (!(old & 0x80) && (v & 0x81) == 0x81 && !sio_active) {
        sio_active = true;
        sio_cycles_left = kSioCycles[((v >> 1) & 1) + 2 * ((v >> 12) & 1)];
    }
}

void GbaIo::tick_sio(uint32_t cycles) {
    if (serial) {
        serial->tick(cycles);
        return;
    }
    if (!sio_active) return;
    if (cycles < sio_cycles_left) {
        sio_cycles_left -= cycles;
        return;
    }
    sio_active = false;
    sio_cycles_left = 0;
    store16(0x120, 0xFFFF);
    store16(0x122, 0xFFFF);
    const uint16_t control = load16(0x128);
    store16(0x128, uint16_t(control & ~0x80u));
    if (control & 0x4000) request_irq(0x80);
}

uint32_t GbaIo::cycles_until_next_sio_event() const {
    if (serial) return serial->cycles_until_next_event();
    if (!sio_active) return 0xFFFFFFFFu;
    return sio_cycles_left ? sio_cycles_left : 1;
}

} // namespace gba
