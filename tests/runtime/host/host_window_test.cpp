/*
 * Runs HostWindow as a whole on SDL's dummy drivers, and checks the layout and hotkey helpers on
 * their own. A typical test opens a window, feeds it config files, SDL events, audio blocks or
 * frames, calls pump or present, and then looks at the returned input or at the HostWindowState
 * behind state(). Environment variables are process-wide and are set before open. Touch tests also
 * need a presented frame first, because finger positions are scaled by the last drawable size.
 */
#include "runtime/host/host_overlay.h"
#include "runtime/host/host_window.h"
#include "runtime/host/host_window_state.h"
#include "runtime/host/touch_hub.h"
#include "runtime/host/touch_pad.h"
#include "support/menu_testing.h"
#include "support/scratch_dir.h"
#include "ui/quarn_runtime_ui.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/settings.h"

#include <cmath>
#include <string>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <csignal>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tolvane;

namespace {

// Every window test runs on SDL's dummy video driver: no display is needed and the software
// renderer lets the test read back what was presented.
class HostWindowTest : public ::testing::Test {
protected:
    // The driver names must be in place before SDL starts its subsystems. The TOLVANE variables
    // are cleared here because a test that stops at a failed ASSERT never reaches its own
    // unsetenv.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TOLVANE_AUDIO_DIRECT", "1", 1);
        unsetenv("TOLVANE_SCREEN");
        unsetenv("TOLVANE_SAFE_INSETS");
        unsetenv("TOLVANE_TOUCH_DPI");
        unsetenv("TOLVANE_TOUCH_CONTROLS");
    }
    // Runs after the test body, so windows declared there are already destroyed. Shutting SDL down
    // also drops events still in the queue, which the next test would otherwise pump.
    void TearDown() override { SDL_Quit(); }
    // Returns an empty string when the file cannot be opened, so a missing config shows up as a
    // failed comparison.
    std::string slurp(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Must stay above dir, which is initialised from it: members are built in declaration order.
    tolvane_test::ScratchDir scratch{"tolvane_hostwin"};
    fs::path dir = scratch.path();
    TouchHub hub; // the run's hub, which the windows feed
};

} // namespace

TEST(PresentLayout, ModesAndKnownAnswers) {
    struct Case {
        const char* what;
        LayoutMode mode;
        int vw, vh, dw, dh;
        // Anchoring replaces the centred y with the inset, in a drawable taller than it is wide.
        // At 1000x1200 the picture moves from y = 266 to y = 30; at 1000x1000 the same settings
        // leave it centred at 166.
        bool anchor;
        int inset;
        // The last value is the whole-number scale. It is 0 where none is reported, even for the
        // standard 720x480 case, which is exactly three times the view.
        PresentLayout want;
    };
    // Standard mode fits the view's aspect: at 1280x720 the height limits it, so the width is
    // 720*240/160 = 1080 and x is (1280-1080)/2 = 100. Integer mode takes the smaller whole
    // factor: 1920/240 = 8 and 1080/160 = 6 give 6, hence 1440x960 at (240,60). When not even 1
    // fits, it falls back to an aspect fit with scale 0, whereas custom mode returns an empty
    // rectangle for a 2x1 drawable.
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
        {"integer in a 1080p screen", LayoutMode::integer, 240, 160, 1920, 1080, false, 0, {240, 60, 1440, 960, 6}},
        {"integer exact", LayoutMode::integer, 240, 160, 720, 480, false, 0, {0, 0, 720, 480, 3}},
        {"integer, drawable smaller than the view", LayoutMode::integer, 240, 160, 200, 100, false, 0,
         {25, 0, 150, 100, 0}},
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
    // The mask holds the left and right key of each modifier: both Ctrl bits make 0xC0 and both
    // Shift bits make 0x03.
    EXPECT_EQ(p.mods, 0x00C3);
    // An unknown key name clears the modifiers too, so no binding on Alt alone is left behind.
    Hotkey bad = parse_hotkey("Alt+Nonsense");
    EXPECT_EQ(bad.keycode, 0u);
    EXPECT_EQ(bad.mods, 0);
    EXPECT_EQ(parse_hotkey("").keycode, 0u);
    Hotkey f10 = parse_hotkey("F10");
    EXPECT_EQ(f10.keycode, uint32_t(SDLK_F10));
    EXPECT_EQ(f10.mods, 0);
    Hotkey ret = parse_hotkey("Alt+Return");
    EXPECT_EQ(ret.keycode, uint32_t(SDLK_RETURN));
    // Left Alt 0x100 and right Alt 0x200 together.
    EXPECT_EQ(ret.mods, 0x0300);
}

// A window that was never opened must still answer its getters with defaults and accept calls.
// pump asks the caller to quit, so a main loop around it ends.
TEST_F(HostWindowTest, ClosedWindowGettersAndSafeCalls) {
    HostWindow w(hub);
    EXPECT_FALSE(w.is_open());
    EXPECT_TRUE(w.assist_tools_enabled());
    EXPECT_EQ(w.fast_forward_multiplier(), 4);
    EXPECT_EQ(w.fullscreen(), 0);
    EXPECT_EQ(w.window_scale(), 1);
    EXPECT_EQ(w.volume(), 100);
    EXPECT_FALSE(w.linear_filter());
    EXPECT_FALSE(w.audio_enabled());
    EXPECT_FALSE(w.touch_pad_visible());
    EXPECT_NEAR(w.px_per_mm(), 3.7795277f, 1e-5);
    bool b = true;
    EXPECT_FALSE(w.saved_audio_enhanced(b));
    EXPECT_FALSE(w.set_surface_size(100, 100));
    HostInput in = w.pump();
    EXPECT_TRUE(in.quit);
    // Keys are active low: ten set bits mean that nothing is pressed.
    EXPECT_EQ(in.keys, 0x3FF);
    // Sized as a full 240x160 frame of three bytes per pixel, so the buffer is valid whatever
    // present does with it.
    uint8_t px[240 * 160 * 3] = {};
    w.present(px);
    w.close();
}

TEST_F(HostWindowTest, OpenClampsSizesAndSettersClamp) {
    HostWindow w(hub);
    // Scale 0, width 0 and height -5 are replaced by usable values, which gives a 240x160
    // drawable.
    ASSERT_TRUE(w.open(0, 0, -5, nullptr, nullptr, false, false, false, false, tolvane::platform::read_settings().host));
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
    // Ten steps up from 1 would reach 11; the scale stops at 8.
    for (int i = 0; i < 10; ++i) w.adjust_scale(+1);
    EXPECT_EQ(w.window_scale(), 8);
    w.set_fps_readout(false);
    EXPECT_FALSE(w.fps_readout());
    w.close();
    EXPECT_FALSE(w.is_open());
}

// While a window is open, SIGTERM is the system's termination notice: one pump reports it as
// terminating (with quit), the process lives on to suspend, and closing the window gives the
// signal back its previous disposition. A wait in the background ends on it too.
TEST_F(HostWindowTest, SigtermIsReportedOnceAsTerminating) {
    // Read before open, which replaces the handler, so that the end of the test can compare
    // against it. A null new action makes sigaction a pure query.
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
    HostWindow w(hub);
    ASSERT_TRUE(w.open(1, 240, 160, "t", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
    HostInput in = w.pump();
    EXPECT_FALSE(in.terminating);
    // raise returns after the handler has run, so the next pump already sees the request. With the
    // default disposition this line would end the test process.
    ASSERT_EQ(raise(SIGTERM), 0);
    in = w.pump();
    EXPECT_TRUE(in.terminating);
    EXPECT_TRUE(in.quit);
    in = w.pump();
    EXPECT_FALSE(in.terminating) << "reported once";
    // The one-time report has been used up by now, yet the request itself is still remembered and
    // ends the wait.
    EXPECT_FALSE(w.wait_for_foreground()) << "a background wait ends on the request";
    // The old handler comes back on close, so this has to precede the second sigaction query.
    w.close();
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);

    // A new window starts without the old request.
    ASSERT_TRUE(w.open(1, 240, 160, "t", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
    // The flag is cleared when a window opens; otherwise one termination request would also end
    // the next session.
    EXPECT_FALSE(w.pump().terminating);
}

TEST_F(HostWindowTest, PresentLetterboxesAndClearsWithTheFrameColour) {
    HostWindow w(hub);
    // A custom 480x160 view in a 480x480 window: the picture sits in the middle band.
    ASSERT_TRUE(w.open(1, 480, 160, "t", "raw", false, false, false, true, tolvane::platform::read_settings().host));
    HostWindowState* st = w.state();
    // Resizing after open makes present work out a new layout. The 480x160 view fits once into
    // 480x480, so y = (480-160)/2 = 160.
    SDL_SetWindowSize(st->window, 480, 480);
    std::vector<uint8_t> frame(480 * 160 * 3);
    // Three bytes per pixel in R, G, B order. Red 248 is 0xF8, which is the 0xF80000 expected
    // below.
    for (size_t i = 0; i < frame.size(); i += 3) {
        frame[i] = 248;
        frame[i + 1] = 0;
        frame[i + 2] = 0;
    }
    w.present(frame.data(), 480, 160);
    // Present swapped buffers; draw once more without presenting to read the back buffer.
    SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, 480, 480, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(shot, nullptr);
    SDL_SetRenderDrawColor(st->renderer, 7, 11, 20, 255);
    SDL_RenderClear(st->renderer);
    // The redraw uses the layout and texture that present left in the state, so the pixels read
    // back show where the picture lands and what was uploaded.
    SDL_Rect dst{st->layout.x, st->layout.y, st->layout.w, st->layout.h};
    SDL_RenderCopy(st->renderer, st->texture, nullptr, &dst);
    ASSERT_EQ(SDL_RenderReadPixels(st->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch), 0);
    // The pitch is in bytes, so it is divided by 4 to step through 32-bit pixels. The checks mask
    // off the alpha byte.
    auto px = [&](int x, int y) { return static_cast<uint32_t*>(shot->pixels)[y * (shot->pitch / 4) + x]; };
    EXPECT_EQ(st->layout.y, 160);
    EXPECT_EQ(st->layout.h, 160);
    EXPECT_EQ(px(240, 10) & 0xFFFFFF, 0x070B14u);  // above: clear colour
    EXPECT_EQ(px(240, 240) & 0xFFFFFF, 0xF80000u); // the picture
    EXPECT_EQ(px(240, 470) & 0xFFFFFF, 0x070B14u); // below
    SDL_FreeSurface(shot);
}

TEST_F(HostWindowTest, ScreenKindMapsTheUploadedFrame) {
    HostWindow w(hub);
    // Set before open, since the screen table is examined right after it.
    setenv("TOLVANE_SCREEN", "backlit", 1);
    ASSERT_TRUE(w.open(1, 240, 160, "t", "raw", false, false, false, false, tolvane::platform::read_settings().host));
    HostWindowState* st = w.state();
    ASSERT_TRUE(st->lut);
    EXPECT_FALSE(st->lut->identity()); // the variable wins over the argument
    unsetenv("TOLVANE_SCREEN");
}

TEST_F(HostWindowTest, InputConfigReadsBindingsHotkeysAndLauncherKeys) {
    std::ofstream(dir / "keybinds.ini") << "[player1]\nstart = ENTER\na = Q\nb =\n";
    // Covers a comment line, a trailing comment after a value, and keys with and without spaces
    // around the equals sign.
    std::ofstream(dir / "config.ini") << "; comment\n[KeyMap]\nPause = Ctrl+Shift+P # pause\nFullscreen = Alt+Nonsense\n"
                                         "[Launcher]\nassist_tools=0\nassist_fast_forward_multiplier = 40\nassist_rewind_key = 5\n";
    HostWindow w(hub);
    ASSERT_TRUE(w.open(1, 240, 160, "t", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
    w.load_input_config(dir.c_str(), true, 4);
    HostWindowState* st = w.state();
    // Slots follow the key bits: 0 is a, 1 is b and 3 is start. Scancode 40 is SDL's Return key.
    EXPECT_EQ(st->key_scancodes[3], 40u);                      // alias "enter"
    EXPECT_EQ(st->key_scancodes[0], uint32_t(SDL_SCANCODE_Q)); // SDL's own name
    EXPECT_EQ(st->key_scancodes[1], 0u);                       // empty value unbinds
    EXPECT_EQ(st->hotkeys[kHkPause].keycode, uint32_t(SDLK_p));
    EXPECT_EQ(st->hotkeys[kHkPause].mods, 0x00C3);
    EXPECT_EQ(st->hotkeys[kHkFullscreen].keycode, 0u);
    EXPECT_FALSE(w.assist_tools_enabled());
    // The file asks for 40 and the multiplier is capped at 10.
    EXPECT_EQ(w.fast_forward_multiplier(), 10);
    EXPECT_EQ(st->assist_rewind_key, 5u);
}

TEST_F(HostWindowTest, TouchConfigRewriteKeepsOtherSections) {
    // The input has CRLF line ends, a toggle_x above the range and a toggle_y that is no number.
    // They load as 1, the upper limit, and 0.
    std::ofstream(dir / "config.ini") << "[Launcher]\r\nx = 1\r\n[Touch]\r\npad_visible = 1\r\ntoggle_x = 1.7\r\n"
                                         "toggle_y = abc\r\n[KeyMap]\r\nPause = Shift+P\r\n\r\n";
    setenv("TOLVANE_TOUCH_CONTROLS", "1", 1);
    HostWindow w(hub);
    ASSERT_TRUE(w.open(1, 240, 160, "t", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
    // Sets the directory and loads the saved pad state from its config.ini, so the state can be
    // checked straight afterwards.
    w.set_touch_config_dir(dir.c_str());
    HostWindowState* st = w.state();
    EXPECT_TRUE(st->pad_visible);
    EXPECT_FLOAT_EQ(st->toggle_x, 1.0f);
    EXPECT_FLOAT_EQ(st->toggle_y, 0.0f);
    // Saving the audio flag rewrites the whole file. Other sections keep their order and text but
    // lose the carriage returns, while [Touch] is taken out and written again near the end with
    // the clamped values, followed by [Audio].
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
    HostWindow w(hub);
    ASSERT_TRUE(w.open(1, 240, 160, "t", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
    w.set_touch_config_dir(dir.c_str());
    EXPECT_TRUE(w.state()->pad_visibility_saved);
    w.save_audio_enhanced(false);
    // Reading ignores the case of the section name but replacing does not, so the old [touch]
    // stays and a new [Touch] is added after it. The input had no toggle position, and none is
    // written.
    EXPECT_EQ(slurp(dir / "config.ini"), "[touch]\npad_visible = 0\n\n[Touch]\npad_visible = 0\n\n[Audio]\nenhanced = 0\n");
}

TEST_F(HostWindowTest, QueueModeConvertsBlockRatesAndBoundsTheQueue) {
    HostWindow w(hub);
    ASSERT_TRUE(w.open(1, 240, 160, "t", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
    HostWindowState* st = w.state();
    ASSERT_NE(st->audio_device, 0u);
    // A paused device drains nothing, so the queue sizes below depend on the pushes alone.
    SDL_PauseAudioDevice(st->audio_device, 1);
    ASSERT_TRUE(st->queue_mode);
    // A 32768 Hz block of 1024 samples becomes about 2048 device samples.
    std::vector<int16_t> block(1024, 1000);
    uint32_t before = SDL_GetQueuedAudioSize(st->audio_device);
    w.push_audio_block(block.data(), block.size(), 32768);
    uint32_t added = SDL_GetQueuedAudioSize(st->audio_device) - before;
    // Queue sizes are in bytes and a sample takes two, hence the division. Doubling the rate from
    // 32768 to 65536 turns 1024 samples into 2048, and the margin of 2 allows for resampler
    // rounding.
    EXPECT_NEAR(double(added) / 2.0, 2048.0, 2.0);
    // Keep pushing without the device draining: the queue stops growing near 200 ms.
    for (int i = 0; i < 100; ++i) w.push_audio_block(block.data(), block.size(), 65536);
    uint32_t q = SDL_GetQueuedAudioSize(st->audio_device);
    // The bound is 200 ms of 16-bit samples plus some slack. At 65536 Hz that is 131072*200/1000 =
    // 26214 bytes plus 4096, far below the 204800 bytes pushed, so blocks must have been dropped.
    EXPECT_LE(q, uint32_t(st->device_rate) * 2u * 200u / 1000u + 2048u * 2u);
    EXPECT_GT(st->queue_dropped_blocks, 0u);
}

TEST_F(HostWindowTest, VolumeScalesTowardsZero) {
    HostWindow w(hub);
    ASSERT_TRUE(w.open(1, 240, 160, "t", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
    HostWindowState* st = w.state();
    SDL_PauseAudioDevice(st->audio_device, 1);
    // Empties the queue so that the final size counts just the four samples pushed here.
    SDL_ClearQueuedAudio(st->audio_device);
    w.set_volume(50);
    // The odd values show the rounding: at 50 percent -3 becomes -1.5 and is cut to -1, where an
    // arithmetic shift would give -2. The lowest 16-bit value checks that scaling does not
    // overflow.
    const int16_t in[4] = {-3, 3, 1000, -32768};
    w.push_audio_block(in, 4, 65536);
    // The queued copy is the scaled one.
    ASSERT_GE(st->volume_scratch.size(), 4u);
    EXPECT_EQ(st->volume_scratch[0], -1);
    EXPECT_EQ(st->volume_scratch[1], 1);
    EXPECT_EQ(st->volume_scratch[2], 500);
    EXPECT_EQ(st->volume_scratch[3], -16384);
    // Four samples of two bytes; at this rate the block is queued without a change in length.
    EXPECT_EQ(SDL_GetQueuedAudioSize(st->audio_device), 8u);
}

// ---- touch -------------------------------------------------------------------------------------

namespace {

// Takes a position in drawable pixels and divides by the last drawable size, since SDL finger
// events carry coordinates from 0 to 1. That size must not be zero, so a frame has to be presented
// first. SDL_PushEvent copies the event, so a local one is enough.
void push_finger(uint32_t type, int64_t finger, float x, float y, const HostWindowState& st) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x / float(st.last_drawable_w);
    e.tfinger.y = y / float(st.last_drawable_h);
    SDL_PushEvent(&e);
}

// An open window with touch controls on and one frame presented (so the layout is known).
struct TouchWindow {
    // Declared before w, so it is built first and outlives the window that feeds it. It is
    // separate from the fixture's hub, so touch tests drain this one.
    TouchHub hub;
    HostWindow w{hub};
    std::vector<uint8_t> frame = std::vector<uint8_t>(240 * 160 * 3, 40);
    explicit TouchWindow(bool game_policy = false, bool mouse_emulation = false) {
        setenv("TOLVANE_TOUCH_CONTROLS", "1", 1);
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow. Scale 4 makes the drawable 960x640.
        EXPECT_TRUE(w.open(4, 240, 160, "touch", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
        w.configure_touch(game_policy, 0, 1, mouse_emulation);
        w.present(frame.data());
        // Cleared once the window is set up, so the setting does not reach other windows opened
        // later in the process.
        unsetenv("TOLVANE_TOUCH_CONTROLS");
    }
    HostWindowState& st() { return *w.state(); }
    // Computed afresh from the current state on each call. Tests take button centres from here, so
    // they follow the real layout instead of fixed coordinates.
    PadLayout layout() { return compute_pad_layout(host_pad_state(st())); }
};

} // namespace

// A finger on a pad button holds its key, can slide to another button, and lets go on lift.
TEST_F(HostWindowTest, PadFingersHoldSlideAndRelease) {
    TouchWindow t;
    ASSERT_TRUE(t.w.touch_pad_visible());
    const PadLayout L = t.layout();
    push_finger(SDL_FINGERDOWN, 7, L.a_x, L.a_y, t.st());
    // A pressed key clears its bit, so holding one button gives all ten bits except that one.
    EXPECT_EQ(t.w.pump().keys, 0x3FF & ~kPadA);
    push_finger(SDL_FINGERMOTION, 7, L.b_x, L.b_y, t.st());
    EXPECT_EQ(t.w.pump().keys, 0x3FF & ~kPadB);
    push_finger(SDL_FINGERMOTION, 8, L.a_x, L.a_y, t.st()); // a finger that never went down
    EXPECT_EQ(t.w.pump().keys, 0x3FF & ~kPadB);
    push_finger(SDL_FINGERUP, 7, L.b_x, L.b_y, t.st());
    EXPECT_EQ(t.w.pump().keys, 0x3FF);
    // The slot has to be freed as well as the key; a slot left active would use up one of the ten.
    for (const auto& p : t.st().pad_touches) EXPECT_FALSE(p.active);
}

TEST_F(HostWindowTest, EleventhFingerIsIgnored) {
    TouchWindow t;
    const PadLayout L = t.layout();
    // Fingers 100 to 109 fill the ten slots. The eleventh, 110, must be refused without pushing
    // out an earlier one.
    for (int i = 0; i < 11; ++i) push_finger(SDL_FINGERDOWN, 100 + i, L.a_x, L.a_y, t.st());
    t.w.pump();
    int active = 0;
    for (const auto& p : t.st().pad_touches) {
        active += p.active;
        EXPECT_NE(p.finger, 110);
    }
    EXPECT_EQ(active, 10);
}

// A finger off the pad goes to the touch hub as a pointer, in view pixels through the layout.
TEST_F(HostWindowTest, FingersOffThePadReachTheHubInViewPixels) {
    TouchWindow t;
    const PresentLayout l = t.st().layout;
    // Halfway across and a quarter of the way down the picture, which is (240*0.5, 160*0.25) =
    // (120,40) in view pixels.
    const float x = float(l.x) + float(l.w) * 0.5f, y = float(l.y) + float(l.h) * 0.25f;
    push_finger(SDL_FINGERDOWN, 3, x, y, t.st());
    push_finger(SDL_FINGERUP, 3, x, y, t.st());
    // Both events are handled in one pump, so the hub has to keep the down and the up as separate
    // entries, in order.
    t.w.pump();
    const TouchDrain d = t.hub.drain(1, t.hub.clock_ms());
    ASSERT_EQ(d.events.size(), 2u);
    EXPECT_EQ(d.events[0].phase, TouchPhase::down);
    EXPECT_EQ(d.events[1].phase, TouchPhase::up);
    EXPECT_EQ(d.events[0].pointer, 3);
    EXPECT_TRUE(d.events[0].in_view);
    EXPECT_NEAR(d.events[0].vx, 120.0f, 0.5f);
    EXPECT_NEAR(d.events[0].vy, 40.0f, 0.5f);
    const TouchPresentation p = t.hub.presentation();
    EXPECT_EQ(p.layout_w, l.w);
    EXPECT_EQ(p.view_w, 240);
}

// The toggle button: a tap flips the pad and saves it; a drag moves it, clamped to the safe area.
TEST_F(HostWindowTest, PadToggleTapAndDrag) {
    TouchWindow t(true);
    t.w.set_touch_config_dir(dir.c_str());
    const PadRect r = t.layout().toggle;
    // The taps below aim at the centre of this rectangle, so an empty one would make them
    // meaningless.
    ASSERT_GT(r.w, 0);
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    const bool before = t.w.touch_pad_visible();
    push_finger(SDL_FINGERDOWN, 1, cx, cy, t.st());
    push_finger(SDL_FINGERUP, 1, cx, cy, t.st());
    t.w.pump();
    EXPECT_NE(t.w.touch_pad_visible(), before);
    EXPECT_NE(slurp(dir / "config.ini").find("[Touch]"), std::string::npos);

    push_finger(SDL_FINGERDOWN, 2, cx, cy, t.st());
    // The target lies outside the drawable on purpose: it is left of 0 and below the bottom edge,
    // so the position is clamped to 0 and 1.
    push_finger(SDL_FINGERMOTION, 2, -500.0f, float(t.st().last_drawable_h) + 500.0f, t.st());
    push_finger(SDL_FINGERUP, 2, -500.0f, float(t.st().last_drawable_h) + 500.0f, t.st());
    t.w.pump();
    // Compared with the state after the tap: the drag's lift must not count as a second tap.
    EXPECT_EQ(t.w.touch_pad_visible(), !before); // a drag does not toggle
    EXPECT_FLOAT_EQ(t.st().toggle_x, 0.0f);
    EXPECT_FLOAT_EQ(t.st().toggle_y, 1.0f);
    EXPECT_TRUE(t.st().toggle_pos_saved);
}

// Mouse emulation turns clicks and Backspace into gestures; the host-action ones open the menu.
TEST_F(HostWindowTest, MouseEmulationGesturesOpenTheMenu) {
    struct Case {
        const char* what;
        uint32_t type;
        int button;
        SDL_Keycode key;
        bool opens;
    };
    const Case cases[] = {
        {"middle click is a three-finger tap", SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 0, true},
        {"right click is a two-finger tap", SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 0, false},
        {"left click is nothing", SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 0, false},
        {"backspace is back", SDL_KEYDOWN, 0, SDLK_BACKSPACE, true},
    };
    for (const auto& c : cases) {
        // Each case gets its own window and menu, so a menu opened by one gesture cannot affect
        // the next result.
        TouchWindow t(false, true);
        QuarnRuntimeUi* ui = menu_testing::one_item_menu();
        t.w.set_runtime_ui(ui);
        SDL_Event e{};
        e.type = c.type;
        if (c.type == SDL_MOUSEBUTTONDOWN) {
            e.button.button = uint8_t(c.button);
            e.button.state = SDL_PRESSED;
            e.button.x = 10;
            e.button.y = 10;
        } else {
            e.key.state = SDL_PRESSED;
            e.key.keysym.sym = c.key;
            // Both the keycode and the scancode are filled in, as a real key press would have
            // them.
            e.key.keysym.scancode = SDL_GetScancodeFromKey(c.key);
        }
        SDL_PushEvent(&e);
        t.w.pump();
        EXPECT_EQ(quarn_runtime_ui_is_open(ui) != 0, c.opens) << c.what;
        // Detached before the menu is destroyed, so the window does not keep a dangling pointer to
        // it.
        t.w.set_runtime_ui(nullptr);
        quarn_runtime_ui_destroy(ui);
        t.w.close();
    }
}

// Opening the menu cancels the touches: pad fingers let go and their lift is swallowed.
TEST_F(HostWindowTest, MenuOpenedByRequestReleasesPadFingers) {
    TouchWindow t;
    QuarnRuntimeUi* ui = menu_testing::one_item_menu();
    t.w.set_runtime_ui(ui);
    const PadLayout L = t.layout();
    // The finger goes down and stays down, so the menu opens while a pad button is held.
    push_finger(SDL_FINGERDOWN, 5, L.a_x, L.a_y, t.st());
    t.w.pump();
    t.w.request_settings_menu();
    // The request takes effect in the next pump. That same pump already reports all keys as
    // released, although the finger has not been lifted.
    EXPECT_EQ(t.w.pump().keys, 0x3FF);
    EXPECT_TRUE(quarn_runtime_ui_is_open(ui));
    // Counts fingers that were down when the menu opened. Their lift is taken off this count
    // instead of reaching the menu or the game, as the 0 below shows.
    EXPECT_EQ(t.st().menu_touch_fingers, 1);
    push_finger(SDL_FINGERUP, 5, L.a_x, L.a_y, t.st());
    t.w.pump();
    EXPECT_EQ(t.st().menu_touch_fingers, 0);
    t.w.set_runtime_ui(nullptr);
    quarn_runtime_ui_destroy(ui);
}

namespace {
// The overlay hook is a plain function with no context argument, so what it saw is kept at file
// scope.
OverlayFrame g_overlay_seen;
int g_overlay_calls = 0;
// Copies the geometry out during the call and paints a mark at the drawable's origin that the test
// can find in the pixels.
void record_overlay(HostOverlay* o) {
    ++g_overlay_calls;
    g_overlay_seen.drawable_w = o->drawable_width();
    g_overlay_seen.drawable_h = o->drawable_height();
    g_overlay_seen.game = o->game_rect();
    o->fill_rect(0, 0, 4, 4, 0, 0xFF0000FFu, kOverlayDrawableSpace); // opaque red corner
}
} // namespace

// The game's overlay is drawn every frame in drawable pixels, on top of the picture, and the pad
// layout line is printed once per geometry.
TEST_F(HostWindowTest, HostOverlayDrawsOnTopEveryFrame) {
    // Globals outlive a test, so a repeated run in the same process would start with an old count.
    g_overlay_calls = 0;
    HostWindow w(hub);
    ASSERT_TRUE(w.open(2, 240, 160, "overlay", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
    w.set_host_overlay(record_overlay);
    std::vector<uint8_t> frame(240 * 160 * 3, 0);
    for (int i = 0; i < 3; ++i) w.present(frame.data());
    EXPECT_EQ(g_overlay_calls, 3);
    EXPECT_EQ(g_overlay_seen.drawable_w, 480);
    EXPECT_EQ(g_overlay_seen.game.w, 480);
    HostWindowState* st = w.state();
    SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, 480, 320, 32, SDL_PIXELFORMAT_ARGB8888);
    // Drops the logical size and viewport that may be left from drawing, so that the read covers
    // the drawable from its top-left corner.
    SDL_RenderSetLogicalSize(st->renderer, 0, 0);
    SDL_RenderSetViewport(st->renderer, nullptr);
    ASSERT_EQ(SDL_RenderReadPixels(st->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch), 0);
    const uint32_t* px = static_cast<const uint32_t*>(shot->pixels);
    EXPECT_EQ(px[1] & 0xFFFFFF, 0xFF0000u);          // the overlay's corner
    // Row 160, column 240 is the centre of the 480x320 drawable, far from the 4x4 mark.
    EXPECT_EQ(px[240 + 160 * 480] & 0xFFFFFF, 0u);    // the black picture
    SDL_FreeSurface(shot);
    w.close();

    setenv("TOLVANE_TOUCH_CONTROLS", "1", 1);
    // Capture starts before open, so lines printed while opening are counted too. It has to be
    // ended by GetCapturedStderr before the test finishes.
    testing::internal::CaptureStderr();
    HostWindow t(hub);
    ASSERT_TRUE(t.open(2, 240, 160, "pad", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
    for (int i = 0; i < 3; ++i) t.present(frame.data());
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("TOLVANE_TOUCH_CONTROLS");
    size_t lines = 0;
    // Each search starts one character after the last match, so the loop counts every occurrence
    // and then stops at npos. Three presents with unchanged geometry must give a single line.
    for (size_t at = err.find("host_window: pad insets="); at != std::string::npos; at = err.find("host_window: pad insets=", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << err;
    t.close();
}
