// keybinds.ini is a contract between the launcher and the game: what the launcher's binding
// front end writes beside config.ini is what the game's window reads at start-up.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/settings.h"
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "launcher/input/launcher_binds.h"
#include "launcher/input/quarnui_keybinds.h"
#include "launcher/model/launcher_model.h"
#include "runtime/host/host_window.h"
#include "runtime/host/host_window_state.h"
#include "runtime/host/touch_hub.h"
#include "support/scratch_dir.h"

using namespace tolvane::launcher;

namespace fs = std::filesystem;
using namespace tolvane;

namespace {

class KeybindsContract : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void TearDown() override { SDL_Quit(); }
    tolvane_test::ScratchDir scratch{"tolvane_keybinds"};
    fs::path dir = scratch.path();
};

TEST_F(KeybindsContract, WhatTheLauncherBindsTheGameReads) {
    // The launcher as the boot seam starts it: config.ini and keybinds.ini in the program's folder.
    auto m = std::make_unique<LauncherModel>();
    QuarnLauncherCGame g{};
    g.system_name = "GAME BOY ADVANCE";
    g.players = 1;
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    const std::string config = (dir / "config.ini").string(), keybinds = (dir / "keybinds.ini").string();
    testing::internal::CaptureStdout();
    launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    launcher_binds_set_button(m.get(), 1, 4, SDL_SCANCODE_SPACE); // a
    launcher_binds_set_button(m.get(), 1, 9, 0);                  // select unbound
    launcher_binds_set_hotkey(m.get(), 2, SDLK_p, KMOD_LCTRL);     // Pause
    testing::internal::GetCapturedStdout();
    // Another program's section in the same file stays out of the way.
    { std::ofstream(dir / "keybinds.ini", std::ios::app) << "[player1_extra]\na = Q\n"; }

    TouchHub hub;
    HostWindow w(hub);
    ASSERT_TRUE(w.open(1, 240, 160, "t", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
    w.load_input_config(dir.c_str(), true, 4);
    const HostWindowState* st = w.state();
    EXPECT_EQ(st->key_scancodes[0], uint32_t(SDL_SCANCODE_SPACE)); // a
    EXPECT_EQ(st->key_scancodes[1], uint32_t(SDL_SCANCODE_Z));     // b, the default
    EXPECT_EQ(st->key_scancodes[2], 0u);                           // select
    EXPECT_EQ(st->key_scancodes[8], uint32_t(SDL_SCANCODE_V));     // r
    EXPECT_EQ(st->hotkeys[kHkPause].keycode, uint32_t(SDLK_p));

    // A keyboard map the game names elsewhere is read from there.
    fs::create_directories(dir / "other");
    std::ofstream(dir / "other" / "keys.ini") << "[player1]\na = W\n";
    HostWindow w2(hub);
    ASSERT_TRUE(w2.open(1, 240, 160, "t", nullptr, false, false, false, false, tolvane::platform::read_settings().host));
    w2.load_input_config(dir.c_str(), true, 4, (dir / "other" / "keys.ini").c_str());
    EXPECT_EQ(w2.state()->key_scancodes[0], uint32_t(SDL_SCANCODE_W));
}

} // namespace
