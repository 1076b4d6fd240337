// The four 16-bit timers of the I/O unit, advanced in bulk by the device stepper.
#include <algorithm>

#include "gba/gba_io.h"
#include "gba/gba_io_internal.h"

namespace gba {
namespace {

// The prescalers (1, 64, 256, 1024) are powers of two: counting is shifts and masks.
constexpr uint32_t kPrescaleShift[4] = {0, 6, 8, 10};
constexpr uint32_t prescale_mask(uint16_t control) { return (1u << kPrescaleShift[control & 3]) - 1; }

} // namespace

void GbaIo::timer_write(uint32_t o, uint16_t v) {
    const int n = int((o - 0x100) >> 2);
    switch (o & 3) {
    case 0:
        timer_reload_next[n] = v;
        timer_reload_in[n] = kTimerReloadDelay;
        store16(o, v);
        return;
    case 2: {
        const uint16_t old = timer_control[n];
        timer_control[n] = v;
        store16(o, v);
        const bool count_up = n > 0 && (v & 0x04);
        if (!(old & 0x80) && (v & 0x80)) {
            // The counter loads the value written with the enable (or just before it).
            if (timer_reload_in[n]) {
                timer_reload[n] = timer_reload_next[n];
                timer_reload_in[n] = 0;
            }
            timer_counter[n] = timer_reload[n];
            timer_prescale_acc[n] = 0;
            store16(0x100 + 4u * uint32_t(n), timer_reload[n]);
            // Counting up follows the previous timer's overflows, which have their own delay.
            timer_start_in[n] = count_up ? 0 : kTimerStartDelay;
            timer_stop_in[n] = 0;
        } else if ((old & 0x80) && !(v & 0x80)) {
            const bool was_count_up = n > 0 && (old & 0x04);
            timer_stop_in[n] = timer_start_in[n] || was_count_up ? 0 : kTimerStopDelay;
            timer_stop_control[n] = old;
            timer_start_in[n] = 0;
        } else if ((v & 0x80) && ((old ^ v) & 3)) {
            // The cycles gathered toward the old prescaler's tick carry over only as far as
            // the new one's period: a faster prescaler must not turn them into a burst.
            timer_prescale_acc[n] &= prescale_mask(v);
        }
        return;
    }
    default:
        // Odd offsets reach the store only.
        store16(o, v);
        return;
    }
}

void GbaIo::fifo_step(int timer) {
    const uint16_t h = load16(0x082);
    const bool a_follows = int((h >> 10) & 1) == timer;
    const bool b_follows = int((h >> 14) & 1) == timer;
    // Both FIFOs are asked before either is stepped.
    const bool need_a = a_follows && audio->fifo_needs_dma(0);
    const bool need_b = b_follows && audio->fifo_needs_dma(1);
    audio->timer_overflow(timer);
    if (need_a) run_sound_fifo_dma(1);
    if (need_b) run_sound_fifo_dma(2);
}

// Reload writes whose cycle has passed reach their timers.
void GbaIo::apply_timer_reloads(uint32_t cycles) {
    for (int n = 0; n < 4; ++n) {
        if (!timer_reload_in[n]) continue;
        timer_reload_in[n] = cycles >= timer_reload_in[n] ? 0 : uint8_t(timer_reload_in[n] - cycles);
        if (timer_reload_in[n] == 0) timer_reload[n] = timer_reload_next[n];
    }
}

void GbaIo::tick_timers(uint32_t cycles) {
    if (timer_reload_in[0] | timer_reload_in[1] | timer_reload_in[2] | timer_reload_in[3]) {
        // The overflows of the write's own cycle reload what was there before it.
        const uint32_t first = std::min<uint32_t>(cycles, kTimerReloadDelay);
        count_timers(first);
        apply_timer_reloads(first);
        cycles -= first;
    }
    count_timers(cycles);
}

void GbaIo::count_timers(uint32_t cycles) {
    // Most programs leave every timer off: the console asks at each of its steps.
    const uint16_t running = uint16_t(timer_control[0] | timer_control[1] | timer_control[2] | timer_control[3]);
    if (cycles == 0) return;
    if (!(running & 0x80) && !(timer_stop_in[0] | timer_stop_in[1] | timer_stop_in[2] | timer_stop_in[3])) return;
    uint32_t overflows[4] = {0, 0, 0, 0};
    for (int n = 0; n < 4; ++n) {
        uint16_t control = timer_control[n];
        uint32_t counted = cycles;  // the cycles of this call the timer counts
        if (control & 0x80) {
            const uint32_t wait = std::min<uint32_t>(timer_start_in[n], cycles);
            timer_start_in[n] = uint8_t(timer_start_in[n] - wait);
            counted -= wait;
        } else if (timer_stop_in[n]) {
            control = timer_stop_control[n];
            counted = std::min<uint32_t>(timer_stop_in[n], cycles);
            timer_stop_in[n] = uint8_t(timer_stop_in[n] - counted);
        } else {
            continue;
        }
        uint64_t ticks;
        if (n > 0 && (control & 0x04)) {
            ticks = overflows[n - 1];
        } else {
            const uint64_t acc = uint64_t(timer_prescale_acc[n]) + counted;
            timer_prescale_acc[n] = uint32_t(acc & prescale_mask(control));
            ticks = acc >> kPrescaleShift[control & 3];
        }
        if (ticks == 0) continue;
        uint32_t counter = timer_counter[n];
        for (;;) {
            const uint64_t room = 0x10000u - counter;
            if (ticks < room) {
                counter += uint32_t(ticks);
                break;
            }
            ticks -= room;
            counter = timer_reload[n];
            overflows[n] += 1;
            if (control & 0x40) request_irq(uint16_t(8u << n));
            if (n < 2 && audio) fifo_step(n);
            if (ticks == 0) break;
            if (!(n < 2 && audio)) {
                // Nothing but counting happens per overflow here: take whole laps at once.
                const uint64_t lap = 0x10000u - counter;
                const uint64_t laps = ticks / lap;
                if (laps) {
                    overflows[n] += uint32_t(laps > 0xFFFFFFFFu ? 0xFFFFFFFFu : laps);
                    ticks -= laps * lap;
                    if (ticks == 0) break;
                }
            }
        }
        timer_counter[n] = uint16_t(counter);
        store16(0x100 + 4u * uint32_t(n), uint16_t(counter));
    }
}

uint32_t GbaIo::cycles_until_next_timer_event() const {
    uint64_t best = 0xFFFFFFFFu;
    for (int n = 0; n < 4; ++n) {
        const bool stopping = !(timer_control[n] & 0x80) && timer_stop_in[n];
        const uint16_t control = stopping ? timer_stop_control[n] : timer_control[n];
        if (!(control & 0x80)) continue;
        if (n > 0 && (control & 0x04)) continue;
        const uint64_t d = uint64_t(0x10000u - timer_counter[n]) << kPrescaleShift[control & 3];
        uint64_t distance = timer_prescale_acc[n] >= d ? 1 : d - timer_prescale_acc[n];
        if (stopping && distance > timer_stop_in[n]) continue;  // it stops first
        if (!stopping) distance += timer_start_in[n];
        if (distance < best) best = distance;
    }
    return uint32_t(best);
}

} // namespace gba
