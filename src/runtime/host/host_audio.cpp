// The host window's sound output: SDL's own queue (the normal mode) or the resampling bridge
// pulled by the device callback.
#include "platform/platform.h"
#include "platform/settings.h"
#include "runtime/host/host_window.h"
#include "runtime/host/host_window_state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tolvane {

namespace {

// The library's defaults are loaded first, so the fields not set here keep them. The input rate is
// a starting value: push_audio_block changes it when a block arrives at another rate.
rab_config device_bridge_config(double out_rate) {
    rab_config c;
    rab_config_defaults(&c);
    c.channels = 1;
    c.in_rate_hz = 65536;
    c.out_rate_hz = out_rate;
    c.taps = 32;
    c.phases = 32;
    c.target_ms = 60;
    c.capacity_ms = 150;
    c.prefill_ms = 250;
    return c;
}

bool probe_on(HostWindowState& st) { return st.settings.audio_probe.on(); }

} // namespace

// Each output lies between in[i - 1] and in[i], and rate_prev stands in for the sample before the
// block. From 32768 to 65536 Hz the step is 0.5, so each input sample gives two outputs. count
// must be at least 1, because in[count - 1] is read. The returned pointer is into rate_scratch and
// lasts until the next call.
const int16_t* host_convert_rate(HostWindowState& st, const int16_t* in, uint64_t count, uint32_t from, uint32_t to,
                                 uint64_t* out_count) {
    // Linear interpolation with the phase and the last sample carried across blocks.
    const double step = double(from) / double(to);
    st.rate_scratch.clear();
    double pos = st.rate_phase;
    while (pos < double(count)) {
        int64_t i = int64_t(pos);
        double frac = pos - double(i);
        double a = i == 0 ? (st.rate_have_prev ? st.rate_prev : in[0]) : in[i - 1];
        double b = in[i];
        st.rate_scratch.push_back(int16_t(std::lround(a + (b - a) * frac)));
        pos += step;
    }
    // Four samples from 65536 to 48000 Hz have a step of about 1.365, so pos ends near 4.096 and
    // 0.096 is carried on. Without the carry each block would restart on a whole sample and the
    // timing would drift.
    st.rate_phase = pos - double(count);
    st.rate_prev = in[count - 1];
    st.rate_have_prev = true;
    *out_count = st.rate_scratch.size();
    return st.rate_scratch.data();
}

void host_audio_open(HostWindowState& st) {
    if (!(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO)) return;
    st.queue_mode = st.settings.audio_direct.on();
    SDL_AudioSpec want{}, have{};
    want.freq = 65536;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 1024;
    int allowed = 0;
    // The bridge resamples by itself, so here the device may choose its own frequency, which
    // have.freq then reports. In queue mode no change is allowed and no callback is set, as
    // SDL_QueueAudio needs a device without one.
    if (!st.queue_mode) {
        want.callback = [](void* u, Uint8* s, int l) { gba_audio_callback(u, s, l); };
        want.userdata = &st;
        allowed = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
    }
    const auto& dev_name = st.settings.audio_device.text();
    const char* name = (dev_name && !dev_name->empty()) ? dev_name->c_str() : nullptr;
    st.audio_device = SDL_OpenAudioDevice(name, 0, &want, &have, allowed);
    if (!st.audio_device) return;
    if (st.queue_mode) {
        st.device_rate = have.freq;
        const char* driver = SDL_GetCurrentAudioDriver();
        std::fprintf(stderr, "host_window: audio=direct-queue driver=%s device=%s format=%dHz mono S16 quantum=%u\n",
                     driver ? driver : "(unknown)", name ? name : "(default)", have.freq, unsigned(have.samples));
        if (st.settings.audio_probe.on()) {
            int n = SDL_GetNumAudioDevices(0);
            for (int i = 0; i < n; ++i) {
                const char* dn = SDL_GetAudioDeviceName(i, 0);
                std::fprintf(stderr, "host_window: audio_device[%d]=%s\n", i, dn ? dn : "");
            }
        }
        std::fflush(stderr);
        return; // paused until the queue holds enough
    }
    // The mutex and the bridge are made before the device is unpaused, because the callback uses
    // both once it runs. If rab_init fails, the callback plays silence.
    st.audio_mutex = SDL_CreateMutex();
    rab_config c = device_bridge_config(have.freq);
    st.bridge_ready = rab_init(&st.bridge, &c) == 0;
    SDL_PauseAudioDevice(st.audio_device, 0);
}

void host_audio_close(HostWindowState& st) {
    // Closing the device ends its callback, so the bridge and the mutex can be freed after it; in
    // the other order rab_pull could run on a freed bridge. Each handle is reset, so a second call
    // does nothing.
    if (st.audio_device) {
        SDL_CloseAudioDevice(st.audio_device);
        st.audio_device = 0;
    }
    if (st.bridge_ready) rab_free(&st.bridge);
    st.bridge_ready = false;
    if (st.audio_mutex) SDL_DestroyMutex(st.audio_mutex);
    st.audio_mutex = nullptr;
}

void HostWindow::push_audio_block(const int16_t* samples, uint64_t count, uint32_t rate_hz) {
    if (!open_ || !st_ || !samples || count == 0 || !st_->audio_device || st_->audio_muted) return;
    HostWindowState& st = *st_;
    const int16_t* block = samples;
    // The volume is a percentage: a sample of 10000 at 50 becomes 5000. The product needs 32 bits,
    // and the result goes to a scratch buffer because the caller's block is const.
    if (st.volume != 100) {
        if (st.volume_scratch.size() < count) st.volume_scratch.resize(count);
        for (uint64_t i = 0; i < count; ++i) st.volume_scratch[i] = int16_t(int32_t(samples[i]) * st.volume / 100);
        block = st.volume_scratch.data();
    }
    if (st.queue_mode) {
        // The device plays at its own rate: blocks of another rate are converted first, so a
        // 32768 Hz block does not play at double speed.
        if (rate_hz != 0) st.queue_block_rate = rate_hz;
        if (st.queue_block_rate != uint32_t(st.device_rate)) {
            // count becomes the number of converted samples, so the sizes and totals below are in
            // device samples. It can be 0 when a very short block falls between two output
            // positions.
            block = host_convert_rate(st, block, count, st.queue_block_rate, uint32_t(st.device_rate), &count);
            if (count == 0) return;
        }
        uint32_t q = SDL_GetQueuedAudioSize(st.audio_device);
        // Past about 200 ms of queued sound the block is dropped, so latency cannot grow
        // without bound when the game runs faster than the device.
        if (q > uint32_t(st.device_rate) * 2u * 200u / 1000u) {
            st.queue_dropped_blocks++;
            st.queue_dropped_samples += count;
            return;
        }
        // An empty queue while playing is an underrun. The device is paused until the queue is
        // back at the start level below, so that playback does not stutter from block to block.
        if (st.queue_playing && q == 0) {
            st.queue_underruns++;
            st.queue_playing = false;
            SDL_PauseAudioDevice(st.audio_device, 1);
        }
        st.probe_min_queued = std::min(st.probe_min_queued, q);
        if (SDL_QueueAudio(st.audio_device, block, Uint32(count * 2)) != 0) {
            if (!st.queue_failure_reported) {
                st.queue_failure_reported = true;
                std::fprintf(stderr, "host_window: SDL_QueueAudio failed: %s\n", SDL_GetError());
            }
            return;
        }
        uint32_t q2 = SDL_GetQueuedAudioSize(st.audio_device);
        st.probe_max_queued = std::max(st.probe_max_queued, q2);
        st.queue_pushes++;
        st.queue_samples += count;
        // Playback starts at 16384 bytes, which is 8192 samples or 125 ms at 65536 Hz. This level
        // must stay under the drop limit above, or blocks would be dropped while the device is
        // paused and it would not start.
        if (!st.queue_playing && q2 > 16383) {
            st.queue_playing = true;
            SDL_PauseAudioDevice(st.audio_device, 0);
        }
        if (probe_on(st)) {
            for (uint64_t i = 0; i < count; ++i) {
                int32_t v = block[i];
                if (v) st.probe_nonzero++;
                st.probe_peak = std::max(st.probe_peak, v < 0 ? -v : v);
                st.probe_sum_sq += (long double)v * v;
            }
            st.probe_samples += count;
            if (st.queue_pushes % 120 == 0) {
                double per_ms = double(st.device_rate) * 2 / 1000.0;
                double rms = st.probe_samples ? std::sqrt(double(st.probe_sum_sq / st.probe_samples)) : 0.0;
                std::fprintf(stderr,
                             "[gba-audio-probe] direct pushes=%llu audio=%.1fs queue=%.1fms min=%.1fms max=%.1fms underrun=%llu "
                             "block_nonzero=%zu/%zu rms=%.1f peak=%d\n",
                             (unsigned long long)st.queue_pushes, double(st.queue_samples) / 65536.0, q2 / per_ms,
                             st.probe_min_queued / per_ms, st.probe_max_queued / per_ms, (unsigned long long)st.queue_underruns,
                             size_t(st.probe_nonzero), size_t(st.probe_samples), rms, st.probe_peak);
                std::fflush(stderr);
                st.probe_samples = st.probe_nonzero = 0;
                st.probe_sum_sq = 0;
                st.probe_peak = 0;
                // The next interval starts from the present level; a reset to 0 would pin the
                // minimum there.
                st.probe_min_queued = st.probe_max_queued = q2;
            }
        }
        return;
    }
    if (!st.bridge_ready) return;
    if (rate_hz != 0 && rate_hz != uint32_t(st.bridge.cfg.in_rate_hz)) {
        SDL_LockMutex(st.audio_mutex);
        // The rate is changed in place when neither the old nor the new one is above the output
        // rate. With a 48000 Hz output, going from 65536 to 32768 rebuilds the bridge, because the
        // old rate is above it.
        if (st.bridge.cfg.in_rate_hz <= st.bridge.cfg.out_rate_hz && double(rate_hz) <= st.bridge.cfg.out_rate_hz) {
            st.bridge.cfg.in_rate_hz = rate_hz;
        } else {
            // The configuration lives inside the bridge, so it is copied out before rab_free.
            rab_config c = st.bridge.cfg;
            c.in_rate_hz = rate_hz;
            rab_free(&st.bridge);
            if (rab_init(&st.bridge, &c) != 0) {
                st.bridge_ready = false;
                SDL_UnlockMutex(st.audio_mutex);
                return;
            }
        }
        SDL_UnlockMutex(st.audio_mutex);
    }
    SDL_LockMutex(st.audio_mutex);
    rab_push(&st.bridge, block, int(count));
    SDL_UnlockMutex(st.audio_mutex);
    if (probe_on(st)) {
        st.probe_bridge_samples += count;
        st.probe_bridge_pushes++;
        if (st.probe_bridge_pushes % 120 == 0) {
            rab_stats s;
            SDL_LockMutex(st.audio_mutex);
            rab_get_stats(&st.bridge, &s);
            double fill = rab_fill_ms(&st.bridge);
            // The mutex is released before the line is printed, so a slow stderr does not hold up
            // the callback.
            SDL_UnlockMutex(st.audio_mutex);
            double secs = double(st.probe_bridge_samples) / 65536.0;
            std::fprintf(stderr,
                         "[gba-audio-probe] pushes=%llu audio=%.1fs bridge_underrun=%llu(%.2f/s) stretch=%.0fms(ev=%llu) "
                         "overflow_drops=%llu fill_ms=%.1f corr=%+.3f%%\n",
                         (unsigned long long)st.probe_bridge_pushes, secs, (unsigned long long)s.underrun_frames,
                         secs > 0 ? double(s.underrun_frames) / secs : 0.0, double(s.stretched_frames) * 1000.0 / st.bridge.cfg.out_rate_hz,
                         (unsigned long long)s.stretch_events, (unsigned long long)s.overflow_drops, fill, s.ratio_adjust * 100.0);
            std::fflush(stderr);
        }
    }
}

} // namespace tolvane

// SDL calls this on its audio thread with len in bytes, hence len / 2 for 16-bit mono samples. The
// whole buffer has to be filled, so zeros are written when there is no bridge.
extern "C" void gba_audio_callback(void* userdata, uint8_t* stream, int len) {
    auto* st = static_cast<tolvane::HostWindowState*>(userdata);
    if (!st || !st->bridge_ready) {
        SDL_memset(stream, 0, size_t(len));
        return;
    }
    SDL_LockMutex(st->audio_mutex);
    rab_pull(&st->bridge, reinterpret_cast<int16_t*>(stream), len / 2);
    SDL_UnlockMutex(st->audio_mutex);
}
