// The device event schedule on its own: which entry is the nearest after posts, moves and
// take-backs, ties between kinds, and the distance a step is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gba/gba_schedule.h"

namespace {

using gba::DeviceEvent;
using gba::EventSchedule;

struct Post {
    DeviceEvent kind;
    uint32_t in;  // EventSchedule::kNoEvent takes the entry back
};

TEST(EventSchedule, NearestEntryAfterEachChange) {
    constexpr uint32_t kNone = EventSchedule::kNoEvent;
    const struct {
        const char* name;
        std::vector<Post> posts;
        uint32_t to_next;
        DeviceEvent kind;
    } cases[] = {
        {"one entry", {{DeviceEvent::kLine, 960}}, 960, DeviceEvent::kLine},
        {"a nearer one comes", {{DeviceEvent::kLine, 960}, {DeviceEvent::kTimers, 40}}, 40, DeviceEvent::kTimers},
        {"the nearest moves away", {{DeviceEvent::kLine, 960}, {DeviceEvent::kTimers, 40}, {DeviceEvent::kTimers, 2000}},
         960, DeviceEvent::kLine},
        {"the nearest taken back", {{DeviceEvent::kSerial, 500}, {DeviceEvent::kDmaStart, 3}, {DeviceEvent::kDmaStart, kNone}},
         500, DeviceEvent::kSerial},
        {"the nearest moves nearer", {{DeviceEvent::kSound, 100}, {DeviceEvent::kLine, 300}, {DeviceEvent::kSound, 10}},
         10, DeviceEvent::kSound},
        {"the only entry moves on", {{DeviceEvent::kLine, 960}, {DeviceEvent::kLine, 2000}}, 2000, DeviceEvent::kLine},
        {"a far one moves, the nearest stands", {{DeviceEvent::kInterrupt, 3}, {DeviceEvent::kLine, 300}, {DeviceEvent::kLine, 900}},
         3, DeviceEvent::kInterrupt},
        {"a tie goes to the kind handled first", {{DeviceEvent::kLine, 64}, {DeviceEvent::kTimers, 64}, {DeviceEvent::kSerial, 64}},
         64, DeviceEvent::kTimers},
        {"a tie left when the first kind moves away",
         {{DeviceEvent::kTimers, 64}, {DeviceEvent::kLine, 64}, {DeviceEvent::kTimers, 65}}, 64, DeviceEvent::kLine},
        {"an event due now is a cycle away", {{DeviceEvent::kDmaStart, 0}}, 1, DeviceEvent::kDmaStart},
        {"every entry taken back", {{DeviceEvent::kLine, 5}, {DeviceEvent::kLine, kNone}}, kNone, DeviceEvent::kInterrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventSchedule s;
        s.advance(12345);  // the console's own time is never reset with the guest clock
        for (const Post& p : c.posts) s.post_in(p.kind, p.in);
        EXPECT_EQ(s.cycles_to_next(), c.to_next);
        if (c.to_next != kNone) {
            EXPECT_EQ(s.next_kind(), c.kind);
            EXPECT_EQ(s.next(), 12345u + c.to_next);
        } else {
            EXPECT_EQ(s.next(), EventSchedule::kNever);
        }
    }
}

// Posts and steps in a fixed pseudo-random order, each checked against the minimum over the
// kinds asked afresh: the kept nearest entry must never go stale.
TEST(EventSchedule, NearestAlwaysTheMinimumOverTheKinds) {
    EventSchedule s;
    uint64_t due[gba::kDeviceEventKinds];
    for (uint64_t& d : due) d = EventSchedule::kNever;
    uint32_t x = 0x2545F491u;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const int kind = int(x % gba::kDeviceEventKinds);
        if ((x >> 4) % 3 == 0) {
            // Step to the nearest entry or short of it, as the console does; reached entries are
            // posted afresh.
            const uint32_t to_next = s.cycles_to_next();
            const uint32_t step = to_next == EventSchedule::kNoEvent ? 17 : 1 + (x >> 8) % to_next;
            s.advance(step);
            for (int k = 0; k < gba::kDeviceEventKinds; ++k) {
                if (due[k] > s.now()) continue;
                ASSERT_TRUE(s.reached(DeviceEvent(k)));
                s.post_in(DeviceEvent(k), 1 + k * 7);
                due[k] = s.now() + 1 + uint64_t(k) * 7;
            }
        } else {
            const bool take_back = (x >> 6) % 8 == 0;
            const uint32_t in = take_back ? EventSchedule::kNoEvent : 1 + (x >> 10) % 1500;
            s.post_in(DeviceEvent(kind), in);
            due[kind] = take_back ? EventSchedule::kNever : s.now() + in;
        }
        uint64_t best = EventSchedule::kNever;
        int best_kind = 0;
        for (int k = 0; k < gba::kDeviceEventKinds; ++k) {
            EXPECT_EQ(s.due(DeviceEvent(k)), due[k]);
            if (due[k] < best) {
                best = due[k];
                best_kind = k;
            }
        }
        ASSERT_EQ(s.next(), best) << "after change " << i;
        if (best != EventSchedule::kNever) {
            ASSERT_EQ(int(s.next_kind()), best_kind) << "after change " << i;
        }
    }
}

} // namespace
