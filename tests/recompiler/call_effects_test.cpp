// What a call does to its caller, from every path of the callee over symbolic values, and the
// work-RAM bases a stub stores through.
#include <gtest/gtest.h>

#include <vector>

#include "finder_fixture.h"
#include "recompiler/function_finder.h"

namespace {

using finder_test::fixture;
using finder_test::kBase;
using tolvane::CpuMode;
using tolvane::FunctionFinder;
using Effects = FunctionFinder::ThumbCallEffects;

constexpr CpuMode A = CpuMode::ARM;
constexpr CpuMode T = CpuMode::Thumb;

struct EffectCase {
    const char* name;
    CpuMode mode;
    bool valid;
    uint16_t preserved;
    bool writes_caller_stack;
};

class CallEffects : public ::testing::TestWithParam<EffectCase> {};

TEST_P(CallEffects, Summary) {
    const EffectCase& c = GetParam();
    const auto& fx = fixture("callback_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    const Effects e = f.thumb_call_effects(fx[c.name], c.mode, 0);
    EXPECT_EQ(e.valid, c.valid);
    EXPECT_EQ(e.preserved, c.preserved) << std::hex << e.preserved;
    EXPECT_EQ(e.writes_caller_stack, c.writes_caller_stack);
    // The summary is cached under its key, valid or not.
    ASSERT_TRUE(f.thumb_call_effects_cache.count(fx[c.name] * 2ull + (c.mode == T ? 1 : 0)));
    EXPECT_TRUE(f.thumb_call_effects_active.empty());
}

INSTANTIATE_TEST_SUITE_P(
    EffectCases, CallEffects,
    ::testing::Values(
        EffectCase{"eff_leaf", T, true, 0x7FFF, false},
        EffectCase{"eff_clobber", T, true, 0x7FF0, false},
        // PUSH {r4, lr}; BL to a function losing r0-r3; POP {r4, pc}: r4 comes back from its
        // slot and the PC from the entry LR, but the call loses r14.
        EffectCase{"eff_push_call", T, true, 0x3FF0, false},
        EffectCase{"eff_self", T, false, 0, false},
        EffectCase{"eff_loop", T, true, 0x7FFD, false},
        EffectCase{"eff_caller_stack", T, true, 0x7FFF, true},
        EffectCase{"eff_own_stack", T, true, 0x7FFF, false},
        EffectCase{"eff_branch_below", T, false, 0, false},
        EffectCase{"eff_far", T, false, 0, false},
        EffectCase{"eff_steps_2047", T, true, 0x7FFE, false},
        EffectCase{"eff_steps_2048", T, false, 0, false},
        EffectCase{"eff_arm_conditional", A, true, 0x7FFE, false}),
    [](const ::testing::TestParamInfo<EffectCase>& info) { return std::string(info.param.name); });

TEST(CallEffectLimits, ThirteenNestedCallsAreTooDeep) {
    const auto& fx = fixture("callback_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    EXPECT_FALSE(f.thumb_call_effects(fx["eff_chain0"], T, 0).valid);
    // The last one was refused at depth 12 and is not cached; the twelve above it are, as
    // not valid, and serve later queries unchanged.
    for (int i = 0; i <= 11; ++i) {
        const uint64_t key = fx["eff_chain" + std::to_string(i)] * 2ull + 1;
        ASSERT_TRUE(f.thumb_call_effects_cache.count(key)) << i;
        EXPECT_FALSE(f.thumb_call_effects_cache.at(key).valid) << i;
    }
    EXPECT_FALSE(f.thumb_call_effects_cache.count(fx["eff_chain12"] * 2ull + 1));
    EXPECT_FALSE(f.thumb_call_effects(fx["eff_chain11"], T, 0).valid);
    EXPECT_TRUE(f.thumb_call_effects(fx["eff_chain12"], T, 0).valid);

    // From the middle of the chain the remaining depth suffices.
    FunctionFinder g(fx.image.data(), fx.image.size(), kBase);
    EXPECT_TRUE(g.thumb_call_effects(fx["eff_chain1"], T, 0).valid);
}

TEST(CallEffectLimits, RefusedQueriesAreNotCached) {
    const auto& fx = fixture("callback_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    f.add_data_range(fx["eff_clobber"], fx["eff_clobber"] + 2, "data");
    const std::pair<uint32_t, CpuMode> refused[] = {
        {fx["eff_leaf"] + 1, T}, {fx["eff_leaf"] + 2, A}, {0x09000000, T}, {fx["eff_clobber"], T}};
    for (const auto& [address, mode] : refused) EXPECT_FALSE(f.thumb_call_effects(address, mode, 0).valid);
    EXPECT_FALSE(f.thumb_call_effects(fx["eff_leaf"], T, 12).valid);
    EXPECT_TRUE(f.thumb_call_effects_cache.empty());
}

TEST(StoreRoots, WorkRamBasesAStubStoresThrough) {
    const auto& fx = fixture("callback_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    EXPECT_TRUE(f.thumb_ram_store_roots(fx["roots_stub"]).empty()) << "no window";
    f.set_code_window(kBase, fx["window_end"]);
    struct Case { const char* name; std::vector<uint32_t> roots; };
    const Case cases[] = {
        {"roots_stub", {0x03001000}},   // base + 8, store at +4: a word address in work RAM
        {"roots_misaligned", {}},       // base + 1: the word address is not word-aligned
        {"roots_rom", {}},              // a literal outside work RAM
        {"cb_a", {0x03002000}},         // behind a PUSH
        {"leaf_k", {0x03001000}},
    };
    for (const Case& c : cases) EXPECT_EQ(f.thumb_ram_store_roots(fx[c.name]), c.roots) << c.name;
    EXPECT_TRUE(f.thumb_ram_store_roots(fx["roots_stub"] + 1).empty());
    f.set_code_window(kBase, fx["roots_stub"] + 4);  // ends before the store
    EXPECT_TRUE(f.thumb_ram_store_roots(fx["roots_stub"]).empty());
}

}  // namespace
