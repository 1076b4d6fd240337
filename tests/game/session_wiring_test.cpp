// Parts of a run a developer or a player switches on, through the real program over the
// session's probe cartridge: the exit dumps and the memory trace, the widescreen probe and
// sidecar (and the function-entry hook they ride on), SIGTERM, saves put back at start-up and
// outputs that cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "debug_session.h"
#include "probe_cartridge.h"

using program_test::DebugSession;
using program_test::has_line;
using program_test::Probe;
using program_test::Scratch;
namespace fs = std::filesystem;

namespace {

// The address of a cartridge function, from the cartridge's ELF.
uint32_t symbol(const std::string& cartridge, const std::string& name) {
    const fs::path elf = tolvane_test::cartridge_dir() / cartridge / (cartridge + ".elf");
    auto r = tolvane::platform::spawn_process({"arm-none-eabi-nm", elf.string()}, 30000, true);
    std::istringstream in(r.output);
    std::string addr, kind, sym;
    while (in >> addr >> kind >> sym)
        if (sym == name) return uint32_t(std::stoul(addr, nullptr, 16)) & ~1u;
    ADD_FAILURE() << "no symbol " << name << " in " << elf;
    return 0;
}

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

unsigned field_number(const std::string& out, const std::string& prefix) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(prefix + "([0-9]+)"))) return 0;
    return unsigned(std::stoul(m[1]));
}

} // namespace

// Every dump a variable asks for is written at exit, with its saved line: the footprint ring,
// the IRQ and SWI logs, internal RAM, the memory trace of a chosen window, and the widescreen
// probe's report, whose draw count comes from the function-entry hook in interpreted code.
TEST(SessionWiring, ExitDumpsTraceAndProbe) {
    Scratch s("exit_dumps");
    Probe p(s);
    const fs::path d = s.dir / "dumps";
    fs::create_directories(d);
    const uint32_t tick = symbol("session_probe", "frame_tick");
    auto r = s.run({"--no-window", "--frames", "12", p.toml.string()}, {},
                   {"TOLVANE_INSN_TRACE=1", "TOLVANE_FP_SAVE=" + (d / "fp.bin").string(),
                    "TOLVANE_IRQ_LOG=" + (d / "irq.csv").string(), "TOLVANE_SWI_LOG=" + (d / "swi.csv").string(),
                    "TOLVANE_IWRAM_DUMP=" + (d / "iwram.bin").string(), "TOLVANE_WRAM_TRACE=" + (d / "trace.jsonl").string(),
                    "TOLVANE_WRAM_TRACE_LO=0x02000000", "TOLVANE_WRAM_TRACE_HI=0x02000003",
                    "TOLVANE_WS_PROBE_DRAWBLOCK=" + hex(tick), "TOLVANE_WS_PROBE_DUMP=" + (d / "probe.txt").string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string& o = r.output;
    const struct {
        const char* line;
        const char* file;
    } rings[] = {{"fp_ring_saved", "fp.bin"}, {"irq_log_saved", "irq.csv"}, {"swi_log_saved", "swi.csv"}};
    for (const auto& ring : rings) {
        const std::string prefix = std::string(ring.line) + " path=\"" + (d / ring.file).string() + "\" records=";
        EXPECT_TRUE(has_line(o, prefix)) << ring.line << "\n" << o;
        EXPECT_GT(field_number(o, prefix), 0u) << ring.line;
        EXPECT_GT(fs::file_size(d / ring.file), 0u) << ring.line;
    }
    EXPECT_TRUE(has_line(o, "iwram_dump_saved path=\"" + (d / "iwram.bin").string() + "\" bytes=32768\n")) << o;
    EXPECT_EQ(fs::file_size(d / "iwram.bin"), 32768u);

    // The probe counts the cartridge's calls of frame_tick: one per frame.
    EXPECT_TRUE(has_line(o, "[ws-probe] armed: DrawMapBlock=" + hex(tick))) << o;
    const std::string report = program_test::read_text(d / "probe.txt");
    EXPECT_GE(field_number(report, "draws_recorded="), 10u) << report;

    // Only the traced window's bytes, one line per change; the first traced frame is the base.
    std::istringstream trace(program_test::read_text(d / "trace.jsonl"));
    std::string line;
    int lines = 0;
    while (std::getline(trace, line)) {
        ++lines;
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\{"f":[1-9][0-9]*,"adr":"0x0200000[0-3]","old":"0x[0-9a-f]{2}",)"
                                                      R"("val":"0x[0-9a-f]{2}"\})")))
            << line;
    }
    EXPECT_GE(lines, 8) << "the frame counter in EWRAM word 0 changes every frame";
}

// A dump that does not reach the disk is a failure: its own line instead of a saved line that
// would claim "records=0", and exit code 1. Each dump is asked for alone, into a folder that does
// not exist and onto a device (which is not an ordinary file, so it is refused at once).
TEST(SessionWiring, DumpsThatAreNotWrittenFail) {
    Scratch s("exit_dumps_fail");
    Probe p(s);
    const struct {
        const char* variable;
        const char* saved;
        const char* failed;
    } dumps[] = {
        {"TOLVANE_FP_SAVE", "fp_ring_saved", "could not write footprint ring"},
        {"TOLVANE_IRQ_LOG", "irq_log_saved", "could not write IRQ log"},
        {"TOLVANE_SWI_LOG", "swi_log_saved", "could not write SWI log"},
        {"TOLVANE_IWRAM_DUMP", "iwram_dump_saved", "could not write IWRAM dump"},
        {"TOLVANE_WRAM_TRACE", "", "could not create memory trace"},
    };
    for (const auto& d : dumps) {
        for (const std::string& path : {(s.dir / "missing" / "dump").string(), std::string("/dev/full")}) {
            const std::string failed = d.failed;
            auto r = s.run({"--no-window", "--frames", "6", p.toml.string()}, {},
                           {"TOLVANE_INSN_TRACE=1", std::string(d.variable) + "=" + path});
            EXPECT_EQ(r.exit_code, 1) << d.variable << " " << path << "\n" << r.output;
            EXPECT_TRUE(has_line(r.output, "[tolvane:runtime] " + failed)) << d.variable << " " << path << "\n" << r.output;
            if (*d.saved) {
                EXPECT_FALSE(has_line(r.output, d.saved)) << d.variable << " " << path << "\n" << r.output;
            }
        }
    }
}

// The widescreen sidecar, armed by its switches, learns from the same hook, keeps the loop in
// its classic shape (it refreshes between frames) and writes its report at exit.
TEST(SessionWiring, WidescreenSidecarIsStartedAndReports) {
    Scratch s("sidecar");
    Probe p(s);
    const fs::path report = s.dir / "sidecar.txt";
    const uint32_t tick = symbol("session_probe", "frame_tick");
    auto r = s.run({"--no-window", "--frames", "6", p.toml.string()}, {},
                   {"TOLVANE_WS_WIP=1", "TOLVANE_WS_SIDECAR=1", "TOLVANE_WS_SC_DRAWBLOCK=" + hex(tick),
                    "TOLVANE_WS_SC_TILEMAP_PTRS=0x03000000", "TOLVANE_WS_SC_DUMP=" + report.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(has_line(r.output, "[ws-sidecar] armed: DrawMapBlock=" + hex(tick))) << r.output;
    EXPECT_FALSE(has_line(r.output, "present-in-place ON")) << r.output;
    EXPECT_TRUE(fs::exists(report)) << r.output;
    // Without the work-in-progress switch the sidecar stays off.
    auto off = s.run({"--no-window", "--frames", "2", p.toml.string()}, {},
                     {"TOLVANE_WS_SIDECAR=1", "TOLVANE_WS_SC_DRAWBLOCK=" + hex(tick), "TOLVANE_WS_SC_TILEMAP_PTRS=0x03000000"});
    EXPECT_FALSE(has_line(off.output, "[ws-sidecar] armed")) << off.output;
}

// SIGTERM cuts a long headless run short: the battery save is written first, the shutdown
// lines follow and the exit status is that of a terminated program.
TEST(SessionWiring, SigtermWritesTheBatteryAndEnds) {
    Scratch s("sigterm");
    Probe p(s);
    const fs::path out = s.dir / "out.txt";
    const std::string exe = s.exe.string(), toml = p.toml.string();
    std::vector<std::string> args = {exe, "--no-window", "--frames", "100000000", toml};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    ::setenv("TOLVANE_NO_DIALOG", "1", 1);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // Once the game has saved something, ask it to end.
    for (int i = 0; i < 600 && !fs::exists(p.save); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string o = program_test::read_text(out);
    ASSERT_TRUE(WIFEXITED(status)) << o;
    EXPECT_EQ(WEXITSTATUS(status), 143) << o;
    EXPECT_TRUE(has_line(o, "[tolvane:runtime] terminated (SIGTERM) at frame ")) << o;
    EXPECT_TRUE(has_line(o, "save_flushed path=\"" + p.save.string() + "\"")) << o;
    // The file holds the frame count the game reached when it was told to end.
    const std::string image = program_test::read_text(p.save);
    ASSERT_EQ(image.size(), 32768u);
    const unsigned frames = uint8_t(image[4]) | uint8_t(image[5]) << 8;
    const unsigned end = field_number(o, "terminated \\(SIGTERM\\) at frame ");
    EXPECT_GE(frames + 2, end % 65536) << o;
}

// A save whose last write did not finish is put back at start-up, and says so; a save that is
// a link is written through it; a read-only save is refused, kept, and the progress rescued.
TEST(SessionWiring, SavesAtStartAndTheirKinds) {
    Scratch s("saves");
    Probe p(s);
    const std::string marked = std::string("PRBE") + std::string(32764, '\x11');
    const fs::path rescued = s.state() / "rescued-saves";
    struct Case {
        const char* name;
        std::function<void()> setup;
        int exit_code;
        std::string line;
    };
    const fs::path real = s.dir / "elsewhere" / "real.sav";
    const std::vector<Case> cases = {
        {"backup only", [&] { s.write("probe/probe.sav.bak", marked); }, 0,
         "[tolvane:runtime] save recovered: " + p.save.string() + " from " + p.save.string() + ".bak"},
        {"complete temporary file", [&] { s.write("probe/probe.sav.tmp", marked); }, 0,
         "[tolvane:runtime] save recovered: " + p.save.string() + " from " + p.save.string() + ".tmp"},
        {"link", [&] { s.write("elsewhere/real.sav", marked); fs::create_symlink(real, p.save); }, 0,
         "save_flushed path=\"" + p.save.string() + "\""},
        {"read-only", [&] { s.write("probe/probe.sav", marked); fs::permissions(p.save, fs::perms(0444)); }, 1,
         "[tolvane:runtime] save not written: " + p.save.string() + " is read-only"},
    };
    for (const Case& c : cases) {
        for (const char* f : {"probe/probe.sav", "probe/probe.sav.bak", "probe/probe.sav.tmp", "elsewhere/real.sav"})
            fs::remove(s.dir / f);
        fs::remove_all(rescued);
        c.setup();
        auto r = s.run({"--no-window", "--frames", "3", p.toml.string()});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.output;
        EXPECT_TRUE(has_line(r.output, c.line)) << c.name << "\n" << r.output;
        const std::string name = c.name;
        if (name == "link") {
            EXPECT_TRUE(fs::is_symlink(p.save));
            EXPECT_EQ(program_test::read_text(real).substr(4, 2), std::string("\x03\x00", 2)) << "three frames";
        } else if (name == "read-only") {
            EXPECT_EQ(program_test::read_text(p.save), marked);
            EXPECT_EQ(fs::status(p.save).permissions() & fs::perms::all, fs::perms(0444));
            EXPECT_TRUE(fs::is_directory(rescued) && !fs::is_empty(rescued)) << r.output;
            fs::permissions(p.save, fs::perms(0644));
        } else {
            // The recovered file was loaded: the run continued it rather than starting afresh.
            EXPECT_TRUE(has_line(r.output, "save_loaded path=\"" + p.save.string() + "\" size=32768/32768")) << r.output;
        }
    }
    fs::remove_all(rescued);
}

// A picture that was asked for and cannot be written fails the run.
TEST(SessionWiring, UnwritableFrameDumpFailsTheRun) {
    Scratch s("dump_fail");
    Probe p(s);
    for (const char* option : {"--dump-png", "--dump-bmp"}) {
        const std::string target = (s.dir / "no" / "such" / "folder" / "f.img").string();
        auto r = s.run({"--no-window", "--frames", "1", option, target, p.toml.string()});
        EXPECT_EQ(r.exit_code, 1) << option << "\n" << r.output;
        EXPECT_TRUE(has_line(r.output, "[tolvane:runtime] failed to write " + target + "\n")) << r.output;
        // The rest of the shutdown still ran.
        EXPECT_TRUE(has_line(r.output, "\nfinal_pc=0x")) << r.output;
    }
}

// A debug session ends the same way whether a client quits or SIGTERM arrives: the battery is
// written (or rescued), the exit dumps follow, and the memory trace has followed the frames
// the worker ran.
TEST(SessionWiring, DebugSessionEndsWithTheSaveAndTheDumps) {
    Scratch s("debug_session");
    Probe p(s);
    const std::string marked = std::string("PRBE") + std::string(32764, '\x11');
    const fs::path rescued = tolvane_test::state_home() / "GelvoBimBamQuarn" / "rescued-saves";
    const fs::path trace = s.dir / "trace.jsonl", iwram = s.dir / "iwram.bin";
    const std::vector<std::string> env = {"TOLVANE_WRAM_TRACE=" + trace.string(), "TOLVANE_WRAM_TRACE_LO=0x02000000",
                                          "TOLVANE_WRAM_TRACE_HI=0x02000003", "TOLVANE_IWRAM_DUMP=" + iwram.string()};
    // How the session is ended: a client's quit, or SIGTERM while the game runs free or while
    // the server waits in a long run_frames (which must give up).
    enum End { kQuit, kSigtermRunning, kSigtermInRunFrames };
    struct Case {
        const char* name;
        End end;
        bool read_only_save;
        int exit_code;
        std::string line;  // the one line a failure prints (a debug session is quiet otherwise)
        std::vector<std::string> extra = {};
    };
    const Case cases[] = {
        {"quit", kQuit, false, 0, ""},
        {"sigterm while running", kSigtermRunning, false, 143, ""},
        {"sigterm during a long run_frames", kSigtermInRunFrames, false, 143, ""},
        {"quit, read-only save", kQuit, true, 1,
         "[tolvane:runtime] save not written: " + p.save.string() + " is read-only"},
        // The session starts from the boot; a state to start from is not silently dropped.
        {"quit, --load-state given", kQuit, false, 0,
         "[tolvane:runtime] warning: --load-state is not used by a debug session (--tcp); load it with "
         "savestate_load\n",
         {"--load-state", (s.dir / "start.state").string()}},
        {"quit, --tcp-observe given", kQuit, false, 0,
         "[tolvane:runtime] warning: --tcp-observe serves beside a window; this run has none, so no debug server "
         "runs\n",
         {"--tcp-observe", "4100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(p.save);
        fs::remove(trace);
        fs::remove(iwram);
        fs::remove_all(rescued);
        if (c.read_only_save) {
            s.write("probe/probe.sav", marked);
            fs::permissions(p.save, fs::perms(0444));
        }
        std::vector<std::string> args = c.extra;
        args.push_back(p.toml.string());
        DebugSession d(s, args, env);
        ASSERT_TRUE(d.connected()) << d.output();
        EXPECT_EQ(d.ask(R"({"cmd":"run_frames","n":8})").find(R"("ok":true,"frames":8,)"), 1u);
        if (c.end == kQuit) {
            EXPECT_EQ(d.ask(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
        } else {
            if (c.end == kSigtermRunning) EXPECT_EQ(d.ask(R"({"cmd":"continue"})"), R"({"ok":true,"run":"running"})");
            else d.send(R"({"cmd":"run_frames","n":1000000})");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(d.pid(), SIGTERM);
        }
        EXPECT_EQ(d.wait_exit(), c.exit_code);
        const std::string o = d.output();
        if (!c.line.empty()) {
            EXPECT_TRUE(has_line(o, c.line)) << o;
        }
        EXPECT_TRUE(has_line(o, "iwram_dump_saved path=\"" + iwram.string() + "\" bytes=32768\n")) << o;
        EXPECT_EQ(has_line(o, "[tolvane:runtime] terminated (SIGTERM) at frame "), c.end != kQuit) << o;
        // The probe's frame counter in work RAM word 0 changes on every frame the worker ran.
        std::istringstream lines(program_test::read_text(trace));
        std::string line;
        int changes = 0;
        while (std::getline(lines, line)) changes += line.find("\"adr\":\"0x02000000\"") != std::string::npos;
        EXPECT_GE(changes, 6) << program_test::read_text(trace);
        if (c.read_only_save) {
            EXPECT_EQ(program_test::read_text(p.save), marked);
            EXPECT_TRUE(fs::is_directory(rescued) && !fs::is_empty(rescued)) << o;
            fs::permissions(p.save, fs::perms(0644));
        } else {
            // The save holds the frames the game counted (at offset 4): the eight run, less the
            // boot's, which ends before the game's loop starts.
            const std::string image = program_test::read_text(p.save);
            ASSERT_EQ(image.size(), 32768u);
            EXPECT_GE(uint8_t(image[4]) | uint8_t(image[5]) << 8, 7);
        }
    }
    fs::remove_all(rescued);
}
