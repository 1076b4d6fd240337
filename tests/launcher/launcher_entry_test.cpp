// The launcher's C entry without a display: the window-size parser, the settings table a
// "SUPER NINTENDO" descriptor keeps in config.ini, the refused netplay hand-off, and a window
// that cannot open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "launcher/model/launcher_settings.h"
#include "fixture.h"
#include "launcher/boot/launcher_ng_capi.h"
#include "launcher/boot/dormant/launcher_snes_settings.h"

using namespace tolvane::launcher;

namespace fs = std::filesystem;


// Calls the launcher's C functions directly and judges them by return values, by the text left in
// config.ini and by what reaches standard error. The settings tests share a fixture whose game
// descriptor points at a config.ini in the temporary folder, and they load from or save to it
// through plain structs. The last two tests start the window entry itself, once with a match
// record waiting and once with a video driver that cannot serve it. Where a test changes a
// variable that the launcher reads from its settings snapshot, the snapshot has to be taken again,
// both after setting and after clearing.
TEST(LauncherEntry, WindowDimensionText) {
    struct Case {
        const char* text;
        int want;
    };
    // The range 200 to 16384 includes both ends, and 0 is the answer for a refused text. Blanks
    // may follow the digits but not precede them, and signs are refused. Digits are read as
    // decimal even after a leading zero, so "0300" is 300 and not an octal number.
    const Case cases[] = {
        {"1500", 1500}, {"1500 ", 1500}, {"1500\t\r\n", 1500}, {"200", 200}, {"16384", 16384}, {"0300", 300},
        {"1500px", 0},  {"199", 0},      {"16385", 0},        {"", 0},      {"+300", 0},     {" 300", 0},
        {"-300", 0},    {"99999999999", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher_window_dimension(c.text), c.want) << '"' << c.text << '"';
    EXPECT_EQ(launcher_window_dimension(nullptr), 0);
}

// Gives each test a descriptor for the supported system with its other fields zero, so optional
// rows such as VSync or the shader stay off until a test offers them.
class SnesSettings : public LauncherTempDir {
protected:
    void SetUp() override {
        LauncherTempDir::SetUp();
        game.system_name = "Super Nintendo";
        config = (dir / "config.ini").string();
        // The descriptor borrows the buffer of the string member, so that string must not be
        // changed while the descriptor is in use.
        game.config_path = config.c_str();
    }
    QuarnLauncherCGame game{};
    std::string config;
};

TEST_F(SnesSettings, OnlyThatSystemKeepsSettingsHere) {
    QuarnLauncherCGame gba{};
    gba.system_name = "GAME BOY ADVANCE";
    EXPECT_EQ(launcher_settings_supported(&game), 1);
    EXPECT_EQ(launcher_settings_supported(&gba), 0);
    EXPECT_EQ(launcher_settings_supported(nullptr), 0);
    // The file holds a value that a load would pick up, so a WindowScale still at 0 shows that it
    // was not read for this system.
    std::ofstream(config) << "[Graphics]\nWindowScale = 4\n";
    QuarnLauncherCSettings s{};
    launcher_settings_load(&s, &gba);
    EXPECT_EQ(s.WindowScale, 0);
    // The two structs differ, so a save would have something to write. Comparing the whole file
    // shows that it wrote nothing.
    QuarnLauncherCSettings changed = s;
    changed.WindowScale = 3;
    launcher_settings_save(&changed, &s, &gba);
    EXPECT_EQ(read_text(config), "[Graphics]\nWindowScale = 4\n");
}

TEST_F(SnesSettings, ReadingFollowsTheTable) {
    game.vsync_offered = 1;
    game.aspect_offer_mask = 2;
    game.shader_offered = 0;
    // The unclosed header near the end still ends the Sound section: the Volume of 10 below it
    // does not replace the 040 above, which reads as decimal 40.
    std::ofstream(config) << "; top\n[graphics]\nwindowscale = 4 # note\nFullscreen = 3\nVSync = false\nDisplayAspect = "
                             "SquarePixels\nOutputMethod = opengl\nShader = /s.glsl\nLinearFiltering = true\n"
                             "[Sound]\nVolume = 040\nAudioFreq = 44100x\n[Controller]\nGuidP2 = 0300abcd\n"
                             "[Missing\nVolume = 10\n";
    QuarnLauncherCSettings s{};
    // These two start with values of their own because a refused entry leaves its field alone. The
    // file's 3 and "44100x" are both refused, so 1 and 32000 remain.
    s.Fullscreen = 1;
    s.AudioFreq = 32000;
    launcher_settings_load(&s, &game);
    EXPECT_EQ(s.WindowScale, 4) << "names without regard to case, comments cut";
    EXPECT_EQ(s.Fullscreen, 1) << "3 is outside 0..2";
    // Off is held as 2, which keeps it apart from the 0 of a zeroed struct.
    EXPECT_EQ(s.VSync, 2);
    EXPECT_EQ(s.DisplayAspect, 1);
    EXPECT_EQ(s.OutputMethod, 2);
    EXPECT_STREQ(s.Shader, "") << "the shader row is gated off";
    EXPECT_EQ(s.LinearFiltering, 1);
    EXPECT_EQ(s.Volume, 40);
    EXPECT_EQ(s.AudioFreq, 32000) << "a number must parse completely";
    // Players count from 1 in the file and from 0 in the array, so GuidP2 fills index 1.
    EXPECT_STREQ(s.pad_guid[1], "0300abcd");
}

TEST_F(SnesSettings, WritingOnlyChangedValuesInTheirWords) {
    game.vsync_offered = 1;
    game.renderer_offered = 1;
    QuarnLauncherCSettings loaded{};
    loaded.VSync = 1;
    loaded.Volume = 50;
    // Starts as a copy of the loaded settings, since the save compares the two and writes only
    // fields that differ.
    QuarnLauncherCSettings now = loaded;
    now.VSync = 2;
    now.Volume = 120; // out of range: not written
    now.WindowScale = 3;
    now.source[0] = 2;
    // Written as it is, this text would break its line in two and leave "core" as a line of its
    // own.
    std::snprintf(now.Renderer, sizeof now.Renderer, "gl\ncore");
    std::snprintf(now.pad_guid[0], sizeof now.pad_guid[0], "beef");
    launcher_settings_save(&now, &loaded, &game);
    QuarnLauncherCSettings back{};
    // Preset to the old value, so that a Volume missing from the file still reads 50.
    back.Volume = 50;
    launcher_settings_load(&back, &game);
    EXPECT_EQ(back.WindowScale, 3);
    EXPECT_EQ(back.VSync, 2) << "written as 0, read back as off";
    EXPECT_EQ(back.source[0], 2);
    EXPECT_STREQ(back.pad_guid[0], "beef");
    EXPECT_EQ(back.Volume, 50) << "an out-of-range value is not written";
    EXPECT_STREQ(back.Renderer, "") << "a text with a line break is not written";
    // The raw text is checked as well, because a load that refused 120 would also leave Volume at
    // 50 and hide a bad write.
    const std::string ini = read_text(config);
    EXPECT_NE(ini.find("VSync = 0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("EnableGamepad1 = true"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("Volume"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("core"), std::string::npos) << ini;
}

TEST_F(SnesSettings, NetplayHandoffIsRefusedWithoutCallbacks) {
    const fs::path record = dir / "match.json";
    std::ofstream(record) << "{}";
    setenv("QUARN_NETPLAY_LAUNCH", record.string().c_str(), 1);
    // The launcher reads a snapshot of the environment, so the new variable counts only once the
    // snapshot is renewed.
    tolvane::launcher_use_settings(tolvane::platform::read_settings());
    QuarnLauncherCSettings s{};
    char out[64] = "untouched";
    testing::internal::CaptureStderr();
    // The two null arguments are the window title's neighbours in the call that would start a
    // match, and without them the entry quits before it opens a window.
    EXPECT_EQ(quarn_launcher_run_window("t", &s, &game, nullptr, "rom.gba", out, sizeof out), QUARN_LAUNCHER_QUIT);
    const std::string err = testing::internal::GetCapturedStderr();
    // The entry empties the variable rather than removing it, so this check has to come before the
    // test's own unsetenv.
    EXPECT_STREQ(std::getenv("QUARN_NETPLAY_LAUNCH"), "");
    unsetenv("QUARN_NETPLAY_LAUNCH");
    tolvane::launcher_use_settings(tolvane::platform::read_settings());
    // The answer goes into a file next to the record, named by adding ".status" to its full name.
    EXPECT_EQ(read_text(fs::path(record.string() + ".status")),
              "{\"ok\":false,\"why\":\"this build of the game cannot start a match it did not negotiate itself; update "
              "the game\"}\n");
    EXPECT_NE(err.find("netplay handoff: this build of the game"), std::string::npos) << err;
    // The output buffer keeps its earlier text on this path.
    EXPECT_STREQ(out, "untouched");
}

TEST_F(SnesSettings, AWindowThatCannotOpenFailsAndLeavesTheSettings) {
    setenv("SDL_VIDEODRIVER", "dummy", 1); // no OpenGL there
    QuarnLauncherCSettings s{};
    s.WindowScale = 4;
    char out[64] = "";
    testing::internal::CaptureStderr();
    EXPECT_EQ(quarn_launcher_run_window(nullptr, &s, &game, nullptr, nullptr, out, sizeof out), QUARN_LAUNCHER_FAILED);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SDL_VIDEODRIVER");
    // Only the prefix is compared, since the rest of the line is SDL's own message.
    EXPECT_NE(err.find("[launcher] SDL_CreateWindow failed: "), std::string::npos) << err;
    EXPECT_EQ(s.WindowScale, 4);
    char exe[16];
    // After a run that failed there is no program to start again, and the call reports that as 0.
    EXPECT_EQ(quarn_launcher_relaunch_exe(exe, sizeof exe), 0);
}
