// Frame pacing on a simulated clock (no real waiting), and the frame-phase ring.
#include "runtime/session/run_frame_pacer.h"

#include <gtest/gtest.h>

#include <sstream>

using tolvane::FramePacer;
using tolvane::FramePhaseRing;

namespace {

struct FakeClock {
    uint64_t now = 1000000000;
    std::vector<uint64_t> sleeps;
    tolvane::PacerClock clock() {
        tolvane::PacerClock c;
        c.user = this;
        c.now_ns = [](void* u) { return static_cast<FakeClock*>(u)->now; };
        c.sleep_ns = [](void* u, uint64_t ns) {
            auto* f = static_cast<FakeClock*>(u);
            f->sleeps.push_back(ns);
            f->now += ns;
        };
        return c;
    }
};

} // namespace

TEST(FramePacer, PeriodFromRate) {
    FakeClock fc;
    EXPECT_EQ(FramePacer(FramePacer::kGuestFrameRate, fc.clock()).period_ns(), 16742706);
    EXPECT_EQ(FramePacer(0.0, fc.clock()).period_ns(), 16742706);
    EXPECT_EQ(FramePacer(50.0, fc.clock()).period_ns(), 20000000);
}

TEST(FramePacer, DeadlineRules) {
    struct Case {
        const char* name;
        int64_t work_ns;   // host time spent before the call
        uint64_t frames;   // frames advanced
        bool uncapped;
        uint64_t want_sleep; // 0 = no sleep
        int64_t want_next;   // next deadline relative to the first deadline
    };
    const int64_t P = 20000000;
    const std::vector<Case> cases = {
        {"on time", P / 2, 1, false, uint64_t(P / 2), P},
        {"fast forward of 4", 0, 4, false, uint64_t(4 * P), 4 * P},
        {"skip is capped at 15", 0, 40, false, uint64_t(16 * P), 16 * P},
        // More than a period late: no wait, the deadline restarts from now.
        {"far behind", 2 * P + 1, 1, false, 0, 2 * P + 1},
        // Late by more than 1.5 ms (but under a period): no sleep, next deadline from now.
        {"a bit late", P + 2000000, 1, false, 0, P + 2000000},
        // Late by less than 1.5 ms keeps the cadence.
        {"just late", P + 1000000, 1, false, 0, P},
        {"uncapped", P / 2, 1, true, 0, -P / 2},
    };
    for (const Case& c : cases) {
        FakeClock fc;
        FramePacer pacer(50.0, fc.clock());
        pacer.set_uncapped(c.uncapped);
        const int64_t first = pacer.deadline_ns();
        fc.now += uint64_t(c.work_ns);
        pacer.wait_for_next_frame(c.frames);
        if (c.want_sleep) {
            ASSERT_EQ(fc.sleeps.size(), 1u) << c.name;
            EXPECT_EQ(fc.sleeps[0], c.want_sleep) << c.name;
        } else {
            EXPECT_TRUE(fc.sleeps.empty()) << c.name;
        }
        EXPECT_EQ(pacer.deadline_ns() - first, c.want_next) << c.name;
    }
}

TEST(FramePacer, ResetAfterAPauseDoesNotRush) {
    FakeClock fc;
    FramePacer pacer(50.0, fc.clock());
    fc.now += 5000000000ull; // a long pause
    pacer.reset();
    fc.now += 1000;
    pacer.wait_for_next_frame(1);
    ASSERT_EQ(fc.sleeps.size(), 1u);
    EXPECT_EQ(fc.sleeps[0], 20000000u - 1000u);
}

TEST(FramePhaseRing, KeepsTheLastRecordsOldestFirst) {
    FramePhaseRing off("");
    off.record(1, 0, 1, 2, 3, 4, 5);
    EXPECT_EQ(off.count(), 0u);

    FramePhaseRing ring("unused.csv");
    const uint64_t total = 20000;
    for (uint64_t i = 0; i < total; ++i) {
        const uint64_t t0 = i * 100000 + 7000;
        ring.record(i, t0, t0 + 1000, t0 + 3000, t0 + 6000, t0 + 10000, t0 + 15000, i * 2000);
    }
    std::istringstream in(ring.csv());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us");
    std::vector<std::string> rows;
    while (std::getline(in, line)) rows.push_back(line);
    ASSERT_EQ(rows.size(), FramePhaseRing::kCapacity);
    EXPECT_EQ(rows.front(), std::to_string(total - FramePhaseRing::kCapacity) + ",85,1,2,3,4,5,2");
    EXPECT_EQ(rows.back(), std::to_string(total - 1) + ",85,1,2,3,4,5,2");

    FramePhaseRing first("unused.csv");
    first.record(5, 100000, 50000, 200000, 200000, 200000, 200000, 0);
    EXPECT_EQ(first.csv().substr(first.csv().find('\n') + 1), "5,0,0,150,0,0,0,0\n"); // no previous record; backwards time is 0
}
