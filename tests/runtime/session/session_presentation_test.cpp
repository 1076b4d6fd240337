// What a headless session leaves at its end for the picture: the frame dumps at the size of
// the picture shown (the high-resolution frame when the game has it active), the
// high-resolution summary line, and the hooks a session clears when it starts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/sha1.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/session/run_options.h"
#include "probe_files.h"
#include "support/testdata.h"

namespace fs = std::filesystem;

namespace {

using probe_test::slurp;

// Reads the big-endian numbers of a PNG header. Each char passes through uint8_t first, since a
// signed char of 0x80 or more would otherwise smear ones over the higher bytes: 00 00 01 E0 gives
// 480. The caller makes sure that at + 3 lies inside the string.
uint32_t be32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}
// BMP counterpart, lowest byte first. The result is signed because a BMP height may be negative.
int32_t le32(const std::string& b, size_t at) {
    return int32_t(uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
                   uint32_t(uint8_t(b[at + 3])) << 24);
}

struct ProbeRun : probe_test::ProbeFiles {
    fs::path png, bmp;
    ProbeRun() : ProbeFiles("session_presentation") {
        png = dir / "last.png";
        bmp = dir / "last.bmp";
    }
    // Runs three headless frames that write both dumps into this fixture's folder, and returns
    // run_game's exit code. The extra arguments go last, and out receives everything the session
    // printed to stdout.
    int run(const tolvane::RunOptions& options, const std::vector<std::string>& extra, std::string* out) {
        std::vector<std::string> args = {(dir / "prog").string(), "--no-window", "--frames", "3", "--bios",
                                         bios.string(), "--rom", rom.string(), "--rom-sha1", sha,
                                         "--save", (dir / "probe.sav").string(), "--dump-png", png.string(),
                                         "--dump-bmp", bmp.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // These pointers aim into the strings of args, so args must not grow or change from here
        // until run_game returns. The closing null is not counted in the argument count.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::setenv("TOLVANE_SAVE_TYPE", "sram", 1);
        ::testing::internal::CaptureStdout();
        const int rc = tolvane::run_game(int(args.size()), argv.data(), options);
        *out = ::testing::internal::GetCapturedStdout();
        ::unsetenv("TOLVANE_SAVE_TYPE");
        return rc;
    }
};

bool every_affine_line(int, int) { return true; }

struct DumpCase {
    const char* name;
    const char* internal_resolution;  // null: not given
    uint32_t width, height;           // of both dumps
    const char* line;                 // the start of the summary line, null: none
};

class FrameDumps : public ::testing::TestWithParam<DumpCase> {};

TEST_P(FrameDumps, WrittenAtTheSizeOfThePictureShown) {
    const DumpCase& c = GetParam();
    ProbeRun run;
    tolvane::RunOptions options{};
    options.rom_sha1 = run.sha.c_str();
    options.hires_affine_filter = every_affine_line;
    std::vector<std::string> extra;
    if (c.internal_resolution) extra = {"--internal-resolution", c.internal_resolution};
    std::string out;
    ASSERT_EQ(run.run(options, extra, &out), 0) << out;

    const std::string png = slurp(run.png);
    // The size check comes first because the height field ends at byte 23.
    ASSERT_GT(png.size(), 24u);
    // An 8-byte signature and a 4-byte chunk length precede the type, which puts IHDR at 12, the
    // width at 16 and the height at 20.
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(png, 16), c.width);
    EXPECT_EQ(be32(png, 20), c.height);
    const std::string bmp = slurp(run.bmp);
    // 54 bytes are the 14-byte file header plus the 40-byte info header; width and height sit at
    // 18 and 22.
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(le32(bmp, 18), int32_t(c.width));
    // A negative height marks rows stored top to bottom, so only the magnitude is compared.
    EXPECT_EQ(std::abs(le32(bmp, 22)), int32_t(c.height));
    // A lower bound at three bytes per pixel, 115200 for 240x160; headers, row padding or a fourth
    // byte may add to it.
    EXPECT_GE(bmp.size(), size_t(c.width) * c.height * 3);

    const size_t at = out.find("presentation scale=");
    if (!c.line) {
        EXPECT_EQ(at, std::string::npos) << out;
        return;
    }
    ASSERT_NE(at, std::string::npos) << out;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    // Searching backwards from position 0 can match only there, which makes this a prefix test.
    EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
    unsigned scale = 0, w = 0, h = 0;
    unsigned long long complete = 0, lines = 0, samples = 0, presented = 0;
    // All seven conversions succeed only if the text between the fields matches too, so a renamed
    // or reordered field fails here.
    ASSERT_EQ(std::sscanf(line.c_str(),
                          "presentation scale=%u effective=%ux%u complete_frames=%llu affine_lines=%llu samples=%llu "
                          "hd_presented=%llu",
                          &scale, &w, &h, &complete, &lines, &samples, &presented),
              7)
        << line;
    EXPECT_GE(complete, 2u) << "a latch per complete frame";
    EXPECT_EQ(presented, 0u) << "headless: nothing presented";
    // The line comes before the final state lines.
    EXPECT_LT(at, out.find("final_pc="));
}

// The last argument names each case after its first field, so those names must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Resolutions, FrameDumps,
    ::testing::Values(DumpCase{"native", nullptr, 240, 160, nullptr},
                      DumpCase{"scale2", "2", 480, 320, "presentation scale=2 effective=480x320 "},
                      DumpCase{"scale3", "3", 720, 480, "presentation scale=3 effective=720x480 "}),
    [](const ::testing::TestParamInfo<DumpCase>& info) { return info.param.name; });

extern "C" int stale_override(uint32_t, uint32_t, uint32_t* out) {
    *out = 1;
    return 1;
}

// A compare-site override left by an earlier session is not carried into the next one.
TEST(SessionStart, ClearsTheCompareSiteOverride) {
    ProbeRun run;
    tolvane::RunOptions options{};
    options.rom_sha1 = run.sha.c_str();
    // Planted before the run, so a null pointer afterwards shows that the session itself cleared
    // it.
    g_runtime_thumb_alu_imm_override = stale_override;
    std::string out;
    ASSERT_EQ(run.run(options, {}, &out), 0) << out;
    EXPECT_EQ(g_runtime_thumb_alu_imm_override, nullptr);
}

} // namespace
