// The trace ring, the footprint ring and its GFP1 file, the IRQ log, symbol lookup and the
// configured trace aborts.
#include <gtest/gtest.h>

#include "platform/settings.h"
#include "runtime/guest/runtime_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/guest_machine.h"

namespace {

namespace fs = std::filesystem;

// The process id keeps test processes that run side by side out of each other's directory. The
// name separates the tests within one process. A directory left by an earlier process with the
// same id is cleared first, so callers always start from an empty one, and they remove it
// themselves when done.
fs::path temp_dir(const char* name) {
    const fs::path p = fs::temp_directory_path() / (std::string("tolvane_trace_") + name + "_" +
                                                    std::to_string(tolvane::platform::current_process_id()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// A failed read is reported with EXPECT, since ASSERT can't be used in a function that returns a
// value. The caller still gets a string, and its own checks run on it.
std::string read_text(const fs::path& p) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(tolvane::platform::read_file(p, &bytes, 1u << 30));
    return std::string(bytes.begin(), bytes.end());
}

TEST(RuntimeTrace, RingKeepsTheNewest4096) {
    runtime_trace_reset();
    g_runtime_trace_enabled = 1;
    // Each event's pc equals its sequence number, because numbering starts at 1 after the reset.
    // The checks below can therefore tell whether a record and its number stayed together.
    for (uint32_t i = 1; i <= 5000; ++i) runtime_trace_event(RUNTIME_TRACE_DISPATCH, i, i, 0, 0);
    std::vector<RuntimeTraceEntry> out(5000);
    EXPECT_EQ(runtime_trace_copy_recent(out.data(), 5000), 4096u);
    // 5000 events into 4096 slots drop the first 904, so the oldest one left is 5000 - 4096 + 1 =
    // 905.
    EXPECT_EQ(out[0].seq, 905u);
    EXPECT_EQ(out[4095].seq, 5000u);
    EXPECT_EQ(out[4095].pc, 5000u);
    // A short request returns the newest records, still oldest first: 4998, 4999, 5000.
    EXPECT_EQ(runtime_trace_copy_recent(out.data(), 3), 3u);
    EXPECT_EQ(out[0].seq, 4998u);

    testing::internal::CaptureStderr();
    runtime_trace_dump_recent(96);
    const std::string dump = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start of the string, so nothing may be printed
    // before this line.
    EXPECT_EQ(dump.rfind("runtime_trace: last 96 event(s)\n", 0), 0u);
    // The last 96 of 5000 events are 4905 to 5000, and 4905 is 0x1329.
    EXPECT_NE(dump.find("  #4905 dispatch pc=0x00001329 cpsr="), std::string::npos);
    EXPECT_EQ(dump.find("#4904 "), std::string::npos);
    EXPECT_NE(dump.find("#5000 "), std::string::npos);

    g_runtime_trace_enabled = 0;
    EXPECT_EQ(runtime_trace_copy_recent(out.data(), 10), 0u) << "tracing off hides the records";
    runtime_trace_event(RUNTIME_TRACE_DISPATCH, 1, 1, 0, 0);
    g_runtime_trace_enabled = 1;
    EXPECT_EQ(runtime_trace_copy_recent(out.data(), 1), 1u);
    // Slot 0 held 4998 from the earlier copy, so 5000 here was freshly written. Switching tracing
    // off hid the ring without emptying it, and the event sent meanwhile took no slot.
    EXPECT_EQ(out[0].seq, 5000u) << "events are not recorded while off";
}

TEST(RuntimeTrace, KindNames) {
    const char* names[] = {"unknown", "dispatch", "exchange", "swi",  "mem_w", "branch",
                           "irq",     "call",     "mem_r",    "code_mismatch", "unknown"};
    // The table is indexed by the numeric kind, so renumbering the kinds breaks it. 0 and 10 lie
    // just outside the named range 1 to 9 and must give the fallback name.
    for (uint32_t k = 0; k <= 10; ++k) EXPECT_STREQ(runtime_trace_kind_name(k), names[k]) << k;
}

TEST(RuntimeTrace, FootprintFileHoldsTheNewestRecords) {
    runtime_trace_reset();
    g_cpu = ArmCpuState{};
    for (uint32_t i = 0; i < 10; ++i) {
        g_cpu.R[15] = 0x08000000 + 2 * i;
        g_cpu.R[3] = i;
        g_runtime_cycles = 100 + i;
        // The record is taken from the globals set above, so PC, R3 and the cycle count must be in
        // place before the call.
        runtime_insn_fp();
    }
    EXPECT_EQ(runtime_fp_count(), 10u);
    uint64_t hits[4];
    // 0x08000004 is 0x08000000 + 2 * 2, the record of i = 2, whose cycle count is 102.
    EXPECT_EQ(runtime_fp_query_pc(0x08000004, 4, hits), 1u);
    EXPECT_EQ(hits[0], 102u);

    const fs::path dir = temp_dir("fp");
    EXPECT_EQ(runtime_fp_save_file((dir / "ring.gfp").c_str()), 10u);
    const std::string f = read_text(dir / "ring.gfp");
    // A 16-byte header and ten 80-byte records make 816 bytes. This is an ASSERT because the
    // copies below read at fixed offsets and would run past the end of a shorter file.
    ASSERT_EQ(f.size(), 16u + 80u * 10);
    EXPECT_EQ(f.substr(0, 4), "GFP1");
    uint32_t rec;
    uint64_t n, cycles;
    uint32_t pc, r3;
    std::memcpy(&rec, f.data() + 4, 4);
    std::memcpy(&n, f.data() + 8, 8);
    // The last record starts at 16 + 80 * 9 = 736. Within it the cycle count is at 0, the PC at 8
    // and the registers from 16, which puts R3 at 736 + 16 + 12 = 764.
    std::memcpy(&cycles, f.data() + 16 + 80 * 9, 8);
    std::memcpy(&pc, f.data() + 16 + 80 * 9 + 8, 4);
    std::memcpy(&r3, f.data() + 16 + 80 * 9 + 16 + 12, 4);
    EXPECT_EQ(rec, 80u);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(cycles, 109u);
    EXPECT_EQ(pc, 0x08000012u);
    EXPECT_EQ(r3, 9u);

    EXPECT_EQ(runtime_fp_save_tail_csv((dir / "tail.csv").c_str(), 2), 2u);
    const std::string csv = read_text(dir / "tail.csv");
    EXPECT_EQ(csv.rfind("idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15\n", 0), 0u);
    // Rows are numbered within the saved tail, not the ring: the tenth record is row 1 of a
    // two-row tail.
    EXPECT_NE(csv.find("\n1,109,0x08000012,0x00000000,0x00000000,0x00000000,0x00000000,0x00000009,"), std::string::npos);

    EXPECT_EQ(runtime_fp_save_file((dir / "missing" / "x.gfp").c_str()), 0u);
    EXPECT_EQ(runtime_fp_save_file(nullptr), 0u);
    // A file whose writes do not reach the disk is no saved ring.
    EXPECT_EQ(runtime_fp_save_file("/dev/full"), 0u);
    EXPECT_EQ(runtime_fp_count(), 10u) << "the count still tells a failed dump from an empty ring";
    runtime_fp_reset();
    EXPECT_EQ(runtime_fp_save_file((dir / "empty.gfp").c_str()), 0u);
    // An empty ring must not even create the file.
    EXPECT_FALSE(fs::exists(dir / "empty.gfp"));
    fs::remove_all(dir);
    g_runtime_cycles = 0;
}

TEST(RuntimeTrace, IrqLogCsv) {
    // The log is shared by the whole process and isn't cleared here, so the checks count from this
    // value. It is also the new record's seq, as numbering starts at 0.
    const uint32_t before = runtime_irq_log_count();
    g_runtime_cycles = 77;
    // The halt flag isn't an argument of the record call; it is read from this global, so it must
    // be set before the call and cleared after.
    g_runtime_irq_from_halt = 1;
    runtime_irq_log_record(0x0001, 0x08000100, 0x1F);
    g_runtime_irq_from_halt = 0;
    EXPECT_EQ(runtime_irq_log_count(), before + 1);
    RuntimeIrqLogRecord last;
    ASSERT_EQ(runtime_irq_log_copy_recent(&last, 1), 1u);
    EXPECT_EQ(last.cycles, 77u);
    EXPECT_EQ(last.from_halt, 1u);
    const fs::path dir = temp_dir("irq");
    EXPECT_EQ(runtime_irq_log_save_file((dir / "irq.csv").c_str()), before + 1);
    const std::string csv = read_text(dir / "irq.csv");
    EXPECT_EQ(csv.rfind("seq,cycles,src,ret,cpsr,from_halt\n", 0), 0u);
    EXPECT_NE(csv.find(std::to_string(before) + ",77,0x0001,0x08000100,0x0000001f,1\n"), std::string::npos);
    EXPECT_EQ(runtime_irq_log_save_file("/dev/full"), 0u);
    fs::remove_all(dir);
    g_runtime_cycles = 0;
}

// The resident size of this process in bytes.
uint64_t resident_bytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long long total = 0, resident = 0;
    // The file gives sizes in pages, total first and resident second, and a page is taken as 4096
    // bytes. An unreadable file yields 0, which the caller's ASSERT_GT catches.
    const bool read = f && std::fscanf(f, "%llu %llu", &total, &resident) == 2;
    if (f) std::fclose(f);
    return read ? resident * 4096ull : 0;
}

// The logs that always record hold their whole ring from the first record on: records that
// come later, one an interrupt, never make the process grow.
TEST(RuntimeTrace, TheIrqLogDoesNotGrowWithPlayTime) {
    // If an earlier test in this process already logged an interrupt, the ring is resident by now
    // and the first-record growth can't be seen.
    const bool fresh = runtime_irq_log_count() == 0;
    const uint64_t before = resident_bytes();
    ASSERT_GT(before, 0u);
    runtime_irq_log_record(0x0001, 0x08000100, 0x1F);
    const uint64_t first = resident_bytes();
    // 131,072 records of 24 bytes.
    if (fresh) {
        // 131,072 * 24 bytes is 3072 KiB; the bound leaves 72 KiB of slack.
        EXPECT_GE(first - before, 3000u * 1024u) << "the ring is resident at once";
    }
    // 100,000 records of 24 bytes are about 2344 KiB, so a ring that became resident piece by
    // piece would far exceed the 256 KiB allowed below.
    for (int i = 0; i < 100000; ++i) runtime_irq_log_record(0x0001, 0x08000100 + 4 * i, 0x1F);
    EXPECT_LT(resident_bytes() - first, 256u * 1024u) << "the ring grew record by record";
}

TEST(RuntimeTrace, SymbolLookup) {
    // Entries are in ascending address order, and a lookup takes the nearest one at or below the
    // PC. Where two share an address, the later entry wins. Size 0 sets no limit here: 0x09000000
    // still resolves to the last symbol.
    static const GbaSymbolEntry cart[] = {{0x03001B30, 0, "gf_iwramThumbEntry"}, {0x08005898, 0, "gf_MPlayMain"},
                                          {0x08098E18, 0, "gf_tfunc_08098E18"}, {0x08098E18, 0, "gf_afunc_08098E18"}};
    static const GbaSymbolEntry data[] = {{0x02000000, 0, "gBuffer"}, {0x02000100, 8, "gPair"}};
    gba_symbol_register_cart(cart, 4);
    gba_data_symbol_register_cart(data, 2);
    struct Case {
        uint32_t pc;
        const char* name;
        uint32_t offset;
    } cases[] = {
        {0x0800589C, "gf_MPlayMain", 4},        {0x08005898, "gf_MPlayMain", 0},
        {0x03001B2E, nullptr, 0},               {0x08098E18, "gf_afunc_08098E18", 0},
        {0x09000000, "gf_afunc_08098E18", 0x09000000 - 0x08098E18},
    };
    for (const Case& c : cases) {
        // The 99 shows that the lookup writes the offset even when it finds nothing: the expected
        // value is then 0.
        uint32_t off = 99;
        const char* n = gba_symbol_lookup(c.pc, &off);
        if (c.name) {
            EXPECT_STREQ(n, c.name) << std::hex << c.pc;
        } else {
            EXPECT_EQ(n, nullptr) << std::hex << c.pc;
        }
        EXPECT_EQ(off, c.offset) << std::hex << c.pc;
    }
    uint32_t off = 0;
    EXPECT_STREQ(gba_data_symbol_lookup(0x0200001F, &off), "gBuffer") << "size 0 covers 32 bytes";
    EXPECT_EQ(off, 0x1Fu);
    EXPECT_EQ(gba_data_symbol_lookup(0x02000020, &off), nullptr);
    // gPair covers 8 bytes from 0x02000100, so 0x02000107 is its last address and 0x02000108 is
    // outside.
    EXPECT_STREQ(gba_data_symbol_lookup(0x02000107, &off), "gPair");
    EXPECT_EQ(gba_data_symbol_lookup(0x02000108, &off), nullptr);
    // The tables are global to the process; later tests must not find these symbols.
    gba_symbol_register_cart(nullptr, 0);
    gba_data_symbol_register_cart(nullptr, 0);
}

// Each configured abort runs in a child with its variable set, so its one-time reading sees it.
TEST(RuntimeTraceDeathTest, ConfiguredAborts) {
    struct Case {
        const char* var;
        const char* value;
        uint32_t kind, pc, addr, value_written;
        // How often the event is sent. A countdown of 2 lets two branches pass, so that case needs
        // a third.
        int events;
        const char* message;
    } cases[] = {
        {"TOLVANE_ABORT_ON_BIOS_WRITE", "1", RUNTIME_TRACE_MEM_WRITE, 0x08000010, 0x100, 5, 1,
         "runtime_trace: generated BIOS-region write pc=0x08000010 addr=0x00000100 value=0x00000005 width=4"},
        {"TOLVANE_ABORT_ON_MEM_READ_HIGH", "1", RUNTIME_TRACE_MEM_READ, 0x08000010, 0x0E000004, 7, 1,
         "runtime_trace: high mem-read abort pc=0x08000010 addr=0x0E000004"},
        {"TOLVANE_ABORT_AFTER_BRANCHES", "2", RUNTIME_TRACE_BRANCH, 0x08000020, 0x08000000, 0, 3,
         "runtime_trace: branch abort at pc=0x08000020 target=0x08000000"},
        {"TOLVANE_ABORT_ON_BRANCH_PC", "0x08000020", RUNTIME_TRACE_BRANCH, 0x08000020, 0x08000000, 0, 1,
         "runtime_trace: branch-pc abort at pc=0x08000020 target=0x08000000"},
        {"TOLVANE_ABORT_ON_MEM_WRITE_ADDR", "0x02000010", RUNTIME_TRACE_MEM_WRITE, 0x08000010, 0x02000010, 3, 1,
         "runtime_trace: mem-write-addr abort pc=0x08000010 addr=0x02000010 value=0x00000003 width=4"},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.var);
        // The child must set the variable before the settings are read. If no abort comes, it
        // exits with 0, which EXPECT_DEATH counts as a failure.
        EXPECT_DEATH(
            {
                setenv(c.var, c.value, 1);
                tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
                runtime_trace_reset();
                for (int i = 0; i < c.events; ++i) runtime_trace_event(c.kind, c.pc, c.addr, c.value_written, 4);
                std::exit(0);
            },
            c.message);
    }
}

TEST(RuntimeTraceDeathTest, BranchCountdownLetsTheFirstBranchesPass) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exactly as many branches as the countdown must pass. Code 3 proves the child reached its own
    // exit, which neither an abort nor a normal exit would give.
    EXPECT_EXIT(
        {
            setenv("TOLVANE_ABORT_AFTER_BRANCHES", "2", 1);
            tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
            runtime_trace_reset();
            runtime_trace_event(RUNTIME_TRACE_BRANCH, 1, 2, 0, 0);
            runtime_trace_event(RUNTIME_TRACE_BRANCH, 1, 2, 0, 0);
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
}

} // namespace
