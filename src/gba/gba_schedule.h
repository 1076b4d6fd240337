#pragma once
// The console's device events in one ordered schedule. Each device puts the cycle of its next
// event that must end a step (a timer's overflow, the end of a serial transfer, a line's
// HBlank, ...) under its own kind, and moves or takes it back itself when its registers or its
// state change; the console steps from one entry to the next, and the nearest one is a field.
//
// Times are the console's own cycle count (the cycles its devices have been stepped), not the
// guest clock, which state loads and resets move: whoever runs guest code keeps the offset.
#include <bit>
#include <cstdint>

namespace gba {

// One kind per device; at one cycle the console handles its devices in this order.
enum class DeviceEvent : uint8_t {
    kInterrupt,  // a request, or a change of IME, reaching the CPU
    kDmaStart,   // an immediate transfer's start delay running out
    kSound,      // the sound unit's next sample event, while a step must end there
    kTimers,     // the next overflow of a timer that counts cycles
    kSerial,     // the end of a partner-less serial transfer
    kLine,       // the picture unit's next request point, drawn line or frame end
};
constexpr int kDeviceEventKinds = 6;

class EventSchedule {
public:
    static constexpr uint64_t kNever = UINT64_MAX;
    // A distance that posts nothing (what the devices answer when they have no event).
    static constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

    uint64_t now() const { return now_; }
    // The nearest entry's cycle (kNever when there is none) and its kind.
    uint64_t next() const { return next_; }
    DeviceEvent next_kind() const { return next_kind_; }
    uint64_t due(DeviceEvent e) const { return due_[int(e)]; }
    bool reached(DeviceEvent e) const { return due_[int(e)] <= now_; }

    // Cycles from now to the nearest entry: at least 1, kNoEvent when nothing is posted.
    uint32_t cycles_to_next() const {
        if (next_ <= now_) return 1;
        const uint64_t d = next_ - now_;
        return d < kNoEvent ? uint32_t(d) : kNoEvent;
    }

    // The device's next event `cycles` from now (kNoEvent: it has none). An event due now is
    // taken one cycle on, as a step is never shorter: a device that keeps answering 0 cannot
    // hold the console at one cycle.
    void post_in(DeviceEvent e, uint32_t cycles) {
        post(e, cycles == kNoEvent ? kNever : now_ + (cycles ? cycles : 1));
    }
    void post(DeviceEvent e, uint64_t at) {
        uint64_t& slot = due_[int(e)];
        const uint64_t was = slot;
        slot = at;
        const uint32_t bit = 1u << int(e);
        posted_ = at == kNever ? posted_ & ~bit : posted_ | bit;
        if (e != DeviceEvent::kLine) {
            // Ties go to the kind handled first at one cycle.
            if (at < rest_ || (at == rest_ && int(e) < int(rest_kind_))) {
                rest_ = at;
                rest_kind_ = e;
            } else if (e == rest_kind_ && was == rest_) {
                find_rest();
            }
        }
        // The picture unit's entry, last at one cycle, moves on at nearly every event: the
        // other kinds' nearest is kept apart, so its moves compare one pair.
        const uint64_t line = due_[int(DeviceEvent::kLine)];
        if (rest_ <= line) {
            next_ = rest_;
            next_kind_ = rest_kind_;
        } else {
            next_ = line;
            next_kind_ = DeviceEvent::kLine;
        }
    }
    void cancel(DeviceEvent e) { post(e, kNever); }
    // The nearest entry of any kind but `e` (kNever when there is none).
    uint64_t next_except(DeviceEvent e) const { return e == DeviceEvent::kLine ? rest_ : next_outside(1u << int(e)); }

    // The nearest entry of any kind outside `kinds`, a bit (1 << kind) each.
    uint64_t next_outside(uint32_t kinds) const {
        uint64_t best = kNever;
        for (uint32_t m = posted_ & ~kinds; m != 0; m &= m - 1) {
            const int k = std::countr_zero(m);
            if (due_[k] < best) best = due_[k];
        }
        return best;
    }

    void advance(uint32_t cycles) { now_ += cycles; }
    // Everything forgotten, the clock at 0.
    void clear() { *this = EventSchedule{}; }

private:
    // Over the posted entries but the picture unit's, in ascending kind order, so a tie goes
    // to the kind handled first.
    void find_rest() {
        uint64_t best = kNever;
        int kind = 0;
        for (uint32_t m = posted_ & ~(1u << int(DeviceEvent::kLine)); m != 0; m &= m - 1) {
            const int k = std::countr_zero(m);
            if (due_[k] < best) {
                best = due_[k];
                kind = k;
            }
        }
        rest_ = best;
        rest_kind_ = DeviceEvent(kind);
    }

    uint64_t now_ = 0;
    uint64_t next_ = kNever;
    DeviceEvent next_kind_ = DeviceEvent::kInterrupt;
    // The nearest entry of every kind but the picture unit's, and its kind.
    uint64_t rest_ = kNever;
    DeviceEvent rest_kind_ = DeviceEvent::kInterrupt;
    uint64_t due_[kDeviceEventKinds] = {kNever, kNever, kNever, kNever, kNever, kNever};
    uint32_t posted_ = 0;  // a bit per kind whose entry is not kNever
};

} // namespace gba
