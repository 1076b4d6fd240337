#pragma once
// The self-check that decides whether the sound-driver shadow may replace the console's own
// direct-sound output: it follows the loudness envelopes of the hardware FIFO samples and of
// the shadow's model of them, and once per second of output compares the two.
#include <cstdint>
#include <string>
#include <vector>

namespace gba {

class ShadowSelfCheck {
public:
    static constexpr uint32_t kWindow = 1024;    // decimated entries per window
    static constexpr uint32_t kDecimate = 64;    // output samples per entry
    static constexpr uint32_t kMaxDelay = 56;    // entries the model may lead by

    ShadowSelfCheck();
    // One output sample: hardware A, hardware B (FIFO sample / 128), model right, model left.
    // True when a window was evaluated; correlation and ratio are then set.
    bool push(float a, float b, float c, float d, float& correlation, float& ratio);

    float envelopes[4] = {0, 0, 0, 0};
    std::vector<float> seq[4];
    uint32_t decimation = 0;
};

class ShadowVerifier {
public:
    enum Verdict : int { kNoDecision = 0, kGood = 1, kBad = 2 };

    // 0 no decision (or calibrating), 1 good window, 2 bad window.
    int judge(float a, float b, float c, float d);
    // Back to the hardware mix with a longer probation next time.
    void pause(std::string message);

    ShadowSelfCheck check;
    uint32_t strikes = 0;
    float gain = 1.0f;
    uint8_t calibrated = 0;
    float calibration_ratios[3] = {0, 0, 0};
    uint32_t calibration_count = 0;
    uint8_t live = 0;
    uint32_t windows_needed = 1;
    uint32_t good_streak = 0;
    uint64_t reverts = 0;
    std::string message;
    float last_correlation = 0;
    float last_ratio = 0;
    uint8_t low_correlation = 0;

    // Decision on one finished window (what judge does once push reports one).
    int decide(float correlation, float ratio);
};

} // namespace gba
