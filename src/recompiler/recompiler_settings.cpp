/*
 * Keeps one process-wide copy of the recompiler settings behind a mutex, handing records in and
 * out by value so that no caller holds a reference into the shared one.
 */
#include "recompiler/recompiler_settings.h"

#include <mutex>

namespace tolvane {
namespace {

struct Held {
    std::mutex lock;
    platform::RecompilerSettings settings;
};
Held& held() {
    static Held h;
    return h;
}

} // namespace

void recompiler_use_settings(const platform::RecompilerSettings& settings) {
    Held& h = held();
    const std::lock_guard<std::mutex> g(h.lock);
    h.settings = settings;
}

platform::RecompilerSettings recompiler_settings() {
    Held& h = held();
    const std::lock_guard<std::mutex> g(h.lock);
    return h.settings;
}

} // namespace tolvane
