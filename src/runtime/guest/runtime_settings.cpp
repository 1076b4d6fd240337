#include "runtime/guest/runtime_settings.h"

#include "runtime/guest/runtime_state.h"

namespace tolvane {
namespace {

platform::GuestSettings& held() {
    static platform::GuestSettings s;
    return s;
}

} // namespace

void runtime_use_settings(const platform::GuestSettings& settings) {
    held() = settings;
    // The interpreter paths keep their own copy of a few; they take the new ones now.
    reload_guest_switches();
}

const platform::GuestSettings& runtime_settings() { return held(); }

} // namespace tolvane
