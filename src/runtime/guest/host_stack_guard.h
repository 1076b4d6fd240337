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
// The marks live in the program's own static TLS (the runtime is never a loaded library):
// reading one on the dispatch path is then one load, not a call that makes the dispatcher
// save registers.
#define TOLVANE_STATIC_TLS __attribute__((tls_model("initial-exec")))
// The critical mark of this thread (0: off), read on the dispatch path.
extern thread_local constinit uintptr_t t_stack_critical TOLVANE_STATIC_TLS;
// Where the dispatch path starts to look closer: a little above the budget mark, so that the
// out-of-line check, a frame deeper, makes the decision itself (0 while the guard is off).
extern thread_local constinit uintptr_t t_stack_watch TOLVANE_STATIC_TLS;
// Stops the process when the calling frame lies below the critical mark. Out of line, so the
// caller keeps no local whose address is taken and its tail calls stay tail calls.
void check_host_stack_slow(uint32_t pc);

// The stack pointer, read without a local whose address is taken (0 where it cannot be read:
// every check then goes out of line).
inline uintptr_t stack_pointer() {
    uintptr_t sp = 0;
#if defined(__x86_64__)
    __asm__("movq %%rsp, %0" : "=r"(sp));
#elif defined(__aarch64__)
    __asm__("mov %0, sp" : "=r"(sp));
#endif
    return sp;
}

// Whether the guard is on and the stack reaches near the mark where check_host_stack acts.
inline bool host_stack_near_budget() { return t_stack_critical != 0 && stack_pointer() < t_stack_watch; }

inline void check_host_stack(uint32_t pc) {
    if (host_stack_near_budget()) check_host_stack_slow(pc);
}
} // namespace detail

} // namespace tolvane
