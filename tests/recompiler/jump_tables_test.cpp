// Jump tables the walk recognises: word tables behind BX and MOV pc, Thumb tables of offsets
// added to the PC, record tables scanned for callbacks, and the two switches.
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
                  {{"aet0", 0}, {"aet1", 2}, {"aet2", 3}}}),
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

TEST_F(JumpTableSwitches, ReportSetEvenToZeroPrintsOneLinePerTable) {
    const auto& fx = fixture("walk_cases");
    char emit[160], reject[160];
    std::snprintf(emit, sizeof emit, "\\[jt\\] base=0x%08X site=0x%08X BX     bound=yes  want=6 got=6 -> EMIT",
                  fx["atb_table"], fx["atb_out"] - 4);
    std::snprintf(reject, sizeof reject, "\\[jt\\] base=0x%08X site=0x%08X MOVpc  bound=yes  want=4 got=2 -> reject",
                  fx["twt_table"], fx["twt_out"] - 2);
    const std::string both = std::string(emit) + "\n" + reject + "\n";
    EXPECT_EXIT(
        {
            setenv("TOLVANE_JT_REPORT", "0", 1);
            tolvane::recompiler_use_settings(tolvane::platform::read_settings().recompiler);
            FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
            walk(f, fx["arm_table_bounded"], A);
            f.add_data_range(fx["twt_case2"], fx["twt_case2"] + 2, "declared");
            walk(f, fx["thumb_word_table"], T);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), both);
}

}  // namespace
