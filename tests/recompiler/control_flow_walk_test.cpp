// One walk per seed: where it ends, which targets it records, and what it proposes, over
// assembled routines and a few hand-made byte images for the edges of the image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finder_fixture.h"
#include "recompiler/function_finder.h"

namespace {

using finder_test::contains;
using finder_test::fixture;
using finder_test::halfwords;
using finder_test::words;
using finder_test::has_seed;
using finder_test::kBase;
using tolvane::CpuMode;
using tolvane::Function;
using tolvane::FunctionFinder;

constexpr CpuMode A = CpuMode::ARM;
constexpr CpuMode T = CpuMode::Thumb;

const Function& walk(FunctionFinder& f, uint32_t entry, CpuMode mode, bool speculative = false) {
    const size_t before = f.functions.size();
    f.discover_one(entry, mode, "", 0, speculative);
    EXPECT_EQ(f.functions.size(), before + 1) << "no function at 0x" << std::hex << entry;
    return f.functions.back();
}

struct WalkCase {
    const char* entry;
    CpuMode mode;
    std::vector<std::string> targets;         // branch_targets, in order
    std::vector<std::string> other_mode;      // seeds in the other instruction set
    const char* end;                          // symbol the main run ends at (nullptr: not checked)
};

class AssembledWalks : public ::testing::TestWithParam<WalkCase> {};

TEST_P(AssembledWalks, EndAndTargets) {
    const WalkCase& c = GetParam();
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    const Function& fn = walk(f, fx[c.entry], c.mode);
    std::vector<uint32_t> want;
    for (const std::string& t : c.targets) want.push_back(fx[t]);
    EXPECT_EQ(fn.branch_targets, want);
    EXPECT_EQ(f.branch_seeds.size(), c.other_mode.size());
    const CpuMode other = c.mode == A ? T : A;
    for (const std::string& s : c.other_mode) EXPECT_TRUE(has_seed(f.branch_seeds, fx[s], other)) << s;
    if (c.end) {
        EXPECT_EQ(fn.end, fx[c.end]);
    }
    EXPECT_EQ(fn.walk_end, fn.end);
    EXPECT_TRUE(f.collisions.empty());
}

INSTANTIATE_TEST_SUITE_P(
    WalkCases, AssembledWalks,
    ::testing::Values(
        // BL pairs record the callee and the return point.
        WalkCase{"thumb_calls", T,
                 {"thumb_leaf", "thumb_calls_return1", "thumb_leaf", "thumb_calls_return2"}, {}, "thumb_leaf"},
        // LDR pc of an odd literal: a Thumb entry from an ARM walk.
        WalkCase{"arm_ldr_pc", A, {}, {"alp_thumb"}, "alp_literal"},
        // A constant pushed and popped into the PC.
        WalkCase{"thumb_push_pop", T, {"tpp_target"}, {}, nullptr},
        WalkCase{"arm_push_pop", A, {"app_target"}, {}, nullptr},
        // BEQ over BX LR: the walk stops after the return, the target is recorded.
        WalkCase{"arm_beq_over_return", A, {"abr_target"}, {}, "abr_target"},
        // BXNE LR: the address after it is a target, and the run stops there.
        WalkCase{"arm_bxne", A, {"arm_bxne_next"}, {}, "arm_bxne_next"},
        // BX to a constant outside the image records nothing.
        WalkCase{"copy_to_iwram", T, {}, {}, nullptr}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.entry); });

TEST(Walk, HandlerStoredToTheInterruptVectorBecomesASeed) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    walk(f, fx["install_irq"], T);
    ASSERT_EQ(f.walk_seeds.size(), 1u);
    EXPECT_EQ(f.walk_seeds[0].address, fx["irq_handler"]);
    EXPECT_EQ(f.walk_seeds[0].mode, A);
    EXPECT_FALSE(f.walk_seeds[0].speculative);
}

// An ARM handler in IWRAM is a seed when the code it lies in is a declared copy, else nothing.
TEST(Walk, HandlerInCopiedCodeBecomesASeed) {
    const auto& fx = fixture("walk_cases");
    for (const bool copied : {true, false}) {
        SCOPED_TRACE(copied ? "with the IWRAM copy" : "without it");
        FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
        if (copied) f.add_code_copy(0x03000000, fx["iwram_copy_source"], fx["iwram_copy_size"], "iwram");
        walk(f, fx["install_iwram_irq"], T);
        EXPECT_EQ(has_seed(f.walk_seeds, fx["iwram_irq"], A), copied);
        EXPECT_EQ(f.walk_seeds.size(), copied ? 1u : 0u);
    }
}

// BL into a BX r3 veneer calls what r3 holds: code in the copy (in the walk's instruction
// set) and ARM code in the cartridge. Without the copy the IWRAM address is no target.
TEST(Walk, VeneerCallRecordsWhatTheRegisterHolds) {
    const auto& fx = fixture("walk_cases");
    for (const bool copied : {true, false}) {
        SCOPED_TRACE(copied ? "with the IWRAM copy" : "without it");
        FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
        if (copied) f.add_code_copy(0x03000000, fx["iwram_copy_source"], fx["iwram_copy_size"], "iwram");
        const Function& fn = walk(f, fx["call_via_veneer"], T);
        std::vector<uint32_t> want{fx["tct_veneer"], fx["cvv_return1"], fx["tct_veneer"], fx["cvv_return2"]};
        if (copied) want.insert(want.begin() + 1, fx["iwram_helper"]);
        EXPECT_EQ(fn.branch_targets, want);
        ASSERT_EQ(f.branch_seeds.size(), 1u);
        EXPECT_TRUE(has_seed(f.branch_seeds, fx["irq_handler"], A));
        EXPECT_TRUE(f.collisions.empty());
    }
}

TEST(Walk, CompareAndBranchBoundTheIndex) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    walk(f, fx["thumb_bound_cc"], T);
    ASSERT_TRUE(f.seed_bounds.count(fx["tbc_target"]));
    EXPECT_EQ(f.seed_bounds.at(fx["tbc_target"]).reg, 0);
    EXPECT_EQ(f.seed_bounds.at(fx["tbc_target"]).bound, 4u);
}

// A branch taken in range hands its target the registers it knows (r7, the table base):
// what a second branch to the same target contradicts is dropped, what it does not know stays.
TEST(Walk, InRangeBranchHandsItsTargetTheKnownRegisters) {
    const auto& fx = fixture("walk_cases");
    struct Case {
        std::vector<const char*> sites;  // walked in this order, each branching to ttb_dispatch
        bool r7_known;
        const char* r7;
    };
    const Case cases[] = {
        {{"thumb_table_before_check"}, true, "ttb_table"},
        {{"thumb_table_before_check", "ttb_no_base"}, true, "ttb_table"},
        {{"ttb_no_base", "thumb_table_before_check"}, true, "ttb_table"},
        {{"thumb_table_before_check", "ttb_other_base"}, false, nullptr},
        {{"ttb_no_base"}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sites.front()) + (c.sites.size() > 1 ? std::string(", ") + c.sites.back() : ""));
        FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
        for (const char* site : c.sites) walk(f, fx[site], T);
        ASSERT_TRUE(f.seed_bounds.count(fx["ttb_dispatch"]));
        const tolvane::SeedBound& b = f.seed_bounds.at(fx["ttb_dispatch"]);
        EXPECT_EQ(b.reg, 2);
        EXPECT_EQ(b.bound, 3u);
        EXPECT_EQ((b.known >> 7) & 1, c.r7_known ? 1 : 0);
        if (c.r7_known) {
            EXPECT_EQ(b.values[7], fx[c.r7]);
        }
        EXPECT_EQ(b.known & ~(1u << 7), 0u) << "no other register is known at any site";
    }
}

TEST(Walk, UndefinedEntryGivesAnEmptyFunction) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    const Function& fn = walk(f, fx["arm_undefined"], A);
    EXPECT_EQ(fn.end, fn.start);
    EXPECT_TRUE(fn.branch_targets.empty());
    EXPECT_EQ(f.stats.undefined_instructions, 1u);
    char name[32];
    std::snprintf(name, sizeof name, "afunc_%08X", fx["arm_undefined"]);
    EXPECT_EQ(fn.name, name);
}

TEST(Walk, CodeCopyIsReadWhereItIsStored) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    f.add_code_copy(0x03000000, fx["iwram_copy_source"], fx["iwram_copy_size"], "iwram");
    const Function& caller = walk(f, fx["copy_to_iwram"], T);
    EXPECT_EQ(caller.branch_targets, std::vector<uint32_t>{fx["iwram_entry"]});
    const Function& fn = walk(f, fx["iwram_entry"], T);
    EXPECT_EQ(fn.source, fx["iwram_copy_source"]);
    EXPECT_TRUE(contains(fn.branch_targets, fx["iwram_helper"]));
    EXPECT_EQ(fn.name, "tfunc_03000000");
}

TEST(Walk, SecondWalkOfAKnownEntryDoesNothing) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    walk(f, fx["thumb_calls"], T);
    f.discover_one(fx["thumb_calls"], T, "again", 0, false);
    EXPECT_EQ(f.functions.size(), 1u);
    f.discover_one(fx["thumb_calls"], A, "", 0, false);  // another key
    EXPECT_EQ(f.functions.size(), 2u);
}

TEST(Walk, RelativeTableTargetsAreSideRuns) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    const Function& fn = walk(f, fx["thumb_relative_table"], T);
    const std::vector<tolvane::FunctionBlock> want{
        {fx["trt0"], fx["trt0"] + 4}, {fx["trt1"], fx["trt1"] + 4}, {fx["trt2"], fx["trt2"] + 4}};
    ASSERT_EQ(fn.extra_ranges.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(fn.extra_ranges[i].start, want[i].start);
        EXPECT_EQ(fn.extra_ranges[i].end, want[i].end);
    }
    EXPECT_EQ(fn.end, fx["trt_out"]);  // the main run ends at the ADD pc
}

TEST(Walk, RunIntoDataStopsTheWalkWithACollision) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    const uint32_t entry = fx["absorb_outer"];
    f.add_data_range(entry + 4, entry + 6, "declared");
    f.add_data_range(fx["abr_target"], fx["abr_target"] + 4, "target data");
    const Function& fn = walk(f, entry, T);
    EXPECT_EQ(fn.end, entry + 4);
    ASSERT_EQ(f.collisions.size(), 1u);
    EXPECT_EQ(f.collisions[0].kind, "branch");
    EXPECT_EQ(f.collisions[0].address, entry + 4);
    EXPECT_EQ(f.collisions[0].other, entry);
    EXPECT_EQ(f.collisions[0].range_label, "declared");

    // A target inside data is a collision, not a target.
    const Function& g = walk(f, fx["arm_beq_over_return"], A);
    EXPECT_TRUE(g.branch_targets.empty());
    ASSERT_EQ(f.collisions.size(), 2u);
    EXPECT_EQ(f.collisions[1].address, fx["abr_target"]);

    // A speculative walk that meets data leaves neither a function nor a record.
    FunctionFinder g2(fx.image.data(), fx.image.size(), kBase);
    g2.add_data_range(entry + 4, entry + 6, "declared");
    g2.discover_one(entry, T, "", 0, true);
    EXPECT_TRUE(g2.functions.empty());
    EXPECT_TRUE(g2.collisions.empty());
    EXPECT_TRUE(g2.function_index.empty());
}

// ---- hand-made images for the edges ------------------------------------------------------

TEST(WalkEdges, BlPairAtTheImageEndRecordsNothing) {
    const auto img = halfwords({0x2000, 0xF000});  // movs r0, #0; bl.hi with no second half
    FunctionFinder f(img.data(), img.size(), kBase);
    const Function& fn = walk(f, kBase, T);
    EXPECT_TRUE(fn.branch_targets.empty());
    EXPECT_EQ(fn.end, kBase + 4);
}

TEST(WalkEdges, RunStopsAfter4096Instructions) {
    const auto img = halfwords(std::vector<uint16_t>(5000, 0x2000));
    FunctionFinder f(img.data(), img.size(), kBase);
    EXPECT_EQ(walk(f, kBase, T).end, kBase + 4096 * 2);
}

TEST(WalkEdges, RegisterValuesFeedComputedTargets) {
    struct Case { std::vector<uint32_t> code; CpuMode mode; uint32_t base; std::vector<uint32_t> targets; const char* what; };
    const std::vector<Case> cases = {
        // mov r0, #0x1000; add r0, r0, #8; bx r0: the add reads r0 before it is replaced
        {{0xE3A00A01, 0xE2800008, 0xE12FFF10, 0, 0}, A, 0x1000, {0x1008}, "add of a known register"},
        // mov lr, pc; bx r0: the link value is a return point
        {{0xE1A0E00F, 0xE12FFF10, 0, 0}, A, kBase, {kBase + 8}, "bx with a known lr"},
        // swi 0: the next instruction is a target and the run goes on to bx lr
        {{0xEF000000, 0xE12FFF1E}, A, kBase, {kBase + 4}, "swi"},
        // add pc, pc, #4
        {{0xE28FF004, 0, 0, 0}, A, kBase, {kBase + 12}, "pc written from an immediate"},
    };
    for (const Case& c : cases) {
        const auto img = words(c.code);
        FunctionFinder f(img.data(), img.size(), c.base);
        EXPECT_EQ(walk(f, c.base, c.mode).branch_targets, c.targets) << c.what;
    }
}

// Thumb ADD pc, rX adds to the instruction address + 4 as it is, not word-aligned.
TEST(WalkEdges, ThumbHighRegisterAddReadsTheUnalignedPc) {
    // movs r0, #3; add pc, r0 at +2: the target is +2 + 4 + 3 = +9, so +8 in Thumb.
    const auto img = halfwords({0x2003, 0x4487, 0x2000, 0x2000, 0x2000, 0x4770});
    FunctionFinder f(img.data(), img.size(), kBase);
    EXPECT_EQ(walk(f, kBase, T).branch_targets, std::vector<uint32_t>{kBase + 8});
    // At a word-aligned ADD (+4) both readings agree: +4 + 4 + 3 = +11, so +10.
    const auto img2 = halfwords({0x2000, 0x2003, 0x4487, 0x2000, 0x2000, 0x2000, 0x4770});
    FunctionFinder g(img2.data(), img2.size(), kBase);
    EXPECT_EQ(walk(g, kBase, T).branch_targets, std::vector<uint32_t>{kBase + 10});
}

// Every routine of the walk fixture, found from all of its entries: nothing the assembler
// marked as data is decoded as code.
TEST(Walk, NoFunctionBodyOverlapsAssemblerData) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    f.add_code_copy(0x03000000, fx["iwram_copy_source"], fx["iwram_copy_size"], "iwram");
    const std::pair<const char*, CpuMode> entries[] = {
        {"thumb_word_table", T}, {"thumb_word_table_clobbered", T}, {"arm_table_bounded", A},
        {"arm_table_second_site", A}, {"arm_table_unbounded", A}, {"arm_exact_table", A},
        {"arm_pc_table_bounded", A}, {"arm_pc_table_unbounded", A},
        {"arm_record_table_bx", A}, {"arm_record_table_movpc", A}, {"thumb_relative_table", T},
        {"thumb_relative_self", T}, {"thumb_calls", T}, {"arm_ldr_pc", A}, {"thumb_push_pop", T},
        {"arm_push_pop", A}, {"install_irq", T}, {"arm_beq_over_return", A}, {"arm_bxne", A},
        {"thumb_bound_cc", T}, {"absorb_outer", T}, {"absorb_branch", T}, {"copy_to_iwram", T},
        {"thumb_table_before_check", T}, {"ttb_other_base", T}, {"ttb_no_base", T}, {"thumb_call_table", T},
        {"call_via_veneer", T}, {"install_iwram_irq", T},
    };
    for (const auto& [name, mode] : entries) f.add_seed(finder_test::seed(fx[name], mode));
    f.run(UINT64_MAX);
    EXPECT_GT(f.functions.size(), 40u);
    finder_test::expect_no_code_in_data(f, fx);
    for (const Function& fn : f.functions)
        for (const auto& [ds, de] : fx.data) EXPECT_FALSE(fn.start >= ds && fn.start < de) << fn.name;
    EXPECT_TRUE(f.collisions.empty());
}

}  // namespace
