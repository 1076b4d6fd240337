/*
 * Links a partner device to the I/O unit and times transfers that have none. Attaching and
 * detaching keep owner and sio.device in step, cancel any running countdown and end with
 * post_serial. A control write starts the countdown, and ticks run it down until the data
 * registers read ones.
 */
#include "gba/gba_serial_port.h"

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
        io->sio.device = nullptr;
        io->sio.cancel();
        io->post_serial();
    }
}

void GbaSerialDevice::request_irq() {
    if (owner) owner->request_irq(0x80);
}

void GbaIo::set_serial_device(GbaSerialDevice* device) {
    if (device == sio.device) return;
    // Thrown before anything changes, so the current partner stays attached.
    if (device && device->owner) throw std::logic_error("serial device already belongs to a GBA");
    if (sio.device) {
        GbaSerialDevice* old = sio.device;
        // Both pointers are cleared before the callback, so the old device already finds itself
        // detached.
        sio.device = nullptr;
        old->owner = nullptr;
        old->connection_changed();
    }
    sio.cancel();
    if (device) {
        sio.device = device;
        device->owner = this;
        device->connection_changed();
    }
    post_serial();
}

void SerialPort::control_write(GbaIo& io, uint16_t v) {
    const uint16_t old = io.load16(0x128);
    io.store16(0x128, v);
    // Bit 7 must rise with bit 0 set: rewriting a busy register never restarts the countdown. For
    // example, 0x1081 picks entry 2, 2048 cycles.
    if (!(old & 0x80) && (v & 0x81) == 0x81 && !active) {
        active = true;
        cycles_left = kSioCycles[((v >> 1) & 1) + 2 * ((v >> 12) & 1)];
    }
}

void SerialPort::tick_busy(GbaIo& io, uint32_t cycles) {
    if (device) {
        device->tick(cycles);
        return;
    }
    if (!active) return;
    if (cycles < cycles_left) {
        cycles_left -= cycles;
        return;
    }
    cancel();
    io.store16(0x120, 0xFFFF);
    io.store16(0x122, 0xFFFF);
    const uint16_t control = io.load16(0x128);
    io.store16(0x128, uint16_t(control & ~0x80u));
    if (control & 0x4000) io.request_irq(0x80);
}

uint32_t SerialPort::cycles_until_next_event() const {
    if (device) return device->cycles_until_next_event();
    if (!active) return 0xFFFFFFFFu;
    // Never 0 while a transfer runs.
    return cycles_left ? cycles_left : 1;
}

} // namespace gba
