// Callback harvesters with a code window set as a driver would set it: referenced tables and
// pointers, stored callbacks, callback leaves, base-relative tables, pointer-copy loops, and the
// contextual analysis of arguments with its budgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "finder_fixture.h"
#include "recompiler/function_finder.h"

namespace {

using finder_test::fixture;
using finder_test::has_seed;
using finder_test::kBase;
using tolvane::CpuMode;
using tolvane::FunctionFinder;
using Flow = FunctionFinder::CallbackFlow;

constexpr CpuMode T = CpuMode::Thumb;

struct WindowedFinder {
    const finder_test::Fixture& fx = fixture("callback_cases");
    FunctionFinder f{fx.image.data(), fx.image.size(), kBase};
    explicit WindowedFinder(bool window = true) {
        if (window) f.set_code_window(kBase, fx["window_end"]);
    }
    uint32_t operator[](const char* name) const { return fx[name]; }
};

std::vector<uint32_t> addresses(const std::vector<tolvane::FunctionSeed>& seeds) {
    std::vector<uint32_t> out;
    for (const auto& s : seeds) {
        EXPECT_EQ(s.mode, T);
        EXPECT_TRUE(s.speculative);
        out.push_back(s.address);
    }
    return out;
}

TEST(Callbacks, EmptyWindowHarvestsNothing) {
    WindowedFinder w(false);
    FunctionFinder& f = w.f;
    EXPECT_TRUE(f.collect_referenced_callback_seeds().empty());
    EXPECT_TRUE(f.pending_callbacks.empty());
    f.harvest_stored_callback(w["cb_a"] | 1);
    f.relative_table_bases = {0, 4};
    f.aot_references = {w["rel_table"]};
    f.relative_callbacks_dirty = true;
    f.harvest_relative_callbacks();
    f.harvest_contextual_callbacks(w["ctx_dispatch"], 1, {w["ctx_callback"] | 1, 0, 0, 0}, 0, false, Flow::CallSite);
    f.harvest_contextual_callbacks(w["ctx_dispatch"], 0, {0, 0, 0, 0}, 0, true, Flow::CallSite);
    EXPECT_TRUE(f.walk_seeds.empty());
    EXPECT_TRUE(f.call_site_contexts.empty());
    EXPECT_TRUE(f.branch_contexts.empty());
    EXPECT_TRUE(f.thumb_ram_store_roots(w["roots_stub"]).empty());
    EXPECT_FALSE(f.is_thumb_callback_leaf(w["leaf_bx_lr"]));
    f.discover_one(w["fill_loop"], T, "", 0, false);
    EXPECT_TRUE(f.walk_seeds.empty());
}

TEST(Callbacks, ReferencedTablesAndPointers) {
    WindowedFinder w;
    FunctionFinder& f = w.f;
    const std::vector<tolvane::FunctionSeed> found = f.collect_referenced_callback_seeds();
    // Tables in the order the survey meets their addresses; a pair table queues its leaves,
    // then its function partners.
    std::vector<uint32_t> want;
    for (const char* n : {"cb_a", "cb_b", "cb_c", "cb_d", "leaf_p1", "leaf_p2", "cb_q1", "cb_q2", "cb_h", "cb_i",
                          "cb_j", "leaf_k"})
        want.push_back(w[n]);
    EXPECT_EQ(addresses(found), want);
    EXPECT_EQ(f.stats.callback_tables_found, 4u);
    EXPECT_EQ(f.stats.callback_seeds_queued, want.size());
    for (uint32_t a : want) EXPECT_TRUE(f.callback_keys.count(a * 2ull + 1));
    // cb_z stores through the base that the table's cb_a stores through, and behaves as a
    // callback: it waits until the worklist runs dry.
    EXPECT_EQ(addresses(f.pending_callbacks), std::vector<uint32_t>{w["cb_z"]});
}

TEST(Callbacks, RunQueuesReferencedAndDeferredCallbacks) {
    WindowedFinder w;
    FunctionFinder& f = w.f;
    f.run(UINT64_MAX);
    for (const char* n : {"cb_a", "cb_d", "leaf_k", "cb_q2", "cb_z"})
        EXPECT_NE(finder_test::find_function(f, w[n], T), nullptr) << n;
    for (const char* n : {"cb_e", "cb_f", "cb_g", "leaf_l", "leaf_m", "cb_n"})
        EXPECT_EQ(finder_test::find_function(f, w[n], T), nullptr) << n;
    EXPECT_TRUE(f.pending_callbacks.empty());
    EXPECT_EQ(f.stats.functions_from_discovery_only, f.functions.size());
}

TEST(Callbacks, StoredCallbacks) {
    struct Case { const char* what; uint32_t value; bool seeded; };
    WindowedFinder w;
    const Case cases[] = {
        {"odd pointer to a prologue", w["cb_h"] | 1, true},
        {"even value", w["cb_i"], false},
        {"odd pointer to a callback leaf", w["leaf_bx_lr"] | 1, true},
        {"outside the window", w["window_end"] | 1, false},
        {"outside the image", 0x09000001, false},
    };
    for (const Case& c : cases) {
        WindowedFinder v;
        v.f.harvest_stored_callback(c.value);
        EXPECT_EQ(v.f.walk_seeds.size(), c.seeded ? 1u : 0u) << c.what;
        EXPECT_EQ(v.f.stats.callback_seeds_queued, c.seeded ? 1u : 0u) << c.what;
        v.f.harvest_stored_callback(c.value);  // a known key adds nothing
        EXPECT_EQ(v.f.walk_seeds.size(), c.seeded ? 1u : 0u) << c.what;
    }
    // A prologue closer than 12 bytes to the window's end that is no callback leaf.
    WindowedFinder near;
    near.f.set_code_window(kBase, w["cb_h"] + 8);
    near.f.harvest_stored_callback(w["cb_h"] | 1);
    EXPECT_TRUE(near.f.walk_seeds.empty());
    // Inside a data range.
    WindowedFinder data;
    data.f.add_data_range(w["cb_h"], w["cb_h"] + 2, "table");
    data.f.harvest_stored_callback(w["cb_h"] | 1);
    EXPECT_TRUE(data.f.walk_seeds.empty());
}

TEST(Callbacks, CallbackLeaves) {
    WindowedFinder w;
    struct Case { const char* name; bool leaf; };
    const Case cases[] = {
        {"leaf_bx_lr", true},       {"leaf_two_paths", true}, {"leaf_cmp_r4_r12", true},
        {"leaf_push", false},       {"leaf_pop", false},      {"leaf_backward", false},
        {"leaf_store_sp", false},   {"leaf_mov_r4", false},   {"leaf_long", false},
        {"ctx_callback", true},     {"cb_a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(w.f.is_thumb_callback_leaf(w[c.name]), c.leaf) << c.name;
    EXPECT_FALSE(w.f.is_thumb_callback_leaf(w["leaf_bx_lr"] + 1));
    w.f.set_code_window(kBase, w["leaf_bx_lr"] + 1);
    EXPECT_FALSE(w.f.is_thumb_callback_leaf(w["leaf_bx_lr"]));
    w.f.set_code_window(kBase, w["leaf_bx_lr"] + 2);
    EXPECT_TRUE(w.f.is_thumb_callback_leaf(w["leaf_bx_lr"]));
}

TEST(Callbacks, BaseRelativeTables) {
    // The walk notes the offset a table entry was loaded from when base + entry is called.
    WindowedFinder w;
    w.f.discover_one(w["rel_caller"], T, "", 0, false);
    EXPECT_EQ(w.f.relative_table_bases, (std::unordered_set<uint32_t>{4}));
    EXPECT_TRUE(w.f.relative_callbacks_dirty);

    struct Case { std::unordered_set<uint32_t> offsets; size_t seeds; };
    for (const Case& c : {Case{{0, 4}, 2}, Case{{4}, 0}, Case{{0}, 0}, Case{{0, 8}, 0}}) {
        WindowedFinder v;
        v.f.relative_table_bases = c.offsets;
        v.f.aot_references = {v["rel_table"]};
        v.f.relative_callbacks_dirty = true;
        v.f.harvest_relative_callbacks();
        EXPECT_EQ(v.f.walk_seeds.size(), c.seeds) << c.offsets.size();
        EXPECT_FALSE(v.f.relative_callbacks_dirty);
        if (c.seeds) {
            EXPECT_EQ(addresses(v.f.walk_seeds), (std::vector<uint32_t>{v["cb_r1"], v["cb_r2"]}));
        }
    }
}

TEST(Callbacks, LoopCopyingCodePointersIntoRam) {
    WindowedFinder w;
    w.f.discover_one(w["fill_loop"], T, "", 0, false);
    // The walk's straight pass through the loop body stores the first pointer itself; the loop
    // analysis adds the other three.
    EXPECT_EQ(addresses(w.f.walk_seeds), (std::vector<uint32_t>{w["fl_a"], w["fl_b"], w["fl_c"], w["fl_d"]}));
    EXPECT_EQ(w.f.stats.table_fill_seeds, 3u);
    EXPECT_EQ(w.f.stats.callback_tables_found, 1u);
}

// ---- contextual analysis -------------------------------------------------------------------

TEST(Contextual, WalkPassesKnownArgumentsToTheCallee) {
    WindowedFinder w;
    w.f.discover_one(w["ctx_caller"], T, "", 0, false);
    EXPECT_TRUE(has_seed(w.f.walk_seeds, w["ctx_callback"], T));
    const FunctionFinder::ContextKey key{w["ctx_dispatch"], 1, w["ctx_callback"] | 1, 0, 0, 0};
    EXPECT_TRUE(w.f.call_site_contexts.count(key));

    // The callee loads the pointer itself; the word before it in the pool is a stored callback.
    WindowedFinder v;
    v.f.discover_one(v["ctx_caller2"], T, "", 0, false);
    EXPECT_TRUE(has_seed(v.f.walk_seeds, v["ctx_callback2"], T));
    EXPECT_TRUE(has_seed(v.f.walk_seeds, v["ctx_stored"], T));
}

TEST(Contextual, ValuesDecideTheFollowedPaths) {
    struct Case { const char* callee; uint8_t mask; std::array<uint32_t, 4> args; std::vector<const char*> seeds; };
    WindowedFinder w;
    const uint32_t x = w["cb_x"] | 1, y = w["cb_y"] | 1;
    const Case cases[] = {
        {"ctx_compare", 0b111, {3, x, y, 0}, {"cb_y"}},          // only the taken path
        {"ctx_compare", 0b111, {4, x, y, 0}, {"cb_x"}},          // only the fall-through
        {"ctx_compare", 0b110, {0, x, y, 0}, {"cb_x", "cb_y"}},  // unknown: both
        {"ctx_and", 0b10, {0, 0x0C, 0, 0}, {"cb_t0", "cb_t1", "cb_t2", "cb_t3"}},  // each value of r0 & 0x0C
        {"ctx_and", 0b10, {0, 0x1F, 0, 0}, {}},                 // five bits: unknown
        {"veneer_r3", 0b1000, {0, 0, 0, x}, {}},                // a veneer counts only behind a BL
    };
    for (const Case& c : cases) {
        WindowedFinder v;
        v.f.harvest_contextual_callbacks(v[c.callee], c.mask, c.args, 0, false, Flow::CallSite);
        std::vector<uint32_t> want;
        for (const char* s : c.seeds) want.push_back(v[s]);
        EXPECT_EQ(addresses(v.f.walk_seeds), want) << c.callee << " mask " << int(c.mask) << " r0 " << c.args[0];
    }
}

TEST(Contextual, EntryConditionsAndContextKeys) {
    WindowedFinder w;
    FunctionFinder& f = w.f;
    const uint32_t callee = w["ctx_dispatch"];
    const std::array<uint32_t, 4> args{w["ctx_callback"] | 1, 0, 0, 0};
    f.harvest_contextual_callbacks(callee, 1, args, 16, false, Flow::CallSite);
    EXPECT_TRUE(f.call_site_contexts.empty()) << "depth 16 is refused";
    f.harvest_contextual_callbacks(callee, 1, args, 15, false, Flow::CallSite);
    EXPECT_EQ(f.call_site_contexts.size(), 1u) << "depth 15 is analysed";
    EXPECT_EQ(f.walk_seeds.size(), 1u);
    f.harvest_contextual_callbacks(callee, 0, args, 0, false, Flow::CallSite);
    EXPECT_EQ(f.call_site_contexts.size(), 1u) << "nothing known, no root: refused";
    // A masked-out register's value is not part of the key.
    f.harvest_contextual_callbacks(callee, 1, {args[0], 99, 98, 97}, 0, false, Flow::CallSite);
    EXPECT_EQ(f.call_site_contexts.size(), 1u);
    f.harvest_contextual_callbacks(callee, 1, {args[0] + 4, 0, 0, 0}, 0, false, Flow::CallSite);
    EXPECT_EQ(f.call_site_contexts.size(), 2u);
    // Each flow has its own set; unknown flows use the call-site set.
    f.harvest_contextual_callbacks(callee, 1, args, 0, false, Flow::ByteDomain);
    f.harvest_contextual_callbacks(callee, 1, {7, 0, 0, 0}, 0, false, Flow(9));
    EXPECT_EQ(f.byte_domain_contexts.size(), 1u);
    EXPECT_EQ(f.call_site_contexts.size(), 3u);
    // A root is analysed once, whatever the values, with all registers unknown.
    f.harvest_contextual_callbacks(callee, 0, {0, 0, 0, 0}, 0, true, Flow::CallSite);
    f.harvest_contextual_callbacks(callee, 1, args, 0, true, Flow::CallSite);
    EXPECT_EQ(f.branch_contexts.size(), 1u);
    // Odd, outside the image or in data: refused before any set changes.
    f.add_data_range(w["ctx_loader"], w["ctx_loader"] + 2, "data");
    for (uint32_t bad : {callee + 1, 0x09000000u, w["ctx_loader"]})
        f.harvest_contextual_callbacks(bad, 1, args, 0, false, Flow::CallSite);
    EXPECT_EQ(f.call_site_contexts.size(), 3u);
}

// Each context set has a budget; the first refusal prints its message once.
TEST(Contextual, BudgetsAndTheirOneTimeMessages) {
    std::vector<uint8_t> image;
    for (int i = 0; i < 5000; ++i) image.insert(image.end(), {0x70, 0x47});  // bx lr
    struct Case { bool root; Flow flow; size_t budget; const char* message; };
    const Case cases[] = {
        {true, Flow::CallSite, 4096,
         "[finder] callback branch analysis budget exhausted; additional branch contexts remain unexamined\n"},
        {false, Flow::CallSite, 262144,
         "[finder] callback call-site analysis budget exhausted; additional contexts remain unexamined\n"},
        {false, Flow::ByteDomain, 262144,
         "[finder] callback byte-domain call-site analysis budget exhausted; additional contexts remain unexamined\n"},
        {false, Flow::BranchCallSite, 65536,
         "[finder] callback branch call-site analysis budget exhausted; additional contexts remain unexamined\n"},
    };
    for (const Case& c : cases) {
        FunctionFinder f(image.data(), image.size(), kBase);
        f.set_code_window(kBase, kBase + uint32_t(image.size()));
        auto call = [&](size_t i) {
            if (c.root) f.harvest_contextual_callbacks(kBase + 2 * uint32_t(i), 0, {0, 0, 0, 0}, 0, true, c.flow);
            else f.harvest_contextual_callbacks(kBase, 1, {uint32_t(i), 0, 0, 0}, 0, false, c.flow);
        };
        testing::internal::CaptureStderr();
        for (size_t i = 0; i < c.budget; ++i) call(i);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.message;
        testing::internal::CaptureStderr();
        for (size_t i = c.budget; i < c.budget + 3; ++i) call(i);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

}  // namespace
