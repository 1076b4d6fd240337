// Elapsed times at named points of the launcher's start-up, on request.
#include <cstdio>
#include <cstdlib>

#include "launcher/shell/launcher_platform.h"
#include "platform/platform.h"
#include "launcher/model/launcher_settings.h"

namespace tolvane::launcher {

namespace {

// Process-wide by nature: the marks time the process's start-up from its first mark, and the
// switch is read at that first mark.
int s_on = -1; // -1 not decided yet, 0 off, 1 on
uint64_t s_t0 = 0;
uint64_t s_prev = 0;

bool wanted() {
    const char* v = tolvane::launcher_settings().psx_launcher_boot_timing.raw();
    if (!v || !*v) v = tolvane::launcher_settings().lng_boot_timing.raw();
    return v && *v && v[0] != '0';
}

} // namespace

extern "C" void launcher_boot_timing_mark(const char* label) {
    if (s_on < 0) {
        s_on = wanted() ? 1 : 0;
        if (s_on) s_t0 = s_prev = tolvane::platform::monotonic_ns();
    }
    if (!s_on) return;
    const uint64_t now = tolvane::platform::monotonic_ns();
    const double step = double(now - s_prev) / 1e6, total = double(now - s_t0) / 1e6;
    s_prev = now;
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", step, total, label && *label ? label : "?");
    std::fflush(stderr);
}

} // namespace tolvane::launcher
