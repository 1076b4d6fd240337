// The self-check that lets the driver shadow replace the hardware FIFO mix only while the
// two agree, fed with synthetic loudness envelopes.
#include <gtest/gtest.h>

#include <cmath>

#include "gba/audio_shadow.h"

using gba::ShadowSelfCheck;
using gba::ShadowVerifier;

namespace {

// Samples fed per simulated second. One window of the check is this long: 1024 envelope steps of
// 64 samples each.
constexpr int kSecond = 65536;

// A tone whose loudness swells and fades 8 times a second, alternating sign per sample.
float swelling(long n, double period = 8192.0, double level = 0.3) {
    // At the default level the amplitude moves between 0.3 * 0.4 = 0.12 and 0.3 * 1.6 = 0.48. The
    // sign flips on each sample, so the signal averages out near zero and only its magnitude
    // carries the swell.
    const double amp = level * (1.0 + 0.6 * std::sin(2.0 * M_PI * double(n) / period));
    return float((n & 1) ? amp : -amp);
}

// Runs one verifier over consecutive seconds. Both members outlive a call to second(), so strikes,
// probation and the phase of the tone carry on from one second to the next.
struct Feed {
    ShadowVerifier v;
    long n = 0;
    // One second of hardware and model; returns the verdicts that came out of it.
    std::vector<int> second(double model_scale, double model_period = 8192.0, double hw_level = 0.3) {
        std::vector<int> verdicts;
        for (int i = 0; i < kSecond; ++i, ++n) {
            const float hw = swelling(n, 8192.0, hw_level);
            // hw_level applies to the model too, so a low value makes both sides quiet. A
            // model_scale of 0 silences the model alone.
            const float model = float(model_scale) * swelling(n, model_period, hw_level);
            const int r = v.judge(hw, hw, model, model);
            if (r != ShadowVerifier::kNoDecision) verdicts.push_back(r);
        }
        return verdicts;
    }
};

} // namespace

TEST(ShadowSelfCheck, WindowIsOneSecondOfDecimatedEnvelopes) {
    ShadowSelfCheck c;
    // -5 lies outside the range of a correlation, so a push that returned true without filling the
    // outputs would fail the checks below.
    float corr = -5, ratio = -5;
    long evaluated_at = -1;
    // The loop runs for up to two windows so that a late evaluation is reported with its own index
    // instead of -1.
    for (long n = 0; n < 2 * kSecond; ++n) {
        const float x = swelling(n);
        if (c.push(x, x, x, x, corr, ratio)) {
            evaluated_at = n;
            break;
        }
    }
    // The index counts from zero, so push number 65536 is the one that completes the window.
    EXPECT_EQ(evaluated_at, kSecond - 1);
    EXPECT_NEAR(corr, 1.0f, 1e-4);
    EXPECT_NEAR(ratio, 1.0f, 1e-4);
    // An evaluated window leaves nothing behind; the next one starts from an empty sequence.
    EXPECT_TRUE(c.seq[0].empty());
}

TEST(ShadowSelfCheck, ModelLeadingTheHardwareStillCorrelates) {
    // The model runs 40 envelope steps (40 * 64 samples) ahead of the hardware.
    ShadowSelfCheck c;
    float corr = 0, ratio = 0;
    bool done = false;
    for (long n = 0; n < kSecond && !done; ++n) {
        const float hw = swelling(n);
        // The lead is 2560 samples of an 8192-sample swell, or 112.5 degrees. Compared without a
        // shift, the envelopes would correlate at about cos(112.5) = -0.38, so passing 0.95 needs
        // a search over lags.
        const float model = swelling(n + 40 * 64);
        done = c.push(hw, hw, model, model, corr, ratio);
    }
    ASSERT_TRUE(done);
    EXPECT_GT(corr, 0.95f);
}

TEST(ShadowSelfCheck, SilenceGivesNoDecisionAndClearsTheWindow) {
    Feed f;
    // Both sides peak at only 0.0005 * 1.6 = 0.0008. They match perfectly, yet a full second of
    // this must not count as a good window.
    EXPECT_TRUE(f.second(1.0, 8192.0, 0.0005).empty());
    EXPECT_TRUE(f.v.check.seq[0].empty());
    EXPECT_EQ(f.v.live, 0);
}

TEST(ShadowVerifier, GoesLiveThenRevertsOnSyntheticEnvelopes) {
    Feed f;
    // A new verifier needs one good window, so the first second is enough to go live.
    EXPECT_EQ(f.second(1.0), std::vector<int>{ShadowVerifier::kGood});
    EXPECT_EQ(f.v.live, 1);
    EXPECT_NEAR(f.v.last_correlation, 1.0f, 1e-3);

    // The model falls silent: three bad windows revert it.
    EXPECT_EQ(f.second(0.0), std::vector<int>{ShadowVerifier::kBad});
    EXPECT_EQ(f.second(0.0), std::vector<int>{ShadowVerifier::kBad});
    EXPECT_EQ(f.v.live, 1);
    // The message stays empty through the first two strikes; it is written when the third one
    // reverts the shadow.
    EXPECT_TRUE(f.v.message.empty());
    EXPECT_EQ(f.second(0.0), std::vector<int>{ShadowVerifier::kBad});
    EXPECT_EQ(f.v.live, 0);
    EXPECT_EQ(f.v.reverts, 1u);
    EXPECT_EQ(f.v.windows_needed, 2u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(f.v.message.rfind("shadow/canon correlation ", 0), 0u) << f.v.message;
    EXPECT_NE(f.v.message.find("(driver variant or unsupported feature)"), std::string::npos);

    // Probation is now two good windows.
    f.second(1.0);
    // One good window was enough the first time, but after a revert it leaves the shadow off until
    // a second one follows.
    EXPECT_EQ(f.v.live, 0);
    f.second(1.0);
    EXPECT_EQ(f.v.live, 1);
}

TEST(ShadowVerifier, UncorrelatedModelAtTheRightLevelIsLowCorrelation) {
    Feed f;
    // The model swells every 21184 samples, about 3.1 times a second against 8 for the hardware,
    // so no lag lines the two up. The average level stays the same, and the ratio checks below
    // show that level is not what made the window bad.
    EXPECT_EQ(f.second(1.0, 331.0 * 64), std::vector<int>{ShadowVerifier::kBad});
    EXPECT_LT(f.v.last_correlation, 0.5f);
    EXPECT_GT(f.v.last_ratio, 0.55f);
    EXPECT_LT(f.v.last_ratio, 1.6f);
    EXPECT_EQ(f.v.low_correlation, 1);
    EXPECT_EQ(f.v.live, 0);
}

TEST(ShadowVerifier, StrikesAndProbation) {
    // One call to decide() with its correlation and ratio, then the state expected right after it.
    // Verdict 0 is no decision, 1 is good and 2 is bad.
    struct Step {
        float c, r;
        int verdict;
        uint8_t live;
        uint32_t strikes;
    };
    // The last two fields are checked once, after all steps of the case. A revert also clears the
    // strikes, which is why the third bad window of the first case expects 0 and not 3.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        uint64_t reverts;
        uint32_t windows_needed;
    } cases[] = {
        {"three bad windows in a row revert",
         {{1, 1, 1, 1, 0}, {0.1f, 1, 2, 1, 1}, {0.1f, 1, 2, 1, 2}, {0.1f, 1, 2, 0, 0}},
         1, 2},
        {"a good window between takes a strike back",
         {{1, 1, 1, 1, 0}, {0.1f, 1, 2, 1, 1}, {0.1f, 1, 2, 1, 2}, {1, 1, 1, 1, 1}, {0.1f, 1, 2, 1, 2}},
         0, 1},
        {"bad windows on probation only reset the streak",
         {{0.1f, 1, 2, 0, 0}, {0.1f, 1, 2, 0, 0}, {0.1f, 1, 2, 0, 0}, {1, 1, 1, 1, 0}},
         0, 1},
        {"low correlation inside the wide band counts as good below 0.7",
         {{0.6f, 1.5f, 1, 1, 0}},
         0, 1},
        {"uncalibrated high correlation needs the narrow band",
         {{0.9f, 1.3f, 0, 0, 0}, {0.9f, 1.1f, 1, 1, 0}},
         0, 1},
    };
    for (const Case& c : cases) {
        // Each case needs a new verifier, since strikes, probation and calibration tries would
        // otherwise leak into the next.
        ShadowVerifier v;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            EXPECT_EQ(v.decide(s.c, s.r), s.verdict) << c.what << " step " << i;
            EXPECT_EQ(v.live, s.live) << c.what << " step " << i;
            EXPECT_EQ(v.strikes, s.strikes) << c.what << " step " << i;
        }
        EXPECT_EQ(v.reverts, c.reverts) << c.what;
        EXPECT_EQ(v.windows_needed, c.windows_needed) << c.what;
    }
}

TEST(ShadowVerifier, ProbationNeverExceedsSixteenWindows) {
    ShadowVerifier v;
    // pause() counts as a revert even on a verifier that never went live. The count keeps growing
    // after the probation length has stopped at 16.
    for (int i = 0; i < 10; ++i) v.pause("again");
    EXPECT_EQ(v.windows_needed, 16u);
    EXPECT_EQ(v.reverts, 10u);
    EXPECT_EQ(v.message, "again");
}

TEST(ShadowVerifier, CalibrationSetsTheGainOnce) {
    ShadowVerifier v;
    // High correlation at a steady wrong level points to a scale difference, so these windows are
    // collected rather than judged. The third gives the mean (2.0 + 2.1 + 1.95) / 3 = 2.01667, and
    // the gain becomes its inverse, about 0.496.
    EXPECT_EQ(v.decide(0.9f, 2.0f), ShadowVerifier::kNoDecision);
    EXPECT_EQ(v.decide(0.9f, 2.1f), ShadowVerifier::kNoDecision);
    EXPECT_EQ(v.calibrated, 0);
    EXPECT_EQ(v.decide(0.9f, 1.95f), ShadowVerifier::kNoDecision);
    EXPECT_EQ(v.calibrated, 1);
    EXPECT_NEAR(v.gain, 1.0f / 2.0166667f, 1e-5);
    // Calibrated: further off-level windows are judged, not used to calibrate again.
    EXPECT_EQ(v.decide(0.9f, 2.0f), ShadowVerifier::kBad);
    // decide() takes the ratio as passed and does not apply the gain itself, so 2.0 is still off
    // level here and the gain stays put.
    EXPECT_NEAR(v.gain, 1.0f / 2.0166667f, 1e-5);

    // Ratios that disagree never calibrate; after six tries the wide band is accepted.
    ShadowVerifier w;
    const float ratios[] = {0.3f, 3.0f, 0.3f, 3.0f, 0.3f, 3.0f};
    for (float r : ratios) EXPECT_EQ(w.decide(0.9f, r), ShadowVerifier::kNoDecision);
    EXPECT_EQ(w.calibrated, 0);
    EXPECT_FLOAT_EQ(w.gain, 1.0f);
    // Before the six tries a ratio of 1.3 at this correlation gave no decision, as in the table
    // above; now even 1.5 passes, with the gain still 1.
    EXPECT_EQ(w.decide(0.9f, 1.5f), ShadowVerifier::kGood);
}
