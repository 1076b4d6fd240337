/*
 * Decides, window by window, whether the modelled sound tracks the hardware sound closely enough
 * to be used. push smooths four inputs into envelopes, keeps one entry in 64 and, after 1024
 * entries (65536 samples), reports a correlation and a level ratio. judge hands those two to
 * decide, which first tries to settle a gain and then counts good and bad windows to raise or drop
 * live. Too many strikes lead to pause, which makes the next probation longer.
 */
#include "gba/audio_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gba {

namespace {

// Pearson correlation of x[0..n) and y[0..n); false when either side has no variance.
bool pearson(const float* x, const float* y, uint32_t n, double& rho) {
    double mx = 0, my = 0;
    for (uint32_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0, syy = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double dx = x[i] - mx;
        const double dy = y[i] - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    // Written as a negated comparison so that NaN sums are refused too, before the division.
    if (!(sxx > 1e-12) || !(syy > 1e-12)) return false;
    rho = sxy / std::sqrt(sxx * syy);
    return true;
}

double mean(const std::vector<float>& v) {
    double s = 0;
    for (float x : v) s += x;
    return v.empty() ? 0.0 : s / double(v.size());
}

} // namespace

ShadowSelfCheck::ShadowSelfCheck() {
    for (auto& s : seq) s.reserve(kWindow);
}

bool ShadowSelfCheck::push(float a, float b, float c, float d, float& correlation, float& ratio) {
    const float in[4] = {a, b, c, d};
    // A one-pole follower on the absolute value: each sample closes 0.75% of the gap, so the
    // envelope needs some 133 samples to settle most of the way.
    for (int i = 0; i < 4; ++i) envelopes[i] += (std::fabs(in[i]) - envelopes[i]) * 0.0075f;
    if (decimation < kDecimate - 1) {
        ++decimation;
        return false;
    }
    decimation = 0;
    for (int i = 0; i < 4; ++i) seq[i].push_back(envelopes[i]);
    if (seq[0].size() < kWindow) return false;

    const double ma = mean(seq[0]), mb = mean(seq[1]), mr = mean(seq[2]), ml = mean(seq[3]);
    const double hw = (ma + mb) * 0.5;
    bool result = false;
    // Near silence gives no verdict, which also keeps hw from being a zero divisor below.
    if (hw >= 0.002) {
        double var = 0;
        for (uint32_t i = 0; i < kWindow; ++i) {
            const double da = seq[0][i] - ma;
            const double db = seq[1][i] - mb;
            var += da * da + db * db;
        }
        double best = 0;
        // Flat envelopes have no usable correlation, so they count as a perfect match and the
        // level ratio alone decides.
        if (var / kWindow <= 1e-10) {
            best = 1;
        } else {
            bool any = false;
            const uint32_t len = kWindow - kMaxDelay;
            // Hardware entry i is compared with model entry i - k. Both runs are 968 entries long,
            // and at k = 56 the model run starts at index 0, so no lag reads outside the window.
            for (uint32_t k = 0; k <= kMaxDelay; k += 2) {
                double ra = 0, rb = 0;
                const bool va = pearson(seq[0].data() + kMaxDelay, seq[2].data() + kMaxDelay - k, len, ra);
                const bool vb = pearson(seq[1].data() + kMaxDelay, seq[3].data() + kMaxDelay - k, len, rb);
                if (!va && !vb) continue;
                const double score = va && vb ? (ra + rb) / 2 : (va ? ra : rb);
                // The first score is taken even when negative; the starting 0 must not hide it.
                if (!any || score > best) best = score;
                any = true;
            }
            if (!any) best = 0;
        }
        correlation = float(best);
        ratio = float(((mr + ml) * 0.5) / hw);
        result = true;
    }
    // Cleared after a silent window too, so windows never overlap; the envelopes carry on.
    for (auto& s : seq) s.clear();
    return result;
}

int ShadowVerifier::judge(float a, float b, float c, float d) {
    float corr = 0, ratio = 0;
    if (!check.push(a, b, c, d, corr, ratio)) return kNoDecision;
    return decide(corr, ratio);
}

int ShadowVerifier::decide(float C, float R) {
    last_correlation = C;
    last_ratio = R;
    const bool calibratable = (R >= 0.2f && R < 0.85f) || (R > 1.15f && R <= 5.0f);
    if (!calibrated && C >= 0.7f && calibratable && calibration_count < 6) {
        // The last three ratios are kept in a ring. Ratios 0.50, 0.52 and 0.48 have mean 0.50 and
        // all lie within 10% of it, so a gain of 1 becomes 2. After six attempts without agreement
        // calibration is given up.
        calibration_ratios[calibration_count % 3] = R;
        ++calibration_count;
        if (calibration_count >= 3) {
            const float m = (calibration_ratios[0] + calibration_ratios[1] + calibration_ratios[2]) / 3.0f;
            bool close = m > 0.0f;
            for (float x : calibration_ratios) close = close && std::fabs(x / m - 1.0f) < 0.1f;
            if (close) {
                gain = std::clamp(gain / m, 0.25f, 4.0f);
                calibrated = 1;
                strikes = 0;
            }
        }
        return kNoDecision;
    }
    const bool wide = R >= 0.55f && R <= 1.6f;
    bool good;
    if (calibrated || C < 0.7f) {
        good = wide && C >= 0.5f;
    } else {
        good = (R >= 0.85f && R <= 1.15f) || (calibration_count >= 6 && wide);
    }
    if (good) {
        if (live) {
            if (strikes > 0) --strikes;
        } else if (++good_streak >= windows_needed) {
            live = 1;
            strikes = 0;
        }
        low_correlation = 0;
        return kGood;
    }
    low_correlation = (wide && C < 0.5f) ? 1 : 0;
    if (!live) {
        good_streak = 0;
        return kBad;
    }
    // Two strikes are tolerated and the third pauses; each good window while live takes one back.
    if (++strikes > 2) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", C, R);
        pause(text);
    }
    return kBad;
}

void ShadowVerifier::pause(std::string text) {
    // Probation goes 1, 2, 4, 8 and stays at 16 windows.
    windows_needed = std::min<uint32_t>(windows_needed * 2, 16);
    live = 0;
    strikes = 0;
    good_streak = 0;
    ++reverts;
    message = std::move(text);
}

} // namespace gba
