// The shell with a descriptor that supplies a netplay table: the netplay pages and the room
// page are drawn in headless frames against the fake service with random null slots, error
// codes and garbage records (no assertion, no ID clash), and the shell follows the service
// into the room page and back out of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fake_netplay.h"
#include "fixture.h"
#include "launcher/screens/launcher_screens.h"
#include "screen_descriptors.h"
#include "screen_harness.h"

using namespace tolvane::launcher;

using screen_harness::Frames;

namespace {

class NetplayShell : public LauncherTempDir {
protected:
    void SetUp() override {
        LauncherTempDir::SetUp();
        std::ofstream(dir / "game.bin", std::ios::binary) << std::string(4096, '\x5a');
        config = (dir / "config.ini").string();
        binds = (dir / "keybinds.ini").string();
        save = (dir / "game.sav").string();
        folder = dir.string();
    }
    QuarnLauncherCGame descriptor() {
        QuarnLauncherCGame g = screen_descriptors::everything("GAME BOY ADVANCE", "np-rom.cfg", config.c_str(),
                                                              binds.c_str(), save.c_str(), folder.c_str());
        g.netplay_enabled = 1;
        g.netplay = np.table();
        return g;
    }
    FakeNetplay np;
    std::string config, binds, save, folder;
};

TEST_F(NetplayShell, FollowsTheServiceIntoTheRoomAndOut) {
    const QuarnLauncherCGame g = descriptor();
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    m->shell = &screen_harness::shell();
    ASSERT_TRUE(m->netplay_offered);
    Frames f(1200, 800);
    launcher_model_set_view(m.get(), 3);
    np.results["in_lobby"] = 1;
    np.results["room_max_players"] = 4;
    std::string why;
    ASSERT_TRUE(f.frame([&] { draw_ui(m.get(), f.theme(), 1200); }, &why)) << why;
    EXPECT_EQ(m->view, 7u);
    m->np.list_requested = 1;
    np.results["in_lobby"] = 0;
    np.clear_calls();
    ASSERT_TRUE(f.frame([&] { draw_ui(m.get(), f.theme(), 1200); }, &why)) << why;
    EXPECT_EQ(m->view, 3u);
    // Back on the browser, which asks for a fresh list at once.
    EXPECT_EQ(np.count("refresh_lobbies"), 1);
    EXPECT_EQ(m->np.list_requested, 1);
}

// The mode page and the lobby browser carry the player-name button (the name, or "Set player
// name" before there is one), which opens the name prompt, and a way back: the browser to the
// mode page, the mode page to the dashboard.
TEST_F(NetplayShell, HeaderHasThePlayerNameButtonAndAWayBack) {
    const QuarnLauncherCGame g = descriptor();
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    m->shell = &screen_harness::shell();
    Frames f(1200, 800);
    auto draw = [&] { draw_ui(m.get(), f.theme(), 1200); };
    std::string why;
    launcher_model_set_view(m.get(), 8);
    m->np.name_prompted = 1; // the first visit's own prompt is not what is tested here
    ASSERT_TRUE(f.frame(draw, &why)) << why;
    ASSERT_TRUE(f.click_text("Set player name", draw, &why)) << why;
    EXPECT_EQ(m->np.name_prompt_open, 1);
    m->np.name_prompt_open = 0;
    std::snprintf(m->settings.netplay_name, sizeof m->settings.netplay_name, "Ann");
    launcher_model_set_view(m.get(), 3);
    m->np.list_requested = 1;
    ASSERT_TRUE(f.frame(draw, &why)) << why;
    EXPECT_NE(f.log().find("Ann\n"), std::string::npos) << f.log();
    ASSERT_TRUE(f.click_text("< Back", draw, &why)) << why;
    EXPECT_EQ(m->view, 8u);
    ASSERT_TRUE(f.frame(draw, &why)) << why;
    ASSERT_TRUE(f.click_text("< Back", draw, &why)) << why;
    EXPECT_EQ(m->view, 0u);
}

// What each netplay page puts at the header's right while netplay is offered: the player-name
// button on the mode page and the lobby browser only, "< Back" to where each leads, and the
// room's "LOBBY" mark in place of both.
TEST_F(NetplayShell, EachNetplayPageHasItsOwnHeader) {
    const QuarnLauncherCGame g = descriptor();
    const struct {
        uint32_t view;
        bool in_room, name_button, lobby_mark;
        int32_t back; // where "< Back" leads; -1: there is none
    } cases[] = {
        {8, false, true, false, 0},
        {3, false, true, false, 8},
        {9, false, false, false, 8},
        {7, true, false, true, -1},
    };
    for (const auto& c : cases) {
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        m->shell = &screen_harness::shell();
        m->np.name_prompted = 1;
        np.results["in_lobby"] = c.in_room ? 1 : 0;
        Frames f(1200, 800);
        auto draw = [&] { draw_ui(m.get(), f.theme(), 1200); };
        std::string why;
        launcher_model_set_view(m.get(), c.view);
        m->np.list_requested = 1;
        ASSERT_TRUE(f.frame(draw, &why)) << c.view << ": " << why;
        ASSERT_EQ(m->view, int32_t(c.view)) << "the page stays";
        EXPECT_EQ(f.count("Set player name"), c.name_button ? 1 : 0) << c.view << "\n" << f.log();
        EXPECT_EQ(f.count("LOBBY"), c.lobby_mark ? 1 : 0) << c.view << "\n" << f.log();
        EXPECT_EQ(f.count("< Back"), c.back >= 0 ? 1 : 0) << c.view << "\n" << f.log();
        if (c.back < 0) continue;
        ASSERT_TRUE(f.click_text("< Back", draw, &why)) << c.view << ": " << why;
        EXPECT_EQ(m->view, c.back) << "back from " << c.view;
    }
    np.results["in_lobby"] = 0;
}

TEST_F(NetplayShell, NetplayPagesAgainstAChaoticService) {
    const QuarnLauncherCGame g = descriptor();
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        np.results.clear();
        np.texts.clear();
        np.chaos(seed);
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        m->shell = &screen_harness::shell();
        launcher_model_set_rom(m.get(), (dir / "game.bin").c_str());
        Frames f(seed % 2 ? 700.0f : 1400.0f, 850.0f);
        for (uint32_t view : {8u, 3u, 7u, 9u, 0u}) {
            launcher_model_set_view(m.get(), view);
            m->pending_action = 0;
            for (int i = 0; i < 2; ++i) {
                std::string why;
                ASSERT_TRUE(f.frame([&] { draw_ui(m.get(), f.theme(), 1400); }, &why))
                    << "seed " << seed << ", view " << view << ": " << why;
            }
        }
        np.clear_calls();
    }
}

} // namespace
