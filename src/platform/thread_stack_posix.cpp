// The calling thread's stack bounds, for the host-stack guard.
#include <pthread.h>

#include "platform/platform.h"

namespace tolvane::platform {

bool current_thread_stack(uintptr_t* low, std::size_t* size) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* addr = nullptr;
    std::size_t bytes = 0;
    const bool ok = pthread_attr_getstack(&attr, &addr, &bytes) == 0 && addr && bytes;
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    *low = reinterpret_cast<uintptr_t>(addr);
    *size = bytes;
    return true;
}

} // namespace tolvane::platform
