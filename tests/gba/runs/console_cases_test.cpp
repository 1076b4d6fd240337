// The console-behaviour cartridge (tests/cartridges/console_cases) run the way the session runs
// a game: high-level BIOS calls, the boot skip and every instruction through the interpreter
// bridge. The cartridge measures; each case here says what the console gives. The cycle counts
// follow from the cartridge's ARM code in IWRAM, where every access takes one cycle.
#include <gtest/gtest.h>

#include <vector>

#include "cartridges/console_cases/console_cases.h"
#include "support/runtime_machine.h"

namespace {

struct CasesRun {
    uint32_t stage_at_key = 0;  // the stage when the key was pressed
    uint32_t stage = 0;         // at the end
    std::vector<uint32_t> slot;
};

// The cartridge up to its keypad wait, key A pressed there, then on to the picture stage.
// Bounded by frames, so a console that cannot leave a halt ends the run instead of the test.
const CasesRun& cases_run() {
    static const CasesRun run = [] {
        CasesRun r;
        runtime_test::Machine m("console_cases");
        gba::bios_hle_set_mode(gba::kBiosHleHle);
        gba::bios_hle_boot_skip(0x08000000);
        auto stage = [&] { return m.ewram32(CASES_RESULT_BASE + 4 * SLOT_STAGE); };
        m.run_until([&] { return stage() >= STAGE_KEYPAD_WAIT || m.ppu->frame_count > 200; }, 50000000);
        r.stage_at_key = stage();
        m.bus->io.set_keyinput(0x3FE);
        m.run_until([&] { return stage() >= STAGE_PICTURE || m.ppu->frame_count > 400; }, 50000000);
        m.bus->io.set_keyinput(0x3FF);
        r.stage = stage();
        for (uint32_t i = 0; i < SLOT_COUNT; ++i) r.slot.push_back(m.ewram32(CASES_RESULT_BASE + 4 * i));
        return r;
    }();
    return run;
}

struct Want {
    CaseSlot slot;
    uint32_t value;
    const char* why;
};

void expect_slots(std::initializer_list<Want> wants) {
    const CasesRun& r = cases_run();
    ASSERT_EQ(r.slot.size(), size_t(SLOT_COUNT));
    for (const Want& w : wants)
        EXPECT_EQ(r.slot[w.slot], w.value) << "slot " << w.slot << ": " << w.why;
}

TEST(ConsoleCases, EveryStageIsReached) {
    const CasesRun& r = cases_run();
    EXPECT_EQ(r.stage_at_key, uint32_t(STAGE_KEYPAD_WAIT)) << "stuck before the keypad wait";
    EXPECT_EQ(r.stage, uint32_t(STAGE_PICTURE));
}

TEST(ConsoleCases, SaveAreaWithoutAChipReadsHigh) {
    expect_slots({{SLOT_SAVE_READS, 0xFFFFFFFFu, "every read, also after a write, gives 0xFF"}});
}

TEST(ConsoleCases, BitmapModesCutTheLowerObjectMirror) {
    expect_slots({
        {SLOT_VRAM_HOLE, 0, "mode 3: 0x06018000 keeps nothing"},
        {SLOT_VRAM_HOLE_BELOW, 0x1111, "and the write does not reach 0x06010000"},
        {SLOT_VRAM_HIGH_MIRROR, 0x3333, "0x0601C000 still mirrors 0x06014000"},
        {SLOT_VRAM_TILE_MIRROR, 0x4444, "mode 0: 0x06018000 mirrors 0x06010000"},
    });
}

TEST(ConsoleCases, DmaThatClearsItsOwnEnableStops) {
    expect_slots({
        {SLOT_DMA_SELF_STOP, 0, "the units after the one that wrote CNT_H never move"},
        {SLOT_DMA_SELF_STOP_CNT, 0, "the channel is off"},
    });
}

// Timer 1 counts cycles. The CPU reads it (3 cycles), stores the enable (2 cycles, written
// at t0 + 3, the write cycle ending at t0 + 4); the channel sees the enable a cycle later
// and takes the bus at t0 + 5, spends its two start-up cycles and each unit reads the
// counter as it goes, 2 cycles a unit. The CPU goes on after the last: its next read comes
// one fetch later.
TEST(ConsoleCases, DmaStartsAfterItsStartUpCyclesAndTimeRunsDuringIt) {
    const uint32_t t0 = cases_run().slot[SLOT_DMA_T0];
    expect_slots({
        {SLOT_DMA_UNIT0, t0 + 5 + 2, "the first unit, after the start-up cycles"},
        {SLOT_DMA_UNIT1, t0 + 7 + 2, "the timer advanced by the first unit"},
        {SLOT_DMA_UNIT2, t0 + 7 + 4, "and by each further unit"},
        {SLOT_DMA_UNIT3, t0 + 7 + 6, ""},
        {SLOT_DMA_AFTER, t0 + 6 + 9, "the CPU stood still for the whole transfer"},
    });
}

TEST(ConsoleCases, HblankDmaRunsOnVisibleLinesOnly) {
    expect_slots({{SLOT_HBLANK_UNITS, 160, "one unit per line 0..159 over a whole frame"}});
}

TEST(ConsoleCases, VideoCaptureRunsOnLines2To161) {
    expect_slots({
        {SLOT_CAPTURE_UNITS, 160, "one unit per line 2..161"},
        {SLOT_CAPTURE_ENABLE, 0x3300, "then the channel turns itself off"},
    });
}

// The enabling store at t counts from t + 2; the disabling store at t + 16 stops it at t + 17.
TEST(ConsoleCases, TimersStartTwoCyclesLateAndStopOneLate) {
    expect_slots({
        {SLOT_TIMER_FIRST, 0, "read right after the enabling store: not counting yet"},
        {SLOT_TIMER_BEFORE_STOP, 11, "13 cycles after the store"},
        {SLOT_TIMER_AFTER_STOP, 15, "one cycle more than the disabling store saw"},
        {SLOT_TIMER_LATER, 15, "and no more"},
    });
}

TEST(ConsoleCases, PrescalerChangeTurnsNoCyclesIntoTicks) {
    expect_slots({
        {SLOT_PRESCALER_BEFORE, 0, "about 800 cycles at prescaler 1024"},
        {SLOT_PRESCALER_AFTER, 2, "the two cycles of the store at prescaler 1, no burst"},
    });
}

// Timer 0 requests at 1024; the handler's first read of timer 1 comes 27 cycles later: the
// synchroniser (3), the spin loop's next instruction boundary, the entry itself (two fetches
// where the loop runs and two at the vector: 4 in IWRAM), the BIOS trampoline and the
// handler's first two instructions.
TEST(ConsoleCases, InterruptEntryTakesItsCycles) {
    expect_slots({{SLOT_IRQ_LATENCY, 1024 + 27, "request to the handler's first read"}});
}

TEST(ConsoleCases, RequestTakenBackWithinTheSynchroniserIsNotTaken) {
    expect_slots({
        {SLOT_IRQ_IE_CLEARED_AT_ONCE, 0, "IE cleared by the instruction after the transfer"},
        {SLOT_IRQ_IE_CLEARED_LATER, 1, "IE cleared sixteen instructions later"},
    });
}

TEST(ConsoleCases, HaltEndsOnAnyRequestAndTheInterruptWaitsForItsGates) {
    expect_slots({
        {SLOT_HALT_IME_OFF_VCOUNT, 160, "IME = 0: the VBlank request ends the halt"},
        {SLOT_HALT_IME_OFF_ENTRIES, 0, "and nothing is taken"},
        {SLOT_HALT_MASKED_ENTRIES, 0, "CPSR I set: the halt ends, nothing is taken"},
        {SLOT_HALT_UNMASKED_ENTRIES, 1, "until the I bit is cleared"},
    });
}

TEST(ConsoleCases, KeycntRaisesTheKeypadInterrupt) {
    expect_slots({{SLOT_KEYPAD_ENTRIES, 1, "key A pressed while KEYCNT selects it"}});
}

} // namespace
