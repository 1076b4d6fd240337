// Widescreen sidecar: arming, draw recording, passive sync, active fill through a small guest
// routine, lookups and the verify report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "armv4t/arm_cpu_state.h"
#include "game/gelvo_ws_provenance.h"
#include "game/gelvo_ws_sidecar.h"
#include "gba/gba_console.h"
#include "gba/gba_ppu_hooks.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/session/game_access.h"

namespace {

// The guest addresses below sit 0x100 apart in IWRAM, so the routine's 16 bytes and the small
// tables written through put32 cannot overlap.
constexpr uint32_t kRoutine = 0x03000000;   // Thumb draw routine in IWRAM
constexpr uint32_t kPtrs = 0x03000100;      // three tilemap buffer pointers
constexpr uint32_t kHeader = 0x03000200;    // holds the map header pointer
constexpr uint32_t kMainState = 0x03000300;
constexpr uint32_t kCoords = 0x03000400;    // i16 x, i16 y in metatiles
// Stored as the even address. Some tests pass it with bit 0 set, the Thumb marker, and others
// without, because both forms must count as the same callback.
constexpr uint32_t kFieldCallback = 0x08004000;

// SetUp and TearDown unset each name listed here. A variable missing from this list would leak
// from the shell, or from one test into the next, and change how the sidecar arms.
const char* const kVars[] = {"TOLVANE_WS_SIDECAR",        "TOLVANE_WS_SC_DRAWBLOCK", "TOLVANE_WS_SC_TILEMAP_PTRS",
                             "TOLVANE_WS_SC_MAPHEADER",   "TOLVANE_WS_SC_MAINSTATE", "TOLVANE_WS_SC_FIELD_CALLBACK",
                             "TOLVANE_WS_SC_ACTIVE",      "TOLVANE_WS_SC_LOGDM",     "TOLVANE_WS_SC_CURCOORDS",
                             "TOLVANE_WS_SC_CENTERX",     "TOLVANE_WS_SC_CENTERY",   "TOLVANE_WS_SC_C2X",
                             "TOLVANE_WS_SC_C2Y",         "TOLVANE_WS_PROBE_DRAWBLOCK"};

// Each test gets a fresh console, while the hook, CPU state, active console and environment are
// process-wide. SetUp therefore clears them before use, and TearDown again afterwards.
class Sidecar : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : kVars) unsetenv(v);
        gelvo::ws_sidecar_testing::reset(sc);
        gelvo::ws_provenance_testing::reset(probe);
        g_runtime_fn_entry_hook = nullptr;
        g_cpu = ArmCpuState{};
        console = std::make_unique<gba::GbaConsole>(std::vector<uint8_t>{}, gba::GbaBios{});
        bus = &console->bus();
        runtime_init(bus);
        tolvane::set_active_console(console.get());
        // The process id keeps test processes that run in parallel from writing the same report
        // file.
        report = (std::filesystem::temp_directory_path() / ("ws_sc_" + std::to_string(::getpid()) + ".txt")).string();
    }
    void TearDown() override {
        // The global pointer must be dropped here, because the console it refers to is destroyed
        // with the fixture right after TearDown.
        tolvane::set_active_console(nullptr);
        gelvo::ws_sidecar_testing::reset(sc);
        gelvo::ws_provenance_testing::reset(probe);
        g_runtime_fn_entry_hook = nullptr;
        for (const char* v : kVars) unsetenv(v);
        // For tests that wrote no report this does nothing: removing a missing file returns false
        // rather than throwing.
        std::filesystem::remove(report);
    }
    // The value is written as decimal text and replaces an earlier one, so kPtrs is passed as
    // 50331904.
    static void set(const char* name, uint32_t v) { setenv(name, std::to_string(v).c_str(), 1); }
    // Stores v in little-endian order, directly in the backing arrays. Addresses from 0x03000000
    // up index IWRAM and everything below is taken as EWRAM, so addr must lie in one of those two
    // regions.
    void put32(uint32_t addr, uint32_t v) {
        uint8_t* p = addr >= 0x03000000 ? &bus->iwram[addr - 0x03000000] : &bus->ewram[addr - 0x02000000];
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    }
    // Settings are read anew on each call, so variables must be set before it. Returns what arming
    // printed, which is empty when it stays silent.
    std::string arm() {
        ::testing::internal::CaptureStderr();
        gelvo::ws_sidecar_init_from_env(sc, tolvane::platform::read_settings().game);
        return ::testing::internal::GetCapturedStderr();
    }
    // Sets only the switch and the two required addresses. With no map header configured there is
    // no world key, and with active mode off the routine is never called by a fill.
    void arm_passive() {
        set("TOLVANE_WS_SIDECAR", 1);
        set("TOLVANE_WS_SC_DRAWBLOCK", kRoutine | 1);
        set("TOLVANE_WS_SC_TILEMAP_PTRS", kPtrs);
        arm();
    }
    // The guest draw routine: writes mx to entry 0 and my to entry 1 of the first buffer.
    void install_routine() {
        const uint16_t code[] = {0x4C02, 0x6825, 0x802A, 0x806B, 0x4770, 0x0000};
        std::memcpy(&bus->iwram[0], code, sizeof code);
        // The table address follows the 12 bytes of code. The routine reaches its buffer through
        // the table, so swapping the pointers there changes where it writes. This word is kPtrs
        // even when arm_active is given another table.
        put32(kRoutine + 12, kPtrs);
    }
    void arm_active(uint32_t ptrs = kPtrs) {
        install_routine();
        set("TOLVANE_WS_SIDECAR", 1);
        set("TOLVANE_WS_SC_DRAWBLOCK", kRoutine | 1);
        set("TOLVANE_WS_SC_TILEMAP_PTRS", ptrs);
        set("TOLVANE_WS_SC_MAPHEADER", kHeader);
        set("TOLVANE_WS_SC_MAINSTATE", kMainState);
        set("TOLVANE_WS_SC_FIELD_CALLBACK", kFieldCallback | 1);
        set("TOLVANE_WS_SC_CURCOORDS", kCoords);
        setenv("TOLVANE_WS_SC_ACTIVE", "1", 1);
        arm();
        // The buffers are 0x800 bytes each, room for 1024 two-byte entries: 0x02001000, 0x02001800
        // and 0x02002000. Guest memory is filled after arming, which does not depend on it.
        for (int k = 0; k < 3; ++k) put32(ptrs + 4 * k, 0x02001000 + 0x800 * k);
        put32(kHeader, 0x08123456);
        put32(kMainState + 4, kFieldCallback | 1);
        // The word is 0x0005000D: x in the low half, which comes first in memory, and y in the
        // high half.
        put32(kCoords, (5u << 16) | 13u);  // x 13, y 5: camera (12, 1), view metatile (6, 0)
    }
    // Imitates the guest entering the draw routine: the hook takes the slot offset and the
    // metatile position from R1 to R3. Negative coordinates keep their two's complement bits.
    void draw(uint32_t off, int32_t mx, int32_t my) {
        g_cpu.R[1] = off;
        g_cpu.R[2] = uint32_t(mx);
        g_cpu.R[3] = uint32_t(my);
        gelvo::ws_sidecar_fn_entry_hook(&sc, kRoutine);
    }
    // Writes the report, which must succeed, and returns its text. The line printed to stderr is
    // kept in done_line for tests that check it.
    std::string dump(int extra_px) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(gelvo::ws_sidecar_dump(sc, report.c_str(), extra_px), 1);
        done_line = ::testing::internal::GetCapturedStderr();
        std::ifstream in(report);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::unique_ptr<gba::GbaConsole> console;
    gba::GbaBus* bus = nullptr;
    std::string report, done_line;
    gelvo::WsSidecar sc;
    gelvo::WsProvenance probe;
};

TEST_F(Sidecar, ArmingRules) {
    struct Case {
        const char* name;
        const char* master;
        uint32_t drawblock, ptrs;
        const char* expected;
        bool armed;
    } cases[] = {
        {"unset", nullptr, kRoutine, kPtrs, "", false},
        {"zero", "0", kRoutine, kPtrs, "", false},
        {"empty", "", kRoutine, kPtrs, "", false},
        {"draw routine only", "1", kRoutine, 0, "[ws-sidecar] NOT armed: need TOLVANE_WS_SC_DRAWBLOCK and _TILEMAP_PTRS\n", false},
        {"both addresses", "1", kRoutine | 1, kPtrs,
         "[ws-sidecar] armed: DrawMapBlock=0x03000000 tilemap_ptrs=0x03000100 cache=64x32\n", true},
    };
    for (const Case& c : cases) {
        // All three are cleared by hand so that a hook left by one case cannot make the next look
        // armed.
        gelvo::ws_sidecar_testing::reset(sc);
        console->ppu().hooks().tilemap_provider = nullptr;
        g_runtime_fn_entry_hook = nullptr;
        // A null master means the variable is absent, which differs from the case where it is set
        // but empty. Likewise ptrs 0 means absent, not address zero.
        if (c.master) setenv("TOLVANE_WS_SIDECAR", c.master, 1); else unsetenv("TOLVANE_WS_SIDECAR");
        set("TOLVANE_WS_SC_DRAWBLOCK", c.drawblock);
        if (c.ptrs) set("TOLVANE_WS_SC_TILEMAP_PTRS", c.ptrs); else unsetenv("TOLVANE_WS_SC_TILEMAP_PTRS");
        EXPECT_EQ(arm(), c.expected) << c.name;
        EXPECT_EQ(gelvo::ws_sidecar_enabled(sc), c.armed) << c.name;
        EXPECT_EQ(bool(console->ppu().hooks().tilemap_provider), c.armed) << c.name;
        EXPECT_EQ(g_runtime_fn_entry_hook != nullptr, c.armed) << c.name;
    }
    // Relies on the last case in the table being the one that arms.
    EXPECT_EQ(arm(), "") << "a second arming does nothing";
}

TEST_F(Sidecar, ReplacesTheProbesHookWithAWarning) {
    set("TOLVANE_WS_PROBE_DRAWBLOCK", 0x08000100);
    ::testing::internal::CaptureStderr();
    gelvo::ws_provenance_init_from_env(probe, tolvane::platform::read_settings().game);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(tolvane::function_entry_hook(), &gelvo::ws_prov_fn_entry_hook);
    set("TOLVANE_WS_SIDECAR", 1);
    set("TOLVANE_WS_SC_DRAWBLOCK", kRoutine);
    set("TOLVANE_WS_SC_TILEMAP_PTRS", kPtrs);
    const std::string err = arm();
    // rfind with position 0 tests for a prefix, so the usual armed message may follow the warning.
    EXPECT_EQ(err.rfind("[ws-sidecar] WARNING: fn-entry hook already installed by another probe; sidecar overriding\n", 0), 0u)
        << err;
    EXPECT_EQ(tolvane::function_entry_hook(), &gelvo::ws_sidecar_fn_entry_hook);
}

TEST_F(Sidecar, DrawsMarkFourSlotsWrappingAtTheMapEnd) {
    arm_passive();
    // 1023 is the last of 1024 slots, so the tile to its right wraps to slot 0. That tile is the
    // top right one of metatile (4, 6), hence world (2 * 4 + 1, 2 * 6) = (9, 12).
    draw(1023, 4, 6);
    gelvo::ws_sidecar_fn_entry_hook(&sc, 0x03000010);  // another routine: ignored
    EXPECT_EQ(gelvo::ws_sidecar_counters(sc).draws, 1u);
    // Centre slot (row (V/8 + 10) & 31, column (H/8 + 15) & 31) = slot 0, the wrapped one.
    bus->io.regs[0x14] = 136;
    // 136 / 8 + 15 and 176 / 8 + 10 both give 32, which masks to 0.
    bus->io.regs[0x16] = 176;
    const std::string r = dump(0);
    EXPECT_NE(r.find("owner_slots=4/1024  center_slot(rc=0,rr=0) owned=YES ref_world=(9,12)\n"), std::string::npos) << r;
}

TEST_F(Sidecar, PassiveSyncFillsCellsButLookupsNeedAWorldKey) {
    arm_passive();
    for (int k = 0; k < 3; ++k) put32(kPtrs + 4 * k, 0x02000000 + 0x800 * k);
    bus->ewram[0] = 0x34;  // buffer 0, slot 0
    draw(0, 1, 1);
    gelvo::ws_sidecar_sync_frame(sc);
    const gelvo::WsSidecarCounters c = gelvo::ws_sidecar_counters(sc);
    EXPECT_EQ(c.syncs, 1u);
    // One draw covers four tiles. Three of them hold entry 0 in the buffer and still count as
    // filled, so a zero entry is not taken for an empty cell.
    EXPECT_EQ(c.cache_fills, 4u);
    uint16_t entry = 0;
    EXPECT_EQ(gelvo::ws_sidecar_tilemap_entry(sc, 1, -8, 0, &entry), 0);
    const std::string r = dump(0);
    EXPECT_NE(r.find("cache_filled=4/2048"), std::string::npos) << r;
}

TEST_F(Sidecar, SyncWithoutBufferPointerCountsNothing) {
    arm_passive();
    draw(0, 1, 1);
    gelvo::ws_sidecar_sync_frame(sc);
    EXPECT_EQ(gelvo::ws_sidecar_counters(sc).syncs, 0u);
}

TEST_F(Sidecar, ActiveFillCallsTheRoutineOnScratchAndRestoresEverything) {
    arm_active();
    g_cpu.R[0] = 0x11111111;
    g_cpu.R[4] = 0x44444444;
    g_cpu.R[15] = 0x08000200;
    // Block 24 starts at 24 * 0x800 = 0xC000. The marker shows whether the fill puts back the
    // video memory it borrows as scratch.
    bus->vram[0xC000] = 0xAB;  // scratch block 24, first byte
    const ArmCpuState before = g_cpu;
    const uint32_t depth = runtime_call_stack_depth();
    const uint64_t cycles = g_runtime_cycles;
    gelvo::ws_sidecar_active_fill(sc);
    EXPECT_EQ(console->ppu().hooks().pillarbox, 0);
    EXPECT_EQ(gelvo::ws_sidecar_counters(sc).active_calls, 13u * 9u);
    EXPECT_EQ(0, std::memcmp(&g_cpu, &before, sizeof before));
    EXPECT_EQ(runtime_call_stack_depth(), depth);
    EXPECT_EQ(g_runtime_shadow_tick, 0u);
    EXPECT_EQ(g_runtime_cycles, cycles);
    EXPECT_EQ(bus->vram[0xC000], 0xAB);
    // Reads the first table pointer back byte by byte: the fill redirects it for the calls and
    // must restore it.
    EXPECT_EQ(bus->iwram[0x100] | (bus->iwram[0x101] << 8) | (bus->iwram[0x102] << 16) | (uint32_t(bus->iwram[0x103]) << 24),
              0x02001000u);
    EXPECT_EQ(bus->ewram[0x1000], 0) << "the game's own buffer is not written";

    // Screen x -8 with HOFS 0: anchor 12 - 1 = world x 11 (metatile 5, right half), world y 14.
    uint16_t entry = 0;
    EXPECT_EQ(gelvo::ws_sidecar_tilemap_entry(sc, 1, -8, 0, &entry), 1);
    EXPECT_EQ(entry, 7) << "entry 1 of the metatile holds its y";
    // One tile further left is world x 10, the left half of metatile 5. World y 14 is the top row
    // of metatile 7, the row the test routine writes.
    EXPECT_EQ(gelvo::ws_sidecar_tilemap_entry(sc, 1, -16, 0, &entry), 1);
    EXPECT_EQ(entry, 5) << "entry 0 of the metatile holds its x";
    EXPECT_EQ(gelvo::ws_sidecar_tilemap_entry(sc, 0, -8, 0, &entry), 0) << "BG0 is never served";
    EXPECT_EQ(gelvo::ws_sidecar_tilemap_entry(sc, 1, 0, 0, &entry), 0) << "inside the view nothing was filled";
    // The same lookup through the hook the PPU uses, which was installed by arming.
    EXPECT_EQ(console->ppu().hooks().tilemap_provider(1, -8, 0, &entry), 1);

    gelvo::ws_sidecar_active_fill(sc);
    EXPECT_EQ(gelvo::ws_sidecar_counters(sc).active_calls, 13u * 9u) << "cached metatiles are not drawn again";
}

TEST_F(Sidecar, ActiveFillOffTheFieldOnlySwitchesPillarbox) {
    arm_active();
    put32(kMainState + 4, 0x08009999);
    gelvo::ws_sidecar_active_fill(sc);
    EXPECT_EQ(console->ppu().hooks().pillarbox, 1);
    EXPECT_EQ(gelvo::ws_sidecar_counters(sc).active_calls, 0u);
    // Back on the field, this time without bit 0, which must still match the configured callback.
    put32(kMainState + 4, kFieldCallback);
    gelvo::ws_sidecar_active_fill(sc);
    EXPECT_EQ(console->ppu().hooks().pillarbox, 0);
    EXPECT_GT(gelvo::ws_sidecar_counters(sc).active_calls, 0u);
}

TEST_F(Sidecar, ActiveFillRefusesWhenPointersCannotBeRedirected) {
    arm_active(0x02000100);  // pointers in EWRAM
    // A value the fill never sets itself, so any write to pillarbox would show.
    console->ppu().hooks().pillarbox = 5;
    ::testing::internal::CaptureStderr();
    gelvo::ws_sidecar_active_fill(sc);
    // The second call must add no message: the exact comparison below allows the text only once.
    gelvo::ws_sidecar_active_fill(sc);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[ws-sidecar] active fill disabled: tilemap pointers at 0x02000100 are not in IWRAM, so the draw routine "
              "cannot be redirected\n");
    EXPECT_EQ(console->ppu().hooks().pillarbox, 5);
    EXPECT_EQ(gelvo::ws_sidecar_counters(sc).active_calls, 0u);
}

TEST_F(Sidecar, ActiveFillRefusesWhileGuestCodeRuns) {
    arm_active();
    gelvo::ws_sidecar_set_guest_running_probe(sc, +[] { return true; });
    ::testing::internal::CaptureStderr();
    gelvo::ws_sidecar_active_fill(sc);
    gelvo::ws_sidecar_active_fill(sc);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ws-sidecar] active fill skipped: guest code is running\n");
    EXPECT_EQ(gelvo::ws_sidecar_counters(sc).active_calls, 0u);
}

TEST_F(Sidecar, ReportBeforeAnyFieldDraw) {
    arm_passive();
    const std::string r = dump(0);
    EXPECT_EQ(r.rfind("# widescreen sidecar verify report\n", 0), 0u);
    EXPECT_NE(r.find("draws=0 syncs=0 active_calls=0 cache_filled=0/2048 extra_px=0\n"), std::string::npos) << r;
    EXPECT_NE(r.find("BG0CNT=0x0000 prio=0 charBase=0(0x00000) scrBase=0(0x00000) size=0(256x256)\n"), std::string::npos);
    const std::string tail = "central slot not owned yet (no field draw seen)\n";
    // The sizes are unsigned, so a report shorter than the tail would make the subtraction below
    // wrap around.
    ASSERT_GE(r.size(), tail.size());
    EXPECT_EQ(r.substr(r.size() - tail.size()), tail);
    EXPECT_EQ(done_line, "[ws-sidecar] wrote " + report + " (cache_filled=0 resolved=0/0)\n");
}

TEST_F(Sidecar, ReportListsTheWidenedSpan) {
    arm_active();
    gelvo::ws_sidecar_active_fill(sc);
    draw(0, 6, 0);
    const std::string r = dump(32);
    int listed = 0;
    std::istringstream in(r);
    for (std::string line; std::getline(in, line);)
        if (line.find("  (") != std::string::npos && (line.find("YES") != std::string::npos || line.find("no") != std::string::npos))
            ++listed;
    // The 240-pixel screen is 30 tiles wide and 32 extra pixels add 4 per side: 30 + 2 * 4 = 38
    // columns, numbered -4 to 33.
    EXPECT_EQ(listed, 38) << r;
    EXPECT_NE(r.find("  -4  ("), std::string::npos);
    EXPECT_NE(r.find("  33  ("), std::string::npos);
    EXPECT_NE(r.find("SUMMARY: span=38"), std::string::npos) << r;
}

TEST_F(Sidecar, ReportNeedsArmingAndAPath) {
    EXPECT_EQ(gelvo::ws_sidecar_dump(sc, report.c_str(), 0), 0);
    arm_passive();
    EXPECT_EQ(gelvo::ws_sidecar_dump(sc, "", 0), 0);
    EXPECT_EQ(gelvo::ws_sidecar_dump(sc, nullptr, 0), 0);
    // Armed and with a valid path, the report still needs an active console to read from.
    tolvane::set_active_console(nullptr);
    EXPECT_EQ(gelvo::ws_sidecar_dump(sc, report.c_str(), 0), 0);
}

} // namespace
