/*
 * Decides which key words reach the I/O unit. offer asks takes before it writes, while
 * playback_frame and state_loaded write without asking; with no I/O unit bound, nothing is
 * written. In these words a clear bit is a pressed key, so 0x3FF means all ten are released.
 */
#include "runtime/session/input_arbiter.h"

#include "gba/gba_io.h"

namespace tolvane {

bool InputArbiter::takes(KeySource source, bool mid_frame) const {
    if (source == KeySource::debug || source == KeySource::playback) return true;
    // Tested before the trace, so a recording drops trace and demo words inside a frame too.
    if (mid_frame && recording_) return false;
    if (playback_) return false;
    if (source == KeySource::trace) return true;
    if (trace_) return false;
    return source == KeySource::demo || !demo_;
}

bool InputArbiter::offer(KeySource source, uint16_t keys, bool mid_frame) {
    if (!io_ || !takes(source, mid_frame)) return false;
    io_->set_keyinput(uint16_t(keys & 0x3FF));
    return true;
}

void InputArbiter::playback_frame(uint16_t keys) {
    if (!io_) return;
    io_->set_keyinput(uint16_t(keys & 0x3FF));
    io_->set_synthesized_keyinput(0x3FF);
}

uint16_t InputArbiter::synthesize(uint16_t keys) {
    const uint16_t word = playback_ || trace_ ? uint16_t(0x3FF) : uint16_t(keys & 0x3FF);
    if (io_) io_->set_synthesized_keyinput(word);
    return word;
}

void InputArbiter::state_loaded() {
    if (io_) io_->set_keyinput(io_->keys_physical);
}

uint16_t InputArbiter::physical() const { return io_ ? io_->keys_physical : uint16_t(0x3FF); }

} // namespace tolvane
