#include "gba/gba_timers.h"

#include <algorithm>

#include "gba/gba_audio.h"
#include "gba/gba_io.h"

namespace gba {
namespace {

// The prescalers (1, 64, 256, 1024) are powers of two: counting is shifts and masks.
constexpr uint32_t kPrescaleShift[4] = {0, 6, 8, 10};
constexpr uint32_t prescale_mask(uint16_t control) { return (1u << kPrescaleShift[control & 3]) - 1; }

} // namespace

void Timers::write(GbaIo& io, uint32_t o, uint16_t v) {
    const int n = int((o - 0x100) >> 2);
    switch (o & 3) {
    case 0:
        reload_next_[n] = v;
        reload_in_[n] = kReloadDelay;
        io.store16(o, v);
        return;
    case 2: {
        const uint16_t old = control[n];
        control[n] = v;
        io.store16(o, v);
        const bool count_up = n > 0 && (v & 0x04);
        if (!(old & 0x80) && (v & 0x80)) {
            // The counter loads the value written with the enable (or just before it).
            if (reload_in_[n]) {
                reload[n] = reload_next_[n];
                reload_in_[n] = 0;
            }
            counter[n] = reload[n];
            prescale_acc[n] = 0;
            io.store16(0x100 + 4u * uint32_t(n), reload[n]);
            // Counting up follows the previous timer's overflows, which have their own delay.
            start_in_[n] = count_up ? 0 : kStartDelay;
            stop_in_[n] = 0;
        } else if ((old & 0x80) && !(v & 0x80)) {
            const bool was_count_up = n > 0 && (old & 0x04);
            stop_in_[n] = start_in_[n] || was_count_up ? 0 : kStopDelay;
            stop_control_[n] = old;
            start_in_[n] = 0;
        } else if ((v & 0x80) && ((old ^ v) & 3)) {
            // The cycles gathered toward the old prescaler's tick carry over only as far as
            // the new one's period: a faster prescaler must not turn them into a burst.
            prescale_acc[n] &= prescale_mask(v);
        }
        return;
    }
    default:
        // Odd offsets reach the store only.
        io.store16(o, v);
        return;
    }
}

void Timers::write8(GbaIo& io, uint32_t o, uint8_t v) {
    const int n = int((o - 0x100) >> 2);
    const unsigned shift = 8 * (o & 1);
    if ((o & 2) == 0) {
        const uint16_t value = reload_in_[n] ? reload_next_[n] : reload[n];
        reload_next_[n] = uint16_t((value & ~(0xFFu << shift)) | (uint32_t(v) << shift));
        reload_in_[n] = kReloadDelay;
        io.regs[o] = v;
        return;
    }
    write(io, 0x102 + 4u * uint32_t(n), uint16_t((control[n] & ~(0xFFu << shift)) | (uint32_t(v) << shift)));
}

void Timers::fifo_step(GbaIo& io, int timer) {
    const uint16_t h = io.load16(0x082);
    const bool a_follows = int((h >> 10) & 1) == timer;
    const bool b_follows = int((h >> 14) & 1) == timer;
    // Both FIFOs are asked before either is stepped.
    const bool need_a = a_follows && io.audio->fifo_needs_dma(0);
    const bool need_b = b_follows && io.audio->fifo_needs_dma(1);
    io.audio->timer_overflow(timer);
    // A refill runs only on an enabled channel: mostly none is, and the call is then spared.
    if (need_a && (io.regs[0x0C7] & 0x80)) io.run_sound_fifo_dma(1);
    if (need_b && (io.regs[0x0D3] & 0x80)) io.run_sound_fifo_dma(2);
}

// Reload writes whose cycle has passed reach their timers.
void Timers::apply_reloads(uint32_t cycles) {
    for (int n = 0; n < 4; ++n) {
        if (!reload_in_[n]) continue;
        reload_in_[n] = cycles >= reload_in_[n] ? 0 : uint8_t(reload_in_[n] - cycles);
        if (reload_in_[n] == 0) reload[n] = reload_next_[n];
    }
}

// The overflows of a reload write's own cycle reload what was there before it.
void Timers::tick_with_reloads(GbaIo& io, uint32_t cycles) {
    const uint32_t first = std::min<uint32_t>(cycles, kReloadDelay);
    if (counting()) count(io, first);
    apply_reloads(first);
    if (counting()) count(io, cycles - first);
}

// Most steps end short of every overflow (each one ends a step), with no timer starting or
// stopping: every running timer of its own clock just moves by its prescaled cycles.
bool Timers::count_short(GbaIo& io, uint32_t cycles) {
    uint32_t delays;
    std::memcpy(&delays, start_in_, sizeof delays);
    uint32_t stopping;
    std::memcpy(&stopping, stop_in_, sizeof stopping);
    if (delays | stopping) return false;
    uint32_t acc[4], ticks[4];
    for (int n = 0; n < 4; ++n) {
        const uint16_t ctl = control[n];
        ticks[n] = 0;
        if (!(ctl & 0x80) || (n > 0 && (ctl & 0x04))) continue;
        const uint64_t a = uint64_t(prescale_acc[n]) + cycles;
        const uint64_t t = a >> kPrescaleShift[ctl & 3];
        if (t >= 0x10000u - counter[n]) return false;
        acc[n] = uint32_t(a & prescale_mask(ctl));
        ticks[n] = uint32_t(t) | 0x80000000u;  // the top bit marks a running timer
    }
    for (int n = 0; n < 4; ++n) {
        if (!ticks[n]) continue;
        prescale_acc[n] = acc[n];
        const uint32_t t = ticks[n] & 0x7FFFFFFFu;
        // A timer that took no tick leaves what a reload write put into the register file.
        if (t == 0) continue;
        counter[n] = uint16_t(counter[n] + t);
        io.store16(0x100 + 4u * uint32_t(n), counter[n]);
    }
    return true;
}

void Timers::count_plain(GbaIo& io, uint32_t cycles) {
    for (int n = 0; n < 4; ++n) {
        const uint16_t ctl = control[n];
        if (!(ctl & 0x80) || (n > 0 && (ctl & 0x04))) continue;
        const uint32_t a = prescale_acc[n] + cycles;
        prescale_acc[n] = a & prescale_mask(ctl);
        // A timer that took no tick leaves what a reload write put into the register file.
        if (const uint32_t t = a >> kPrescaleShift[ctl & 3]) {
            counter[n] = uint16_t(counter[n] + t);
            io.store16(0x100 + 4u * uint32_t(n), counter[n]);
        }
    }
}

void Timers::count_through(GbaIo& io, uint32_t cycles) {
    uint32_t overflows[4] = {0, 0, 0, 0};
    for (int n = 0; n < 4; ++n) {
        uint16_t ctl = control[n];
        uint32_t counted = cycles;  // the cycles of this call the timer counts
        if (ctl & 0x80) {
            const uint32_t wait = std::min<uint32_t>(start_in_[n], cycles);
            start_in_[n] = uint8_t(start_in_[n] - wait);
            counted -= wait;
        } else if (stop_in_[n]) {
            ctl = stop_control_[n];
            counted = std::min<uint32_t>(stop_in_[n], cycles);
            stop_in_[n] = uint8_t(stop_in_[n] - counted);
        } else {
            continue;
        }
        uint64_t ticks;
        if (n > 0 && (ctl & 0x04)) {
            ticks = overflows[n - 1];
        } else {
            const uint64_t acc = uint64_t(prescale_acc[n]) + counted;
            prescale_acc[n] = uint32_t(acc & prescale_mask(ctl));
            ticks = acc >> kPrescaleShift[ctl & 3];
        }
        if (ticks == 0) continue;
        uint32_t value = counter[n];
        for (;;) {
            const uint64_t room = 0x10000u - value;
            if (ticks < room) {
                value += uint32_t(ticks);
                break;
            }
            ticks -= room;
            value = reload[n];
            overflows[n] += 1;
            if (ctl & 0x40) io.request_irq(uint16_t(8u << n));
            if (n < 2 && io.audio) fifo_step(io, n);
            if (ticks == 0) break;
            if (!(n < 2 && io.audio)) {
                // Nothing but counting happens per overflow here: take whole laps at once.
                const uint64_t lap = 0x10000u - value;
                const uint64_t laps = ticks / lap;
                if (laps) {
                    overflows[n] += uint32_t(laps > 0xFFFFFFFFu ? 0xFFFFFFFFu : laps);
                    ticks -= laps * lap;
                    if (ticks == 0) break;
                }
            }
        }
        counter[n] = uint16_t(value);
        io.store16(0x100 + 4u * uint32_t(n), uint16_t(value));
    }
}

// The step that reaches the timers' entry, an overflow or the end of a delay: the short count
// would only find that out. The cycles owed before it passed no overflow, start, stop or
// reload, so they and the step's own are counted as one.
void Timers::reach_event(GbaIo& io, uint32_t cycles, uint64_t now) {
    const uint64_t owed = now - cycles - settled_at_;
    settled_at_ = now;
    if (reloads_pending() || (owed != 0 && delays_pending()) || owed + cycles > 0xFFFFFFFFu) {
        if (owed != 0 && counting()) count_plain(io, uint32_t(owed));
        tick_eager(io, cycles);
        return;
    }
    if (owed + cycles != 0 && counting()) count_through(io, uint32_t(owed + cycles));
}

uint32_t Timers::next_event(uint16_t& requests) const {
    uint64_t best = 0xFFFFFFFFu;
    uint16_t found = 0;  // bit 15: an event that is not a plain overflow
    for (int n = 0; n < 4; ++n) {
        const bool stopping = !(control[n] & 0x80) && stop_in_[n];
        const uint16_t ctl = stopping ? stop_control_[n] : control[n];
        if (!(ctl & 0x80)) continue;
        if (n > 0 && (ctl & 0x04)) continue;
        const uint64_t d = uint64_t(0x10000u - counter[n]) << kPrescaleShift[ctl & 3];
        uint64_t distance = prescale_acc[n] >= d ? 1 : d - prescale_acc[n];
        if (stopping && distance > stop_in_[n]) continue;  // it stops first
        if (!stopping) distance += start_in_[n];
        const bool plain = !stopping && (ctl & 0x40) && !(n < 3 && (control[n + 1] & 0x84) == 0x84);
        const uint16_t bit = plain ? uint16_t(8u << n) : uint16_t(0x8000);
        if (distance < best) {
            best = distance;
            found = bit;
        } else if (distance == best) {
            found |= bit;
        }
    }
    requests = found & 0x8000 ? 0 : found;
    return uint32_t(best);
}

// ---- snapshots ------------------------------------------------------------------------------

void Timers::write_counters(tolvane::debug::SnapshotWriter& w) const {
    for (uint16_t v : reload) w.u16(v);
    for (uint16_t v : counter) w.u16(v);
    for (uint16_t v : control) w.u16(v);
    for (uint32_t v : prescale_acc) w.u32(v);
}

bool Timers::read_counters(tolvane::debug::SnapshotReader& r) {
    for (uint16_t& v : reload) v = r.u16();
    for (uint16_t& v : counter) v = r.u16();
    for (uint16_t& v : control) v = r.u16();
    bool ok = true;
    // A prescaler accumulator never reaches the slowest prescaler's period.
    for (uint32_t& v : prescale_acc) {
        v = r.u32();
        ok = ok && v < 1024;
    }
    return ok;
}

void Timers::write_delays(tolvane::debug::SnapshotWriter& w) const {
    for (int n = 0; n < 4; ++n) {
        w.u8(start_in_[n]);
        w.u8(stop_in_[n]);
        w.u16(stop_control_[n]);
    }
}

bool Timers::read_delays(tolvane::debug::SnapshotReader& r) {
    bool ok = true;
    for (int n = 0; n < 4; ++n) {
        start_in_[n] = r.u8();
        stop_in_[n] = r.u8();
        stop_control_[n] = r.u16();
        ok = ok && start_in_[n] <= kStartDelay && stop_in_[n] <= kStopDelay;
    }
    return ok;
}

void Timers::write_reload_delays(tolvane::debug::SnapshotWriter& w) const {
    for (uint8_t v : reload_in_) w.u8(v);
    for (uint16_t v : reload_next_) w.u16(v);
}

bool Timers::read_reload_delays(tolvane::debug::SnapshotReader& r) {
    bool ok = true;
    for (uint8_t& v : reload_in_) {
        v = r.u8();
        ok = ok && v <= kReloadDelayOlder;
        // Such a write lands at the delay it has now.
        if (v > kReloadDelay) v = kReloadDelay;
    }
    for (uint16_t& v : reload_next_) v = r.u16();
    return ok;
}

} // namespace gba
