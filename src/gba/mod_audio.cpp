/*
 * Mods' sound is generated at 65,536 Hz and added to the host's sample blocks. The mix functions
 * pull from next_overlay, which calls render to sum the voices and the stream callback, and
 * mix_one then scales the game's sample, adds the overlay and saturates. Clips are named by slot
 * number and the stream by a random token that its control calls must present. Everything shares
 * one unlocked state, including chunks rendered but not yet mixed. A stream can be registered only
 * between begin_stream_activation and end_stream_activation.
 */
#include "gba/mod_audio.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kClips = 64;
constexpr uint32_t kVoices = 8;
constexpr uint32_t kChunk = 1024;
constexpr uint32_t kRetired = 64;
constexpr uint32_t kOverlayRate = 65536;

struct Clip {
    std::vector<int16_t> samples;  // empty = free slot
    uint8_t enabled = 0;
};

// A clip of 0 marks a free voice; otherwise it is the slot number plus one, and position indexes
// that clip's samples.
struct Voice {
    uint32_t clip = 0;
    uint32_t position = 0;
    int32_t gain = 100;
    uint8_t loop = 0;
};

struct ModAudio {
    Clip clips[kClips];
    Voice voices[kVoices];
    // Next voice to replace when all are busy, advancing round robin.
    uint32_t steal = 0;

    uint64_t token = 0;
    gba_mod_audio_stream_cb callback = nullptr;
    void* user = nullptr;
    int32_t registration_epoch = 0;
    int32_t stream_gain = 100;
    uint8_t stream_enabled = 0;
    uint8_t stream_playing = 0;
    // Ring of recently retired tokens. Its initial zeros do no harm, since make_token rejects
    // small values anyway.
    uint64_t retired[kRetired] = {};
    uint32_t retired_index = 0;

    // Nesting level of stream activations; the epoch changes on the outermost begin and on reset,
    // and skips 0 when it wraps.
    uint32_t depth = 0;
    uint32_t epoch = 0;
    int32_t native_gain = 100;

    // Rate converter: mod sound at 65,536 Hz waiting to be mixed.
    int32_t overlay[kChunk] = {};
    // Samples from overlay_pos up to overlay_len are rendered but not yet mixed, and carry over to
    // the next mix call.
    uint64_t overlay_len = 0;
    uint64_t overlay_pos = 0;
    // At rates above 65,536 Hz, the overlay sample being repeated and how many more outputs will
    // use it.
    int32_t held = 0;
    uint32_t hold = 0;

    int16_t stream_buf[kChunk] = {};
};

// Process-wide by nature: the mods' sound calls are plain C functions that name no record.
ModAudio& state() {
    static ModAudio s;
    return s;
}

void stop_voice(Voice& v) { v = Voice{}; }

bool clip_usable(const ModAudio& s, uint32_t clip) { return clip >= 1 && clip <= kClips && !s.clips[clip - 1].samples.empty(); }

// Discards the rendered overlay as well, or up to a chunk of old sound would still be heard.
// Clips, their enabled flags and the stream registration survive.
void stop_everything(ModAudio& s) {
    for (Voice& v : s.voices) stop_voice(v);
    s.stream_playing = 0;
    s.steal = 0;
    s.overlay_len = s.overlay_pos = 0;
    s.held = 0;
    s.hold = 0;
}

void retire(ModAudio& s, uint64_t token) {
    s.retired[s.retired_index] = token;
    s.retired_index = (s.retired_index + 1) % kRetired;
}

// Returns 0 when the random source throws or 32 attempts yield nothing usable. Rejecting values up
// to 0xFFFF also keeps 0 free to mean "no token".
uint64_t make_token(const ModAudio& s) {
    try {
        std::random_device rd("default");
        for (int attempt = 0; attempt < 32; ++attempt) {
            const uint64_t hi = uint32_t(rd());
            const uint64_t lo = uint32_t(rd());
            const uint64_t t = (hi << 32) | lo;
            if (t <= 0xFFFF || t == s.token) continue;
            bool used = false;
            for (uint64_t r : s.retired) used = used || r == t;
            if (!used) return t;
        }
    } catch (...) {
    }
    return 0;
}

bool token_ok(const ModAudio& s, uint64_t token) { return token != 0 && token == s.token && s.callback != nullptr; }

// n <= kChunk overlay samples into out.
void render(ModAudio& s, int32_t* out, uint32_t n) {
    // Stream samples accepted for this chunk, from 0 to n.
    uint32_t m = 0;
    if (s.stream_enabled && s.stream_playing && s.callback) {
        // Cleared first, so samples the callback counts but does not write are silence rather than
        // the previous chunk.
        std::memset(s.stream_buf, 0, sizeof s.stream_buf);
        m = s.callback(s.user, s.stream_buf, n);
        if (m > n) {
            s.stream_playing = 0;  // an overlong answer is not trusted at all
            m = 0;
        } else if (m < n) {
            // A short answer ends the stream: its m samples are still mixed, but the callback is
            // not asked again until the next stream_play.
            s.stream_playing = 0;
        }
    }
    std::fill(out, out + n, 0);
    for (Voice& v : s.voices) {
        if (v.clip == 0) continue;
        if (!clip_usable(s, v.clip) || !s.clips[v.clip - 1].enabled ||
            v.position >= s.clips[v.clip - 1].samples.size()) {
            stop_voice(v);
            continue;
        }
        const std::vector<int16_t>& clip = s.clips[v.clip - 1].samples;
        for (uint32_t j = 0; j < n; ++j) {
            // Cannot overflow: a sample at gain 200 reaches at most 65,536 in size, and eight
            // voices plus the stream stay far below the int32_t limit. Saturation is left to
            // mix_one.
            out[j] += int32_t(clip[v.position]) * v.gain / 100;
            if (++v.position >= clip.size()) {
                if (v.loop) {
                    v.position = 0;
                } else {
                    // The break is needed because stop_voice has reset the voice; continuing would
                    // replay the clip from position 0 at gain 100.
                    stop_voice(v);
                    break;
                }
            }
        }
    }
    for (uint32_t j = 0; j < m; ++j) out[j] += int32_t(s.stream_buf[j]) * s.stream_gain / 100;
}

// The next overlay sample, rendering a new chunk sized to what the caller still needs.
int32_t next_overlay(ModAudio& s, uint64_t needed) {
    if (s.overlay_pos >= s.overlay_len) {
        // Rendering no further than the current block keeps later play and stop calls prompt. At
        // 32,768 Hz a block of 800 needs 1,600 samples: one chunk of 1,024, then one of 576.
        const uint32_t n = uint32_t(std::clamp<uint64_t>(needed, 1, kChunk));
        render(s, s.overlay, n);
        s.overlay_len = n;
        s.overlay_pos = 0;
    }
    return s.overlay[s.overlay_pos++];
}

int16_t mix_one(const ModAudio& s, int16_t sample, int32_t overlay) {
    // Native gain scales the game's sample alone. For example, 30000 at 50 percent plus an overlay
    // of 20000 gives 35000, which is clamped to 32767.
    const int64_t v = int64_t(sample) * s.native_gain / 100 + overlay;
    return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

} // namespace

extern "C" {

uint32_t gba_mod_audio_register_pcm_s16_mono(const int16_t* samples, uint32_t count, uint32_t rate_hz) {
    if (rate_hz != kOverlayRate || count == 0 || !samples) return 0;
    ModAudio& s = state();
    for (uint32_t i = 0; i < kClips; ++i) {
        Clip& c = s.clips[i];
        if (!c.samples.empty()) continue;
        try {
            // The samples are copied, so the caller may release its buffer afterwards.
            c.samples.assign(samples, samples + count);
        } catch (const std::bad_alloc&) {
            c.samples.clear();
            return 0;
        }
        // A new clip cannot be played until gba_mod_audio_set_enabled turns it on.
        c.enabled = 0;
        return i + 1;
    }
    return 0;
}

int gba_mod_audio_set_enabled(uint32_t clip, int enabled) {
    ModAudio& s = state();
    if (!clip_usable(s, clip)) return 0;
    s.clips[clip - 1].enabled = enabled ? 1 : 0;
    // Playing voices are dropped at once; enabling the clip again does not resume them.
    if (!enabled) gba_mod_audio_stop(clip);
    return 1;
}

// Takes a fresh voice on every call, so a clip can overlap itself.
int gba_mod_audio_play(uint32_t clip, int gain_percent, int loop) {
    ModAudio& s = state();
    if (!clip_usable(s, clip) || !s.clips[clip - 1].enabled) return 0;
    Voice* v = nullptr;
    for (Voice& x : s.voices) {
        if (x.clip == 0) {
            v = &x;
            break;
        }
    }
    if (!v) {
        // All voices are busy, so one is replaced in turn, however much it has left to play.
        v = &s.voices[s.steal];
        s.steal = (s.steal + 1) % kVoices;
    }
    v->clip = clip;
    v->position = 0;
    v->gain = std::clamp(gain_percent, 0, 200);
    v->loop = loop ? 1 : 0;
    return 1;
}

void gba_mod_audio_stop(uint32_t clip) {
    for (Voice& v : state().voices)
        if (v.clip == clip) stop_voice(v);
}

void gba_mod_audio_stop_all(void) { stop_everything(state()); }

// Unlike stop_all, this also restores the native gain. The stream keeps its token and enabled
// flag, so it can simply be played again.
void gba_mod_audio_on_savestate_load(void) {
    ModAudio& s = state();
    stop_everything(s);
    s.native_gain = 100;
}

void gba_mod_audio_reset(void) {
    ModAudio& s = state();
    stop_everything(s);
    for (Clip& c : s.clips) c.enabled = 0;
    // Retired before being cleared, so that make_token will not hand it out again while it remains
    // in the ring.
    if (s.token) retire(s, s.token);
    s.token = 0;
    s.callback = nullptr;
    s.user = nullptr;
    s.registration_epoch = 0;
    s.stream_gain = 100;
    s.stream_enabled = 0;
    s.stream_playing = 0;
    s.native_gain = 100;
    // Resetting inside an activation closes it: registration is refused until the next begin, and
    // the pending end finds depth 0 and does nothing.
    s.depth = 0;
    s.epoch = s.epoch == 0xFFFFFFFFu ? 1 : s.epoch + 1;
}

uint64_t gba_mod_audio_stream_register_s16_mono(gba_mod_audio_stream_cb callback, void* user) {
    ModAudio& s = state();
    if (!callback || s.depth == 0) return 0;
    if (s.token) {
        // Only the activation that registered the stream may register it again.
        if (uint32_t(s.registration_epoch) != s.epoch) return 0;
    } else {
        s.callback = nullptr;
        s.user = nullptr;
        s.stream_enabled = 0;
        s.stream_playing = 0;
        s.stream_gain = 100;
        s.native_gain = 100;
        const uint64_t t = make_token(s);
        if (!t) return 0;
        s.token = t;
        s.registration_epoch = int32_t(s.epoch);
    }
    // Registering again within the same activation swaps the callback and stops the stream, but
    // keeps the token and the native gain.
    s.callback = callback;
    s.user = user;
    s.stream_enabled = 0;
    s.stream_playing = 0;
    s.stream_gain = 100;
    return s.token;
}

int gba_mod_audio_stream_set_enabled(uint64_t token, int enabled) {
    ModAudio& s = state();
    if (!token_ok(s, token)) return 0;
    s.stream_enabled = enabled ? 1 : 0;
    if (!enabled) s.stream_playing = 0;
    return 1;
}

int gba_mod_audio_stream_play(uint64_t token, int gain_percent) {
    ModAudio& s = state();
    if (!token_ok(s, token) || !s.stream_enabled) return 0;
    s.stream_gain = std::clamp(gain_percent, 0, 200);
    s.stream_playing = 1;
    return 1;
}

int gba_mod_audio_stream_stop(uint64_t token) {
    ModAudio& s = state();
    if (!token_ok(s, token)) return 0;
    s.stream_playing = 0;
    return 1;
}

int gba_mod_audio_stream_set_native_gain_percent(uint64_t token, uint32_t percent) {
    ModAudio& s = state();
    // Percentages above 100 are refused, not clamped, so the game's sound can only be lowered.
    if (!token_ok(s, token) || percent > 100) return 0;
    s.native_gain = int32_t(percent);
    return 1;
}

void gba_mod_audio_mix_at_rate(int16_t* samples, uint64_t count, uint32_t rate_hz) {
    if (!samples || count == 0) return;
    ModAudio& s = state();
    switch (rate_hz) {
    case 32768:
        for (uint64_t i = 0; i < count; ++i) {
            // Two overlay samples are averaged into each output, so the need is twice the outputs
            // left.
            const uint64_t needed = 2 * (count - i);
            const int32_t a = next_overlay(s, needed);
            const int32_t b = next_overlay(s, needed - 1);
            samples[i] = mix_one(s, samples[i], (a + b) / 2);
        }
        return;
    case 65536:
        for (uint64_t i = 0; i < count; ++i) samples[i] = mix_one(s, samples[i], next_overlay(s, count - i));
        return;
    case 131072:
    case 262144: {
        const uint32_t c = rate_hz / kOverlayRate;
        for (uint64_t i = 0; i < count; ++i) {
            if (s.hold == 0) {
                const uint64_t left = count - i;
                // Rounded up: with 5 outputs left and c = 4, (5 + 3) / 4 asks for 2. A block
                // ending mid-repeat leaves the remainder in hold for the next call.
                s.held = next_overlay(s, (left + c - 1) / c);
                s.hold = c;
            }
            --s.hold;
            samples[i] = mix_one(s, samples[i], s.held);
        }
        return;
    }
    default: {
        // An unexpected rate: mix one overlay sample per output sample without disturbing the
        // converter, so the regular rates resume seamlessly.
        int32_t chunk[kChunk];
        for (uint64_t i = 0; i < count;) {
            const uint32_t n = uint32_t(std::min<uint64_t>(count - i, kChunk));
            render(s, chunk, n);
            for (uint32_t j = 0; j < n; ++j, ++i) samples[i] = mix_one(s, samples[i], chunk[j]);
        }
        return;
    }
    }
}

void gba_mod_audio_mix(int16_t* samples, uint64_t count) { gba_mod_audio_mix_at_rate(samples, count, kOverlayRate); }

} // extern "C"

namespace tolvane::mod_audio_engine_private {

void begin_stream_activation() {
    ModAudio& s = state();
    // Nested activations share the outermost one's epoch, which is what lets a stream be
    // registered again inside them.
    if (s.depth == 0) s.epoch = s.epoch == 0xFFFFFFFFu ? 1 : s.epoch + 1;
    ++s.depth;
}

void end_stream_activation() {
    ModAudio& s = state();
    if (s.depth > 0) --s.depth;
}

} // namespace tolvane::mod_audio_engine_private
