/*
 * Holds the session to the guest frame rate and logs what each frame boundary cost. The pacer
 * sleeps up to deadline_, yields through the remainder and then moves the deadline on by one
 * period. The ring turns successive timestamps into microsecond gaps and writes them as CSV. Both
 * carry state between calls, so calls must come in frame order.
 */
#include "runtime/session/run_frame_pacer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "platform/platform.h"

namespace tolvane {

PacerClock system_pacer_clock() {
    PacerClock c;
    c.now_ns = [](void*) { return tolvane::platform::monotonic_ns(); };
    c.sleep_ns = [](void*, uint64_t ns) { tolvane::platform::sleep_ns(ns); };
    return c;
}

FramePacer::FramePacer(double rate, PacerClock clock) : clock_(clock) {
    // The guest rate of about 59.7275 gives 16742706 ns, the same period a zero or negative rate
    // falls back to.
    period_ = rate > 0 ? int64_t(std::llround(1e9 / rate)) : 16742706;
    deadline_ = now() + period_;
}

int64_t FramePacer::now() const { return int64_t(clock_.now_ns(clock_.user)); }

void FramePacer::reset() { deadline_ = now() + period_; }

void FramePacer::wait_for_next_frame(uint64_t frames) {
    int64_t t = now();
    if (uncapped_) {
        deadline_ = t;
        return;
    }
    // Each extra guest frame adds a period, up to 15: frames = 3 adds two.
    if (frames > 1) deadline_ += int64_t(std::min<uint64_t>(frames - 1, 15)) * period_;
    if (t - deadline_ > period_) {
        // Far behind: start again from now instead of rushing to catch up.
        deadline_ = t + period_;
        return;
    }
    if (deadline_ > t) clock_.sleep_ns(clock_.user, uint64_t(deadline_ - t));
    while ((t = now()) < deadline_) std::this_thread::yield();
    // Up to 1.5 ms of overshoot is absorbed by counting from the old deadline, so small delays do
    // not add up; a larger one restarts from now.
    const int64_t old = deadline_;
    deadline_ = t - old > 1500000 ? t + period_ : old + period_;
}

FramePhaseRing::FramePhaseRing(std::string path) : path_(std::move(path)) {
    if (enabled()) ring_.assign(kCapacity, Entry{});
}

namespace {
uint32_t micros(uint64_t later, uint64_t earlier) { return later > earlier ? uint32_t((later - earlier) / 1000) : 0; }
} // namespace

void FramePhaseRing::record(uint64_t frame, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4,
                            uint64_t t5, uint64_t compile_ns) {
    if (!enabled()) return;
    Entry e;
    e.frame = frame;
    e.guest_us = count_ ? micros(t0, last_end_) : 0;
    e.render_us = micros(t1, t0);
    e.present_us = micros(t2, t1);
    e.audio_us = micros(t3, t2);
    e.pump_us = micros(t4, t3);
    e.pacer_us = micros(t5, t4);
    e.compile_us = micros(compile_ns, last_compile_ns_);
    ring_[count_ % kCapacity] = e;
    ++count_;
    last_end_ = t5;
    last_compile_ns_ = compile_ns;
}

std::string FramePhaseRing::csv() const {
    std::string out = "frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us\n";
    const uint64_t n = std::min<uint64_t>(count_, kCapacity);
    char line[160];
    // After 20000 records this runs from 3616 to 19999.
    for (uint64_t i = count_ - n; i < count_; ++i) {
        const Entry& e = ring_[i % kCapacity];
        std::snprintf(line, sizeof line, "%llu,%u,%u,%u,%u,%u,%u,%u\n", (unsigned long long)e.frame, e.guest_us,
                      e.render_us, e.present_us, e.audio_us, e.pump_us, e.pacer_us, e.compile_us);
        out += line;
    }
    return out;
}

bool FramePhaseRing::write_csv() const {
    if (!enabled() || count_ == 0) return false;
    std::FILE* f = tolvane::platform::open_regular_file(path_.c_str(), "w");
    if (!f) return false;
    const std::string text = csv();
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose is called first so the file is closed after a short write too; a failed flush gives
    // false.
    return std::fclose(f) == 0 && ok;
}

} // namespace tolvane
