#pragma once
// The guest runtime's part of the settings record (the interpreter paths, the timing, the trace
// and abort aids, the overlay loader). The session hands it over at its start, before the guest
// runs; until then every switch reads as unset. The record is held apart from the machine
// (guest_machine.h): its values own strings, which would take the zero-filled machine out of
// zero-filled storage.
#include "platform/settings.h"

namespace tolvane {

void runtime_use_settings(const platform::GuestSettings& settings);
// Changed only by runtime_use_settings, while no guest runs.
const platform::GuestSettings& runtime_settings();

} // namespace tolvane
