// The call-return stack: pushes, returns to waiting frames, cancellation, the floor that
// hides the interrupted code's entries, eviction of host-less entries and restore.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_internal.h"
#include "runtime/guest/runtime_session.h"
#include "runtime/guest/runtime_state.h"

namespace {

// Drives the guest call-return stack through its public calls and checks depth, contents, counters
// and messages. A push adds an entry at the end; a return or a cancel searches or checks from
// there and shortens the stack. Two marks, both counted from the bottom, shape the results: the
// floor, below which entries are left alone, and the host-less count, which covers the entries put
// in by a restore. Both marks and the dispatch flags are global, so tests that set them put them
// back before the next case runs.
class CallStack : public testing::Test {
protected:
    void SetUp() override {
        runtime_init(nullptr);
        // Zeroed for each test because the eviction tests expect exact totals and message numbers
        // counted from one.
        g_runtime_call_return_evictions = 0;
    }
    void TearDown() override { runtime_shutdown(); }

    // Copies the live entries, bottom first, so one comparison checks depth, order and values
    // together. The result is a snapshot and doesn't follow later pushes.
    static std::vector<uint32_t> entries() {
        return {runtime_call_stack_data(), runtime_call_stack_data() + runtime_call_stack_depth()};
    }
};

TEST_F(CallStack, ReturnPopsToTheMatchingFrame) {
    struct Case {
        const char* name;
        std::vector<uint32_t> pushes;
        // An index, not an address: with floor 2, 0x300 at index 2 can be found while 0x100 at
        // index 0 cannot.
        uint32_t floor;
        uint32_t target;
        uint32_t result;
        // A hit removes the matching entry and everything above it, so returning to 0x100 at index
        // 0 leaves depth 0. A miss leaves the depth as it was.
        uint32_t depth_after;
    } cases[] = {
        {"top entry", {0x100, 0x200, 0x300}, 0, 0x300, 1, 2},
        {"thumb bit ignored", {0x100, 0x201}, 0, 0x201, 1, 1},
        {"unwinds several", {0x100, 0x200, 0x300}, 0, 0x100, 1, 0},
        {"no waiting frame", {0x100, 0x200}, 0, 0x400, 0, 2},
        {"below the floor is invisible", {0x100, 0x200, 0x300}, 2, 0x100, 0, 3},
        {"at the floor is visible", {0x100, 0x200, 0x300}, 2, 0x300, 1, 2},
        {"empty stack", {}, 0, 0x100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the stack between cases; the misses leave entries behind that would add to the
        // next case's depth.
        runtime_init(nullptr);
        for (uint32_t p : c.pushes) runtime_call_push_return(p);
        tolvane::g_call_stack.floor = c.floor;
        EXPECT_EQ(runtime_call_should_return(c.target), c.result);
        EXPECT_EQ(runtime_call_stack_depth(), c.depth_after);
        tolvane::g_call_stack.floor = 0;
    }
}

TEST_F(CallStack, PushClearsBitZero) {
    runtime_call_push_return(0x08001235);
    EXPECT_EQ(entries(), std::vector<uint32_t>{0x08001234});
}

TEST_F(CallStack, CancelPopsOnlyAMatchingTop) {
    runtime_call_push_return(0x100);
    runtime_call_push_return(0x200);
    runtime_call_cancel_return(0x100);
    EXPECT_EQ(runtime_call_stack_depth(), 2u);
    // Bit 0 of the argument is ignored here as well: 0x201 cancels the stored 0x200.
    runtime_call_cancel_return(0x201);
    EXPECT_EQ(entries(), std::vector<uint32_t>{0x100});
    // One entry is left, at index 0, so floor 1 puts it out of reach even though it is the
    // matching top.
    tolvane::g_call_stack.floor = 1;
    runtime_call_cancel_return(0x100);
    EXPECT_EQ(runtime_call_stack_depth(), 1u) << "the floor protects the entry";
    tolvane::g_call_stack.floor = 0;
}

// While the host stack leaves for good (a quit) or on request, a leaving frame takes back its
// entry and whatever a frame further out left above it; never below the floor or into the
// host-less entries.
TEST_F(CallStack, CancelWhileTheHostStackLeavesDropsWhatIsAboveItsEntry) {
    struct Case {
        const char* name;
        bool quit, unwind;
        // hostless_restored says how many of the first two entries come from the restore instead
        // of a push. With 2, the cancelled 0x200 at index 1 lies inside the host-less part and
        // nothing is dropped.
        uint32_t floor, hostless_restored;
        std::vector<uint32_t> after;
    };
    const Case cases[] = {
        {"running on: only a matching top", false, false, 0, 0, {0x100, 0x200, 0x300}},
        {"quitting", true, false, 0, 0, {0x100}},
        {"unwinding on request", false, true, 0, 0, {0x100}},
        {"the floor above the entry", true, false, 2, 0, {0x100, 0x200, 0x300}},
        {"the entry among the host-less ones", true, false, 0, 2, {0x100, 0x200, 0x300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t restored[] = {0x100, 0x200};
        // A count of 0 still matters: it clears the stack before the pushes.
        runtime_call_stack_restore(restored, c.hostless_restored);
        for (uint32_t i = c.hostless_restored; i < 2; ++i) runtime_call_push_return(restored[i]);
        runtime_call_push_return(0x300);  // left behind by a frame further out
        tolvane::g_call_stack.floor = c.floor;
        // Set after the stack is built, so the pushes run under normal conditions and the cancel
        // alone sees the leaving state.
        tolvane::detail::g_session.present.quit = c.quit;
        tolvane::g_dispatch.unwind_calls = c.unwind;
        runtime_call_cancel_return(0x200);
        tolvane::detail::g_session.present.quit = false;
        tolvane::g_dispatch.unwind_calls = false;
        tolvane::g_call_stack.floor = 0;
        EXPECT_EQ(entries(), c.after);
        runtime_call_stack_restore(nullptr, 0);
    }
}

TEST_F(CallStack, FullStackEvictsHalfTheHostlessEntries) {
    std::vector<uint32_t> restored;
    // Addresses step by 4, so a value gives away its original index: entry i holds 0x10000 + 4 *
    // i.
    for (uint32_t i = 0; i < 1000; ++i) restored.push_back(0x10000 + 4 * i);
    runtime_call_stack_restore(restored.data(), uint32_t(restored.size()));
    // 24 pushes on top of 1000 restored entries fill all 1024 slots, with the host-less mark still
    // at 1000.
    for (uint32_t i = 1000; i < 1024; ++i) runtime_call_push_return(0x10000 + 4 * i);
    ASSERT_EQ(runtime_call_stack_depth(), 1024u);
    testing::internal::CaptureStderr();
    runtime_call_push_return(0x99990);
    const std::string err = testing::internal::GetCapturedStderr();
    // Half of the 1000 host-less entries go, then the new one is added: 1024 - 500 + 1 = 525. The
    // survivors slide down, so old index 500 becomes index 0.
    EXPECT_EQ(runtime_call_stack_depth(), 525u);
    EXPECT_EQ(runtime_call_stack_data()[0], 0x10000u + 4 * 500) << "indices 0 to 499 went";
    EXPECT_EQ(runtime_call_stack_data()[524], 0x99990u);
    EXPECT_EQ(tolvane::g_call_stack.hostless, 500u);
    EXPECT_EQ(err, "runtime_arm: evicted 500 host-less call-return entries at return_pc=0x00099990 (eviction #1)\n");
}

TEST_F(CallStack, EvictionMessageOnPowersOfTwo) {
    std::vector<uint32_t> full(1024, 0x1000);
    std::vector<bool> printed;
    for (int n = 1; n <= 9; ++n) {
        // Refills the stack with host-less entries so that the next push must evict again. The
        // restore leaves the eviction counter alone, which is why it reaches 9 over the loop.
        runtime_call_stack_restore(full.data(), 1024);
        testing::internal::CaptureStderr();
        runtime_call_push_return(0x2000);
        printed.push_back(!testing::internal::GetCapturedStderr().empty());
    }
    EXPECT_EQ(printed, (std::vector<bool>{true, true, false, true, false, false, false, true, false}));
    EXPECT_EQ(g_runtime_call_return_evictions, 9u);
}

// Full of entries with host frames behind them: the call is not pushed, and the native frames
// are asked to unwind to the dispatcher (the deadline asks for the runtime at once).
TEST_F(CallStack, FullStackWithoutHostlessEntriesAsksForAnUnwind) {
    for (uint32_t i = 0; i < 1024; ++i) runtime_call_push_return(0x4000 + 4 * i);
    EXPECT_FALSE(tolvane::g_dispatch.unwind_calls);
    runtime_call_push_return(0x5000);
    EXPECT_EQ(runtime_call_stack_depth(), 1024u);
    // The top is still the last accepted push, 0x4FFC; 0x5000 was neither stored nor swapped in
    // for another entry.
    EXPECT_EQ(runtime_call_stack_data()[1023], 0x4000u + 4 * 1023);
    EXPECT_TRUE(tolvane::g_dispatch.unwind_calls);
    EXPECT_EQ(g_runtime_deadline, 0u);
    EXPECT_EQ(runtime_should_yield(), 1u) << "every native frame leaves";
    // The request stays set until someone clears it, so the test does that itself.
    tolvane::g_dispatch.unwind_calls = false;
}

// The unwind note is printed at the 1st, 2nd, 4th, ... overflow of a run: a reset run counts
// from one again, so its first overflow is always reported.
TEST_F(CallStack, EachRunNumbersItsOverflowsFromOne) {
    // Tops the stack up, overflows it by one push and returns what that push printed. A refused
    // push leaves the stack full, so a second call has nothing to fill and overflows at once.
    const auto overflow_note = [] {
        for (uint32_t i = runtime_call_stack_depth(); i < 1024; ++i) runtime_call_push_return(0x4000 + 4 * i);
        testing::internal::CaptureStderr();
        runtime_call_push_return(0x5000);
        tolvane::g_dispatch.unwind_calls = false;
        return testing::internal::GetCapturedStderr();
    };
    const std::string first = overflow_note();
    EXPECT_NE(first.find("native frames unwound (#1)"), std::string::npos) << first;
    EXPECT_NE(overflow_note().find("(#2)"), std::string::npos);
    EXPECT_EQ(overflow_note(), "") << "the third is not reported";
    // Restarts the overflow numbering; without it the next overflow would be the fourth and print
    // (#4).
    tolvane::runtime_reset_state();
    const std::string again = overflow_note();
    EXPECT_NE(again.find("native frames unwound (#1)"), std::string::npos) << again;
}

TEST_F(CallStack, RestoreKeepsTheFirst1024AndMakesThemHostless) {
    std::vector<uint32_t> many(2000);
    // Even values survive unchanged whether or not bit 0 is cleared; index 1023 holds 2046, and
    // the 976 entries after it are dropped.
    for (uint32_t i = 0; i < many.size(); ++i) many[i] = i * 2;
    runtime_call_stack_restore(many.data(), uint32_t(many.size()));
    EXPECT_EQ(runtime_call_stack_depth(), 1024u);
    EXPECT_EQ(runtime_call_stack_data()[1023], 2046u);
    EXPECT_EQ(tolvane::g_call_stack.hostless, 1024u);
    runtime_call_stack_restore(nullptr, 0);
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
}

TEST_F(CallStack, ReturnLowersTheHostlessMark) {
    const uint32_t saved[] = {0x100, 0x200, 0x300};
    runtime_call_stack_restore(saved, 3);
    runtime_call_push_return(0x400);
    // 0x200 sits at index 1 among the restored entries, and a return can still match it. Depth
    // falls from 4 to 1, so the host-less mark must come down from 3 to 1 or it would count
    // entries that are gone.
    EXPECT_EQ(runtime_call_should_return(0x200), 1u);
    EXPECT_EQ(tolvane::g_call_stack.hostless, 1u);
}

} // namespace
