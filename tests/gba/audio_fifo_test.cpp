// Direct-sound FIFOs: queueing, overflow, timer routing, refill requests and how a new sample
// lands in the slots of the current event.
#include <gtest/gtest.h>

#include "audio_fixture.h"

using gba::GbaAudio;
using namespace audio_test;

TEST(AudioFifo, NinthPushOverwritesTheOldestWord) {
    GbaAudio a;
    for (uint32_t i = 1; i <= 9; ++i) a.write_io32(FIFO_A, i * 0x01010101u);
    const auto st = a.debug_fifo_state(0);
    EXPECT_EQ(st.count, 8);
    // The first sample played comes from word 2: word 1 is gone.
    a.timer_overflow(0);
    EXPECT_EQ(a.debug_fifo_state(0).samples[a.samples_per_event() - 1], 2);
    EXPECT_EQ(a.debug_fifo_state(0).count, 7);
}

TEST(AudioFifo, PlaysBytesLowFirstThenUnderrunsToSilence) {
    GbaAudio a;
    a.write_io32(FIFO_A, 0x04FD0201u);  // 1, 2, -3, 4
    const int8_t want[] = {1, 2, -3, 4, 0, 0};
    for (int8_t w : want) {
        a.timer_overflow(0);
        EXPECT_EQ(a.debug_fifo_state(0).samples[1], w);
    }
}

TEST(AudioFifo, RefillRequestAtThreeWordsOrFewer) {
    GbaAudio a;
    EXPECT_TRUE(a.fifo_needs_dma(0));
    for (int i = 0; i < 3; ++i) a.write_io32(FIFO_B, 0);
    EXPECT_TRUE(a.fifo_needs_dma(1));
    a.write_io32(FIFO_B, 0);
    EXPECT_FALSE(a.fifo_needs_dma(1));
    EXPECT_TRUE(a.fifo_needs_dma(0));
}

TEST(AudioFifo, TimerSelectionRoutesOverflows) {
    struct Case {
        uint16_t cnt_h;
        int timer;
        bool a_steps, b_steps;
    } cases[] = {
        {0x4000, 0, true, false},  // A on timer 0, B on timer 1
        {0x4000, 1, false, true},
        {0x0000, 0, true, true},   // both on timer 0
        {0x0400, 0, false, true},  // A on timer 1
    };
    for (const Case& c : cases) {
        GbaAudio a;
        a.write_io16(SOUNDCNT_H, c.cnt_h);
        a.write_io32(FIFO_A, 0x11111111);
        a.write_io32(FIFO_B, 0x22222222);
        a.timer_overflow(c.timer);
        EXPECT_EQ(a.debug_fifo_state(0).count == 0, c.a_steps) << std::hex << c.cnt_h;
        EXPECT_EQ(a.debug_fifo_state(1).count == 0, c.b_steps) << std::hex << c.cnt_h;
    }
}

TEST(AudioFifo, ResetBitsClearOnlyTheQueue) {
    GbaAudio a;
    a.write_io32(FIFO_A, 0x05050505);
    a.write_io32(FIFO_A, 0x06060606);
    a.timer_overflow(0);
    a.write_io32(FIFO_B, 0x07070707);
    a.write_io16(SOUNDCNT_H, 0x0800);  // clear A's queue
    const auto st = a.debug_fifo_state(0);
    EXPECT_EQ(st.count, 0);
    EXPECT_EQ(st.read, 0);
    EXPECT_EQ(st.write, 0);
    EXPECT_EQ(st.bytes_remaining, 3);  // the word being played goes on
    EXPECT_EQ(st.shift_word, 0x00050505u);
    EXPECT_EQ(a.debug_fifo_state(1).count, 1);
    // Byte and halfword writes to the FIFO registers are ignored.
    a.write_io16(FIFO_A, 0x1234);
    a.write_io8(FIFO_A + 3, 0x12);
    EXPECT_EQ(a.debug_fifo_state(0).count, 0);
}

TEST(AudioFifo, MidEventSampleFillsCurrentAndLaterSlots) {
    struct Case {
        uint32_t at;  // cycles into the event
        int first_new_slot;
    } cases[] = {{0, 0}, {100, 0}, {256, 1}, {300, 1}, {767, 2}, {768, 3}, {1023, 3}};
    for (const Case& c : cases) {
        GbaAudio a;
        a.write_io16(SOUNDCNT_X, 0x80);
        a.write_io16(SOUNDCNT_H, 0x0300);  // A both sides, timer 0
        a.write_io16(SOUNDBIAS, 0x4200);   // 4 slots of 256 cycles
        settle(a);
        a.write_io32(FIFO_A, 0x22222211);
        a.timer_overflow(0);  // 0x11 holds from the event start
        a.tick(c.at);
        a.timer_overflow(0);  // 0x22 arrives
        a.tick(a.cycles_until_next_sample());
        const auto caps = run_samples(a, 0);
        std::vector<GbaAudio::CapSample> rec(4);
        uint64_t first = 0;
        ASSERT_EQ(a.query_capture(a.total_samples() - 4, 4, rec.data(), first), 4u);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(rec[k].fifo_a, k < c.first_new_slot ? 0x11 : 0x22) << c.at << " slot " << k;
        // The last sample holds into the next event.
        const auto next = run_samples(a, 4);
        for (const auto& r : next) EXPECT_EQ(r.fifo_a, 0x22);
    }
}

// A switched-off unit writes its owed silence only when asked; timer steps between its events
// must leave the FIFOs' slots, the output and a trace as a unit that wrote each event at its
// time (the reference, asked after every tick) has them. Compared after each timer step, late
// in an event, where the step fills only the event's last slots.
TEST(AudioFifo, SilenceOwedAcrossTimerStepsComesOutAsAtEachEvent) {
    struct Step {
        uint32_t cycles;
        int timer;
    };
    const uint32_t e = GbaAudio::kEventCycles;
    const Step steps[] = {{e - 40, 0}, {3 * e + 5, 1}, {7, 0}, {e, 0}, {2 * e - 1, 1}, {1, 0}, {e / 2, 0}, {5 * e, 1}};
    for (const bool traced : {false, true}) {
        for (size_t upto = 1; upto <= std::size(steps); ++upto) {
            SCOPED_TRACE(testing::Message() << (traced ? "traced, " : "") << upto << " steps");
            GbaAudio lazy, eager;
            for (GbaAudio* a : {&lazy, &eager}) {
                a->set_fifo_trace(traced);
                a->write_io16(SOUNDCNT_H, 0x4000);  // A on timer 0, B on timer 1
                a->write_io32(FIFO_A, 0x04FD0201u);
                a->write_io32(FIFO_A, 0x7F80C040u);
                a->write_io32(FIFO_B, 0x807F1020u);
            }
            for (size_t i = 0; i < upto; ++i) {
                for (GbaAudio* a : {&lazy, &eager}) a->tick(steps[i].cycles);
                eager.total_samples();
                for (GbaAudio* a : {&lazy, &eager}) a->timer_overflow(steps[i].timer);
            }
            for (int f = 0; f < 2; ++f) {
                const auto l = lazy.debug_fifo_state(f), r = eager.debug_fifo_state(f);
                for (uint32_t k = 0; k < GbaAudio::kMaxSlots; ++k) EXPECT_EQ(l.samples[k], r.samples[k]) << f << " " << k;
                EXPECT_EQ(l.count, r.count);
            }
            ASSERT_EQ(lazy.debug_trace_count(), eager.debug_trace_count());
            for (uint32_t i = 0; i < lazy.debug_trace_count(); ++i)
                EXPECT_EQ(lazy.debug_trace_entry(i).base, eager.debug_trace_entry(i).base) << "trace entry " << i;
            tolvane::debug::SnapshotWriter wl, wr;
            lazy.serialize(wl);
            eager.serialize(wr);
            EXPECT_EQ(wl.bytes, wr.bytes);
            std::vector<int16_t> out_l(GbaAudio::kRingSize), out_r(GbaAudio::kRingSize);
            ASSERT_EQ(lazy.drain_samples(out_l.data(), out_l.size()), eager.drain_samples(out_r.data(), out_r.size()));
            EXPECT_EQ(out_l, out_r);
        }
    }
}

// Steps of an empty FIFO, whose slots mostly hold its standing sample already, leave the slots,
// the queue and the word played as steps of a traced unit (recorded each, never cut short)
// leave them: words of one repeated byte, a last byte that fills only the event's last slots,
// under-runs, sound off and on.
TEST(AudioFifo, EmptyFifoStepsLeaveWhatTracedStepsLeave) {
    constexpr uint32_t kToEvent = 0xFFFFFFFFu;
    struct Step {
        uint32_t cycles;  // ticked first (kToEvent: to the next event's start)
        uint32_t word;    // then queued on FIFO A, when not 0
        uint16_t soundcnt_x;
    };
    const uint32_t e = GbaAudio::kEventCycles;
    const Step steps[] = {
        {e, 0, 0},          {e / 3, 0, 0},     {5, 0x04FD0201u, 0}, {e / 2, 0, 0},   {e / 4, 0, 0},
        {e, 0, 0},          {3, 0, 0},         {2 * e, 0, 0},       {e - 1, 0x22222222u, 0}, {e, 0, 0},
        {e, 0, 0},          {e, 0, 0},         {e, 0, 0},           {kToEvent, 0x07000000u, 0}, {100, 0, 0},
        {100, 0, 0},        {620, 0, 0},       {50, 0, 0},          {kToEvent, 0, 0}, {e - 1, 0, 0x80},
        {7, 0x7F80C040u, 0x80}, {e / 2, 0, 0x80}, {e, 0, 0x80},     {1, 0, 0x80},    {3 * e, 0, 0x80},
        {e / 5, 0, 0},      {e, 0, 0}};
    GbaAudio plain, traced;
    traced.set_fifo_trace(true);
    for (GbaAudio* a : {&plain, &traced}) {
        a->write_io16(SOUNDCNT_H, 0x0300);  // A both sides, both FIFOs on timer 0
        a->write_io16(SOUNDBIAS, 0xC200);   // 16 slots an event
    }
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        for (GbaAudio* a : {&plain, &traced}) {
            a->write_io16(SOUNDCNT_X, steps[i].soundcnt_x);
            a->tick(steps[i].cycles == kToEvent ? a->cycles_until_next_sample() : steps[i].cycles);
            if (steps[i].word) a->write_io32(FIFO_A, steps[i].word);
            a->timer_overflow(0);
        }
        for (int f = 0; f < 2; ++f) {
            const auto p = plain.debug_fifo_state(f), t = traced.debug_fifo_state(f);
            for (uint32_t k = 0; k < GbaAudio::kMaxSlots; ++k) EXPECT_EQ(p.samples[k], t.samples[k]) << f << " " << k;
            EXPECT_EQ(p.count, t.count);
            EXPECT_EQ(p.read, t.read);
            EXPECT_EQ(p.shift_word, t.shift_word);
            EXPECT_EQ(p.bytes_remaining, t.bytes_remaining);
        }
    }
}
