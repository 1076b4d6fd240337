#include "gba/gba_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace gba {

namespace {

constexpr uint8_t kDutyPatterns[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};
constexpr uint32_t kNoiseDiv[8] = {8, 16, 32, 48, 64, 80, 96, 112};
// Wave volume as numerator / denominator, by volume code; force 75 % overrides.
constexpr int32_t kWaveNum[4] = {0, 1, 1, 1};
constexpr int32_t kWaveDen[4] = {1, 1, 2, 4};
// PSG ratio divisor; 0 marks the silent ratio 3.
constexpr int32_t kPsgDivisor[4] = {4, 2, 1, 0};

constexpr uint64_t kRingMask = GbaAudio::kRingSize - 1;
constexpr uint64_t kCaptureMask = GbaAudio::kCaptureSize - 1;

int32_t clamp_mix(int64_t v) { return int32_t(std::clamp<int64_t>(v, -32767, 32767)); }

// Shared by both tone channels and the noise channel: one output sample of envelope.
void envelope_step(uint8_t step, uint8_t increase, uint8_t& volume, uint32_t& counter, uint32_t limit_unit) {
    if (step == 0) return;
    if (++counter >= limit_unit * step) {
        counter = 0;
        if (increase) {
            if (volume <= 14) ++volume;
        } else if (volume > 0) {
            --volume;
        }
    }
}

// One output sample of the length counter; true when it stopped the channel.
template <typename T>
bool length_step(uint8_t enabled, T& length, uint32_t& counter, uint32_t limit) {
    if (!enabled) return false;
    if (++counter >= limit) {
        counter = 0;
        if (length > 0) {
            --length;
            if (length == 0) return true;
        }
    }
    return false;
}

} // namespace

GbaAudio::GbaAudio()
    : ring_(new int16_t[kRingSize]()),
      ring_codes_(new uint8_t[kRingSize]()),
      capture_(new CapSample[kCaptureSize]()),
      shadow_(std::make_unique<Mp2kShadow>()) {
    reset();
}

GbaAudio::~GbaAudio() = default;

void GbaAudio::reset() {
    Core fresh;
    fresh.ch1.duty = 2;
    fresh.ch1.length = 64;
    fresh.ch2.duty = 2;
    fresh.ch2.length = 64;
    fresh.ch3.length = 256;
    fresh.ch4.length = 64;
    fresh.ch4.lfsr = 0x7FFF;
    s_ = fresh;
    ring_write_ = ring_read_ = ring_total_ = 0;
    std::memset(ring_.get(), 0, sizeof(int16_t) * kRingSize);
    trace_write_ = 0;
    trace_count_ = 0;
}

// ---- register side -------------------------------------------------------------------------

void GbaAudio::write_io8(uint32_t offset, uint8_t v) {
    Core& s = s_;
    switch (offset) {
    case 0x82:
        s.psg_ratio = v & 3;
        s.a_full = (v >> 2) & 1;
        s.b_full = (v >> 3) & 1;
        return;
    case 0x83:
        s.a_right = v & 1;
        s.a_left = (v >> 1) & 1;
        s.a_timer = (v >> 2) & 1;
        if (v & 0x08) fifo_clear_queue(s.fifo[0]);
        s.b_right = (v >> 4) & 1;
        s.b_left = (v >> 5) & 1;
        s.b_timer = (v >> 6) & 1;
        if (v & 0x80) fifo_clear_queue(s.fifo[1]);
        return;
    default:
        break;
    }
    const bool listed = offset == 0x60 || offset == 0x62 || offset == 0x63 || offset == 0x64 || offset == 0x65 ||
                        offset == 0x68 || offset == 0x69 || offset == 0x6C || offset == 0x6D || offset == 0x70 ||
                        offset == 0x72 || offset == 0x73 || offset == 0x74 || offset == 0x75 || offset == 0x78 ||
                        offset == 0x79 || offset == 0x7C || offset == 0x7D || offset == 0x80 || offset == 0x81 ||
                        offset == 0x84 || offset == 0x88 || offset == 0x89 || (offset >= 0x90 && offset <= 0x9F);
    if (!listed) return;
    // Slots already due are made with the settings they were due under.
    sample_until_current_time();
    auto duty_length = [](ToneChannel& c, uint8_t b) {
        c.length = uint8_t(64 - (b & 0x3F));
        c.duty = uint8_t(b >> 6);
    };
    auto envelope = [](uint8_t b, uint8_t& step, uint8_t& inc, uint8_t& init) {
        step = b & 7;
        inc = (b >> 3) & 1;
        init = uint8_t(b >> 4);
    };
    switch (offset) {
    case 0x60:
        s.ch1.sweep_shift = v & 7;
        s.ch1.sweep_decrease = (v >> 3) & 1;
        s.ch1.sweep_time = (v >> 4) & 7;
        break;
    case 0x62: duty_length(s.ch1, v); break;
    case 0x63: envelope(v, s.ch1.env_step, s.ch1.env_increase, s.ch1.env_initial); break;
    case 0x64: s.ch1.frequency = uint16_t((s.ch1.frequency & 0x700) | v); break;
    case 0x65:
        s.ch1.frequency = uint16_t((s.ch1.frequency & 0xFF) | ((v & 7) << 8));
        s.ch1.length_enable = (v >> 6) & 1;
        if (v & 0x80) ch1_trigger();
        break;
    case 0x68: duty_length(s.ch2, v); break;
    case 0x69: envelope(v, s.ch2.env_step, s.ch2.env_increase, s.ch2.env_initial); break;
    case 0x6C: s.ch2.frequency = uint16_t((s.ch2.frequency & 0x700) | v); break;
    case 0x6D:
        s.ch2.frequency = uint16_t((s.ch2.frequency & 0xFF) | ((v & 7) << 8));
        s.ch2.length_enable = (v >> 6) & 1;
        if (v & 0x80) ch2_trigger();
        break;
    case 0x70:
        s.ch3.two_bank = (v >> 5) & 1;
        s.ch3.bank = (v >> 6) & 1;
        s.ch3.dac = (v >> 7) & 1;
        if (!s.ch3.dac) s.ch3.playing = 0;
        break;
    case 0x72: s.ch3.length = uint16_t(256 - v); break;
    case 0x73:
        s.ch3.volume_code = (v >> 5) & 3;
        s.ch3.force75 = (v >> 7) & 1;
        break;
    case 0x74: s.ch3.frequency = uint16_t((s.ch3.frequency & 0x700) | v); break;
    case 0x75:
        s.ch3.frequency = uint16_t((s.ch3.frequency & 0xFF) | ((v & 7) << 8));
        s.ch3.length_enable = (v >> 6) & 1;
        if (v & 0x80) ch3_trigger();
        break;
    case 0x78: s.ch4.length = uint8_t(64 - (v & 0x3F)); break;
    case 0x79: envelope(v, s.ch4.env_step, s.ch4.env_increase, s.ch4.env_initial); break;
    case 0x7C:
        s.ch4.divisor = v & 7;
        s.ch4.seven_bit = (v >> 3) & 1;
        s.ch4.shift = uint8_t(v >> 4);
        break;
    case 0x7D:
        s.ch4.length_enable = (v >> 6) & 1;
        if (v & 0x80) ch4_trigger();
        break;
    case 0x80:
        s.master_right = v & 7;
        s.master_left = (v >> 4) & 7;
        break;
    case 0x81:
        s.route[1] = v & 1;         // ch1 right
        s.route[3] = (v >> 1) & 1;  // ch2 right
        s.route[5] = (v >> 2) & 1;  // ch3 right
        s.route[7] = (v >> 3) & 1;  // ch4 right
        s.route[0] = (v >> 4) & 1;  // ch1 left
        s.route[2] = (v >> 5) & 1;  // ch2 left
        s.route[4] = (v >> 6) & 1;  // ch3 left
        s.route[6] = (v >> 7) & 1;  // ch4 left
        break;
    case 0x84:
        s.master_enable = (v >> 7) & 1;
        if (!s.master_enable) s.ch1.playing = s.ch2.playing = s.ch3.playing = s.ch4.playing = 0;
        break;
    case 0x88: update_soundbias(uint16_t((s.soundbias & 0xFF00) | v)); break;
    case 0x89: update_soundbias(uint16_t((s.soundbias & 0x00FF) | (v << 8))); break;
    default:
        // Wave RAM: the CPU sees the bank that is not playing.
        s.ch3.bank ? void(s.wave_ram[offset - 0x90] = v) : void(s.wave_ram[16 + offset - 0x90] = v);
        break;
    }
}

void GbaAudio::write_io16(uint32_t offset, uint16_t value) {
    write_io8(offset, uint8_t(value & 0xFF));
    write_io8(offset + 1, uint8_t(value >> 8));
}

void GbaAudio::write_io32(uint32_t offset, uint32_t value) {
    if (offset == 0xA0) {
        fifo_push_word(s_.fifo[0], value);
        return;
    }
    if (offset == 0xA4) {
        fifo_push_word(s_.fifo[1], value);
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) write_io8(offset + i, uint8_t(value >> (8 * i)));
}

void GbaAudio::update_soundbias(uint16_t value) {
    s_.soundbias = value;
    s_.cycles_per_sample = 512u >> (value >> 14);
}

void GbaAudio::ch1_trigger() {
    ToneChannel& c = s_.ch1;
    c.playing = 1;
    if (c.length == 0) c.length = 64;
    c.phase = 0;
    c.duty_step = 0;
    c.volume = c.env_initial;
    c.env_counter = 0;
    c.length_counter = 0;
    c.sweep_counter = 0;
    if (c.env_initial == 0 && !c.env_increase) c.playing = 0;
}

void GbaAudio::ch2_trigger() {
    ToneChannel& c = s_.ch2;
    c.playing = 1;
    if (c.length == 0) c.length = 64;
    c.phase = 0;
    c.duty_step = 0;
    c.volume = c.env_initial;
    c.env_counter = 0;
    c.length_counter = 0;
    if (c.env_initial == 0 && !c.env_increase) c.playing = 0;
}

void GbaAudio::ch3_trigger() {
    WaveChannel& c = s_.ch3;
    if (!c.dac) {
        c.playing = 0;
        return;
    }
    c.playing = 1;
    if (c.length == 0) c.length = 256;
    c.position = 0;
    c.phase = 0;
    c.length_counter = 0;
}

void GbaAudio::ch4_trigger() {
    NoiseChannel& c = s_.ch4;
    c.playing = 1;
    if (c.length == 0) c.length = 64;
    c.phase = 0;
    c.volume = c.env_initial;
    c.env_counter = 0;
    c.length_counter = 0;
    c.lfsr = 0x7FFF;
    if (c.env_initial == 0 && !c.env_increase) c.playing = 0;
}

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

void GbaAudio::fifo_timer_step(DirectFifo& f, int fifo) {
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
    if (s_.a_timer == timer) fifo_timer_step(s_.fifo[0], 0);
    if (s_.b_timer == timer) fifo_timer_step(s_.fifo[1], 1);
}

bool GbaAudio::fifo_needs_dma(int fifo) const { return s_.fifo[fifo ? 1 : 0].count <= 3; }

// ---- timing --------------------------------------------------------------------------------------

uint32_t GbaAudio::samples_per_event() const {
    const uint32_t cps = s_.cycles_per_sample;
    if (cps == 0 || cps > kEventCycles) return 1;
    return std::min<uint32_t>(kMaxSlots, kEventCycles / cps);
}

uint32_t GbaAudio::cycles_until_next_sample() const {
    return s_.event_phase >= kEventCycles ? 1 : kEventCycles - s_.event_phase;
}

void GbaAudio::tick(uint32_t cycles) {
    s_.event_phase += cycles;
    if (s_.event_phase < kEventCycles) return;
    while (s_.event_phase >= kEventCycles) {
        s_.event_phase -= kEventCycles;
        run_sample_event();
    }
}

void GbaAudio::run_sample_event() {
    const uint32_t n = samples_per_event();
    for (; s_.slots_done < n; ++s_.slots_done) mix_slot(s_.slots_done);
    for (uint32_t k = 0; k < n; ++k) {
        cap_push(slot_cap_[k]);
        ring_push(s_.slot_out[k], s_.slot_code[k]);
    }
    s_.slots_done = 0;
    for (DirectFifo& f : s_.fifo) {
        const int8_t last = f.slot_samples[n - 1];
        for (int8_t& x : f.slot_samples) x = last;
    }
}

void GbaAudio::sample_until_current_time() {
    const uint32_t n = samples_per_event();
    const uint32_t due = std::min(n, s_.event_phase / s_.cycles_per_sample);
    for (; s_.slots_done < due; ++s_.slots_done) mix_slot(s_.slots_done);
}

void GbaAudio::mix_slot(uint32_t k) {
    if (k >= kMaxSlots) return;
    ChannelTap tap;
    int32_t mixed;
    if (armed_ && s_.cycles_per_sample == 256) {
        const DirectFifo& fa = s_.fifo[0];
        const DirectFifo& fb = s_.fifo[1];
        float left = 0.0f;
        float right = 0.0f;
        shadow_->render(view_, fa.slot_samples[k], fb.slot_samples[k], left, right, shadow_message_);
        if (!shadow_message_.empty()) {
            std::fprintf(stderr, "[audio] MP2K shadow DEGRADED: %s\n", shadow_message_.c_str());
            shadow_message_.clear();
        }
        ++rendered_;
        ++rendered_total_;
        if (shadow_->enabled && shadow_->state_valid && shadow_->verifier.live) {
            ++live_;
            const int32_t psg = mix_one_sample(k, false, &tap);
            const int32_t p = psg_low_pass(int16_t(psg));
            const float a = right * 512.0f * (s_.a_full ? 4.0f : 2.0f);
            const float b = left * 512.0f * (s_.b_full ? 4.0f : 2.0f);
            const float sum = ((s_.a_right ? a : 0.0f) + (s_.b_right ? b : 0.0f)) +
                              ((s_.a_left ? a : 0.0f) + (s_.b_left ? b : 0.0f));
            double scaled = std::trunc(double(sum * 0.5f * 48.0f));
            scaled = std::clamp(scaled, -1.0e6, 1.0e6);
            mixed = clamp_mix(int64_t(p) + int64_t(scaled));
        } else {
            mixed = mix_one_sample(k, true, &tap);
            lp_primed_ = false;
        }
    } else {
        mixed = mix_one_sample(k, true, &tap);
        lp_primed_ = false;
    }
    s_.slot_out[k] = int16_t(mixed);
    s_.slot_code[k] = uint8_t((s_.soundbias >> 14) + 1);
    CapSample& c = slot_cap_[k];
    c.mixed = int16_t(mixed);
    c.ch1 = tap.ch1;
    c.ch2 = tap.ch2;
    c.ch3 = tap.ch3;
    c.ch4 = tap.ch4;
    c.fifo_a = tap.fifo_a;
    c.fifo_b = tap.fifo_b;
}

// ---- mixer -----------------------------------------------------------------------------------------

int32_t GbaAudio::mix_one_sample(uint32_t slot, bool with_fifo, ChannelTap* tap) {
    Core& s = s_;
    if (!s.master_enable) return 0;
    const uint32_t d = s.cycles_per_sample;
    const uint32_t S = 16777216u / d;
    const uint32_t env_unit = S >> 6;
    const uint32_t len_unit = S >> 8;
    const uint32_t sweep_unit = S >> 7;

    auto tone = [&](ToneChannel& c, bool sweep) -> int32_t {
        if (!c.playing) return 0;
        uint32_t period = 16u * (2048u - c.frequency);
        if (period == 0) period = 16;
        c.phase += d;
        while (c.phase >= period) {
            c.phase -= period;
            c.duty_step = uint8_t((c.duty_step + 1) & 7);
        }
        envelope_step(c.env_step, c.env_increase, c.volume, c.env_counter, env_unit);
        bool stopped = length_step(c.length_enable, c.length, c.length_counter, len_unit);
        if (stopped) c.playing = 0;
        if (sweep && c.sweep_time != 0) {
            if (++c.sweep_counter >= sweep_unit * c.sweep_time) {
                c.sweep_counter = 0;
                const uint32_t delta = c.frequency >> c.sweep_shift;
                if (c.sweep_decrease) {
                    if (c.frequency >= delta) c.frequency = uint16_t(c.frequency - delta);
                } else if (c.frequency + delta > 2047) {
                    c.playing = 0;
                    stopped = true;
                } else {
                    c.frequency = uint16_t(c.frequency + delta);
                }
            }
        }
        if (stopped || !c.playing) return 0;
        return kDutyPatterns[c.duty & 3][c.duty_step & 7] ? int32_t(c.volume) : -int32_t(c.volume);
    };

    const int32_t o1 = tone(s.ch1, true);
    const int32_t o2 = tone(s.ch2, false);

    int32_t o3 = 0;
    if (s.ch3.playing && s.ch3.dac) {
        WaveChannel& c = s.ch3;
        uint32_t period = 8u * (2048u - c.frequency);
        if (period == 0) period = 8;
        c.phase += d;
        const uint32_t span = c.two_bank ? 64 : 32;
        while (c.phase >= period) {
            c.phase -= period;
            c.position = uint8_t((c.position + 1) % span);
        }
        if (length_step(c.length_enable, c.length, c.length_counter, len_unit)) {
            c.playing = 0;
        } else {
            const uint32_t i = c.bank * 32u + c.position;
            const uint8_t byte = s.wave_ram[(i >> 1) & 31];
            const int32_t nibble = (i & 1) ? (byte & 0xF) : (byte >> 4);
            const int32_t num = c.force75 ? 3 : kWaveNum[c.volume_code & 3];
            const int32_t den = c.force75 ? 4 : kWaveDen[c.volume_code & 3];
            o3 = (2 * nibble - 15) * num / den;
        }
    }

    int32_t o4 = 0;
    if (s.ch4.playing) {
        NoiseChannel& c = s.ch4;
        uint32_t period = (kNoiseDiv[c.divisor & 7] << (c.shift & 15)) << 2;
        if (period == 0) period = 4;
        c.phase += d;
        while (c.phase >= period) {
            c.phase -= period;
            const uint16_t bit = (c.lfsr ^ (c.lfsr >> 1)) & 1;
            if (c.seven_bit) {
                c.lfsr = uint16_t((((c.lfsr >> 1) | (bit << 14)) & ~0x40u) | (bit << 6));
            } else {
                c.lfsr = uint16_t((c.lfsr >> 1) | (bit << 14));
            }
        }
        envelope_step(c.env_step, c.env_increase, c.volume, c.env_counter, env_unit);
        if (length_step(c.length_enable, c.length, c.length_counter, len_unit)) {
            c.playing = 0;
        } else {
            o4 = (c.lfsr & 1) ? -int32_t(c.volume) : int32_t(c.volume);
        }
    }

    int32_t sum = 0;
    if (s.route[0] || s.route[1]) sum += o1;
    if (s.route[2] || s.route[3]) sum += o2;
    if (s.route[4] || s.route[5]) sum += o3;
    if (s.route[6] || s.route[7]) sum += o4;
    const int32_t divisor = kPsgDivisor[s.psg_ratio & 3];
    const int32_t psg = divisor ? ((sum * (int32_t(s.master_left) + int32_t(s.master_right))) / 14) / divisor : 0;

    int64_t result = int64_t(psg) * 600;
    const uint32_t k = slot < kMaxSlots ? slot : kMaxSlots - 1;
    const int32_t sa = s.fifo[0].slot_samples[k];
    const int32_t sb = s.fifo[1].slot_samples[k];
    if (with_fifo) {
        const int32_t a = sa * (s.a_full ? 4 : 2);
        const int32_t b = sb * (s.b_full ? 4 : 2);
        const int32_t fifo = (s.a_left ? a : 0) + (s.a_right ? a : 0) + (s.b_left ? b : 0) + (s.b_right ? b : 0);
        result += int64_t(fifo) * 24;
    }
    if (tap) {
        tap->ch1 = int16_t(o1);
        tap->ch2 = int16_t(o2);
        tap->ch3 = int16_t(o3);
        tap->ch4 = int16_t(o4);
        tap->fifo_a = with_fifo ? int16_t(sa) : 0;
        tap->fifo_b = with_fifo ? int16_t(sb) : 0;
    }
    return clamp_mix(result);
}

int32_t GbaAudio::psg_low_pass(int16_t x) {
    const int32_t rate = int32_t(16777216u / s_.cycles_per_sample);
    if (rate != lp_rate_) {
        lp_rate_ = rate;
        const float w = 50265.484f / float(rate);
        const float alpha = std::sin(w) / 1.4142135f;
        const float cw = std::cos(w);
        const float a0 = 1.0f + alpha;
        lp_b0_ = (1.0f - cw) * 0.5f / a0;
        lp_b2_ = lp_b0_;
        lp_b1_ = (1.0f - cw) / a0;
        lp_a1_ = -2.0f * cw / a0;
        lp_a2_ = (1.0f - alpha) / a0;
        lp_primed_ = false;
    }
    const float fx = float(x);
    if (!lp_primed_) {
        lp_x1_ = lp_x2_ = lp_y1_ = lp_y2_ = fx;
        lp_primed_ = true;
    }
    const float y = lp_b0_ * fx + lp_b1_ * lp_x1_ + lp_b2_ * lp_x2_ - lp_a1_ * lp_y1_ - lp_a2_ * lp_y2_;
    lp_x2_ = lp_x1_;
    lp_x1_ = fx;
    lp_y2_ = lp_y1_;
    lp_y1_ = y;
    const float c = std::clamp(y, -32767.0f, 32767.0f);
    return int32_t(std::round(c));
}

// ---- output side -------------------------------------------------------------------------------

void GbaAudio::ring_push(int16_t sample, uint8_t rate_code) {
    ring_[ring_write_] = sample;
    ring_codes_[ring_write_] = rate_code;
    ring_write_ = (ring_write_ + 1) & kRingMask;
    if (ring_write_ == ring_read_) ring_read_ = (ring_write_ + 1) & kRingMask;  // drop the oldest
    ++ring_total_;
}

void GbaAudio::cap_push(const CapSample& record) { capture_[ring_total_ & kCaptureMask] = record; }

uint64_t GbaAudio::drain_sample_block(int16_t* dst, uint64_t max, uint32_t& rate_hz) {
    while (ring_read_ != ring_write_ && ring_codes_[ring_read_] == 0) ring_read_ = (ring_read_ + 1) & kRingMask;
    if (ring_read_ == ring_write_ || max == 0 || !dst) return 0;
    const uint8_t code = ring_codes_[ring_read_];
    rate_hz = 32768u << (std::min<uint8_t>(code, 4) - 1);
    uint64_t n = 0;
    while (n < max && ring_read_ != ring_write_ && ring_codes_[ring_read_] == code) {
        dst[n++] = ring_[ring_read_];
        ring_read_ = (ring_read_ + 1) & kRingMask;
    }
    return n;
}

uint64_t GbaAudio::drain_samples(int16_t* dst, uint64_t max) {
    if (!dst) return 0;
    uint64_t n = 0;
    while (n < max && ring_read_ != ring_write_) {
        dst[n++] = ring_[ring_read_];
        ring_read_ = (ring_read_ + 1) & kRingMask;
    }
    return n;
}

uint64_t GbaAudio::query_capture(uint64_t start, uint64_t max, CapSample* out, uint64_t& first) const {
    first = start;
    if (max == 0 || !out) return 0;
    const uint64_t oldest = ring_total_ > kCaptureSize ? ring_total_ - kCaptureSize : 0;
    first = std::max(start, oldest);
    if (first >= ring_total_) return 0;
    const uint64_t n = std::min<uint64_t>(max, ring_total_ - first);
    for (uint64_t i = 0; i < n; ++i) out[i] = capture_[(first + i) & kCaptureMask];
    return n;
}

// ---- debug side ------------------------------------------------------------------------------

GbaAudio::FifoDebugState GbaAudio::debug_fifo_state(int fifo) const {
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

bool GbaAudio::debug_fifo_trace_enabled() {
    static const bool on = tolvane::platform::env_flag("TOLVANE_AUDIO_FIFO_TRACE");
    return on;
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

// ---- snapshot --------------------------------------------------------------------------------

namespace {

using tolvane::debug::SnapshotReader;
using tolvane::debug::SnapshotWriter;

void pad(SnapshotWriter& w, int n) {
    for (int i = 0; i < n; ++i) w.u8(0);
}
void skip(SnapshotReader& r, int n) {
    for (int i = 0; i < n; ++i) r.u8();
}

void put_tone(SnapshotWriter& w, const GbaAudio::ToneChannel& c, bool sweep) {
    w.u8(c.playing);
    w.u8(c.duty);
    w.u8(c.length);
    w.u8(c.length_enable);
    w.u8(c.env_initial);
    w.u8(c.env_increase);
    w.u8(c.env_step);
    w.u8(c.volume);
    w.u16(c.frequency);
    pad(w, 2);
    w.u32(c.phase);
    w.u8(c.duty_step);
    pad(w, 3);
    w.u32(c.env_counter);
    w.u32(c.length_counter);
    if (!sweep) return;
    w.u8(c.sweep_shift);
    w.u8(c.sweep_decrease);
    w.u8(c.sweep_time);
    pad(w, 1);
    w.u32(c.sweep_counter);
}

void get_tone(SnapshotReader& r, GbaAudio::ToneChannel& c, bool sweep) {
    c.playing = r.u8();
    c.duty = r.u8();
    c.length = r.u8();
    c.length_enable = r.u8();
    c.env_initial = r.u8();
    c.env_increase = r.u8();
    c.env_step = r.u8();
    c.volume = r.u8();
    c.frequency = r.u16();
    skip(r, 2);
    c.phase = r.u32();
    c.duty_step = r.u8();
    skip(r, 3);
    c.env_counter = r.u32();
    c.length_counter = r.u32();
    if (!sweep) return;
    c.sweep_shift = r.u8();
    c.sweep_decrease = r.u8();
    c.sweep_time = r.u8();
    skip(r, 1);
    c.sweep_counter = r.u32();
}

void put_fifo(SnapshotWriter& w, const GbaAudio::DirectFifo& f) {
    for (uint32_t word : f.words) w.u32(word);
    w.u8(f.write);
    w.u8(f.read);
    w.u8(f.count);
    pad(w, 1);
    w.u32(f.current);
    w.u8(f.bytes_left);
    for (int8_t x : f.slot_samples) w.u8(uint8_t(x));
    pad(w, 3);
}

void get_fifo(SnapshotReader& r, GbaAudio::DirectFifo& f) {
    for (uint32_t& word : f.words) word = r.u32();
    f.write = r.u8();
    f.read = r.u8();
    f.count = r.u8();
    skip(r, 1);
    f.current = r.u32();
    f.bytes_left = r.u8();
    for (int8_t& x : f.slot_samples) x = int8_t(r.u8());
    skip(r, 3);
}

bool tone_in_range(const GbaAudio::ToneChannel& c) {
    return c.duty <= 3 && c.duty_step <= 7 && c.frequency <= 2047 && c.length <= 64 && c.env_initial <= 15 &&
           c.volume <= 15 && c.env_step <= 7 && c.sweep_shift <= 7 && c.sweep_time <= 7;
}

uint8_t bit(uint8_t v) { return v ? 1 : 0; }

} // namespace

void GbaAudio::serialize(tolvane::debug::SnapshotWriter& w) const {
    const Core& s = s_;
    put_tone(w, s.ch1, true);
    put_tone(w, s.ch2, false);
    const WaveChannel& c3 = s.ch3;
    w.u8(c3.playing);
    w.u8(c3.dac);
    w.u8(c3.two_bank);
    w.u8(c3.bank);
    w.u16(c3.length);
    w.u8(c3.length_enable);
    w.u8(c3.volume_code);
    w.u8(c3.force75);
    pad(w, 1);
    w.u16(c3.frequency);
    w.u32(c3.phase);
    w.u8(c3.position);
    pad(w, 3);
    w.u32(c3.length_counter);
    const NoiseChannel& c4 = s.ch4;
    w.u8(c4.playing);
    w.u8(c4.length);
    w.u8(c4.length_enable);
    w.u8(c4.env_initial);
    w.u8(c4.env_increase);
    w.u8(c4.env_step);
    w.u8(c4.volume);
    w.u8(c4.divisor);
    w.u8(c4.seven_bit);
    w.u8(c4.shift);
    w.u16(c4.lfsr);
    w.u32(c4.phase);
    w.u32(c4.env_counter);
    w.u32(c4.length_counter);
    w.raw(s.wave_ram, sizeof s.wave_ram);
    w.u8(s.master_enable);
    w.u8(s.master_left);
    w.u8(s.master_right);
    for (uint8_t r : s.route) w.u8(r);
    w.u8(s.psg_ratio);
    put_fifo(w, s.fifo[0]);
    put_fifo(w, s.fifo[1]);
    w.u8(s.a_left);
    w.u8(s.a_right);
    w.u8(s.a_timer);
    w.u8(s.a_full);
    w.u8(s.b_left);
    w.u8(s.b_right);
    w.u8(s.b_timer);
    w.u8(s.b_full);
    w.u16(s.soundbias);
    w.u32(s.cycles_per_sample);
    w.u32(s.event_phase);
    w.u32(kRingSize);
    for (uint32_t i = 0; i < kRingSize; ++i) w.u16(uint16_t(ring_[i]));
    w.u64(ring_write_);
    w.u64(ring_read_);
    w.u64(ring_total_);
    for (int16_t x : s.slot_out) w.u16(uint16_t(x));
    w.u32(s.slots_done);
}

void GbaAudio::deserialize(tolvane::debug::SnapshotReader& r) {
    // Staged on a copy: nothing is touched unless the whole payload is present and in range.
    Core n = s_;
    get_tone(r, n.ch1, true);
    get_tone(r, n.ch2, false);
    WaveChannel& c3 = n.ch3;
    c3.playing = r.u8();
    c3.dac = r.u8();
    c3.two_bank = r.u8();
    c3.bank = r.u8();
    c3.length = r.u16();
    c3.length_enable = r.u8();
    c3.volume_code = r.u8();
    c3.force75 = r.u8();
    skip(r, 1);
    c3.frequency = r.u16();
    c3.phase = r.u32();
    c3.position = r.u8();
    skip(r, 3);
    c3.length_counter = r.u32();
    NoiseChannel& c4 = n.ch4;
    c4.playing = r.u8();
    c4.length = r.u8();
    c4.length_enable = r.u8();
    c4.env_initial = r.u8();
    c4.env_increase = r.u8();
    c4.env_step = r.u8();
    c4.volume = r.u8();
    c4.divisor = r.u8();
    c4.seven_bit = r.u8();
    c4.shift = r.u8();
    c4.lfsr = r.u16();
    c4.phase = r.u32();
    c4.env_counter = r.u32();
    c4.length_counter = r.u32();
    r.raw(n.wave_ram, sizeof n.wave_ram);
    n.master_enable = bit(r.u8());
    n.master_left = r.u8();
    n.master_right = r.u8();
    for (uint8_t& x : n.route) x = bit(r.u8());
    n.psg_ratio = r.u8();
    get_fifo(r, n.fifo[0]);
    get_fifo(r, n.fifo[1]);
    n.a_left = bit(r.u8());
    n.a_right = bit(r.u8());
    n.a_timer = bit(r.u8());
    n.a_full = bit(r.u8());
    n.b_left = bit(r.u8());
    n.b_right = bit(r.u8());
    n.b_timer = bit(r.u8());
    n.b_full = bit(r.u8());
    n.soundbias = r.u16();
    n.cycles_per_sample = r.u32();
    n.event_phase = r.u32();
    const uint32_t ring_len = r.u32();
    if (!r.ok || ring_len != kRingSize) {
        r.ok = false;
        return;
    }
    std::vector<int16_t> samples(kRingSize);
    for (int16_t& x : samples) x = int16_t(r.u16());
    const uint64_t write = r.u64();
    const uint64_t read = r.u64();
    const uint64_t total = r.u64();
    for (int16_t& x : n.slot_out) x = int16_t(r.u16());
    n.slots_done = r.u32();

    bool good = r.ok;
    good = good && write < kRingSize && read < kRingSize;
    good = good && tone_in_range(n.ch1) && tone_in_range(n.ch2);
    good = good && c3.volume_code <= 3 && c3.position <= 63 && c3.frequency <= 2047;
    good = good && c4.divisor <= 7 && c4.shift <= 15 && c4.lfsr <= 0x7FFF && c4.length <= 64 &&
           c4.env_initial <= 15 && c4.volume <= 15 && c4.env_step <= 7;
    good = good && n.psg_ratio <= 3;
    for (const DirectFifo& f : n.fifo) good = good && f.write <= 7 && f.read <= 7 && f.count <= 8 && f.bytes_left <= 4;
    good = good && n.cycles_per_sample == (512u >> (n.soundbias >> 14));
    good = good && n.event_phase <= kEventCycles && n.slots_done <= kMaxSlots;
    if (!good) {
        r.ok = false;
        return;
    }
    // Rate codes are not saved: whatever was queued or made before the save is never played.
    std::memset(n.slot_code, 0, sizeof n.slot_code);
    s_ = n;
    std::memcpy(ring_.get(), samples.data(), sizeof(int16_t) * kRingSize);
    std::memset(ring_codes_.get(), 0, kRingSize);
    ring_write_ = write;
    ring_read_ = read;
    ring_total_ = total;
}

// ---- sound-driver shadow ---------------------------------------------------------------------

void GbaAudio::configure_shadow(const std::vector<Mp2kSig>& sites, const uint8_t* rom, uint64_t rom_size,
                                const uint8_t* ewram, uint64_t ewram_size, const uint8_t* iwram,
                                uint64_t iwram_size, bool default_on) {
    view_.rom = rom;
    view_.rom_size = rom ? rom_size : 0;
    view_.ewram = ewram;
    view_.ewram_size = ewram ? ewram_size : 0;
    view_.iwram = iwram;
    view_.iwram_size = iwram ? iwram_size : 0;
    sites_ = sites;
    shadow_->init(sites_);
    rendered_ = 0;
    const auto env = tolvane::platform::env_get("TOLVANE_AUDIO_SHADOW");
    bool on;
    if (env) {
        on = *env != "0" && !sites_.empty();
    } else {
        on = default_on && !sites_.empty();
    }
    armed_ = on ? 1 : 0;
    if (armed_) {
        std::fprintf(stderr,
                     "[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
    }
}

void GbaAudio::set_shadow_enabled(bool on) {
    if (sites_.empty() || on == (armed_ != 0)) return;
    if (on) {
        shadow_ = std::make_unique<Mp2kShadow>();
        shadow_->init(sites_);
        rendered_ = 0;
    }
    armed_ = on ? 1 : 0;
    std::fprintf(stderr, "[audio] MP2K shadow mixer %s by the player\n", on ? "ARMED" : "off");
}

uint64_t GbaAudio::shadow_hook_pcs(uint32_t* out, uint64_t max) const {
    if (sites_.empty() || !out) return 0;
    const uint64_t n = std::min<uint64_t>(max, sites_.size());
    for (uint64_t i = 0; i < n; ++i) out[i] = sites_[i].routine & ~1u;
    return n;
}

void GbaAudio::shadow_driver_tick(uint32_t pc, bool thumb) {
    if (!armed_ || s_.cycles_per_sample != 256) return;
    shadow_->frame_hook(view_, rendered_, pc | (thumb ? 1u : 0u));
}

void GbaAudio::log_shadow_summary(const char* tag) const {
    if (sites_.empty() || rendered_total_ == 0) return;
    const double rate = 16777216.0 / double(s_.cycles_per_sample);
    std::fprintf(stderr,
                 "[audio] MP2K shadow (%s): live %.1f%% of %.1f s, driver ticks %llu (stale %llu), reverts %llu, "
                 "unsupported waves %llu\n",
                 tag ? tag : "", 100.0 * double(live_) / double(rendered_total_), double(rendered_total_) / rate,
                 static_cast<unsigned long long>(shadow_->driver_ticks),
                 static_cast<unsigned long long>(shadow_->stale_ticks),
                 static_cast<unsigned long long>(shadow_->verifier.reverts),
                 static_cast<unsigned long long>(shadow_->unsupported_waves));
}

} // namespace gba
