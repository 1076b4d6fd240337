// The sound unit's register side, output ring, snapshot and sound-driver shadow; its tone
// channels, FIFOs and mixer have files of their own.
#include "gba/gba_audio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gba/gba_audio_channels.h"

namespace gba {
namespace {

// Masking stands in for a modulo, so both sizes must stay powers of two.
constexpr uint64_t kRingMask = GbaAudio::kRingSize - 1;
constexpr uint64_t kCaptureMask = GbaAudio::kCaptureSize - 1;

} // namespace

GbaAudio::GbaAudio()
    : ring_(new int16_t[kRingSize]()),
      ring_codes_(new uint8_t[kRingSize]()),
      capture_(new CapSample[kCaptureSize]()),
      shadow_(std::make_unique<Mp2kShadow>()) {
    reset();
}

GbaAudio::~GbaAudio() = default;

// Returns the unit to its power-on values and empties the output ring. The capture ring is not
// wiped: with ring_total_ at zero, query_capture finds no record in it. The shadow's arming and
// sites are left alone.
void GbaAudio::reset() {
    Core fresh;
    fresh.ch1.duty = 2;
    fresh.ch1.length = 64;
    fresh.ch2.duty = 2;
    fresh.ch2.length = 64;
    fresh.ch3.length = 256;
    fresh.ch4.length = 64;
    // All 15 bits set; a shift register holding zero would only ever shift out zeros.
    fresh.ch4.lfsr = 0x7FFF;
    s_ = fresh;
    ring_write_ = ring_read_ = ring_total_ = 0;
    owed_events_ = 0;
    owed_flat_ = 0;
    std::memset(ring_.get(), 0, sizeof(int16_t) * kRingSize);
    trace_write_ = 0;
    trace_count_ = 0;
    post_deadline();
}

// ---- register side -------------------------------------------------------------------------

void GbaAudio::write_io8(uint32_t offset, uint8_t v) {
    // Comes before any access to s_, as in the other register, output and snapshot methods.
    settle();
    Core& s = s_;
    // The direct-sound control bytes are finished here and return before the sampling step that
    // the registers below go through.
    switch (offset) {
    case 0x82:
        s.psg_ratio = v & 3;
        s.a_full = (v >> 2) & 1;
        s.b_full = (v >> 3) & 1;
        return;
    case 0x83:
        // The low nibble belongs to FIFO A and the high one to B: right, left, timer, clear. The
        // value 0x0B routes A to both sides on timer 0 and empties its queue. The clear bit is an
        // action and is not stored.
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
    // Wider writes arrive split into bytes and also touch offsets without a register, such as
    // 0x61. Those must end here, without causing any samples to be made.
    const bool listed = offset == 0x60 || offset == 0x62 || offset == 0x63 || offset == 0x64 || offset == 0x65 ||
                        offset == 0x68 || offset == 0x69 || offset == 0x6C || offset == 0x6D || offset == 0x70 ||
                        offset == 0x72 || offset == 0x73 || offset == 0x74 || offset == 0x75 || offset == 0x78 ||
                        offset == 0x79 || offset == 0x7C || offset == 0x7D || offset == 0x80 || offset == 0x81 ||
                        offset == 0x84 || offset == 0x88 || offset == 0x89 || (offset >= 0x90 && offset <= 0x9F);
    if (!listed) return;
    // Slots already due are made with the settings they were due under.
    sample_until_current_time();
    // The register holds how much of the length is already used up: 0 gives the full 64 and 63
    // gives 1. The value 0xBF means duty 2, length 1.
    auto duty_length = [](ToneChannel& c, uint8_t b) {
        c.length = uint8_t(64 - (b & 0x3F));
        c.duty = uint8_t(b >> 6);
    };
    // The value 0xF3 means initial volume 15, falling, step 3.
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
        // The upper three of the eleven frequency bits share this byte with the length flag and
        // the trigger. The trigger comes last so that it starts the channel with the values from
        // this same write.
        s.ch1.frequency = uint16_t((s.ch1.frequency & 0xFF) | ((v & 7) << 8));
        s.ch1.length_enable = (v >> 6) & 1;
        if (v & 0x80) audio_channels::trigger_tone(s.ch1, true);
        break;
    case 0x68: duty_length(s.ch2, v); break;
    case 0x69: envelope(v, s.ch2.env_step, s.ch2.env_increase, s.ch2.env_initial); break;
    case 0x6C: s.ch2.frequency = uint16_t((s.ch2.frequency & 0x700) | v); break;
    case 0x6D:
        s.ch2.frequency = uint16_t((s.ch2.frequency & 0xFF) | ((v & 7) << 8));
        s.ch2.length_enable = (v >> 6) & 1;
        if (v & 0x80) audio_channels::trigger_tone(s.ch2, false);
        break;
    case 0x70:
        s.ch3.two_bank = (v >> 5) & 1;
        s.ch3.bank = (v >> 6) & 1;
        s.ch3.dac = (v >> 7) & 1;
        // Switching the DAC off stops the channel, but switching it on does not start it again;
        // that takes a trigger through 0x75.
        if (!s.ch3.dac) s.ch3.playing = 0;
        break;
    // All eight bits count here, so a zero gives 256, which needs the wider type.
    case 0x72: s.ch3.length = uint16_t(256 - v); break;
    case 0x73:
        s.ch3.volume_code = (v >> 5) & 3;
        s.ch3.force75 = (v >> 7) & 1;
        break;
    case 0x74: s.ch3.frequency = uint16_t((s.ch3.frequency & 0x700) | v); break;
    case 0x75:
        s.ch3.frequency = uint16_t((s.ch3.frequency & 0xFF) | ((v & 7) << 8));
        s.ch3.length_enable = (v >> 6) & 1;
        if (v & 0x80) audio_channels::trigger_wave(s.ch3);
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
        if (v & 0x80) audio_channels::trigger_noise(s.ch4);
        break;
    case 0x80:
        s.master_right = v & 7;
        s.master_left = (v >> 4) & 7;
        break;
    case 0x81:
        // Even indexes are left and odd ones right, two for each channel, while the register keeps
        // all the right bits in its low nibble. The snapshot stores the array in index order.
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
        // Only the playing flags fall. The channels' settings stay as they are, and setting the
        // bit again restarts nothing: each channel needs a new trigger.
        if (!s.master_enable) s.ch1.playing = s.ch2.playing = s.ch3.playing = s.ch4.playing = 0;
        break;
    // Either half goes through update_soundbias, so the sample period never disagrees with the
    // register.
    case 0x88: update_soundbias(uint16_t((s.soundbias & 0xFF00) | v)); break;
    case 0x89: update_soundbias(uint16_t((s.soundbias & 0x00FF) | (v << 8))); break;
    default:
        // Wave RAM: the CPU sees the bank that is not playing.
        s.ch3.bank ? void(s.wave_ram[offset - 0x90] = v) : void(s.wave_ram[16 + offset - 0x90] = v);
        break;
    }
}

void GbaAudio::write_io16(uint32_t offset, uint16_t value) {
    // The low byte must go first. Writing 0x87D6 to 0x64 stores 0xD6, then 0x87 completes the
    // frequency as 0x7D6 and triggers the tone; in the other order the trigger would see the old
    // low bits.
    write_io8(offset, uint8_t(value & 0xFF));
    write_io8(offset + 1, uint8_t(value >> 8));
}

void GbaAudio::write_io32(uint32_t offset, uint32_t value) {
    settle();
    // A FIFO takes a whole word at a time, and this is the one path that queues it: write_io8 does
    // not list 0xA0 or 0xA4. Any other word is split into four bytes, lowest first.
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
    // The top two bits choose the output rate: 0 gives 512 cycles per sample (32768 Hz at 16777216
    // cycles per second) and 3 gives 64 (262144 Hz). deserialize refuses a snapshot that breaks
    // this relation.
    s_.cycles_per_sample = 512u >> (value >> 14);
    post_deadline();
}

// ---- output side -------------------------------------------------------------------------------

void GbaAudio::ring_push(int16_t sample, uint8_t rate_code) {
    settle();
    ring_[ring_write_] = sample;
    ring_codes_[ring_write_] = rate_code;
    ring_write_ = (ring_write_ + 1) & kRingMask;
    // Equal indexes mean an empty ring, so a full one has to give up a sample. If the write index
    // moves on to 8 while the read index is 8, reading resumes at 9. The ring therefore holds at
    // most kRingSize - 1 samples.
    if (ring_write_ == ring_read_) ring_read_ = (ring_write_ + 1) & kRingMask;  // drop the oldest
    // Counts every sample ever pushed, dropped ones included, and so numbers the samples for the
    // capture ring.
    ++ring_total_;
}

void GbaAudio::cap_push(const CapSample& record) {
    settle();
    // The record is filed under the number of the next sample to be pushed, so it has to be stored
    // before the ring_push of its own sample, which advances the count.
    capture_[ring_total_ & kCaptureMask] = record;
}

uint64_t GbaAudio::drain_sample_block(int16_t* dst, uint64_t max, uint32_t& rate_hz) {
    // Leading samples with rate code 0 are thrown away first. deserialize gives that code to the
    // whole ring, so restored samples are not handed out here.
    settle();
    while (ring_read_ != ring_write_ && ring_codes_[ring_read_] == 0) ring_read_ = (ring_read_ + 1) & kRingMask;
    // On this return rate_hz keeps whatever the caller had in it.
    if (ring_read_ == ring_write_ || max == 0 || !dst) return 0;
    const uint8_t code = ring_codes_[ring_read_];
    // Codes 1 to 4 give 32768, 65536, 131072 and 262144 Hz, and higher codes are treated as 4. The
    // skipping loop above has ruled out 0, which would make the shift count negative.
    rate_hz = 32768u << (std::min<uint8_t>(code, 4) - 1);
    uint64_t n = 0;
    // One block holds one rate. It ends where the code changes, and the caller gets the rest by
    // calling again.
    while (n < max && ring_read_ != ring_write_ && ring_codes_[ring_read_] == code) {
        dst[n++] = ring_[ring_read_];
        ring_read_ = (ring_read_ + 1) & kRingMask;
    }
    return n;
}

// Pays no heed to rate codes: one call can return samples of different rates, and those restored
// from a snapshot as well.
uint64_t GbaAudio::drain_samples(int16_t* dst, uint64_t max) {
    settle();
    if (!dst) return 0;
    uint64_t n = 0;
    while (n < max && ring_read_ != ring_write_) {
        dst[n++] = ring_[ring_read_];
        ring_read_ = (ring_read_ + 1) & kRingMask;
    }
    return n;
}

uint64_t GbaAudio::query_capture(uint64_t start, uint64_t max, CapSample* out, uint64_t& first) const {
    settle();
    first = start;
    if (max == 0 || !out) return 0;
    // Older records have been overwritten. With kCaptureSize + 10 samples pushed, the oldest left
    // is number 10, so a request from 3 is answered from 10 and first tells the caller so. Reading
    // removes nothing, so a range can be asked for again.
    const uint64_t oldest = ring_total_ > kCaptureSize ? ring_total_ - kCaptureSize : 0;
    first = std::max(start, oldest);
    if (first >= ring_total_) return 0;
    const uint64_t n = std::min<uint64_t>(max, ring_total_ - first);
    for (uint64_t i = 0; i < n; ++i) out[i] = capture_[(first + i) & kCaptureMask];
    return n;
}

// ---- snapshot --------------------------------------------------------------------------------

namespace {

using tolvane::debug::SnapshotReader;
using tolvane::debug::SnapshotWriter;

// Filler that keeps the wider fields at aligned offsets. Each pad in the writers needs a skip of
// the same size in the readers, or all later fields shift.
void pad(SnapshotWriter& w, int n) {
    for (int i = 0; i < n; ++i) w.u8(0);
}
void skip(SnapshotReader& r, int n) {
    for (int i = 0; i < n; ++i) r.u8();
}

// A tone takes 28 bytes, and the sweep part adds 8 more. The flag must be the same here and in
// get_tone for a given channel.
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

// Mirrors put_tone field by field. Values are taken as they come; tone_in_range judges them once
// everything has been read.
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
    // The sign survives as a bit pattern: -1 is written as 255 and get_fifo casts it back.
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

// The bounds are those a register write can produce. A length of 64 is valid, since a zero in the
// register means the full length. For channel 2 the sweep fields are not in the snapshot, so the
// test sees the values already held.
bool tone_in_range(const GbaAudio::ToneChannel& c) {
    return c.duty <= 3 && c.duty_step <= 7 && c.frequency <= 2047 && c.length <= 64 && c.env_initial <= 15 &&
           c.volume <= 15 && c.env_step <= 7 && c.sweep_shift <= 7 && c.sweep_time <= 7;
}

// Brings any nonzero byte to 1, so that restored flags have the same form as those set by register
// writes.
uint8_t bit(uint8_t v) { return v ? 1 : 0; }

} // namespace

// The order and widths here are the format, and deserialize must follow any change to them. The
// rate codes, the capture ring and the shadow's state are not part of it.
void GbaAudio::serialize(tolvane::debug::SnapshotWriter& w) const {
    settle();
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
    // Written ahead of the samples so that a reader built with another ring size can refuse the
    // data.
    w.u32(kRingSize);
    // The whole ring goes out, including samples already drained, so the indexes that follow stay
    // meaningful.
    for (uint32_t i = 0; i < kRingSize; ++i) w.u16(uint16_t(ring_[i]));
    w.u64(ring_write_);
    w.u64(ring_read_);
    w.u64(ring_total_);
    for (int16_t x : s.slot_out) w.u16(uint16_t(x));
    w.u32(s.slots_done);
}

void GbaAudio::deserialize(tolvane::debug::SnapshotReader& r) {
    settle();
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
    // Checked before the samples are read, because the position of everything after them depends
    // on this length.
    if (!r.ok || ring_len != kRingSize) {
        r.ok = false;
        return;
    }
    // The ring is staged apart from s_, since the range checks come only after it has been read.
    std::vector<int16_t> samples(kRingSize);
    for (int16_t& x : samples) x = int16_t(r.u16());
    const uint64_t write = r.u64();
    const uint64_t read = r.u64();
    const uint64_t total = r.u64();
    for (int16_t& x : n.slot_out) x = int16_t(r.u16());
    n.slots_done = r.u32();

    bool good = r.ok;
    // The drains index the ring with these values directly and mask only when advancing, so an
    // index out of range must not get through.
    good = good && write < kRingSize && read < kRingSize;
    good = good && tone_in_range(n.ch1) && tone_in_range(n.ch2);
    good = good && c3.volume_code <= 3 && c3.position <= 63 && c3.frequency <= 2047;
    good = good && c4.divisor <= 7 && c4.shift <= 15 && c4.lfsr <= 0x7FFF && c4.length <= 64 &&
           c4.env_initial <= 15 && c4.volume <= 15 && c4.env_step <= 7;
    good = good && n.psg_ratio <= 3;
    for (const DirectFifo& f : n.fifo) good = good && f.write <= 7 && f.read <= 7 && f.count <= 8 && f.bytes_left <= 4;
    // Both values are stored although one follows from the other. A soundbias of 0x4200 has top
    // bits 1 and so demands 256 cycles.
    good = good && n.cycles_per_sample == (512u >> (n.soundbias >> 14));
    good = good && n.event_phase <= kEventCycles && n.slots_done <= kMaxSlots;
    if (!good) {
        // The reader's flag is how the caller learns of the refusal; the live state and the ring
        // are still as they were.
        r.ok = false;
        return;
    }
    // Rate codes are not saved: whatever was queued or made before the save is never played.
    std::memset(n.slot_code, 0, sizeof n.slot_code);
    // From here on nothing can be refused, so the state, the ring and its indexes are replaced
    // together.
    s_ = n;
    std::memcpy(ring_.get(), samples.data(), sizeof(int16_t) * kRingSize);
    std::memset(ring_codes_.get(), 0, kRingSize);
    ring_write_ = write;
    ring_read_ = read;
    ring_total_ = total;
    // Called once the restored values are in place, as after a reset or a soundbias change.
    post_deadline();
}

// ---- sound-driver shadow ---------------------------------------------------------------------

void GbaAudio::configure_shadow(const std::vector<Mp2kSig>& sites, const uint8_t* rom, uint64_t rom_size,
                                const uint8_t* ewram, uint64_t ewram_size, const uint8_t* iwram,
                                uint64_t iwram_size, bool default_on, std::optional<bool> forced) {
    settle();
    // The view keeps these pointers and copies no memory, so the blocks must outlive their use by
    // the shadow. A null block gets size 0, whatever size was passed.
    view_.rom = rom;
    view_.rom_size = rom ? rom_size : 0;
    view_.ewram = ewram;
    view_.ewram_size = ewram ? ewram_size : 0;
    view_.iwram = iwram;
    view_.iwram_size = iwram ? iwram_size : 0;
    sites_ = sites;
    shadow_->init(sites_);
    rendered_ = 0;
    // A forced value, on or off, wins over the default, but without a known driver site the shadow
    // stays disarmed either way.
    armed_ = forced.value_or(default_on) && !sites_.empty() ? 1 : 0;
    // Reported only when the shadow was wanted and a ROM is present; running without a cartridge
    // image is no cause for a message.
    if (forced.value_or(default_on) && sites_.empty() && rom && rom_size) {
        std::fprintf(stderr, "[audio] MP2K shadow mixer not armed: no sound driver literal pool found (the code-shape "
                             "pass is not available in this build)\n");
    }
    if (armed_) {
        std::fprintf(stderr,
                     "[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
    }
    post_deadline();
}

void GbaAudio::set_shadow_enabled(bool on) {
    settle();
    // Without sites there is nothing to hook, and asking for the present setting must not throw
    // away a running shadow.
    if (sites_.empty() || on == (armed_ != 0)) return;
    if (on) {
        // Switching on starts from a new object, so strikes, gain and probation from the earlier
        // stretch are forgotten. Switching off leaves the old object and its counters in place.
        shadow_ = std::make_unique<Mp2kShadow>();
        shadow_->init(sites_);
        rendered_ = 0;
    }
    armed_ = on ? 1 : 0;
    post_deadline();
    std::fprintf(stderr, "[audio] MP2K shadow mixer %s by the player\n", on ? "ARMED" : "off");
}

uint64_t GbaAudio::shadow_hook_pcs(uint32_t* out, uint64_t max) const {
    if (sites_.empty() || !out) return 0;
    const uint64_t n = std::min<uint64_t>(max, sites_.size());
    // Bit 0 marks a Thumb routine and is not part of the address: 0x08001235 is reported as
    // 0x08001234. The result is the number written, which max may cut short of the number of
    // sites.
    for (uint64_t i = 0; i < n; ++i) out[i] = sites_[i].routine & ~1u;
    return n;
}

void GbaAudio::shadow_driver_tick(uint32_t pc, bool thumb) {
    if (!shadow_renders()) return;
    // Puts the Thumb bit back, so the shadow receives the address in the form the sites use.
    shadow_->frame_hook(view_, rendered_, pc | (thumb ? 1u : 0u));
}

void GbaAudio::log_shadow_summary(const char* tag) const {
    // With nothing rendered there is no share to report, and the percentage below would divide by
    // zero.
    if (sites_.empty() || rendered_total_ == 0) return;
    // The seconds are worked out from the present rate: at 512 cycles per sample, 327680 rendered
    // samples are 10.0 s. If the rate changed during the run, the figure is only an approximation.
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
