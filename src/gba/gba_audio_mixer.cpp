// The sound unit's clock and mixer: 1024-cycle sample events, the slots of one event, the
// mono mix of the tone channels and the direct-sound FIFOs, and the shadow renderer's slot.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gba/gba_audio.h"
#include "gba/gba_audio_channels.h"

namespace gba {
namespace {

// PSG ratio divisor; 0 marks the silent ratio 3.
constexpr int32_t kPsgDivisor[4] = {4, 2, 1, 0};

// The range is symmetric, so -32768 never comes out and each result fits the int16_t it is later
// narrowed to.
int32_t clamp_mix(int64_t v) { return int32_t(std::clamp<int64_t>(v, -32767, 32767)); }

} // namespace

// ---- timing --------------------------------------------------------------------------------------

uint32_t GbaAudio::samples_per_event() const {
    const uint32_t cps = s_.cycles_per_sample;
    // The result stays between 1 and kMaxSlots, so `n - 1` is a valid slot index everywhere. With
    // 1024-cycle events, 256 cycles per sample give 4 slots, while 32 would give 32 and are
    // capped.
    if (cps == 0 || cps > kEventCycles) return 1;
    return std::min<uint32_t>(kMaxSlots, kEventCycles / cps);
}

void GbaAudio::run_due_events() {
    // Silent events are only counted here and written later: a phase of 2500 adds 2 events and
    // leaves 452 cycles. Slots already mixed in the current event rule this out, because
    // run_sample_event still has to put them out.
    if (!s_.master_enable && !shadow_renders() && s_.slots_done == 0) {
        owed_events_ += s_.event_phase / kEventCycles;
        s_.event_phase %= kEventCycles;
        return;
    }
    settle();
    while (s_.event_phase >= kEventCycles) {
        s_.event_phase -= kEventCycles;
        run_sample_event();
    }
}

void GbaAudio::run_sample_event() {
    settle();
    // Slots that sample_until_current_time mixed early are kept; only the rest are mixed now, then
    // all n go out in order.
    const uint32_t n = samples_per_event();
    // Switched off and not shadowed, the unit plays silence and its channels stand: the slots
    // not mixed yet come out as mix_slot would make them, without asking each channel.
    const bool silent = s_.slots_done < n && !s_.master_enable && !shadow_renders();
    if (!silent)
        for (; s_.slots_done < n; ++s_.slots_done) mix_slot(s_.slots_done);
    const uint8_t code = uint8_t((s_.soundbias >> 14) + 1);
    for (uint32_t k = 0; k < n; ++k) {
        // A slot mixed early goes out with the rate code stored at that moment, which may differ
        // from the current one.
        if (k < s_.slots_done) {
            cap_push(slot_cap_[k]);
            ring_push(s_.slot_out[k], s_.slot_code[k]);
        } else {
            s_.slot_out[k] = 0;
            s_.slot_code[k] = code;
            cap_push(CapSample{});
            ring_push(0, code);
        }
    }
    // The low-pass history predates the silence, so the filter has to start afresh afterwards.
    if (silent) lp_primed_ = false;
    s_.slots_done = 0;
    for (DirectFifo& f : s_.fifo) {
        // A timer step writes only from its own slot onward, so the slots before the next event's
        // first step must already hold the last sample.
        const int8_t last = f.slot_samples[n - 1];
        for (int8_t& x : f.slot_samples) x = last;
    }
}

// The silent events counted by run_due_events, as run_sample_event writes each: zeros tagged
// with the current rate in the output and empty capture records, the FIFOs' slots holding
// their last sample. Only the newest samples of a long silence fit the two rings.
void GbaAudio::write_owed_silence() {
    const uint64_t events = owed_events_;
    const uint64_t samples = events * samples_per_event();
    owed_events_ = 0;
    const uint8_t code = uint8_t((s_.soundbias >> 14) + 1);
    for (uint32_t k = 0; k < samples_per_event(); ++k) {
        s_.slot_out[k] = 0;
        s_.slot_code[k] = code;
    }
    // Positions count from ring_total_ as it was before the silence, so it may be advanced only
    // after this loop.
    for (uint64_t i = samples - std::min<uint64_t>(samples, kCaptureSize); i < samples; ++i)
        capture_[(ring_total_ + i) & (kCaptureSize - 1)] = CapSample{};
    for (uint64_t i = samples - std::min<uint64_t>(samples, kRingSize); i < samples; ++i) {
        const uint64_t at = (ring_write_ + i) & (kRingSize - 1);
        ring_[at] = 0;
        ring_codes_[at] = code;
    }
    // A full ring keeps all but one entry, dropping the oldest.
    const uint64_t queued = (ring_write_ - ring_read_) & (kRingSize - 1);
    ring_write_ = (ring_write_ + samples) & (kRingSize - 1);
    // Equal indexes mean an empty ring, hence the limit of kRingSize - 1 queued samples. The read
    // index is rebuilt backwards from the new write index, which drops the oldest samples on
    // overflow.
    ring_read_ = (ring_write_ - std::min<uint64_t>(queued + samples, kRingSize - 1)) & (kRingSize - 1);
    ring_total_ += samples;
    lp_primed_ = false;
    // A timer step since the last of these events has made the slots its own.
    if (events > owed_flat_) flatten_fifo_slots();
    // This counts the owed events whose slots timer_overflow has already flattened; with nothing
    // owed it restarts at 0.
    owed_flat_ = 0;
}

// A second call changes nothing, so one call stands for any number of owed silent events.
void GbaAudio::flatten_fifo_slots() {
    const uint32_t n = samples_per_event();
    for (DirectFifo& f : s_.fifo) {
        const int8_t last = f.slot_samples[n - 1];
        for (int8_t& x : f.slot_samples) x = last;
    }
}

void GbaAudio::sample_until_current_time() {
    const uint32_t n = samples_per_event();
    // Only slots whose time has fully passed are mixed, so a later change affects just the
    // remaining ones. At 256 cycles per sample and a phase of 600, slots 0 and 1 are due.
    const uint32_t due = std::min(n, s_.event_phase / s_.cycles_per_sample);
    for (; s_.slots_done < due; ++s_.slots_done) mix_slot(s_.slots_done);
}

void GbaAudio::mix_slot(uint32_t k) {
    if (k >= kMaxSlots) return;
    ChannelTap tap;
    int32_t mixed;
    if (shadow_renders()) {
        const DirectFifo& fa = s_.fifo[0];
        const DirectFifo& fb = s_.fifo[1];
        float left = 0.0f;
        float right = 0.0f;
        shadow_->render(view_, fa.slot_samples[k], fb.slot_samples[k], left, right, shadow_message_);
        if (!shadow_message_.empty()) {
            std::fprintf(stderr, "[audio] MP2K shadow DEGRADED: %s\n", shadow_message_.c_str());
            // The message is a member and would be printed again for the next slot if it were
            // kept.
            shadow_message_.clear();
        }
        ++rendered_;
        ++rendered_total_;
        if (shadow_->enabled && shadow_->state_valid && shadow_->verifier.live) {
            ++live_;
            // The tone channels still advance, but the FIFO samples stay out because the shadow's
            // output replaces them.
            const int32_t psg = mix_one_sample(k, false, &tap);
            const int32_t p = psg_low_pass(int16_t(psg));
            // FIFO A takes the shadow's right value and B its left. The factors 0.5 * 48 equal the
            // FIFO path's 24, so 0.125 weighs as much as a FIFO sample of 64.
            const float a = right * 512.0f * (s_.a_full ? 4.0f : 2.0f);
            const float b = left * 512.0f * (s_.b_full ? 4.0f : 2.0f);
            const float sum = ((s_.a_right ? a : 0.0f) + (s_.b_right ? b : 0.0f)) +
                              ((s_.a_left ? a : 0.0f) + (s_.b_left ? b : 0.0f));
            double scaled = std::trunc(double(sum * 0.5f * 48.0f));
            // Limiting the double first keeps the conversion to int64_t in range.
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
    // Past this point each call advances all four channels by one output sample, so a slot must be
    // mixed exactly once. With the master switch off they stand still.
    if (!s.master_enable) return 0;
    const audio_channels::SampleUnits u = audio_channels::units_for(s.cycles_per_sample);
    const int32_t o1 = audio_channels::step_tone(s.ch1, true, u);
    const int32_t o2 = audio_channels::step_tone(s.ch2, false, u);
    const int32_t o3 = audio_channels::step_wave(s.ch3, s.wave_ram, u);
    const int32_t o4 = audio_channels::step_noise(s.ch4, u);

    int32_t sum = 0;
    // The output is mono: a channel adds the same amount whether routed to one side or both. An
    // unrouted channel has still been stepped and keeps its timing.
    if (s.route[0] || s.route[1]) sum += o1;
    if (s.route[2] || s.route[3]) sum += o2;
    if (s.route[4] || s.route[5]) sum += o3;
    if (s.route[6] || s.route[7]) sum += o4;
    const int32_t divisor = kPsgDivisor[s.psg_ratio & 3];
    // With a sum of 30, both master volumes at 7 and ratio 1, this gives 30 * 14 / 14 / 2 = 15,
    // which becomes 9000 below. Divisor 0 is never divided by.
    const int32_t psg = divisor ? ((sum * (int32_t(s.master_left) + int32_t(s.master_right))) / 14) / divisor : 0;

    int64_t result = int64_t(psg) * 600;
    const uint32_t k = slot < kMaxSlots ? slot : kMaxSlots - 1;
    const int32_t sa = s.fifo[0].slot_samples[k];
    const int32_t sb = s.fifo[1].slot_samples[k];
    if (with_fifo) {
        const int32_t a = sa * (s.a_full ? 4 : 2);
        const int32_t b = sb * (s.b_full ? 4 : 2);
        // A FIFO counts once per side it is routed to: sample 100 at full volume on both sides
        // gives 800, then 19200.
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
    // The coefficients depend only on the output rate, so they are computed again only when it
    // changes. The history belongs to the old rate and is dropped with them.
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
        // The filter passes a constant input unchanged, so filling the history with the first
        // sample makes the first output equal to it and avoids a jump.
        lp_x1_ = lp_x2_ = lp_y1_ = lp_y2_ = fx;
        lp_primed_ = true;
    }
    const float y = lp_b0_ * fx + lp_b1_ * lp_x1_ + lp_b2_ * lp_x2_ - lp_a1_ * lp_y1_ - lp_a2_ * lp_y2_;
    lp_x2_ = lp_x1_;
    lp_x1_ = fx;
    lp_y2_ = lp_y1_;
    lp_y1_ = y;
    // Only the returned value is clamped; the history keeps the unclamped output.
    const float c = std::clamp(y, -32767.0f, 32767.0f);
    return int32_t(std::round(c));
}

} // namespace gba
