// The overlay loader's entry points while no loader is built: never active, nothing healed.
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/runtime_overlay_api.h"

extern "C" int overlay_try_dispatch(uint32_t, bool) { return 0; }
extern "C" int gba_mod_function_entry(uint32_t, uint32_t, ArmCpuState*) { return 0; }

namespace tolvane {
bool overlay_request_compile(uint32_t, bool) { return false; }
bool overlay_query(uint32_t, bool, uint64_t* hits) {
    if (hits) *hits = 0;
    return false;
}
void overlay_counters(uint64_t* healed, uint64_t* native_calls, uint64_t* in_flight, uint64_t* failed) {
    if (healed) *healed = 0;
    if (native_calls) *native_calls = 0;
    if (in_flight) *in_flight = 0;
    if (failed) *failed = 0;
}
bool overlay_was_enabled() { return false; }
uint64_t overlay_game_thread_compile_ns() { return 0; }
} // namespace tolvane
