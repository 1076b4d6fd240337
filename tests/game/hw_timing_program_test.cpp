// The console-timing cartridge (tests/cartridges/hw_timing) through the program, headless, as
// a player runs it: translated code with the interpreter bridge and overlays (the default),
// and forced interpretation. Each case's measurement lands in its EWRAM slot (read back from
// the state the run dumps) and in its box on the dumped picture; both must show the
// console's figure, in both modes, and both modes must end on the same frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "cartridges/hw_timing/hw_timing.h"
#include "program_helpers.h"
#include "state_words.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;

// Number of 32-bit words read back from TIMING_RESULT_BASE: the words before TSLOT_CASES (the done
// marker and the pass and fail masks among them), then one word per case. The checks below index
// the slots without further bounds tests, so they first require exactly this size.
constexpr uint32_t kSlots = uint32_t(TSLOT_CASES) + uint32_t(TCASE_COUNT);
// Each case's box lies on the screen (the picture is read at each box), each has its bits.
static_assert(TIMING_BOX_Y(TCASE_COUNT - 1) + TIMING_BOX_H <= 160 && TIMING_BOX_X(9) + TIMING_BOX_W <= 240);
// The pass and fail masks are two words each, a low one for cases 0 to 31 and a high one for 32 to
// 63. A 65th case would have no bit.
static_assert(TCASE_COUNT <= 64);

// What one run of the cartridge leaves in memory. When the state can't be read, slot stays empty
// and png null, so a check has to test both before using them. The picture is owned here and
// released with stb's own free function, which also makes the struct move-only.
struct CartRun {
    std::string output;
    std::vector<uint32_t> slot;
    std::unique_ptr<uint8_t, void (*)(void*)> png{nullptr, stbi_image_free};
    int w = 0, h = 0;
};

// Value of a "key=value" field in the program's output, or an empty string when the key is absent.
// The search includes the space before the key, so a longer name that merely ends in the key
// doesn't match, and neither does a key at the very start of the output.
std::string summary_field(const std::string& out, const std::string& key) {
    const size_t at = out.find(" " + key + "=");
    if (at == std::string::npos) return "";
    // Steps over the space, the key and the equals sign: for " ppu_frames=40" the key has 10
    // characters, so the value starts 12 after the match.
    const size_t from = at + key.size() + 2;
    // The value ends at the next space or line break. With neither, the count is huge and substr
    // cuts it at the end of the output.
    return out.substr(from, out.find_first_of(" \n", from) - from);
}

// Runs the cartridge once and gathers its results. Since it returns a value, gtest's ASSERT macros
// can't be used here: failures are recorded with EXPECT_EQ and ADD_FAILURE, and the partly filled
// run goes back to callers, whose own checks stop on it. Both dumps are loaded before the scratch
// object goes out of scope.
CartRun run_cartridge(const std::string& tag, const std::vector<std::string>& env,
                      const std::vector<std::string>& extra = {}) {
    CartRun run;
    program_test::Scratch s("hw_timing_" + tag);
    const fs::path rom = tolvane_test::cartridge("hw_timing");
    const fs::path state = s.dir / "end.state", png = s.dir / "end.png";
    // The same hash goes to the program as --rom-sha1 and to the reader of the dumped state, so it
    // is computed once from the cartridge file itself.
    const std::string rom_sha = program_test::sha1_of_file(rom);
    // The 40 frames are the bound in every mode. BothModesEndOnTheSameFrame expects the number
    // literally, so the two change together.
    std::vector<std::string> args = {"--no-window", "--frames", "40", "--rom", rom.string(), "--rom-sha1", rom_sha,
                                     "--bios", tolvane_test::project_bios().string(), "--save-path",
                                     (s.dir / "x.sav").string(), "--dump-state", state.string(), "--dump-png",
                                     png.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = s.run(args, {}, env);
    run.output = r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::vector<uint8_t> bytes;
    // The read is capped at 64 MiB. Without a state there is nothing to measure, so the function
    // leaves before the picture is loaded too.
    if (!tolvane::platform::read_file(state, &bytes, 64u << 20)) {
        ADD_FAILURE() << "no state dumped\n" << r.output;
        return run;
    }
    run.slot = program_test::ewram_words_of_state("hw_timing", bytes, rom_sha, TIMING_RESULT_BASE, kSlots);
    int n = 0;
    // Asking for 3 channels gives packed RGB whatever the file holds, which the pixel offsets
    // below count on; n receives the file's own channel count. A failed load leaves the pointer
    // null.
    run.png.reset(stbi_load(png.c_str(), &run.w, &run.h, &n, 3));
    return run;
}

// The function-local static runs the cartridge on first use and keeps the result for later tests,
// so each test works alone or in any order. A failure inside the run is reported by whichever test
// asks first.
const CartRun& default_run() {
    static const CartRun r = run_cartridge("default", {});
    return r;
}
// Same arguments as default_run; the environment switch is the sole difference, so a differing
// figure or picture comes from the execution mode.
const CartRun& forced_run() {
    static const CartRun r = run_cartridge("forced", {"TOLVANE_FORCE_INTERP=1"});
    return r;
}

// Declining the high-level BIOS: the project's BIOS image boots the cartridge and answers its
// calls, interpreted, in both modes.
const CartRun& image_run() {
    static const CartRun r = run_cartridge("image", {}, {"--no-bios-hle"});
    return r;
}
// Both switches at once, the partner image_run is compared with.
const CartRun& image_forced_run() {
    static const CartRun r = run_cartridge("image_forced", {"TOLVANE_FORCE_INTERP=1"}, {"--no-bios-hle"});
    return r;
}

// One expected measurement. The case number picks the result slot as well as the bit in the pass
// masks; the text is only for the failure message.
struct Figure {
    TimingCase c;
    uint32_t want;
    const char* what;
};
// Rows are looked up by case number, so their order is free. The line figures fit together: a line
// has 1232 cycles, so the HBlank flag at 1007 plus 226 is 1233, one cycle into the next line,
// where the V-counter flag rises. HBlank's IF bit comes two cycles after the flag, at 1009.
const Figure kFigures[] = {
    {TCASE_IME_CLEAR, TIMING_WANT_IME_CLEAR, "IME cleared one instruction after the request: still taken"},
    {TCASE_IRQ_REGION, TIMING_WANT_IRQ_REGION, "entry from EWRAM code takes its fetches there"},
    {TCASE_SYSTEM_CONTROL, TIMING_WANT_SYSTEM_CONTROL, "HALTCNT and POSTFLG ignore code outside the BIOS; POSTFLG is 1 after start-up"},
    {TCASE_LDM_BLOCK, TIMING_WANT_LDM_BLOCK, "LDM across 0x08020000: one non-sequential access"},
    {TCASE_DMA_BLOCK, TIMING_WANT_DMA_BLOCK, "DMA across 0x08020000: one non-sequential unit"},
    {TCASE_DMA_BIOS, TIMING_WANT_DMA_BIOS, "DMA from the BIOS reads the channel's last word"},
    {TCASE_HBLANK_FLAG, TIMING_WANT_HBLANK_FLAG, "HBlank flag at cycle 1007, 226 cycles before the next line's V-counter flag"},
    {TCASE_LYC_WRITE, TIMING_WANT_LYC_WRITE, "LYC written to the current line requests at once"},
    {TCASE_TIMER_RELOAD, TIMING_WANT_TIMER_RELOAD, "a reload written in the overflow cycle is the one it loads"},
    {TCASE_DMA_REFETCH, TIMING_WANT_DMA_REFETCH, "the cartridge fetch after a DMA is non-sequential"},
    {TCASE_SWI_REGION, TIMING_WANT_SWI_REGION, "a BIOS call from EWRAM pays its fetches, return refill and number read there"},
    {TCASE_DMA_START, TIMING_WANT_DMA_START, "an immediate DMA reads its source after the start-up cycles"},
    {TCASE_CAPTURE_POINT, TIMING_WANT_CAPTURE_POINT, "video capture starts as the line begins, 1009 cycles before the HBlank transfer"},
    {TCASE_VCOUNT_RISE, TIMING_WANT_VCOUNT_RISE, "the V-counter flag rises 226 cycles after the HBlank flag, at either phase"},
    {TCASE_VCOUNT_FALL, TIMING_WANT_VCOUNT_FALL, "the V-counter flag holds for exactly one line, at either phase"},
    {TCASE_SWI_DISPATCH, TIMING_WANT_SWI_DISPATCH, "a BIOS call pays the dispatcher's entry and return"},
    {TCASE_SWI_DIV, TIMING_WANT_SWI_DIV, "division: 13 cycles a quotient bit"},
    {TCASE_SWI_CPUSET, TIMING_WANT_SWI_CPUSET, "CpuSet: a unit's loop and its accesses' wait states"},
    {TCASE_SWI_FASTSET, TIMING_WANT_SWI_FASTSET, "CpuFastSet: eight words a block, sequential after the first"},
    {TCASE_SWI_CHECKSUM, TIMING_WANT_SWI_CHECKSUM, "the checksum adds up the BIOS a word at a time"},
    {TCASE_SWI_LZ77, TIMING_WANT_SWI_LZ77, "LZ77: per literal and flag byte, by output size"},
    {TCASE_SWI_RLE, TIMING_WANT_SWI_RLE, "run length: per output byte of a run"},
    {TCASE_SWI_SQRT, TIMING_WANT_SWI_SQRT, "square root: per Newton round and division step"},
    {TCASE_SWI_DIFF, TIMING_WANT_SWI_DIFF, "difference unfilter: per output byte"},
    {TCASE_VMATCH_POINT, TIMING_WANT_VMATCH_POINT, "the V-counter flag one cycle after VCOUNT"},
    {TCASE_VBLANK_IRQ_POINT, TIMING_WANT_VBLANK_IRQ_POINT, "IF's VBlank bit two cycles after VCOUNT reaches 160"},
    {TCASE_VCOUNT_IRQ_POINT, TIMING_WANT_VCOUNT_IRQ_POINT, "IF's VCount bit two cycles after the V-counter flag"},
    {TCASE_HBLANK_POINT, TIMING_WANT_HBLANK_POINT, "the HBlank flag at cycle 1007 of the line"},
    {TCASE_HBLANK_IRQ_POINT, TIMING_WANT_HBLANK_IRQ_POINT, "IF's HBlank bit two cycles after the HBlank flag"},
    {TCASE_VBLANK_FALL, TIMING_WANT_VBLANK_FALL, "the VBlank flag falls as VCOUNT reaches 227"},
    {TCASE_VBLANK_LINES, TIMING_WANT_VBLANK_LINES, "VBlank flag against VCOUNT: set on 160-226 only"},
    {TCASE_DMA_LATCH_HALF, TIMING_WANT_DMA_LATCH_HALF, "a halfword from the BIOS: the destination's lane picks the half"},
    {TCASE_DMA_CART_DOWN, TIMING_WANT_DMA_CART_DOWN, "a cartridge source counts up whatever its control"},
    {TCASE_DMA_DOWN_BLOCK, TIMING_WANT_DMA_DOWN_BLOCK, "a decrementing cartridge source crosses no block downwards"},
    {TCASE_DMA_COUNTER, TIMING_WANT_DMA_COUNTER, "a first unit that continues the cartridge's counter is sequential"},
    {TCASE_CAPTURE_FRAME, TIMING_WANT_CAPTURE_FRAME, "a video capture enabled during line 0 runs from the next frame"},
};

// A failed ASSERT leaves just this function, so the callers still go on to check the picture.
void expect_figures(const CartRun& r) {
    ASSERT_EQ(r.slot.size(), size_t(kSlots)) << r.output;
    // Checked ahead of the figures, so that a run cut off early is named as such and not only as a
    // row of wrong values.
    EXPECT_EQ(r.slot[TSLOT_DONE], TIMING_DONE) << "the cartridge did not finish\n" << r.output;
    for (const Figure& f : kFigures) {
        EXPECT_EQ(r.slot[uint32_t(TSLOT_CASES) + uint32_t(f.c)], f.want) << "case " << f.c << ": " << f.what;
        // Case 35, for example, is bit 3 of the high word.
        const uint32_t passed = r.slot[f.c < 32 ? TSLOT_PASSED : TSLOT_PASSED_HI];
        EXPECT_EQ((passed >> (f.c % 32)) & 1, 1u) << "case " << f.c << " not marked passed";
    }
    // The fail masks are compared whole, so a bit set for a case that has no row in kFigures fails
    // here as well.
    EXPECT_EQ(r.slot[TSLOT_FAILED], 0u);
    EXPECT_EQ(r.slot[TSLOT_FAILED_HI], 0u);
}

// Each case's box on the dumped picture is green.
void expect_green_boxes(const CartRun& r) {
    // Null is ruled out before any pixel is read, and the size is pinned to the console's 240 x
    // 160, the bounds the static_assert on the boxes was made for.
    ASSERT_TRUE(r.png) << "no frame dumped\n" << r.output;
    ASSERT_EQ(r.w, 240);
    ASSERT_EQ(r.h, 160);
    for (uint32_t n = 0; n < TCASE_COUNT; ++n) {
        // Samples the box's centre, away from its edges.
        const int x = TIMING_BOX_X(n) + TIMING_BOX_W / 2, y = TIMING_BOX_Y(n) + TIMING_BOX_H / 2;
        // Three bytes a pixel, rows top down: the pixel at x 10, y 20 starts at (20 * 240 + 10) *
        // 3 = 14430.
        const uint8_t* p = r.png.get() + (y * r.w + x) * 3;
        EXPECT_TRUE(p[0] == 0 && p[1] == 255 && p[2] == 0)
            << "box " << n << " is " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
    }
}

TEST(HwTimingProgram, DefaultModeShowsTheConsoleFigures) {
    expect_figures(default_run());
    expect_green_boxes(default_run());
}

TEST(HwTimingProgram, ForcedInterpretationShowsTheConsoleFigures) {
    expect_figures(forced_run());
    expect_green_boxes(forced_run());
}

// The frame bound is the same frame in both modes: the summary's frame count and line, and
// the picture dumped.
TEST(HwTimingProgram, BothModesEndOnTheSameFrame) {
    const CartRun& a = default_run();
    const CartRun& b = forced_run();
    EXPECT_EQ(summary_field(a.output, "ppu_frames"), "40") << a.output;
    EXPECT_EQ(summary_field(b.output, "ppu_frames"), "40") << b.output;
    // No fixed line is expected, just the same one in both modes.
    EXPECT_EQ(summary_field(a.output, "ppu_vcount"), summary_field(b.output, "ppu_vcount"));
    // memcmp must not get a null picture, so a missing dump ends the test here.
    ASSERT_TRUE(a.png && b.png);
    EXPECT_EQ(std::memcmp(a.png.get(), b.png.get(), size_t(a.w) * a.h * 3), 0);
}

// The image's own code runs from the reset vector, and every call enters it: the project's
// BIOS answers division at once whatever the operands (the high-level one spends 13 cycles a
// quotient bit). What does not involve a BIOS call shows the console's figures as before.
TEST(HwTimingProgram, DeclinedHighLevelBiosBootsAndCallsThroughTheImage) {
    // Both image runs get the same checks. The green boxes are not asked for, since the image's
    // BIOS calls take other times than the figures the cartridge compares with.
    for (const CartRun* r : {&image_run(), &image_forced_run()}) {
        const std::string& o = r->output;
        // These log lines show which BIOS really ran; without them, a silent fall back to another
        // backend would only show as odd timings.
        EXPECT_NE(o.find("bios_backend=LLE (BIOS image in the interpreter)\n"), std::string::npos) << o;
        EXPECT_NE(o.find("bios_boot=LLE (real intro)\n"), std::string::npos) << o;
        EXPECT_EQ(o.find("recompiled BIOS is not linked"), std::string::npos) << o;
        ASSERT_EQ(r->slot.size(), size_t(kSlots)) << o;
        EXPECT_EQ(r->slot[TSLOT_DONE], TIMING_DONE) << "the cartridge did not finish\n" << o;
        EXPECT_EQ(r->slot[uint32_t(TSLOT_CASES) + TCASE_SWI_DIV], 0u) << "division ran elsewhere than in the image";
        for (const Figure& f : kFigures) {
            // What the image's own routines spend, and the POSTFLG its start-up leaves.
            const bool image_figure = f.c == TCASE_SWI_REGION || f.c >= TCASE_SWI_DISPATCH || f.c == TCASE_SYSTEM_CONTROL;
            // The range test goes by case number, not by row: every case numbered from
            // TCASE_SWI_DISPATCH up is passed over, whether it makes a BIOS call or not. A case
            // that should be compared here needs a lower number.
            if (image_figure) continue;
            EXPECT_EQ(r->slot[uint32_t(TSLOT_CASES) + uint32_t(f.c)], f.want) << "case " << f.c << ": " << f.what;
        }
    }
    // The image runs are held against each other, not against default_run, whose BIOS calls spend
    // different times.
    EXPECT_EQ(summary_field(image_run().output, "ppu_vcount"), summary_field(image_forced_run().output, "ppu_vcount"));
    ASSERT_TRUE(image_run().png && image_forced_run().png);
    EXPECT_EQ(std::memcmp(image_run().png.get(), image_forced_run().png.get(), size_t(image_run().w) * image_run().h * 3), 0);
}

} // namespace
