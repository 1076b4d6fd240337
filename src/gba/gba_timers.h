#pragma once
// The four 16-bit timers, advanced in bulk by the device stepper. Their reload and control
// registers read back from the register file; the counters are kept here and copied there.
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
    // `before_overflow`: the step ends short of the timers' next event (an overflow or a
    // stop), which the console's schedule knows; no timer wraps on the way then.
    void tick(GbaIo& io, uint32_t cycles, bool before_overflow = false) {
        // Most programs leave every timer off: the console asks at each of its steps.
        if (reloads_pending()) {
            tick_with_reloads(io, cycles);
        } else if (counting()) {
            if (before_overflow && !delays_pending()) count_plain(io, cycles);
            else count(io, cycles);
        }
    }
    uint32_t cycles_until_next_event() const;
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
    void tick_with_reloads(GbaIo& io, uint32_t cycles);
    // Every running timer of its own clock moves by its prescaled cycles: nothing else happens
    // on a step known to pass no overflow, with no timer starting or stopping.
    void count_plain(GbaIo& io, uint32_t cycles);
    void count(GbaIo& io, uint32_t cycles);
    bool count_short(GbaIo& io, uint32_t cycles);
    void apply_reloads(uint32_t cycles);
    static void fifo_step(GbaIo& io, int timer);

    uint8_t start_in_[4] = {};
    uint8_t stop_in_[4] = {};
    uint16_t stop_control_[4] = {};
    uint8_t reload_in_[4] = {};
    uint16_t reload_next_[4] = {};
};

} // namespace gba
