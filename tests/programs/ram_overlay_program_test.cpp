// Overlays never hold the game thread: code that runs from work RAM is compiled in the
// background like cartridge code (and interpreted meanwhile), and a synchronous compile waits
// a few frames at most before the game goes on interpreting. A compiler that hangs shows it:
// the run reaches its last frame on time, nothing fails while it runs, and the ram_code
// cartridge counts every frame through its IWRAM function.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "common/sha1.h"
#include "platform/platform.h"
#include "support/testdata.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

uint64_t field(const std::string& output, const std::string& name) {
    std::smatch m;
    return std::regex_search(output, m, std::regex(" " + name + "=([0-9]+)")) ? std::stoull(m[1]) : UINT64_MAX;
}

class RamOverlays : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tolvane_ram_overlay_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        hang_ = dir_ / "hanging-tcc";
        std::ofstream(hang_) << "#!/bin/sh\nexec sleep 60\n";
        fs::permissions(hang_, fs::perms::owner_all);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // A headless run of the ram_code cartridge; the settings go over our environment. The
    // count the cartridge kept is in *count.
    tolvane::platform::SpawnResult run(int frames, const std::vector<std::string>& settings, int* count) {
        const fs::path rom = tolvane_test::cartridge("ram_code");
        const std::string bytes = tolvane_test::file_text(rom);
        tolvane::platform::SpawnOptions o;
        o.capture_output = true;
        o.timeout_ms = 300000;
        o.cwd = dir_;
        std::vector<std::string> set = settings;
        set.insert(set.end(), {"TOLVANE_NO_DIALOG=1", "TOLVANE_SELFHEAL_VERBOSE=1", "TOLVANE_HEAL_BACKEND=tcc",
                               "TOLVANE_HEAL_CACHE=" + (dir_ / "cache").string()});
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e, name = entry.substr(0, entry.find('=') + 1);
            if (std::none_of(set.begin(), set.end(), [&](const std::string& s) { return s.rfind(name, 0) == 0; }))
                o.environment.push_back(entry);
        }
        o.environment.insert(o.environment.end(), set.begin(), set.end());
        const fs::path save = dir_ / "ram.sav";
        fs::remove(save);
        auto r = tolvane::platform::spawn_process(
            {tolvane_test::program_path().string(), "--no-window", "--frames", std::to_string(frames), "--rom",
             rom.string(), "--rom-sha1", gba::sha1(bytes.data(), bytes.size()).hex(), "--bios",
             tolvane_test::project_bios().string(), "--save-path", save.string(), "--state-dir", (dir_ / "state").string()},
            o);
        const std::string sram = tolvane_test::file_text(save);
        *count = sram.empty() ? -1 : uint8_t(sram[0]);
        return r;
    }

    fs::path dir_, hang_;
};

// The compiler hangs (and is stopped after a second, once the session is over): every
// synchronous request gives up after a few frames, so the run neither waits for it nor marks
// anything failed, and the counting is the interpreter's.
TEST_F(RamOverlays, ASynchronousCompileWaitsAFewFramesAtMost) {
    int count = 0;
    const auto r = run(10, {"TOLVANE_SELFHEAL_RECOMPILE=1", "TOLVANE_SYNC_OVERLAY_HEAL=1", "TOLVANE_HEAL_TCC=" + hang_.string(),
                            "TOLVANE_HEAL_TIMEOUT=1"},
                       &count);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("bounded_run start_frame=0 end_frame=10 "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("sync compile FAILED"), std::string::npos) << r.output;
    EXPECT_EQ(field(r.output, "failed"), 0u) << r.output;
    EXPECT_GT(field(r.output, "inflight"), 0u) << r.output;
    EXPECT_EQ(count, 10);
}

// With the cartridge's own code native (from the cache of earlier runs), its BX into IWRAM
// misses there; that RAM function is queued for the compile thread, not compiled on the game
// thread, and interpreted meanwhile.
TEST_F(RamOverlays, RamCodeCompilesInTheBackground) {
    int count = 0;
    uint64_t warm = 0;
    for (int i = 0; i < 20; ++i) {
        const auto r = run(10, {"TOLVANE_SELFHEAL_RECOMPILE=1"}, &count);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        ASSERT_EQ(count, 10) << r.output;
        const uint64_t now = field(r.output, "warm_loaded");
        if (now == warm && field(r.output, "inflight") == 0) break;
        warm = now;
    }
    const auto r = run(10, {"TOLVANE_SELFHEAL_RECOMPILE=1", "TOLVANE_RAM_OVERLAY_HEAL=1", "TOLVANE_HEAL_TCC=" + hang_.string(),
                            "TOLVANE_HEAL_TIMEOUT=1"},
                       &count);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("dispatch miss for pc=0x03000000 (thumb)"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("bounded_run start_frame=0 end_frame=10 "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("sync compile FAILED"), std::string::npos) << r.output;
    EXPECT_EQ(field(r.output, "failed"), 0u) << r.output;
    EXPECT_EQ(field(r.output, "inflight"), 1u) << "the RAM function waits for the compile thread\n" << r.output;
    EXPECT_EQ(count, 10);
}

} // namespace
