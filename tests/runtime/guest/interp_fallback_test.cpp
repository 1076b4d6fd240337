// The forced interpreter step, the work-RAM captures and the once-per-run notice of the miss
// handler, the fatal stops and the slice-safety predicate.
#include <gtest/gtest.h>

#include "platform/settings.h"
#include "runtime/guest/runtime_settings.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/runtime_machine.h"

namespace {

namespace fs = std::filesystem;

TEST(ForcedStep, ExecutesOneInstructionAndTicksItsCycles) {
    runtime_test::Machine m;
    gba::bios_hle_boot_skip(0x02000000);
    m.ram_words(0x02000000, {0xE3A00005, 0xE2800003}); // mov r0, #5; add r0, r0, #3
    runtime_tick(1);
    const uint64_t before = g_runtime_cycles, interp = tolvane::self_heal_interpreted_insns();
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[0], 5u);
    EXPECT_EQ(g_cpu.R[15], 0x02000004u);
    EXPECT_EQ(g_runtime_cycles - before, 1u + 5u) << "one cycle plus the EWRAM code fetch";
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[0], 8u);
    EXPECT_EQ(tolvane::self_heal_interpreted_insns() - interp, 2u);

    // a halted CPU yields before executing anything
    m.bus->io.halted = true;
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[15], 0x02000008u);
    EXPECT_EQ(tolvane::self_heal_interpreted_insns() - interp, 2u);
}

// An undefined instruction takes the undefined-instruction exception and the guest goes on.
TEST(ForcedStep, UndefinedInstructionTakesTheException) {
    runtime_test::Machine m;
    gba::bios_hle_boot_skip(0x02000000);
    m.ram_words(0x02000000, {0xE7F000F0});
    g_cpu.cpsr = 0x1F;
    const uint64_t before = g_runtime_cycles;
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[15], 0x04u);
    EXPECT_EQ(g_cpu.cpsr, 0x9Bu);
    EXPECT_EQ(g_cpu.R[14], 0x02000004u);
    EXPECT_EQ(g_cpu.spsr_bank[5], 0x1Fu);
    EXPECT_GT(g_runtime_cycles, before);
    runtime_force_interp_step();
    EXPECT_LT(g_cpu.R[15], 0x4000u) << "the BIOS handler runs";
}

// Run only as a child of the test below, from a private copy of this executable, because
// the crash log lives beside the executable and other tests' fatal stops write there too.
TEST(ForcedStepChild, DISABLED_FatalStop) {
    runtime_test::Machine m;
    tolvane::self_heal_record_miss(0x08000300, true);
    tolvane::self_heal_record_miss(0x08000100, false);
    runtime_unimplemented_op("test lowering", 0x02000000);
}

TEST(ForcedStep, FatalStopWritesACrashLog) {
    const fs::path dir = fs::temp_directory_path() / ("tolvane_crashlog_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path exe = dir / "child_test";
    fs::copy_file(tolvane::platform::executable_path(), exe);
    fs::permissions(exe, fs::perms::owner_all);
    const auto r = tolvane::platform::spawn_process(
        {exe.string(), "--gtest_also_run_disabled_tests", "--gtest_filter=ForcedStepChild.DISABLED_FatalStop"}, 60000,
        true);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.signal, SIGABRT) << r.output;
    const std::string message =
        "runtime_arm: unimplemented op test lowering at pc=0x02000000 (a CODEGEN gap, not a dispatch miss \xE2\x80\x94 "
        "NOT self-healed). Add the lowering in src/armv4t/arm_codegen.\n";
    EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
    std::vector<uint8_t> log;
    ASSERT_TRUE(tolvane::platform::read_file(dir / "crash.log", &log, 1 << 20));
    EXPECT_EQ(std::string(log.begin(), log.end()),
              message + "session dispatch misses: 2 distinct PCs\n  pc=0x08000100 (arm) count=1\n"
                        "  pc=0x08000300 (thumb) count=1\n\n");
    fs::remove_all(dir);
}

// Each fatal stop in its own test: a threadsafe death test re-runs its test up to the
// statement in the child.
TEST(ForcedStepDeathTest, StrictStaticRejectsTheStep) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            setenv("TOLVANE_STRICT_STATIC", "1", 1);
            tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
            runtime_test::Machine m;
            gba::bios_hle_boot_skip(0x02000000);
            runtime_force_interp_step();
        },
        "runtime_arm: STRICT_STATIC forced interpreter execution for pc=0x02000000 is forbidden");
}

TEST(ForcedStepDeathTest, StrictStaticRejectsTheMiss) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            setenv("TOLVANE_STRICT_STATIC", "1", 1);
            tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
            runtime_test::Machine m;
            g_cpu.cpsr = 0x3F;
            runtime_dispatch_miss(0x08000001);
        },
        "runtime_arm: STRICT_STATIC dispatch miss for pc=0x08000000 \\(thumb\\)");
    fs::remove(tolvane::platform::executable_dir() / "crash.log");
}

TEST(ForcedStepDeathTest, CodegenGapIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(runtime_unimplemented_op(nullptr, 0x1234),
                 "runtime_arm: unimplemented op \\(null\\) at pc=0x00001234 \\(a CODEGEN gap");
    fs::remove(tolvane::platform::executable_dir() / "crash.log");
}

TEST(MissCaptureDeathTest, EwramCaptureRetriesUntilItSucceedsOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Not named after the process: the threadsafe style runs the statement in a child process
    // of another number, which shares this process's temporary folder.
    const fs::path dir = fs::temp_directory_path() / "tolvane_capture";
    fs::remove_all(dir);
    const fs::path target = dir / "ewram.bin";
    EXPECT_EXIT(
        {
            setenv("TOLVANE_MISS_EWRAM_DUMP", target.c_str(), 1);
            tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
            runtime_test::Machine m;
            m.ram_halfwords(0x02000000, {0x4770});
            m.ram_halfwords(0x02000010, {0x4770});
            m.bus->ewram[0x123] = 0x5A;
            g_cpu.cpsr = 0x3F;
            g_cpu.R[14] = 0x02000101;
            runtime_dispatch_miss(0x02000000); // the folder is missing: nothing written
            const bool first = fs::exists(target);
            fs::create_directories(dir);
            runtime_dispatch_miss(0x02000010); // written now
            const auto size = fs::exists(target) ? fs::file_size(target) : 0;
            m.bus->ewram[0x123] = 0x77;
            runtime_dispatch_miss(0x02000000); // never again
            std::vector<uint8_t> bytes;
            tolvane::platform::read_file(target, &bytes, 1 << 20);
            std::exit(!first && size == 0x40000 && bytes.size() == 0x40000 && bytes[0x123] == 0x5A ? 0 : 1);
        },
        testing::ExitedWithCode(0), "captured live EWRAM at RAM dispatch miss pc=0x02000010");
    fs::remove_all(dir);
}

// The notice that missing coverage is bridged goes out once per run: a second run in the same
// process has misses of its own to announce.
TEST(MissNoticeDeathTest, EachRunAnnouncesItsFirstBridgedMiss) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("TOLVANE_SELFHEAL_VERBOSE");
            tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
            for (int run = 0; run < 2; ++run) {
                runtime_test::Machine m;
                m.ram_halfwords(0x02000000, {0x4770});
                g_cpu.cpsr = 0x3F;
                g_cpu.R[14] = 0x02000101;
                runtime_dispatch_miss(0x02000000);
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "self_heal: NOT_STATIC.*self_heal: NOT_STATIC");
}

TEST(SliceSafety, InstructionsThatMayEndASlice) {
    runtime_test::Machine m;
    // Thumb at 0x02000000: adds r0,#0; ldr r0,[r1]; str r0,[r1]; ldr r0,[r1,r2]; ldmia r3!,{r0}; bx lr
    m.ram_halfwords(0x02000000, {0x3000, 0x6808, 0x6008, 0x5888, 0xCB01, 0x4770});
    // ARM at 0x03000000: ldr r0,[r1]; ldmia r3,{r0}; str r0,[r1, r2, lsl #5]; mov r0, r1
    m.ram_words(0x03000000, {0xE5910000, 0xE8930001, 0xE7810282, 0xE1A00001});
    struct Case {
        const char* name;
        uint32_t pc;
        bool thumb;
        uint32_t r1, r2, r3;
        bool safe;
    } cases[] = {
        {"thumb ALU", 0x02000000, true, 0, 0, 0, true},
        {"thumb load from EWRAM", 0x02000002, true, 0x02000100, 0, 0, true},
        {"thumb load from I/O", 0x02000002, true, 0x04000000, 0, 0, false},
        {"thumb load from cartridge", 0x02000002, true, 0x08000200, 0, 0, true},
        {"thumb store to cartridge", 0x02000004, true, 0x08000200, 0, 0, false},
        {"thumb store to VRAM", 0x02000004, true, 0x06000000, 0, 0, true},
        {"thumb register offset", 0x02000006, true, 0x02000000, 0x100, 0, true},
        {"thumb ldm near IWRAM", 0x02000008, true, 0, 0, 0x03000100, true},
        {"thumb ldm near zero", 0x02000008, true, 0, 0, 0x20, false},
        {"thumb ldm across windows", 0x02000008, true, 0, 0, 0x04000010, false},
        {"thumb bx", 0x0200000A, true, 0, 0, 0, true},
        {"misaligned thumb pc", 0x02000001, true, 0, 0, 0, false},
        {"arm load from IWRAM", 0x03000000, false, 0x03000040, 0, 0, true},
        {"arm ldm in the cartridge", 0x03000004, false, 0, 0, 0x08001000, true},
        {"arm store with a large shift", 0x03000008, false, 0x02000000, 1, 0, false},
        {"arm data processing", 0x0300000C, false, 0, 0, 0, true},
        {"misaligned arm pc", 0x03000002, false, 0, 0, 0, false},
        {"pc in VRAM", 0x06000000, false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArmCpuState cpu{};
        cpu.R[15] = c.pc;
        cpu.cpsr = c.thumb ? 0x3F : 0x1F;
        cpu.R[1] = c.r1;
        cpu.R[2] = c.r2;
        cpu.R[3] = c.r3;
        EXPECT_EQ(tolvane::multiplayer_slice_safe(*m.bus, cpu), c.safe);
    }
}

} // namespace
