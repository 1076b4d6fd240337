// The never-idle cartridge through the program on each CPU path: the translated program, the
// interpreter bridge and forced interpretation. Its vertical-blank handler records, frame by
// frame, how many rounds of work were done and their checksum; every path must record the same
// at every frame, and each checksum must be the one its work computes on the host for as many
// rounds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../cartridges/never_idle/work.h"
#include "gba/sha1.h"
#include "platform/platform.h"
#include "runtime/session/snapshot.h"
#include "support/runtime_machine.h"
#include "support/testdata.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// EWRAM offsets of the cartridge's result block and of its history: the rounds and checksum
// each vertical blank found, two words by the blank's number modulo 256.
constexpr uint32_t kResultOffset = 0x3FF00;
constexpr uint32_t kHistoryOffset = 0x3F000;
constexpr uint32_t kMagic = 0x4C44494Eu;
constexpr int kFrames = 120;

// The result block: magic, rounds and checksum now, then the last vertical blank's number,
// rounds and checksum.
using Result = std::array<uint32_t, 6>;

struct PathRun {
    tolvane::platform::SpawnResult spawn;
    Result result{};
    std::vector<uint32_t> history;  // 512 words
    std::string picture;
};

uint32_t word_at(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::string read_all(const fs::path& p) {
    std::vector<uint8_t> bytes;
    tolvane::platform::read_file(p, &bytes, 64u << 20);
    return std::string(bytes.begin(), bytes.end());
}

uint64_t field(const std::string& output, const std::string& name) {
    const size_t at = output.find(name + "=");
    return at == std::string::npos ? UINT64_MAX : std::stoull(output.substr(at + name.size() + 1));
}

// The result block and history of a state the program dumped at its end.
void read_results(const fs::path& state, const std::string& rom_sha1, PathRun* out) {
    runtime_test::Machine m("never_idle");
    std::vector<uint8_t> bytes;
    std::string err;
    EXPECT_TRUE(tolvane::platform::read_file(state, &bytes, 64u << 20, &err)) << err;
    uint64_t steps = 0, cycles = 0, frame = 0;
    tolvane::debug::SnapshotContext ctx;
    ctx.bus = m.bus;
    ctx.ppu = m.ppu;
    ctx.rom_sha1 = rom_sha1.c_str();
    ctx.steps = &steps;
    ctx.cycles = &cycles;
    ctx.frame = &frame;
    ASSERT_TRUE(tolvane::debug::load_state_bytes(bytes.data(), bytes.size(), ctx, &err)) << err;
    for (size_t i = 0; i < out->result.size(); ++i) out->result[i] = word_at(m.bus->ewram + kResultOffset + 4 * i);
    for (uint32_t i = 0; i < 512; ++i) out->history.push_back(word_at(m.bus->ewram + kHistoryOffset + 4 * i));
}

PathRun run(const fs::path& program, const fs::path& dir, const std::string& tag, std::vector<std::string> env) {
    const fs::path rom = tolvane_test::cartridge("never_idle");
    const std::string bytes = read_all(rom);
    const std::string sha1 = gba::sha1(bytes.data(), bytes.size()).hex();
    tolvane::platform::SpawnOptions o;
    o.capture_output = true;
    o.timeout_ms = 120000;
    o.cwd = dir;
    // The run's own settings first: the first entry of a name is the one a program reads.
    env.insert(env.end(), {"TOLVANE_SELFHEAL_RECOMPILE=0", "TOLVANE_NO_DIALOG=1"});
    o.environment = env;
    for (char** e = environ; *e; ++e) o.environment.push_back(*e);
    const fs::path state = dir / (tag + ".state"), png = dir / (tag + ".png");
    PathRun r;
    r.spawn = tolvane::platform::spawn_process(
        {program.string(), "--no-window", "--frames", std::to_string(kFrames), "--rom", rom.string(), "--rom-sha1",
         sha1, "--bios", tolvane_test::project_bios().string(), "--save-path", (dir / (tag + ".sav")).string(),
         "--state-dir", dir.string(), "--dump-state", state.string(), "--dump-png", png.string()},
        o);
    if (r.spawn.exit_code == 0) read_results(state, sha1, &r);
    r.picture = read_all(png);
    return r;
}

// The checksums the cartridge's main loop keeps after 0, 1, ... `rounds` rounds, computed on
// the host.
std::vector<uint32_t> host_checksums(uint32_t rounds) {
    std::vector<uint16_t> vram(WORK_VRAM_HALFWORDS), oam(WORK_OAM_HALFWORDS), palette(WORK_PALETTE_HALFWORDS);
    const WorkMemory memory = {vram.data(), oam.data(), palette.data()};
    work_init(&memory);
    std::vector<uint32_t> totals{0};
    for (uint32_t r = 0; r < rounds; ++r) totals.push_back(work_mix(totals.back(), work_round(r)));
    return totals;
}

TEST(NeverIdleCartridge, EveryCpuPathReachesTheHostsChecksumAtTheSameFrame) {
    const fs::path dir = fs::temp_directory_path() / ("tolvane_never_idle_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path translated = fs::path(TOLVANE_PROGRAMS_DIR) / "native_never_idle" / "GelvoBimBamQuarn";
    ASSERT_TRUE(fs::exists(translated)) << translated;

    struct Path {
        const char* tag;
        fs::path program;
        std::vector<std::string> env;
    };
    const Path paths[] = {{"translated", translated, {"TOLVANE_FORCE_INTERP=0"}},
                          {"bridge", tolvane_test::program_path(), {"TOLVANE_FORCE_INTERP=0"}},
                          {"forced", tolvane_test::program_path(), {"TOLVANE_FORCE_INTERP=1"}}};
    std::vector<PathRun> runs;
    for (const Path& p : paths) {
        runs.push_back(run(p.program, dir, p.tag, p.env));
        const PathRun& r = runs.back();
        ASSERT_EQ(r.spawn.exit_code, 0) << p.tag << "\n" << r.spawn.output;
        EXPECT_EQ(r.result[0], kMagic) << p.tag;
        // The handler counts from the first vertical blank after start-up; a path stops at the
        // frame bound or at the next vertical blank.
        EXPECT_GE(r.result[3] + 2, uint32_t(kFrames)) << p.tag << ": vertical blanks the handler saw";
        EXPECT_LE(r.result[3], uint32_t(kFrames)) << p.tag << ": vertical blanks the handler saw";
        // Rounds are done back to back: nothing was left for idle-loop elision to skip.
        EXPECT_EQ(r.spawn.output.find("[idle] elided"), std::string::npos) << p.tag << "\n" << r.spawn.output;
    }
    EXPECT_NE(runs[0].spawn.output.find("cpu_backend=static-recompiled"), std::string::npos) << runs[0].spawn.output;
    EXPECT_LT(field(runs[0].spawn.output, "interpreted_insns"), field(runs[1].spawn.output, "interpreted_insns"))
        << "the module's functions ran part of the work";
    // The module covers the cartridge's code in ROM and in IWRAM: the only code it interprets
    // is the BIOS's (the interrupt entry and return), which it was not built with.
    std::istringstream lines(runs[0].spawn.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("bridged 0x");
        if (at == std::string::npos) continue;
        EXPECT_LT(std::stoul(line.substr(at + 8, 10), nullptr, 16), 0x4000ul) << line;
    }

    // Frame by frame, over the frames every path reached.
    uint32_t frames = UINT32_MAX;
    for (const PathRun& r : runs) frames = std::min(frames, r.result[3]);
    const std::vector<uint32_t> host = host_checksums(runs[1].result[1]);
    const std::vector<uint32_t>& want = runs[1].history;
    ASSERT_EQ(want.size(), 512u);
    EXPECT_GT(want[2 * frames], 10u) << "rounds done by the last vertical blank";
    for (uint32_t n = 1; n <= frames; ++n) {
        const uint32_t rounds = want[2 * n], checksum = want[2 * n + 1];
        ASSERT_LE(rounds, runs[1].result[1]);
        EXPECT_EQ(checksum, host[rounds]) << "the host's checksum for " << rounds << " rounds, at frame " << n;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].history[2 * n], rounds) << paths[i].tag << ": rounds at frame " << n;
            EXPECT_EQ(runs[i].history[2 * n + 1], checksum) << paths[i].tag << ": checksum at frame " << n;
        }
    }
    EXPECT_EQ(runs[1].result[2], host[runs[1].result[1]]) << "the main loop's own pair";
    // The translated program and the bridge stop at the same point, so they show the same frame.
    EXPECT_FALSE(runs[1].picture.empty());
    EXPECT_TRUE(runs[0].picture == runs[1].picture) << "the last frames differ; see " << dir;
    if (!HasFailure()) fs::remove_all(dir);
}

} // namespace
