// The output ring, the capture ring and the AUD0 snapshot payload of the sound unit.
#include <gtest/gtest.h>

#include <random>

#include "audio_fixture.h"

using gba::GbaAudio;
using tolvane::debug::SnapshotReader;
using tolvane::debug::SnapshotWriter;
using namespace audio_test;

// The ring holds at most 16383 samples although its indices run from 0 to 16383, so 16384 pushes
// are one too many: the last displaces sample 0, and a full drain gives 1 to 16383.
TEST(AudioRing, FullRingDropsTheOldestSample) {
    GbaAudio a;
    for (int i = 0; i < 16384; ++i) a.ring_push(int16_t(i), 1);
    std::vector<int16_t> out(20000);
    ASSERT_EQ(a.drain_samples(out.data(), out.size()), 16383u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[16382], 16383);
    // The total counts pushes, so neither the displaced sample nor the drain lowers it. Capture
    // positions are given on this same count.
    EXPECT_EQ(a.total_samples(), 16384u);
    EXPECT_EQ(a.drain_samples(out.data(), out.size()), 0u);
}

// The second argument of ring_push is a rate tag: 0 marks an entry the block drain passes over,
// and any other tag n used here stands for 32768 << (n - 1) Hz, so 1 is 32768, 2 is 65536 and 4 is
// 262144. A block ends at the caller's limit or where the tag changes, because one returned rate
// has to hold for all of its samples.
TEST(AudioRing, BlocksComeOutOneRateAtATime) {
    GbaAudio a;
    for (int i = 0; i < 5; ++i) a.ring_push(7, 0);  // entries to skip
    for (int i = 0; i < 100; ++i) a.ring_push(int16_t(i), 1);
    for (int i = 0; i < 50; ++i) a.ring_push(int16_t(-i), 2);
    a.ring_push(9, 0);
    a.ring_push(5, 4);
    std::vector<int16_t> out(2048);
    uint32_t rate = 0;
    // The five leading entries are passed over without counting towards the limit of 60, so out[0]
    // is the first tagged sample, 0, and not a 7.
    EXPECT_EQ(a.drain_sample_block(out.data(), 60, rate), 60u);
    EXPECT_EQ(rate, 32768u);
    EXPECT_EQ(out[0], 0);
    // There is room for 2048, but only 40 of the 100 samples at this rate are left, and the block
    // stops before the first one tagged 2.
    EXPECT_EQ(a.drain_sample_block(out.data(), 2048, rate), 40u);
    EXPECT_EQ(out[0], 60);
    EXPECT_EQ(a.drain_sample_block(out.data(), 2048, rate), 50u);
    EXPECT_EQ(rate, 65536u);
    // The 9 with tag 0 sits between two rates and is dropped on the way to the single sample at
    // 262144 Hz.
    EXPECT_EQ(a.drain_sample_block(out.data(), 2048, rate), 1u);
    EXPECT_EQ(rate, 262144u);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(a.drain_sample_block(out.data(), 2048, rate), 0u);
}

// A limit of 0 still moves the read position past leading entries with tag 0, so the queue shrinks
// from 3 to 1 while nothing is returned. The tagged sample has to stay queued for the next call.
TEST(AudioRing, ZeroMaxConsumesOnlyTheSkippedEntries) {
    GbaAudio a;
    a.ring_push(1, 0);
    a.ring_push(2, 0);
    a.ring_push(3, 1);
    std::vector<int16_t> out(8);
    uint32_t rate = 0;
    EXPECT_EQ(a.drain_sample_block(out.data(), 0, rate), 0u);
    EXPECT_EQ(a.queued_samples(), 1u);
    EXPECT_EQ(a.drain_samples(out.data(), 0), 0u);
    EXPECT_EQ(a.drain_samples(out.data(), 8), 1u);
    EXPECT_EQ(out[0], 3);
}

// The capture keeps the last 262144 records. After 300000 pushes the oldest one left is 300000 -
// 262144 = 37856, and a query that starts earlier is moved up to it and reports that position in
// first.
TEST(AudioCapture, QueryStartsAtTheOldestRetainedRecord) {
    GbaAudio a;
    for (uint32_t i = 0; i < 300000; ++i) {
        GbaAudio::CapSample c;
        // The index is split over two fields because it does not fit in 16 bits: 37856 is stored
        // as mixed 5088 and ch1 1, since 32768 + 5088 = 37856.
        c.mixed = int16_t(i & 0x7FFF);
        c.ch1 = int16_t(i >> 15);
        a.cap_push(c);
        // Every record goes with one pushed sample, which keeps the capture in step with the total
        // that positions are counted on.
        a.ring_push(0, 1);
    }
    std::vector<GbaAudio::CapSample> out(10);
    uint64_t first = 0;
    ASSERT_EQ(a.query_capture(0, 10, out.data(), first), 10u);
    EXPECT_EQ(first, 37856u);
    EXPECT_EQ(out[0].mixed, int16_t(37856 & 0x7FFF));
    EXPECT_EQ(out[0].ch1, int16_t(37856 >> 15));
    // A query near the end is cut short to what exists: from 299995 there are 5 records, and from
    // 300000 there are none.
    EXPECT_EQ(a.query_capture(299995, 10, out.data(), first), 5u);
    EXPECT_EQ(first, 299995u);
    EXPECT_EQ(a.query_capture(300000, 10, out.data(), first), 0u);
    // With a count of 0 the start is handed back as asked, 123, even though that record is long
    // overwritten.
    EXPECT_EQ(a.query_capture(123, 0, out.data(), first), 0u);
    EXPECT_EQ(first, 123u);
}

// The capture and the output ring must describe the same samples. This lines up because psg_on
// empties the ring last, and run_samples drains only above 8192 queued samples, so the 500 made
// here are all still queued from the first one on.
TEST(AudioCapture, RecordsMatchTheMixedOutput) {
    GbaAudio a;
    psg_on(a);
    a.write_io16(SOUND1CNT_H, 0xF080);
    a.write_io16(SOUND1CNT_X, 0x8000 | 1750);
    const uint64_t start = a.total_samples();
    const auto caps = run_samples(a, 500);
    std::vector<int16_t> out(600);
    uint32_t rate = 0;
    ASSERT_EQ(a.drain_sample_block(out.data(), out.size(), rate), caps.size());
    for (size_t i = 0; i < caps.size(); ++i) {
        EXPECT_EQ(caps[i].mixed, out[i]) << start + i;
        // Channel 1 is the sole source, so the mix is its level times 600; at volume 15 that is
        // 9000.
        EXPECT_EQ(caps[i].mixed, caps[i].ch1 * 600) << start + i;
    }
}

namespace {

// A sound unit in a busy state: tones, wave, noise, FIFO words, half an event made.
void busy(GbaAudio& a) {
    // SOUNDBIAS 0x4200 gives 65536 Hz, which is four slots of 256 cycles in each event. psg_on
    // also settles the unit, so the cycles below are counted from the start of an event.
    psg_on(a, 0x4200);
    // This replaces the value psg_on wrote and clears both FIFO queues, so it has to come before
    // the words are queued. It puts both FIFOs on timer 0, so they step on the even turns of the
    // loop below.
    a.write_io16(SOUNDCNT_H, 0x9B0E);
    a.write_io16(SOUND1CNT_L, 0x0023);
    a.write_io16(SOUND1CNT_H, 0xA3C5);
    a.write_io16(SOUND1CNT_X, 0xC000 | 1234);
    a.write_io16(SOUND2CNT_L, 0x7140);
    a.write_io16(SOUND2CNT_H, 0x8000 | 1900);
    // Byte i is i * 17, which repeats i in both four-bit halves: 5 * 17 is 0x55.
    for (int i = 0; i < 16; ++i) a.write_io8(WAVE_RAM + i, uint8_t(i * 17));
    a.write_io16(SOUND3CNT_L, 0xA0);
    a.write_io16(SOUND3CNT_H, 0x2010);
    a.write_io16(SOUND3CNT_X, 0x8000 | 1500);
    a.write_io16(SOUND4CNT_L, 0x9120);
    a.write_io16(SOUND4CNT_H, 0x8000 | 0x2B);
    for (uint32_t i = 0; i < 6; ++i) a.write_io32(FIFO_A, 0x01020304u * (i + 1));
    for (uint32_t i = 0; i < 3; ++i) a.write_io32(FIFO_B, 0xF0E0D0C0u - i);
    for (int i = 0; i < 300; ++i) {
        a.tick(1000);
        a.timer_overflow(i & 1);
    }
    // In all 300500 cycles pass: 293 events of 1024 and 468 cycles of the next. The save is thus
    // taken inside an event, with some of its four slots made and some still to come.
    a.tick(500);
    a.write_io16(SOUNDCNT_L, 0xFF77);  // makes the due slots of the open event
}

// The saved bytes also serve as the measure of equality in these tests: two units count as being
// in the same state when their payloads match.
std::vector<uint8_t> save(const GbaAudio& a) {
    SnapshotWriter w;
    a.serialize(w);
    return w.bytes;
}

} // namespace

TEST(AudioSnapshot, PayloadSizeAndRoundTrip) {
    GbaAudio a;
    busy(a);
    const auto bytes = save(a);
    EXPECT_EQ(bytes.size(), GbaAudio::kSnapshotBytes);
    // The literal size pins the layout apart from the constant: 298 bytes of state, 16384 ring
    // samples of two bytes, and 60 bytes from the ring indices to the end. A change in layout also
    // shifts the byte offsets written out in the tests below.
    EXPECT_EQ(bytes.size(), 33126u);

    GbaAudio b;
    SnapshotReader r(bytes.data(), bytes.size());
    b.deserialize(r);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(save(b), bytes);

    // Both go on producing the same sound.
    for (int i = 0; i < 50; ++i) {
        // Steps of 777 cycles do not line up with events of 1024, so the timer overflows fall at
        // varying places inside them.
        a.tick(777);
        b.tick(777);
        a.timer_overflow(0);
        b.timer_overflow(0);
    }
    std::vector<int16_t> sa(20000), sb(20000);
    // The plain drain ignores rate tags. The block drain would pass over the queue that b restored
    // but not the same samples in a, and the two outputs would differ.
    const uint64_t na = a.drain_samples(sa.data(), sa.size());
    ASSERT_EQ(b.drain_samples(sb.data(), sb.size()), na);
    sa.resize(na);
    sb.resize(na);
    EXPECT_EQ(sa, sb);
}

// The payload carries the queued samples but the restored entries get tag 0, so the block drain
// yields none of them while the plain drain still returns them all.
TEST(AudioSnapshot, RestoredQueueIsSkippedByTheBlockDrain) {
    GbaAudio a;
    busy(a);
    const uint64_t queued = a.queued_samples();
    ASSERT_GT(queued, 0u);
    const auto bytes = save(a);

    GbaAudio b;
    SnapshotReader r(bytes.data(), bytes.size());
    b.deserialize(r);
    ASSERT_TRUE(r.ok);
    std::vector<int16_t> out(20000);
    uint32_t rate = 0;
    EXPECT_EQ(b.drain_sample_block(out.data(), out.size(), rate), 0u);

    // A second unit is loaded because the block drain above has already consumed the queue in b.
    GbaAudio c;
    SnapshotReader r2(bytes.data(), bytes.size());
    c.deserialize(r2);
    EXPECT_EQ(c.drain_samples(out.data(), out.size()), queued);
    // The interrupted event's slots made before the save are skipped too; later ones play.
    c.tick(c.cycles_until_next_sample());
    const uint64_t fresh = c.drain_sample_block(out.data(), out.size(), rate);
    // An event has four slots at this rate. At least one was made before the save and at least one
    // was not, so between 1 and 3 samples are new.
    EXPECT_GT(fresh, 0u);
    EXPECT_LT(fresh, 4u);
    EXPECT_EQ(rate, 65536u);
}

TEST(AudioSnapshot, OutOfRangeFieldsRejectTheWholePayload) {
    // Each case overwrites the payload from offset with bytes, lowest byte first. The values are
    // mostly just past a range: {0x00, 0x08} is 2048 for an 11-bit frequency. Others clash with
    // another field, such as 512 cycles per sample where the saved SOUNDBIAS gives 256.
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"tone 1 duty", 1, {4}},
        {"tone 1 duty step", 16, {8}},
        {"tone 1 frequency", 8, {0x00, 0x08}},
        {"tone 2 duty", 37, {200}},
        {"wave volume code", 71, {4}},
        {"wave position", 80, {64}},
        {"noise divisor", 95, {8}},
        {"noise shift", 97, {16}},
        {"psg ratio", 155, {4}},
        {"fifo A write index", 188, {8}},
        {"fifo A read index", 189, {9}},
        {"fifo A word count", 190, {9}},
        {"fifo A bytes left", 196, {5}},
        {"fifo B word count", 250, {255}},
        {"cycles per sample zero", 286, {0, 0, 0, 0}},
        {"cycles per sample against soundbias", 286, {0x00, 0x02, 0, 0}},
        {"event phase", 290, {0x01, 0x08, 0, 0}},
        {"ring length", 294, {0xFF, 0x3F, 0, 0}},
        {"ring length huge", 294, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"ring write index", 33066, {0x00, 0x40, 0, 0, 0, 0, 0, 0}},
        {"ring read index", 33074, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"slots done", 33122, {17, 0, 0, 0}},
    };
    GbaAudio src;
    busy(src);
    const auto good = save(src);
    for (const Case& c : cases) {
        auto bad = good;
        for (size_t i = 0; i < c.bytes.size(); ++i) bad[c.offset + i] = c.bytes[i];
        GbaAudio a;
        busy(a);
        // If the target equalled the source, a load that copied some fields before rejecting the
        // payload could leave the same bytes and go unnoticed.
        a.write_io16(SOUND2CNT_H, 0x8000 | 100);  // differ from the source
        const auto before = save(a);
        SnapshotReader r(bad.data(), bad.size());
        a.deserialize(r);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(save(a), before) << c.what;
    }
}

// A flag byte has no invalid value: whatever is not zero loads as 1, so 0x80, 5 and 9 are accepted
// where an out-of-range index or code would be rejected.
TEST(AudioSnapshot, FlagsAreNormalisedOnLoad) {
    GbaAudio src;
    busy(src);
    auto bytes = save(src);
    bytes[144] = 0x80;  // master enable
    bytes[147] = 5;     // routing ch1 left
    bytes[276] = 9;     // A left
    GbaAudio a;
    SnapshotReader r(bytes.data(), bytes.size());
    a.deserialize(r);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(a.core().master_enable, 1);
    EXPECT_EQ(a.core().route[0], 1);
    EXPECT_EQ(a.core().a_left, 1);
}

TEST(AudioSnapshot, TruncatedAndRandomisedPayloadsNeverHalfLoad) {
    GbaAudio src;
    busy(src);
    const auto good = save(src);
    // The fixed seed makes every run try the same 400 payloads, so a reported iteration number can
    // be reproduced.
    std::mt19937 rng(20261231);
    for (int iter = 0; iter < 400; ++iter) {
        auto bytes = good;
        const int mode = iter % 3;
        if (mode == 0) {
            // The remainder is below the full size, so this payload is always cut short, possibly
            // to nothing.
            bytes.resize(rng() % good.size());
        } else {
            // The first 298 bytes are under one percent of the payload, so evenly spread changes
            // would mostly land in ring samples.
            const int flips = 1 + int(rng() % 8);
            for (int k = 0; k < flips; ++k) {
                // Favour the state records at the front, where every byte means something.
                const size_t at = (rng() & 1) ? rng() % 298 : rng() % bytes.size();
                bytes[at] = uint8_t(rng());
            }
            if (mode == 2) bytes.resize(bytes.size() - 1 - rng() % 64);
        }
        GbaAudio a;
        a.write_io16(SOUND1CNT_H, 0xF080);
        const auto before = save(a);
        SnapshotReader r(bytes.data(), bytes.size());
        a.deserialize(r);
        // Both outcomes are allowed, since a changed byte may still be a valid value. A rejected
        // payload must leave the unit exactly as it was.
        if (!r.ok) {
            EXPECT_EQ(save(a), before) << "iteration " << iter;
            continue;
        }
        // Whatever was accepted must run safely.
        for (int i = 0; i < 40; ++i) {
            a.tick(997);
            a.timer_overflow(i & 1);
            a.write_io32(FIFO_A, uint32_t(i));
        }
        std::vector<int16_t> out(20000);
        uint32_t rate = 0;
        // The block drain may stop at a change of rate; the plain drain then empties the rest, so
        // both walk the ring from the loaded indices.
        a.drain_sample_block(out.data(), out.size(), rate);
        a.drain_samples(out.data(), out.size());
    }
}

// A switched-off unit only counts its sample events as the clock passes them; whatever reads
// it afterwards must see what running each event at its time made. The reference runs the
// same events one by one through run_sample_event.
TEST(AudioSilence, CountedEventsReadAsEventsRunOneByOne) {
    // The cases vary what the silence meets in the rings. With rate code 3 an event makes 16
    // samples, so 1100 events give 17600, more than the ring holds, and 16500 give 264000, more
    // than the 262144 capture records.
    struct Case {
        const char* name;
        uint16_t rate;      // SOUNDBIAS bits 14-15
        uint32_t queued;    // samples in the ring before the silence
        uint32_t drained;   // of those, taken out before the silence
        uint32_t events;
        bool fifo_sample;   // a FIFO sample latched into the slots first
    };
    const Case cases[] = {
        {"one event", 0, 0, 0, 1, false},
        {"a few events at 65 kHz", 1, 10, 3, 7, true},
        {"fills the ring exactly", 3, 0, 0, 16383 / 16, false},
        {"overflows the ring", 3, 100, 20, 1100, true},
        {"overflows a nearly full ring", 2, 16000, 0, 9, false},
        {"longer than the capture", 3, 5, 5, 16500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GbaAudio counted;
        GbaAudio stepped;
        std::vector<int16_t> sink(GbaAudio::kRingSize);
        for (GbaAudio* a : {&counted, &stepped}) {
            a->write_io16(SOUNDBIAS, uint16_t(0x0200 | (c.rate << 14)));
            for (uint32_t i = 0; i < c.queued; ++i) {
                GbaAudio::CapSample record;
                // Values start at 1 so that older samples can be told from the silence written
                // after them.
                record.mixed = int16_t(i + 1);
                a->cap_push(record);
                a->ring_push(int16_t(i + 1), 1);
            }
            // Draining part of the queue moves the read position off the start of the ring before
            // the silence is added.
            a->drain_samples(sink.data(), c.drained);
            if (c.fifo_sample) {
                a->write_io32(FIFO_A, 0x000000A5);
                a->timer_overflow(0);
            }
        }
        // 300 cycles into the event after the last one: the phase starts one event due.
        counted.tick((c.events - 1) * GbaAudio::kEventCycles + 300);
        for (uint32_t i = 0; i < c.events; ++i) stepped.run_sample_event();

        EXPECT_EQ(counted.core().event_phase, 300u);
        EXPECT_EQ(counted.total_samples(), stepped.total_samples());
        EXPECT_EQ(counted.queued_samples(), stepped.queued_samples());
        for (uint32_t k = 0; k < GbaAudio::kMaxSlots; ++k) {
            EXPECT_EQ(counted.core().slot_out[k], stepped.core().slot_out[k]);
            EXPECT_EQ(counted.core().slot_code[k], stepped.core().slot_code[k]);
            EXPECT_EQ(counted.core().fifo[0].slot_samples[k], stepped.core().fifo[0].slot_samples[k]);
        }
        const uint64_t total = stepped.total_samples();
        std::vector<GbaAudio::CapSample> want(4096), got(4096);
        uint64_t want_first = 0, got_first = 0;
        const uint64_t wn = stepped.query_capture(total - want.size(), want.size(), want.data(), want_first);
        ASSERT_EQ(counted.query_capture(total - got.size(), got.size(), got.data(), got_first), wn);
        EXPECT_EQ(got_first, want_first);
        for (uint64_t i = 0; i < wn; ++i) {
            EXPECT_EQ(got[i].mixed, want[i].mixed);
            EXPECT_EQ(got[i].fifo_a, want[i].fifo_a);
        }
        // Blocks come out with the same rate tags and samples, up to the ring's end.
        std::vector<int16_t> want_out(GbaAudio::kRingSize), got_out(GbaAudio::kRingSize);
        // Samples queued beforehand carry tag 1 and the silence may have another rate, so emptying
        // the ring can take several blocks. An empty block from the reference ends the loop, after
        // the other unit has been checked to be empty too.
        for (int block = 0;; ++block) {
            uint32_t want_rate = 0, got_rate = 0;
            const uint64_t n = stepped.drain_sample_block(want_out.data(), want_out.size(), want_rate);
            ASSERT_EQ(counted.drain_sample_block(got_out.data(), got_out.size(), got_rate), n) << block;
            if (n == 0) break;
            EXPECT_EQ(got_rate, want_rate);
            EXPECT_TRUE(std::equal(want_out.begin(), want_out.begin() + long(n), got_out.begin()));
        }
    }
}

// Counted silence ends where the unit is switched on or saved: what comes after is made
// from the state the silent events left.
TEST(AudioSilence, SavedAndSwitchedOnAfterCountedEvents) {
    GbaAudio counted;
    GbaAudio stepped;
    for (GbaAudio* a : {&counted, &stepped}) {
        a->write_io32(FIFO_A, 0x11223344);
        a->timer_overflow(0);
    }
    // The first event is due at once, so 39 more make the 40 that the reference runs, and the unit
    // stands 500 cycles into the last.
    counted.tick(39 * GbaAudio::kEventCycles + 500);
    for (int i = 0; i < 40; ++i) stepped.run_sample_event();

    // The save holds the silence written out; it loads and goes on as the unit saved.
    GbaAudio loaded;
    const auto bytes = save(counted);
    SnapshotReader r(bytes.data(), bytes.size());
    loaded.deserialize(r);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(save(loaded), bytes);
    EXPECT_EQ(loaded.total_samples(), stepped.total_samples());

    for (GbaAudio* a : {&counted, &loaded}) {
        // Switching on also settles and drains both units, so the differing tags of the restored
        // queue play no part; the comparison goes through capture records.
        psg_on(*a);
        a->write_io16(SOUND1CNT_H, 0xF080);
        a->write_io16(SOUND1CNT_X, 0x8400);
    }
    const std::vector<GbaAudio::CapSample> a = run_samples(counted, 64);
    const std::vector<GbaAudio::CapSample> b = run_samples(loaded, 64);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].mixed, b[i].mixed) << i;
}
