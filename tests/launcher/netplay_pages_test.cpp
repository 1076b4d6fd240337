// The netplay pages and dialogs drawn in headless ImGui frames against the fake service: every
// page and dialog under random null slots, error codes and hostile records (no assertion, no ID
// clash), and the flows a player depends on: the mode cards, the lobby rows, joining, hosting,
// the player name, reporting, moving between seats, the swap question and the room's PLAY.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "fake_netplay.h"
#include "fixture.h"
#include "launcher/screens/dormant/screen_netplay.h"
#include "screen_harness.h"

using namespace tolvane::launcher;

using screen_harness::Frames;

namespace {

// The launcher's time in seconds. It moves only when a test adds to it, so waits of many seconds
// are checked without sleeping.
double s_test_now = 1000.0;
double test_clock() { return s_test_now; }

// Fixture that joins a launcher model to the fake service. Tests script np, call reinit() for a
// fresh model, then draw through shell() or page() and frames(), or call the netplay functions
// directly, and compare the model's fields with the calls np recorded.
class NetplayPages : public LauncherTempDir {
protected:
    void SetUp() override {
        LauncherTempDir::SetUp();
        // The clock is shared by the whole file and would otherwise keep the time an earlier test
        // left.
        s_test_now = 1000.0;
        reinit("GAME BOY ADVANCE");
    }
    // Builds a new model for the given console. Scripted results, the lobby and member lists and
    // the clock are kept, so a case sets up its service first and calls this after, and
    // initialisation already meets the scripted answers.
    void reinit(const char* system, int32_t players = 1) {
        game = gba_game("np_pages_rom.cfg");
        game.system_name = system;
        game.players = players;
        game.netplay_enabled = 1;
        game.netplay = np.table();
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), &settings, &game, nullptr);
        model->shell = &screen_harness::shell();
        m().screens.clock = test_clock;
        // A selected, usable medium, so the room's own gates pass.
        m().media_selected = 1;
        std::snprintf(m().media_size, sizeof m().media_size, "%s", "16 MiB");
        m().bios_uses = 0;
        // Calls made by initialisation are dropped, so later counts cover only what the test does.
        np.clear_calls();
    }
    LauncherModel& m() { return *model; }
    // One frame of the whole launcher.
    std::function<void()> shell(float width = 1400.0f) {
        // The closure looks the model up through this on each call, so it stays usable after
        // reinit() has replaced the model.
        return [this, width] { draw_ui(model.get(), screen_harness::shell().th, width); };
    }
    // One frame of a single page inside a window of its own.
    std::function<void()> page(void (*draw)(LauncherModel*, const LauncherTheme*)) {
        return [this, draw] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1400, 900));
            // The flag keeps ImGui from storing this window's position and size, so no run depends
            // on an earlier one.
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoSavedSettings);
            draw(model.get(), screen_harness::shell().th);
            ImGui::End();
        };
    }
    // Draws the same content n times. ImGui lays windows out from what it measured in the frame
    // before, so a state set just before the call can need more than one frame to show. A failed
    // frame ends this helper only; the calling test goes on.
    void frames(Frames& f, const std::function<void()>& body, int n = 3) {
        for (int i = 0; i < n; ++i) {
            std::string why;
            ASSERT_TRUE(f.frame(body, &why)) << why;
        }
    }
    FakeNetplay np;
    QuarnLauncherCGame game{};
    QuarnLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> model;
};

// Every page and every dialog, with modal bytes raised by the seed, under a hostile service.
TEST_F(NetplayPages, EveryPageAndDialogUnderChaos) {
    // The mode cards, the lobby browser, the room and the sign-in page.
    static const uint32_t kViews[] = {8, 3, 7, 9};
    for (uint32_t seed = 1; seed <= 48; ++seed) {
        np.chaos(seed);
        reinit(seed % 3 == 0 ? "PLAYSTATION" : "GAME BOY ADVANCE");
        np.chaos(seed); // again: initialisation may have scripted answers through the setters
        // A roomy window and a cramped one, as clipping and wrapping change which items are drawn.
        for (const ImVec2 size : {ImVec2(1400, 900), ImVec2(700, 560)}) {
            Frames f(size.x, size.y);
            for (uint32_t view : kViews) {
                launcher_model_set_view(model.get(), view);
                uint8_t* bytes[] = {&m().np.host_open,          &m().np.automatch_open,    &m().np.name_prompt_open,
                                    &m().np.report_open,        &m().np.network_settings_open, &m().np.join_password_open,
                                    &m().np.join_direct_open,   &m().np.moderation_open,   &m().np.lobby_settings_open};
                // Nine flags share the low five bits of seed + view, so several dialogs can be
                // asked for at once. Seed 1 on view 8 gives 9, binary 01001, which raises entries
                // 0, 3, 5 and 8: hosting, reporting, the join password and the lobby settings.
                for (size_t b = 0; b < std::size(bytes); ++b) *bytes[b] = ((seed + view) >> (b % 5)) & 1;
                // Runs from -23 to 24, so the report dialog also meets stored reasons below and
                // above its list.
                m().np.report_reason = int32_t(seed) - 24;
                // Even seeds browse the LAN, odd seeds online.
                m().np.browse_mode = 1 + int(seed % 2);
                // An action asked for by the previous view must not carry over into this one.
                m().pending_action = 0;
                for (int i = 0; i < 3; ++i) {
                    std::string why;
                    ASSERT_TRUE(f.frame(shell(size.x), &why)) << "seed " << seed << " view " << view << ": " << why;
                }
            }
        }
    }
}

// Without a table nothing is drawn and the service's slots are never reached.
TEST_F(NetplayPages, WithoutNetplayEveryPageIsEmpty) {
    // The model is built by hand here because reinit() would switch netplay on again. The fake's
    // table from SetUp stays in the game descriptor, so a call through it would be recorded.
    game.netplay_enabled = 0;
    model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), &settings, &game, nullptr);
    model->shell = &screen_harness::shell();
    m().screens.clock = test_clock;
    np.clear_calls();
    Frames f(1200, 800);
    for (auto draw : {draw_netplay_mode_page, draw_netplay, draw_lobby, draw_netplay_sign_in_page, draw_netplay_modals}) {
        // Raised again before each page, so that a dialog looking at its flag alone would open and
        // be noticed.
        m().np.host_open = m().np.report_open = m().np.name_prompt_open = 1;
        frames(f, page(draw), 2);
        EXPECT_FALSE(f.shows("LOBBIES")) << f.log();
        EXPECT_FALSE(f.shows("NETPLAY")) << f.log();
    }
    // Covers the frames of all five draw functions, as the calls were last cleared before the
    // first of them.
    EXPECT_TRUE(np.calls.empty());
}

TEST_F(NetplayPages, ModeCards) {
    struct Case {
        const char* name;
        std::function<void(FakeNetplay&)> setup;
        const char* click;
        // Added to the test clock; no real time passes.
        double wait; // seconds after the first frame before the click
        uint32_t view;
        int32_t mode;
        const char* status;
    };
    // The cases use three sign-in states: 1 is a saved sign-in still being checked, 2 is signed in
    // and 3 is signed out. They count only when the service offers sign-in at all.
    const Case cases[] = {
        {"LAN card", [](FakeNetplay&) {}, "LAN / Direct IP", 0, 3, 1, ""},
        {"online without sign-in", [](FakeNetplay& f) { f.results["sign_in_offered"] = 0; }, "Online Netplay", 0, 3, 2,
         "Connecting to lobby server\xE2\x80\xA6"},
        {"online, signed in", [](FakeNetplay& f) { f.results["sign_in_offered"] = 1; f.results["sign_in_state"] = 2; },
         "Online Netplay", 0, 3, 2, "Connecting to lobby server\xE2\x80\xA6"},
        {"online, signed out: the sign-in page",
         [](FakeNetplay& f) { f.results["sign_in_offered"] = 1; f.results["sign_in_state"] = 3; }, "Online Netplay", 0, 9,
         0, ""},
        {"saved sign-in still checked: the card is disabled",
         [](FakeNetplay& f) { f.results["sign_in_offered"] = 1; f.results["sign_in_state"] = 1; }, "Online Netplay", 1.0, 8,
         0, ""},
        {"after 5 s the card opens the sign-in page",
         [](FakeNetplay& f) { f.results["sign_in_offered"] = 1; f.results["sign_in_state"] = 1; }, "Online Netplay", 5.5, 9,
         0, ""},
    };
    for (const Case& c : cases) {
        np.results.clear();
        c.setup(np);
        reinit("GAME BOY ADVANCE");
        launcher_model_set_view(model.get(), 8);
        // No mode chosen yet. The cases that do not reach the browser expect this 0 to be still
        // there after the click.
        m().np.browse_mode = 0;
        Frames f(1400, 900);
        // These frames run at time 1000, before the clock moves, so the page can see the check
        // begin. One second later the card is still disabled; 5.5 seconds later the limit of 5 has
        // passed.
        frames(f, page(draw_netplay_mode_page), 2);
        s_test_now += c.wait;
        frames(f, page(draw_netplay_mode_page), 1);
        if (c.wait >= 5.0) {
            EXPECT_TRUE(f.shows("Still checking your saved sign-in")) << c.name << "\n" << f.log();
        }
        std::string why;
        // The click is made on a disabled card as well. It must find the text, and the view then
        // has to stay 8.
        ASSERT_TRUE(f.click_text(c.click, page(draw_netplay_mode_page), &why)) << c.name << ": " << why;
        EXPECT_EQ(m().view, int32_t(c.view)) << c.name;
        EXPECT_EQ(m().np.browse_mode, c.mode) << c.name;
        EXPECT_STREQ(m().np.status, c.status) << c.name;
    }
}

TEST_F(NetplayPages, LobbyRows) {
    struct Case {
        const char* name;
        std::function<void(LobbyInfo&)> edit;
        // Texts that must each appear exactly once in the drawn page.
        std::vector<const char*> shown;
    };
    const Case cases[] = {
        {"Kerrow-Link with a password", [](LobbyInfo& l) { l.kind = 1; l.password_required = 1; },
         {"Room  [Kerrow-Link] [locked]", "1/2", "No"}},
        {"locked only", [](LobbyInfo& l) { l.password_required = 1; }, {"Room  [locked]"}},
        {"no name", [](LobbyInfo& l) { l.name[0] = '\0'; }, {"Unnamed lobby"}},
        {"spectators and an estimate",
         [](LobbyInfo& l) { l.spectators_allowed = 1; l.spectator_places = 4; l.spectators_present = 1;
                            // An estimated latency is drawn with a tilde, as ~12 ms, and a
                            // measured one without it. A negative value counts as unknown and
                            // shows no number.
                            l.latency_ms = 12; l.latency_estimated = 1; },
         {"1/4", "~12 ms"}},
        {"unknown latency", [](LobbyInfo& l) { l.latency_ms = -5; }, {"\xE2\x80\x94"}},
        {"measured latency", [](LobbyInfo& l) { l.latency_ms = 48; }, {"48 ms"}},
    };
    for (const Case& c : cases) {
        // Each case edits a fresh copy of the same plain room, so no change leaks into the next
        // one.
        np.lobbies.assign(1, FakeNetplay::lobby("lan:10.0.0.2:7777", "Room"));
        c.edit(np.lobbies[0]);
        m().np.browse_mode = 1;
        Frames f(1400, 900);
        frames(f, page(draw_netplay));
        for (const char* text : c.shown) EXPECT_EQ(f.count(text), 1) << c.name << ": " << text << "\n" << f.log();
    }
    // Enough rows that a row's number meets the Join column's: no two items share an ID.
    np.lobbies.assign(6, FakeNetplay::lobby("lan:10.0.0.2:7777", "Room"));
    {
        Frames f(1400, 900);
        frames(f, page(draw_netplay));
        // The six lobbies are equal down to their address, so only the row can tell their items
        // apart. The frame itself fails on an ID clash, and the count shows that no row is lost.
        EXPECT_EQ(f.count("Room"), 6) << f.log();
    }
    np.lobbies.clear();
    Frames f(1400, 900);
    frames(f, page(draw_netplay));
    EXPECT_TRUE(f.shows("No lobbies yet - host one.")) << f.log();
}

TEST_F(NetplayPages, JoinSelected) {
    struct Case {
        const char* name;
        // An index into the lobby list, which holds one room here: -1 is no selection, and 3 is a
        // row that has since gone.
        int selection;
        bool password;
        // What the service answers to the join: 0 is success, -3 means no room at that address,
        // and -1 stands for a refusal with the general message.
        int32_t join_result;
        bool null_get;
        const char* status;
        bool joined;
    };
    const Case cases[] = {
        {"no selection", -1, false, 0, false, "Select a lobby from the server list.", false},
        {"gone", 3, false, 0, false, "Selected lobby is no longer available.", false},
        {"no get_lobby", 0, false, 0, true, "Selected lobby is no longer available.", false},
        {"needs a password: the dialog opens", 0, true, 0, false, "", false},
        {"no room at the address", 0, false, -3,
         false, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.", false},
        {"refused", 0, false, -1, false, "Could not join lobby.", false},
        {"joined", 0, false, 0, false, "", true},
    };
    for (const Case& c : cases) {
        // One case takes get_lobby away, so the slots are put back before each case.
        np.restore_slots();
        np.results.clear();
        if (c.null_get) np.null_slot("get_lobby");
        np.lobbies.assign(1, FakeNetplay::lobby("lan:10.0.0.2:7777", "Room", 1, 4));
        np.lobbies[0].password_required = c.password;
        np.results["join_lobby"] = c.join_result;
        reinit("GAME BOY ADVANCE");
        m().np.selected_lobby = c.selection;
        np_join_selected(model.get());
        EXPECT_STREQ(m().np.status, c.status) << c.name;
        EXPECT_EQ(m().np.join_password_open != 0, c.password) << c.name;
        // The service is asked when the join succeeds or when the service itself refuses. A
        // missing selection, a lobby that has gone and a needed password stop earlier, with no
        // call.
        EXPECT_EQ(np.count("join_lobby"), c.joined || c.join_result != 0 ? 1 : 0) << c.name;
        if (c.joined) {
            EXPECT_EQ(m().np.room_is_lan, 1) << c.name;
            EXPECT_STREQ(m().np.room_address, "10.0.0.2:7777") << c.name;
            EXPECT_EQ(m().np.room_max_players, 4) << c.name;
            const FakeNetplayCall* call = np.last("join_lobby");
            ASSERT_NE(call, nullptr);
            // No password was needed, so an empty one is sent.
            EXPECT_EQ(call->texts[1], "") << c.name;
            // The local address listens on every interface. Only the prefix is compared because
            // the port is not fixed by the test.
            EXPECT_EQ(call->texts[2].rfind("0.0.0.0:", 0), 0u) << call->texts[2];
        }
    }
}

TEST_F(NetplayPages, CreateLobbyGate) {
    struct Case {
        const char* port;
        const char* address;
        bool enabled;
    };
    // Ports run from 1 to 65535, both ends included. A trailing letter is refused, and so is a
    // number too large for 32 bits, which must not wrap round into the valid range. The address
    // field can also hold a notice such as Detecting..., which is not an address to host on.
    const Case cases[] = {
        {"7777", "192.168.1.5", true}, {"1", "10.0.0.1", true},         {"65535", "10.0.0.1", true},
        {"0", "10.0.0.1", false},      {"65536", "10.0.0.1", false},    {"12a", "10.0.0.1", false},
        {"", "10.0.0.1", false},       {"7777", "", false},             {"7777", "Unavailable", false},
        {"7777", "Detecting...", false}, {"99999999999999", "10.0.0.1", false},
    };
    for (const Case& c : cases) {
        std::snprintf(m().np.host_port, sizeof m().np.host_port, "%s", c.port);
        std::snprintf(m().np.host_address, sizeof m().np.host_address, "%s", c.address);
        // The function returns the reason Create is blocked, or null when it may be pressed.
        EXPECT_EQ(np_host_create_blocker(model.get()) == nullptr, c.enabled) << "port " << c.port << " at " << c.address;
    }
}

// A UDP socket holding a port for the length of a test; the port it got.
class BusyPort {
public:
    BusyPort() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port is left at zero, which lets the system choose a free one. Binding to every
        // interface makes the port busy for any local address.
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        // bind does not report the chosen port, so it is read back from the socket, in network
        // byte order.
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~BusyPort() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(NetplayPages, CreateLobby) {
    // Lives until the end of the test, so its port is still taken when the first case tries it.
    BusyPort busy;
    const std::string busy_text = std::to_string(busy.port());
    struct Case {
        const char* name;
        bool lan_only;
        std::string port;
        // What the service answers to create_lobby: -4 says the port could not be used, and -1 is
        // a refusal with the general message.
        int32_t result;
        bool rejected_name;
        // Left empty for the -4 cases, whose message contains a port known only at run time and is
        // checked separately.
        std::string status; // the dialog's own status after Create
        bool created;
    };
    const Case cases[] = {
        {"LAN on a busy port", true, busy_text, 0, false,
         "Port " + busy_text + " is already in use. Choose a different port for this LAN lobby.", false},
        {"LAN, the service refuses the port", true, "0", -4, false, "", false},
        {"online, the service refuses the port", false, "0", -4, false, "", false},
        {"refused", true, "0", -1, false, "Could not create lobby.", false},
        {"name rejected", true, "0", 0, true, "", false},
        {"created on LAN", true, "0", 0, false, "", true},
        {"created online", false, "0", 0, false, "", true},
    };
    for (const Case& c : cases) {
        np.results.clear();
        np.results["create_lobby"] = c.result;
        np.results["name_rejected"] = c.rejected_name ? 1 : 0;
        reinit("GAME BOY ADVANCE");
        // Port "0" stands for a free port the test finds.
        std::string port = c.port;
        if (port == "0") {
            // The probe closes at the end of this block and gives its port back, so Create can
            // bind it afterwards.
            BusyPort probe;
            port = std::to_string(probe.port());
        }
        std::snprintf(m().np.host_port, sizeof m().np.host_port, "%s", port.c_str());
        std::snprintf(m().np.host_address, sizeof m().np.host_address, "192.168.1.5");
        std::snprintf(m().np.lobby_name, sizeof m().np.lobby_name, "Ann's Lobby");
        std::snprintf(m().settings.netplay_name, sizeof m().settings.netplay_name, "Ann");
        // A path and a name that belong to the player alone, planted here to see that they are
        // blanked in the settings the service gets.
        std::snprintf(m().settings.rom_patch_path, sizeof m().settings.rom_patch_path, "/home/ann/fix.ips");
        m().np.lan_only = c.lan_only;
        m().np.host_open = 1;
        // The dialog is open when Create is pressed.
        Frames f(1400, 900);
        frames(f, shell());
        // Called directly instead of through a click; its result tells whether the room was made.
        const bool ok = np_host_create(model.get());
        EXPECT_EQ(ok, c.created) << c.name;
        // The service is not reached when the name is rejected or when the launcher finds the LAN
        // port busy itself, the one case with a status and a result of 0. The plain refusal also
        // has a status, but its -1 comes from the service, so it counts one call.
        EXPECT_EQ(np.count("create_lobby"), c.rejected_name || (!c.status.empty() && c.result == 0) ? 0 : 1) << c.name;
        if (c.rejected_name) {
            EXPECT_STREQ(m().np.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        }
        if (c.result == -4) {
            // The message names the port the player typed.
            frames(f, shell());
            // On the LAN the typed port itself is reported as taken, while an online room reports
            // that no free port was found near it.
            const std::string want = c.lan_only ? "Port " + port + " is already in use." : "No free UDP port near " + port;
            EXPECT_TRUE(f.shows(want.c_str())) << c.name << "\n" << f.log();
        } else if (!c.status.empty()) {
            frames(f, shell());
            EXPECT_TRUE(f.shows(c.status.c_str())) << c.name << "\n" << f.log();
        }
        // The remaining checks read the recorded call, which exists only when the room was made.
        if (!c.created) continue;
        const FakeNetplayCall* call = np.last("create_lobby");
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->texts[0], "Ann's Lobby");
        // The port was picked at run time, so only the address part is compared. The room address
        // below must then match the whole text that was sent.
        EXPECT_EQ(call->texts[1].rfind("192.168.1.5:", 0), 0u) << call->texts[1];
        EXPECT_EQ(call->ints[0], c.lan_only ? 1 : 0);
        EXPECT_EQ(m().np.host_open, 0) << c.name;
        EXPECT_STREQ(m().np.room_address, call->texts[1].c_str());
        EXPECT_EQ(m().np.room_is_lan, c.lan_only ? 1 : 1) << c.name; // online without a connection counts as LAN
        // The service sees the match fields, not the player's paths or name.
        EXPECT_STREQ(np.settings_seen.rom_patch_path, "") << c.name;
        EXPECT_STREQ(np.settings_seen.netplay_name, "") << c.name;
    }
}

TEST_F(NetplayPages, PlayerName) {
    struct Case {
        const char* name;
        const char* old_typed;
        const char* lobby;
        const char* edit;
        bool rejected;
        bool closes;
        const char* lobby_after;
    };
    // A lobby name equal to the old player's default is taken as untouched: with Ann saved, "Ann's
    // Lobby" becomes "Bob's Lobby". "Friday games" does not match that default and is kept.
    const Case cases[] = {
        {"the default lobby name follows", "Ann", "Ann's Lobby", "Bob", false, true, "Bob's Lobby"},
        {"an empty lobby name gets the default", "Ann", "", "Bob", false, true, "Bob's Lobby"},
        {"a lobby name changed by hand stays", "Ann", "Friday games", "Bob", false, true, "Friday games"},
        {"a rejected name keeps the dialog open", "Ann", "Ann's Lobby", "Bad", true, false, "Ann's Lobby"},
        {"an empty edit is not saved", "Ann", "Ann's Lobby", "", false, false, "Ann's Lobby"},
    };
    for (const Case& c : cases) {
        np.results.clear();
        np.results["name_rejected"] = c.rejected ? 1 : 0;
        reinit("GAME BOY ADVANCE");
        std::snprintf(m().settings.netplay_name, sizeof m().settings.netplay_name, "%s", c.old_typed);
        // The saved and the typed name both start as the old one, from which the old default lobby
        // name is worked out.
        std::snprintf(m().np.player_name, sizeof m().np.player_name, "%s", c.old_typed);
        std::snprintf(m().np.lobby_name, sizeof m().np.lobby_name, "%s", c.lobby);
        std::snprintf(m().np.name_edit, sizeof m().np.name_edit, "%s", c.edit);
        m().np.name_prompt_open = 1;
        // The result and the prompt's flag must agree: true and closed after a save, false and
        // still open when the name is empty or rejected.
        EXPECT_EQ(np_player_name_save(model.get()), c.closes) << c.name;
        EXPECT_EQ(m().np.name_prompt_open == 0, c.closes) << c.name;
        EXPECT_STREQ(m().np.lobby_name, c.lobby_after) << c.name;
        if (c.closes) {
            EXPECT_STREQ(m().settings.netplay_name, c.edit) << c.name;
            // A saved name is also passed to the service, so the settings and the service agree on
            // it.
            ASSERT_NE(np.last("set_player_name"), nullptr) << c.name;
            EXPECT_EQ(np.last("set_player_name")->texts[0], c.edit);
        }
        if (c.rejected) {
            EXPECT_STREQ(m().np.name_error, "That name can't be used. Please pick another one.");
        }
    }
}

TEST_F(NetplayPages, PlayerNamePromptCancel) {
    // With no name at all the prompt gives up and the dashboard comes back.
    launcher_model_set_view(model.get(), 3);
    // The saved and the typed name are both emptied, as either could count as having a name.
    m().settings.netplay_name[0] = m().np.player_name[0] = '\0';
    m().np.name_prompt_open = m().np.name_prompted = 1;
    np_player_name_cancel(model.get());
    EXPECT_EQ(m().view, 0);
    EXPECT_EQ(m().np.name_prompt_open, 0);
    // Cleared so that the prompt can come up by itself on the next visit to the browser.
    EXPECT_EQ(m().np.name_prompted, 0);
    // With a name the prompt only closes.
    launcher_model_set_view(model.get(), 3);
    std::snprintf(m().settings.netplay_name, sizeof m().settings.netplay_name, "Ann");
    std::snprintf(m().np.player_name, sizeof m().np.player_name, "Ann");
    m().np.name_prompt_open = 1;
    np_player_name_cancel(model.get());
    EXPECT_EQ(m().view, 3);
    // The edit field is put back to the name in use, dropping whatever was being typed.
    EXPECT_STREQ(m().np.name_edit, "Ann");
}

TEST_F(NetplayPages, ReportMessage) {
    struct Case {
        int32_t reason;
        int32_t result;
        int32_t sent_reason;
        bool sent;
    };
    // Each row holds the stored reason, the service's answer, the reason sent and whether the
    // report went out. Reasons outside the list, here 9 and -1, are sent as 0, while 3 and 2 go
    // out unchanged.
    const Case cases[] = {{3, 0, 3, true}, {9, 0, 0, true}, {-1, 0, 0, true}, {2, 1, 2, false}};
    for (const Case& c : cases) {
        np.results["report_message"] = c.result;
        std::snprintf(m().np.report_id, sizeof m().np.report_id, "msg-7");
        std::snprintf(m().np.report_note, sizeof m().np.report_note, "spam links");
        m().np.report_reason = c.reason;
        m().np.report_open = 1;
        // Both texts are emptied first, so what is read afterwards was written by this send.
        m().np.status[0] = m().np.report_error[0] = '\0';
        EXPECT_EQ(np_report_send(model.get()), c.sent);
        const FakeNetplayCall* call = np.last("report_message");
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->ints[0], 1);
        EXPECT_EQ(call->ints[1], c.sent_reason) << "stored reason " << c.reason;
        EXPECT_EQ(call->texts[0], "msg-7");
        EXPECT_EQ(call->texts[1], "spam links");
        EXPECT_STREQ(m().np.status, c.sent ? "Report sent to the moderation queue." : "");
        EXPECT_STREQ(m().np.report_error, c.sent ? "" : "Could not send the report. Are you still connected?");
        // After a failure the dialog stays open with its own error, so the player can try again
        // without retyping.
        EXPECT_EQ(m().np.report_open, c.sent ? 0 : 1);
    }
}

// Drops of a dragged row onto another row: what the service is asked and what the status says.
TEST_F(NetplayPages, SeatDrops) {
    struct Case {
        const char* name;
        bool host;
        // A slot number, unlike row below, which counts within the target table. Spectator slots
        // start at 8, so row 1 there is slot 9.
        int32_t dragged; // slot
        int target_view; // 0 seats, 1 spectators
        int32_t row;
        std::function<void(FakeNetplay&)> setup;
        const char* call; // the slot asked, "" none
        const char* status;
    };
    // The host moves others with move_member. A player who wants an empty seat uses request_seat,
    // and for a taken one request_swap. Where a slot is null nothing is called, but the status
    // must still say why the move failed.
    const Case cases[] = {
        {"host moves a guest", true, 1, 0, 2, [](FakeNetplay&) {}, "move_member", ""},
        {"host's move refused", true, 1, 0, 2, [](FakeNetplay& f) { f.results["move_member"] = 1; }, "move_member",
         "Could not move Bob to P3."},
        {"a guest cannot move others", false, 0, 0, 2, [](FakeNetplay&) {}, "", ""},
        {"guest to an empty seat", false, 1, 0, 2, [](FakeNetplay&) {}, "request_seat", ""},
        {"guest's seat refused", false, 1, 0, 2, [](FakeNetplay& f) { f.results["request_seat"] = 1; }, "request_seat",
         "Could not move to P3 (seat refused by the host)."},
        {"no request_seat", false, 1, 0, 2, [](FakeNetplay& f) { f.null_slot("request_seat"); }, "",
         "Could not move to P3 (seat refused by the host)."},
        {"guest asks to swap", false, 1, 0, 0, [](FakeNetplay& f) { f.results["host_can_spectate"] = 1; }, "request_swap", ""},
        {"swap not sent", false, 1, 0, 0, [](FakeNetplay& f) { f.results["request_swap"] = 1; }, "request_swap",
         "Could not ask Ann to swap seats."},
        {"no request_swap: the seat is taken", false, 1, 0, 0, [](FakeNetplay& f) { f.null_slot("request_swap"); }, "",
         "P1 is taken."},
        {"host into the spectators without support", true, 0, 1, 1, [](FakeNetplay&) {}, "",
         "This room cannot run the match with the host in the spectator table."},
        {"host into the spectators with support", true, 0, 1, 1,
         [](FakeNetplay& f) { f.results["host_can_spectate"] = 1; }, "move_member", ""},
        {"host onto an empty seat without support asks for it", true, 0, 0, 2, [](FakeNetplay&) {}, "request_seat", ""},
        {"spectator swapping with the host needs support", false, 9, 0, 0, [](FakeNetplay&) {}, "",
         "This room cannot run the match with the host in the spectator table."},
        {"onto its own row: nothing", false, 1, 0, 1, [](FakeNetplay&) {}, "", ""},
    };
    for (const Case& c : cases) {
        // Undoes the slots and answers of the case before, as several cases remove a slot or force
        // a refusal.
        np.restore_slots();
        np.results.clear();
        c.setup(np);
        reinit("GAME BOY ADVANCE");
        const bool guest_self = !c.host;
        // Ann hosts in P1, Bob sits in P2 and P3 is empty. This player is Ann in the host cases
        // and Bob in the others.
        LobbyMember seats[3] = {FakeNetplay::member(0, "Ann", c.host, true), FakeNetplay::member(1, "Bob", guest_self),
                                FakeNetplay::member(2, "")};
        uint8_t seat_occ[3] = {1, 1, 0};
        LobbyMember places[2] = {FakeNetplay::member(8, "Cy", false), FakeNetplay::member(9, "")};
        places[0].is_spectator = 1;
        uint8_t place_occ[2] = {1, 0};
        if (c.dragged == 9) { // this player watches from S2 and drags itself onto the host's seat
            // Only one member may be this player, so Bob gives the mark up before Dee gets it.
            seats[1].is_self = 0;
            places[1] = FakeNetplay::member(9, "Dee", true);
            place_occ[1] = 1;
        }
        // Each view holds the rows, their occupied flags, the row count, the first slot, whether
        // it is the spectator table and the letter for its labels. Row 2 of the seats is therefore
        // slot 2, shown as P3, and row 1 of the spectators is slot 9, shown as S2.
        const LobbySeatView views[2] = {{seats, seat_occ, 3, 0, false, "P"}, {places, place_occ, 2, 8, true, "S"}};
        m().np.status[0] = '\0';
        np.clear_calls();
        np_lobby_drop(model.get(), np.table(), views, 2, c.dragged, views[c.target_view], c.row, c.host);
        // The three requests are counted in every case, so one sent by the wrong route, or sent
        // twice, is noticed.
        for (const char* slot : {"move_member", "request_seat", "request_swap"})
            EXPECT_EQ(np.count(slot), std::strcmp(slot, c.call) == 0 ? 1 : 0) << c.name << ": " << slot;
        EXPECT_STREQ(m().np.status, c.status) << c.name;
    }
}

TEST_F(NetplayPages, RoomSeatsAndPlay) {
    struct Case {
        const char* name;
        std::vector<LobbyMember> members;
        int32_t room_size;
        const char* seated;
        bool play;
    };
    // Builds a member and sets its ready mark, which FakeNetplay::member has no argument for.
    auto ready = [](int32_t slot, const char* name, bool self, bool host, bool is_ready) {
        LobbyMember r = FakeNetplay::member(slot, name, self, host);
        r.ready = is_ready;
        return r;
    };
    // PLAY needs a second player and everyone ready: a ready host alone cannot start, nor can a
    // full room with a guest who is not ready.
    const Case cases[] = {
        {"alone", {ready(0, "Ann", true, true, true)}, 2, "  1 / 2 seated", false},
        {"a guest not ready", {ready(0, "Ann", true, true, true), ready(1, "Bob", false, false, false)}, 2,
         "  2 / 2 seated", false},
        {"ready to start", {ready(0, "Ann", true, true, true), ready(1, "Bob", false, false, true)}, 2, "  2 / 2 seated",
         true},
        {"twelve seats asked: eight shown", {ready(0, "Ann", true, true, true)}, 12, "  1 / 8 seated", false},
    };
    for (const Case& c : cases) {
        np.results.clear();
        np.members = c.members;
        np.results["in_lobby"] = 1;
        np.results["is_host"] = 1;
        np.results["room_max_players"] = c.room_size;
        reinit("GAME BOY ADVANCE");
        // The medium's own gate has to be open first; otherwise a disabled PLAY would prove
        // nothing about the room.
        ASSERT_TRUE(launcher_model_can_launch(model.get())) << "the fixture's medium must allow Play";
        launcher_model_set_view(model.get(), 7);
        Frames f(1400, 900);
        frames(f, shell());
        EXPECT_TRUE(f.shows(c.seated)) << c.name << "\n" << f.log();
        // The page draws at most eight seats. A room of twelve with one member therefore shows 8 -
        // 1 = 7 open slots.
        const int open = (c.room_size > 8 ? 8 : c.room_size) - int(c.members.size());
        EXPECT_EQ(f.count("Open slot"), open) << c.name;
        const screen_harness::Item* play = f.item("##launcher", "##lobby_play");
        ASSERT_NE(play, nullptr) << c.name;
        EXPECT_EQ((play->flags & ImGuiItemFlags_Disabled) == 0, c.play) << c.name;
        np.clear_calls();
        std::string why;
        // The button is clicked in the disabled cases too, where the click must not reach
        // start_match.
        ASSERT_TRUE(f.click("##launcher", "##lobby_play", shell(), &why)) << why;
        EXPECT_EQ(np.count("start_match"), c.play ? 1 : 0) << c.name;
    }
}

TEST_F(NetplayPages, LeaveLobby) {
    np.results["in_lobby"] = 1;
    np.members = {FakeNetplay::member(0, "Ann", true, true)};
    reinit("GAME BOY ADVANCE");
    launcher_model_set_view(model.get(), 7);
    // Given a size by hand, so that the zero after leaving shows the room's data was cleared.
    m().np.room_max_players = 2;
    Frames f(1400, 900);
    frames(f, shell());
    std::string why;
    ASSERT_TRUE(f.click_text("Leave Lobby", shell(), &why)) << why;
    EXPECT_EQ(np.count("leave_lobby"), 1);
    EXPECT_EQ(m().np.room_max_players, 0);
}

TEST_F(NetplayPages, KeepMySeatDeclinesTheNextRequests) {
    np.results["in_lobby"] = 1;
    np.members = {FakeNetplay::member(0, "Ann", false, true), FakeNetplay::member(1, "Bob", true)};
    np.texts["pending_swap"] = "Ann";
    // Slot 0 is the seat Ann asks from, which the question shows as P1.
    np.pending_swap_slot = 0;
    reinit("GAME BOY ADVANCE");
    launcher_model_set_view(model.get(), 7);
    Frames f(1400, 900);
    frames(f, shell());
    EXPECT_TRUE(f.shows("Ann wants to swap seats with you.")) << f.log();
    EXPECT_TRUE(f.shows("They are in P1; you would move there.")) << f.log();
    std::string why;
    ASSERT_TRUE(f.click_text("Keep my seat", shell(), &why)) << why;
    ASSERT_NE(np.last("answer_swap"), nullptr);
    // An answer of 0 declines the swap.
    EXPECT_EQ(np.last("answer_swap")->ints[0], 0);
    // The next request within 30 seconds is declined without a question.
    np.clear_calls();
    // The answer was given at 1000, so 20 of the 30 seconds are left at 1010. The note says 21
    // because the whole seconds left are counted one up, which keeps it from reading 0 while the
    // time still runs.
    s_test_now += 10.0;
    frames(f, shell());
    EXPECT_FALSE(f.shows("Ann wants to swap seats with you.")) << f.log();
    // The fake keeps the same request pending, so it can be declined again in each frame; at least
    // one call is required, not exactly one.
    EXPECT_GE(np.count("answer_swap"), 1);
    EXPECT_TRUE(f.shows("Declining seat requests for another 21 s.")) << f.log();
    // After them the question comes back.
    s_test_now += 21.0;
    frames(f, shell());
    EXPECT_TRUE(f.shows("Ann wants to swap seats with you.")) << f.log();
}

TEST_F(NetplayPages, BrowserConnectionNews) {
    struct Case {
        const char* name;
        int32_t connected, connecting;
        const char* before;
        const char* after;
    };
    // Only the connecting note is replaced, either by a failure or by nothing. The last case has
    // the same connection state as the first, but its status is about something else and must
    // survive.
    const Case cases[] = {
        {"no answer from the server", 0, 0, "Connecting to lobby server\xE2\x80\xA6", "Could not reach lobby server."},
        {"still trying", 0, 1, "Connecting to lobby server\xE2\x80\xA6", "Connecting to lobby server\xE2\x80\xA6"},
        {"connected: the note goes", 1, 0, "Connecting to lobby server\xE2\x80\xA6", ""},
        {"other news stays", 0, 0, "Report sent to the moderation queue.", "Report sent to the moderation queue."},
    };
    for (const Case& c : cases) {
        np.results.clear();
        np.results["is_connected"] = c.connected;
        np.results["is_connecting"] = c.connecting;
        reinit("GAME BOY ADVANCE");
        m().np.browse_mode = 2;
        // The list counts as asked for already, so a service that is neither connected nor
        // connecting has failed to answer.
        m().np.list_requested = 1;
        std::snprintf(m().np.status, sizeof m().np.status, "%s", c.before);
        Frames f(1400, 900);
        frames(f, page(draw_netplay), 1);
        EXPECT_STREQ(m().np.status, c.after) << c.name;
    }
}

TEST_F(NetplayPages, BrowserAsksForANameOnce) {
    m().settings.netplay_name[0] = m().np.player_name[0] = '\0';
    Frames f(1400, 900);
    frames(f, page(draw_netplay), 1);
    EXPECT_EQ(m().np.name_prompt_open, 1);
    // Closed by hand with the name still empty, so the reason for the prompt remains and only the
    // memory of having asked can hold it back.
    m().np.name_prompt_open = 0;
    frames(f, page(draw_netplay), 2);
    EXPECT_EQ(m().np.name_prompt_open, 0) << "the automatic prompt comes once";
}

TEST_F(NetplayPages, HostDialogSizeRows) {
    struct Case {
        const char* name;
        std::function<void(FakeNetplay&)> setup;
        bool lan_only;
        int32_t game_players;
        // The size kept from an earlier choice, which the dialog may have to change.
        int32_t stored;
        int32_t players; // after a frame
        const char* note;
    };
    // The lobby type comes first: a linked room is always 4, and a standard one on a service that
    // offers linking is 2. Otherwise the game sets the limit, never below 2, so a stored 12 for a
    // one-player game becomes 2, while a stored 3 under a limit of 4 stays.
    const Case cases[] = {
        {"Kerrow-Link fixes four", [](FakeNetplay& f) { f.results["link_kind_available"] = 1; f.results["lobby_kind"] = 1; },
         false, 4, 2, 4, "(set by lobby type)"},
        {"a standard room on a linked service seats two",
         [](FakeNetplay& f) { f.results["link_kind_available"] = 1; f.results["lobby_kind"] = 0; }, false, 4, 4, 2,
         "(one console seats 2)"},
        {"a stored size above the room is clamped", [](FakeNetplay&) {}, false, 1, 12, 2, "(this game is 2-player)"},
        {"a free choice up to the room size", [](FakeNetplay&) {}, false, 4, 3, 3, "Max Players"},
    };
    for (const Case& c : cases) {
        np.results.clear();
        c.setup(np);
        // A console whose profile seats four when the game asks for four.
        reinit(c.game_players > 2 ? "NINTENDO 64" : "GAME BOY ADVANCE", c.game_players);
        // The model works its player count out from the console and the game, so the limit the
        // case relies on is checked before the dialog is drawn.
        ASSERT_EQ(m().players, c.game_players) << c.name;
        m().np.lan_only = c.lan_only;
        m().np.max_players = c.stored;
        m().np.host_open = 1;
        Frames f(1400, 900);
        frames(f, shell());
        // Drawing the dialog is what corrects the value, and it does so in the model, not just on
        // screen.
        EXPECT_EQ(m().np.max_players, c.players) << c.name;
        EXPECT_TRUE(f.shows(c.note)) << c.name << "\n" << f.log();
    }
}

TEST_F(NetplayPages, AutomatchFlow) {
    AutomatchQueue q{};
    // The queue has no label, so its id is what the dialog shows and what the test clicks.
    std::snprintf(q.id, sizeof q.id, "ranked");
    std::snprintf(q.description, sizeof q.description, "Best of three");
    np.queues = {q};
    m().np.automatch_open = 1;
    Frames f(1400, 900);
    frames(f, shell());
    EXPECT_TRUE(f.shows("Best of three")) << f.log();
    std::string why;
    ASSERT_TRUE(f.click_text("ranked", shell(), &why)) << why;
    ASSERT_NE(np.last("join_queue"), nullptr);
    EXPECT_EQ(np.last("join_queue")->texts[0], "ranked");
    // Joining a queue closes the dialog.
    EXPECT_EQ(m().np.automatch_open, 0);

    // A match found: the offer and its answer.
    np.results["automatch_state"] = 2;
    np.has_match_offer = true;
    std::snprintf(np.match_offer.opponent, sizeof np.match_offer.opponent, "Rival");
    // A negative estimate is shown as unknown, not as a number.
    np.match_offer.latency_ms = -1;
    np.match_offer.expires_seconds = 4;
    frames(f, shell());
    EXPECT_TRUE(f.shows("Estimated latency: unknown")) << f.log();
    EXPECT_TRUE(f.shows("Auto-declines in 4s")) << f.log();
    ASSERT_TRUE(f.click_text("Accept", shell(), &why)) << why;
    ASSERT_NE(np.last("answer_match_offer"), nullptr);
    // An answer of 1 accepts the offer.
    EXPECT_EQ(np.last("answer_match_offer")->ints[0], 1);
    // The states used here are 2 for an offer waiting for an answer, 3 for waiting on the opponent
    // and 0 for nothing going on.
    np.results["automatch_state"] = 3;
    frames(f, shell());
    EXPECT_TRUE(f.shows("Waiting for Rival to accept...")) << f.log();
    np.results["automatch_state"] = 0;
    frames(f, shell());
    EXPECT_FALSE(f.shows("Waiting for Rival")) << f.log();
    // Reset with the state, so a later offer starts from a dialog that has not been shown.
    EXPECT_EQ(m().np.match_found_shown, 0);
}

TEST_F(NetplayPages, LinkedConsoleRoom) {
    np.results["in_lobby"] = 1;
    np.results["is_host"] = 1;
    np.results["room_max_players"] = 4;
    np.results["lobby_kind"] = 1;
    // Dee sits in slot 3, which is P4, and leaves P3 open. Console B holds players 3 and 4, so it
    // must count as occupied although its first seat is free.
    np.members = {FakeNetplay::member(0, "Ann", true, true), FakeNetplay::member(3, "Dee")};
    reinit("GAME BOY ADVANCE", 4);
    launcher_model_set_view(model.get(), 7);
    Frames f(1400, 900);
    frames(f, shell());
    EXPECT_TRUE(f.shows("Console B \xE2\x80\x94 Players 3 & 4")) << f.log();
    // Each seat is drawn once, under its own console, whether or not someone sits in it.
    for (const char* label : {"P1", "P2", "P3", "P4"}) EXPECT_EQ(f.count(label), 1) << label << "\n" << f.log();
    EXPECT_FALSE(f.shows("Console B is empty")) << "seat 4 is taken";
    EXPECT_FALSE(f.shows("Spectators")) << "no spectator places";
}

// A private-use character from the service stands for one of the launcher's sprites; shown
// as it came it would draw that sprite, so every peer text arrives with U+FFFD in its place.
TEST_F(NetplayPages, PeerTextCannotShowASprite) {
    const char* const kSprite = "\xF3\xB0\x80\x80"; // U+F0000, the first sprite's character
    AutomatchQueue q{};
    std::snprintf(q.id, sizeof q.id, "q1");
    // One text mixes the character with ordinary words and the next holds nothing else, so both a
    // partial and a full replacement are tried.
    std::snprintf(q.label, sizeof q.label, "%s Ranked", kSprite);
    std::snprintf(q.description, sizeof q.description, "%s", kSprite);
    np.queues = {q};
    m().np.automatch_open = 1;
    Frames f(1400, 900);
    frames(f, shell());
    EXPECT_TRUE(f.shows("\xEF\xBF\xBD Ranked")) << f.log();
    // The log holds the drawn text, so this finds the raw character wherever on the screen it was
    // used.
    EXPECT_EQ(f.log().find(kSprite), std::string::npos) << f.log();
    // The id still goes back to the service unchanged.
    std::string why;
    // The row is found by its replaced label, since that is what the player sees.
    ASSERT_TRUE(f.click_text("\xEF\xBF\xBD Ranked", shell(), &why)) << why;
    ASSERT_NE(np.last("join_queue"), nullptr);
    EXPECT_EQ(np.last("join_queue")->texts[0], "q1");
    // The match that queue found.
    np.results["automatch_state"] = 2;
    np.has_match_offer = true;
    // The offer's own texts arrive by another route than the queue list, so they are checked
    // separately.
    std::snprintf(np.match_offer.handle, sizeof np.match_offer.handle, "%s", kSprite);
    std::snprintf(np.match_offer.queue, sizeof np.match_offer.queue, "%s", kSprite);
    frames(f, shell());
    EXPECT_TRUE(f.shows("Queue: \xEF\xBF\xBD")) << f.log();
    EXPECT_EQ(f.log().find(kSprite), std::string::npos) << f.log();
}

// Needs no fixture, as the function only splits a text into two buffers given by the caller.
TEST(NetplayRoomAddress, SplitsAtTheLastColon) {
    struct Case {
        const char* room;
        const char* address;
        const char* port;
    };
    // Without a port the default 7777 is filled in, even for an empty room. Splitting at the last
    // colon keeps the colons inside the brackets of an IPv6 address: [fe80::1]:9000 gives
    // [fe80::1] and 9000.
    const Case cases[] = {{"10.0.0.2:7777", "10.0.0.2", "7777"}, {"10.0.0.2", "10.0.0.2", "7777"},
                          {"[fe80::1]:9000", "[fe80::1]", "9000"}, {"", "", "7777"}};
    for (const Case& c : cases) {
        char address[96], port[16];
        np_split_room_address(c.room, address, sizeof address, port, sizeof port);
        EXPECT_STREQ(address, c.address) << c.room;
        EXPECT_STREQ(port, c.port) << c.room;
    }
}

} // namespace
