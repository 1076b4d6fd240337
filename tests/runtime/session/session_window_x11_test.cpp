// The window session in a real X window on a private Xvfb server: a screenshot of the window
// shows the picture scaled, letterboxed and colour-corrected, and a key bound in keybinds.ini
// moves the sprite.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "runtime/host/color_lut.h"
#include "session_window_fixture.h"
#include "support/x11_session.h"

// The X server, its client libraries and the GL driver keep allocations past exit that the leak
// checker cannot attribute; this binary only runs the X session.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using namespace tolvane;
using namespace window_session_test;
using namespace x11_test;

namespace {

std::array<uint8_t, 3> corrected(runtime::ScreenKind kind, int r5, int g5, int b5) {
    const runtime::ColorLut lut(runtime::ColorSettings{kind, -1.0, 0}, runtime::UploadPixelOrder::rgb24);
    const uint8_t in[3] = {uint8_t(r5 << 3 | r5 >> 2), uint8_t(g5 << 3 | g5 >> 2), uint8_t(b5 << 3 | b5 >> 2)};
    std::array<uint8_t, 3> out{};
    lut.map_rgb888(in, out.data(), 1, 1);
    return out;
}

::testing::AssertionResult colour_near(const uint8_t* got, std::array<uint8_t, 3> want, const char* what) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(got[i]) - int(want[i])) > 2)
            return ::testing::AssertionFailure() << what << ": got " << int(got[0]) << "," << int(got[1]) << ","
                                                 << int(got[2]) << " want " << int(want[0]) << "," << int(want[1])
                                                 << "," << int(want[2]);
    return ::testing::AssertionSuccess();
}

} // namespace

// In a real X window: the picture scaled 2x, letterboxed after a resize with the frame clear
// colour in the bars, colour-corrected for the chosen screen kind; a key bound in keybinds.ini
// moves the sprite.
TEST(WindowSessionX11, ScreenshotShowsTheCorrectedPictureAndKeysMoveTheSprite) {
    XServer x;
    if (!x.ready()) GTEST_SKIP() << x.why();
    use_x11_drivers(x.name());
    XInput input(x.name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";

    DemoSession s("x11");
    s.write("keybinds.ini", "[player1]\nright = D\n");
    s.args.screen = "backlit";
    s.args.frames = 110;
    const fs::path shot_path = s.dir / "shot.xwd";
    Screenshot shot;
    std::string shot_error = "no screenshot taken";
    int wx = 0, wy = 0, x_before = -1, x_held = -1;
    s.ctx.frame_observer = [&](HostWindow& w, EventPumpContext&, uint64_t) {
        const int n = s.counters.frames_presented;
        SDL_Window* win = w.state()->window;
        if (n == 2) SDL_SetWindowSize(win, 640, 320);
        if (n == 30) {
            SDL_GetWindowPosition(win, &wx, &wy);
            const auto r = platform::spawn_process({"xwd", "-root", "-silent", "-display", x.name(), "-out", shot_path.string()},
                                                   20000, true);
            if (!r.started || r.exit_code != 0) shot_error = "xwd failed: " + r.output;
            else if (read_xwd(shot_path, &shot, &shot_error)) shot_error.clear();
            input.move(wx + 320, wy + 160);
            SDL_RaiseWindow(win);
        }
        if (n == 40) {
            x_before = s.sprite_x();
            input.key(0x64 /* d */, true);
        }
        if (n == 80) {
            x_held = s.sprite_x();
            input.key(0x64, false);
        }
    };
    ASSERT_EQ(run_window_session_now(s.ctx), 0);
    ASSERT_TRUE(shot_error.empty()) << shot_error;
    ASSERT_GE(shot.w, wx + 640);
    ASSERT_GE(shot.h, wy + 320);

    const auto kind = runtime::ScreenKind::backlit;
    auto px = [&](int gx, int gy) { return shot.at(wx + 80 + 2 * gx + 1, wy + 2 * gy + 1); };
    // Bars left and right of the 480 x 320 picture carry the clear colour.
    EXPECT_TRUE(colour_near(shot.at(wx + 40, wy + 160), {7, 11, 20}, "left bar"));
    EXPECT_TRUE(colour_near(shot.at(wx + 600, wy + 160), {7, 11, 20}, "right bar"));
    // The checkerboard of 32-pixel squares (clear of the boot counter in the top rows).
    EXPECT_TRUE(colour_near(px(40, 40), corrected(kind, 6, 12, 22), "tile colour 1"));
    EXPECT_TRUE(colour_near(px(8, 40), corrected(kind, 10, 20, 8), "tile colour 2"));
    EXPECT_TRUE(colour_near(px(120, 80), corrected(kind, 31, 20, 0), "sprite"));
    // Picture edges: the first and last GBA columns sit right at the bars.
    EXPECT_TRUE(colour_near(shot.at(wx + 80, wy + 1), corrected(kind, 6, 12, 22), "first column"));
    EXPECT_TRUE(colour_near(shot.at(wx + 79, wy + 1), {7, 11, 20}, "bar next to the picture"));

    EXPECT_EQ(x_before, kSpriteStartX);
    EXPECT_GE(x_held - x_before, 30);
    EXPECT_LE(x_held - x_before, 41);
}
