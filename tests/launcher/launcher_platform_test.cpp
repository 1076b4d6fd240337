// The launcher platform layer without a display: fitting a requested window to a display,
// the final placement, the forcing variables, the colour key, image decoding limits and the
// boot-timing lines.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "launcher/model/launcher_settings.h"
#include "fixture.h"
#include "launcher/shell/launcher_platform.h"
#include "launcher/shell/launcher_platform_internal.h"

using namespace tolvane::launcher;

namespace fs = std::filesystem;
using namespace launcher_platform;

// Checks the arithmetic and parsing beneath the launcher window without opening one, mostly by
// running tables of inputs through pure functions. Tests of forcing variables renew the settings
// snapshot after each change, because the functions read that and not the environment. The image
// test writes small files into a temporary folder and decodes them. The boot timing test needs a
// new process for each case, so it forks, runs this same program again with one disabled test
// selected, and reads the child's standard error through a pipe.
TEST(LauncherWindowFit, RequestedSizeOnUsableAreas) {
    struct Case {
        int w, h, uw, uh;
        int want_w, want_h;
    };
    // The results follow from 64 pixels kept free in each direction and one scale for both sides.
    // For 1366x728 the room is 1302x664, the height decides, and 1100 * 664 / 880 gives 830. For
    // 1024x700 the same sum gives 795, which the width floor raises to 820. For 900x1000 the width
    // decides, and the height of 668.8 is cut to 668.
    const Case cases[] = {
        {1100, 880, 1366, 728, 830, 664},   // no floor applies
        {1100, 880, 1024, 700, 820, 636},   // the width floor gives 820, the height stays
        {1100, 880, 1920, 1080, 1100, 880}, // fits
        {1100, 880, 60, 60, 1100, 880},     // nothing usable: kept
        {1100, 880, 900, 1000, 836, 668},   // width-bound: floored width caps at the room
        {1100, 880, 1300, 620, 820, 556},   // height below 600 with less room: not floored
        {2000, 400, 1366, 768, 1302, 600},  // the height floor
    };
    for (const Case& c : cases) {
        const Size s = fit_requested_size(c.w, c.h, c.uw, c.uh);
        EXPECT_EQ(s.w, c.want_w) << c.uw << "x" << c.uh;
        EXPECT_EQ(s.h, c.want_h) << c.uw << "x" << c.uh;
    }
}

TEST(LauncherWindowFit, FinalPlacementCentresOrMaximises) {
    struct Case {
        int want_w, want_h, room_w, room_h;
        // The borders come in the order top, left, bottom, right, which differs from the x, y
        // order of the area before them.
        int ux, uy, uw, uh, top, left, bottom, right;
        Placement want;
    };
    // The frame is centred, borders included, and the position returned is that of the content
    // inside it. In the third case the outer width is 804, so x is 100 + (1920 - 804) / 2 + 2 =
    // 660, and y is 50 + (1080 - 632) / 2 + 30 = 304. In the second case a height of 880 exceeds
    // the room of 696, so it is cut to 696 and the window is to be maximised.
    const Case cases[] = {
        {1100, 880, 1888, 1048, 0, 0, 1920, 1080, 0, 0, 0, 0, {410, 100, 1100, 880, false}},
        {1100, 880, 1334, 696, 0, 0, 1366, 728, 0, 0, 0, 0, {133, 16, 1100, 696, true}},
        {800, 600, 1800, 1000, 100, 50, 1920, 1080, 30, 2, 2, 2, {660, 304, 800, 600, false}},
        {800, 600, 0, 0, 0, 0, 10, 10, 30, 2, 2, 2, {2, 30, 800, 600, false}}, // no room: as wanted, never past the edge
    };
    for (const Case& c : cases) {
        const Placement p = place_window(c.want_w, c.want_h, c.room_w, c.room_h, c.ux, c.uy, c.uw, c.uh, c.top, c.left,
                                         c.bottom, c.right);
        EXPECT_EQ(p.x, c.want.x) << c.want_w;
        EXPECT_EQ(p.y, c.want.y) << c.want_w;
        EXPECT_EQ(p.w, c.want.w) << c.want_w;
        EXPECT_EQ(p.h, c.want.h) << c.want_w;
        EXPECT_EQ(p.maximise, c.want.maximise) << c.want_w;
    }
}

TEST(LauncherWindowFit, ForcingVariables) {
    struct ScaleCase {
        const char* value;
        bool taken;
        float want;
    };
    // The upper limit of 4 is accepted, while 1 is refused like text that is no number. A trailing
    // blank is tolerated, a trailing letter is not.
    const ScaleCase scales[] = {{"4", true, 4.0f}, {"1.5", true, 1.5f}, {"2 ", true, 2.0f}, {"4.01", false, 0},
                                {"1", false, 0},   {"abc", false, 0},   {"", false, 0},     {"2x", false, 0}};
    for (const ScaleCase& c : scales) {
        setenv("LNG_FORCE_SCALE", c.value, 1);
        // Without a new snapshot, forced_scale would still see the value of the previous case.
        tolvane::launcher_use_settings(tolvane::platform::read_settings());
        float v = 0;
        EXPECT_EQ(forced_scale(&v), c.taken) << c.value;
        if (c.taken) {
            EXPECT_FLOAT_EQ(v, c.want) << c.value;
        }
    }
    // Leaves neither the variable nor a snapshot that holds it for the tests that follow in this
    // process.
    unsetenv("LNG_FORCE_SCALE");
    tolvane::launcher_use_settings(tolvane::platform::read_settings());
    struct BoundsCase {
        const char* value;
        bool taken;
        int w, h;
    };
    // Both sides must be present and positive. One bad side refuses the whole value, so "0x900"
    // does not yield a height alone.
    const BoundsCase bounds[] = {{"1366x728", true, 1366, 728}, {"0x900", false, 0, 0}, {"1366", false, 0, 0},
                                 {"-5x10", false, 0, 0},        {"800x600", true, 800, 600}};
    for (const BoundsCase& c : bounds) {
        setenv("LNG_FORCE_USABLE_BOUNDS", c.value, 1);
        tolvane::launcher_use_settings(tolvane::platform::read_settings());
        int w = 0, h = 0;
        EXPECT_EQ(forced_usable_bounds(&w, &h), c.taken) << c.value;
        if (c.taken) {
            EXPECT_EQ(w, c.w) << c.value;
            EXPECT_EQ(h, c.h) << c.value;
        }
    }
    unsetenv("LNG_FORCE_USABLE_BOUNDS");
    tolvane::launcher_use_settings(tolvane::platform::read_settings());
}

TEST(LauncherImages, ColourKeyClearsPixelsNearTheTopLeftColour) {
    struct Case {
        int tolerance;
        std::vector<uint8_t> alphas;
    };
    // Pixels: the key (10,20,30), an exact copy, one channel off by 5, one by 24, one far.
    const uint8_t rgb[5][3] = {{10, 20, 30}, {10, 20, 30}, {15, 20, 30}, {10, 44, 30}, {200, 20, 30}};
    // The tolerance is inclusive. With 5, the pixel whose red is 15 against the key's 10 is
    // cleared, and with 24 so is the one whose green is 44 against 20. The last pixel is 190 away
    // and stays opaque throughout.
    const Case cases[] = {{0, {0, 0, 255, 255, 255}}, {5, {0, 0, 0, 255, 255}}, {24, {0, 0, 0, 0, 255}}};
    for (const Case& c : cases) {
        std::vector<unsigned char> px;
        // Every pixel starts opaque, so an alpha of 0 afterwards can only come from the key.
        for (const auto& p : rgb) px.insert(px.end(), {p[0], p[1], p[2], 255});
        // The key colour is not passed in: it is taken from the first pixel, which therefore
        // clears itself even at tolerance 0.
        apply_colour_key(px.data(), 5, 1, c.tolerance);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(px[size_t(i) * 4 + 3], c.alphas[size_t(i)]) << c.tolerance << " pixel " << i;
    }
}

TEST_F(LauncherTempDir, ImagesDecodeOnlyWithinTheLimits) {
    // A real 3 x 2 PNG decodes to RGBA.
    const unsigned char rgb[18] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The last argument is the length of a row in bytes, three pixels of three bytes. The test
    // stops here if writing fails, since the decode below needs the file.
    ASSERT_NE(stbi_write_png((dir / "small.png").string().c_str(), 3, 2, 3, rgb, 9), 0);
    int w = 0, h = 0;
    unsigned char* px = launcher_image_load_rgba((dir / "small.png").string().c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // Pixel 4 is the middle of the second row, with source bytes 4, 5, 6, so its green is 5. The
    // source has no alpha, and the decoder fills in 255.
    EXPECT_EQ(px[4 * 4 + 1], 5);
    EXPECT_EQ(px[4 * 4 + 3], 255);
    launcher_image_free(px);

    // A header announcing 5000 x 4000 is refused before any decoding.
    const unsigned char big[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                 0, 0, 0x13, 0x88, 0, 0, 0x0F, 0xA0, 8, 2, 0, 0, 0, 0, 0, 0, 0};
    std::ofstream(dir / "big.png", std::ios::binary).write(reinterpret_cast<const char*>(big), sizeof big);
    // Nonzero starting values show that a refused image sets both sizes to 0 instead of leaving
    // them as they were.
    w = h = 7;
    EXPECT_EQ(launcher_image_load_rgba((dir / "big.png").string().c_str(), &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    std::ofstream(dir / "junk.tga") << "not an image";
    // The size pointers may be null when the caller does not need them.
    EXPECT_EQ(launcher_image_load_rgba((dir / "junk.tga").string().c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(launcher_image_load_rgba("", nullptr, nullptr), nullptr);
    EXPECT_EQ(launcher_image_load_rgba(nullptr, nullptr, nullptr), nullptr);
    launcher_image_free(nullptr);
    LauncherTexture t{5, 3, 3};
    launcher_texture_free(nullptr);
    // A texture with all fields zero may be freed just like a null pointer, so callers need not
    // check whether one was ever loaded.
    LauncherTexture none{};
    launcher_texture_free(&none);
    EXPECT_EQ(t.id, 5u);
}

namespace {

// Runs this test program's Child case with the given environment and returns what it printed
// on standard error: the timing decision is taken once a process.
std::string child_timing_output(const std::vector<std::pair<const char*, const char*>>& env) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        // The child inherits the parent's environment. Both switches are removed first, so that
        // one set in the calling shell cannot decide a case.
        unsetenv("PSX_LAUNCHER_BOOT_TIMING");
        unsetenv("LNG_BOOT_TIMING");
        for (const auto& [k, v] : env) setenv(k, v, 1);
        setenv("TOLVANE_TIMING_CHILD", "1", 1);
        // Standard error goes into the pipe, and standard output is discarded below so that the
        // child's test report does not mix with the parent's.
        dup2(fds[1], 2);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        close(fds[0]);
        const std::string self = ::testing::internal::GetArgvs()[0];
        // The child test is marked disabled to keep it out of normal runs, so it needs the extra
        // flag as well as the filter.
        execl(self.c_str(), self.c_str(), "--gtest_also_run_disabled_tests", "--gtest_filter=LauncherBootTiming.DISABLED_Child",
              static_cast<char*>(nullptr));
        // Reached only when the program could not be started. Leaving through _exit skips the exit
        // handlers and the output buffers copied from the parent, which would otherwise run or
        // print twice.
        _exit(127);
    }
    // The parent must give up its copy of the write end, or the read loop would wait for ever
    // after the child has ended.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    // Collects the child so that it does not remain as a zombie. This comes after the reading,
    // because a child with more output than the pipe holds could not finish before it was drained.
    waitpid(pid, nullptr, 0);
    return out;
}

} // namespace

TEST(LauncherBootTiming, OnlyWhenAskedAndWithStepTotalAndLabel) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        bool on;
    };
    // The PSX variable decides when it has text: "0" turns timing off even though the other
    // variable asks for it. When it is empty, the other one decides. A value that starts with 0,
    // such as "0x", counts as off.
    const Case cases[] = {
        {{}, false},
        {{{"LNG_BOOT_TIMING", "1"}}, true},
        {{{"PSX_LAUNCHER_BOOT_TIMING", "yes"}}, true},
        {{{"PSX_LAUNCHER_BOOT_TIMING", "0"}, {"LNG_BOOT_TIMING", "1"}}, false},
        {{{"PSX_LAUNCHER_BOOT_TIMING", ""}, {"LNG_BOOT_TIMING", "1"}}, true},
        {{{"LNG_BOOT_TIMING", "0x"}}, false},
    };
    for (const Case& c : cases) {
        const std::string out = child_timing_output(c.env);
        if (!c.on) {
            EXPECT_EQ(out.find("[boot-timing]"), std::string::npos) << out;
            continue;
        }
        // The first mark starts the clock, so its step and total are both exactly 0.0 and the line
        // can be compared whole. The second line's times vary, so only its end is checked.
        EXPECT_NE(out.find("[boot-timing] +    0.0 ms  total     0.0 ms  zui:one\n"), std::string::npos) << out;
        EXPECT_NE(out.find(" ms  ?\n"), std::string::npos) << out << ": an empty label prints ?";
    }
}

// Run only as the child of the case above.
TEST(LauncherBootTiming, DISABLED_Child) {
    // A program of its own: the switches reach the launcher as the program entry hands them over.
    tolvane::launcher_use_settings(tolvane::platform::read_settings());
    // The order matters to the parent, which expects the named label on the line with zero times.
    launcher_boot_timing_mark("zui:one");
    launcher_boot_timing_mark("");
}
