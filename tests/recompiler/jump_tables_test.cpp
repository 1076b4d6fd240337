// Jump tables the walk recognises: word tables behind BX, MOV pc and a load into the PC, runs
// of branch slots behind an add to the PC, Thumb tables of offsets added to the PC, record
// tables scanned for callbacks, and the two switches.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "finder_fixture.h"
#include "recompiler/function_finder.h"
#include "recompiler/recompiler_settings.h"

namespace {

using finder_test::fixture;
using finder_test::has_seed;
using finder_test::kBase;
using tolvane::CpuMode;
using tolvane::Function;
using tolvane::FunctionFinder;
using tolvane::JumpTable;

constexpr CpuMode A = CpuMode::ARM;
constexpr CpuMode T = CpuMode::Thumb;

void walk(FunctionFinder& f, uint32_t entry, CpuMode mode) { f.discover_one(entry, mode, "", 0, false); }

std::string case_name(uint32_t table, uint32_t slot) {
    char text[40];
    std::snprintf(text, sizeof text, "autojt_%08X_%02u", table, slot);
    return text;
}

bool covered_by_assembler_data(const finder_test::Fixture& fx, uint32_t start, uint32_t end) {
    for (uint32_t a = start; a < end; ++a) {
        bool in = false;
        for (const auto& [ds, de] : fx.data) in = in || (a >= ds && a < de);
        if (!in) return false;
    }
    return true;
}

struct TableCase {
    const char* entry;
    CpuMode mode;
    const char* table;
    uint32_t count;
    const char* site_after;  // the dispatching instruction is the one before this symbol
    uint32_t site_size;
    bool bx_form;
    bool bounded;
    std::vector<std::pair<std::string, uint32_t>> cases;  // target symbol and slot
};

class WordTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(WordTables, AcceptedTableBecomesDataAndSeeds) {
    const TableCase& c = GetParam();
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    walk(f, fx[c.entry], c.mode);

    const uint32_t table = fx[c.table];
    ASSERT_EQ(f.jump_tables.size(), 1u);
    const JumpTable& jt = f.jump_tables[0];
    EXPECT_EQ(jt.table, table);
    EXPECT_EQ(jt.entry_size, 4u);
    EXPECT_EQ(jt.count, c.count);
    EXPECT_EQ(jt.site, fx[c.site_after] - c.site_size);
    EXPECT_EQ(jt.mode, uint8_t(c.mode));
    EXPECT_EQ(jt.bx_form, c.bx_form);
    EXPECT_EQ(jt.bounded, c.bounded);
    ASSERT_EQ(f.data_ranges.size(), 1u);
    EXPECT_EQ(f.data_ranges[0].start, table);
    EXPECT_EQ(f.data_ranges[0].end, table + 4 * c.count);
    EXPECT_EQ(f.data_ranges[0].label, "auto jump_table");
    // The assembler marked the same bytes as data.
    EXPECT_TRUE(covered_by_assembler_data(fx, table, table + 4 * c.count));

    ASSERT_EQ(f.branch_seeds.size(), c.cases.size());
    for (size_t i = 0; i < c.cases.size(); ++i) {
        EXPECT_EQ(f.branch_seeds[i].address, fx[c.cases[i].first]);
        EXPECT_EQ(f.branch_seeds[i].mode, c.mode);
        EXPECT_EQ(f.branch_seeds[i].name, case_name(table, c.cases[i].second));
        EXPECT_FALSE(f.branch_seeds[i].speculative);
    }
    EXPECT_EQ(f.stats.jump_tables_emitted, 1u);
    EXPECT_EQ(f.stats.jump_table_cases, c.cases.size());

    // Run from the same entry: the cases become functions and no body decodes the table.
    FunctionFinder g(fx.image.data(), fx.image.size(), kBase);
    g.add_seed(finder_test::seed(fx[c.entry], c.mode));
    g.run(UINT64_MAX);
    for (const auto& [sym, slot] : c.cases) {
        const Function* fn = finder_test::find_function(g, fx[sym], c.mode);
        ASSERT_NE(fn, nullptr) << sym;
        EXPECT_EQ(fn->name, case_name(table, slot));
    }
    finder_test::expect_no_code_in_data(g, fx);
}

INSTANTIATE_TEST_SUITE_P(
    TableCases, WordTables,
    ::testing::Values(
        // CMP #3; BHI; LSL #2; LDR =table; ADD; LDR [r0]; MOV pc: four cases, bounded.
        TableCase{"thumb_word_table", T, "twt_table", 4, "twt_out", 2, false, true,
                  {{"twt_case0", 0}, {"twt_case1", 1}, {"twt_case2", 2}, {"twt_case3", 3}}},
        // CMP #5; BHI; ADR; LDR [r1, r0, LSL #2]; BX: six cases, bounded.
        TableCase{"arm_table_bounded", A, "atb_table", 6, "atb_out", 4, true, true,
                  {{"atb0", 0}, {"atb1", 1}, {"atb2", 2}, {"atb3", 3}, {"atb4", 4}, {"atb5", 5}}},
        // LDR r0, [pc, r0, LSL #2] behind CMP #2; BHI: the table right after the BX.
        TableCase{"arm_pc_table_bounded", A, "apt_table", 3, "apt_table", 4, true, true,
                  {{"apt0", 0}, {"apt1", 1}, {"apt2", 2}}},
        // The same load with no bound: the entries up to the zero word.
        TableCase{"arm_pc_table_unbounded", A, "apu_table", 2, "apu_table", 4, true, false,
                  {{"apu0", 0}, {"apu1", 1}}},
        // LDR [r1, r0] without a bound: the entries up to the zero word.
        TableCase{"arm_table_unbounded", A, "atu_table", 3, "atu_table", 4, true, false,
                  {{"atu0", 0}, {"atu1", 1}, {"atu2", 2}}},
        // A table ending where a function with a prologue starts: its exact length, with the
        // zero word as an empty slot.
        TableCase{"arm_exact_table", A, "aet_table", 4, "aet0", 4, true, true,
                  {{"aet0", 0}, {"aet1", 2}, {"aet2", 3}}},
        // CMP #2; LDRLS pc, [pc, r0, LSL #2]: the load is the dispatch, its condition the bound.
        TableCase{"arm_ldrls_table", A, "alt_table", 3, "alt_default", 4, false, true,
                  {{"alt0", 0}, {"alt1", 1}, {"alt2", 2}}},
        // LDRCC behind CMP #3 through a base kept in r5 across a call, then added to.
        TableCase{"arm_ldrcc_kept_base", A, "alk_table", 3, "alk_after", 4, false, true,
                  {{"alk0", 0}, {"alk1", 1}, {"alk2", 2}}}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.entry); });

// LDR r7, =table; CMP r2, #3; BLS dispatch; B out; dispatch: LSL r2, r2, #2; LDR r2, [r7, r2];
// MOV pc, r2: the dispatch is walked from the branch's target, which knows the base and the
// bound, and the shift before the load scales the index.
TEST(WordTables, BaseLoadedBeforeTheBoundsCheckReachesTheDispatch) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    f.add_seed(finder_test::seed(fx["thumb_table_before_check"], T));
    f.run(UINT64_MAX);
    ASSERT_EQ(f.jump_tables.size(), 1u);
    const JumpTable& jt = f.jump_tables[0];
    EXPECT_EQ(jt.table, fx["ttb_table"]);
    EXPECT_EQ(jt.count, 4u);
    EXPECT_EQ(jt.site, fx["ttb_out"] - 2);
    EXPECT_TRUE(jt.bounded);
    EXPECT_FALSE(jt.bx_form);
    const uint32_t table = fx["ttb_table"];
    for (uint32_t slot = 0; slot < 4; ++slot) {
        const uint32_t target = table + 16 + 4 * slot;  // the cases follow the table, 4 bytes each
        const Function* fn = finder_test::find_function(f, target, T);
        ASSERT_NE(fn, nullptr) << slot;
        EXPECT_EQ(fn->name, case_name(table, slot));
    }
    finder_test::expect_no_code_in_data(f, fx);
}

// LDR r3, =table; MOV r8, r3; BL; CMP r0, #2; BLS dispatch; dispatch: MOV r3, r8; LSL; LDR;
// MOV pc: the base survives the call in a register the callee keeps, and reaches the
// dispatch with the bound through the branch.
TEST(WordTables, BaseKeptAcrossACallReachesTheDispatch) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    f.add_seed(finder_test::seed(fx["thumb_kept_base"], T));
    f.run(UINT64_MAX);
    ASSERT_EQ(f.jump_tables.size(), 1u);
    const JumpTable& jt = f.jump_tables[0];
    const uint32_t table = fx["tkb_table"];
    EXPECT_EQ(jt.table, table);
    EXPECT_EQ(jt.count, 3u);
    EXPECT_EQ(jt.site, fx["tkb_out"] - 2);
    EXPECT_TRUE(jt.bounded);
    const char* cases[] = {"tkb_case0", "tkb_case1", "tkb_case2"};
    for (uint32_t slot = 0; slot < 3; ++slot) {
        const Function* fn = finder_test::find_function(f, fx[cases[slot]], T);
        ASSERT_NE(fn, nullptr) << slot;
        EXPECT_EQ(fn->name, case_name(table, slot));
    }
    finder_test::expect_no_code_in_data(f, fx);
}

// CMP #2; ADDLS pc, pc, r0, LSL #2; B out: the three slots after the branch are code of the
// function, each a function of its own, and nothing becomes data.
TEST(BranchSlots, AddToThePcMakesEachSlotATarget) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    walk(f, fx["arm_addls_slots"], A);
    EXPECT_TRUE(f.jump_tables.empty());
    EXPECT_TRUE(f.data_ranges.empty());
    EXPECT_EQ(f.stats.jump_tables_emitted, 1u);
    EXPECT_EQ(f.stats.jump_table_cases, 3u);
    const std::vector<uint32_t>& targets = f.functions.back().branch_targets;
    for (const char* slot : {"aas_slot0", "aas_slot1", "aas_slot2"})
        EXPECT_TRUE(finder_test::contains(targets, fx[slot])) << slot;

    FunctionFinder g(fx.image.data(), fx.image.size(), kBase);
    g.add_seed(finder_test::seed(fx["arm_addls_slots"], A));
    g.run(UINT64_MAX);
    for (const char* sym : {"aas_slot0", "aas_slot1", "aas_slot2", "aas0", "aas1", "aas2"})
        EXPECT_NE(finder_test::find_function(g, fx[sym], A), nullptr) << sym;
    finder_test::expect_no_code_in_data(g, fx);
}

struct CaseTableCase {
    const char* entry;
    const char* table;  // the first byte the helper reads
    uint32_t entry_size;
    std::vector<const char*> cases;
};

class CaseHelperTables : public ::testing::TestWithParam<CaseTableCase> {};

// CMP r0, #n; BHI; BL helper: the helper runs once per index, the bytes it reads after the
// call become data, each case a function, and the walk stops with the call.
TEST_P(CaseHelperTables, HelperRunsNameTheCasesAndTheTable) {
    const CaseTableCase& c = GetParam();
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    walk(f, fx[c.entry], T);
    const uint32_t count = uint32_t(c.cases.size());
    ASSERT_EQ(f.jump_tables.size(), 1u);
    const JumpTable& jt = f.jump_tables[0];
    const uint32_t ret = jt.site + 4;
    EXPECT_EQ(jt.table, ret);
    EXPECT_LE(fx[c.table] - ret, 2u);  // at most the padding to the table's alignment
    EXPECT_EQ(jt.entry_size, c.entry_size);
    EXPECT_EQ(jt.count, count);
    EXPECT_TRUE(jt.bounded);
    ASSERT_EQ(f.data_ranges.size(), 1u);
    EXPECT_EQ(f.data_ranges[0].label, "auto Thumb case table");
    EXPECT_EQ(f.data_ranges[0].start, ret);
    EXPECT_EQ(f.data_ranges[0].end, fx[c.table] + c.entry_size * count);
    EXPECT_TRUE(covered_by_assembler_data(fx, fx[c.table], f.data_ranges[0].end));
    EXPECT_EQ(f.functions.back().end, ret);
    EXPECT_FALSE(finder_test::contains(f.functions.back().branch_targets, ret));
    ASSERT_EQ(f.branch_seeds.size(), count);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(f.branch_seeds[i].address, fx[c.cases[i]]) << i;
        EXPECT_EQ(f.branch_seeds[i].name, case_name(ret, i));
    }

    FunctionFinder g(fx.image.data(), fx.image.size(), kBase);
    g.add_seed(finder_test::seed(fx[c.entry], T));
    g.run(UINT64_MAX);
    for (const char* sym : c.cases) EXPECT_NE(finder_test::find_function(g, fx[sym], T), nullptr) << sym;
    EXPECT_TRUE(g.collisions.empty());
    finder_test::expect_no_code_in_data(g, fx);
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, CaseHelperTables,
    ::testing::Values(CaseTableCase{"thumb_case_bytes", "tcb_table", 1, {"tcb0", "tcb1", "tcb2"}},
                      CaseTableCase{"thumb_case_words", "tcw_table", 4, {"tcw0", "tcw1"}}),
    [](const ::testing::TestParamInfo<CaseTableCase>& info) { return std::string(info.param.entry); });

// A call the helper runs cannot vouch for: no table, and the call returns where it always did.
TEST(CaseHelperTables, UnprovenCallsStayCalls) {
    const auto& fx = fixture("walk_cases");
    for (const char* entry : {"thumb_case_unbounded", "thumb_case_into_table", "thumb_call_after_check"}) {
        FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
        walk(f, fx[entry], T);
        EXPECT_TRUE(f.jump_tables.empty()) << entry;
        EXPECT_TRUE(f.data_ranges.empty()) << entry;
        EXPECT_EQ(f.stats.jump_table_dispatches, 0u) << entry;
    }
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    walk(f, fx["thumb_call_after_check"], T);
    EXPECT_TRUE(finder_test::contains(f.functions.back().branch_targets, fx["tca_return"]));
    EXPECT_GT(f.functions.back().end, fx["tca_return"]);
}

// Dispatches whose table or slots nothing vouches for: no table, no data, no case.
TEST(WordTables, UnprovenShapesAreNoTables) {
    const auto& fx = fixture("walk_cases");
    struct Case { const char* entry; CpuMode mode; uint64_t dispatches; };
    const Case cases[] = {
        {"arm_ldr_pc_no_bound", A, 0},       // no compare before the load
        {"arm_ldrls_other_index", A, 0},     // the compare bounds r1, the load indexes r0
        {"arm_ldrhi_table", A, 0},           // HI: the load runs when the index is above
        {"arm_ldrls_base_outside", A, 1},    // the base lies past the image
        {"arm_ldrls_not_code", A, 1},        // entries past the image and at an undefined word
        {"arm_addls_not_code", A, 1},        // the last slot is undefined
        {"arm_kept_base_reloaded", A, 0},    // the kept base is overwritten after the call
        {"thumb_base_across_call", T, 0},    // r3 is not kept across a call
    };
    for (const Case& c : cases) {
        FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
        f.add_seed(finder_test::seed(fx[c.entry], c.mode));
        f.run(UINT64_MAX);
        EXPECT_TRUE(f.jump_tables.empty()) << c.entry;
        EXPECT_TRUE(f.data_ranges.empty()) << c.entry;
        EXPECT_EQ(f.stats.jump_tables_emitted, 0u) << c.entry;
        EXPECT_EQ(f.stats.jump_table_cases, 0u) << c.entry;
        EXPECT_EQ(f.stats.jump_table_dispatches, c.dispatches) << c.entry;
    }
    // Of the slots after a rejected add, none is a function.
    FunctionFinder g(fx.image.data(), fx.image.size(), kBase);
    g.add_seed(finder_test::seed(fx["arm_addls_not_code"], A));
    g.run(UINT64_MAX);
    EXPECT_EQ(finder_test::find_function(g, fx["aan_slot0"], A), nullptr);
    EXPECT_EQ(finder_test::find_function(g, fx["aan_slot1"], A), nullptr);
}

// A table of a Thumb and an ARM function of four instructions each, called through a BX r3
// veneer: the ARM one is followed by Thumb code that is undefined as ARM, which is not its
// code and does not reject it.
TEST(WordTables, ShortTargetsAreJudgedByTheirOwnInstructions) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    walk(f, fx["thumb_call_table"], T);
    ASSERT_EQ(f.jump_tables.size(), 1u);
    const JumpTable& jt = f.jump_tables[0];
    EXPECT_EQ(jt.table, fx["tct_table"]);
    EXPECT_EQ(jt.count, 2u);
    EXPECT_EQ(jt.site, fx["tct_after_call"] - 4);
    EXPECT_TRUE(jt.bx_form);
    EXPECT_FALSE(jt.bounded);
    ASSERT_EQ(f.branch_seeds.size(), 2u);
    EXPECT_TRUE(has_seed(f.branch_seeds, fx["tct_thumb"], T));
    EXPECT_TRUE(has_seed(f.branch_seeds, fx["tct_arm"], A));
    EXPECT_EQ(f.branch_seeds[1].name, case_name(fx["tct_table"], 1));
    EXPECT_TRUE(covered_by_assembler_data(fx, fx["tct_table"], fx["tct_table"] + 8));
}

TEST(WordTables, ClobberedCandidateEmitsNothing) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    walk(f, fx["thumb_word_table_clobbered"], T);
    EXPECT_TRUE(f.jump_tables.empty());
    EXPECT_TRUE(f.jump_table_sites.empty());
    EXPECT_EQ(f.stats.jump_table_dispatches, 0u);
}

TEST(WordTables, TableIsExaminedOnceWhateverTheSite) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    walk(f, fx["arm_table_bounded"], A);
    walk(f, fx["arm_table_second_site"], A);
    EXPECT_EQ(f.jump_tables.size(), 1u);
    EXPECT_EQ(f.data_ranges.size(), 1u);
    EXPECT_EQ(f.branch_seeds.size(), 6u);
    EXPECT_EQ(f.stats.jump_table_dispatches, 2u);
}

TEST(WordTables, RejectionsAreCountedByKind) {
    const auto& fx = fixture("walk_cases");
    struct Case { const char* entry; const char* data_at; uint64_t overlap, bounded, unbounded; };
    const Case cases[] = {
        {"arm_table_bounded", "atb2", 0, 1, 0},   // the third target lies in data: got 2 of 6
        {"arm_table_bounded", "atb_table", 1, 0, 0},  // the first word lies in data
        {"arm_table_unbounded", "atu1", 0, 0, 1},     // one valid word is not a table
    };
    for (const Case& c : cases) {
        FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
        f.add_data_range(fx[c.data_at], fx[c.data_at] + 4, "declared");
        walk(f, fx[c.entry], A);
        EXPECT_TRUE(f.jump_tables.empty()) << c.entry << " " << c.data_at;
        EXPECT_TRUE(f.branch_seeds.empty());
        EXPECT_EQ(f.stats.jump_tables_rejected_overlap, c.overlap);
        EXPECT_EQ(f.stats.jump_tables_rejected_bounded, c.bounded);
        EXPECT_EQ(f.stats.jump_tables_rejected_unbounded, c.unbounded);
        EXPECT_EQ(f.jump_table_sites.size(), 1u);
    }
}

TEST(WordTables, RecordTableIsScannedForCallbacksOnlyBehindBx) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    walk(f, fx["arm_record_table_bx"], A);
    EXPECT_TRUE(f.jump_tables.empty());
    EXPECT_EQ(f.stats.callback_table_seeds, 2u);
    ASSERT_EQ(f.walk_seeds.size(), 2u);
    EXPECT_TRUE(has_seed(f.walk_seeds, fx["art_handler_a"], A));
    EXPECT_TRUE(has_seed(f.walk_seeds, fx["art_handler_b"], T));
    for (const auto& s : f.walk_seeds) EXPECT_TRUE(s.speculative);

    FunctionFinder g(fx.image.data(), fx.image.size(), kBase);
    walk(g, fx["arm_record_table_movpc"], A);
    EXPECT_TRUE(g.jump_tables.empty());
    EXPECT_TRUE(g.walk_seeds.empty());
    EXPECT_EQ(g.stats.jump_table_dispatches, 1u);
}

TEST(RelativeTables, ByteOffsetsBecomeSideRunsAndData) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    walk(f, fx["thumb_relative_table"], T);
    ASSERT_EQ(f.jump_tables.size(), 1u);
    const JumpTable& jt = f.jump_tables[0];
    EXPECT_EQ(jt.table, fx["trt_table"]);
    EXPECT_EQ(jt.entry_size, 1u);
    EXPECT_EQ(jt.count, 3u);
    EXPECT_EQ(jt.site, fx["trt_site"]);
    ASSERT_EQ(f.data_ranges.size(), 1u);
    EXPECT_EQ(f.data_ranges[0].label, "auto Thumb relative jump_table");
    EXPECT_EQ(f.data_ranges[0].end - f.data_ranges[0].start, 3u);
    EXPECT_TRUE(covered_by_assembler_data(fx, fx["trt_table"], fx["trt_table"] + 3));
    EXPECT_EQ(f.functions.back().extra_ranges.size(), 3u);
    EXPECT_EQ(f.stats.jump_table_dispatches, 1u);
}

TEST(RelativeTables, DeclaredTableAddsNoSecondRecord) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    f.add_thumb_relative_table(fx["trt_table"], 1, 3, fx["trt_site"] + 4);
    walk(f, fx["thumb_relative_table"], T);
    EXPECT_TRUE(f.jump_tables.empty());
    ASSERT_EQ(f.data_ranges.size(), 1u);
    EXPECT_EQ(f.data_ranges[0].label, "Thumb relative jump_table");
    EXPECT_EQ(f.functions.back().extra_ranges.size(), 3u);
}

TEST(RelativeTables, TablePointingIntoItselfIsIgnored) {
    const auto& fx = fixture("walk_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    walk(f, fx["thumb_relative_self"], T);
    EXPECT_TRUE(f.jump_tables.empty());
    EXPECT_TRUE(f.data_ranges.empty());
    EXPECT_TRUE(f.functions.back().extra_ranges.empty());
    EXPECT_EQ(f.stats.jump_table_dispatches, 1u);
}

// The switches come from the environment, so each case sets it in a process of its own.
class JumpTableSwitches : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(JumpTableSwitches, NoJtSetEvenEmptyTurnsDetectionOff) {
    const auto& fx = fixture("walk_cases");
    EXPECT_EXIT(
        {
            setenv("TOLVANE_NO_JT", "", 1);
            tolvane::recompiler_use_settings(tolvane::platform::read_settings().recompiler);
            FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
            walk(f, fx["thumb_word_table"], T);
            walk(f, fx["thumb_relative_table"], T);
            FunctionFinder g(fx.image.data(), fx.image.size(), kBase);
            g.add_thumb_relative_table(fx["trt_table"], 1, 3, fx["trt_site"] + 4);
            walk(g, fx["thumb_relative_table"], T);
            const bool off = f.jump_tables.empty() && f.branch_seeds.empty() &&
                             f.functions.back().extra_ranges.empty();
            const bool declared_scanned = g.functions.back().extra_ranges.size() == 3;
            std::exit(off && declared_scanned ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The report is on for any value, zero too, and each dispatch form names itself in its line.
TEST_F(JumpTableSwitches, ReportPrintsOneLinePerTableNamingItsForm) {
    const auto& fx = fixture("walk_cases");
    struct Case {
        const char* name;
        const char* value;
        std::string lines;
        void (*walks)(FunctionFinder&, const finder_test::Fixture&);
    };
    char emit[160], reject[160], load[160], add[160];
    std::snprintf(emit, sizeof emit, "\\[jt\\] base=0x%08X site=0x%08X BX     bound=yes  want=6 got=6 -> EMIT",
                  fx["atb_table"], fx["atb_out"] - 4);
    std::snprintf(reject, sizeof reject, "\\[jt\\] base=0x%08X site=0x%08X MOVpc  bound=yes  want=4 got=2 -> reject",
                  fx["twt_table"], fx["twt_out"] - 2);
    std::snprintf(load, sizeof load, "\\[jt\\] base=0x%08X site=0x%08X LDRpc  bound=yes  want=3 got=3 -> EMIT",
                  fx["alt_table"], fx["alt_default"] - 4);
    std::snprintf(add, sizeof add, "\\[jt\\] base=0x%08X site=0x%08X ADDpc  bound=yes  want=3 got=2 -> reject",
                  fx["aan_slot0"], fx["aan_slot0"] - 8);
    const Case cases[] = {
        {"set to zero: BX and MOV pc", "0", std::string(emit) + "\n" + reject + "\n",
         [](FunctionFinder& f, const finder_test::Fixture& x) {
             walk(f, x["arm_table_bounded"], A);
             f.add_data_range(x["twt_case2"], x["twt_case2"] + 2, "declared");
             walk(f, x["thumb_word_table"], T);
         }},
        {"LDR and ADD into the pc", "1", std::string(load) + "\n" + add + "\n",
         [](FunctionFinder& f, const finder_test::Fixture& x) {
             walk(f, x["arm_ldrls_table"], A);
             walk(f, x["arm_addls_not_code"], A);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                setenv("TOLVANE_JT_REPORT", c.value, 1);
                tolvane::recompiler_use_settings(tolvane::platform::read_settings().recompiler);
                FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
                c.walks(f, fx);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), c.lines);
    }
}

}  // namespace
