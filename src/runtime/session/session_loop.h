#pragma once
// Pieces of the session's frame loop shared by the run loop and its tests.
#include <cstdint>

#include "platform/settings.h"

namespace gba {
class GbaConsole;
class MmioCapture;
} // namespace gba

namespace tolvane {

struct SessionCounters {
    uint64_t steps = 0;          // guest steps taken
    uint64_t loop_steps = 0;     // steps counted against --steps
    uint64_t cycles = 0;         // cycles advanced while halted
    uint64_t halted_steps = 0;
    uint32_t last_step_cycles = 0;
    uint64_t frame_mirror = 0;
    int frames_presented = 0;
};

// Puts the hooks and globals a session owns back to their start values.
void reset_session_globals();

// One guest step (runtime_step) with the session's counters.
void guest_step(gba::GbaConsole& console, SessionCounters& counters);

// True when the variable is set and its value begins with '0'.
bool session_env_starts_with_zero(const tolvane::platform::SwitchValue& s);

// Writes the I/O capture as CSV when TOLVANE_MMIO_DUMP names a file.
void write_mmio_dump_if_asked(const gba::MmioCapture& capture, const tolvane::platform::SessionSettings& env);

} // namespace tolvane
