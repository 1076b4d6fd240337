// The optional FIFO step trace, turned on through the sound unit's switch.
#include <gtest/gtest.h>

#include "audio_fixture.h"

using gba::GbaAudio;
using namespace audio_test;

TEST(AudioFifoTrace, RecordsEachStep) {
    GbaAudio a;
    EXPECT_FALSE(a.debug_fifo_trace_enabled());
    a.set_fifo_trace(true);
    ASSERT_TRUE(a.debug_fifo_trace_enabled());
    a.write_io16(SOUNDCNT_H, 0x4000);  // B on timer 1
    a.write_io16(SOUNDBIAS, 0x4200);
    settle(a);
    EXPECT_EQ(a.debug_trace_entry(0).slots, 0u);  // nothing recorded yet: an all-zero record
    a.write_io32(FIFO_A, 0x000000F0);
    a.write_io32(FIFO_B, 0x00000007);
    a.tick(300);
    a.timer_overflow(0);
    a.timer_overflow(1);
    ASSERT_EQ(a.debug_trace_count(), 2u);
    const auto e = a.debug_trace_entry(0);
    EXPECT_EQ(e.fifo, 0u);
    EXPECT_EQ(e.base, a.total_samples());
    EXPECT_EQ(e.until, 724u);
    EXPECT_EQ(e.start, 1u);
    EXPECT_EQ(e.slots, 4u);
    EXPECT_EQ(e.count, 0);
    EXPECT_EQ(e.remaining, 4);
    EXPECT_EQ(e.sample, -16);
    EXPECT_EQ(a.debug_trace_entry(1).fifo, 1u);
    EXPECT_EQ(a.debug_trace_entry(1).sample, 7);
    EXPECT_EQ(a.debug_trace_entry(2).slots, 0u);
}

TEST(AudioFifoTrace, KeepsTheLast1024OldestFirst) {
    GbaAudio a;
    a.set_fifo_trace(true);
    a.write_io16(SOUNDCNT_H, 0x4000);  // B on timer 1, so only A steps below
    for (int i = 0; i < 1500; ++i) {
        a.write_io32(FIFO_A, uint32_t(i & 0x7F));
        a.timer_overflow(0);
        a.timer_overflow(0);
        a.timer_overflow(0);
        a.timer_overflow(0);
    }
    ASSERT_EQ(a.debug_trace_count(), 1024u);
    // 6000 steps; the oldest retained is step 4976, the 1st byte of word 1244.
    EXPECT_EQ(a.debug_trace_entry(0).sample, int8_t(1244 & 0x7F));
    EXPECT_EQ(a.debug_trace_entry(0).remaining, 4);
    EXPECT_EQ(a.debug_trace_entry(1023).remaining, 1);
    EXPECT_EQ(a.debug_trace_entry(1024).slots, 0u);
    a.reset();
    EXPECT_EQ(a.debug_trace_count(), 0u);
}
