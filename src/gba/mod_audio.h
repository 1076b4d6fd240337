#pragma once
// Sound added by mods on top of the game's audio: PCM clips on eight voices and one stream
// fed by a callback, mixed into each drained block before it reaches the host. Plain C
// functions; the state is created on first use. All calls belong on the emulation thread.
#include <cstdint>

extern "C" {

typedef uint32_t (*gba_mod_audio_stream_cb)(void* user, int16_t* buffer, uint32_t wanted);

uint32_t gba_mod_audio_register_pcm_s16_mono(const int16_t* samples, uint32_t count, uint32_t rate_hz);
int gba_mod_audio_set_enabled(uint32_t clip, int enabled);
int gba_mod_audio_play(uint32_t clip, int gain_percent, int loop);
void gba_mod_audio_stop(uint32_t clip);
void gba_mod_audio_stop_all(void);
void gba_mod_audio_on_savestate_load(void);
void gba_mod_audio_reset(void);
uint64_t gba_mod_audio_stream_register_s16_mono(gba_mod_audio_stream_cb callback, void* user);
int gba_mod_audio_stream_set_enabled(uint64_t token, int enabled);
int gba_mod_audio_stream_play(uint64_t token, int gain_percent);
int gba_mod_audio_stream_stop(uint64_t token);
int gba_mod_audio_stream_set_native_gain_percent(uint64_t token, uint32_t percent);
void gba_mod_audio_mix_at_rate(int16_t* samples, uint64_t count, uint32_t rate_hz);
void gba_mod_audio_mix(int16_t* samples, uint64_t count);

} // extern "C"

namespace tolvane::mod_audio_engine_private {

// Bracket the code of a mod that may register a stream.
void begin_stream_activation();
void end_stream_activation();

} // namespace tolvane::mod_audio_engine_private
