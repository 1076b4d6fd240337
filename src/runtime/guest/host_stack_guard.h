#pragma once
// The host-stack guard: two marks per thread below which guest code must not push the host
// stack. Runaway host recursion (a dispatch chain that never unwinds) then stops with a
// message and the self-heal reports instead of overflowing the thread's stack. The marks are
// thread-locals, not parts of the machine: each thread has its own stack, and a thread that
// never armed its marks (a helper thread) must read them as off.
#include <cstdint>

namespace tolvane {

// Arms the calling thread's marks for a stack of `stack_size` bytes counted down from here
// (the thread's real stack bounds, when known, limit it). 0 clears the marks: the guard is
// off for the thread.
void host_stack_guard_arm_current(uint64_t stack_size);
// Whether address lies below the thread's critical mark (false while the guard is off).
bool host_stack_critically_low(const void* address);
// Whether address lies below the thread's budget mark (false while the guard is off).
bool mobile_stack_over_budget(const void* address);

// Calls entry(argc, argv) on the current stack and returns its result: a desktop thread has
// the stack it needs; only the guard is armed for its size.
int mobile_run_with_stack(int (*entry)(int, char**), int argc, char** argv, uint64_t stack_size);

namespace detail {
// The critical mark of this thread (0: off), read on the dispatch path.
extern thread_local uintptr_t t_stack_critical;
// Stops the process when the calling frame lies below the critical mark. Out of line, so the
// caller keeps no local whose address is taken and its tail calls stay tail calls.
void check_host_stack_slow(uint32_t pc);
inline void check_host_stack(uint32_t pc) {
    if (t_stack_critical != 0) check_host_stack_slow(pc);
}
} // namespace detail

} // namespace tolvane
