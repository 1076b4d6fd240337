// The benchmark suite's cartridges (never_idle and bench_*) through the program on each CPU
// path: the translated program, warm overlays, the interpreter bridge and forced
// interpretation. Each cartridge's vertical-blank handler records, frame by frame, how many
// rounds of work were done and their checksum; every path must record the same at every frame
// and end in the same machine state with the same picture, and each checksum must be the one
// the cartridge's work computes on the host for as many rounds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../cartridges/bench_suite/suite.h"
#include "../cartridges/never_idle/work.h"
#include "common/sha1.h"
#include "platform/platform.h"
#include "runtime/session/snapshot.h"
#include "support/program_runs.h"
#include "support/runtime_machine.h"
#include "support/testdata.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 120;
constexpr uint32_t kStartupFrames = 12;
// Overlay runs that fill the cache, at most: they stop once a start finds nothing new to load.
constexpr int kFillRuns = 20;

// The result block: magic, rounds and checksum now, then the last vertical blank's number,
// rounds and checksum; the history: the rounds and checksum each vertical blank found, two
// words by the blank's number modulo 256. never_idle keeps them at the same places.
using Result = std::array<uint32_t, 6>;

// The checksums the main loop keeps after 0, 1, ... `rounds` rounds, computed on the host.
using HostChecksums = std::vector<uint32_t> (*)(uint32_t rounds);

std::vector<uint32_t> never_idle_checksums(uint32_t rounds) {
    std::vector<uint16_t> vram(WORK_VRAM_HALFWORDS), oam(WORK_OAM_HALFWORDS), palette(WORK_PALETTE_HALFWORDS);
    const WorkMemory memory = {vram.data(), oam.data(), palette.data()};
    work_init(&memory);
    std::vector<uint32_t> totals{0};
    for (uint32_t r = 0; r < rounds; ++r) totals.push_back(work_mix(totals.back(), work_round(r)));
    return totals;
}

template <void (*Init)(), uint32_t (*Round)(uint32_t)>
std::vector<uint32_t> suite_checksums(uint32_t rounds) {
    Init();
    std::vector<uint32_t> totals{0};
    for (uint32_t r = 0; r < rounds; ++r) totals.push_back(suite_mix(totals.back(), Round(r)));
    return totals;
}

struct Cartridge {
    const char* name;
    uint32_t magic;
    HostChecksums host;
    // Whether the generated module finds every function of the cartridge: bench_branchy jumps
    // through switch tables whose address gcc keeps in a register across its loop, which no
    // walk of the generator follows yet, so its translated program bridges their cases.
    bool module_covers_rom;
};

void PrintTo(const Cartridge& c, std::ostream* os) { *os << c.name; }

const Cartridge kSuite[] = {
    {"never_idle", 0x4C44494Eu, never_idle_checksums, true},
    {"bench_thumb", SUITE_THUMB_MAGIC, suite_checksums<thumb_work_init, thumb_work_round>, true},
    {"bench_arm", SUITE_ARM_MAGIC, suite_checksums<arm_work_init, arm_work_round>, true},
    {"bench_memory", SUITE_MEMORY_MAGIC, suite_checksums<memory_work_init, memory_work_round>, true},
    {"bench_branchy", SUITE_BRANCHY_MAGIC, suite_checksums<branchy_work_init, branchy_work_round>, false},
    {"bench_iwram", SUITE_IWRAM_MAGIC, suite_checksums<iwram_work_init, iwram_work_round>, true},
};

enum PathKind { kTranslated, kOverlays, kBridge, kForced };
struct Path {
    const char* tag;
    PathKind kind;
    std::vector<std::string> settings;
};
const Path kPaths[] = {
    {"translated", kTranslated, {"TOLVANE_SELFHEAL_RECOMPILE=0", "TOLVANE_FORCE_INTERP=0"}},
    {"overlays", kOverlays, {"TOLVANE_SELFHEAL_RECOMPILE=1", "TOLVANE_FORCE_INTERP=0"}},
    {"bridge", kBridge, {"TOLVANE_SELFHEAL_RECOMPILE=0", "TOLVANE_FORCE_INTERP=0"}},
    {"forced", kForced, {"TOLVANE_SELFHEAL_RECOMPILE=0", "TOLVANE_FORCE_INTERP=1"}},
};

struct PathRun {
    tolvane::platform::SpawnResult spawn;
    Result result{};
    std::vector<uint32_t> history;  // 512 words
    std::string state, picture;
};

uint32_t word_at(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

uint64_t field(const std::string& output, const std::string& name) {
    std::smatch m;
    return std::regex_search(output, m, std::regex("\\b" + name + "=([0-9]+)")) ? std::stoull(m[1]) : UINT64_MAX;
}

class SuiteCartridge : public ::testing::TestWithParam<Cartridge> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tolvane_suite_" + std::to_string(getpid()) + "_" + GetParam().name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        rom_ = tolvane_test::cartridge(GetParam().name);
        const std::string bytes = tolvane_test::file_text(rom_);
        rom_sha1_ = gba::sha1(bytes.data(), bytes.size()).hex();
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // A headless run with the cartridge's game.toml; the settings go over our environment.
    PathRun run(const fs::path& program, const std::string& tag, std::vector<std::string> settings) const {
        tolvane::platform::SpawnOptions o;
        o.capture_output = true;
        o.timeout_ms = 300000;
        o.cwd = dir_;
        settings.insert(settings.end(), {"TOLVANE_NO_DIALOG=1", "TOLVANE_HEAL_BACKEND=tcc",
                                         "TOLVANE_HEAL_CACHE=" + (dir_ / "cache").string()});
        o.environment = tolvane_test::environment_with(settings);
        const fs::path state = dir_ / (tag + ".state"), png = dir_ / (tag + ".png");
        PathRun r;
        r.spawn = tolvane::platform::spawn_process(
            {program.string(), "--no-window", "--frames", std::to_string(kFrames), "--rom", rom_.string(), "--rom-sha1",
             rom_sha1_, "--bios", tolvane_test::project_bios().string(), "--save-path", (dir_ / (tag + ".sav")).string(),
             "--state-dir", (dir_ / tag).string(), "--dump-state", state.string(), "--dump-png", png.string(),
             (rom_.parent_path() / "game.toml").string()},
            o);
        const std::string dumped = tolvane_test::file_text(state);
        if (r.spawn.exit_code == 0) read_results(dumped, &r);
        r.state = tolvane_test::comparable_state(dumped);
        r.picture = tolvane_test::file_text(png);
        return r;
    }

    // The result block and history of a state the program dumped at its end.
    void read_results(const std::string& bytes, PathRun* out) const {
        runtime_test::Machine m(GetParam().name);
        std::string err;
        uint64_t steps = 0, cycles = 0, frame = 0;
        tolvane::debug::SnapshotContext ctx;
        ctx.bus = m.bus;
        ctx.ppu = m.ppu;
        ctx.rom_sha1 = rom_sha1_.c_str();
        ctx.steps = &steps;
        ctx.cycles = &cycles;
        ctx.frame = &frame;
        ASSERT_TRUE(tolvane::debug::load_state_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), ctx, &err))
            << err;
        for (size_t i = 0; i < out->result.size(); ++i) out->result[i] = word_at(m.bus->ewram + SUITE_RESULT_OFFSET + 4 * i);
        for (uint32_t i = 0; i < 512; ++i) out->history.push_back(word_at(m.bus->ewram + SUITE_HISTORY_OFFSET + 4 * i));
    }

    // Overlay runs until a start finds nothing new to load and nothing is left compiling; each
    // miss waits for its compile.
    void fill_overlay_cache(const Path& p) const {
        std::vector<std::string> settings = p.settings;
        settings.push_back("TOLVANE_SYNC_OVERLAY_HEAL=1");
        uint64_t warm = UINT64_MAX;
        for (int i = 0; i < kFillRuns; ++i) {
            const PathRun fill = run(tolvane_test::program_path(), "fill", settings);
            ASSERT_EQ(fill.spawn.exit_code, 0) << fill.spawn.output;
            const uint64_t now = field(fill.spawn.output, "warm_loaded");
            if (now == warm && field(fill.spawn.output, "inflight") == 0) return;
            warm = now;
        }
    }

    fs::path dir_, rom_;
    std::string rom_sha1_;
};

// The translated program: native code ran most of the work and, where the module covers the
// cartridge's code in ROM and in IWRAM, the only code it interprets is the BIOS's (the
// interrupt entry and return), which it was not built with.
void expect_translated_ran_natively(const Cartridge& c, const PathRun& translated, const PathRun& bridge) {
    const std::string& out = translated.spawn.output;
    EXPECT_NE(out.find("cpu_backend=static-recompiled"), std::string::npos) << out;
    EXPECT_LT(field(out, "interpreted_insns") * 4, field(bridge.spawn.output, "interpreted_insns"))
        << "the module's functions ran most of the work";
    if (!c.module_covers_rom) return;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("bridged 0x");
        if (at == std::string::npos) continue;
        EXPECT_LT(std::stoul(line.substr(at + 8, 10), nullptr, 16), 0x4000ul) << line;
    }
}

TEST_P(SuiteCartridge, EveryCpuPathReachesTheHostsChecksumsAndTheSameEnd) {
    const Cartridge& c = GetParam();
    const fs::path translated = fs::path(TOLVANE_PROGRAMS_DIR) / ("native_" + std::string(c.name)) / "GelvoBimBamQuarn";
    ASSERT_TRUE(fs::exists(translated)) << translated;

    std::vector<PathRun> runs;
    for (const Path& p : kPaths) {
        if (p.kind == kOverlays) fill_overlay_cache(p);
        runs.push_back(run(p.kind == kTranslated ? translated : tolvane_test::program_path(), p.tag, p.settings));
        const PathRun& r = runs.back();
        ASSERT_EQ(r.spawn.exit_code, 0) << p.tag << "\n" << r.spawn.output;
        EXPECT_EQ(r.result[0], c.magic) << p.tag;
        // The handler counts from the first vertical blank after the start-up, which draws the
        // cartridge's picture (a few frames).
        EXPECT_GE(r.result[3] + kStartupFrames, uint32_t(kFrames)) << p.tag << ": vertical blanks the handler saw";
        EXPECT_LE(r.result[3], uint32_t(kFrames)) << p.tag << ": vertical blanks the handler saw";
        EXPECT_EQ(r.result[3], runs[0].result[3]) << p.tag << ": vertical blanks the handler saw";
        // Rounds are done back to back: nothing was left for idle-loop elision to skip.
        EXPECT_EQ(r.spawn.output.find("[idle] elided"), std::string::npos) << p.tag << "\n" << r.spawn.output;
    }
    const PathRun& bridge = runs[kBridge];
    expect_translated_ran_natively(c, runs[kTranslated], bridge);
    const std::string& warm = runs[kOverlays].spawn.output;
    EXPECT_GT(field(warm, "warm_loaded"), 0u) << warm;
    EXPECT_LT(field(warm, "interpreted_insns"), field(bridge.spawn.output, "interpreted_insns")) << warm;

    // The same end on every path: machine state and picture.
    ASSERT_FALSE(bridge.state.empty());
    ASSERT_FALSE(bridge.picture.empty());
    for (const Path& p : kPaths) {
        EXPECT_TRUE(runs[p.kind].state == bridge.state) << p.tag << ": the final state differs; see " << dir_;
        EXPECT_TRUE(runs[p.kind].picture == bridge.picture) << p.tag << ": the last frame differs; see " << dir_;
    }

    // Frame by frame, over the frames every path reached.
    uint32_t frames = UINT32_MAX;
    for (const PathRun& r : runs) frames = std::min(frames, r.result[3]);
    const std::vector<uint32_t> host = c.host(bridge.result[1]);
    const std::vector<uint32_t>& want = bridge.history;
    ASSERT_EQ(want.size(), 512u);
    EXPECT_GT(want[2 * frames], 10u) << "rounds done by the last vertical blank";
    for (uint32_t n = 1; n <= frames; ++n) {
        const uint32_t rounds = want[2 * n], checksum = want[2 * n + 1];
        ASSERT_LE(rounds, bridge.result[1]);
        EXPECT_EQ(checksum, host[rounds]) << "the host's checksum for " << rounds << " rounds, at frame " << n;
        for (const Path& p : kPaths) {
            EXPECT_EQ(runs[p.kind].history[2 * n], rounds) << p.tag << ": rounds at frame " << n;
            EXPECT_EQ(runs[p.kind].history[2 * n + 1], checksum) << p.tag << ": checksum at frame " << n;
        }
    }
    EXPECT_EQ(bridge.result[2], host[bridge.result[1]]) << "the main loop's own pair";
}

INSTANTIATE_TEST_SUITE_P(Suite, SuiteCartridge, ::testing::ValuesIn(kSuite),
                         [](const ::testing::TestParamInfo<Cartridge>& i) { return std::string(i.param.name); });

} // namespace
