// RAM-code templates through the dispatcher: which live code matches (masks, instruction set,
// region, alignment), the longest template winning, and code that changes under a running
// template handing control back to the dispatcher before the changed instruction.
#include <gtest/gtest.h>

#include <vector>

#include "fixture_image.h"
#include "machine_fixture.h"

namespace {

using module_test::arm_words;
using module_test::Machine;
using module_test::thumb_words;

const std::vector<uint8_t> kTemplate0 = thumb_words({0x3003, 0x0040, 0x1E42, 0x4770});
const std::vector<uint8_t> kTemplate82 = arm_words({0xE0832190u, 0xE2830010u, 0xE12FFF1Eu});

// The module's static initialiser registered the templates before main: no test has
// registered anything yet when this one runs first.
TEST(RamTemplates, RegisteredByTheModuleBeforeMain) {
    Machine m(module_test::fixture_rom());
    m.poke(0x03004000u, kTemplate0);
    EXPECT_EQ(runtime_has_static_entry(0x03004000u, 1), 1u);
    std::string why;
    EXPECT_TRUE(tolvane::generated::check_module(fixture_module_tables(), &why)) << why;
}

TEST(RamTemplates, LookupCases) {
    struct Case {
        const char* name;
        uint32_t at;
        std::vector<uint8_t> code;
        uint32_t pc;
        uint32_t thumb;
        uint32_t native;
    };
    const Case cases[] = {
        {"Thumb template at its start", 0x03004000u, kTemplate0, 0x03004000u, 1, 1},
        {"Thumb template entered at a later instruction", 0x03004000u, kTemplate0, 0x03004004u, 1, 1},
        {"Thumb bytes asked for in ARM state", 0x03004000u, kTemplate0, 0x03004000u, 0, 0},
        {"copy in EWRAM", 0x02010000u, kTemplate0, 0x02010002u, 1, 1},
        {"masked template with another immediate", 0x03004100u, kTemplate82, 0x03004100u, 0, 1},
        {"entered at the open instruction", 0x03004100u, kTemplate82, 0x03004104u, 0, 1},
        {"open instruction with another register", 0x03004100u,
         arm_words({0xE0832190u, 0xE2831010u, 0xE12FFF1Eu}), 0x03004100u, 0, 0},
        {"open instruction with the S bit", 0x03004100u, arm_words({0xE0832190u, 0xE2930010u, 0xE12FFF1Eu}),
         0x03004104u, 0, 0},
        {"ARM pc not word aligned", 0x03004100u, kTemplate82, 0x03004102u, 0, 0},
        {"one byte of the last instruction changed, longer template lost", 0x03004000u,
         thumb_words({0x3003, 0x0040, 0x1E42, 0x4771}), 0x03004000u, 1, 1},
        {"changed instruction itself", 0x03004000u, thumb_words({0x3003, 0x0040, 0x1E82, 0x4770}), 0x03004004u, 1, 0},
        {"work RAM holding no template", 0x03004000u, thumb_words({0x2000, 0x4770}), 0x03004000u, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(module_test::fixture_rom());
        m.poke(c.at, c.code);
        module_test::fresh_template_lookups();
        EXPECT_EQ(runtime_has_static_entry(c.pc, c.thumb), c.native);
    }
    // Cartridge code never matches a template of this module (no cartridge-window functions),
    // and the cartridge entries come from the static table.
    Machine m(module_test::fixture_rom());
    EXPECT_EQ(runtime_has_static_entry(0x0800018Au, 1), 1u);
    EXPECT_EQ(runtime_has_static_entry(0x0800018Cu, 1), 1u);
    EXPECT_EQ(runtime_has_static_entry(0x08000200u, 1), 0u);
}

std::vector<uint32_t> g_entered;
void record_entry(uint32_t pc) { g_entered.push_back(pc); }
std::vector<uint32_t> g_dispatched;
void record_dispatch(uint32_t pc, uint32_t) { g_dispatched.push_back(pc); }

struct RunResult {
    std::vector<uint32_t> entered, dispatched;
    module_test::Snapshot native, interp;
};

// Runs code placed at `base` from `base` in Thumb state with LR at the fixture's stop
// function, natively (noting entry hooks and dispatches of `watch`) and interpreted.
RunResult run_both(uint32_t base, const std::vector<uint8_t>& code, uint32_t r0, uint32_t r1, uint32_t watch) {
    RunResult out;
    for (int engine = 0; engine < 2; ++engine) {
        Machine m(module_test::fixture_rom());
        m.poke(base, code);
        module_test::fresh_template_lookups();
        m.enter(base, true);
        g_cpu.R[0] = r0;
        g_cpu.R[1] = r1;
        g_cpu.R[14] = 0x08000194u | 1u;
        if (engine == 0) {
            g_entered.clear();
            g_dispatched.clear();
            module_test::g_entry_observer = record_entry;
            g_runtime_observed_pcs[0] = watch;
            g_runtime_observed_pc_count = 1;
            g_runtime_dispatch_observer = record_dispatch;
            m.run_native(0x08000194u);
            g_runtime_dispatch_observer = nullptr;
            g_runtime_observed_pc_count = 0;
            module_test::g_entry_observer = nullptr;
            out.entered = g_entered;
            out.dispatched = g_dispatched;
            out.native = m.snapshot();
        } else {
            m.run_interpreter(0x08000194u);
            out.interp = m.snapshot();
        }
    }
    module_test::expect_same_state(out.native, out.interp, "native vs interpreter");
    return out;
}

TEST(RamTemplates, LongestMatchingTemplateRuns) {
    const uint32_t b = 0x03004000u;
    // Templates 0 (8 bytes) and 1 (its first 4 bytes) both match: template 0 runs whole.
    const RunResult whole = run_both(b, kTemplate0, 5, 0, b + 4);
    EXPECT_EQ(whole.entered, (std::vector<uint32_t>{b, 0x08000194u}));
    EXPECT_TRUE(whole.dispatched.empty()) << "no dispatch in the middle";
    EXPECT_EQ(whole.native.cpu.R[2], (5u + 3u) * 2u - 1u);
    // With its third instruction changed only template 1 matches: it ends after two
    // instructions and dispatches the rest.
    const RunResult part = run_both(b, thumb_words({0x3003, 0x0040, 0x1E82, 0x4770}), 5, 0, b + 4);
    EXPECT_EQ(part.entered.front(), b);
    EXPECT_EQ(part.dispatched, (std::vector<uint32_t>{b + 4}));
    EXPECT_EQ(part.native.cpu.R[2], (5u + 3u) * 2u - 2u);
}

// Template 2 stores r1 over its own fourth instruction. Storing the same halfword keeps the
// native path; another one makes the function leave before that instruction, and the
// dispatcher continues with template 3, which matches the new code there.
TEST(RamTemplates, CodeChangedUnderARunningTemplate) {
    const uint32_t b = 0x03004000u;
    const auto code = thumb_words({0x80C1, 0x3201, 0x3201, 0x3204, 0x4770});
    struct Case {
        const char* name;
        uint32_t r1;
        std::vector<uint32_t> entered;
        std::vector<uint32_t> dispatched;
        uint32_t r2;
    };
    const Case cases[] = {
        {"same instruction stored", 0x3204, {b, 0x08000194u}, {}, 6},
        {"adds r2, #0x10 stored", 0x3210, {b, b + 6, 0x08000194u}, {b + 6}, 2 + 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run_both(b, code, b, c.r1, b + 6);
        EXPECT_EQ(r.entered, c.entered);
        EXPECT_EQ(r.dispatched, c.dispatched);
        EXPECT_EQ(r.native.cpu.R[2], c.r2);
    }
}

// The same template in IWRAM and in EWRAM runs the same function with its region's waits.
TEST(RamTemplates, CostFollowsTheRegionOfTheCopy) {
    const RunResult iw = run_both(0x03004000u, kTemplate0, 1, 0, 0);
    const RunResult ew = run_both(0x02010000u, kTemplate0, 1, 0, 0);
    // four instructions' own fetch terms: s16 of EWRAM (2) each
    EXPECT_EQ(ew.native.cycles - iw.native.cycles, 4u * 2u);
    EXPECT_EQ(iw.native.cycles, 1u + 1u + 1u + 3u + 4u + 2u);
}

// Template 5 loops back to its first instruction and checks it again on every pass: once the
// loop has stored bx lr over it, the next pass leaves through the dispatcher, which finds
// template 6 there.
TEST(RamTemplates, LoopRechecksItsFirstInstruction) {
    const uint32_t b = 0x03004200u;
    for (int engine = 0; engine < 2; ++engine) {
        Machine m(module_test::fixture_rom());
        m.poke(b, thumb_words({0x3001, 0x8011, 0xE7FC}));
        module_test::fresh_template_lookups();
        m.enter(b, true);
        g_cpu.R[0] = 5;
        g_cpu.R[1] = 0x4770;
        g_cpu.R[2] = b;
        g_cpu.R[14] = 0x08000194u | 1u;
        if (engine == 0) {
            g_entered.clear();
            module_test::g_entry_observer = record_entry;
            m.run_native(0x08000194u);
            module_test::g_entry_observer = nullptr;
            EXPECT_EQ(g_entered, (std::vector<uint32_t>{b, b, 0x08000194u})) << "template 5, then template 6";
        } else {
            m.run_interpreter(0x08000194u);
        }
        EXPECT_EQ(g_cpu.R[0], 6u) << "one pass of the loop";
        EXPECT_EQ(g_cpu.R[15], 0x08000194u);
        // adds 1, strh 1 + 1, the back-edge 3, bx lr 3 + 4 + 2
        EXPECT_EQ(g_runtime_cycles, 1u + 2u + 3u + 9u);
    }
}

} // namespace
