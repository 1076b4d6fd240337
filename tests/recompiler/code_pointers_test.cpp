// Seeds from code the game copies elsewhere and from code addresses in literal pools.
#include <gtest/gtest.h>

#include <vector>

#include "finder_fixture.h"
#include "recompiler/function_finder.h"

namespace {

using finder_test::fixture;
using finder_test::halfwords;
using finder_test::words;
using finder_test::has_seed;
using finder_test::kBase;
using finder_test::seed;
using tolvane::CpuMode;
using tolvane::FunctionFinder;
using tolvane::FunctionSeed;

// Checks which function entries FunctionFinder derives from code that runs at another address than
// the one it is stored at, and from values found in literal pools. The CodeCopies tests build
// small images by hand, register a copy of them at kRun, then either collect prologue seeds across
// the copy or harvest one pool value. LiteralPools harvests symbols of a prepared fixture instead,
// as a function's address or a pointer table's. Seeds are compared by position, so their order is
// tested too.
constexpr CpuMode A = CpuMode::ARM;
constexpr CpuMode T = CpuMode::Thumb;
constexpr uint32_t kRun = 0x03000000;

// Scans a registered copy for prologues, once for each row. The scan needs a seed inside the copy,
// and that seed's mode decides which instruction set is searched.
TEST(CodeCopies, ProloguesInsideCopiesWithASeedOfTheirSet) {
    // mov r12, sp; stmdb sp!, {r4} (no lr); bx lr; stmdb sp!, {r4, lr}; bx lr
    const auto arm = words({0xE1A0C00D, 0xE92D0010, 0xE12FFF1E, 0xE92D4010, 0xE12FFF1E});
    // push {}; bx lr; push {r4}; bx lr; push {lr}; bx lr
    const auto thumb = halfwords({0xB400, 0x4770, 0xB410, 0x4770, 0xB500, 0x4770});
    struct Case {
        const char* what;
        const std::vector<uint8_t>* image;
        uint32_t copy_offset;  // where in the image the copy's bytes start
        std::vector<FunctionSeed> seeds;
        std::vector<std::pair<uint32_t, CpuMode>> expect;  // run addresses
    };
    // The ARM stores sit at bytes 4 and 12. With the whole image copied, the MOV before the first
    // store belongs to its prologue, so the entry is kRun, not kRun + 4. A copy from byte 4 leaves
    // the MOV outside: the first store is itself the entry at kRun, and the second lands at kRun +
    // 12 - 4 = kRun + 8.
    const std::vector<Case> cases = {
        {"no seed inside: not scanned", &arm, 0, {seed(0x02000000, A)}, {}},
        {"ARM seed: MOV r12, sp moves the entry back", &arm, 0, {seed(kRun + 16, A)}, {{kRun, A}, {kRun + 12, A}}},
        {"the store is the copy's first word", &arm, 4, {seed(kRun + 12, A)}, {{kRun, A}, {kRun + 8, A}}},
        {"Thumb seeds only: no ARM pass", &arm, 0, {seed(kRun + 2, T)}, {}},
        {"Thumb: an empty push is no prologue", &thumb, 0, {seed(kRun + 2, T)}, {{kRun + 4, T}, {kRun + 8, T}}},
        {"an entry that is a seed already", &thumb, 0, {seed(kRun + 8, T)}, {{kRun + 4, T}}},
    };
    for (const Case& c : cases) {
        FunctionFinder f(c.image->data(), c.image->size(), kBase);
        // The length shrinks by the offset so that the copy ends with the image: 20 - 4 = 16 bytes
        // for the copy from byte 4.
        f.add_code_copy(kRun, kBase + c.copy_offset, uint32_t(c.image->size()) - c.copy_offset, "copy");
        for (const FunctionSeed& s : c.seeds) f.add_seed(s);
        const std::vector<FunctionSeed> got = f.collect_code_copy_seeds();
        // A wrong count ends the test here, because the loop below indexes both lists together.
        ASSERT_EQ(got.size(), c.expect.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].address, c.expect[i].first) << c.what;
            EXPECT_EQ(got[i].mode, c.expect[i].second) << c.what;
            // The source is where the entry's bytes are stored: for kRun + 8 in the copy from byte
            // 4, that is kBase + 12.
            EXPECT_EQ(got[i].source, got[i].address - kRun + kBase + c.copy_offset) << c.what;
            EXPECT_TRUE(got[i].speculative);
            EXPECT_TRUE(got[i].name.empty());
        }
    }
}

TEST(CodeCopies, LongCallsLoadTheirRunAddressFromAPool) {
    // push {r4}; bx lr; push {r4, lr}; movs r0, #0; movs r1, #0; movs r2, #0; pop {r4, pc}
    const auto thumb = halfwords({0xB410, 0x4770, 0xB510, 0x2000, 0x2100, 0x2200, 0xBD10, 0x46C0});
    struct Case {
        const char* what;
        uint32_t value;
        bool seeded;
    };
    // Bit 0 marks a Thumb target, so the first value names the push {r4, lr} at byte 4. The push
    // {r4} at byte 0 is refused, although the scan in the test above accepts that same halfword: a
    // single pool value needs lr in the push.
    const Case cases[] = {
        {"a Thumb prologue in the copy", kRun + 4 + 1, true},
        {"no lr pushed: no prologue", kRun + 0 + 1, false},
        {"past the copy's end", kRun + 0x100 + 1, false},
    };
    for (const Case& c : cases) {
        FunctionFinder f(thumb.data(), thumb.size(), kBase);
        f.set_code_window(kBase, kBase + 8);  // the copy's run addresses lie outside the window
        f.add_code_copy(kRun, kBase, uint32_t(thumb.size()), "copy");
        f.harvest_aot_reference(c.value);
        ASSERT_EQ(f.walk_seeds.size(), c.seeded ? 1u : 0u) << c.what;
        if (!c.seeded) continue;
        EXPECT_EQ(f.walk_seeds[0].address, c.value & ~1u) << c.what;
        EXPECT_EQ(f.walk_seeds[0].mode, T) << c.what;
        EXPECT_TRUE(f.walk_seeds[0].speculative) << c.what;
        f.harvest_aot_reference(c.value);  // met again: nothing new
        EXPECT_EQ(f.walk_seeds.size(), 1u) << c.what;
    }
}

// The names in value and seeds are fixture symbols, resolved to addresses when the test runs. A
// bit0 of 1 makes the value a Thumb function pointer; the table rows leave it 0.
struct PoolCase {
    const char* what;
    bool window;
    const char* value;       // symbol of the literal value (a function or a table)
    uint32_t bit0;           // added to the value
    std::vector<std::pair<const char*, CpuMode>> seeds;
    uint64_t tables_accepted;
};

class LiteralPools : public ::testing::TestWithParam<PoolCase> {};

TEST_P(LiteralPools, FunctionAndTableValues) {
    const PoolCase& c = GetParam();
    const auto& fx = fixture("callback_cases");
    FunctionFinder f(fx.image.data(), fx.image.size(), kBase);
    if (c.window) f.set_code_window(kBase, fx["window_end"]);
    f.harvest_aot_reference(fx[c.value] + c.bit0);
    ASSERT_EQ(f.walk_seeds.size(), c.seeds.size()) << c.what;
    for (size_t i = 0; i < c.seeds.size(); ++i) {
        EXPECT_EQ(f.walk_seeds[i].address, fx[c.seeds[i].first]) << c.what;
        EXPECT_EQ(f.walk_seeds[i].mode, c.seeds[i].second) << c.what;
        EXPECT_TRUE(f.walk_seeds[i].speculative);
    }
    EXPECT_EQ(f.stats.pointer_tables_accepted, c.tables_accepted) << c.what;
    // A refused table still counts as scanned, so the short and mixed rows expect one scan and no
    // acceptance.
    EXPECT_EQ(f.pointer_tables_scanned.size(), c.window && c.bit0 == 0 ? 1u : 0u) << c.what;
    // A value met again does nothing new.
    f.harvest_aot_reference(fx[c.value] + c.bit0);
    EXPECT_EQ(f.walk_seeds.size(), c.seeds.size()) << c.what;
    EXPECT_EQ(f.stats.pointer_tables_accepted, c.tables_accepted) << c.what;
}

// A refused table yields no seeds at all, even for entries that would pass alone. Two Thumb
// functions and one ARM function make an accepted table, while a lone Thumb prologue among ARM
// ones does not.
INSTANTIATE_TEST_SUITE_P(
    PoolCases, LiteralPools,
    ::testing::Values(
        PoolCase{"a Thumb function, no window", false, "cb_s1", 1, {{"cb_s1", T}}, 0},
        PoolCase{"a table, no window: not scanned", false, "pointers_thumb", 0, {}, 0},
        PoolCase{"a table of Thumb functions", true, "pointers_thumb", 0, {{"cb_s1", T}, {"cb_s2", T}, {"cb_s3", T}}, 1},
        PoolCase{"an odd word outside the window ends the table at one entry", true, "pointers_short", 0, {}, 0},
        PoolCase{"one Thumb prologue among ARM prologues", true, "pointers_mixed", 0, {}, 0},
        PoolCase{"an interworking table", true, "pointers_interworking", 0,
                 {{"cb_s1", T}, {"cb_s2", T}, {"arm_fn1", A}}, 1}));

}  // namespace
