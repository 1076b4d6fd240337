#pragma once
// Touch commands of the debug connection: status and history reports, single injected
// events, a "back" gesture, and scripted taps, long presses, multi-finger taps, drags and
// free-form sequences that replay in emulated-frame time through the touch hub.
#include <cstddef>
#include <string>

namespace tolvane {

class TouchHub;

// Scripts and drag paths from a peer are bounded; longer ones are refused with an error.
constexpr std::size_t kMaxTouchScriptSteps = 65536;

// True when the line was a touch command for the hub; `reply` then holds the whole reply line
// (no line end). False leaves `reply` untouched so the caller can offer the line to other handlers.
bool touch_tcp_command(TouchHub& hub, const std::string& line, std::string& reply);

} // namespace tolvane
