#pragma once
// The console's sound unit: two square tone channels (the first with sweep), the wave
// channel, the noise channel, the direct-sound FIFOs A and B, and a mono mixer. Output comes
// in 1024-cycle sample events of 2, 4, 8 or 16 samples (32,768 to 262,144 Hz) and goes into
// a ring tagged with a rate code per sample. The bus owns one; the I/O unit forwards register
// writes to offsets 0x60-0xAF and timer 0/1 overflows, and asks fifo_needs_dma before it runs
// a FIFO refill DMA itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gba/gba_audio_channels.h"
#include "gba/gba_schedule.h"
#include "gba/mp2k_driver.h"
#include "gba/mp2k_shadow.h"
#include "gba/snapshot_codec.h"

namespace gba {

class GbaAudio {
public:
    static constexpr uint32_t kEventCycles = 1024;
    static constexpr uint32_t kRingSize = 16384;
    static constexpr uint32_t kCaptureSize = 262144;
    static constexpr uint32_t kTraceSize = 1024;
    static constexpr uint32_t kMaxSlots = 16;
    static constexpr uint32_t kSnapshotBytes = 33126;

    using ToneChannel = gba::ToneChannel;
    using WaveChannel = gba::WaveChannel;
    using NoiseChannel = gba::NoiseChannel;

    struct DirectFifo {
        uint32_t words[8] = {};
        uint8_t write = 0;
        uint8_t read = 0;
        uint8_t count = 0;
        uint32_t current = 0;
        uint8_t bytes_left = 0;
        int8_t slot_samples[kMaxSlots] = {};
    };

    struct ChannelTap {
        int16_t ch1 = 0, ch2 = 0, ch3 = 0, ch4 = 0, fifo_a = 0, fifo_b = 0;
    };

    struct CapSample {
        int16_t mixed = 0, ch1 = 0, ch2 = 0, ch3 = 0, ch4 = 0, fifo_a = 0, fifo_b = 0;
    };

    struct FifoTraceEntry {
        uint64_t base = 0;
        uint32_t fifo = 0;
        uint32_t until = 0;
        uint32_t start = 0;
        uint32_t slots = 0;
        uint8_t count = 0;
        uint8_t remaining = 0;
        int8_t sample = 0;
    };

    struct FifoDebugState {
        uint8_t write = 0;
        uint8_t read = 0;
        uint8_t count = 0;
        uint32_t shift_word = 0;
        uint8_t bytes_remaining = 0;
        int8_t samples[kMaxSlots] = {};
    };

    // Everything the AUD0 payload restores except the output ring; kept in one record so a
    // load can be staged on a copy and committed only when it is whole and in range.
    struct Core {
        ToneChannel ch1;
        ToneChannel ch2;
        WaveChannel ch3;
        NoiseChannel ch4;
        uint8_t wave_ram[32] = {};
        uint8_t master_enable = 0;
        uint8_t master_left = 7;
        uint8_t master_right = 7;
        uint8_t route[8] = {};  // ch1 L, ch1 R, ch2 L, ch2 R, ch3 L, ch3 R, ch4 L, ch4 R
        uint8_t psg_ratio = 1;
        DirectFifo fifo[2];
        uint8_t a_left = 0, a_right = 0, a_timer = 0, a_full = 0;
        uint8_t b_left = 0, b_right = 0, b_timer = 0, b_full = 0;
        uint16_t soundbias = 0x200;
        uint32_t cycles_per_sample = 512;
        uint32_t event_phase = kEventCycles;
        int16_t slot_out[kMaxSlots] = {};
        uint8_t slot_code[kMaxSlots] = {};
        uint32_t slots_done = 0;
    };

    GbaAudio();
    ~GbaAudio();
    GbaAudio(const GbaAudio&) = delete;
    GbaAudio& operator=(const GbaAudio&) = delete;

    void reset();

    // ---- register side (offsets from the I/O base, 0x60..0xAF) -----------------------------
    void write_io8(uint32_t offset, uint8_t value);
    void write_io16(uint32_t offset, uint16_t value);
    void write_io32(uint32_t offset, uint32_t value);

    // Timer 0 or 1 overflowed once: the FIFOs that follow it play their next sample.
    void timer_overflow(int timer);
    // True when FIFO 0 (A) or 1 (B) holds 3 words or fewer.
    bool fifo_needs_dma(int fifo) const;

    // ---- timing -------------------------------------------------------------------------------
    void tick(uint32_t cycles) {
        s_.event_phase += cycles;
        if (s_.event_phase < kEventCycles) return;
        // A switched-off unit only counts the events it owes (run_due_events' first case),
        // here without the call: a game without sound passes one at nearly every line.
        if (!s_.master_enable && !shadow_renders() && s_.slots_done == 0) {
            owed_events_ += s_.event_phase / kEventCycles;
            s_.event_phase %= kEventCycles;
            return;
        }
        run_due_events();
    }
    uint32_t cycles_until_next_sample() const {
        return s_.event_phase >= kEventCycles ? 1 : kEventCycles - s_.event_phase;
    }
    // Where a device step must end for the sound unit: at the next sample event only while the
    // sound-driver shadow renders, since it reads guest memory the CPU writes without stepping
    // the devices first. Everything else an event reads (the unit's registers, the FIFOs'
    // samples from timer overflows) changes only between steps, so a step that runs past
    // several events (tick runs each in turn) makes the same sound as steps cut at each.
    static constexpr uint32_t kNoDeadline = 0xFFFFFFFFu;
    uint32_t cycles_until_deadline() const {
        return events_end_steps_ || shadow_renders() ? cycles_until_next_sample() : kNoDeadline;
    }
    // Every sample event ends a step again, as the shadow needs: for comparing the two.
    void set_events_end_steps(bool on) {
        events_end_steps_ = on;
        post_deadline();
    }
    // The console's schedule, where the unit keeps its deadline (none: a unit alone).
    void attach_schedule(EventSchedule* schedule) {
        schedule_ = schedule;
        post_deadline();
    }
    // Puts the deadline into the schedule afresh (after its event came, or whatever decides
    // whether there is one changed).
    void post_deadline() {
        if (schedule_) schedule_->post_in(DeviceEvent::kSound, cycles_until_deadline());
    }
    uint32_t cycles_until_next_sample_event() const { return cycles_until_next_sample(); }
    uint32_t samples_per_event() const;
    uint32_t cycles_per_sample() const { return s_.cycles_per_sample; }
    uint32_t rate_hz() const { return 32768u << ((s_.soundbias >> 14) & 3); }

    // ---- output side ----------------------------------------------------------------------------
    // Samples of one rate only; rate_hz is set when something is returned.
    uint64_t drain_sample_block(int16_t* dst, uint64_t max, uint32_t& rate_hz);
    uint64_t drain_samples(int16_t* dst, uint64_t max);
    uint64_t query_capture(uint64_t start, uint64_t max, CapSample* out, uint64_t& first) const;
    void ring_push(int16_t sample, uint8_t rate_code);
    void cap_push(const CapSample& record);
    uint64_t total_samples() const {
        settle();
        return ring_total_;
    }
    uint64_t queued_samples() const {
        settle();
        return (ring_write_ - ring_read_) & (kRingSize - 1);
    }

    // ---- debug side -------------------------------------------------------------------------
    FifoDebugState debug_fifo_state(int fifo) const;
    bool debug_fifo_trace_enabled() const { return fifo_trace_; }
    void set_fifo_trace(bool on) { fifo_trace_ = on; }
    FifoTraceEntry debug_trace_entry(uint32_t i) const;
    uint32_t debug_trace_count() const { return trace_count_; }
    const Core& core() const {
        settle();
        return s_;
    }

    // ---- snapshot ("AUD0") ----------------------------------------------------------------------
    void serialize(tolvane::debug::SnapshotWriter& w) const;
    // A payload that is short or holds out-of-range values clears r.ok and changes nothing.
    void deserialize(tolvane::debug::SnapshotReader& r);

    // ---- sound-driver shadow ------------------------------------------------------------------
    // Arms the shadow when the image has driver sites and `forced` (the switch) or, without
    // it, `default_on` (the configuration) says so.
    void configure_shadow(const std::vector<Mp2kSig>& sites, const uint8_t* rom, uint64_t rom_size,
                          const uint8_t* ewram, uint64_t ewram_size, const uint8_t* iwram,
                          uint64_t iwram_size, bool default_on, std::optional<bool> forced = std::nullopt);
    void set_shadow_enabled(bool on);
    bool shadow_armed() const { return armed_ != 0; }
    uint64_t shadow_hook_pcs(uint32_t* out, uint64_t max) const;
    void shadow_driver_tick(uint32_t pc, bool thumb);
    void log_shadow_summary(const char* tag) const;
    const MemView& shadow_view() const { return view_; }
    const Mp2kShadow& shadow() const { return *shadow_; }
    uint64_t shadow_rendered_total() const { return rendered_total_; }
    uint64_t shadow_live_samples() const { return live_; }

    // ---- pieces of an event, exposed for tests --------------------------------------------------
    int32_t mix_one_sample(uint32_t slot, bool with_fifo, ChannelTap* tap);
    void mix_slot(uint32_t slot);
    void run_sample_event();
    int32_t psg_low_pass(int16_t x);

private:
    bool shadow_renders() const { return armed_ && s_.cycles_per_sample == 256; }
    // Out of line, so a device step that reaches no sample event stays small.
    [[gnu::noinline]] void run_due_events();
    void sample_until_current_time();
    // Sample events of a switched-off unit come out all alike, so they are only counted as
    // they fall due and written out together before anything reads the output or the
    // unit's state, or changes what an event would make. Callers that only look see the
    // same unit as if each had been written at its time (the unit is never a const object).
    void settle() const {
        if (owed_events_) const_cast<GbaAudio*>(this)->write_owed_silence();
    }
    [[gnu::noinline]] void write_owed_silence();
    // The end of a silent event: each FIFO's slots hold its last sample.
    void flatten_fifo_slots();
    void update_soundbias(uint16_t value);
    static void fifo_reset(DirectFifo& f);
    static void fifo_clear_queue(DirectFifo& f);
    static void fifo_push_word(DirectFifo& f, uint32_t value);
    void fifo_timer_step(DirectFifo& f, int fifo);
    void trace_append(const FifoTraceEntry& e);

    Core s_;
    CapSample slot_cap_[kMaxSlots] = {};

    std::unique_ptr<int16_t[]> ring_;
    std::unique_ptr<uint8_t[]> ring_codes_;
    uint64_t ring_write_ = 0;
    uint64_t ring_read_ = 0;
    uint64_t ring_total_ = 0;
    std::unique_ptr<CapSample[]> capture_;
    std::unique_ptr<FifoTraceEntry[]> trace_;
    uint32_t trace_write_ = 0;
    uint32_t trace_count_ = 0;
    bool fifo_trace_ = false;

    // PSG low-pass used on the shadow path.
    int32_t lp_rate_ = 0;
    float lp_b0_ = 0, lp_b1_ = 0, lp_b2_ = 0, lp_a1_ = 0, lp_a2_ = 0;
    float lp_x1_ = 0, lp_x2_ = 0, lp_y1_ = 0, lp_y2_ = 0;
    bool lp_primed_ = false;

    std::unique_ptr<Mp2kShadow> shadow_;
    std::vector<Mp2kSig> sites_;
    MemView view_;
    uint8_t armed_ = 0;
    bool events_end_steps_ = false;
    EventSchedule* schedule_ = nullptr;
    uint64_t owed_events_ = 0;
    // Of the owed events, how many have left their mark on the FIFOs' slots already.
    uint64_t owed_flat_ = 0;
    uint64_t rendered_ = 0;
    uint64_t rendered_total_ = 0;
    uint64_t live_ = 0;
    std::string shadow_message_;
};

} // namespace gba
