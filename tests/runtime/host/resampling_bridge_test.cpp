#include "runtime/host/resampling_bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Bridge {
    rab_bridge b{};
    ~Bridge() { rab_free(&b); }
};

rab_config defaults() {
    rab_config c;
    rab_config_defaults(&c);
    return c;
}

std::vector<int16_t> sine(double freq, double rate, int frames, int channels, double amp, int64_t start = 0) {
    std::vector<int16_t> v(size_t(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[size_t(f) * channels + c] = int16_t(std::lround(amp * std::sin(2 * kPi * freq * double(start + f) / rate)));
    return v;
}

} // namespace

TEST(ResamplingBridge, InitChecksComeInOrder) {
    struct Case { const char* what; void (*edit)(rab_config&); int want; };
    const Case cases[] = {
        {"channels 3", [](rab_config& c) { c.channels = 3; c.taps = 2; }, 2},
        {"taps 2", [](rab_config& c) { c.taps = 2; c.phases = 15; }, 3},
        {"taps 31", [](rab_config& c) { c.taps = 31; }, 3},
        {"phases 15", [](rab_config& c) { c.phases = 15; c.in_rate_hz = 0; }, 4},
        {"rate 0", [](rab_config& c) { c.in_rate_hz = 0; }, 5},
        {"out rate negative", [](rab_config& c) { c.out_rate_hz = -1; }, 5},
        {"defaults", [](rab_config&) {}, 0},
    };
    for (const auto& tc : cases) {
        Bridge br;
        rab_config c = defaults();
        tc.edit(c);
        EXPECT_EQ(rab_init(&br.b, &c), tc.want) << tc.what;
    }
    rab_config c = defaults();
    rab_bridge b{};
    EXPECT_EQ(rab_init(nullptr, &c), 1);
    EXPECT_EQ(rab_init(&b, nullptr), 1);
}

TEST(ResamplingBridge, RingCapacities) {
    Bridge a;
    rab_config c = defaults();
    ASSERT_EQ(rab_init(&a.b, &c), 0);
    EXPECT_EQ(a.b.capacity, 7234);

    Bridge b;
    c.prefill_ms = 250;
    c.target_ms = 60;
    c.capacity_ms = 150;
    c.in_rate_hz = 65536;
    ASSERT_EQ(rab_init(&b.b, &c), 0);
    EXPECT_EQ(b.b.capacity, 19039);
}

TEST(ResamplingBridge, CoefficientRowsHaveUnitGainAndTheCutOffFollowsTheRates) {
    for (double in : {32768.0, 48000.0, 65536.0}) {
        Bridge br;
        rab_config c = defaults();
        c.in_rate_hz = in;
        ASSERT_EQ(rab_init(&br.b, &c), 0);
        for (int p = 0; p < c.phases; ++p) {
            double sum = 0;
            for (int t = 0; t < c.taps; ++t) sum += br.b.table[p * c.taps + t];
            EXPECT_NEAR(sum, 1.0, 1e-5) << "rate " << in << " row " << p;
        }
        // Phase 0, centre tap (x = 0): the sinc term is the cut-off itself before normalising,
        // so a lower cut-off gives a lower peak relative to a pass-through filter.
        (void)br;
    }
    Bridge lo, hi;
    rab_config c = defaults();
    c.in_rate_hz = 96000;
    ASSERT_EQ(rab_init(&lo.b, &c), 0);
    c.in_rate_hz = 48000;
    ASSERT_EQ(rab_init(&hi.b, &c), 0);
    // Centre tap of row 0 sits at t = H - 1.
    int centre = c.taps / 2 - 1;
    EXPECT_LT(lo.b.table[centre], hi.b.table[centre]);
}

TEST(ResamplingBridge, SilentUntilStartedThenRampsOverThreeMs) {
    Bridge br;
    rab_config c = defaults();
    c.channels = 1;
    ASSERT_EQ(rab_init(&br.b, &c), 0);
    std::vector<int16_t> dc(48000 * 40 / 1000, 16384); // 40 ms, below the 50 ms target
    rab_push(&br.b, dc.data(), int(dc.size()));
    std::vector<int16_t> out(256);
    rab_pull(&br.b, out.data(), 256);
    for (int16_t s : out) EXPECT_EQ(s, 0);
    EXPECT_FALSE(br.b.started);

    std::vector<int16_t> more(48000 * 20 / 1000, 16384);
    rab_push(&br.b, more.data(), int(more.size()));
    std::vector<int16_t> ramp(300);
    rab_pull(&br.b, ramp.data(), 300);
    EXPECT_TRUE(br.b.started);
    // 3 ms at 48 kHz is 144 frames: rising monotonically, then at full level.
    EXPECT_LT(ramp[0], 1000);
    for (int i = 1; i < 144; ++i) EXPECT_GE(ramp[i], ramp[i - 1]) << i;
    EXPECT_NEAR(ramp[200], 16384, 40);
}

TEST(ResamplingBridge, ConvertsASineWithTheRightFrequencyAndLowNoise) {
    Bridge br;
    rab_config c = defaults();
    c.channels = 2;
    c.in_rate_hz = 65536;
    c.out_rate_hz = 48000;
    c.ratio_gain = 0; // hold the ratio at nominal so the output pitch is exact for the fit
    ASSERT_EQ(rab_init(&br.b, &c), 0);
    const double f = 1000.0;
    std::vector<int16_t> collected;
    int64_t pushed = 0;
    // Producer and consumer in 10 ms blocks, the way the game thread and the device meet.
    for (int block = 0; block < 100; ++block) {
        auto in = sine(f, 65536, 655, 2, 12000, pushed);
        pushed += 655;
        rab_push(&br.b, in.data(), 655);
        std::vector<int16_t> out(480 * 2);
        rab_pull(&br.b, out.data(), 480);
        if (block >= 30) collected.insert(collected.end(), out.begin(), out.end());
    }
    ASSERT_GT(collected.size(), 48000u);
    // Least-squares fit of a 1 kHz sine at the output rate on the left channel.
    const size_t n = collected.size() / 2;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0, yy = 0;
    for (size_t i = 0; i < n; ++i) {
        double y = collected[i * 2];
        double s = std::sin(2 * kPi * f * double(i) / 48000), co = std::cos(2 * kPi * f * double(i) / 48000);
        ss += s * s; sc += s * co; cc += co * co; ys += y * s; yc += y * co; yy += y * y;
    }
    double det = ss * cc - sc * sc;
    double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double fitted = a * ys + b * yc;
    double residual = yy - fitted;
    double snr_db = 10 * std::log10(fitted / std::max(residual, 1e-9));
    EXPECT_GT(snr_db, 40.0);
    EXPECT_NEAR(std::sqrt(a * a + b * b), 12000, 300);
    // Zero crossings confirm the pitch: about 2 per period.
    int crossings = 0;
    for (size_t i = 1; i < n; ++i)
        if ((collected[(i - 1) * 2] < 0) != (collected[i * 2] < 0)) ++crossings;
    double measured = crossings / 2.0 / (double(n) / 48000);
    EXPECT_NEAR(measured, f, 5.0);
}

TEST(ResamplingBridge, DriftControllerIsSlewLimitedAndBounded) {
    Bridge br;
    rab_config c = defaults();
    c.channels = 1;
    ASSERT_EQ(rab_init(&br.b, &c), 0);
    std::vector<int16_t> lots(6000, 100); // far above the target: a constant large error
    rab_push(&br.b, lots.data(), int(lots.size()));
    double prev = 0;
    int16_t sink[1];
    for (int i = 0; i < 200; ++i) {
        rab_pull(&br.b, sink, 0); // the controller runs even for an empty pull
        EXPECT_LE(std::fabs(br.b.ratio_adjust - prev), 0.00009 + 1e-12);
        EXPECT_LE(std::fabs(br.b.ratio_adjust), 0.005 + 1e-12);
        prev = br.b.ratio_adjust;
    }
    EXPECT_NEAR(prev, 0.005, 1e-12);
}

TEST(ResamplingBridge, DeadbandEdgesCountAsOutside) {
    Bridge br;
    rab_config c = defaults();
    c.channels = 1;
    c.in_rate_hz = 1000; // one frame per millisecond makes exact fills easy
    c.out_rate_hz = 1000;
    ASSERT_EQ(rab_init(&br.b, &c), 0);
    // read position starts at H - 1 = 15; fill = write - 15 frames = ms.
    std::vector<int16_t> f(15 + 51, 0);
    rab_push(&br.b, f.data(), int(f.size()));
    ASSERT_DOUBLE_EQ(rab_fill_ms(&br.b), 51.0);
    int16_t sink[1];
    rab_pull(&br.b, sink, 0);
    EXPECT_GT(br.b.smoothed_error, 0.0);
}

TEST(ResamplingBridge, OverflowKeepsTheFilterWindow) {
    Bridge br;
    rab_config c = defaults();
    c.channels = 1;
    ASSERT_EQ(rab_init(&br.b, &c), 0);
    const int64_t cap = br.b.capacity;
    std::vector<int16_t> fill(size_t(cap), 1);
    rab_push(&br.b, fill.data(), int(fill.size()));
    rab_stats s;
    rab_get_stats(&br.b, &s);
    // Buffered frames never exceed capacity minus the taps, so the window behind the read
    // position is never overwritten.
    EXPECT_LE(double(br.b.write_pos) - br.b.read_pos, double(cap - c.taps));
    const uint64_t drops = s.overflow_drops;
    EXPECT_GT(drops, 0u);
    int16_t one = 7;
    double before = br.b.read_pos;
    rab_push(&br.b, &one, 1);
    rab_get_stats(&br.b, &s);
    EXPECT_EQ(s.overflow_drops, drops + 1);
    EXPECT_DOUBLE_EQ(br.b.read_pos, before + 1.0);
}

TEST(ResamplingBridge, UnderrunStretchesThenFadesAndResumes) {
    Bridge br;
    rab_config c = defaults();
    c.channels = 1;
    ASSERT_EQ(rab_init(&br.b, &c), 0);
    auto in = sine(200, 48000, 4800, 1, 8000); // 100 ms
    rab_push(&br.b, in.data(), int(in.size()));
    std::vector<int16_t> out(4800);
    rab_pull(&br.b, out.data(), 4800); // consumes everything the ring can give
    rab_stats s;
    rab_get_stats(&br.b, &s);
    ASSERT_GE(s.stretch_events, 1u);
    // Keep pulling with no data: at most 3840 stretched frames, then a fade to silence.
    std::vector<int16_t> more(8000);
    rab_pull(&br.b, more.data(), 8000);
    rab_get_stats(&br.b, &s);
    EXPECT_LE(s.stretched_frames, 3840u);
    EXPECT_GT(s.underrun_frames, 0u);
    EXPECT_EQ(more.back(), 0);
    double read_before = br.b.read_pos;
    auto next = sine(200, 48000, 4800, 1, 8000, 4800);
    rab_push(&br.b, next.data(), int(next.size()));
    std::vector<int16_t> again(480);
    rab_pull(&br.b, again.data(), 480);
    EXPECT_GT(br.b.read_pos, read_before); // normal output resumed where it stopped
    EXPECT_EQ(br.b.stretch_active, 0);
}

TEST(ResamplingBridge, WithoutStretchAnUnderrunFadesAtOnce) {
    Bridge br;
    rab_config c = defaults();
    c.channels = 1;
    c.stretch_enabled = 0;
    ASSERT_EQ(rab_init(&br.b, &c), 0);
    std::vector<int16_t> dc(48000 / 10, 10000);
    rab_push(&br.b, dc.data(), int(dc.size()));
    std::vector<int16_t> out(4800 + 1000);
    rab_pull(&br.b, out.data(), int(out.size()));
    rab_stats s;
    rab_get_stats(&br.b, &s);
    EXPECT_EQ(s.stretched_frames, 0u);
    EXPECT_GT(s.underrun_frames, 800u);
    EXPECT_EQ(out.back(), 0);
}
