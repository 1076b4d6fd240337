#pragma once
// One interleaved int16 stream from a producer pushing blocks at its own pace to a consumer
// pulling fixed buffers at the device rate: windowed-sinc polyphase conversion, a slow drift
// controller on the fill level, period repetition across short underruns and a 3 ms gain ramp.
// No locking of its own: the caller serialises every call on one bridge.
#include <cstdint>

extern "C" {

struct rab_config {
    int32_t channels;
    double in_rate_hz;
    double out_rate_hz;
    int32_t taps;
    int32_t phases;
    double target_ms;
    double capacity_ms;
    double ratio_gain;
    double ratio_limit;
    double smoothing_ms;
    double slew_percent_per_s;
    double deadband_ms;
    double pull_period_ms;
    double reserved_ms;
    double prefill_ms;
    int32_t stretch_enabled;
    double stretch_min_period_ms;
    double stretch_max_period_ms;
    double stretch_crossfade_ms;
    double stretch_max_ms;
};

struct rab_stats {
    uint64_t frames_pushed;
    uint64_t frames_pulled;
    uint64_t underrun_frames;
    uint64_t overflow_drops;
    uint64_t stretched_frames;
    uint64_t stretch_events;
    double fill_ms;
    double ratio_adjust;
};

struct rab_bridge {
    rab_config cfg;
    int32_t half;
    float* table;
    float* ring;
    int64_t capacity;
    uint64_t write_pos;
    double read_pos;
    double step;
    double smoothed_error;
    double ratio_adjust;
    double gain;
    int32_t started;
    double start_threshold_ms;
    float last[2];
    int32_t stretch_active;
    double stretch_start;
    double stretch_period;
    double stretch_pos;
    uint64_t stretch_frames;
    rab_stats stats;
};

void rab_config_defaults(rab_config* cfg);
int rab_init(rab_bridge* b, const rab_config* cfg);
void rab_free(rab_bridge* b);
void rab_push(rab_bridge* b, const int16_t* frames, int count);
int rab_pull(rab_bridge* b, int16_t* out, int count);
double rab_fill_ms(const rab_bridge* b);
void rab_get_stats(const rab_bridge* b, rab_stats* out);
void rab__sample_at(const rab_bridge* b, double pos, float out[2]);

} // extern "C"
