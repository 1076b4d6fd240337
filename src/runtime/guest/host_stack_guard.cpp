// The host-stack guard's marks and the stop at the critical one.
#include "runtime/guest/host_stack_guard.h"

#include "platform/platform.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/runtime_state.h"

namespace tolvane {
namespace detail {
thread_local constinit uintptr_t t_stack_critical TOLVANE_STATIC_TLS = 0;
thread_local constinit uintptr_t t_stack_watch TOLVANE_STATIC_TLS = 0;
} // namespace detail

namespace {
thread_local uintptr_t t_stack_budget = 0;

// Room kept below each mark: the fatal stop itself (message, crash log, trace dump) runs on
// what lies below the critical mark; the budget mark leaves room to unwind in order.
constexpr uintptr_t kCriticalReserve = 192u * 1024u;
constexpr uintptr_t kBudgetReserve = 512u * 1024u;
// More than the out-of-line check's frame lies below its caller's stack pointer.
constexpr uintptr_t kWatchSlack = 4u * 1024u;
} // namespace

void host_stack_guard_arm_current(uint64_t stack_size) {
    detail::t_stack_critical = 0;
    detail::t_stack_watch = 0;
    t_stack_budget = 0;
    if (stack_size == 0) return;
    volatile char marker = 0;
    const uintptr_t here = reinterpret_cast<uintptr_t>(&marker);
    uintptr_t low = stack_size >= here ? 0 : here - uintptr_t(stack_size);
    uintptr_t real_low = 0;
    std::size_t real_size = 0;
    if (platform::current_thread_stack(&real_low, &real_size) && real_low > low && real_low < here) low = real_low;
    // A stack too small for the reserves keeps the guard off rather than stopping at once.
    if (here - low <= kBudgetReserve) return;
    detail::t_stack_critical = low + kCriticalReserve;
    t_stack_budget = low + kBudgetReserve;
    detail::t_stack_watch = t_stack_budget + kWatchSlack;
}

bool host_stack_critically_low(const void* address) {
    return detail::t_stack_critical != 0 && reinterpret_cast<uintptr_t>(address) < detail::t_stack_critical;
}

bool mobile_stack_over_budget(const void* address) {
    return t_stack_budget != 0 && reinterpret_cast<uintptr_t>(address) < t_stack_budget;
}

int mobile_run_with_stack(int (*entry)(int, char**), int argc, char** argv, uint64_t stack_size) {
    host_stack_guard_arm_current(stack_size);
    const int rc = entry(argc, argv);
    host_stack_guard_arm_current(0);
    return rc;
}

namespace detail {
__attribute__((noinline)) void check_host_stack_slow(uint32_t pc) {
    volatile char marker = 0;
    const void* here = const_cast<const char*>(&marker);
    const uintptr_t mark = t_stack_critical;
    // Below the budget mark the guest's native frames unwind to the dispatcher, which goes on
    // with the same guest state; only a stack that still reaches the critical mark stops.
    if (t_stack_budget != 0 && reinterpret_cast<uintptr_t>(here) < t_stack_budget) request_call_unwind();
    if (mark == 0 || reinterpret_cast<uintptr_t>(here) >= mark) return;
    // The stop runs below the mark: the guard must not fire again inside it.
    t_stack_critical = 0;
    fatal_abort("runtime: host stack exhausted at pc=0x%08X (stack at %p, guard mark %p, guest call depth %u); "
                "stopping a runaway host recursion before the stack overflows\n",
                pc, here, reinterpret_cast<const void*>(mark), runtime_call_stack_depth());
}
} // namespace detail

} // namespace tolvane
