// Self-heal through the real program, headless: the first run queues the functions the empty
// module lacks, compiles them in the background and installs them; a second run loads them
// from the cache before its first frame; the final screen stays that of forced
// interpretation. With tcc on every CPU test cartridge and the demo, and with g++.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "generated/overlay_request.h"
#include "common/sha1.h"
#include "platform/platform.h"
#include "support/testdata.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

uint64_t field(const std::string& output, const std::string& name) {
    std::smatch m;
    return std::regex_search(output, m, std::regex(name + "=([0-9]+)")) ? std::stoull(m[1]) : UINT64_MAX;
}

struct ProgramRun {
    std::string output, picture, state;
    int exit_code = -1;
    uint64_t warm = 0, healed = 0, inflight = 0, calls = 0, misses = 0, interpreted = 0;
};

ProgramRun run_program(const fs::path& program, const fs::path& rom, const fs::path& dir, const std::string& tag,
                       int frames, const std::vector<std::string>& env) {
    const std::string bytes = tolvane_test::file_text(rom);
    tolvane::platform::SpawnOptions o;
    o.capture_output = true;
    o.timeout_ms = 300000;
    o.cwd = dir;
    // Ours, less what the run sets itself (the test runner turns overlays off by default).
    std::vector<std::string> settings = env;
    settings.push_back("TOLVANE_NO_DIALOG=1");
    if (std::none_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("TOLVANE_SELFHEAL_RECOMPILE=", 0) == 0; }))
        settings.push_back("TOLVANE_SELFHEAL_RECOMPILE=1");
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e, name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(settings.begin(), settings.end(), [&](const std::string& s) { return s.rfind(name, 0) == 0; }))
            o.environment.push_back(entry);
    }
    o.environment.insert(o.environment.end(), settings.begin(), settings.end());
    const fs::path png = dir / (tag + ".png"), state = dir / (tag + ".state");
    const auto r = tolvane::platform::spawn_process(
        {program.string(), "--no-window", "--frames", std::to_string(frames), "--rom", rom.string(), "--rom-sha1",
         gba::sha1(bytes.data(), bytes.size()).hex(), "--bios", tolvane_test::project_bios().string(), "--save-path",
         (dir / (tag + ".sav")).string(), "--state-dir", dir.string(), "--dump-png", png.string(), "--dump-state",
         state.string()},
        o);
    ProgramRun out;
    out.output = r.output;
    out.exit_code = r.exit_code;
    out.picture = tolvane_test::file_text(png);
    out.state = tolvane_test::file_text(state);
    out.warm = field(r.output, "warm_loaded");
    out.healed = field(r.output, "healed_native");
    out.inflight = field(r.output, "inflight");
    out.calls = field(r.output, "native_calls");
    out.misses = field(r.output, "dispatch_misses");
    out.interpreted = field(r.output, "interpreted_insns");
    return out;
}

struct Case {
    const char* name;
    const char* rom;  // under the test data folder, or a built cartridge's name
    bool project;
    const char* backend;
    int frames;
};

// ctest names the case by this rather than by its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.rom << " with " << c.backend; }

class SelfHealProgram : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case& c = GetParam();
        dir_ = fs::temp_directory_path() / ("tolvane_selfheal_" + std::to_string(getpid()) + "_" + c.name + "_" + c.backend);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        rom_ = c.project ? tolvane_test::cartridge(c.rom) : tolvane_test::testdata_file(c.rom);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    ProgramRun run(const std::string& tag, int frames, std::vector<std::string> env) const {
        env.push_back("TOLVANE_HEAL_CACHE=" + (dir_ / "cache").string());
        env.push_back("TOLVANE_HEAL_BACKEND=" + std::string(GetParam().backend));
        return run_program(tolvane_test::program_path(), rom_, dir_, tag, frames, env);
    }

    fs::path dir_, rom_;
};

TEST_P(SelfHealProgram, CompilesInstallsAndWarmLoadsWithTheInterpretersScreen) {
    const Case& c = GetParam();
    const ProgramRun forced = run("forced", c.frames, {"TOLVANE_FORCE_INTERP=1", "TOLVANE_SELFHEAL_RECOMPILE=0"});
    ASSERT_EQ(forced.exit_code, 0) << forced.output;

    const ProgramRun first = run("first", c.frames, {"TOLVANE_SELFHEAL_VERBOSE=1"});
    ASSERT_EQ(first.exit_code, 0) << first.output;
    // The cache started empty: every function healed was found and translated in this run.
    EXPECT_NE(first.output.find("self_heal: HEALED "), std::string::npos) << first.output;
    const std::string line = "self_heal_recompile=ENABLED backend=" + std::string(c.backend == std::string("gcc") ? "gcc" : "tcc");
    EXPECT_NE(first.output.find(line), std::string::npos) << first.output;
    EXPECT_EQ(first.warm, 0u);
    // The summary counts what was installed before it was printed; a fast run can end with every
    // compile still in flight, and those that finish in the stop's grace say so after it.
    EXPECT_TRUE(first.healed != UINT64_MAX && first.inflight != UINT64_MAX && first.healed + first.inflight > 0)
        << first.output;
    // Whether the first run also calls what it compiled depends on how far the guest got before
    // the compile beside it finished: a fast program can reach the cartridge's final loop first.
    // The second run, which loads the cache before its first frame, must call it.
    EXPECT_TRUE(first.picture == forced.picture) << "first run's screen; see " << dir_;

    const ProgramRun second = run("second", c.frames, {});
    ASSERT_EQ(second.exit_code, 0) << second.output;
    EXPECT_GE(second.warm, first.healed) << second.output;
    EXPECT_GE(second.healed, first.healed);
    EXPECT_LE(second.interpreted, first.interpreted) << "what the first run compiled is not interpreted again";
    EXPECT_GT(second.calls, 0u);
    EXPECT_TRUE(second.picture == forced.picture) << "second run's screen; see " << dir_;

    // With no compiler at all, one frame: what runs natively came from the cache, loaded
    // before the frame started.
    const ProgramRun cached = run("cached", 1, {"TOLVANE_HEAL_TCC=" + (dir_ / "no-compiler").string(),
                                         "TOLVANE_HEAL_CXX=" + (dir_ / "no-compiler").string()});
    ASSERT_EQ(cached.exit_code, 0) << cached.output;
    EXPECT_GT(cached.warm, 0u);
    EXPECT_GT(cached.calls, 0u) << cached.output;

    // The cache holds finished entries only: no temporary name survives a run. Each unit is
    // the translator's text for the function its name gives, exporting that function; a
    // group's exports every function its head records, the first one its name gives first.
    const std::regex entry("[0-9A-F]{8}_[0-9A-F]{8}_[atg]\\.(c|log|so|so\\.sha1)");
    const std::regex recorded("\n// function 0x([0-9A-F]{8}) mode=");
    size_t modules = 0, units = 0, functions = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "cache")) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(std::regex_match(name, entry)) << name;
        modules += e.path().extension() == ".so";
        if (e.path().extension() != ".c") continue;
        ++units;
        const std::string text = tolvane_test::file_text(e.path());
        const bool group = name[18] == 'g';
        EXPECT_EQ(text.rfind(group ? "// AUTO-GENERATED Stage-2 self-heal overlay group. Do not edit.\n"
                                   : "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n",
                             0),
                  0u)
            << name;
        std::vector<std::string> pcs;
        for (std::sregex_iterator it(text.begin(), text.end(), recorded), end; it != end; ++it) pcs.push_back((*it)[1]);
        ASSERT_FALSE(pcs.empty()) << name;
        EXPECT_EQ(pcs[0], name.substr(0, 8)) << name;
        EXPECT_TRUE(group ? pcs.size() >= 2 : pcs.size() == 1) << name;
        for (const std::string& pc : pcs) EXPECT_NE(text.find("void func_" + pc + "(void)"), std::string::npos) << name;
        functions += pcs.size();
    }
    EXPECT_GE(functions, second.warm);
    EXPECT_GE(units, modules);
}

INSTANTIATE_TEST_SUITE_P(
    Cartridges, SelfHealProgram,
    ::testing::Values(Case{"arm", "gba-tests/arm/arm.gba", false, "tcc", 300},
                      Case{"thumb", "gba-tests/thumb/thumb.gba", false, "tcc", 300},
                      Case{"memory", "gba-tests/memory/memory.gba", false, "tcc", 300},
                      Case{"nes", "gba-tests/nes/nes.gba", false, "tcc", 300},
                      Case{"bios", "gba-tests/bios/bios.gba", false, "tcc", 300},
                      Case{"demo", "demo", true, "tcc", 300},
                      Case{"arm", "gba-tests/arm/arm.gba", false, "gcc", 3000},
                      Case{"demo", "demo", true, "gcc", 3000}),
    [](const auto& info) { return std::string(info.param.name) + "_" + info.param.backend; });

// One section of a dumped state (empty when it holds none).
std::string state_section(const std::string& state, const std::string& tag) {
    for (size_t at = 60; at + 8 <= state.size();) {
        uint32_t size = 0;
        for (int i = 3; i >= 0; --i) size = size << 8 | uint8_t(state[at + 4 + size_t(i)]);
        if (state.compare(at, 4, tag) == 0) return state.substr(at + 8, size);
        at += 8 + size_t(size);
    }
    return {};
}

// Overlays installed at fixed points of the run, whichever compile finishes first: the CPU ends
// where the interpreter bridge leaves it, its call-return stack included (bench_branchy's
// interrupt handler calls code that is native at one point and interpreted at another).
TEST(SelfHealInstalls, AtFixedPointsTheRunEndsAsTheBridgesDoes) {
    const fs::path dir = fs::temp_directory_path() / ("tolvane_selfheal_installs_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path rom = tolvane_test::cartridge("bench_branchy");
    const ProgramRun bridge = run_program(tolvane_test::program_path(), rom, dir, "bridge", 1000,
                                          {"TOLVANE_SELFHEAL_RECOMPILE=0"});
    ASSERT_EQ(bridge.exit_code, 0) << bridge.output;
    ASSERT_FALSE(state_section(bridge.state, "CPU0").empty());
    for (const char* spread : {"3", "40"}) {
        SCOPED_TRACE(spread);
        const ProgramRun r = run_program(tolvane_test::program_path(), rom, dir, std::string("spread") + spread, 1000,
                                         {"TOLVANE_HEAL_BACKEND=tcc", "TOLVANE_HEAL_TEST_INSTALL_DRAINS=" + std::string(spread),
                                          "TOLVANE_HEAL_CACHE=" + (dir / ("cache" + std::string(spread))).string()});
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_GT(r.healed, 0u) << r.output;
        EXPECT_TRUE(r.picture == bridge.picture) << "see " << dir;
        EXPECT_TRUE(state_section(r.state, "CPU0") == state_section(bridge.state, "CPU0")) << "see " << dir;
    }
    if (!testing::Test::HasFailure()) fs::remove_all(dir);
}

// A run that ends long before its compiles do still leaves every function it had asked for in
// the cache: those the compile threads had begun and those still queued, within the stop's
// grace. Each compile here takes a twentieth of a second, longer than the run.
TEST(SelfHealExit, TheCompilesInFlightAtTheEndReachTheCache) {
    const fs::path dir = fs::temp_directory_path() / ("tolvane_selfheal_exit_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path slow = dir / "slow-tcc";
    std::ofstream(slow) << "#!/bin/sh\nsleep 0.05\nexec tcc \"$@\"\n";
    fs::permissions(slow, fs::perms::owner_all);
    const std::vector<std::string> env{"TOLVANE_HEAL_BACKEND=tcc", "TOLVANE_HEAL_TCC=" + slow.string(),
                                       "TOLVANE_HEAL_CACHE=" + (dir / "cache").string()};
    const fs::path rom = tolvane_test::testdata_file("gba-tests/memory/memory.gba");
    const ProgramRun first = run_program(tolvane_test::program_path(), rom, dir, "first", 20, env);
    ASSERT_EQ(first.exit_code, 0) << first.output;
    ASSERT_NE(first.inflight, UINT64_MAX) << first.output;
    EXPECT_GT(first.inflight, 4u) << "more compiles in flight than compile threads\n" << first.output;
    const ProgramRun next = run_program(tolvane_test::program_path(), rom, dir, "next", 1, env);
    ASSERT_EQ(next.exit_code, 0) << next.output;
    EXPECT_EQ(next.warm, first.healed + first.inflight) << first.output << next.output;
    if (!testing::Test::HasFailure()) fs::remove_all(dir);
}

// Every function a run gives up on is named under the exit summary's counters with its
// reason: RAM code no code copy holds (a cartridge run without its game TOML, code in video
// RAM), and a compiler that fails, whose output its log keeps.
TEST(SelfHealFailures, EachFailedFunctionSaysWhy) {
    const fs::path dir = fs::temp_directory_path() / ("tolvane_selfheal_failures_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path failing = dir / "failing-tcc";
    std::ofstream(failing) << "#!/bin/sh\necho \"tcc: no such luck\" >&2\nexit 1\n";
    fs::permissions(failing, fs::perms::owner_all);
    const std::string off = " outside every code copy, and RAM healing is off \\(TOLVANE_RAM_OVERLAY_HEAL=1 compiles it\\)\n";
    struct Case {
        const char* name;
        fs::path rom;
        std::vector<std::string> env;
        std::string line;  // a pattern of one failure's line
    };
    const Case cases[] = {
        {"video_ram", tolvane_test::testdata_file("gba-tests/nes/nes.gba"), {},
         "  overlay failed 0x0601[0-9A-F]{4} \\(arm\\): video RAM code" + off},
        // Synchronous: the cartridge's code is native before its call into IWRAM, which misses.
        {"work_ram", tolvane_test::cartridge("ram_code"), {"TOLVANE_SYNC_OVERLAY_HEAL=1"},
         "  overlay failed 0x03000000 \\(thumb\\): work RAM code" + off},
        {"failing_compiler", tolvane_test::cartridge("ram_code"),
         {"TOLVANE_SYNC_OVERLAY_HEAL=1", "TOLVANE_HEAL_TCC=" + failing.string()},
         "  overlay failed 0x080[0-9A-F]{5} \\((arm|thumb)\\): tcc exit 1 compiling \\S+\\.c \xE2\x80\x94 see (\\S+\\.log)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> env = c.env;
        env.insert(env.end(), {"TOLVANE_HEAL_BACKEND=tcc", "TOLVANE_HEAL_CACHE=" + (dir / c.name).string()});
        const ProgramRun r = run_program(tolvane_test::program_path(), c.rom, dir, "failures", 600, env);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.output, m, std::regex(c.line))) << r.output;
        size_t lines = 0;
        for (size_t at = r.output.find("\n  overlay failed "); at != std::string::npos;
             at = r.output.find("\n  overlay failed ", at + 1))
            ++lines;
        EXPECT_EQ(lines, field(r.output, " failed")) << "one line per failure\n" << r.output;
        if (m.size() > 2) {
            EXPECT_EQ(tolvane_test::file_text(m[2].str()), "tcc: no such luck\n") << "the compile log";
        }
    }
    fs::remove_all(dir);
}

// The switches and refusals that leave the loader off, as the program reports them.
TEST(SelfHealSwitches, TheLoaderSaysWhyItStaysOff) {
    const fs::path dir = fs::temp_directory_path() / ("tolvane_selfheal_switches_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "open_cache");
    fs::permissions(dir / "open_cache", fs::perms::others_write, fs::perm_options::add);
    const fs::path rom = tolvane_test::testdata_file("gba-tests/arm/arm.gba");
    const fs::path native = fs::path(TOLVANE_PROGRAMS_DIR) / "native_arm" / "GelvoBimBamQuarn";
    struct Case {
        const fs::path program;
        std::vector<std::string> env;
        std::string line;
    };
    const Case cases[] = {
        {tolvane_test::program_path(), {"TOLVANE_SELFHEAL_RECOMPILE=off", "TOLVANE_HEAL_CACHE=" + (dir / "c1").string()},
         "self_heal_recompile=DISABLED (TOLVANE_SELFHEAL_RECOMPILE=0 - pure Stage-1 interpreter bridge this session)\n"},
        {native, {"TOLVANE_STRICT_STATIC=1", "TOLVANE_HEAL_CACHE=" + (dir / "c2").string()},
         "strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED interpreter_bridge=ABORT\n"},
        {tolvane_test::program_path(), {"TOLVANE_HEAL_CACHE=" + (dir / "open_cache").string()},
         "self_heal_recompile=DISABLED (cache folder refused: " + (dir / "open_cache").string() +
             " is writable by others)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ProgramRun r = run_program(c.program, rom, dir, "off", 10, c.env);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
        EXPECT_EQ(r.healed, 0u);
    }
    EXPECT_FALSE(fs::exists(dir / "c1")) << "a disabled loader creates no cache folder";
    EXPECT_FALSE(fs::exists(dir / "c2"));

    // By default the cache is the user's, created for the user alone, and with no tcc beside the
    // program the compiler is g++.
    const ProgramRun r = run_program(tolvane_test::program_path(), rom, dir, "xdg", 10, {"XDG_CACHE_HOME=" + (dir / "xdg").string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const fs::path base = dir / "xdg" / "GelvoBimBamQuarn" / gba::sha1(tolvane_test::file_text(rom).data(), tolvane_test::file_text(rom).size()).hex();
    EXPECT_NE(r.output.find("cache=\"" + (base / "gcc" / "linux-x64").string() + "/abi" +
                                         std::to_string(tolvane::kOverlayAbiVersion) + "-ram3-"), std::string::npos)
        << r.output;
    EXPECT_EQ(fs::status(base).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::remove_all(dir);
}

} // namespace
