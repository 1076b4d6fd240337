#pragma once
// What dispatch and the self-heal reports use of the overlay loader. This build has no
// loader: runtime_overlay_stub.cpp answers "inactive, nothing installed".
#include <cstdint>

namespace tolvane {
bool overlay_request_compile(uint32_t pc, bool thumb);
bool overlay_query(uint32_t pc, bool thumb, uint64_t* hits);
void overlay_counters(uint64_t* healed, uint64_t* native_calls, uint64_t* in_flight, uint64_t* failed);
bool overlay_was_enabled();
uint64_t overlay_game_thread_compile_ns();
} // namespace tolvane
