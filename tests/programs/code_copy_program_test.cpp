// Code the cartridge copies to IWRAM, through the plain program with the cartridge's game.toml
// (which names the copy): the functions found in it compile from the cartridge's bytes of the
// copy, are cached, and the next start loads them before its first frame and runs them. Code
// the cartridge rewrites in IWRAM runs through the interpreter while it differs from the copy,
// so every run ends in the state of the interpreter bridge. The wait-loop cartridge runs with
// idle-loop elision off, so its branches to themselves (in the copy and in overlays of its
// cartridge code) run their passes in place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "common/sha1.h"
#include "platform/platform.h"
#include "support/program_runs.h"
#include "support/testdata.h"

namespace {

namespace fs = std::filesystem;

uint64_t field(const std::string& output, const std::string& name) {
    std::smatch m;
    return std::regex_search(output, m, std::regex(" " + name + "=([0-9]+)")) ? std::stoull(m[1]) : UINT64_MAX;
}

struct ProgramRun {
    tolvane::platform::SpawnResult spawn;
    std::string state, save, coverage;
};

struct Case {
    const char* cartridge;
    const char* code;  // the header's game code: names the coverage report
    int frames;
    bool rewrites;  // code_patch: its save holds a sum that says whether rewritten bytes ran
    bool elision_off = false;
};

// code_patch's sum: 3 a frame through the copied function, 6 a frame while it is rewritten
// (frames 20 to 39).
void expect_patched_sum(const std::string& save) {
    ASSERT_GE(save.size(), 3u);
    const uint32_t sum = uint8_t(save[0]) | uint32_t(uint8_t(save[1])) << 8, frames = uint8_t(save[2]);
    ASSERT_GT(frames, 40u) << "the run reached the restored function";
    EXPECT_EQ(sum, 3 * frames + 3 * 20);
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.cartridge; }

class CodeCopyProgram : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tolvane_code_copy_" + std::to_string(getpid()) + "_" + GetParam().cartridge);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // A headless run with the cartridge's game.toml; the settings go over our environment.
    ProgramRun run(const std::string& tag, std::vector<std::string> settings) const {
        const Case& c = GetParam();
        const fs::path rom = tolvane_test::cartridge(c.cartridge);
        const std::string bytes = tolvane_test::file_text(rom);
        tolvane::platform::SpawnOptions o;
        o.capture_output = true;
        o.timeout_ms = 300000;
        o.cwd = dir_;
        settings.insert(settings.end(), {"TOLVANE_NO_DIALOG=1", "TOLVANE_HEAL_BACKEND=tcc",
                                         "TOLVANE_HEAL_CACHE=" + (dir_ / "cache").string()});
        if (c.elision_off) settings.insert(settings.end(), {"TOLVANE_IDLE_ELISION=0", "TOLVANE_VCOUNT_SPIN_ELISION=0"});
        o.environment = tolvane_test::environment_with(settings);
        const fs::path state_dir = dir_ / tag, save = dir_ / (tag + ".sav"), state = dir_ / (tag + ".state");
        ProgramRun r;
        r.spawn = tolvane::platform::spawn_process(
            {tolvane_test::program_path().string(), "--no-window", "--frames", std::to_string(c.frames), "--rom",
             rom.string(), "--rom-sha1", gba::sha1(bytes.data(), bytes.size()).hex(), "--bios",
             tolvane_test::project_bios().string(), "--save-path", save.string(), "--state-dir", state_dir.string(),
             "--dump-state", state.string(), (rom.parent_path() / "game.toml").string()},
            o);
        r.state = tolvane_test::comparable_state(tolvane_test::file_text(state));
        r.save = tolvane_test::file_text(save);
        r.coverage = tolvane_test::file_text(state_dir / ("quarn_coverage_" + std::string(c.code) + ".json"));
        return r;
    }

    fs::path dir_;
};

TEST_P(CodeCopyProgram, CopiedCodeRunsWarmFromTheCacheWithTheBridgesResult) {
    const ProgramRun bridge = run("bridge", {"TOLVANE_SELFHEAL_RECOMPILE=0"});
    ASSERT_EQ(bridge.spawn.exit_code, 0) << bridge.spawn.output;
    ASSERT_FALSE(bridge.state.empty());
    if (GetParam().rewrites) expect_patched_sum(bridge.save);

    // Fill the cache: each miss waits for its compile, and runs go on until a start finds
    // nothing new to load.
    uint64_t warm = 0;
    for (int i = 0; i < 20; ++i) {
        const ProgramRun fill = run("fill", {"TOLVANE_SELFHEAL_RECOMPILE=1", "TOLVANE_SYNC_OVERLAY_HEAL=1"});
        ASSERT_EQ(fill.spawn.exit_code, 0) << fill.spawn.output;
        EXPECT_TRUE(fill.state == bridge.state) << "fill run " << i << " ended elsewhere; see " << dir_;
        const uint64_t now = field(fill.spawn.output, "warm_loaded");
        if (now == warm && field(fill.spawn.output, "inflight") == 0) break;
        warm = now;
    }

    const ProgramRun w = run("warm", {"TOLVANE_SELFHEAL_RECOMPILE=1", "TOLVANE_SELFHEAL_VERBOSE=1"});
    ASSERT_EQ(w.spawn.exit_code, 0) << w.spawn.output;
    EXPECT_NE(w.spawn.output.find("self_heal: WARM code copy \"iwram\" 0x03000"), std::string::npos) << w.spawn.output;
    EXPECT_EQ(w.spawn.output.find("self_heal: HEALED code copy"), std::string::npos)
        << "nothing of the copy is compiled again\n" << w.spawn.output;
    // The report lists the copy's functions and how often they ran natively.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(w.coverage, m, std::regex("\"code_copy_overlays\":\\[(.*)\\]\\}"))) << w.coverage;
    const std::string units = m[1];
    EXPECT_NE(units.find("\"copy\":\"iwram\""), std::string::npos) << w.coverage;
    EXPECT_TRUE(std::regex_search(units, std::regex("\"native_calls\":[1-9]"))) << w.coverage;
    EXPECT_LT(field(w.spawn.output, "interpreted_insns"), field(bridge.spawn.output, "interpreted_insns"));
    EXPECT_TRUE(w.state == bridge.state) << "the warm run ended elsewhere; see " << dir_;
    EXPECT_TRUE(w.save == bridge.save);
    if (GetParam().rewrites) expect_patched_sum(w.save);
}

INSTANTIATE_TEST_SUITE_P(Cartridges, CodeCopyProgram,
                         ::testing::Values(Case{"code_patch", "TCPT", 60, true}, Case{"never_idle", "TNVI", 120, false},
                                           Case{"self_loops", "TSLP", 90, false, true}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.cartridge); });

} // namespace
