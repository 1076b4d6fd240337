#pragma once
// Keeps a window session in step with the guest frame rate, and records what each frame
// boundary cost on the host.
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// The pacer's view of time; the default is the monotonic clock and a real sleep.
struct PacerClock {
    uint64_t (*now_ns)(void* user) = nullptr;
    void (*sleep_ns)(void* user, uint64_t ns) = nullptr;
    void* user = nullptr;
};
PacerClock system_pacer_clock();

class FramePacer {
public:
    // Frames per second of the guest: 2^24 / 280896.
    static constexpr double kGuestFrameRate = 16777216.0 / 280896.0;

    explicit FramePacer(double rate, PacerClock clock = system_pacer_clock());
    void set_uncapped(bool on) { uncapped_ = on; }
    // Restarts the deadline from now (after a pause, so the next frames do not rush).
    void reset();
    // Waits until the next frame is due; `frames` is how many guest frames passed since the
    // last call.
    void wait_for_next_frame(uint64_t frames);

    int64_t period_ns() const { return period_; }
    int64_t deadline_ns() const { return deadline_; }

private:
    int64_t now() const;
    int64_t period_;
    int64_t deadline_;
    bool uncapped_ = false;
    PacerClock clock_;
};

// One record per handled frame boundary; keeps the last kCapacity.
class FramePhaseRing {
public:
    static constexpr std::size_t kCapacity = 16384;
    struct Entry {
        uint64_t frame;
        uint32_t guest_us, render_us, present_us, audio_us, pump_us, pacer_us, compile_us;
    };

    explicit FramePhaseRing(std::string path);
    bool enabled() const { return !path_.empty(); }
    // t0 start of the frame's host work, t1 rendered, t2 presented, t3 sound and battery
    // done, t4 events done, t5 pacer done (steady-clock nanoseconds); compile_ns is the
    // overlay loader's game-thread compile time so far.
    void record(uint64_t frame, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4, uint64_t t5,
                uint64_t compile_ns = 0);
    uint64_t count() const { return count_; }
    // The CSV of the last min(count, kCapacity) records, oldest first.
    std::string csv() const;
    bool write_csv() const;
    const std::string& path() const { return path_; }

private:
    std::vector<Entry> ring_;
    uint64_t count_ = 0;
    uint64_t last_end_ = 0;
    uint64_t last_compile_ns_ = 0;
    std::string path_;
};

} // namespace tolvane
