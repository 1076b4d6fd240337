#pragma once
// The session's diagnostics report: when a run ends (or the host terminates it), a one-line
// JSON object in the folder "diagnostics" says why and when, at which frame, what the touch
// layer saw and what the game adds about its own state. Written only for a game with a touch
// record or a game-state writer and while TOLVANE_SESSION_DIAGNOSTICS is on; the folder keeps
// the eight newest reports.
#include <cstdint>

#include "platform/settings.h"

namespace tolvane {

struct RunOptions;
class TouchHub;

// The touch part is the run's hub. Never fails towards the caller: a problem ends in a message
// or is ignored.
void write_session_diagnostics(const RunOptions& options, const TouchHub& touch, const char* reason, uint64_t frame,
                               const platform::SessionSettings& env);

} // namespace tolvane
