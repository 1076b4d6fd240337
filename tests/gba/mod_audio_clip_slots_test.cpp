// Clip slots are registered once per process, so running out of them gets its own program.
#include <gtest/gtest.h>

#include "gba/mod_audio.h"

TEST(ModAudioClipSlots, SixtyFiveRegistrationsLeaveTheLastOut) {
    const int16_t s[2] = {1, 2};
    for (uint32_t i = 1; i <= 64; ++i) EXPECT_EQ(gba_mod_audio_register_pcm_s16_mono(s, 2, 65536), i);
    EXPECT_EQ(gba_mod_audio_register_pcm_s16_mono(s, 2, 65536), 0u);
    // A reset disables clips but frees no slot.
    gba_mod_audio_reset();
    EXPECT_EQ(gba_mod_audio_register_pcm_s16_mono(s, 2, 65536), 0u);
    EXPECT_EQ(gba_mod_audio_set_enabled(64, 1), 1);
    EXPECT_EQ(gba_mod_audio_play(64, 100, 0), 1);
}
