// Headless frame dumps of public test cartridges against reference pictures that were looked
// at and committed (tests/game/reference). The CPU test cartridges show their result screen.
#include "common/sha1.h"
#include "platform/platform.h"
#include "support/testdata.h"

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

// A missing file leaves the sizes at 0 and the pixels empty, so the caller must check them before
// it compares.
Picture load_png(const fs::path& p) {
    Picture pic;
    int n = 0;
    // Asking for 3 channels gives RGB whatever the PNG stores, so both pictures have the same
    // layout; n receives the file's own channel count.
    std::unique_ptr<stbi_uc, void (*)(void*)> data(stbi_load(p.c_str(), &pic.w, &pic.h, &n, 3), stbi_image_free);
    if (data) pic.rgb.assign(data.get(), data.get() + size_t(pic.w) * size_t(pic.h) * 3);
    return pic;
}

std::string sha1_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return gba::sha1(bytes.data(), bytes.size()).hex();
}

// The reference name also becomes part of the scratch folder's name and, up to its dot, the test's
// name, so it must be unique among the cases.
struct FrameCase {
    const char* rom;
    const char* reference;
};

class ReferenceFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ReferenceFrames, DumpMatchesTheReferencePixelForPixel) {
    const FrameCase& c = GetParam();
    const fs::path rom = tolvane_test::testdata_file(c.rom);
    const fs::path ref = tolvane_test::source_dir() / "tests/game/reference" / c.reference;
    // Process id and reference name keep test processes running at the same time out of each
    // other's folder.
    const fs::path dir = fs::temp_directory_path() / ("tolvane_ref_" + std::to_string(getpid()) + "_" + c.reference);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path out = dir / "frame.png";
    auto r = tolvane::platform::spawn_process(
        {tolvane_test::program_path().string(), "--no-window", "--frames", "30", "--rom", rom.string(), "--rom-sha1",
         sha1_of(rom), "--bios", tolvane_test::project_bios().string(), "--save-path", (dir / "x.sav").string(),
         "--dump-png", out.string()},
        120000, true, dir);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    Picture got = load_png(out), want = load_png(ref);
    // These checks come before the pixel loop because it indexes both buffers with one offset:
    // equal width and height make them equally long.
    ASSERT_EQ(want.w, 240) << "reference missing: " << ref;
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    // The first mismatch is kept as a pixel index, not a byte offset: byte 723 is pixel 241,
    // reported as 1,1 in a picture 240 wide.
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < got.rgb.size(); i += 3)
        if (got.rgb[i] != want.rgb[i] || got.rgb[i + 1] != want.rgb[i + 1] || got.rgb[i + 2] != want.rgb[i + 2])
            if (differing++ == 0) first = i / 3;
    EXPECT_EQ(differing, 0u) << "first differing pixel at " << first % 240 << "," << first / 240;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cartridges, ReferenceFrames,
                         ::testing::Values(FrameCase{"gba-tests/ppu/hello.gba", "hello.png"},
                                           FrameCase{"gba-tests/ppu/shades.gba", "shades.png"},
                                           FrameCase{"gba-tests/ppu/stripes.gba", "stripes.png"},
                                           FrameCase{"gba-tests/arm/arm.gba", "arm.png"},
                                           FrameCase{"gba-tests/thumb/thumb.gba", "thumb.png"},
                                           FrameCase{"gba-tests/memory/memory.gba", "memory.png"},
                                           FrameCase{"gba-tests/save/none.gba", "none.png"}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "hello.png" is cut to "hello".
                             std::string n = info.param.reference;
                             return n.substr(0, n.find('.'));
                         });

} // namespace
