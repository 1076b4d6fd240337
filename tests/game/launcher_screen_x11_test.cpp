// The game's launcher screen in a real window on a private Xvfb server: a screenshot shows the
// background, the framed play area with the captured title picture at its integer zoom, the
// rows and the ground; Enter plays with the chosen arguments, Escape quits, keys move the
// choice, and the choices are remembered.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <array>
#include <atomic>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "game/gelvo_launcher_model.h"
#include "game/gelvo_layer.h"
#include "game/gelvo_ui_capture.h"
#include "support/x11_session.h"

// The X server, its client libraries and the GL driver keep allocations past exit that the leak
// checker cannot attribute; this binary only runs the X session.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace fs = std::filesystem;
using namespace x11_test;

namespace {

struct Rgb {
    int r, g, b;
};

::testing::AssertionResult near(const Screenshot& s, float fx, float fy, Rgb want, const char* what) {
    const int x = int(std::lround(fx)), y = int(std::lround(fy));
    if (x < 0 || y < 0 || x >= s.w || y >= s.h) return ::testing::AssertionFailure() << what << ": off screen";
    const uint8_t* p = s.at(x, y);
    if (std::abs(p[0] - want.r) > 3 || std::abs(p[1] - want.g) > 3 || std::abs(p[2] - want.b) > 3)
        return ::testing::AssertionFailure() << what << " at " << x << "," << y << ": got " << int(p[0]) << ","
                                             << int(p[1]) << "," << int(p[2]) << " want " << want.r << "," << want.g
                                             << "," << want.b;
    return ::testing::AssertionSuccess();
}

// One launcher run on the main thread while `drive` works the window from another thread.
struct LauncherRun {
    int result = -2;
    std::vector<std::string> args{"GelvoBimBamQuarn"};
};

struct Session {
    XServer x{1280, 720};
    fs::path dir;
    GelvoLauncherInfo info;
    Session() {
        dir = fs::temp_directory_path() / ("gelvo_launcher_x11_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        info.exe_dir = dir.string();
        info.capture_dir = (dir / "ui_capture").string();
        info.rom_path = (dir / "rom.gba").string();
        info.bios_path = (dir / "bios.bin").string();
        info.short_title = "Gelvo BimBam Harrowmark";
        ::setenv("DISPLAY", x.name().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::unsetenv("GELVO_LAUNCHER_AUTOPLAY");
    }
    ~Session() { fs::remove_all(dir); }

    // Waits until the launcher shows its frame (the ground strip at the bottom), then drives it.
    LauncherRun run(const std::function<void(XInput&)>& drive) {
        LauncherRun r;
        std::atomic<bool> done{false};
        std::thread helper([&] {
            XInput input(x.name());
            if (!input.ready()) return;
            Screenshot s;
            std::string why;
            for (int i = 0; i < 200 && !done; ++i) {
                if (screenshot(x.name(), dir / "wait.xwd", &s, &why) && near(s, 640, 710, {56, 152, 40}, "ground"))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            input.move(100, 700);  // over the footer, clear of every row
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (!done) drive(input);
            // Never leave the launcher waiting.
            for (int i = 0; i < 100 && !done; ++i) {
                input.tap(kEscape);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        r.result = gelvo_launcher_run(r.args, info);
        done = true;
        helper.join();
        return r;
    }
};

std::vector<std::string> with_program(std::vector<std::string> tail) {
    tail.insert(tail.begin(), "GelvoBimBamQuarn");
    return tail;
}

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

} // namespace

TEST(LauncherScreenX11, DrawsThePlayAreaAndEnterPlays) {
    Session s;
    if (!s.x.ready()) GTEST_SKIP() << s.x.why();
    // A captured title picture: a magenta field with a green square in its top-left corner.
    std::vector<uint8_t> title(240 * 160 * 3);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x) {
            uint8_t* p = &title[size_t(y * 240 + x) * 3];
            const bool corner = x < 20 && y < 20;
            p[0] = corner ? 0 : 224;
            p[1] = corner ? 200 : 0;
            p[2] = corner ? 0 : 224;
        }
    fs::create_directories(s.dir / "ui_capture");
    const std::vector<uint8_t> tga = gelvo::capture::tga_bytes(240, 160, title.data(), 3, 240 * 3);
    std::ofstream(s.dir / "ui_capture" / "title.tga", std::ios::binary)
        .write(reinterpret_cast<const char*>(tga.data()), std::streamsize(tga.size()));
    std::ofstream(s.dir / "rom.gba") << "x";

    Screenshot shot;
    std::string shot_error = "no screenshot taken";
    const LauncherRun r = s.run([&](XInput& input) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the highlight settles
        if (screenshot(s.x.name(), s.dir / "shot.xwd", &shot, &shot_error)) shot_error.clear();
        input.tap(kReturn);
    });
    ASSERT_TRUE(shot_error.empty()) << shot_error;
    // Kept beside the test binary so the picture can be looked at.
    stbi_write_png("launcher_screen_x11.png", shot.w, shot.h, 3, shot.rgb.data(), shot.w * 3);

    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.args, with_program({"--view-width", "284", "--screen", "raw"}));
    EXPECT_EQ(read_file(s.dir / "gelvo_launcher.ini"), "screen 2\ncolors 0\nwindow 0\n");

    ASSERT_EQ(shot.w, 1280);
    ASSERT_EQ(shot.h, 720);
    const gelvo::launcher::Layout l = gelvo::launcher::layout(1280, 720, 0);
    const auto& pic = l.picture;  // 480 x 320 at zoom 2; the picture bobs by up to 6 pixels
    EXPECT_TRUE(near(shot, 20, 20, {120, 208, 232}, "plain background"));
    EXPECT_TRUE(near(shot, 640, 662, {24, 96, 24}, "ground edge"));
    EXPECT_TRUE(near(shot, 640, 700, {56, 152, 40}, "ground strip"));
    EXPECT_TRUE(near(shot, (pic.x0 + pic.x1) / 2, (pic.y0 + pic.y1) / 2, {224, 0, 224}, "title picture"));
    EXPECT_TRUE(near(shot, pic.x0 + 10, pic.y0 + 20, {0, 200, 0}, "title corner at zoom 2"));
    EXPECT_TRUE(near(shot, pic.x0 + 50, pic.y0 + 20, {224, 0, 224}, "title past its corner"));
    EXPECT_TRUE(near(shot, pic.x1 - 4, (pic.y0 + pic.y1) / 2, {224, 0, 224}, "title right edge"));
    EXPECT_TRUE(near(shot, pic.x1 + 1.5f * l.border, (pic.y0 + pic.y1) / 2, {0, 0, 0}, "frame middle"));
    EXPECT_TRUE(near(shot, pic.x1 + 2.5f * l.border, (pic.y0 + pic.y1) / 2, {128, 80, 32}, "frame outer"));
    EXPECT_TRUE(near(shot, pic.x0 - 0.5f * l.border, (pic.y0 + pic.y1) / 2, {248, 232, 168}, "frame inner"));
    // The Quit row (not selected, no skin): tan inside its black rim, left of its label.
    const gelvo::launcher::Rect quit = gelvo::launcher::row_rect(l, gelvo::launcher::kRowQuit, 0);
    EXPECT_TRUE(near(shot, quit.x0 + 20, (quit.y0 + quit.y1) / 2, {224, 184, 112}, "row fill"));
    EXPECT_TRUE(near(shot, quit.x1 + 10, (quit.y0 + quit.y1) / 2, {120, 208, 232}, "right of the row"));
}

TEST(LauncherScreenX11, EscapeQuitsAndKeysMoveTheChoice) {
    Session s;
    if (!s.x.ready()) GTEST_SKIP() << s.x.why();
    const LauncherRun quit = s.run([](XInput& input) { input.tap(kEscape); });
    EXPECT_EQ(quit.result, 1);
    EXPECT_EQ(quit.args, with_program({}));
    EXPECT_EQ(read_file(s.dir / "gelvo_launcher.ini"), "screen 2\ncolors 0\nwindow 0\n");

    // Screen one step on, Colors one step back, Window toggled, then up to Play.
    const LauncherRun play = s.run([](XInput& input) {
        for (unsigned long k : {kDown, kRight, kDown, kLeft, kDown, kReturn, kUp, kUp, kUp, kReturn}) input.tap(k);
    });
    EXPECT_EQ(play.result, 0);
    EXPECT_EQ(play.args, with_program({"--view-width", "384", "--screen", "frontlit", "--fullscreen"}));
    EXPECT_EQ(read_file(s.dir / "gelvo_launcher.ini"), "screen 3\ncolors 2\nwindow 1\n");

    // The next start opens on the remembered choices.
    const LauncherRun again = s.run([](XInput& input) { input.tap(kReturn); });
    EXPECT_EQ(again.result, 0);
    EXPECT_EQ(again.args, with_program({"--view-width", "384", "--screen", "frontlit", "--fullscreen"}));
}

TEST(LauncherScreenX11, SkinImagesAndTitlePlaceholder) {
    Session s;
    if (!s.x.ready()) GTEST_SKIP() << s.x.why();
    // Background: 32 x 32 of two colours in 16-pixel checks. Button piece: 17 x 40 of one
    // colour with its corner pixels cut out.
    const fs::path skin = s.dir / "ui_capture" / "skin";
    fs::create_directories(skin);
    auto write_tga = [](const fs::path& p, uint32_t w, uint32_t h, const std::function<std::array<uint8_t, 4>(int, int)>& px) {
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const auto c = px(int(x), int(y));
                std::memcpy(&rgba[(size_t(y) * w + x) * 4], c.data(), 4);
            }
        const std::vector<uint8_t> b = gelvo::capture::tga_bytes(w, h, rgba.data(), 4, w * 4);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    };
    write_tga(skin / "background.tga", 32, 32, [](int x, int y) {
        return ((x / 16 + y / 16) % 2) ? std::array<uint8_t, 4>{200, 40, 40, 255} : std::array<uint8_t, 4>{40, 40, 200, 255};
    });
    write_tga(skin / "cta.tga", 17, 40, [](int x, int y) {
        const bool corner = (x == 0 || x == 16) && (y == 0 || y == 39);
        return std::array<uint8_t, 4>{250, 250, 100, uint8_t(corner ? 0 : 255)};
    });
    Screenshot shot;
    std::string shot_error = "no screenshot taken";
    const LauncherRun r = s.run([&](XInput& input) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (screenshot(s.x.name(), s.dir / "shot.xwd", &shot, &shot_error)) shot_error.clear();
        input.tap(kEscape);
    });
    ASSERT_TRUE(shot_error.empty()) << shot_error;
    stbi_write_png("launcher_screen_skin_x11.png", shot.w, shot.h, 3, shot.rgb.data(), shot.w * 3);
    EXPECT_EQ(r.result, 1);
    const gelvo::launcher::Layout l = gelvo::launcher::layout(1280, 720, 0);
    // The background is the skin's, not the plain fill.
    int checks = 0;
    for (int x = 0; x < 40; x += 4) {
        const uint8_t* p = shot.at(x, 40);
        const bool red = std::abs(p[0] - 200) < 4 && std::abs(p[2] - 40) < 4;
        const bool blue = std::abs(p[0] - 40) < 4 && std::abs(p[2] - 200) < 4;
        checks += red || blue;
    }
    EXPECT_EQ(checks, 10);
    // Rows are the stretched button piece: white tint on the selected row, grey on the others.
    const gelvo::launcher::Rect play = gelvo::launcher::row_rect(l, gelvo::launcher::kRowPlay, 1);
    const gelvo::launcher::Rect quit = gelvo::launcher::row_rect(l, gelvo::launcher::kRowQuit, 0);
    EXPECT_TRUE(near(shot, play.x1 - 60, play.y0 + 8, {250, 250, 100}, "selected row"));
    EXPECT_TRUE(near(shot, quit.x1 - 60, quit.y0 + 8, {250 * 215 / 255, 250 * 215 / 255, 100 * 215 / 255}, "other row"));
    // Without a title picture the framed area is the inner frame colour behind the placeholder.
    EXPECT_TRUE(near(shot, l.picture.x0 + 12, l.picture.y0 + 12, {248, 232, 168}, "empty picture"));
    bool text = false;
    const float cy = (l.picture.y0 + l.picture.y1) / 2;
    for (float x = l.picture.x0 + 40; x < l.picture.x1 - 40 && !text; x += 1)
        for (float dy = -8; dy <= 8 && !text; dy += 1) text = near(shot, x, cy + dy, {40, 32, 24}, "placeholder");
    EXPECT_TRUE(text) << "no placeholder text in the picture area";
}

TEST(LauncherScreenX11, NoDisplayStartsTheGameWithItsDefaults) {
    // The window cannot open: Play at once with nothing appended and nothing written.
    const fs::path dir = fs::temp_directory_path() / ("gelvo_launcher_nodisplay_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("DISPLAY", ":9999", 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    GelvoLauncherInfo info;
    info.exe_dir = dir.string();
    info.short_title = "t";
    std::vector<std::string> args{"GelvoBimBamQuarn"};
    EXPECT_EQ(gelvo_launcher_run(args, info), 0);
    EXPECT_EQ(args, with_program({}));
    EXPECT_FALSE(fs::exists(dir / "gelvo_launcher.ini"));
    fs::remove_all(dir);
}
