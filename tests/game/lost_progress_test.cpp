// Ways a player's progress used to be lost, through the real program over the session's probe
// cartridge (it writes SRAM every frame): a save marker at the very end of the image, a
// headless run killed before its end, limits, full disks and broken folders in the save's way,
// and the signals that end a process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "probe_cartridge.h"
#include "program_child.h"

using program_test::Child;
using program_test::has_line;
using program_test::Probe;
using program_test::Scratch;
namespace fs = std::filesystem;

// The probe image cut right after its save marker, so the marker's last bytes are the image's:
// the cartridge still has its SRAM, and every save it writes reaches the file.
TEST(LostProgress, ASaveMarkerAtTheVeryEndStillGivesTheCartridgeItsSave) {
    Scratch s("marker_at_end");
    Probe p(s);
    std::string rom = program_test::read_text(p.rom);
    const std::size_t marker = rom.find("SRAM_V113");
    ASSERT_NE(marker, std::string::npos);
    rom.resize(marker + 12);
    s.write("probe/probe.gba", rom);
    const std::string sha = program_test::sha1_of_file(p.rom);
    const fs::path toml = s.write("probe/game.toml", "[bios]\npath = \"bios.bin\"\nsha1 = \"" +
                                                         program_test::sha1_of_file(p.bios) + "\"\n[rom]\npath = \"probe.gba\"\nsha1 = \"" +
                                                         sha + "\"\n[save]\npath = \"probe.sav\"\n");
    auto r = s.run({"--no-window", "--frames", "3", toml.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(has_line(r.output, " save=SRAM signature=SRAM_V\n")) << r.output;
    EXPECT_TRUE(has_line(r.output, "save_flushed path=\"" + p.save.string() + "\" size=32768")) << r.output;
    EXPECT_EQ(program_test::read_text(p.save).substr(0, 4), "PRBE");
}

// A headless run writes the save while it runs, as a window does, even when the guest never
// halts (so the guest step returns only at the final frame): killed long before its frame
// bound, it has lost at most the last few hundred frames, not the whole session.
TEST(LostProgress, AHeadlessRunKilledMidwayHasWrittenItsSave) {
    for (const char* mode : {"present in place", "classic loop", "forced interpretation"}) {
        SCOPED_TRACE(mode);
        Scratch s(std::string("killed_") + mode[0]);
        const fs::path rom = s.copy_in(tolvane_test::cartridge("fault_sram_spin"), "spin/spin.gba");
        const fs::path bios = s.copy_in(tolvane_test::project_bios(), "spin/bios.bin");
        const fs::path save = s.dir / "spin" / "spin.sav";
        const fs::path toml = s.write("spin/game.toml", "[bios]\npath = \"bios.bin\"\nsha1 = \"" +
                                                           program_test::sha1_of_file(bios) + "\"\n[rom]\npath = \"spin.gba\"\nsha1 = \"" +
                                                           program_test::sha1_of_file(rom) +
                                                           "\"\n[save]\npath = \"spin.sav\"\ntype = \"sram\"\n");
        const char* variable = mode[0] == 'c' ? "TOLVANE_PRESENT_IN_PLACE" : "TOLVANE_FORCE_INTERP";
        if (mode[0] != 'p') ::setenv(variable, mode[0] == 'c' ? "0" : "1", 1);
        Child c(s, "", {"--no-window", "--frames", "100000000", toml.string()});
        ::unsetenv(variable);
        // The guest writes SRAM on every frame, so the save is due 600 frames in.
        bool saved = false;
        for (int i = 0; i < 1500 && !saved; ++i) {
            saved = fs::exists(save);
            if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        c.signal(SIGKILL);
        EXPECT_EQ(c.wait(10000), 128 + SIGKILL);
        ASSERT_TRUE(saved) << c.output();
        const std::string image = program_test::read_text(save);
        ASSERT_EQ(image.size(), 32768u);
        EXPECT_EQ(image.substr(0, 4), "SPIN");
        EXPECT_GE(uint8_t(image[4]) | uint8_t(image[5]) << 8, 590) << "the frames counted before the write";
    }
}

namespace {

// How a run is hampered: a file-size limit (bytes, 0 for none), a standard output whose reader
// is gone, and environment settings.
struct Hamper {
    rlim_t file_size_limit = 0;
    bool closed_output = false;
    std::vector<std::string> env;
};

struct Outcome {
    int exit_code = -1;  // 128 + the signal when one ended it
    std::string err;     // its standard error
};

// The program headless in the scratch folder, hampered as asked; standard error (and standard
// output, when it is not the closed pipe) go to a file.
Outcome run_hampered(const Scratch& s, std::vector<std::string> args, const Hamper& h) {
    args.insert(args.begin(), s.exe.string());
    const fs::path err_file = s.dir / "hampered_err.txt";
    int out_pipe[2] = {-1, -1};
    if (h.closed_output && ::pipe(out_pipe) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(s.dir.c_str()) != 0) ::_exit(126);
        const int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        if (h.closed_output) {
            ::dup2(out_pipe[1], 1);
            ::close(out_pipe[0]);
        } else {
            ::dup2(fd, 1);
        }
        ::setenv("TOLVANE_NO_DIALOG", "1", 1);
        ::setenv("XDG_CONFIG_HOME", (s.dir / "config").c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        for (const auto& e : h.env) ::setenv(e.substr(0, e.find('=')).c_str(), e.substr(e.find('=') + 1).c_str(), 1);
        if (h.file_size_limit) {
            const rlimit r{h.file_size_limit, h.file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The reader of the program's standard output leaves at once.
    if (h.closed_output) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
    }
    Outcome o;
    int status = 0;
    for (int i = 0; i < 6000; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (o.exit_code < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    o.err = program_test::read_text(err_file);
    return o;
}

// The one file below a folder (links not followed), or an empty path.
fs::path only_file_in(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> found;
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        for (const auto& e : fs::directory_iterator(folder))
            if (e.is_regular_file() && e.path().extension() == extension) found.push_back(e.path());
    return found.size() == 1 ? found[0] : fs::path();
}

} // namespace

// Limits, a closed output, a full disk, broken rescue folders and a folder planted where the
// save's temporary file once went: every time, the save or a rescue copy holds the progress of
// the run's last frame (the image a run with nothing in its way writes), the place is printed,
// and a run whose save failed ends with 1.
TEST(LostProgress, NothingInTheWayLosesTheLastFramesProgress) {
    constexpr const char* kFrames = "150";
    // What the run writes when nothing is in its way: the progress to hold.
    Scratch ref("hampered_reference");
    Probe rp(ref);
    ASSERT_EQ(run_hampered(ref, {"--no-window", "--frames", kFrames, rp.toml.string()}, {}).exit_code, 0);
    const std::string progress = program_test::read_text(rp.save);
    ASSERT_EQ(progress.size(), 32768u);

    struct Case {
        const char* name;
        std::function<Hamper(const Scratch& s, const Probe& p)> hamper;
        int exit_code;
        // Where the progress must be: the save itself, or the one rescue file of this folder.
        std::function<fs::path(const Scratch& s, const Probe& p)> held_in;
    };
    auto state_folder = [](const Scratch& s) { return s.dir / "state" / "GelvoBimBamQuarn"; };
    auto full_disk = [](const Scratch& s) {
        return std::vector<std::string>{"LD_PRELOAD=" + tolvane_test::full_disk_library().string(),
                                        "FULL_DISK_FOLDER=" + (s.dir / "probe").string(),
                                        "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                        "XDG_STATE_HOME=" + (s.dir / "state").string(), "TMPDIR=" + (s.dir / "tmp").string()};
    };
    auto fifo = [](const fs::path& at) {
        fs::create_directories(at.parent_path());
        EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0) << at;
    };
    const Case cases[] = {
        {"a file-size limit below the save's size",
         [](const Scratch& s, const Probe&) {
             return Hamper{16384, false, {"XDG_STATE_HOME=" + (s.dir / "state").string()}};
         },
         1, [&](const Scratch& s, const Probe&) { return only_file_in(state_folder(s) / "rescued-saves", ".sav"); }},
        {"a standard output nobody reads", [](const Scratch&, const Probe&) { return Hamper{0, true, {}}; }, 0,
         [](const Scratch&, const Probe& p) { return p.save; }},
        {"a folder where the temporary file went",
         [](const Scratch&, const Probe& p) {
             fs::create_directories(p.save.string() + ".tmp");
             return Hamper{};
         },
         0, [](const Scratch&, const Probe& p) { return p.save; }},
        {"a full disk and a pipe for the rescue folder",
         [&](const Scratch& s, const Probe&) {
             fifo(state_folder(s) / "rescued-saves");
             return Hamper{0, false, full_disk(s)};
         },
         1, [&](const Scratch& s, const Probe&) { return only_file_in(state_folder(s), ".sav"); }},
        {"a full disk and pipes for the rescue and state folders",
         [&](const Scratch& s, const Probe&) {
             fifo(state_folder(s));
             fs::create_directories(s.dir / "tmp");
             return Hamper{0, false, full_disk(s)};
         },
         1, [](const Scratch& s, const Probe&) { return only_file_in(s.dir / "tmp", ".sav"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s(std::string("hampered_") + std::to_string(&c - cases));
        Probe p(s);
        const Hamper h = c.hamper(s, p);
        const Outcome o = run_hampered(s, {"--no-window", "--frames", kFrames, p.toml.string()}, h);
        ASSERT_EQ(o.exit_code, c.exit_code) << o.err;
        const fs::path held = c.held_in(s, p);
        ASSERT_FALSE(held.empty()) << o.err;
        const std::string kept = program_test::read_text(held);
        // A file shorter than the save memory loads with the rest erased: the same progress.
        ASSERT_GT(kept.size(), 8u) << held;
        EXPECT_EQ(kept + std::string(progress.size() - kept.size(), '\xFF'), progress) << held;
        if (c.exit_code != 0) {
            EXPECT_TRUE(has_line(o.err, "; the progress was kept in " + held.string())) << o.err;
        }
    }
}

// Each terminal signal ends a headless run the way SIGTERM does: the battery is written, the
// suspend state too when the game uses one (its marker kept for the next start), and the exit
// status is 128 plus the signal's number.
TEST(LostProgress, TerminalSignalsWriteTheSaveAndTheSuspendState) {
    const struct {
        int sig;
        const char* name;
    } signals[] = {{SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGHUP, "SIGHUP"},  {SIGTERM, "SIGTERM"},
                   {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}};
    for (const auto& g : signals) {
        SCOPED_TRACE(g.name);
        Scratch s(std::string("signal_") + g.name);
        Probe p(s, "[state]\nsuspend = true\n");
        Child c(s, "", {"--no-window", "--frames", "100000000", p.toml.string()});
        for (int i = 0; i < 1500 && !fs::exists(p.save); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        c.signal(g.sig);
        ASSERT_EQ(c.wait(30000), 128 + g.sig) << c.output();
        const std::string o = c.output();
        EXPECT_TRUE(has_line(o, std::string("[tolvane:runtime] terminated (") + g.name + ") at frame ")) << o;
        EXPECT_TRUE(has_line(o, "save_flushed path=\"" + p.save.string() + "\"")) << o;
        const fs::path state = s.dir / "probe" / "probe.suspend.state";
        EXPECT_TRUE(has_line(o, "[tolvane:runtime] terminating: save=flushed suspend_state=" + state.string() + "\n")) << o;
        EXPECT_TRUE(fs::exists(state));
        EXPECT_TRUE(fs::exists(s.dir / "probe" / "probe.suspend.pending")) << "kept for the next start";
    }
}
