// What the real program costs and how it paces itself in a window of a private X server: the
// game's launcher screen left waiting uses next to no processor time, whatever the GL driver
// does with the swap interval, and a state load or a rewind step holds the picture back by at
// most one frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "program_child.h"
#include "program_helpers.h"
#include "support/x11_session.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace fs = std::filesystem;
using program_test::Child;
using program_test::Demo;
using program_test::read_text;
using program_test::Scratch;
using namespace x11_test;

namespace {

// User and system time of a process so far, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct PhaseRow {
    uint64_t frame;
    uint64_t pump_us, pacer_us;
};

std::vector<PhaseRow> phase_rows(const fs::path& csv) {
    std::vector<PhaseRow> rows;
    std::istringstream in(read_text(csv));
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        unsigned long long v[8] = {};
        if (std::sscanf(line.c_str(), "%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu", &v[0], &v[1], &v[2], &v[3], &v[4],
                        &v[5], &v[6], &v[7]) == 8)
            rows.push_back({v[0], v[5], v[6]});
    }
    return rows;
}

} // namespace

// Left alone for longer than its motion plays, the launcher screen waits for events: below 5 %
// of one core over five seconds (it took more than a core while the swap interval alone paced
// it under a driver that ignores it).
TEST(WindowPacingX11, TheLauncherScreenWaitingForAKeyCostsAlmostNothing) {
    XServer x(1280, 720);
    if (!x.ready()) GTEST_SKIP() << x.why();
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";
    Scratch s("launcher_idle");
    Demo d(s);
    // A software GL driver that does not wait for the display.
    Child c(s, x.name(), {d.toml.string()}, {"LIBGL_ALWAYS_SOFTWARE=1", "vblank_mode=0"});
    bool up = false;
    for (int i = 0; i < 300 && !up; ++i) {
        Screenshot shot;
        std::string why;
        up = screenshot(x.name(), s.dir / "wait.xwd", &shot, &why) && shot.w == 1280 && shot.near(640, 710, 0x389828, 4);
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(up) << c.output();
    input.move(100, 700);
    std::this_thread::sleep_for(std::chrono::seconds(10)); // the motion comes to rest
    const double before = cpu_seconds(c.pid());
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double used = cpu_seconds(c.pid()) - before;
    EXPECT_LT(used / 5.0, 0.05) << used << " s of CPU in 5 s";
    // A key still reaches it at once.
    input.tap(kEscape);
    EXPECT_EQ(c.wait(10000), 0) << c.output();
}

// A slot load and two rewind steps in a running window: the frame after each is paced as one
// frame, not as the frames between the old and the new frame counter.
TEST(WindowPacingX11, AStateLoadAndARewindStepEachTakeOneFrame) {
    XServer x(1280, 800);
    if (!x.ready()) GTEST_SKIP() << x.why();
    Scratch s("state_jump_pacing");
    Demo d(s);
    std::string toml = read_text(d.toml);
    toml += "[state]\nrewind_seconds = 10\nrewind_interval_frames = 15\n";
    s.write("demo/game.toml", toml);
    const fs::path csv = s.dir / "phase.csv";
    Child c(s, x.name(), {"--no-launcher", "--state-dir", (s.dir / "states").string(), d.toml.string()},
            {"TOLVANE_FRAME_PHASE=" + csv.string(), "TOLVANE_ASSIST_SCRIPT=100:save1;200:load1;300:rewind;360:rewind"});
    ASSERT_TRUE(c.wait_for_output("savestate_loaded slot=1", 60000)) << c.output();
    ASSERT_TRUE(c.wait_for_output("assist_script_event pump=360 action=rewind", 60000)) << c.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    c.terminate(20000);
    const std::string out = c.output();
    ASSERT_NE(out.find("[frame-phase] dumped"), std::string::npos) << out;
    int rewinds = 0;
    for (std::size_t at = out.find("rewind_loaded frame="); at != std::string::npos; at = out.find("rewind_loaded", at + 1))
        ++rewinds;
    ASSERT_EQ(rewinds, 2) << out;

    // A jump shows as the frame counter going back from one record to the next. The pacer's
    // share of that boundary is one frame (16.7 ms; the bound leaves room for a loaded
    // machine), not the 15 frames it slept when it counted the frames between the counters.
    const std::vector<PhaseRow> rows = phase_rows(csv);
    int jumps = 0;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        if (rows[i + 1].frame >= rows[i].frame) continue;
        ++jumps;
        EXPECT_LT(rows[i].pacer_us, 50000u) << "frame " << rows[i].frame << " before the jump to " << rows[i + 1].frame;
        EXPECT_LT(rows[i + 1].pacer_us, 50000u) << "the first frame after the jump to " << rows[i + 1].frame;
    }
    EXPECT_EQ(jumps, 3) << "one load and two rewind steps";
}
