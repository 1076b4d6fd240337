/*
 * Exercises HostWindow from its pure helpers up to an opened window: fitting the picture into the
 * drawable, parsing hotkeys, reading and rewriting the ini files, and queueing sound. The window
 * tests go through the public calls and then inspect HostWindowState, reached through state(), for
 * results the getters do not show. Their fixture fixes the environment before open(), since SDL's
 * drivers and the screen kind are chosen from it, and gives them a scratch folder for config
 * files. Audio tests pause the device after opening so that the queue length depends on the pushed
 * blocks alone.
 */
#include "runtime/host_window.h"
#include "runtime/host_window_state.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tolvane;

namespace {

// Every window test runs on SDL's dummy video driver: no display is needed and the software
// renderer lets the test read back what was presented.
class HostWindowTest : public ::testing::Test {
protected:
    // The environment must be settled before a test opens its window. The TOLVANE_ variables
    // cleared here could otherwise leak in from the shell, or from a test that stopped at an
    // ASSERT before its own unsetenv, and would change what open() does. The process id in the
    // folder name keeps parallel runs apart, and the first remove_all clears leftovers of an
    // earlier process with the same id.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TOLVANE_AUDIO_DIRECT", "1", 1);
        unsetenv("TOLVANE_SCREEN");
        unsetenv("TOLVANE_SAFE_INSETS");
        unsetenv("TOLVANE_TOUCH_DPI");
        unsetenv("TOLVANE_TOUCH_CONTROLS");
        dir = fs::temp_directory_path() / ("tolvane_hostwin_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Runs after the test body has ended, so its local HostWindow is already destroyed when
    // SDL_Quit shuts the subsystems down.
    void TearDown() override {
        fs::remove_all(dir);
        SDL_Quit();
    }
    // Returns the file's characters as they are, so a carriage return left in a rewritten config
    // would show up in the comparison. A file that cannot be opened yields an empty string.
    std::string slurp(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::path dir;
};

} // namespace

TEST(PresentLayout, ModesAndKnownAnswers) {
    struct Case {
        const char* what;
        LayoutMode mode;
        int vw, vh, dw, dh;
        bool anchor;
        int inset;
        PresentLayout want;
    };
    // The picture is 3:2 in most rows. Standard fits the larger rectangle: 720 * 3 / 2 = 1080
    // wide, centred at (1280 - 1080) / 2 = 100, and reports scale 0 even where the fit is exactly
    // 3. Custom uses whole multiples: min(1920 / 480, 1080 / 160) = 4, and a drawable below one
    // multiple gives an empty rectangle. Resize-driven rounds 1000 * 2 / 3 to 667 and truncates
    // the centring, 333 / 2 = 166. The anchor replaces centring by the inset in the tall drawable,
    // but has no effect in the square one.
    const Case cases[] = {
        {"standard letterbox", LayoutMode::standard, 240, 160, 1280, 720, false, 0, {100, 0, 1080, 720, 0}},
        {"standard exact aspect", LayoutMode::standard, 240, 160, 720, 480, false, 0, {0, 0, 720, 480, 0}},
        {"standard tall", LayoutMode::standard, 240, 160, 480, 800, false, 0, {0, 240, 480, 320, 0}},
        {"custom 480x160", LayoutMode::custom, 480, 160, 1920, 1080, false, 0, {0, 220, 1920, 640, 4}},
        {"custom too small", LayoutMode::custom, 480, 160, 2, 1, false, 0, {0, 0, 0, 0, 0}},
        {"resize square", LayoutMode::resize_driven, 240, 160, 1000, 1000, false, 0, {0, 166, 1000, 667, 0}},
        {"resize exact", LayoutMode::resize_driven, 240, 160, 960, 640, false, 0, {0, 0, 960, 640, 4}},
        {"resize tall, unanchored", LayoutMode::resize_driven, 240, 160, 1000, 1200, false, 30, {0, 266, 1000, 667, 0}},
        {"resize tall, anchored", LayoutMode::resize_driven, 240, 160, 1000, 1200, true, 30, {0, 30, 1000, 667, 0}},
        {"resize square ignores anchor", LayoutMode::resize_driven, 240, 160, 1000, 1000, true, 30, {0, 166, 1000, 667, 0}},
        {"empty drawable", LayoutMode::standard, 240, 160, 0, 0, false, 0, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        PresentLayout l = compute_present_layout(c.mode, c.vw, c.vh, c.dw, c.dh, c.anchor, c.inset);
        EXPECT_EQ(l.x, c.want.x) << c.what;
        EXPECT_EQ(l.y, c.want.y) << c.what;
        EXPECT_EQ(l.w, c.want.w) << c.what;
        EXPECT_EQ(l.h, c.want.h) << c.what;
        EXPECT_EQ(l.integer_scale, c.want.integer_scale) << c.what;
    }
}

TEST(Hotkeys, ChordsParseModifiersAndUnknownNamesUnbind) {
    Hotkey p = parse_hotkey("Ctrl+Shift+P");
    EXPECT_EQ(p.keycode, uint32_t(SDLK_p));
    // The mask holds the left and right variant of both modifiers: 0x03 for Shift and 0xC0 for
    // Ctrl, so either side of the keyboard can match. Alt below is 0x0300 in the same way.
    EXPECT_EQ(p.mods, 0x00C3);
    Hotkey bad = parse_hotkey("Alt+Nonsense");
    // An unknown key name discards the modifiers too; a chord of bare Alt must not remain.
    EXPECT_EQ(bad.keycode, 0u);
    EXPECT_EQ(bad.mods, 0);
    EXPECT_EQ(parse_hotkey("").keycode, 0u);
    Hotkey f10 = parse_hotkey("F10");
    EXPECT_EQ(f10.keycode, uint32_t(SDLK_F10));
    EXPECT_EQ(f10.mods, 0);
    Hotkey ret = parse_hotkey("Alt+Return");
    EXPECT_EQ(ret.keycode, uint32_t(SDLK_RETURN));
    EXPECT_EQ(ret.mods, 0x0300);
}

TEST_F(HostWindowTest, ClosedWindowGettersAndSafeCalls) {
    HostWindow w;
    EXPECT_FALSE(w.is_open());
    EXPECT_TRUE(w.assist_tools_enabled());
    EXPECT_EQ(w.fast_forward_multiplier(), 4);
    EXPECT_EQ(w.fullscreen(), 0);
    EXPECT_EQ(w.window_scale(), 1);
    EXPECT_EQ(w.volume(), 100);
    EXPECT_FALSE(w.linear_filter());
    EXPECT_FALSE(w.audio_enabled());
    EXPECT_FALSE(w.touch_pad_visible());
    // This is 96 dpi expressed in millimetres: 96 / 25.4 = 3.77953.
    EXPECT_NEAR(w.px_per_mm(), 3.7795277f, 1e-5);
    bool b = true;
    EXPECT_FALSE(w.saved_audio_enhanced(b));
    EXPECT_FALSE(w.set_surface_size(100, 100));
    HostInput in = w.pump();
    // A closed window reports quit, so a loop that pumps it comes to an end. The ten key bits are
    // set because a GBA key bit reads 1 while its button is up.
    EXPECT_TRUE(in.quit);
    EXPECT_EQ(in.keys, 0x3FF);
    uint8_t px[240 * 160 * 3] = {};
    w.present(px);
    w.close();
}

TEST_F(HostWindowTest, OpenClampsSizesAndSettersClamp) {
    HostWindow w;
    // Scale 0 is raised to 1, and a width of 0 and height of -5 fall back to 240 x 160. The title
    // and the screen kind may be null.
    ASSERT_TRUE(w.open(0, 0, -5, nullptr, nullptr, false, false, false, false));
    int dw = 0, dh = 0;
    ASSERT_TRUE(w.drawable_size(&dw, &dh));
    EXPECT_EQ(dw, 240);
    EXPECT_EQ(dh, 160);
    w.set_volume(150);
    EXPECT_EQ(w.volume(), 100);
    w.set_volume(-3);
    EXPECT_EQ(w.volume(), 0);
    w.adjust_scale(-1);
    EXPECT_EQ(w.window_scale(), 1);
    // Ten steps up from 1 would reach 11, so the result shows the upper limit of 8.
    for (int i = 0; i < 10; ++i) w.adjust_scale(+1);
    EXPECT_EQ(w.window_scale(), 8);
    w.set_fps_readout(false);
    EXPECT_FALSE(w.fps_readout());
    w.close();
    EXPECT_FALSE(w.is_open());
}

TEST_F(HostWindowTest, PresentLetterboxesAndClearsWithTheFrameColour) {
    HostWindow w;
    // A custom 480x160 view in a 480x480 window: the picture sits in the middle band.
    ASSERT_TRUE(w.open(1, 480, 160, "t", "raw", false, false, false, true));
    HostWindowState* st = w.state();
    // Resized behind the window's back through SDL, so present() has to take the new size into
    // account: 480 / 480 gives scale 1 and the 160 px picture starts at (480 - 160) / 2 = 160.
    SDL_SetWindowSize(st->window, 480, 480);
    std::vector<uint8_t> frame(480 * 160 * 3);
    for (size_t i = 0; i < frame.size(); i += 3) {
        frame[i] = 248;
        frame[i + 1] = 0;
        frame[i + 2] = 0;
    }
    w.present(frame.data(), 480, 160);
    // Present swapped buffers; draw once more without presenting to read the back buffer.
    SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, 480, 480, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(shot, nullptr);
    // After a present, SDL leaves the back buffer's content undefined, so the scene is drawn again
    // from the texture and layout that present() left in the state. The screen kind "raw" keeps
    // 248 as 0xF8 in the picture.
    SDL_SetRenderDrawColor(st->renderer, 7, 11, 20, 255);
    SDL_RenderClear(st->renderer);
    SDL_Rect dst{st->layout.x, st->layout.y, st->layout.w, st->layout.h};
    SDL_RenderCopy(st->renderer, st->texture, nullptr, &dst);
    ASSERT_EQ(SDL_RenderReadPixels(st->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch), 0);
    auto px = [&](int x, int y) { return static_cast<uint32_t*>(shot->pixels)[y * (shot->pitch / 4) + x]; };
    EXPECT_EQ(st->layout.y, 160);
    EXPECT_EQ(st->layout.h, 160);
    EXPECT_EQ(px(240, 10) & 0xFFFFFF, 0x070B14u);  // above: clear colour
    EXPECT_EQ(px(240, 240) & 0xFFFFFF, 0xF80000u); // the picture
    EXPECT_EQ(px(240, 470) & 0xFFFFFF, 0x070B14u); // below
    SDL_FreeSurface(shot);
}

TEST_F(HostWindowTest, ScreenKindMapsTheUploadedFrame) {
    HostWindow w;
    setenv("TOLVANE_SCREEN", "backlit", 1);
    ASSERT_TRUE(w.open(1, 240, 160, "t", "raw", false, false, false, false));
    HostWindowState* st = w.state();
    ASSERT_TRUE(st->lut);
    EXPECT_FALSE(st->lut->identity()); // the variable wins over the argument
    unsetenv("TOLVANE_SCREEN");
}

TEST_F(HostWindowTest, InputConfigReadsBindingsHotkeysAndLauncherKeys) {
    // Covers the three outcomes for a binding: a name matched without regard to case through an
    // alias, a name SDL knows, and an empty value. Key indices are 0 for A, 1 for B and 3 for
    // START.
    std::ofstream(dir / "keybinds.ini") << "[player1]\nstart = ENTER\na = Q\nb =\n";
    std::ofstream(dir / "config.ini") << "; comment\n[KeyMap]\nPause = Ctrl+Shift+P # pause\nFullscreen = Alt+Nonsense\n"
                                         "[Launcher]\nassist_tools=0\nassist_fast_forward_multiplier = 40\nassist_rewind_key = 5\n";
    HostWindow w;
    ASSERT_TRUE(w.open(1, 240, 160, "t", nullptr, false, false, false, false));
    // The values true and 4 are also what a closed window reports, so the false and 10 expected
    // below show that the file was read. The 40 in the file is held to the upper limit of 10.
    w.load_input_config(dir.c_str(), true, 4);
    HostWindowState* st = w.state();
    EXPECT_EQ(st->key_scancodes[3], 40u);                      // alias "enter"
    EXPECT_EQ(st->key_scancodes[0], uint32_t(SDL_SCANCODE_Q)); // SDL's own name
    EXPECT_EQ(st->key_scancodes[1], 0u);                       // empty value unbinds
    EXPECT_EQ(st->hotkeys[kHkPause].keycode, uint32_t(SDLK_p));
    EXPECT_EQ(st->hotkeys[kHkPause].mods, 0x00C3);
    // A hotkey with an unknown key name ends up unbound, not on some earlier binding.
    EXPECT_EQ(st->hotkeys[kHkFullscreen].keycode, 0u);
    EXPECT_FALSE(w.assist_tools_enabled());
    EXPECT_EQ(w.fast_forward_multiplier(), 10);
    EXPECT_EQ(st->assist_rewind_key, 5u);
}

TEST_F(HostWindowTest, TouchConfigRewriteKeepsOtherSections) {
    std::ofstream(dir / "config.ini") << "[Launcher]\r\nx = 1\r\n[Touch]\r\npad_visible = 1\r\ntoggle_x = 1.7\r\n"
                                         "toggle_y = abc\r\n[KeyMap]\r\nPause = Shift+P\r\n\r\n";
    setenv("TOLVANE_TOUCH_CONTROLS", "1", 1);
    HostWindow w;
    ASSERT_TRUE(w.open(1, 240, 160, "t", nullptr, false, false, false, false));
    w.set_touch_config_dir(dir.c_str());
    HostWindowState* st = w.state();
    EXPECT_TRUE(st->pad_visible);
    // 1.7 is clamped to 1, and text that is no number reads as 0.
    EXPECT_FLOAT_EQ(st->toggle_x, 1.0f);
    EXPECT_FLOAT_EQ(st->toggle_y, 0.0f);
    // Saving the audio choice also rewrites [Touch] from memory, so the clamped 1 and 0 replace
    // 1.7 and abc. The old [Touch] section is taken out and written anew behind the kept sections,
    // with [Audio] last; line endings become plain newlines.
    w.save_audio_enhanced(true);
    EXPECT_EQ(slurp(dir / "config.ini"),
              "[Launcher]\nx = 1\n[KeyMap]\nPause = Shift+P\n\n[Touch]\npad_visible = 1\ntoggle_x = 1\ntoggle_y = 0\n\n[Audio]\n"
              "enhanced = 1\n");
    bool on = false;
    EXPECT_TRUE(w.saved_audio_enhanced(on));
    EXPECT_TRUE(on);
    unsetenv("TOLVANE_TOUCH_CONTROLS");
}

TEST_F(HostWindowTest, LowerCaseSectionIsReadButNotReplaced) {
    std::ofstream(dir / "config.ini") << "[touch]\npad_visible = 0\n";
    HostWindow w;
    ASSERT_TRUE(w.open(1, 240, 160, "t", nullptr, false, false, false, false));
    w.set_touch_config_dir(dir.c_str());
    EXPECT_TRUE(w.state()->pad_visibility_saved);
    w.save_audio_enhanced(false);
    // Reading ignores the case of the section name, while replacing looks for the exact [Touch].
    // The old section therefore stays and a second one is added. There are no toggle lines because
    // no position was loaded.
    EXPECT_EQ(slurp(dir / "config.ini"), "[touch]\npad_visible = 0\n\n[Touch]\npad_visible = 0\n\n[Audio]\nenhanced = 0\n");
}

TEST_F(HostWindowTest, QueueModeConvertsBlockRatesAndBoundsTheQueue) {
    HostWindow w;
    ASSERT_TRUE(w.open(1, 240, 160, "t", nullptr, false, false, false, false));
    HostWindowState* st = w.state();
    ASSERT_NE(st->audio_device, 0u);
    // A running device would drain the queue between the two size readings.
    SDL_PauseAudioDevice(st->audio_device, 1);
    ASSERT_TRUE(st->queue_mode);
    // A 32768 Hz block of 1024 samples becomes about 2048 device samples.
    std::vector<int16_t> block(1024, 1000);
    uint32_t before = SDL_GetQueuedAudioSize(st->audio_device);
    w.push_audio_block(block.data(), block.size(), 32768);
    uint32_t added = SDL_GetQueuedAudioSize(st->audio_device) - before;
    // The queue is measured in bytes and a sample takes two. Doubling 1024 samples from 32768 Hz
    // implies a device rate of about 65536 Hz; the tolerance of 2 leaves room for the converter's
    // rounding at the block edges.
    EXPECT_NEAR(double(added) / 2.0, 2048.0, 2.0);
    // Keep pushing without the device draining: the queue stops growing near 200 ms.
    for (int i = 0; i < 100; ++i) w.push_audio_block(block.data(), block.size(), 65536);
    uint32_t q = SDL_GetQueuedAudioSize(st->audio_device);
    // At 65536 Hz, 200 ms are 65536 * 2 / 5 = 26214 bytes, plus 4096 bytes of slack for blocks
    // accepted near the limit. The hundred blocks would add 204800 bytes, so most must be dropped
    // and counted.
    EXPECT_LE(q, uint32_t(st->device_rate) * 2u * 200u / 1000u + 2048u * 2u);
    EXPECT_GT(st->queue_dropped_blocks, 0u);
}

TEST_F(HostWindowTest, VolumeScalesTowardsZero) {
    HostWindow w;
    ASSERT_TRUE(w.open(1, 240, 160, "t", nullptr, false, false, false, false));
    HostWindowState* st = w.state();
    SDL_PauseAudioDevice(st->audio_device, 1);
    // Emptied after the pause, so the final count of 8 bytes stands for the four samples pushed
    // below.
    SDL_ClearQueuedAudio(st->audio_device);
    w.set_volume(50);
    const int16_t in[4] = {-3, 3, 1000, -32768};
    // Pushed at 65536 Hz so that the four samples pass without a change of rate.
    w.push_audio_block(in, 4, 65536);
    // The queued copy is the scaled one.
    ASSERT_GE(st->volume_scratch.size(), 4u);
    // -3 * 50 / 100 is -1.5 and must become -1; an arithmetic shift would round down to -2 and
    // make quiet negative samples differ from positive ones.
    EXPECT_EQ(st->volume_scratch[0], -1);
    EXPECT_EQ(st->volume_scratch[1], 1);
    EXPECT_EQ(st->volume_scratch[2], 500);
    EXPECT_EQ(st->volume_scratch[3], -16384);
    EXPECT_EQ(SDL_GetQueuedAudioSize(st->audio_device), 8u);
}
