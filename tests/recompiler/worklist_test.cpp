// The worklist driver: what run walks and skips, the brake, collisions, and the post passes
// that clip, absorb, label and count the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "finder_fixture.h"
#include "recompiler/function_finder.h"

namespace {

using finder_test::contains;
using finder_test::find_function;
using finder_test::fixture;
using finder_test::kBase;
using finder_test::seed;
using tolvane::CpuMode;
using tolvane::Function;
using tolvane::FunctionFinder;

constexpr CpuMode A = CpuMode::ARM;
constexpr CpuMode T = CpuMode::Thumb;

// Registers the copy on the finder it is given and returns that same finder, so a seed can be
// chained on. The copy has to be in place before run, since the addresses at 0x03000000 lie
// outside the image and are read through it.
FunctionFinder& with_iwram_copy(FunctionFinder& f, const finder_test::Fixture& fx) {
    f.add_code_copy(0x03000000, fx["iwram_copy_source"], fx["iwram_copy_size"], "iwram");
    return f;
}

TEST(Worklist, LimitStillWalksEverythingTheCallerSeedsReach) {
    const auto& fx = fixture("walk_cases");
    // One seed leads to four functions under each limit, so even a limit of 0 does not cut short
    // what a caller's seed reaches.
    for (const uint64_t limit : {uint64_t(0), uint64_t(1), UINT64_MAX}) {
        FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
        f.add_seed(seed(fx["thumb_calls"], T));
        f.run(limit);
        // The caller, its callee and both return points.
        EXPECT_EQ(f.functions.size(), 4u) << limit;
    }
}

TEST(Worklist, LimitSkipsSeedsNoCallerGave) {
    const auto& fx = fixture("walk_cases");
    // The two extremes separate the seeds: the caller's entry is found under both limits, while
    // iwram_unreached turns up only under UINT64_MAX.
    for (const uint64_t limit : {uint64_t(0), UINT64_MAX}) {
        FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
        with_iwram_copy(f, fx).add_seed(seed(fx["iwram_entry"], T));
        f.run(limit);
        EXPECT_NE(find_function(f, fx["iwram_entry"], T), nullptr) << limit;
        // A prologue that only the code-copy scan proposes.
        EXPECT_EQ(find_function(f, fx["iwram_unreached"], T) != nullptr, limit == UINT64_MAX) << limit;
        // Both counts hold at limit 0 as well, so code_copy_seeds counts what the scan proposes,
        // whether or not the limit lets it be walked.
        EXPECT_EQ(f.stats.caller_seeds, 1u);
        EXPECT_EQ(f.stats.code_copy_seeds, 2u);  // the helper and the unreached function
    }
}

TEST(Worklist, CodeCopySeedsAreReadFromTheirSource) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    with_iwram_copy(f, fx).add_seed(seed(fx["iwram_entry"], T));
    f.run(UINT64_MAX);
    for (const char* name : {"iwram_entry", "iwram_helper", "iwram_unreached"}) {
        const Function* fn = find_function(f, fx[name], T);
        ASSERT_NE(fn, nullptr) << name;
        // A copied function keeps its offset: one at 0x03000010 would have its source at
        // iwram_copy_source + 0x10. The start stays the address it runs at.
        EXPECT_EQ(fn->source, fx[name] - 0x03000000 + fx["iwram_copy_source"]) << name;
        EXPECT_GT(fn->end, fn->start) << name;
    }
}

TEST(Worklist, DuplicateSeedsCostOneFunctionAndKeepTheFirstName) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    // Same address and mode, different names: the order of these two calls decides which name the
    // function keeps.
    f.add_seed({fx["thumb_leaf"], T, "first_name", 0, false, false});
    f.add_seed({fx["thumb_leaf"], T, "second_name", 0, false, false});
    f.run(UINT64_MAX);
    ASSERT_EQ(f.functions.size(), 1u);
    EXPECT_EQ(f.functions[0].name, "first_name");
    // This counts functions, not seeds, so the duplicate leaves it at 1.
    EXPECT_EQ(f.stats.functions_from_seeds_only, 1u);
}

TEST(Worklist, SeedInDeclaredDataIsRecordedAndStillWalked) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    const uint32_t a = fx["thumb_leaf"];
    // The four-byte range straddles the seed, from one halfword before it to one after, so the
    // first instruction already lies in data.
    f.add_data_range(a - 2, a + 2, "table");
    f.add_seed({a, T, "leaf", 0, false, false});
    f.run(UINT64_MAX);
    ASSERT_GE(f.collisions.size(), 1u);
    const tolvane::Collision& c = f.collisions[0];
    EXPECT_EQ(c.kind, "seed");
    EXPECT_EQ(c.address, a);
    // A seed's record has no second address to report, so other stays 0.
    EXPECT_EQ(c.other, 0u);
    EXPECT_EQ(c.name, "leaf");
    EXPECT_EQ(c.range_start, a - 2);
    EXPECT_EQ(c.range_end, a + 2);
    EXPECT_EQ(c.range_label, "table");
    // The walk itself then stops at the data: an empty function.
    ASSERT_EQ(f.functions.size(), 1u);
    EXPECT_EQ(f.functions[0].end, a);

    // The same range and address, but with the fifth seed field set to true: the empty function is
    // now left out of the results, while the collision is still recorded.
    FunctionFinder g(fx.image.data(), fx.image.size(), kBase);
    g.add_data_range(a - 2, a + 2, "table");
    g.add_seed({a, T, "", 0, true, false});
    g.run(UINT64_MAX);
    EXPECT_TRUE(g.functions.empty());
    ASSERT_EQ(g.collisions.size(), 1u);  // the seed's record only; the walk left none
    EXPECT_EQ(g.collisions[0].kind, "seed");
}

TEST(Worklist, BrakeAboveTwoMillionQueuedEntries) {
    const std::vector<uint8_t> bx_lr{0x70, 0x47};
    struct Case { size_t seeds; bool brakes; };
    // The threshold itself passes: 2,000,000 entries run normally, and one more trips the brake.
    for (const Case c : {Case{2'000'000, false}, Case{2'000'001, true}}) {
        FunctionFinder f(bx_lr.data(), bx_lr.size(), kBase);
        // Fills the seed list directly with copies of one seed. Duplicates still count towards the
        // brake, although below it they collapse into a single function.
        f.seeds.assign(c.seeds, seed(kBase, T));
        // Each round takes its capture back before the next begins, because gtest allows only one
        // stderr capture at a time.
        testing::internal::CaptureStderr();
        f.run(UINT64_MAX);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.brakes) {
            // The whole output is compared, so a change to the message's wording breaks this test.
            // pos=0 and functions=0 show that the brake trips before any entry is walked.
            EXPECT_EQ(err, "[finder] WORKLIST BRAKE at 2000001 (pos=0 functions=0) \xE2\x80\x94 halting; discovery is "
                           "not converging\n");
            EXPECT_TRUE(f.functions.empty());
        } else {
            EXPECT_EQ(err, "");
            EXPECT_EQ(f.functions.size(), 1u);
        }
    }
}

TEST(PostPasses, EndsAreClippedAtTheNextFunction) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    f.add_seed(seed(fx["thumb_calls"], T));
    f.run(UINT64_MAX);
    const Function* fn = find_function(f, fx["thumb_calls"], T);
    ASSERT_NE(fn, nullptr);
    // walk_end keeps how far the walk itself ran, through both calls and up to the leaf. Only end
    // is cut back, because the first return point starts a function of its own.
    EXPECT_EQ(fn->walk_end, fx["thumb_leaf"]);
    EXPECT_EQ(fn->end, fx["thumb_calls_return1"]);
    ASSERT_NE(find_function(f, fx["thumb_calls_return1"], T), nullptr);
    EXPECT_EQ(find_function(f, fx["thumb_calls_return1"], T)->end, fx["thumb_calls_return2"]);
    // Sorted by start, then mode.
    EXPECT_TRUE(std::is_sorted(f.functions.begin(), f.functions.end(), [](const Function& a, const Function& b) {
        return a.start != b.start ? a.start < b.start : a.mode < b.mode;
    }));
}

TEST(PostPasses, ExplicitEntriesInsideOrAfterAFunctionAreAbsorbed) {
    const auto& fx = fixture("walk_cases");
    // outer_end_after is the least length expected of the outer function, in bytes from its start.
    // Zero means the inner entry lies past the body, and the end is then measured as four bytes
    // from the inner start.
    struct Case { const char* outer; const char* inner; uint32_t outer_end_after; };
    // Inside the body; and just past it, reached by a branch of the outer function.
    for (const Case& c : {Case{"absorb_outer", "absorb_mid", 8}, Case{"absorb_branch", "absorb_tail", 0}}) {
        FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
        f.add_seed(seed(fx[c.outer], T));
        // The third argument marks the seed explicit, which is what lets it be absorbed.
        f.add_seed(seed(fx[c.inner], T, true));
        f.run(UINT64_MAX);
        EXPECT_EQ(find_function(f, fx[c.inner], T), nullptr) << c.inner;
        const Function* outer = find_function(f, fx[c.outer], T);
        ASSERT_NE(outer, nullptr);
        // The absorbed entry stays reachable as a label of its container, and the list must still
        // be sorted once it has been added.
        EXPECT_TRUE(contains(outer->internal_targets, fx[c.inner])) << c.inner;
        EXPECT_TRUE(std::is_sorted(outer->internal_targets.begin(), outer->internal_targets.end()));
        // The container grows over the absorbed entry's body.
        const uint32_t inner_end = c.outer_end_after ? fx[c.outer] + c.outer_end_after : fx[c.inner] + 4;
        EXPECT_GE(outer->end, inner_end) << c.inner;
    }
    // The same seeds, none explicit: nothing is absorbed.
    FunctionFinder g(fx.image.data(), fx.image.size(), kBase);
    g.add_seed(seed(fx["absorb_outer"], T));
    g.add_seed(seed(fx["absorb_mid"], T));
    g.run(UINT64_MAX);
    ASSERT_NE(find_function(g, fx["absorb_mid"], T), nullptr);
    // Without the mark the inner entry remains a function, so the outer one is clipped at its
    // start instead of growing over it.
    EXPECT_EQ(find_function(g, fx["absorb_outer"], T)->end, fx["absorb_mid"]);
}

TEST(PostPasses, ExcludedStartsAreRemoved) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    f.add_seed(seed(fx["thumb_calls"], T));
    f.add_exclude(fx["thumb_leaf"], "not wanted");
    // Excludes match function starts only: this address is inside a body, so it removes nothing
    // and the count below stays at 1.
    f.add_exclude(fx["thumb_calls"] + 2, "inside a body");
    f.run(UINT64_MAX);
    EXPECT_EQ(find_function(f, fx["thumb_leaf"], T), nullptr);
    EXPECT_NE(find_function(f, fx["thumb_calls"], T), nullptr);
    EXPECT_EQ(f.stats.excluded_functions, 1u);
}

// Every instruction after a result's start is a resume label, and no label lies outside it.
TEST(PostPasses, InternalTargetsLabelEveryInstructionOfTheBody) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    with_iwram_copy(f, fx);
    for (const char* name : {"thumb_relative_table", "thumb_calls", "thumb_word_table", "copy_to_iwram"})
        f.add_seed(seed(fx[name], T));
    for (const char* name : {"arm_table_bounded", "arm_exact_table", "arm_push_pop"}) f.add_seed(seed(fx[name], A));
    f.run(UINT64_MAX);
    uint64_t total = 0;
    bool saw_extra = false;
    for (const Function& fn : f.functions) {
        // Labels are spaced by halfword in Thumb, so a four-byte bl takes two of them.
        const uint32_t step = fn.mode == T ? 2 : 4;
        std::vector<uint32_t> want;
        // The start itself gets no label: a Thumb function from 0x100 to 0x108 wants 0x102, 0x104
        // and 0x106. An extra range, by contrast, is labelled from its first address.
        for (uint32_t a = fn.start + step; a < fn.end; a += step) want.push_back(a);
        for (const auto& b : fn.extra_ranges) {
            saw_extra = true;
            for (uint32_t a = b.start; a < b.end; a += step) want.push_back(a);
        }
        std::sort(want.begin(), want.end());
        // The comparison below is exact, so internal_targets must be sorted and free of duplicates
        // too.
        want.erase(std::unique(want.begin(), want.end()), want.end());
        EXPECT_EQ(fn.internal_targets, want) << fn.name;
        total += want.size();
    }
    // Guards the test itself: without a function that has extra ranges, the inner loop above would
    // check nothing.
    EXPECT_TRUE(saw_extra);
    EXPECT_EQ(f.stats.internal_targets, total);
    EXPECT_EQ(f.stats.functions, f.functions.size());
    EXPECT_EQ(f.stats.arm_functions + f.stats.thumb_functions, f.functions.size());
    // Four Thumb and three ARM names were seeded; proposals from the code copy are not counted
    // here.
    EXPECT_EQ(f.stats.caller_seeds, 7u);
    // The three origins must add up to the total, so each function is counted under exactly one of
    // them.
    EXPECT_EQ(f.stats.functions_from_seeds_only + f.stats.functions_from_discovery_only + f.stats.functions_from_both,
              f.functions.size());
    EXPECT_EQ(f.stats.functions_from_seeds_only, 7u);
}

}  // namespace
