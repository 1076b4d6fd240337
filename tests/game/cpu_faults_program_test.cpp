// Guests that used to end, freeze or abort the program: each runs headless through the real
// program to its frame bound, in every CPU mode it can get stuck in and in each way the guest
// code can run (the interpreter bridge, forced interpretation, the classic loop).
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "program_helpers.h"
#include "runtime/session/snapshot.h"
#include "support/runtime_machine.h"

using program_test::has_line;
using program_test::Scratch;
namespace fs = std::filesystem;

namespace {

std::string field(const std::string& out, const std::string& key) {
    std::smatch m;
    if (std::regex_search(out, m, std::regex(key + "=([^ \n]*)"))) return m[1];
    return "";
}

fs::path fault_toml(const std::string& name) { return tolvane_test::cartridge("fault_" + name).parent_path() / "game.toml"; }

struct Mode {
    const char* name;
    std::vector<std::string> env;
};
const Mode kModes[] = {
    {"bridge", {}},
    {"forced interpretation", {"TOLVANE_FORCE_INTERP=1"}},
    {"classic loop", {"TOLVANE_PRESENT_IN_PLACE=0"}},
};

} // namespace

TEST(CpuFaultsProgram, EveryGuestEndsAtItsFrameBound) {
    Scratch s("cpu_faults");
    const char* guests[] = {
        "stuck_irq",     // an interrupt handler that never returns
        "stuck_svc",     // supervisor mode for ever
        "undefined",     // an undefined instruction (the BIOS then waits in UND mode)
        "bios_huffman",  // a Huffman tree without a reachable leaf
        "bios_affine",   // 2^31 - 1 affine entries in one call
        "bios_lz77",     // 16 MiB of LZ77 output, half a minute of console time
        "bios_rle",      // 16 MiB of run-length output into video RAM
        "bios_diff",     // 16 MiB of difference unfiltering
        "idle_wait",
    };
    for (const char* g : guests) {
        for (const Mode& m : kModes) {
            SCOPED_TRACE(std::string(g) + " / " + m.name);
            auto r = s.run({"--no-window", "--frames", "90", "--state-dir", s.dir.string(), fault_toml(g).string()}, {},
                           m.env);
            ASSERT_EQ(r.exit_code, 0) << r.output;
            EXPECT_EQ(field(r.output, "ppu_frames"), "90") << r.output;
        }
    }
}

namespace {

// Words of the state a run dumped, read back through a machine of the same cartridge.
uint32_t ewram_word(const fs::path& state, const std::string& cartridge, uint32_t addr) {
    runtime_test::Machine m(cartridge);
    std::vector<uint8_t> bytes;
    std::string err;
    EXPECT_TRUE(tolvane::platform::read_file(state, &bytes, 64u << 20, &err)) << err;
    const std::string sha1 = program_test::sha1_of_file(tolvane_test::cartridge(cartridge));
    uint64_t steps = 0, cycles = 0, frame = 0;
    tolvane::debug::SnapshotContext ctx;
    ctx.bus = m.bus;
    ctx.ppu = m.ppu;
    ctx.rom_sha1 = sha1.c_str();
    ctx.steps = &steps;
    ctx.cycles = &cycles;
    ctx.frame = &frame;
    EXPECT_TRUE(tolvane::debug::load_state_bytes(bytes.data(), bytes.size(), ctx, &err)) << err;
    const uint8_t* p = m.bus->ewram + (addr & 0x3FFFFu);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// Guests whose native code nests the host: calls 3,000 deep, interrupt handlers that nest as
// far as the CPU lets them, a loop whose back-edge is a computed jump (from the cartridge and
// from work RAM). Native code used to abort ("generated call-return stack overflow") or run
// out of host stack; now the call-return stack and the host stack are only caches of where
// native frames wait, and a transfer out of an overlay returns to the dispatcher. Each runs in
// the interpreter paths and natively, from overlays compiled on the way and from the warm
// cache the next run loads, and does its work to the frame bound.
TEST(CpuFaultsProgram, NestingGuestsRunNativelyToTheirFrameBound) {
    Scratch s("cpu_nesting");
    const fs::path cache = s.dir / "cache";
    const std::vector<std::string> overlays = {"TOLVANE_SELFHEAL_RECOMPILE=1", "TOLVANE_HEAL_CACHE=" + cache.string(),
                                               "TOLVANE_HEAL_BACKEND=tcc", "TOLVANE_SYNC_OVERLAY_HEAL=1",
                                               "TOLVANE_RAM_OVERLAY_HEAL=1"};
    const Mode runs[] = {
        {"bridge", {}},
        {"forced interpretation", {"TOLVANE_FORCE_INTERP=1"}},
        {"overlays compiled", overlays},
        {"overlays warm", overlays},
    };
    for (const char* g : {"deep_calls", "nested_irq", "computed_jump"}) {
        fs::remove_all(cache);
        for (const Mode& m : runs) {
            SCOPED_TRACE(std::string(g) + " / " + m.name);
            const fs::path state = s.dir / (std::string(g) + ".state");
            auto r = s.run({"--no-window", "--frames", "120", "--state-dir", s.dir.string(), "--dump-state",
                            state.string(), fault_toml(g).string()},
                           {}, m.env);
            ASSERT_EQ(r.exit_code, 0) << r.output;
            EXPECT_EQ(field(r.output, "ppu_frames"), "120") << r.output;
            EXPECT_GT(ewram_word(state, std::string("fault_") + g, 0x0203FF00u), 0u) << "no work was finished";
            if (std::string(m.name) == "overlays warm") {
                EXPECT_NE(field(r.output, "native_calls"), "0") << "the warm run ran native code\n" << r.output;
            }
        }
    }
}

// An interrupt that became pending inside a handler is taken as the handler's return lets it
// in, before the instruction returned to. Native code that returned from the interrupt counted
// the return's cycles before restoring the status, so the interrupt waited one instruction
// more: a timer interrupt came in one instruction late after every longer vertical blank
// handler, and with a warm overlay cache bench_arm ended on another frame.
TEST(CpuFaultsProgram, AnInterruptPendingAtTheReturnIsTakenThere) {
    Scratch s("cpu_irq_return");
    const fs::path cache = s.dir / "cache";
    const std::vector<std::string> overlays = {"TOLVANE_SELFHEAL_RECOMPILE=1", "TOLVANE_HEAL_CACHE=" + cache.string(),
                                               "TOLVANE_HEAL_BACKEND=tcc", "TOLVANE_SYNC_OVERLAY_HEAL=1"};
    const Mode runs[] = {
        {"bridge", {}},
        {"forced interpretation", {"TOLVANE_FORCE_INTERP=1"}},
        {"overlays compiled", overlays},
        {"overlays warm", overlays},
    };
    const std::string guest = "fault_irq_at_return";
    for (const Mode& m : runs) {
        SCOPED_TRACE(m.name);
        const fs::path state = s.dir / "irq_at_return.state";
        auto r = s.run({"--no-window", "--frames", "120", "--state-dir", s.dir.string(), "--dump-state", state.string(),
                        fault_toml("irq_at_return").string()},
                       {}, m.env);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_GT(ewram_word(state, guest, 0x0203FF00u), 100u) << "interrupts taken where the handler returned to";
        EXPECT_EQ(ewram_word(state, guest, 0x0203FF04u), 0u) << "interrupts taken later";
        if (std::string(m.name) == "overlays warm") {
            // Every instruction native, the BIOS's interrupt return among them.
            EXPECT_EQ(field(r.output, "interpreted_insns"), "0") << r.output;
        }
    }
}

// A guest that never halts and never waits used to end the session after 200,000,000 bridged
// instructions ("exceeded 200000000 instructions", exit 134).
TEST(CpuFaultsProgram, NeverHaltingGuestRuns15000Frames) {
#if defined(__SANITIZE_ADDRESS__)
    // Past the budget takes minutes under the sanitizers, beyond the program helper's limit;
    // the optimised build runs it.
    GTEST_SKIP() << "too long under the sanitizers";
#endif
    Scratch s("cpu_spin");
    auto r = s.run({"--no-window", "--frames", "15000", "--state-dir", s.dir.string(), fault_toml("spin_forever").string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(field(r.output, "ppu_frames"), "15000") << r.output;
    EXPECT_FALSE(has_line(r.output, "exceeded")) << r.output;
}

// The polling loop of bridged (and forced-interpreted) code is skipped like a translated one.
TEST(CpuFaultsProgram, IdleLoopsOfInterpretedCodeAreSkipped) {
    Scratch s("cpu_idle");
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        auto r = s.run({"--no-window", "--frames", "30", "--state-dir", s.dir.string(), fault_toml("idle_wait").string()},
                       {}, m.env);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_TRUE(has_line(r.output, "[idle] elided ")) << r.output;
    }
}

// Random cartridge bodies behind a valid header: whatever the bytes do (undefined
// instructions, mode changes, odd BIOS calls), the session reaches its frame bound.
TEST(CpuFaultsProgram, RandomBodiesRunToTheirFrameBound) {
    Scratch s("cpu_random");
    std::vector<uint8_t> header;
    ASSERT_TRUE(tolvane::platform::read_file(tolvane_test::cartridge("fault_spin_forever"), &header, 1 << 20));
    header.resize(0xC0);
    const fs::path bios = s.copy_in(tolvane_test::project_bios(), "bios.bin");
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::string rom(header.begin(), header.end());
        rom.resize(64 * 1024);
        for (size_t i = header.size(); i < rom.size(); ++i) rom[i] = char(rng());
        const fs::path path = s.write("random.gba", rom);
        auto r = s.run({"--no-window", "--frames", "60", "--state-dir", s.dir.string(), "--bios", bios.string(), "--rom",
                        path.string(), "--rom-sha1", program_test::sha1_of_file(path)});
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(field(r.output, "ppu_frames"), "60") << r.output;
    }
}

// The public nes.gba rewrites the instructions right ahead of the one running; with the CPU's
// two-deep opcode prefetch it reaches "All tests passed" through the program in its default
// mode, the same screen the passing arm.gba shows.
TEST(CpuFaultsProgram, NesCartridgePassesThroughTheProgram) {
    Scratch s("cpu_nes");
    const fs::path bios = tolvane_test::testdata_file("bios/replacement-bios.bin");
    std::string frames[2];
    const char* roms[2] = {"gba-tests/nes/nes.gba", "gba-tests/arm/arm.gba"};
    for (int i = 0; i < 2; ++i) {
        const fs::path rom = tolvane_test::testdata_file(roms[i]);
        const fs::path png = s.dir / ("frame" + std::to_string(i) + ".png");
        auto r = s.run({"--no-window", "--frames", "300", "--state-dir", s.dir.string(), "--bios", bios.string(), "--rom",
                        rom.string(), "--rom-sha1", program_test::sha1_of_file(rom), "--dump-png", png.string()});
        ASSERT_EQ(r.exit_code, 0) << r.output;
        frames[i] = program_test::read_text(png);
    }
    ASSERT_FALSE(frames[1].empty());
    EXPECT_TRUE(frames[0] == frames[1]) << "nes.gba does not show arm.gba's \"All tests passed\" screen";
}
