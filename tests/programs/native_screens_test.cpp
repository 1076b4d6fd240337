// Each program built with its cartridge's generated module against the reference interpreter
// (the plain program under TOLVANE_FORCE_INTERP=1): the same final screen, pixel for pixel,
// with the module's own functions doing the work.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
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

struct ProgramCase {
    const char* program;    // folder under programs/
    const char* cartridge;  // public: under the test data folder; project: a built cartridge name
    bool project;
    // The most the interpreter may still run, in percent of what it runs alone: the BIOS has no
    // module code, and nes.gba runs from video RAM, which no module covers.
    unsigned interpreted_percent;
};

// ctest names the case by this rather than by its bytes.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.program; }

struct Outcome {
    tolvane::platform::SpawnResult result;
    std::string picture;
    uint64_t interpreted = 0;
};

uint64_t field(const std::string& output, const char* name) {
    std::smatch m;
    const std::regex re(std::string(name) + "=([0-9]+)");
    return std::regex_search(output, m, re) ? std::stoull(m[1]) : UINT64_MAX;
}

Outcome run(const fs::path& program, const fs::path& rom, const fs::path& dir, const char* tag, bool interpret) {
    const fs::path png = dir / (std::string(tag) + ".png");
    const std::string sha1 = gba::sha1(tolvane_test::file_text(rom).data(), tolvane_test::file_text(rom).size()).hex();
    tolvane::platform::SpawnOptions o;
    o.capture_output = true;
    o.timeout_ms = 120000;
    o.cwd = dir;

    // The run's own settings first: the first entry of a name is the one a program reads.
    o.environment = {"TOLVANE_FORCE_INTERP=" + std::string(interpret ? "1" : "0"), "TOLVANE_SELFHEAL_RECOMPILE=0",
                     "TOLVANE_NO_DIALOG=1"};
    for (char** e = environ; *e; ++e) o.environment.push_back(*e);
    Outcome r;
    r.result = tolvane::platform::spawn_process(
        {program.string(), "--no-window", "--frames", "120", "--rom", rom.string(), "--rom-sha1", sha1, "--bios",
         tolvane_test::project_bios().string(), "--save-path", (dir / (std::string(tag) + ".sav")).string(),
         "--state-dir", dir.string(), "--dump-png", png.string()},
        o);
    r.picture = tolvane_test::file_text(png);
    r.interpreted = field(r.result.output, "interpreted_insns");
    return r;
}

class NativeProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(NativeProgram, ShowsTheInterpretersScreenFromItsOwnFunctions) {
    const ProgramCase& c = GetParam();
    const fs::path program = fs::path(TOLVANE_PROGRAMS_DIR) / c.program / "GelvoBimBamQuarn";
    ASSERT_TRUE(fs::exists(program)) << program;
    const fs::path rom = c.project ? tolvane_test::cartridge(c.cartridge) : tolvane_test::testdata_file(c.cartridge);
    const fs::path dir = fs::temp_directory_path() / ("tolvane_native_" + std::to_string(getpid()) + "_" + c.program);
    fs::remove_all(dir);
    fs::create_directories(dir);

    const Outcome native = run(program, rom, dir, "native", false);
    const Outcome interp = run(tolvane_test::program_path(), rom, dir, "interp", true);
    ASSERT_EQ(native.result.exit_code, 0) << native.result.output;
    ASSERT_EQ(interp.result.exit_code, 0) << interp.result.output;
    ASSERT_FALSE(interp.picture.empty());
    EXPECT_TRUE(native.picture == interp.picture) << "the final screens differ; see " << dir;
    EXPECT_NE(native.result.output.find("cpu_backend=static-recompiled"), std::string::npos);
    // The module ran the cartridge: the interpreter saw at most that part of what it ran alone.
    ASSERT_NE(interp.interpreted, UINT64_MAX) << interp.result.output;
    ASSERT_NE(native.interpreted, UINT64_MAX) << native.result.output;
    EXPECT_LE(native.interpreted * 100, interp.interpreted * c.interpreted_percent) << native.result.output;
    if (!HasFailure()) fs::remove_all(dir);
}

// The program given another image than its module was made from (one constant of the demo
// changed, its digest given to match): the module's code is not run over the new bytes; the
// program says so and runs the image interpreted, showing what the interpreter shows. Strict
// static mode, which allows no interpretation, refuses to run.
TEST(NativeProgramImage, AnotherImageRunsInterpretedAndSaysSo) {
    const fs::path program = fs::path(TOLVANE_PROGRAMS_DIR) / "native_demo" / "GelvoBimBamQuarn";
    ASSERT_TRUE(fs::exists(program)) << program;
    const fs::path dir = fs::temp_directory_path() / ("tolvane_native_image_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string image = tolvane_test::file_text(tolvane_test::cartridge("demo"));
    // The red of the demo's sprite palette is an instruction's immediate in main() ("movs r2,
    // #31"): translated code keeps the old value, the changed image holds a darker red.
    const std::string movs_red("\x1F\x22", 2);
    const std::size_t at = image.find(movs_red);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(image.find(movs_red, at + 1), std::string::npos);
    image[at] = '\x10';
    const fs::path rom = dir / "changed.gba";
    std::ofstream(rom, std::ios::binary) << image;

    const Outcome native = run(program, rom, dir, "native", false);
    const Outcome interp = run(tolvane_test::program_path(), rom, dir, "interp", true);
    ASSERT_EQ(native.result.exit_code, 0) << native.result.output;
    ASSERT_EQ(interp.result.exit_code, 0) << interp.result.output;
    const std::string sha1 = gba::sha1(image.data(), image.size()).hex();
    EXPECT_NE(native.result.output.find("[tolvane:runtime] the translated code of this program was made from the "
                                        "cartridge image with SHA-1 "),
              std::string::npos)
        << native.result.output;
    EXPECT_NE(native.result.output.find(", not from this one (" + sha1 + "): running it interpreted"), std::string::npos);
    EXPECT_NE(native.result.output.find("cpu_backend=interpreter (the translated code is for another cartridge image)"),
              std::string::npos);
    EXPECT_TRUE(native.picture == interp.picture) << "the module's code ran over the changed image; see " << dir;

    tolvane::platform::SpawnOptions o;
    o.capture_output = true;
    o.timeout_ms = 60000;
    o.cwd = dir;
    o.environment = {"TOLVANE_STRICT_STATIC=1", "TOLVANE_NO_DIALOG=1"};
    for (char** e = environ; *e; ++e) o.environment.push_back(*e);
    const auto strict = tolvane::platform::spawn_process(
        {program.string(), "--no-window", "--frames", "1", "--rom", rom.string(), "--rom-sha1", sha1, "--bios",
         tolvane_test::project_bios().string(), "--state-dir", dir.string()},
        o);
    EXPECT_EQ(strict.exit_code, 1) << strict.output;
    EXPECT_NE(strict.output.find("force_interp=REJECTED"), std::string::npos) << strict.output;
    if (!HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cartridges, NativeProgram,
    ::testing::Values(ProgramCase{"native_arm", "gba-tests/arm/arm.gba", false, 10},
                      ProgramCase{"native_thumb", "gba-tests/thumb/thumb.gba", false, 10},
                      ProgramCase{"native_memory", "gba-tests/memory/memory.gba", false, 10},
                      ProgramCase{"native_nes", "gba-tests/nes/nes.gba", false, 101},
                      ProgramCase{"native_bios", "gba-tests/bios/bios.gba", false, 10},
                      ProgramCase{"native_unsafe", "gba-tests/unsafe/unsafe.gba", false, 10},
                      ProgramCase{"native_demo", "demo", true, 50},
                      ProgramCase{"native_runtime_calls", "runtime_calls", true, 50},
                      ProgramCase{"native_module_basic", "module_basic", true, 50}),
    [](const auto& info) { return std::string(info.param.program); });

} // namespace
