#pragma once
// The runtime's own state that is not part of the generated-code interface, by the names the
// runtime reads it: each is bound once to its part of the machine (guest_machine.h), so a read
// is a fixed address as it was when each record was its own object.
#include <cstdint>

#include "runtime/guest/runtime_control.h"
#include "runtime/guest/guest_machine.h"

namespace tolvane {

inline constexpr GuestClock& g_clock = detail::g_machine.clock;
inline constexpr CallReturnStack& g_call_stack = g_runtime_interface.call_stack;
inline constexpr ExceptionState& g_exceptions = detail::g_machine.exceptions;
inline constexpr DispatchControl& g_dispatch = detail::g_machine.dispatch;
inline constexpr IdleCounters& g_idle = detail::g_machine.idle;
inline constexpr GuestSwitches& g_switches = detail::g_machine.switches;

namespace detail {
inline constexpr GuestSession& g_session = g_machine.session;
inline constexpr RuntimeArmContext*& g_resumable = g_machine.resumable;
} // namespace detail

// Counted, not yet stepped into the devices.
inline uint64_t clock_pending() { return g_runtime_cycles - g_clock.stepped_to; }
// The guest cycle of the devices' next event: the console's next entry, as far from the cycle
// they were stepped to as it is from the console's own time (one past the clock without one).
uint64_t clock_event_cycle();
// Cycles before the nearest device event; <= 0: step them.
inline int64_t clock_budget() { return int64_t(clock_event_cycle() - g_runtime_cycles); }
// The devices brought up to the clock when it has passed their next event: one the CPU did not
// stop at (an HBlank that only draws), stepped as the stop would have.
void clock_catch_up_passed_event();

// Asks for unwinding of the native calls (DispatchControl::unwind_calls), at the next
// instruction boundary.
void request_call_unwind();

// Reads the interpreter paths' switches again (session start).
void reload_guest_switches();
inline const GuestSwitches& guest_switches() {
    if (!g_switches.loaded) reload_guest_switches();
    return g_switches;
}

// Whether runtime_should_yield could answer anything but "go on" now: a frame boundary to
// present, a halt, a quit request or a debugging stop. Cheap enough to ask per instruction.
bool yield_check_due();

// BIOS code's open-bus latch takes the word fetched at R15 (no-op outside the BIOS).
void latch_bios_fetch();

// Sets g_runtime_deadline from what is due: 0 when the guest must stop at the next instruction
// boundary, else the next device event. Called wherever that may have changed.
void refresh_deadline();

} // namespace tolvane
