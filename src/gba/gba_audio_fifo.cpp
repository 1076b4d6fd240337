// The sound unit's direct-sound FIFOs A and B: the eight-word queues, the timer-driven
// sample step and the debug views of both.
#include <algorithm>
#include <cstring>

#include "gba/gba_audio.h"

namespace gba {

// ---- FIFOs -------------------------------------------------------------------------------------

void GbaAudio::fifo_reset(DirectFifo& f) { f = DirectFifo{}; }

void GbaAudio::fifo_clear_queue(DirectFifo& f) {
    f.write = 0;
    f.read = 0;
    f.count = 0;
}

void GbaAudio::fifo_push_word(DirectFifo& f, uint32_t value) {
    f.words[f.write & 7] = value;
    f.write = uint8_t((f.write + 1) & 7);
    if (f.count >= 8) {
        f.read = uint8_t((f.read + 1) & 7);  // full: the oldest word is lost
    } else {
        ++f.count;
    }
}

namespace {

// Every one of a FIFO's slots holds `sample`.
bool slots_hold(const int8_t (&slots)[GbaAudio::kMaxSlots], int8_t sample) {
    static_assert(GbaAudio::kMaxSlots == 16);
    uint64_t lo, hi;
    std::memcpy(&lo, slots, 8);
    std::memcpy(&hi, slots + 8, 8);
    const uint64_t all = 0x0101010101010101ull * uint8_t(sample);
    return lo == all && hi == all;
}

} // namespace

void GbaAudio::fifo_timer_step(DirectFifo& f, int fifo) {
    // Empty, every slot holding the sample it stands on already (a unit left silent): the step
    // would write them again and change nothing else. A traced step is recorded all the same.
    if ((f.bytes_left | f.count) == 0 && !fifo_trace_ && slots_hold(f.slot_samples, int8_t(uint8_t(f.current))))
        return;
    if (f.bytes_left == 0 && f.count > 0) {
        f.current = f.words[f.read & 7];
        f.read = uint8_t((f.read + 1) & 7);
        --f.count;
        f.bytes_left = 4;
    }
    const int8_t sample = int8_t(uint8_t(f.current & 0xFF));
    const uint32_t n = samples_per_event();
    const uint32_t until = s_.event_phase >= kEventCycles ? 1 : kEventCycles - s_.event_phase;
    const uint32_t cps = s_.cycles_per_sample;
    const uint32_t remaining = std::min(n, (until + cps - 1) / cps);
    const uint32_t start = n - remaining;
    for (uint32_t k = start; k < n; ++k) f.slot_samples[k] = sample;
    if (debug_fifo_trace_enabled()) {
        FifoTraceEntry e;
        e.base = ring_total_;
        e.fifo = uint32_t(fifo);
        e.until = until;
        e.start = start;
        e.slots = n;
        e.count = f.count;
        e.remaining = f.bytes_left;
        e.sample = sample;
        trace_append(e);
    }
    if (f.bytes_left > 0) {
        f.current >>= 8;
        --f.bytes_left;
    }
}

void GbaAudio::timer_overflow(int timer) {
    if (s_.a_timer != timer && s_.b_timer != timer) return;
    // Of the silence owed so far only its mark on the FIFOs' slots, which this step overwrites
    // in part, must come first: the samples out wait for the next settle (a trace entry
    // records the output's count, so a traced unit settles).
    if (fifo_trace_) {
        settle();
    } else if (owed_events_ > owed_flat_) {
        flatten_fifo_slots();
        owed_flat_ = owed_events_;
    }
    if (s_.a_timer == timer) fifo_timer_step(s_.fifo[0], 0);
    if (s_.b_timer == timer) fifo_timer_step(s_.fifo[1], 1);
}

bool GbaAudio::fifo_needs_dma(int fifo) const { return s_.fifo[fifo ? 1 : 0].count <= 3; }

// ---- debug side ------------------------------------------------------------------------------

GbaAudio::FifoDebugState GbaAudio::debug_fifo_state(int fifo) const {
    settle();
    const DirectFifo& f = s_.fifo[fifo ? 1 : 0];
    FifoDebugState d;
    d.write = f.write;
    d.read = f.read;
    d.count = f.count;
    d.shift_word = f.current;
    d.bytes_remaining = f.bytes_left;
    std::memcpy(d.samples, f.slot_samples, sizeof d.samples);
    return d;
}

void GbaAudio::trace_append(const FifoTraceEntry& e) {
    if (!trace_) trace_.reset(new FifoTraceEntry[kTraceSize]());
    trace_[trace_write_] = e;
    trace_write_ = (trace_write_ + 1) & (kTraceSize - 1);
    if (trace_count_ < kTraceSize) ++trace_count_;
}

GbaAudio::FifoTraceEntry GbaAudio::debug_trace_entry(uint32_t i) const {
    if (!trace_ || i >= trace_count_) return FifoTraceEntry{};
    return trace_[(i + trace_write_ - trace_count_) & (kTraceSize - 1)];
}

} // namespace gba
