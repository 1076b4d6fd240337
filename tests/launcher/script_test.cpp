// LNG_SCRIPT: parsing, every command with good and bad arguments, the frame timing, and
// screenshots of an offscreen OpenGL back buffer.
#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "launcher/model/launcher_settings.h"
#include "binds_files.h"
#include "fixture.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_platform.h"

using namespace tolvane::launcher;

using namespace binds_test;

// The launcher shell's metrics refresh, counted; the shell supplies the real one.
static int g_refreshes = 0;
// Reads both sizes because the window size is in logical units and the drawable size in pixels,
// and they can differ on high-density displays. The window must already exist.
extern "C" void launcher_platform_refresh_metrics(LauncherPlatform* p) {
    ++g_refreshes;
    SDL_GetWindowSize(p->window, &p->logical_width, &p->logical_height);
    SDL_GL_GetDrawableSize(p->window, &p->drawable_width, &p->drawable_height);
}

namespace {

// A test arms script_ with arm(), runs it one frame at a time with the step functions, then looks
// at the model, the captured stderr and the events that pushed() drains. The hidden 64x48 window
// supplies the back buffer for screenshots and the target for resizes.
class Script : public LauncherTempDir {
protected:
    void SetUp() override {
        LauncherTempDir::SetUp();
        // SDL chooses its video driver inside SDL_Init, so the variable has to be set before that
        // call.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        platform_.window = SDL_CreateWindow("t", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(platform_.window, nullptr) << SDL_GetError();
        platform_.gl_context = SDL_GL_CreateContext(platform_.window);
        ASSERT_NE(platform_.gl_context, nullptr) << SDL_GetError();
        launcher_platform_refresh_metrics(&platform_);
        // The call just above counted as a refresh. Zeroing afterwards means a test sees only the
        // refreshes its script causes.
        g_refreshes = 0;
        model_ = model_for("GAME BOY ADVANCE");
    }
    void TearDown() override {
        // Disarming takes the same route as arming: change the environment, read it into the
        // settings, hand those to the launcher, then initialise the record.
        unsetenv("LNG_SCRIPT");
        tolvane::launcher_use_settings(tolvane::platform::read_settings());
        launcher_debug_init(&script_); // disarmed
        // GoogleTest runs TearDown even when an assertion in SetUp failed, so the context and the
        // window may still be null. The context goes before its window, and SDL_Quit comes after
        // both.
        if (platform_.gl_context) SDL_GL_DeleteContext(platform_.gl_context);
        if (platform_.window) SDL_DestroyWindow(platform_.window);
        SDL_Quit();
        LauncherTempDir::TearDown();
    }
    // Arms a script and returns what init printed.
    std::string arm(const std::string& script) {
        setenv("LNG_SCRIPT", script.c_str(), 1);
        tolvane::launcher_use_settings(tolvane::platform::read_settings());
        // Drops events left by window creation or by an earlier script, so that pushed() returns
        // what this script caused.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // GoogleTest allows one stderr capture at a time. This one ends before arm returns, so a
        // caller can start its own for the step, but must not have one open when calling arm.
        testing::internal::CaptureStderr();
        launcher_debug_init(&script_);
        return testing::internal::GetCapturedStderr();
    }
    // Empties the queue, so a second call without new events returns nothing. Window events are
    // left out because SDL raises them itself, for example on a resize, and they would upset the
    // exact counts the tests expect.
    std::vector<SDL_Event> pushed() {
        std::vector<SDL_Event> out;
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type != SDL_WINDOWEVENT) out.push_back(e);
        return out;
    }
    LauncherPlatform platform_{};
    LauncherScript script_;
    std::unique_ptr<LauncherModel> model_;
};

TEST_F(Script, Parsing) {
    // Empty entries between semicolons do not count: the fourth script yields three commands, and
    // one made only of semicolons and a space yields none. Seventy entries are cut to 64.
    const struct {
        std::string script;
        int commands; // 0: inactive
    } cases[] = {
        {"", 0},
        {";;; ;", 0},
        {"quit", 1},
        {"  view:settings;;;wait:2 ;shot:a.png", 3},
        {[] { std::string s; for (int i = 0; i < 70; ++i) s += "wait:0;"; return s; }(), 64},
    };
    for (const auto& c : cases) {
        const std::string out = arm(c.script);
        EXPECT_EQ(launcher_debug_active(&script_), c.commands ? 1 : 0) << c.script;
        // An inactive script prints nothing at all, while an active one reports the number of
        // commands kept, for example "[dbg] script: 3 commands".
        EXPECT_EQ(out, c.commands ? "[dbg] script: " + std::to_string(c.commands) + " commands\n" : "") << c.script;
    }
    // Covers the variable being absent, as opposed to the empty string in the first case.
    unsetenv("LNG_SCRIPT");
    tolvane::launcher_use_settings(tolvane::platform::read_settings());
    launcher_debug_init(&script_);
    EXPECT_EQ(launcher_debug_active(&script_), 0);
    // Only the first 64 commands run: the 65th would have set a wait.
    std::string s;
    for (int i = 0; i < 64; ++i) s += "player:1;";
    // player:5 is entry 65. Had it been kept, config_player would end at 5 instead of 1.
    arm(s + "player:5");
    // Each step runs one command, so 64 steps use up the list without quitting, and only the next
    // step finds the end and sets pending_action to 2.
    for (int i = 0; i < 64; ++i) launcher_debug_step(&script_, &platform_, model_.get());
    EXPECT_EQ(model_->pending_action, 0);
    launcher_debug_step(&script_, &platform_, model_.get());
    EXPECT_EQ(model_->pending_action, 2);
    EXPECT_EQ(model_->config_player, 1);
}

// A script belongs to the run that armed it: arming another record leaves it as it was.
TEST_F(Script, EachRunKeepsItsOwnScript) {
    arm("player:3");
    unsetenv("LNG_SCRIPT");
    tolvane::launcher_use_settings(tolvane::platform::read_settings());
    LauncherScript other;
    // Initialised with the variable unset, so this record is inactive. script_ must still hold
    // player:3, which the step below proves by running it.
    launcher_debug_init(&other);
    EXPECT_EQ(launcher_debug_active(&other), 0);
    EXPECT_EQ(launcher_debug_active(&script_), 1);
    launcher_debug_step(&script_, &platform_, model_.get());
    EXPECT_EQ(model_->config_player, 3);
}

// Each row is a script of one command and a check on what a single step did. An ASSERT inside a
// check leaves only that lambda, so the loop goes on to the second step and the remaining rows.
TEST_F(Script, Commands) {
    struct Case {
        const char* script;
        std::function<void(LauncherModel&, const std::vector<SDL_Event>&, const std::string& err)> check;
    };
    // Player numbers are clamped to 0..7, so 9 becomes 7 and -3 becomes 0, and trailing text as in
    // 2x is ignored. Capture indexes are not clamped: capbtn accepts 9 and caphk accepts 17, while
    // 10 and 18 start nothing. An unknown view name leaves the view at 0.
    const Case cases[] = {
        {"player:9", [](auto& m, auto&, auto&) { EXPECT_EQ(m.config_player, 7); }},
        {"player:-3", [](auto& m, auto&, auto&) { EXPECT_EQ(m.config_player, 0); }},
        {"player:2x", [](auto& m, auto&, auto&) { EXPECT_EQ(m.config_player, 2); }},
        {"view:settings", [](auto& m, auto&, auto&) { EXPECT_EQ(m.view, 1); }},
        {"view:assist_tools", [](auto& m, auto&, auto&) { EXPECT_EQ(m.view, 5); }},
        {"view:netplay", [](auto& m, auto&, auto&) { EXPECT_EQ(m.view, 3); EXPECT_EQ(m.np.list_requested, 0); }},
        {"view:bogus", [](auto& m, auto&, auto&) { EXPECT_EQ(m.view, 0); }},
        {"capbtn:9", [](auto& m, auto&, auto&) { EXPECT_EQ(m.capture_active, 1); EXPECT_EQ(m.capture_row, 9); }},
        {"capbtn:10", [](auto& m, auto&, auto&) { EXPECT_EQ(m.capture_active, 0); }},
        {"cappad:3", [](auto& m, auto&, auto&) { EXPECT_EQ(m.capture_pad, 1); }},
        {"caphk:17", [](auto& m, auto&, auto&) { EXPECT_EQ(m.hotkey_capture_active, 1); EXPECT_EQ(m.hotkey_capture_index, 17); }},
        {"caphk:18", [](auto& m, auto&, auto&) { EXPECT_EQ(m.hotkey_capture_active, 0); }},
        {"padbutton:31",
         [](auto&, auto& ev, auto&) {
             // The size is asserted before indexing, as in the other event checks. Button 31 is
             // the highest accepted, since the rows below show 32 and -1 pushing nothing, and one
             // command yields both the press and the release.
             ASSERT_EQ(ev.size(), 2u);
             EXPECT_EQ(ev[0].type, uint32_t(SDL_CONTROLLERBUTTONDOWN));
             EXPECT_EQ(ev[1].type, uint32_t(SDL_CONTROLLERBUTTONUP));
             EXPECT_EQ(ev[0].cbutton.which, 42);
             EXPECT_EQ(ev[0].cbutton.button, 31);
         }},
        {"padbutton:32", [](auto&, auto& ev, auto&) { EXPECT_TRUE(ev.empty()); }},
        {"padbutton:-1", [](auto&, auto& ev, auto&) { EXPECT_TRUE(ev.empty()); }},
        {"padaxis:5,-32768",
         [](auto&, auto& ev, auto&) {
             // Axis 5 is SDL's last controller axis, and -32768 is the lowest value a signed
             // 16-bit axis can hold. The rows that follow push nothing for axis 6, for a missing
             // value and for 32768, which is one above the maximum.
             ASSERT_EQ(ev.size(), 1u);
             EXPECT_EQ(ev[0].caxis.axis, 5);
             EXPECT_EQ(ev[0].caxis.value, -32768);
         }},
        {"padaxis:6,0", [](auto&, auto& ev, auto&) { EXPECT_TRUE(ev.empty()); }},
        {"padaxis:1", [](auto&, auto& ev, auto&) { EXPECT_TRUE(ev.empty()); }},
        {"padaxis:1,32768", [](auto&, auto& ev, auto&) { EXPECT_TRUE(ev.empty()); }},
        {"key:escape",
         [](auto&, auto& ev, auto&) {
             // Both the key symbol and the scancode must be filled in, as a reader of the event
             // may use either. The next row shows that the case of the name does not matter.
             ASSERT_EQ(ev.size(), 2u);
             EXPECT_EQ(ev[0].type, uint32_t(SDL_KEYDOWN));
             EXPECT_EQ(ev[0].key.keysym.sym, SDLK_ESCAPE);
             EXPECT_EQ(ev[0].key.keysym.scancode, SDL_SCANCODE_ESCAPE);
             EXPECT_EQ(ev[1].key.state, SDL_RELEASED);
         }},
        {"key:Escape", [](auto&, auto& ev, auto&) { ASSERT_EQ(ev.size(), 2u); EXPECT_EQ(ev[0].key.keysym.sym, SDLK_ESCAPE); }},
        {"key:Return", [](auto&, auto& ev, auto&) { ASSERT_EQ(ev.size(), 2u); EXPECT_EQ(ev[0].key.keysym.scancode, SDL_SCANCODE_RETURN); }},
        {"key:Nope", [](auto&, auto& ev, auto& err) { EXPECT_TRUE(ev.empty()); EXPECT_EQ(err, "[dbg] unknown key: Nope\n"); }},
        {"text:0123456789012345678901234567890123456789",
         [](auto&, auto& ev, auto&) {
             // SDL's text event holds 32 bytes including the terminator, so the 40 characters are
             // cut to 31.
             ASSERT_EQ(ev.size(), 1u);
             EXPECT_EQ(ev[0].type, uint32_t(SDL_TEXTINPUT));
             EXPECT_STREQ(ev[0].text.text, "0123456789012345678901234567890");
         }},
        {"click:10.9,20.2",
         [](auto&, auto& all, auto&) {
             // The warp may report a motion of its own first; ours are the last three.
             ASSERT_GE(all.size(), 3u);
             // Points at the last three events: with four in the queue, it starts at index 1. The
             // coordinates are cut rather than rounded, so 10.9,20.2 lands on 10,20.
             const SDL_Event* ev = all.data() + all.size() - 3;
             EXPECT_EQ(ev[0].type, uint32_t(SDL_MOUSEMOTION));
             EXPECT_EQ(ev[0].motion.x, 10);
             EXPECT_EQ(ev[1].type, uint32_t(SDL_MOUSEBUTTONDOWN));
             EXPECT_EQ(ev[1].button.button, SDL_BUTTON_LEFT);
             EXPECT_EQ(ev[1].button.clicks, 1);
             EXPECT_EQ(ev[1].button.y, 20);
             EXPECT_EQ(ev[1].button.windowID, ev[0].motion.windowID);
             EXPECT_EQ(ev[2].type, uint32_t(SDL_MOUSEBUTTONUP));
         }},
        {"click:10", [](auto&, auto& ev, auto&) { EXPECT_TRUE(ev.empty()); }},
        {"size:0x40", [](auto&, auto&, auto&) { EXPECT_EQ(g_refreshes, 0); }},
        {"bogus", [](auto&, auto&, auto& err) { EXPECT_EQ(err, "[dbg] unknown command: bogus\n"); }},
        {"quit ", [](auto& m, auto&, auto& err) {
             // The trailing space is part of the command, so this is not quit. The step only
             // reports it and leaves pending_action at 0.
             EXPECT_EQ(err, "[dbg] unknown command: quit \n");
             EXPECT_EQ(m.pending_action, 0); // the end of the script quits one frame later
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // A new model for each row, because the previous one ends with pending_action at 2, and a
        // pending action stops a script.
        model_ = model_for("GAME BOY ADVANCE");
        arm(c.script);
        testing::internal::CaptureStderr();
        launcher_debug_step(&script_, &platform_, model_.get());
        const std::string err = testing::internal::GetCapturedStderr();
        c.check(*model_, pushed(), err);
        // The list has one entry, so this second step finds the end and asks to quit, even after a
        // command that was rejected or unknown.
        launcher_debug_step(&script_, &platform_, model_.get());
        EXPECT_EQ(model_->pending_action, 2); // every script ends by quitting
    }
}

TEST_F(Script, ResizeRefreshesTheMetrics) {
    arm("size:96x80");
    launcher_debug_step(&script_, &platform_, model_.get());
    EXPECT_EQ(g_refreshes, 1);
    int w = 0, h = 0;
    // Asks SDL for the size instead of reading platform_, so the test shows that the window itself
    // was resized.
    SDL_GetWindowSize(platform_.window, &w, &h);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 80);
}

// Without a model only the commands that need none run; the others wait.
TEST_F(Script, FramesWithoutAModel) {
    // key and wait can run without a model, whereas view needs one and holds up everything after
    // it until a step with a model comes along.
    arm("key:a;view:settings;wait:1;key:b");
    EXPECT_FALSE(launcher_debug_step_pending(&script_, &platform_)); // key:a
    EXPECT_FALSE(launcher_debug_step_pending(&script_, &platform_)); // view: waits
    EXPECT_FALSE(launcher_debug_step_pending(&script_, &platform_));
    // The two events are the press and release of key:a. The blocked steps neither repeated it nor
    // skipped ahead to key:b.
    EXPECT_EQ(pushed().size(), 2u);
    model_->pending_action = 1; // a pending action stops the script
    launcher_debug_step(&script_, &platform_, model_.get());
    EXPECT_EQ(model_->view, 0);
    model_->pending_action = 0;
    launcher_debug_step(&script_, &platform_, model_.get());
    EXPECT_EQ(model_->view, 1);
    // wait:1 takes two frames in all, one to run the command and one to wait, so key:b comes on
    // the third call.
    EXPECT_FALSE(launcher_debug_step_pending(&script_, &platform_)); // wait:1
    EXPECT_FALSE(launcher_debug_step_pending(&script_, &platform_)); // the waited frame
    EXPECT_FALSE(launcher_debug_step_pending(&script_, &platform_)); // key:b
    // With no model there is no pending_action to set, so the end of the script is reported
    // through the return value.
    EXPECT_TRUE(launcher_debug_step_pending(&script_, &platform_)); // end: close the window
}

// Reads a PNG back: width, height and RGB pixels.
struct Png {
    // A picture that could not be decoded has an empty rgb, so the size is to be checked before
    // calling at().
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // Pixels are stored row by row from the top, three bytes each, without a bounds check. In a
    // picture 64 wide, at(10, 2, 0) reads byte (2 * 64 + 10) * 3 = 414.
    uint8_t at(int x, int y, int c) const { return rgb[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3 + std::size_t(c)]; }
};
Png load_png(const char* path) {
    Png p;
    int n = 0;
    // The last argument makes stb return three channels whatever the file holds, which the size
    // computed below relies on. n receives the file's own channel count and is not used.
    unsigned char* px = stbi_load(path, &p.w, &p.h, &n, 3);
    if (px) p.rgb.assign(px, px + std::size_t(p.w) * std::size_t(p.h) * 3);
    stbi_image_free(px);
    return p;
}

// The test's stand-in for the shell's drawing: the page decides the colour, and the top
// eight rows are white so the picture's orientation shows.
void draw_frame(const LauncherModel& m, const LauncherPlatform& p) {
    // The scissor box also limits glClear, so it is off for the full clear, on for the band, and
    // off again so that the next frame and the screenshot start from a known state.
    glDisable(GL_SCISSOR_TEST);
    if (m.view == 1) glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    else glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // OpenGL counts rows from the bottom, so the top band starts at height - 8, which is row 40 of
    // 48.
    glScissor(0, p.drawable_height - 8, p.drawable_width, 8);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

TEST_F(Script, ViewWaitShotQuitTimeline) {
    // Reaching the end of the list quits just as an explicit quit does, so both scripts must give
    // the same frame numbers.
    for (const char* script : {"view:settings;wait:2;shot:a.png;quit", "view:settings;wait:2;shot:a.png"}) {
        SCOPED_TRACE(script);
        model_ = model_for("GAME BOY ADVANCE");
        // The shot is detected by the file appearing. A picture left by the first script would be
        // taken for the second script's shot on frame 1.
        std::filesystem::remove("a.png");
        arm(script);
        int quit_frame = 0, shot_frame = 0;
        // The limit of eight frames ends the test even if the script never quits. quit_frame then
        // stays 0 and the check below fails.
        for (int frame = 1; frame <= 8 && !quit_frame; ++frame) {
            // Drawn before the step, so the screenshot reads a back buffer holding this frame. The
            // view changes during the step of frame 1 and therefore shows from frame 2 on.
            draw_frame(*model_, platform_);
            testing::internal::CaptureStderr();
            launcher_debug_step(&script_, &platform_, model_.get());
            const std::string err = testing::internal::GetCapturedStderr();
            if (!shot_frame && std::filesystem::exists("a.png")) {
                shot_frame = frame;
                EXPECT_EQ(err, "[dbg] shot -> a.png (64x48)\n");
            }
            if (model_->pending_action == 2) quit_frame = frame;
            if (frame == 1) {
                EXPECT_EQ(model_->view, 1);
            }
        }
        // Frame 1 runs view, frame 2 runs wait:2, frames 3 and 4 are waited out, frame 5 takes the
        // shot and frame 6 quits.
        EXPECT_EQ(shot_frame, 5);
        EXPECT_EQ(quit_frame, 6);
        const Png png = load_png("a.png");
        ASSERT_EQ(png.w, 64);
        ASSERT_EQ(png.h, 48);
        // The settings page's colour, white band on top: the rows were flipped.
        EXPECT_EQ(png.at(10, 2, 0), 255);
        EXPECT_EQ(png.at(10, 2, 2), 255);
        // Row 40 must be the blue of the settings page. In a picture that was not flipped, the
        // white band would fill rows 40 to 47, and red would be 255 here instead of 0.
        EXPECT_EQ(png.at(10, 40, 0), 0);
        EXPECT_EQ(png.at(10, 40, 2), 255);
    }
}

TEST_F(Script, ScreenshotFailures) {
    // A width of zero or a negative height is refused with a return of 0. The third call has a
    // valid size and fails because the target directory is missing, which is reported on stderr.
    EXPECT_EQ(launcher_capture_png("x.png", 0, 10), 0);
    EXPECT_EQ(launcher_capture_png("x.png", 10, -1), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_capture_png("no-such-dir/x.png", 8, 8), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] shot FAILED -> no-such-dir/x.png\n");
    // Set by hand after SetUp measured the window. The script has no size command to refresh the
    // metrics, so shot sees a width of 0 and must leave no file behind.
    platform_.drawable_width = 0;
    arm("shot:y.png");
    launcher_debug_step(&script_, &platform_, model_.get());
    EXPECT_FALSE(std::filesystem::exists("y.png"));
}

} // namespace
