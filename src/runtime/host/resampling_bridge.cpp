/*
 * Converts a pushed int16 stream to the output rate through a table of filter rows, one per
 * fractional read position. rab_init builds the table and ring, rab_push writes frames and
 * rab_pull reads them; both sides use absolute frame counters that wrap maps to ring slots. The
 * distance between write_pos and read_pos is the fill level, which steers the read step so the
 * fill drifts towards target_ms. When the filter window runs past the written frames, rab_pull
 * loops one period of recent audio found by period_search, then fades out.
 */
#include "runtime/host/resampling_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The remainder operator keeps the sign of i, so a negative index is shifted up: -1 with a
// capacity of 100 gives slot 99.
inline int64_t wrap(int64_t i, int64_t cap) {
    int64_t m = i % cap;
    return m < 0 ? m + cap : m;
}

// The oldest frame the ring may hold before an incoming frame pushes one out. It leaves a
// whole filter window behind the read position, so overflow never eats frames the next
// interpolation still needs.
inline double overflow_level(const rab_bridge* b) { return double(b->capacity - b->cfg.taps); }

// Picks the loop that rab_pull repeats during an underrun. The last lmin frames up to R are
// compared with the same span L frames earlier, and the lag with the highest normalised
// correlation becomes the period. Only the first channel is compared. At 48000 Hz with the default
// limits, lags run from 240 to 1200 frames.
void period_search(rab_bridge* b) {
    const int64_t H = b->half;
    const int64_t w = int64_t(b->write_pos);
    const double in = b->cfg.in_rate_hz;
    // R stays H + 1 frames behind write_pos, so a filter centred anywhere in the loop finds its
    // newest taps already written.
    int64_t R = (w - H - 1 > H + 1) ? w - H - 1 : H + 2;
    int64_t lmin = std::max<int64_t>(1, int64_t(b->cfg.stretch_min_period_ms * in / 1000.0));
    int64_t lmax = int64_t(b->cfg.stretch_max_period_ms * in / 1000.0);
    int64_t hi = std::max(lmin, lmax);
    // Frames older than this may have been overwritten, so the longest lag is shortened until the
    // compared span fits in the ring.
    int64_t oldest = std::max<int64_t>(H, w - b->capacity + H + 2);
    while (hi > lmin && R - lmin - hi < oldest) --hi;
    int64_t best_lag = lmin;
    if (R - lmin - hi >= oldest) {
        double best = -1e30;
        const int ch = b->cfg.channels;
        for (int64_t L = lmin; L <= hi; ++L) {
            double ab = 0, aa = 0, bb = 0;
            for (int64_t k = R - lmin + 1; k <= R; ++k) {
                double a = b->ring[wrap(k, b->capacity) * ch];
                double c = b->ring[wrap(k - L, b->capacity) * ch];
                ab += a * c;
                aa += a * a;
                bb += c * c;
            }
            // The small constant avoids a division by zero on silence. All scores are then 0 and,
            // as ties keep the earlier lag, lmin is chosen.
            double score = ab / (std::sqrt(aa * bb) + 1e-9);
            if (score > best) {
                best = score;
                best_lag = L;
            }
        }
    }
    // The loop covers stretch_period frames and normally ends at R, the newest usable material.
    b->stretch_start = double(std::max<int64_t>(H, R - best_lag));
    b->stretch_period = double(best_lag);
}

} // namespace

extern "C" {

void rab_config_defaults(rab_config* c) {
    if (!c) return;
    c->channels = 2;
    c->in_rate_hz = 48000;
    c->out_rate_hz = 48000;
    c->taps = 32;
    c->phases = 32;
    c->target_ms = 50;
    c->capacity_ms = 150;
    c->ratio_gain = 0.02;
    c->ratio_limit = 0.005;
    c->smoothing_ms = 75;
    c->slew_percent_per_s = 0.75;
    c->deadband_ms = 1.0;
    c->pull_period_ms = 12.0;
    c->reserved_ms = 105.0;
    c->prefill_ms = 0;
    c->stretch_enabled = 1;
    c->stretch_min_period_ms = 5;
    c->stretch_max_period_ms = 25;
    c->stretch_crossfade_ms = 4;
    c->stretch_max_ms = 80;
}

// Returns 0 on success and a different nonzero code for each kind of refusal. Codes 1 to 5 leave
// the bridge untouched. After that it is zeroed without freeing anything, so a bridge that still
// owns buffers must go through rab_free first.
int rab_init(rab_bridge* b, const rab_config* cfg) {
    if (!b || !cfg) return 1;
    if (cfg->channels != 1 && cfg->channels != 2) return 2;
    if (cfg->taps < 4 || (cfg->taps & 1)) return 3;
    if (cfg->phases < 16) return 4;
    if (!(cfg->in_rate_hz > 0) || !(cfg->out_rate_hz > 0)) return 5;
    std::memset(b, 0, sizeof *b);
    b->cfg = *cfg;
    const int taps = cfg->taps, phases = cfg->phases;
    b->half = taps / 2;
    const double H = b->half;
    b->table = static_cast<float*>(std::calloc(size_t(taps) * size_t(phases), sizeof(float)));
    if (!b->table) return 6;
    // The cutoff is relative to half the input rate and drops when the output rate is lower, to
    // limit aliasing. For 48000 to 44100 it is 0.92 * 0.91875, about 0.845.
    const double fc = cfg->in_rate_hz <= cfg->out_rate_hz ? 0.92 : 0.92 * cfg->out_rate_hz / cfg->in_rate_hz;
    for (int p = 0; p < phases; ++p) {
        float* row = b->table + size_t(p) * taps;
        double sum = 0;
        for (int t = 0; t < taps; ++t) {
            // Tap t reads frame i - H + 1 + t, so x is that frame's distance from a read position
            // p / phases beyond frame i. A Blackman window tapers the sinc to zero at both ends.
            double x = (t + 1 - H) - double(p) / phases;
            double u = x / H;
            double w = (u > -1 && u < 1) ? 0.42 - 0.5 * std::cos(kPi * (u + 1)) + 0.08 * std::cos(2 * kPi * (u + 1)) : 0.0;
            double s = std::fabs(fc * x) < 1e-9 ? fc : std::sin(kPi * fc * x) / (kPi * fc * x) * fc;
            row[t] = float(w * s);
            sum += double(row[t]);
        }
        // Each row is scaled to sum to 1; otherwise the level would vary with the fractional
        // position.
        if (sum > 1e-12) {
            float k = float(1.0 / sum);
            for (int t = 0; t < taps; ++t) row[t] *= k;
        }
    }
    // Leaves at least 40 ms above the start threshold, so the fill can reach it before frames are
    // dropped. The defaults give 150 ms, or 7200 + 32 + 2 = 7234 frames at 48000 Hz.
    double ms = std::max({cfg->prefill_ms + 40, cfg->target_ms + 40, cfg->capacity_ms});
    b->capacity = int64_t(ms * cfg->in_rate_hz / 1000.0) + taps + 2;
    b->ring = static_cast<float*>(std::calloc(size_t(b->capacity) * size_t(cfg->channels), sizeof(float)));
    if (!b->ring) {
        std::free(b->table);
        b->table = nullptr;
        return 7;
    }
    // The first filter window then begins exactly at frame 0.
    b->read_pos = H - 1;
    b->step = cfg->in_rate_hz / cfg->out_rate_hz;
    b->start_threshold_ms = std::max(cfg->prefill_ms, cfg->target_ms);
    return 0;
}

// Clearing the pointers makes a repeated call harmless, and rab_push and rab_pull return early on
// a null ring.
void rab_free(rab_bridge* b) {
    if (!b) return;
    std::free(b->table);
    std::free(b->ring);
    b->table = nullptr;
    b->ring = nullptr;
}

void rab_push(rab_bridge* b, const int16_t* frames, int count) {
    if (!b || !b->ring || count <= 0) return;
    const int ch = b->cfg.channels;
    for (int f = 0; f < count; ++f) {
        // When full, the oldest unread frame is given up, not the incoming one. Moving by a whole
        // frame keeps the fractional read position.
        if (double(b->write_pos) - b->read_pos >= overflow_level(b)) {
            b->read_pos += 1.0;
            b->stats.overflow_drops++;
        }
        float* slot = b->ring + wrap(int64_t(b->write_pos), b->capacity) * ch;
        // Scales by 1/32768, so -32768 becomes -1.0; rab_pull multiplies it back.
        for (int c = 0; c < ch; ++c) slot[c] = float(frames[f * ch + c] * 3.0517578125e-05);
        b->write_pos++;
    }
    b->stats.frames_pushed += uint64_t(count);
}

double rab_fill_ms(const rab_bridge* b) {
    if (!b) return 0;
    // read_pos starts ahead of write_pos, hence the floor at zero.
    return std::max(0.0, double(b->write_pos) - b->read_pos) * 1000.0 / b->cfg.in_rate_hz;
}

void rab__sample_at(const rab_bridge* b, double pos, float out[2]) {
    const int64_t H = b->half;
    const int taps = b->cfg.taps, phases = b->cfg.phases, ch = b->cfg.channels;
    int64_t i = int64_t(std::floor(pos));
    int p = int((pos - double(i)) * phases);
    p = std::clamp(p, 0, phases - 1);
    const float* row = b->table + size_t(p) * taps;
    out[0] = out[1] = 0.0f;
    for (int c = 0; c < ch; ++c) {
        float s = 0.0f;
        for (int t = 0; t < taps; ++t) {
            // Taps that would fall before the stream's start repeat frame 0.
            int64_t k = std::max<int64_t>(0, i - H + 1 + t);
            s += b->ring[wrap(k, b->capacity) * ch + c] * row[t];
        }
        out[c] = s;
    }
}

// Writes count frames to out, in silence or fading if input is lacking. On a null or freed bridge
// it returns count and leaves out unwritten.
int rab_pull(rab_bridge* b, int16_t* out, int count) {
    if (!b || !b->ring) return count;
    const rab_config& c = b->cfg;
    const double fill = rab_fill_ms(b);
    b->stats.fill_ms = fill;
    // Playback waits for the start threshold once; later underruns do not clear the flag.
    if (!b->started && fill >= b->start_threshold_ms) b->started = 1;

    // The error is a fraction of the target: a fill of 60 ms against 50 gives 0.2, while 49.5 lies
    // in the deadband and gives 0.
    double e = (fill > c.target_ms - c.deadband_ms && fill < c.target_ms + c.deadband_ms) ? 0.0 : (fill - c.target_ms) / c.target_ms;
    b->smoothed_error += 12.0 / (c.smoothing_ms + 12.0) * (e - b->smoothed_error);
    double desired = std::clamp(c.ratio_gain * b->smoothed_error, -c.ratio_limit, c.ratio_limit);
    double slew = c.slew_percent_per_s / 100.0 * 0.012;
    // A positive adjustment enlarges the step and drains the ring faster. An error of 0.2 asks for
    // 0.004 with the default gain, but the slew limit allows 0.00009 per call, so the pitch shifts
    // gradually.
    b->ratio_adjust += std::clamp(desired - b->ratio_adjust, -slew, slew);
    b->stats.ratio_adjust = b->ratio_adjust;
    b->step = (c.in_rate_hz / c.out_rate_hz) * (1.0 + b->ratio_adjust);

    if (count <= 0) return count;
    const double ramp = 1.0 / (0.003 * c.out_rate_hz);
    const double xfade = std::max(1.0, c.stretch_crossfade_ms * c.in_rate_hz / 1000.0);
    const int64_t H = b->half;
    const int ch = c.channels, taps = c.taps, phases = c.phases;
    const uint64_t stretch_limit = uint64_t(c.stretch_max_ms * c.out_rate_hz / 1000.0);

    for (int f = 0; f < count; ++f) {
        // Starting from the last output lets the gain fade from that level instead of jumping to
        // zero.
        float v[2] = {b->last[0], b->last[1]};
        double target = 0.0;
        const int64_t i = int64_t(std::floor(b->read_pos));
        const int64_t w = int64_t(b->write_pos);
        if (!b->started) {
            target = 0.0;
        } else if (i + H < w && i - H >= -1) {
            int p = int((b->read_pos - double(i)) * phases);
            if (p >= phases) p = phases - 1;
            const float* row = b->table + size_t(p) * taps;
            for (int cc = 0; cc < ch; ++cc) {
                float s = 0.0f;
                for (int t = 0; t < taps; ++t) s += b->ring[wrap(i - H + 1 + t, b->capacity) * ch + cc] * row[t];
                v[cc] = s;
            }
            // Only real input moves read_pos. It stands still during a stretch, so playback
            // resumes with the first frame not yet played.
            b->read_pos += b->step;
            b->stretch_active = 0;
            b->stretch_frames = 0;
            b->last[0] = v[0];
            b->last[1] = v[1];
            target = 1.0;
        } else {
            // The limit counts output frames since the last real one, 3840 for 80 ms at 48000 Hz;
            // a stretch_max_ms of 0 removes it. The last condition guarantees enough history for
            // period_search.
            bool can_stretch = c.stretch_enabled != 0 &&
                               (c.stretch_max_ms <= 0 || b->stretch_frames < stretch_limit) &&
                               w > 2 * H + 4;
            if (can_stretch) {
                if (!b->stretch_active) {
                    period_search(b);
                    b->stretch_pos = b->stretch_start;
                    b->stretch_active = 1;
                    b->stats.stretch_events++;
                }
                const double end = b->stretch_start + b->stretch_period;
                rab__sample_at(b, b->stretch_pos, v);
                // Near the loop's end the sound blends into the material one period earlier. At
                // the end that is the loop's start, so the jump back is seamless. Periods no
                // longer than the crossfade loop without blending.
                if (b->stretch_pos > end - xfade && b->stretch_period > xfade) {
                    float second[2];
                    rab__sample_at(b, b->stretch_pos - b->stretch_period, second);
                    float g = float(std::min(1.0, (b->stretch_pos - (end - xfade)) / xfade));
                    for (int cc = 0; cc < 2; ++cc) v[cc] = (1 - g) * v[cc] + g * second[cc];
                }
                b->stretch_pos += b->step;
                if (b->stretch_pos >= end) b->stretch_pos -= b->stretch_period;
                b->stats.stretched_frames++;
                b->stretch_frames++;
                b->last[0] = v[0];
                b->last[1] = v[1];
                target = 1.0;
            } else {
                if (w <= i + H) b->stats.underrun_frames++;
                target = 0.0;
            }
        }
        if (b->gain < target) b->gain = std::min(target, b->gain + ramp);
        else if (b->gain > target) b->gain = std::max(target, b->gain - ramp);
        for (int cc = 0; cc < ch; ++cc) {
            double s = double(v[cc]) * b->gain * 32768.0;
            // Full scale would give 32768, which int16_t cannot hold.
            s = std::clamp(s, -32768.0, 32767.0);
            out[f * ch + cc] = int16_t(std::nearbyint(s));
        }
    }
    b->stats.frames_pulled += uint64_t(count);
    return count;
}

void rab_get_stats(const rab_bridge* b, rab_stats* out) {
    if (b && out) *out = b->stats;
}

} // extern "C"
