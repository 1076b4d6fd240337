#pragma once
// The four 16-bit timers, advanced in bulk by the device stepper. Their reload and control
// registers read back from the register file; the counters are kept here and copied there. In
// a console they move at their own events and wherever they are seen (GbaIo::settle_timers).
#include <cstdint>
#include <cstring>

#include "gba/snapshot_codec.h"

namespace gba {

class GbaIo;

class Timers {
public:
    // An enabled timer counts from a couple of cycles after the enabling write and a disabled
    // one goes on for a cycle after the disabling write (with the control it had).
    static constexpr uint8_t kStartDelay = 2;
    static constexpr uint8_t kStopDelay = 1;
    // A reload value reaches the timer one cycle after the write: an overflow in that first
    // cycle still reloads the old value, any later one the new (the store's write cycle).
    static constexpr uint8_t kReloadDelay = 1;
    // States saved while the reload came a cycle later may hold this much still to wait.
    static constexpr uint8_t kReloadDelayOlder = 2;

    // A halfword write to TMxCNT_L or TMxCNT_H (offset from 0x04000000).
    void write(GbaIo& io, uint32_t offset, uint16_t value);
    // A byte write, merged into the halfword it lands in.
    void write8(GbaIo& io, uint32_t offset, uint8_t value);
    // A step of the unit alone, which keeps no clock: every cycle is counted as it comes.
    void tick(GbaIo& io, uint32_t cycles) { tick_eager(io, cycles); }
    // A step of the console's, ending at `now` on its clock. `before_overflow`: the step ends
    // short of the timers' next event (an overflow or a start), which the schedule knows. No
    // timer wraps, starts, stops or takes a reload on the way then: the cycles are owed and
    // counted where the counters are seen (settle).
    void tick(GbaIo& io, uint32_t cycles, uint64_t now, bool before_overflow) {
        if (!before_overflow) {
            reach_event(io, cycles, now);
            return;
        }
        if (counts_lazily()) return;
        settle(io, now - cycles);
        settled_at_ = now;
        tick_eager(io, cycles);
    }
    // Counts the cycles owed up to `now`: before anything reads the counters or changes how
    // they count.
    void settle(GbaIo& io, uint64_t now) {
        const uint64_t owed = now - settled_at_;
        settled_at_ = now;
        // A timer of its own clock has an overflow within 2^26 cycles, where the owed end: a
        // longer wait has only count-up timers running, which count_plain leaves.
        if (owed != 0 && counting()) count_plain(io, uint32_t(owed));
    }
    // Counters loaded from a state are current at `now`.
    void mark_settled(uint64_t now) { settled_at_ = now; }
    // Nothing but plain counting goes on: no start or stop delay, no reload write on its way.
    bool counts_lazily() const { return !reloads_pending() && !delays_pending(); }
    uint32_t cycles_until_next_event() const {
        uint16_t requests;
        return next_event(requests);
    }
    // The same, and in `requests` the interrupt requests (IF bits) that event raises when it is
    // only overflows of running timers counting cycles, each asking for its interrupt and none
    // followed by a count-up timer: 0 for any other event. The nearest timers stay the nearest
    // while they count.
    uint32_t next_event(uint16_t& requests) const;
    // No timer counts, stops or takes a reload write: a tick would change nothing.
    bool at_rest() const { return !reloads_pending() && !counting(); }

    // ---- snapshot parts, in the order the I/O section holds them --------------------------
    // Reload, counter, control and prescaler accumulator of each timer.
    void write_counters(tolvane::debug::SnapshotWriter& w) const;
    bool read_counters(tolvane::debug::SnapshotReader& r);
    // Start and stop delays.
    void write_delays(tolvane::debug::SnapshotWriter& w) const;
    bool read_delays(tolvane::debug::SnapshotReader& r);
    // Reload writes on their way.
    void write_reload_delays(tolvane::debug::SnapshotWriter& w) const;
    bool read_reload_delays(tolvane::debug::SnapshotReader& r);

    uint16_t reload[4] = {};
    uint16_t counter[4] = {};
    uint16_t control[4] = {};
    uint32_t prescale_acc[4] = {};

private:
    bool reloads_pending() const {
        uint32_t pending;
        std::memcpy(&pending, reload_in_, sizeof pending);
        return pending != 0;
    }
    // A timer runs, or one goes on for its stop delay.
    bool counting() const {
        uint64_t controls;
        uint32_t stopping;
        std::memcpy(&controls, control, sizeof controls);
        std::memcpy(&stopping, stop_in_, sizeof stopping);
        return ((controls & 0x0080008000800080ull) | stopping) != 0;
    }
    bool delays_pending() const {
        uint32_t starting, stopping;
        std::memcpy(&starting, start_in_, sizeof starting);
        std::memcpy(&stopping, stop_in_, sizeof stopping);
        return (starting | stopping) != 0;
    }
    void tick_eager(GbaIo& io, uint32_t cycles) {
        // Most programs leave every timer off.
        if (reloads_pending()) tick_with_reloads(io, cycles);
        else if (counting()) count(io, cycles);
    }
    void tick_with_reloads(GbaIo& io, uint32_t cycles);
    // Every running timer of its own clock moves by its prescaled cycles: nothing else happens
    // over cycles known to pass no overflow, with no timer starting or stopping.
    void count_plain(GbaIo& io, uint32_t cycles);
    void count(GbaIo& io, uint32_t cycles) {
        if (cycles != 0 && !count_short(io, cycles)) count_through(io, cycles);
    }
    bool count_short(GbaIo& io, uint32_t cycles);
    // Any step: overflows, cascades, start and stop delays.
    void count_through(GbaIo& io, uint32_t cycles);
    void reach_event(GbaIo& io, uint32_t cycles, uint64_t now);
    void apply_reloads(uint32_t cycles);
    static void fifo_step(GbaIo& io, int timer);

    uint8_t start_in_[4] = {};
    uint8_t stop_in_[4] = {};
    uint16_t stop_control_[4] = {};
    uint8_t reload_in_[4] = {};
    uint16_t reload_next_[4] = {};
    // The console's cycle the counters are current at.
    uint64_t settled_at_ = 0;
};

} // namespace gba
