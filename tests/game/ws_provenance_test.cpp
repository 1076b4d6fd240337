// Tilemap provenance probe: arming, draw recording and the report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "armv4t/arm_cpu_state.h"
#include "game/gelvo_ws_provenance.h"
#include "gba/gba_console.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/session/game_access.h"

namespace {

// Drives the tilemap probe by hand: an empty console supplies the memory and registers, the tests
// put a draw's arguments in the CPU registers and call the entry hook directly, and no guest code
// runs. Each test sets its environment variables, arms the probe, records draws, sets the BG1
// scroll and then matches text in the dumped report. The active console, the CPU registers and the
// environment are process-wide, so set-up and tear-down reset what would carry over into the next
// test.
class Provenance : public ::testing::Test {
protected:
    void SetUp() override {
        gelvo::ws_provenance_testing::reset(probe);
        for (const char* v : {"TOLVANE_WS_PROBE_DRAWBLOCK", "TOLVANE_WS_PROBE_CAMERA", "TOLVANE_WS_PROBE_MAINSTATE",
                              "TOLVANE_WS_PROBE_FIELD_CALLBACK"})
            unsetenv(v);
        // Owns the bus that `bus` points into, so the pointer is valid only until the next test's
        // console is made.
        console = std::make_unique<gba::GbaConsole>(std::vector<uint8_t>{}, gba::GbaBios{});
        bus = &console->bus();
        tolvane::set_active_console(console.get());
        // The process id keeps test processes running at the same time from overwriting each
        // other's report.
        report = (std::filesystem::temp_directory_path() / ("ws_prov_" + std::to_string(::getpid()) + ".txt")).string();
    }
    void TearDown() override {
        // Has to come before the fixture is destroyed, as the console dies with it and the global
        // pointer would dangle.
        tolvane::set_active_console(nullptr);
        gelvo::ws_provenance_testing::reset(probe);
        std::filesystem::remove(report);
    }
    // Reads the settings from the environment, so any other probe variable must be set before this
    // call. The default address is odd; the probe drops the low (Thumb) bit, which is why draw()
    // enters at 0x08001234.
    void arm(uint32_t drawblock = 0x08001235) {
        setenv("TOLVANE_WS_PROBE_DRAWBLOCK", std::to_string(drawblock).c_str(), 1);
        ::testing::internal::CaptureStderr();
        gelvo::ws_provenance_init_from_env(probe, tolvane::platform::read_settings().game);
        armed_line = ::testing::internal::GetCapturedStderr();
    }
    // One call stands for a 2 x 2 block of slots: off, off + 1, off + 32 and off + 33, modulo
    // 1024.
    void draw(uint32_t off, int32_t mx, int32_t my) {
        g_cpu.R[1] = off;
        g_cpu.R[2] = uint32_t(mx);
        g_cpu.R[3] = uint32_t(my);
        gelvo::ws_prov_fn_entry_hook(&probe, 0x08001234);
    }
    // Stores BG1HOFS and BG1VOFS low byte first, straight into the register array; the dump takes
    // its base column and row from them, one tile per 8 pixels.
    void bg1_scroll(uint32_t h, uint32_t v) {
        bus->io.regs[0x14] = uint8_t(h);
        bus->io.regs[0x15] = uint8_t(h >> 8);
        bus->io.regs[0x16] = uint8_t(v);
        bus->io.regs[0x17] = uint8_t(v >> 8);
    }
    std::string dump(int extra_px) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(gelvo::ws_provenance_dump(probe, report.c_str(), extra_px), 1);
        done_line = ::testing::internal::GetCapturedStderr();
        std::ifstream in(report);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::unique_ptr<gba::GbaConsole> console;
    gba::GbaBus* bus = nullptr;
    std::string report, armed_line, done_line;
    gelvo::WsProvenance probe;
};

TEST_F(Provenance, ArmsOnlyWithANonZeroRoutine) {
    setenv("TOLVANE_WS_PROBE_DRAWBLOCK", "0", 1);
    ::testing::internal::CaptureStderr();
    gelvo::ws_provenance_init_from_env(probe, tolvane::platform::read_settings().game);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(gelvo::ws_provenance_armed(probe));
    EXPECT_EQ(g_runtime_fn_entry_hook, nullptr);
    setenv("TOLVANE_WS_PROBE_MAINSTATE", "0x03001000", 1);
    arm(0x08001235);
    EXPECT_TRUE(gelvo::ws_provenance_armed(probe));
    EXPECT_EQ(tolvane::function_entry_hook(), &gelvo::ws_prov_fn_entry_hook);
    EXPECT_EQ(armed_line,
              "[ws-probe] armed: DrawMapBlock=0x08001234 camera=0x00000000 mainstate=0x03001000 field_callback=0x00000000\n");
    EXPECT_EQ(0, gelvo::ws_provenance_dump(probe, "", 0));
}

TEST_F(Provenance, DrawAtTheLastOffsetWrapsAroundTheMap) {
    arm();
    // Covers slots 1023, 0, 31 and 32; with 5, 6, 37 and 38 from the next draw that makes the 8
    // valid slots.
    draw(1023, 7, 9);
    draw(5, 1, 1);
    // Were this entry counted, there would be three draws and 12 valid slots.
    g_cpu.R[1] = 40;
    gelvo::ws_prov_fn_entry_hook(&probe, 0x08002000);  // another routine: ignored
    EXPECT_EQ(gelvo::ws_provenance_draws(probe), 2u);
    bg1_scroll(0, 0);  // base slot (0, 0)
    const std::string r = dump(16);
    EXPECT_NE(r.find("valid_slots=8/1024"), std::string::npos) << r;
    EXPECT_NE(r.find("ref_world_x=7 extra_tiles=2"), std::string::npos) << r;
    // Slots 1023 and 0 of the wrapped draw: column 31 of row 31 is not listed, column 0 and
    // column 31 of row 0 (slots 0 and 31) carry the draw.
    EXPECT_NE(r.find("   0        0   (7,9)  7  green(ok)\n"), std::string::npos) << r;
    // The expected x is the base's plus half the column offset, rounded down: 7 + 31 / 2 = 22.
    // Slot 31 was already visited at offset -1, hence alias.
    EXPECT_NE(r.find("  31       31   (7,9)  22  YELLOW(alias)  <margin>\n"), std::string::npos) << r;
    // No draw touched slot 30, so its world position prints as (0,0); the expected x is 7 - 1 = 6.
    EXPECT_NE(r.find("  -2       30   (0,0)  6  MAGENTA(untracked)  <margin>\n"), std::string::npos) << r;
}

TEST_F(Provenance, LaterDrawOwnsTheSlot) {
    arm();
    draw(0, 3, 4);
    draw(0, 5, 6);
    bg1_scroll(0, 0);
    const std::string r = dump(0);
    EXPECT_NE(r.find("ref_world_x=5"), std::string::npos);
    EXPECT_NE(r.find("   0        0   (5,6)  5  green(ok)\n"), std::string::npos) << r;
}

TEST_F(Provenance, WideSpanReportsAliasesAndTheFixedParagraph) {
    arm();
    for (int c = 0; c < 32; c += 2) draw(uint32_t(c), c / 2, 0);  // row 0 fully owned, consistent world
    bg1_scroll(16, 0);  // base column 2
    const std::string r = dump(16);
    EXPECT_NE(r.find("DrawMapBlock=0x08001234  draws_recorded=16  extra_px=16\n"), std::string::npos) << r;
    EXPECT_NE(r.find("BG1 HOFS=16 VOFS=0 (tilecol=2 tilerow=0)\n"), std::string::npos) << r;
    EXPECT_NE(r.find("extra_tiles=2\n"), std::string::npos);
    // o = 30 and 31 reach columns 0 and 1 again, already visited by o = -2 and -1.
    EXPECT_NE(r.find("  30        0   (0,0)  16  YELLOW(alias)  <margin>\n"), std::string::npos) << r;
    // 240 pixels are 30 tiles, plus 2 on either side: 34, but a map row has only 32 columns, so
    // two must repeat.
    EXPECT_NE(r.find("SUMMARY: span=34 tiles  green=32  alias=2  wrong=0  untracked=0\n"), std::string::npos) << r;
    EXPECT_NE(r.find("margins(4 tiles): seam(alias|wrong|untracked)=2\n"), std::string::npos) << r;
    EXPECT_NE(r.find("ring cannot supply a 272-px span."), std::string::npos) << r;
    EXPECT_NE(r.find("alias/wrong/untracked \xE2\x80\x94 the 256px\n"), std::string::npos);
    EXPECT_EQ(done_line, "[ws-probe] wrote " + report + " (draws=16 alias=2)\n");
}

TEST_F(Provenance, MainStateOutsideIwramReadsZero) {
    setenv("TOLVANE_WS_PROBE_MAINSTATE", "0x02000000", 1);
    setenv("TOLVANE_WS_PROBE_FIELD_CALLBACK", "0x08000101", 1);
    arm();
    // The bytes spell 0x08000100, which would match the field callback if EWRAM were read.
    bus->ewram[4] = 0x00;
    bus->ewram[5] = 0x01;
    bus->ewram[6] = 0x00;
    bus->ewram[7] = 0x08;
    std::string r = dump(0);
    EXPECT_NE(r.find("MainState.screen_callback=0x00000000  field=no/unknown\n"), std::string::npos) << r;
}

TEST_F(Provenance, MainStateOnTheFieldAndCameraWords) {
    setenv("TOLVANE_WS_PROBE_MAINSTATE", "0x03000100", 1);
    setenv("TOLVANE_WS_PROBE_FIELD_CALLBACK", "0x08000100", 1);
    setenv("TOLVANE_WS_PROBE_CAMERA", "0x03007FF0", 1);  // the last words run past IWRAM
    arm();
    const uint8_t cb[4] = {0x01, 0x01, 0x00, 0x08};
    // The callback word sits 4 bytes into the main state. It is odd while the configured address
    // is even, so the match must ignore the Thumb bit.
    std::memcpy(&bus->iwram[0x104], cb, 4);
    bus->iwram[0x7FF0] = 0x34;
    bus->iwram[0x7FF1] = 0x12;
    const std::string r = dump(0);
    EXPECT_NE(r.find("MainState.screen_callback=0x08000101  field=YES\n"), std::string::npos) << r;
    // Twelve halfwords from 0x7FF0 need 24 bytes, but IWRAM ends after 16: the last four print as
    // zero.
    EXPECT_NE(r.find("FieldCamera @0x03007FF0: 1234 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000\n"),
              std::string::npos)
        << r;
}

} // namespace
