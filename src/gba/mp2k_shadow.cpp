/*
 * Plays the driver's voices a second time in floating point, alongside the driver itself. After
 * init, frame_hook runs once per driver tick, reads the channel records and works out the gain
 * each voice has now and the one it should reach by the next tick. render then produces one stereo
 * sample per call, gliding between those gains. It also builds a coarser mix resembling the
 * driver's own output, which feeds the reverb ring and is compared with the FIFO bytes by the
 * verifier. That verdict can change how note_on places the start of later notes.
 */
#include "gba/mp2k_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/bytes.h"

namespace gba {

namespace {

// Signed steps for DPCM nibbles: 0 to 7 rise by squares, 8 to 15 fall.
constexpr int8_t kDpcmLut[16] = {0, 1, 4, 9, 16, 25, 36, 49, -64, -49, -36, -25, -16, -9, -4, -1};

constexpr auto& rd32 = tolvane::load_le32;

bool in_work_ram(uint32_t addr) {
    const uint32_t top = addr >> 24;
    return top == 2 || top == 3;
}

} // namespace

// Each slot holds two floats, right then left.
Mp2kShadow::Mp2kShadow() : reverb_ring(size_t(kReverbLen) * 2, 0.0f) {}

void Mp2kShadow::init(const std::vector<Mp2kSig>& sites) {
    site_count = uint8_t(std::min<size_t>(4, sites.size()));
    for (uint32_t i = 0; i < site_count; ++i) {
        const uint32_t r = sites[i].routine;
        // Bit 0 stays set for Thumb; an ARM address is cut to a word boundary.
        hooks[i] = (r & 1) ? r : (r & ~3u);
    }
    enabled = 1;
}

// Leaves active and the smoothed gains alone, so render fades the voice out instead of cutting it
// with a click.
void Mp2kShadow::release(Voice& v) {
    v.releasing = 1;
    v.cur_r = v.cur_l = 0;
    v.tgt_r = v.tgt_l = 0;
}

void Mp2kShadow::frame_hook(const MemView& view, uint64_t rendered, uint32_t pc_thumb) {
    if (!enabled || site_count == 0) return;
    ++driver_ticks;
    if (site_count != 1) {
        hooks[0] = pc_thumb;  // the first site seen running is the one kept
        site_count = 1;
    }
    const uint64_t d = rendered - count_at_last_tick;
    // Calls less than 64 samples apart count as one tick and do not restart the glide. The clamp
    // keeps a long pause, say 50,000 samples, from stretching it beyond 8,192.
    if (d >= 64) {
        count_at_last_tick = rendered;
        samples_since_tick = 0;
        samples_per_tick = uint32_t(std::clamp<uint64_t>(d, 256, 8192));
    }

    const uint8_t* info = nullptr;
    uint32_t p = 0;
    uint32_t ident = 0;
    if (view.iwram && view.iwram_size >= 0x7FF4) p = rd32(view.iwram + 0x7FF0);
    if (p && in_work_ram(p) && view.u32(p, ident) && ident == kSoundInfoIdentLive) info = view.slice(p, 80);
    const uint32_t pcm_per_frame = info ? rd32(info + 16) : 0;
    const uint32_t pcm_freq = info ? rd32(info + 20) : 0;
    // A zero frequency must also stop here, because pcm_ratio divides by it.
    if (!info || pcm_per_frame == 0 || pcm_freq == 0) {
        ++stale_ticks;  // the driver is busy or not set up: keep the voices as they are
        return;
    }
    state_valid = 1;
    reverb = info[5] & 0x7F;
    dma_period = uint8_t(std::clamp<uint32_t>(info[11], 1, 16));
    // Output samples per driver PCM sample: 4.0 at 16,384 Hz.
    pcm_ratio = 65536.0 / double(pcm_freq);
    // Ranges from 1 to 16, so after the shift by 4 in gain a full master leaves the envelope
    // unchanged.
    const uint32_t master = (info[7] & 15u) + 1;
    const uint32_t n = std::clamp<uint32_t>(info[6], 1, kVoices);

    for (uint32_t c = 0; c < kVoices; ++c) {
        Voice& v = voices[c];
        if (c >= n) {
            v.active = 0;
            continue;
        }
        const uint32_t rec_addr = p + 80 + 64 * c;
        const uint8_t* rec = in_work_ram(rec_addr) ? view.slice(rec_addr, 40) : nullptr;
        if (!rec) {
            v.active = 0;
            continue;
        }
        const uint8_t status = rec[0];
        const uint8_t type = rec[1];
        if ((status & 0xC7) == 0) {
            if (v.active) {
                release(v);
            } else {
                v.active = 0;
            }
            continue;
        }
        if (type & 7) {
            v.active = 0;
            continue;
        }
        if (type & 0x10) {
            v.active = 0;
            ++unsupported_waves;
            continue;
        }
        // a is added per tick while rising, dc and r are multipliers over 256 while falling, and s
        // and ev are the floors of those two falls. e is the current envelope.
        const uint32_t a = rec[4], dc = rec[5], s = rec[6], r = rec[7], e = rec[9], ev = rec[12], el = rec[13];
        uint32_t K = 0, M = 0;
        bool stop = false;
        // K is the envelope for this tick and M the one predicted for the next. The order of tests
        // matters: a start flag outranks the rest, and start together with 0x40 means silence. A
        // start with a = 100 gives K = 100 and M = 200.
        if (status & 0x80) {
            if (status & 0x40) {
                stop = true;
            } else if (!note_on(v, view, type, rd32(rec + 24), rd32(rec + 36))) {
                ++unsupported_waves;
                stop = true;
            } else if (a == 255) {
                K = 255;
                M = std::max((dc * 255) >> 8, s);
            } else {
                K = a;
                M = std::min(2 * a, 255u);
            }
        } else if (status & 0x04) {
            if (el < 2) {
                stop = true;
            } else {
                K = M = e;
            }
        } else if (status & 0x40) {
            // With e = 128, r = 200 and ev = 0, P is 100 and M is 78. Once P no longer exceeds a
            // nonzero ev, the level holds at ev.
            const uint32_t P = (e * r) >> 8;
            if (ev < P) {
                K = P;
                M = std::max((r * P) >> 8, ev);
            } else if (ev == 0) {
                stop = true;
            } else {
                K = M = ev;
            }
        } else if ((status & 3) == 3) {
            const uint32_t O = a + e;
            if (O < 255) {
                K = O;
                M = std::min(a + O, 255u);
            } else {
                K = 255;
                M = std::max((dc * 255) >> 8, s);
            }
        } else if ((status & 3) == 2) {
            // With dc = 240, e = 200 and s = 180, K is 187 and M would be 175 but stops at 180.
            const uint32_t O = (dc * e) >> 8;
            if (s < O) {
                K = O & 0xFF;
                M = std::max((dc * O) >> 8, s);
            } else if (s == 0) {
                if (ev == 0) {
                    stop = true;
                } else {
                    K = M = ev;
                }
            } else {
                K = M = s;
            }
        } else {
            K = M = e;
        }
        if (stop) {
            if (v.active) release(v);
            continue;
        }
        const uint32_t R = rec[2], L = rec[3];
        // The integer shifts come first, so low bits are dropped before scaling: master 16, env
        // 255 and side 127 give 126 / 256.
        auto gain = [&](uint32_t env, uint32_t side) { return float((((master * env) >> 4) * side) >> 8) / 256.0f; };
        v.releasing = 0;
        v.cur_r = gain(K, R);
        v.cur_l = gain(K, L);
        v.tgt_r = gain(M, R);
        v.tgt_l = gain(M, L);
        v.active = 1;
        // Source samples per output sample; a type with bit 0x08 ignores the record's own
        // frequency and advances one source sample per PCM sample.
        v.step = (type & 0x08) ? double(pcm_freq) / 65536.0 : double(rd32(rec + 32)) / 65536.0;
    }
}

// Every check comes before the first write to v, so a refused start leaves the old wave intact for
// the fade-out.
bool Mp2kShadow::note_on(Voice& v, const MemView& view, uint8_t type, uint32_t count, uint32_t wave) {
    const uint8_t* hdr = view.slice(wave, 16);
    if (!hdr) return false;
    const uint32_t size = rd32(hdr + 12);
    const uint32_t loop = rd32(hdr + 8);
    if (size == 0 || size > 0x1000000 || size < loop) return false;
    const uint32_t data = wave + 16;
    const bool compressed = (type & 0x20) != 0;
    // Each 64 samples pack into 33 bytes, rounded up for a partial block: 100 samples need 52
    // bytes.
    const uint32_t bytes = compressed ? (size * 33 + 63) >> 6 : size;
    if (!view.slice(data, bytes)) return false;
    const uint32_t top = data >> 24;
    if (top >= 8 && top <= 13 && !(wave >= 0x07FFFFF0u && wave <= 0x0DFFFFEFu)) return false;
    v.data = data;
    v.size = size;
    v.loop_start = loop;
    v.looping = (uint32_t(hdr[2]) | uint32_t(hdr[3]) << 8) > 0x3FFF ? 1 : 0;
    v.compressed = compressed ? 1 : 0;
    // The decoded block belongs to the previous wave and must not be reused.
    v.cached_block = -1;
    v.position = start_mode == 1 ? double(std::min(count, size)) : 0.0;
    return true;
}

float Mp2kShadow::fetch(Voice& v, const MemView& view, uint32_t index) {
    if (!v.compressed) {
        uint8_t b = 0;
        return view.u8(v.data + index, b) ? float(int8_t(b)) : 0.0f;
    }
    const int32_t block = int32_t(index / 64);
    // Each sample is a delta from the one before, so a block is decoded whole from its raw first
    // byte and cached for the reads that follow.
    if (block != v.cached_block) {
        const uint8_t* src = view.slice(v.data + 33u * uint32_t(block), 33);
        if (!src) return 0.0f;
        int8_t cur = int8_t(src[0]);
        v.block[0] = cur;
        for (uint32_t k = 1; k < 64; ++k) {
            // Sample 1 uses the low nibble of src[1], then samples 2 and 3 the high and low
            // nibbles of src[2]; the high nibble of src[1] goes unused.
            const uint8_t byte = src[(k >> 1) + 1];
            const uint8_t nib = (k & 1) ? (byte & 0xF) : (byte >> 4);
            // Wraps in 8 bits instead of saturating: 120 + 16 becomes -120.
            cur = int8_t(uint8_t(uint8_t(cur) + uint8_t(kDpcmLut[nib])));
            v.block[k] = cur;
        }
        v.cached_block = block;
    }
    return float(v.block[index & 63]);
}

float Mp2kShadow::sample_voice(Voice& v, const MemView& view) {
    if (v.position >= double(v.size)) {
        if (!v.looping || v.loop_start >= v.size) return 0.0f;
        // Keeps the overshoot, so pitch stays exact across the loop: with size 100 and loop start
        // 40, position 103.5 becomes 43.5.
        v.position = double(v.loop_start) + std::fmod(v.position - double(v.loop_start), double(v.size - v.loop_start));
    }
    const uint32_t i = uint32_t(v.position);
    const float s0 = fetch(v, view, i);
    uint32_t j = i + 1;
    // The last sample blends into the loop start, or into itself when the wave does not loop.
    if (j >= v.size) j = v.looping ? v.loop_start : i;
    const float s1 = fetch(v, view, j);
    const double before = v.position;
    v.position += v.step;
    return float((s0 + (s1 - s0) * (before - double(i))) / 128.0);
}

void Mp2kShadow::render(const MemView& view, int8_t fifo_a, int8_t fifo_b, float& left, float& right,
                        std::string& message) {
    message.clear();
    const uint32_t c = samples_since_tick;
    // Saturates, since wrapping to 0 would restart the glide.
    if (samples_since_tick != 0xFFFFFFFFu) ++samples_since_tick;
    const float t = std::min(1.0f, float(c) / float(samples_per_tick ? samples_per_tick : 1));

    const uint64_t N = kReverbLen;
    float rev = 0.0f;
    if (reverb != 0) {
        // Looks back dma_period ticks in the ring; N is added first so the unsigned subtraction
        // cannot go below zero.
        const uint64_t k = (reverb_head + N - (uint64_t(dma_period) * kDefaultSamplesPerTick) % N) % N;
        const uint64_t k1 = (k + 1) % N;
        rev = (reverb_ring[2 * k] + reverb_ring[2 * k + 1] + reverb_ring[2 * k1] + reverb_ring[2 * k1 + 1]) *
              float(reverb) / 512.0f;
    }
    // er and el are for listening, with interpolated samples and smoothed gains. mr and ml use
    // held samples and stepped gains, as the comparison needs.
    float er = rev, el = rev, mr = rev, ml = rev;
    const float g = verifier.gain;
    constexpr float kSilent = 0.0000152587890625f;
    for (Voice& v : voices) {
        if (!v.active) continue;
        const float s = sample_voice(v, view);
        v.hold_countdown -= 1.0;
        if (v.hold_countdown <= 0.0) {
            v.held = s;
            // Adding the ratio instead of assigning it carries the fraction over, so the average
            // hold length stays exact.
            v.hold_countdown += pcm_ratio;
        }
        const float gr = v.cur_r + (v.tgt_r - v.cur_r) * t;
        const float gl = v.cur_l + (v.tgt_l - v.cur_l) * t;
        v.smooth_r += (gr - v.smooth_r) * 0.05f;
        v.smooth_l += (gl - v.smooth_l) * 0.05f;
        er += s * v.smooth_r * g;
        el += s * v.smooth_l * g;
        if (!v.releasing) {
            mr += v.held * v.cur_r * g;
            ml += v.held * v.cur_l * g;
        }
        if (v.releasing && v.smooth_r < kSilent && v.smooth_l < kSilent) {
            v.active = 0;
            v.releasing = 0;
            v.smooth_r = v.smooth_l = 0.0f;
        }
    }
    // The range of a signed 8-bit sample, -128/128 to 127/128.
    mr = std::clamp(mr, -1.0f, 0.9921875f);
    ml = std::clamp(ml, -1.0f, 0.9921875f);
    reverb_ring[2 * reverb_head] = mr;
    reverb_ring[2 * reverb_head + 1] = ml;
    reverb_head = (reverb_head + 1) % N;

    const int verdict = verifier.judge(float(fifo_a) / 128.0f, float(fifo_b) / 128.0f, mr, ml);
    if (verdict == ShadowVerifier::kBad) {
        // Two such verdicts without a good one between them are needed to flip the mode. Voices
        // already sounding keep their position; the next note_on uses the new mode.
        if (verifier.low_correlation && !verifier.live && ++mismatches >= 2) {
            start_mode ^= 1;  // the driver may have started notes mid-sample: try the other way
            mismatches = 0;
        }
    } else if (verdict == ShadowVerifier::kGood) {
        mismatches = 0;
    }
    if (!verifier.message.empty()) {
        message = std::move(verifier.message);
        // A moved-from string has unspecified contents, so it is cleared to keep the message from
        // being reported twice.
        verifier.message.clear();
    }
    left = el * 0.25f;
    right = er * 0.25f;
}

} // namespace gba
